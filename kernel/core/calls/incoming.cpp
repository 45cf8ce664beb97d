// A server's side of a call: receiving the request, and sending the answer.

#include <algorithm>

#include "core/calls/batcher.h"
#include "core/calls/call.h"
#include "core/connections/port_record.h"
#include "core/types/class.h"

namespace wex {
namespace {

constexpr const char* kReceive = "wex_ReceiveRequest";

// Takes all three locks and has the protocol set the call up. After false, `*result` is what to report.
bool BeginReceiving(wex_Call& call, Connection& connection, wex_ReceiveResult* result, wex_Error* err) {
  const ServerLock lock(connection.server);
  const HeldConnection held(connection);
  *result = connection.closed() ? wex_receive_quit : wex_receive_nothing;
  if (connection.closed()) return false;
  if (connection.waiter()) return Raise(err, kBadLocks);
  if (!connection.Seize(call, Connection::Wants::kCallLockAndWait, err)) return false;
  if (!connection.closing() && connection.protocol->pr_init_call(&call, err)) {
    connection.AddCall();
    call.ca_caller = connection.TakeSparePassport();
    return true;
  }
  connection.Release(call, err);
  if (connection.closed() || err->type == kCommFailure || err->type == kBadParam || err->type == kNoMemory) {
    *result = wex_receive_quit;
  }
  return false;
}

wex_ReceiveResult Quit(wex_Call& call, bool failed, wex_CloseReason reason) {
  _wex_EnterAndCloseConnection(call.ca_connection, failed, reason);
  return wex_receive_quit;
}

// A protocol that has an answer for it sets ca_pe, which wex_FinishCall sends.
wex_ReceiveResult AfterBadHeader(wex_Call& call) {
  if (call.ca_pe == wex_PE_Success) return Quit(call, true, wex_close_error);
  call.ca_flags.message = wex_message_reading;
  call.ca_flags.pending = true;
  const ServerLock lock(call.ca_server);
  Connection::Of(call).doomed = true;  // where the next request begins is unknown
  return wex_receive_nothing;
}

// Leaves wex_FinishCall to tell the client why its request is not served.
wex_ReceiveResult Refuse(wex_Call& call, wex_Error* err) {
  WEX_TRACE(kTraceIncoming, "%-20.20s(%p over %p from %s #%u) error:  *err=%s, ca_pe=%s.\n", kReceive, &call,
            call.ca_connection, PeerOf(call), call.ca_SN, ErrorName(err), NameOf(call.ca_pe));
  if (BreaksConnection(err)) return Quit(call, true, wex_close_error);
  if (call.ca_pe == wex_PE_Success) {
    call.ca_pe = err->type == kMarshal || err->type == kInvObjref ? wex_PE_GarbageArguments : wex_PE_Unknown;
  }
  Forgive(err);
  return wex_receive_nothing;
}

// True when the request has been served before.
bool AnswerFromCache(wex_Call& call, wex_Error* err) {
  const ReplyCache* cache = Port::Of(*call.ca_connection->port).reply_cache();
  if (!cache) return false;
  List<uint8_t> reply;  // a copy, since the port's other connections go on filling the cache
  {
    const Lock lock(call.ca_server->mutex.get());
    const Bytes cached = cache->Find(call);
    if (cached.empty()) return false;
    reply.assign(cached.begin(), cached.end());
  }
  WEX_TRACE(kTraceCall, "wex_ReceiveRequest(%p): resending cached reply to call %u from %s.\n", &call,
            call.ca_SN, PeerOf(call));
  call.ca_flags.message = wex_message_none;
  call.ca_flags.pending = false;
  if (ProtocolOf(&call).pr_discard_input(&call, err)) {
    wex_Transport* transport = call.ca_connection->transport;
    const wex_Message message = {reply.data(), static_cast<uint32_t>(reply.size())};
    transport->tr_class->tc_send_whole_message(transport, &message, err);
  }
  return true;
}

// The ids that are set aside for the kernel's own methods.
constexpr uint32_t kFirstKernelMethodId = 0xFF00;
constexpr uint32_t kLastKernelMethodId = 0xFFFE;

wex_MethodStubProc KernelStubOf(const wex_Method& method) {
  const bool reserved = method.id >= kFirstKernelMethodId && method.id <= kLastKernelMethodId;
  return reserved ? method.stubs[kInternalLanguage] : nullptr;
}

wex_ReceiveResult ReadRequest(wex_Call& call, wex_Error* err) {
  const Header header = ReadHeader(call, err);
  if (header.result == wex_header_eof) return Quit(call, false, header.reason);
  if (header.result == wex_header_error) return AfterBadHeader(call);
  if (header.result != wex_header_ok || header.kind != wex_message_request) return wex_receive_nothing;

  call.ca_SN = header.serial;
  call.ca_flags.pending = true;
  const bool identified =
      Connection::Of(call).IsInheritedBy(call.ca_caller) || _wex_AddConnectionIdentities(call, err);
  if (!identified || !ProtocolOf(&call).pr_interpret_request(&call, err)) {
    return Refuse(call, err);
  }
  WEX_TRACE(kTraceCall | kTraceIncoming, "%-20.20s(%p over %p from %s #%u, %s.%s)\n", kReceive, &call,
            call.ca_connection, PeerOf(call), call.ca_SN, call.ca_intro_type->name, call.ca_method->name);
  if (AnswerFromCache(call, err)) return wex_receive_nothing;
  call.ca_pe = wex_PE_GarbageArguments;  // until the arguments have been read
  const wex_MethodStubProc kernel_stub = KernelStubOf(*call.ca_method);
  if (!kernel_stub) return wex_receive_request;
  kernel_stub(&call);
  return wex_receive_nothing;
}

// An exception value as a protocol takes it: one of the two is 0.
struct Raised {
  explicit Raised(int32_t value)
      : index(static_cast<uint32_t>(std::max(value, 0))),
        pe(static_cast<wex_ProtocolException>(value < 0 ? -int64_t{value} : 0)) {}
  uint32_t index;
  wex_ProtocolException pe;
};

// An answer can only go on a connection that is not closing.
bool StillOpen(const Connection& connection, wex_Error* err) {
  if (connection.closing()) return Raise(err, kCommFailure, comm_failure_minor::kConnectionLost);
  return true;
}

// Takes the connection back for the answer. The locks stay with the call until it finishes, even if it fails.
[[gnu::always_inline]] inline bool ReadyToAnswer(wex_Call& call, wex_Error* err) {
  if (!call.ca_connection) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  if (!WEX_CHECK(call.ca_flags.phase != wex_phase_unlocked && call.ca_flags.message == wex_message_none,
                 err)) {
    return false;
  }
  Succeed(err);
  Connection& connection = Connection::Of(call);
  const bool between = call.ca_flags.phase == wex_phase_between;
  if (between && connection.ResumeInPlace(call)) return StillOpen(connection, err);
  const ServerLock lock(call.ca_server);
  if (between && !connection.Resume(call, err)) return false;
  return StillOpen(connection, err);
}

bool NoteAnswerBegun(wex_Call& call, bool begun) {
  if (begun) call.ca_flags.message = wex_message_writing;
  return begun;
}

using FinishSlot = decltype(&wex_Protocol::pr_finish_reply);

template <FinishSlot kFinish>
[[gnu::always_inline]] inline bool FinishAnswer(wex_Call& call, const char* step, wex_Batcher* batcher,
                                                wex_Error* err) {
  if (!HoldsIo(call, err)) return false;
  call.ca_flags.message = wex_message_none;
  const Batching batching(batcher);
  WEX_TRACE_INCOMING(step, call, ", %s)\n", batching.Describe().c_str());
  if (!(ProtocolOf(&call).*kFinish)(&call, batching.push_now(), err)) return false;
  call.ca_flags.pending = false;
  return batching._wex_ScheduleBatchPush(call, err);
}

}  // namespace
}  // namespace wex

