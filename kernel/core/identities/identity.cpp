// The registry of identity types, and the operations on one identity.
#include "core/identities/passport.h"
#include "core/registry.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// Built on the first call, with the built-in types already in it, so neither a registration nor a
// lookup depends on the order in which static objects are set up.
auto& _wex_IdentityTypeRegistry() {
  static Registry registry(BuiltinIdentityTypes());
  return registry;
}

}  // namespace

void IdentityDeleter::operator()(wex_Identity* identity) const {
  LocalError ignored;
  // wex_FreeIdentity refuses an identity that still bears this flag, and the refusal would go
  // unseen here because the error is dropped.
  identity->owned_by_passport = false;
  wex_FreeIdentity(identity, &ignored);
}

OwnedIdentity NewIdentity(const wex_IdentityType* type, void* data, wex_Error* err) {
  OwnedIdentity identity(New<wex_Identity>(err, type, wex_Boolean{false}, data).release());
  if (!identity) {
    LocalError ignored;
    // The type's own error goes to a local, so that err still tells the caller that the allocation
    // failed.
    type->it_free(data, &ignored);
  }
  return identity;
}

uint32_t CopyIdentityText(std::string_view text, char* buffer, uint32_t size, wex_Error* err) {
  const auto length = static_cast<uint32_t>(text.size());
  // Equality fails too, since the NUL needs a byte: a text of 3 fails with size 3 and returns 4,
  // and fits with size 4. With size 0 nothing is written.
  if (length >= size) {
    Raise(err, kBadParam, bad_param_minor::kBufferSize);
    return length + 1;
  }
  buffer[text.copy(buffer, length)] = '\0';
  Succeed(err);
  return length;
}

uint8_t* PickleRoom(uint64_t length, uint8_t** buffer, uint32_t size, wex_Error* err) {
  // With no buffer given, size is not looked at, and the new block is both stored for the caller
  // and returned.
  if (!*buffer) return *buffer = Allocate<uint8_t>(length, err).release();
  if (size < length) return Raise(err, kBadParam, bad_param_minor::kBufferSize);
  Succeed(err);
  return *buffer;
}

}  // namespace wex

using namespace wex;

wex_Boolean wex_RegisterIdentityType(const wex_IdentityType* type, wex_Error* err) {
  if (!type || !type->it_name) return Raise(err, kBadParam, bad_param_minor::kNull);
  const wex_IdentityType** slot = _wex_IdentityTypeRegistry().SlotFor(type->it_name);
  // A null slot means that the registry is full; a slot that holds null is free for this name.
  // Hence the two tests, in this order.
  if (!slot) {
    WEX_TRACE(
        kTraceAuthentication,
        "wex_RegisterIdentityType:  too many identity types, registration of \"%s\" failed.  Max is %d.\n",
        type->it_name, kRegistrySize);
    return Raise(err, kImpLimit, imp_limit_minor::kIdentityTypes);
  }
  // The name alone decides, so registering the very same type twice fails as well.
  if (*slot) {
    WEX_TRACE(kTraceAuthentication, "wex_RegisterIdentityType:  identity type \"%s\" already registered.\n",
              type->it_name);
    return Raise(err, kBadParam, bad_param_minor::kIdentityTypeRegistered);
  }
  *slot = type;
  WEX_TRACE(kTraceAuthentication, "wex_RegisterIdentityType:  registered identity type \"%s\".\n",
            type->it_name);
  return Succeed(err);
}

const wex_IdentityType* wex_FindIdentityTypeByName(const char* name, wex_Error* err) {
  // An unknown name is no error: the result is null while err reports success.
  Succeed(err);
  const wex_IdentityType** slot = name ? _wex_IdentityTypeRegistry().SlotFor(name) : nullptr;
  return slot ? *slot : nullptr;
}

wex_Identity* wex_CopyIdentity(const wex_Identity* identity, wex_Error* err) {
  if (!identity) return Raise(err, kBadParam, bad_param_minor::kNull);
  void* data = identity->type->it_duplicate(identity->data, err);
  // Null can be good data, as it is for wex_NoIdentity_s, so err and not the pointer tells whether
  // the copy worked.
  return Ok(err) ? NewIdentity(identity->type, data, err).release() : nullptr;
}

wex_Identity* wex_UnpickleIdentity(const wex_IdentityType* type, const uint8_t* bytes, uint32_t length,
                                   wex_Error* err) {
  if (!type) return Raise(err, kBadParam, bad_param_minor::kNull);
  Succeed(err);
  // A type that cannot be unpickled yields null with success, so a caller that sees null must look
  // at err.
  if (!type->it_unpickle) return nullptr;
  void* data = type->it_unpickle(bytes, length, err);
  return Ok(err) ? NewIdentity(type, data, err).release() : nullptr;
}

wex_Boolean wex_FreeIdentity(wex_Identity* identity, wex_Error* err) {
  Succeed(err);
  if (!identity) return true;
  if (identity->owned_by_passport) return Raise(err, kNoPermission);
  // From here the record is deleted even if the type reports a failure, so a false result does not
  // mean that the call can be repeated. The refusal above leaves the identity whole.
  identity->type->it_free(identity->data, err);
  Delete(identity);
  return Ok(err);
}

uint32_t wex_DisplayIdentity(const wex_Identity* identity, char* buffer, uint32_t size, wex_Error* err) {
  if (!identity || !identity->type || !identity->type->it_string_form)
    return Raise(err, kBadParam, bad_param_minor::kNull);
  const uint32_t length = identity->type->it_string_form(identity->data, buffer, size, err);
  // On failure the type may return the size it needs; that is turned into 0 here, and err alone
  // carries the failure.
  return Ok(err) ? length : 0;
}

uint32_t wex_PickleIdentity(const wex_Identity* identity, uint8_t** buffer, uint32_t size, wex_Error* err) {
  if (!identity || !buffer) return Raise(err, kBadParam, bad_param_minor::kNull);
  Succeed(err);
  return identity->type->it_pickle ? identity->type->it_pickle(identity->data, buffer, size, err) : 0;
}
