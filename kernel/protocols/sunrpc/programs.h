// Which Sun RPC program stands for which object type. The caller holds neither wex_prmu nor wex_otmu.
#pragma once

#include "protocols/common/program_registry.h"

namespace wex::sunrpc {

// Both say so, and give null, when there is none.
const Program* GetSunRPCProgramNumberAndVersion(wex_Class* type);
wex_Class* _sunrpc_ClassFromProgramNumber(Program program);
// Whether the number is one that earlier releases gave the kernel's types; each request for it is told about.
bool IsOldKernelProgram(uint32_t number);

}  // namespace wex::sunrpc
