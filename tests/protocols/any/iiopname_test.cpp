// "iiopname:" against a name service that is played by hand.
#include <thread>

#include "protocols/iiop/iiop_support.h"

namespace wex::test {
namespace {

// Resolves "iiopname:" URLs in the kernel while a second thread answers on a raw socket as the
// name service. Parse starts that thread, calls the parser and leaves the outcome in parts_ and
// request_ for the test to compare. Serve approves type checks itself and lets the test's Body
// write the reply to the resolving request. Parse joins the thread before it returns, so the tests
// read request_ without a lock.
enum Status : uint32_t { kResult, kUserException, kSystemException };
using Body = std::function<void(Cdr&)>;

class IiopName : public testing::Test {
 protected:
  IiopName() { StartRuntime(Threading::kSingle); }

  // Parses the URL of a path, while the service gives this reply. Keeps the parts and the request.
  wex_Error Parse(const std::string& path, Status status, const Body& body) {
    // Has to run beside the parser, which waits for its replies. Serve begins in Accept, so Parse
    // suits only URLs that lead to a connection; with others the join on return would go on
    // waiting.
    const std::jthread service([&] { Serve(status, body); });
    const std::string url = "iiopname://127.0.0.1:" + std::to_string(listener_.port()) + '/' + path;
    char* handle = nullptr;
    char* server_id = nullptr;
    const char* cinfo = nullptr;
    uint32_t length = 0;
    wex_Boolean owned = false;
    wex_Error err = {};
    wex_ParseSBH(url.c_str(), &handle, &server_id, nullptr, &cinfo, &length, &owned, &err);
    parts_ = Taken(server_id) + ' ' + Taken(handle) + ' ' + Taken(cinfo);
    return err;
  }

  std::string request_;
  std::string parts_;

 private:
  // Ends when the kernel has let go of the service's object, and so of the connection.
  void Serve(Status status, const Body& body) {
    const RawSocket peer = listener_.Accept();
    for (std::string request; !(request = ReceiveMessage(peer)).empty();) {
      // The GIOP header takes 12 bytes and the count of service contexts 4, so without contexts
      // the id is at 16. One code set context adds 4 for its tag, 4 for its length and 12 of data,
      // which makes 36.
      const uint32_t id = WordAt(request, WordAt(request, 12) == 0 ? 16 : 36);  // after any code sets
      Cdr reply = Cdr::Message(kReply).Long(0).Long(id);
      if (request.find("_is_a") != std::string::npos) {
        reply.Long(kResult).Octet(1);
      } else {
        // Type checks never get here, so a later one cannot overwrite the request that the test
        // examines.
        request_ = request;
        body(reply.Long(status));
      }
      peer.Send(std::string(reply));
    }
  }

  RawSocket listener_ = RawSocket::Listen();
};

TEST_F(IiopName, SplitsThePathAndGivesThePartsOfWhatIsBound) {
  // The texts are pairs of id and kind. A leading slash and what follows a space are dropped,
  // "%2F" is decoded only after the split, the first plain dot ends the id, and a backslash keeps
  // the next separator from splitting but stays in the text.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"a.b/c", {"a", "b", "c", ""}},
      {"/a/b ignored", {"a", "", "b", ""}},
      {"a%2Fb.k.l", {"a/b", "k.l"}},
      {R"(a\.b\/c/d\)", {R"(a\.b\/c)", "", R"(d\)", ""}},
  };
  const Body found = [](Cdr& reply) {
    reply.Ior(wex_TypeID_wex_CORBA_Object,
              {IiopProfile("127.0.0.1", 1, NativeKey(wex_TypeID_wex_CORBA_Object, "s", "i"))});
  };
  for (const auto& [path, texts] : cases) {
    EXPECT_THAT(Parse(path, kResult, found), Succeeded()) << path;
    EXPECT_EQ(parts_, "s i iiop_1_0_1@tcp_127.0.0.1_1");
    // The tail of a request: object key, operation, empty principal, then the name as a count and
    // its pairs, so "a.b/c" gives 2. The encapsulation's first word holds only its byte order and
    // is cut off; starting with it keeps the padding aligned as in the message.
    Cdr expected = Cdr::Encapsulation(kLittle).Counted("NameService").String("resolve").Long(0);
    expected.Long(texts.size() / 2);
    for (const std::string& text : texts) expected.String(text);
    EXPECT_THAT(request_, testing::EndsWith(std::string(expected).substr(4))) << path;
  }
}

TEST_F(IiopName, TurnsEachRefusalIntoItsError) {
  const auto raise = [](Cdr& reply, const std::string& name) -> Cdr& {
    return reply.String("IDL:omg.org/CosNaming/NamingContext/" + name + ":1.0");
  };
  const auto system = [](const std::string& name) -> Body {
    // Copies the name, because the Body runs after system has returned.
    return [=](Cdr& reply) { reply.String("IDL:omg.org/CORBA/" + name + ":1.0").Long(0).Long(1); };
  };
  // A nil reference counts as a name that is not found. A reason of 3 is outside NotFound's
  // enumeration, and a count of 0xFFFFFFFF has no name components behind it, so both are
  // marshalling errors.
  const std::tuple<Status, Body, wex_ErrorType, uint32_t> cases[] = {
      {kResult, [](Cdr& reply) { reply.Ior("", {}); }, wex_ET_inv_objref, 27},
      {kUserException, [&](Cdr& reply) { raise(reply, "NotFound").Long(1).Long(1).String("x").String("k"); },
       wex_ET_inv_objref, 27},
      {kUserException, [&](Cdr& reply) { raise(reply, "CannotProceed").Ior("", {}).Long(0); },
       wex_ET_inv_objref, 28},
      {kUserException, [&](Cdr& reply) { raise(reply, "InvalidName"); }, wex_ET_inv_objref, 29},
      {kUserException, [&](Cdr& reply) { raise(reply, "NotFound").Long(3).Long(0); }, wex_ET_marshal, 21},
      {kUserException, [&](Cdr& reply) { raise(reply, "NotFound").Long(0).Long(0xFFFFFFFF); }, wex_ET_marshal,
       0},
      {kSystemException, system("BAD_OPERATION"), wex_ET_bad_operation, 0},
      {kSystemException, system("MARSHAL"), wex_ET_marshal, 22},
      {kSystemException, system("NO_PERMISSION"), wex_ET_unknown, 0},
  };
  for (const auto& [status, body, type, minor] : cases)
    EXPECT_THAT(Parse("x", status, body), Raised(type, minor));
}

TEST_F(IiopName, RefusesABadUrlBeforeAnyCall) {
  wex_Error err = {};
  // In turn: no name after the slash, one slash instead of two, and no host.
  for (const char* url : {"iiopname://127.0.0.1/", "iiopname:/127.0.0.1/x", "iiopname:///x"}) {
    Ref::Of(url, wex_rootClass, &err);
    EXPECT_THAT(err, Raised(wex_ET_inv_objref, 16)) << url;
  }
  Ref::Of("iiopname://127.0.0.1/a%zz", wex_rootClass, &err);
  EXPECT_THAT(err, Raised(wex_ET_marshal, 23));
}

// The failure is the one that a call meets where nobody listens, and says nothing unless traced.
TEST_F(IiopName, WhereNobodyListensIsARefusedConnection) {
  const std::string url = "iiopname://127.0.0.1:" + std::to_string(FreePort()) + "/a";
  wex_Error err = {};
  testing::internal::CaptureStderr();
  Ref::Of(url, wex_rootClass, &err);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 17));
}

}  // namespace
}  // namespace wex::test
