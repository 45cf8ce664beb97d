// The kernel running on a host's techniques: locks, alarms, threads, waits, objects and calls.
#include "lisp/host.h"

#include <pthread.h>

#include <thread>

#include "support/echo.h"
#include "support/errors.h"
#include "support/must.h"
#include "support/raw_socket.h"

namespace wex::test {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::Ge;
using testing::Le;

// Port 0 lets the system pick a free port, so tests do not collide.
constexpr char kLoopback[] = "tcp_127.0.0.1_0";

// A negative delay gives a time already past.
wex_FineTime FromNow(wex_FineTime delay) { return wex_FineTime_Add(wex_FineTime_Now(), delay); }

// Names an echo object at a port of this machine without asking anyone, so that a raw socket can
// play its server. %3A and %2F are the escaped ':' and '/' of the type id.
std::string FarEcho(uint16_t port) {
  return "wex:far/echo;IDL%3ATest%2FEcho%3A1.0;sunrpc@sunrpcrm=tcp_127.0.0.1_" + std::to_string(port);
}

// Has the signature of an alarm procedure and of a thread procedure, and serves as both.
void SetFlag(void* flag) { *static_cast<std::atomic<bool>*>(flag) = true; }

// The structure is created for two layers with the length of both texts together; the first text
// goes in at once and the second at index 1. The receiver owns it: OpenPort frees it, while the
// relocation below hands it over inside an error.
char** RecordsOver(const std::string& tcp) {
  const std::string records = "sunrpcrm";
  char** tinfo = wexlisp_CreateTransportInfo(2, records.size() + tcp.size(), records.c_str(), Must());
  wexlisp_AddTransportInfo(tinfo, 2, 1, tcp.c_str());
  return tinfo;
}

// A port that the test serves by hand.
wex_Port* OpenPort(const Server& server, const char* pinfo = "sunrpc") {
  char** tinfo = RecordsOver(kLoopback);
  wex_Port* port = wex_CreatePort(server.get(), pinfo, tinfo, nullptr, Must());
  wexlisp_FreeCStruct(tinfo);
  return port;
}

// Blocks until a client connects. It gives null if the port is closed meanwhile, which the test of
// a closed port relies on.
wex_Connection* Accept(wex_Port* port) {
  wex_WaitForPortConnectionRequest(port, Must());
  return wexlisp_HandleNewConnection(port);
}

TEST(Locks, ATimedWaitIsEndedByAnAlarmAndLocksKeepTheirNames) {
  StartHost();
  // The runtime has locks of its own, so the test counts from here.
  const int at_first = host_log.locks;
  // Both strings are gone when this statement ends, so the name in the debug output below must
  // come from a copy.
  wex_Mutex* outer = wex_CreateMutex(std::string("a kind").c_str(), std::string("a name").c_str());
  wex_Mutex* inner = wex_CreateMutex("inner", nullptr);
  wex_Condition* condition = wex_CreateCondition("never", "notified", Must());
  EXPECT_EQ(host_log.locks, at_first + 3);

  testing::internal::CaptureStderr();
  wex_SetDebugLevelViaString("LOCK");
  wex_AcquireMutex(outer);
  wex_SetDebugLevel(0);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("a kind a name"));

  wex_AcquireMutex(inner);
  const wex_FineTime limit = FromNow({0, 40});
  // Nobody notifies the condition, and the host's Wait knows no limit, so only an alarm set by the
  // kernel can end this. The result is true because the time ran out.
  EXPECT_TRUE(wex_CMWait2Full(condition, inner, outer, &limit, Must(), __FILE__, __LINE__));
  EXPECT_GE(wex_FineTime_Cmp(wex_FineTime_Now(), limit), 0);
  // The wait must have taken both mutexes again; otherwise Release would fail with "mutex not
  // held".
  for (wex_Mutex* mutex : {inner, outer}) {
    wex_ReleaseMutex(mutex);
    wex_DestroyMutex(mutex, Must());
  }
  EXPECT_THAT(wex_DestroyCondition(condition), Succeeded());
  EXPECT_EQ(host_log.locks, at_first);
}

