// CORBA references as texts: IOR, IOR2 and the two URLs.
#include "protocols/iiop/iiop_support.h"

namespace wex::test {
namespace {

using testing::HasSubstr;

// Of the object "i" of type "T" in the server "s", served over IIOP at port 258.
constexpr char kHandle[] = "wex:s/i;T;iiop_1_0_1@tcp_127.0.0.1_258";
const std::string kIor = IorText(
    FromHex("01000000 02000000 54000000 03000000"                             // type id, three profiles
            "00584557 2F000000 01010000 27000000 7765783A 732F693B 543B6969"  // native: the handle
            "6F705F31 5F305F31 40746370 5F313237 2E302E30 2E315F32 35380000"
            "00000000 22000000 01010000 0A000000 3132372E 302E302E 31000201"     // IIOP: version, host, port,
            "0A000000 77657800 54007300 69000000"                                // key
            "01000000 24000000 01010000 01000000"                                // one component:
            "01000000 14000000 01010000 01000100 00000000 00010100 00000000"));  // the code sets
constexpr char kIor2[] =
    "IOR2:002w0g=18=01k=2M=11ohlsL=2g4002s=01TpnwWsOZFeRgXqmBLs5YNnP1vck1QoT1vcj8Tbz0Kc2UNnP8Re=528=110g0"
    "02w=034OdOUMbz0Kcg020gE=01Tpnw0l01P06A=11=19=241=01=2g=01g=110g=0g01=6g4=4";

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(c));
  return text;
}

// The server id, instance handle, type id and contact info, or the error.
std::string Parsed(const std::string& text) {
  char *handle = nullptr, *server = nullptr, *type = nullptr;
  const char* cinfo = nullptr;
  uint32_t length = 0;
  wex_Boolean owned = false;
  wex_Error err = {};
  if (!wex_ParseSBH(text.c_str(), &handle, &server, &type, &cinfo, &length, &owned, &err))
    return wex_GetErrorTypeDetails(err.type)->name + (' ' + std::to_string(err.u.minor));
  return Taken(server) + ' ' + Taken(handle) + ' ' + Taken(type) + ' ' + Taken(cinfo);
}

class IiopReferences : public testing::Test {
 protected:
  IiopReferences() {
    StartRuntime(Threading::kSingle);
    type_ = Define({.name = "Test.T", .id = "T", .supertypes = {wex_TypeID_wex_CORBA_Object}});
  }

  wex_Class* type_;
};

TEST_F(IiopReferences, AreFormedToTheByte) {
  EXPECT_EQ(IorOf({}), "IOR:00000000000000010000000000000000");
  EXPECT_EQ(Taken(wex_IOR2OfObject(nullptr, Must())), "IOR2:000g=74=8");

  // Whichever text the surrogate was made from.
  for (const std::string& text :
       {std::string(kHandle), kIor, std::string("iioploc://127.0.0.1:258/wex%00T%00s%00i%00")}) {
    const Ref object = Ref::Of(text, type_);
    EXPECT_EQ(IorOf(object), Upper(kIor)) << text;
    EXPECT_EQ(Taken(wex_IOR2OfObject(object.get(), Must())), kIor2) << text;
  }
}

TEST_F(IiopReferences, OfAForeignObjectHaveItsKeyAndSurviveLongRunsOfZeros) {
  for (size_t zeros = 45; zeros < 56; ++zeros) {
    const std::string text = IorText("T", {IiopProfile("127.0.0.1", 1, std::string(zeros, '\0') + "key")});
    const Ref object = Ref::Of(text, type_);
    EXPECT_EQ(Parsed(IorOf(object)), Parsed(text));
    EXPECT_EQ(Parsed(Taken(wex_IOR2OfObject(object.get(), Must()))), Parsed(text));
  }
}

TEST_F(IiopReferences, StayAsTheyWereFirstFormedAndGoWithTheirObject) {
  std::string before_the_port;
  {
    Server server("s");
    server.Listen();
    const Ref object = server.Export(type_, "i");
    before_the_port = IorOf(object);
    server.Listen(kIiop);
    EXPECT_EQ(IorOf(object), before_the_port);
  }
  EXPECT_THAT(Parsed(before_the_port), HasSubstr("s i T sunrpc"));
  EXPECT_EQ(IorOf(Ref::Of(kHandle, type_)), Upper(kIor));
}

