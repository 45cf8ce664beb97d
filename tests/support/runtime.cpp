#include "support/runtime.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "support/must.h"

namespace wex::test {
namespace {

constexpr int kFailureExitCode = 70;

// Filled while interfaces are defined, before anything is served.
std::set<const wex_Method*>& OwnThreadMethods() {
  static auto* methods = new std::set<const wex_Method*>;
  return *methods;
}

// A record for a step whose failure a peer may cause, and which the runtime can do nothing about.
struct Ignored : wex_Error {
  Ignored() : wex_Error{} {}
  ~Ignored() {
    if (type != wex_ET_success) wex_FreeErrp(this);
  }
  operator wex_Error*() { return this; }
};

// Reads the next request into `call`, and says whether there was one for a stub to finish. `more` tells
// whether the connection has more to serve.
bool TakeRequest(wex_Connection* connection, wex_Call& call, wex_Method*& method, bool& more) {
  wex_Boolean initialised = false;
  wex_Class* type = nullptr;
  uint32_t serial = 0;
  Ignored err;
  const wex_ReceiveResult result =
      wex_ReceiveRequest(&call, &initialised, connection, &type, &method, &serial, err);
  more = result != wex_receive_quit;
  if (result == wex_receive_request) return true;
  if (initialised) wex_FinishCall(&call, err);
  return false;
}

// The stub finishes the call.
void RunStub(wex_Call* call, wex_Method* method) {
  if (wex_MethodStubProc stub = wex_GetMethodStubProc(method, ServerLanguage())) return stub(call);
  wex_FinishCall(call, Ignored());
}

// Settled before anything is served, once the kernel is in use.
bool ServesOnThreads() {
  static constinit std::atomic<int8_t> threaded = -1;
  int8_t known = threaded.load(std::memory_order_relaxed);
  if (known < 0) threaded.store(known = wex_CanCondition() ? 1 : 0, std::memory_order_relaxed);
  return known > 0;
}

// A connection served through its handler. Setting that runs it at once while requests are buffered, and
// then it does not stay set; such a run is only noted, and the caller takes it up. Once it is set, another
// thread may run it, so no state is kept.
thread_local bool* overdue = nullptr;  // while a handler is being set

void OnInput(void* rock);

// False when there is input already.
bool AwaitInput(wex_Connection* connection) {
  bool ran = false;
  overdue = &ran;
  wex_SetConnectionInputHandler(connection, OnInput, connection, Must());
  overdue = nullptr;
  return !ran;
}

[[gnu::noinline]] void Done(wex_Connection* connection) { wex_DoneServingConnection(connection, Must()); }

// While the handler is not set.
void ServeWhileBuffered(wex_Connection* connection) {
  do {
    if (!ServeRequest(connection, /*may_fork=*/false)) return Done(connection);
  } while (!AwaitInput(connection));
}

[[gnu::noinline]] void TakeOffAndServe(wex_Connection* connection) {
  wex_SetConnectionInputHandler(connection, nullptr, nullptr, Must());
  ServeWhileBuffered(connection);
}

// Without threads the handler stays set while it serves: the kernel holds it back while a call has the
// connection, and runs it again for a request that the last one left buffered. With them another thread could
// run it meanwhile. While the kernel traces anything, it is taken off and set again for each request, as it
// always was, so that a trace shows the same steps.
void OnInput(void* rock) {
  if (overdue) {
    *overdue = true;
    return;
  }
  auto* connection = static_cast<wex_Connection*>(rock);
  if (wex_DebugLevel != 0 || ServesOnThreads()) return TakeOffAndServe(connection);
  if (!ServeRequest(connection, /*may_fork=*/false)) Done(connection);
}

// False once the port has closed, and has been given up.
bool Accept(wex_Port* port) {
  wex_Boolean closed = false;
  if (wex_Connection* connection = wex_HandleNewConnection(port, &closed, Ignored()))
    ServeConnection(connection);
  if (closed) wex_DoneWithPort(port, Must());
  return !closed;
}

void AcceptThroughHandler(wex_Port* port) {
  const auto accept = [](void* rock) { Accept(static_cast<wex_Port*>(rock)); };
  wex_SetConnectionRequestHandler(port, accept, port, Must());
}

int ForgetObject(wex_Object* object, void* /*rock*/) {
  wex_SetLSO(object, wex_rootClass, nullptr, ServerLanguage());
  return 0;
}

// Runs the main loop for one tick, or sleeps for it.
void Pause() {
  constexpr wex_FineTime kTick = {0, 2};
  if (Threaded()) return std::this_thread::sleep_for(std::chrono::milliseconds(kTick.ft_t));
  wex_Boolean stop = false;
  wex_Alarm* alarm = wex_CreateAlarm();
  const auto exit = [](void* cell) { wex_ExitMainLoop(static_cast<wex_Boolean*>(cell)); };
  wex_SetAlarm(alarm, wex_FineTime_Add(wex_FineTime_Now(), kTick), exit, &stop);
  wex_RunMainLoop(&stop);
  wex_DestroyAlarm(alarm);
}

}  // namespace

void StartRuntime(Threading threading) {
  wex_SetAssertionFailureAction(kFailureExitCode);
  wex_SetCheckFailureAction(kFailureExitCode);
  wex_SetMemFailureAction(kFailureExitCode);
  if (threading == Threading::kThreaded) {
    wex_InitializeOSThreading(Must());
    wex_NewConnectionGetterForked(Must());
    Spawn([] {
      for (;;) Watch(wex_OtherNewConnection(Must()));
    });
  }
  ServerLanguage();
  ClientLanguage();
}

bool Threaded() { return wex_CanCondition(); }

wex_LanguageIndex ServerLanguage() {
  static const wex_LanguageIndex index = wex_RegisterLanguage("test server");
  return index;
}

wex_LanguageIndex ClientLanguage() {
  static const wex_LanguageIndex index = wex_RegisterLanguage("test client");
  return index;
}

Server::Server(const std::string& id, wex_ObjectTable* table) {
  server_ = wex_CreateTrueServer(wex_StrdupE(id.c_str(), Must()), table, ServerLanguage(), Must());
  wex_SetLSS(server_, this, ServerLanguage(), Must());
  wex_ExitServer(server_, wex_rootClass);
}

Server::~Server() {
  wex_BankAndScanServer(server_, ForgetObject, nullptr, nullptr);
  wex_EnterServer(server_, wex_rootClass);
  wex_SetLSS(server_, nullptr, ServerLanguage(), Must());
  wex_ExitServer(server_, wex_rootClass);
}

wex_Port* Server::Listen(const Endpoint& endpoint, wex_Passport* passport) {
  std::vector<const char*> tinfo;
  for (const std::string& layer : endpoint.layers) tinfo.push_back(layer.c_str());
  tinfo.push_back(nullptr);
  wex_Port* port = wex_CreatePort(server_, endpoint.pinfo.c_str(), tinfo.data(), passport, Must());
  // No thread can wait on the local port.
  endpoint.layers.back() == "inmem" ? AcceptThroughHandler(port) : ServePort(port);
  return port;
}

Ref Server::Export(wex_Class* type, const std::string& instance_handle) {
  wex_EnterServer(server_, type);
  wex_Object* object = wex_FindOrCreateTrueObject(instance_handle.c_str(), server_, type, this);
  if (!object) wex_ExitServer(server_, type);
  return {object, type};
}

void ServePort(wex_Port* port) {
  if (!Threaded()) return AcceptThroughHandler(port);
  Spawn([port] {
    do {
      wex_WaitForPortConnectionRequest(port, Must());
    } while (Accept(port));
  });
}

void ServeConnection(wex_Connection* connection) {
  // An in-memory request is served by the thread that sends it.
  if (!Threaded() || wex_IsInmemConnection(connection)) {
    if (!AwaitInput(connection)) ServeWhileBuffered(connection);
    return;
  }
  Spawn([connection] {
    while (wex_BlockingWaitForInputOnConnection(connection, nullptr) && ServeRequest(connection)) {
    }
    wex_DoneServingConnection(connection, Must());
  });
}

bool ServeRequest(wex_Connection* connection, bool may_fork) {
  // A call that moves to a thread of its own takes its block along; the others leave it for the next.
  thread_local std::unique_ptr<wex_Call> spare;
  std::unique_ptr<wex_Call> call = spare ? std::move(spare) : std::make_unique<wex_Call>();
  FillWithJunk(*call);
  bool more = false;
  wex_Method* method = nullptr;
  if (!TakeRequest(connection, *call, method, more)) {
    spare = std::move(call);
  } else if (may_fork && wex_ThreadPerRequest(connection) && OwnThreadMethods().contains(method)) {
    Spawn([call = std::move(call), method] { RunStub(call.get(), method); });
  } else {
    RunStub(call.get(), method);
    spare = std::move(call);
  }
  return more;
}

void GiveOwnThread(const wex_Method* method) { OwnThreadMethods().insert(method); }

void Watch(wex_Connection* connection) {
  if (connection) Spawn([connection] { wex_OutgoingConnectionThreadProc(connection, Ignored()); });
}

bool RunUntil(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    Pause();
  }
  return true;
}

void RunUntilReadable(int fd) {
  if (Threaded()) {
    pollfd watched = {fd, POLLIN, 0};
    while (poll(&watched, 1, -1) < 0) Require(errno == EINTR, "poll");
    return;
  }
  wex_Boolean stop = false;
  const auto exit = [](int /*fd*/, void* cell) { wex_ExitMainLoop(static_cast<wex_Boolean*>(cell)); };
  wex_RegisterInputSource(fd, exit, &stop);
  wex_RunMainLoop(&stop);
  wex_UnregisterInputSource(fd);
}

uint16_t TcpPortOf(const std::string& handle) {
  const size_t host = handle.find("tcp_", handle.find('@')) + sizeof "tcp";
  return std::stoi(handle.substr(handle.find('_', host) + 1));
}

std::string WithContact(const std::string& handle, const std::string& cinfo) {
  return handle.substr(0, handle.find(';', handle.find(';') + 1) + 1) + cinfo;
}

}  // namespace wex::test
