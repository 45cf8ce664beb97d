/*
 * Checks the conversions between OID text and encoded bytes, the OID sets, the status texts and
 * one versioned export. Parse and Format wrap the two conversions and turn a refusal into nullopt,
 * so one table of pairs can be checked in both directions. They copy the library's result into a
 * string before releasing it.
 */
#include <dlfcn.h>

#include <optional>

#include "wexsec/gss_support.h"

namespace wex::test {
namespace {

using namespace std::string_literals;

std::optional<std::string> Parse(std::string_view text) {
  const Input input(text);
  gss_OID oid;
  if (gss_str_to_oid(&minor_status, &input, &oid) != GSS_S_COMPLETE) return std::nullopt;
  std::string bytes = BytesOf(oid);
  gss_release_oid(&minor_status, &oid);
  return bytes;
}

std::optional<std::string> Format(std::string_view bytes) {
  const Input input(bytes);
  const gss_OID_desc oid = {static_cast<OM_uint32>(input.length), input.value};
  gss_buffer_desc text;
  if (gss_oid_to_str(&minor_status, &oid, &text) != GSS_S_COMPLETE) return std::nullopt;
  // Reads one byte past the counted length, where the library has to have put a NUL.
  EXPECT_EQ(static_cast<char*>(text.value)[text.length], '\0');
  return Take(text);
}

std::string Repeat(const std::string& piece, int count) {
  return count == 0 ? "" : piece + Repeat(piece, count - 1);
}

TEST(Oid, TextAndBytesCorrespond) {
  // The first two numbers share a value, 40 times the first plus the second: 1.2 gives 42, or
  // 0x2A, and 5.39 gives 239, or 0xEF. Values are written seven bits to a byte, with the high bit
  // set on all bytes but the last, so 127 fits in 7F and 128 becomes 81 00.
  const std::pair<std::string, std::string> cases[] = {
      {"1.2.3.4", "\x2A\x03\x04"},
      {"0.0.0.0", "\0\0\0"s},
      {"1.2.127.128", "\x2A\x7F\x81\0"s},
      {"1.2.16383.16384", "\x2A\xFF\x7F\x81\x80\0"s},
      {"1.2.268435455.268435456", "\x2A\xFF\xFF\xFF\x7F\x81\x80\x80\x80\0"s},
      {"1.2" + Repeat(".4294967295", 50), "\x2A" + Repeat("\x8F\xFF\xFF\xFF\x7F", 50)},
      {"5.39" + Repeat(".127", 50), "\xEF" + Repeat("\x7F", 50)},
      {"1.3.6.1.4.1.32473.1", BytesOf(&wexgssmech_nil_OID)},
      {"1.3.6.1.4.1.32473.3", BytesOf(&wexgssns_rfc822_OID)},
      {"1.3.6.1.4.1.32473.5.1", BytesOf(&wexgssns_anonymous_OID)},
  };
  for (const auto& [text, bytes] : cases) {
    EXPECT_EQ(Parse(text), bytes) << text;
    EXPECT_EQ(Format(bytes), text);
  }
}

TEST(Oid, ParsingStopsWhereTheNumbersDo) {
  // An octal escape takes at most three digits, so the last text holds a NUL and then the digit 5.
  for (const std::string& text : {"1.2.3.4."s, "1.2.3.4.x.5"s, "1.2.3.4\0005"s}) {
    EXPECT_EQ(Parse(text), "\x2A\x03\x04") << text;
  }
}

TEST(Oid, MalformedOnesAreRefused) {
  // Four numbers are the minimum, and a number must fit in 32 bits. 4294967297 would wrap to 1, so
  // a parser that ignored overflow would accept the last text as 1.2.3.4.
  for (const char* text :
       {"", "1.2.3", "x.2.3.4", "1..3.4", "{1.2.3.4}", "1.2.3.4294967296", "4294967297.2.3.4"}) {
    EXPECT_EQ(Parse(text), std::nullopt) << text;
  }
  // The second ends inside a number, as 81 announces another byte. The third encodes 16 times
  // 2^28, which is 2^32 and one too large.
  for (const std::string& bytes : {""s, "\x2A\x81"s, "\x2A\x90\x80\x80\x80\0"s}) {
    EXPECT_EQ(Format(bytes), std::nullopt);
  }
}

TEST(OidSet, HoldsOneCopyOfEachMember) {
  gss_OID_set_desc bystander = {1, &wexgssmech_nil_OID};
  // The set passed in is neither reused nor changed: the call replaces the pointer.
  gss_OID_set set = &bystander;
  ASSERT_EQ(gss_create_empty_oid_set(&minor_status, &set), GSS_S_COMPLETE);
  EXPECT_EQ(bystander.count, 1u);

  for (gss_OID oid : {&wexgssns_rfc822_OID, &wexgssns_anonymous_OID, &wexgssns_rfc822_OID}) {
    ASSERT_EQ(gss_add_oid_set_member(&minor_status, oid, &set), GSS_S_COMPLETE);
  }
  ASSERT_EQ(set->count, 2u);
  // The member's bytes are a copy, not a pointer to the caller's.
  EXPECT_NE(set->elements[0].elements, wexgssns_rfc822_OID.elements);

  int present = 0;
  gss_test_oid_set_member(&minor_status, &wexgssns_anonymous_OID, set, &present);
  EXPECT_EQ(present, 1);
  gss_test_oid_set_member(&minor_status, &wexgssmech_nil_OID, set, &present);
  EXPECT_EQ(present, 0);
  gss_release_oid_set(&minor_status, &set);
  EXPECT_EQ(set, nullptr);
}

TEST(Status, OnlyTheRoutineErrorIsShown) {
  const std::pair<OM_uint32, std::string> cases[] = {
      {GSS_S_CONTINUE_NEEDED, "no error\0"s},
      {GSS_S_BAD_MECH, "GSS_S_BAD_MECH (An unsupported mechanism was requested)\0"s},
      {GSS_S_BAD_QOP | GSS_S_CALL_BAD_STRUCTURE | GSS_S_OLD_TOKEN,
       "GSS_S_BAD_QOP (The quality-of-protection requested could not be provided)\0"s},
  };
  gss_buffer_desc text;
  for (const auto& [major, expected] : cases) {
    // Starts at 1 so that the zero below proves the call wrote it.
    OM_uint32 more = 1;
    ASSERT_EQ(gss_display_status(&minor_status, major, GSS_C_GSS_CODE, nullptr, &more, &text),
              GSS_S_COMPLETE);
    EXPECT_EQ(Take(text), expected);
    EXPECT_EQ(more, 0u);
  }
  const auto display = [&](OM_uint32 status, int type, gss_OID mech) {
    return gss_display_status(&minor_status, status, type, mech, nullptr, &text);
  };
  EXPECT_EQ(display(GSS_S_UNAUTHORIZED, GSS_C_GSS_CODE, nullptr), GSS_S_BAD_STATUS);
  EXPECT_EQ(display(1, GSS_C_MECH_CODE, &wexgssmech_nil_OID), GSS_S_BAD_STATUS);
  EXPECT_EQ(display(1, GSS_C_MECH_CODE, nullptr), GSS_S_BAD_MECH);
}

// The lookup needs both the name and the version, so an export without this version is not found.
TEST(Exports, CarryTheSymbolVersion) { EXPECT_NE(dlvsym(RTLD_DEFAULT, "gss_wrap", "WEXSEC_1"), nullptr); }

}  // namespace
}  // namespace wex::test
