// What the conductor and the contenders agree on. A contender is a program with these roles:
//
//   <program> serve <objects> [variant...]   prints a line of addresses, and serves until it is killed
//   <program> call [variant...]              reads that line; then answers each line of an Order with a Tally
//   <program> export <objects> [variant...]  makes that many objects, prints what that took as an Exported
//                                            and ends
#pragma once

#include <cstdint>

namespace wex::bench {

enum class Work {
  kEmpty,           // a call without arguments or results, to each address in turn
  kBytes,           // an echo of kByteCount bytes
  kRecords,         // an echo of kRecordCount records of two integers
  kRecordsByField,  // the same, by stubs that never move records as a block
  kResolve,         // the address is a name service: a resolve among kNameCount names
  kVisit,           // a new connection to each address in turn, for kCallsPerVisit empty calls
};

inline constexpr uint32_t kByteCount = 1 << 20;
inline constexpr uint32_t kRecordCount = 10'000;
inline constexpr uint32_t kNameCount = 1'000;
inline constexpr uint32_t kCallsPerVisit = 100;
// Of a server with more objects than this, an evenly spread sample is called.
inline constexpr uint32_t kMostAddresses = 100;

// Each of the threads repeats the work for that long, and at least once.
struct Order {
  Work work;
  int milliseconds;
  int threads = 1;
};

struct Tally {
  uint64_t repetitions = 0;
  uint64_t nanoseconds = 0;
};

// What making a number of objects took, and held once they were made.
struct Exported {
  uint64_t objects = 0;
  uint64_t nanoseconds = 0;
  uint64_t bytes = 0;  // in use from the allocator
};

}  // namespace wex::bench