TEST(Alarms, OneThatIsUnsetOrDestroyedNeverFires) {
  StartHost();
  // Static, because the alarm threads may still write to the flags after the test has returned.
  static std::atomic<bool> cancelled_fired, last_fired;
  for (const auto cancel : {wex_UnsetAlarm, wex_DestroyAlarm}) {
    wex_Alarm* alarm = wex_CreateAlarm();
    wex_SetAlarm(alarm, FromNow({0, 300}), SetFlag, &cancelled_fired);
    cancel(alarm);
  }
  // Due 100 ms after the cancelled ones, so once it has fired they have had their chance to fire
  // by mistake.
  wex_SetAlarm(wex_CreateAlarm(), FromNow({0, 400}), SetFlag, &last_fired);
  ASSERT_TRUE(RunUntil([] { return last_fired.load(); }));
  EXPECT_FALSE(cancelled_fired);
}

TEST(Threads, TheLatestForkProcedureServes) {
  StartHost();
  static std::atomic<bool> ran;
  EXPECT_TRUE(wex_Fork(SetFlag, &ran, Must()));
  EXPECT_TRUE(RunUntil([] { return ran.load(); }));

  wex_Error err = {};
  // A fixnum holds its value above two tag bits, so 3 carries the value 0, which is false, though
  // the raw word is not zero. The kernel has to take it for a failed fork.
  wexfranz_SetForkProc([](wexfranz_ThreadProc, void*) -> wexfranz_Fixnum { return 3; });  // only tag bits
  EXPECT_FALSE(wex_Fork(SetFlag, &ran, &err));
  EXPECT_THAT(err, Raised(wex_ET_internal, 34));
  // Taking the procedure away is a different error from a procedure that fails.
  wexfranz_SetForkProc(nullptr);
  EXPECT_FALSE(wex_Fork(SetFlag, &ran, &err));
  EXPECT_THAT(err, Raised(wex_ET_no_implement));
}

TEST(Waits, TheHostIsToldTheMillisecondsLeft) {
  StartHost();
  Server server("server");
  wex_Port* port = OpenPort(server);
  const RawSocket client = RawSocket::Connect(TcpPortOf(server.Export(EchoType(), "echo").Handle()));
  wex_Connection* connection = Accept(port);

  // The limit passed five seconds ago. The host has to be told 1 and not 0, since 0 would mean
  // waiting without limit.
  const wex_FineTime passed = FromNow({-5, 0});
  wex_BlockingWaitForInputOnConnection(connection, &passed);
  EXPECT_EQ(host_log.read_limit, 1U);

  // The waiting byte ends the next wait at once, so the test does not last the 20 seconds.
  client.Send("x");
  const wex_FineTime ahead = FromNow({20, 500});
  wex_BlockingWaitForInputOnConnection(connection, &ahead);
  // 20 s and 500 ms make 20500 ms at most; the lower bound leaves a slow machine 5.5 seconds
  // between taking the time and waiting.
  EXPECT_THAT(host_log.read_limit.load(), AllOf(Ge(15000U), Le(20500U)));

  wex_DoneServingConnection(connection, Must());
  wex_ClosePort(port);
  wex_DoneWithPort(port, Must());
}

TEST(Waits, ClosingAPortWakesItsWaiterAndOtherInputGoesOn) {
  Child peer = EchoProcess(Threading::kSingle, {}, "peer");
  StartHost();
  Server server("server");
  wex_Port* port = OpenPort(server);
  std::thread waiter([&] { EXPECT_EQ(Accept(port), nullptr); });
  // Closing the port sooner could miss the case in question, a waiter already blocked in the
  // host's read wait.
  ASSERT_TRUE(RunUntil([] { return host_log.reading == 1; }));
  wex_ClosePort(port);
  waiter.join();
  // Only after the join, since the waiter uses the port until then.
  wex_DoneWithPort(port, Must());
  // A normal call has to wait for its reply, which shows that the wake-up did not spoil later
  // waits.
  EXPECT_TRUE(Call(Ref::Of(peer.Greeting(), EchoType()), "Nothing").returned());
}

