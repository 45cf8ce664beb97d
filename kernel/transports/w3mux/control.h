// The control frames that a peer sends. Only the reader thread comes here, holding no lock.
#pragma once

#include "transports/w3mux/lower_input.h"

namespace wex::w3mux {

class ControlHandler {
 public:
  ControlHandler(LTt& ltt, LowerInput& input) : ltt_(ltt), input_(input), peer_named_(ltt.opener) {}

  // Takes the rest of the frame and acts on it. False when the connection is over.
  bool ltt_handle_control_message(FrameHeader header);

  // Null for a number that the peer has not defined.
  const char* AtomName(uint32_t atom) const;

 private:
  bool InternAtom(FrameHeader header);
  bool DefineEndpoint(FrameHeader header);
  void SetMss(FrameHeader header);
  void SetDefaultCredit(FrameHeader header);
  void AddCredit(FrameHeader header);

  LTt& ltt_;
  LowerInput& input_;
  std::array<Owned<Chunk>, kAtoms> atoms_;
  bool peer_named_;  // a peer has one name for as long as the connection lasts
};

}  // namespace wex::w3mux
