#include "transports/sunrpcrm/record_reader.h"

#include "core/connections/transport_io.h"
#include "runtime/byte_order.h"
#include "runtime/trace.h"
#include "transports/tcp/tcp_transport.h"

namespace wex {
namespace {

// What a lower transport other than TCP, or one that holds input, has; out of line, since TCP's receive is
// the usual road.
[[gnu::noinline]] uint32_t ReadBuffered(wex_Transport* lower, uint8_t* destination, uint32_t length,
                                        wex_TransportReport* report, wex_Error* err) {
  return _wex_transportReadUpToBytes(lower, destination, length, report, err);
}

// A peer can send empty fragments, or the rest of a message that nobody wants, for ever. These bound the
// time that one operation gives it; a read has one refill for a mark and one for what follows that.
constexpr uint32_t kRefillsPerRead = 2;
constexpr uint32_t kRefillsPerSkip = 256;

}  // namespace

RecordReader::RecordReader(FilterTransport& transport, OwnedBytes buffer)
    : t_(transport), buffer_(std::move(buffer)) {
  t_.tr_in_buff = buffer_.get();
}

wex_ReadHeaderResultCode RecordReader::BeginSlowly(wex_Error* err) {
  if (broken_) return RefuseToBegin(err, kCommFailure, comm_failure_minor::kConnectionLost);
  Succeed(err);
  if (!message_exhausted()) Discard(kRefillsPerSkip, err);
  if (message_exhausted() && beyond_window() < kMarkSize) Refill(err);
  return Open(err);
}

wex_ReadHeaderResultCode RecordReader::BeginAfterReceive(uint32_t count, const wex_TransportReport& report,
                                                         wex_Error* err) {
  fill_ += Received(count, report, err);
  return Open(err);
}

wex_ReadHeaderResultCode RecordReader::Open(wex_Error* err) {
  if (Failed(err)) return wex_header_error;
  if (!message_exhausted()) return wex_header_no_msg;
  if (stream_ended_ && beyond_window() == 0) return wex_header_eof;
  if (beyond_window() < kMarkSize) return wex_header_no_msg;
  if (!RecordsAtOnce() || !OpenAtOnce(t_.tr_in_limit)) OpenSlowly();
  return wex_header_ok;
}

void RecordReader::OpenSlowly() {
  in_message_ = true;
  ParseMark();
  OpenWindow();
}

uint32_t RecordReader::Read(uint8_t* destination, uint32_t length, wex_TransportReport* report,
                            wex_Error* err) {
  Succeed(err);
  for (uint32_t refills = 0; !OpenWindow(); ++refills) {
    if (message_exhausted()) {
      ReportEnd(report);
      return 0;
    }
    if (destination && std::min(length, remaining_) >= kRecordBufferSize) {
      return ReadPastBuffer(destination, std::min(length, remaining_), err);
    }
    if (refills == kRefillsPerRead || !Refill(err)) return 0;
  }
  return destination ? TakeBuffered(&t_, destination, length) : BufferedInput(&t_);
}

wex_Boolean RecordReader::EndEarly(wex_Error* err) {
  Succeed(err);
  const bool dropped = Discard(/*refills=*/1, err);
  if (Failed(err)) return false;
  if (dropped || remaining_ > 0) return Raise(err, kInternal, internal_minor::kBytesDropped);
  return true;
}

[[gnu::always_inline]] inline void RecordReader::ParseMark() {
  const FragmentMark mark = ReadMark(&buffer_[t_.tr_in_limit]);
  t_.tr_in_next = t_.tr_in_limit += kMarkSize;
  last_fragment_ = mark.last;
  remaining_ = mark.length;
  WEX_TRACE(kTraceSunRpcRm,
            "WEX: (sunrpcrm/ReadWork)(self=%p): Parse header of length %u chunk (last=%d), %u in buffer.\n",
            &t_, remaining_, last_fragment_, std::min(remaining_, beyond_window()));
}

// Moves the spent window on to the next bytes of the message; false if the buffer holds none.
[[gnu::always_inline]] inline bool RecordReader::OpenWindow() {
  while (remaining_ == 0 && !last_fragment_ && beyond_window() >= kMarkSize) ParseMark();
  const uint32_t count = std::min(remaining_, beyond_window());
  t_.tr_in_limit += count;
  remaining_ -= count;
  return count > 0;
}

// Drops what has arrived of the current message, and tells whether that was anything but marks.
bool RecordReader::Discard(uint32_t refills, wex_Error* err) {
  bool dropped = false;
  do {
    while (BufferedInput(&t_) > 0 || OpenWindow()) {
      t_.tr_in_next = t_.tr_in_limit;
      dropped = true;
    }
  } while (!message_exhausted() && refills-- > 0 && Refill(err));
  return dropped;
}

// Reads in behind what there is of a mark; false if nothing came. Inline, since each message begins with one.
[[gnu::always_inline]] inline bool RecordReader::Refill(wex_Error* err) {
  KeepUnread();
  const uint32_t count = ReadLower(&buffer_[fill_], kReadAhead - fill_, {}, err);
  fill_ += count;
  return count > 0;
}

// Reads the rest of a long fragment, or `wanted` bytes of it, straight into `destination`, and on TCP's fast
// road what follows that, if it has come, into the buffer, which holds nothing unread, in the same receive.
uint32_t RecordReader::ReadPastBuffer(uint8_t* destination, uint32_t wanted, wex_Error* err) {
  fill_ = t_.tr_in_next = t_.tr_in_limit = 0;
  const uint32_t count = ReadLower(destination, wanted, std::span(buffer_.get(), kReadAhead), err);
  const uint32_t taken = std::min(count, wanted);
  fill_ = count - taken;
  remaining_ -= taken;
  return taken;
}

uint32_t RecordReader::ReadLower(uint8_t* destination, uint32_t length, std::span<uint8_t> beyond,
                                 wex_Error* err) {
  wex_TransportReport report = {};
  // TCP beneath a filter has no input buffer of its own to take from first.
  TcpTransport* tcp = AsTcpTransport(t_.lower);
  const uint32_t count = !tcp || BufferedInput(t_.lower) > 0
                             ? ReadBuffered(t_.lower, destination, length, &report, err)
                             : tcp->Receive(destination, length, beyond, &report, err);
  return Received(count, report, err);
}

// The stream may end between two messages only.
uint32_t RecordReader::ReceivedSlowly(uint32_t count, const wex_TransportReport& report, wex_Error* err) {
  if (Failed(err)) {
    broken_ = true;
    return 0;
  }
  if (Tracing(kTraceSunRpcRm)) TraceRead(count);
  stream_ended_ = report.tr_eof;
  if (count > 0 || !stream_ended_) return count;
  if (message_exhausted() && beyond_window() == 0) {
    WEX_TRACE(kTraceSunRpcRm, "WEX: (sunrpcrm/ReadWork)(self=%p): No more messages incoming.\n", &t_);
    return 0;
  }
  WEX_TRACE(kTraceSunRpcRm,
            remaining_ > 0 ? "WEX: (sunrpcrm/ReadWork)(self=%p): stream ends mid-message!\n"
                           : "WEX: (sunrpcrm/ReadWork)(self=%p): EOF while reading header!\n",
            &t_);
  broken_ = true;
  return Raise(err, kCommFailure, comm_failure_minor::kEndOfStream);
}

void RecordReader::TraceRead(uint32_t count) const {
  if (remaining_ > 0) {
    wex_DebugPrintf("WEX: (sunrpcrm/ReadWork)(self=%p): Read %u more bytes, out of %u remaining.\n", &t_,
                    count, remaining_);
  } else {
    wex_DebugPrintf(
        "WEX: (sunrpcrm/ReadWork)(self=%p): Read %u more bytes, in addition to %u previous, of "
        "next chunk (incl header).\n",
        &t_, count, beyond_window());
  }
}

void RecordReader::ReportEnd(wex_TransportReport* report) const {
  report->tr_eom = true;
  report->tr_eof = stream_ended_ && beyond_window() == 0;
  if (!report->tr_eof) return;
  WEX_TRACE(kTraceSunRpcRm, "WEX: (sunrpcrm/ReadWork)(self=%p): stream ends cleanly after msg remainder.\n",
            &t_);
}

}  // namespace wex
