// The credentials and the verifier that follow the header of a Sun RPC request.
#pragma once

#include <wex/call.h>

#include "protocols/common/transport_stream.h"
#include "runtime/trace.h"

namespace wex::sunrpc {

enum AuthFlavour : uint32_t { kAuthNull = 0, kAuthUnix = 1, kAuthPickledIdentity = 300002 };

// Chooses among the identities of the call's passport, as <wex/sunrpc.h> describes.
bool WriteCredentialsAndVerifier(wex_Call* call, wex_Error* err);

// Adds the identity, if there is one of a known type, to the call's passport.
bool ReadCredentialsAndVerifierByField(wex_Call* call, wex_Error* err);

// Most requests carry no identity: a flavour of none, and both bodies empty. Where the buffer holds those
// four words they are passed over in place; anything else, or a trace of it, is read field by field.
inline bool ReadCredentialsAndVerifier(wex_Call* call, wex_Error* err) {
  constexpr uint32_t kWord = sizeof(uint32_t);
  const uint8_t* words = PeekBuffered(call, 4 * kWord);
  if (!words || Tracing(kTraceAuthentication)) return ReadCredentialsAndVerifierByField(call, err);
  const uint32_t flavour = LoadBig<uint32_t>(words);
  const uint32_t body_size = LoadBig<uint32_t>(words + kWord);
  const uint32_t verifier_size = LoadBig<uint32_t>(words + size_t{3} * kWord);
  if (flavour == kAuthUnix || flavour == kAuthPickledIdentity || body_size != 0 || verifier_size != 0)
    return ReadCredentialsAndVerifierByField(call, err);
  ConsumeBuffered(call, 4 * kWord);
  return Succeed(err);
}

// A verifier, of a request or of a reply, is never looked at. `length` receives the size of its body.
bool SkipVerifier(wex_Call* call, uint32_t* length, wex_Error* err);

}  // namespace wex::sunrpc
