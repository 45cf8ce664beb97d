#include "transports/tcp/tcp_layer.h"

#include <wex/tcp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "runtime/host.h"
#include "runtime/lock.h"
#include "runtime/text.h"
#include "runtime/trace.h"
#include "transports/stock_slots.h"

namespace wex {
namespace {

constexpr uint32_t kMaxBufferSize = 4 << 20;
constexpr uint32_t kMaxKernelBufferSize = 65536;
constexpr size_t kMaxHostLength = 999;  // as in the pattern of _tcp_InterpretInfo

constinit std::atomic<uint32_t> default_buffer_size = 0;

uint32_t DefaultBufferSize() {
  const uint32_t size = default_buffer_size;
  return size != 0 ? size : kUsualBufferSize;
}

// A buffer, if there is one, must hold what every write leaves free. The size may come from a peer's
// reference.
uint32_t UsableBufferSize(uint64_t asked) {
  return asked == 0 ? 0 : static_cast<uint32_t>(std::clamp<uint64_t>(asked, kSpareRoom, kMaxBufferSize));
}

// Makes the layer name this machine, by its name or by its address.
void UseOwnHost(TcpLayer& layer, bool by_name) {
  Lock lock(wex_trmu);
  LocalError lookup;
  const char* name = nullptr;
  if (const char* dotted = _wex_CurrentHostIPAddrString(&name, &layer.endpoint.address, &lookup)) {
    layer.host = by_name ? name : dotted;
  } else {
    layer.endpoint.address = platform::kAnyAddress;
    layer.host = platform::FormatAddress(platform::kLoopbackAddress).data();
  }
}

bool FindHost(TcpLayer& layer, wex_Error* err) {
  std::optional<platform::IpAddress> address = platform::ParseAddress(layer.host.c_str());
  layer.defaulted = address == platform::kAnyAddress || layer.host == "localhost";
  if (layer.defaulted) {
    UseOwnHost(layer, /*by_name=*/!address);
    return Succeed(err);
  }
  if (!address) address = platform::LookUpHost(layer.host.c_str());
  if (!address) {
    WEX_TRACE(kTraceTcp | kTraceConnection, "WEX: _tcp_InterpretInfo:  Invalid host name (%s).\n",
              layer.host.c_str());
    return Raise(err, kInvObjref, inv_objref_minor::kTransportLayer);
  }
  layer.endpoint.address = *address;
  return Succeed(err);
}

uint32_t ReadKernelBufferSize() {
  const char* setting = std::getenv("WEX_TCP_KERNEL_BUFFERSIZE");
  if (!setting) return 0;
  const auto size = static_cast<uint32_t>(_wex_ParseInteger(setting, nullptr));
  if (size == 0 || size > kMaxKernelBufferSize) {
    wex_DebugPrintf(
        "_wex_tcp_TransportCreator: Bad value \"%s\" for environment variable WEX_TCP_KERNEL_BUFFERSIZE\n",
        setting);
    return 0;
  }
  WEX_TRACE(kTraceTcp, "_wex_tcp_TransportCreator: will set TCP kernel buffers to %u bytes\n", size);
  return size;
}

}  // namespace

std::optional<TcpLayer> _tcp_InterpretInfo(const char* text, wex_Error* err) {
  constexpr int kRequiredFields = 2;
  std::array<char, kMaxHostLength + 1> host;
  uint64_t port = 0;
  uint64_t buffer_size = DefaultBufferSize();
  if (std::sscanf(text, "tcp_%999[^_]_%" SCNu64 "_%" SCNu64, host.data(), &port, &buffer_size) <
      kRequiredFields) {
    Raise(err, kInvObjref, inv_objref_minor::kTransportLayer);
    return std::nullopt;
  }
  TcpLayer layer{.endpoint = {.port = static_cast<uint16_t>(port)},
                 .host = host.data(),
                 .buffer_size = UsableBufferSize(buffer_size)};
  if (!FindHost(layer, err)) return std::nullopt;
  return layer;
}

uint32_t KernelBufferSize() {
  static const uint32_t size = ReadKernelBufferSize();
  return size;
}

}  // namespace wex

uint32_t wex_tcp_SetDefaultBuffersize(uint32_t size) { return wex::default_buffer_size.exchange(size); }
