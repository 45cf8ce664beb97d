// Waiting for input on a connection: in a thread that blocks, or through a handler of the main loop.

#include "core/connections/connection_record.h"
#include "core/connections/handler_runs.h"
#include "core/connections/transport_io.h"
#include "runtime/trace.h"
#include "runtime/wait_cohort.h"

namespace wex {

// Inline in the wait, whose usual road it is. A cohort to sit out comes only with threads, whose waits hold
// the mutexes.
[[gnu::always_inline]] inline bool Connection::SleepOnTransport(const wex_FineTime* limit, bool entered,
                                                                wex_Boolean* disabled, wex_Error* err) {
  if (WaitsDisabled(transport->tr_wc)) {
    WaitEntered(transport->tr_wc->condition.get(), *server, nullptr);
    return true;
  }
  *disabled = false;
  if (!entered) return transport->tr_class->tc_wait_for_input(transport, disabled, limit, err);
  const ServerUnlock unlock(server);
  return transport->tr_class->tc_wait_for_input(transport, disabled, limit, err);
}

bool Connection::WaitForInput(const wex_FineTime* limit, bool entered, wex_Error* err) {
  LocalError failure;
  wex_Boolean disabled = true;
  while (disabled && !closing() && BufferedInput(transport) == 0) {
    ++sleepers_;
    const bool slept = SleepOnTransport(limit, entered, &disabled, &failure);
    --sleepers_;
    // A disable stops every wait of the cohort, so it lasts no longer than it takes to wake this one.
    if (std::exchange(wait_disabled_, false)) {
      LocalError enabling;
      transport->tr_class->tc_enable_wait(transport, &enabling);
      enabling.MustBeOk();
    }
    if (!slept) break;
  }
  const bool succeeded = Ok(&failure);
  failure.MergeInto(err);
  return succeeded;
}

void Connection::WakeWaiter() {
  if (sleepers_ == 0 || wait_disabled_) return;
  LocalError err;
  if (condition_) {
    wait_disabled_ = transport->tr_class->tc_disable_wait(transport, &err);
    // It may be sitting out another's disable, which a further one does not end.
    if (transport->tr_wc) Notify(transport->tr_wc->condition.get());
  } else {
    transport->tr_class->tc_interrupt(transport, &err);
  }
  err.MustBeOk();
}

bool Connection::SetInputHandlerSlowly(void (*handler)(void* rock), void* rock, wex_Error* err) {
  ClearInputHandler();
  if (!handler) return true;
  if (closed_) return false;
  input_handler_ = {.proc = handler, .rock = rock};
  LocalError failure;
  const bool set = _wex_SetTransportInputHandler(transport, TransportHandler(), &failure);
  registered_ |= set;  // a refusal leaves the transport as it was
  if (!set) input_handler_ = {};
  failure.MergeInto(err);
  return set;
}

void Connection::Unregister() {
  registered_ = false;
  if (!transport) return;
  LocalError ignored;
  transport->tr_class->tc_set_input_handler(transport, nullptr, &ignored);
}

// Input that comes while no handler is set, or while a call has the connection, waits for the next handler or
// the call's end, and its registration goes.
void Connection::OnTransportInput(void* rock) {
  auto& connection = *static_cast<Connection*>(rock);
  if (connection.threaded()) [[unlikely]]
    return connection.OnInputWithThreads();
  if (connection.RunsHandler()) return connection.RunHandler();
  connection.UnregisterUnhandled();
}

// With threads the handler runs as it is, on whichever thread found the input (an in-memory peer's, say):
// holding it back while a call has the connection, and running it again after, touch the record unlocked,
// which only a program without threads may do.
[[gnu::noinline]] void Connection::OnInputWithThreads() {
  if (const wex_Closure handler = input_handler_; handler.proc) return handler.proc(handler.rock);
  UnregisterUnhandled();
}

// Without threads, so nobody else can touch the record. The handler may end the connection, which the hold
// keeps until it has returned.
void Connection::RunHandler() {
  ++holds_;
  const bool outer = std::exchange(handler_runs_, true);
  do {
    run_again_ = false;
    input_handler_.proc(input_handler_.rock);
  } while (run_again_ && !closed_ && RunsHandler());
  handler_runs_ = outer;
  if (closed_) return UnholdClosed();
  --holds_;
}

// Out of the way of the handler's run: only a closed connection can be freed.
[[gnu::noinline]] void Connection::UnholdClosed() {
  const ServerLock lock(server);
  Unhold();
}

void Connection::RearmInputHandler(wex_Error* err) {
  if (condition_ || !input_handler_.proc || calls_ > 0 || closed_) return;
  if (!KeepsRegistration()) RearmSlowly(err);
}

// The main loop does not see input that is buffered already. A run in progress goes on with it; otherwise the
// loop is asked to run the handler.
void Connection::RearmSlowly(wex_Error* err) {
  LocalError failure;
  const bool set = _wex_SetTransportInputHandler(transport, &parked_handler_, &failure);
  registered_ |= set;
  if (Failed(&failure)) {
    input_handler_ = {};
    return failure.MergeInto(err);
  }
  if (!set) OweHandlerRun();
}

void Connection::OweHandlerRun() {
  if (handler_runs_) {
    run_again_ = true;
    return;
  }
  if (std::exchange(run_queued_, true)) return;
  Hold();
  owed_run_ = {.proc = RunOwedHandler, .rock = this};
  LocalError err;
  wex_DoSoon(&owed_run_, &err);
  err.MustBeOk();
}

void Connection::RunOwedHandler(void* rock) {
  auto& connection = *static_cast<Connection*>(rock);
  const ServerLock lock(connection.server);
  connection.run_queued_ = false;
  if (!connection.closed_ && connection.RunsHandler()) {
    const ServerUnlock unlock(connection.server);
    connection.RunHandler();
  }
  connection.Unhold();
}

// Out of the way of the handler's run.
[[gnu::noinline]] void Connection::UnregisterUnhandled() {
  const ServerLock lock(server);
  Unregister();
}

// Without threads, a push that has to wait for its peer runs the main loop. That must not hand the runtime
// input on this connection, which it could neither read nor put off.
void Connection::PushTransport(wex_Error* err) {
  const bool mute = !condition_ && !holder_ && input_handler_.proc && transport->tr_fds > 0;
  if (mute) Unregister();
  {
    const ServerUnlock unlock(server);
    transport->tr_class->tc_push(transport, err);
  }
  if (mute && input_handler_.proc && Ok(err)) {
    registered_ |= _wex_SetTransportInputHandler(transport, TransportHandler(), err);
  }
}

// The kernel makes the last call rather than the transport, so that it knows how long to keep the record.
void Connection::QueueLastHandlerCall() {
  if (registered_) Unregister();
  if (!input_handler_.proc) return;
  if (!incoming()) return;
  Hold();
  last_call_ = {.proc = RunLastHandlerCall, .rock = this};
  QueueAfterRuns(TransportHandler(), last_call_);
}

void Connection::RunLastHandlerCall(void* rock) {
  auto& connection = *static_cast<Connection*>(rock);
  ServerLock lock(connection.server);
  const wex_Closure handler = std::exchange(connection.input_handler_, {});
  connection.Unhold();
  lock.Leave();
  if (handler.proc) handler.proc(handler.rock);
}

}  // namespace wex

