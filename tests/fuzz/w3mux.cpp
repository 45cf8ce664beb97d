// The frames of w3mux. An input's first byte says which side has connected, the second how many times more
// the last piece arrives, so that a short input can use up a session's credit. Whenever the reader has used
// up a piece, every session sends back what it has received; the reader's own thread does that, so that an
// input always takes the same course. Besides frames made by hand, the seeds hold whole sessions as the
// kernel's two sides speak them to each other.
#include <array>
#include <list>
#include <mutex>

#include "core/connections/budget.h"
#include "core/connections/registries.h"
#include "core/connections/transport_io.h"
#include "fuzz/site.h"
#include "fuzz/target.h"
#include "runtime/lock.h"
#include "support/must.h"
#include "transports/w3mux/frame.h"
#include "transports/w3mux/layer.h"

namespace wex::fuzz {
namespace {

using namespace w3mux;
using test::Must;

constexpr uint32_t kChannel = 7;
constexpr size_t kBulkSize = 300;
constexpr size_t kReadSize = 100;
constexpr const char* kListening[] = {"w3mux_7_here_door", kTcp, nullptr};
constexpr const char* kCalling[] = {"w3mux_0_there_door", kTcp, nullptr};

// Never waits, since the reader could not go on meanwhile.
class Session {
 public:
  explicit Session(wex_Transport* transport) : transport_(transport), kind_(*transport->tr_class) {}
  Session(const Session&) = delete;
  ~Session() {
    int32_t descriptors = 0;
    _wex_CloseTransport(transport_, &descriptors, Must());
  }

  // False when the session is over.
  bool Echo() {
    LocalError err;
    while (Ok(&err) && (this->*step_)(&err)) {
    }
    return Ok(&err) && !ended_;
  }

  void Say(std::string message) {
    message_ = std::move(message);
    step_ = &Session::BeginOutput;
    Echo();
  }

 private:
  // Each step returns whether it got anywhere.
  using Step = bool (Session::*)(wex_Error*);

  bool GoOnIf(bool done, Step next) {
    if (done) step_ = next;
    return done;
  }

  bool BeginInput(wex_Error* err) {
    const wex_ReadHeaderResultCode result = kind_.tc_begin_message(transport_, /*input=*/true, err);
    ended_ = result == wex_header_eof;
    return GoOnIf(result == wex_header_ok, &Session::Read);
  }

  bool Read(wex_Error* err) {
    std::array<uint8_t, kReadSize> bytes;
    wex_TransportReport report;
    const uint32_t count = _wex_transportReadUpToBytes(transport_, bytes.data(), bytes.size(), &report, err);
    message_.append(bytes.begin(), bytes.begin() + count);
    return GoOnIf(report.tr_eom || report.tr_eof, &Session::EndInput) || count > 0;
  }

  bool EndInput(wex_Error* err) {
    return GoOnIf(kind_.tc_end_message(transport_, /*push=*/false, nullptr, err), &Session::BeginOutput);
  }

  bool BeginOutput(wex_Error* err) {
    return GoOnIf(kind_.tc_begin_output_message_nonblock(transport_, err), &Session::Write);
  }

  bool Write(wex_Error* err) {
    const Bytes bytes = AsBytes(message_);
    message_.erase(
        0, kind_.tc_write_bytes_nonblock(transport_, bytes.data(), bytes.size(), false, nullptr, err));
    return GoOnIf(message_.empty(), &Session::EndOutput);
  }

  bool EndOutput(wex_Error* err) {
    return GoOnIf(kind_.tc_end_output_message_nonblock(transport_, /*flush=*/true, nullptr, err).ended,
                  &Session::BeginInput);
  }

  wex_Transport* transport_;
  const wex_TransportClass& kind_;
  Step step_ = &Session::BeginInput;
  std::string message_;
  bool ended_ = false;
};

std::string Encoded(FrameHeader header, std::string_view payload = {}) {
  const Frame frame(header, AsBytes(payload));
  std::string bytes;
  for (const Bytes piece : frame.pieces()) bytes += AsText(piece);
  return bytes;
}

std::string Data(uint32_t session, uint32_t flags, std::string_view payload) {
  return Encoded(FrameHeader::ForData(session, flags, payload.size()), payload);
}

std::string Opening(uint32_t session, uint32_t channel, uint32_t flags, std::string_view payload) {
  return Encoded(FrameHeader::ForOpening(session, channel, flags, payload.size()), payload);
}

std::string Setting(Control code, uint32_t session, uint32_t value) {
  return Encoded(FrameHeader::ForControl(code, session, value));
}

std::string Naming(Control code, std::string_view name) {
  return Encoded(FrameHeader::ForControl(code, 0, name.size()), name);
}

// References do not get as far as this in their own target, which has no threads.
void ReadAsLayer(std::string_view text) {
  LocalError ignored;
  if (text.starts_with("w3mux")) ParseLayer(text, &ignored);
}

class W3mux : public Target {
 public:
  W3mux() {
    test::StartRuntime(test::Threading::kThreaded);
    ReplaceTcp();
    ObserveWaits([this] { ServeSessions(); });
    const OwnedCreator listening = _wex_GetTransportCreator(kListening, Must());
    int32_t descriptors = 0;
    mooring_ = listening->tcr_createMooring(listening.get(), nullptr, true, &descriptors, nullptr, Must());
    calling_ = _wex_GetTransportCreator(kCalling, Must());
  }

