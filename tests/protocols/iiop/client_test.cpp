// The kernel as an IIOP client of a server that is played by hand.
#include <thread>

#include "protocols/iiop/iiop_support.h"
#include "support/fast_roads.h"

namespace wex::test {
namespace {

using testing::HasSubstr;

// The test is the server: listener_ takes the kernel's connection and peer_ is its near end.
// Requests are read with NextRequest, and replies are sent as bytes.
class IiopClient : public testing::Test {
 protected:
  IiopClient() { StartRuntime(Threading::kSingle); }

  // An object of the server "s", of a type whose id is "T".
  Ref Native(const std::string& pinfo = "iiop", const std::string& instance_handle = "i") {
    // The contact information leads back to the test's own listener.
    const std::string contact = pinfo + "@tcp_127.0.0.1_" + std::to_string(listener_.port());
    return Ref::Of("wex:s/" + instance_handle + ";T;" + contact, Type());
  }
  Ref Foreign(const std::string& key) {
    return Ref::Of(IorText("T", {IiopProfile("127.0.0.1", listener_.port(), key)}), Type());
  }

  static wex_Class* Type() {
    const wex_Type* real = TypeOf(wex_TypeID_wex_real);
    // Defined once for the process and shared by the tests. Method 0 returns a real and declares
    // one exception, which is therefore index 1; method 1 is asynchronous and gets no reply.
    static wex_Class* const type = Define(
        {.name = "Test.T",
         .id = "T",
         .methods = {{"a-b", {}, {real}, {}, {{"IDL:E:1.0"}}},
                     {.name = "wex--prefix-idlAttribute--set-x", .arguments = {real}, .asynchronous = true}},
         .supertypes = {wex_TypeID_wex_CORBA_Object}});
    return type;
  }

  // Takes the bits and not the number, so that Real(5) equals what LongLong(5) puts in a reply.
  static Value Real(uint64_t bits) { return {TypeOf(wex_TypeID_wex_real), bits}; }
  static Cdr Reply(uint32_t id, uint32_t status) {
    // No service contexts, then the request id and the status; with the 12-byte header that makes
    // 24 bytes, so a real can follow without padding.
    return Cdr::Message(kReply, kBig).Long(0).Long(id).Long(status);
  }

  std::string NextRequest() {
    // Accepts a connection when there is none, at first or after peer_.Close(); otherwise it goes
    // on reading from the same one, and so shows whether the kernel kept it.
    if (peer_.fd() < 0) peer_ = listener_.Accept();
    return ReceiveMessage(peer_);
  }

  // Makes a call, which gets what `answer` forms for its request id.
  Outcome Answered(const Ref& target, const std::function<std::string(uint32_t id)>& answer) {
    // The request leaves before Finish, so this one thread can read it and send the answer before
    // it waits. The request stays in request_ for the test to look at.
    PendingCall call(target, "a-b");
    request_ = NextRequest();
    peer_.Send(answer(call.get()->ca_SN));
    return call.Finish();
  }

  void ExpectInStep(const Ref& target) {
    // A full call with a known result: it fails if the message before it was not consumed to its
    // exact end.
    EXPECT_TRUE(Returned(Answered(target, [](uint32_t id) { return Reply(id, 0).LongLong(5); }), {Real(5)}));
  }

  // The first call is to return 11, and a second, made while that one waits, 22.
  static void ExpectNestedCallsReturn(const Ref& target) {
    // The closure runs while outer.Finish waits, so the nested call waits inside the outer one. A
    // reply to the outer call that arrives then must be set aside. The closure and the target stay
    // alive, as Finish returns first.
    wex_Closure nested = {};
    nested.rock = const_cast<Ref*>(&target);
    nested.proc = [](void* rock) {
      EXPECT_TRUE(Returned(Call(*static_cast<Ref*>(rock), "a-b"), {Real(22)}));
    };
    PendingCall outer(target, "a-b");
    wex_DoSoon(&nested, Must());
    EXPECT_TRUE(Returned(outer.Finish(), {Real(11)}));
  }

