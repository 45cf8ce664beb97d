// The second half of a client's call: waiting for the reply, and learning from it how the call went.

#include "core/calls/call.h"
#include "core/calls/retransmission.h"
#include "core/calls/retry.h"
#include "core/types/class.h"

namespace wex {
namespace {

constexpr const char* kStep = "wex_GetReply";
constexpr uint32_t kTraceReplies = kTraceCall | kTraceIncoming;

// Where the search for a reply stands. But for kFailed, the call then holds the I/O lock.
enum class Found {
  kNothing,  // yet
  kInput,    // there may be a message to read
  kOnWire,   // its header has been read
  kInQueue,
  kLost,
  kTimedOut,
  kFailed,
};

class ReplySearch {
 public:
  ReplySearch(wex_Call& call, const wex_FineTime* deadline, wex_Error* err)
      : call_(call),
        connection_(Connection::Of(call)),
        retransmission_(connection_.transport),
        deadline_(deadline),
        err_(err) {}

  Found Run() {
    Found found = Found::kNothing;
    while (found == Found::kNothing) {
      found = AwaitTurn();
      if (found == Found::kInput) found = ReadMessage();
      if (found == Found::kNothing && retransmission_.due()) found = Retransmit();
      if (found == Found::kNothing && Overdue()) found = GiveUp();
    }
    return found;
  }

 private:
  // Lets others use the connection until there is something for this call to do. Without threads, the call
  // steps aside, waits and resumes without the server's mutexes where they would keep out nobody
  // (Connection::StepAsideInPlace); from the first step that cannot be done so, the rest is the slow road's,
  // with the server entered. A closed connection fails the call as it steps aside, which needs the mutexes.
  Found AwaitTurn() {
    if (connection_.closed() || !connection_.StepAsideInPlace(call_)) return AwaitTurnSlowly();
    const bool may_read = AwaitInput</*kEntered=*/false>();
    if (Calm() && connection_.ResumeInPlace(call_)) return Turn(may_read);
    const ServerLock lock(call_.ca_server);
    return Resumed(may_read);
  }

  Found AwaitTurnSlowly() {
    const ServerLock lock(call_.ca_server);
    connection_.StepAside(call_, err_);
    if (Ok(err_) && connection_.closed()) Raise(err_, kCommFailure, comm_failure_minor::kConnectionLost);
    return Resumed(Ok(err_) && AwaitInput</*kEntered=*/true>());
  }

  // Whether the wait left nothing for the call to learn with the mutexes: no failure, interruption or queued
  // reply, on a connection that is open and that nobody asked to close.
  bool Calm() const {
    return Ok(err_) && !call_.ca_flags.interrupted && !call_.ca_queued_reply && !connection_.closing();
  }

  // With the server entered: takes the connection back, and says what the turn found.
  Found Resumed(bool may_read) {
    if (Ok(err_) && call_.ca_flags.interrupted) Raise(err_, kInterrupted);
    const bool resumed = Ok(err_) && connection_.Resume(call_, err_);
    if (!resumed || call_.ca_queued_reply) connection_.wex_ReleaseConnWait(call_);

    if (!resumed) return Found::kFailed;
    if (call_.ca_queued_reply) return Found::kInQueue;
    if (connection_.closing()) return Found::kLost;
    return Turn(may_read);
  }

  static Found Turn(bool may_read) { return may_read ? Found::kInput : Found::kNothing; }

  // False when the wait was another's for as long as there was reason to want it. `kEntered`: whether the
  // caller holds the mutexes; one that does not has no threads to share the wait with.
  template <bool kEntered>
  bool AwaitInput() {
    if (call_.ca_flags.interrupted) return false;
    if (kEntered && connection_.threaded()) {
      for (; connection_.waiter(); connection_.followers.Sleep(call_, WaitLimit())) {
        if (call_.ca_queued_reply || retransmission_.due() || Overdue()) return false;
      }
      if (call_.ca_queued_reply) {
        connection_.followers.OfferWait();
        return false;
      }
    }
    // Without threads, a waiter is a call further down the stack, in whose place this one reads.
    if (!connection_.waiter()) connection_.wex_TakeConnWait(call_);
    return connection_.WaitForInput(WaitLimit(), kEntered, err_);
  }

  // The earlier of the next retransmission and the caller's deadline; null when there is neither.
  const wex_FineTime* WaitLimit() const {
    const wex_FineTime* resend = retransmission_.limit();
    if (!deadline_ || (resend && *resend < *deadline_)) return resend;
    return deadline_;
  }

  bool Overdue() const { return deadline_ && wex_FineTime_Now() >= *deadline_; }

  Found ReadMessage() {
    const Header header = ReadHeader(call_, err_);
    if (header.result == wex_header_error) return Broken();
    if (header.result == wex_header_eof) return Ended(header);
    if (header.result != wex_header_ok) return Found::kNothing;
    if (header.kind == wex_message_reply && header.serial == call_.ca_SN) return Found::kOnWire;
    return PassOn(header) ? Found::kNothing : Broken();
  }

