// The client's side, against servers played by hand; and URLs.
#include <wex/http.h>

#include <future>
#include <span>

#include "support/echo_checks.h"
#include "support/errors.h"
#include "support/fast_roads.h"
#include "support/must.h"
#include "support/raw_socket.h"
#include "support/samples.h"
#include "web/http/resource.h"

namespace wex::test {
namespace {

// Names an environment variable, so a value set by one test would outlast it in the same process.
// The fixture's constructor clears it before each test, and the tests that want a proxy set it
// themselves, as "host:port".
constexpr char kProxyVariable[] = "WEX_HTTP_PROXY_INFO";
// The first CRLF ends the last header line and the second is the empty line itself, so text placed
// before it must not bring its own line end: "Host: " + Address() + kEmptyLine is a whole end of a
// head.
constexpr char kEmptyLine[] = "\r\n\r\n";
// HTTP/1.1 with a stated length of 0: the reply has a definite end, so the connection can carry
// another request afterwards.
constexpr char kEmptyReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

// Copies before it frees, so a test can compare library-allocated text in one expression without
// leaking it. Ownership passes in: the pointer must not be used or freed again. Null shows up as
// "(none)", which tests compare against.
std::string Take(const char* text) {
  std::string copy = text ? text : "(none)";
  wex_full_free(const_cast<char*>(text), __FILE__, __LINE__);
  return copy;
}

// googletest builds a new fixture for each test, so each has its own listening socket and port.
// The test plays the server on raw sockets while the runtime, started single-threaded, plays the
// client. Helper threads therefore touch only sockets, and calls stay on the test's own thread.
class HttpClient : public testing::Test {
 protected:
  HttpClient() {
    unsetenv(kProxyVariable);
    StartRuntime(Threading::kSingle);
    EchoType();
    ResourceType();
  }

  std::string Address(char between = ':') const {
    return std::string("127.0.0.1") + between + std::to_string(listener_.port());
  }

  // Builds a string binding handle that leads to this test's listener, and turns it into an
  // object. The protocol string chooses the HTTP version and options, so a test can vary them
  // without another server. The transport list ends in null and borrows the characters of tcp,
  // which must live until the handle is formed.
  Ref Object(wex_Class* type, const std::string& handle = "obj7", const std::string& server_id = "S1",
             const std::string& pinfo = "http_1_0p") const {
    const std::string tcp = "tcp_" + Address('_');
    const char* tinfo[] = {tcp.c_str(), nullptr};
    return Ref::Of(Take(wex_FormSBH(server_id.c_str(), handle.c_str(), wex_IDOfClass(type), pinfo.c_str(),
                                    tinfo, Must())),
                   type);
  }

  Ref Resource(const std::string& path = "/a") const { return ResourceAt(listener_.port(), path); }

  // Answers the first request of the next connection, and gives all that the client sent before it closed.
  std::future<std::string> Answer(std::string reply, bool then_end = false) const {
    // Runs on its own thread because a synchronous call would block the one that has to answer.
    // ReceiveAll returns only at the end of the client's stream, so the future becomes ready only
    // once the client has closed. A future from std::async also waits in its destructor: a test
    // that merely drops it still demands that close.
    return std::async(std::launch::async, [this, reply = std::move(reply), then_end] {
      const RawSocket peer = listener_.Accept();
      const std::string head = peer.ReceiveThrough(kEmptyLine);
      peer.Send(reply);
      // Ends only the sending side, which marks the end of a body without a length, while the
      // socket can still read what the client sends until it closes.
      if (then_end) peer.FinishSending();
      return head + peer.ReceiveAll();
    });
  }

