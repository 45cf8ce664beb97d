// The targets in which a script plays one end of calls. An input's first byte picks the end and the stack,
// the second the errand of a client under test, and the rest is the script. Regression cases rely on the
// order of the stacks and of the errands, so add new ones last.
//
// Two targets run every protocol in another way: "threaded" serves with threads, and "traced" with every
// trace flag on, so that what a peer sent is formatted into the traces.
#include <wex/debug.h>
#include <wex/gss.h>

#include <wex/http.h>
#include <wex/w3ng.h>
#include <array>
#include <cstdarg>
#include <cstdio>

#include "core/gc/registration.h"
#include "fuzz/foreign.h"
#include "fuzz/site.h"
#include "fuzz/target.h"
#include "runtime/error.h"
#include "support/must.h"
#include "web/http/resource.h"

namespace wex::fuzz {
namespace {

using namespace test;

constexpr char kMarks[] = "sunrpcrm";
constexpr char kUnbufferedTcp[] = "tcp_127.0.0.1_1_0";
constexpr char kTinyTcp[] = "tcp_127.0.0.1_1_20";

using Errand = std::function<void(const Client&)>;

Errand CallOf(const char* method, const Values& arguments = {}) {
  return [=](const Client& client) { client.Call(client.echo(), method, arguments); };
}

Value Stranger(const Client& client) {
  return AsValue(Ref::Of(client.Handle("other", kEchoId, "elsewhere"), EchoType()));
}

// The type is not known here, so the server is asked.
Errand DiscoveryOf(const char* instance_handle, const char* static_type_id) {
  return [=](const Client& client) {
    wex_Class* static_type = wex_FindClassFromID(static_type_id);
    LocalError ignored;
    if (static_type) Ref::Of(client.Handle(instance_handle, "IDL:Unknown:1.0"), static_type, &ignored);
  };
}

Errand WebRequest(const char* method, const char* query, const Body& body = {}) {
  return [=](const Client& client) {
    client.Call(Ref::Of(client.Handle("/doc", WEX_HTTP_RESOURCE_TYPE_ID), ResourceType()), method,
                RequestFor(std::string("/doc") + query, {{"X-A", "b"}}, body));
  };
}

// The surrogate's own type is not collectible, or it would outlast an input that refuses the second call.
void TellCollector(const Client& client) {
  const Ref object = Ref::Of(client.Handle("collected", kThingId), wex_rootClass);
  for (const auto tell : {_wex_RegisterGCInterest, _wex_UnregisterGCInterest}) {
    LocalError ignored;
    tell(*object.get(), &ignored);
  }
}

std::vector<Errand> Errands() {
  std::vector<Errand> errands = {
      WebRequest("GET", ""),
      WebRequest("HEAD", ""),
      WebRequest("POST", "?query", "body"),
      WebRequest("GET", "?raise"),
      CallOf("Nothing"),
      CallOf("Raise", {Integer(1)}),
      CallOf("Raise", {Integer(2)}),
      CallOf("Raise", {Integer(-int32_t{wex_PE_RequestRejected})}),
      CallOf("Note", {Cardinal(1)}),
      CallOf("Caller", {Text("SunRPCAuthUnixIdentity")}),
      CallOf("Caller", {Text("GSSIdentity")}),
      CallOf("Pass", {AsValue({})}),
      [](const Client& client) { client.Call(client.echo(), "Pass", {AsValue(client.echo())}); },
      [](const Client& client) { client.Call(client.echo(), "Pass", {Stranger(client)}); },
      [](const Client& client) {
        client.Call(client.echo(), "CallBack", {Stranger(client), Cardinal(1)});
      },
      [](const Client& client) {
        wex_Connection* opened = nullptr;
        wex_PingObject(client.echo().get(), &opened);
      },
      DiscoveryOf("echo", kThingId),
      DiscoveryOf("relay", WEX_W3NG_ROOT_TYPE_ID),
      DiscoveryOf("absent", kThingId),
      &Client::Overlap,
      TellCollector,
  };
  for (const Value& sample : SmallSamples())
    errands.push_back([=](const Client& client) { client.Echo(sample); });
  return errands;
}

struct Stack {
  Endpoint endpoint;
  Framing framing = Framing::kNone;
};

enum End { kServer, kClient, kEnds };

enum class Mode {
  kPlain,
  kThreaded,  // serves only
  kTraced,
};

// Formats each trace as the default handler would, and keeps it no longer than that.
void FormatTrace(const char* format, va_list arguments) {
  std::array<char, 4096> line;
  std::vsnprintf(line.data(), line.size(), format, arguments);
}

class Calls : public Target {
 public:
  explicit Calls(std::vector<Stack> stacks, Foreign foreign = {}, Mode mode = Mode::kPlain)
      : stacks_(std::move(stacks)), foreign_(std::move(foreign)), mode_(mode) {
    if (mode == Mode::kTraced) {
      wex_SetDebugMessageHandler(FormatTrace);
      wex_SetDebugLevelViaString("ALL");
    }
    StartSite(mode == Mode::kThreaded ? Threading::kThreaded : Threading::kSingle);
    // A script's calls to Meet would wait for ever for one another.
    if (mode == Mode::kThreaded) ReleaseMeetings();
    errands_ = Errands();
  }