  RawSocket listener_ = RawSocket::Listen();
  RawSocket peer_;
  std::string request_;
};

TEST_F(IiopClient, NamesTheCodeSetsInItsFirstRequestOnly) {
  const Ref target = Native();
  ExpectInStep(target);
  // The length 3c is 60, the 72 bytes less the header's 12. The key's 10 bytes are wex, T, s and
  // i, each with its NUL, and two bytes of padding follow. The method a-b goes out as a_b.
  EXPECT_EQ(request_, FromHex("47494f50 01000100 3c000000"           // GIOP 1.0, a request
                              "01000000 01000000 0c000000"           // one context,
                              "01010000 01000100 00010100"           // the code sets
                              "01000000 01000000"                    // id, response expected
                              "0a000000 77657800 54007300 69000000"  // key
                              "04000000 615f6200 00000000"));        // operation, principal

  EXPECT_TRUE(Returned(Call(target, "wex--prefix-idlAttribute--set-x", {Real(0x0102030405060708)})));
  // The same connection, so there is no context, and the id is 2. The response flag is 0 for an
  // asynchronous method. The real starts at offset 56, a multiple of 8, and so needs no padding.
  EXPECT_EQ(NextRequest(), FromHex("47494f50 01000100 34000000 00000000 02000000 00000000"
                                   "0a000000 77657800 54007300 69000000"
                                   "07000000 5f736574 5f780000 00000000 08070605 04030201"));
}

TEST_F(IiopClient, InterpretsEveryKindOfReply) {
  const auto system = [](const std::string& name) {
    // Captures the name by value, since the answer is formed after system has returned.
    return [=](uint32_t id) {
      return Reply(id, 2).String("IDL:omg.org/CORBA/" + name + ":1.0").Long(7).Long(1);
    };
  };
  const struct {
    const char* name;
    std::function<std::string(uint32_t id)> answer;
    wex_ProtocolException pe;
    uint32_t index;
    wex_ErrorType error = wex_ET_success;
    uint32_t minor = 0;
  } cases[] = {
      {"padded", [](uint32_t id) { return Reply(id, 0).LongLong(5).Raw("extra"); }, wex_PE_Success, 0},
      {"user exception", [](uint32_t id) { return Reply(id, 1).String("IDL:E:1.0"); }, wex_PE_Success, 1},
      {"undeclared exception", [](uint32_t id) { return Reply(id, 1).String("IDL:F:1.0").LongLong(5); },
       wex_PE_Unknown, 0},
      {"BAD_PARAM", system("BAD_PARAM"), wex_PE_GarbageArguments, 7},
      {"NO_PERMISSION", system("NO_PERMISSION"), wex_PE_RequestRejected, 7},
      {"OBJECT_NOT_EXIST", system("OBJECT_NOT_EXIST"), wex_PE_Unknown, 7},
      {"short", [](uint32_t id) { return Reply(id, 0).Long(5); }, wex_PE_Success, 0, wex_ET_marshal, 0},
      {"unknown status", [](uint32_t id) { return Reply(id, 4); }, wex_PE_Not, 0, wex_ET_marshal, 14},
      {"forward to nil", [](uint32_t id) { return Reply(id, 3).Ior("", {}); }, wex_PE_Not, 0,
       wex_ET_inv_objref, 16},
      {"after other messages",
       [](uint32_t id) {
         // Neither a locate reply saying that the object is here nor a reply to an id that nobody
         // waits for may end the call; both are passed over.
         return std::string(Cdr::Message(kLocateReply).Long(id).Long(1)) +
                std::string(Reply(id + 50, 0).Long(1)) + std::string(Reply(id, 1).String("IDL:E:1.0"));
       },
       wex_PE_Success, 1},
  };
  const Ref target = Native();
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.name);
    const Outcome outcome = Answered(target, expected.answer);
    EXPECT_TRUE(outcome.pe == expected.pe && outcome.exception == expected.index) << outcome;
    EXPECT_THAT(outcome.error, Raised(expected.error));
    // The minor code counts only where an error is expected.
    EXPECT_TRUE(IsOk(&outcome.error) || outcome.error.u.minor == expected.minor) << outcome;
    // Even after a short, padded or unknown reply, the next one must be found where the message's
    // length says it starts.
    ExpectInStep(target);
  }
  // Bytes that are not GIOP have no length to skip by, so the connection is lost. This comes last
  // because the rows above share that connection.
  EXPECT_EQ(Answered(target, [](uint32_t) { return "HTTP/1.0 400\r\n\r\n"; }).pe, wex_PE_LostConnection);
}

