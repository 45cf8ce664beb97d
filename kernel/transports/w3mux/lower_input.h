// The reader thread's view of a lower connection: frames, taken off it in pieces. It holds no lock.
#pragma once

#include <optional>

#include "transports/w3mux/lower_connection.h"

namespace wex::w3mux {

// Each operation waits for all its bytes. When one fails the connection is over, and the cause is traced.
class LowerInput {
 public:
  explicit LowerInput(LTt& ltt);

  std::optional<FrameHeader> ReadHeader();

  // One of these two follows each header. They take the padding too.
  Owned<Chunk> ReadPayload(FrameHeader header);
  bool SkipPayload(FrameHeader header) { return Skip(header.length() + header.padding()); }

 private:
  std::optional<uint32_t> ReadWord();
  bool Skip(uint32_t count);
  bool Read(uint8_t* destination, uint32_t count);
  uint32_t ReadSome(uint8_t* destination, uint32_t count, wex_TransportReport* report, wex_Error* err);
  void AwaitInput();
  Failure TraceError(const wex_Error* err) const;

  LTt& ltt_;
  wex_Transport* lower_;
  const bool duplex_;  // may be read while another thread writes
};

}  // namespace wex::w3mux
