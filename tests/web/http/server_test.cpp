// The server's side, against clients played by hand; and both sides together.
#include <gmock/gmock.h>
#include <wex/http.h>

#include <thread>

#include "support/echo_checks.h"
#include "support/fast_roads.h"
#include "support/must.h"
#include "support/raw_socket.h"
#include "support/samples.h"
#include "web/http/resource.h"

namespace wex::test {
namespace {

using namespace std::string_literals;

// The bytes that a client sends, and the exact bytes that must come back.
struct Exchange {
  std::string request;
  std::string reply;
};

RawSocket ConnectTo(Child& site) { return RawSocket::Connect(TcpPortOf(site.Greeting())); }

// All on one connection.
void ExpectAnswers(Child& site, const std::vector<Exchange>& exchanges) {
  // A reply is read to its expected length and no further, so surplus bytes show up at the head of
  // the next reply. The first mismatch ends the function, as the replies after it would be out of
  // step.
  const RawSocket client = ConnectTo(site);
  for (const auto& [request, reply] : exchanges) {
    client.Send(request);
    ASSERT_EQ(client.Receive(reply.size()), reply) << request;
  }
}

// Each on a connection of its own, which the server must close. A request that follows must not be served.
void ExpectLastAnswers(Child& site, const std::vector<Exchange>& exchanges) {
  for (const auto& [request, reply] : exchanges) {
    const RawSocket client = ConnectTo(site);
    // If the server went on after the first request, the reply to this second one would turn up in
    // what ReceiveAll collects up to the end of the connection.
    client.Send(request + "GET /doc HTTP/1.0\r\n\r\n");
    EXPECT_EQ(client.ReceiveAll(), reply) << request.substr(0, 100);
  }
}

// Ends the header section as well, so it has to come after all other headers: "hi" gives
// "Content-Length: 2", an empty line, and "hi".
std::string WithLength(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A call on the object "echo" in the server "S1", the names under which the child processes here
// export their object.
std::string KernelRequest(const std::string& method, const std::string& body) {
  return method + " echo HTTP/1.0\r\nWEX_ServerID: S1\r\n" + WithLength(body);
}

std::string Ok10(const std::string& body) { return "HTTP/1.0 200 OK\r\n" + WithLength(body); }
std::string Ok11(const std::string& body) { return "HTTP/1.1 200 OK\r\n" + WithLength(body); }

// Without `returned`, the same bytes must come back. It is given where the server reads one
// spelling and writes another, as with "0xA" and "0xa".
Exchange Echoed(const std::string& type, const std::string& sent, const Body& returned = {}) {
  return {KernelRequest("Echo_" + type, sent), Ok10(returned.value_or(sent))};
}

TEST(HttpServer, AnswersKernelCallsWithKnownBytes) {
  Child site = SiteProcess("http_1_0p");
  // Lengths count the line ends: "10", "the reason" and two line ends make 2 + 2 + 10 + 2 = 16.
  // The fourth request has blank lines in front, a tab, bare line feeds and no length, and is
  // still read as 1 + 2. A shortinteger of 65535 comes back as -1, the same 16 bits with a sign,
  // and a real comes back as the exact decimal value of its double, which is why 0.1 grows so
  // long.
  ExpectAnswers(
      site, {{KernelRequest("Add", "40\r\n2\r\n"), "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n42\r\n"},
             {KernelRequest("Raise", "2\r\n"),
              "HTTP/1.0 2 Non_Protocol_Exception\r\nContent-Length: 16\r\n\r\n10\r\nthe reason\r\n"},
             {KernelRequest("Raise", "-7\r\n"), "HTTP/1.0 7 Protocol_Exception\r\nContent-Length: 0\r\n\r\n"},
             {"\r\n\nAdd\techo  HTTP/1.1\nWEX_ServerID:S1\n\n1\n+2 \n", Ok10("3\r\n")},
             {KernelRequest("Pass", "7\r\nNIL_OBJ\r\n"), Ok10("7\r\nNIL_OBJ\r\n")},
             Echoed("cardinal", "4294967295\r\n"),
             Echoed("longinteger", "-1\r\n-2\r\n"),
             Echoed("longcardinal", "1\r\n4294967295\r\n"),
             Echoed("shortinteger", "65535\r\n", "-1\r\n"),
             Echoed("byte", "0xA\r\n", "0xa\r\n"),
             Echoed("boolean", "wex_TRUE\r\n"),
             Echoed("boolean", "WEX_TRUE\r\n", "wex_FALSE\r\n"),
             Echoed("real", "0.1\r\n", "0.1000000000000000055511151231257827021181583404541015625\r\n"),
             Echoed("real", "-4.940656458412465441765687928682213723650598026143247644255856825e-324\r\n"),
             Echoed("real", "-inf\r\n"),
             Echoed("shortreal", "nan\r\n"),
             Echoed("longreal", "16\r\n000102030405060708090a0b0c0d0eff\r\n"),
             Echoed("CString", "0\r\n\r\n"),
             Echoed("Octets", "3\r\n\r\n\0\r\n"s),
             Echoed("WideText", "2\r\n104\r\n8364\r\n"),
             Echoed("FiveOctets", "5\r\nabcde\r\n"),
             Echoed("FiveWideLetters", "1\r\n2\r\n3\r\n4\r\n5\r\n"),
             Echoed("List", "OPT_PRESENT\r\n7\r\nOPT_NOT_PRESENT\r\n"),
             Echoed("Points", "1\r\n3\r\n-4\r\n"),
             Echoed("Choice", "2\r\n2\r\nhi\r\n")});
}

// A method's reply that has carried a long run is sized first the next time, and the run leaves from the
// stub's memory: as the same bytes, before a value and as the body's last.
TEST(HttpServer, SendsASizedReplyAsTheBytesOfAGatheredOne) {
  SKIP_WITHOUT_FAST_ROADS();
  Child site([](Parent& parent) {
    StartRuntime(Threading::kSingle);
    const wex_Type* octets = SampleType("Octets");
    const wex_Type* boolean = TypeOf(wex_TypeID_wex_boolean);
    // Puts into the reply itself whether this call was to be sized first, so that the client can
    // see which way its bytes were sent.
    const auto told = [](Request& request) {
      return Value{TypeOf(wex_TypeID_wex_boolean), wex_CallNeedsSizing(request.call)};
    };
    // The two methods differ in where the long run stands: before the boolean, or as the last
    // value of the body.
    wex_Class* type =
        Define({.name = "Web.Sizes",
                .id = "Sizes",
                .methods = {{"RunFirst",
                             {octets},
                             {octets, boolean},
                             [=](Request& request) -> Reply {
                               return {{request.arguments[0], told(request)}};
                             }},
                            {"RunLast", {octets}, {boolean, octets}, [=](Request& request) -> Reply {
                               return {{told(request), request.arguments[0]}};
                             }}}});
    Server server("S1");
    server.Listen({"http_1_0p", {"tcp_127.0.0.1_0"}});
    parent.GreetAndServe(server.Export(type, "echo").Handle());
  });
  // The text form of a sequence of 65536 bytes: its count, a line end, the bytes and another line
  // end.
  const std::string run = std::to_string(64 * 1024) + "\r\n" + Octets(64 * 1024).bytes + "\r\n";
  const auto told = [](bool sized) { return sized ? "wex_TRUE\r\n"s : "wex_FALSE\r\n"s; };
  std::vector<Exchange> exchanges;
  // The first round finds both methods without a long run behind them and expects wex_FALSE; the
  // second expects wex_TRUE. RunLast still says wex_FALSE after RunFirst has carried its run,
  // because each method is remembered by itself. Apart from the boolean, the replies of the two
  // rounds must be the same.
  for (const bool sized : {false, true}) {
    exchanges.push_back({KernelRequest("RunFirst", run), Ok10(run + told(sized))});
    exchanges.push_back({KernelRequest("RunLast", run), Ok10(told(sized) + run)});
  }
  ExpectAnswers(site, exchanges);
}

TEST(HttpServer, RefusesKernelCallsWithAnAnswerAndCloses) {
  Child site = SiteProcess("http_1_0p");
  // Code 3 answers a method that cannot be called on an object which was found. Code 4 answers an
  // unknown object or server, and arguments that cannot be read as their types.
  const std::string no_method = "HTTP/1.0 3 Protocol_Exception\r\nContent-Length: 0\r\n\r\n";
  const std::string garbage = "HTTP/1.0 4 Protocol_Exception\r\nContent-Length: 0\r\n\r\n";
  // Several arguments miss by one: 4294967296 is one more than a cardinal holds, a longreal
  // announces 15 bytes where it has 16, and FiveOctets gets six. The WideText announces four
  // billion letters and sends one, so its count has to be refused before the letters are waited
  // for.
  ExpectLastAnswers(site,
                    {{KernelRequest("Subtract", "1\r\n"), no_method},
                     {"Nothing only HTTP/1.0\r\nWEX_ServerID: S1\r\n\r\n", no_method},
                     {"Nothing nobody HTTP/1.0\r\nWEX_ServerID: S1\r\n\r\n", garbage},
                     {"Nothing echo HTTP/1.0\r\nWEX_ServerID: S2\r\n\r\n", garbage},
                     {KernelRequest("Add", "x\r\n1\r\n"), garbage},
                     {KernelRequest("Add", "4294967296\r\n1\r\n"), garbage},
                     {KernelRequest("Echo_real", "1,5\r\n"), garbage},
                     {KernelRequest("Echo_byte", "10\r\n"), garbage},
                     {KernelRequest("Echo_longreal", "15\r\n" + std::string(32, '0') + "\r\n"), garbage},
                     {KernelRequest("Echo_longreal", "16\r\n" + std::string(32, 'g') + "\r\n"), garbage},
                     {KernelRequest("Echo_ShortText", "9\r\n123456789\r\n"), garbage},
                     {KernelRequest("Echo_FiveOctets", "6\r\nabcdef\r\n"), garbage},
                     {KernelRequest("Echo_WideText", "4000000000\r\n1\r\n"), garbage},
                     {KernelRequest("Pass", "3\r\nabc\r\n"), garbage}});
}

TEST(HttpServer, ServesPlainRequestsOnOneConnection) {
  Child site = SiteProcess("http_1_1");
  // Leaves the header section open, so that a case can add headers; the empty line that closes it
  // comes from the case itself.
  const std::string rest = " HTTP/1.1\r\nHost: h\r\n";
  // Serve answers "/doc" with the URI and a space, hence the length of 5 that HEAD reports without
  // sending a body. Statuses 204 and 101 go out with neither length nor body, although Serve
  // supplies a body for ?status. The POST with Expect is spread over two exchanges: the interim
  // reply must arrive before the body is sent, and "!" is that body. The 400 and 500 replies are
  // followed by more requests, so they must leave the connection open.
  ExpectAnswers(
      site, {{"GET /doc;a?b" + rest + "\r\n", Ok11("/doc;a?b ")},
             {"GET HTTP://h:80/doc?q" + rest + "\r\n", Ok11("HTTP://h:80/doc?q ")},
             {"POST /doc" + rest + "content-length: 2\r\nWEX_SERVERID: S1\r\n\r\nhi", Ok11("/doc hi")},
             {"GET /doc" + rest + "X-A: one\r\n more\r\nX-B:\r\nX-C\tc:d\r\n\r\n",
              "HTTP/1.1 200 OK\r\nX-A: one more\r\nX-B:\r\nX-C: c:d\r\n" + WithLength("/doc ")},
             {"HEAD /doc" + rest + "\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"},
             {"GET /doc?empty" + rest + "\r\n", Ok11("")},
             {"HEAD /doc?empty" + rest + "\r\n", "HTTP/1.1 200 OK\r\n\r\n"},
             {"GET /doc?none" + rest + "\r\n", "HTTP/1.1 204 No Content\r\n\r\n"},
             {"GET /doc?status=204" + rest + "\r\n", "HTTP/1.1 204 No Content\r\n\r\n"},
             {"GET /doc?status=101" + rest + "\r\n", "HTTP/1.1 101 Switching Protocols\r\n\r\n"},
             {"GET /doc?raise" + rest + "\r\n", "HTTP/1.1 500 Internal Server Error\r\n" + WithLength("")},
             {"GET /doc HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n" + WithLength("")},
             {"GET /doc HTTP/1.1\r\nhost: h\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n" + WithLength("")},
             {"POST /doc" + rest + "Expect: 100-Continue\r\nContent-Length: 1\r\n\r\n",
              "HTTP/1.1 100 Continue\r\n\r\n"},
             {"!", Ok11("/doc !")},
             {"\r\nGET /doc" + rest + "\r\n", Ok11("/doc ")},
             {"GET /doc HTTP/1.0\r\nProxy-Connection: keep-alive\r\n\r\n",
              "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\n" + WithLength("/doc ")}});
}

// A body ends where its values or its length say, so the next request may come in the same bytes.
TEST(HttpServer, ServesRequestsThatArriveTogether) {
  Child site = SiteProcess("http_1_1");
  const std::string kernel_call = KernelRequest("Add", "40\r\n2\r\n");
  const std::string sum = Ok10("42\r\n");
  const std::string rest = " HTTP/1.1\r\nHost: h\r\n";
  const RawSocket client = ConnectTo(site);
  // Kernel calls and plain requests alternate in a single send. A server that threw away what it
  // had read beyond the end of one request would lose the next.
  client.Send(kernel_call + "POST /doc" + rest + "Content-Length: 2\r\n\r\nhi" + kernel_call + "GET /doc" +
              rest + "\r\n" + kernel_call);
  const std::string replies = sum + Ok11("/doc hi") + sum + Ok11("/doc ") + sum;
  EXPECT_EQ(client.Receive(replies.size()), replies);
}

TEST(HttpServer, ClosesUnlessBothSidesKeepAlive) {
  Child modern = SiteProcess("http_1_1");
  // A plain reply repeats "Connection: close", while the reply to a kernel call closes without
  // saying so. The HTTP/1.0 reply to ?empty has no length, so the close is what ends it. For
  // ?inject nothing at all is sent: a header value with a line end must not reach the client,
  // where it would read as a second header.
  ExpectLastAnswers(
      modern, {{"GET /doc HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
                "HTTP/1.1 200 OK\r\nConnection: close\r\n" + WithLength("/doc ")},
               {"Add echo HTTP/1.1\r\nWEX_ServerID: S1\r\nConnection: close\r\n" + WithLength("4\r\n2\r\n"),
                Ok11("6\r\n")},
               {"GET /doc?empty HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\n"},
               {"GET /doc HTTP/1.0\r\nKeep-Alive: 5\r\nConnection: Keep-Alive\r\n\r\n", Ok10("/doc ")},
               {"GET /doc?inject HTTP/1.1\r\nHost: h\r\n\r\n", ""}});
  // A server for http_1_0 answers an HTTP/1.1 request as HTTP/1.0, and closes even though the
  // client asks to keep the connection.
  Child plain = SiteProcess("http_1_0");
  ExpectLastAnswers(plain, {{"GET /doc HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n", Ok10("/doc ")}});
}

TEST(HttpServer, RefusesPlainRequestsWithAnAnswerAndCloses) {
  Child site = SiteProcess("http_1_1");
  // Correct so far, so that the header appended to it is what gets refused.
  const std::string post = "POST /doc HTTP/1.1\r\nHost: h\r\n";
  // Each line is 5 + 1000 + 2 = 1007 bytes long, and 1042 of them are the first to exceed 1 MiB.
  // No single line is long, so it is their sum that must be refused.
  std::string many_headers;
  while (many_headers.size() <= 1 << 20) many_headers += "X-A: " + std::string(1000, 'a') + "\r\n";
  std::vector<Exchange> exchanges;
  // The suffix s matters for the path with a zero byte: a plain literal would be cut off there
  // when made into a string. Some heads have no Host, which by itself is answered with 400, but
  // their other fault must win and give 500.
  for (const std::string& head :
       {"GET /missing HTTP/1.1\r\n"s, "PUT /doc HTTP/1.1\r\n"s, "Touch /doc HTTP/1.1\r\n"s,
        "Nothing echo HTTP/1.1\r\n"s, "GET /doc HTTP/2.0\r\n"s, "GET /doc\r\n"s, "GET /doc? HTTP/1.1\r\n"s,
        "GET http://h:x/doc HTTP/1.1\r\n"s, "GET /doc\0x HTTP/1.1\r\nHost: h\r\n"s,
        "GET /doc HTTP/1.1\r\n folded\r\n"s, post + ": :\r\n", post + "Content-Length: -1\r\n",
        post + "Content-Length: 4294967296\r\n", post + "Content-Length: 1\r\nContent-Length: 2\r\n",
        post + "Content-Length: " + std::to_string(kBodyLimit + 1) + "\r\n",
        post + "Transfer-Encoding: chunked\r\n", post + "X-A: " + std::string(128 << 10, 'a') + "\r\n",
        post + many_headers}) {
    exchanges.push_back({head + "\r\n", "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\n"});
  }
  ExpectLastAnswers(site, exchanges);
}

// A threaded server finishes its closes on an alarm's thread of its own.
class HttpStagedClose : public testing::TestWithParam<Threading> {};

// What follows a refused request is still arriving, or unread, as the server closes. Every reply that it sent
// must arrive all the same.
TEST_P(HttpStagedClose, DeliversEveryReplyWholeBeforeClosing) {
  Child site = SiteProcess("http_1_1", GetParam());
  const std::string rest = " HTTP/1.1\r\nHost: h\r\n";
  // The long reply comes first, so that much of it may still be on its way when the server meets
  // the refusal.
  const std::string big = "GET /doc?big=200000" + rest + "\r\n";
  const std::string body(100'000, 'p');
  const std::string replies =
      Ok11(std::string(200'000, 'b')) + "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\n";
  // Three kinds of leftovers: a body with a length, a chunked body (186a0 is 100000 in
  // hexadecimal), and two further requests that would each bring 200000 bytes if they were served.
  // The expected replies are the same for all.
  for (const std::string& refused :
       {"PUT /doc" + rest + WithLength(body),
        "POST /doc" + rest + "Transfer-Encoding: chunked\r\n\r\n186a0\r\n" + body,
        "GET /missing" + rest + "\r\n" + big + big}) {
    const RawSocket client = ConnectTo(site);
    // TCP may answer a close with unread input by a reset, and a reset can destroy replies that
    // the client has not read yet. The server therefore has to take in the leftovers before it
    // closes for good.
    client.Send(big + refused);
    const std::string received = client.ReceiveAll();
    EXPECT_EQ(received.size(), replies.size()) << refused.substr(0, 30);
    // Compared inside EXPECT_TRUE, so that a failure does not print two texts of 200000 bytes.
    EXPECT_TRUE(received == replies) << refused.substr(0, 30);
  }
}

// The server reads what follows a refusal only for so long, and so much.
TEST_P(HttpStagedClose, ClosesForGoodOnAClientThatKeepsSending) {
  Child site = SiteProcess("http_1_1", GetParam());
  const RawSocket client = ConnectTo(site);
  client.Send("GET /missing HTTP/1.1\r\nHost: h\r\n\r\n");
  // Returns once the server has ended its own sending. The client's direction may still be open,
  // which the loop below makes use of: it ends when a send fails, and would run on if the server
  // kept reading for ever.
  EXPECT_EQ(client.ReceiveAll(), "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\n");
  // Until the server has closed for good, and the connection is reset.
  const std::string block(64 << 10, 'x');
  while (client.Send(block)) continue;
}

INSTANTIATE_TEST_SUITE_P(, HttpStagedClose, BothThreadings());

TEST(HttpServer, ReadsRequestsThatArriveInPiecesOrBreakOff) {
  Child site = SiteProcess("http_1_0p");
  const auto [request, reply] = Echoed("Mixed", "0x1\r\n1.5\r\n2\r\nab\r\n-3\r\n0\r\n9\r\n");
  // Every beginning of the request, from no bytes to all but the last, on a connection that is
  // dropped straight away. None gets a check of its own; the complete request below shows that the
  // server has outlived them.
  for (size_t length = 0; length < request.size(); ++length) ConnectTo(site).Send(request.substr(0, length));
  const RawSocket client = ConnectTo(site);
  // Splits the request at every possible place, so no line, count or value may depend on arriving
  // whole.
  client.SendByteByByte(request);
  EXPECT_EQ(client.Receive(reply.size()), reply);
}

TEST(HttpServer, ForcedClosingEndsOnlyPlainConnections) {
  // Set before the child processes are made, since they take the flag over as it stands at that
  // moment.
  wex_http_force_close_on_wex_1_0 = true;
  Child plain = SiteProcess("http_1_0");
  ExpectLastAnswers(plain, {Echoed("cardinal", "1\r\n")});
  Child persistent = SiteProcess("http_1_0p");
  // The second exchange needs the connection that the first one used, so it fails if the flag also
  // touches http_1_0p.
  ExpectAnswers(persistent, {Echoed("cardinal", "1\r\n"), Echoed("cardinal", "2\r\n")});
}

class HttpForcedClose : public testing::TestWithParam<Threading> {};

// The server ends each plain HTTP/1.0 connection after its reply, and a client that does not do so itself
// must take its next call elsewhere.
TEST_P(HttpForcedClose, ClientOpensANewConnectionForEachCall) {
  wex_http_force_close_on_wex_1_0 = true;
  Child server = EchoProcess(GetParam(), {"http_1_0", {"tcp_127.0.0.1_0"}});
  // The server has its copy of the flag by now. This process must run without it, or the client
  // would close by itself and the test would not show how it copes with a server that does.
  wex_http_force_close_on_wex_1_0 = false;
  StartRuntime(GetParam());
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  // From the second call on, a client that held on to its old connection would find it closed. The
  // differing sums also tell a stale reply from the right one.
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_TRUE(Returned(Call(echo, "Add", {Cardinal(i), Cardinal(1)}), {Cardinal(i + 1)})) << i;
}

INSTANTIATE_TEST_SUITE_P(, HttpForcedClose, BothThreadings());

class HttpEndToEnd : public testing::TestWithParam<std::tuple<Threading, std::string>> {
 protected:
  const Threading threading_ = std::get<Threading>(GetParam());
  const std::string pinfo_ = std::get<std::string>(GetParam());
};

// Shared by the tests over plain TCP and over record marking, which differ in the endpoint alone.
void ExpectEchoes(Threading threading, const Endpoint& endpoint) {
  Child server = EchoProcess(threading, endpoint);
  StartRuntime(threading);
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  // These two samples cannot be carried over HTTP. They are left out of the general check, and the
  // loop below requires that each fails with imp_limit instead of arriving altered.
  const std::vector<std::string> not_latin1 = {"UTF-8 string", "string naming its character set"};
  ExpectEchoesSamples(echo, not_latin1);
  for (const std::string& name : not_latin1)
    EXPECT_EQ(Echo(echo, SampleNamed(name)).error.type, wex_ET_imp_limit);
  // The second of each side is sized first.
  const Value long_run = Octets(64 * 1024);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(Returned(Echo(echo, long_run), {long_run})) << i;
  ExpectCarriesCalls(echo);
}

TEST_P(HttpEndToEnd, CarriesEveryKindOfValueAndCall) {
  ExpectEchoes(threading_, {pinfo_, {"tcp_127.0.0.1_0"}});
}

TEST_P(HttpEndToEnd, CallsResources) {
  Child site = SiteProcess(pinfo_, threading_);
  StartRuntime(threading_);
  const Ref doc = Ref::Of(site.Greeting(), ResourceType());
  const std::string large = Octets(300'000).bytes;
  // The path in the request gives way to that of the object's handle, and the query is kept:
  // "/ignored?x" arrives as "/doc?x".
  EXPECT_EQ(ResponseOf(Call(doc, "POST", RequestFor("/ignored?x", {}, large))).body, "/doc?x " + large);
  const Response head = ResponseOf(Call(doc, "HEAD", RequestFor("", {{"X-A", "a"}, {"X-B", {}}})));
  // A subset is enough, because the protocol may add headers of its own. The 5 is the length of
  // "/doc ", the body that HEAD leaves out, and X-B must come back without a value, not with an
  // empty one.
  EXPECT_THAT(head.headers,
              testing::IsSupersetOf(Headers{{"X-A", "a"}, {"X-B", {}}, {"Content-Length", "5"}}));
  EXPECT_EQ(head.body, std::nullopt);
  // Works between two runtimes as a kernel call, whereas the same method in a plain request is
  // refused.
  EXPECT_TRUE(Returned(Call(doc, "Touch")));

  std::string missing = site.Greeting();
  missing.replace(missing.find("doc"), 3, "missing");
  // The refusal comes back as an ordinary response. ResponseOf gives 0 for a call that did not
  // return, so 500 also shows that this one did.
  EXPECT_EQ(ResponseOf(Call(Ref::Of(missing, ResourceType()), "GET", RequestFor())).status, 500);
}

INSTANTIATE_TEST_SUITE_P(, HttpEndToEnd,
                         testing::Combine(BothThreadings(),
                                          testing::Values("http_1_0", "http_1_0p", "http_1_1")));

TEST(HttpOverRecordMarking, CarriesEveryKindOfValueAndCall) {
  // Puts a record marking layer between HTTP and TCP, so messages pass through a transport that
  // cuts the stream into records.
  ExpectEchoes(Threading::kSingle, {"http_1_1", {"sunrpcrm", "tcp_127.0.0.1_0"}});
}

TEST(HttpPipeline, GivesEachThreadItsOwnReplies) {
  Child server = EchoProcess(Threading::kThreaded, {"http_1_1", {"tcp_127.0.0.1_0"}});
  StartRuntime(Threading::kThreaded);
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  // One pipeline for all the threads, so their calls share it and each reply has to find its way
  // back to its caller.
  const CallOptions options = {.pipeline = wex_GetPipeline(Must())};
  // The bases lie 1000 apart and i stays below 100, so the sums of two threads never meet: 2000 to
  // 2099 belong to the second alone. A reply handed to the wrong thread, or in the wrong order,
  // fails the comparison.
  const auto add = [&](uint32_t base) {
    for (uint32_t i = 0; i < 100; ++i)
      EXPECT_TRUE(Returned(Call(echo, "Add", {Cardinal(base), Cardinal(i)}, options), {Cardinal(base + i)}));
  };
  std::vector<std::thread> callers;
  for (const uint32_t base : {1000, 2000, 3000, 4000}) callers.emplace_back(add, base);
  // The callers use echo and options by reference, so they must all have ended before the pipeline
  // is released and these go out of scope.
  for (std::thread& caller : callers) caller.join();
  wex_ReleasePipeline(options.pipeline, Must());
}

}  // namespace
}  // namespace wex::test
