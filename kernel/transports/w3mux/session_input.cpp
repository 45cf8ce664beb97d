// Reading a session's messages out of its inbox, and giving the sender its credit back.
#include "core/connections/transport_io.h"
#include "transports/w3mux/session.h"

namespace wex::w3mux {
namespace {

// Credit goes back once more than this has been taken.
constexpr uint32_t kGrantThreshold = kInitialCredit / 2;

void ShowChunk(Mt& mt, Owned<Chunk> chunk) {
  mt.tr_in_buff = chunk ? chunk->data() : nullptr;
  mt.tr_in_next = 0;
  mt.tr_in_limit = chunk ? chunk->size() : 0;
  mt.current = std::move(chunk);
}

// Puts the next chunk of the message in the input buffer, if it has arrived.
bool NextChunk(Mt& mt) {
  if (mt.end_of_message || mt.inbox.empty()) return false;
  const uint32_t ungranted = mt.inbox.ungranted_bytes();
  ShowChunk(mt, mt.inbox.Take());
  mt.consumed += ungranted - mt.inbox.ungranted_bytes();
  return true;
}

void mt_notice_input_flags(Mt& mt, FrameHeader header) {
  if (header.ends_message()) mt.end_of_message = true;
  if (!header.closes()) return;
  WEX_TRACE(kTraceW3mux, "WEX(mt_notice_input_flags) session \"%s\"(%u=>%u):  close header %8.8x seen\n",
            mt.ltt->name(), mt.id, mt.channel, header.word());
  mt.input_closed = true;
}

// Lets go of the chunk in the input buffer, read or not.
void FinishChunk(Mt& mt) {
  if (!mt.current) return;
  mt_notice_input_flags(mt, mt.current->header);
  ShowChunk(mt, nullptr);
}

// Whether the rest of the message will never come.
bool CutShort(const Mt& mt) { return !mt.end_of_message && mt.inbox.empty() && mt.ltt->ended; }

bool GrantCreditIfDue(Mt& mt, wex_Error* err) {
  return mt.consumed > kGrantThreshold ? mt_send_credit(mt, err) : Succeed(err);
}

// Discards the rest of the message. Sets `dropped` if there were any bytes in it.
bool Drain(Mt& mt, bool& dropped, wex_Error* err) {
  while (!mt.end_of_message && !CutShort(mt)) {
    if (!NextChunk(mt)) {
      if (!AwaitChange(mt, nullptr, err)) return false;
      continue;
    }
    dropped |= mt.current->size() > 0;
    if (mt.current->header.closes()) {
      WEX_TRACE(kTraceW3mux, "WEX(w3mux_Mt_EndMessage \"%s\"(%u=>%u)):  close header (%8.8x) seen\n",
                mt.ltt->name(), mt.id, mt.channel, mt.current->header.word());
      mt.closed = true;
    }
    FinishChunk(mt);
    if (!GrantCreditIfDue(mt, err)) return false;
  }
  return Succeed(err);
}

}  // namespace

wex_ReadHeaderResultCode BeginInput(Mt& mt) {
  if (mt.input_closed) return wex_header_eof;
  if (mt.inbox.bytes() > 0) {
    mt.end_of_message = false;
    mt.direction = Direction::kInput;
    return wex_header_ok;
  }
  if (!mt.inbox.closed() && !mt.ltt->ended) return wex_header_no_msg;
  mt.closed = true;
  return wex_header_eof;
}

bool InputReady(const Mt& mt) {
  const bool at_end_of_message = mt.direction == Direction::kInput &&
                                 (mt.end_of_message || (mt.current && mt.current->header.ends_message()));
  return !mt.inbox.empty() || at_end_of_message || mt.input_closed || mt.ltt->ended;
}

uint32_t ReadInput(Mt& mt, uint8_t* destination, uint32_t length, wex_Error* err) {
  FinishChunk(mt);
  if (CutShort(mt)) mt.input_closed = true;
  if (mt.end_of_message || mt.input_closed) {
    Succeed(err);
    return 0;
  }

  // Without a destination, any chunk with bytes in it will do.
  const uint32_t wanted = destination ? length : 1;
  uint32_t count = 0;
  while (count < wanted && NextChunk(mt)) {
    count += destination ? TakeBuffered(&mt, destination + count, length - count) : BufferedInput(&mt);
    if (BufferedInput(&mt) == 0) FinishChunk(mt);
  }
  // The caller is about to wait for a peer that may itself be waiting for what this side has not flushed.
  if (count < wanted) ltt_send_parked(*mt.ltt, /*flush=*/true, Blocking::kYes);
  GrantCreditIfDue(mt, err);
  return count;
}

bool EndInput(Mt& mt, wex_Error* err) {
  bool dropped = BufferedInput(&mt) > 0;
  FinishChunk(mt);
  const bool drained = Drain(mt, dropped, err);
  mt.direction = Direction::kNone;
  if (drained && dropped) return Raise(err, kInternal, internal_minor::kBytesDropped);
  return drained;
}

}  // namespace wex::w3mux
