// The marshalling entry points of strings, which convert between UTF-8 and 16-bit Unicode on the way out.
#include "core/calls/slot_dispatch.h"
#include "core/calls/utf8.h"
#include "runtime/trace.h"

using namespace wex;

namespace {

bool Present(const char* text, wex_Error* err) {
  return text || Raise(err, kBadParam, bad_param_minor::kInvalid);
}

// The search is paid for only while some debug flag is set.
bool FreeOfNul(const char* text, uint32_t length, wex_Error* err) {
  if (DebugMask() == 0 || length == 0 || !std::memchr(text, '\0', length)) return true;
  return Raise(err, kBadParam, bad_param_minor::kEmbeddedNul);
}

// Takes back what a slot has read, when the entry point refuses it.
void Discard(char** text, uint32_t* length) {
  Free(std::exchange(*text, nullptr));
  *length = 0;
}

enum class Conversion { kNone, kToUtf8, kToUnicode };

Conversion ConversionFor(wex_Charset expected, wex_Charset actual) {
  if (expected == wex_charset_utf8 && actual == wex_charset_unicode) return Conversion::kToUtf8;
  if (expected == wex_charset_unicode && actual == wex_charset_utf8) return Conversion::kToUnicode;
  return Conversion::kNone;
}

// The data's character set as the protocol is told it. ASCII is a subset of ISO-8859-1 and of UTF-8.
wex_Charset CharsetPassed(wex_Charset expected, wex_Charset actual) {
  const bool subset =
      actual == wex_charset_ascii && (expected == wex_charset_latin1 || expected == wex_charset_utf8);
  return subset || ConversionFor(expected, actual) != Conversion::kNone ? expected : actual;
}

// Leaves `err` failed when the text cannot be converted.
uint32_t ConvertedLength(Bytes text, Conversion conversion, wex_Error* err) {
  Succeed(err);
  uint64_t length = text.size();
  if (conversion == Conversion::kToUtf8) length = Utf8Length(Units::Big(text));
  if (conversion == Conversion::kToUnicode) length = uint64_t{CountUtf8(text, err).value_or(0)} * kUnitSize;
  if (length > UINT32_MAX) return Raise(err, kBadParam, bad_param_minor::kTooLong);
  return static_cast<uint32_t>(length);
}

}  // namespace

void wex_OutputString(wex_Call* call, const char* text, uint32_t length, uint32_t limit, wex_Error* err) {
  if (Uninterrupted(call, err) && Present(text, err) && WithinLimit(length, limit, err) &&
      FreeOfNul(text, length, err))
    ProtocolOf(call).pr_output_string(call, text, length, limit, wex_charset_latin1, wex_charset_latin1, err);
}

void wex_InputString(wex_Call* call, char** text, uint32_t* length, uint32_t limit, wex_Error* err) {
  if (!Uninterrupted(call, err) || !Connected(call, err)) return;
  wex_Charset actual = wex_charset_any;
  ProtocolOf(call).pr_input_string(call, text, length, limit, wex_charset_latin1, &actual, err);
  if (Ok(err) && !FreeOfNul(*text, *length, err)) Discard(text, length);
}

uint32_t wex_SizeOfString(wex_Call* call, const char* text, uint32_t length, uint32_t limit, wex_Error* err) {
  if (!Connected(call, err) || !Present(text, err) || !WithinLimit(length, limit, err) ||
      !WantsSize(call, err) || !FreeOfNul(text, length, err))
    return 0;
  return SizeOf<&wex_Protocol::pr_size_of_string>(call, err, text, length, limit, wex_charset_latin1,
                                                  wex_charset_latin1);
}

void wex_OutputEString(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                       wex_Charset expected, wex_Charset actual, wex_Error* err) {
  if (!Uninterrupted(call, err) || !WithinLimit(length, limit, err)) return;
  const auto output = ProtocolOf(call).pr_output_string;
  const wex_Charset passed = CharsetPassed(expected, actual);
  const Conversion conversion = ConversionFor(expected, actual);
  if (conversion == Conversion::kNone) return output(call, text, length, limit, expected, passed, err);

  const Bytes bytes = AsBytes({text, length});
  const std::optional<ByteBuffer> converted = conversion == Conversion::kToUtf8
                                                  ? UnitsToUtf8(Units::Big(bytes), err)
                                                  : Utf8ToUnits(bytes, std::endian::big, err);
  if (converted) output(call, converted->text().data(), converted->size(), limit, expected, passed, err);
}

void wex_InputEString(wex_Call* call, char** text, uint32_t* length, uint32_t limit, wex_Charset expected,
                      wex_Charset* actual, wex_Error* err) {
  if (!Uninterrupted(call, err) || !Connected(call, err)) return;
  *actual = wex_charset_any;
  ProtocolOf(call).pr_input_string(call, text, length, limit, expected, actual, err);
  if (Ok(err) && expected == wex_charset_any && *actual == wex_charset_any) {
    Discard(text, length);
    Raise(err, kMarshal, marshal_minor::kNoCharset);
  }
}

uint32_t wex_SizeOfEString(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                           wex_Charset expected, wex_Charset actual, wex_Error* err) {
  if (!Connected(call, err) || !WithinLimit(length, limit, err) || !WantsSize(call, err)) return 0;
  const uint32_t converted = ConvertedLength(AsBytes({text, length}), ConversionFor(expected, actual), err);
  if (Failed(err)) return 0;
  return SizeOf<&wex_Protocol::pr_size_of_string>(call, err, text, converted, limit, expected,
                                                  CharsetPassed(expected, actual));
}
