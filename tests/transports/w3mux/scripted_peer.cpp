/*
 * Builds and parses w3mux frames by hand, and wraps the runtime's own sessions and moorings in
 * short calls for tests. A frame starts with a big-endian word: the session in the top 8 bits,
 * then flags, then an 18-bit field that holds the payload length or, in long form, leaves that to
 * a second word. Payloads are padded to 4 bytes, or to 8 in long form, and NextFrame strips what
 * the builders add, so both must follow the same rule. Whatever makes a transport or a mooring
 * also reports the descriptors it took, under wex_cmu.
 */
#include "transports/w3mux/scripted_peer.h"

#include "core/connections/budget.h"
#include "runtime/byte_order.h"
#include "runtime/lock.h"

namespace wex::test {
namespace {

constexpr uint32_t kControl = 0x800000;

std::string Padded(const std::string& payload, uint32_t unit) {
  return payload + std::string(Padding(payload.size(), unit), '\0');
}

uint32_t NextWord(const Peer& peer) {
  const std::string bytes = peer.Receive(4);
  // A stream that ends early fails here and does not pass for a frame word.
  Require(bytes.size() == 4, "the stream ended inside a frame");
  return LoadBig<uint32_t>(bytes.data());
}

}  // namespace

// The payload must not exceed kFieldMax, or its length would spill into the flags. Data(2, kPush,
// "ok") gives 02080002 6f6b0000.
std::string Data(uint32_t session, uint32_t flags, const std::string& payload) {
  return Word(session << 24 | flags | payload.size()) + Padded(payload, 4);
}

// A request is always in long form, since the channel occupies the field that would hold the
// length. Syn(2, 5, kPush, "old") gives 024c0005 00000003, then the text and five zero bytes.
std::string Syn(uint32_t session, uint32_t channel, uint32_t flags, const std::string& payload) {
  return Word(session << 24 | kSyn | flags | kLongForm | channel) + Word(payload.size()) + Padded(payload, 8);
}

// The code sits in the 4 bits above the long-form flag. Control(kSetMss, 9, 1000) gives 099003e8.
std::string Control(uint32_t code, uint32_t session, uint32_t value) {
  return Word(session << 24 | kControl | code << 19 | value);
}

std::string Control(uint32_t code, uint32_t session, const std::string& payload) {
  return Control(code, session, payload.size()) + Padded(payload, 4);
}

void Peer::Expect(std::string_view digits) const {
  const std::string bytes = FromHex(digits);
  EXPECT_EQ(ToHex(Receive(bytes.size())), ToHex(bytes));
}

Frame Peer::NextFrame() const {
  const uint32_t word = NextWord(*this);
  // The low field of AddCredit is an amount, not a length, so no payload follows.
  if (word & kControl && (word >> 19 & 0xF) == kAddCredit) return {word, ""};
  const uint32_t length = word & kLongForm ? NextWord(*this) : word & kFieldMax;
  return {word, Receive(RoundUp(length, word & kLongForm ? 8 : 4)).substr(0, length)};
}

// Takes whole frames, so the result can be longer than `count`. Credit frames add nothing to it.
std::string Peer::Payloads(size_t count) const {
  std::string bytes;
  while (bytes.size() < count) bytes += NextFrame().payload;
  return bytes;
}

Transport Open(const Layers& layers, wex_Error* err, wex_Passport* passport) {
  const OwnedCreator creator = Creator(layers, err);
  if (!creator) return nullptr;
  int32_t taken = 0;
  Transport session(creator->tcr_createTransport(creator.get(), true, &taken, passport, err));
  Lock lock(wex_cmu);
  // Recorded even when no session came back, as the creator reports what it took either way.
  _wex_AddFdsTaken(taken);
  return session;
}

void SendMessage(const Transport& session, const std::string& message) {
  BeginOutput(session.get());
  WriteBytes(session.get(), AsBytes(message), Must());
  End(session.get(), Must());
}

std::string ReceiveMessage(const Transport& session) {
  if (AwaitMessage(session.get(), Must()) != wex_header_ok) return "(no message)";
  std::string message = ReadRest(session.get(), Must());
  End(session.get(), Must());
  return message;
}

Channel::Channel(const Layers& layers, wex_Error* err, wex_Passport* passport) {
  // Only the mooring itself may fail into `err`; a creator that cannot be made fails the test.
  const OwnedCreator creator = Creator(layers, Must());
  Lock lock(wex_cmu);
  wex_TransportInfo tinfo = nullptr;
  int32_t taken = 0;
  mooring = creator->tcr_createMooring(creator.get(), &tinfo, true, &taken, passport, err);
  _wex_AddFdsTaken(taken);
  if (mooring) contact = _wex_StringifyTransportInfo(tinfo);
  Free(tinfo);
}

Channel::~Channel() {
  int32_t released = 0;
  if (mooring) _wex_CloseMooring(mooring, &released, Must());
  // The listener is shared between channels and ends by itself, so closing one channel hands back
  // no descriptor.
  EXPECT_EQ(released, 0);
}

Transport Channel::Accept(std::string* peer_info) const {
  wex_Boolean disabled = false;
  mooring->mo_wait_for_req(mooring, &disabled, Must());
  Transport session = TryAccept(peer_info);
  Require(session != nullptr, "the wait ended with nothing to accept");
  return session;
}

// Qualified because the plain name would find the member function.
Transport Channel::TryAccept(std::string* peer_info) const { return test::Accept(*mooring, peer_info); }

}  // namespace wex::test
