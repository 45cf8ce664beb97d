// Raising, clearing and testing the kernel's error records from outside the kernel.
#pragma once

#include <wex/lisp.h>

namespace wex::lisp {

// The minor codes that the glue raises or looks for; they are the kernel's.
inline constexpr uint32_t kNoMinor = 0;
inline constexpr uint32_t kBadParamInvalid = 0;
inline constexpr uint32_t kBadParamNull = 17;
inline constexpr uint32_t kInternalThreadStart = 34;
inline constexpr uint32_t kTransientRetry = 0;

// A place in the source; as a defaulted argument, the caller's.
struct Where {
  constexpr Where(const char* file_name = __builtin_FILE(), int line_number = __builtin_LINE())
      : file(file_name), line(line_number) {}
  const char* file;
  int line;
};

// Always false.
bool Raise(wex_Error* err, wex_ErrorType type, uint32_t minor, Where where = {});

// Always true.
inline bool Succeed(wex_Error* err) {
  *err = wex_success_err;
  return true;
}

inline bool Ok(const wex_Error* err) { return err->type == wex_ET_success; }

// A record for a step whose failure the host does not hear of; it frees what it is left holding.
struct LocalError : wex_Error {
  LocalError() : wex_Error{} {}
  LocalError(const LocalError&) = delete;
  LocalError& operator=(const LocalError&) = delete;
  ~LocalError() { wex_FreeErrp(this); }
};

}  // namespace wex::lisp
