// Text helpers that know ASCII only and no locale.
#pragma once

#include <cstdarg>
#include <string_view>

#include "runtime/memory.h"

namespace wex {

constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAlpha(unsigned char c) { return IsUpper(c) || IsLower(c); }
constexpr bool IsAlnum(unsigned char c) { return IsAlpha(c) || IsDigit(c); }
constexpr bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool IsPrintable(unsigned char c) { return c >= ' ' && c <= '~'; }

constexpr char ToLower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// What one hexadecimal digit stands for.
inline constexpr int kBitsPerHexDigit = 4;

// The value of a hexadecimal digit of either case, or -1.
constexpr int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  const char lower = ToLower(c);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The byte that two hexadecimal digits spell, or -1.
constexpr int HexByte(char high, char low) {
  return HexValue(high) < 0 || HexValue(low) < 0 ? -1 : HexValue(high) << kBitsPerHexDigit | HexValue(low);
}

// The digit for the low four bits of `value`.
constexpr char UpperHexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }
constexpr char LowerHexDigit(unsigned value) { return "0123456789abcdef"[value & 0xF]; }

// Appends `bytes` to `text`, and each byte that `plain` refuses as "%" and two upper-case hex digits.
template <class Plain>
void AppendEscaped(String& text, std::string_view bytes, Plain plain) {
  for (const char c : bytes) {
    if (plain(c)) {
      text += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      text += {'%', UpperHexDigit(byte >> kBitsPerHexDigit), UpperHexDigit(byte)};
    }
  }
}

// -1, 0 or 1; a prefix orders first.
int _wex_CaseInsensitiveCompare(std::string_view a, std::string_view b);

// The same over at most `limit` characters, and no further than the end of `a`.
int _wex_CaseInsensitiveNCompare(std::string_view a, std::string_view b, size_t limit);

inline bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && _wex_CaseInsensitiveCompare(a, b) == 0;
}

inline bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return _wex_CaseInsensitiveNCompare(prefix, text, prefix.size()) == 0;
}

// Reads a sign, a base mark (0b, 0o, 0d or 0x; decimal without one) and digits, as a 32-bit pattern;
// a larger number counts as 0xFFFFFFFF, one below INT32_MIN as INT32_MIN. `end`, if given, is set past the
// digits, or to `text` for none.
int32_t _wex_ParseInteger(const char* text, const char** end);

String Format(const char* format, ...) WEX_PRINTF(1, 2);
String FormatList(const char* format, va_list arguments) WEX_PRINTF(1, 0);

// Null without memory, or for a null text.
char* _wex_full_Strdup(const char* text, const char* file, int line);
inline char* _wex_Strdup(const char* text, Where where = {}) {
  return _wex_full_Strdup(text, where.file, where.line);
}

}  // namespace wex
