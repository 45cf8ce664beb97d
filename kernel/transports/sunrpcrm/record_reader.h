// The input half of record marking: takes the marks out of the lower transport's bytes and shows the rest in
// the filter's input window, one fragment at a time. Nothing here waits.
#pragma once

#include <span>

#include "core/connections/transport_io.h"
#include "runtime/byte_order.h"
#include "runtime/trace.h"
#include "transports/filter.h"
#include "transports/sunrpcrm/record_mark.h"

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

  // A message begins when its first mark is whole. Inline for the usual case: the last message was read to
  // its end, nothing of the next had come, and it now comes whole, in one fragment, in one receive from TCP.
  // That is BeginAny's road with nothing to skip or move; any other answer goes on along it.
  wex_ReadHeaderResultCode Begin(wex_Error* err) {
    if (!AtRest()) return BeginAny(err);
    fill_ = t_.tr_in_next = t_.tr_in_limit = 0;
    wex_TransportReport report = {};
    const uint32_t count = t_.tcp_lower->ReceiveUntraced(buffer_.get(), kReadAhead, &report, err);
    if (count < kMarkSize) return BeginAfterReceive(count, report, err);
    // Bytes come from TCP with neither an error nor the end of the stream. A mark that is not its message's
    // last reads here as longer than any receive.
    const uint32_t length = LoadBig<uint32_t>(buffer_.get()) ^ kLastFragment;
    if (length > count - kMarkSize) return BeginAfterReceive(count, report, err);
    fill_ = count;
    stream_ended_ = false;
    in_message_ = true;
    // The window is the whole fragment: nothing of it remains below, and it is the last.
    t_.tr_in_next = kMarkSize;
    t_.tr_in_limit = kMarkSize + length;
    return wex_header_ok;
  }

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
  // Nothing is left of the last message, nothing of the next has come, and below is TCP, holding nothing.
  // With a trace on, every message takes the general road, so that the trace is as it was.
  bool AtRest() const {
    return !broken_ && message_exhausted() && beyond_window() == 0 && t_.tcp_lower &&
           BufferedInput(t_.lower) == 0 && !Tracing(kTraceSunRpcRm | kTraceTcp | kTracePacket);
  }

  wex_ReadHeaderResultCode BeginAny(wex_Error* err);
  // Begin's road once the receive at rest has brought `count` bytes to the buffer's start, or none.
  wex_ReadHeaderResultCode BeginAfterReceive(uint32_t count, const wex_TransportReport& report,
                                             wex_Error* err);
  // The last step of beginning: a message whose first mark is whole begins.
  wex_ReadHeaderResultCode Open(wex_Error* err);

  wex_Boolean EndEarly(wex_Error* err);
  void ParseMark();
  bool OpenWindow();
  bool Discard(uint32_t refills, wex_Error* err);
  bool Refill(wex_Error* err);
  // Over TCP, what follows `length` bytes may come into `beyond` in the same receive; the count includes it.
  // Inline in the refill and in the read past the buffer, since each message needs one of them.
  [[gnu::always_inline]] inline uint32_t ReadLower(uint8_t* destination, uint32_t length,
                                                   std::span<uint8_t> beyond, wex_Error* err);
  // What a read of the lower transport that gave `count` bytes adds to the buffer.
  uint32_t Received(uint32_t count, const wex_TransportReport& report, wex_Error* err) {
    // The usual answer: bytes, and more to come.
    if (count > 0 && !report.tr_eof && Ok(err) && !Tracing(kTraceSunRpcRm)) [[likely]] {
      stream_ended_ = false;
      return count;
    }
    return FinishReadLower(count, report, err);
  }
  // For any answer of the lower transport but bytes with the stream going on and the trace off.
  uint32_t FinishReadLower(uint32_t count, const wex_TransportReport& report, wex_Error* err);
  uint32_t ReadPastBuffer(uint8_t* destination, uint32_t wanted, wex_Error* err);
  void TraceRead(uint32_t count) const;  // under kTraceSunRpcRm
  void ReportEnd(wex_TransportReport* report) const;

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
