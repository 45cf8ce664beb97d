/*
 * Drives the built-in main loop with socket pairs and recorded callbacks. Each event appends a
 * letter to events_, so the string returned by Run shows what was served and in which order. A run
 * lasts until a callback sets the stop flag, so a test that calls Run needs one callback that
 * exits. The tests cover sources, alarms, deferred work, signals, mirroring into an outside loop,
 * tracing and misuse.
 */
#include <sys/time.h>

#include <csignal>
#include <map>

#include "runtime/loop/fixtures.h"

namespace wex::test {
namespace {

class DefaultLoop : public testing::Test {
 protected:
  Callback Note(char event) {
    return Callback([this, event] { events_ += event; });
  }
  Callback NoteAndExit(char event) {
    return Callback([this, event] {
      events_ += event;
      wex_ExitMainLoop(&stop_);
    });
  }
  std::string Run() {
    wex_RunMainLoop(&stop_);
    // Empties the record as it returns it, so that a second run in the same test starts afresh.
    return std::exchange(events_, "");
  }

  std::string events_;
  // Starts out true, and is true again after each run, so a run must not be ended by a flag left
  // over from before.
  wex_Boolean stop_ = true;
  Channel first_, second_, third_;
};

TEST_F(DefaultLoop, ServesOneHandlerATurnFromTheTopWithAlarmsBetween) {
  Callback a = NoteAndExit('a'), b = NoteAndExit('b'), twin = NoteAndExit('t'), soon = Note('s');
  a.Watch(first_.fd);
  b.Watch(second_.fd);
  // Entries are served from the latest registered down, so twin comes before b although both watch
  // one descriptor.
  twin.Watch(second_.fd);
  first_.MakeReadable();
  second_.MakeReadable();
  EXPECT_EQ(Run(), "t");
  soon.RunSoon();
  // No handler reads its byte, so second_ stays readable, yet the turn passes on to a. The
  // deferred work gets in before it.
  EXPECT_EQ(Run(), "sa");
  EXPECT_EQ(a.last_fd, first_.fd);
}

// What a wait found ready is served whether or not it is still ready by its turn: here the first handler
// drains the others' descriptors, and a loop that waited again before serving them would wait for the alarm.
TEST_F(DefaultLoop, ServesWhatAWaitFoundEvenOnceItIsDrained) {
  const auto drain = [](const Channel& channel) {
    char byte;
    EXPECT_EQ(read(channel.fd, &byte, 1), 1);
  };
  Callback a = NoteAndExit('a'), b = Note('b'), late = NoteAndExit('z');
  Callback c([&] {
    events_ += 'c';
    drain(first_);
    drain(second_);
  });
  Alarm alarm;
  late.RunAt(alarm, In(500));
  a.Watch(first_.fd);
  b.Watch(second_.fd);
  c.Watch(third_.fd);
  for (const Channel* channel : {&first_, &second_, &third_}) channel->MakeReadable();
  EXPECT_EQ(Run(), "cba");
}

TEST_F(DefaultLoop, RemovingAReadySourcePreventsItsDispatch) {
  Callback a = NoteAndExit('a'), b = Note('b');
  // Registered last and so served first, while the source of b has been found ready but not yet
  // dispatched. The second removal finds nothing and says so.
  Callback remover([&] {
    EXPECT_TRUE(wex_UnregisterInputSource(second_.fd));
    EXPECT_FALSE(wex_UnregisterInputSource(second_.fd));
  });
  a.Watch(first_.fd);
  b.Watch(second_.fd);
  remover.Watch(third_.fd);
  for (const Channel* channel : {&first_, &second_, &third_}) channel->MakeReadable();
  EXPECT_EQ(Run(), "a");
}

TEST_F(DefaultLoop, KeepsDirectionsApartAndCountsAHangUpAsReady) {
  Callback in = NoteAndExit('i'), out = NoteAndExit('o');
  ASSERT_TRUE(wex_RegisterOutputSource(first_.fd, Callback::Handle, &out));
  in.Watch(first_.fd);
  // A fresh socket can be written to but has nothing to read, so only the output handler runs.
  EXPECT_EQ(Run(), "o");

  wex_IOHandler handler = nullptr;
  void* rock = nullptr;
  EXPECT_TRUE(wex_UnregisterAndReturnOutputSource(first_.fd, &handler, &rock));
  EXPECT_EQ(handler, &Callback::Handle);
  EXPECT_EQ(rock, &out);
  // A failed removal also clears what the caller passed in, so rock does not keep its old value.
  EXPECT_FALSE(wex_UnregisterAndReturnOutputSource(first_.fd, &handler, &rock));
  EXPECT_EQ(rock, nullptr);

  // The closed peer makes end of file readable. Setting it to -1 keeps the destructor from closing
  // a descriptor number that may have been reused.
  close(std::exchange(first_.peer, -1));
  EXPECT_EQ(Run(), "i");
}

TEST_F(DefaultLoop, AFullTableRefusesSourcesAndWaits) {
  Callback idle = Note('x');
  // Entries are counted, not descriptors: one descriptor registered 256 times fills the table.
  for (int i = 0; i < 256; ++i) idle.Watch(first_.fd);
  EXPECT_FALSE(wex_RegisterOutputSource(second_.fd, Callback::Handle, &idle));

  LocalError err;
  // Starts out true to show that a failed wait resets it.
  bool ready = true;
  EXPECT_FALSE(_wex_WaitForOutputOnFD(second_.fd, &ready, nullptr, &err));
  EXPECT_FALSE(ready);
  EXPECT_THAT(err, Raised(kInternal, 3));

  // Waiting for a descriptor takes room in the same table, so it works again once entries are
  // gone.
  EXPECT_TRUE(wex_UnregisterInputSource(first_.fd));
  EXPECT_TRUE(_wex_WaitForOutputOnFD(second_.fd, &ready, nullptr, &err));
  EXPECT_TRUE(ready);
}

TEST_F(DefaultLoop, AlarmsFireInOrderUnlessMovedUnsetOrDestroyed) {
  Callback a = Note('a'), b = Note('b'), never = Note('x'), last = NoteAndExit('z');
  Alarm moved, early, unset, final;
  wex_Alarm* destroyed = wex_CreateAlarm();
  const wex_FineTime end = In(30);
  last.RunAt(final, end);
  never.RunAt(moved, {});
  // Setting an alarm that is already set replaces both its time and its callback, so the earlier
  // setting at time zero never fires.
  b.RunAt(moved, end - FromMilliseconds(10));
  // Time zero is long past, so this fires at once, before b at 20 and z at 30 milliseconds.
  a.RunAt(early, {});
  never.RunAt(unset, {});
  wex_UnsetAlarm(unset);
  never.RunAt(destroyed, {});
  wex_DestroyAlarm(destroyed);
  EXPECT_EQ(Run(), "abz");
  EXPECT_GE(wex_FineTime_Now(), end);
}

TEST_F(DefaultLoop, DeferredWorkRunsLatestFirst) {
  Callback a = NoteAndExit('a'), b = Note('b'), c = Note('c');
  // The one that exits is queued first because it runs last; queued later, it would end the run
  // before the others.
  for (Callback* work : {&a, &b, &c}) work->RunSoon();
  EXPECT_EQ(Run(), "cba");
}

TEST_F(DefaultLoop, AFinishedSourceGetsOneLastCallFromTheLoop) {
  Callback handler = NoteAndExit('h');
  EXPECT_FALSE(_wex_FinishInputSource(first_.fd));
  handler.Watch(first_.fd);
  // Finishing only marks the source: the handler is not called from here but on the next run, with
  // -1 in place of the descriptor, and the source is gone after that.
  EXPECT_TRUE(_wex_FinishInputSource(first_.fd));
  EXPECT_EQ(events_, "");
  EXPECT_EQ(Run(), "h");
  EXPECT_EQ(handler.last_fd, -1);
  EXPECT_FALSE(wex_UnregisterInputSource(first_.fd));
}

TEST_F(DefaultLoop, ASignalGoesToTheCallbackOrIsPassedOver) {
  struct sigaction action = {};
  // An empty handler lets the signal interrupt a wait instead of killing the process.
  action.sa_handler = [](int) {};
  sigaction(SIGALRM, &action, nullptr);
  const itimerval every_millisecond = {{0, 1000}, {0, 1000}};
  setitimer(ITIMER_REAL, &every_millisecond, nullptr);
  // The signal comes every millisecond, so a wait of 20 is interrupted many times and must still
  // last until its limit and report not ready.
  EXPECT_FALSE(AwaitInput(first_.fd, In(20)));

  Callback heard = NoteAndExit('s');
  LocalError err;
  wex_SetSignalCallbackHandler(Callback::Run, &heard, nullptr, nullptr, &err);
  EXPECT_EQ(Run(), "s");
  const itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
}

TEST_F(DefaultLoop, MirrorsIntoAnOutsideLoop) {
  // Static, because the hooks below are plain functions and cannot capture. The map plays the
  // outside loop's table and ring its single alarm.
  static std::map<int, void*> inputs;
  static void (*ring)(wex_FineTime) = nullptr;
  const auto install = [] {
    return wex_AddRegisterersToDefault(
        [](int fd, wex_IOHandler, void* rock) -> wex_Boolean { return inputs.emplace(fd, rock).second; },
        [](int fd) -> wex_Boolean { return inputs.erase(fd); },
        [](int, wex_IOHandler, void*) -> wex_Boolean { return false; },
        [](int) -> wex_Boolean { return false; },
        [](wex_FineTime, void (*proc)(wex_FineTime)) { ring = proc; }, [] { ring = nullptr; });
  };
  Callback handler = Note('h'), before = Note('b'), after = Note('a');
  handler.Watch(first_.fd);
  before.RunSoon();
  // Installing passes on what was registered before it: the source on first_ and the deferred
  // work, which arms ring.
  EXPECT_TRUE(install());
  EXPECT_FALSE(install());
  handler.Watch(second_.fd);
  EXPECT_TRUE(wex_UnregisterInputSource(second_.fd));
  EXPECT_THAT(inputs, testing::ElementsAre(testing::Pair(first_.fd, &handler)));
  // The outside loop refuses output sources, and that refusal reaches the caller.
  EXPECT_FALSE(wex_RegisterOutputSource(first_.fd, Callback::Handle, &handler));

  ASSERT_NE(ring, nullptr);
  // Plays the outside loop's alarm going off. The kernel runs the work that is due and, with
  // nothing left, disarms; later work has to arm it again.
  ring(wex_FineTime_Now());
  EXPECT_EQ(ring, nullptr);
  after.RunSoon();
  ASSERT_NE(ring, nullptr);
  ring(wex_FineTime_Now());
  EXPECT_EQ(events_, "ba");
}

TEST_F(DefaultLoop, TestModeReportsAnIdleSourceReady) {
  // The presence of the variable is enough. Nothing is written to first_, so h can come only from
  // the test mode, perhaps after the alarm has ended a wait.
  setenv("HACKWEXMAINLOOP", "", 1);
  Callback handler = NoteAndExit('h'), tick = Note('t');
  Alarm alarm;
  handler.Watch(first_.fd);
  tick.RunAt(alarm, In(500));
  EXPECT_THAT(Run(), testing::EndsWith("h"));
}

TEST_F(DefaultLoop, TracesItsWaitAndItsDispatch) {
  Callback handler = NoteAndExit('h');
  handler.Watch(first_.fd);
  first_.MakeReadable();
  testing::internal::CaptureStderr();
  wex_SetDebugLevelViaString("MAINLOOP");
  Run();
  std::string trace = testing::internal::GetCapturedStderr();
  const std::string fd = std::to_string(first_.fd);
  EXPECT_THAT(trace,
              testing::HasSubstr("(WEX/Default_RunMainLoop): select " + fd + "I => 1 0: " + fd + "I\n"));
  EXPECT_THAT(trace, testing::HasSubstr("calling IOTab[0](0,1) = {" + fd + ", I, "));

  // A descriptor is listed once for each way it is ready, however many entries it has.
  handler.Watch(first_.fd);
  ASSERT_TRUE(wex_RegisterOutputSource(first_.fd, Callback::Handle, &handler));
  testing::internal::CaptureStderr();
  Run();
  trace = testing::internal::GetCapturedStderr();
  // Two input entries and one output entry are ready, hence the 3, while the descriptor is named
  // just twice.
  EXPECT_THAT(trace, testing::HasSubstr(" => 3 0: " + fd + "I " + fd + "O\n"));
}

TEST_F(DefaultLoop, MisuseIsFatal) {
  EXPECT_DEATH(wex_SetMainLoop(nullptr), "setting NIL MainLoop");
  // Waiting once settles the choice of main loop and wait technique, so both later settings are
  // fatal.
  AwaitInput(first_.fd, In(0));
  const wex_MainLoop late_loop = {};
  EXPECT_DEATH(wex_SetMainLoop(&late_loop), "MainLoop already set");
  const wex_WaitTech late_technique = {};
  EXPECT_DEATH(wex_SetWaitTech(&late_technique), "SetWaitTech phase");
  // The descriptor is closed only in the child, where the wait then fails with errno 9, a bad
  // descriptor.
  EXPECT_DEATH((close(first_.fd), AwaitInput(first_.fd)), "default mainloop:select failed, errno=9=");
}

}  // namespace
}  // namespace wex::test
