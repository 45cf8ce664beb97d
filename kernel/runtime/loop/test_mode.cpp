/*
 * Supplies the random disturbances of the loop's test mode. MyRand draws a fraction, which one
 * entry point scales to a time-out and the other to an index into the source table. The draws
 * share the process-wide state of rand().
 */
#include "runtime/loop/test_mode.h"

#include <cstdlib>

#include "runtime/error.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// From 0 up to, but not including, 1. The middle digits of the library's value are the most random.
double MyRand() {
  constexpr int kLargest = 0x7FFF;
  constexpr int kCubeRoot = 31;
  // A draw of 1000 gives 32, then 1, and so 1/31; the largest result is 30/31.
  const int middle = (rand() & kLargest) / kCubeRoot % kCubeRoot;
  return static_cast<double>(middle) / kCubeRoot;
}

double RandomBetween(double low, double high) { return low + (high - low) * MyRand(); }

}  // namespace

int64_t PerturbTimeOut(std::optional<int64_t> time_out) {
  constexpr double kLeastShare = 0.1;
  constexpr double kGreatestShare = 0.9;
  constexpr double kShortestIdleWait = 1000;
  constexpr double kLongestIdleWait = 15000;
  // The cast drops the fraction: 1000 with a middle of 15 becomes 487, and 1 becomes 0.
  return static_cast<int64_t>(time_out ? static_cast<double>(*time_out) *
                                             RandomBetween(kLeastShare, kGreatestShare)
                                       : RandomBetween(kShortestIdleWait, kLongestIdleWait));
}

void FeignRandomSourceReady(SourceTable& sources) {
  // Ten sources and 30/31 give 9, the last index.
  const auto index = static_cast<size_t>(MyRand() * static_cast<double>(sources.size()));
  WEX_ASSERT(index < sources.size(), "TestWexMainLoop");
  sources.FeignReady(index);
  const Source source = sources.source(index);
  WEX_TRACE(kTraceMainLoop, "(WEX/Default_RunMainLoop):  Hacking IOTab[%zu]={fd=%d, input=%d}\n", index,
            source.fd, source.direction == kInput);
}

}  // namespace wex
