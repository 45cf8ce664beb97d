// What the three kinds of internal failure share: the setting of an action, and the endless sleep.
#pragma once

#include <wex/debug.h>

namespace wex {

enum class FailureKind { kMemory, kAssertion, kCheck };

struct FailureResponse {
  wex_FailureConsumer consumer;
  bool report;  // whether the kernel says what happened first
};

// Remembers a positive action as the exit status of its kind. An unknown action is a fatal assertion.
FailureResponse _wex_FaultActionToConsumer(int action, FailureKind kind);

[[noreturn]] void _wex_SleepForever(const char* file, int line);

// Runs the consumer of a failure that cannot be survived, and sleeps for ever if it comes back.
[[noreturn]] void ConsumeFatalFailure(wex_FailureConsumer consumer, const char* file, int line);

inline constexpr char kWhereToReadOn[] =
    "For information on how to debug or report this, see the Debugging section of the WEX manual.\n";

}  // namespace wex
