/*
 * Maps object types to Sun RPC program and version pairs and back, through one registry. A type
 * without singleton information shares the kernel's program and is told apart by a version
 * computed from its id. Old kernel numbers are translated before the lookup by program.
 */
#include "protocols/sunrpc/programs.h"

#include <wex/hash.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace wex::sunrpc {
namespace {

// Every type that names no program of its own is a version of this one.
constexpr uint32_t kKernelProgram = 0x61A79;
// What earlier releases used in its place.
constexpr uint32_t kOldKernelPrograms[] = {0x61A78, 0x31000400};

constexpr std::string_view kSingletonPrefix = "sunrpc_2_";

std::optional<Program> _sunrpc_SunRPCInformationForClass(const wex_Class& type) {
  // Both sides derive the version from the id, so changing the id changes the version that
  // requests must carry.
  if (!type.singleton) return Program{kKernelProgram, wex_CRC32(type.unique_id, std::strlen(type.unique_id))};
  if (std::string_view(type.singleton).starts_with(kSingletonPrefix)) {
    // Text that has the prefix but does not parse falls through to the message below.
    if (const auto program = ParseProgram(type.singleton + kSingletonPrefix.size())) return program;
  }
  wex_DebugPrintf(
      "(WEX:sunrpc)  Couldn't determine Sun RPC program number for WEX class \"%s\", given native Sun RPC "
      "info \"%s\".\n",
      type.name, type.singleton);
  return std::nullopt;
}

constinit ProgramRegistry registry("SunRPC", _sunrpc_SunRPCInformationForClass, TypeCache::kSunRpc,
                                   kTraceSunRpc);

// Replaces the number alone, so 0x61A78 with version 7 is looked up as 0x61A79 with version 7.
uint32_t CurrentNumber(uint32_t number) {
  if (!IsOldKernelProgram(number)) return number;
  wex_DebugPrintf(
      "The specified Sun RPC program number of 0x%x indicates that you are communicating\n"
      "with an old WEX client, pre-%s.  You should update that service to WEX %s.\n",
      number, wex_GetWEXVersion(), wex_GetWEXVersion());
  return kKernelProgram;
}

}  // namespace

bool IsOldKernelProgram(uint32_t number) { return std::ranges::count(kOldKernelPrograms, number) != 0; }

const Program* GetSunRPCProgramNumberAndVersion(wex_Class* type) {
  const Program* program = registry.ProgramOf(type);
  if (!program) {
    wex_DebugPrintf(
        "WEX: (GetSunRPCProgramNumberAndVersion):  Can't get program number information for class \"%s\".\n",
        type->name);
  }
  return program;
}

wex_Class* _sunrpc_ClassFromProgramNumber(Program program) {
  wex_Class* type = registry.TypeOf({CurrentNumber(program.number), program.version});
  if (!type) {
    // Reports the number as received, not the translated one.
    wex_DebugPrintf(
        "(WEX:_sunrpc_ClassFromProgramNumber):  Couldn't find class for program number 0x%x, version %u\n",
        program.number, program.version);
  }
  return type;
}

}  // namespace wex::sunrpc
