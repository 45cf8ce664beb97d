// Resource objects served to curl and Python, and called at nginx; calls between kernels through nginx.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <wex/http.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "support/echo_checks.h"
#include "support/errors.h"
#include "support/must.h"
#include "support/raw_socket.h"
#include "web/http/resource.h"

namespace wex::test {
namespace {

using testing::HasSubstr;

class Curl : public testing::TestWithParam<std::string> {
 protected:
  // For each URL: the body, then the status and how many connections were opened for it.
  static std::string Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"curl", "--disable", "--silent", "--noproxy", "*", "--max-time",
                                         "20", "--write-out", "[%{http_code} %{num_connects}]"});
    Child curl(arguments);
    std::string output = curl.HearAll();
    EXPECT_EQ(curl.Finish(), 0) << output;
    return output;
  }

  std::string Url(const std::string& path) { return UrlAt(TcpPortOf(site_.Greeting()), path); }

  Child site_ = SiteProcess(GetParam());
};

TEST_P(Curl, GetsHeadsAndPosts) {
  EXPECT_EQ(Run({Url("/doc?a=1")}), "/doc?a=1 [200 1]");
  EXPECT_EQ(Run({"--data", "hello", Url("/doc")}), "/doc hello[200 1]");
  const std::string head = Run({"--head", "--header", "X-A: b", Url("/doc")});
  EXPECT_THAT(head, HasSubstr("X-A: b\r\n"));
  EXPECT_THAT(head, testing::EndsWith("Content-Length: 5\r\n\r\n[200 1]"));
}

TEST_P(Curl, ReusesItsConnectionAfterRepliesWithAndWithoutABody) {
  EXPECT_EQ(Run({"--header", "Connection: Keep-Alive", Url("/doc"), Url("/doc?empty"), Url("/doc?none"),
                 Url("/doc")}),
            "/doc [200 1][200 0][204 0]/doc [200 0]");
}

TEST_P(Curl, GetsAStatusForWhatIsRefused) {
  EXPECT_EQ(Run({Url("/missing")}), "[500 1]");
  EXPECT_EQ(Run({"--request", "DELETE", Url("/doc")}), "[500 1]");
  EXPECT_EQ(Run({Url("/doc?raise")}), "[500 1]");
}

INSTANTIATE_TEST_SUITE_P(, Curl, testing::Values("http_1_0p", "http_1_1"));

// It sends the head of a chunked POST, and then each chunk by itself: the refusal meets a body that is still
// arriving. Prints how often each outcome came.
constexpr char kChunkedPosts[] = R"(
import collections, http.client, sys
seen = collections.Counter()
for _ in range(100):
    connection = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]))
    try:
        connection.request("POST", "/doc", body=iter([b"x" * 1000] * 20))
        response = connection.getresponse()
        seen[f"{response.status} {len(response.read())}"] += 1
    except OSError as error:
        seen[type(error).__name__] += 1
    connection.close()
print(dict(seen))
)";

TEST(Python, ReadsEveryRefusalWhole) {
  Child site = SiteProcess("http_1_1");
  Child python({"python3", "-c", kChunkedPosts, std::to_string(TcpPortOf(site.Greeting()))});
  EXPECT_EQ(python.HearAll(), "{'500 0': 100}\n");
  EXPECT_EQ(python.Finish(), 0);
}

