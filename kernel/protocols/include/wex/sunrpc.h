/* What belongs to the Sun RPC protocols, "sunrpc", "bsunrpc", "csunrpc" and "bcsunrpc". Nothing here takes a
   lock.

   A request carries the first of these that its passport allows:
   - the identity whose type WEX_SUNRPC_PREFERRED_IDENTITY names, if it can be pickled;
   - the AUTH_UNIX identity, if it names a host and WEX_NO_SUNRPC_UNIX_AUTH is not set;
   - no credentials.
   The server finds it in the call's passport. It is the peer's own claim, which nothing verifies. */
#ifndef WEX_SUNRPC_H
#define WEX_SUNRPC_H

#include <wex/identity.h>

/* The data of an AUTH_UNIX identity. An id that arrives too large for its field is stored as 65534.
   Freeing the identity frees the record, the name and the groups, whether they are one block or three. */
typedef struct wex_SunRPCUnixIdentityInfo {
  uint16_t uid;
  uint16_t gid;
  char* host_name;
  uint16_t group_count;
  uint16_t* groups;
} wex_SunRPCUnixIdentityInfo;

/* "SunRPCAuthUnixIdentity", registered from the start. */
WEX_API const wex_IdentityType wex_SunRPCAuthUnixIdentity_s;

/* Whether a run of values may be copied to or from a message as it lies in memory: never. */
WEX_API wex_Boolean _wex_sunrpc_CanMoveAsBlock(wex_Call* call, wex_LanguageIndex language,
                                               const wex_Type* type, wex_Boolean nested, uint32_t* alignment,
                                               wex_Error* err);

#endif
