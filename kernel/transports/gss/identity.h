// The data of a GSS identity. An accepted transport shares one with its connection's passport and with the
// passports of the calls in progress, so that the context lasts until the last of them lets go.
#pragma once

#include <atomic>

#include "transports/gss/library.h"

namespace wex::gss {

// Holds one handle or the other.
struct wex_GSSIdentityInfo {
  gss_ctx_id_t context = nullptr;
  gss_cred_id_t credential = nullptr;
  std::atomic<uint32_t> references = 1;
};

struct ContextReleaser {
  void operator()(wex_GSSIdentityInfo* info) const;
};

// One holder's reference to an info that has a context, or is about to be given one.
using SharedContext = std::unique_ptr<wex_GSSIdentityInfo, ContextReleaser>;

inline SharedContext NewSharedContext(wex_Error* err) {
  return SharedContext(New<wex_GSSIdentityInfo>(err).release());
}

// Lets go. The last holder deletes the context, and may be given a token that tells the peer so.
Status ReleaseContext(SharedContext context, Buffer* token);

// Makes the passport a holder.
bool AddContextIdentity(wex_Passport* passport, const SharedContext& context, wex_Error* err);

// That of the passport's GSS identity, if there is a passport and it has one.
gss_cred_id_t CredentialIn(const wex_Passport* passport);

}  // namespace wex::gss
