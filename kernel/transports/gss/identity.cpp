/*
 * Lets a GSS context or credential serve as an identity in a passport. The functions in
 * wex_GSSIdentity_s print, share and free the data, and the address of that table marks an
 * identity as being of this kind. Printing and decoding both go through Inquire, which asks the
 * library afresh and fills a Facts whose names release themselves. A duplicate is one more
 * reference to the same info, not a copy. Whoever drops the last reference gives the handle back,
 * through ReleaseCredential or ReleaseContext.
 */
#include "transports/gss/identity.h"

#include <wex/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/identities/passport.h"
#include "runtime/text.h"
#include "transports/gss/principals.h"

namespace wex::gss {
namespace {

// What the library tells of a context, or of a credential, which has only a name and a lifetime.
struct Facts {
  Name name;
  Name target;
  OM_uint32 lifetime = 0;
  // A credential leaves this null and the flags 0, so look at the mechanism only when the info has
  // a context.
  gss_OID mechanism = nullptr;
  OM_uint32 flags = 0;
};

// Without a mechanism the library gives one lifetime for the credential as a whole. With one it
// gives separate lifetimes for initiating and accepting, of which a single one must be chosen.
Status InquireCredential(gss_cred_id_t credential, gss_const_OID mechanism, Facts& facts) {
  if (!mechanism) {
    return Invoke(gss_inquire_cred, credential, facts.name.address(), &facts.lifetime, nullptr, nullptr);
  }
  OM_uint32 accepting_lifetime = 0;
  gss_cred_usage_t usage = GSS_C_BOTH;
  const Status status = Invoke(gss_inquire_cred_by_mech, credential, mechanism, facts.name.address(),
                               &facts.lifetime, &accepting_lifetime, &usage);
  // The initiating lifetime is already in place and stands for a credential of both uses. One that
  // can only accept takes the accepting lifetime instead.
  if (usage == GSS_C_ACCEPT) facts.lifetime = accepting_lifetime;
  return status;
}

// `mechanism` is optional, and matters to a credential only. A failure is traced under the name `caller`.
bool Inquire(const wex_GSSIdentityInfo* info, gss_const_OID mechanism, const char* caller, Facts& facts,
             wex_Error* err) {
  if (!info) return Raise(err, kBadParam, bad_param_minor::kNull);
  // True when both handles are set or neither is. The second case includes an info whose handshake
  // has not yet produced a context.
  if (!info->context == !info->credential) return Raise(err, kInternal, internal_minor::kBroken);
  const Status status =
      info->context ? Invoke(gss_inquire_context, info->context, facts.name.address(), facts.target.address(),
                             &facts.lifetime, &facts.mechanism, &facts.flags, nullptr, nullptr)
                    : InquireCredential(info->credential, mechanism, facts);
  if (!status.failed()) return Succeed(err);
  const String call = Format("%s:  gss_inquire_%s()", caller, info->context ? "context" : "cred_by_mech");
  return Check(status, call.c_str(), err);
}

// Turns a lifetime in seconds from now into a point in time; an indefinite one gives the zero
// time.
wex_FineTime ExpiryAfter(OM_uint32 lifetime) {
  if (lifetime == GSS_C_INDEFINITE) return {};
  const wex_FineTime now = wex_FineTime_Now();
  // The sum is made in 64 bits and then capped, so a long lifetime cannot wrap into the past:
  // 1,800,000,000 + 400,000,000 exceeds INT32_MAX and becomes 2,147,483,647.
  return {static_cast<int32_t>(std::min<int64_t>(int64_t{now.ft_s} + lifetime, INT32_MAX)), now.ft_t};
}

// The size that is asked of the caller counts the format's conversions as well, so it is a few bytes
// generous.
uint32_t RefuseBuffer(size_t needed, wex_Error* err) {
  // The result is then a size and not a count of characters written, and the error in `err` is
  // what tells the two apart. Other failures to print return 0.
  Raise(err, kBadParam, bad_param_minor::kBufferSize);
  return static_cast<uint32_t>(needed);
}

uint32_t PrintCredential(const char* name, const String& lifetime, char* buffer, uint32_t size,
                         wex_Error* err) {
  static constexpr char kFormat[] = "<GSS credential:name=%s;lifetime=%s>";
  // The four bytes of the two "%s" leave room for the final NUL. With a name of 10 characters and
  // "indefinite", 36 + 10 + 10 = 56 bytes are asked for and 53 are used.
  const size_t needed = std::strlen(kFormat) + std::strlen(name) + lifetime.size();
  if (size < needed) return RefuseBuffer(needed, err);
  return std::snprintf(buffer, size, kFormat, name, lifetime.c_str());
}

uint32_t PrintContext(const Facts& facts, const char* source, const String& lifetime, char* buffer,
                      uint32_t size, wex_Error* err) {
  static constexpr char kFormat[] = "<GSS context:scheme=%*.*s;src=%s;targ=%s;lifetime=%s>";
  const OwnedString target = NameTToString(facts.target.get(), err);
  if (!target) return 0;
  Buffer scheme;
  if (const Status status = Invoke(gss_oid_to_str, facts.mechanism, &scheme); status.failed()) {
    return _gss_RaiseGSSError(status, err);
  }
  const size_t needed = std::strlen(kFormat) + scheme.length + std::strlen(source) +
                        std::strlen(target.get()) + lifetime.size();
  if (size < needed) return RefuseBuffer(needed, err);
  // Serves as both width and precision, so snprintf reads no further than the buffer's length and
  // needs no NUL at its end.
  const auto width = static_cast<int>(scheme.length);
  return std::snprintf(buffer, size, kFormat, width, width, scheme.text().data(), source, target.get(),
                       lifetime.c_str());
}

uint32_t wex_GSSIdentity_StringForm(const void* data, char* buffer, uint32_t size, wex_Error* err) {
  const auto* info = static_cast<const wex_GSSIdentityInfo*>(data);
  Facts facts;
  if (!Inquire(info, nullptr, "(wex_GSSIdentity_StringForm)", facts, err)) return 0;
  const OwnedString name = NameTToString(facts.name.get(), err);
  if (!name) return 0;
  const String lifetime = facts.lifetime == GSS_C_INDEFINITE ? "indefinite" : Format("%u", facts.lifetime);
  return info->context ? PrintContext(facts, name.get(), lifetime, buffer, size, err)
                       : PrintCredential(name.get(), lifetime, buffer, size, err);
}

void* wex_GSSIdentity_DuplicateData(void* data, wex_Error* err) {
  if (!data) return Raise(err, kBadParam, bad_param_minor::kNull);
  // The same pointer goes back to the caller, so each duplicate must be freed once, like the
  // first.
  ++static_cast<wex_GSSIdentityInfo*>(data)->references;
  Succeed(err);
  return data;
}

// A credential that the library will not take back keeps its info, and the last reference to that.
Status ReleaseCredential(wex_GSSIdentityInfo* info) {
  // Holders may let go on different threads. The count is atomic, so just one of them sees it
  // reach 0 and goes on to the release.
  if (--info->references > 0) return {};
  const Status status = Invoke(gss_release_cred, &info->credential);
  if (status.failed()) {
    // Undoes the decrement, so that another free of the same data reaches 0 again and retries the
    // release.
    info->references = 1;
  } else {
    Delete(info);
  }
  return status;
}

void wex_GSSIdentity_FreeData(void* data, wex_Error* err) {
  auto* info = static_cast<wex_GSSIdentityInfo*>(data);
  Succeed(err);
  if (!info) return;
  // An info with neither handle takes the context's way out, where having no context counts as
  // success.
  const Status status =
      info->credential ? ReleaseCredential(info) : ReleaseContext(SharedContext(info), nullptr);
  if (status.failed()) _gss_RaiseGSSError(status, err);
}

}  // namespace

void ContextReleaser::operator()(wex_GSSIdentityInfo* info) const {
  // ReleaseContext empties the new pointer with release() before it does anything else, so this
  // deleter is not entered a second time for the same reference.
  ReleaseContext(SharedContext(info), nullptr);
}

// The token is left untouched unless this was the last reference, so a caller should pass an empty
// one and test its length afterwards.
Status ReleaseContext(SharedContext context, Buffer* token) {
  wex_GSSIdentityInfo* info = context.release();
  if (--info->references > 0) return {};
  // Frees the info on return, whether or not the library reports a failure in deleting the
  // context.
  const Owned<wex_GSSIdentityInfo> last(info);
  const Status status = Invoke(gss_delete_sec_context, &last->context, token);
  // A handshake that never got as far as a context leaves nothing to delete, which is no error
  // here.
  return status.major == GSS_S_NO_CONTEXT ? Status{} : status;
}

bool AddContextIdentity(wex_Passport* passport, const SharedContext& context, wex_Error* err) {
  // This is the passport's own reference; the one in `context` stays with the caller.
  // wex_GSSIdentity_FreeData gives it back.
  ++context->references;
  return AddOwnedIdentity(passport, &wex_GSSIdentity_s, context.get(), err);
}

// Also null if the identity stands for a context. No reference is added, so the handle is good
// only as long as the identity keeps its info.
gss_cred_id_t CredentialIn(const wex_Passport* passport) {
  const wex_Identity* identity = wex_FindIdentity(passport, &wex_GSSIdentity_s);
  const auto* info = identity ? static_cast<const wex_GSSIdentityInfo*>(identity->data) : nullptr;
  return info ? info->credential : nullptr;
}

}  // namespace wex::gss

