// Sun RPC: the messages of ONC RPC version 2, with values in XDR.
#pragma once

#include <wex/protocol.h>

namespace wex {

// The variants with a "c" allow concurrent requests on a connection; a "b" changes only the name.
const wex_Protocol* _wex_sunrpc_Protocol(const char* pinfo, wex_Error* err);
const wex_Protocol* _wex_bsunrpc_Protocol(const char* pinfo, wex_Error* err);
const wex_Protocol* _wex_csunrpc_Protocol(const char* pinfo, wex_Error* err);
const wex_Protocol* _wex_bcsunrpc_Protocol(const char* pinfo, wex_Error* err);

}  // namespace wex
