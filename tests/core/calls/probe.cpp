/*
 * Puts altered copies of the Sun RPC protocol and the record marking transport in front of the
 * real ones; a replaced slot counts, notes or distorts what passes and leaves the real work to the
 * saved original. StartProbedRuntime starts the runtime, then builds and registers them. Hooks and
 * tests share the Probe that TheProbe returns: tests set what is to go wrong, and hooks keep the
 * counts that SettlesAt waits on. The transport's originals are saved as they are met, by
 * LossyCreator, Moor and MakeLossy, each before it puts its own functions in.
 */
#include "core/calls/probe.h"

#include <cstring>
#include <mutex>

#include "core/connections/registries.h"
#include "core/connections/transport_info.h"
#include "support/must.h"

namespace wex::test {
namespace {

// The protocol.

const wex_Protocol* sunrpc;
wex_Protocol plain;
wex_Protocol concurrent;

std::mutex reasons_mutex;
// Never deleted, so a connection that closes while static objects are being destroyed can still be
// noted.
auto& reasons = *new std::vector<wex_CloseReason>;

void* CreateData(const char* /*pinfo*/, wex_Error* err) {
  Probe& probe = TheProbe();
  // A refusal returns before the count goes up, as there is no block for FreeData to count down.
  if (probe.refusals > 0) {
    --probe.refusals;
    return Raise(err, kBadParam, bad_param_minor::kProtocolInfo);
  }
  ++probe.records;
  return sunrpc->pr_create_data_block("sunrpc", err);
}

void FreeData(void* data) {
  sunrpc->pr_free_data_block(data);
  --TheProbe().records;
}

void NoteClose(void* /*data*/, wex_CloseReason reason, wex_Error* err) {
  const std::lock_guard lock(reasons_mutex);
  reasons.push_back(reason);
  Succeed(err);
}

wex_Boolean InitCall(wex_Call* call, wex_Error* err) {
  ++TheProbe().calls;
  return sunrpc->pr_init_call(call, err);
}

void FinishCall(wex_Call* call, wex_Error* err) {
  wex_ThreadPerRequest(call->ca_connection);  // the record must still be there
  sunrpc->pr_finish_call(call, err);
  --TheProbe().calls;
}

wex_ReadHeaderResultCode ReadHeader(wex_Call* call, wex_MessageKind* kind, uint32_t* serial,
                                    wex_CloseReason* reason, uint32_t* executed_through, wex_Error* err) {
  const wex_ReadHeaderResultCode result =
      sunrpc->pr_read_header(call, kind, serial, reason, executed_through, err);
  if (result == wex_header_eof) {
    *reason = TheProbe().peer_reason;
    *executed_through = TheProbe().executed_through;
  }
  // Only a header that sunrpc could read uses up one of the count: with broken_headers at 1, the
  // next good header is spoilt and the one after it passes.
  if (result == wex_header_ok && TheProbe().broken_headers > 0) {
    --TheProbe().broken_headers;
    call->ca_pe = wex_PE_GarbageArguments;
    Raise(err, kMarshal);
    return wex_header_error;
  }
  return result;
}

wex_ProtocolException InterpretReply(wex_Call* call, uint32_t* exception, wex_Error* err) {
  Probe& probe = TheProbe();
  if (probe.relocations == 0) return sunrpc->pr_interpret_reply(call, exception, err);
  --probe.relocations;
  // The true reply is thrown away unread. The caller learns of the new place from `err`, which
  // takes over the two allocations made below.
  sunrpc->pr_discard_input(call, Must());
  const std::string tcp = "tcp_127.0.0.1_" + std::to_string(probe.new_port);
  const std::string_view layers[] = {"sunrpcrm", tcp};
  Raise(err, kRelocate);
  err->u.relocate = {probe.scope, wex_StrdupE(probe.new_pinfo.c_str(), Must()),
                     MakeTransportInfo(layers, Must()).release()};
  return wex_PE_Not;
}

void MakeProtocols() {
  sunrpc = _wex_GetProtocolFromInfo("sunrpc");
  plain = *sunrpc;
  plain.pr_needs_reliable = false;
  plain.pr_create_data_block = CreateData;
  plain.pr_free_data_block = FreeData;
  plain.pr_close_connection = NoteClose;
  plain.pr_init_call = InitCall;
  plain.pr_finish_call = FinishCall;
  plain.pr_read_header = ReadHeader;
  plain.pr_interpret_reply = InterpretReply;
  // Copied after the slots are replaced, so the two differ in nothing but pr_concurrent_requests.
  concurrent = plain;
  concurrent.pr_concurrent_requests = true;
}

const wex_Protocol* ProbeProtocol(const char* pinfo, wex_Error* err) {
  Succeed(err);
  return std::strcmp(pinfo, kConcurrentProbe) == 0 ? &concurrent : &plain;
}

// The transport: record marking, with slots replaced. A message must fit into its buffer.

const wex_TransportClass* marking;
wex_TransportClass lossy;
wex_TransportCreator marking_creator;
wex_Mooring marking_mooring;
// Links BeginMessage to the EndMessage that follows on the same thread; threads that write on
// different transports keep separate offsets.
thread_local uint32_t message_start;

wex_ReadHeaderResultCode BeginMessage(wex_Transport* self, wex_Boolean input, wex_Error* err) {
  const wex_ReadHeaderResultCode result = marking->tc_begin_message(self, input, err);
  if (!input) message_start = self->tr_out_next;
  return result;
}

wex_Boolean EndMessage(wex_Transport* self, wex_Boolean push, wex_Message* copy, wex_Error* err) {
  // Copied before marking ends the message, since a push may empty the buffer. A start of 4 and a
  // tr_out_next of 44 copy 40 bytes, without what marking put in front.
  if (copy) {
    copy->length = self->tr_out_next - message_start;
    copy->bytes = Allocate<uint8_t>(copy->length, Must()).release();
    std::memcpy(copy->bytes, self->tr_out_buff + message_start, copy->length);
  }
  return marking->tc_end_message(self, push, nullptr, err);
}

wex_Boolean SendWhole(wex_Transport* self, const wex_Message* message, wex_Error* err) {
  return marking->tc_begin_message(self, false, err) == wex_header_ok &&
         marking->tc_write_bytes(self, message->bytes, message->length, false, err) &&
         marking->tc_end_message(self, true, nullptr, err);
}

wex_Transport* MakeLossy(wex_Transport* transport) {
  if (!transport) return nullptr;
  // One table serves all lossy transports, filled from the first; call_once keeps threads that
  // connect together from filling it twice.
  static std::once_flag once;
  std::call_once(once, [&] {
    marking = transport->tr_class;
    lossy = *marking;
    lossy.tc_reliable = false;
    lossy.tc_begin_message = BeginMessage;
    lossy.tc_end_message = EndMessage;
    lossy.tc_send_whole_message = SendWhole;
  });
  transport->tr_class = &lossy;
  transport->tr_first_timeout = {0, 20};
  transport->tr_max_timeout = {0, 40};
  transport->tr_total_timeout = {0, 400};
  return transport;
}

wex_Transport* Connect(wex_TransportCreator* self, wex_Boolean buffered, int32_t* descriptors,
                       wex_Passport* passport, wex_Error* err) {
  // The saved copy still has the real function, where the slot in `self` now holds Connect.
  return MakeLossy(marking_creator.tcr_createTransport(self, buffered, descriptors, passport, err));
}

wex_Transport* Accept(wex_Mooring* self, char** peer, int32_t* descriptors, wex_Passport* passport,
                      wex_Error* err) {
  return MakeLossy(marking_mooring.mo_accept_client(self, peer, descriptors, passport, err));
}

wex_Mooring* Moor(wex_TransportCreator* self, wex_TransportInfo* actual, wex_Boolean buffered,
                  int32_t* descriptors, wex_Passport* passport, wex_Error* err) {
  wex_Mooring* mooring =
      marking_creator.tcr_createMooring(self, actual, buffered, descriptors, passport, err);
  marking_mooring = *mooring;
  mooring->mo_accept_client = Accept;
  return mooring;
}

wex_TransportCreator* LossyCreator(wex_TransportInfo tinfo, wex_Error* err) {
  // Skips the lossy layer's own name, so the real creator is looked up for the rest of the list,
  // such as sunrpcrm over TCP.
  wex_TransportCreator* creator = _wex_GetTransportCreator(tinfo + 1, err).release();
  // Saved before the slots change, or Connect and Moor would call themselves without end.
  marking_creator = *creator;
  creator->tcr_reliable = false;
  creator->tcr_createTransport = Connect;
  creator->tcr_createMooring = Moor;
  return creator;
}

}  // namespace

std::vector<wex_CloseReason> Probe::CloseReasons() const {
  const std::lock_guard lock(reasons_mutex);
  return reasons;
}

Probe& TheProbe() {
  static auto* probe = new Probe;
  return *probe;
}

void StartProbedRuntime(Threading threading) {
  StartRuntime(threading);
  EchoType();
  MakeProtocols();
  Require(wex_RegisterProtocol(kProbe, ProbeProtocol, false).type == wex_ET_success, kProbe);
  Require(wex_RegisterTransport(kLossy, LossyCreator, false).type == wex_ET_success, kLossy);
}

testing::AssertionResult SettlesAt(int records) {
  const Probe& probe = TheProbe();
  // Both counts must be right in the same look. The failure text reads them afresh, so it may
  // differ from what the last look saw.
  if (RunUntil([&] { return probe.records == records && probe.calls == 0; }))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << probe.records << " records and " << probe.calls << " calls are left";
}

}  // namespace wex::test
