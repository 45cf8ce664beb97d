// The passport of a received call. It holds copies of the connection's identities, which are made for the
// first request and handed on to the following ones for as long as nobody takes one out.

#include <span>

#include "core/connections/connection_record.h"

namespace wex {

bool _wex_AddConnectionIdentities(wex_Call& call, wex_Error* err) {
  if (!call.ca_caller) call.ca_caller = wex_CreatePassport(nullptr, err);
  if (!call.ca_caller) return false;
  wex_Passport& caller = *call.ca_caller;
  const std::span originals(Connection::Of(call).passport().identities);
  // A transport may add an identity late, when its handshake ends.
  for (size_t next = caller.inherited; next < originals.size(); ++next) {
    OwnedIdentity copy(wex_CopyIdentity(originals[next], err));
    if (!copy || !wex_AddIdentity(&caller, copy.get(), err)) return false;
    copy.release()->owned_by_passport = true;
    if (caller.identities.size() == next + 1) caller.inherited = next + 1;
  }
  return Succeed(err);
}

void Connection::DropOwnIdentities(wex_Passport& passport) {
  List<wex_Identity*>& identities = passport.identities;
  for (; identities.size() > passport.inherited; identities.pop_back()) {
    if (identities.back()->owned_by_passport) IdentityDeleter()(identities.back());
  }
}

}  // namespace wex
