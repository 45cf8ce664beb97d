// The tables of mechanisms and of name spaces, keyed by OID. They only grow, and the first entry for an OID
// is the one that answers.
#pragma once

#include "ops.h"

namespace wex::sec {

// Registers the built-in providers, once. No thread returns from here before that is complete, except the
// one that is doing it.
void _wexgss_Initialize();

// `name` is for the debug output only.
void wex_gssext_add_scheme_by_name(const GssMechanismOps* ops, const char* name);
void wex_gssext_add_namespace_by_name(const GssNamespaceOps* ops, const char* name);

// Null for an unknown or absent OID.
const GssMechanismOps* _wexgss_FindScheme(gss_const_OID oid);
const GssNamespaceOps* _wexgss_FindNamespace(gss_const_OID oid);

}  // namespace wex::sec
