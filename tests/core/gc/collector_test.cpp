// Distributed garbage collection between real processes, and the time-outs of collectible objects.
#include <chrono>
#include <fstream>
#include <map>

#include <unistd.h>

#include "core/objects/probes.h"
#include "support/echo_checks.h"
#include "support/errors.h"
#include "support/raw_socket.h"

namespace wex::test {
namespace {

// Long enough for a loaded machine to answer a ping within it.
constexpr wex_FineTime kPingPeriod = {0, 250};

wex_Class* PageType() {
  EchoType();
  static wex_Class* const type =
      Define({.name = "T.Page", .id = "page", .supertypes = {kThingId}, .collectible = true});
  return type;
}

// The language keeps a collectible object no longer than the kernel is interested in it.
void CollectUnwantedPages() {
  const wex_Noter noter = [](wex_Object* object, wex_Boolean interested) -> wex_Boolean {
    return interested || wex_ClassOfObject(object) != PageType();
  };
  wex_SetNoter(noter, ServerLanguage());
}

std::string Ask(Child& child, const std::string& line) {
  child.Say(line);
  return child.Hear();
}

// Serves the pages "a", "b" and "c", and greets with its contact info. It holds them until it is first asked;
// every answer lists those that still exist.
Child Owner(Threading threading, wex_FineTime ping_period, int32_t time_out = 0) {
  return Child([=](Parent& parent) {
    StartRuntime(threading);
    wex_SetDefaultGCPingPeriod(ping_period);
    wex_Class* type = PageType();
    CollectUnwantedPages();
    Server server("owner");
    server.Listen();
    std::vector<Ref> pages;
    for (const char* name : {"a", "b", "c"}) {
      pages.push_back(server.Export(type, name));
      wex_SetObjectGCTimeout(pages.back().get(), time_out, Must());
    }
    const std::string handle = pages[0].Handle();
    parent.Say(handle.substr(handle.rfind(';') + 1));

    while (!parent.Hear().empty()) {
      pages.clear();
      std::string existing;
      for (const char* name : {"a", "b", "c"}) existing += ObjectExists("owner", name) ? name : "-";
      parent.Say(existing);
    }
  });
}

// Takes each handle that it hears for the first time, and lets go of one that it hears again.
Child Client(Threading threading, const std::string& id) {
  return Child([=](Parent& parent) {
    StartRuntime(threading);
    wex_Class* type = PageType();
    Server server(id);
    server.Listen();
    const Ref callback = server.Export(wex_GetGcCallbackClass(), "callback");
    wex_SetGcClient(callback.get());
    std::map<std::string, Ref> held;
    for (std::string handle; !(handle = parent.Hear()).empty(); parent.Say("done")) {
      if (held.erase(handle) == 0) held[handle] = Ref::Of(handle, type);
    }
  });
}

class Collector : public testing::TestWithParam<Threading> {};
INSTANTIATE_TEST_SUITE_P(, Collector, BothThreadings(), testing::PrintToStringParamName());

TEST_P(Collector, KeepsAnObjectUntilEachClientHasLetGoOrDied) {
  Child owner = Owner(GetParam(), kPingPeriod);
  Child polite = Client(GetParam(), "polite");
  Child doomed = Client(GetParam(), "doomed");
  const auto page = [&](const char* name) { return HandleOf("owner", name, "page", owner.Greeting()); };
  const auto comes_to = [&](const char* existing) {
    return RunUntil([&] { return Ask(owner, "which?") == existing; });
  };

  for (const char* name : {"a", "b"}) Ask(polite, page(name));
  for (const char* name : {"b", "c"}) Ask(doomed, page(name));
  EXPECT_EQ(Ask(owner, "which?"), "abc");

  Ask(polite, page("a"));
  EXPECT_TRUE(comes_to("-bc"));
  // By the time that one client is found gone, the other has answered a ping too.
  doomed.Kill();
  EXPECT_TRUE(comes_to("-b-"));
  Ask(polite, page("b"));
  EXPECT_TRUE(comes_to("---"));
}

// A client that stops answering, as a stopped process or a hostile contact does, loses its interest in time
// and holds up nobody else's pings meanwhile.
TEST_P(Collector, PingsEveryClientOnTimeWhileOneOfThemIsStopped) {
  constexpr std::chrono::milliseconds kPeriod(300);
  constexpr int32_t kTimeOut = 1;
  Child owner = Owner(GetParam(), {0, static_cast<uint32_t>(kPeriod.count())}, kTimeOut);
  Child stopped = Client(GetParam(), "stopped");
  Child killed = Client(GetParam(), "killed");
  const auto page = [&](const char* name) { return HandleOf("owner", name, "page", owner.Greeting()); };
  const auto exists = [&](char name) { return Ask(owner, "which?").find(name) != std::string::npos; };
  Ask(stopped, page("a"));
  Ask(killed, page("b"));
  ASSERT_TRUE(exists('a') && exists('b'));

  // Alone in its process group, so that the kernel's hang-up for a group that is orphaned with a stopped
  // member, should that befall the test's own group, does not reach it.
  ASSERT_EQ(setpgid(stopped.pid(), stopped.pid()), 0);
  ASSERT_EQ(kill(stopped.pid(), SIGSTOP), 0);
  killed.Kill();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(RunUntil([&] { return !exists('b'); }));
  // Found gone at its next ping, then kept for its time-out; the margin is for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kTimeOut + 1) + 2 * kPeriod);
  EXPECT_TRUE(RunUntil([&] { return !exists('a'); }));
  EXPECT_EQ(kill(stopped.pid(), SIGCONT), 0);
}

int ThreadsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

// A peer that names many callback objects whose contact never answers costs the server a few threads, not
// one for each callback, and they are all found gone.
TEST(Interest, OfManySilentCallbacksIsPingedByAFewThreads) {
  constexpr int kCallbacks = 200;
  Child owner = Owner(Threading::kThreaded, {0, 300}, /*time_out=*/1);
  const std::string cinfo = owner.Greeting();
  StartRuntime(Threading::kSingle);
  wex_Class* plain = Define({.name = "T.Plain", .id = "plain"});
  const Ref a = Ref::Of(HandleOf("owner", "a", "plain", cinfo), plain);
  const RawSocket silent = RawSocket::Listen();  // which accepts nobody, and so answers nothing
  const std::string contact = cinfo.substr(0, cinfo.rfind('_') + 1) + std::to_string(silent.port());
  const int before = ThreadsOf(owner.pid());
  for (int i = 0; i < kCallbacks; ++i) {
    const std::string callback =
        "wex:cb" + std::to_string(i) + "/callback;wex%3Agc-callback-class;" + contact;
    ASSERT_TRUE(Returned(CallRoot(a, kRegisterId, {Text(callback)})));
  }
  int most = before;
  EXPECT_TRUE(RunUntil([&] {
    most = std::max(most, ThreadsOf(owner.pid()));
    return Ask(owner, "which?").find('a') == std::string::npos;
  }));
  EXPECT_LT(most - before, kCallbacks / 4);
}

TEST(Interest, CountsOnceForAClientAndNeedsAProperCallbackObject) {
  Child owner = Owner(Threading::kSingle, {300, 0});
  const std::string cinfo = owner.Greeting();
  StartRuntime(Threading::kSingle);
  // Under a type that is not collectible, so that this kernel registers nothing by itself.
  wex_Class* plain = Define({.name = "T.Plain", .id = "plain"});
  const Ref a = Ref::Of(HandleOf("owner", "a", "plain", cinfo), plain);
  const Ref b = Ref::Of(HandleOf("owner", "b", "plain", cinfo), plain);
  const Value callback = Text(HandleOf("me", "callback", "wex%3Agc-callback-class"));
  const Value stranger = Text(HandleOf("stranger", "callback", "wex%3Agc-callback-class"));

  for (const std::string& bad : {std::string(), std::string("junk"), HandleOf("me", "callback", "page")}) {
    EXPECT_EQ(CallRoot(a, kRegisterId, {Text(bad)}).pe, wex_PE_GarbageArguments) << bad;
  }
  for (const Ref& page : {a, a, b}) EXPECT_TRUE(Returned(CallRoot(page, kRegisterId, {callback})));
  EXPECT_TRUE(Returned(CallRoot(b, kUnregisterId, {stranger})));
  EXPECT_EQ(Ask(owner, "which?"), "ab-");
  EXPECT_TRUE(Returned(CallRoot(a, kUnregisterId, {callback})));
  EXPECT_EQ(Ask(owner, "which?"), "-b-");
  EXPECT_TRUE(Returned(CallRoot(b, kUnregisterId, {callback})));
  EXPECT_EQ(Ask(owner, "which?"), "---");
}

TEST(Registration, ThatFailsSaysWhyAndLeavesNoSurrogateBehind) {
  Child owner = Owner(Threading::kSingle, kPingPeriod);
  const std::string cinfo = owner.Greeting();
  StartRuntime(Threading::kSingle);
  const auto expect_failure = [](const std::string& handle, const char* why, bool nested) {
    wex_Object* page = wex_ObjectOfSBH(handle.c_str(), PageType(), Must());
    wex_Server* server = wex_ServerOfObject(page);
    wex_Error err;
    EXPECT_FALSE(wex_RegisterLSO(page, PageType(), &err, ClientLanguage(), &err));
    ASSERT_THAT(err, Raised(wex_ET_GcRegFailed));
    EXPECT_STREQ(err.u.gc_reg_failed.why, why);
    EXPECT_EQ(err.u.gc_reg_failed.nested != nullptr, nested);
    wex_FreeErrp(&err);
    wex_SetLSO(page, PageType(), nullptr, ClientLanguage());
    wex_ExitServer(server, PageType());
    EXPECT_TRUE(RunUntil([] { return !ServerExists("owner"); }));
  };

  expect_failure(HandleOf("owner", "a", "page", cinfo), "no GC callback object is registered", false);
  Server server("me");
  server.Listen();
  wex_SetGcClient(server.Export(wex_GetGcCallbackClass(), "callback").get());
  expect_failure(HandleOf("owner", "a", "page"), "BeginCall failed", true);
  expect_failure(HandleOf("owner", "missing", "page", cinfo), "error in GC (un)reg client stub", false);
}

TEST_P(Collector, AnObjectThatWasSentOutlivesItsTimeOutEvenIfThatIsLengthened) {
  StartRuntime(GetParam());
  wex_Class* type = PageType();
  CollectUnwantedPages();
  Server server("s");
  server.Listen({.layers = {"inmem"}});
  const Ref echo = server.Export(EchoType(), "echo");
  wex_Error err;
  wex_SetObjectGCTimeout(echo.get(), 1, &err);
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 73));

  const auto send = [&](const char* name, int32_t time_out, int32_t later_time_out) {
    const Ref page = server.Export(type, name);
    EXPECT_EQ(wex_SetObjectGCTimeout(page.get(), time_out, Must()), 1200);
    EXPECT_TRUE(Call(echo, "Pass", {AsValue(page)}).returned());
    wex_SetObjectGCTimeout(page.get(), later_time_out, Must());
  };
  const int32_t start = wex_CoarseTime_Now();
  send("for ever", INT32_MAX, INT32_MAX);
  send("shortened", 1, 0);  // destroyed while its alarm is set
  send("lengthened", 1, 2);

  EXPECT_TRUE(RunUntil([] { return !ObjectExists("s", "shortened"); }));
  EXPECT_TRUE(RunUntil([] { return !ObjectExists("s", "lengthened"); }));
  EXPECT_GE(wex_CoarseTime_Now(), start + 2);
  EXPECT_TRUE(ObjectExists("s", "for ever"));
}

}  // namespace
}  // namespace wex::test
