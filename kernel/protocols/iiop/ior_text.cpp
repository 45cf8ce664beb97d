// "IOR:" text: an encapsulated IOR in hexadecimal.
#include <wex/iiop.h>

#include <algorithm>

#include "protocols/iiop/iiop.h"
#include "protocols/iiop/ior.h"
#include "runtime/text.h"
#include "runtime/trace.h"

namespace wex {
namespace {

constexpr std::string_view kPrefix = "IOR:";
constexpr std::string_view kNilText = "IOR:00000000000000010000000000000000";
constexpr size_t kDigitsPerByte = 2;

// What is no digit counts as 0.
int DigitValue(char digit) { return std::max(HexValue(digit), 0); }

Failure Malformed(const char* complaint, wex_Error* err, Where where = {}) {
  WEX_TRACE(kTraceIiop, "_wex_IIOP_ParseIOR:  IOR string %s\n", complaint);
  return Raise(err, kInvObjref, inv_objref_minor::kBadUrl, where);
}

}  // namespace

bool _wex_IIOP_ParseIOR(const char* text, ReferenceParts& parts, wex_Error* err) {
  if (!text) {
    WEX_TRACE(kTraceIiop, "_wex_IIOP_ParseIOR:  NIL IOR string passed\n");
    return Raise(err, kBadParam, bad_param_minor::kNull);
  }
  std::string_view digits = text;
  if (!digits.starts_with(kPrefix) && !digits.starts_with("ior:"))
    return Malformed("doesn't begin with \"IOR:\"", err);
  // Both spellings of the prefix have four characters, so one length serves for either.
  digits.remove_prefix(kPrefix.size());
  if (digits.size() < kDigitsPerByte) return Malformed("is too short to contain obj ref", err);
  if (digits.size() % kDigitsPerByte != 0) return Malformed("contains odd number of hex digits", err);

  // Two digits make a byte: after the prefix, "01FF" gives a length of 2 and the bytes 1 and 255,
  // the latter as 15 << 4 | 15.
  const size_t length = digits.size() / kDigitsPerByte;
  const OwnedBytes bytes = Allocate<uint8_t>(length, err);
  if (!bytes) return false;
  for (size_t index = 0; index < length; ++index, digits.remove_prefix(kDigitsPerByte))
    bytes[index] = DigitValue(digits[0]) << kBitsPerHexDigit | DigitValue(digits[1]);
  return _IIOP_ParseCDR({bytes.get(), length}, parts, err);
}

}  // namespace wex

// The caller owns the text returned; null means failure, with the reason in `err`. A null object
// gives the text of the nil reference.
char* wex_IOROfObject(wex_Object* object, wex_Error* err) {
  using namespace wex;
  if (!object) return CopyString(kNilText, err).release();
  const std::optional<ByteBuffer> cdr = _IIOP_CDROfObject(object, err);
  if (!cdr) return nullptr;
  // Room for the prefix, two digits for each byte and the closing NUL: 16 bytes need 4 + 32 + 1 =
  // 37 characters.
  OwnedString text = Allocate<char>(kPrefix.size() + kDigitsPerByte * cdr->size() + 1, err);
  if (!text) return nullptr;
  char* next = std::copy(kPrefix.begin(), kPrefix.end(), text.get());
  // The second digit is made from the whole byte, which relies on UpperHexDigit using the low four
  // bits alone.
  for (const uint8_t byte : cdr->bytes()) {
    *next++ = UpperHexDigit(byte >> kBitsPerHexDigit);
    *next++ = UpperHexDigit(byte);
  }
  *next = '\0';
  return text.release();
}
