// The default loop's test mode, switched on by HACKWEXMAINLOOP. It wakes early and reports sources ready that
// are not, to show up code that trusts the loop too much.
#pragma once

#include <cstdlib>

#include "runtime/loop/source_table.h"

namespace wex {

// The environment is read once.
inline bool InTestMode() {
  static const bool on = getenv("HACKWEXMAINLOOP") != nullptr;
  return on;
}

// A random time-out in milliseconds: a part of the given one, or a few seconds in place of none.
int64_t PerturbTimeOut(std::optional<int64_t> time_out);

// The table must not be empty.
void FeignRandomSourceReady(SourceTable& sources);

}  // namespace wex
