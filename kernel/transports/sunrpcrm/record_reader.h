// The input half of record marking: takes the marks out of the lower transport's bytes and shows the rest in
// the filter's input window, one fragment at a time. Nothing here waits.
#pragma once

#include <span>

#include "core/connections/transport_io.h"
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

  // A message begins when its first mark is whole.
  wex_ReadHeaderResultCode Begin(wex_Error* err);

  // The window must be empty. Without a destination it only opens the next window.
  uint32_t Read(uint8_t* destination, uint32_t length, wex_TransportReport* report, wex_Error* err);

  // What is left of the message is dropped, now or at the next Begin. As the class's slot returns it; inline
  // for the usual end, where the protocol has read all of the message.
  wex_Boolean End(wex_Error* err) {
    in_message_ = false;
    Succeed(err);
    return (message_exhausted() && BufferedInput(&t_) == 0) || EndEarly(err);
  }

 private:
  uint32_t beyond_window() const { return fill_ - t_.tr_in_limit; }
  bool message_exhausted() const { return last_fragment_ && remaining_ == 0; }

  wex_Boolean EndEarly(wex_Error* err);
  void ParseMark();
  bool OpenWindow();
  bool Discard(uint32_t refills, wex_Error* err);
  bool Refill(wex_Error* err);
  // Over TCP, what follows `length` bytes may come into `beyond` in the same receive; the count includes it.
  // Inline in the refill and in the read past the buffer, since each message needs one of them.
  [[gnu::always_inline]] inline uint32_t ReadLower(uint8_t* destination, uint32_t length,
                                                   std::span<uint8_t> beyond, wex_Error* err);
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
