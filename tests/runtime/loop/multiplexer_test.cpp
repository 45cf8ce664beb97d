/*
 * Checks how many timed entries share one outside alarm. The entries form a ring sorted by time,
 * and the alarm is armed again only when the earliest time changes. Set, Clear and Expire each
 * return what the multiplexer did during that call and empty the record.
 */
#include "runtime/loop/fixtures.h"

namespace wex::test {
namespace {

struct Named : wex_MXAEntry {
  char name;
};

// What the multiplexer did: an entry's name for each invocation, "@time" for arming, "-" for disarming.
std::string events;

class Multiplexer : public testing::Test {
 protected:
  std::string Set(Named& entry, int32_t seconds) {
    wex_MXASet(&ring_, &entry, {seconds, 0});
    return std::exchange(events, "");
  }
  std::string Clear(Named& entry) {
    wex_MXAClear(&ring_, &entry);
    return std::exchange(events, "");
  }
  std::string Expire(int32_t now) {
    wex_MXAProc({now, 0}, &ring_);
    return std::exchange(events, "");
  }

  Named a_ = {{}, 'a'}, b_ = {{}, 'b'}, c_ = {{}, 'c'}, d_ = {{}, 'd'}, e_ = {{}, 'e'};

 private:
  // A sentinel linked to itself is an empty ring.
  wex_MXAEntry sentinel_ = {&sentinel_, &sentinel_};
  wex_MXAlarm ring_ = {&sentinel_, [](wex_MXAEntry* entry) { events += static_cast<Named*>(entry)->name; },
                       [](wex_FineTime time) { events += "@" + std::to_string(time.ft_s); },
                       [] { events += "-"; }};
};

TEST_F(Multiplexer, ArmsOnlyWhenTheEarliestTimeChanges) {
  EXPECT_EQ(Set(a_, 5), "@5");
  EXPECT_EQ(Set(a_, 5), "");
  EXPECT_EQ(Set(b_, 5), "");
  EXPECT_EQ(Set(c_, 3), "@3");
  // Moving c from 3 to 9 leaves a and b at 5 as the earliest.
  EXPECT_EQ(Set(c_, 9), "@5");
  EXPECT_EQ(Clear(a_), "");
  EXPECT_EQ(Clear(a_), "");
  EXPECT_EQ(Clear(b_), "@9");
  EXPECT_EQ(Clear(c_), "-");
}

TEST_F(Multiplexer, OnlyAnEntryBroughtForwardGoesBehindItsEquals) {
  Set(a_, 5);
  Set(b_, 5);
  Set(c_, 9);
  Set(d_, 1);
  Set(e_, 7);
  Set(c_, 5);
  Set(d_, 5);
  // A new or postponed entry goes ahead of its equals: b before a, and d before both. Only c,
  // moved from 9 to 5, goes behind them.
  EXPECT_EQ(Expire(7), "dbace-");
}

TEST_F(Multiplexer, ReadsTheClockAgainOnlyAfterInvoking) {
  Set(a_, 5);
  Set(b_, 9);
  Set(c_, INT32_MAX);
  EXPECT_EQ(Expire(4), "@5");
  // At 6 only a is due. After invoking it the real clock is read, which is far past 9, so b
  // follows in the same call.
  EXPECT_EQ(Expire(6), "ab@" + std::to_string(INT32_MAX));
}

}  // namespace
}  // namespace wex::test