TEST_F(IiopClient, ReadsAReplyThatWasSetAsideAsIfInPlace) {
  const Ref target = Native();
  // Both requests are read before a reply is sent, so the two calls are waiting when the first
  // reply comes. The thread alone uses peer_ until it is joined.
  std::thread server([&] {
    NextRequest();
    NextRequest();
    // The first call's reply, big-endian and with its real after padding, comes while the second call waits.
    const std::string first =
        Cdr::Message(kReply, kBig).Long(1).Long(77).Counted("odd").Long(1).Long(0).LongLong(11);
    peer_.Send(first + std::string(Cdr::Message(kReply).Long(0).Long(2).Long(0).LongLong(22)));
  });
  ExpectNestedCallsReturn(target);
  server.join();
}

TEST_F(IiopClient, CallsEachForeignObjectByItsOwnKey) {
  const Ref first = Foreign("plumless");
  const Ref second = Foreign("buckeroo");
  // With one CRC the two objects share a server, so a key kept for each server would send plumless
  // for both.
  ASSERT_EQ(first.server(), second.server()) << "the two keys have one CRC";
  ExpectInStep(first);
  EXPECT_THAT(request_, HasSubstr("plumless"));
  ExpectInStep(second);
  EXPECT_THAT(request_, HasSubstr("buckeroo"));
}

// Surrogates come and go and take turns while their server's connection stays.
TEST_F(IiopClient, CallsEachNativeObjectByItsOwnKey) {
  using namespace std::string_literals;
  const Ref kept = Native();
  for (const std::string handle : {"first", "second", "third"}) {
    // Gone at the end of each round, while kept goes on using the connection. A key remembered
    // from an object that has gone would show in the next request.
    const Ref passing = Native("iiop", handle);
    ExpectInStep(passing);
    // The s suffix keeps the NULs inside the literals, which a plain C string would end at.
    EXPECT_THAT(request_, HasSubstr("s\0"s + handle + '\0'));
    ExpectInStep(kept);
    EXPECT_THAT(request_, HasSubstr("s\0i\0"s));
  }
}

TEST_F(IiopClient, FollowsALocateReplyToTheKeyThatItGives) {
  const RawSocket elsewhere = RawSocket::Listen();
  std::thread server([&] {
    NextRequest();
    // Status 2 of a locate reply means that the object is elsewhere, at the reference that
    // follows. The id is 1, the connection's first.
    peer_.Send(std::string(Cdr::Message(kLocateReply)
                               .Long(1)
                               .Long(2)
                               .Ior("T", {IiopProfile("127.0.0.1", elsewhere.port(), "new key")})));
    const RawSocket next = elsewhere.Accept();
    const std::string request = ReceiveMessage(next);
    EXPECT_THAT(request, HasSubstr("new key"));
    // The first request on a connection carries the code sets, 24 bytes of contexts after the
    // 12-byte header, so its id is at offset 36.
    next.Send(std::string(Reply(WordAt(request, 36), 0).LongLong(5)));
  });
  EXPECT_TRUE(Returned(Call(Foreign("old key"), "a-b"), {Real(5)}));
  server.join();
}

TEST_F(IiopClient, EndsAForwardAndReadsTheReplyBehindIt) {
  const Ref target = Native();
  const RawSocket elsewhere = RawSocket::Listen();
  std::thread server([&] {
    NextRequest();
    NextRequest();
    const Cdr::Profile moved = IiopProfile("127.0.0.1", elsewhere.port(), NativeKey("T", "s", "i"));
    // The second call is sent elsewhere. The bytes after its new reference must be passed over, or
    // the first call's reply, which comes behind them on the old connection, would be read from
    // the wrong place.
    peer_.Send(std::string(Reply(2, 3).Ior("T", {moved}).Raw("extra")));
    const RawSocket next = elsewhere.Accept();
    next.Send(std::string(Reply(WordAt(ReceiveMessage(next), 36), 0).LongLong(22)));
    peer_.Send(std::string(Reply(1, 0).LongLong(11)));
  });
  ExpectNestedCallsReturn(target);
  server.join();
}

