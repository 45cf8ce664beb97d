// Principals, credentials and the identities that hold them.
#include <wex/time.h>

#include "transports/gss/fixtures.h"

namespace wex::test {
namespace {

// Each address goes in under the name space's name and comes back under its dotted number. That
// text must then be accepted as a principal itself and give an equal name.
TEST(Principal, ReadsBackFromTheFormThatTheKernelWrites) {
  const std::string long_name(5000, 'x');
  const struct {
    std::string given;
    std::string shown;
  } cases[] = {
      {"a@b", "<a@b>"},
      {"a_b@c (A User)", "A User <a_b@c>"},
      {"a:b@c", "<a:b@c>"},
      {long_name, "<" + long_name + ">"},
  };
  for (const auto& [given, shown] : cases) {
    const wex_Identity* identity = IdentityOf(given, kInitiator);
    const std::string principal = PrincipalOf(identity);
    EXPECT_EQ(principal, kRfc822 + shown);
    gss_cred_id_t again = wex_AcquireGSSCredForName(principal.c_str(), 0, &wexgssmech_nil_OID, true, Must());
    OM_uint32 minor = 0;
    gss_name_t name = nullptr;
    gss_cred_usage_t usage = 0;
    ASSERT_EQ(gss_inquire_cred(&minor, again, &name, nullptr, &usage, nullptr), GSS_S_COMPLETE);
    // 2 is GSS_C_ACCEPT, which follows from the true passed as the role above. Usage starts at 0,
    // so the inquiry must have set it.
    EXPECT_EQ(usage, 2);
    gss_name_t original = nullptr;
    wex_DecodeGSSIdentity(identity, &original, nullptr, nullptr, nullptr, nullptr, Must());
    int equal = 0;
    gss_compare_name(&minor, name, original, &equal);
    EXPECT_TRUE(equal) << principal;
    gss_release_name(&minor, &name);
    gss_release_name(&minor, &original);
  }
}

// Code 2 goes with a prefix that is missing, empty, in the wrong case or not written as plain
// dotted numbers, and with one that names a mechanism. The 81 zeros are refused although they
// leave the number's value at 3. Code 3 goes with a prefix that can be read but is another name
// space. Minor 1 marks the one row whose prefix is accepted and whose address, with its blank, is
// not.
TEST(Principal, RefusalsCarryTheirStatus) {
  const struct {
    std::string principal;
    uint32_t code;
    uint32_t minor;
  } cases[] = {
      {"", 2, 0},
      {":a@b", 2, 0},
      {"Palow.WEX.GSS.RFC822", 2, 0},
      {"Palow.WEX.GSS.rfc822:a@b", 2, 0},
      {"Palow.WEX.GSS.NIL:a@b", 2, 0},
      {"1.3.x:a@b", 2, 0},
      {"{ 1 3 6 1 4 1 32473 3 }:a@b", 2, 0},
      {"1.3.6.1.4.1.32473." + std::string(81, '0') + "3:a@b", 2, 0},
      {"Palow.WEX.GSS.RFC822:a b", 2, 1},
      {"Palow.WEX.GSS.X509:cn", 3, 0},
      {"1.2.3.4:cn", 3, 0},
  };
  wex_Error err;
  for (const auto& [principal, code, minor] : cases) {
    EXPECT_FALSE(wex_AcquireGSSCredForName(principal.c_str(), 0, &wexgssmech_nil_OID, false, &err));
    EXPECT_THAT(err, RaisedGss(code, minor)) << principal;
  }
  // A null principal is a bad parameter, unlike the empty one in the table, which gets a GSS
  // status.
  wex_AcquireGSSCredForName(nullptr, 0, &wexgssmech_nil_OID, false, &err);
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 17));
  // The OID given here is that of a name space, where a mechanism belongs.
  wex_AcquireGSSCredForName("Palow.WEX.GSS.RFC822:a@b", 0, &wexgssns_rfc822_OID, false, &err);
  EXPECT_THAT(err, RaisedGss(1, 0));
  EXPECT_FALSE(wex_GSSNameToString(nullptr, &err));
  EXPECT_THAT(err, RaisedGss(2, 0));
}

