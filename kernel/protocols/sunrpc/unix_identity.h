// The identity that AUTH_UNIX credentials carry.
#pragma once

#include <wex/sunrpc.h>

#include <string_view>

#include "runtime/memory.h"

namespace wex::sunrpc {

// One block: the record, room for the groups, which the caller fills in, and the name.
Owned<wex_SunRPCUnixIdentityInfo> NewUnixIdentityInfo(uint16_t uid, uint16_t gid, std::string_view host_name,
                                                      uint16_t group_count, wex_Error* err);

}  // namespace wex::sunrpc
