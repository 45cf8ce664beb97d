/*
 * Tests the runtime after wex_InitializeOSThreading has made it threaded: locks, alarms, deferred
 * work, per-thread values, descriptor waits and wait cohorts. The fixture initialises threading
 * before it creates a mutex and a condition, and fetches the lock table through which some tests
 * call the lock operations directly. Work on other threads reports through Count, which raises a
 * total under wex_cmu, and the test thread sleeps in AwaitEvents until that total is reached.
 * Threads that use a test's locals are mostly held as jthreads, so leaving their scope joins them.
 */
#include <wex/os_threads.h>

#include <atomic>
#include <csignal>
#include <deque>
#include <future>
#include <thread>

#include "core/connections/budget.h"
#include "runtime/loop/fixtures.h"
#include "runtime/wait_cohort.h"

namespace wex::test {
namespace {

class Threads : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test goes on with the null
    // tables or the missing mutex and condition.
    ASSERT_TRUE(wex_InitializeOSThreading(&err_));
    wex_OSThreads_GetTech(&waits_, &locks_, &loop_);
    mutex_.reset(wex_CreateMutex("test", "mutex"));
    condition_.reset(wex_CreateCondition("test", "condition", &err_));
  }

  // The caller holds both mutexes. A wait that ends at its limit also counts as a success, so
  // callers must look at their own condition or at the clock afterwards.
  void WaitUnder(wex_Mutex* inner, wex_Mutex* outer, const wex_FineTime* limit = nullptr) {
    LocalError err;
    EXPECT_TRUE(Wait(condition_.get(), inner, outer, limit, &err));
  }

  // Counts an event, from any thread, for AwaitEvents.
  void Count() {
    Lock lock(wex_cmu);
    ++events_;
    Notify(condition_.get());
  }
  // The count is the total since the test began, not the number of further events: a test that has
  // awaited 1 asks for 2 next. The loop looks again after each wake-up, since one wake-up may
  // stand for several events or for none that is enough.
  void AwaitEvents(int count) {
    Lock lock(wex_cmu);
    while (events_ < count) WaitUnder(wex_cmu, wex_cmu);
    // The loop also ends when the total has passed the count, so this is what catches an event too
    // many.
    EXPECT_EQ(events_, count);
  }

  LocalError err_;
  const wex_WaitTech* waits_ = nullptr;
  const wex_LockTech* locks_ = nullptr;
  const wex_MainLoop* loop_ = nullptr;
  OwnedMutex mutex_;
  OwnedCondition condition_;
  // Guarded by wex_cmu while other threads may count.
  int events_ = 0;
  Channel channel_;
};

TEST(ThreadsStartUp, AFailureIsReportedEveryTime) {
  // It exists before threading is initialised and stays alive through both attempts, so the second
  // must fail with the same error as the first.
  const OwnedMutex too_early(wex_CreateMutex("test", "early"));
  for (int attempt = 0; attempt < 2; ++attempt) {
    LocalError err;
    EXPECT_FALSE(wex_InitializeOSThreading(&err));
    EXPECT_THAT(err, Raised(kBadParam, 3));
  }
}

TEST_F(Threads, HaveNoSourcesAndNoInterrupts) {
  // SetUp has initialised threading already; doing it again is no error.
  EXPECT_TRUE(wex_InitializeOSThreading(&err_));
  EXPECT_FALSE(wex_UnregisterInputSource(channel_.fd));
  EXPECT_FALSE(_wex_InterruptFD(channel_.fd, &err_));
  EXPECT_THAT(err_, Raised(kBadParam, 22));
}

