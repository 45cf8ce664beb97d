// Error records for the steps that a test takes for granted.
#pragma once

#include <wex/errors.h>

#include <cstdio>
#include <cstdlib>

namespace wex::test {

inline bool IsOk(const wex_Error* err) { return err->type == wex_ET_success; }

// Ends the process if the statement that it is part of leaves a failure in it: `wex_GetPipeline(Must())`.
class Must {
 public:
  explicit Must(const char* file = __builtin_FILE(), int line = __builtin_LINE())
      : file_(file), line_(line) {}
  Must(const Must&) = delete;
  ~Must() {
    if (IsOk(&err_)) return;
    std::fprintf(stderr, "%s:%d: failed with %s, minor %u, from %s:%d\n", file_, line_,
                 wex_GetErrorTypeDetails(err_.type)->name, err_.u.minor, err_.file, err_.line);
    std::abort();
  }
  operator wex_Error*() { return &err_; }

 private:
  wex_Error err_ = {};
  const char* file_;
  int line_;
};

// Ends the process, naming the system's error, unless a system call worked.
inline void Require(bool worked, const char* what) {
  if (worked) return;
  std::perror(what);
  std::abort();
}

}  // namespace wex::test
