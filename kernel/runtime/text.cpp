// Comparing, parsing, formatting, copying and joining texts.
#include "runtime/text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/byte_order.h"
#include "runtime/pointer_mark.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// Most formatted texts fit this, and are then formatted once only.
constexpr size_t kFirstTrySize = 256;

// The base that a mark at the start of `text` stands for, or 0 without one.
int MarkedBase(const char* text) {
  // Reading text[1] needs this test first: once text[0] is '0', the text has at least its
  // terminator after it. "0x1F" gives 16, while "017" gives 0, because '1' matches no case, and is
  // then read as decimal 17.
  if (text[0] != '0') return 0;
  switch (ToLower(text[1])) {
    case 'b': return 2;
    case 'o': return 8;
    case 'd': return 10;
    case 'x': return 16;
    default: return 0;
  }
}

// A copy's block ends in one to four NULs, so that it can be sent as whole words.
size_t PaddedSize(std::string_view text) { return RoundUp(text.size() + 1, sizeof(uint32_t)); }

// `block` must hold PaddedSize(text) bytes, and may be null, which is passed on. "abc" fills 4
// bytes with one NUL, "abcd" 8 bytes with four.
char* FillPadded(void* block, std::string_view text) {
  auto* copy = static_cast<char*>(block);
  if (copy) std::fill(std::copy(text.begin(), text.end(), copy), copy + PaddedSize(text), '\0');
  return copy;
}

}  // namespace

int _wex_CaseInsensitiveCompare(std::string_view a, std::string_view b) {
  // Bytes are compared unsigned, so 0xE9 orders after 'z' even where char is signed. Folding goes
  // to lower case, so '_' (0x5F) orders before every letter.
  const auto order = std::lexicographical_compare_three_way(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char x, char y) { return static_cast<uint8_t>(ToLower(x)) <=> static_cast<uint8_t>(ToLower(y)); });
  if (std::is_eq(order)) return 0;
  return std::is_lt(order) ? -1 : 1;
}

int _wex_CaseInsensitiveNCompare(std::string_view a, std::string_view b, size_t limit) {
  // Only `a` bounds the length, so "ab" against "ABC" with limit 5 compares two characters and
  // gives 0. A shorter `b` is cut at its own end and orders first. StartsWithIgnoringCase relies
  // on both.
  const size_t length = std::min(limit, a.size());
  return _wex_CaseInsensitiveCompare(a.substr(0, length), b.substr(0, length));
}

int32_t _wex_ParseInteger(const char* text, const char** end) {
  const bool negative = *text == '-';
  const char* digits = negative || *text == '+' ? text + 1 : text;
  const int base = MarkedBase(digits);
  if (base != 0) digits += sizeof "0x" - 1;

  char* stop = nullptr;
  constexpr int64_t kLargest = UINT32_MAX;
  // Base 10 is passed outright, as base 0 would make strtoll read a leading '0' as octal. Bounding
  // both ends keeps the negation below from overflowing. "4294967295" passes whole and is returned
  // as the pattern 0xFFFFFFFF, that is -1.
  const auto magnitude =
      std::clamp<int64_t>(std::strtoll(digits, &stop, base != 0 ? base : 10), -kLargest, kLargest);
  // A lone sign or mark, such as "-" or "0x", has no digits, so `end` goes back before it.
  if (end) *end = stop == digits ? text : stop;
  // A negative number beyond the 32-bit range must not wrap round to a small positive one.
  return static_cast<int32_t>(std::clamp<int64_t>(negative ? -magnitude : magnitude, INT32_MIN, kLargest));
}

String FormatList(const char* format, va_list arguments) {
  va_list again;
  // The first vsnprintf uses up `arguments`, so a second pass needs its own copy.
  va_copy(again, arguments);
  char first_try[kFirstTrySize];
  String room;
  // This is the length the whole text needs, even when it was cut short. A negative result, a
  // formatting failure, becomes 0 and so an empty text.
  const size_t length =
      std::max(std::vsnprintf(first_try, sizeof first_try, WithOnePointerMark(format, room), arguments), 0);
  String text(first_try, std::min(length, sizeof first_try - 1));
  // A length of 255 fits with its NUL. At 300 the text holds 255 characters here, and is formatted
  // again at full size.
  if (text.size() < length) {
    text.resize(length);
    std::vsnprintf(text.data(), length + 1, WithOnePointerMark(format, room), again);
  }
  va_end(again);
  return text;
}

String Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  String text = FormatList(format, arguments);
  va_end(arguments);
  return text;
}

OwnedString CopyString(std::string_view text, wex_Error* err, Where where) {
  OwnedString copy = Allocate<char>(text.size() + 1, err, where);
  // std::copy returns the end of the copy, which is where the NUL belongs.
  if (copy) *std::copy(text.begin(), text.end(), copy.get()) = '\0';
  return copy;
}

char* _wex_full_Strdup(const char* text, const char* file, int line) {
  return text ? FillPadded(wex_full_malloc(PaddedSize(text), file, line), text) : nullptr;
}

}  // namespace wex

using namespace wex;

char* wex_full_StrdupE(const char* text, wex_Error* err, const char* file, int line) {
  // Set first, so that a null text returns null with success in `err`.
  Succeed(err);
  return text ? FillPadded(wex_full_MallocE(PaddedSize(text), err, file, line), text) : nullptr;
}

char* wex_StrdupE(const char* text, wex_Error* err) {
  return wex_full_StrdupE(text, err, __FILE__, __LINE__);
}

char* wex_Strcat3E(const char* a, const char* b, const char* c, wex_Error* err) {
  return wex_Strcat5E(a, b, c, nullptr, nullptr, err);
}

char* wex_Strcat5E(const char* a, const char* b, const char* c, const char* d, const char* e,
                   wex_Error* err) {
  const std::string_view parts[] = {Printable(a, ""), Printable(b, ""), Printable(c, ""), Printable(d, ""),
                                    Printable(e, "")};
  size_t length = 0;
  for (const std::string_view part : parts) length += part.size();
  OwnedString joined = Allocate<char>(length + 1, err);
  if (!joined) return nullptr;
  char* next = joined.get();
  for (const std::string_view part : parts) next = std::copy(part.begin(), part.end(), next);
  *next = '\0';
  // From here the caller owns the block.
  return joined.release();
}
