#include "protocols/sunrpc/xdr.h"

#include <wex/sunrpc.h>

namespace wex::sunrpc {
namespace {

bool CanCarry(wex_Charset expected, wex_Charset actual, wex_Error* err) {
  if (expected != wex_charset_any && expected != actual)
    return Raise(err, kImpLimit, imp_limit_minor::kCharset);
  return true;
}

}  // namespace

void XdrString::Output(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                       wex_Charset expected, wex_Charset actual, wex_Error* err) {
  if (!CanCarry(expected, actual, err)) return;
  if (expected == wex_charset_any && !Xdr::Put<uint32_t>(call, actual, err)) return;
  Xdr::PutCounted(call, AsBytes({text, length}), limit, err);
}

void XdrString::Input(wex_Call* call, char** text, uint32_t* length, uint32_t limit, wex_Charset expected,
                      wex_Charset* actual, wex_Error* err) {
  *text = nullptr;
  uint32_t charset = expected;
  if (expected == wex_charset_any && !Xdr::Get<uint32_t>(call, &charset, err)) return;
  *actual = static_cast<wex_Charset>(charset);
  *text = Xdr::GetText(call, length, limit, err).release();
}

uint32_t XdrString::Size(wex_Call* /*call*/, const char* /*text*/, uint32_t length, uint32_t limit,
                         wex_Charset expected, wex_Charset actual, wex_Error* err) {
  if (!CanCarry(expected, actual, err)) return 0;
  const uint32_t charset_size = expected == wex_charset_any ? sizeof(uint32_t) : 0;
  const uint32_t count_size = Xdr::SizeOfCount(length, limit, err);
  return Failed(err) ? 0 : Xdr::SizeOfRun(charset_size + count_size, length, err);
}

}  // namespace wex::sunrpc

wex_Boolean _wex_sunrpc_CanMoveAsBlock(wex_Call* /*call*/, wex_LanguageIndex /*language*/,
                                       const wex_Type* /*type*/, wex_Boolean /*nested*/,
                                       uint32_t* /*alignment*/, wex_Error* err) {
  wex::Succeed(err);
  return false;
}
