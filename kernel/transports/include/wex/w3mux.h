/* Endpoint identities of the w3mux transport. An endpoint names a process whatever its network address.
   In the passport of a new port the identity chooses the endpoint that the port belongs to. In the passport
   of a call that opens a connection it is announced to the server, which can then reach that endpoint's
   ports over the same connection. */
#ifndef WEX_W3MUX_H
#define WEX_W3MUX_H

#include <wex/identity.h>

/* "w3mux_Endpoint". Its data begins with a pointer to the endpoint's id. It cannot be pickled. */
WEX_API const wex_IdentityType wex_w3muxEndpointIdentity_s;

/* The identity is the caller's, to be freed with wex_FreeIdentity, and has its own copy of `id`. NULL stands
   for the process's default endpoint; that makes a mutex, so install the lock technique first. */
WEX_API wex_Identity* wex_AcquireW3muxEndpointIndentity(const char* id, wex_Error* err);

#endif