using namespace wex;

namespace {

[[gnu::noinline]] wex_Boolean EnterAndSetInputHandler(Connection& record, void (*handler)(void* rock),
                                                      void* rock, wex_Error* err) {
  ServerLock lock(record.server);
  if (record.busy() || record.waiter()) return Raise(err, kBadLocks);
  Succeed(err);
  if (record.SetInputHandler(handler, rock, err)) return true;
  lock.Leave();
  if (Failed(err)) return false;
  handler(rock);
  return true;
}

}  // namespace

wex_Boolean wex_SetConnectionInputHandler(wex_Connection* connection, void (*handler)(void* rock), void* rock,
                                          wex_Error* err) {
  if (!connection) return Raise(err, kBadParam, bad_param_minor::kNull);
  auto& record = static_cast<Connection&>(*connection);
  if (record.SetInputHandlerInPlace(handler, rock)) return Succeed(err);
  return EnterAndSetInputHandler(record, handler, rock, err);
}

wex_Boolean wex_ClearConnectionInputHandler(wex_Connection* connection, wex_Error* err) {
  auto& record = static_cast<Connection&>(*connection);
  if (record.io_held() || record.waiter()) return Raise(err, kBadLocks);
  record.ClearInputHandler();
  return Succeed(err);
}

wex_Boolean wex_BlockingWaitForInputOnConnection(wex_Connection* connection, const wex_FineTime* limit) {
  WEX_ASSERT(connection, "BlockingWaitForInputOnConnection(NIL,..)");
  WEX_ASSERT(connection->server, "BlockingWaitForInputOnConnection(&{s=NIL,..},..)");
  auto& record = static_cast<Connection&>(*connection);
  const ServerLock lock(record.server);
  const HeldConnection held(record);
  while (_wex_CanCondition() && record.waiter() && !record.closed()) record.AwaitChange();
  if (record.closed()) return false;

  wex_Call waiter;  // stands for this wait by its address alone, so it needs no filling in
  record.wex_TakeConnWait(waiter);
  LocalError ignored;  // the read that follows meets whatever is wrong with the transport
  record._wex_WaitForInputOnConnection(limit, &ignored);
  record.wex_ReleaseConnWait(waiter);
  return true;
}
