#include "fuzz/site.h"

#include <wex/http.h>
#include <wex/w3ng.h>

#include "runtime/error.h"
#include "runtime/memory.h"
#include "support/must.h"
#include "web/http/resource.h"

namespace wex::fuzz {
namespace {

using namespace test;

constexpr char kCollectedId[] = "IDL:Test/Collected:1.0";

void RelayStub(wex_Call* call) {
  const wex_Type* type = TypeOf(wex_TypeID_wex_pickle);
  LocalError err;
  wex_Object* target = nullptr;
  wex_InputObjectID(call, &target, /*discriminant=*/true, RelayType(), &err);
  const Ref held(target, RelayType());
  wex_Pickle pickle = {};
  if (Ok(&err) && wex_InputPickle(call, &pickle, type, &err) && wex_RequestRead(call, &err)) {
    uint32_t size = wex_BeginSizingReply(call, /*may_raise=*/false, &err);
    if (Ok(&err)) size += wex_SizeOfPickle(call, pickle, type, &err);
    if (Ok(&err) && wex_BeginReply(call, /*may_raise=*/false, size, &err))
      wex_OutputPickle(call, pickle, type, &err);
    if (Ok(&err)) wex_FullFinishReply(call, nullptr, &err);
  }
  wex_FreePickle(&pickle, Must());
  wex_FinishCall(call, &err);
}

// As this goes, the main loop runs what has been deferred since it was made, such as the last call of a
// closed port's handler. The latest work runs first, so the closure here is the last. With threads, deferred
// work has a thread of its own.
class DeferredWork {
 public:
  DeferredWork() {
    if (!Threaded()) wex_DoSoon(&exit_, Must());
  }
  DeferredWork(const DeferredWork&) = delete;
  ~DeferredWork() {
    if (!Threaded()) wex_RunMainLoop(&stop_);
  }

 private:
  wex_Boolean stop_ = false;
  wex_Closure exit_ = {.proc = [](void* stop) { wex_ExitMainLoop(static_cast<wex_Boolean*>(stop)); },
                       .rock = &stop_};
};

}  // namespace

void StartSite(Threading threading) {
  StartRuntime(threading);
  // A server made for one input lasts as long as a peer's interest in its collectible object. Its clients,
  // whose contacts lead nowhere once the script is over, are pinged the next time the main loop runs.
  wex_SetDefaultGCPingPeriod({0, 1});
  ReplaceTcp();
  EchoType();
  RelayType();
  ResourceType();
  Define({.name = "Test.Collected", .id = kCollectedId, .supertypes = {kThingId}, .collectible = true});
}

wex_Class* RelayType() {
  const wex_Type* pickle = TypeOf(wex_TypeID_wex_pickle);
  static wex_Class* const type =
      Define({.name = "Test.Relay",
              .id = "IDL:Test/Relay:1.0",
              .methods = {{.name = "Relay", .arguments = {pickle}, .results = {pickle}, .stub = RelayStub}},
              .supertypes = {wex_TypeID_wex_CORBA_Object, WEX_W3NG_ROOT_TYPE_ID}});
  return type;
}

// With threads, the last input's server may still be going: its connections close, and its clients are
// pinged, on threads of their own.
void AwaitNoSite() {
  const auto gone = [] {
    return wex_ConsiderSBH("wex:site/any;any;sunrpc@sunrpcrm=tcp_127.0.0.1_1", Must()) ==
           wex_consider_no_server;
  };
  Require(RunUntil(gone), "the server of an input outlives it");
}

Script Serve(const Endpoint& endpoint, Script requests, wex_Passport* passport) {
  if (Threaded()) AwaitNoSite();
  ForgetNotes();
  const DeferredWork deferred;
  Server server("site");
  server.Listen(endpoint, passport);
  server.Export(EchoType(), "echo");
  server.Export(RelayType(), "relay");
  // Kept no longer than its clients are, not for the time-out that sending it to a peer starts.
  wex_SetObjectGCTimeout(server.Export(wex_FindClassFromID(kCollectedId), "collected").get(), 0, Must());
  server.Export(ResourceType(), "/doc");
  return Converse(std::move(requests));
}

std::string Client::Handle(const char* instance_handle, const char* type_id, const char* server_id) const {
  std::vector<const char*> tinfo;
  for (const std::string& layer : endpoint_.layers) tinfo.push_back(layer.c_str());
  tinfo.push_back(nullptr);
  const OwnedString handle(
      wex_FormSBH(server_id, instance_handle, type_id, endpoint_.pinfo.c_str(), tinfo.data(), Must()));
  return handle.get();
}

Ref Client::echo() const { return Ref::Of(Handle("echo", kEchoId), EchoType()); }

void Client::Overlap() const {
  CallOptions options = options_;
  options.pipeline = wex_GetPipeline(Must());
  ObserveWaits([&, nested = false]() mutable {
    if (!std::exchange(nested, true)) test::Call(echo(), "Nothing", {}, options);
  });
  test::Call(echo(), "Add", {Cardinal(1), Cardinal(1)}, options);
  ObserveWaits([] {});
  wex_ReleasePipeline(options.pipeline, Must());
}

Dialogue Record(const Endpoint& endpoint, const std::function<void()>& calls, wex_Passport* server_passport) {
  constexpr int kMaxTurns = 10;
  Dialogue dialogue;
  for (int turn = 0; turn < kMaxTurns; ++turn) {
    Script replies = dialogue.replies;
    replies.emplace_back();  // lets the client begin one more connection
    dialogue.requests = Converse(std::move(replies), calls);
    replies = Serve(endpoint, dialogue.requests, server_passport);
    if (std::exchange(dialogue.replies, replies) == replies) break;
  }
  return dialogue;
}

Values SmallSamples() {
  constexpr size_t kMostParts = 100;
  Values small;
  for (const auto& [name, value] : Samples()) {
    if (value.bytes.size() + value.members.size() <= kMostParts) small.push_back(value);
  }
  return small;
}

}  // namespace wex::fuzz
