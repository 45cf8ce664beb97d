// Comparing object identifiers, and the sets of them that the library makes.
#pragma once

#include <wex/gssapi.h>

#include <memory>

#include "buffer.h"

namespace wex::sec {

// An absent OID equals nothing.
inline bool _wexgss_SameOID(gss_const_OID first, gss_const_OID second) {
  return first && second && BytesOf(first) == BytesOf(second);
}

struct OIDSetReleaser {
  void operator()(gss_OID_set set) const { gss_release_oid_set(nullptr, &set); }
};
using OwnedOIDSet = std::unique_ptr<gss_OID_set_desc, OIDSetReleaser>;

// Both are null when memory runs out.
OwnedOIDSet NewOIDSet();
OwnedOIDSet NewOIDSetOf(gss_const_OID member);

[[nodiscard]] bool AddToOIDSet(gss_OID_set_desc& set, gss_const_OID member);

}  // namespace wex::sec
