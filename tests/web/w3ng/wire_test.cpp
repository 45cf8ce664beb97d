// Each end of a w3ng connection against a peer that is played by hand.
#include <wex/w3ng.h>

#include <future>
#include <map>

#include "core/types/class.h"
#include "protocols/known_bytes.h"
#include "protocols/scripted_peers.h"
#include "support/fast_roads.h"
#include "web/w3ng/data_block.h"

namespace wex::test {
namespace {

// The negated size is unsigned and wraps round modulo a power of two, so the remainder is the
// number of zeros up to the next multiple of 4: 5 bytes get 3, and 8 bytes get none.
std::string Padded(std::string bytes) { return bytes.append(-bytes.size() % 4, '\0'); }
// The count is that of the bytes before padding: 9 characters are announced as 9 and then take 12
// bytes.
std::string Counted(const std::string& bytes) { return Word(bytes.size()) + Padded(bytes); }

// A type where it first occurs in a hierarchy.
std::string Node(uint32_t number, const std::string& id, uint32_t supertypes) {
  // Its supertypes follow at once, each in full with their own supertypes or, if it has occurred
  // before, as its bare number.
  return Word(number) + Counted(id) + Word(supertypes);
}

// Empty strings have a meaning here. Without a type id the object has the type that the method
// declares, without a server id it belongs to the server named last, and with neither id nor
// handle it is NIL.
std::string Reference(const std::string& type_id, const std::string& server_id, const std::string& handle,
                      const std::vector<std::string>& contacts = {}) {
  std::string bytes =
      Counted(type_id) + Word(0) + Counted(server_id) + Counted(handle) + Word(contacts.size());
  for (const std::string& contact : contacts) bytes += Counted(contact);
  return bytes;
}

wex_Class* Subtype(const std::string& id, std::vector<std::string> supertypes) {
  return Define({.name = "Test." + id, .id = id, .supertypes = std::move(supertypes)});
}

// The client.

class W3ngServer : public ScriptedServer {
 public:
  explicit W3ngServer(wex_Class* type = EchoType()) : ScriptedServer("w3ng_1", type) {}

  // Passes over control messages, and gives the request's serial number.
  uint32_t ReceiveRequest() {
    // The top bit of the header word marks a control message. Requests carry no serial number, so
    // this end counts them just as the client does; call it once for each request, or the replies
    // will bear wrong numbers.
    while (Receive()[0] & 0x80) {
    }
    return ++serial_;
  }

  // `flags` are the upper bits of the reply's header word.
  Outcome Serve(const std::string& method, Values arguments, const std::string& body, uint32_t flags = 0) {
    // Making the pending call writes the request, and the reply is sent before Finish reads it.
    // One thread can play both ends like this as long as the reply fits in the sockets' buffers.
    PendingCall call(object(), method, std::move(arguments));
    Send(Word(flags | ReceiveRequest()) + body);
    return call.Finish();
  }

