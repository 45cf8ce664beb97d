/*
 * Runs the program's connections on threads. ServePort forks a thread for a client it accepts, and
 * that thread takes requests from the connection in turn and gives them to their stubs. The
 * thread-local `served` says which connection a thread still has to serve: HandOverConnection,
 * called from within a stub, passes it to a new thread and clears it, and the old thread's loop
 * ends once the stub returns.
 */
#include "names/wexc32/runtime.h"

#include <malloc.h>

#include <mutex>
#include <new>
#include <utility>

#include "names/wexc32/kernel.h"
#include "names/wexc32/linger.h"
#include "names/wexc32/request_memory.h"
#include "names/wexc32/time_limit.h"

namespace wex::c32 {
namespace {

constexpr uint32_t kDescriptorBudget = 256;
constexpr int kLargeBlock = 128 * 1024;

// The connection whose next request this thread is to read.
constinit thread_local wex_Connection* served = nullptr;

bool Fork(void (*procedure)(void*), void* argument) { return wex_Fork(procedure, argument, Error()); }

wex_ReceiveResult ReceiveRequest(wex_Call& call, wex_Boolean& initialised, bool linger, Error& err) {
  const Linger lingering(linger);
  wex_Class* type = nullptr;
  wex_Method* method = nullptr;
  uint32_t serial = 0;
  return wex_ReceiveRequest(&call, &initialised, served, &type, &method, &serial, err);
}

// Waits for the next request, and serves it. Straight after another, it gives up waiting in a moment.
wex_ReceiveResult ServeRequest(bool after_request) {
  // Straight after a request the blocking wait is left out. If no other request follows in the
  // short wait of ReceiveRequest, the result is not wex_receive_request, so the next turn comes
  // here with after_request false and blocks.
  if (!after_request && !wex_BlockingWaitForInputOnConnection(served, nullptr)) return wex_receive_quit;
  wex_Call call;
  wex_Boolean initialised = false;
  Error err;
  const wex_ReceiveResult result = ReceiveRequest(call, initialised, /*linger=*/after_request, err);
  const wex_MethodStubProc stub = result == wex_receive_request
                                      ? wex_GetMethodStubProc(wex_MethodOfCall(&call), _WEX_C_LanguageIndex())
                                      : nullptr;
  if (stub) {
    // Spans the stub's run, so that what is charged on this thread meanwhile goes back to the pool
    // when the stub returns.
    const RequestMemory memory;
    stub(&call);
  } else if (initialised) {
    wex_FinishCall(&call, err);
  }
  return result;
}

void ServeConnection(void* connection) {
  served = static_cast<wex_Connection*>(connection);
  for (wex_ReceiveResult last = wex_receive_nothing; served && last != wex_receive_quit;) {
    last = ServeRequest(/*after_request=*/last == wex_receive_request);
  }
  // Null means that a stub handed the connection over. Its new thread now has the duty to end it,
  // and ending it here as well would take it away from that thread.
  if (served) wex_DoneServingConnection(served, Error());
}

void WatchKernelConnections(void* /*unused*/) {
  for (;;) WatchOutgoingConnection(wex_OtherNewConnection(Error()));
}

// By default the kernel sleeps after a failure; a supervisor can only restart a program that has ended.
void ExitOnFailure() {
  wex_SetAssertionFailureAction(kInternalFailureExit);
  wex_SetCheckFailureAction(kInternalFailureExit);
  wex_SetMemFailureAction(kInternalFailureExit);
  std::set_new_handler([] { _wex_FullAssert(false, "out of memory", __FILE__, __LINE__); });
}

void StartThreading() {
  Error err;
  if (InstallThreading(err) && wex_NewConnectionGetterForked(err)) {
    wex_Fork(WatchKernelConnections, nullptr, err);
  }
  err.MustBeOk();
}

}  // namespace

void _WEX_C_InitializeCRuntime() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Left to itself, malloc raises this threshold, and each thread's arena keeps the largest block it saw.
    mallopt(M_MMAP_THRESHOLD, kLargeBlock);
    StartThreading();
    ExitOnFailure();
    EnableLingering();
    wex_SetFDBudget(kDescriptorBudget);
  });
}

wex_LanguageIndex _WEX_C_LanguageIndex() {
  static const wex_LanguageIndex index = wex_RegisterLanguage("ANSI-C");
  return index;
}

void ServePort(wex_Port* port) {
  for (wex_Boolean closed = false; !closed;) {
    wex_WaitForPortConnectionRequest(port, Error());
    wex_Connection* connection = wex_HandleNewConnection(port, &closed, Error());
    // With no thread to serve it, the connection is given up at once, and the loop goes on
    // accepting.
    if (connection && !Fork(ServeConnection, connection)) wex_DoneServingConnection(connection, Error());
  }
}

void HandOverConnection() {
  // Cleared only when the new thread exists: if the fork fails, this thread keeps the connection
  // and serves it after the stub. A second call within the same request finds null and does
  // nothing.
  if (served && Fork(ServeConnection, served)) served = nullptr;
}

void WatchOutgoingConnection(wex_Connection* connection) {
  if (!connection) return;
  const auto watch = [](void* idle) {
    wex_OutgoingConnectionThreadProc(static_cast<wex_Connection*>(idle), Error());
  };
  Error err;
  wex_Fork(watch, connection, err);
  err.MustBeOk();
}

}  // namespace wex::c32