TEST(Waits, TheHostWaitsToWriteOnlyWhenTheSocketIsFull) {
  StartHost();
  const RawSocket listener = RawSocket::Listen();
  const Ref echo = Ref::Of(FarEcho(listener.port()), EchoType());

  // 12 << 20 is 12582912 bytes, meant to exceed what the socket buffers of both ends take in while
  // nobody reads.
  constexpr size_t kMoreThanSocketsHold = 12 << 20;
  // The calls need a thread of their own, because the large one blocks until this thread reads,
  // and this thread reads only after it has seen the block.
  std::thread caller([&] {
    PendingCall(echo, "Note", {Cardinal(1)}).Finish();
    // The small request fits into the socket buffer, so the host was not asked to wait.
    EXPECT_EQ(host_log.write_waits, 0);
    PendingCall(echo, "Echo_Octets", {Octets(kMoreThanSocketsHold)});
  });
  const RawSocket peer = listener.Accept();
  EXPECT_TRUE(RunUntil([] { return host_log.write_waits > 0; }));
  // The first record is the small Note; the next one holds the octets plus the request around
  // them, hence more than their size.
  peer.ReceiveRecord();
  EXPECT_GT(peer.ReceiveRecord().size(), kMoreThanSocketsHold);
  caller.join();
}

TEST(Waits, LooksAtASocket) {
  const RawSocket listener = RawSocket::Listen();
  const RawSocket near = RawSocket::Connect(listener.port());
  RawSocket far = listener.Accept();
  EXPECT_TRUE(wexfranz_OutputPossibleP(near.fd()));
  // Nothing has been sent, so the 5 ms run out.
  EXPECT_FALSE(wexfranz_WaitForInput(near.fd(), 5));
  // An invalid descriptor gives false at once, even though 0 sets no limit.
  EXPECT_FALSE(wexfranz_WaitForInput(-1, 0));

  // With no limit it outlasts signals.
  std::signal(SIGUSR1, [](int) {});
  std::thread waiter([&] { EXPECT_TRUE(wexfranz_WaitForInput(near.fd(), 0)); });
  for (int i = 0; i < 10; ++i) {
    // A pause of 2 ms, as nothing arrives at this end. It spreads the ten signals over the time
    // the other thread waits.
    wexfranz_WaitForInput(far.fd(), 2);
    pthread_kill(waiter.native_handle(), SIGUSR1);
  }
  // The end of the stream counts as input at the other end, which lets the waiter return true.
  far.Close();
  waiter.join();
}

// The host's handle for one object, and what the interest hook makes of it.
class Interest : public testing::Test {
 protected:
  // Times 4 this is 2^63, the sign bit of a 64-bit word.
  static constexpr uintptr_t kWeak = uintptr_t{1} << 61;  // its fixnum is negative
  // Differs from kWeak in the lowest bit only, so a handle tells by itself whether the host is
  // keeping the object.
  static constexpr uintptr_t kKept = kWeak | 1;

  void SetUp() override {
    StartHost();
    type_ = EchoType();
    // The hook notes the handle it is given and answers with the one that the kernel is to store
    // from now on. The lambda has to convert to a plain function pointer and cannot capture, which
    // is why heard and when_uninteresting are static.
    wexfranz_SetInterestHook(
        [](uintptr_t handle, wex_Boolean interested) {
          heard.push_back(handle);
          return Fixnum(interested ? kKept : when_uninteresting);
        },
        ServerLanguage());
  }

  // With its server entered.
  wex_Object* Surrogate(uintptr_t handle) {
    // No call is made on the object, so nothing needs to listen at port 1.
    wex_Object* object = wex_ObjectOfSBH(FarEcho(1).c_str(), type_, Must());
    wex_RegisterLanguageSpecificObject(object, reinterpret_cast<void*>(handle), ServerLanguage());
    return object;
  }

