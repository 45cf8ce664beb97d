// The smallest pieces of HTTP's text: blanks, tokens and numbers.
#pragma once

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

namespace wex::http {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kBlanks = " \t";
// Either of these ends the path of a URI.
inline constexpr std::string_view kParameterMarks = ";?";

// Takes what stands before the first of `marks`, or everything, off the front of `text`.
constexpr std::string_view TakeUntil(std::string_view& text, std::string_view marks) {
  const auto is_mark = [marks](char c) { return std::find(marks.begin(), marks.end(), c) != marks.end(); };
  const std::string_view front(text.begin(), std::find_if(text.begin(), text.end(), is_mark));
  text.remove_prefix(front.size());
  return front;
}

constexpr std::string_view Before(std::string_view text, std::string_view marks) {
  return TakeUntil(text, marks);
}

constexpr bool ContainsAny(std::string_view text, std::string_view marks) {
  return Before(text, marks).size() != text.size();
}

// Takes `prefix` off the front of `text`, if it stands there.
constexpr bool TakePrefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

constexpr std::string_view WithoutLeadingBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

constexpr std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return WithoutLeadingBlanks(text);
}

// The next run of characters between blanks; empty when there is none.
constexpr std::string_view TakeToken(std::string_view& text) {
  text = WithoutLeadingBlanks(text);
  return TakeUntil(text, kBlanks);
}

// Whether text from elsewhere can stand in a head without ending its line, or its token.
constexpr bool FitsInLine(std::string_view text) {
  using namespace std::string_view_literals;
  return !ContainsAny(text, "\r\n\0"sv);
}
constexpr bool IsToken(std::string_view text) {
  return !text.empty() && FitsInLine(text) && !ContainsAny(text, kBlanks);
}

// The number that is all of `text` and that fits the type.
template <class Number, class... Base>
std::optional<Number> ParseNumber(std::string_view text, Base... base) {
  Number number{};
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, number, base...);
  if (problem != std::errc() || stop != end) return std::nullopt;
  return number;
}

}  // namespace wex::http
