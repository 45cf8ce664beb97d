// The identity types whose data is nothing, and a text.
#include "core/identities/passport.h"

namespace wex {
namespace {

uint32_t NoText(const void* /*data*/, char* buffer, uint32_t size, wex_Error* err) {
  CopyIdentityText("", buffer, size, err);
  return 0;
}

void* DuplicateNothing(void* /*data*/, wex_Error* err) {
  Succeed(err);
  // Null is the whole of this type's data, and callers learn of success from err.
  return nullptr;
}

void FreeNothing(void* /*data*/, wex_Error* err) { Succeed(err); }

uint32_t PeerText(const void* data, char* buffer, uint32_t size, wex_Error* err) {
  return CopyIdentityText(data ? static_cast<const char*>(data) : "", buffer, size, err);
}

void* DuplicatePeerText(void* data, wex_Error* err) {
  // Each copy gets a text of its own, because FreePeerText frees its text outright, with no count
  // of references.
  return wex_StrdupE(static_cast<const char*>(data), err);
}

void FreePeerText(void* data, wex_Error* err) {
  Free(data);
  Succeed(err);
}

}  // namespace
}  // namespace wex

using namespace wex;

// The two pickling members are left out and so are null: wex_PickleIdentity then returns 0 with
// success for this type and the next.
const wex_IdentityType wex_NoIdentity_s = {"NoIdentity", NoText, DuplicateNothing, FreeNothing};

const wex_IdentityType wex_ConnectionIdentity_s = {"ConnectionIdentity", PeerText, DuplicatePeerText,
                                                   FreePeerText};
