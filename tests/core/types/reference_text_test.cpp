// The texts of references, and the tables in which their schemes and protocols are found.
#include <wex/os_threads.h>
#include <wex/wex.h>

#include <string>
#include <thread>

#include "core/builtins.h"
#include "core/connections/registries.h"
#include "core/objects/reference.h"
#include "support/errors.h"
#include "support/must.h"

namespace wex::test {
namespace {

TEST(PercentEncoding, EveryByteComesBack) {
  EXPECT_EQ(_wex_Encode("aZ9$.+-_ /\xE9%"), "aZ9$.+-_%20%2F%E9%25");
  EXPECT_EQ(_wex_Decode("%4a%4A/", Must()), "JJ/");
  String all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  EXPECT_EQ(_wex_Decode(_wex_Encode(all), Must()), all);
}

TEST(PercentEncoding, AnEscapeMustLieWithinTheText) {
  for (const std::string_view bad :
       {std::string_view("ab%41", 3), std::string_view("%41", 2), {"%G1"}, {"%1G"}}) {
    wex_Error err;
    EXPECT_FALSE(_wex_Decode(bad, &err)) << bad;
    EXPECT_THAT(err, Raised(wex_ET_marshal, 23));
  }
}

TEST(Handles, AreFormedAndParsed) {
  const char* const layers[] = {"sunrpcrm", "tcp_0_0", nullptr};
  const OwnedString handle(wex_FormSBH("a/b", "i;h", "IDL:T:1.0", "p@1", layers, Must()));
  EXPECT_STREQ(handle.get(), "wex:a%2Fb/i%3Bh;IDL%3AT%3A1.0;p%401@sunrpcrm=tcp_0_0");
  ReferenceParts parts;
  ASSERT_TRUE(ParseReference(handle.get(), parts, Must()));
  EXPECT_EQ(parts.server_id, "a/b");
  EXPECT_EQ(parts.instance_handle, "i;h");
  EXPECT_EQ(parts.type_id, "IDL:T:1.0");
  EXPECT_EQ(parts.cinfo, "p%401@sunrpcrm=tcp_0_0");
}

TEST(Handles, LendTheirContactInfoAndDecodeOnlyWhatIsWanted) {
  const char* const text = "wexsbh:%/i;t;p@a;q@b";
  const char* cinfo = nullptr;
  uint32_t length = 0;
  wex_Boolean owned = true;
  ASSERT_TRUE(wex_ParseSBH(text, nullptr, nullptr, nullptr, &cinfo, &length, &owned, Must()));
  EXPECT_EQ(cinfo, text + 13);
  EXPECT_EQ(length, 7u);
  EXPECT_FALSE(owned);
}

TEST(Handles, EachFaultHasItsMinorCode) {
  const std::pair<const char*, int> cases[] = {
      {"", 14},          {"wex", 14},           {"WEX:s/i;t;c", 14}, {"other:s/i;t;c", 14},
      {"wex:s", 9},      {"wex:s%/i;t;c", 9},   {"wex:s/i", 10},     {"wex:s/i%4;t;c", 10},
      {"wex:s/i;t", 11}, {"wex:s/i;%zz;c", 11},
  };
  for (const auto& [text, minor] : cases) {
    ReferenceParts parts;
    wex_Error err;
    EXPECT_FALSE(ParseReference(text, parts, &err));
    EXPECT_THAT(err, Raised(wex_ET_inv_objref, minor)) << text;
  }
}

TEST(ContactInfo, OnlyTheFirstElementIsParsed) {
  OwnedString pinfo;
  OwnedTinfo tinfo;
  ASSERT_TRUE(_wex_ParseCinfo("p%5F1@a%3Db==c;q@%", &pinfo, &tinfo, Must()));
  EXPECT_STREQ(pinfo.get(), "p_1");
  const char* const layers[] = {"a=b", "", "c", nullptr};
  EXPECT_TRUE(_wex_CompareTransportInfo(tinfo.get(), layers));

  for (const auto& [text, minor] : {std::pair{"", 2}, {"p;q@c", 2}, {"p%@a", 2}, {"p@a=b%4;1", 6}}) {
    wex_Error err;
    EXPECT_FALSE(_wex_ParseCinfo(text, &pinfo, &tinfo, &err));
    EXPECT_THAT(err, Raised(wex_ET_inv_objref, minor)) << text;
  }
}

// Some protocols and pickles bring these texts by themselves, outside any reference.
TEST(ContactInfo, AndEncodedTextsOfAnOutlandishLengthAreRefused) {
  const std::string huge = "p@t;" + std::string(1 << 20, 'x');
  wex_Error err;
  EXPECT_FALSE(_wex_ParseCinfo(huge, nullptr, nullptr, &err));
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 2));
  EXPECT_FALSE(_wex_Decode(huge, &err));
  EXPECT_THAT(err, Raised(wex_ET_marshal, 5));
}

