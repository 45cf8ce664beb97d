// The end of a call on either side, wherever it had got to.

#include "core/calls/call.h"
#include "core/calls/shaping.h"
#include "core/calls/watch.h"
#include "core/core_roads.h"

namespace wex {
namespace {

void TraceFinish(const wex_Call& call, const wex_Error* err) {
  constexpr const char* kStep = "wex_FinishCall";
  if (call.ca_flags.incoming) {
    WEX_TRACE_INCOMING(kStep, call, ") => err=%s ca_pe=%s\n", ErrorName(err), NameOf(call.ca_pe));
  } else {
    WEX_TRACE_OUTGOING(kTraceCall, kStep, call, ", pl=%p, si=%p) => err=%s ca_pe=%s\n", call.ca_pipeline,
                       call.ca_serializer, ErrorName(err), NameOf(call.ca_pe));
  }
}

bool OwesException(const wex_Call& call, const wex_Error* err) {
  return call.ca_flags.incoming && call.ca_flags.pending && (call.ca_pe != wex_PE_Success || Failed(err));
}

bool AnswerWithException(wex_Call& call, wex_Error* err) {
  const wex_Protocol& protocol = ProtocolOf(&call);
  const uint32_t size = wex_BeginSizingException(&call, -static_cast<int32_t>(call.ca_pe), err);
  if (Failed(err)) return false;
  WEX_TRACE(kTraceCall, "%-20.20s(%p %s #%u, excn wex_ProtocolException_%s)\n", "pr_begin_exception", &call,
            PeerOf(call), call.ca_SN, NameOf(call.ca_pe));
  if (!protocol.pr_begin_exception(&call, 0, call.ca_pe, size, err)) return false;
  WEX_TRACE(kTraceCall, "%-20.20s(%p %s #%u)\n", "pr_finish_exception", &call, PeerOf(call), call.ca_SN);
  return protocol.pr_finish_exception(&call, true, err);
}

// Whether an answer can still go out after this failure of input. Losing one's place in it is no obstacle.
bool SparesOutput(const wex_Error* err) {
  return !BreaksConnection(err) ||
         (err->type == kCommFailure && err->u.minor == comm_failure_minor::kProtocolSync);
}

// Drops a message that was left half way, and answers a request that failed. Runs with no mutex held. False
// when the connection is not fit for another message.
bool TidyStream(wex_Call& call, wex_Error* err) {
  const wex_Protocol& protocol = ProtocolOf(&call);
  const wex_MessageState message = std::exchange(call.ca_flags.message, wex_message_none);
  LocalError discarding;
  if (message == wex_message_reading) protocol.pr_discard_input(&call, &discarding);
  if (message == wex_message_writing) protocol.pr_discard_output(&call, &discarding);

  LocalError answering;
  const bool can_write = Ok(&discarding) || (message == wex_message_reading && SparesOutput(&discarding));
  if (can_write && OwesException(call, err)) {
    if (call.ca_pe == wex_PE_Success) call.ca_pe = wex_PE_Unknown;
    Forgive(err);  // the answer deals with it
    AnswerWithException(call, &answering);
  }
  const bool fit = Ok(&discarding) && Ok(&answering);
  discarding.MergeInto(err);
  answering.MergeInto(err);
  return fit;
}

// Leaves the connection ready for the next call, or closed.
void Conclude(wex_Call& call, Connection& connection, wex_Error* err) {
  if (call.ca_flags.phase == wex_phase_unlocked) return;
  bool broken = BreaksConnection(err) || err->type == kInternal;
  if (call.ca_flags.phase == wex_phase_between && !connection.Resume(call, err)) return;
  if (!broken && !connection.closing() &&
      (call.ca_flags.message != wex_message_none || OwesException(call, err))) {
    const ServerUnlock unlock(call.ca_server);
    broken = !TidyStream(call, err);
  }
  if (broken) _wex_CloseIoingConnection(&connection, true, wex_close_error);
}

// Holding no mutex. A clean `err` takes the protocol's outcome as it is, since only a first failure is kept.
[[gnu::always_inline]] inline void EndProtocolCall(wex_Call& call, const Connection& connection,
                                                   wex_Error* err) {
  if (const auto finish = connection.protocol->pr_finish_call; finish && Ok(err)) {
    finish(&call, err);
  } else if (finish) {
    LocalError failure;
    finish(&call, &failure);
  }
  call.ca_flags.protocol = 0;
  call.ca_prword = 0;
  call.ca_prdata = nullptr;
  call.ca_transport = nullptr;
}

// Whether a call has nothing left to read, write or answer, and nothing to tell its protocol as it gives up
// its locks. Its protocol state can then go before the server is entered, where it would cost a second
// entry, and only the locks are left to give back: ending the call so is the first part of its slow road.
bool OnlyLocksLeft(const wex_Call& call, const Connection& connection, const wex_Error* err) {
  const wex_LockPhase phase = call.ca_flags.phase;
  return CoreRoadsOpen() && Ok(err) && call.ca_flags.message == wex_message_none &&
         !OwesException(call, err) && !call.ca_queued_reply &&
         (phase == wex_phase_unlocked || (phase == wex_phase_io && !connection.protocol->pr_prefinish_call));
}

void AbandonQueuedReply(wex_Call& call, Connection& connection, wex_Error* err) {
  if (!call.ca_queued_reply) return;
  LocalError failure;
  connection.protocol->pr_abandon_delayed_interp(&connection, std::exchange(call.ca_queued_reply, nullptr),
                                                 &failure);
  failure.MergeInto(err);
}

}  // namespace

namespace {

[[gnu::noinline]] void Prefinish(wex_Call& call, Connection& connection, wex_Error* err) {
  LocalError failure;
  connection.protocol->pr_prefinish_call(&call, &failure);
  if (Failed(&failure)) {
    const bool exhausted =
        failure.type == kNoMemory || failure.type == kImpLimit || failure.type == kNoResources;
    connection.Close(exhausted ? wex_close_resources : wex_close_error);
  }
  failure.MergeInto(err);
}

}  // namespace

void GiveUpLocks(wex_Call& call, Connection& connection, wex_Error* err) {
  if (connection.protocol->pr_prefinish_call && call.ca_flags.phase == wex_phase_io &&
      !connection.closing()) {
    Prefinish(call, connection, err);
  }
  connection.Release(call, err);
}

void FreeProtocolState(wex_Call& call, const Connection& connection, wex_Error* err) {
  if (!connection.protocol->pr_finish_call) return EndProtocolCall(call, connection, err);
  const ServerUnlock unlock(call.ca_server);
  EndProtocolCall(call, connection, err);
}

void LeaveConnection(Connection& connection, wex_Error* err) {
  const HeldConnection held(connection);
  connection.RemoveCall();
  SettleAfterUse(connection, err);
}

namespace {

// Settling an incoming connection after a call closes a doomed one, and only a closed one can be freed, so
// one that is neither is left by uncounting the call and seeing to a handler that stayed set. A received
// call's connection is an incoming one.
void LeaveIncomingConnection(Connection& connection, wex_Error* err) {
  if (connection.doomed || connection.closed()) return LeaveConnection(connection, err);
  connection.RemoveCall();
  connection.RearmInputHandler(err);
}

// The end of a call that has a connection: it leaves the connection ready for the next call, or closed.
void FinishOnConnection(wex_Call& call, Connection& connection, wex_Error* err) {
  const bool only_locks = OnlyLocksLeft(call, connection, err);
  LocalError ending;  // as it would have come after the locks
  if (only_locks) EndProtocolCall(call, connection, &ending);

  const ServerLock lock(call.ca_server);
  if (only_locks) {
    connection.Release(call, err);
    ending.MergeInto(err);
  } else {
    Conclude(call, connection, err);
    GiveUpLocks(call, connection, err);
    AbandonQueuedReply(call, connection, err);
    FreeProtocolState(call, connection, err);
  }
  if (call.ca_flags.incoming) {
    if (call.ca_caller) connection.RecyclePassport(OwnedPassport(std::exchange(call.ca_caller, nullptr)));
    LeaveIncomingConnection(connection, err);
  } else {
    LeaveConnection(connection, err);
  }
  StopUsing(call);
}

}  // namespace

}  // namespace wex

using namespace wex;

void wex_FinishCall(wex_Call* call, wex_Error* err) {
  if (Tracing(kTraceCall)) TraceFinish(*call, err);
  if (err->type == kBadLocks || err->type == kBrokenLocks) return;  // nothing about the locks can be trusted
  WEX_ASSERT(call->ca_flags.incoming || call->ca_pe == wex_PE_Success, "client PE");
  ForgetRequest(*call);
  if (call->ca_connection) return FinishOnConnection(*call, Connection::Of(*call), err);
  const ServerLock lock(call->ca_server);
  StopUsing(*call);
}
