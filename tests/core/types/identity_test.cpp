// Identity types, identities and passports.
#include <wex/wex.h>

#include <string>
#include <thread>

#include "core/builtins.h"
#include "core/identities/passport.h"
#include "support/errors.h"
#include "support/must.h"

namespace wex::test {
namespace {

using namespace std::string_literals;

const std::string kPickle = "\0\0\0\3n\0abc"s;

OwnedIdentity Opaque(const std::string& pickle, wex_Error* err) {
  // A block of the exact size lets the sanitizer see a read beyond it.
  const std::vector<uint8_t> bytes(pickle.begin(), pickle.end());
  return OwnedIdentity(wex_UnpickleIdentity(&wex_OpaqueIdentity_s, bytes.data(), bytes.size(), err));
}

OwnedIdentity Peer(const char* text) {
  return NewIdentity(&wex_ConnectionIdentity_s, wex_StrdupE(text, Must()), Must());
}

std::string Display(const wex_Identity* identity, uint32_t size = 100) {
  std::vector<char> buffer(size, '#');
  const uint32_t length = wex_DisplayIdentity(identity, buffer.data(), size, Must());
  EXPECT_EQ(buffer.at(length), '\0');
  return {buffer.data(), length};
}

TEST(Identities, TheRegistryHoldsTenDistinctNames) {
  wex_Error err;
  EXPECT_EQ(wex_FindIdentityTypeByName("ConnectionIdentity", &err), &wex_ConnectionIdentity_s);
  EXPECT_EQ(wex_FindIdentityTypeByName("OpaqueIdentity", &err), nullptr);
  EXPECT_FALSE(wex_RegisterIdentityType(&wex_NoIdentity_s, &err));
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 58));

  static const wex_IdentityType kTypes[] = {{"0"}, {"1"}, {"2"}, {"3"}, {"4"},
                                            {"5"}, {"6"}, {"7"}, {"8"}, {"9"}};
  for (size_t i = BuiltinIdentityTypes().size(); i < 10; ++i) wex_RegisterIdentityType(&kTypes[i], Must());
  EXPECT_EQ(wex_FindIdentityTypeByName("9", &err), &kTypes[9]);
  EXPECT_FALSE(wex_RegisterIdentityType(&wex_OpaqueIdentity_s, &err));
  EXPECT_THAT(err, Raised(wex_ET_imp_limit, 4));
}

TEST(Identities, AConnectionIdentityNeedsRoomForItsNul) {
  const OwnedIdentity peer = Peer("tcp_1.2.3.4_5");
  EXPECT_EQ(Display(peer.get(), 14), "tcp_1.2.3.4_5");
  char buffer[13];
  wex_Error err;
  EXPECT_EQ(peer->type->it_string_form(peer->data, buffer, sizeof buffer, &err), 14u);
  EXPECT_EQ(wex_DisplayIdentity(peer.get(), buffer, sizeof buffer, &err), 0u);
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 20));
}

TEST(Identities, OpaqueCopiesShareTheirData) {
  const OwnedIdentity first = Opaque(kPickle, Must());
  OwnedIdentity copy(wex_CopyIdentity(first.get(), Must()));
  EXPECT_EQ(Display(first.get()), "<OpaqueIdentity:n:crc=cadbbe3d:length=3:refcount=2>");
  EXPECT_EQ(Display(first.get(), 20), "<OpaqueIdentity:n:>");
  copy.reset();

  const auto churn = [&] {
    for (int i = 0; i < 10'000; ++i) wex_FreeIdentity(wex_CopyIdentity(first.get(), Must()), Must());
  };
  std::thread other(churn);
  churn();
  other.join();
  EXPECT_THAT(Display(first.get()), testing::EndsWith("refcount=1>"));
}

TEST(Identities, OpaquePicklesAreExact) {
  const OwnedIdentity identity = Opaque(kPickle, Must());
  uint8_t* bytes = nullptr;
  const uint32_t length = wex_PickleIdentity(identity.get(), &bytes, 0, Must());
  const OwnedBytes owner(bytes);
  EXPECT_EQ(AsText({bytes, length}), kPickle);
  wex_Error err;
  EXPECT_EQ(wex_PickleIdentity(identity.get(), &bytes, length - 1, &err), 0u);
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 20));

  for (const std::string& bad : {""s, "\0\0\0"s, "\0\0\0\0"s, "\0\0\0\0name"s, "\xFF\xFF\xFF\xFFname"s,
                                 kPickle.substr(0, 8), kPickle + 'd'}) {
    EXPECT_EQ(Opaque(bad, &err), nullptr);
    EXPECT_THAT(err, Raised(wex_ET_bad_param, 20)) << testing::PrintToString(bad);
  }
}

TEST(Passports, HoldOneOfEachTypeAndFreeWhatTheyOwn) {
  const OwnedIdentity lent = Peer("lent");
  const OwnedIdentity opaque = Opaque(kPickle, Must());
  const auto references = [&] { return static_cast<OpaqueIdentityInfo*>(opaque->data)->references; };
  const auto owned_copy = [&] {
    wex_Identity* copy = wex_CopyIdentity(opaque.get(), Must());
    copy->owned_by_passport = true;
    return copy;
  };
  wex_Passport* passport = wex_CreatePassport(lent.get(), Must());
  wex_Error err;
  EXPECT_FALSE(wex_AddIdentity(passport, Peer("second").get(), &err));
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 65));

  wex_ReplaceIdentity(passport, owned_copy(), Must());
  wex_Identity* replacement = owned_copy();
  wex_ReplaceIdentity(passport, replacement, Must());
  wex_ReplaceIdentity(passport, replacement, Must());
  EXPECT_EQ(references(), 2u);
  EXPECT_EQ(wex_FindIdentity(passport, &wex_OpaqueIdentity_s), replacement);
  EXPECT_FALSE(wex_FreeIdentity(replacement, &err));
  EXPECT_THAT(err, Raised(wex_ET_no_permission));

  wex_DestroyPassport(passport, Must());
  EXPECT_EQ(references(), 1u);
  EXPECT_EQ(Display(lent.get()), "lent");
}

}  // namespace
}  // namespace wex::test