  void Authenticate() {
    client_passport_ = PassportOf("Palow.WEX.GSS.RFC822:Ann <ann@there>", /*accepts=*/false);
    server_passport_ = PassportOf("Palow.WEX.GSS.RFC822:site@here", /*accepts=*/true);
  }

  std::vector<std::string> Seeds() override {
    BecomeGcClient();
    std::vector<std::string> seeds;
    for (size_t stack = 0; stack < stacks_.size(); ++stack) {
      for (size_t errand = 0; errand < errands_.size(); ++errand) AddRecorded(stack, errand, seeds);
      for (const std::string& request : foreign_.requests)
        seeds.push_back(Choice(kServer, stack, 0) + request);
      for (const std::string& reply : foreign_.replies) {
        for (const size_t errand : {kFirstErrand, kPlainCall})
          seeds.push_back(Choice(kClient, stack, errand) + reply);
      }
    }
    return seeds;
  }

  void Run(std::string_view input) override {
    const uint8_t choice = TakeByte(input);
    const Stack& stack = stacks_[choice / kEnds % stacks_.size()];
    const Errand& errand = errands_[TakeByte(input) % errands_.size()];
    Script script = ParseScript(input, stack.framing);
    if (choice % kEnds == kServer || mode_ == Mode::kThreaded) {
      Serve(stack.endpoint, std::move(script), server_passport_);
    } else {
      Converse(std::move(script), [&] { RunErrand(stack, errand); });
    }
  }

 private:
  static constexpr size_t kFirstErrand = 0;
  static constexpr size_t kPlainCall = 4;

  static std::string Choice(End end, size_t stack, size_t errand) {
    return Byte(stack * kEnds + end) + Byte(errand);
  }

  static wex_Passport* PassportOf(const char* principal, bool accepts) {
    gss_cred_id_t credential =
        wex_AcquireGSSCredForName(principal, GSS_C_INDEFINITE, &wexgssmech_nil_OID, accepts, Must());
    return wex_CreatePassport(wex_AcquireGSSIdentity(credential, Must()), Must());
  }

  // Only while recording. A server under test must take the callback object for another process's.
  static void BecomeGcClient() {
    static auto* server = new Server("caller");
    wex_CreatePort(server->get(), "sunrpc", std::array<const char*, 3>{kMarks, kTcp}.data(), nullptr, Must());
    wex_SetGcClient(server->Export(wex_GetGcCallbackClass(), "callback").get());
  }

  // A second call meets whatever state the errand has left. Returns whether that one worked.
  bool RunErrand(const Stack& stack, const Errand& errand) const {
    const Client client(stack.endpoint, client_passport_);
    const Ref echo = client.echo();
    errand(client);
    return client.Call(echo, "Add", {Cardinal(1), Cardinal(2)}).returned();
  }