  std::vector<std::string> Seeds() override {
    const Script scripts[] = {
        {{Opening(2, kChannel, kPush, "one"), Data(2, 0, "tw"), Data(2, kPush, "o"), Data(2, kFin, "")}},
        {{Naming(Control::kDefineEndpoint, "there") + Naming(Control::kInternAtom, "door") +
          Opening(2, kFirstAtom, kPush, "by name")}},
        {{Setting(Control::kSetMss, 0, 2) + Setting(Control::kSetDefaultCredit, 0, 3),
          Opening(4, kChannel, kPush, "beyond the credit"), Setting(Control::kAddCredit, 4, 20)}},
        {{Opening(2, kChannel, kFin, "old") + Opening(2, kChannel, kPush, "new"), Data(2, kRst, "")}},
        {{Naming(Control::kNoOp, "idle") + Opening(2, kChannel + 1, kPush, "astray") +
          Data(2, kPush, "reply")}},
    };
    std::vector<std::string> seeds;
    for (const Script& script : scripts) {
      for (const bool calls : {false, true})
        seeds.push_back(Byte(calls) + Byte(0) + FormatScript(script, Framing::kNone));
    }
    const Script bulk = {{Opening(2, kChannel, 0, ""), Data(2, 0, std::string(kBulkSize, 'x'))}};
    seeds.push_back(Byte(false) + Byte(UINT8_MAX) + FormatScript(bulk, Framing::kNone));
    seeds.push_back(Byte(false) + Byte(0) + kListening[0]);
    RecordSession(seeds, "hello", false);
    // More than a session's first credit, from a caller that closes it at once.
    RecordSession(seeds, std::string(kBulkSize * 10, 'x'), true);
    return seeds;
  }

  void Run(std::string_view input) override {
    const bool calls = TakeByte(input) % 2 != 0;
    const uint8_t repeats = TakeByte(input);
    ReadAsLayer(input);
    Script script = ParseScript(input, Framing::kNone);
    script.back().insert(script.back().end(), repeats, std::string(script.back().back()));
    Exchange(calls, std::move(script));
  }

 private:
  // Returns what the kernel said. A caller that leaves at once closes its session as soon as it has spoken.
  Script Exchange(bool calls, Script script, const std::string& greeting = "hello", bool leaves = false) {
    Script said = Converse(std::move(script), [&] {
      if (!calls) return;
      OpenSession(greeting);
      if (leaves) CloseSessions();
    });
    do {
      CloseSessions();  // an id may have been used again, and its next request waits for this
    } while (ServeSessions());
    return said;
  }

  // The calling side and the listening side take turns, each meeting what the other said last, until
  // neither has more to say.
  void RecordSession(std::vector<std::string>& seeds, const std::string& greeting, bool leaves) {
    constexpr int kMaxTurns = 4;  // the sessions echo each other for ever
    Script requests;
    Script replies;
    for (int turn = 0; turn < kMaxTurns; ++turn) {
      Script heard = replies;
      heard.emplace_back();  // lets the caller begin one more connection
      requests = Exchange(true, std::move(heard), greeting, leaves);
      if (std::exchange(replies, Exchange(false, requests)) == replies) break;
    }
    for (Script* script : {&requests, &replies}) {
      while (!script->empty() && script->back().empty()) script->pop_back();
    }
    seeds.push_back(Byte(false) + Byte(0) + FormatScript(requests, Framing::kNone));
    seeds.push_back(Byte(true) + Byte(0) + FormatScript(replies, Framing::kNone));
  }

  void OpenSession(const std::string& greeting) {
    const std::lock_guard lock(mutex_);
    int32_t descriptors = 0;
    wex_Transport* session =
        calling_->tcr_createTransport(calling_.get(), true, &descriptors, nullptr, Must());
    {
      const Lock budget(wex_cmu);
      _wex_AddFdsTaken(descriptors);
    }
    sessions_.emplace_back(session).Say(greeting);
  }

  // Returns whether there was a new one.
  bool ServeSessions() {
    const std::lock_guard lock(mutex_);
    bool accepted = false;
    int32_t descriptors = 0;
    while (wex_Transport* session =
               mooring_->mo_accept_client(mooring_, nullptr, &descriptors, nullptr, Must())) {
      sessions_.emplace_back(session);
      accepted = true;
    }
    sessions_.remove_if([](Session& session) { return !session.Echo(); });
    return accepted;
  }

  void CloseSessions() {
    const std::lock_guard lock(mutex_);
    sessions_.clear();
  }

  wex_Mooring* mooring_;
  OwnedCreator calling_;
  std::mutex mutex_;
  std::list<Session> sessions_;
};

}  // namespace

OwnedTarget W3muxTarget() { return std::make_unique<W3mux>(); }

}  // namespace wex::fuzz
