#include "transports/w3mux/lower_input.h"

#include "core/connections/transport_io.h"
#include "transports/tcp/tcp_transport.h"

namespace wex::w3mux {

LowerInput::LowerInput(LTt& ltt) : ltt_(ltt), lower_(ltt.lower), duplex_(AsTcpTransport(lower_) != nullptr) {}

std::optional<FrameHeader> LowerInput::ReadHeader() {
  // Between frames a socket is mostly empty, and a read before the wait would be wasted.
  if (duplex_ && BufferedInput(lower_) == 0) AwaitInput();
  const std::optional<uint32_t> word = ReadWord();
  if (!word) return std::nullopt;
  if (!FrameHeader(*word).is_long()) return FrameHeader(*word);
  const std::optional<uint32_t> length = ReadWord();
  if (!length) return std::nullopt;
  return FrameHeader(*word, *length);
}

Owned<Chunk> LowerInput::ReadPayload(FrameHeader header) {
  LocalError outcome;
  Owned<Chunk> chunk = Chunk::Create(header, &outcome);
  if (!chunk) return TraceError(&outcome);
  if (!Read(chunk->data(), chunk->size()) || !Skip(header.padding())) return nullptr;
  return chunk;
}

std::optional<uint32_t> LowerInput::ReadWord() {
  std::array<uint8_t, kWordSize> word;
  if (!Read(word.data(), kWordSize)) return std::nullopt;
  return LoadBig<uint32_t>(word.data());
}

bool LowerInput::Skip(uint32_t count) {
  constexpr uint32_t kStep = 1024;
  std::array<uint8_t, kStep> scratch;
  while (count > 0) {
    const uint32_t step = std::min(count, kStep);
    if (!Read(scratch.data(), step)) return false;
    count -= step;
  }
  return true;
}

bool LowerInput::Read(uint8_t* destination, uint32_t count) {
  uint32_t done = TakeBuffered(lower_, destination, count);
  while (done < count) {
    LocalError outcome;
    wex_TransportReport report = {};
    const uint32_t got = ReadSome(destination + done, count - done, &report, &outcome);
    if (Failed(&outcome)) return TraceError(&outcome);
    done += got;
    if (got > 0) continue;
    if (report.tr_eof) {
      WEX_TRACE(kTraceW3mux, "wex_w3mux(ltt_workproc \"%s\"):  other side closed connection\n", ltt_.name());
      return false;
    }
    AwaitInput();
  }
  return true;
}

uint32_t LowerInput::ReadSome(uint8_t* destination, uint32_t count, wex_TransportReport* report,
                              wex_Error* err) {
  if (duplex_) return _wex_transportReadUpToBytes(lower_, destination, count, report, err);
  LTtLock lock(ltt_);
  if (!ltt_enter_writer(ltt_)) return RaiseConnectionLost(err);
  const OnExit leave([this] { ltt_exit_writer(ltt_, Blocking::kNo); });
  Unlock unlock(ltt_.mutex.get());
  return _wex_transportReadUpToBytes(lower_, destination, count, report, err);
}

void LowerInput::AwaitInput() {
  LocalError outcome;
  if (_wex_transportWaitForInput(lower_, nullptr, &outcome) || outcome.type == kInterrupted) return;
  WEX_TRACE(kTraceW3mux, "wex_w3mux(ltt_workproc \"%s\"):  Error <%s> while waiting for input\n", ltt_.name(),
            ErrorName(&outcome));
}

Failure LowerInput::TraceError(const wex_Error* err) const {
  WEX_TRACE(kTraceW3mux, "wex_w3mux(ltt_workproc \"%s\"):  transport_read_upto_bytes signals err '%s'\n",
            ltt_.name(), ErrorName(err));
  return {};
}

}  // namespace wex::w3mux
