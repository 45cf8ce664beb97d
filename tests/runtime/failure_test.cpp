/*
 * Checks what happens when the runtime finds itself broken: which report is printed, with which
 * exit code the process ends, and when a failed check may return instead. Paths that end the
 * process run inside EXPECT_EXIT, so their settings stay in the child. Settings made in a test
 * body outside it are inherited by the children that follow.
 */
#include <wex/os_threads.h>

#include <cstdlib>

#include "runtime/captured_output.h"
#include "runtime/lock.h"
#include "runtime/memory.h"
#include "support/errors.h"

namespace wex::test {
namespace {

using testing::ExitedWithCode;

void FailAssertionWith(int action) {
  wex_SetAssertionFailureAction(action);
  _wex_FullAssert(false, "the clue", "some.c", 12);
}

// Lets a test see the endless sleep begin, and not sit through it.
constexpr int kFellAsleep = 9;
// Prints first, because the exit expectations match the text on stderr, and then leaves with a
// code of its own to show that the sleep was reached.
void ExitOnFallingAsleep(const char* format, va_list arguments) {
  std::vfprintf(stderr, format, arguments);
  if (std::string_view(format).starts_with("Entering endless sleep")) std::_Exit(kFellAsleep);
}

TEST(FailureAction, APositiveNumberReportsAndExitsButNeverWithSuccess) {
  const char* report =
      "old-style runtime kernel consistency check failure, at line 12 in file some.c; clue: the clue";
  EXPECT_EXIT(FailAssertionWith(3), ExitedWithCode(3), report);
  // An exit status keeps only the low eight bits, so 512 would reach the parent as 0 and look like
  // success; 255 is used instead.
  EXPECT_EXIT(FailAssertionWith(512), ExitedWithCode(255), report);
  EXPECT_EXIT(FailAssertionWith(wex_FailureExit), ExitedWithCode(255), report);
  // Raising an error is no choice for an assertion, which has no record to raise into, so this
  // ends with the assertion code.
  EXPECT_EXIT(FailAssertionWith(wex_FailureOnlyRaise), ExitedWithCode(kAssertionExit), "bogon");
}

TEST(FailureAction, EachKindKeepsItsOwnExitCode) {
  wex_Error err;
  EXPECT_EXIT(wex_FullCheckFailed(&err, "some.c", 12), ExitedWithCode(kCheckExit),
              "new-style .* at line 12 in file some.c");
  // Half the address space cannot be allocated, so the request fails at once on any machine.
  EXPECT_EXIT(wex_full_must_malloc(SIZE_MAX / 2, "some.c", 12), ExitedWithCode(kMemoryExit),
              "unrecoverable failure to allocate dynamic memory .* at line 12 in file some.c");
}

TEST(FailureAction, AnAssertionNeverReturns) {
  wex_SetDebugMessageHandler(ExitOnFallingAsleep);
  EXPECT_EXIT(FailAssertionWith(wex_FailureSleep), ExitedWithCode(kFellAsleep), "the clue");
  // Ignoring is not honoured for assertions: once the consumer step has returned, the sleep loop
  // takes over, so the caller never resumes.
  EXPECT_EXIT(FailAssertionWith(wex_FailureIgnore), ExitedWithCode(kFellAsleep),
              "^wex_FailureConsumer .* returned!going into sleep loop!");
  wex_SetDebugMessageHandler(WEX_DEFAULT_DEBUG_HANDLER);
}

TEST(FailureAction, ACheckMayCarryOnInSilence) {
  CapturedOutput output;
  wex_Error err;
  wex_SetCheckFailureAction(wex_FailureOnlyRaise);
  // With only-raise in force the failed check returns false and leaves internal, minor 38, with
  // the caller's line in the record.
  EXPECT_FALSE(wex_FullCheckFailed(&err, "some.c", 12));
  EXPECT_THAT(err, Raised(kInternal, 38));
  EXPECT_EQ(err.line, 12);

  static int consumed_line = 0;
  // A consumer replaces the action but the check still returns, and neither way prints a word.
  wex_SetCheckFailureConsumer([](const char* /*file*/, int line) { consumed_line = line; });
  EXPECT_FALSE(wex_FullCheckFailed(&err, "some.c", 13));
  EXPECT_EQ(consumed_line, 13);
  EXPECT_EQ(output.Take(), "");
}

// Called within EXPECT_EXIT, so real threading is switched on in the child only. It must come
// before prepare, so that the debug mutex is a real one by the time something holds it.
void FailUnderThreadsAfter(void (*prepare)()) {
  wex_Error err;
  wex_InitializeOSThreading(&err);
  wex_SetDebugLevelViaString("ERROR:LOCK");
  prepare();
  Fatal("the clue");
}

TEST(FailureReport, IsPrintedWhateverHoldsTheDebugMutex) {
  const auto inside_a_message = [] { wex_DebugPrintfIntro("unfinished"); };
  const auto holding_the_mutex = [] { wex_AcquireMutex(wex_debugmu); };
  const auto with_a_failing_handler = [] {
    // The handler fails while it is handling a message, so the report of the first failure sets
    // off a second one from inside.
    wex_SetDebugMessageHandler([](const char*, va_list) { Fatal("the clue"); });
  };
  EXPECT_EXIT(FailUnderThreadsAfter(inside_a_message), ExitedWithCode(kAssertionExit), "the clue");
  EXPECT_EXIT(FailUnderThreadsAfter(holding_the_mutex), ExitedWithCode(kAssertionExit), "the clue");
  EXPECT_EXIT(FailUnderThreadsAfter(with_a_failing_handler), ExitedWithCode(kAssertionExit), "the clue");
}

}  // namespace
}  // namespace wex::test
