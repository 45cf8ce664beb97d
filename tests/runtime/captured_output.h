// Collects the kernel's debug output for as long as it lives.
#pragma once

#include <wex/debug.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace wex::test {

class CapturedOutput {
 public:
  CapturedOutput() { wex_SetDebugMessageHandler(Append); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  ~CapturedOutput() { wex_SetDebugMessageHandler(WEX_DEFAULT_DEBUG_HANDLER); }

  // What was printed since the last call.
  std::string Take() { return std::exchange(text_, {}); }

 private:
  // Stays clear of the kernel's allocator, which may be the one that is tracing.
  static void Append(const char* format, va_list arguments) {
    char piece[4096];
    std::vsnprintf(piece, sizeof piece, format, arguments);
    text_ += piece;
  }

  static inline std::string text_;
};

// The takes (+), holds (=) and give-backs (-) that a lock trace shows, each followed by the mutex's letter:
// c for wex_cmu, s for the mutex of the server named, o for any other.
inline std::string LockSteps(const std::string& traces, std::string_view server) {
  const std::string server_mutex = "(server  " + std::string(server) + ")";
  std::string steps;
  std::istringstream lines(traces);
  for (std::string line; std::getline(lines, line);) {
    const char step = line.starts_with("_wex_AcquireMutex:")   ? '+'
                      : line.starts_with("_wex_HoldMutex:")    ? '='
                      : line.starts_with("_wex_ReleaseMutex:") ? '-'
                                                               : '\0';
    if (step == '\0') continue;
    steps += step;
    steps += line.ends_with("(global  cmu)") ? 'c' : line.ends_with(server_mutex) ? 's' : 'o';
  }
  return steps;
}

}  // namespace wex::test
