// The descriptor budget.

#include "runtime/fd_wait.h"

namespace wex {
namespace {

constinit uint32_t descriptors_taken = 0;  // under wex_cmu

}  // namespace

void ReserveWakeUpDescriptors(uint32_t count) { descriptors_taken += count; }

}  // namespace wex
