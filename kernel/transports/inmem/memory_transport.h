// What the transports that live in memory share: a message is one block, which serves as the input buffer
// or as an output buffer that grows.
#pragma once

#include <wex/transport.h>

#include "runtime/memory.h"

namespace wex {

struct MessageBlock {
  OwnedBytes bytes;
  uint32_t length = 0;
  uint32_t capacity = 0;
};

class MemoryTransport : public wex_Transport {
 public:
  explicit MemoryTransport(const wex_TransportClass& kind) : wex_Transport{.tr_class = &kind} {}

  bool reading() const { return state_ == State::kReading; }
  bool writing() const { return state_ == State::kWriting; }
  bool in_message() const { return state_ != State::kIdle; }

  void BeginReading(MessageBlock message);
  void BeginWriting(MessageBlock block);

  // Gives the message's block back, with the length that was written: 0 after reading.
  MessageBlock EndMessage();

  // Slots for the class of a MemoryTransport.
  static wex_Boolean WaitForInput(wex_Transport* self, wex_Boolean* disabled, const wex_FineTime* limit,
                                  wex_Error* err);
  static wex_Boolean Write(wex_Transport* self, const uint8_t* bytes, uint32_t length, wex_Boolean flush,
                           wex_Error* err);
  static uint32_t WriteNonblock(wex_Transport* self, const uint8_t* bytes, uint32_t length, wex_Boolean flush,
                                wex_Boolean* all_written, wex_Error* err);
  static uint32_t Read(wex_Transport* self, uint8_t* destination, uint32_t length,
                       wex_TransportReport* report, wex_Error* err);

 private:
  enum class State { kIdle, kReading, kWriting };

  bool Grow(uint64_t more, wex_Error* err);

  State state_ = State::kIdle;
  MessageBlock block_;
};

}  // namespace wex