  // Changes the number of holds and returns the handle stored afterwards. The object must survive
  // the change, since it is read again.
  static uintptr_t HandleAfterHolds(wex_Object* object, int32_t delta) {
    EXPECT_THAT(wex_DeltaHolds(object, delta), Succeeded());
    return reinterpret_cast<uintptr_t>(wex_GetLanguageSpecificObject(object, ServerLanguage()));
  }

  static inline std::vector<uintptr_t> heard;
  static inline uintptr_t when_uninteresting = kWeak;
  wex_Class* type_ = nullptr;
};

// The handle starts as kKept, so the first hold agrees with it and the host hears nothing.
// Dropping the hold reports kKept and stores kWeak; the next hold reports kWeak and stores kKept.
// That makes two reports for three changes.
TEST_F(Interest, TheHostHearsOnlyWhenItsHandleDisagrees) {
  wex_Object* object = Surrogate(kKept);
  EXPECT_EQ(HandleAfterHolds(object, 1), kKept);
  EXPECT_EQ(HandleAfterHolds(object, -1), kWeak);
  EXPECT_EQ(HandleAfterHolds(object, 1), kKept);
  EXPECT_THAT(heard, ElementsAre(kKept, kWeak));
  // Leaves the server that Surrogate left entered.
  wex_ExitServer(wex_ServerOfObject(object), type_);
}

TEST_F(Interest, AHandleOfZeroGivesTheObjectUpOnceTheKernelHasDoneWithIt) {
  when_uninteresting = 0;
  wex_Object* object = Surrogate(kWeak);
  // Fetched now, because the object may not be used once its last hold is gone.
  wex_Server* server = wex_ServerOfObject(object);
  EXPECT_EQ(HandleAfterHolds(object, 1), kKept);
  // Not done through HandleAfterHolds, which would read the object after it was given up.
  EXPECT_THAT(wex_DeltaHolds(object, -1), Succeeded());
  EXPECT_EQ(wex_NumObjsInServer(server), 0U);
  wex_ExitServer(server, type_);
}

TEST_F(Interest, ATrueObjectConcernsTheHostOnlyIfItIsCollectible) {
  wex_Class* collectible =
      Define({.name = "Test.Collected", .id = "IDL:Test/Collected:1.0", .collectible = true});
  Server server("server");
  const Ref plain = server.Export(type_, "plain");
  EXPECT_THAT(heard, ElementsAre());
  const Ref collected = server.Export(collectible, "collected");
  // The handle heard is the address of the local server; the plain object added none.
  EXPECT_THAT(heard, ElementsAre(reinterpret_cast<uintptr_t>(&server)));
}

TEST(ObjectTables, MakeObjectsOnDemandAndGoWithTheirServer) {
  StartHost();
  // One Table is the rock of both callbacks and shows them the server, the type and whether the
  // table was freed.
  struct Table {
    wex_Class* type = EchoType();
    wex_Server* server = nullptr;
    bool freed = false;
  } table;
  wexfranz_SetupObjectTables(
      [](void* rock, const char* instance_handle) {
        const Table& table = *static_cast<Table*>(rock);
        // A fixnum of a null address means that there is no such object, so the lookup gives null.
        if (instance_handle != std::string("known")) return Fixnum(nullptr);
        return Fixnum(wex_FindOrCreateTrueObject(instance_handle, table.server, table.type, rock));
      },
      [](void* rock) { static_cast<Table*>(rock)->freed = true; });
  {
    Server server("server", wexfranz_CreateObjectTable(&table));
    // The table must exist before its server does, so the pointer is filled in afterwards, ahead
    // of the first lookup.
    table.server = server.get();
    EXPECT_EQ(wex_FindObject("server", "unknown"), nullptr);
    // Declared after the server, so the reference is dropped before the server goes.
    const Ref made(wex_FindObject("server", "known"), wex_rootClass);
    EXPECT_STREQ(wex_IhOfObject(made.get()), "known");
    EXPECT_FALSE(table.freed);
  }
  // The end of the block destroyed the server, and the table went with it.
  EXPECT_TRUE(table.freed);
}

