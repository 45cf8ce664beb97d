/*
 * Checks arithmetic on times held as seconds plus thousandths, where the thousandths stay within 0
 * to 999 even for negative times, and the rescaling of a number from one range to another.
 */
#include "runtime/fine_time.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using Parts = std::pair<int32_t, uint32_t>;
Parts PartsOf(wex_FineTime time) { return {time.ft_s, time.ft_t}; }

TEST(FineTime, CarriesBorrowsAndRoundsDown) {
  EXPECT_EQ(PartsOf(wex_FineTime_Add({1, 600}, {2, 500})), Parts(4, 100));
  EXPECT_EQ(PartsOf(wex_FineTime_Sub({4, 100}, {2, 500})), Parts(1, 600));
  // One thousandth below zero is written as -1 s plus 999, not as 0 and -1.
  EXPECT_EQ(PartsOf(wex_FineTime_Sub({1, 0}, {1, 1})), Parts(-1, 999));
  EXPECT_EQ(PartsOf(wex_FineTime_Mul({2, 0}, 0.25F)), Parts(0, 500));
  EXPECT_EQ(PartsOf(wex_FineTime_FromDouble(-0.5)), Parts(-1, 500));
  EXPECT_EQ(PartsOf(wex_FineTime_FromDouble(1e30)), Parts(INT32_MAX, 999));
  EXPECT_NEAR(wex_FineTime_Now().ft_s, std::time(nullptr), 5);
}

TEST(FineTime, ComparesAcrossTheWholeRange) {
  EXPECT_LT(wex_FineTime_Cmp({3, 5}, {3, 9}), 0);
  EXPECT_EQ(wex_FineTime_Cmp({3, 5}, {3, 5}), 0);
  // Subtracting the seconds would overflow here, so the comparison has to be made without it.
  EXPECT_GT(wex_FineTime_Cmp({INT32_MAX, 0}, {-2, 999}), 0);
}

TEST(Rescale, TakesZeroForTwoToThe32nd) {
  EXPECT_EQ(wex_rescale(500, 1000, 1000000), 500000U);
  // Half of a range of 1000 maps to half of 2^32, which is 0x80000000.
  EXPECT_EQ(wex_rescale(500, 1000, 0), 0x80000000);
  EXPECT_EQ(wex_rescale(UINT32_MAX, 0, 1000), 999U);
  EXPECT_EQ(wex_rescale(UINT32_MAX, 0, 0), UINT32_MAX);
}

}  // namespace
