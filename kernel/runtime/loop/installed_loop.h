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
  friend bool operator==(Handler, Handler) = default;

  wex_IOHandler proc;
  void* rock;
};

// Straight to the loop, whether or not a nested wait has the source.
bool RegisterWithLoop(Source source, Handler handler);
std::optional<Handler> UnregisterFromLoop(Source source);

// Whether a change of handler forgets that the latest wait found the source ready. A wait's first turn taken
// in place finds it for the run that follows, which must still see it.
enum class Readiness { kForget, kKeep };

// For the nested waits, while the default loop serves untraced: the first gives the source's only
// registration another handler in place and returns the one it had; the second changes the handler of the
// registration that has `from`. They fail, changing nothing, where only a removal and a registration would
// do.
std::optional<Handler> TakeOverInLoop(Source source, Handler handler,
                                      Readiness readiness = Readiness::kForget);
bool ReplaceInLoop(Source source, Handler from, Handler to);

// What the first turn of a wait's run came to, where the default loop, serving untraced, holds the source
// once and the turn could be taken in place.
enum class FirstTurn {
  kNotTaken,  // the run is to take it
  kReady,     // it would have called the source's handler, a call that the wait stands in for
  kWaited,    // it waited, and left what it found to the run, which is to go on from there
};
FirstTurn TakeFirstTurnFor(Source source);

}  // namespace wex
