// The far end of a w3mux connection, played by hand, and the near end's sessions and moorings.
#pragma once

#include <gtest/gtest.h>

#include "support/runtime.h"
#include "transports/harness.h"

namespace wex::test {

inline constexpr uint32_t kSyn = 0x400000;
inline constexpr uint32_t kFin = 0x200000;
inline constexpr uint32_t kRst = 0x100000;
inline constexpr uint32_t kPush = 0x80000;
inline constexpr uint32_t kLongForm = 0x40000;
inline constexpr uint32_t kFieldMax = 0x3FFFF;

enum ControlCode : uint32_t { kInternAtom, kDefineEndpoint, kSetMss, kAddCredit, kSetDefaultCredit, kNoOp };

// The bytes of frames.
std::string Data(uint32_t session, uint32_t flags, const std::string& payload = "");
std::string Syn(uint32_t session, uint32_t channel, uint32_t flags, const std::string& payload = "");
std::string Control(uint32_t code, uint32_t session, uint32_t value);
std::string Control(uint32_t code, uint32_t session, const std::string& payload);

struct Frame {
  uint32_t session() const { return word >> 24; }

  uint32_t word;
  std::string payload;
};

struct Peer : RawSocket {
  Peer(RawSocket socket = RawSocket()) : RawSocket(std::move(socket)) {}

  // Expects exactly the bytes that the digits spell.
  void Expect(std::string_view digits) const;
  Frame NextFrame() const;
  // The payloads of the next data frames, until there are `count` bytes.
  std::string Payloads(size_t count) const;
};

Transport Open(const Layers& layers, wex_Error* err, wex_Passport* passport = nullptr);
void SendMessage(const Transport& session, const std::string& message);
std::string ReceiveMessage(const Transport& session);

// A channel mooring; `contact` is the text of the transport info that reaches it.
struct Channel {
  Channel(const Layers& layers, wex_Error* err, wex_Passport* passport = nullptr);
  Channel(const char* layer, wex_Error* err, wex_Passport* passport = nullptr)
      : Channel({layer, "tcp_127.0.0.1_0"}, err, passport) {}
  Channel(const Channel&) = delete;
  ~Channel();

  Peer Dial() const { return RawSocket::Connect(PortIn(contact)); }
  // The first waits for a request.
  Transport Accept(std::string* peer_info = nullptr) const;
  Transport TryAccept(std::string* peer_info = nullptr) const;

  wex_Mooring* mooring = nullptr;
  std::string contact;
};

class ThreadedTest : public testing::Test {
 protected:
  ThreadedTest() { StartRuntime(Threading::kThreaded); }

  LocalError err;
};

}  // namespace wex::test
