// The credentials and the verifier that follow the header of a Sun RPC request.
#pragma once

#include <wex/call.h>

namespace wex::sunrpc {

enum AuthFlavour : uint32_t { kAuthNull = 0, kAuthUnix = 1, kAuthPickledIdentity = 300002 };

// Chooses among the identities of the call's passport, as <wex/sunrpc.h> describes.
bool WriteCredentialsAndVerifier(wex_Call* call, wex_Error* err);

// Adds the identity, if there is one of a known type, to the call's passport.
bool ReadCredentialsAndVerifier(wex_Call* call, wex_Error* err);

// A verifier, of a request or of a reply, is never looked at. `length` receives the size of its body.
bool SkipVerifier(wex_Call* call, uint32_t* length, wex_Error* err);

}  // namespace wex::sunrpc
