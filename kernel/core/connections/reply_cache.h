// The latest replies sent from a port whose transport may lose them, so that a request which comes again is
// answered without running its method twice. Under the server's mutex.
#pragma once

#include <wex/call.h>

#include <array>

#include "runtime/memory.h"

namespace wex {

class ReplyCache {
 public:
  // Takes over the bytes, even when it fails.
  bool Store(const wex_Call& call, wex_Message reply, wex_Error* err);
  // Empty when the call's request is a new one.
  Bytes Find(const wex_Call& call) const;

 private:
  static constexpr size_t kSlots = 5;
  static constexpr size_t kPeerInfoLimit = 64;

  struct wex_ReplyCacheEntry {
    String peer_info;
    uint32_t serial = 0;
    const wex_Class* intro_type = nullptr;
    const wex_Method* method = nullptr;
    OwnedBytes reply;
    uint32_t length = 0;
  };

  std::array<wex_ReplyCacheEntry, kSlots> entries_;
  size_t oldest_ = 0;
};

}  // namespace wex