TEST_F(Threads, MutexesKnowTheirOwner) {
  // Calls one entry of the lock table on mutex_ with a fresh error, so that no outcome is coloured
  // by the one before.
  const auto outcome = [&](auto operation) {
    LocalError err;
    operation(mutex_.get(), &err);
    return err.type;
  };
  const auto wait = [&](wex_Mutex* mutex, wex_Error* err) {
    locks_->lt_wait(condition_.get(), mutex, mutex, nullptr, err);
  };
  EXPECT_EQ(outcome(locks_->lt_hold), kBadLocks);
  // From here on this thread is the owner: holding succeeds, and acquiring again is reported as an
  // error where a plain lock would block for good.
  Lock lock(mutex_.get());
  EXPECT_EQ(outcome(locks_->lt_hold), wex_ET_success);
  EXPECT_EQ(outcome(locks_->lt_acquire), kBadLocks);
  // Declared after the lock, so it is joined before the mutex is released: all three operations
  // meet a mutex that another thread owns, and must fail at once.
  std::jthread other([&] {
    EXPECT_EQ(outcome(locks_->lt_hold), kBadLocks);
    EXPECT_EQ(outcome(locks_->lt_release), kBadLocks);
    EXPECT_EQ(outcome(wait), kBadLocks);
  });
  locks_->lt_acquire(nullptr, &err_);
  EXPECT_THAT(err_, Raised(kBadParam, 17));
}

// The turn is guarded by the outer mutex alone, each player waits under an inner one of its own, and the
// notification is sent under none: one lost wake-up stops the game.
TEST_F(Threads, NoWakeUpIsLost) {
  constexpr int kPlayers = 3;
  constexpr int kRounds = 3000;
  int turn = 0;
  const auto play = [&](int player) {
    const OwnedMutex own(wex_CreateMutex("test", "player"));
    for (int round = 0; round < kRounds; ++round) {
      {
        Lock outer(wex_cmu);
        // The players share one condition, so a wake-up can reach one whose turn it is not; hence
        // the loop. With three players, turn 4 belongs to player 1.
        Lock inner(own.get());
        while (turn % kPlayers != player) WaitUnder(own.get(), wex_cmu);
        ++turn;
      }
      Notify(condition_.get());
    }
  };
  {
    std::deque<std::jthread> players;
    for (int player = 0; player < kPlayers; ++player) players.emplace_back(play, player);
  }
  // Leaving the block above has joined the players, so the turn can be read without a lock: 3
  // players times 3000 rounds make 9000.
  EXPECT_EQ(turn, kPlayers * kRounds);
}

// Now and then a holder keeps the mutex long enough for the others to go to sleep on it: each of them must be
// woken in turn, and only ever one inside.
TEST_F(Threads, AMutexLetsOneInAtATimeAndWakesThoseThatSleptOnIt) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  constexpr int kLongHoldEvery = 2000;
  // Both counters are plain integers that only the mutex protects; a second thread inside would
  // show as a value other than 1 or as a total short of 80000.
  int inside = 0;
  int total = 0;
  {
    std::deque<std::jthread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
      threads.emplace_back([&] {
        for (int round = 1; round <= kRounds; ++round) {
          Lock lock(mutex_.get());
          EXPECT_EQ(++inside, 1);
          ++total;
          if (round % kLongHoldEvery == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          --inside;
        }
      });
    }
  }
  EXPECT_EQ(total, kThreads * kRounds);
}

TEST_F(Threads, ATimedWaitEndsAtItsLimitHoldingBothMutexes) {
  Lock outer(wex_cmu);
  Lock inner(mutex_.get());
  // The first limit has passed before the wait begins, the second passes during it.
  for (const wex_FineTime limit : {In(-1000), In(20)}) {
    WaitUnder(mutex_.get(), wex_cmu, &limit);
    EXPECT_GE(wex_FineTime_Now(), limit);
  }
}

TEST_F(Threads, AnAlarmFiresOnlyForItsLatestSetting) {
  Callback count([&] { Count(); });
  Callback never([] { ADD_FAILURE() << "a setting fired after it was withdrawn"; });
  Alarm moved, unset;
  wex_Alarm* destroyed = wex_CreateAlarm();
  // All three would fire at 500 ms. The one moved fires at 550 ms instead, so by the time its
  // event is awaited a setting that was wrongly kept would have had its chance to fail the test.
  for (wex_Alarm* alarm : {moved.handle, unset.handle, destroyed}) never.RunAt(alarm, In(500));
  wex_UnsetAlarm(unset);
  wex_DestroyAlarm(destroyed);
  const wex_FineTime later = In(550);
  count.RunAt(moved, later);
  AwaitEvents(1);
  EXPECT_GE(wex_FineTime_Now(), later);

  count.RunAt(moved, In(kNever));
  // A time long past replaces one that is far off, so the alarm fires without delay.
  count.RunAt(moved, {0, 0});
  AwaitEvents(2);
}

