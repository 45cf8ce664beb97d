// Sets of object identifiers. A set owns its members' bytes.
#include <algorithm>
#include <span>
#include <utility>

#include "entry.h"
#include "oid.h"

namespace wex::sec {
namespace {

bool Contains(const gss_OID_set_desc& set, gss_const_OID member) {
  return std::any_of(set.elements, set.elements + set.count,
                     [member](const gss_OID_desc& element) { return _wexgss_SameOID(&element, member); });
}

}  // namespace

OwnedOIDSet NewOIDSet() { return OwnedOIDSet(New<gss_OID_set_desc>().release()); }

OwnedOIDSet NewOIDSetOf(gss_const_OID member) {
  OwnedOIDSet set = NewOIDSet();
  if (!set || !AddToOIDSet(*set, member)) return nullptr;
  return set;
}

bool AddToOIDSet(gss_OID_set_desc& set, gss_const_OID member) {
  if (Contains(set, member)) return true;
  if (!_wexgss_Realloc(set.elements, set.count + 1)) return false;
  gss_buffer_desc copy;
  if (GSS_ERROR(Concatenate({BytesOf(member)}, &copy))) return false;
  set.elements[set.count++] = {static_cast<OM_uint32>(copy.length), copy.value};
  return true;
}

}  // namespace wex::sec

using namespace wex::sec;

OM_uint32 gss_create_empty_oid_set(OM_uint32* /*minor*/, gss_OID_set* set) {
  if (const OM_uint32 missing = MissingPointer({}, {set})) return missing;
  *set = NewOIDSet().release();
  return *set ? GSS_S_COMPLETE : GSS_S_FAILURE;
}

OM_uint32 gss_add_oid_set_member(OM_uint32* /*minor*/, gss_const_OID member, gss_OID_set* set) {
  if (const OM_uint32 missing = MissingPointer({member}, {set})) return missing;
  return *set && AddToOIDSet(**set, member) ? GSS_S_COMPLETE : GSS_S_FAILURE;
}

OM_uint32 gss_test_oid_set_member(OM_uint32* /*minor*/, gss_const_OID member, gss_const_OID_set set,
                                  int* present) {
  if (const OM_uint32 missing = MissingPointer({member}, {present})) return missing;
  *present = set && Contains(*set, member);
  return GSS_S_COMPLETE;
}

OM_uint32 gss_release_oid_set(OM_uint32* /*minor*/, gss_OID_set* set) {
  if (const OM_uint32 missing = MissingPointer({}, {set})) return missing;
  if (!*set) return GSS_S_COMPLETE;
  const Owned<gss_OID_set_desc> released(std::exchange(*set, nullptr));
  for (const gss_OID_desc& member : std::span(released->elements, released->count)) {
    _wexgss_Free(member.elements);
  }
  _wexgss_Free(released->elements);
  return GSS_S_COMPLETE;
}
