// What the kernel knows of its host, and the ids it invents from that.
#include "runtime/host.h"

#include <wex/time.h>

#include <cstdio>

#include "platform/sockets.h"
#include "runtime/lock.h"
#include "runtime/text.h"

namespace wex {
namespace {

// Far more than any host name that the system allows.
constexpr size_t kHostNameRoom = 1000;

// All under wex_trmu.
constinit char host_name[kHostNameRoom] = {};
constinit std::optional<platform::IpAddress> host_address;
constinit platform::AddressText host_address_text = {};
constinit const char* host_in_ids = nullptr;
constinit uint32_t ids_invented = 0;
constinit bool sigpipe_handled = false;

bool FindHost(wex_Error* err) {
  WEX_ASSERT(platform::GetHostName(host_name), "gethostname failed");
  if (host_name[0] == '\0') {
    wex_DebugPrintf("no hostname for this machine! WSAGetLastError() = %i\n",
                    platform::LastSocketError().number);
    return Raise(err, kInternal, internal_minor::kNoHostName);
  }
  host_address = platform::LookUpHost(host_name);
  if (!host_address) return Raise(err, kInternal, internal_minor::kNoHostAddress);
  host_address_text = platform::FormatAddress(*host_address);
  return true;
}

// Chosen once, so that a host without an address is not looked up again for every id.
const char* HostInIds() {
  if (!host_in_ids) {
    LocalError ignored;
    const char* address = _wex_CurrentHostIPAddrString(nullptr, nullptr, &ignored);
    host_in_ids = address ? address : "unknownhost";
  }
  return host_in_ids;
}

}  // namespace

const char* _wex_CurrentHostIPAddrString(const char** name, platform::IpAddress* address, wex_Error* err) {
  if (!host_address && !FindHost(err)) return nullptr;
  if (name) *name = host_name;
  if (address) *address = *host_address;
  Succeed(err);
  return host_address_text.data();
}

}  // namespace wex

using namespace wex;

char* wex_InventID() {
  char id[sizeof "255.255.255.255.ffffffff.ffffffff.ffffffff"];
  {
    Lock lock(wex_trmu);
    std::snprintf(id, sizeof id, "%s.%x.%x.%x", HostInIds(), platform::ProcessId(),
                  static_cast<uint32_t>(wex_CoarseTime_Now()), ids_invented++);
  }
  return _wex_Strdup(id);
}

wex_Boolean wex_SIGPIPE_Handled() {
  Lock lock(wex_trmu);
  return !std::exchange(sigpipe_handled, true);
}
