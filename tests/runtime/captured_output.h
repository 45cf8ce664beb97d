// Collects the kernel's debug output for as long as it lives.
#pragma once

#include <wex/debug.h>

#include <cstdio>
#include <string>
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

}  // namespace wex::test
