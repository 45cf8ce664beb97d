// The output half of record marking. The filter's output buffer holds finished fragments that the lower
// transport has not taken yet and, during a message, the open fragment behind a gap for its mark.
#pragma once

#include <algorithm>
#include <array>
#include <utility>

#include "runtime/byte_order.h"
#include "transports/filter.h"
#include "transports/sunrpcrm/record_mark.h"
#include "transports/tcp/tcp_transport.h"

namespace wex {

class RecordWriter {
 public:
  explicit RecordWriter(FilterTransport& transport);

  bool in_message() const { return in_message_; }
  uint32_t fragment_length() const { return t_.tr_out_next - fragment_start_; }

  // Inline, since every message begins here.
  bool Begin(wex_Error* err) {
    if (place_lost_) return Raise(err, kCommFailure, comm_failure_minor::kProtocolSync);
    if (crowded() && !MakeRoom(err)) return false;
    in_message_ = true;
    message_start_ = t_.tr_out_next;
    message_sent_in_part_ = false;
    sent_whole_ = false;
    data_before_fragment_ = 0;
    message_length_ = kUnknownLength;
    OpenFragment();
    return Succeed(err);
  }
  // The open message will hold `count` more data bytes than it has so far. A long run that then ends it
  // leaves with its last mark, in one send; a write past that end is comm_failure, since the peer has taken
  // the message as whole.
  void Expect(uint64_t count) { message_length_ = data_length() + count; }
  bool Write(Bytes bytes, wex_Error* err);
  // As the class's slot returns it, so that the slot can pass it on as it stands. A pushed message goes from
  // here to TCP's send.
  wex_Boolean End(bool push, wex_Error* err);
  bool Push(wex_Error* err);
  // Drops the open message. Once part of it has been handed down, that is comm_failure, and no message can
  // follow it.
  bool Abandon(wex_Error* err);

  // False with success while earlier messages leave no room.
  bool BeginNonblocking(wex_Error* err);
  // Returns how many of the bytes it took.
  uint32_t WriteNonblocking(Bytes bytes, wex_Error* err);
  // What the lower transport does not take stays for the next message or push.
  wex_EndResult EndNonblocking(bool flush, wex_Error* err);

 private:
  // Data stops here, so that there is always room for one more mark.
  static constexpr uint32_t kDataLimit = kRecordBufferSize - kMarkSize;
  static constexpr uint64_t kUnknownLength = UINT64_MAX;

  // The data bytes of the open message so far.
  uint64_t data_length() const { return data_before_fragment_ + fragment_length(); }

  // Whether the buffer lacks room for the first mark of another message and the one that may follow it.
  bool crowded() const { return t_.tr_out_next + 2 * kMarkSize > kRecordBufferSize; }

  // Outside a message nothing can be written in place.
  void SetLimit() { t_.tr_out_limit = std::max(t_.tr_out_next, in_message_ ? kDataLimit : 0); }
  void OpenFragment() {
    fragment_start_ = t_.tr_out_next += kMarkSize;
    SetLimit();
  }
  void Mark(uint32_t mark) { StoreBig<uint32_t>(&buffer_[fragment_start_ - kMarkSize], mark); }
  void CloseFragment();
  void CloseMessage() {
    if (!sent_whole_) Mark(kLastFragment | fragment_length());
    in_message_ = false;
    SetLimit();
  }
  bool WriteFragment(Bytes body, wex_Error* err);
  // The same for a body that ends the message, which its last mark follows in the same send.
  bool WriteLastFragment(Bytes body, wex_Error* err);
  // Closes the open fragment, if it holds anything, and opens the fragment of a body of `length` bytes.
  void MarkBody(uint32_t length);
  // Empties the buffer, which holds no open fragment, even if the write fails. Outside a message only.
  [[gnu::always_inline]] bool HandDown(bool flush, wex_Error* err) {
    const Bytes buffered(buffer_.data(), std::exchange(t_.tr_out_next, 0));
    SetLimit();
    TcpTransport* tcp = AsTcpTransport(t_.lower);
    if (!tcp) return HandDownByClass(buffered, flush, err);
    // A flush sends whatever TCP holds and then these, in one send.
    return flush ? tcp->Send({}, buffered, err) : tcp->Write(buffered, false, err);
  }
  bool HandDownByClass(Bytes buffered, bool flush, wex_Error* err);
  // Hands down the finished messages that leave no room for another.
  bool MakeRoom(wex_Error* err);
  bool HandDownNonblocking(bool flush, wex_Error* err);
  // Notes that the first `count` bytes of the buffer have gone to the lower transport.
  void HandedDown(uint32_t count);

  FilterTransport& t_;
  uint32_t fragment_start_ = 0;  // just past the gap for the open fragment's mark
  uint32_t message_start_ = 0;   // where the open message's first mark is, unless some of it has gone
  bool in_message_ = false;
  bool message_sent_in_part_ = false;
  bool sent_whole_ = false;                   // the message's last mark has gone
  uint64_t data_before_fragment_ = 0;         // in the open message's fragments before the open one
  uint64_t message_length_ = kUnknownLength;  // of the open message in data bytes, where it is known
  bool place_lost_ = false;                   // a message was given up after part of it had gone
  std::array<uint8_t, kRecordBufferSize> buffer_;
};

}  // namespace wex