// A request whose length is written once it ends: in place while it fits the transport's buffer, and in a
// block of its own once it has outgrown that.
TEST_F(IiopClient, WritesTheLengthOfARequestWhenItEnds) {
  SKIP_WITHOUT_FAST_ROADS();
  const Ref target = Native();
  // 3 values make 12 bytes and 30000 make 120000, one on each side of the buffer's size.
  for (const uint32_t count : {3U, 30000U}) {
    SCOPED_TRACE(count);
    wex_Call call = {};
    wex_Connection* opened = nullptr;
    ASSERT_TRUE(wex_StartCall(&call, target.server(), Type(), wex_MethodNOfClass(Type(), 0), ClientLanguage(),
                              nullptr, &opened, Must()));
    EXPECT_FALSE(wex_CallNeedsSizing(&call));
    // No size is known yet, and 0 is passed, as the call does not need sizing.
    wex_StartRequest(&call, 0, Must());
    wex_OutputObjectID(&call, target.Enter(), true, Type(), Must());
    Cdr values(kLittle);
    for (uint32_t i = 0; i < count; ++i) {
      // The products wrap beyond 255, in the same way on both sides of the comparison.
      wex_OutputCardinal(&call, i * 0x01010101, Must());
      values.Long(i * 0x01010101);
    }
    wex_FinishRequest(&call, Must());
    const std::string request = NextRequest();
    // The length in the header, at offset 8, leaves out the header's own 12 bytes.
    EXPECT_EQ(WordAt(request, 8), request.size() - 12);
    EXPECT_TRUE(request.ends_with(std::string(values)));
    peer_.Send(std::string(Reply(call.ca_SN, 0).LongLong(5)));
    uint32_t exception = 0;
    // The real in the reply is left unread. The connection must still serve the next round once
    // wex_FinishCall has ended the call.
    EXPECT_EQ(wex_GetReply(&call, &exception, &opened, Must()), wex_PE_Success);
    wex_FinishCall(&call, Must());
  }
}

// A request given up half way never leaves, and the connection goes on, unless part of it has left already;
// then the connection closes. Part of one can leave only if it was sized first, as the requests of a method
// are once one of them has carried a long run, which then leaves before the rest of the message is written.
TEST_F(IiopClient, DropsARequestThatIsGivenUp) {
  SKIP_WITHOUT_FAST_ROADS();
  const Ref target = Native();
  const std::string bytes(20000, 'x');
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  struct Case {
    uint32_t sent;
    bool sized;
  };
  // The order matters: the second case gives the method its long run, and that is why the third is
  // sized.
  for (const auto& [sent, sized] : {Case{0, false}, Case{20000, false}, Case{20000, true}}) {
    SCOPED_TRACE(sized);
    wex_Call call = {};
    wex_Connection* opened = nullptr;
    ASSERT_TRUE(wex_StartCall(&call, target.server(), Type(), wex_MethodNOfClass(Type(), 0), ClientLanguage(),
                              nullptr, &opened, Must()));
    EXPECT_EQ(wex_CallNeedsSizing(&call), sized);
    wex_Error err = {};
    // Two runs, each a 4-byte count and its bytes. 20000 is a multiple of 4, so there is no
    // padding between them.
    const uint32_t size = target.SizeOf(&call, true, Type(), Must()) + 4 + sent + 4 + 9;
    wex_StartRequest(&call, size, Must());
    wex_OutputObjectID(&call, target.Enter(), true, Type(), Must());
    if (sent > 0) wex_OutputBytes(&call, data, sent, 0, Must());
    // Nine bytes against a limit of 8: the refusal leaves the request unfinished, and a sized one
    // has announced bytes that will not come.
    wex_OutputBytes(&call, data, 9, 8, &err);
    EXPECT_THAT(err, Raised(wex_ET_bad_param, 15));
    wex_FinishCall(&call, &err);
    wex_FreeErrp(&err);
    if (sized) {
      // ReceiveAll returns once the kernel has closed. The long run has arrived by then, with what
      // was written before it. Closing peer_ makes NextRequest accept the new connection.
      EXPECT_GT(peer_.ReceiveAll().size(), sent);
      peer_.Close();
    }
    PendingCall next(target, "a-b");
    // In the cases that are not sized this reads the old connection, where a byte left over from
    // the dropped request would come before GIOP.
    ASSERT_EQ(ToHex(NextRequest().substr(0, 8)), "47494f50 01000100");
    peer_.Send(std::string(Reply(next.get()->ca_SN, 0).LongLong(5)));
    EXPECT_TRUE(Returned(next.Finish(), {Real(5)}));
  }
}