bool ParseFixed(const char* /*reference*/, ReferenceParts& parts, wex_Error* err) {
  parts = {"handle", "server", std::nullopt, "p@t"};
  return Succeed(err);
}

TEST(Schemes, TheFirstRegistrationOfANameWins) {
  constexpr wex_SBHParser kParser = SchemeParser<ParseFixed>;
  EXPECT_TRUE(wex_RegisterSBHParser("wexsbh", kParser));
  EXPECT_FALSE(wex_RegisterSBHParser("wexsbh", Parse_WEX_SBH));
  ReferenceParts parts;
  ASSERT_TRUE(ParseReference("wexsbh:", parts, Must()));
  EXPECT_EQ(parts.server_id, "server");
  EXPECT_EQ(parts.type_id, std::nullopt);
  EXPECT_EQ(parts.cinfo, "p@t");
  EXPECT_FALSE(wex_RegisterSBHParser("wex", kParser));

  for (const size_t length : {127, 128}) {
    const std::string scheme(length, 's');
    wex_Error err;
    EXPECT_TRUE(wex_RegisterSBHParser(scheme.c_str(), kParser));
    EXPECT_EQ(ParseReference((scheme + ':').c_str(), parts, &err), length < 128);
  }
}

// Runtimes on several threads register their schemes while others make the first parse of the process.
TEST(Schemes, RegistrationsAndFirstParsesOnManyThreadsLoseNothing) {
  wex_InitializeOSThreading(Must());
  constexpr wex_SBHParser kParser = SchemeParser<ParseFixed>;
  const auto server_of = [](const std::string& reference) {
    ReferenceParts parts;
    return ParseReference(reference.c_str(), parts, Must()) ? std::string(parts.server_id) : "(none)";
  };
  std::vector<std::string> schemes;
  for (int i = 0; i < 800; ++i) schemes.push_back("s" + std::to_string(i));
  std::vector<std::jthread> threads;
  for (size_t first = 0; first < schemes.size(); first += 100) {
    threads.emplace_back([&, first] {
      for (size_t i = first; i < first + 100; ++i) {
        EXPECT_TRUE(wex_RegisterSBHParser(schemes[i].c_str(), kParser));
        EXPECT_EQ(server_of("wex:" + schemes[i] + "/i;t;p@q"), schemes[i]);
      }
    });
  }
  threads.clear();
  for (const std::string& scheme : schemes) EXPECT_EQ(server_of(scheme + ':'), "server") << scheme;
}

const wex_Protocol kOwnProtocol = {};

const wex_Protocol* CreateOwn(const char* pinfo, wex_Error* err) {
  if (std::string_view(pinfo).ends_with("_bad")) return Raise(err, kBadParam);
  Succeed(err);
  return &kOwnProtocol;
}

TEST(Protocols, AreFoundByTheNameBeforeTheUnderscoreInAnyCase) {
  const wex_Protocol* sunrpc = _wex_GetProtocolFromInfo(wex_DefaultProtocolInfo());
  ASSERT_NE(sunrpc, nullptr);
  EXPECT_THAT(wex_RegisterProtocol("SunRPC", CreateOwn, false), Succeeded());
  EXPECT_EQ(_wex_GetProtocolFromInfo("SunRPC_2_1_1"), sunrpc);
  for (const char* unknown : {"sunrpcx_2", "sun", "_", ""})
    EXPECT_EQ(_wex_GetProtocolFromInfo(unknown), nullptr);
}

TEST(Protocols, AFullRegistryStillReplaces) {
  const char* const names[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  for (size_t i = BuiltinProtocols().size(); i < 10; ++i)
    EXPECT_THAT(wex_RegisterProtocol(names[i], CreateOwn, false), Succeeded());
  const wex_Error full = wex_RegisterProtocol("more", CreateOwn, true);
  EXPECT_THAT(full, Raised(wex_ET_MaxCountExceeded));
  EXPECT_EQ(full.u.max_count, 10u);

  const wex_Error taken = wex_RegisterProtocol("sunrpc", CreateOwn, false);
  EXPECT_THAT(taken, Raised(wex_ET_ProtocolAlreadyRegistered));
  EXPECT_EQ(taken.u.protocol.registered, BuiltinProtocols().front().procedure);
  EXPECT_THAT(wex_RegisterProtocol("sunrpc", CreateOwn, true), Succeeded());
  EXPECT_EQ(_wex_GetProtocolFromInfo("sunrpc_1"), &kOwnProtocol);
  EXPECT_EQ(_wex_GetProtocolFromInfo("sunrpc_bad"), nullptr);
}

}  // namespace
}  // namespace wex::test