  // Sets a message aside for the call that awaits it, or else drops it.
  bool PassOn(const Header& header) {
    call_.ca_flags.message = wex_message_none;
    if (header.kind != wex_message_reply || !IsAwaited(header.serial)) {
      return connection_.protocol->pr_discard_input(&call_, err_);
    }
    void* saved = connection_.protocol->pr_delay_interp(&call_, err_);
    if (Failed(err_)) return false;
    const ServerLock lock(call_.ca_server);
    if (wex_Call* owner = connection_.CallAwaiting(header.serial)) {
      owner->ca_queued_reply = saved;
      connection_.followers.Wake(*owner);
      connection_.WakeWaiter();
    } else {  // a handler finished it during the read
      connection_.protocol->pr_abandon_delayed_interp(&connection_, saved, err_);
    }
    return Ok(err_);
  }

  bool IsAwaited(uint32_t serial) {
    const Lock lock(call_.ca_server->mutex.get());
    const bool awaited = connection_.CallAwaiting(serial) != nullptr;
    WEX_TRACE_OUTGOING(kTraceReplies, kStep, call_, ") %s reply for SN #%u.\n",
                       awaited ? "queueing" : "discarding", serial);
    return awaited;
  }

  Found Ended(const Header& header) {
    const bool vouched = header.reason == wex_close_error || header.reason == wex_close_resources ||
                         header.reason == wex_close_declined;
    WEX_TRACE_OUTGOING(kTraceReplies, kStep, call_, " try %u) => got EOF, %s=>(exec'd thru SN %u)\n",
                       call_.ca_flags.tries, vouched ? "T" : "F", header.executed_through);
    const ServerLock lock(call_.ca_server);
    if (vouched) connection_.executed_through = header.executed_through;
    _wex_CloseIoingConnection(&connection_, true, header.reason);
    return Found::kLost;
  }

  // After any failure to read, the place in the stream is unknown.
  Found Broken() {
    const bool lost = err_->type == kCommFailure;
    if (lost) {
      WEX_TRACE(kTraceConnection, "%s %p to %s due to comm_failure, minor=%u.\n", "Closing connection",
                &connection_, call_.ca_server->id.get(), err_->u.minor);
      Forgive(err_);
    }
    _wex_EnterAndCloseConnection(&connection_, true, wex_close_error);
    return lost ? Found::kLost : Found::kFailed;
  }

  Found Retransmit() {
    if (retransmission_.exhausted()) return Found::kTimedOut;
    return retransmission_.Resend(call_, err_) ? Found::kNothing : Found::kFailed;
  }

  // A reply that comes after all cannot be told from the next call's on every protocol, so a stream that
  // may still carry one is closed.
  Found GiveUp() {
    WEX_TRACE_OUTGOING(kTraceReplies, kStep, call_, " try %u) => no reply by the deadline.\n",
                       call_.ca_flags.tries);
    if (connection_.transport->tr_class->tc_reliable) {
      _wex_EnterAndCloseConnection(&connection_, false, wex_close_error);
    }
    return Found::kTimedOut;
  }

