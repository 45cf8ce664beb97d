// The one place that names every built-in protocol, transport, reference scheme and identity type.
#include "core/builtins.h"

#include <wex/gss.h>
#include <wex/sunrpc.h>
#include <wex/w3mux.h>

#include "core/objects/object.h"
#include "core/objects/reference.h"
#include "core/objects/root_methods.h"
#include "protocols/courier/courier.h"
#include "protocols/iiop/iiop.h"
#include "protocols/iiop/object_key.h"
#include "protocols/sunrpc/sunrpc.h"
#include "transports/creators.h"
#include "web/http/http.h"
#include "web/w3ng/w3ng.h"

namespace wex {
namespace {

// Each entry pairs a protocol's name with the procedure that creates it. The registry starts with
// the entries in this order.
constexpr Named<wex_ProtocolCreatorProc> kProtocols[] = {
    {"sunrpc", _wex_sunrpc_Protocol},   {"bsunrpc", _wex_bsunrpc_Protocol},
    {"csunrpc", _wex_csunrpc_Protocol}, {"bcsunrpc", _wex_bcsunrpc_Protocol},
    {"courier", _wex_courier_Protocol}, {"iiop", _wex_IIOP_Protocol},
    {"siiop", _wex_SIIOP_Protocol},     {"w3ng", _wex_w3ng_Protocol},
    {"http", _wex_http_Protocol},
};

// An entry may have a null procedure, as "udp" does, so whoever walks this table must test the
// procedure before calling it.
constexpr Named<wex_TransportCreatorProc> kTransports[] = {
    {"udp", nullptr},  // the name is reserved; a runtime may replace the entry
    {"tcp", _wex_tcp_TransportCreator},
    {"sunrpcrm", _wex_sunrpcrm_TransportCreator},
    {"w3mux", _wex_w3mux_TransportCreator},
    {"gss", _wex_gss_TransportCreator},
    {"inmem", _wex_inmem_TransportCreator},
};

// Several names may share one parser: "wex" and "wexsbh" both lead to Parse_WEX_SBH, and "IOR" and
// "ior" to the same SchemeParser instance. A change to one of those parsers therefore affects both
// spellings.
constexpr Named<wex_SBHParser> kSchemes[] = {
    {"wex", Parse_WEX_SBH},
    {"wexsbh", Parse_WEX_SBH},
    {"IOR", SchemeParser<_wex_IIOP_ParseIOR>},
    {"ior", SchemeParser<_wex_IIOP_ParseIOR>},
    {"IOR2", SchemeParser<_wex_IIOP_ParseIOR2>},
    {"iiop", SchemeParser<_wex_IIOP_ParseIIOPURL>},
    {"iioploc", SchemeParser<_wex_IIOP_ParseIIOPLoc>},
    {"iiopname", SchemeParser<_wex_IIOP_ParseIIOPName>},
    {"w3ng", _wex_w3ng_ParseSBH},
    {"http", _http_parse_sbh},
};

// These are plain pointers rather than Named pairs, so an entry carries no separate name here.
constexpr const wex_IdentityType* kIdentityTypes[] = {
    &wex_NoIdentity_s,
    &wex_ConnectionIdentity_s,
    &wex_GSSIdentity_s,
    &wex_SunRPCAuthUnixIdentity_s,
    &wex_w3muxEndpointIdentity_s,
};

}  // namespace

// The four spans view constant arrays of static storage, so they stay valid for the whole run and
// need no freeing. Their lengths come from the arrays, so a new entry needs no count changed.
std::span<const Named<wex_ProtocolCreatorProc>> BuiltinProtocols() { return kProtocols; }
std::span<const Named<wex_TransportCreatorProc>> BuiltinTransports() { return kTransports; }
std::span<const Named<wex_SBHParser>> BuiltinSchemes() { return kSchemes; }
std::span<const wex_IdentityType* const> BuiltinIdentityTypes() { return kIdentityTypes; }

// The handle is tested before the type: a surrogate with a foreign handle is asked over IIOP even
// if its static type descends from the w3ng root. What neither test catches goes to the general
// query. Clearing `err` first lets a caller tell a null that means "unknown" from one that comes
// with a failure.
wex_Class* DiscoverType(wex_Object* surrogate, wex_Class* static_type, wex_Error* err) {
  Succeed(err);
  if (IsForeignHandle(surrogate->instance_handle.get())) return _wex_IIOP_FindClassViaRPC(surrogate, err);
  if (DescendsFromW3ngRoot(static_type)) return _wex_w3ng_FindClassViaRPC(surrogate, err);
  return _wex_FindClassViaRPC(surrogate, err);
}

}  // namespace wex
