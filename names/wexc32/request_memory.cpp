#include "names/wexc32/request_memory.h"

#include <algorithm>
#include <atomic>

namespace wex::c32 {
namespace {

// Growing strings and the copy in an exception make the memory in use up to three times what is counted.
constexpr size_t kOwnAllowance = size_t{16} << 10;
constexpr size_t kPoolSize = size_t{4} << 20;

constinit std::atomic<size_t> pool_used = 0;
constinit thread_local size_t charged = 0;

size_t ChargedToPool() { return std::max(charged, kOwnAllowance) - kOwnAllowance; }

}  // namespace

RequestMemory::~RequestMemory() {
  if (const size_t borrowed = ChargedToPool()) pool_used -= borrowed;
  charged = 0;
}

bool RequestMemory::Charge(size_t bytes) {
  const size_t before = ChargedToPool();
  charged += bytes;
  const size_t borrowed = ChargedToPool() - before;
  return borrowed == 0 || (pool_used += borrowed) <= kPoolSize;
}

}  // namespace wex::c32
