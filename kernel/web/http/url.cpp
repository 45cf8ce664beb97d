/*
 * Translates between http URLs and the contact info through which a server is reached. A URL is
 * cut into views of its text, from which the parts of a reference are built: the protocol part
 * names the origin, while the TCP part leads to the proxy if a usable one is set. The other
 * direction takes an object's handle apart and rebuilds a URL from its origin and instance handle.
 * An object that has no http address gives null, which need not be an error.
 */
#include "web/http/url.h"

#include <wex/http.h>

#include <cstdlib>

#include "core/objects/object.h"
#include "runtime/text.h"
#include "web/http/http.h"
#include "web/http/syntax.h"

namespace wex::http {
namespace {

constexpr std::string_view kUrlPrefix = "http://";
constexpr std::string_view kTcpPrefix = "tcp_";
constexpr uint16_t kDefaultPort = 80;
constexpr size_t kLongestProxyHost = 1023;

// A host goes into contact info as it stands, so it must hold none of the marks of that.
bool IsHost(std::string_view host) { return IsToken(host) && !ContainsAny(host, "_@=;%"); }

// "host" or "host:port".
std::optional<Address> ParseAddress(std::string_view text, std::optional<uint16_t> port) {
  const std::string_view host = TakeUntil(text, ":");
  // A port in the text replaces the default. One that is empty or does not fit 16 bits, as in "h:"
  // or "h:99999", fails the whole address instead of falling back.
  if (TakePrefix(text, ":")) port = ParseNumber<uint16_t>(Before(text, kParameterMarks));
  if (!IsHost(host) || !port) return std::nullopt;
  return Address{host, *port};
}

const char* ProxySetting() { return std::getenv("WEX_HTTP_PROXY_INFO"); }

// Every host is reached through the proxy, if there is one. Its name points into the environment.
std::optional<Address> _http_proxy_for_host() {
  const char* setting = ProxySetting();
  // There is no default port here: "p:8080" is used, while "p" alone counts as no proxy.
  const std::optional<Address> proxy = setting ? ParseAddress(setting, std::nullopt) : std::nullopt;
  return proxy && proxy->host.size() <= kLongestProxyHost ? proxy : std::nullopt;
}

// The transport layers that a URL asks for above TCP.
std::optional<std::string_view> ExtraLayers(std::string_view parameters) {
  constexpr std::string_view kParameter = ";wex_extra_tinfo=";
  const size_t at = parameters.find(kParameter);
  if (at == std::string_view::npos) return std::nullopt;
  return Before(parameters.substr(at + kParameter.size()), kParameterMarks);
}

// As infos and server ids spell it.
String InfoText(Address address) { return String(address.host) + Format("_%hu", address.port); }

// For origin h:80 and proxy p:8080, the scheme is followed by "_h_80@tcp_p_8080". Extra layers
// from the URL go between "@" and "tcp_", with "=" after them.
String _http_form_contact_info(const Url& url) {
  String cinfo = String(wex_http_default_scheme) + '_' + InfoText(url.origin) + '@';
  if (const auto layers = ExtraLayers(url.parameters)) cinfo.append(*layers).append("=");
  return cinfo.append(kTcpPrefix) + InfoText(_http_proxy_for_host().value_or(url.origin));
}

// What follows "http_<major>_<minor>_" in a protocol info.
std::string_view AfterVersion(std::string_view pinfo) {
  // The three fields are the name and the two version numbers: "http_1_0_h_80" leaves "h_80", and
  // "http_1_0" leaves nothing.
  constexpr int kFieldsBefore = 3;
  for (int field = 0; field < kFieldsBefore; ++field) {
    TakeUntil(pinfo, "_");
    TakePrefix(pinfo, "_");
  }
  return pinfo;
}

// The walk goes on to the end of the list because the last match is wanted: "tcp_a_1" followed by
// "tcp_b_2" gives "b_2". A null list gives an empty text.
std::string_view LowestTcpAddress(wex_TransportInfo tinfo) {
  std::string_view address;
  for (; tinfo && *tinfo; ++tinfo) {
    if (std::string_view layer = *tinfo; TakePrefix(layer, kTcpPrefix)) address = layer;
  }
  return address;
}

OwnedString _http_sbh_to_url(const String& sbh, wex_Error* err) {
  if (sbh.starts_with("http:") || sbh.starts_with("HTTP:")) return CopyString(sbh, err);
  ReferenceParts parts;
  OwnedString pinfo;
  OwnedTinfo tinfo;
  if (!ParseReference(sbh.c_str(), parts, err) || !parts.cinfo.starts_with("http_") ||
      !_wex_ParseCinfo(parts.cinfo, &pinfo, &tinfo, err))
    return nullptr;
  // A contact with another layer above TCP gets no URL.
  if (!tinfo[0] || !std::string_view(tinfo[0]).starts_with(kTcpPrefix)) return nullptr;
  const String origin = OriginOfContact(pinfo.get(), tinfo.get());
  // Without a ":" the origin has no port, and no URL is formed.
  if (!ContainsAny(origin, ":")) return nullptr;
  // It would run on into the port.
  if (!parts.instance_handle.starts_with('/')) return Raise(err, kBadParam, bad_param_minor::kNoUrl);
  return CopyString(Format("http://%s%s", origin.c_str(), parts.instance_handle.c_str()), err);
}

// Empty when none can be formed.
String HandleOf(wex_Object* object) {
  // The String is made before the lock is released, so the borrowed pointer is not used after
  // that.
  const ServerLock lock(object->server, object->type);
  const char* sbh = wex_SBHOfObject(object);
  return sbh ? sbh : "";
}

}  // namespace

bool IsAbsoluteUri(std::string_view uri) { return StartsWithIgnoringCase(uri, kUrlPrefix); }

std::string_view WithoutFragment(std::string_view url) { return Before(url, "#"); }

std::optional<Url> ParseUrl(std::string_view text) {
  if (!IsAbsoluteUri(text)) return std::nullopt;
  text = WithoutFragment(text);
  text.remove_prefix(kUrlPrefix.size());
  const std::optional<Address> origin = ParseAddress(TakeUntil(text, "/"), kDefaultPort);
  if (!origin) return std::nullopt;
  const std::string_view path = text.empty() ? "/" : TakeUntil(text, kParameterMarks);
  return Url{*origin, path, text};
}

bool ProxyIsSet() { return ProxySetting() != nullptr; }

String OriginOfContact(std::string_view pinfo, wex_TransportInfo tinfo) {
  std::string_view address = AfterVersion(pinfo);
  if (address.empty()) address = LowestTcpAddress(tinfo);
  String origin(TakeUntil(address, "_"));
  // Whatever follows the port is dropped. An address without a port gives the bare host.
  if (TakePrefix(address, "_")) origin.append(":").append(Before(address, "_"));
  return origin;
}

}  // namespace wex::http

bool wex::ParseHttpReference(const char* url, ReferenceParts& parts, wex_Error* err) {
  const std::optional<http::Url> parsed = http::ParseUrl(url);
  if (!parsed) return Raise(err, kInvObjref, inv_objref_minor::kMalformed);
  // The strings are copies, so `parts` does not depend on `url`. The server id is built from the
  // origin even when the contact info leads to a proxy.
  parts = {.instance_handle = String(parsed->path),
           .server_id = "httpd." + http::InfoText(parsed->origin),
           .type_id = WEX_HTTP_RESOURCE_TYPE_ID,
           .cinfo = http::_http_form_contact_info(*parsed)};
  return Succeed(err);
}

// The caller owns the string. Null may mean a null object, no handle or a handle that is not http,
// so only `err` tells whether something failed.
char* wex_URLOfObject(wex_Object* object, wex_Error* err) {
  wex::Succeed(err);
  if (!object) return nullptr;
  const wex::String sbh = wex::http::HandleOf(object);
  return sbh.empty() ? nullptr : wex::http::_http_sbh_to_url(sbh, err).release();
}
