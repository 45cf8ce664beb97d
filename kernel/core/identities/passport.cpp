/*
 * Keeps a passport's list of identities to one for each type and settles who frees them. The
 * owned_by_passport flag marks those that the passport must free; the others are merely dropped
 * from the list. Additions look the type up first, and a replacement is a removal followed by an
 * addition. The flag has to be cleared before wex_FreeIdentity, which refuses an identity that
 * bears it.
 */
#include "core/identities/passport.h"

namespace wex {
namespace {

// Frees every identity that the passport owns, whatever fails; the first failure is reported.
bool Empty(wex_Passport& passport, wex_Error* err) {
  Succeed(err);
  for (wex_Identity* identity : passport.identities) {
    if (!identity->owned_by_passport) continue;
    identity->owned_by_passport = false;
    // wex_FreeIdentity begins by setting success, which would wipe out an earlier failure if it
    // were given err directly.
    LocalError step;
    wex_FreeIdentity(identity, &step);
    step.MergeInto(err);
  }
  passport.identities.clear();
  passport.inherited = 0;
  return Ok(err);
}

}  // namespace

bool AddOwnedIdentity(wex_Passport* passport, const wex_IdentityType* type, void* data, wex_Error* err) {
  OwnedIdentity identity = NewIdentity(type, data, err);
  if (!identity || !wex_AddIdentity(passport, identity.get(), err)) return false;
  // Until the addition succeeds, the local owner frees the identity with its data, for instance
  // when the type is already present.
  identity.release()->owned_by_passport = true;
  return true;
}

}  // namespace wex

using namespace wex;

void wex_Passport::Clear() {
  LocalError ignored;
  Empty(*this, &ignored);
}

wex_Passport* wex_CreatePassport(wex_Identity* first, wex_Error* err) {
  OwnedPassport passport = New<wex_Passport>(err);
  if (!passport || (first && !wex_AddIdentity(passport.get(), first, err))) return nullptr;
  return passport.release();
}

wex_Boolean wex_DestroyPassport(wex_Passport* passport, wex_Error* err) {
  const OwnedPassport owner(passport);
  // Emptying here lets a failure reach err; the destructor, which drops errors, then finds the
  // list empty.
  return passport ? Empty(*passport, err) : Succeed(err);
}

wex_Boolean wex_AddIdentity(wex_Passport* passport, wex_Identity* identity, wex_Error* err) {
  if (!passport || !identity) return Raise(err, kBadParam, bad_param_minor::kNull);
  if (wex_FindIdentity(passport, identity->type))
    return Raise(err, kBadParam, bad_param_minor::kDuplicateIdentity);
  passport->identities.push_back(identity);
  return Succeed(err);
}

wex_Identity* wex_FindIdentity(const wex_Passport* passport, const wex_IdentityType* type) {
  if (!passport) return nullptr;
  for (wex_Identity* identity : passport->identities) {
    // Types are compared by address, not by name as in the registry.
    if (identity->type == type) return identity;
  }
  return nullptr;
}

wex_Identity* wex_RemoveIdentity(wex_Passport* passport, const wex_IdentityType* type, wex_Error* err) {
  Succeed(err);
  wex_Identity* identity = wex_FindIdentity(passport, type);
  if (!identity) return nullptr;
  std::erase(passport->identities, identity);
  // The count covers entries from the front, and a removal may shift them, so it starts again from
  // none.
  passport->inherited = 0;
  return identity;
}

wex_Boolean wex_ReplaceIdentity(wex_Passport* passport, wex_Identity* identity, wex_Error* err) {
  if (!identity) return Raise(err, kBadParam, bad_param_minor::kNull);
  wex_Identity* displaced = wex_RemoveIdentity(passport, identity->type, err);
  // The removal leaves the flag as it was, so it still tells who owns the old identity. Replacing
  // an identity with itself must not free it, as it is added again below.
  if (displaced && displaced != identity && displaced->owned_by_passport) {
    displaced->owned_by_passport = false;
    if (!wex_FreeIdentity(displaced, err)) return false;
  }
  return wex_AddIdentity(passport, identity, err);
}
