// Sun RPC peers that a test plays by hand, on threads that never touch the kernel.
#pragma once

#include <functional>
#include <future>
#include <thread>

#include "core/calls/probe.h"
#include "support/raw_socket.h"

namespace wex::test {

// The id of the server that a scripted one stands for, and of the one that a recorded request suits.
inline constexpr char kPeerId[] = "peer";

// A surrogate for the object "echo" at a TCP port. `layer`, if not null, goes over record marking.
Ref SurrogateAt(uint16_t port, wex_Class* type, const char* pinfo, const char* layer, const std::string& id);

class ScriptedServer {
 public:
  // Runs the script, which accepts connections as it sees fit, to its end.
  explicit ScriptedServer(std::function<void(const RawSocket& listener)> script);

  uint16_t port() const { return listener_.port(); }
  Ref Echo(const char* pinfo = kProbe, const char* layer = nullptr, const std::string& id = kPeerId) const;

 private:
  RawSocket listener_ = RawSocket::Listen();
  std::jthread thread_;
};

uint32_t WordAt(const std::string& message, size_t index);
inline uint32_t SerialOf(const std::string& message) { return WordAt(message, 0); }
inline uint32_t LastWordOf(const std::string& message) { return WordAt(message, message.size() / 4 - 1); }

// What a server says of a request that it accepted.
enum AcceptStatus : uint32_t { kDone = 0, kNoProgram = 1, kNoProcedure = 3, kGarbage = 4 };

// A reply, without and with its record mark.
std::string ReplyMessage(uint32_t serial, AcceptStatus status, const std::string& results = "");
std::string ReplyRecord(uint32_t serial, uint32_t result);

// Answers each request with its last word until the client closes.
void AnswerAll(const RawSocket& client);

// Calls Add so that AnswerAll, or a true echo object, gives `number` back.
Outcome Ask(const Ref& echo, uint32_t number, const CallOptions& options = {});
testing::AssertionResult Answers(const Ref& echo, uint32_t number, const CallOptions& options = {});

// The message, numbered 1, that makes such a call on the object "echo" of the server kPeerId. Record it
// before that server is made.
std::string RecordRequest(const std::string& method, Values arguments, wex_Class* type = EchoType());
std::string WithSerial(const std::string& request, uint32_t serial);

// Returns when no call is reading or writing on the server's connections.
void AwaitNoIo(wex_Server* server);

// Lets the runtime work while `procedure` runs on another thread.
void RunBeside(const std::function<void()>& procedure);

}  // namespace wex::test
