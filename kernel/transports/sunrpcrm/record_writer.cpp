#include "transports/sunrpcrm/record_writer.h"

#include "core/connections/transport_io.h"
#include "runtime/byte_order.h"
#include "runtime/trace.h"
#include "transports/tcp/tcp_transport.h"

namespace wex {
namespace {

// A non-blocking write may have to open another fragment without the lower transport taking anything.
constexpr uint32_t kNonblockingSpareRoom = kSpareRoom + kMarkSize;

// The last bytes of a fragment that is sent from where it lies stay in the buffer, so that they leave with
// what follows them, if only the message's last mark. A reader that has all of such a fragment then has the
// end of its message too, and need not wait for one more send, or answer without it and read it later.
constexpr uint32_t kHeldBack = 64;

}  // namespace

RecordWriter::RecordWriter(FilterTransport& transport) : t_(transport) { t_.tr_out_buff = buffer_.data(); }

bool RecordWriter::Write(Bytes bytes, wex_Error* err) {
  if (sent_whole_) {
    place_lost_ = true;
    return Raise(err, kCommFailure, comm_failure_minor::kProtocolSync);
  }
  while (bytes.size() >= kBulkWrite) {
    const Bytes body = bytes.first(std::min<size_t>(bytes.size(), kMaxFragmentLength));
    // On the slow road, every message ends as it always did.
    if (data_length() + bytes.size() == message_length_ && body.size() == bytes.size() && RecordsAtOnce())
      return WriteLastFragment(body, err);
    if (!WriteFragment(body, err)) return false;
    bytes = bytes.subspan(body.size());
  }
  bytes = bytes.subspan(PutBuffered(&t_, bytes));
  if (OutputRoom(&t_) >= kSpareRoom) return Succeed(err);
  data_before_fragment_ += fragment_length();
  CloseFragment();
  const bool sent = WritePiece(t_.lower, {buffer_.data(), t_.tr_out_next}, err);
  HandedDown(t_.tr_out_next);
  t_.tr_out_next = 0;
  OpenFragment();
  PutBuffered(&t_, bytes);
  return sent;
}

wex_Boolean RecordWriter::End(bool push, wex_Error* err) {
  CloseMessage();
  return push || crowded() ? HandDown(push, err) : Succeed(err);
}

bool RecordWriter::Push(wex_Error* err) { return HandDown(/*flush=*/true, err); }

bool RecordWriter::Abandon(wex_Error* err) {
  in_message_ = false;
  // What is left of a message that has gone in part is of no use either: the peer will never see its end,
  // and would take whatever followed for more of it.
  place_lost_ = message_sent_in_part_;
  t_.tr_out_next = place_lost_ ? 0 : message_start_;
  SetLimit();
  return place_lost_ ? Raise(err, kCommFailure, comm_failure_minor::kProtocolSync) : Succeed(err);
}

bool RecordWriter::BeginNonblocking(wex_Error* err) {
  Succeed(err);
  if (crowded()) HandDownNonblocking(/*flush=*/false, err);
  return Ok(err) && !crowded() && Begin(err);
}

// Even a large write passes through the buffer: a mark must not promise bytes that may never be taken.
uint32_t RecordWriter::WriteNonblocking(Bytes bytes, wex_Error* err) {
  Succeed(err);
  uint32_t taken = 0;
  do {
    taken += PutBuffered(&t_, bytes.subspan(taken), kNonblockingSpareRoom);
    if (taken == bytes.size() && OutputRoom(&t_) >= kSpareRoom) break;
    data_before_fragment_ += fragment_length();
    CloseFragment();
    HandDownNonblocking(/*flush=*/false, err);
    OpenFragment();
  } while (Ok(err) && OutputRoom(&t_) > kNonblockingSpareRoom);
  return taken;
}

wex_EndResult RecordWriter::EndNonblocking(bool flush, wex_Error* err) {
  CloseMessage();
  Succeed(err);
  const bool all_written = (flush || crowded()) && HandDownNonblocking(flush, err);
  return {.ended = Ok(err), .all_written = all_written};
}

// An empty fragment is taken back, since some peers reject one that is not the last.
void RecordWriter::CloseFragment() {
  if (fragment_length() == 0) {
    t_.tr_out_next -= kMarkSize;
    return;
  }
  WEX_TRACE(kTraceSunRpcRm, "WEX: _sunrpcrm_WriteBytes(self=%p): Writing length %u chunk.\n", &t_,
            fragment_length());
  Mark(fragment_length());
}

void RecordWriter::MarkBody(uint32_t length) {
  data_before_fragment_ += fragment_length() + length;
  if (fragment_length() == 0) {
    WEX_TRACE(kTraceSunRpcRm, "WEX: _sunrpcrm_WriteBytes(self=%p): Writing header for length %u chunk.\n",
              &t_, length);
  } else {
    WEX_TRACE(kTraceSunRpcRm,
              "WEX: _sunrpcrm_WriteBytes(self=%p): Writing length %u chunk, plus header for length %u.\n",
              &t_, fragment_length(), length);
    Mark(fragment_length());
    OpenFragment();
  }
  Mark(length);
}

// Sends `body` from where it lies, as a fragment of its own behind what is buffered.
bool RecordWriter::WriteFragment(Bytes body, wex_Error* err) {
  const auto length = static_cast<uint32_t>(body.size());
  MarkBody(length);
  WEX_TRACE(kTraceSunRpcRm, "WEX: _sunrpcrm_WriteBytes(self=%p): Writing length %u chunk body.\n", &t_,
            length);
  const Bytes held_back = body.last(std::min<size_t>(body.size(), kHeldBack));
  const bool sent =
      WriteGathered(t_.lower, {buffer_.data(), t_.tr_out_next}, body.first(length - held_back.size()), err);
  HandedDown(t_.tr_out_next);
  t_.tr_out_next = 0;
  if (sent) PutBuffered(&t_, held_back);
  OpenFragment();
  return sent;
}

// A fast road, which prints no trace, so only the buffer and the body need marks.
bool RecordWriter::WriteLastFragment(Bytes body, wex_Error* err) {
  MarkBody(static_cast<uint32_t>(body.size()));
  std::array<uint8_t, kMarkSize> last_mark;
  StoreBig<uint32_t>(last_mark.data(), kLastFragment);
  const bool sent = WriteGathered(t_.lower, {buffer_.data(), t_.tr_out_next}, body, last_mark, err);
  message_sent_in_part_ = sent_whole_ = true;
  // Nor can anything more be written in place.
  t_.tr_out_next = t_.tr_out_limit = fragment_start_ = 0;
  return sent;
}

bool RecordWriter::MakeRoom(wex_Error* err) { return HandDown(/*flush=*/false, err); }

bool RecordWriter::HandDownByClass(Bytes buffered, bool flush, wex_Error* err) {
  return t_.lower->tr_class->tc_write_bytes(t_.lower, buffered.data(), static_cast<uint32_t>(buffered.size()),
                                            flush, err);
}

// Returns whether everything has been written.
bool RecordWriter::HandDownNonblocking(bool flush, wex_Error* err) {
  wex_Boolean all_written = false;
  const uint32_t taken = t_.lower->tr_class->tc_write_bytes_nonblock(t_.lower, buffer_.data(), t_.tr_out_next,
                                                                     flush, &all_written, err);
  HandedDown(taken);
  DropOutput(&t_, taken);
  SetLimit();
  return Ok(err) && all_written && t_.tr_out_next == 0;
}

void RecordWriter::HandedDown(uint32_t count) {
  if (!in_message_ || message_sent_in_part_) return;
  if (count > message_start_) {
    message_sent_in_part_ = true;
  } else {
    message_start_ -= count;
  }
}

}  // namespace wex
