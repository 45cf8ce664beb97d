// Traces: debug output under a flag of the debug mask, at the cost of one test while the flag is off.
#pragma once

#include <wex/debug.h>

namespace wex {

enum TraceFlag : uint32_t {
  kTraceMalloc = 0x1,
  kTraceLock = 0x2,
  kTracePacket = 0x4,
  kTraceError = 0x8,
  kTraceConnection = 0x10,
  kTraceIncoming = 0x20,
  kTraceExport = 0x40,
  kTraceAuthentication = 0x80,
  kTraceObject = 0x100,
  kTraceSunRpc = 0x200,
  kTraceCall = 0x400,
  kTraceTcp = 0x800,
  kTraceCourier = 0x1000,
  kTraceGc = 0x2000,
  kTraceServer = 0x4000,
  kTraceDceRpc = 0x8000,
  kTraceMainLoop = 0x10000,
  kTraceThread = kTraceMainLoop,
  kTraceIiop = 0x20000,
  kTraceSecurity = 0x40000,
  kTraceSunRpcRm = 0x80000,
  kTraceInmem = 0x100000,
  kTraceBinding = 0x200000,
  kTraceW3mux = 0x400000,
  kTraceW3ng = 0x800000,
  kTraceLsr = 0x1000000,
  kTraceType = 0x2000000,
  kTraceReleaseObj = 0x4000000,
  kTraceJavaRmi = 0x8000000,
  kTraceHttp = 0x10000000,
  kTraceTiming = 0x20000000,
  kTraceZlib = 0x40000000,
};

inline uint32_t DebugMask() { return __atomic_load_n(&wex_DebugLevel, __ATOMIC_RELAXED); }

// Whether any of `flags` is on.
inline bool Tracing(uint32_t flags) { return __builtin_expect((DebugMask() & flags) != 0, 0); }

// Whether all of `flags` are on.
inline bool TracingAll(uint32_t flags) { return __builtin_expect((DebugMask() & flags) == flags, 0); }

// A text that may be absent, as an argument for "%s".
inline const char* Printable(const char* text, const char* absent = "(null)") { return text ? text : absent; }

[[gnu::cold]] void ReadDebugEnvironment();

// Reads WEX_DEBUG and WEX_DEBUG_FILE, unless that was done or a mask was set.
inline void _wex_InitDebugging() {
  if (!__atomic_load_n(&wex_DebuggingInitialized, __ATOMIC_RELAXED)) ReadDebugEnvironment();
}

}  // namespace wex

#define WEX_TRACE(flags, ...) (::wex::Tracing(flags) ? wex_DebugPrintf(__VA_ARGS__) : void())
