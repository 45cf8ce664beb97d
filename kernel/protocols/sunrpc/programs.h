// Which Sun RPC program stands for which object type. The caller holds neither wex_prmu nor wex_otmu.
#pragma once

#include "protocols/common/program_registry.h"

namespace wex::sunrpc {

// Both say so, and give null, when there is none.
const Program* GetSunRPCProgramNumberAndVersion(wex_Class* type);
wex_Class* _sunrpc_ClassFromProgramNumber(Program program);

}  // namespace wex::sunrpc
