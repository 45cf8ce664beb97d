/*
 * Registers the value types of an HTTP request and response with the runtime, defines two object
 * types, and serves them from a child process. RequestFor and Respond build their messages through
 * Message, and HeadersOf and Held take them apart again by member position. Serve turns a request
 * into a response, steered by the query of its URI. The value types have to be registered before a
 * method's signature looks them up, which ResourceType sees to on its first call.
 */
#include "web/http/resource.h"

#include <wex/http.h>

#include <charconv>

#include "support/must.h"

namespace wex::test {
namespace {

template <class Register, class... Args>
wex_Type* Add(Register register_type, const char* name, Args... args) {
  wex_Boolean is_new = false;
  return register_type(name, "Web", nullptr, name, args..., &is_new, Must());
}

// Fields are named field0, field1 and so on, but the code here reads them by position: members 0,
// 1 and 2 of a Request are URI, headers and body. The order given here must match the one in
// Message.
void AddRecord(const char* name, const std::vector<const char*>& field_types) {
  wex_Type* record = Add(wex_RegisterRecordType, name, field_types.size(), false, nullptr);
  for (uint32_t i = 0; i < field_types.size(); ++i)
    wex_RegisterRecordField(record, i, ("field" + std::to_string(i)).c_str(), field_types[i], Must());
}

void RegisterValueTypes() {
  wex_AcquireMutex(wex_otmu);
  // 200 is the one status with an element. Serve also returns 204, and whatever ?status asks for,
  // as bare numbers of this type.
  wex_RegisterEnumerationElement(Add(wex_RegisterEnumerationType, "Status", 1), 0, "OK", 200, Must());
  Add(wex_RegisterOptionalType, "HeaderValue", wex_TypeID_wex_CString);
  AddRecord("Header", {wex_TypeID_wex_CString, "HeaderValue"});
  Add(wex_RegisterSequenceType, "Headers", "Header", 0);
  Add(wex_RegisterSequenceType, "Content", wex_TypeID_wex_byte, kBodyLimit);
  Add(wex_RegisterOptionalType, "Body", "Content");
  AddRecord("Request", {wex_TypeID_wex_CString, "Headers", "Body"});
  AddRecord("Response", {"Status", "Headers", "Body"});
  wex_ReleaseMutex(wex_otmu);
}

Value Made(const char* type, Values members) { return {.type = TypeOf(type), .members = std::move(members)}; }

// An absent header value or body becomes an optional without members, and a present one gets a
// single member, so an absent value and an empty one stay apart.
Value Message(const char* type, const Value& first, const Headers& headers, const Body& body) {
  Values list;
  for (const auto& [name, value] : headers)
    list.push_back(
        Made("Header", {Text(name), Made("HeaderValue", value ? Values{Text(*value)} : Values{})}));
  const Values content = body ? Values{{.type = TypeOf("Content"), .bytes = *body}} : Values{};
  return Made(type, {first, Made("Headers", list), Made("Body", content)});
}

Body Held(const Value& optional) { return optional.members.empty() ? Body() : optional.members[0].bytes; }

Headers HeadersOf(const Value& message) {
  Headers headers;
  for (const Value& header : message.members[1].members)
    headers.emplace_back(header.members[0].bytes, Held(header.members[1]));
  return headers;
}

Reply Respond(const Response& response) {
  return {{Message("Response", {TypeOf("Status"), response.status}, response.headers, response.body)}};
}

// The number after `name` in the query, if it has one; a peer may have written anything there.
std::optional<uint64_t> QueryNumber(const std::string& uri, const std::string& name) {
  // The name must follow the question mark directly, so "/doc?a=1&status=204" has no status here.
  const size_t at = uri.find("?" + name + "=");
  if (at == std::string::npos) return std::nullopt;
  // The 2 skips the question mark and the equals sign: in "/doc?big=200000", at is 4 and the
  // digits begin at 4 + 3 + 2 = 9.
  const std::string_view digits = std::string_view(uri).substr(at + name.size() + 2);
  uint64_t number = 0;
  // Reading stops at the first character that is no digit, so "12x" gives 12. No digits at all, or
  // a number beyond 64 bits, gives nothing.
  if (std::from_chars(digits.data(), digits.data() + digits.size(), number).ec != std::errc())
    return std::nullopt;
  return number;
}

Reply Serve(Request& request) {
  const Value& message = request.arguments[0];
  const std::string& uri = message.members[0].bytes;
  if (uri.ends_with("?empty")) return Respond({200});
  if (uri.ends_with("?none")) return Respond({204});
  // The 1 stands for the first exception that the method declares, which takes a Request as its
  // value.
  if (uri.ends_with("?raise")) return {{message}, 1};
  if (uri.ends_with("?inject")) return Respond({200, {{"X-A", "a\r\nX-Injected: b"}}});
  if (const auto size = QueryNumber(uri, "big")) return Respond({200, {}, std::string(*size, 'b')});
  Headers echoed = HeadersOf(message);
  // Keeps Host, Content-Length and the like from coming back as headers of the reply.
  std::erase_if(echoed, [](const auto& header) { return !header.first.starts_with("X-"); });
  const uint64_t status = QueryNumber(uri, "status").value_or(200);
  return Respond({status, echoed, uri + ' ' + Held(message.members[2]).value_or("")});
}

Reply Sum(Request& request) {
  return {{Cardinal(request.arguments[0].number + request.arguments[1].number)}};
}

}  // namespace

wex_Class* ResourceType() {
  // Runs once, however often the function is called; the types registered inside must not be added
  // again.
  static wex_Class* const type = [] {
    RegisterValueTypes();
    std::vector<Method> methods;
    for (const char* name : {"GET", "HEAD", "POST"}) {
      methods.push_back(
          {name, {TypeOf("Request")}, {TypeOf("Response")}, Serve, {{"wex:Web.Refused", TypeOf("Request")}}});
    }
    methods.push_back({"Touch"});
    return Define({.name = "Web.Resource", .id = WEX_HTTP_RESOURCE_TYPE_ID, .methods = methods});
  }();
  return type;
}

wex_Class* GatewayType() {
  static wex_Class* const type = [] {
    const wex_Type* cardinal = TypeOf(wex_TypeID_wex_cardinal);
    // A protocol exception is given as a negative code, a declared one as a positive one.
    const Method refuse = {"REFUSE", {}, {}, [](Request&) {
                             return Reply{{}, -int32_t{wex_PE_RequestRejected}};
                           }};
    return Define({.name = "Web.Gateway",
                   .id = "Gateway",
                   .methods = {{"ADD", {cardinal, cardinal}, {cardinal}, Sum}, refuse}});
  }();
  return type;
}

Values RequestFor(const std::string& uri, const Headers& headers, const Body& body) {
  return {Message("Request", Text(uri), headers, body)};
}

Response ResponseOf(const Outcome& outcome) {
  if (!outcome.returned()) return {};
  const Value& message = outcome.results[0];
  return {message.members[0].number, HeadersOf(message), Held(message.members[2])};
}

std::string UrlAt(uint16_t port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

Ref ResourceAt(uint16_t port, const std::string& path) { return Ref::Of(UrlAt(port, path), ResourceType()); }

Child SiteProcess(const std::string& pinfo, Threading threading) {
  return Child([=](Parent& parent) {
    StartRuntime(threading);
    wex_Class* echo = EchoType();
    wex_Class* resource = ResourceType();
    wex_Class* gateway = GatewayType();
    wex_Class* singleton =
        Define({.name = "Web.Only", .id = "Only", .methods = {{"Nothing"}}, .singleton = "http_1_0"});
    Server server("S1");
    // Port 0 leaves the choice to the system, so clients learn the port from the handle in the
    // greeting.
    server.Listen({pinfo, {"tcp_127.0.0.1_0"}});
    server.Export(echo, "echo");
    server.Export(singleton, "only");
    server.Export(gateway, "/sum");
    parent.GreetAndServe(server.Export(resource, "/doc").Handle());
  });
}

}  // namespace wex::test
