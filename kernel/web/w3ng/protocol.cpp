// The protocol record, and the life of a connection's data block.
#include <wex/w3ng.h>

#include "protocols/common/message_slots.h"
#include "protocols/common/value_slots.h"
#include "runtime/text.h"
#include "web/w3ng/data_block.h"
#include "web/w3ng/messages.h"
#include "web/w3ng/root_type.h"
#include "web/w3ng/values.h"
#include "web/w3ng/w3ng.h"

namespace wex::w3ng {
namespace {

char* _w3ng_FormProtocolInfo(void* /*data*/, wex_Object* /*object*/) {
  return _wex_Strdup(Format("w3ng_%u", kMajorVersion).c_str());
}

void* _w3ng_CreateDataBlock(const char* pinfo, wex_Error* err) {
  const std::string_view text = pinfo;
  if (text != "w3ng" && !text.starts_with("w3ng_1"))
    return Raise(err, kBadParam, bad_param_minor::kProtocolInfo);
  return New<W3ngDataBlock>(err).release();
}

void _w3ng_FreeDataBlock(void* data) { Delete(static_cast<W3ngDataBlock*>(data)); }

wex_Boolean _w3ng_InitCall(wex_Call* call, wex_Error* err) {
  SizeForLongRuns(call);  // a server's call is sized once its method is known
  if (!InitMessageCall(call, err)) return false;
  W3ngDataBlock& block = BlockOf(call);
  block.transport = call->ca_transport;
  block.incoming = call->ca_connection->incoming();
  return true;
}

constexpr wex_Protocol _w3ng_NewProtocolRecord() {
  wex_Protocol protocol = BigEndianProtocol<XdrPolicy>();
  WEX_SET_SLOTS(protocol, string, slots::Given<_w3ng_OutputString, _w3ng_InputString, _w3ng_SizeOfString>);
  WEX_SET_SLOTS(protocol, objectid,
                slots::Given<_w3ng_OutputObjectID, _w3ng_InputObjectID, _w3ng_SizeOfObjectID>);
  WEX_SET_SLOTS(protocol, pickle, slots::Given<_w3ng_OutputPickle, _w3ng_InputPickle, _w3ng_SizeOfPickle>);

  SetMessageSlots(protocol);
  // w3ng needs no sizes. A method's messages of the kind that have carried a long run are sized all the same,
  // so that record marking can send a run that ends one with the message's last mark, in one send.
  protocol.pr_sizing_required = true;
  protocol.pr_form_handle = _w3ng_FormProtocolInfo;
  protocol.pr_create_data_block = _w3ng_CreateDataBlock;
  protocol.pr_free_data_block = _w3ng_FreeDataBlock;
  protocol.pr_close_connection = _w3ng_CloseConnection;
  protocol.pr_init_call = _w3ng_InitCall;
  protocol.pr_start_request = _w3ng_StartRequest;
  protocol.pr_finish_request = _w3ng_FinishRequest;
  protocol.pr_discard_output = _w3ng_DiscardOutput;
  protocol.pr_read_header = _w3ng_ReadHeader;
  protocol.pr_interpret_request = _w3ng_InterpretRequest;
  protocol.pr_interpret_reply = _w3ng_InterpretReply;
  protocol.pr_begin_reply = _w3ng_BeginReply;
  protocol.pr_begin_exception = _w3ng_BeginException;
  return protocol;
}

constexpr wex_Protocol kProtocol = _w3ng_NewProtocolRecord();

}  // namespace
}  // namespace wex::w3ng

const wex_Protocol* wex::_wex_w3ng_Protocol(const char* /*pinfo*/, wex_Error* err) {
  return w3ng::SetUpRootType(err) ? &w3ng::kProtocol : nullptr;
}

wex_Boolean _wex_w3ng_CanMoveAsBlock(wex_Call* /*call*/, wex_LanguageIndex /*language*/,
                                     const wex_Type* /*type*/, wex_Boolean /*nested*/,
                                     uint32_t* /*alignment*/, wex_Error* err) {
  wex::Succeed(err);
  return false;
}
