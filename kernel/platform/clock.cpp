#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace wex::platform {

int64_t NowInMilliseconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::floor<std::chrono::milliseconds>(since_epoch).count();
}

void SleepMilliseconds(uint32_t count) { std::this_thread::sleep_for(std::chrono::milliseconds(count)); }

}  // namespace wex::platform
