// Connection requests on a port: waiting for them, and accepting them within the descriptor budget and
// within what the system has to give.

#include "core/connections/budget.h"
#include "core/connections/connection_record.h"
#include "core/connections/handler_runs.h"
#include "core/connections/port_record.h"
#include "runtime/fine_time.h"
#include "runtime/main_loop.h"
#include "runtime/trace.h"
#include "runtime/wait_cohort.h"

namespace wex {
namespace {

// How long a port leaves its listener alone once the system had no descriptor or memory to accept with,
// unless the kernel gives one back sooner. Others in the process give theirs back unseen.
constexpr wex_FineTime kShortagePause = {0, 100};

using ShortageEnds = TimerRing<ShortageEnd, kShortageAlarm, &wex_cmu, Port::EndShortage>;

bool IsShortage(const wex_Error& err) {
  return err.type == kNoResources &&
         (err.u.minor == no_resources_minor::kNoDescriptors || err.u.minor == no_resources_minor::kNoBuffers);
}

}  // namespace

bool Port::wex_TakePortWait(wex_Error* err) {
  if (wait_held_) return Raise(err, kBadLocks);
  WEX_TRACE(kTraceConnection, "wex_TakePortWait(port=%p)\n", this);
  wait_held_ = true;
  return true;
}

void Port::wex_ReleasePortWait() {
  WEX_TRACE(kTraceConnection, "wex_ReleasePortWait(port=%p)\n", this);
  wait_held_ = false;
  if (close_pending_) _wex_ClosePort(*this);
}

bool Port::SetRequestHandler(void (*handler)(void* rock), void* rock, wex_Error* err) {
  if (wait_held_) return Raise(err, kBadLocks);
  Succeed(err);
  RemoveHandlerFromMooring();
  request_handler_ = {};
  if (closed()) return false;
  if (!handler) return true;
  request_handler_ = {.proc = handler, .rock = rock};
  const bool set = mooring_->mo_set_req_handler(mooring_, &request_handler_, err);
  if (Failed(err)) request_handler_ = {};
  return set;
}

void Port::RemoveHandlerFromMooring() {
  if (std::exchange(paused_, false)) {
    shortage_.reset();
    ShortageEnds::Clear(shortage_end_);
    return paused_ports.Remove(*this);
  }
  if (closed() || !request_handler_.proc) return;
  LocalError ignored;
  mooring_->mo_set_req_handler(mooring_, nullptr, &ignored);
}

// The request stays pending, and the loop would do nothing but report it.
void Port::Pause() {
  if (!request_handler_.proc) return;
  RemoveHandlerFromMooring();
  paused_ = true;
  paused_ports.PushBack(*this);
}

void Port::ResumePausedPorts() {
  const wex_FineTime now = wex_FineTime_Now();
  for (Port& port : paused_ports) {
    if (!port.shortage_ || !port.shortage_->Lasts(now)) port.Resume();
  }
}

// A port that the main loop refuses stays paused.
void Port::Resume() {
  LocalError err;
  mooring_->mo_set_req_handler(mooring_, &request_handler_, &err);
  if (Failed(&err)) return;
  paused_ = false;
  shortage_.reset();
  ShortageEnds::Clear(shortage_end_);
  paused_ports.Remove(*this);
}

bool Port::Shortage::Lasts(wex_FineTime now) const {
  return descriptors_given_back == given_back && now < until;
}

// The listener stays ready while the system is short, and a look at it would only find that out again.
void Port::SitOutShortage() {
  const Shortage shortage = {.given_back = descriptors_given_back,
                             .until = wex_FineTime_Now() + kShortagePause};
  if (!_wex_CanCondition()) {
    Pause();
    if (!paused_) return;
    shortage_ = shortage;
    return ShortageEnds::Set(shortage_end_, shortage.until);
  }
  const Unlock unlock(server->mutex.get());
  LocalError err;
  while (shortage.Lasts(wex_FineTime_Now()) && !close_pending_ &&
         Wait(_wex_connCountChg, wex_cmu, wex_cmu, &shortage.until, &err)) {
  }
}

// Refused by the main loop, the port waits for the budget to ease like any other.
void Port::EndShortage(ShortageEnd& end) {
  end.port->shortage_.reset();
  end.port->Resume();
}

// The kernel makes the last call rather than the mooring, so that it knows how long to keep the record.
void Port::QueueLastHandlerCall() {
  if (!request_handler_.proc) return;
  RemoveHandlerFromMooring();
  last_call_ = {.proc = RunLastHandlerCall, .rock = this};
  QueueAfterRuns(&request_handler_, last_call_);
}

void Port::RunLastHandlerCall(void* rock) {
  auto& port = *static_cast<Port*>(rock);
  ServerLock lock(port.server);
  const wex_Closure handler = port.in_use_ ? port.request_handler_ : wex_Closure{};
  port.last_call_ = {};
  port._wex_MaybeFreePort();
  lock.Leave();
  if (handler.proc) handler.proc(handler.rock);
}

bool Port::WaitForRequest(wex_Error* err) {
  Succeed(err);
  if (closed()) return true;
  if (!wex_TakePortWait(err)) return false;
  sleeping_ = true;
  wex_Boolean disabled = true;
  while (disabled && !close_pending_ && SleepOnMooring(&disabled, err)) {
  }
  sleeping_ = false;
  if (err->type == kInterrupted) Forgive(err);
  if (std::exchange(wait_disabled_, false)) {
    LocalError enabling;
    mooring_->mo_enable_req_wait(mooring_, &enabling);
    enabling.MustBeOk();
  }
  wex_ReleasePortWait();
  return Ok(err);
}

bool Port::SleepOnMooring(wex_Boolean* disabled, wex_Error* err) {
  if (WaitsDisabled(mooring_->mo_wc)) {
    WaitEntered(mooring_->mo_wc->condition.get(), *server, nullptr);
    return true;
  }
  const ServerUnlock unlock(server);
  *disabled = false;
  return mooring_->mo_wait_for_req(mooring_, disabled, err);
}

void Port::WakeWaiter() {
  if (!sleeping_) return Notify(_wex_connCountChg);  // it may be waiting for a descriptor
  WEX_ASSERT(_wex_CanCondition(), "_wex_ClosePort vs. mo threading possibilities");
  if (wait_disabled_) return;
  LocalError err;
  wait_disabled_ = mooring_->mo_disable_req_wait(mooring_, &err);
  err.MustBeOk();
  // It may be sitting out another's disable, which a further one does not end.
  if (mooring_->mo_wc) Notify(mooring_->mo_wc->condition.get());
}

Connection* Port::Accept(wex_Boolean* now_closed, wex_Error* err) {
  Succeed(err);
  // The local port's handler runs on the threads of its clients, each of which has it run to accept its own
  // connection. Turned away by another's run, a client would find its request served on a stranger's thread.
  // Nobody waits for requests on that port, so whoever holds its wait is accepting.
  if (local_ && _wex_CanCondition()) {
    while (wait_held_ && !closed()) WaitEntered(_wex_connCountChg, *server, nullptr);
  }
  *now_closed = closed();
  if (closed()) return nullptr;
  if (!wex_TakePortWait(err)) {
    // Without threads, this is the main loop running inside an earlier client's handshake.
    if (!_wex_CanCondition()) Pause();
    return nullptr;
  }
  const int32_t descriptors = mooring_->mo_dfd(mooring_, true);
  Connection* connection = nullptr;
  if (MakeRoomToAccept(descriptors, err)) {
    connection = AcceptClient(descriptors, err);
    if (paused_) ResumePausedPorts();
    if (!connection && IsShortage(*err) && !close_pending_) SitOutShortage();
  } else if (Ok(err) && !close_pending_) {
    WEX_TRACE(kTraceConnection, "HandleNewConnection: FD budget exhausted.\n");
    if (!_wex_CanCondition()) Pause();
  }
  *now_closed = close_pending_;
  if (local_) Notify(_wex_connCountChg);  // a waiter looks again once the server's mutex is let go
  wex_ReleasePortWait();
  return connection;
}

// A thread waits even when there is no connection to close, since it would only come straight back.
bool Port::MakeRoomToAccept(int32_t count, wex_Error* err) {
  if (WithinBudget(count)) return true;
  const wex_FineTime deadline = DescriptorDeadline();
  const Unlock unlock(server->mutex.get());
  for (;;) {
    const wex_FineTime now = wex_FineTime_Now();
    if (!_wex_ReduceFdsTo(wex_fdbudget - count, &now, err)) return false;
    if (WithinBudget(count)) return true;
    if (!_wex_CanCondition() || now >= deadline || close_pending_) return false;
    if (!Wait(_wex_connCountChg, wex_cmu, wex_cmu, &deadline, err) || close_pending_) return false;
  }
}

Connection* Port::AcceptClient(int32_t expected, wex_Error* err) {
  OwnedPassport passport(wex_CreatePassport(nullptr, err));
  if (!passport) return nullptr;
  char* peer_text = nullptr;
  int32_t taken = 0;
  wex_Transport* transport = nullptr;
  _wex_AddFdsTaken(expected);
  {
    const ServerUnlock unlock(server);
    transport = mooring_->mo_accept_client(mooring_, &peer_text, &taken, passport.get(), err);
  }
  _wex_AddFdsTaken(taken - expected);
  if (!transport) return nullptr;
  OwnedString peer_info(peer_text);
  if (close_pending_) {
    DiscardTransport(transport);
    return nullptr;
  }
  Connection* connection = Connection::_wex_CreateConnection({.server = server,
                                                              .protocol = protocol,
                                                              .pinfo = pinfo.get(),
                                                              .transport = transport,
                                                              .port = this,
                                                              .peer_info = std::move(peer_info),
                                                              .passport = std::move(passport)},
                                                             err);
  if (!connection) return nullptr;
  WEX_TRACE(kTraceConnection, "wex_HandleNewConnection(%p):  new connection %p (%s) to server \"%s\"\n", this,
            connection, Printable(peer_text, "NIL peerinfo!"), server->id.get());
  return connection;
}

}  // namespace wex

using namespace wex;

wex_Boolean wex_SetConnectionRequestHandler(wex_Port* port, void (*handler)(void* rock), void* rock,
                                            wex_Error* err) {
  ServerLock lock(port->server);
  if (Port::Of(*port).SetRequestHandler(handler, rock, err)) return true;
  lock.Leave();
  if (Failed(err)) return false;
  if (handler) handler(rock);
  return true;
}

wex_Boolean wex_WaitForPortConnectionRequest(wex_Port* port, wex_Error* err) {
  const ServerLock lock(port->server);
  return Port::Of(*port).WaitForRequest(err);
}

wex_Connection* wex_HandleNewConnection(wex_Port* port, wex_Boolean* closed, wex_Error* err) {
  const ServerLock lock(port->server);
  return Port::Of(*port).Accept(closed, err);
}
