// Failed assertions and consistency checks, and the actions that decide what follows them.
#include "runtime/failure.h"

#include <cstdlib>

#include "platform/clock.h"
#include "platform/host.h"
#include "runtime/debug_output.h"
#include "runtime/error.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// Its low byte is 255, not zero, so Exit passes it on unchanged and the system reports 255.
constexpr int kFixedExitCode = 32767;
constexpr uint32_t kNapMilliseconds = 10;

// Until a program chooses otherwise, both kinds of failure are reported and then hold their thread
// for ever.
constinit FailureResponse on_assertion = {_wex_SleepForever, true};
constinit FailureResponse on_check = {_wex_SleepForever, true};

// A consumer is a bare function pointer with no room for a status, so each kind gets its own
// instance with its own static code. Assertions can thus exit with 3 while checks exit with 4.
template <FailureKind kKind>
struct Exit {
  static inline constinit int code = 0;

  static FailureResponse With(int new_code) {
    code = new_code;
    return {Consume, true};
  }

  // The system keeps only the low byte, and a failure must not pass for success.
  static void Consume(const char* /*file*/, int /*line*/) {
    // A code of 3 is passed on as it is; 256 has a low byte of zero and would read as success, so
    // 255 is used instead.
    std::exit(static_cast<uint8_t>(code) == 0 ? UINT8_MAX : code);
  }
};

FailureResponse ExitWith(int code, FailureKind kind) {
  switch (kind) {
    case FailureKind::kMemory: return Exit<FailureKind::kMemory>::With(code);
    case FailureKind::kAssertion: return Exit<FailureKind::kAssertion>::With(code);
    case FailureKind::kCheck: return Exit<FailureKind::kCheck>::With(code);
  }
  // Reached only by a value outside the enumeration.
  Fatal("FaultActionToConsumer which");
}

void CarryOn(const char* /*file*/, int /*line*/) {}

}  // namespace

FailureResponse _wex_FaultActionToConsumer(int action, FailureKind kind) {
  if (action > 0) return ExitWith(action, kind);
  if (action == wex_FailureExit) return ExitWith(kFixedExitCode, kind);
  if (action == wex_FailureSleep) return {_wex_SleepForever, true};
  // Merely raising is accepted for checks alone, because only they have an error record to raise
  // into. A bogus action fails under the response in force until now, since the setters assign the
  // new one only after this returns.
  WEX_ASSERT(action == wex_FailureIgnore || (action == wex_FailureOnlyRaise && kind == FailureKind::kCheck),
             "_wex_FaultActionToConsumer(bogon)");
  return {CarryOn, false};
}

void _wex_SleepForever(const char* /*file*/, int /*line*/) {
  // The place printed is that of this loop; the parameters, which tell where the failure was, are
  // ignored.
  PrintNamingThread("Entering endless sleep loop (at line %d of %s)\n", __LINE__, __FILE__);
  for (;;) platform::SleepMilliseconds(kNapMilliseconds);
}

void ConsumeFatalFailure(wex_FailureConsumer consumer, const char* file, int line) {
  // A consumer may return here, as CarryOn does when assertion failures are to be ignored. The
  // caller was promised no return, so the thread then sleeps.
  consumer(file, line);
  wex_DebugPrintf("wex_FailureConsumer %p returned!going into sleep loop!\n",
                  reinterpret_cast<void*>(consumer));
  _wex_SleepForever(__FILE__, __LINE__);
}

void Fatal(const char* clue, Where where) {
  // The report has to come before the consumer, which may end the process or never return.
  if (on_assertion.report) {
    wex_DebugPrintf(
        "\nWEX %s (pid %u):  old-style runtime kernel consistency check failure, at line %d in file %s; "
        "clue: %s\n%s",
        wex_GetWEXVersion(), platform::ProcessId(), where.line, Printable(where.file), Printable(clue),
        kWhereToReadOn);
  }
  ConsumeFatalFailure(on_assertion.consumer, where.file, where.line);
}

}  // namespace wex

using namespace wex;

void _wex_FullAssert(int condition, const char* clue, const char* file, int line) {
  if (!condition) Fatal(clue, {file, line});
}

wex_Boolean wex_FullCheckFailed(wex_Error* err, const char* file, int line) {
  if (on_check.report) {
    wex_DebugPrintf(
        "\nWEX %s (pid %u):  new-style runtime kernel consistency check failure, at line %d in file %s.\n%s",
        wex_GetWEXVersion(), platform::ProcessId(), line, Printable(file), kWhereToReadOn);
  }
  // Unlike an assertion's consumer, this one may come back. The failure then becomes an ordinary
  // internal error at the place of the check, and the raise converts to false, which is what
  // WEX_CHECK hands to its caller.
  on_check.consumer(file, line);
  return Raise(err, kInternal, internal_minor::kCheck, {file, line});
}

void wex_SetAssertionFailureAction(int action) {
  WEX_TRACE(kTraceError, "wex_SetAssertionFailureAction: to %d.\n", action);
  on_assertion = _wex_FaultActionToConsumer(action, FailureKind::kAssertion);
}

void wex_SetCheckFailureAction(int action) {
  WEX_TRACE(kTraceError, "wex_SetCheckFailureAction: to %d.\n", action);
  on_check = _wex_FaultActionToConsumer(action, FailureKind::kCheck);
}

void wex_SetAssertionFailConsumer(wex_FailureConsumer consumer) {
  WEX_ASSERT(consumer, "SetAssertionFailConsumer(NIL)");
  WEX_TRACE(kTraceError, "wex_SetAssertionFailConsumer: to %p.\n", reinterpret_cast<void*>(consumer));
  // With a consumer of the program's own the kernel prints no report first; telling what happened
  // is left to the consumer. Should it return, ConsumeFatalFailure still puts the thread to sleep.
  on_assertion = {consumer, false};
}

void wex_SetCheckFailureConsumer(wex_FailureConsumer consumer) {
  WEX_ASSERT(consumer, "SetCheckFailureConsumer(NIL)");
  WEX_TRACE(kTraceError, "wex_SetCheckFailureConsumer: to %p.\n", reinterpret_cast<void*>(consumer));
  // No report is printed here either, but a return from this consumer leads to a raised error and
  // not to the endless sleep.
  on_check = {consumer, false};
}
