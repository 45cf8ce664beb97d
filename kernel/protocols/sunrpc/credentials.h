// The credentials and the verifier that follow the header of a Sun RPC request.
#pragma once

#include <wex/call.h>

#include "protocols/common/at_once.h"
#include "protocols/common/transport_stream.h"

namespace wex::sunrpc {

enum AuthFlavour : uint32_t { kAuthNull = 0, kAuthUnix = 1, kAuthPickledIdentity = 300002 };

// Null credentials, or the null verifier: a flavour of none and an empty body.
inline auto NullAuth() { return PackFields(uint32_t{kAuthNull}, 0U); }

// A call without a passport sends null credentials and the null verifier, the same words on every request.
inline bool SendsNullCredentials(const wex_Call& call) { return call.ca_caller == nullptr; }

// Chooses among the identities of the call's passport, as <wex/sunrpc.h> describes.
bool WriteCredentialsAndVerifier(wex_Call* call, wex_Error* err);

// Reads the body of credentials that name an identity, and adds that to the call's passport.
using IdentityReader = bool (*)(wex_Call* call, wex_Error* err);
bool ReadUnixCredentials(wex_Call* call, wex_Error* err);
bool ReadPickledCredentials(wex_Call* call, wex_Error* err);

// The reader of a flavour's identity; null for a flavour whose credentials are passed over.
constexpr IdentityReader ReaderOf(uint32_t flavour) {
  switch (flavour) {
    case kAuthUnix: return ReadUnixCredentials;
    case kAuthPickledIdentity: return ReadPickledCredentials;
    default: return nullptr;
  }
}

// Adds the identity, if there is one of a known type, to the call's passport.
bool ReadCredentialsAndVerifierSlowly(wex_Call* call, wex_Error* err);

// Most requests carry no identity: a flavour that names none, and both bodies empty. Where the buffer holds
// those four words this passes over them; otherwise it reads nothing.
inline bool SkipCredentialsAndVerifierAtOnce(wex_Call* call) {
  constexpr uint32_t kWord = sizeof(uint32_t);
  const uint8_t* words = PeekBuffered(call, 4 * kWord);
  if (!words || ReaderOf(LoadBig<uint32_t>(words)) || LoadBig<uint32_t>(words + kWord) != 0 ||
      LoadBig<uint32_t>(words + size_t{3} * kWord) != 0)
    return false;
  ConsumeBuffered(call, 4 * kWord);
  return true;
}

inline bool ReadCredentialsAndVerifier(wex_Call* call, wex_Error* err) {
  if (MessagesAtOnce() && SkipCredentialsAndVerifierAtOnce(call)) return Succeed(err);
  return ReadCredentialsAndVerifierSlowly(call, err);
}

// A verifier, of a request or of a reply, is never looked at. `length` receives the size of its body.
bool SkipVerifier(wex_Call* call, uint32_t* length, wex_Error* err);

}  // namespace wex::sunrpc
