// Whole messages to and from the transport under the filter. Each is a context token or a wrapped run of
// bytes.
#pragma once

#include <wex/transport.h>

#include "runtime/byte_buffer.h"
#include "transports/gss/library.h"

namespace wex::gss {

// Does not wait for a message to begin, but waits for the rest of one that has, until `deadline` if that is
// not null. `*stream_ended` tells that no other follows. A message longer than `most` is a failure, after
// which the lower transport is fit only to be closed.
wex_ReadHeaderResultCode _gss_ReadLowerMessage(wex_Transport* lower, ByteBuffer& message, uint32_t most,
                                               bool* stream_ended, const wex_FineTime* deadline,
                                               wex_Error* err);

enum class Pace { kBlocking, kNonblocking };

// Sends one message at a time, and keeps what the lower transport cannot take without blocking.
class MessageWriter {
 public:
  explicit MessageWriter(wex_Transport* lower) : lower_(lower) {}

  // Whether the lower transport is inside a message of ours, and so cannot read.
  bool in_message() const { return stage_ == Stage::kBytes || stage_ == Stage::kEnd; }
  // Whether every message has left the lower transport too.
  bool all_written() const { return stage_ == Stage::kIdle && !unpushed_; }

  // These two say whether the lower transport now has the whole message; if not, and without an error, the
  // rest is pending. Nothing may be pending when a message is given.
  bool _gss_SendLowerMessage(Buffer message, Pace pace, wex_Error* err);
  bool _gss_FlushPending(Pace pace, wex_Error* err);

  // Blocks until the messages that the lower transport has have left it. Nothing may be pending.
  bool Push(wex_Error* err);

 private:
  // What is to be done next.
  enum class Stage { kIdle, kBegin, kBytes, kEnd };

  bool Begin(Pace pace, wex_Error* err);
  bool WriteRest(Pace pace, wex_Error* err);
  bool End(Pace pace, wex_Error* err);

  wex_Transport* lower_;
  Stage stage_ = Stage::kIdle;
  Buffer message_;
  Bytes rest_;  // of the message
  bool unpushed_ = false;
};

}  // namespace wex::gss
