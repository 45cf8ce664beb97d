/*
 * Checks which credentials a Sun RPC request carries for a passport, and which identity a server
 * makes of the credentials it receives. The fixture's passport holds a Unix identity and a badge
 * whose data lie in the fixture's own arrays, so a test changes an array and looks for the effect
 * in the next request. For sending, a scripted server records the bytes. For receiving, a scripted
 * client sends hand-made bytes to an echo process, whose method "Caller" answers with the text
 * form of the identity of the type asked for.
 */
#include <wex/sunrpc.h>

#include <cstring>

#include "protocols/sunrpc/messages.h"

namespace wex::test {
namespace {

// An identity that is a text, and its own pickle. An empty one can be neither pickled nor unpickled.
constexpr wex_IdentityType kBadge = {
    .it_name = "Badge",
    .it_string_form = [](const void* data, char* buffer, uint32_t size, wex_Error* err) -> uint32_t {
      *err = {};
      // The result is the full length of the text, without its terminator, even if size cut the
      // copy short.
      return std::snprintf(buffer, size, "%s", static_cast<const char*>(data));
    },
    .it_duplicate = [](void* data, wex_Error* err) -> void* {
      return wex_StrdupE(static_cast<char*>(data), err);
    },
    .it_free =
        [](void* data, wex_Error* err) {
          wex_free(data);
          *err = {};
        },
    .it_pickle = [](const void* data, uint8_t** buffer, uint32_t, wex_Error* err) -> uint32_t {
      // The error is set before the copy is tried, so an empty text leaves with bad_param, length
      // 0 and the buffer untouched.
      const auto* text = static_cast<const char*>(data);
      *err = {__FILE__, __LINE__, wex_ET_bad_param};
      if (*text) *buffer = reinterpret_cast<uint8_t*>(wex_StrdupE(text, err));
      return std::strlen(text);
    },
    .it_unpickle = [](const uint8_t* bytes, uint32_t length, wex_Error* err) -> void* {
      *err = {__FILE__, __LINE__, wex_ET_bad_param};
      // The pickle carries no terminator, so the bytes pass through a std::string that adds one
      // before they are duplicated.
      return length > 0 ? wex_StrdupE(std::string(bytes, bytes + length).c_str(), err) : nullptr;
    },
};

// Each with its verifier.
constexpr char kUnixCredentials[] =
    "00000001 00000020 00000001 00000003 61626300 00000064 0000000a 00000002 0000000a 00000014  00000000 "
    "00000000";
// Flavour 0x493e2 is 300002. The 0x14 = 20 bytes are a count and "Badge" padded to 8, then a count
// and "ok" padded to 4: 4 + 8 + 4 + 4.
constexpr char kBadgeCredentials[] =
    "000493e2 00000014 00000005 42616467 65000000 00000002 6f6b0000  00000000 00000000";

class SunRpcCredentials : public testing::Test {
 protected:
  SunRpcCredentials() {
    wex_RegisterIdentityType(&kBadge, Must());
    wex_AddIdentity(passport_, &badge_, Must());
  }
  ~SunRpcCredentials() override { wex_DestroyPassport(passport_, Must()); }

  // What stands between the header and the discriminant of a request with the passport.
  std::string Sent() {
    // A hash word, a length word and a handle that fills one padded word. A handle of more than
    // four bytes would shift the cut.
    constexpr size_t kDiscriminantSize = 12;
    ScriptedServer server("sunrpc", EchoType());
    EXPECT_TRUE(Returned(server.Answer("Nothing", {}, SuccessFor, "", {passport_})));
    const std::string& request = server.request();
    return ToHex(request.substr(kCallHeaderSize, request.size() - kCallHeaderSize - kDiscriminantSize));
  }

