// The input half of record marking: takes the marks out of the lower transport's bytes and shows the rest in
// the filter's input window, one fragment at a time. Nothing here waits.
#pragma once

#include <cstring>
#include <span>

#include "core/connections/transport_io.h"
#include "runtime/byte_order.h"
#include "runtime/trace.h"
#include "transports/filter.h"
#include "transports/sunrpcrm/record_mark.h"
#include "transports/tcp/tcp_transport.h"

namespace wex {

class RecordReader {
 public:
  // Several full fragments, since each read of the lower transport costs a system call.
  static constexpr uint32_t kReadAhead = 4 * kRecordBufferSize;

  // `buffer` holds kReadAhead bytes. It begins a page, as a long run's block does: the start of each long
  // message is received into it, and the kernel's copy into a block that begins 1 to 31 bytes into a page
  // runs slowly on some processors.
  RecordReader(FilterTransport& transport, OwnedBytes buffer);

  bool in_message() const { return in_message_; }

  // Whether the next operation has an answer without more bytes from the lower transport.
  bool Ready() const {
    return broken_ || fill_ - t_.tr_in_next >= kMarkSize || (in_message_ && message_exhausted());
  }

  // A message begins when its first mark is whole. For a caller that has found RecordsAtOnce(), and inline
  // for the usual case: at rest, the next message comes in one receive from TCP, and the fast first step of
  // opening its window takes it.
  wex_ReadHeaderResultCode Begin(wex_Error* err) {
    TcpTransport* tcp = AsTcpTransport(t_.lower);
    if (!tcp || !AtRest()) return BeginSlowly(err);
    KeepUnread();
    wex_TransportReport report = {};
    const uint32_t count = tcp->Receive(buffer_.get(), kReadAhead, &report, err);
    if (count < kMarkSize) [[unlikely]]
      return BeginAfterReceive(count, report, err);
    // TCP's bytes come with neither an error nor the end of the stream, as Received's usual answer, and fill
    // the buffer, which held nothing at rest.
    fill_ = StreamGoesOn(count);
    return OpenAtOnce(/*window=*/0) ? wex_header_ok : Open(err);
  }

  wex_ReadHeaderResultCode BeginSlowly(wex_Error* err);

  // The window must be empty. Without a destination it only opens the next window.
  uint32_t Read(uint8_t* destination, uint32_t length, wex_TransportReport* report, wex_Error* err);

  // What is left of the message is dropped, now or at the next Begin. As the class's slot returns it; inline
  // for the usual end, where the protocol has read all of the message.
  wex_Boolean End(wex_Error* err) {
    in_message_ = false;
    if (message_exhausted() && BufferedInput(&t_) == 0) return Succeed(err);
    return EndEarly(err);
  }

 private:
  uint32_t beyond_window() const { return fill_ - t_.tr_in_limit; }
  bool message_exhausted() const { return last_fragment_ && remaining_ == 0; }
  // Nothing is left of the last message, nothing of the next has come, and the lower transport holds nothing.
  bool AtRest() const {
    return !broken_ && message_exhausted() && beyond_window() == 0 && BufferedInput(t_.lower) == 0;
  }

  // BeginSlowly's road once the receive at rest has brought `count` bytes to the buffer's start, or none.
  wex_ReadHeaderResultCode BeginAfterReceive(uint32_t count, const wex_TransportReport& report,
                                             wex_Error* err);
  // The last step of beginning: a message whose first mark is whole begins.
  wex_ReadHeaderResultCode Open(wex_Error* err);
  // The first step of opening the window of a message that has begun, with its first mark whole beyond the
  // window, which ends at `window`, while message_exhausted() holds, as it does between messages: a message
  // of one fragment that is whole in the buffer opens on it, and last_fragment_ and remaining_ stay as they
  // are, as ParseMark and OpenWindow would leave them. False, with nothing done, for any other.
  [[gnu::always_inline]] bool OpenAtOnce(uint32_t window) {
    const FragmentMark mark = ReadMark(&buffer_[window]);
    if (!mark.last || mark.length > fill_ - window - kMarkSize) return false;
    in_message_ = true;
    t_.tr_in_next = window + kMarkSize;
    t_.tr_in_limit = window + kMarkSize + mark.length;
    return true;
  }
  void OpenSlowly();

  wex_Boolean EndEarly(wex_Error* err);
  void ParseMark();
  bool OpenWindow();
  bool Discard(uint32_t refills, wex_Error* err);
  bool Refill(wex_Error* err);
  // Moves what has arrived beyond the window, which is all that is left unread, to the buffer's start, where
  // the window then ends.
  [[gnu::always_inline]] void KeepUnread() {
    fill_ = beyond_window();
    if (fill_ > 0) std::memmove(buffer_.get(), buffer_.get() + t_.tr_in_limit, fill_);
    t_.tr_in_next = t_.tr_in_limit = 0;
  }
  // Over TCP, what follows `length` bytes may come into `beyond` in the same receive; the count includes it.
  // Inline in the refill and in the read past the buffer, since each message needs one of them.
  [[gnu::always_inline]] inline uint32_t ReadLower(uint8_t* destination, uint32_t length,
                                                   std::span<uint8_t> beyond, wex_Error* err);
  // What a read of the lower transport that gave `count` bytes adds to the buffer.
  uint32_t Received(uint32_t count, const wex_TransportReport& report, wex_Error* err) {
    // The usual answer: bytes, and more to come.
    if (count > 0 && !report.tr_eof && Ok(err) && RecordsAtOnce()) [[likely]]
      return StreamGoesOn(count);
    return ReceivedSlowly(count, report, err);
  }
  uint32_t StreamGoesOn(uint32_t count) {
    stream_ended_ = false;
    return count;
  }
  // For any answer of the lower transport that Received's fast road does not take.
  uint32_t ReceivedSlowly(uint32_t count, const wex_TransportReport& report, wex_Error* err);
  uint32_t ReadPastBuffer(uint8_t* destination, uint32_t wanted, wex_Error* err);
  void TraceRead(uint32_t count) const;  // under kTraceSunRpcRm
  void ReportEnd(wex_TransportReport* report) const;

  // A message opens only where message_exhausted() holds, as it does at the start and once a message has
  // been read to its end: last_fragment_ is then true and remaining_ 0.
  FilterTransport& t_;
  uint32_t fill_ = 0;          // bytes in the buffer; those beyond the window are still as they arrived
  uint32_t remaining_ = 0;     // bytes of the current fragment beyond the window
  bool last_fragment_ = true;  // the latest mark was the last of its message
  bool in_message_ = false;
  bool stream_ended_ = false;
  bool broken_ = false;
  OwnedBytes buffer_;
};

}  // namespace wex
