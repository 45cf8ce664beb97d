// Matchers for error records, which print as their type, minor code and place when they do not match.
//
//   ASSERT_THAT(err, Succeeded());
//   EXPECT_THAT(err, Raised(wex_ET_marshal, 5));
#pragma once

#include <gmock/gmock.h>
#include <wex/errors.h>

#include <ostream>

inline std::ostream& operator<<(std::ostream& out, const wex_Error& err) {
  out << wex_GetErrorTypeDetails(err.type)->name;
  if (err.type == wex_ET_success) return out;
  if (err.type <= wex_ET_codeset_incompatible) out << ", minor " << err.u.minor;
  return out << ", from " << (err.file ? err.file : "?") << ':' << err.line;
}

namespace wex::test {

// The statuses with which a test program ends on each kind of internal failure.
inline constexpr int kAssertionExit = 71;
inline constexpr int kCheckExit = 72;
inline constexpr int kMemoryExit = 73;

MATCHER(Succeeded, negation ? "is a failure" : "is success") { return arg.type == wex_ET_success; }

MATCHER_P(Raised, type, std::string(negation ? "is not " : "is ") + wex_GetErrorTypeDetails(type)->name) {
  return arg.type == type;
}

MATCHER_P2(Raised, type, minor,
           std::string(negation ? "is not " : "is ") + wex_GetErrorTypeDetails(type)->name + ", minor " +
               std::to_string(minor)) {
  return arg.type == type && arg.u.minor == static_cast<uint32_t>(minor);
}

}  // namespace wex::test