using namespace wex;
using namespace wex::gss;

constinit const wex_IdentityType wex_GSSIdentity_s = {
    .it_name = "GSSIdentity",
    .it_string_form = wex_GSSIdentity_StringForm,
    .it_duplicate = wex_GSSIdentity_DuplicateData,
    .it_free = wex_GSSIdentity_FreeData,
};

// The credential goes in last, so that a failure leaves it the caller's.
wex_Identity* wex_AcquireGSSIdentity(gss_cred_id_t credential, wex_Error* err) {
  wex_GSSIdentityInfo* info = New<wex_GSSIdentityInfo>(err).release();
  OwnedIdentity identity = info ? NewIdentity(&wex_GSSIdentity_s, info, err) : nullptr;
  if (identity) info->credential = credential;
  return identity.release();
}

wex_Boolean wex_DecodeGSSIdentity(const wex_Identity* identity, gss_name_t* name, wex_FineTime* expiry,
                                  gss_const_OID mechanism, wex_Boolean* local, OM_uint32* flags,
                                  wex_Error* err) {
  if (!identity) return Raise(err, kBadParam, bad_param_minor::kNull);
  if (identity->type != &wex_GSSIdentity_s) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  const auto* info = static_cast<const wex_GSSIdentityInfo*>(identity->data);
  Facts facts;
  if (!Inquire(info, mechanism, "wex_DecodeGSSIdentity", facts, err)) return false;
  // Compares contents, since equal OIDs may lie at different addresses. Inquire has already marked
  // `err` as a success, so false without an error means that the context uses another mechanism.
  if (info->context && mechanism && !std::ranges::equal(BytesOf(*mechanism), BytesOf(*facts.mechanism))) {
    return false;
  }
  // The name passes to the caller, who must release it. If it was not asked for, `facts` releases
  // it.
  if (name) *name = facts.name.Release();
  if (expiry) *expiry = ExpiryAfter(facts.lifetime);
  // A credential is this process's own, while a context speaks for its peer.
  if (local) *local = info->credential != nullptr;
  if (flags) *flags = facts.flags;
  return true;
}
