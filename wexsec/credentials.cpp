// The entry points on credentials, each forwarded to the mechanism that owns the credential.
#include <mutex>
#include <span>
#include <utility>

#include "debug.h"
#include "entry.h"
#include "handles.h"
#include "oid.h"

namespace wex::sec {
namespace {

// Owns the handles. A mechanism may refuse a release and keep a credential for the life of the process; the
// handle then stays here after its callers have let go, rather than being lost.
class LiveCredentials {
 public:
  // The list takes over the handle, and the caller gets a plain pointer to it. The handle must not
  // be null, since its link is written here.
  gss_cred_id_t Add(Owned<GssCredHandle> handle) {
    const std::lock_guard lock(mutex_);
    handle->next = newest_;
    return newest_ = handle.release();
  }

  // Walks the links rather than the handles, so the newest one needs no special case. The handle
  // must be in the list, as the walk ends nowhere else. It is unlinked before it is freed: of
  // three handles, destroying the middle one makes the first point to the third.
  void Destroy(gss_cred_id_t handle) {
    const std::lock_guard lock(mutex_);
    gss_cred_id_t* link = &newest_;
    while (*link != handle) link = &(*link)->next;
    Delete(std::exchange(*link, handle->next));
  }

 private:
  // Guards the list and its links, not the mechanisms' objects inside the handles.
  std::mutex mutex_;
  gss_cred_id_t newest_ = nullptr;
};

constinit LiveCredentials live_credentials;

// Runs `operation`, and if that succeeds reports `mech` as a new set in the optional `mechs`. The set is made
// first, so that a failure to make it leaves nothing to undo.
template <class Operation>
OM_uint32 ReportingMechanism(const GssMechanismOps& mech, gss_OID_set* mechs, Operation operation) {
  OwnedOIDSet set = mechs ? NewOIDSetOf(mech.oid) : nullptr;
  // A null set is an error only if one was asked for.
  if (mechs && !set) return GSS_S_FAILURE;
  const OM_uint32 major = operation();
  // After a failure the set is still owned here and is freed on return. Supplementary bits alone
  // do not count as an error.
  if (!GSS_ERROR(major)) Store(mechs, set.release());
  return major;
}

}  // namespace
}  // namespace wex::sec

using namespace wex::sec;

OM_uint32 gss_acquire_cred(OM_uint32* minor, gss_name_t desired_name, OM_uint32 time_req,
                           gss_const_OID_set desired_mechs, gss_cred_usage_t usage, gss_cred_id_t* cred,
                           gss_OID_set* actual_mechs, OM_uint32* time_rec) {
  if (const OM_uint32 missing = MissingPointer({}, {cred})) return missing;
  Enter(minor, cred, actual_mechs, time_rec);
  _wexgss_Debug(kDebugCall, "gss_acquire_cred() called.\n");
  // An absent set becomes an empty one. There is no default mechanism, so the loop does not run
  // and the answer is GSS_S_BAD_MECH.
  const gss_OID_set_desc candidates = desired_mechs ? *desired_mechs : gss_OID_set_desc{};

  OM_uint32 major = GSS_S_BAD_MECH;
  // The first mechanism that succeeds ends the search. Otherwise the answer comes from the last
  // known one tried: for an unknown OID, one that fails with GSS_S_NO_CRED and another unknown
  // OID, it is GSS_S_NO_CRED.
  for (const gss_OID_desc& oid : std::span(candidates.elements, candidates.count)) {
    const GssMechanismOps* mech = _wexgss_FindScheme(&oid);
    if (!mech) continue;
    Owned<GssCredHandle> handle = New<GssCredHandle>(mech);
    major = ReportingMechanism(*mech, actual_mechs, [&] {
      if (!handle) return GSS_S_FAILURE;
      return mech->acquire_cred(minor, desired_name, time_req, usage, &handle->object, time_rec);
    });
    // The handle of a failed attempt is freed before the next one starts.
    if (GSS_ERROR(major)) continue;
    *cred = live_credentials.Add(std::move(handle));
    _wexgss_Debug(kDebugCall, "gss_acquire_cred() returning: GSS_S_COMPLETE\n");
    return major;
  }
  if (major != GSS_S_BAD_MECH) return LogFailure("gss_acquire_cred() returning", major);
  _wexgss_Debug(kDebugFailedCall, "gss_acquire_cred() returning GSS_S_BAD_MECH\n");
  return major;
}

OM_uint32 gss_release_cred(OM_uint32* minor, gss_cred_id_t* cred) {
  if (const OM_uint32 missing = MissingPointer({}, {cred})) return missing;
  Enter(minor);
  _wexgss_Debug(kDebugCall, "gss_release_cred() called\n");
  if (*cred) {
    const OM_uint32 major = (*cred)->mech->release_cred(minor, &(*cred)->object);
    // A refused release leaves the caller's handle valid and in the list, so the caller can try
    // again.
    if (GSS_ERROR(major)) return LogFailure("gss_release_cred() returning", major);
    live_credentials.Destroy(std::exchange(*cred, nullptr));
  }
  _wexgss_Debug(kDebugCall, "gss_release_cred() returning GSS_S_COMPLETE\n");
  return GSS_S_COMPLETE;
}

OM_uint32 gss_inquire_cred(OM_uint32* minor, gss_cred_id_t cred, gss_name_t* name, OM_uint32* lifetime,
                           gss_cred_usage_t* usage, gss_OID_set* mechs) {
  Enter(minor, name, lifetime, usage, mechs);
  _wexgss_Debug(kDebugCall, "gss_inquire_cred() called\n");
  // Reads through the credential, so it may run only after the null test below.
  const auto inquire = [&] { return cred->mech->inquire_cred(minor, cred->object, name, lifetime, usage); };
  return LogFailure("gss_inquire_cred() returning",
                    cred ? ReportingMechanism(*cred->mech, mechs, inquire) : GSS_S_NO_CRED);
}

OM_uint32 gss_inquire_cred_by_mech(OM_uint32* minor, gss_cred_id_t cred, gss_const_OID mech_type,
                                   gss_name_t* name, OM_uint32* initiator_lifetime,
                                   OM_uint32* acceptor_lifetime, gss_cred_usage_t* usage) {
  Enter(minor, name, initiator_lifetime, acceptor_lifetime, usage);
  _wexgss_Debug(kDebugCall, "gss_inquire_cred_by_mech() called\n");
  if (!cred) return GSS_S_NO_CRED;
  if (!_wexgss_SameOID(mech_type, cred->mech->oid)) {
    return LogFailure("gss_inquire_cred_by_mech returning", GSS_S_BAD_MECH);
  }

  // The mechanism gets places of its own to write to, as the caller may want neither lifetime, and
  // the roles are needed to split the one lifetime in two.
  OM_uint32 lifetime = 0;
  gss_cred_usage_t roles = GSS_C_BOTH;
  const OM_uint32 major = cred->mech->inquire_cred(minor, cred->object, name, &lifetime, &roles);
  if (GSS_ERROR(major)) return LogFailure("gss_inquire_cred() returning", major);
  // A role the credential lacks gets a lifetime of 0. With a lifetime of 3600, GSS_C_ACCEPT gives
  // 0 here and 3600 below, and GSS_C_BOTH gives 3600 twice.
  Store(initiator_lifetime, roles == GSS_C_ACCEPT ? 0 : lifetime);
  Store(acceptor_lifetime, roles == GSS_C_INITIATE ? 0 : lifetime);
  Store(usage, roles);
  return major;
}
