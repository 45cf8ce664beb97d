/*
 * Tests integer parsing, comparison without regard to case, formatting and byte order against
 * exact results, chosen where a simpler version would go wrong: at the ends of 32 bits, around a
 * buffer's length and at odd addresses.
 */
#include "runtime/text.h"

#include <gmock/gmock.h>

#include "runtime/byte_order.h"

namespace wex {
namespace {

TEST(ParseInteger, ReadsSignsBasesAndTheWhole32Bits) {
  const struct {
    const char* text;
    uint32_t value;
    // The characters consumed, sign and prefix included; 0 where no digit follows them. "-0x10z"
    // stops at the z after 5. Values too large stop at 4294967295, and negative ones at
    // -2147483648, seen here as 0x80000000.
    ptrdiff_t length;
  } cases[] = {{"010", 10, 3},
               {"-0x10z", -16U, 5},
               {"+0O17", 15, 5},
               {"0d99", 99, 4},
               {"0b102", 2, 4},
               {"0", 0, 1},
               {"0xFFFFFFFF", UINT32_MAX, 10},
               {"4294967296", UINT32_MAX, 10},
               {"-1", UINT32_MAX, 2},
               {"-2147483648", 0x80000000, 11},
               {"-2147483649", 0x80000000, 11},
               {"-4294967295", 0x80000000, 11},
               {"-0x1FFFFFFFFFFFFFFFFFFFF", 0x80000000, 24},
               {"0x", 0, 0},
               {"-", 0, 0},
               {"", 0, 0}};
  for (const auto& c : cases) {
    const char* end = nullptr;
    EXPECT_EQ(static_cast<uint32_t>(_wex_ParseInteger(c.text, &end)), c.value) << c.text;
    EXPECT_EQ(end - c.text, c.length) << c.text;
  }
}

TEST(CaseInsensitiveCompare, OrdersByLowerCaseAscii) {
  EXPECT_EQ(_wex_CaseInsensitiveCompare("Host", "hOST"), 0);
  EXPECT_EQ(_wex_CaseInsensitiveCompare("host", "Hosts"), -1);
  // In lower case z is 122 and comes after the underscore, 95; in upper case Z is 90 and would
  // come before it.
  EXPECT_EQ(_wex_CaseInsensitiveCompare("Z", "_"), 1);
  EXPECT_EQ(_wex_CaseInsensitiveCompare("\xC4", "\xE4"), -1);
  // The counted comparison ends with the first string, so a shorter first one equals a longer
  // second; the other way round gives 1.
  EXPECT_EQ(_wex_CaseInsensitiveNCompare("host", "HOSTS", 9), 0);
  EXPECT_EQ(_wex_CaseInsensitiveNCompare("hosts", "HOST", 9), 1);
  EXPECT_EQ(_wex_CaseInsensitiveNCompare("hosts", "HOSE", 3), 0);
}

TEST(Format, HasNoLengthLimit) {
  // The number adds one character and the terminator another, so 254 just fills 256 bytes and 255
  // is the first length that does not fit.
  for (const size_t length : {0, 254, 255, 256, 5000}) {
    const std::string text(length, 'x');
    EXPECT_EQ(std::string_view(Format("%s%d", text.c_str(), 7)), text + "7");
  }
}

// The kernel's texts put "0x" before a %p, which prints one of its own here.
TEST(Format, MarksAPointerAsHexOnce) {
  const int target = 0;
  const void* pointer = &target;
  char printed[32];
  std::snprintf(printed, sizeof printed, "%p", pointer);
  const std::string p = printed;
  // Long enough to put the second pointer beyond the first 256 characters.
  const std::string padding(300, '-');
  EXPECT_EQ(std::string_view(Format("(0x%p) %s0x%p", pointer, padding.c_str(), pointer)),
            "(" + p + ") " + padding + p);
}

TEST(ByteOrder, WorksAtAnyAlignment) {
  uint8_t bytes[11] = {};
  StoreBig<uint64_t>(bytes + 1, 0x0102030405060708);
  StoreLittle<uint16_t>(bytes + 9, 0x0A09);
  EXPECT_THAT(bytes, testing::ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
  EXPECT_EQ(LoadBig<uint32_t>(bytes + 3), 0x03040506U);
  EXPECT_EQ(LoadLittle<uint32_t>(bytes + 3), 0x06050403U);
  // The result is 4294967296, one more than 32 bits can hold, so the sum must be made in 64.
  EXPECT_EQ(RoundUp(UINT32_MAX, 4), uint64_t{1} << 32);
}

}  // namespace
}  // namespace wex
