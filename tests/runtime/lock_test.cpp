// A technique is installed for good, so each of these tests needs the process to itself.
#include "runtime/lock.h"

#include <wex/os_threads.h>

#include <atomic>
#include <thread>

#include "runtime/fine_time.h"
#include "support/errors.h"

namespace wex::test {
namespace {

using testing::ExitedWithCode;

struct SystemTechniques {
  SystemTechniques() { wex_OSThreads_GetTech(&waits, &locks, &loop); }

  const wex_WaitTech* waits;
  const wex_LockTech* locks;
  const wex_MainLoop* loop;
};

// The reference is to the table that the pointer leads to, not to the temporary struct, so it
// stays valid after the return.
const wex_LockTech& SystemLocks() { return *SystemTechniques().locks; }

TEST(SingleThreaded, CatchesBrokenLockingRules) {
  OwnedMutex mutex(wex_CreateMutex("test", "mutex"));
  // Holding asserts that the caller already owns the mutex, which nobody does yet.
  EXPECT_EXIT(wex_HoldMutex(mutex.get()), ExitedWithCode(kAssertionExit), "unhandled error bad_locks");
  Lock lock(mutex.get());
  EXPECT_EXIT(wex_AcquireMutex(mutex.get()), ExitedWithCode(kAssertionExit), "unhandled error bad_locks");

  wex_Error err;
  // A mutex that is held cannot be destroyed.
  EXPECT_FALSE(wex_DestroyMutex(mutex.get(), &err));
  // The same second entry fails with a different error by its flag: false gives bad_locks, true
  // gives broken_locks.
  EXPECT_FALSE(wex_EnterMutexWork(mutex.get(), false, &err, "some.c", 12));
  EXPECT_THAT(err, Raised(kBadLocks));
  EXPECT_FALSE(wex_EnterMutexWork(mutex.get(), true, &err, "some.c", 12));
  EXPECT_THAT(err, Raised(kBrokenLocks));
  EXPECT_FALSE(wex_ExitMutexWork(nullptr, false, &err, "some.c", 12));
  EXPECT_THAT(err, Raised(kInternal, 0));
}

TEST(SingleThreaded, OnlyASoftEntryClearsTheRecord) {
  wex_Error err;
  Raise(&err, kMarshal, 5);
  // With true the earlier marshal error must survive both entry and exit, so that cleanup code can
  // take a lock without losing the error it is cleaning up after.
  EXPECT_TRUE(wex_EnterMutexWork(wex_cmu, true, &err, "some.c", 12));
  EXPECT_TRUE(wex_ExitMutexWork(wex_cmu, false, &err, "some.c", 12));
  EXPECT_THAT(err, Raised(kMarshal, 5));
  EXPECT_TRUE(wex_EnterMutexWork(wex_cmu, false, &err, "some.c", 12));
  EXPECT_THAT(err, Succeeded());
  // Balances the second entry, which would otherwise leave the mutex held.
  wex_ReleaseMutex(wex_cmu);
}

TEST(SingleThreaded, HasNoConditionsAndNoThreads) {
  wex_Error err;
  EXPECT_FALSE(wex_CanCondition());
  EXPECT_EQ(wex_CreateCondition("test", "condition", &err), nullptr);
  EXPECT_THAT(err, Raised(kBadParam, 22));
  EXPECT_THAT(wex_NotifyCondition(nullptr), Raised(wex_ET_CantCondition));
  EXPECT_FALSE(Wait(nullptr, wex_cmu, wex_cmu, nullptr, &err));
  EXPECT_THAT(err, Raised(kBrokenLocks));
  EXPECT_EXIT(wex_Fork(nullptr, nullptr, &err), ExitedWithCode(kCheckExit), "");

  // Null is accepted while there are no threads, but a real fork technique after it is refused
  // with minor code 31.
  EXPECT_TRUE(wex_SetForkTech(nullptr, &err));
  EXPECT_FALSE(wex_SetForkTech(wex_OSForkNewThread, &err));
  EXPECT_THAT(err, Raised(kInternal, 31));
}

TEST(LockTechnique, IsInstalledWholeOrNotAtAllAndOnlyOnce) {
  wex_Mutex* const built_in = wex_otmu;
  wex_Error err;
  {
    // Installing swaps the kernel's own mutexes, so it is refused while one of them is held.
    Lock lock(wex_gcmu);
    wex_SetLockTech(&SystemLocks(), &err);
    EXPECT_THAT(err, Raised(kBadParam, 3));
  }
  wex_LockTech failing = SystemLocks();
  // Fails for gcmu alone, so that the installation breaks off partway, with other mutexes possibly
  // created.
  failing.lt_mcreate = [](const char* kind, const char* name) {
    return std::string_view(name) == "gcmu" ? nullptr : SystemLocks().lt_mcreate(kind, name);
  };
  wex_SetLockTech(&failing, &err);
  EXPECT_THAT(err, Raised(kNoMemory, 0));
  // The old mutex is still in place after the failure, and the attempt does not count: the next
  // call with a working technique succeeds.
  EXPECT_EQ(wex_GetOTMutex(), built_in);
  EXPECT_FALSE(wex_CanCondition());

  wex_SetLockTech(&SystemLocks(), &err);
  EXPECT_THAT(err, Succeeded());
  EXPECT_NE(wex_GetOTMutex(), built_in);
  EXPECT_NE(_wex_connCountChg, nullptr);
  wex_SetLockTech(&SystemLocks(), &err);
  EXPECT_THAT(err, Raised(kBadParam, 3));
}

// A technique that cannot time a wait, so that the kernel has to.
class UntimedTechnique : public testing::Test {
 protected:
  // The altered copy is static because an installed technique outlives the fixture. The condition
  // is created last, since conditions cannot be made before a technique is installed.
  void SetUp() override {
    static wex_LockTech untimed = SystemLocks();
    untimed.lt_timed_wait = false;
    untimed.lt_notify = CountAndNotify;
    untimed.lt_wait = WaitWhenLate;
    wex_SetLockTech(&untimed, &err_);
    ASSERT_THAT(err_, Succeeded());
    wex_SetMainLoop(SystemTechniques().loop);
    condition_ = wex_CreateCondition("test", "condition", &err_);
  }

