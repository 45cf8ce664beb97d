// Setting the debug mask, from a number, a list of names or the environment, and the banner that goes with
// it.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

#include "runtime/binding_directory.h"
#include "runtime/text.h"
#include "runtime/trace.h"

constinit uint32_t wex_DebugLevel = 0;
constinit wex_Boolean wex_DebuggingInitialized = false;

namespace wex {
namespace {

struct NamedFlag {
  const char* name;
  uint32_t bits;
};

constexpr uint32_t kTraceAll = UINT32_MAX;
constexpr uint32_t kTraceMost = kTraceAll & ~(kTraceMalloc | kTraceLock | kTraceReleaseObj | kTraceTiming);

constexpr NamedFlag kFlags[] = {{"PACKET", kTracePacket},
                                {"CONNECTION", kTraceConnection},
                                {"INCOMING", kTraceIncoming},
                                {"EXPORT", kTraceExport},
                                {"AUTHENTICATION", kTraceAuthentication},
                                {"OBJECT", kTraceObject},
                                {"SUNRPC", kTraceSunRpc},
                                {"CALL", kTraceCall},
                                {"TCP", kTraceTcp},
                                {"UDP", kTraceTcp},
                                {"XNSSPP", kTraceTcp},
                                {"COURIER", kTraceCourier},
                                {"GC", kTraceGc},
                                {"SERVER", kTraceServer},
                                {"LOCK", kTraceLock},
                                {"DCERPC", kTraceDceRpc},
                                {"MALLOC", kTraceMalloc},
                                {"MAINLOOP", kTraceMainLoop},
                                {"IIOP", kTraceIiop},
                                {"SECURITY", kTraceSecurity},
                                {"ERROR", kTraceError},
                                {"SUNRPCRM", kTraceSunRpcRm},
                                {"INMEM", kTraceInmem},
                                {"BINDING", kTraceBinding},
                                {"W3MUX", kTraceW3mux},
                                {"W3NG", kTraceW3ng},
                                {"THREAD", kTraceThread},
                                {"LSR", kTraceLsr},
                                {"TYPE", kTraceType},
                                {"RELEASEOBJ", kTraceReleaseObj},
                                {"JAVARMI", kTraceJavaRmi},
                                {"HTTP", kTraceHttp},
                                {"TIMING", kTraceTiming},
                                {"ZLIB", kTraceZlib},
                                {"MOST", kTraceMost},
                                {"ALL", kTraceAll}};

// The bits of a flag's name; an unknown one is reported and has none.
uint32_t BitsOfName(std::string_view name) {
  for (const NamedFlag& flag : kFlags) {
    if (EqualIgnoringCase(name, flag.name)) return flag.bits;
  }
  wex_DebugPrintfIntro(
      "wex_SetDebugLevelViaString:  Bad debug option \"%.*s\" specified.  Valid flags are:  ",
      static_cast<int>(name.size()), name.data());
  for (const NamedFlag& flag : kFlags) wex_DebugPrintfCont(" %s", flag.name);
  wex_DebugPrintfFin("\n");
  return 0;
}

uint32_t MaskOfList(std::string_view list) {
  uint32_t mask = 0;
  while (!list.empty()) {
    const std::string_view item = list.substr(0, list.find(':'));
    mask = item.starts_with('-') ? mask & ~BitsOfName(item.substr(1)) : mask | BitsOfName(item);
    list.remove_prefix(std::min(item.size() + 1, list.size()));
  }
  return mask;
}

void PrintBanner() {
  constexpr char kRule[] = "------------------------------------------------------------";
  constexpr int kTypeUidVersion = 1;
  wex_DebugPrintf("WEX version %s, a distributed-object runtime.\n", wex_GetWEXVersion());
  wex_DebugPrintf("%s\n", kRule);
  wex_DebugPrintf("Configuration info: %s-endian, %s, %s, %s, %svariant, size_t=%s,\n",
                  std::endian::native == std::endian::little ? "little" : "big", "not BSD", "POSIX",
                  "POSIX threads", "", "size_t");
  wex_DebugPrintf(
      "  char=%zu%s, short=%zu, int=%zu, long=%zu, void *=%zu, fnptr=%zu,"
      " long long=%zu, long double=%zu, enum=%zu,\n",
      sizeof(char), std::numeric_limits<char>::is_signed ? "s" : "u", sizeof(short), sizeof(int),
      sizeof(long), sizeof(void*), sizeof(void (*)()), sizeof(long long), sizeof(long double),
      sizeof(wex_ErrorType));
  wex_DebugPrintf("  arch=%s, compiler=\"%s\",\n", WEX_PLATFORM, WEX_COMPILER);
  wex_DebugPrintf("  runtime library=\"%s\", auxiliary libraries=\"%s\",\n", "shared", "");
  wex_DebugPrintf("  protocols =%s, transports =%s,\n", " sunrpc courier iiop http w3ng",
                  " inmem tcp udp sunrpcrm secure w3mux");
  wex_DebugPrintf("  type-uid-version=%d, binding via shared files in %s\n", kTypeUidVersion,
                  BindingDirectory().c_str());
  wex_DebugPrintf("%s\n", kRule);
}

void printErrorRaises(wex_ErrorType type, const char* file, int line) {
  wex_DebugPrintf("**** WEX:  Error <%s> raised in %s, line %d\n", wex_GetErrorTypeDetails(type)->name,
                  Printable(file), line);
}

// True for the one caller that is first.
bool MarkInitialized() { return !__atomic_exchange_n(&wex_DebuggingInitialized, true, __ATOMIC_RELAXED); }

}  // namespace

void ReadDebugEnvironment() {
  if (!MarkInitialized()) return;
  if (const char* path = std::getenv("WEX_DEBUG_FILE")) wex_SendDebugOutputToFile(path);
  wex_SetDebugLevelViaString(std::getenv("WEX_DEBUG"));
}

}  // namespace wex

using namespace wex;

const char* wex_GetWEXVersion() { return WEX_VERSION; }

uint32_t wex_SetDebugLevel(uint32_t mask) {
  MarkInitialized();
  const uint32_t previous = DebugMask();
  if (mask != 0 || previous != 0) {
    PrintBanner();
    wex_DebugPrintf("wex_SetDebugLevel:  setting debug mask from 0x%x to 0x%x\n", previous, mask);
  }
  __atomic_store_n(&wex_DebugLevel, mask, __ATOMIC_RELAXED);
  if (mask & kTraceError) {
    wex_DebugPrintf("wex_SetDebugLevel:  noting error raises via <debug:printErrorRaises>\n");
    wex_SetRaiseDebugHook(printErrorRaises);
  }
  return previous;
}

uint32_t wex_SetDebugLevelViaString(const char* text) {
  if (!text) return DebugMask();
  MarkInitialized();  // before the report of a bad name can bring in the environment
  const char* end = nullptr;
  const auto number = static_cast<uint32_t>(_wex_ParseInteger(text, &end));
  return wex_SetDebugLevel(end != text && *end == '\0' ? number : MaskOfList(text));
}
