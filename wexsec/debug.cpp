/*
 * Writes debug messages and packet dumps for the categories that are switched on. GSSDEBUG and
 * GSSDEBUGFILE are read once, at the first test of a category, and later changes to them have no
 * effect. A message holds the stream's lock from its first piece to its flush, and messages may
 * nest, because that lock is recursive. The logging helpers for results return the status they
 * were given, so a caller can log and return in one statement.
 */
#include "debug.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "status.h"

namespace wex::sec {
namespace {

constexpr size_t kMaxDump = 4096;
constexpr size_t kBytesPerRow = 16;
constexpr size_t kBytesPerGroup = 4;
constexpr size_t kByteWidth = 3;
constexpr size_t kGroupWidth = kBytesPerGroup * kByteWidth + 1;

struct Category {
  const char* name;
  uint32_t bits;
};
constexpr Category kCategories[] = {{"PACKET", kDebugPacket}, {"INIT", kDebugInit}, {"PROTO", kDebugProto},
                                    {"ERROR", kDebugError},   {"CALL", kDebugCall}, {"ALL", kDebugAll}};

// Runs while Settings() is still being initialised, so it prints straight to stderr: a Message
// would enter that initialisation again. An unknown name adds no bits, and case matters.
uint32_t CategoryBits(std::string_view name) {
  for (const Category& category : kCategories) {
    if (name == category.name) return category.bits;
  }
  std::fprintf(stderr, "_wexgss_set_GSS_debuglevel(): bad debug option \"%.*s\": valid options are: ",
               static_cast<int>(name.size()), name.data());
  for (const Category& category : kCategories) std::fprintf(stderr, "%s ", category.name);
  std::fputc('\n', stderr);
  return 0;
}

uint32_t _wexgss_set_GSS_debuglevel() {
  const char* setting = std::getenv("GSSDEBUG");
  uint32_t mask = 0;
  for (std::string_view rest = setting ? setting : ""; !rest.empty();) {
    const std::string_view name = rest.substr(0, rest.find(','));
    mask |= CategoryBits(name);
    // Drops the name and its comma. For "CALL,ERROR" that is 5 characters, then min() limits the 6
    // asked for to the 5 that are left.
    rest.remove_prefix(std::min(name.size() + 1, rest.size()));
  }
  return mask;
}

FILE* OpenDebugStream() {
  const char* path = std::getenv("GSSDEBUGFILE");
  if (!path) return stderr;
  // Appends to the file, and the e flag closes it when the process executes another program.
  if (FILE* file = std::fopen(path, "a+e")) return file;
  std::fprintf(stderr, "could not open debug file %s, using stderr...\n", path);
  return stderr;
}

struct DebugSettings {
  uint32_t mask;
  FILE* stream;
  pid_t pid;
};

const DebugSettings& Settings() {
  static const DebugSettings settings{_wexgss_set_GSS_debuglevel(), OpenDebugStream(), getpid()};
  return settings;
}

bool IsOn(uint32_t categories) { return (Settings().mask & categories) != 0; }

// Keeps the pieces of one message together among threads, and flushes them at the end.
class Message {
 public:
  Message() { flockfile(stream); }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  ~Message() {
    // The flush has to come before the unlock, or another thread's message could slip in between.
    std::fflush(stream);
    funlockfile(stream);
  }

  // Initialised before the constructor's body runs, which locks it.
  FILE* const stream = Settings().stream;
};

void DumpRow(FILE* stream, size_t offset, const uint8_t* row, size_t count) {
  std::fprintf(stream, "%6zu:  ", offset);
  for (size_t i = 0; i < count; ++i) {
    std::fprintf(stream, "%02x%s ", row[i], (i + 1) % kBytesPerGroup == 0 ? " " : "");
  }
  const size_t missing = kBytesPerRow - count;
  const size_t padding =
      kGroupWidth * (missing / kBytesPerGroup) + kByteWidth * (missing % kBytesPerGroup) + 1;
  std::fprintf(stream, "%*s", static_cast<int>(padding), "");
  for (size_t i = 0; i < count; ++i) std::fputc(row[i] >= ' ' && row[i] <= '~' ? row[i] : '.', stream);
  std::fputc('\n', stream);
}

void _wexgss_DumpPacket(const uint8_t* bytes, size_t length) {
  if (!IsOn(kDebugPacket)) return;
  const Message message;
  if (length > kMaxDump) {
    std::fprintf(message.stream, "Request to dump packet of %zu bytes, only %zu bytes being dumped.\n",
                 length, kMaxDump);
    length = kMaxDump;
  }
  if (!bytes) {
    std::fputs("attempt to dump NULL packet.\n", message.stream);
    return;
  }
  // The last row may be short: 20 bytes make one row of 16 and one of 4.
  for (size_t offset = 0; offset < length; offset += kBytesPerRow) {
    DumpRow(message.stream, offset, bytes + offset, std::min(kBytesPerRow, length - offset));
  }
}

}  // namespace

void _wexgss_Debug(uint32_t categories, const char* format, ...) {
  if (!IsOn(categories)) return;
  const Message message;
  std::fprintf(message.stream, "GSS (pid %d): ", Settings().pid);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(message.stream, format, arguments);
  va_end(arguments);
}

void LogBuffer(uint32_t categories, const char* title, gss_const_buffer_t buffer) {
  // Passes if either the title or the dump is wanted, and the two calls below test their own
  // category again. With PACKET off and the title's category on, the title appears alone.
  if (!IsOn(categories | kDebugPacket)) return;
  // Holds the lock across both calls, so no other thread's message comes between the title and its
  // dump.
  const Message title_with_dump;
  _wexgss_Debug(categories, "%s\n", title);
  if (buffer) _wexgss_DumpPacket(static_cast<const uint8_t*>(buffer->value), buffer->length);
}

OM_uint32 LogResult(uint32_t categories, const char* lead, OM_uint32 major) {
  _wexgss_Debug(categories, "%s %u (%s)\n", lead, major, _wexgss_StatusText(major));
  return major;
}

OM_uint32 LogFailure(const char* lead, OM_uint32 major) {
  return GSS_ERROR(major) ? LogResult(kDebugFailedCall, lead, major) : major;
}

}  // namespace wex::sec
