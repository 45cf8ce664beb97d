// The two protocol records, and the life of a connection's and a call's state.
#include "protocols/iiop/iiop.h"

#include <atomic>
#include <cstdio>

#include "core/objects/object.h"
#include "protocols/iiop/giop.h"
#include "protocols/iiop/values.h"
#include "runtime/text.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// The minor code of no_memory for a data block.
constexpr uint32_t kDataBlockMinor = 28;

// Reads iiop_<major>_<minor>_<format>[_<key>].
bool ParsePinfo(const char* pinfo, IIOPDataBlock& block, wex_Error* err) {
  constexpr int kNumbers = 3;
  int major = 0;
  int minor = 0;
  int end = 0;
  // The %n is not counted in sscanf's result, so three conversions are a full match. For
  // "iiop_1_0_1_abc", end becomes 10, the underscore after the format, and the key starts at 11.
  if (std::sscanf(pinfo, "iiop_%i_%i_%i%n", &major, &minor, &block.format, &end) < kNumbers) {
    WEX_TRACE(kTraceIiop, "_IIOP_CreateDataBlock:  Badly formed pinfo <%s>.\n", pinfo);
    return Raise(err, kBadParam, bad_param_minor::kProtocolInfo);
  }
  if (major != kGiopMajor || minor != kGiopMinor) {
    WEX_TRACE(kTraceIiop, "Only IIOP 1.0 is currently supported.  Indicated version is %d.%d.\n", major,
              minor);
    return Raise(err, kBadParam, bad_param_minor::kProtocolInfo);
  }
  // Without a key, encoded_key and key stay as the new block had them.
  if (pinfo[end] != '_') return Succeed(err);
  block.encoded_key = pinfo + end + 1;
  block.key = _wex_Decode(block.encoded_key, err);
  return block.key.has_value();
}

// Skipping a leading 's' lets "siiop" and "iiop" share one pattern. The block is owned here until
// release() hands it to the caller, so a pinfo that fails to parse frees it on return;
// _IIOP_FreeDataBlock is the counterpart for a block that was handed out.
void* _IIOP_CreateDataBlock(const char* pinfo, wex_Error* err) {
  Owned<IIOPDataBlock> block = New<IIOPDataBlock>(err);
  if (!block) return Raise(err, kNoMemory, kDataBlockMinor);
  if (*pinfo == 's') ++pinfo;
  return IsBarePinfo(pinfo) || ParsePinfo(pinfo, *block, err) ? block.release() : nullptr;
}

void _IIOP_FreeDataBlock(void* data) { Delete(static_cast<IIOPDataBlock*>(data)); }

// Writes the form that ParsePinfo reads, so the two must change together: format 1 under the name
// "iiop" gives "iiop_1_0_1". The key is added only for an object with a foreign handle. The result
// is a duplicate, since the local string ends with this function.
char* FormHandle(const char* name, const void* data, const wex_Object* object) {
  const auto format = static_cast<uint32_t>(static_cast<const IIOPDataBlock*>(data)->format);
  String pinfo = Format("%s_%u_%u_%u", name, kGiopMajor, kGiopMinor, format);
  if (object && IsForeignHandle(object->instance_handle.get()))
    pinfo.append("_").append(EncodedKeyOf(object->instance_handle.get()));
  return _wex_Strdup(pinfo.c_str());
}

char* _IIOP_FormProtocolHandle(void* data, wex_Object* object) { return FormHandle("iiop", data, object); }
char* _SIIOP_FormProtocolHandle(void* data, wex_Object* object) { return FormHandle("siiop", data, object); }

// Only a forward opens a connection to another contact than the server's.
bool LeadsElsewhere(const wex_Connection& connection) {
  // A server whose contact has no pinfo gives nothing to compare with, so the answer is false.
  // Otherwise a difference in either the protocol text or the transport info is enough.
  const Contact& contact = connection.server->contact;
  return contact.pinfo && (std::string_view(connection.pinfo) != contact.pinfo.get() ||
                           !_wex_CompareTransportInfo(connection.tinfo, contact.tinfo.get()));
}

wex_Boolean _IIOP_InitCall(wex_Call* call, wex_Error* err) {
  const wex_Connection& connection = *call->ca_connection;
  // Whether the connection came from a forward is worked out by the first call that uses this data
  // block, and later calls reuse the stored answer. An incoming connection is settled as false
  // without looking at the server's contact.
  IIOPDataBlock& block = BlockOf(call);
  if (!block.from_forward.has_value())
    block.from_forward = !connection.incoming() && LeadsElsewhere(connection);
  call->ca_transport = connection.transport;
  // The state is built in place in the call's own protocol space, so nothing is allocated. Code
  // sets are to be sent as long as the data block does not say that they were.
  new (call->ca_prspace)
      IIOPCall{.packet = {.cp_transport = connection.transport}, .sends_code_sets = !block.code_sets_sent};
  if (!connection.incoming()) ChooseSizing(call);
  return Succeed(err);
}

