#include "protocols/sunrpc/unix_identity.h"

#include <algorithm>

#include "core/identities/passport.h"
#include "runtime/text.h"

namespace wex::sunrpc {
namespace {

using Info = wex_SunRPCUnixIdentityInfo;

bool IsOneBlock(const Info* info) {
  const void* first_part = info->group_count > 0 ? static_cast<void*>(info->groups) : info->host_name;
  return first_part == info + 1;
}

uint32_t wex_SunRPCAuthUnixIdentity_StringForm(const void* data, char* buffer, uint32_t size,
                                               wex_Error* err) {
  const auto* info = static_cast<const Info*>(data);
  return CopyIdentityText(Format("[%.5u,%.5u]@%s", info->uid, info->gid, info->host_name), buffer, size, err);
}

void* wex_SunRPCAuthUnixIdentity_DuplicateData(void* data, wex_Error* err) {
  const auto* info = static_cast<const Info*>(data);
  Owned<Info> copy = NewUnixIdentityInfo(info->uid, info->gid, info->host_name, info->group_count, err);
  if (copy) std::copy_n(info->groups, info->group_count, copy->groups);
  return copy.release();
}

void wex_SunRPCAuthUnixIdentity_FreeData(void* data, wex_Error* err) {
  const Owned<Info> info(static_cast<Info*>(data));
  if (!IsOneBlock(info.get())) {
    Free(info->host_name);
    Free(info->groups);
  }
  Succeed(err);
}

}  // namespace

Owned<Info> NewUnixIdentityInfo(uint16_t uid, uint16_t gid, std::string_view host_name, uint16_t group_count,
                                wex_Error* err) {
  const size_t size = sizeof(Info) + group_count * sizeof(uint16_t) + host_name.size() + 1;
  auto* info = static_cast<Info*>(AllocateBytes(size, err));
  if (!info) return nullptr;
  auto* groups = reinterpret_cast<uint16_t*>(info + 1);
  auto* name = reinterpret_cast<char*>(groups + group_count);
  name[host_name.copy(name, host_name.size())] = '\0';
  return Owned<Info>(new (info) Info{uid, gid, name, group_count, group_count > 0 ? groups : nullptr});
}

}  // namespace wex::sunrpc

constinit const wex_IdentityType wex_SunRPCAuthUnixIdentity_s = {
    .it_name = "SunRPCAuthUnixIdentity",
    .it_string_form = wex::sunrpc::wex_SunRPCAuthUnixIdentity_StringForm,
    .it_duplicate = wex::sunrpc::wex_SunRPCAuthUnixIdentity_DuplicateData,
    .it_free = wex::sunrpc::wex_SunRPCAuthUnixIdentity_FreeData,
};