TEST_F(IiopClient, RefusesOtherVersions) {
  // The version is part of the protocol's name, and the call fails on it before a request is read
  // here, so the test need not play a server.
  for (const char* pinfo : {"iiop_1_1_1", "iiop_1"})
    EXPECT_THAT(Call(Native(pinfo), "a-b").error, Raised(wex_ET_bad_param, 6)) << pinfo;
}

// A call that has been started and whose target is sized, for the test to go on with by hand.
class IiopStub : public IiopClient {
 protected:
  IiopStub() {
    wex_Connection* opened = nullptr;
    // The fixture's constructor has started the runtime and target_ is already made, as members
    // are initialised before this body runs.
    wex_StartCall(&call_, target_.server(), Type(), wex_MethodNOfClass(Type(), 0), ClientLanguage(), nullptr,
                  &opened, Must());
    // Sizing the target also moves the call's position on, which the alignment of whatever is
    // sized next depends on.
    target_size_ = target_.SizeOf(&call_, true, Type(), Must());
  }
  // Runs while target_ still exists, since members are destroyed after this body.
  ~IiopStub() override { wex_FinishCall(&call_, &err_); }

  const Ref target_ = Native();
  wex_Call call_ = {};
  uint32_t target_size_ = 0;
  wex_Error err_ = {};
};

// While anything is traced, a request is sized first, and its stub must keep to that size.
TEST_F(IiopClient, DoesNotSendARequestOfAnotherSizeThanAnnounced) {
  const Ref target = Native();
  wex_SetDebugLevelViaString("ZLIB");
  wex_Call call = {};
  wex_Connection* opened = nullptr;
  ASSERT_TRUE(wex_StartCall(&call, target.server(), Type(), wex_MethodNOfClass(Type(), 0), ClientLanguage(),
                            nullptr, &opened, Must()));
  EXPECT_TRUE(wex_CallNeedsSizing(&call));
  // The announced size covers the target alone. The cardinal written below adds 4 bytes to it, and
  // wex_FinishRequest must refuse to send the result.
  wex_StartRequest(&call, target.SizeOf(&call, true, Type(), Must()), Must());
  wex_OutputObjectID(&call, target.Enter(), true, Type(), Must());
  wex_OutputCardinal(&call, 1, Must());
  wex_Error err = {};
  wex_FinishRequest(&call, &err);
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 7));
  wex_FinishCall(&call, &err);
  wex_FreeErrp(&err);
}

