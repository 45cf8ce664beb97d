#include <thread>
#include <tuple>

#include "wexsec/gss_support.h"

extern "C" OM_uint32 SignFromC(gss_ctx_id_t context);

namespace wex::test {
namespace {

using namespace std::string_literals;

const std::string kArc = "\x2B\x06\x01\x04\x01\x81\xFD\x59";
const std::string kNilPrefix = "\x09" + kArc + "\x01";
const std::string kRfc822 = kArc + "\x03";
const std::string kAnonymous = kArc + "\x05\x01";
const gss_OID_set_desc kNilOnly = {1, &wexgssmech_nil_OID};

std::string Word(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

std::string Token(uint32_t flags, uint32_t expiry, const std::string& name, const std::string& type) {
  return kNilPrefix + Word(flags) + Word(expiry) + Word(name.size()) + Word(type.size()) + name + type;
}

gss_cred_id_t Acquire(const char* name, gss_cred_usage_t usage, OM_uint32 seconds = 0) {
  gss_cred_id_t cred;
  EXPECT_EQ(
      gss_acquire_cred(&minor_status, Import(name).get(), seconds, &kNilOnly, usage, &cred, nullptr, nullptr),
      GSS_S_COMPLETE);
  return cred;
}

// One end of a context, with what its last round reported.
struct Party {
  ~Party() { gss_delete_sec_context(&minor_status, &context, nullptr); }

  OM_uint32 Initiate(gss_cred_id_t cred, OM_uint32 req_flags = 0, OM_uint32 seconds = 0,
                     std::string_view reply = {}) {
    const Input input(reply);
    gss_buffer_desc output;
    const OM_uint32 major =
        gss_init_sec_context(&minor_status, cred, &context, target.get(), mech, req_flags, seconds, nullptr,
                             &input, nullptr, &output, &flags, &lifetime);
    token = Take(output);
    return major;
  }

  OM_uint32 Accept(gss_cred_id_t cred, std::string_view received) {
    Input input(received);
    gss_buffer_desc output;
    gss_name_t name;
    auto delegated = reinterpret_cast<gss_cred_id_t>(this);
    const OM_uint32 major = gss_accept_sec_context(&minor_status, &context, cred, &input, nullptr, &name,
                                                   &mech, &output, &flags, &lifetime, &delegated);
    EXPECT_EQ(delegated, nullptr);
    source.reset(name);
    token = Take(output);
    return major;
  }

  // Source, target and whether locally initiated.
  std::tuple<std::string, std::string, int> Inquire() const {
    gss_name_t from;
    gss_name_t to;
    int local;
    int open;
    EXPECT_EQ(
        gss_inquire_context(&minor_status, context, &from, &to, nullptr, nullptr, nullptr, &local, &open),
        GSS_S_COMPLETE);
    EXPECT_EQ(open, 1);
    return {Display(Name(from)), Display(Name(to)), local};
  }

  OM_uint32 Wrap() const {
    const Input input("abc");
    gss_buffer_desc output;
    const OM_uint32 major = gss_wrap(&minor_status, context, 1, 0, &input, nullptr, &output);
    EXPECT_EQ(Take(output), major == GSS_S_COMPLETE ? "abc" : "");
    return major;
  }

  gss_ctx_id_t context = nullptr;
  gss_OID mech = &wexgssmech_nil_OID;
  Name target = Import("wanted@there");
  Name source;
  std::string token;
  OM_uint32 flags = 0;
  OM_uint32 lifetime = 0;
};

TEST(Context, OneTokenCarriesTheInitiatorsName) {
  Party client;
  ASSERT_EQ(client.Initiate(Acquire("a@b", GSS_C_INITIATE), GSS_C_MUTUAL_FLAG | GSS_C_CONF_FLAG),
            GSS_S_COMPLETE);
  EXPECT_EQ(client.token, kNilPrefix + "\0\0\0\0\xFF\xFF\xFF\xFF\0\0\0\x05\0\0\0\x09<a@b>"s + kRfc822);
  EXPECT_EQ(client.flags, 0u);
  EXPECT_EQ(client.Inquire(), std::tuple("<a@b>", "<wanted@there>", 1));

  Party server;
  ASSERT_EQ(server.Accept(Acquire("s@t", GSS_C_ACCEPT), client.token), GSS_S_COMPLETE);
  EXPECT_EQ(server.token, "");
  EXPECT_EQ(server.lifetime, GSS_C_INDEFINITE);
  EXPECT_EQ(BytesOf(server.mech), BytesOf(&wexgssmech_nil_OID));
  EXPECT_EQ(Display(server.source), " <a@b>");
  server.source.reset();
  EXPECT_EQ(server.Inquire(), std::tuple(" <a@b>", "<s@t>", 0));
}

TEST(Context, InitiatorIsAnonymousOnRequestOrWithoutACredential) {
  Party asking;
  ASSERT_EQ(asking.Initiate(Acquire("a@b", GSS_C_BOTH), GSS_C_ANON_FLAG | GSS_C_DELEG_FLAG), GSS_S_COMPLETE);
  EXPECT_EQ(asking.token, Token(0x40, 0xFFFFFFFF, "<* anonymous *>", kAnonymous));
  Party unnamed;
  ASSERT_EQ(unnamed.Initiate(nullptr), GSS_S_COMPLETE);
  EXPECT_EQ(unnamed.token, Token(0, 0xFFFFFFFF, "<* anonymous *>", kAnonymous));
}

TEST(Context, AcceptingPointsTheDescriptorAtTheRestOfTheToken) {
  const std::string original = Token(0x1234, 0xFFFFFFFF, "a", kRfc822) + "ignored";
  std::string block = original;
  gss_buffer_desc input = {block.size(), block.data()};
  gss_buffer_desc output;
  Party server;
  ASSERT_EQ(gss_accept_sec_context(&minor_status, &server.context, nullptr, &input, nullptr, nullptr, nullptr,
                                   &output, &server.flags, nullptr, nullptr),
            GSS_S_COMPLETE);
  EXPECT_EQ(server.flags, 0x1234u);
  EXPECT_EQ(Take(input), original.substr(kNilPrefix.size()));
  EXPECT_EQ(block, original);
}

TEST(Context, BadTokensAreRefused) {
  const std::string good = Token(0, 0xFFFFFFFF, "<a@b>", kRfc822);
  const std::string head = kNilPrefix + Word(0) + Word(0xFFFFFFFF);
  std::vector<std::pair<std::string, OM_uint32>> cases = {
      {"\0"s, GSS_S_BAD_MECH},
      {"\x09" + kRfc822 + good.substr(kNilPrefix.size()), GSS_S_BAD_MECH},
      {"\xFF" + good, GSS_S_DEFECTIVE_TOKEN},
      {head + Word(0xFFFFFFFF) + Word(10) + kRfc822, GSS_S_DEFECTIVE_TOKEN},
      {head + Word(10) + Word(0xFFFFFFFF) + kRfc822, GSS_S_DEFECTIVE_TOKEN},
      {Token(0, 0xFFFFFFFF, "", ""), GSS_S_DEFECTIVE_TOKEN},
      {Token(0, 0xFFFFFFFF, "a b", kRfc822), GSS_S_DEFECTIVE_TOKEN},
      {Token(0, 0xFFFFFFFF, "a", kAnonymous), GSS_S_DEFECTIVE_TOKEN},
  };
  for (size_t cut = 0; cut < good.size(); ++cut)
    cases.emplace_back(good.substr(0, cut), GSS_S_DEFECTIVE_TOKEN);
  for (const auto& [token, major] : cases) {
    Party server;
    EXPECT_EQ(server.Accept(nullptr, token), major) << testing::PrintToString(token);
    EXPECT_EQ(server.context, nullptr);
    EXPECT_EQ(server.source, nullptr);
  }
}

TEST(Context, NeedsAMechanismATargetAndACredentialForTheRole) {
  Party party;
  EXPECT_EQ(party.Initiate(Acquire("a", GSS_C_ACCEPT)), GSS_S_NO_CRED);
  EXPECT_EQ(party.Accept(Acquire("a", GSS_C_INITIATE), Token(0, 0xFFFFFFFF, "a", kRfc822)), GSS_S_NO_CRED);
  party.target.reset();
  EXPECT_EQ(party.Initiate(nullptr), GSS_S_BAD_NAME);
  party.mech = nullptr;
  EXPECT_EQ(party.Initiate(nullptr), GSS_S_BAD_MECH);
  EXPECT_EQ(party.context, nullptr);
}

TEST(Context, ASecondRoundFailsAndLeavesItStanding) {
  Party client;
  Party server;
  ASSERT_EQ(client.Initiate(nullptr), GSS_S_COMPLETE);
  ASSERT_EQ(server.Accept(nullptr, client.token), GSS_S_COMPLETE);
  EXPECT_EQ(server.Accept(nullptr, client.token), GSS_S_NO_CONTEXT);
  EXPECT_EQ(client.Initiate(nullptr, 0, 0, "reply"), GSS_S_DEFECTIVE_TOKEN);
  EXPECT_EQ(client.Initiate(nullptr), GSS_S_NO_CONTEXT);
  EXPECT_EQ(client.Wrap(), GSS_S_COMPLETE);
  EXPECT_EQ(server.Wrap(), GSS_S_COMPLETE);
}

TEST(Context, LifetimeFollowsRequestAndCredential) {
  const auto lifetime = [](OM_uint32 of_credential, OM_uint32 requested) {
    Party client;
    EXPECT_EQ(client.Initiate(Acquire("a", GSS_C_BOTH, of_credential), 0, requested), GSS_S_COMPLETE);
    return client.lifetime;
  };
  EXPECT_NEAR(lifetime(3000, 6000), 3000, 100);
  EXPECT_NEAR(lifetime(6000, 3000), 3000, 100);
  EXPECT_EQ(lifetime(3000, 0), GSS_C_INDEFINITE);
  EXPECT_NEAR(lifetime(0xFFFFFFFE, 0xFFFFFFFE), 0xFFFFFFFF - std::time(nullptr), 100);
}

TEST(Context, AnExpiredOneServesNothing) {
  Party server;
  ASSERT_EQ(server.Accept(nullptr, Token(0, std::time(nullptr) - 1, "a", kRfc822)), GSS_S_COMPLETE);
  EXPECT_EQ(server.lifetime, 0u);
  EXPECT_EQ(server.Wrap(), GSS_S_CONTEXT_EXPIRED);
  EXPECT_EQ(gss_context_time(&minor_status, server.context, &server.lifetime), GSS_S_CONTEXT_EXPIRED);
}

TEST(Context, MessagesAreCopiedAndReportedUnprotected) {
  Party client;
  ASSERT_EQ(client.Initiate(nullptr), GSS_S_COMPLETE);
  for (const std::string& message : {""s, "a\0b"s}) {
    const Input input(message);
    gss_buffer_desc output;
    int confidential = 1;
    ASSERT_EQ(gss_seal(&minor_status, client.context, 1, 0, &input, &confidential, &output), GSS_S_COMPLETE);
    EXPECT_EQ(std::tuple(Take(output), confidential), std::tuple(message, 0));
    int qop = confidential = 1;
    ASSERT_EQ(gss_unseal(&minor_status, client.context, &input, &output, &confidential, &qop),
              GSS_S_COMPLETE);
    EXPECT_EQ(std::tuple(Take(output), confidential, qop), std::tuple(message, 0, 0));
  }
  EXPECT_EQ(SignFromC(client.context), GSS_S_FAILURE);

  EXPECT_EQ(gss_delete_sec_context(&minor_status, &client.context, nullptr), GSS_S_COMPLETE);
  EXPECT_EQ(SignFromC(client.context), GSS_S_NO_CONTEXT);
  EXPECT_EQ(gss_delete_sec_context(&minor_status, &client.context, nullptr), GSS_S_NO_CONTEXT);
}

TEST(Credential, ComesFromTheFirstMechanismThatGrantsIt) {
  const Name name = Import("a@b");
  gss_OID_desc oids[] = {wexgssns_rfc822_OID, wexgssmech_nil_OID};
  const gss_OID_set_desc unknown = {1, oids};
  const gss_OID_set_desc both = {2, oids};
  gss_cred_id_t cred;
  gss_OID_set actual;
  OM_uint32 lifetime;
  const auto acquire = [&](gss_name_t desired, gss_const_OID_set mechs, gss_cred_usage_t usage) {
    return gss_acquire_cred(&minor_status, desired, 60, mechs, usage, &cred, &actual, &lifetime);
  };
  EXPECT_EQ(acquire(name.get(), nullptr, GSS_C_BOTH), GSS_S_BAD_MECH);
  EXPECT_EQ(acquire(name.get(), &unknown, GSS_C_BOTH), GSS_S_BAD_MECH);
  EXPECT_EQ(acquire(name.get(), &both, 3), GSS_S_FAILURE);
  EXPECT_EQ(acquire(nullptr, &both, GSS_C_BOTH), GSS_S_FAILURE);
  ASSERT_EQ(acquire(name.get(), &both, GSS_C_BOTH), GSS_S_COMPLETE);
  EXPECT_EQ(lifetime, 60u);
  ASSERT_EQ(actual->count, 1u);
  EXPECT_EQ(BytesOf(actual->elements), BytesOf(&wexgssmech_nil_OID));
  gss_release_oid_set(&minor_status, &actual);
}

TEST(Credential, HasALifetimeOnlyInItsOwnRoles) {
  for (const gss_cred_usage_t usage : {GSS_C_BOTH, GSS_C_INITIATE, GSS_C_ACCEPT}) {
    OM_uint32 initiator;
    OM_uint32 acceptor;
    gss_cred_usage_t reported;
    const auto inquire = [&](gss_cred_id_t cred, gss_OID mech) {
      return gss_inquire_cred_by_mech(&minor_status, cred, mech, nullptr, &initiator, &acceptor, &reported);
    };
    EXPECT_EQ(inquire(nullptr, &wexgssmech_nil_OID), GSS_S_NO_CRED);
    EXPECT_EQ(inquire(Acquire("a", usage), &wexgssns_rfc822_OID), GSS_S_BAD_MECH);
    ASSERT_EQ(inquire(Acquire("a", usage), &wexgssmech_nil_OID), GSS_S_COMPLETE);
    EXPECT_EQ(initiator, usage == GSS_C_ACCEPT ? 0 : GSS_C_INDEFINITE);
    EXPECT_EQ(acceptor, usage == GSS_C_INITIATE ? 0 : GSS_C_INDEFINITE);
    EXPECT_EQ(reported, usage);
  }
}

TEST(Credential, OutlivesItsReleases) {
  gss_cred_id_t cred = Acquire("a@b", GSS_C_BOTH);
  EXPECT_EQ(gss_release_cred(&minor_status, &cred), GSS_S_NO_CRED);
  EXPECT_EQ(gss_release_cred(&minor_status, &cred), GSS_S_NO_CRED);
  gss_name_t name;
  ASSERT_EQ(gss_inquire_cred(&minor_status, cred, &name, nullptr, nullptr, nullptr), GSS_S_COMPLETE);
  EXPECT_EQ(Display(Name(name)), "<a@b>");
}

TEST(NilMechanism, InitializedAgainForgetsWhatItMade) {
  gss_cred_id_t old = Acquire("a", GSS_C_BOTH);
  Party before;
  ASSERT_EQ(before.Initiate(old), GSS_S_COMPLETE);
  for (int i = 0; i < 20; ++i) wexgssmech_nil_initialize();

  EXPECT_EQ(before.Wrap(), GSS_S_NO_CONTEXT);
  EXPECT_EQ(Party().Initiate(old), GSS_S_DEFECTIVE_CREDENTIAL);
  EXPECT_EQ(Party().Initiate(Acquire("a", GSS_C_BOTH)), GSS_S_COMPLETE);
  gss_OID_set mechs;
  ASSERT_EQ(gss_indicate_mechs(&minor_status, &mechs), GSS_S_COMPLETE);
  EXPECT_EQ(mechs->count, 1u);
  gss_release_oid_set(&minor_status, &mechs);
}

// The threads race for the set-up and the default credential, then share that credential's name.
TEST(NilMechanism, ServesSeveralThreadsFromTheFirstCall) {
  std::vector<std::jthread> threads(4);
  for (std::jthread& thread : threads) {
    thread = std::jthread([] {
      gss_cred_id_t cred = Acquire("a@b", GSS_C_ACCEPT);
      for (int i = 0; i < 500; ++i) {
        Party client;
        Party server;
        ASSERT_EQ(client.Initiate(nullptr), GSS_S_COMPLETE);
        ASSERT_EQ(server.Accept(cred, client.token), GSS_S_COMPLETE);
        ASSERT_EQ(server.Wrap(), GSS_S_COMPLETE);
      }
    });
  }
}

}  // namespace
}  // namespace wex::test
