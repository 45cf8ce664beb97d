// The texts by which the kernel knows mechanisms, name spaces and principals.
#pragma once

#include "transports/gss/library.h"

namespace wex::gss {

// The most characters that stand for a mechanism or a name space.
inline constexpr size_t kMaxOidText = 99;

struct OidReleaser {
  void operator()(gss_OID oid) const;

  bool from_table = false;  // and so not the library's to release
};
using Oid = std::unique_ptr<gss_OID_desc, OidReleaser>;

// The mechanism with that name or dotted OID; null if the text is neither.
Oid figureScheme(std::string_view text);

// Between "<name space>:<name>" and the library's names. `name` stays the caller's.
Name StringToNameT(const char* principal, wex_Error* err);
OwnedString NameTToString(gss_name_t name, wex_Error* err);

}  // namespace wex::gss