using namespace wex;

wex_ReceiveResult wex_ReceiveRequest(wex_Call* call, wex_Boolean* initialised, wex_Connection* connection,
                                     wex_Class** intro_type, wex_Method** method, uint32_t* serial,
                                     wex_Error* err) {
  Succeed(err);
  _wex_InitCall(*call, connection, connection->server, true);
  wex_ReceiveResult result = wex_receive_nothing;
  *initialised = BeginReceiving(*call, Connection::Of(*call), &result, err);
  if (!*initialised) return result;
  result = ReadRequest(*call, err);
  *serial = call->ca_SN;
  if (result == wex_receive_request) {
    *intro_type = call->ca_intro_type;
    *method = call->ca_method;
  }
  return result;
}

wex_Boolean wex_RequestRead(wex_Call* call, wex_Error* err) {
  if (!HoldsIo(*call, err)) return false;
  call->ca_flags.message = wex_message_none;
  call->ca_pe = wex_PE_Success;
  ProtocolOf(call).pr_request_read(call, err);
  WEX_TRACE_INCOMING("wex_RequestRead", *call, ") => %s\n", ErrorName(err));
  if (Failed(err)) return false;
  Connection& connection = Connection::Of(*call);
  if (connection.StepAsideInPlace(*call)) return true;
  const ServerLock lock(call->ca_server);
  connection.StepAside(*call, err);
  return Ok(err);
}

