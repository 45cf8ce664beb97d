// Dropping the "0x" that the kernel's texts put before a %p.
#include "runtime/pointer_mark.h"

#include <cstring>
#include <string_view>

namespace wex {
namespace {

constexpr std::string_view kMarkedPointer = "0x%p";
constexpr std::string_view kMark = "0x";

// The length of the conversion that begins at `at`, its % included: flags, width, precision and length
// modifiers run up to the first letter that is none of them.
size_t ConversionLength(std::string_view format, size_t at) {
  const size_t end = format.find_first_not_of("#0- +'123456789.*hlLqjzt", at + 1);
  return end == std::string_view::npos ? format.size() - at : end + 1 - at;
}

}  // namespace

const char* WithOnePointerMark(const char* format, String& room) {
  if (!std::strstr(format, kMarkedPointer.data())) return format;
  const std::string_view text = format;
  room.clear();
  room.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '%') {
      const size_t length = ConversionLength(text, at);
      room.append(text.substr(at, length));
      at += length;
    } else if (text.substr(at).starts_with(kMarkedPointer)) {
      at += kMark.size();
    } else {
      room.push_back(text[at++]);
    }
  }
  return room.c_str();
}

}  // namespace wex
