#include <poll.h>

#include <atomic>
#include <thread>

#include "runtime/loop/fixtures.h"
#include "support/fast_roads.h"

namespace wex::test {
namespace {

// When the next return of the system's wait is to come, as if the machine were busy: not before that time.
constinit std::atomic<int64_t> next_poll_ends = 0;  // in milliseconds of the fine time; 0 for at once

}  // namespace
}  // namespace wex::test

extern "C" int __poll(pollfd* fds, nfds_t count, int time_out);

// The system's wait as the loop sees it: the system's own, which a test may make return late.
extern "C" int poll(pollfd* fds, nfds_t count, int time_out) {
  const int result = __poll(fds, count, time_out);
  const int64_t end = wex::test::next_poll_ends.exchange(0);
  while (wex::ToMilliseconds(wex_FineTime_Now()) < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return result;
}

namespace wex::test {
namespace {

class NestedWait : public testing::Test {
 protected:
  // The rock of the handler that is registered for the channel, which this takes out.
  void* TakeHandler() {
    wex_IOHandler handler = nullptr;
    void* rock = nullptr;
    wex_UnregisterAndReturnInputSource(channel_.fd, &handler, &rock);
    return rock;
  }
  void TearDown() override { EXPECT_EQ(TakeHandler(), nullptr) << "a source was left behind"; }

  Channel channel_, other_;
  Callback unwanted_{[] { ADD_FAILURE() << "a handler ran during a wait for its source"; }};
};

TEST_F(NestedWait, OnlyTheInnermostLearnsOfInput) {
  Callback inner([&] {
    channel_.MakeReadable();
    EXPECT_TRUE(AwaitInput(channel_.fd));
    EXPECT_TRUE(AwaitInput(channel_.fd)) << "inside a wait that has ended but not returned";
  });
  inner.RunSoon();
  EXPECT_FALSE(AwaitInput(channel_.fd, In(kNever)));
}

TEST_F(NestedWait, ATimeOutEndsEveryWaitForItsSourceAndNoOther) {
  const wex_FineTime limit = In(20);
  Callback innermost([&] {
    EXPECT_FALSE(AwaitInput(channel_.fd));
    other_.MakeReadable();
  });
  Callback middle([&] { EXPECT_TRUE(AwaitInput(other_.fd)); });
  innermost.RunSoon();
  middle.RunSoon();
  EXPECT_FALSE(AwaitInput(channel_.fd, limit));
  EXPECT_GE(wex_FineTime_Now(), limit);
}

TEST_F(NestedWait, OtherAlarmsFireWhileAnAlarmProcedureWaits) {
  Alarm waiting, waking;
  Callback wake([&] { other_.MakeReadable(); });
  Callback wait([&] {
    EXPECT_TRUE(AwaitInput(other_.fd));
    channel_.MakeReadable();
  });
  wait.RunAt(waiting, {});
  wake.RunAt(waking, In(10));
  EXPECT_TRUE(AwaitInput(channel_.fd));
}

TEST_F(NestedWait, AnInterruptEndsOnlyTheWaitsOnItsDescriptor) {
  LocalError err;
  Callback miss([&] {
    EXPECT_TRUE(_wex_InterruptFD(channel_.fd, &err));
    other_.MakeReadable();
  });
  Callback inner([&] { EXPECT_TRUE(AwaitInput(other_.fd)); });
  miss.RunSoon();
  inner.RunSoon();
  EXPECT_FALSE(AwaitInput(channel_.fd));
}

TEST_F(NestedWait, SetsAHandlerAsideAndPutsItBack) {
  unwanted_.Watch(channel_.fd);
  channel_.MakeReadable();
  EXPECT_TRUE(AwaitInput(channel_.fd));
  EXPECT_EQ(TakeHandler(), &unwanted_);
}

// The handler stays aside while the waits of its source come and go, and input in between is the next one's.
TEST_F(NestedWait, InputBetweenTheWaitsForASourceIsLeftForTheNext) {
  Alarm waking;
  Callback wake([&] { other_.MakeReadable(); });
  Callback inner([&] {
    channel_.MakeReadable();
    EXPECT_TRUE(AwaitInput(channel_.fd));
    wake.RunAt(waking, In(10));
    EXPECT_TRUE(AwaitInput(other_.fd));
    EXPECT_TRUE(AwaitInput(channel_.fd));
  });
  unwanted_.Watch(channel_.fd);
  inner.RunSoon();
  EXPECT_FALSE(AwaitInput(channel_.fd, In(kNever)));
  EXPECT_EQ(TakeHandler(), &unwanted_);
}

TEST_F(NestedWait, AHandlerCanBeReplacedWithoutDisturbingTheWait) {
  Callback old([] {});
  Callback replace([&] {
    EXPECT_EQ(TakeHandler(), &old);
    EXPECT_EQ(TakeHandler(), nullptr);
    unwanted_.Watch(channel_.fd);
    channel_.MakeReadable();
  });
  old.Watch(channel_.fd);
  replace.RunSoon();
  EXPECT_TRUE(AwaitInput(channel_.fd));
  EXPECT_EQ(TakeHandler(), &unwanted_);
}

TEST_F(NestedWait, FinishingTheSourceEndsTheWaitAndFreesTheNumber) {
  wex_Boolean stop = false;
  Callback old([] {});
  Callback successor([&] { wex_ExitMainLoop(&stop); });
  Callback finish([&] {
    EXPECT_TRUE(_wex_FinishInputSource(channel_.fd));
    successor.Watch(channel_.fd);
    channel_.MakeReadable();
    wex_RunMainLoop(&stop);
  });
  old.Watch(channel_.fd);
  finish.RunSoon();
  AwaitInput(channel_.fd);
  EXPECT_EQ(old.last_fd, -1);
  EXPECT_EQ(TakeHandler(), &successor);
}

// A wait returns when its run would call the source's handler: after those of the ready sources held above it
// and of those that an outer run found ready before the wait began, and before the rest. That holds where
// the wait takes over its source's place in the loop's table, a fast road; the slow one registers the wait
// anew, as any installed loop would.
TEST_F(NestedWait, EndsWhereTheLoopWouldServeItsSource) {
  SKIP_WITHOUT_FAST_ROADS();
  std::string served;
  Channel below, above;
  wex_Boolean stop = false;
  auto read_one = [](const Channel& channel) {
    char byte = 0;
    EXPECT_EQ(read(channel.fd, &byte, 1), 1);
  };
  auto wait = [&] {
    EXPECT_TRUE(AwaitInput(channel_.fd));
    read_one(channel_);
    served += 'w';
  };
  bool high_waits = false;
  Callback low([&] {
    read_one(below);
    served += 'b';
    wex_ExitMainLoop(&stop);
  });
  Callback high([&] {
    read_one(above);
    served += 'a';
    if (high_waits) wait();
  });
  low.Watch(below.fd);
  unwanted_.Watch(channel_.fd);
  high.Watch(above.fd);

  below.MakeReadable();
  channel_.MakeReadable();
  wait();
  wex_RunMainLoop(&stop);
  EXPECT_EQ(std::exchange(served, ""), "wb");

  for (const Channel* channel : {&below, &channel_, &above}) channel->MakeReadable();
  wait();
  ASSERT_EQ(served, "aw");
  wex_RunMainLoop(&stop);
  EXPECT_EQ(std::exchange(served, ""), "awb");

  high_waits = true;
  for (const Channel* channel : {&below, &channel_, &above}) channel->MakeReadable();
  wex_RunMainLoop(&stop);
  EXPECT_EQ(served, "abw");

  EXPECT_EQ(TakeHandler(), &unwanted_);
  for (const Channel* channel : {&below, &above}) wex_UnregisterInputSource(channel->fd);
}

// A wait whose source is ready at once still lets an alarm that falls due before it ends ring first, as the
// loop calls due alarms before any handler, even where the system's wait for the sources lasts past the
// alarm's time; an alarm that is not due yet waits for its time.
TEST_F(NestedWait, AnAlarmThatFallsDueBeforeTheWaitEndsRingsFirst) {
  struct Case {
    const char* name;
    int64_t due;  // milliseconds from the start, or none for an alarm that was due already
    bool poll_lasts_until_due;
    bool rings;
  };
  const Case cases[] = {
      {"due already", -1, false, true},
      {"due during the system's wait", 30, true, true},
      {"due later", kNever, false, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    bool rung = false;
    Alarm alarm;
    Callback ring([&] { rung = true; });
    const wex_FineTime due = test.due < 0 ? wex_FineTime{} : In(test.due);
    ring.RunAt(alarm, due);
    unwanted_.Watch(channel_.fd);
    channel_.MakeReadable();
    if (test.poll_lasts_until_due) next_poll_ends = ToMilliseconds(due);
    EXPECT_TRUE(AwaitInput(channel_.fd));
    EXPECT_EQ(rung, test.rings);
    EXPECT_EQ(TakeHandler(), &unwanted_);
    char byte = 0;
    EXPECT_EQ(read(channel_.fd, &byte, 1), 1);
  }
}

// The loop's test mode wakes early and reports a source ready that is not, to a wait as to the loop's run.
TEST_F(NestedWait, TestModeReportsTheIdleSourceOfAWaitReady) {
  setenv("HACKWEXMAINLOOP", "", 1);
  bool rung = false;
  Alarm alarm;
  Callback ring([&] { rung = true; });
  ring.RunAt(alarm, In(500));
  unwanted_.Watch(channel_.fd);
  EXPECT_TRUE(AwaitInput(channel_.fd));
  EXPECT_FALSE(rung);
  EXPECT_EQ(TakeHandler(), &unwanted_);
}

TEST_F(NestedWait, ASingleThreadedProgramHasNoCohort) {
  LocalError err;
  EXPECT_EQ(_wex_FDWaitCohort(&err), nullptr);
  EXPECT_THAT(err, Succeeded());
}

}  // namespace
}  // namespace wex::test