 private:
  uint32_t serial_ = 0;
};

class W3ngClient : public testing::Test {
 protected:
  W3ngClient() { StartRuntime(Threading::kSingle); }
};

TEST_F(W3ngClient, NamesEverythingOnceAndThenByIndex) {
  W3ngServer server;
  {
    PendingCall first(server.object(), "Add", {Cardinal(1), Cardinal(2)});
    EXPECT_EQ(ToHex(server.Receive()), ToHex(Word(0x80100009) + Padded("scripted1")));
    EXPECT_EQ(ToHex(server.Receive()), "a0000004");
    server.ReceiveRequest();
    // The low bits of the header hold the length of the handle, 4 for "echo", and the method's
    // index begins at bit 15, 1 for Add. The type id and the handle follow in full, then the
    // operands.
    EXPECT_EQ(ToHex(server.request()),
              ToHex(Word(0x1000a004) + Counted(kEchoId) + "echo" + Word(1) + Word(2)));
    server.Send(Word(1) + Word(3));
    EXPECT_TRUE(Returned(first.Finish(), {Cardinal(3)}));
  }
  EXPECT_TRUE(Returned(server.Serve("Add", {Cardinal(3), Cardinal(4)}, Word(7)), {Cardinal(7)}));
  EXPECT_EQ(ToHex(server.request()), "20004000 00000003 00000004");
  EXPECT_TRUE(Returned(server.Serve("Nothing", {}, "")));
  EXPECT_EQ(ToHex(server.request()), ToHex(Word(0x10004000) + Counted(kEchoId)));
  EXPECT_TRUE(Returned(server.Serve("Nothing", {}, "")));
  // Add was the first operation to be named and has index 0, so Nothing has index 1: 1 << 15 is
  // 0x8000, and with the bit for an object given by index that makes c000.
  EXPECT_EQ(ToHex(server.request()), "2000c000");

  wex_SetFDBudget(0);
  EXPECT_EQ(ToHex(server.Receive()), "92000000");
}

TEST_F(W3ngClient, NamesInFullTheOperationsThatItsCacheCannotHold) {
  W3ngServer server;
  const std::vector<wex_Method> others(w3ng::kCacheCapacity - 2);
  {
    PendingCall first(server.object(), "Notes");
    // Just the addresses of these methods matter. With Notes they fill all places but one, and the
    // connection's block can be reached only through a call that is under way.
    for (const wex_Method& method : others) w3ng::BlockOf(first.get()).sent_operations.Add(&method);
    server.Send(Word(server.ReceiveRequest()) + Counted(""));
    EXPECT_TRUE(first.Finish().returned());
  }
  const auto request_for = [&](const char* method, const Values& arguments) {
    EXPECT_TRUE(Returned(server.Serve(method, arguments, "")));
    return ToHex(server.request());
  };
  EXPECT_EQ(request_for("Nothing", {}), ToHex(Word(0x10004000) + Counted(kEchoId)));
  // Nothing took the last place, 0x3ffd, which shifted by 15 gives the 1ffe8000 within 3ffec000.
  // Raise found the cache full, so it is spelt out each time, without the bit that asks for a
  // place.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(request_for("Raise", {Integer(0)}), ToHex(Word(0x00014000) + Counted(kEchoId) + Word(0)));
    EXPECT_EQ(request_for("Nothing", {}), "3ffec000");
  }
}

TEST_F(W3ngClient, TakesBackARequestThatIsGivenUp) {
  W3ngServer server;
  Value too_long = SampleNamed("string at its limit");
  too_long.bytes += '9';
  EXPECT_THAT(Echo(server.object(), too_long).error, Raised(wex_ET_bad_param, 15));
  // Neither its number nor its names count: the next request is the first.
  PendingCall next(server.object(), "Add", {Cardinal(1), Cardinal(2)});
  ASSERT_EQ(next.get()->ca_SN, 1U);
  server.ReceiveRequest();
  ASSERT_EQ(ToHex(server.request()), ToHex(Word(0x1000a004) + Counted(kEchoId) + "echo" + Word(1) + Word(2)));
  server.Send(Word(1) + Word(3));
  EXPECT_TRUE(Returned(next.Finish(), {Cardinal(3)}));
}

TEST_F(W3ngClient, CountsFromOneAgainAfterTheLargestSerial) {
  W3ngServer server;
  for (const uint32_t serial : {1, 0xFFFFFF, 1, 2}) {
    PendingCall call(server.object(), "Nothing");
    ASSERT_EQ(call.get()->ca_SN, serial);
    // Done while the first call is pending, so that the next one gets 0xFFFFFF, the largest number
    // that 24 bits hold. The one after it is 1: zero is passed over.
    if (server.ReceiveRequest() == 1) w3ng::BlockOf(call.get()).last_serial = 0xFFFFFE;
    server.Send(Word(serial));
    EXPECT_TRUE(Returned(call.Finish()));
  }
}

TEST_F(W3ngClient, SendsNoDiscriminantToASingleton) {
  W3ngServer server(PlainType("Solo", "w3ng_1"));
  EXPECT_TRUE(Returned(server.Serve("Nothing", {}, "")));
  EXPECT_EQ(ToHex(server.request()), ToHex(Word(0x10000000) + Counted("Solo")));
}

wex_Method* EchoMethodNamed(const std::string& name) {
  wex_Method* method = nullptr;
  // The lookup gives null past the last method, which ends the loop, so a name that is not found
  // yields null.
  for (uint32_t i = 0; (method = wex_MethodNOfClass(EchoType(), i)); ++i) {
    if (name == wex_NameOfMethod(method)) break;
  }
  return method;
}

// Calls the method of the server's object with the values, sized as a method's requests are once they have
// carried long runs. Gives whether the request stayed sized, and then expects it to be as long as its size.
bool CallSized(W3ngServer& server, wex_Method* method, const Values& values) {
  constexpr uint8_t kRequests = 1;
  // The mark is set on the method itself, not on this call, and stays there for later calls.
  method->sized_first |= kRequests;
  const Ref& target = server.object();
  wex_Call call = {};
  wex_Connection* opened = nullptr;
  EXPECT_TRUE(wex_StartCall(&call, target.server(), target.type(), method, ClientLanguage(), nullptr, &opened,
                            Must()));
  EXPECT_TRUE(wex_CallNeedsSizing(&call));
  // The sizes have to be taken of the same parts, and in the same order, as are written below:
  // first the target, then each value.
  uint32_t size = target.SizeOf(&call, true, target.type(), Must());
  for (const Value& value : values) size += SizeOfValue(&call, value, Must());
  // Read after every part has been counted, since any of them may withdraw the sizing.
  const bool sized = wex_CallNeedsSizing(&call);
  wex_StartRequest(&call, size, Must());
  wex_OutputObjectID(&call, target.Enter(), true, target.type(), Must());
  for (const Value& value : values) WriteValue(&call, value, Must());
  wex_FinishRequest(&call, Must());
  // A bare header is enough of a reply, because the results are not read: what counts is the
  // request and that the call succeeded.
  server.Send(Word(server.ReceiveRequest()));
  if (sized) {
    EXPECT_EQ(server.request().size(), size);
  }
  uint32_t exception = 0;
  EXPECT_EQ(wex_GetReply(&call, &exception, &opened, Must()), wex_PE_Success);
  wex_FinishCall(&call, Must());
  return sized;
}

// Each value counts what it will write, and so does the target: the first request of a connection names its
// operation and its target in full, in the character set that is announced just before it (a type id of 4
// characters is 4 bytes shorter so). A reference to an object, or a pickle of another format, depends on
// more than itself, and leaves its request unsized.
TEST_F(W3ngClient, SizesEachValueOfAMethodWhoseRequestsHaveCarriedLongRuns) {
  W3ngServer lone(PlainType("Lone", nullptr));
  EXPECT_TRUE(CallSized(lone, wex_MethodNOfClass(lone.object().type(), 0), {}));

  W3ngServer server;
  std::vector<std::string> sized;
  for (const auto& [name, value] : Samples()) {
    SCOPED_TRACE(name);
    if (CallSized(server, EchoMethodNamed(EchoMethodFor(value)), {value})) sized.push_back(name);
  }
  // A lower bound: these samples must stay sized, while others may go either way without failing
  // the test.
  EXPECT_THAT(sized, testing::IsSupersetOf({"empty string", "string", "UTF-8 string", "wide string", "bytes",
                                            "bytes beyond a buffer", "opaque", "record that needs padding",
                                            "absent optional", "union"}));
}

// A request that is sized leaves whole, its last mark with the run that ends it, before it is finished. A
// method whose runs fit the buffer is not sized.
TEST_F(W3ngClient, SendsASizedRequestWithItsLastMark) {
  SKIP_WITHOUT_FAST_ROADS();
  const std::string fits(2000, 'y');
  const std::string run(20000, 'x');
  const uint32_t octets = EchoMethodId(EchoMethodFor(Octets(1)));
  const uint32_t other = EchoMethodId(EchoMethodFor(SampleNamed("opaque")));
  // The first long run goes out unsized, for it is what marks the method, and the second is sized.
  // The runs of 2000 bytes leave their method unmarked, so its second request is unsized too.
  const struct {
    uint32_t method;
    const std::string& run;
    bool sized;
  } cases[] = {{octets, run, false}, {octets, run, true}, {other, fits, false}, {other, fits, false}};
  W3ngServer server;
  ASSERT_TRUE(Returned(server.Serve("Nothing", {}, "")));  // past the messages that open the connection
  // The call that opened the connection had number 1, so the first reply made here bears 2.
  uint32_t serial = 1;
  const auto success = [&](const std::string& /*request*/) { return Word(++serial); };
  for (const auto& [method, bytes, sized] : cases)
    ASSERT_NO_FATAL_FAILURE(server.CallWithRun(method, bytes, sized, sized, success));
}

TEST_F(W3ngClient, WritesAndReadsKnownBytes) {
  std::map<std::string, std::string> encodings = {
      {"UTF-8 string", "80000005 006a68c3 a9000000"},
      {"string naming its character set", "80000005 006a68c3 a9000000"},
      {"pickle", "00000008 00070000 00000007"},
  };
  // An encoding already listed above is kept, because try_emplace does not replace an entry; the
  // shared table supplies the rest.
  for (const KnownBytes& row : kKnownBytes) encodings.try_emplace(row.sample, row.xdr);
  W3ngServer server;
  for (const auto& [sample, digits] : encodings) {
    const Value& value = SampleNamed(sample);
    // The second round is needed for the check below: by then operation and object go by index, so
    // what follows the 4 bytes of header is the value alone.
    for (int i = 0; i < 2; ++i)
      EXPECT_TRUE(Returned(server.Serve(EchoMethodFor(value), {value}, FromHex(digits)), {value})) << sample;
    EXPECT_EQ(ToHex(server.request().substr(4)), Normalised(digits)) << sample;
  }
}

TEST_F(W3ngClient, RefusesMalformedValues) {
  const struct {
    const char* sample;
    const char* digits;
    uint32_t minor;
  } cases[] = {
      {"pickle", "00000008 60070000 00000007", 7},
      {"pickle", "00000000", 7},
      {"pickle", "00000003 00070000", 7},
      {"string", "80000001 00040000", 14},
      {"string", "ffffffff 00046162", 0},
      {"bytes", "fffffffd 00000000", 5},
      {"string naming its character set", "00000001 61000000", 16},
  };
  // One connection serves all the cases, so a refused value must not spoil the replies that come
  // after it. The counts ffffffff and fffffffd go far beyond the bytes sent, and rounding them up
  // to a multiple of 4 would overflow 32 bits.
  W3ngServer server;
  for (const auto& [sample, digits, minor] : cases) {
    const Value& value = SampleNamed(sample);
    EXPECT_THAT(server.Serve(EchoMethodFor(value), {value}, FromHex(digits)).error,
                Raised(wex_ET_marshal, minor))
        << digits;
  }

  PendingCall call(server.object(), "Nothing");
  // A pickle is checked on its way out as well: 3 bytes are too few, as in the third case above,
  // and the minor code is the same.
  uint8_t stump[] = {0x60, 7, 0};
  wex_Error err = {};
  wex_OutputPickle(call.get(), {sizeof stump, stump}, nullptr, &err);
  EXPECT_THAT(err, Raised(wex_ET_marshal, 7));
}

TEST_F(W3ngClient, RepeatsNoServerWithinAMessage) {
  wex_Class* echo_type = EchoType();
  const std::vector things(4, TypeOf(kThingId));
  W3ngServer server(Define({.name = "Test.Four", .id = "Four", .methods = {{"Four", things, things}}}));
  const std::string contact = "sunrpc@sunrpcrm=tcp_127.0.0.1_1";
  const Value a = AsValue(Ref::Of(std::string("wex:far/a;IDL%3ATest%2FEcho%3A1.0;") + contact, echo_type));
  const Value b =
      AsValue(Ref::Of(std::string("wex:far/b;IDL%3ATest%2FThing%3A1.0;") + contact, wex_rootClass));
  const Values objects = {a, b, AsValue({}), b};
  // The first object names its server and the second leaves it out. After NIL the client names
  // "far" again, although a reader has to manage without that.
  const std::string bytes = Reference(kEchoId, "far", "a", {contact}) + Reference("", "", "b") +
                            Reference("", "", "") + Reference("", "far", "b", {contact});
  // The second request has to equal the first: what was named in one message is not left out of
  // the next.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(Returned(server.Serve("Four", objects, bytes), objects));
  EXPECT_EQ(ToHex(server.request().substr(4)), ToHex(bytes));

  // A peer may rely on what it said in an earlier message, and across NIL.
  const std::string terse = Reference("", "", "b");
  EXPECT_TRUE(Returned(server.Serve("Four", objects, terse + Reference("", "", "") + terse + terse),
                       {b, AsValue({}), b, b}));

  // An object without an instance handle always names its server, or it would be NIL.
  const std::string spelt_out = Reference("", "far", "", {contact});
  const Values nameless = server.Serve("Four", objects, spelt_out + spelt_out + terse + terse).results;
  ASSERT_TRUE(nameless.size() == 4 && nameless[0].object);
  EXPECT_TRUE(Returned(server.Serve("Four", nameless, bytes), objects));
  EXPECT_EQ(ToHex(server.request().substr(4)), ToHex(spelt_out + spelt_out + terse + terse));
}

TEST_F(W3ngClient, RefusesNilWhereTheTypeDoes) {
  // Called for its effect: the type has to be defined before its id can be looked up.
  EchoType();
  const wex_Type* echo = TypeOf(kEchoId);
  W3ngServer server(
      Define({.name = "Test.Strict", .id = "Strict", .methods = {{"Get", {}, {echo}}, {"Put", {echo}}}}));
  // Has to come before any reply that names a server, as a later reference may lean on an earlier
  // message. Here there is nothing to lean on, so a handle without a server is refused.
  EXPECT_THAT(server.Serve("Get", {}, Reference("", "", "orphan")).error, Raised(wex_ET_inv_objref, 9));
  EXPECT_THAT(server.Serve("Get", {}, Reference("", "", "")).error, Raised(wex_ET_inv_objref, 20));
  EXPECT_THAT(Call(server.object(), "Put", {{echo}}).error, Raised(wex_ET_bad_param, 0));
}

TEST_F(W3ngClient, RefusesAnEndlessListOfContacts) {
  W3ngServer server;
  PendingCall call(server.object(), "Pass", {AsValue({})});
  // 17 times 65535 bytes make 1114095, so a reader without a limit would gather more than a
  // megabyte for one reference.
  const std::vector<std::string> contacts(17, std::string(0xFFFF, 'c'));
  const std::string reply = Word(server.ReceiveRequest()) + Reference("", "far", "a", contacts);
  // A reply of this size may not fit in the sockets' buffers, so another thread sends it while
  // this one reads. The future waits for that thread when it is destroyed, which happens before
  // `reply` goes.
  const auto sent = std::async(std::launch::async, [&] { server.Send(reply); });
  EXPECT_THAT(call.Finish().error, Raised(wex_ET_marshal, 5));
}

TEST_F(W3ngClient, InterpretsReplies) {
  const struct {
    uint32_t flags;
    const char* digits;
    wex_ProtocolException pe;
    uint32_t exception = 0;
  } cases[] = {
      {0x10000000, "00000001", wex_PE_Success, 1},
      {0x10000000, "00000000", wex_PE_Unknown},
      {0x30000000, "00000001", wex_PE_Unknown},
      {0x30000000, "00000003", wex_PE_GarbageArguments},
      {0x30000000, "00000004", wex_PE_NoSuchClassAtServer},
      {0x20000000, "00000005", wex_PE_NoSuchMethodOnClass},
      {0x30000000, "00000006 00000000", wex_PE_RequestRejected},
      {0x30000000, "00000006 00000001 00000002 6e6f0000", wex_PE_RequestRejected},
      {0x30000000, "00000007", wex_PE_Unknown},
      {0x30000000, "", wex_PE_Not},
      {0x50000000, "00000001 00000001 63000000 00000002 abcd0000 00000001", wex_PE_Success, 1},
  };
  W3ngServer server;
  // Rows that leave out the exception expect 0. An exception numbered 0 is no valid answer and
  // becomes an unknown failure. The last row carries a list with one name and value before its
  // exception; the list is passed over, and exception 1 still arrives.
  for (const auto& [flags, digits, pe, exception] : cases) {
    const Outcome outcome = server.Serve("Raise", {Integer(0)}, FromHex(digits), flags);
    EXPECT_TRUE(outcome.pe == pe && outcome.exception == exception) << digits << ": " << outcome;
  }
  EXPECT_THAT(server.Serve("Nothing", {}, Word(2) + Counted("nowhere"), 0x20000000).error,
              Raised(wex_ET_comm_failure, 9));
}

TEST_F(W3ngClient, SetsAsideTheReplyToAnEarlierCallOfAPipeline) {
  W3ngServer server;
  const CallOptions options = {.pipeline = wex_GetPipeline(Must())};
  PendingCall first(server.object(), "Raise", {Integer(2)}, options);
  const Meanwhile overtake([&] {
    PendingCall second(server.object(), "Notes", {}, options);
    // The replies go out in the order of the requests, 1 and then 2. The second call therefore
    // meets the first one's reply on its way and has to keep it, with its exception and result,
    // until the first call finishes.
    server.Send(Word(0x50000000 | server.ReceiveRequest()) + Word(0) + Word(2) + Counted("first"));
    server.Send(Word(server.ReceiveRequest()) + Counted("second"));
    EXPECT_TRUE(Returned(second.Finish(), {Text("second")}));
  });
  const Outcome raised = first.Finish();
  EXPECT_TRUE(raised.exception == 2 && raised.results == Values{Text("first")}) << raised;
  wex_ReleasePipeline(options.pipeline, Must());
}

TEST_F(W3ngClient, BelievesAServerThatSaysItRanTheRequest) {
  W3ngServer server;
  // The low bits of a closing message tell the last request that was run. Or'ed with serial number
  // 1 they cover this request, so the connection is lost but the call counts as completed.
  const Outcome outcome = server.Serve("Nothing", {}, "", 0x92000000);
  EXPECT_TRUE(outcome.pe == wex_PE_LostConnection && outcome.completion == wex_completed_yes) << outcome;
}

TEST_F(W3ngClient, NeverSendsARequestThatHasNoHeader) {
  const RawSocket listener = RawSocket::Listen();
  const std::string rest =
      ";IDL%3ATest%2FEcho%3A1.0;w3ng@sunrpcrm=tcp_127.0.0.1_" + std::to_string(listener.port());
  // The handle's length shares the header word with flags from 0x2000 up, so 0x1FFF is the most it
  // can say; this handle has one character more.
  const Ref wordy = Ref::Of("wex:s/" + std::string(0x2000, 'h') + rest, EchoType());
  EXPECT_THAT(Call(wordy, "Nothing").error, Raised(wex_ET_imp_limit, 0));
  // The connection's preamble, then its end: the request is dropped, and its caches go with the connection.
  const std::string preamble = Record(Word(0x80100001) + Padded("s")) + Record(Word(0xA0000004));
  EXPECT_EQ(ToHex(listener.Accept().ReceiveAll()), ToHex(preamble + Record(Word(0x90000000))));

  // The preamble has 16 bits for the length of the server id, and 0x10000 characters need a 17th.
  const Ref far = Ref::Of("wex:" + std::string(0x10000, 's') + "/h" + rest, EchoType());
  EXPECT_THAT(Call(far, "Nothing").error, Raised(wex_ET_imp_limit, 0));
}

std::string Chain(uint32_t generations) {
  // Unknown types lead one to the next until "A" ends the line, so Chain(256) is 256 types deep.
  // That is still accepted, and 257 is not.
  std::string bytes;
  for (uint32_t i = 1; i < generations; ++i) bytes += Node(i, "?", 1);
  return bytes + Node(generations, "A", 0);
}

// Each type has the one before it as a supertype twice over, and only the last is reached past a known one.
std::string Lattice(uint32_t types) {
  std::string bytes = Node(1, "T", 2) + Node(2, "A", types) + Node(3, "A", 0);
  // Number 3 stands at the bottom, and each later type leads to the one before it twice. With 1000
  // types the last is number 1002, from which 999 doublings give 2 to the 999th paths down, so a
  // search has to visit types and not paths.
  for (uint32_t i = 4; i < types + 3; ++i) bytes += Node(i, "?", 2) + Word(i - 1) + Word(i - 1);
  return bytes + Word(types + 2);
}

// A type that has the known one as its supertype many times over.
std::string Fan(uint32_t supertypes) {
  std::string bytes = Node(1, "T", supertypes) + Node(2, "A", 0);
  for (uint32_t i = 1; i < supertypes; ++i) bytes += Word(2);
  return bytes;
}

TEST_F(W3ngClient, FindsTheOneKnownTypeOfASoundHierarchy) {
  wex_Class* base = Subtype("R", {WEX_W3NG_ROOT_TYPE_ID});
  wex_Class* a = Subtype("A", {"R"});
  Subtype("B", {"R"});
  // R is written out under the left type as number 3, and the right type refers back to it by that
  // number.
  const auto diamond = [](const char* left, const char* right) {
    return Node(1, "T", 2) + Node(2, left, 1) + Node(3, "R", 0) + Node(4, right, 1) + Word(3);
  };
  // With X and Y unknown, the search goes on up to R. A and B are both known and neither is the
  // other's supertype, so there is no single answer. The fourth case is refused because T is its
  // own supertype, although it also leads to A.
  const std::pair<std::string, wex_Class*> cases[] = {
      {diamond("X", "Y"), base},
      {diamond("A", "B"), nullptr},
      {Node(1, "T", 0), nullptr},
      {Node(1, "T", 2) + Node(2, "A", 0) + Word(1), nullptr},
      {Node(1, "", 1) + Node(2, "A", 0), nullptr},
      {Node(1, "A", 0xFFFFFFFF), nullptr},
      {Chain(256), a},
      {Chain(257), nullptr},
      {Lattice(1000), a},
      {Fan(0xFFFF), a},
      {Fan(0x10000), nullptr},
  };
  W3ngServer server;
  for (int i = 0; const auto& row : cases) {
    // The lookup asks the server for the object's types and waits, so the answer has to come from
    // another thread.
    const auto answer =
        std::async(std::launch::async, [&] { server.Send(Word(server.ReceiveRequest()) + row.first); });
    wex_Error err = {};
    const Ref found(wex_FindOrCreateSurrogate(server.object().server(), "new", base, &err), base);
    EXPECT_EQ(found.type(), row.second) << "case " << i++;
  }
}

// The server.

constexpr uint32_t kAdd = 1 << 15;  // as a method's index in a header word

TEST(W3ngService, TakesACacheIndexWhateverBecomesOfTheRequest) {
  Child server = EchoProcess(Threading::kSingle, {"w3ng"});
  const ScriptedClient client(server);
  client.Send(Word(0x80100006) + Padded("server"));
  const std::string operands = Word(2) + Word(3);
  // Refused requests still fill places: operations 0 to 2 and objects 0 to 2 come from the first
  // three. So the fourth, Add on object 1, gets operation 3, which 0x20018000 names later. Index 0
  // goes on failing for the reason it first had, while operation 4 and object 3 were never given
  // out. The closing message returns the last serial number, 0x0e for the 14 requests.
  const std::pair<std::string, const char*> exchanges[] = {
      {Word(0x10002004) + Counted("unknown") + "gone", "30000001 00000004"},
      {Word(0x1fffa004) + Counted(kEchoId) + "echo", "30000002 00000005"},
      {Word(0x10002004) + Word(99), "30000003 00000003"},
      {Word(0x10004001 | kAdd) + Counted(kEchoId) + operands, "00000004 00000005"},
      {Word(0x20018000 | 0x4000) + operands, "30000005 00000003"},
      {Word(0x20018000 | 0x4002) + operands, "30000006 00000003"},
      {Word(0x20018000 | 0x4003) + operands, "30000007 00000003"},
      {Word(0x20000000 | 0x4001), "30000008 00000004"},
      {Word(0x20010000 | 0x4001), "30000009 00000003"},
      {Word(0x20020000 | 0x4001), "3000000a 00000003"},
      {Word(0x60018004) + Word(1) + Counted("name") + Counted("value") + "echo" + operands,
       "0000000b 00000005"},
      {Word(0x00014001) + Counted(kEchoId) + Word(-int32_t{wex_PE_RequestRejected}),
       "3000000c 00000006 00000000"},
      {Word(0x00014001) + Counted(kEchoId) + Word(2),
       "1000000d 00000002 8000000c 00047468 65207265 61736f6e"},
      {Word(0x20018000 | 0x4001) + operands, "0000000e 00000005"},
      {Word(0xb0000000), "9000000e"},
  };
  for (const auto& [request, reply] : exchanges) EXPECT_EQ(client.Ask(request), reply);
}

// Brings the connection to the end of its serial numbers, with room for one more operation in its cache.
Reply WearOut(Request& request) {
  // This runs within the server while it handles request 1, so the change reaches the connection
  // that the request came on. Its reply still bears number 1, the next one 0xFFFFFF.
  w3ng::W3ngDataBlock& block = w3ng::BlockOf(request.call);
  block.last_serial = 0xFFFFFE;
  for (uint32_t i = 1; i < w3ng::kCacheCapacity; ++i)
    block.received_operations.Select(w3ng::Naming::InFull(0, /*add=*/true));
  return {};
}

TEST(W3ngService, GoesOnPastTheLargestSerialAndAFullCache) {
  Child server([](Parent& parent) {
    StartRuntime(Threading::kSingle);
    wex_Class* type =
        Define({.name = "Test.Old", .id = "Old", .methods = {{"Nothing"}, {"WearOut", {}, {}, WearOut}}});
    Server objects("server");
    objects.Listen({"w3ng"});
    parent.GreetAndServe(objects.Export(type, "aged").Handle());
  });
  const ScriptedClient client(server);
  const std::string names = Counted("Old") + "aged";
  // WearOut does not ask for a place. Nothing takes the last one, and asking once more is refused,
  // though the same request without the bit that asks succeeds. The last request uses index
  // 0x3ffd, so the full cache still works.
  const std::pair<std::string, const char*> exchanges[] = {
      {Word(0x00008004) + names, "00000001"},          {Word(0x10000004) + names, "00ffffff"},
      {Word(0x10000004) + names, "30000001 00000003"}, {Word(0x00000004) + names, "00000002"},
      {Word(0x3ffe8004) + "aged", "00000003"},
  };
  for (const auto& [request, reply] : exchanges) EXPECT_EQ(client.Ask(request), reply);
}

TEST(W3ngService, SaysWhyItEndsAConnection) {
  Child server = EchoProcess(Threading::kThreaded, {"w3ng"}, "S10");
  const std::pair<std::string, const char*> exchanges[] = {
      {Word(0x80100002) + Padded("S1"), "93000000"},
      {Word(0x80100004) + "S100", "93000000"},
      {Word(0x80200003) + Padded("S10"), "95000000"},
      {Word(0x80100008) + Padded("S10"), "90000000"},
      {FromHex("8010"), "90000000"},
      {Word(0x91000000), ""},
      {Word(0x99000000), ""},
  };
  // Each message gets a connection of its own, since the server ends it after the answer. A name
  // that is shorter or longer than "S10" is refused alike, so the whole name is compared.
  for (const auto& [message, reply] : exchanges) EXPECT_EQ(ScriptedClient(server).Ask(message), reply);

  // This peer goes away in the middle of a request that is refused.
  const RawSocket quitter = RawSocket::Connect(TcpPortOf(server.Greeting()));
  // The record mark announces 4096 bytes, of which 20 are sent. The type is unknown, so the
  // request is refused while the rest of it is still awaited.
  quitter.Send(Word(0x80001000) + Word(4) + Counted("unknown") + "echo");
  quitter.FinishSending();
  quitter.ReceiveAll();
  // A new connection that is served shows that the server has survived the broken one.
  EXPECT_EQ(ScriptedClient(server).Ask(Word(4) + Counted(kEchoId) + "echo"), "00000001");
}

TEST(W3ngService, DescribesAHierarchyWithEachTypeOnce) {
  Child server([](Parent& parent) {
    StartRuntime(Threading::kSingle);
    Subtype("A", {WEX_W3NG_ROOT_TYPE_ID});
    Subtype("B", {WEX_W3NG_ROOT_TYPE_ID, "undefined"});
    Server objects("server");
    objects.Listen({"w3ng"});
    const Ref unrelated = objects.Export(EchoType(), "echo");
    parent.GreetAndServe(objects.Export(Subtype("T", {"A", "B"}), "leaf").Handle());
  });
  const ScriptedClient client(server);
  const std::string root = "w3ngid:wex.invalid/HTTP-ng/RemoteObjectBase";
  // Numbers are given depth first: T, A, the root, then B, which refers back to the root as 3. A
  // supertype that is named but not defined is still listed, with no supertypes of its own.
  EXPECT_EQ(client.Ask(Word(4) + Counted(root) + "leaf"),
            ToHex(Word(1) + Node(1, "T", 2) + Node(2, "A", 1) + Node(3, root, 0) + Node(4, "B", 2) + Word(3) +
                  Node(5, "undefined", 0)));
  // "echo" exists on the same server, but its type does not descend from the root type named here,
  // so the call is refused.
  EXPECT_EQ(client.Ask(Word(4) + Counted(root) + "echo"), "30000002 00000003");
}

}  // namespace
}  // namespace wex::test