TEST(GssIdentity, ShowsItsCredentialOrSaysHowMuchRoomThatNeeds) {
  const std::string expected = "<GSS credential:name=1.3.6.1.4.1.32473.3:<a@b>;lifetime=indefinite>";
  const wex_Identity* identity = IdentityOf("a@b", kInitiator);
  char text[100];
  wex_Error err;
  // The text has 67 characters, so a buffer of 67 bytes lacks room for the terminating zero.
  const uint32_t needed = wex_GSSIdentity_s.it_string_form(identity->data, text, expected.size(), &err);
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 20));
  // One byte less than needed is still refused and reports the same need. With exactly that much,
  // the call below returns the length without the terminator.
  EXPECT_EQ(wex_GSSIdentity_s.it_string_form(identity->data, text, needed - 1, &err), needed);
  EXPECT_EQ(wex_DisplayIdentity(identity, text, needed, Must()), expected.size());
  EXPECT_EQ(text, expected);

  // The lifetime counts down, so the pattern takes 5000 to 5009 and leaves some seconds between
  // acquiring the credential and showing it.
  wex_DisplayIdentity(IdentityOf("a@b", kInitiator, 5009), text, sizeof text, Must());
  EXPECT_THAT(text, testing::ContainsRegex(";lifetime=500[0-9]>$"));
}

TEST(GssIdentity, CredentialExpiresWhenItsOwnRoleDoes) {
  for (const Role role : {kInitiator, kAcceptor}) {
    for (const gss_const_OID mechanism : {gss_const_OID{}, gss_const_OID{&wexgssmech_nil_OID}}) {
      const auto expiry_after = [&](uint32_t lifetime) {
        // The outputs start with values that the checks would reject, so a call that left them
        // alone would fail the test.
        wex_FineTime expiry = {-1, 0};
        wex_Boolean local = false;
        OM_uint32 flags = 1;
        EXPECT_TRUE(wex_DecodeGSSIdentity(IdentityOf("a@b", role, lifetime), nullptr, &expiry, mechanism,
                                          &local, &flags, Must()));
        EXPECT_TRUE(local);
        EXPECT_EQ(flags, 0u);
        return expiry.ft_s;
      };
      // Zero seconds stand for no expiry. One less than GSS_C_INDEFINITE is a finite 4294967294
      // seconds, too many for a signed 32-bit time, and the expiry stops at INT32_MAX.
      EXPECT_EQ(expiry_after(GSS_C_INDEFINITE), 0);
      EXPECT_NEAR(expiry_after(1000), wex_CoarseTime_Now() + 1000, 10);
      EXPECT_EQ(expiry_after(GSS_C_INDEFINITE - 1), INT32_MAX);
    }
  }
}

TEST(GssIdentity, DecodingRefusesWhatIsNotOne) {
  const auto decode = [](const wex_Identity* identity, gss_const_OID mechanism = nullptr) {
    wex_Error err;
    EXPECT_FALSE(wex_DecodeGSSIdentity(identity, nullptr, nullptr, mechanism, nullptr, nullptr, &err));
    return err;
  };
  const wex_Identity other = {.type = &wex_NoIdentity_s};
  // Of the right type but with null data, it is refused like a null identity, while a wrong type
  // has a code of its own.
  const wex_Identity hollow = {.type = &wex_GSSIdentity_s};
  // An identity can be made around a null credential; the failure comes only when it is decoded.
  wex_Identity* without_credential = wex_AcquireGSSIdentity(nullptr, Must());
  EXPECT_THAT(decode(nullptr), Raised(wex_ET_bad_param, 17));
  EXPECT_THAT(decode(&other), Raised(wex_ET_bad_param, 0));
  EXPECT_THAT(decode(&hollow), Raised(wex_ET_bad_param, 17));
  EXPECT_THAT(decode(without_credential), Raised(wex_ET_internal, 1));
  EXPECT_THAT(decode(IdentityOf("a@b", kInitiator), &wexgssns_rfc822_OID), RaisedGss(1, 0));
  wex_FreeIdentity(without_credential, Must());
}

// Freeing the two copies raises nothing, as the original still holds the credential. The last free
// does try to release it, and the nil mechanism's refusal shows as the error.
TEST(GssIdentity, OnlyTheLastFreeReleasesTheCredential) {
  const wex_Identity* identity = IdentityOf("a@b", kInitiator);
  for (wex_Identity* copy : {wex_CopyIdentity(identity, Must()), wex_CopyIdentity(identity, Must())}) {
    wex_FreeIdentity(copy, Must());
  }
  wex_Error err;
  wex_GSSIdentity_s.it_free(identity->data, &err);
  EXPECT_THAT(err, RaisedGss(12, 0));
  // The refused release leaves the credential in place, so the name can still be read.
  EXPECT_EQ(PrincipalOf(identity), kRfc822 + std::string("<a@b>"));
}

}  // namespace
}  // namespace wex::test