  wex_Call& call_;
  Connection& connection_;
  Retransmission retransmission_;
  const wex_FineTime* deadline_;
  wex_Error* err_;
};

// The out-parameters of wex_FullGetReply.
struct Outcome {
  uint32_t* exception_index;
  wex_Completion* completion;
  wex_Connection** new_connection;
};

wex_Completion CompletionOf(wex_ProtocolException pe) {
  switch (pe) {
    case wex_PE_Success: return wex_completed_yes;
    case wex_PE_Unknown:
    case wex_PE_LostConnection:
    case wex_PE_RequestTimeout:
    case wex_PE_Not: return wex_completed_maybe;
    default: return wex_completed_no;
  }
}

wex_ProtocolException FollowRelocation(wex_Call& call, const Outcome& outcome, wex_Error* err) {
  *outcome.completion = wex_completed_no;
  call.ca_flags.message = wex_message_none;
  if (call.ca_flags.tries < kMostTries) {
    Relocate(call, outcome.new_connection, err);
  } else {
    Forgive(err);
    Raise(err, kInvObjref, inv_objref_minor::kRelocationLoop);
  }
  return wex_PE_Not;
}

[[gnu::always_inline]] inline wex_ProtocolException Interpret(wex_Call& call, const char* source,
                                                              const Outcome& outcome, wex_Error* err) {
  ForgetRequest(call);
  Connection::Of(call).request_outstanding = false;
  uint32_t& index = *outcome.exception_index;
  wex_ProtocolException pe = ProtocolOf(&call).pr_interpret_reply(&call, &index, err);
  if (err->type == kRelocate) {
    const auto& target = err->u.relocate;
    WEX_TRACE_OUTGOING(kTraceReplies, kStep, call,
                       " try %u) => (from %s) ans=%s estatus=%u err=relocate(%s, %s, %s)\n",
                       call.ca_flags.tries, source, NameOf(pe), index, NameOfScope(target.scope),
                       target.pinfo, _wex_StringifyTransportInfo(target.tinfo).c_str());
    return FollowRelocation(call, outcome, err);
  }
  if (Failed(err)) {
    pe = wex_PE_Not;
  } else if (pe >= wex_PE_Not || (pe == wex_PE_Success && index > call.ca_method->exceptions.size())) {
    pe = wex_PE_Unknown;
    index = 0;
  }
  *outcome.completion = CompletionOf(pe);
  WEX_TRACE_OUTGOING(kTraceReplies, kStep, call, ") => (from %s) ans=%s completed=%s, estatus=%u err=%s\n",
                     source, NameOf(pe), wex_CompletionNames[*outcome.completion], index, ErrorName(err));
  return pe;
}

wex_ProtocolException InterpretQueued(wex_Call& call, const Outcome& outcome, wex_Error* err) {
  ProtocolOf(&call).pr_resume_interp(&call, std::exchange(call.ca_queued_reply, nullptr));
  call.ca_flags.message = wex_message_reading;
  return Interpret(call, "queue", outcome, err);
}

// Only a request that the peer says it never ran may be sent again.
wex_ProtocolException AfterLoss(wex_Call& call, const Outcome& outcome, wex_Error* err) {
  const std::optional<uint32_t> executed_through = Connection::Of(call).executed_through;
  if (!executed_through) return wex_PE_LostConnection;
  if (call.ca_SN <= *executed_through) {
    WEX_TRACE_OUTGOING(kTraceReplies, kStep, call, ") => completed but lost connection.\n");
    *outcome.completion = wex_completed_yes;
    return wex_PE_LostConnection;
  }
  *outcome.completion = wex_completed_no;
  if (call.ca_flags.tries >= kMostTries) return wex_PE_LostConnection;
  WEX_TRACE_OUTGOING(kTraceReplies, kStep, call, ") => lost connection and not executed => retry.\n");
  Restart(call, outcome.new_connection, err);
  return wex_PE_Not;
}

inline bool ExpectsReply(const wex_Call& call, wex_Error* err) {
  if (call.ca_method->asynchronous) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  return HoldsIo(call, err);
}

}  // namespace

wex_ProtocolException GetReplyBy(wex_Call* call, const wex_FineTime* deadline, uint32_t* exception_index,
                                 wex_Completion* completion, wex_Connection** new_connection,
                                 wex_Error* err) {
  *exception_index = 0;
  *completion = wex_completed_maybe;
  *new_connection = nullptr;
  if (!ExpectsReply(*call, err)) return wex_PE_Not;
  if (!std::exchange(call->ca_flags.pending, false)) {
    Raise(err, kBadLocks);
    return wex_PE_Not;
  }
  WEX_TRACE_OUTGOING(kTraceCall, kStep, *call, ")...\n");
  const Outcome outcome = {exception_index, completion, new_connection};
  switch (ReplySearch(*call, deadline, err).Run()) {
    case Found::kOnWire: return Interpret(*call, "wire", outcome, err);
    case Found::kInQueue: return InterpretQueued(*call, outcome, err);
    case Found::kLost: return AfterLoss(*call, outcome, err);
    case Found::kTimedOut: return wex_PE_RequestTimeout;
    default: return wex_PE_Not;
  }
}

}  // namespace wex

using namespace wex;

wex_ProtocolException wex_GetReply(wex_Call* call, uint32_t* exception_index, wex_Connection** new_connection,
                                   wex_Error* err) {
  wex_Completion completion = wex_completed_maybe;
  return wex_FullGetReply(call, exception_index, &completion, new_connection, err);
}

wex_ProtocolException wex_FullGetReply(wex_Call* call, uint32_t* exception_index, wex_Completion* completion,
                                       wex_Connection** new_connection, wex_Error* err) {
  return GetReplyBy(call, nullptr, exception_index, completion, new_connection, err);
}

wex_Boolean wex_ReplyRead(wex_Call* call, wex_Error* err) {
  if (!ExpectsReply(*call, err)) return false;
  call->ca_flags.message = wex_message_none;
  ProtocolOf(call).pr_reply_read(call, err);
  WEX_TRACE_OUTGOING(kTraceCall, "wex_ReplyRead", *call, ") => %s\n", ErrorName(err));
  return Ok(err);
}

wex_Boolean wex_InterruptCall(wex_Call* call, wex_Error* err) {
  if (_wex_CanCondition()) return Raise(err, kBadParam, bad_param_minor::kThreading);
  if (!call || !call->ca_connection) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  call->ca_flags.interrupted = true;
  call->ca_flags.bare_records = false;
  WEX_TRACE_OUTGOING(kTraceCall, "wex_InterruptCall", *call, ")\n");
  const ServerLock lock(call->ca_server);
  wex_Transport* transport = call->ca_connection->transport;
  return transport ? transport->tr_class->tc_interrupt(transport, err) : Succeed(err);
}