// A request as the glue receives it.
struct Received {
  // Waits and receives until something other than nothing arrives. The members below have their
  // initial values before this loop runs, so call is ready for use.
  explicit Received(wex_Connection* connection) {
    while (result == wex_receive_nothing) {
      wex_BlockingWaitForInputOnConnection(connection, nullptr);
      result = wexlisp_ReceiveRequest(call, &initialised, connection, &type, &method_name, &type_name,
                                      &serial, &err);
      // A call that was set up without bringing a request is finished here, since Answer will not
      // be called for it.
      if (initialised && result != wex_receive_request) wex_FinishCall(call, &err);
    }
  }
  // Frees only the structure; a request must have been finished by Answer before.
  ~Received() { wexlisp_FreeCStruct(call); }

  // Must be the first read of a request, because the target precedes the arguments on the wire.
  // The class found is compared with the one the request named.
  Ref ReadTarget() {
    wex_Class* actual = nullptr;
    Ref target(wexlisp_InputObjectID(call, &actual, type, true, &err), type);
    EXPECT_EQ(actual, target.type());
    return target;
  }

  // Call it once, after all arguments have been read. The size is worked out first because
  // wex_BeginReply takes it, and the call is finished last because every step before needs it.
  void Answer(uint32_t value) {
    wex_RequestRead(call, Must());
    const uint32_t size = wex_BeginSizingReply(call, false, Must()) + wex_SizeOfCardinal(call, value, Must());
    wex_BeginReply(call, false, size, Must());
    wex_OutputCardinal(call, value, Must());
    wex_FinishReply(call, Must());
    wex_FinishCall(call, Must());
  }

  wex_Call* call = wexlisp_CreateCallStruct(Must());
  wex_ReceiveResult result = wex_receive_nothing;
  wex_Boolean initialised = false;
  wex_Class* type = nullptr;
  // Not null at the start, so that a null after a quit shows that the glue wrote it.
  const char* method_name = "unset";
  const char* type_name = "unset";
  uint32_t serial = 0;
  wex_Error err = {};
};

// The parameter is the protocol info of a singleton, or null for an ordinary type.
class Serving : public testing::TestWithParam<const char*> {
 protected:
  static wex_Class* DefineCounter() {
    // Called for its effect: it defines the types of the echo interface, among them the one looked
    // up by kThingId below.
    EchoType();
    const wex_Type* cardinal = TypeOf(wex_TypeID_wex_cardinal);
    return Define({.name = "Test.Counter",
                   .id = "IDL:Test/Counter:1.0",
                   .methods = {{"Next", {TypeOf(kThingId), cardinal}, {cardinal}}},
                   .singleton = GetParam()});
  }
};