TEST_F(IiopReferences, AreParsed) {
  const std::string native = "s i T iiop_1_0_1@tcp_127.0.0.1_258";
  const std::string foreign = " wex--corba-native-object:";
  const std::string name_service = "%A8%A7%08%A8%C4%C3%94%09" + foreign + "NameService ";
  const std::string at_h = " iiop_1_0_1_NameService@tcp_h_1234";
  const Cdr::Profile profile = IiopProfile("h", 1234, "NameService");
  const Cdr::Profile utf8_only = {1, Cdr::Encapsulation().Long(1).Long(1).Counted(
                                         Cdr::Encapsulation().Long(0x05010001).Long(0).Long(0).Long(0))};
  const std::pair<std::string, std::string> cases[] = {
      {kIor, native},
      {"ior:" + kIor.substr(4), native},
      {"IOR:x1" + kIor.substr(6), native},
      {kIor2, native},
      {IorText("T", {profile, NativeProfile(kHandle)}), native},
      {IorText("other", {NativeProfile("IOR:00"),
                         {0x57455800, ""},
                         IiopProfile("127.0.0.1", 258, NativeKey("T", "s", "i"), 2)}),
       native},
      {"iiop:1.0//127.0.0.1:258/wex%00T%00s%00i%00", native},
      {"IOR:00000000000000010000000000000000", "(none) (none) (none) (none)"},
      {"IOR2:000g=74=8", "(none) (none) (none) (none)"},

      {IorText("T", {IiopProfile("first", 1, "k"), profile, utf8_only}), name_service + "T" + at_h},
      {IorText("IDL:Unknown:1.0", {profile}), name_service + "(none)" + at_h},
      {IorText("", {profile}), name_service + "(none)" + at_h},
      {IorText("T", {IiopProfile("h", 7, {"\0\xFF", 2}, 2)}),
       "%8D%02$%93%C1%0F%81P" + foreign + "%00%FF T iiop_1_2_1_%2500%25FF@tcp_h_7"},
      {"iiop:1.0//h:1234/NameService and more", name_service + "(none)" + at_h},
      {"iiop:1.0//h:65537/a%20b",
       "j%0EvQG%F9%B9%81" + foreign + "a%2520b (none) iiop_1_0_1_a%252520b@tcp_h_1"},
      {"iioploc://h1,1.0@h2:2000/NameService",
       "%A8%A7%08%A8t%3B%0E%21" + foreign +
           "NameService (none) iiop_1_0_1_NameService@tcp_h1_9999;iiop_1_0_1_NameService@tcp_h2_2000"},
      {"iioploc://h/a%20b", "%2C%A3%93%7F%AB%DE5i" + foreign + "a%20b (none) iiop_1_0_1_a%2520b@tcp_h_9999"},
      {"iioploc://1.1@h/k", "%A2%A8%9D%F7%CE%B9%89%D1" + foreign + "k (none) iiop_1_1_1_k@tcp_h_9999"},
  };
  for (const auto& [text, parts] : cases) EXPECT_EQ(Parsed(text), parts) << text;

  const std::string long_key(5000, 'k');
  EXPECT_THAT(Parsed("iioploc://" + std::string(2000, 'h') + '/' + long_key), HasSubstr(long_key + "@tcp_"));
}

TEST_F(IiopReferences, AreRefusedWhenMalformed) {
  const Cdr::Profile profile = IiopProfile("h", 1, "k");
  const std::string ior2 = kIor2;
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"inv_objref 16",
       {"IOR:",
        "IOR:012",
        IorText("T", {{0, ""}}),
        IorText("T", {{99, "only"}}),
        IorText("", {NativeProfile(kHandle)}),
        IorText("T", {profile, {1, Cdr::Encapsulation().Long(0xFFFFFFFF)}}),
        IorText("T", {{0, Cdr::Encapsulation().Octet(1).Octet(0).Long(0).Short(1).Counted("k")}}),
        IorText("T", {IiopProfile("h_99", 1, "k")}),
        IorText("T", {IiopProfile({"h\0x", 3}, 1, "k")}),
        "IOR2:",
        "IOR2:0000",
        "IOR2:++++=+",
        "IOR2:000g=74=",
        ior2 + "0",
        ior2.substr(0, ior2.size() - 1) + "2",
        "iiop:1.1//h:1/k",
        "iiop:1.0//h/k",
        "iiop:1.0//h:1/",
        "iiop:1.0//h;x:1/k",
        "iioploc:///k",
        "iioploc://h"}},
      {"inv_objref 2",
       {"iioploc://h,/k", "iioploc://h:x/k", "iioploc://1@h/k", "iioploc://h=tcp/k", "iioploc://h%5F/k"}},
      {"marshal 23", {"iioploc://h/%4", "iiop:1.0//h:1/%zz"}},
      {"marshal 5",
       {IorText(Cdr::Encapsulation().Long(0xFFFFFFFF)),
        IorText(Cdr::Encapsulation().String("T").Long(0xFFFFFFFF))}},
  };
  for (const auto& [error, texts] : cases) {
    for (const std::string& text : texts) EXPECT_EQ(Parsed(text), error) << text;
  }
  for (size_t length = 6; length < kIor.size(); length += 2)
    EXPECT_EQ(Parsed(kIor.substr(0, length)), "marshal 0") << length;
}

TEST(IiopDiscovery, NarrowsAForeignObjectToTheMostSpecificTypeKnownHere) {
  const auto define = [] {
    Define({.name = "Test.Base", .id = "base"});
    Define({.name = "Test.Other", .id = "other", .supertypes = {"base"}});
    Define({.name = "Test.Middle", .id = "middle", .supertypes = {"base"}});
    return Define({.name = "Test.Leaf", .id = "leaf", .supertypes = {"middle"}});
  };
  Child child([&](Parent& parent) {
    StartRuntime(Threading::kSingle);
    Server server("server");
    server.Listen(kIiop);
    parent.GreetAndServe(server.Export(define(), "wex--corba-native-object:key").Handle());
  });
  StartRuntime(Threading::kSingle);
  wex_Class* leaf = define();
  const std::string place = "iioploc://127.0.0.1:" + std::to_string(TcpPortOf(child.Greeting()));

  wex_Error err = {};
  EXPECT_FALSE(Ref::Of(place + "/key", wex_FindClassFromID("other"), &err));
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 12));
  EXPECT_FALSE(Ref::Of(place + "/nobody", wex_FindClassFromID("base"), &err));
  EXPECT_EQ(Ref::Of(place + "/key", wex_FindClassFromID("base")).type(), leaf);
}

}  // namespace
}  // namespace wex::test