  // Waits as the kernel's callers do, until the clock has reached the limit.
  void WaitFor(int64_t milliseconds) {
    const wex_FineTime limit = wex_FineTime_Now() + FromMilliseconds(milliseconds);
    Lock lock(wex_cmu);
    wex_Error err;
    // A wait may return early, for instance when the limit of another waiter has passed, so the
    // clock decides and not the return.
    do {
      ASSERT_TRUE(Wait(condition_, wex_cmu, wex_cmu, &limit, &err)) << err;
    } while (wex_FineTime_Now() < limit);
  }

  static void CountAndNotify(wex_Condition* condition, wex_Error* err) {
    // Notifies before it counts, so whoever sees the new count knows that the notification has
    // already gone out.
    SystemLocks().lt_notify(condition, err);
    ++notifications_;
  }

  // Stands in for the real wait. It can hold back until a set number of notifications has been
  // sent, so that the real wait begins too late to catch them. The caller's mutex is still held
  // meanwhile, because only the real wait releases it.
  static void WaitWhenLate(wex_Condition* condition, wex_Mutex* m, wex_Mutex* m2, const wex_FineTime* limit,
                           wex_Error* err) {
    // The kernel must not pass a limit to a technique that says it cannot time a wait.
    EXPECT_EQ(limit, nullptr);
    ++waits_;
    while (notifications_ < notifications_to_miss_) std::this_thread::yield();
    SystemLocks().lt_wait(condition, m, m2, nullptr, err);
  }

  // Shared by both threads and by the static callbacks, hence atomic and static. With nothing to
  // miss, WaitWhenLate goes straight on.
  static inline std::atomic<int> notifications_ = 0, notifications_to_miss_ = 0, waits_ = 0;
  wex_Error err_;
  wex_Condition* condition_ = nullptr;
};

TEST_F(UntimedTechnique, WaitersOfOneConditionKeepTheirOwnLimits) {
  std::thread longer([this] { WaitFor(150); });
  while (waits_ == 0) std::this_thread::yield();
  // Starts once the longer wait is under way, so the later waiter has the nearer limit: 20 against
  // 150 milliseconds.
  WaitFor(20);
  longer.join();
  EXPECT_THAT(wex_DestroyCondition(condition_), Succeeded());
}

TEST_F(UntimedTechnique, ALimitThatPassesBeforeTheWaitBeginsStillEndsIt) {
  // The first notification is sent before the wait begins and is lost, so the wait ends only if
  // the kernel notifies again.
  notifications_to_miss_ = 1;
  WaitFor(0);
  EXPECT_THAT(wex_DestroyCondition(condition_), Succeeded());
}

TEST_F(UntimedTechnique, AConditionWithAWaiterIsNotDestroyed) {
  // Lets the failed check in _wex_CondDestroy return false instead of ending the process.
  wex_SetCheckFailureAction(wex_FailureOnlyRaise);
  std::thread waiter([this] {
    Lock lock(wex_cmu);
    wex_Error err;
    EXPECT_TRUE(Wait(condition_, wex_cmu, wex_cmu, nullptr, &err));
  });
  while (waits_ == 0) std::this_thread::yield();
  {
    // waits_ rises while the waiter still holds wex_cmu, so getting the mutex here means that the
    // waiter has let go of it inside the real wait.
    Lock lock(wex_cmu);
    EXPECT_FALSE(_wex_CondDestroy(condition_, &err_));
    EXPECT_THAT(err_, Raised(kInternal, 38));
    Notify(condition_);
  }
  waiter.join();
  EXPECT_THAT(wex_DestroyCondition(condition_), Succeeded());
}

// The system's own conditions, in a technique that says it cannot time a wait: the kernel wraps them, and a
// notify must still reach the one inside.
TEST(UntimedSystemConditions, AreNotifiedThroughTheirWrapper) {
  static wex_LockTech untimed = SystemLocks();
  // Only the flag changes; waiting and notifying remain the system's own functions.
  untimed.lt_timed_wait = false;
  wex_Error err;
  wex_SetLockTech(&untimed, &err);
  ASSERT_THAT(err, Succeeded());
  wex_Condition* condition = wex_CreateCondition("test", "condition", &err);
  std::atomic<bool> woken = false;
  std::thread waiter([&] {
    Lock lock(wex_cmu);
    wex_Error wait_err;
    EXPECT_TRUE(Wait(condition, wex_cmu, wex_cmu, nullptr, &wait_err));
    woken = true;
  });
  // A notification sent before the waiter is waiting is lost, so it is repeated until one arrives.
  // The lock is dropped before each sleep to let the waiter take it.
  while (!woken) {
    {
      Lock lock(wex_cmu);
      Notify(condition);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  waiter.join();
  EXPECT_THAT(wex_DestroyCondition(condition), Succeeded());
}

}  // namespace
}  // namespace wex::test