TEST_F(Threads, AnAlarmCanDestroyItselfWhichEndsItsThread) {
  static wex_PerThreadDataSetter set = nullptr;
  wex_PerThreadDataGetter get = nullptr;
  // Callback::Run becomes the destructor of per-thread values: a callback set as a thread's value
  // runs when that thread ends.
  ASSERT_TRUE(wex_OSThreads_GetPerThreadDataTech(Callback::Run, &get, &set, &err_));
  wex_Alarm* alarm = wex_CreateAlarm();
  Callback at_thread_end([&] { Count(); });
  Callback destroy([&] {
    LocalError err;
    set(&at_thread_end, &err);
    // Nothing but the destructor counts an event, so the wait below can end only if the alarm's
    // thread really ends after its alarm is gone.
    wex_DestroyAlarm(alarm);
  });
  destroy.RunAt(alarm, In(0));
  AwaitEvents(1);
}

TEST_F(Threads, EachThreadHasAValueOfItsOwnForTheFirstDestructor) {
  wex_PerThreadDataGetter get = nullptr;
  wex_PerThreadDataSetter set = nullptr;
  wex_OSThreads_GetPerThreadDataTech(Callback::Run, &get, &set, &err_);
  // The null destructor does not replace the first one: the values set below are still run when
  // their threads end.
  wex_OSThreads_GetPerThreadDataTech(nullptr, &get, &set, &err_);
  set(this, &err_);
  Callback value([&] { Count(); });
  Callback body([&] {
    EXPECT_EQ(get(), nullptr);
    LocalError err;
    set(&value, &err);
  });
  pthread_t thread = {};
  ASSERT_TRUE(wex_OSForkNewThreadEx(Callback::Run, &body, &thread, &err_));
  // Destructors of per-thread values have run when the join returns, so the count can be read at
  // once and without the lock.
  EXPECT_EQ(pthread_join(thread, nullptr), 0);
  EXPECT_EQ(events_, 1);
  EXPECT_EQ(get(), this);
  // This way of starting a thread gives no handle to join, so the second event has to be awaited.
  ASSERT_TRUE(wex_Fork(Callback::Run, &body, &err_));
  AwaitEvents(2);
}

TEST_F(Threads, DeferredWorkFromManyThreadsRunsOnceEach) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::deque<Callback> work;
  for (int i = 0; i < kThreads * kEach; ++i) work.emplace_back([&] { Count(); });
  std::deque<std::jthread> threads;
  for (int first = 0; first < kThreads * kEach; first += kEach) {
    threads.emplace_back([&, first] {
      // Each thread takes a stretch of its own: the one whose first is 2000 runs items 2000 to
      // 3999.
      for (int i = 0; i < kEach; ++i) work[first + i].RunSoon();
    });
  }
  AwaitEvents(kThreads * kEach);
}

TEST_F(Threads, DescriptorWaitsTakeAbsoluteLimits) {
  for (const wex_FineTime limit : {In(-1000), In(20)}) {
    EXPECT_FALSE(AwaitInput(channel_.fd, limit));
    EXPECT_GE(wex_FineTime_Now(), limit);
  }
  std::jthread writer([&] { channel_.MakeReadable(); });
  EXPECT_TRUE(AwaitInput(channel_.fd));
}

