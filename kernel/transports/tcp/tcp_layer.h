// What the TCP layer of a transport info says, and the settings that stand in where it says nothing.
#pragma once

#include <optional>

#include "platform/sockets.h"
#include "runtime/memory.h"

namespace wex {

inline constexpr uint32_t kUsualBufferSize = 4096;

struct TcpLayer {
  platform::Endpoint endpoint;
  String host;           // as a mooring advertises it
  bool defaulted;        // the host stands for this machine, and serves for moorings only
  uint32_t buffer_size;  // 0 for unbuffered
};

// May look the host up. Takes wex_trmu for a defaulted one.
std::optional<TcpLayer> _tcp_InterpretInfo(const char* text, wex_Error* err);

// The size for the system's buffers of each connection, or 0 to leave them alone. The first call reads it
// from WEX_TCP_KERNEL_BUFFERSIZE.
uint32_t KernelBufferSize();

}  // namespace wex