uint32_t wex_BeginSizingReply(wex_Call* call, wex_Boolean exceptions_possible, wex_Error* err) {
  Succeed(err);
  if (!wex_CallNeedsSizing(call)) return 0;
  return ProtocolOf(call).pr_begin_sizing_reply(call, exceptions_possible, err);
}

uint32_t wex_BeginSizingException(wex_Call* call, int32_t exception, wex_Error* err) {
  WEX_ASSERT(exception != 0, "BeginSizingException called with zero exceptionVal");
  Succeed(err);
  if (!wex_CallNeedsSizing(call)) return 0;
  const Raised raised(exception);
  return ProtocolOf(call).pr_begin_sizing_exception(call, raised.index, raised.pe, err);
}

wex_Boolean wex_BeginReply(wex_Call* call, wex_Boolean exceptions_possible, uint32_t size, wex_Error* err) {
  if (!ReadyToAnswer(*call, err)) return false;
  WEX_TRACE_INCOMING("wex_BeginReply", *call, ", argSize %u)\n", size);
  return NoteAnswerBegun(*call, ProtocolOf(call).pr_begin_reply(call, exceptions_possible, size, err));
}

wex_Boolean wex_BeginException(wex_Call* call, int32_t exception, uint32_t size, wex_Error* err) {
  WEX_ASSERT(exception != 0, "BeginException called with zero exceptionVal");
  if (!ReadyToAnswer(*call, err)) return false;
  WEX_TRACE_INCOMING("wex_BeginException", *call, ", excn %d, argSize %u)\n", exception, size);
  const Raised raised(exception);
  return NoteAnswerBegun(*call,
                         ProtocolOf(call).pr_begin_exception(call, raised.index, raised.pe, size, err));
}

wex_Boolean wex_FinishReply(wex_Call* call, wex_Error* err) {
  return FinishAnswer<&wex_Protocol::pr_finish_reply>(*call, "wex_FinishReply", nullptr, err);
}

wex_Boolean wex_FullFinishReply(wex_Call* call, wex_Batcher* batcher, wex_Error* err) {
  return FinishAnswer<&wex_Protocol::pr_finish_reply>(*call, "wex_FinishReply", batcher, err);
}

wex_Boolean wex_FinishException(wex_Call* call, wex_Error* err) {
  return FinishAnswer<&wex_Protocol::pr_finish_exception>(*call, "wex_FinishException", nullptr, err);
}

wex_Boolean wex_FullFinishException(wex_Call* call, wex_Batcher* batcher, wex_Error* err) {
  return FinishAnswer<&wex_Protocol::pr_finish_exception>(*call, "wex_FinishException", batcher, err);
}

wex_Boolean wex_NoReply(wex_Call* call, wex_Error* err) {
  WEX_TRACE_INCOMING("wex_NoReply", *call, ")\n");
  return Succeed(err);
}