TEST_F(Threads, ASignalFailsAWaitOnlyWhenThereIsACallback) {
  struct sigaction action = {};
  action.sa_handler = [](int) {};
  sigaction(SIGUSR1, &action, nullptr);
  // The target is taken in the capture, which is evaluated on the test's thread; inside the body
  // it would name the new thread. Destroying the jthread asks it to stop.
  std::jthread pest([target = pthread_self()](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pthread_kill(target, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const wex_FineTime limit = In(20);
  // Without a callback, the signals that come about every millisecond must not cut the wait short
  // of its 20 ms.
  EXPECT_FALSE(AwaitInput(channel_.fd, limit));
  EXPECT_GE(wex_FineTime_Now(), limit);

  wex_SetSignalCallbackHandler([](void*) {}, nullptr, nullptr, nullptr, &err_);
  bool ready = true;
  // This wait has no limit and no input comes, so only a signal can end it. The flag starts as
  // true to show that it is cleared.
  EXPECT_FALSE(_wex_WaitForInputOnFD(channel_.fd, &ready, nullptr, &err_));
  EXPECT_FALSE(ready);
  EXPECT_THAT(err_, Raised(kInterrupted));
}

// The pair that wakes waiters is no network socket that anyone could connect to, and it keeps two descriptors
// of the budget.
TEST_F(Threads, TheWakeUpPairIsPrivateAndTakesTwoDescriptors) {
  {
    Lock lock(wex_cmu);
    EXPECT_EQ(wex_fdstaken, 2);
  }
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_storage address = {};
    socklen_t size = sizeof address;
    // The call fails for numbers that are not open or are no sockets, and those are skipped.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) continue;
    EXPECT_NE(address.ss_family, AF_INET) << "descriptor " << fd;
  }
}

TEST_F(Threads, InputWaitsReturnAtOnceUntilTheLastDisableIsUndone) {
  wex_WaitCohort* cohort = _wex_FDWaitCohort(&err_);
  ASSERT_NE(cohort, nullptr);
  const auto under_cmu = [&](auto operation) {
    Lock lock(wex_cmu);
    EXPECT_TRUE(operation(&err_));
  };
  auto blocked = std::async(std::launch::async, [&] { return AwaitInput(channel_.fd); });
  under_cmu(_wex_DisableFDWaits);
  under_cmu(_wex_DisableFDWaits);
  // True though no input came. It must be collected while waits are disabled: a thread that
  // started late, after the last enable, would wait for ever.
  EXPECT_TRUE(blocked.get());

  std::jthread held_back([&] {
    LocalError err;
    EXPECT_TRUE(AwaitWaitsEnabled(cohort, &err));
    EXPECT_FALSE(WaitsDisabled(cohort));
  });
  // Takes the count of disables from two to one, so the next wait still returns at once; the
  // second enable lets waits block again, and the last one runs into its limit.
  under_cmu(_wex_EnableFDWaits);
  EXPECT_TRUE(AwaitInput(channel_.fd));
  under_cmu(_wex_EnableFDWaits);
  EXPECT_FALSE(AwaitInput(channel_.fd, In(0)));
}

TEST_F(Threads, ACohortRefusesCountsThatMakeNoSense) {
  wex_SetCheckFailureAction(wex_FailureOnlyRaise);
  wex_WaitCohort* permanent = _wex_FDWaitCohort(&err_);
  wex_WaitCohort* passing = wex_CreateWaitCohort("test", "cohort", false, &err_);
  Lock lock(wex_cmu);
  // A new cohort has no waits and one reference, so taking one wait or two references would go
  // below zero. A refusal changes nothing, as taking the single reference still works at the end.
  EXPECT_FALSE(wex_DeltaCohortWaits(passing, -1, &err_));
  EXPECT_FALSE(AddCohortReferences(passing, -2, &err_));
  EXPECT_FALSE(AddCohortReferences(permanent, -2, &err_));
  EXPECT_TRUE(AddCohortReferences(permanent, -1, &err_));
  EXPECT_TRUE(AddCohortReferences(passing, -1, &err_));
}

// Debug output takes a mutex of the very technique that is being traced.
TEST_F(Threads, TracesAWaitWithoutTracingItsOwnOutput) {
  testing::internal::CaptureStderr();
  wex_SetDebugLevelViaString("LOCK:THREAD");
  {
    Lock outer(wex_cmu);
    Lock inner(mutex_.get());
    // A limit long past ends the wait at once, and its two numbers come back in the trace as 1:2.
    const wex_FineTime past = {1, 2};
    WaitUnder(mutex_.get(), wex_cmu, &past);
  }
  wex_SetDebugLevel(0);
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_THAT(trace, testing::ContainsRegex(
                         R"([0-9a-f]{8} wexkt_LT_wait: wait on condition 0x\w+\[test condition\], t.o.=1:2 )"
                         R"(wrt mutexes 0x\w+\[test mutex\] & 0x\w+\[global  cmu\] initially timed out)"));
  EXPECT_THAT(trace, testing::Not(testing::HasSubstr("debugmu]")));
}

}  // namespace
}  // namespace wex::test
