/* Ports, on which a true server listens, and connections, as a runtime serves and watches them.
   A single-threaded runtime sets handlers, which the main loop runs; a threaded one blocks in the waits. */
#ifndef WEX_CONNECTION_H
#define WEX_CONNECTION_H

#include <wex/handles.h>

/* Ports. */

/* The passport, which may be NULL, is for transports that authenticate. The port stays valid until
   wex_DoneWithPort. */
WEX_API wex_Port* wex_CreatePort(wex_Server* server, const char* pinfo, wex_TransportInfo tinfo,
                                 wex_Passport* passport, wex_Error* err);
/* `handler` runs when a client may be waiting, and once more when the port has closed. NULL removes it. */
WEX_API wex_Boolean wex_SetConnectionRequestHandler(wex_Port* port, void (*handler)(void* rock), void* rock,
                                                    wex_Error* err);
/* Returns when a client may be waiting or the port is closed. Not for the local port: set a handler. */
WEX_API wex_Boolean wex_WaitForPortConnectionRequest(wex_Port* port, wex_Error* err);
/* Accepts a connection, which stays valid until wex_DoneServingConnection. NULL with success: nobody was
   accepted this time. When the system has no descriptor or memory to accept with, no_resources; with threads
   this returns once the kernel has given a descriptor back, or after 100 ms, and without them the handler
   rests for as long. */
WEX_API wex_Connection* wex_HandleNewConnection(wex_Port* port, wex_Boolean* closed, wex_Error* err);
WEX_API void wex_ClosePort(wex_Port* port);
WEX_API wex_Boolean wex_DoneWithPort(wex_Port* port, wex_Error* err);

/* Incoming connections. */

/* `handler` runs when there is input, and once more when the connection has closed; at once if either is so
   already, and then it does not stay set. NULL removes it. No call may be using the connection. Without
   threads a handler that stays set does not run while a call has the connection; once its last call has
   finished, the handler runs again from the main loop if input came meanwhile or is buffered. */
WEX_API wex_Boolean wex_SetConnectionInputHandler(wex_Connection* connection, void (*handler)(void* rock),
                                                  void* rock, wex_Error* err);
/* Removes the handler, for a caller that holds wex_cmu and the server's mutex. */
WEX_API wex_Boolean wex_ClearConnectionInputHandler(wex_Connection* connection, wex_Error* err);
/* Waits for input, or until `limit` if that is not NULL. False when the connection was closed already. */
WEX_API wex_Boolean wex_BlockingWaitForInputOnConnection(wex_Connection* connection,
                                                         const wex_FineTime* limit);
/* Closes the connection and gives it up. */
WEX_API wex_Boolean wex_DoneServingConnection(wex_Connection* connection, wex_Error* err);

/* No lock is needed for these. */
WEX_API wex_Server* wex_ServerOfConnection(const wex_Connection* connection);
/* Whether the next request may be received while the last one is being served. */
WEX_API wex_Boolean wex_ThreadPerRequest(const wex_Connection* connection);
WEX_API wex_Boolean wex_IsInmemConnection(const wex_Connection* connection);
/* Whether a call is in progress on it; with threads, the caller holds the server's mutex. */
WEX_API wex_Boolean wex_ConnectionServingP(const wex_Connection* connection);

/* Outgoing connections in a threaded runtime. Each new one needs a thread to watch it while it is idle. */

/* The body of that thread; it returns when the connection has closed. */
WEX_API wex_Boolean wex_OutgoingConnectionThreadProc(wex_Connection* connection, wex_Error* err);
/* The connections that the kernel opens for calls of its own arrive through wex_OtherNewConnection. The
   runtime declares at start-up that it keeps a thread there. */
WEX_API wex_Boolean wex_NewConnectionGetterForked(wex_Error* err);
WEX_API wex_Connection* wex_OtherNewConnection(wex_Error* err);

/* The descriptor budget: 16 at first, 256 at most. Idle connections are closed to stay within it.
   The setter returns the budget it could reach. */
WEX_API uint32_t wex_GetFDBudget(void);
WEX_API uint32_t wex_SetFDBudget(uint32_t budget);

#endif
