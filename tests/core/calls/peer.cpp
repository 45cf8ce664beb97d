/*
 * Plays one side of a Sun RPC conversation from raw bytes, so that a test can set a real client
 * against a scripted server or a real server against recorded requests. RecordRequest takes its
 * message from a real call to a ScriptedServer that hangs up without answering, and WithSerial
 * renumbers it for replay. ReplyRecord frames what ReplyMessage lays out, and AnswerAll sends such
 * records. The waits go through RunUntil, so the runtime keeps working meanwhile.
 */
#include "core/calls/peer.h"

#include "support/must.h"

namespace wex::test {

Ref SurrogateAt(uint16_t port, wex_Class* type, const char* pinfo, const char* layer, const std::string& id) {
  const std::string tcp = "tcp_127.0.0.1_" + std::to_string(port);
  const char* layers[] = {layer, "sunrpcrm", tcp.c_str(), nullptr};
  // With no layer the list starts at its second slot, since a null in the first would end it at
  // once.
  char* handle =
      wex_FormSBH(id.c_str(), "echo", wex_IDOfClass(type), pinfo, layers + (layer ? 0 : 1), Must());
  Ref surrogate = Ref::Of(handle, type);
  wex_free(handle);
  return surrogate;
}

// listener_ is declared before thread_, so it listens before the script runs and closes only after
// the script's thread is joined.
ScriptedServer::ScriptedServer(std::function<void(const RawSocket&)> script)
    : thread_([this, script = std::move(script)] { script(listener_); }) {}

Ref ScriptedServer::Echo(const char* pinfo, const char* layer, const std::string& id) const {
  return SurrogateAt(port(), EchoType(), pinfo, layer, id);
}

uint32_t WordAt(const std::string& message, size_t index) {
  uint32_t word = 0;
  // The first byte is the highest: 00 00 01 02 gives 258. The clamp keeps substr from throwing
  // past the end, where the word is 0, so LastWordOf an empty message is 0 too.
  for (const unsigned char byte : message.substr(std::min(index * 4, message.size()), 4))
    word = word << 8 | byte;
  return word;
}

std::string ReplyMessage(uint32_t serial, AcceptStatus status, const std::string& results) {
  // A reply, accepted, with an empty verifier.
  return Word(serial) + FromHex("00000001 00000000 00000000 00000000") + Word(status) + results;
}

std::string ReplyRecord(uint32_t serial, uint32_t result) {
  return Record(ReplyMessage(serial, kDone, Word(result)));
}

void AnswerAll(const RawSocket& client) {
  for (std::string request; !(request = client.ReceiveRecord()).empty();) {
    client.Send(ReplyRecord(SerialOf(request), LastWordOf(request)));
  }
}

Outcome Ask(const Ref& echo, uint32_t number, const CallOptions& options) {
  return Call(echo, "Add", {Cardinal(0), Cardinal(number)}, options);
}

testing::AssertionResult Answers(const Ref& echo, uint32_t number, const CallOptions& options) {
  return Returned(Ask(echo, number, options), {Cardinal(number)});
}

std::string RecordRequest(const std::string& method, Values arguments, wex_Class* type) {
  std::string request;
  {
    // The end of this scope joins the script's thread, so `request` is complete before it is
    // returned.
    const ScriptedServer server(
        [&](const RawSocket& listener) { request = listener.Accept().ReceiveRecord(); });
    Call(SurrogateAt(server.port(), type, kProbe, nullptr, kPeerId), method, std::move(arguments));
  }
  Require(SettlesAt(0), "recording a request");
  return request;
}

std::string WithSerial(const std::string& request, uint32_t serial) {
  return Word(serial) + request.substr(4);
}

void AwaitNoIo(wex_Server* server) {
  RunUntil([&] {
    wex_EnterServer(server, wex_rootClass);
    const uint32_t busy = wex_NumIoingConnsOfServer(server);
    wex_ExitServer(server, wex_rootClass);
    return busy == 0;
  });
}

void RunBeside(const std::function<void()>& procedure) {
  const std::future<void> done = std::async(std::launch::async, procedure);
  Require(RunUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }),
          "waiting for a peer");
}

}  // namespace wex::test
