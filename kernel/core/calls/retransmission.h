// When a client sends its request again, and when it gives up waiting for the reply.
#pragma once

#include <algorithm>

#include "core/calls/call.h"
#include "runtime/fine_time.h"

namespace wex {

// When to send a request again, and when to give up. A reliable transport has no such times.
class Retransmission {
 public:
  explicit Retransmission(const wex_Transport* transport)
      : active_(transport && !transport->tr_class->tc_reliable) {
    if (!active_) return;
    const wex_FineTime now = wex_FineTime_Now();
    interval_ = transport->tr_first_timeout;
    give_up_ = now + transport->tr_total_timeout;
    next_ = std::min(now + interval_, give_up_);
  }

  const wex_FineTime* limit() const { return active_ ? &next_ : nullptr; }
  bool due() const { return active_ && wex_FineTime_Now() >= next_; }
  bool exhausted() const { return wex_FineTime_Now() >= give_up_; }

  bool Resend(const wex_Call& call, wex_Error* err) {
    wex_Transport* transport = call.ca_connection->transport;
    WEX_TRACE(kTraceConnection, "GetReply: retransmitting request on conn %p\n", call.ca_connection);
    interval_ = std::min(interval_ + interval_, transport->tr_max_timeout);
    next_ = std::min(wex_FineTime_Now() + interval_, give_up_);
    return transport->tr_class->tc_send_whole_message(transport, &call.ca_msg, err);
  }

 private:
  const bool active_;
  wex_FineTime interval_ = {};
  wex_FineTime next_ = {};
  wex_FineTime give_up_ = {};
};

}  // namespace wex