  // Listens from construction on, so a test can start a call first and accept its connection
  // afterwards on the same thread.
  const RawSocket listener_ = RawSocket::Listen();
};

// A run this long has its method's later messages sized first.
constexpr size_t kLongRun = 64 * 1024;

// A request whose head gives the length of its body.
std::string ReceiveRequest(const RawSocket& peer) {
  // Reads exactly one request and leaves the connection open for the next. The number ends where
  // std::stoul meets the CR: "Content-Length: 7\r\n" makes it read 7 more bytes. The name is
  // matched in the exact spelling the client writes; a head without it counts as the whole
  // request.
  constexpr std::string_view kLength = "Content-Length: ";
  const std::string head = peer.ReceiveThrough(kEmptyLine);
  const size_t at = head.find(kLength);
  return at == std::string::npos ? head : head + peer.Receive(std::stoul(head.substr(at + kLength.size())));
}

// Walks the indices until the class has no further method, and gives null if no name matched.
wex_Method* MethodNamed(wex_Class* type, const std::string& name) {
  for (uint32_t i = 0; wex_Method* method = wex_MethodNOfClass(type, i); ++i) {
    if (name == wex_NameOfMethod(method)) return method;
  }
  return nullptr;
}

TEST_F(HttpClient, SendsAKernelCallAsKnownBytes) {
  PendingCall call(Object(EchoType()), "Add", {Cardinal(5), Cardinal(37)});
  const RawSocket peer = listener_.Accept();
  // The body is "5\r\n37\r\n": 1 + 2 + 2 + 2 = 7 bytes, the length that the head states.
  const std::string request = "Add obj7 HTTP/1.0\r\nWEX_ServerID: S1\r\nContent-Length: 7\r\n\r\n5\r\n37\r\n";
  EXPECT_EQ(peer.Receive(request.size()), request);
  // The client must skip the interim 100 reply with its header, then accept a status line that has
  // no reason phrase. The 4 bytes of body are "42" and its line end.
  peer.Send("HTTP/1.1 100 Continue\r\nA: b\r\n\r\nHTTP/1.0 200\r\nContent-Length: 4\r\n\r\n42\r\n");
  EXPECT_TRUE(Returned(call.Finish(), {Cardinal(42)}));

  // Another server id and protocol, so the call arrives on a connection of its own. HTTP/1.1 adds
  // the Host header, and a call without arguments still states a length of 0.
  PendingCall with_host(Object(EchoType(), "obj7", "S2", "http_1_1"), "Nothing");
  const RawSocket second = listener_.Accept();
  EXPECT_EQ(second.ReceiveThrough(kEmptyLine), "Nothing obj7 HTTP/1.1\r\nHost: " + Address() +
                                                   "\r\nWEX_ServerID: S2\r\nContent-Length: 0\r\n\r\n");
  second.Send(kEmptyReply);
  EXPECT_TRUE(Returned(with_host.Finish()));
}

// The path comes from the object and only parameters and query from the request, hence "/ignored"
// never appears. A '#' ends the URL: in "/ignored#f?x=1" the question mark belongs to the
// fragment, and no query is sent. Headers that the caller gives, in whatever case, replace those
// the client would add, so host and content-length go out once.
TEST_F(HttpClient, SendsResourceCallsAsKnownBytes) {
  const struct {
    const char *pinfo, *method;
    Values request;
    std::string sent;
  } cases[] = {
      {"http_1_0p", "GET", RequestFor("/ignored?x=1"),
       "GET /a?x=1 HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n"},
      {"http_1_0p", "GET", RequestFor("/ignored#f?x=1"), "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n"},
      {"http_1_0p", "GET", RequestFor("/ignored;p?x=1#f"),
       "GET /a;p?x=1 HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n"},
      {"http_1_1", "HEAD", RequestFor(), "HEAD /a HTTP/1.1\r\nHost: " + Address() + kEmptyLine},
      {"http_1_1_origin_81", "GET", RequestFor(), "GET /a HTTP/1.1\r\nHost: origin:81\r\n\r\n"},
      {"http", "POST", RequestFor("", {{"A", {}}}, "hi"),
       "POST /a HTTP/1.0\r\nA:\r\nContent-Length: 2\r\n\r\nhi"},
      {"http_1_1p", "POST", RequestFor("", {{"host", "h"}, {"content-length", "2"}}, "hi"),
       "POST /a HTTP/1.1\r\nhost: h\r\ncontent-length: 2\r\n\r\nhi"},
  };
  for (const auto& [pinfo, method, request, sent] : cases) {
    // The reply has no length, so the server must end its side for the call to finish. A 404 is
    // still a response handed to the caller, not a failed call. What follows the head is collected
    // too, so a stray byte after the body would break the comparison.
    auto received = Answer("HTTP/1.0 404 Not Found\r\n\r\n", true);
    EXPECT_EQ(ResponseOf(Call(Object(ResourceType(), "/a", pinfo, pinfo), method, request)).status, 404)
        << pinfo;
    EXPECT_EQ(received.get(), sent);
  }
}

// The cases share one connection, which makes each a check on the one before: a body read too
// short or too long would spoil the next exchange. HEAD and 304 replies state 2 bytes that never
// come, and 205 has neither length nor body. The POST's 302 comes back to the caller with its body
// instead of being followed.
TEST_F(HttpClient, FindsTheEndOfEachBody) {
  const struct {
    const char* method;
    std::string reply;
    Body body;
  } cases[] = {
      {"GET", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", "hi"},
      {"GET", kEmptyReply, {}},
      {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", {}},
      {"GET", "HTTP/1.1 304 Not Modified\r\nContent-Length: 2\r\n\r\n", {}},
      {"GET", "HTTP/1.1 205 Reset Content\r\n\r\n", {}},
      {"POST", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 1\r\n\r\nx", "x"},
      {"GET", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\ny", "y"},
      {"GET", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nz", "z"},
  };
  const Ref resource = Resource();
  RawSocket peer;
  for (const auto& [method, reply, body] : cases) {
    PendingCall call(resource, method, RequestFor());
    // Accepts only once. Later cases must arrive on the same socket, so their order matters, and
    // the reply that ends the connection has to be the last.
    if (peer.fd() < 0) peer = listener_.Accept();
    ASSERT_THAT(peer.ReceiveThrough(kEmptyLine), testing::StartsWith(method));
    peer.Send(reply);
    const Outcome outcome = call.Finish();
    ASSERT_TRUE(outcome.returned()) << reply << outcome;
    EXPECT_EQ(ResponseOf(outcome).body, body) << reply;
  }
  // The last reply was HTTP/1.0 without keep-alive, so the client closes after it, though the
  // server never ended its side. Nothing may have been sent in between.
  EXPECT_EQ(peer.ReceiveAll(), "");

  // No length at all: the body runs to the connection's end, and is long enough to need many
  // reads.
  const std::string large = Octets(100'000).bytes;
  const auto served = Answer("HTTP/1.0 200 OK\r\n\r\n" + large, true);
  EXPECT_EQ(ResponseOf(Call(resource, "GET", RequestFor())).body, large);
}

TEST_F(HttpClient, NoBadReplyToAKernelCallSucceeds) {
  // The number in 65539 is 65536 + 3. Cut to 16 bits it would pass for exception 3, a known one,
  // so it has to be judged at full width. Zero is no exception either, even with a result after
  // it, and a head cut off half way counts as a lost connection, not as a malformed reply.
  const std::pair<std::string, wex_ProtocolException> cases[] = {
      {"HTTP/1.0 400 Bad Request\r\n\r\n1\r\n", wex_PE_Unknown},
      {"HTTP/1.1 502 Bad Gateway\r\n\r\n1\r\n", wex_PE_Unknown},
      {"HTTP/1.0 0 Protocol_Exception\r\n\r\n1\r\n", wex_PE_Unknown},
      {"HTTP/1.0 9 Protocol_Exception\r\n\r\n", wex_PE_Unknown},
      {"HTTP/1.0 65539 Protocol_Exception\r\n\r\n", wex_PE_Unknown},
      {"HTTP/1.0 3 Protocol_Exception\r\n\r\n", wex_PE_NoSuchMethodOnClass},
      {"HTTP/1.0 0 Non_Protocol_Exception\r\n\r\n1\r\n", wex_PE_Unknown},
      {"HTTP/1.0 1 Non_Protocol_Exception\r\n\r\n", wex_PE_Unknown},
      {"HTTP/1.0 302 Moved Temporarily\r\n\r\n", wex_PE_Unknown},
      {"HTTP/1.0 302 Found\r\nlocation: http://127.0.0.1:1/\r\n\r\n", wex_PE_Unknown},
      {"HTTP/1.0 200 OK\r\nContent-", wex_PE_LostConnection},
      {"", wex_PE_LostConnection},
  };
  const Ref echo = Object(EchoType());
  for (const auto& [reply, pe] : cases) {
    const auto served = Answer(reply, true);
    const Outcome outcome = Call(echo, "Add", {Cardinal(1), Cardinal(2)});
    EXPECT_EQ(outcome.pe, pe) << reply;
    // Only this refusal proves that the method did not run. After any other bad reply it may have
    // run, so the caller must hear "maybe" and not take a retry to be harmless.
    const bool refused = pe == wex_PE_NoSuchMethodOnClass;
    EXPECT_EQ(outcome.completion, refused ? wex_completed_no : wex_completed_maybe) << reply;
  }
  // The status is good, but the body holds a word where a number should stand, so the failure
  // surfaces while the result is read.
  const auto served = Answer("HTTP/1.0 200 OK\r\n\r\nthree\r\n");
  EXPECT_THAT(Call(echo, "Add", {Cardinal(1), Cardinal(2)}).error, Raised(wex_ET_marshal, 8));
}

TEST_F(HttpClient, EndsACallCleanlyOnAReplyWithoutResults) {
  const std::pair<const char*, wex_ProtocolException> cases[] = {
      {"HTTP/1.0 3 Protocol_Exception\r\nContent-Length: 0\r\n\r\n", wex_PE_NoSuchMethodOnClass},
      {"HTTP/1.0 400 Bad Request\r\nContent-Length: 5\r\n\r\noops!", wex_PE_Unknown},
      {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", wex_PE_Success},
      // Its body has no end but the connection's.
      {"HTTP/1.0 500 Internal Server Error\r\n\r\noops!", wex_PE_Unknown},
  };
  auto served = std::async(std::launch::async, [&] {
    // One accepted socket serves all cases: the replies with a length must leave the connection
    // usable, even when they carry an unread error text such as "oops!". After the last, which has
    // none, ReceiveAll returns only if the client closes.
    const RawSocket peer = listener_.Accept();
    for (const auto& [reply, pe] : cases) {
      peer.ReceiveThrough(kEmptyLine);
      peer.Send(reply);
    }
    return peer.ReceiveAll();
  });
  const Ref echo = Object(EchoType());
  for (const auto& [reply, pe] : cases) {
    const Outcome outcome = Call(echo, "Nothing");
    EXPECT_EQ(outcome.pe, pe) << reply;
    // The protocol exception carries the whole outcome. Ending the call must not add an error of
    // its own because there were no results to read.
    EXPECT_EQ(outcome.error.type, wex_ET_success) << reply << outcome;
  }
  EXPECT_EQ(served.get(), "");
}

TEST_F(HttpClient, NoBadReplyToAResourceCallSucceedsOrLeavesTheConnectionOpen) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  // Each interim reply has 25 bytes, so the loop stops at 41944 of them, 1048600 bytes, just over
  // 1 MiB. A client that skipped interim replies without a bound would never reach an end.
  std::string interim_replies;
  while (interim_replies.size() <= 1 << 20) interim_replies += "HTTP/1.1 100 Continue\r\n\r\n";
  // 65736 is 65536 + 200, which cut to 16 bits would look like success. The body limit is passed
  // by a single byte, and the huge stated length is refused although no body follows. Only the
  // short body needs the server to end its side, since 3 bytes were promised and 2 sent.
  const struct {
    std::string reply;
    wex_ErrorType type;
    uint32_t minor;
    bool then_end = false;
  } cases[] = {
      {ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", wex_ET_comm_failure, 7},
      {ok + "\r\nhi", wex_ET_comm_failure, 7},
      {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nhi", wex_ET_comm_failure, 6, true},
      {"HTTP/1.0 200 OK\r\n\r\n" + std::string(kBodyLimit + 1, 'a'), wex_ET_marshal, 5},
      {ok + "Content-Length: 4000000000\r\n\r\n", wex_ET_marshal, 5},
      {ok + "Content-Length: +2\r\n\r\nhi", wex_ET_marshal, 14},
      {ok + std::string(129 << 10, 'a'), wex_ET_marshal, 14},
      {interim_replies, wex_ET_marshal, 14},
      {"HTTP/2.0 200 OK\r\n\r\n", wex_ET_marshal, 7},
      {"HTTP/1.0 OK\r\n\r\n", wex_ET_marshal, 14},
      {"HTTP/1.0 65736 OK\r\n\r\n", wex_ET_marshal, 14},
      {"HTTP/1.0 302 Found\r\nLocation: /relative\r\n\r\n", wex_ET_inv_objref, 1},
  };
  const Ref resource = Resource();
  for (const auto& [reply, type, minor, then_end] : cases) {
    // Dropped at the end of each round, where its destructor waits for the client to close; this
    // is what checks that no connection stays open.
    const auto served = Answer(reply, then_end);
    EXPECT_THAT(Call(resource, "GET", RequestFor()).error, Raised(type, minor)) << reply.substr(0, 80);
  }
}

// The reply is a run of 3 bytes. A limit of 3 fills the caller's buffer and leaves the fourth
// character alone, so no terminator is written there. A limit of 2 is an error and leaves the
// buffer untouched. Zero means no limit: the library allocates the run and the caller has to free
// it.
TEST_F(HttpClient, FillsACallersBufferOnlyWithinALimit) {
  const struct {
    uint32_t limit;
    wex_ErrorType result;
    const char* filled;
  } cases[] = {{3, wex_ET_success, "abc."}, {2, wex_ET_marshal, "...."}, {0, wex_ET_success, "...."}};
  for (const auto& [limit, result, filled] : cases) {
    const auto served = Answer("HTTP/1.0 200 OK\r\n\r\n3\r\nabc\r\n");
    PendingCall call(Object(EchoType()), "Nothing");
    uint32_t exception = 0;
    wex_Connection* opened = nullptr;
    ASSERT_EQ(wex_GetReply(call.get(), &exception, &opened, Must()), wex_PE_Success);

    uint8_t buffer[] = "....";
    uint8_t* bytes = buffer;
    uint32_t length = 0;
    wex_Error err = {};
    wex_InputBytes(call.get(), &bytes, &length, limit, &err);
    EXPECT_EQ(err.type, result);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), filled);
    // Still the test's own array, which must not be freed. Otherwise the pointer now names
    // allocated memory, which Take releases.
    if (bytes == buffer) continue;
    EXPECT_EQ(Take(reinterpret_cast<char*>(bytes)), "abc");
  }
}

// Once a method's requests have carried a long run, they are sized first and the run leaves from the stub's
// memory, as one write with the head where it ends the body. The bytes are those of a request that gathered
// its values: every kind of value counts as its writer writes it.
TEST_F(HttpClient, SendsASizedRequestAsTheBytesOfAGatheredOne) {
  SKIP_WITHOUT_FAST_ROADS();
  Values run_last;
  for (const auto& [name, value] : Samples()) {
    if (name != "UTF-8 string" && name != "string naming its character set") run_last.push_back(value);
  }
  Values run_first = run_last;
  // The two lists put the run at either end: last, it ends the body; first, 65537 bytes long, it
  // has all the other values after it.
  run_last.push_back(Octets(kLongRun));
  run_first.insert(run_first.begin(), Octets(kLongRun + 1));
  const Ref target = Object(EchoType());
  std::optional<RawSocket> peer;
  for (const auto& [method, arguments] : {std::pair{"Nothing", run_last}, std::pair{"Note", run_first}}) {
    const bool replies = std::string(method) != "Note";
    std::string gathered;
    // The order is essential: the unsized pass is what teaches the client that this method carries
    // long runs, and its bytes are the standard for the sized pass.
    for (const bool sized : {false, true}) {
      PendingCall call(target, method, arguments);
      EXPECT_EQ(wex_CallNeedsSizing(call.get()), sized) << method;
      // Accepted once, after the first call has begun. All four requests share this socket, so
      // "Note", which gets no reply, must leave it in step too.
      if (!peer) peer.emplace(listener_.Accept());
      // Apart, so that a request that fails half way ends in the connection's close.
      auto request = std::async(std::launch::async, [&] {
        std::string received = ReceiveRequest(*peer);
        if (replies) peer->Send(kEmptyReply);
        return received;
      });
      EXPECT_TRUE(Returned(call.Finish())) << method << (sized ? ", sized" : "");
      const std::string sent = request.get();
      if (!sized) gathered = sent;
      EXPECT_EQ(sent, gathered) << method;
    }
  }
}

// A size too small for what has been written is no size, and the run gathers with the rest; one too large
// leaves a length that the body does not fill, and the connection closes.
TEST_F(HttpClient, TrustsOnlyASizeThatItsBodyCanHave) {
  SKIP_WITHOUT_FAST_ROADS();
  const Ref target = Object(EchoType());
  const std::string run = Octets(kLongRun).bytes;
  // An ordinary call comes first: it marks the method as one to size, and its recorded request
  // gives the true body length for the cases below.
  PendingCall first(target, "Nothing", {Octets(kLongRun)});
  const RawSocket peer = listener_.Accept();
  const std::string request = ReceiveRequest(peer);
  peer.Send(kEmptyReply);
  ASSERT_TRUE(Returned(first.Finish()));
  const size_t body = request.size() - (request.find(kEmptyLine) + std::strlen(kEmptyLine));

  // The last one closes the connection.
  const struct {
    int64_t beyond;
    wex_ErrorType result;
  } cases[] = {{0, wex_ET_success}, {-static_cast<int64_t>(body), wex_ET_success}, {1, wex_ET_comm_failure}};
  bool cut = false;
  // Drives the call by hand, as a stub would, to pass a size of its own choosing. With beyond at 0
  // the size is exact; at minus the body's length it is 0, and the request must still match the
  // recorded one; at 1 the head promises a byte that never comes. Each step runs only if the one
  // before it succeeded.
  for (const auto& [beyond, result] : cases) {
    wex_Call call = JunkCall();
    wex_Connection* opened = nullptr;
    ASSERT_TRUE(wex_StartCall(&call, target.server(), EchoType(), MethodNamed(EchoType(), "Nothing"),
                              ClientLanguage(), nullptr, &opened, Must()));
    EXPECT_TRUE(wex_CallNeedsSizing(&call));
    wex_Error err = {};
    if (wex_StartRequest(&call, static_cast<uint32_t>(static_cast<int64_t>(body) + beyond), &err)) {
      wex_OutputObjectID(&call, target.Enter(), true, EchoType(), &err);
      if (IsOk(&err))
        wex_OutputBytes(&call, reinterpret_cast<const uint8_t*>(run.data()), run.size(), 0, &err);
      if (IsOk(&err)) wex_FinishRequest(&call, &err);
    }
    EXPECT_EQ(err.type, result) << beyond;
    if (IsOk(&err)) {
      EXPECT_EQ(ReceiveRequest(peer), request) << beyond;
      peer.Send(kEmptyReply);
      uint32_t exception = 0;
      EXPECT_EQ(wex_GetReply(&call, &exception, &opened, &err), wex_PE_Success);
      wex_ReplyRead(&call, &err);
    }
    // Noted before the call is finished, since wex_FinishCall gets the same error variable. It
    // must run for a failed call as well.
    cut = err.type == wex_ET_comm_failure;
    wex_FinishCall(&call, &err);
    if (!IsOk(&err)) wex_FreeErrp(&err);
  }
  ASSERT_TRUE(cut);
  const std::string sent = peer.ReceiveAll();
  EXPECT_THAT(sent, testing::HasSubstr("Content-Length: " + std::to_string(body + 1) + kEmptyLine));
  EXPECT_LT(sent.size(), request.size() + 1) << "less than the head promised, and then the end";
}

// A runtime may go on to finish a request whose long run could not leave: it is told that the call failed.
TEST_F(HttpClient, RefusesToFinishARequestWhoseLongRunCouldNotLeave) {
  SKIP_WITHOUT_FAST_ROADS();
  const Ref target = Object(EchoType());
  const std::string run = Octets(kLongRun).bytes;
  PendingCall first(target, "Nothing", {Octets(kLongRun)});
  RawSocket peer = listener_.Accept();
  const std::string request = ReceiveRequest(peer);
  peer.Send(kEmptyReply);
  ASSERT_TRUE(Returned(first.Finish()));
  const size_t body = request.size() - (request.find(kEmptyLine) + std::strlen(kEmptyLine));
  // Resets the connection that the first call left open, so the next request has nowhere to go.
  peer.Reset();

  wex_Call call = JunkCall();
  wex_Connection* opened = nullptr;
  ASSERT_TRUE(wex_StartCall(&call, target.server(), EchoType(), MethodNamed(EchoType(), "Nothing"),
                            ClientLanguage(), nullptr, &opened, Must()));
  wex_Error err = {};
  ASSERT_TRUE(wex_StartRequest(&call, static_cast<uint32_t>(body), &err));
  wex_OutputObjectID(&call, target.Enter(), true, EchoType(), &err);
  ASSERT_TRUE(IsOk(&err));
  // A write can still be accepted locally before the reset is noticed, so one may not fail. Up to
  // 16 runs of 64 KiB, 1 MiB in all, are offered until an error appears.
  for (int tries = 0; tries < 16 && IsOk(&err); ++tries)
    wex_OutputBytes(&call, reinterpret_cast<const uint8_t*>(run.data()), run.size(), 0, &err);
  ASSERT_FALSE(IsOk(&err));
  wex_FreeErrp(&err);
  // Cleared so that the checks below see what wex_FinishRequest itself reports, not the error left
  // by the run.
  err = {};
  EXPECT_FALSE(wex_FinishRequest(&call, &err));
  EXPECT_FALSE(IsOk(&err));
  wex_FreeErrp(&err);
  wex_FinishCall(&call, &err);
  if (!IsOk(&err)) wex_FreeErrp(&err);
}

TEST_F(HttpClient, ClosesOnAReplyThatNobodyAskedFor) {
  const Ref resource = Resource();
  auto served = Answer(std::string(kEmptyReply) + kEmptyReply);
  EXPECT_EQ(ResponseOf(Call(resource, "GET", RequestFor())).status, 200);
  // The future is ready only after the client has closed. The main loop has to keep running
  // meanwhile, because the single-threaded client can notice the surplus reply only from there;
  // the zero wait polls without blocking it.
  EXPECT_TRUE(
      RunUntil([&] { return served.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
}

// The request after a redirection asks for what the Location names, and nothing of the caller's.
TEST_F(HttpClient, AsksForExactlyTheResourceThatALocationNames) {
  const std::string origin = "http://" + Address();
  const struct {
    std::string query, location, asked;
    bool by_proxy = false;
  } cases[] = {
      {"?q=1", origin + "/ok?from=302", "GET /ok?from=302 HTTP/1.0"},
      {"", origin + "/ok?from=302", "GET /ok?from=302 HTTP/1.0"},
      {"?q=1", origin + "/ok;p#frag", "GET /ok;p HTTP/1.0"},
      {"?q=1", "http://origin.invalid/ok?from=302#frag", "GET http://origin.invalid/ok?from=302 HTTP/1.0",
       true},
  };
  for (const auto& [query, location, asked, by_proxy] : cases) {
    // The proxy is this test's own listener, so "origin.invalid", a name reserved never to
    // resolve, needs no lookup. The variable stays set, which is why the proxied case comes last.
    if (by_proxy) setenv(kProxyVariable, Address().c_str(), true);
    auto served = std::async(std::launch::async, [&, location = location] {
      // Each reply ends its connection, so the redirected request arrives on a second one. Its
      // first line is what the thread gives back.
      for (const std::string& reply : {"HTTP/1.0 302 Found\r\nLocation: " + location + kEmptyLine,
                                       std::string("HTTP/1.0 200 OK\r\n\r\n")}) {
        const RawSocket peer = listener_.Accept();
        const std::string head = peer.ReceiveThrough(kEmptyLine);
        peer.Send(reply);
        peer.FinishSending();
        if (reply.starts_with("HTTP/1.0 200")) return head.substr(0, head.find("\r\n"));
      }
      return std::string();
    });
    const Ref resource = by_proxy ? Ref::Of("http://origin.invalid/a#frag", ResourceType()) : Resource();
    EXPECT_EQ(ResponseOf(Call(resource, "GET", RequestFor(query))).status, 200) << location;
    EXPECT_EQ(served.get(), asked);
  }
}

TEST_F(HttpClient, FollowsRedirectionsAndReusesTheFirstConnection) {
  const RawSocket elsewhere = RawSocket::Listen();
  const std::string location = "Location: " + UrlAt(elsewhere.port(), "/new") + "\r\n";
  // The 4 bytes of "gone" must be read and dropped, or they would stand before the next reply on
  // the kept connection. The server id is for the kernel call, whose redirected request has to
  // carry it.
  const std::string moved =
      "HTTP/1.1 302 Found\r\n" + location + "WEX_ServerID: S2\r\nContent-Length: 4\r\n\r\ngone";
  const auto server = std::async(std::launch::async, [&] {
    const RawSocket first = listener_.Accept();
    for (const char* redirected : {"GET /new HTTP/1.0\r\n", "Touch /new HTTP/1.0\r\nWEX_ServerID: S2\r\n"}) {
      EXPECT_THAT(first.ReceiveThrough(kEmptyLine), testing::HasSubstr(" /a"));
      first.Send(moved);
      const RawSocket second = elsewhere.Accept();
      EXPECT_THAT(second.ReceiveThrough(kEmptyLine), testing::StartsWith(redirected));
      second.Send(kEmptyReply);
    }
    // The third call asks at the old address again: an earlier redirection is not remembered. It
    // arrives on the same first socket, so that connection outlived both detours.
    first.ReceiveThrough(kEmptyLine);
    first.Send(kEmptyReply);
  });
  const Ref resource = Resource();
  EXPECT_EQ(ResponseOf(Call(resource, "GET", RequestFor("?q"))).status, 200);
  EXPECT_TRUE(Returned(Call(resource, "Touch")));
  EXPECT_TRUE(Returned(Call(resource, "Touch")));
}

// Runs each step from the main loop while the one before it waits for a reply.
void RunNested(std::span<const std::function<void()>> steps) {
  auto rest = steps.subspan(1);
  wex_Closure next = {nullptr, [](void* rock) { RunNested(*static_cast<decltype(rest)*>(rock)); }, &rest};
  if (!rest.empty()) wex_DoSoon(&next, Must());
  steps.front()();
}

TEST_F(HttpClient, FramesEachPipelinedReplyByItsOwnRequest) {
  const auto server = std::async(std::launch::async, [&] {
    const RawSocket peer = listener_.Accept();
    const std::string two = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
    // Sends nothing until all five requests are in. A client that waited for each reply before the
    // next request would stall here.
    for (int request = 0; request < 5; ++request) peer.ReceiveThrough(kEmptyLine);
    // The replies answer HEAD, GET, GET, Touch and HEAD in that order. Both HEAD replies state 2
    // bytes without having them; framed as a GET's, the first would swallow "HT" from the reply
    // behind it.
    peer.Send(two + kEmptyReply + two + "hi" + kEmptyReply + two);
    peer.FinishSending();
  });
  const Ref resource = Resource();
  const CallOptions options = {.pipeline = wex_GetPipeline(Must())};
  const auto expect = [&](const char* method, const char* length, const Body& body) {
    const Response expected = {200, {{"Content-Length", length}}, body};
    EXPECT_EQ(ResponseOf(Call(resource, method, RequestFor(), options)), expected) << method << ' ' << length;
  };
  // The innermost call reads all the replies, and sets the others' aside.
  const std::function<void()> calls[] = {
      [&] { expect("HEAD", "2", {}); },  [&] { expect("GET", "0", {}); },
      [&] { expect("GET", "2", "hi"); }, [&] { EXPECT_TRUE(Returned(Call(resource, "Touch", {}, options))); },
      [&] { expect("HEAD", "2", {}); },
  };
  RunNested(calls);
  wex_ReleasePipeline(options.pipeline, Must());
}

// These parts are copied into the request line or headers. A line break would begin a header of
// its own, a space would end the URL early, and a full URL as handle would name another host. The
// call must fail before such text is sent.
TEST_F(HttpClient, RefusesWhatWouldInjectLinesOrRetargetTheCall) {
  const auto refused = Raised(wex_ET_bad_param, 8);
  for (const char* handle : {"a\r\nb", "a b", "a;b", "a?b", "http://h/b"})
    EXPECT_THAT(Call(Object(EchoType(), handle), "Nothing").error, refused) << handle;
  EXPECT_THAT(Call(Object(EchoType(), "a", "S\nA: b"), "Nothing").error, refused);
  EXPECT_THAT(Call(Resource("/a b"), "GET", RequestFor()).error, refused);
  EXPECT_THAT(Call(Object(ResourceType(), "/a", "S3", "http_1_1_h\r\nA"), "GET", RequestFor()).error,
              refused);
  for (const Values& request : {RequestFor("?a b"), RequestFor("?a\n"), RequestFor("", {{"A:B", {}}}),
                                RequestFor("", {{"A B", {}}}), RequestFor("", {{"A", "b\rc"}})}) {
    EXPECT_THAT(Call(Resource(), "GET", request).error, refused) << request[0];
  }
  wex_Class* singleton =
      Define({.name = "Web.One", .id = "One", .methods = {{"Do"}}, .singleton = "http_1_0"});
  EXPECT_THAT(Call(Object(singleton, "one"), "Do").error, refused);
}

TEST_F(HttpClient, SendsAProxyTheOriginsUrl) {
  setenv(kProxyVariable, Address().c_str(), true);
  auto received = Answer("HTTP/1.0 200 OK\r\n\r\n", true);
  const Ref resource = Ref::Of("http://origin.invalid/a", ResourceType());
  EXPECT_EQ(ResponseOf(Call(resource, "GET", RequestFor("?q"))).status, 200);
  // A proxy needs the whole URL, here with the default port written out, where an origin gets only
  // the path.
  EXPECT_EQ(received.get(), "GET http://origin.invalid:80/a?q HTTP/1.0\r\n\r\n");
  // The proxy affects only the route: the object's own URL still names the origin.
  EXPECT_THAT(Take(wex_URLOfObject(resource.get(), Must())), testing::StartsWith("http://origin.invalid"));
  // Placed right after host and port, "@other/a" would turn them into user information and make
  // "other" the host.
  EXPECT_THAT(Call(Object(ResourceType(), "@other/a"), "GET", RequestFor()).error,
              Raised(wex_ET_bad_param, 10));
}

// "<instance handle> <server id> <contact info>"
std::string Parsed(const char* url, wex_Error* err) {
  char* handle = nullptr;
  char* server_id = nullptr;
  const char* cinfo = nullptr;
  uint32_t length = 0;
  wex_Boolean owned = false;
  if (!wex_ParseSBH(url, &handle, &server_id, nullptr, &cinfo, &length, &owned, err)) return "";
  return Take(handle) + ' ' + Take(server_id) + ' ' + Take(cinfo);
}

// Host and port make up the server id, with 80 as the default port, and an empty path becomes "/".
// Query, fragment and parameters are dropped, except wex_extra_tinfo, which puts another layer in
// front of tcp. The port 65536 is refused as one more than 16 bits can hold.
TEST_F(HttpClient, ParsesUrls) {
  EXPECT_EQ(Parsed("http://h", Must()), "/ httpd.h_80 http_1_0p_h_80@tcp_h_80");
  EXPECT_EQ(Parsed("http://H:8080/a/b%20;x=1?y", Must()), "/a/b%20 httpd.H_8080 http_1_0p_H_8080@tcp_H_8080");
  EXPECT_EQ(Parsed("http://h/d;wex_extra_tinfo=sunrpcrm?q", Must()),
            "/d httpd.h_80 http_1_0p_h_80@sunrpcrm=tcp_h_80");
  EXPECT_EQ(Parsed("http://h/a#f/b?c", Must()), "/a httpd.h_80 http_1_0p_h_80@tcp_h_80");
  EXPECT_EQ(Parsed("http://h:81#f", Must()), "/ httpd.h_81 http_1_0p_h_81@tcp_h_81");
  for (const char* url :
       {"http:h", "http://", "http://:80/", "http://h:/", "http://h:x/", "http://h:65536/", "http://h:80@i/",
        "http://a_b/", "http://a@b/", "http://a=b/", "http://a;b/", "http://a%b/"}) {
    wex_Error err = {};
    Parsed(url, &err);
    EXPECT_THAT(err, Raised(wex_ET_inv_objref, 1)) << url;
  }

  wex_http_default_scheme = "http_1_1";
  // A usable proxy changes only the tcp part; the server id and the HTTP part go on naming the
  // origin. A setting with no port, or with one that is not a number, is passed over and the
  // origin is reached directly. The variable is read at each parse, as "q:1" right after "p:3128"
  // shows.
  for (const auto& [setting, tcp] :
       {std::pair{"p:3128", "p_3128"}, {"q:1", "q_1"}, {"p", "h_81"}, {"p:x", "h_81"}}) {
    setenv(kProxyVariable, setting, true);
    EXPECT_EQ(Parsed("http://h:81", Must()), std::string("/ httpd.h_81 http_1_1_h_81@tcp_") + tcp);
  }
}

TEST_F(HttpClient, GivesTheUrlOfAnObjectThatHasOne) {
  // The handle is escaped, so "%2Fdoc" stands for the path "/doc". Only HTTP directly over tcp
  // gives a URL: the first case picks that entry out of two, while another protocol, or HTTP with
  // a layer between, gives null without an error.
  const auto url_of = [](const std::string& server_id, const std::string& cinfo,
                         const std::string& instance_handle = "%2Fdoc", wex_Error* err = Must()) {
    const std::string handle =
        "wex:" + server_id + "/" + instance_handle + ";wex%3AWex_Http_1_0_resource_object;" + cinfo;
    return Take(wex_URLOfObject(Ref::Of(handle, ResourceType()).get(), err));
  };
  EXPECT_EQ(url_of("A", "http_1_0p@tcp_127.0.0.1_80;sunrpc@sunrpcrm=tcp_127.0.0.1_9"),
            "http://127.0.0.1:80/doc");
  EXPECT_EQ(url_of("B", "sunrpc@sunrpcrm=tcp_127.0.0.1_9"), "(none)");
  EXPECT_EQ(url_of("C", "http_1_1@sunrpcrm=tcp_127.0.0.1_9"), "(none)");
  EXPECT_EQ(wex_URLOfObject(nullptr, Must()), nullptr);
  // That would run on into the port.
  wex_Error err = {};
  EXPECT_EQ(url_of("D", "http_1_0@tcp_127.0.0.1_80", "echo", &err), "(none)");
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 10));
}

}  // namespace
}  // namespace wex::test