TEST_P(Serving, ARequestComesWithItsNamesAndObjects) {
  // The client is started before the object exists, so it waits in Hear for the handle. It passes
  // a null object and 41, and reports the number that comes back.
  Child client([](Parent& parent) {
    StartRuntime(Threading::kSingle);
    wex_Class* type = DefineCounter();
    const Outcome outcome = Call(Ref::Of(parent.Hear(), type), "Next", {AsValue({}), Cardinal(41)});
    parent.Say(outcome.returned() ? std::to_string(outcome.results[0].number) : "failed");
  });
  StartHost();
  wex_Class* type = DefineCounter();
  Server server("server");
  // A singleton is reached through its own protocol info, so the port has to speak that one.
  wex_Port* port = OpenPort(server, GetParam() ? GetParam() : "sunrpc");
  const Ref counter = server.Export(type, "counter");
  // Has to precede Accept, as the client connects only once it knows the handle.
  client.Say(counter.Handle());
  wex_Connection* connection = Accept(port);

  Received request(connection);
  ASSERT_EQ(request.result, wex_receive_request);
  EXPECT_STREQ(request.method_name, "Next");
  EXPECT_STREQ(request.type_name, "Test.Counter");
  EXPECT_EQ(request.ReadTarget().get(), counter.get());

  // Starts with a known class, to show that reading a null object leaves the variable alone.
  wex_Class* untouched = type;
  testing::internal::CaptureStderr();
  // The client sent a null object where an object that may not be null is expected, so the result
  // is null and a warning goes to stderr.
  EXPECT_EQ(wexlisp_InputObjectID(request.call, &untouched, wex_FindClassFromID(kThingId), false, Must()),
            nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "wex-lisp-skin:wexlisp_InputObjectID:  ******** Couldn't input object with pclass Test.Thing "
            "(IDL:Test/Thing:1.0)\n");
  EXPECT_EQ(untouched, type);
  // The cardinal comes after the object on the wire, so it is read only now; 41 + 1 gives the "42"
  // below.
  request.Answer(wexlisp_InputCardinal(request.call, Must()) + 1);
  EXPECT_EQ(client.Hear(), "42");

  // The client is done and its connection ends, which arrives as a quit with both names set to
  // null.
  const Received end(connection);
  EXPECT_EQ(end.result, wex_receive_quit);
  EXPECT_EQ(end.method_name, nullptr);
  EXPECT_EQ(end.type_name, nullptr);
  wex_DoneServingConnection(connection, Must());
  wex_ClosePort(port);
  wex_DoneWithPort(port, Must());
}

INSTANTIATE_TEST_SUITE_P(, Serving, testing::Values(nullptr, "sunrpc_2_536870999_1"),
                         [](const auto& info) { return info.param ? "Singleton" : "Ordinary"; });

TEST(Replies, ARelocatedCallIsASuccessToBeRetried) {
  const Endpoint endpoint = {"w3ng", {"sunrpcrm", kLoopback}};
  Child home = EchoProcess(Threading::kSingle, endpoint);
  // The forwarder points callers at this port, so the home process has to be running first.
  std::string home_layer = "tcp_127.0.0.1_" + std::to_string(TcpPortOf(home.Greeting()));
  // Refuses a request with the address to go to instead. Both parts are newly allocated and pass
  // to the error, which is why wexlisp_Strdup is used and not the literal itself.
  const auto relocate = [](wex_Server*, void* layer, wex_Error* err) {
    *err = {__FILE__, __LINE__, wex_ET_relocate};
    err->u.relocate = {wex_relocate_conn, wexlisp_Strdup("w3ng"),
                       RecordsOver(*static_cast<std::string*>(layer))};
  };
  Child forwarder([&](Parent& parent) {
    StartRuntime(Threading::kSingle);
    Server server("server");
    // The relocation procedure is set while the server is entered.
    wex_EnterServer(server.get(), wex_rootClass);
    wex_SetServerRelocateProc(server.get(), relocate, &home_layer, Must());
    wex_ExitServer(server.get(), wex_rootClass);
    server.Listen(endpoint);
    parent.GreetAndServe(server.Export(EchoType(), "echo").Handle());
  });
  StartHost();
  const Ref echo = Ref::Of(forwarder.Greeting(), EchoType());

  // The first round meets the forwarder and is told to retry. The second goes to the home process,
  // where Raise with 1 runs and brings back exception 1.
  for (const bool relocated : {true, false}) {
    PendingCall call(echo, "Raise", {Integer(1)});
    uint32_t exception = 0;
    // Starts as the opposite of what is expected, so the check below fails if wexlisp_GetReply
    // leaves it unset.
    wex_Boolean retry = !relocated;
    wex_Connection* opened = nullptr;
    EXPECT_EQ(wexlisp_GetReply(call.get(), &exception, &retry, &opened, Must()),
              relocated ? wex_PE_Not : wex_PE_Success);
    Watch(opened);
    EXPECT_EQ(retry, relocated);
    EXPECT_EQ(exception, relocated ? 0U : 1U);
  }
}

}  // namespace
}  // namespace wex::test
