// Hexadecimal dumps of the bytes that cross a transport.
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "runtime/text.h"
#include "runtime/trace.h"

namespace wex {
namespace {

constexpr size_t kDefaultDumpLimit = 10000;
constexpr size_t kBytesPerLine = 16;
constexpr size_t kBytesPerGroup = 4;

size_t ReadDumpLimit() {
  const char* text = std::getenv("WEX_MAX_DUMP");
  if (!text) return kDefaultDumpLimit;
  if (const size_t limit = std::strtoul(text, nullptr, 10)) return limit;
  wex_DebugPrintf("WEX_MAX_DUMP envar is malformed (\"%s\"); using %zu.\n", text, kDefaultDumpLimit);
  return kDefaultDumpLimit;
}

size_t DumpLimit() {
  static constinit std::atomic<size_t> limit = 0;
  if (limit == 0) limit = ReadDumpLimit();
  return limit;
}

void DumpLine(Bytes bytes, size_t offset) {
  char hex[kBytesPerLine * (sizeof "00 " - 1) + kBytesPerLine / kBytesPerGroup + 1] = {};
  char characters[kBytesPerLine + 1] = {};
  char* next = hex;
  for (size_t i = 0; i < bytes.size(); ++i) {
    *next++ = LowerHexDigit(bytes[i] >> kBitsPerHexDigit);
    *next++ = LowerHexDigit(bytes[i]);
    *next++ = ' ';
    if ((i + 1) % kBytesPerGroup == 0) *next++ = ' ';
    characters[i] = IsPrintable(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
  }
  wex_DebugPrintfCont("%6zu:  %-*s %s\n", offset, static_cast<int>(sizeof hex - 1), hex, characters);
}

}  // namespace
}  // namespace wex

using namespace wex;

void _wex_debug_DumpPacket(const void* bytes, size_t length, size_t offset, const char* label) {
  const size_t count = std::min(length, DumpLimit());
  if (!bytes) return wex_DebugPrintf("_wex_debug_DumpPacket: Attempt to dump NIL packet.\n");
  wex_DebugPrintfIntro(
      "WEX: DumpPacket of %s%spacket %p, length %zu bytes, dumping %zu bytes, print offset=%zu:\n",
      Printable(label, ""), label ? " " : "", bytes, length, count, offset);
  const Bytes packet(static_cast<const uint8_t*>(bytes), count);
  for (size_t start = 0; start < count; start += kBytesPerLine) {
    DumpLine(packet.subspan(start, std::min(kBytesPerLine, count - start)), offset + start);
  }
  wex_DebugPrintfFin("%s", "");
}
