/*
 * Turns contexts and bindings into lines of text and parses such lines back. The writers append
 * field after field to one string. The reader moves position_ forward through the text, and its
 * small steps report trouble only by clearing ok_, which nothing sets again. So the fields of a
 * line are read without checks between them, and one test after the last decides whether they
 * count.
 */
#include "names/file_format.h"

#include <algorithm>
#include <charconv>

namespace wex::names {
namespace {

constexpr std::string_view kIndent = "   ";
constexpr std::string_view kLocalContext = "L";
constexpr std::string_view kOtherContext = "C";
constexpr std::string_view kOtherObject = "O";

// Each field is written with a blank after it; that of a line's last becomes the line feed.

void AppendField(std::string& text, std::string_view field) {
  text += field;
  text += ' ';
}

void AppendNumber(std::string& text, size_t number) { AppendField(text, std::to_string(number)); }

void AppendString(std::string& text, std::string_view string) {
  AppendNumber(text, string.size());
  AppendField(text, string);
}

void AppendTarget(std::string& text, const StoredContext& context) {
  AppendField(text, kLocalContext);
  AppendString(text, context.server_id);
  AppendString(text, context.instance_handle);
  AppendNumber(text, context.binding_count);
}

void AppendTarget(std::string& text, const StoredReference& reference) {
  AppendField(text, reference.type == BindingType::ncontext ? kOtherContext : kOtherObject);
  AppendString(text, reference.handle);
}

}  // namespace

std::string LineOf(const StoredContext& context) {
  std::string text;
  AppendNumber(text, context.binding_count);
  AppendString(text, context.server_id);
  AppendString(text, context.instance_handle);
  text.back() = '\n';
  return text;
}

// An empty string still gets its blank: id "a", an empty kind and an object with handle "xyz" give
// "   1 a 0  O 3 xyz".
std::string LineOf(const StoredBinding& binding) {
  std::string text(kIndent);
  AppendString(text, binding.id);
  AppendString(text, binding.kind);
  std::visit([&](const auto& target) { AppendTarget(text, target); }, binding.target);
  text.back() = '\n';
  return text;
}

// Line feeds inside strings count too, so this is the line of the whole text, not the number of
// records read.
int BackingFileReader::line_number() const {
  return 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + line_start_, '\n'));
}

std::optional<std::string_view> BackingFileReader::ReadServerId() {
  line_start_ = position_;
  Number();
  const std::string_view server_id = String();
  if (!ok_) return std::nullopt;
  return server_id;
}

std::optional<StoredContext> BackingFileReader::ReadContextLine() {
  line_start_ = position_;
  const uint32_t binding_count = Number();
  // Braces evaluate their initializers from left to right, which must be the order of the fields
  // in the text.
  const StoredContext context = {String(), String(), binding_count};
  if (!EndLine()) return std::nullopt;
  return context;
}

std::optional<StoredBinding> BackingFileReader::ReadBindingLine() {
  line_start_ = position_;
  const StoredBinding binding = {String(), String(), Target()};
  if (!EndLine()) return std::nullopt;
  return binding;
}

std::variant<StoredContext, StoredReference> BackingFileReader::Target() {
  SkipBlanks();
  if (Skip(kLocalContext)) return StoredContext{String(), String(), Number()};
  if (Skip(kOtherContext)) return StoredReference{BindingType::ncontext, String()};
  // After an unknown letter the rest is still read, but EndLine then fails and the result is
  // dropped.
  ok_ &= Skip(kOtherObject);
  return StoredReference{BindingType::nobject, String()};
}

bool BackingFileReader::Skip(std::string_view expected) {
  const bool present = text_.substr(position_).starts_with(expected);
  if (present) position_ += expected.size();
  return present;
}

void BackingFileReader::SkipBlanks() {
  // At the end of the text the search gives npos; the minimum keeps position_ within the text, as
  // substr and at_end need.
  position_ = std::min(text_.find_first_not_of(" \t", position_), text_.size());
}

uint32_t BackingFileReader::Number() {
  SkipBlanks();
  uint32_t number = 0;
  // No digits, a sign or a value beyond 32 bits is an error, and leaves the number 0.
  const auto [end, error] = std::from_chars(text_.data() + position_, text_.data() + text_.size(), number);
  position_ = end - text_.data();
  ok_ &= error == std::errc();
  return number;
}

std::string_view BackingFileReader::String() {
  const uint32_t length = Number();
  // Exactly one blank is skipped, as any further one belongs to the string: "2  a" holds " a".
  ok_ &= Skip(" ");
  const std::string_view string = text_.substr(position_, length);
  position_ += string.size();
  // substr stops at the end of the text, so a length that reaches beyond it shows up as a shorter
  // string.
  ok_ &= string.size() == length && string.find('\0') == std::string_view::npos;
  return string;
}

bool BackingFileReader::EndLine() {
  ok_ &= Skip("\n") || Skip("\r\n");
  return ok_;
}

}  // namespace wex::names
