/*
 * Puts a Latin-1 check in front of the shared string slots: a string in another charset ends in an
 * implementation-limit error and does not reach them.
 */
#include "protocols/courier/values.h"

namespace wex::courier {
namespace {

using PlainString = slots::PlainString<Policy>;

// Success leaves `err` untouched, so the outcome is what the PlainString call after it reports.
bool IsLatin1(wex_Charset charset, wex_Error* err) {
  if (charset != wex_charset_latin1) return Raise(err, kImpLimit, imp_limit_minor::kCharset);
  return true;
}

}  // namespace

void Latin1String::Output(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                          wex_Charset expected, wex_Charset actual, wex_Error* err) {
  if (IsLatin1(expected, err) && IsLatin1(actual, err))
    PlainString::Output(call, text, length, limit, expected, actual, err);
}

// `text` is null before the check, so a refused charset leaves a null there, with `length` and
// `actual` unwritten. `actual` is a result here, which is why `expected` alone is tested.
void Latin1String::Input(wex_Call* call, char** text, uint32_t* length, uint32_t limit, wex_Charset expected,
                         wex_Charset* actual, wex_Error* err) {
  *text = nullptr;
  if (IsLatin1(expected, err)) PlainString::Input(call, text, length, limit, expected, actual, err);
}

uint32_t Latin1String::Size(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                            wex_Charset expected, wex_Charset actual, wex_Error* err) {
  if (!IsLatin1(expected, err) || !IsLatin1(actual, err)) return 0;
  return PlainString::Size(call, text, length, limit, expected, actual, err);
}

uint32_t DiscriminantWidth(wex_TypeKind kind, wex_Error* err) {
  if (kind == wex_cardinal_tk || kind == wex_integer_tk)
    return Raise(err, kImpLimit, imp_limit_minor::kDiscriminantWidth);
  Succeed(err);
  return sizeof(Policy::Unit);
}

}  // namespace wex::courier
