// The resource type in the test runtime, and a process that serves it.
//
// Its objects answer by the query of the request:
//   ?empty   200 without a body
//   ?none    204 without a body
//   ?raise   an exception whose value is a request record
//   ?inject  a header whose value holds a line end
//   ?big=N   200 with a body of N bytes
//   else     200 with the request's "X-" headers, and the body "<URI> <request's body>"; ?status=N gives N
//            in place of 200
#pragma once

#include <optional>

#include "support/echo.h"

namespace wex::test {

using Headers = std::vector<std::pair<std::string, std::optional<std::string>>>;
using Body = std::optional<std::string>;

struct Response {
  uint64_t status = 0;
  Headers headers = {};
  Body body = {};

  bool operator==(const Response&) const = default;
};

// The longest body that the type admits.
inline constexpr uint32_t kBodyLimit = 4 << 20;

// The first call defines the type; make it before anything is served.
wex_Class* ResourceType();

// The argument of GET, HEAD and POST.
Values RequestFor(const std::string& uri = "", const Headers& headers = {}, const Body& body = {});
// Status 0 for a call that did not return.
Response ResponseOf(const Outcome& outcome);

std::string UrlAt(uint16_t port, const std::string& path);
Ref ResourceAt(uint16_t port, const std::string& path);

// A type whose calls between kernels a gateway lets through: its method name is in capitals, and its objects'
// handles are paths. Its methods: ADD(cardinal, cardinal) -> cardinal, and REFUSE(), which ends in the
// protocol exception RequestRejected.
wex_Class* GatewayType();

// A process with the resource "/doc", the echo object "echo", the singleton "only" and the gateway type's
// "/sum" in the server "S1". Its greeting is the resource's handle.
Child SiteProcess(const std::string& pinfo, Threading threading = Threading::kSingle);

}  // namespace wex::test