// One process that stays in the foreground and keeps its user, with every file in the scratch folder. A text
// that passes through a filter has no length, and so is chunked for HTTP/1.1.
constexpr char kNginxConfiguration[] = R"(
daemon off;
master_process off;
pid nginx.pid;
events {}
http {
  access_log off;
  client_body_temp_path body;
  proxy_temp_path proxy;
  fastcgi_temp_path fastcgi;
  uwsgi_temp_path uwsgi;
  scgi_temp_path scgi;
  default_type text/html;
  server {
    listen 127.0.0.1:ORIGIN;
    add_header X-Requests $connection_requests always;
    location = /doc { return 200 "$request_uri via $http_via"; }
    location = /moved { return 302 http://127.0.0.1:ORIGIN/doc; }
    location = /brief { keepalive_timeout 50ms; return 200 brief; }
    location = /chunked { ssi on; return 200 chunked; }
  }
  server {
    listen 127.0.0.1:PROXY;
    location / {
      proxy_pass http://127.0.0.1:ORIGIN;
      proxy_redirect off;
      proxy_set_header Via "proxy for $host";
    }
  }
  server {
    listen 127.0.0.1:GATEWAY;
    underscores_in_headers on;
    location / { proxy_pass http://127.0.0.1:SITE; }
  }
}
)";

bool Accepts(uint16_t port) {
  const RawSocket probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = {AF_INET, htons(port), {htonl(INADDR_LOOPBACK)}, {}};
  return connect(probe.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

class Nginx : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    Require(mkdtemp(folder_.data()) != nullptr, "mkdtemp");
    while (proxy_ == origin_) proxy_ = FreePort();
    while (gateway_ == origin_ || gateway_ == proxy_) gateway_ = FreePort();
    std::string text = kNginxConfiguration;
    for (const auto& [name, port] :
         {std::pair{"ORIGIN", origin_}, {"PROXY", proxy_}, {"GATEWAY", gateway_}, {"SITE", site_port_}})
      text = std::regex_replace(text, std::regex(name), std::to_string(port));
    std::ofstream(folder_ + "/nginx.conf") << text;
    // It is installed where an ordinary user's PATH does not lead.
    setenv("PATH", (getenv("PATH") + std::string(":/usr/sbin")).c_str(), true);
    nginx_.emplace(std::vector<std::string>{"nginx", "-p", folder_, "-c", "nginx.conf", "-e", "stderr"});

    unsetenv("WEX_HTTP_PROXY_INFO");
    wex_http_default_scheme = GetParam().c_str();
    StartRuntime(Threading::kSingle);
    ResourceType();
    GatewayType();
    ASSERT_TRUE(RunUntil([&] { return Accepts(origin_) && Accepts(proxy_) && Accepts(gateway_); }));
  }

  void TearDown() override {
    nginx_.reset();
    std::filesystem::remove_all(folder_);
  }

  static Response Get(const Ref& resource, const std::string& uri = "") {
    const Outcome outcome = Call(resource, "GET", RequestFor(uri));
    EXPECT_TRUE(outcome.returned()) << outcome;
    return ResponseOf(outcome);
  }

  static auto IsRequestNumber(const char* number) {
    return testing::Field(&Response::headers, testing::Contains(Headers::value_type("X-Requests", number)));
  }

  // Made before the runtime starts, and listening before the free ports are sought.
  Child site_ = SiteProcess("http_1_1");
  const uint16_t site_port_ = TcpPortOf(site_.Greeting());
  std::string folder_ = std::filesystem::temp_directory_path() / "wex-nginx-XXXXXX";
  const uint16_t origin_ = FreePort();
  uint16_t proxy_ = origin_;
  uint16_t gateway_ = origin_;
  std::optional<Child> nginx_;
};

TEST_P(Nginx, AnswersGetHeadAndARedirectionOnOneConnection) {
  const Ref doc = ResourceAt(origin_, "/doc");
  EXPECT_EQ(Get(doc, "?a=1").body, "/doc?a=1 via ");
  const Response head = ResponseOf(Call(doc, "HEAD", RequestFor()));
  EXPECT_THAT(head, IsRequestNumber("2"));
  EXPECT_EQ(head.body, std::nullopt);
  EXPECT_EQ(Get(ResourceAt(origin_, "/moved")).body, "/doc via ");
  EXPECT_THAT(Get(doc), IsRequestNumber("5"));
}

TEST_P(Nginx, MayCloseAnIdleConnection) {
  const Ref brief = ResourceAt(origin_, "/brief");
  const size_t unconnected = OpenDescriptors();
  EXPECT_EQ(Get(brief).body, "brief");
  ASSERT_TRUE(RunUntil([&] { return OpenDescriptors() == unconnected; }));
  EXPECT_THAT(Get(brief), IsRequestNumber("1"));
}

TEST_P(Nginx, SendsABodyOfUnknownLengthThatOnlyHttp10CanRead) {
  const Outcome outcome = Call(ResourceAt(origin_, "/chunked"), "GET", RequestFor());
  if (GetParam() == "http_1_1") {
    EXPECT_THAT(outcome.error, Raised(wex_ET_comm_failure, 7));
  } else {
    EXPECT_EQ(ResponseOf(outcome).body, "chunked") << outcome;
  }
}

TEST_P(Nginx, ServesAsTheProxy) {
  setenv("WEX_HTTP_PROXY_INFO", ("127.0.0.1:" + std::to_string(proxy_)).c_str(), true);
  const Ref doc = Ref::Of("http://origin.invalid/doc", ResourceType());
  EXPECT_EQ(Get(doc, "?a=1").body, "/doc?a=1 via proxy for origin.invalid");
  EXPECT_EQ(ResponseOf(Call(doc, "HEAD", RequestFor())).status, 200);
  EXPECT_EQ(Get(Ref::Of("http://origin.invalid/moved", ResourceType())).body, "/doc via proxy for 127.0.0.1");
}

// nginx answers an HTTP/1.0 request without Keep-Alive and then closes, and wants a Host in HTTP/1.1. It
// takes the status of an exception for that of no version at all, passes the reply on as it came, and closes
// too: over HTTP/1.1 the client sees that the connection is not kept.
TEST_P(Nginx, PassesCallsBetweenKernels) {
  const std::string tcp = "tcp_127.0.0.1_" + std::to_string(gateway_);
  const char* tinfo[] = {tcp.c_str(), nullptr};
  char* sbh = wex_FormSBH("S1", "/sum", wex_IDOfClass(GatewayType()), GetParam().c_str(), tinfo, Must());
  const Ref sum = Ref::Of(sbh, GatewayType());
  wex_full_free(sbh, __FILE__, __LINE__);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_TRUE(Returned(Call(sum, "ADD", {Cardinal(i), Cardinal(1)}), {Cardinal(i + 1)})) << i;
  for (int i = 0; GetParam() == "http_1_1" && i < 2; ++i) {
    EXPECT_EQ(Call(sum, "REFUSE").pe, wex_PE_RequestRejected);
    EXPECT_TRUE(Returned(Call(sum, "ADD", {Cardinal(1), Cardinal(1)}), {Cardinal(2)}));
  }
}

INSTANTIATE_TEST_SUITE_P(, Nginx, testing::Values("http_1_0p", "http_1_1"));

}  // namespace
}  // namespace wex::test
