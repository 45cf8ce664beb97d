// The library's debug output, chosen by GSSDEBUG and directed by GSSDEBUGFILE, both read at the first use.
#pragma once

#include <wex/gssapi.h>

namespace wex::sec {

// A message is printed when any of its categories is on.
inline constexpr uint32_t kDebugPacket = 0x01;
inline constexpr uint32_t kDebugInit = 0x02;
inline constexpr uint32_t kDebugProto = 0x08;
inline constexpr uint32_t kDebugError = 0x10;
inline constexpr uint32_t kDebugCall = 0x20;
inline constexpr uint32_t kDebugAll = 0xFFFF;
inline constexpr uint32_t kDebugFailedCall = kDebugError | kDebugCall;

void _wexgss_Debug(uint32_t categories, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A line of `title`, then a hex dump if PACKET is on.
void LogBuffer(uint32_t categories, const char* title, gss_const_buffer_t buffer);

// A line of `lead` and the status, as a number and in words. Both return `major`; the second is silent about
// a success.
OM_uint32 LogResult(uint32_t categories, const char* lead, OM_uint32 major);
OM_uint32 LogFailure(const char* lead, OM_uint32 major);

}  // namespace wex::sec
