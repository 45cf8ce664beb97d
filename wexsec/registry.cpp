#include "registry.h"

#include <mutex>
#include <span>
#include <utility>

#include "debug.h"
#include "entry.h"
#include "oid.h"

namespace wex::sec {
namespace {

constexpr size_t kTableGrowth = 8;

template <class Ops>
struct GssOIDTable {
  struct Entry {
    gss_const_OID oid;
    const Ops* ops;
  };
  std::mutex mutex;
  Entry* entries = nullptr;
  size_t count = 0;
};

constinit GssOIDTable<GssMechanismOps> mechanisms;
constinit GssOIDTable<GssNamespaceOps> name_spaces;

template <class Ops>
bool _wexgss_AddToOIDTable(GssOIDTable<Ops>& table, const Ops* ops) {
  _wexgss_Initialize();
  const std::lock_guard lock(table.mutex);
  const bool full = table.count % kTableGrowth == 0;
  if (full && !_wexgss_Realloc(table.entries, table.count + kTableGrowth)) return false;
  table.entries[table.count++] = {ops->oid, ops};
  return true;
}

// Calls `visit` on each entry in order, with the table locked.
template <class Ops, class Visitor>
void _wexgss_EnumerateOIDTable(GssOIDTable<Ops>& table, Visitor visit) {
  _wexgss_Initialize();
  const std::lock_guard lock(table.mutex);
  for (const auto& entry : std::span(table.entries, table.count)) visit(entry.oid, entry.ops);
}

template <class Ops>
const Ops* _wexgss_FindInOIDTable(GssOIDTable<Ops>& table, gss_const_OID wanted) {
  const Ops* found = nullptr;
  _wexgss_EnumerateOIDTable(table, [&](gss_const_OID oid, const Ops* ops) {
    if (!found && _wexgss_SameOID(oid, wanted)) found = ops;
  });
  return found;
}

}  // namespace

void _wexgss_Initialize() {
  // The initializers come back here as they register, and must not wait for themselves.
  static constinit thread_local bool been_here = false;
  if (std::exchange(been_here, true)) return;

  static constinit std::once_flag once;
  std::call_once(once, [] {
    wexgssmech_nil_initialize();
    wexgssns_rfc822_initialize();
    wexgssns_anonymous_initialize();
  });
}

void wex_gssext_add_scheme_by_name(const GssMechanismOps* ops, const char* name) {
  if (_wexgss_AddToOIDTable(mechanisms, ops)) {
    _wexgss_Debug(kDebugInit, "Added security scheme <%s>.\n", name);
  }
}

void wex_gssext_add_namespace_by_name(const GssNamespaceOps* ops, const char* name) {
  if (_wexgss_AddToOIDTable(name_spaces, ops)) _wexgss_Debug(kDebugInit, "Added namespace <%s>.\n", name);
}

const GssMechanismOps* _wexgss_FindScheme(gss_const_OID oid) {
  return _wexgss_FindInOIDTable(mechanisms, oid);
}

const GssNamespaceOps* _wexgss_FindNamespace(gss_const_OID oid) {
  return _wexgss_FindInOIDTable(name_spaces, oid);
}

}  // namespace wex::sec

using namespace wex::sec;

OM_uint32 gss_indicate_mechs(OM_uint32* minor, gss_OID_set* mechs) {
  if (const OM_uint32 missing = MissingPointer({}, {mechs})) return missing;
  Enter(minor, mechs);
  OwnedOIDSet set = NewOIDSet();
  _wexgss_EnumerateOIDTable(mechanisms, [&set](gss_const_OID oid, const GssMechanismOps* /*ops*/) {
    if (set && !AddToOIDSet(*set, oid)) set.reset();
  });
  *mechs = set.release();
  return *mechs ? GSS_S_COMPLETE : GSS_S_FAILURE;
}