TEST_F(IiopStub, SizesFromTheStartOfTheMessage) {
  // 41 is what comes before the target: the header's 12 bytes, 24 of contexts, the id and the
  // response flag. The target's 31 bytes begin with 3 of padding.
  ASSERT_EQ(41 + target_size_, 72U);
  // Each size depends on the position that the one before it left. The byte ends at 73, so the
  // long real takes 7 bytes of padding and 16 of its own, up to 96. The tag ends at 98, from where
  // 6 bytes lead to 104, a multiple of 8; asking again adds nothing.
  EXPECT_EQ(wex_SizeOfByte(&call_, 0, Must()), 1U);
  EXPECT_EQ(wex_SizeOfLongReal(&call_, {}, Must()), 7U + 16);
  EXPECT_EQ(wex_SizeOfUnion(&call_, 0, wex_shortinteger_tk, nullptr, Must()), 2U);
  EXPECT_EQ(_wex_IIOP_AlignStream(&call_, 8, Must()), 6U);
  EXPECT_EQ(_wex_IIOP_AlignStream(&call_, 8, Must()), 0U);
  EXPECT_EQ(wex_SizeOfEString(&call_, "ab", 2, 0, wex_charset_any, wex_charset_ucs2, Must()), 4U + 3);

  wex_Error err = {};
  wex_SizeOfUnion(&call_, 0, wex_real_tk, nullptr, &err);
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 16));
  wex_SizeOfEString(&call_, "ab", 2, 0, wex_charset_any, wex_charset_unicode, &err);
  EXPECT_THAT(err, Raised(wex_ET_imp_limit, 11));
  // The count's 4 bytes on top of 0xFFFFFFFF would not fit in 32 bits. It is refused on the
  // length, with no data behind it.
  wex_SizeOfBytes(&call_, nullptr, 0xFFFFFFFF, 0, &err);
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 15));
  wex_SizeOfObjectID(&call_, nullptr, false, Type(), &err);
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 13));
}

const wex_Type* RecordOf(const std::vector<const char*>& field_types) {
  // The counter gives each record a name and id of its own, so no registration meets an earlier
  // record of other fields.
  static int count = 0;
  const std::string name = "Record" + std::to_string(++count);
  wex_Boolean is_new = false;
  wex_AcquireMutex(wex_otmu);
  wex_Type* record = wex_RegisterRecordType(name.c_str(), "Test", nullptr, name.c_str(), field_types.size(),
                                            false, nullptr, &is_new, Must());
  for (uint32_t i = 0; i < field_types.size(); ++i)
    wex_RegisterRecordField(record, i, "f", field_types[i], Must());
  wex_ReleaseMutex(wex_otmu);
  return record;
}

TEST_F(IiopStub, MovesAsABlockOnlyWhatLiesInMemoryAsOnTheWire) {
  const char *byte = wex_TypeID_wex_byte, *half = wex_TypeID_wex_shortinteger,
             *word = wex_TypeID_wex_cardinal, *real = wex_TypeID_wex_real;
  const char* point = SampleType("Point")->uid;
  // The number is the alignment that a block needs, and 0 means that the type cannot move as one.
  // A real, a cardinal, a byte and a short integer lie at 0, 8, 12 and 14 on both sides. A
  // cardinal and then a byte has padding at its end in memory but not on the wire, and the gap
  // between a cardinal and a real depends on where in the message the record starts.
  const std::pair<const wex_Type*, uint32_t> cases[] = {
      {TypeOf(byte), 1},
      {SampleType("Distance"), 4},
      {SampleType("Grid"), 4},
      {RecordOf({real, word, byte, half}), 8},
      {RecordOf({point, word}), 4},
      {TypeOf(wex_TypeID_wex_boolean), 0},
      {SampleType("Points"), 0},
      {RecordOf({word, point}), 0},
      {RecordOf({word, wex_TypeID_wex_boolean}), 0},
      {RecordOf({word, real}), 0},
      {RecordOf({word, byte}), 0},
      {RecordOf({real, word, wex_TypeID_wex_longreal}), 0},
  };
  const wex_LanguageIndex c = wex_RegisterLanguage("ANSI-C");
  uint32_t alignment = 0;
  for (const auto& [type, expected] : cases) {
    EXPECT_EQ(_wex_IIOP_CanMoveAsBlock(&call_, c, type, false, &alignment, Must()), expected != 0)
        << type->uid;
    // One variable serves the whole loop, so a refusal must set it back to 0 and not leave the row
    // before's answer.
    EXPECT_EQ(alignment, expected) << type->uid;
  }
  // The same byte type that moves as a block for ANSI-C does not for the test's own language: how
  // values lie in memory belongs to the language.
  EXPECT_FALSE(_wex_IIOP_CanMoveAsBlock(&call_, ClientLanguage(), TypeOf(byte), false, &alignment, Must()));
}

}  // namespace
}  // namespace wex::test