void _IIOP_FinishCall(wex_Call* call, wex_Error* err) {
  ReleaseDelayedReply(call);
  Succeed(err);
}

// What a stub leaves unread is dropped: a peer may pad its messages.
void EndInput(wex_Call* call, wex_Error* err) { _IIOP_DiscardInput(call, err); }

// The two protocols differ here only in pr_concurrent_requests and in the name their handles
// carry. Replies and exceptions finish through the same function, and slots not named here stay
// null unless SetValueSlots fills them.
wex_Protocol _IIOP_NewProtocol(bool concurrent) {
  wex_Protocol protocol = {
      .pr_concurrent_requests = concurrent,
      .pr_sizing_required = true,
      .pr_needs_reliable = true,
      .pr_form_handle = concurrent ? _IIOP_FormProtocolHandle : _SIIOP_FormProtocolHandle,
      .pr_create_data_block = _IIOP_CreateDataBlock,
      .pr_free_data_block = _IIOP_FreeDataBlock,
      .pr_init_call = _IIOP_InitCall,
      .pr_start_request = _IIOP_StartRequest,
      .pr_discard_output = _IIOP_DiscardOutput,
      .pr_finish_request = _IIOP_FinishRequest,
      .pr_read_header = _IIOP_ReadHeader,
      .pr_delay_interp = _IIOP_DelayInterp,
      .pr_resume_interp = _IIOP_ResumeInterp,
      .pr_abandon_delayed_interp = _IIOP_AbandonDelayedInterp,
      .pr_interpret_reply = _IIOP_InterpretReply,
      .pr_discard_input = _IIOP_DiscardInput,
      .pr_reply_read = EndInput,
      .pr_interpret_request = _IIOP_InterpretRequest,
      .pr_request_read = EndInput,
      .pr_begin_sizing_reply = _IIOP_BeginSizingReply,
      .pr_begin_reply = _IIOP_BeginReply,
      .pr_finish_reply = _IIOP_FinishReply,
      .pr_begin_sizing_exception = _IIOP_BeginSizingException,
      .pr_begin_exception = _IIOP_BeginException,
      .pr_finish_exception = _IIOP_FinishReply,
      .pr_finish_call = _IIOP_FinishCall,
  };
  SetValueSlots(protocol);
  return protocol;
}

// Each value of kConcurrent has its own static record, which callers share by pointer.
// _IIOP_Initialize comes before the lock because it may take wex_otmu, which this order keeps from
// being taken under wex_prmu. A non-null pr_init_call marks the record as filled.
template <bool kConcurrent>
const wex_Protocol* ProtocolRecord(wex_Error* err) {
  static constinit wex_Protocol protocol = {};  // filled once, under wex_prmu
  if (!_IIOP_Initialize(err)) return nullptr;
  const Lock lock(wex_prmu);
  if (!protocol.pr_init_call) protocol = _IIOP_NewProtocol(kConcurrent);
  return &protocol;
}

}  // namespace

bool _IIOP_Initialize(wex_Error* err) {
  static constinit std::atomic<bool> done = false;
  if (done) return Succeed(err);
  const Lock lock(wex_otmu);
  wex_Boolean is_new = false;
  if (!wex_RegisterSequenceType("__UnknownType", "__IIOP", nullptr, kStandardPickleTypeId,
                                wex_TypeID_wex_byte, 0, &is_new, err)) {
    wex_DebugPrintf("_wex_IIOP_Protocol:  Can't register standard pickle type!\n");
    return false;
  }
  if (!wex_RegisterObjectType("Object", "wex", wex_rootClass->brand, wex_rootClass->unique_id, wex_rootClass,
                              &is_new, err))
    return false;
  // Set only after both registrations succeeded, so a failure in either makes the next call try
  // both again.
  done = true;
  return true;
}

const wex_Protocol* _wex_IIOP_Protocol(const char* /*pinfo*/, wex_Error* err) {
  return ProtocolRecord<true>(err);
}

const wex_Protocol* _wex_SIIOP_Protocol(const char* /*pinfo*/, wex_Error* err) {
  return ProtocolRecord<false>(err);
}

// Both records carry the same pr_init_call, so comparing it recognizes "iiop" and "siiop" alike. A
// call without a connection is answered before its protocol is looked up.
bool IsIiopCall(const wex_Call* call) {
  return call->ca_connection && ProtocolOf(call).pr_init_call == _IIOP_InitCall;
}

}  // namespace wex