  // Has room for a name of 256 characters that still ends in a zero, one more than a request
  // accepts.
  char host_name_[300] = "abc";
  char badge_text_[3] = "ok";
  uint16_t groups_[2] = {10, 20};
  wex_SunRPCUnixIdentityInfo info_ = {100, 10, host_name_, 2, groups_};
  wex_Identity unix_ = {&wex_SunRPCAuthUnixIdentity_s, false, &info_};
  wex_Identity badge_ = {&kBadge, false, badge_text_};
  // Stands after unix_, info_ and the arrays because members are initialised in the order of their
  // declaration.
  wex_Passport* passport_ = wex_CreatePassport(&unix_, Must());
};

TEST_F(SunRpcCredentials, AreChosenAnewForEachRequest) {
  StartRuntime(Threading::kSingle);
  EXPECT_EQ(Sent(), Normalised(kUnixCredentials));
  // Neither the Unix type's own name nor an unregistered name changes the choice.
  for (const char* unfit : {"SunRPCAuthUnixIdentity", "NoSuchIdentity"}) {
    setenv("WEX_SUNRPC_PREFERRED_IDENTITY", unfit, true);
    EXPECT_EQ(Sent(), Normalised(kUnixCredentials)) << unfit;
  }

  setenv("WEX_SUNRPC_PREFERRED_IDENTITY", "Badge", true);
  EXPECT_EQ(Sent(), Normalised(kBadgeCredentials));
  // The badge is still preferred but can no longer be pickled, so the choice falls back to the
  // Unix identity.
  badge_text_[0] = '\0';
  EXPECT_EQ(Sent(), Normalised(kUnixCredentials));

  setenv("WEX_NO_SUNRPC_UNIX_AUTH", "", true);
  EXPECT_EQ(Sent(), Normalised(kNoCredentials));
  unsetenv("WEX_NO_SUNRPC_UNIX_AUTH");
  // Unix authentication is allowed again, so the empty host name alone must keep the identity from
  // being sent.
  host_name_[0] = '\0';
  EXPECT_EQ(Sent(), Normalised(kNoCredentials));
}

TEST_F(SunRpcCredentials, ThatCannotBeWrittenLeaveTheServerReachable) {
  Child server = EchoProcess(Threading::kSingle);
  StartRuntime(Threading::kSingle);
  const Ref echo = Ref::Of(server.Greeting(), EchoType());
  // The zero at index 256 still ends the name, which makes it 256 long and too long to send.
  // Cutting it to 255 lets the next call to the same server through.
  std::memset(host_name_, 'h', 256);
  EXPECT_THAT(Call(echo, "Nothing", {}, {passport_}).error, Raised(wex_ET_bad_param, 15));
  host_name_[255] = '\0';
  EXPECT_TRUE(Returned(Call(echo, "Caller", {Text("SunRPCAuthUnixIdentity")}, {passport_}),
                       {Text("[00100,00010]@" + std::string(255, 'h'))}));
}

// The size is unsigned, so its negation modulo 4 is the padding: 3 characters need 1 zero, 4 need
// none.
std::string XdrText(const std::string& text) {
  return Word(text.size()) + text + std::string(-text.size() % 4, '\0');
}

TEST_F(SunRpcCredentials, ReachTheCallersPassport) {
  // The ids are user, group and the count of further groups. The length word of the credentials is
  // 0 here, and the expected replies do not depend on it.
  const auto unix_credentials = [](const std::string& host, const char* ids) {
    return ToHex(Word(1) + Word(0) + Word(1) + XdrText(host) + FromHex(ids) + Word(0) + Word(0));
  };
  const auto pickled = [](const std::string& type, const std::string& pickle) {
    return ToHex(Word(300002) + Word(0) + XdrText(type) + XdrText(pickle) + Word(0) + Word(0));
  };
  const auto shown = [](const std::string& text) { return Accepted(ToHex(Word(0) + XdrText(text))); };
  const char* const kUnix = "SunRPCAuthUnixIdentity";
  // User 0x10000 is shown as 65534, while group 0xffff stays 65535. A group count of 0xffff with
  // no groups behind it is garbage. An unregistered type or an unknown flavour merely leaves the
  // caller without that identity, and the call goes on.
  const std::tuple<std::string, const char*, std::string> cases[] = {
      {kUnixCredentials, kUnix, shown("[00100,00010]@abc")},
      {kNoCredentials, kUnix, shown("")},
      {unix_credentials("h", "00010000 0000ffff 00000000"), kUnix, shown("[65534,65535]@h")},
      {unix_credentials("h", "00000001 00000001 00010000"), kUnix, kGarbageArguments},
      {unix_credentials("h", "00000001 00000001 0000ffff"), kUnix, kGarbageArguments},
      {unix_credentials(std::string(256, 'h'), "00000001 00000001 00000000"), kUnix, kGarbageArguments},
      {kBadgeCredentials, "Badge", shown("ok")},
      {pickled("Badge", ""), "Badge", kGarbageArguments},
      {pickled("Unheard of", "ok"), "Badge", shown("")},
      {pickled(kUnix, "ok"), kUnix, shown("")},
      {"00000006 00000003 01020300  00000006 00000001 04000000", kUnix, shown("")},
  };
  Child server = EchoProcess(Threading::kSingle);
  const ScriptedClient client(server);
  for (const auto& [credentials, type, reply] : cases) {
    const std::string request =
        EchoRequest(CallHeader(EchoMethodId("Caller")), ToHex(XdrText(type)), credentials);
    EXPECT_EQ(client.Ask(request), reply) << credentials;
  }
}

TEST_F(SunRpcCredentials, UnixIdentityIsCopiedShownAndFreed) {
  wex_Identity* copy = wex_CopyIdentity(&unix_, Must());
  // Spoils the originals, so a copy that shared the name or the groups would show it.
  host_name_[0] = groups_[0] = 0;
  const auto* info = static_cast<wex_SunRPCUnixIdentityInfo*>(copy->data);
  EXPECT_THAT(std::vector(info->groups, info->groups + info->group_count), testing::ElementsAre(10, 20));

  // The text has 17 characters, so 18 bytes just hold it. With 17 the call fails and returns the
  // 18 it needs; with 18 it returns the length 17.
  char text[18];
  wex_Error err = {};
  EXPECT_EQ(wex_SunRPCAuthUnixIdentity_s.it_string_form(info, text, 17, &err), 18U);
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 20));
  EXPECT_EQ(wex_DisplayIdentity(copy, text, 18, Must()), 17U);
  EXPECT_STREQ(text, "[00100,00010]@abc");
  wex_FreeIdentity(copy, Must());

  // A runtime may make one of three blocks; the leak checker sees whether all of them go.
  auto* groups = static_cast<uint16_t*>(wex_malloc(sizeof(uint16_t)));
  // The structure, its host name and its groups are separate allocations here, and it_free has to
  // release all three.
  void* apart =
      new (wex_malloc(sizeof info_)) wex_SunRPCUnixIdentityInfo{1, 1, wex_StrdupE("h", Must()), 1, groups};
  wex_SunRPCAuthUnixIdentity_s.it_free(apart, Must());
}

}  // namespace
}  // namespace wex::test
