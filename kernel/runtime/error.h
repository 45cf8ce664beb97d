// Raising, clearing and testing error records, and the two kinds of internal failure.
//
//   if (count > limit) return Raise(err, kMarshal, marshal_minor::kTooLong);
//   if (!WEX_CHECK(call.holds_io(), err)) return false;
//   return Succeed(err);
#pragma once

#include <wex/debug.h>
#include <wex/errors.h>

#include <type_traits>
#include <utility>

#include "runtime/minor_codes.h"

namespace wex {

inline constexpr wex_ErrorType kUnknown = wex_ET_unknown;
inline constexpr wex_ErrorType kBadParam = wex_ET_bad_param;
inline constexpr wex_ErrorType kNoMemory = wex_ET_no_memory;
inline constexpr wex_ErrorType kImpLimit = wex_ET_imp_limit;
inline constexpr wex_ErrorType kCommFailure = wex_ET_comm_failure;
inline constexpr wex_ErrorType kInvObjref = wex_ET_inv_objref;
inline constexpr wex_ErrorType kNoPermission = wex_ET_no_permission;
inline constexpr wex_ErrorType kInternal = wex_ET_internal;
inline constexpr wex_ErrorType kMarshal = wex_ET_marshal;
inline constexpr wex_ErrorType kBadTypecode = wex_ET_bad_typecode;
inline constexpr wex_ErrorType kBadOperation = wex_ET_bad_operation;
inline constexpr wex_ErrorType kNoResources = wex_ET_no_resources;
inline constexpr wex_ErrorType kTransient = wex_ET_transient;
inline constexpr wex_ErrorType kBarrier = wex_ET_barrier;
inline constexpr wex_ErrorType kBadLocks = wex_ET_bad_locks;
inline constexpr wex_ErrorType kBrokenLocks = wex_ET_broken_locks;
inline constexpr wex_ErrorType kInterrupted = wex_ET_interrupted;
inline constexpr wex_ErrorType kGssSecurity = wex_ET_gss_security;
inline constexpr wex_ErrorType kRelocate = wex_ET_relocate;

// A place in the source; as a defaulted argument, the caller's.
struct Where {
  constexpr Where(const char* file_name = __builtin_FILE(), int line_number = __builtin_LINE())
      : file(file_name), line(line_number) {}
  const char* file;
  int line;
};

// What a raise evaluates to: the empty result of whatever the function returns (false, null, 0, an empty
// owner). Enumerations are left out, since their 0 may well mean success.
struct Failure {
  template <class T>
  requires(!std::is_enum_v<T>) constexpr operator T() const { return T{}; }
};

// Fills `err`, whose old contents are not looked at. Other payloads are stored after the raise.
[[gnu::cold]] Failure Raise(wex_Error* err, wex_ErrorType type, uint32_t minor = 0, Where where = {});

inline bool Succeed(wex_Error* err) {
  err->type = wex_ET_success;
  err->file = nullptr;
  return true;
}

inline bool Failed(const wex_Error* err) { return __builtin_expect(err->type != wex_ET_success, 0); }
inline bool Ok(const wex_Error* err) { return !Failed(err); }

// Drops a failure that has been dealt with.
inline void Forgive(wex_Error* err) {
  if (Failed(err)) wex_FreeErrp(err);
  Succeed(err);
}

inline const char* ErrorName(const wex_Error* err) { return wex_GetErrorTypeDetails(err->type)->name; }

// The fatal assertion for an error that the path has no way to handle.
[[noreturn]] void Unhandled(const wex_Error* err, Where where = {});

// A record for a step whose failure is not the caller's outcome; it frees what it is left holding.
class LocalError : public wex_Error {
 public:
  LocalError() : wex_Error{} {}
  LocalError(const LocalError&) = delete;
  LocalError& operator=(const LocalError&) = delete;
  ~LocalError() { Forgive(this); }

  // Hands a failure to `err` unless that has one already: the first error wins.
  void MergeInto(wex_Error* err) {
    if (Failed(this) && Ok(err)) *err = std::exchange<wex_Error>(*this, {});
  }

  void MustBeOk(Where where = {}) const {
    if (Failed(this)) Unhandled(this, where);
  }
};

// A failed assertion. Nothing that a peer sends may lead here or to a failed check.
[[noreturn]] void Fatal(const char* clue, Where where = {});

}  // namespace wex

#define WEX_ASSERT(condition, clue) (__builtin_expect(!!(condition), 1) ? void() : ::wex::Fatal(clue))

// A consistency check: true when the condition holds; otherwise runs the check action and raises internal.
#define WEX_CHECK(condition, err) \
  (__builtin_expect(!!(condition), 1) || wex_FullCheckFailed(err, __FILE__, __LINE__))
