// Object identifiers to and from dotted text.
//
// The first two arcs share one byte. Every other arc is written in base 128, most significant digit first,
// with the high bit set on all digits but the last.
#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include "buffer.h"
#include "debug.h"
#include "entry.h"

namespace wex::sec {
namespace {

constexpr size_t kMinSeparators = 3;
constexpr uint32_t kSecondArcRadix = 40;
constexpr int kDigitBits = 7;
constexpr uint8_t kDigitMask = 0x7F;
constexpr uint8_t kMoreDigits = 0x80;
constexpr int kTopDigitShift = 28;
constexpr size_t kMaxTextPerByte = sizeof(".127") - 1;

bool StartsWithDigit(std::string_view text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

size_t _wexgss_CountSeparators(std::string_view text) { return std::count(text.begin(), text.end(), '.'); }

// Takes a number and the character after it, whatever that is. None unless there is a number of 32 bits.
std::optional<uint32_t> TakeArc(std::string_view& text) {
  uint32_t arc = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), arc);
  if (error != std::errc()) return std::nullopt;
  text.remove_prefix(std::min<size_t>(end - text.data() + 1, text.size()));
  return arc;
}

void _wexgss_AppendOIDByte(OwnedBuffer& bytes, uint32_t value) {
  static_cast<uint8_t*>(bytes.value)[bytes.length++] = static_cast<uint8_t>(value);
}

void AppendArc(OwnedBuffer& bytes, uint32_t arc) {
  for (int shift = kTopDigitShift; shift > 0; shift -= kDigitBits) {
    if (arc >> shift) _wexgss_AppendOIDByte(bytes, (arc >> shift) | kMoreDigits);
  }
  _wexgss_AppendOIDByte(bytes, arc & kDigitMask);
}

bool _wexgss_ParseDottedOID(std::string_view text, OwnedBuffer& bytes) {
  if (_wexgss_CountSeparators(text) < kMinSeparators) return false;
  bytes.value = _wexgss_Malloc(text.size());  // No arc takes more bytes than it has decimal digits.
  if (!bytes.value) return false;

  const std::optional<uint32_t> first = TakeArc(text);
  const std::optional<uint32_t> second = TakeArc(text);
  if (!first || !second) return false;
  _wexgss_AppendOIDByte(bytes, *first * kSecondArcRadix + *second);

  while (StartsWithDigit(text)) {
    const std::optional<uint32_t> arc = TakeArc(text);
    if (!arc) return false;
    AppendArc(bytes, *arc);
  }
  return true;
}

bool _wexgss_ParseOIDString(std::string_view text, OwnedBuffer& bytes) {
  if (StartsWithDigit(text)) return _wexgss_ParseDottedOID(text, bytes);
  const int length = static_cast<int>(text.size());
  if (text.starts_with('{')) {
    _wexgss_Debug(kDebugError, "malformed OID buffer:  \"%.*s\"\n", length, text.data());
  } else if (!text.empty()) {
    _wexgss_Debug(kDebugError, "Bad string-form OID passed:  %*.*s\n", length, length, text.data());
  }
  return false;
}

// Takes one encoded arc. None if it is cut short or does not fit in 32 bits.
std::optional<uint32_t> TakeEncodedArc(std::string_view& bytes) {
  uint64_t arc = 0;
  while (!bytes.empty()) {
    const auto digit = static_cast<uint8_t>(bytes.front());
    bytes.remove_prefix(1);
    arc = arc << kDigitBits | (digit & kDigitMask);
    if (arc > std::numeric_limits<uint32_t>::max()) break;
    if (!(digit & kMoreDigits)) return static_cast<uint32_t>(arc);
  }
  return std::nullopt;
}

OM_uint32 FormatOID(std::string_view bytes, gss_buffer_t out) {
  if (bytes.empty()) return GSS_S_FAILURE;
  const size_t room = (bytes.size() + 1) * kMaxTextPerByte;  // The first byte holds two arcs.
  const Owned<char> text(static_cast<char*>(_wexgss_Malloc(room)));
  if (!text) return GSS_S_FAILURE;

  char* next = text.get();
  const auto write = [&](uint32_t arc) {
    if (next != text.get()) *next++ = '.';
    next = std::to_chars(next, text.get() + room, arc).ptr;
  };
  const auto first = static_cast<uint8_t>(bytes.front());
  write(first / kSecondArcRadix);
  write(first % kSecondArcRadix);
  for (bytes.remove_prefix(1); !bytes.empty();) {
    const std::optional<uint32_t> arc = TakeEncodedArc(bytes);
    if (!arc) return GSS_S_FAILURE;
    write(*arc);
  }
  return Concatenate({std::string_view(text.get(), next)}, out);
}

}  // namespace
}  // namespace wex::sec

using namespace wex::sec;

OM_uint32 gss_str_to_oid(OM_uint32* minor, gss_const_buffer_t text, gss_OID* oid) {
  if (const OM_uint32 missing = MissingPointer({text}, {oid})) return missing;
  Enter(minor, oid);
  OwnedBuffer bytes;
  Owned<gss_OID_desc> record = New<gss_OID_desc>();
  if (!record || !_wexgss_ParseOIDString(TextOf(text), bytes)) return GSS_S_FAILURE;
  *record = {static_cast<OM_uint32>(bytes.length), std::exchange(bytes.value, nullptr)};
  *oid = record.release();
  return GSS_S_COMPLETE;
}

OM_uint32 gss_oid_to_str(OM_uint32* minor, gss_const_OID oid, gss_buffer_t text) {
  if (const OM_uint32 missing = MissingPointer({oid}, {text})) return missing;
  Enter(minor, text);
  return FormatOID(BytesOf(oid), text);
}

OM_uint32 gss_release_oid(OM_uint32* minor, gss_OID* oid) {
  if (const OM_uint32 missing = MissingPointer({}, {oid})) return missing;
  Enter(minor);
  if (!*oid) return GSS_S_COMPLETE;
  _wexgss_Free((*oid)->elements);
  Delete(std::exchange(*oid, nullptr));
  return GSS_S_COMPLETE;
}
