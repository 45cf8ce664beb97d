// A reply is its header word, any contexts, and by its status the results, the index and the value of a user
// exception, or a code.
#include "core/calls/call.h"
#include "core/objects/reference.h"
#include "core/types/class.h"
#include "protocols/common/message_slots.h"
#include "web/w3ng/data_block.h"
#include "web/w3ng/messages.h"
#include "web/w3ng/values.h"

namespace wex::w3ng {
namespace {

// The position in this list is the number on the wire, from 0 for kUnknownFailure to 6 for
// kRejected, so a code put in the middle would renumber those after it.
enum Code : uint32_t {
  kUnknownFailure,
  kTimedOut,
  kMoved,  // the new contact info follows
  kGarbageArguments,
  kNoSuchType,
  kNoSuchMethod,
  kRejected,  // an optional reason follows
};

constexpr uint32_t kNoReason = 0;

// Two failures share kNoSuchType, so a caller whose class version did not match sees
// wex_PE_NoSuchClassAtServer from InterpretCode.
Code CodeOf(wex_ProtocolException pe) {
  switch (pe) {
    case wex_PE_NoSuchClassAtServer:
    case wex_PE_ClassVersionMismatch: return kNoSuchType;
    case wex_PE_NoSuchMethodOnClass: return kNoSuchMethod;
    case wex_PE_GarbageArguments: return kGarbageArguments;
    case wex_PE_RequestRejected: return kRejected;
    case wex_PE_RequestTimeout: return kTimedOut;
    default: return kUnknownFailure;
  }
}

// Packs the header word and the words after it into one start for BeginMessage. A user exception
// with index 3 starts with its header word and then 3.
template <class... Words>
bool BeginAnswer(wex_Call* call, uint32_t serial, Status status, wex_Error* err, Words... rest) {
  return BeginMessage(call, PackFields(kStatus.With(status) | kSerial.With(serial), uint32_t{rest}...), err);
}

// A nonzero index names a user exception and `pe` is ignored; with index 0 `pe` picks the code. A
// rejection carries one more word, which ReadRejection expects after the code.
bool BeginExceptionAnswer(wex_Call* call, uint32_t index, wex_ProtocolException pe, wex_Error* err) {
  if (index != 0) return BeginAnswer(call, call->ca_SN, kUserException, err, index);
  const Code code = CodeOf(pe);
  return code == kRejected ? BeginAnswer(call, call->ca_SN, kSystemException, err, code, kNoReason)
                           : BeginAnswer(call, call->ca_SN, kSystemException, err, code);
}

// Ends the message, since the kernel takes the call away from its connection.
void ReadRelocation(wex_Call* call, wex_Error* err) {
  const OwnedString cinfo = ReadText(call, err);
  if (!cinfo) return;
  OwnedString pinfo;
  OwnedTinfo tinfo;
  if (!_wex_ParseCinfo(cinfo.get(), &pinfo, &tinfo, err)) {
    // Replaces whatever error the parser left, so an unreadable contact reaches the caller as a
    // lost connection.
    Raise(err, kCommFailure, comm_failure_minor::kConnectionLost);
  } else if (DiscardInput(call, err)) {
    // Raised only once the input has been dropped, so a failure there is reported instead of the
    // relocation. `err` then owns both released parts.
    Raise(err, kRelocate);
    err->u.relocate = {wex_relocate_conn, pinfo.release(), tinfo.release()};
  }
}

bool ReadRejection(wex_Call* call, wex_Error* err) {
  uint32_t present = kNoReason;
  // Ok tells the two cases apart: false if the word could not be read, true if it was 0 and no
  // text follows.
  if (!Xdr::Get<uint32_t>(call, &present, err) || present == kNoReason) return Ok(err);
  const OwnedString reason = ReadText(call, err);
  if (!reason) return false;
  WEX_TRACE(kTraceW3ng, "_w3ng_InterpretReply:  Request %u rejected (%s.%s), reason \"%s\"\n", call->ca_SN,
            call->ca_intro_type->name, call->ca_method->name, reason.get());
  return true;
}

// wex_PE_Not means that `err` holds the outcome, which for kMoved is so even when the new contact
// was read well.
wex_ProtocolException InterpretCode(wex_Call* call, uint32_t code, wex_Error* err) {
  switch (code) {
    case kMoved: ReadRelocation(call, err); return wex_PE_Not;
    case kGarbageArguments: return wex_PE_GarbageArguments;
    case kNoSuchType: return wex_PE_NoSuchClassAtServer;
    case kNoSuchMethod: return wex_PE_NoSuchMethodOnClass;
    case kRejected: return ReadRejection(call, err) ? wex_PE_RequestRejected : wex_PE_Not;
    default: return wex_PE_Unknown;
  }
}

}  // namespace

wex_Boolean _w3ng_BeginReply(wex_Call* call, wex_Boolean exceptions_possible, uint32_t argument_size,
                             wex_Error* err) {
  WEX_TRACE(kTraceW3ng, "_w3ng_BeginReply:  SN %u, exceptions %s, %u bytes of results.\n", call->ca_SN,
            exceptions_possible ? "possible" : "impossible", argument_size);
  if (!BeginAnswer(call, call->ca_SN, kSuccess, err)) return false;
  // The header word is already written, so the size covers only the results.
  ExpectRestOfSizedMessage(call, argument_size);
  return true;
}

wex_Boolean _w3ng_BeginException(wex_Call* call, uint32_t index, wex_ProtocolException pe,
                                 uint32_t argument_size, wex_Error* err) {
  if (!BeginExceptionAnswer(call, index, pe, err)) return false;
  ExpectRestOfSizedMessage(call, argument_size);
  return true;
}

bool _w3ng_SendRelocate(wex_Call* call, uint32_t serial, const wex_Error& relocation, wex_Error* err) {
  const auto& [scope, pinfo, tinfo] = relocation.u.relocate;
  if (!pinfo || !tinfo) {
    WEX_TRACE(kTraceW3ng, "_w3ng_SendRelocate:  called with bad relocate err\n");
    return Raise(err, kInternal, internal_minor::kBroken);
  }
  String cinfo;
  _wex_AddCinfo(cinfo, pinfo, tinfo);
  WEX_TRACE(kTraceW3ng, "_w3ng_SendRelocate:  relocating server <%s> to <%s> (per-%s)\n",
            call->ca_server->id.get(), cinfo.c_str(), NameOfScope(scope));
  // The rest of the request is dropped before the answer begins. The status is neither success nor
  // a user exception, so the peer's _w3ng_InterpretReply reads kMoved as a code and goes on to the
  // contact text.
  return DiscardInput(call, err) && BeginAnswer(call, serial, kRelocation, err, kMoved) &&
         WriteString(call, cinfo, kTextLimit, err) && FinishReplyMessage(call, /*push=*/true, err);
}

wex_ProtocolException _w3ng_InterpretReply(wex_Call* call, uint32_t* exception_index, wex_Error* err) {
  *exception_index = 0;
  if (!SkipContexts(call, err)) return wex_PE_Not;
  const uint32_t status = kStatus.From(call->ca_prword);
  // A success has no further word of its own; reading one here would consume the start of the
  // results.
  if (status == kSuccess) return wex_PE_Success;
  uint32_t word = 0;
  if (!Xdr::Get<uint32_t>(call, &word, err)) return wex_PE_Not;
  if (status != kUserException) return InterpretCode(call, word, err);
  *exception_index = word;
  // A user exception is reported as wex_PE_Success with a nonzero index. An index of 0 would look
  // like a plain success, so it becomes wex_PE_Unknown.
  return word != 0 ? wex_PE_Success : wex_PE_Unknown;
}

}  // namespace wex::w3ng
