// http URLs, the contact info that reaches them, and the proxy setting.
#pragma once

#include <wex/base.h>

#include <optional>
#include <string_view>

#include "runtime/memory.h"

namespace wex::http {

struct Address {
  std::string_view host;
  uint16_t port;
};

// The texts point into the URL.
struct Url {
  Address origin;
  std::string_view path;
  std::string_view parameters;  // from the first ";" or "?" on
};

bool IsAbsoluteUri(std::string_view uri);
// A URL's fragment is for its user, and no server sees it.
std::string_view WithoutFragment(std::string_view url);
std::optional<Url> ParseUrl(std::string_view text);

// Whether WEX_HTTP_PROXY_INFO is set at this moment, to whatever value.
bool ProxyIsSet();

// "host:port" of the server that a contact leads to: the one that its protocol info names, since the
// transport may lead to a proxy, or else that of its lowest TCP layer. Empty when there is neither.
String OriginOfContact(std::string_view pinfo, wex_TransportInfo tinfo);

}  // namespace wex::http
