// The installed main loop, as the rest of this folder sees it.
#pragma once

#include <optional>

#include "platform/poll.h"
#include "runtime/main_loop.h"

// The base of the alarms of the kernel's own loops.
struct wex_Alarm {};

namespace wex {

using platform::Direction;
using platform::kInput;
using platform::kOutput;

// What a handler is registered for.
struct Source {
  friend bool operator==(Source, Source) = default;

  const char* direction_name() const { return direction == kInput ? "Input" : "Output"; }

  int fd;
  Direction direction;
};

struct Handler {
  wex_IOHandler proc;
  void* rock;
};

// Straight to the loop, whether or not a nested wait has the source.
bool RegisterWithLoop(Source source, Handler handler);
std::optional<Handler> UnregisterFromLoop(Source source);

}  // namespace wex