  void AddRecorded(size_t stack, size_t errand, std::vector<std::string>& seeds) const {
    const auto& [endpoint, framing] = stacks_[stack];
    bool worked = false;
    const Dialogue dialogue = Record(
        endpoint, [&] { worked = RunErrand(stacks_[stack], errands_[errand]); }, server_passport_);
    Require(worked || errand != kPlainCall, "a recorded dialogue does not carry a call");
    seeds.push_back(Choice(kServer, stack, errand) + FormatScript(dialogue.requests, framing));
    seeds.push_back(Choice(kClient, stack, errand) + FormatScript(dialogue.replies, framing));
  }

  const std::vector<Stack> stacks_;
  const Foreign foreign_;
  const Mode mode_;
  std::vector<Errand> errands_;
  wex_Passport* client_passport_ = nullptr;
  wex_Passport* server_passport_ = nullptr;
};

Stack OverRecords(const char* pinfo) { return {{pinfo, {kMarks, kTcp}}, Framing::kRecords}; }

OwnedTarget CallsOver(std::vector<Stack> stacks, Foreign foreign = {}) {
  return std::make_unique<Calls>(std::move(stacks), std::move(foreign));
}

std::vector<Stack> EveryProtocol() {
  return {OverRecords("sunrpc"),
          OverRecords("courier"),
          {{"iiop_1_0_1", {kTcp}}, Framing::kGiop},
          {{"http_1_1", {kTcp}}},
          OverRecords("w3ng")};
}

}  // namespace

OwnedTarget SunRpcTarget() {
  return CallsOver({OverRecords("sunrpc"), OverRecords("csunrpc"), OverRecords("bsunrpc")}, ForeignSunRpc());
}

OwnedTarget CourierTarget() { return CallsOver({OverRecords("courier")}); }

OwnedTarget W3ngTarget() { return CallsOver({OverRecords("w3ng")}); }

OwnedTarget IiopTarget() {
  return CallsOver({{{"iiop_1_0_1", {kTcp}}, Framing::kGiop}, {{"siiop", {kTinyTcp}}}, OverRecords("iiop")},
                   ForeignGiop());
}

OwnedTarget HttpTarget() {
  return CallsOver({{{"http_1_1", {kTcp}}}, {{"http_1_0p", {kTinyTcp}}}, {{"http_1_0", {kTcp}}}},
                   ForeignHttp());
}

OwnedTarget RecordsTarget() {
  return CallsOver(
      {{{"sunrpc", {kMarks, kTcp}}}, {{"courier", {kMarks, kTinyTcp}}}, {{"w3ng", {kMarks, kUnbufferedTcp}}}},
      ForeignRecords());
}

// Seeds are recorded without threads, which would have a client meet its script from several threads at once;
// a process that fuzzes never records, so the runtime is chosen at the first input.
class ServedWithThreads : public Target {
 public:
  std::vector<std::string> Seeds() override {
    std::vector<std::string> seeds = Calls(EveryProtocol()).Seeds();
    std::erase_if(seeds, [](const std::string& seed) { return seed.empty() || seed[0] % kEnds != kServer; });
    return seeds;
  }

  void Run(std::string_view input) override {
    if (!calls_) calls_ = std::make_unique<Calls>(EveryProtocol(), Foreign{}, Mode::kThreaded);
    calls_->Run(input);
  }

 private:
  std::unique_ptr<Calls> calls_;
};

OwnedTarget ThreadedTarget() { return std::make_unique<ServedWithThreads>(); }

OwnedTarget TracedTarget() { return std::make_unique<Calls>(EveryProtocol(), Foreign{}, Mode::kTraced); }

OwnedTarget GssTarget() {
  constexpr char kGss[] = "gss_1_Palow.WEX.GSS.NIL_Palow.WEX.GSS.RFC822:site@here";
  auto target = std::make_unique<Calls>(std::vector<Stack>{
      {{"sunrpc", {kMarks, kGss, kMarks, kTcp}}, Framing::kRecords},
      {{"iiop_1_0_1", {kGss, kMarks, kTcp}}, Framing::kRecords},
  });
  target->Authenticate();
  return target;
}

}  // namespace wex::fuzz
