/* Unique ids, and the procedures through which the kernel moves bytes over its sockets. */
#ifndef WEX_HOST_H
#define WEX_HOST_H

#include <sys/types.h>
#include <wex/base.h>

/* A text made of this host's address, the process id, the time and a counter; NULL without memory.
   The caller frees it with wex_free. Takes wex_trmu. */
WEX_API char* wex_InventID(void);

/* True for the first caller in the process, who thereby takes charge of SIGPIPE. The kernel's own sends
   never raise that signal. Takes wex_trmu. */
WEX_API wex_Boolean wex_SIGPIPE_Handled(void);

/* As the system's recv and send on a non-blocking socket: the count moved, or -1 with errno set. The flags
   are always 0, so a send procedure must itself keep SIGPIPE away. */
typedef ssize_t (*wex_RecvProc)(int socket, void* buffer, size_t length, int flags);
typedef ssize_t (*wex_SendProc)(int socket, const void* bytes, size_t length, int flags);

/* Replaces both procedures for every socket; NULL restores the default. Takes no lock. */
WEX_API void wex_SetRecvSendProcs(wex_RecvProc receive, wex_SendProc send);

#endif
