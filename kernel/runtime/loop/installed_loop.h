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

// The nested waits' fast roads, which work on the default loop's own table while it is the loop and the fast
// roads are open. Each does its whole step or fails, changing nothing, and the wait takes the slow road
// through the installed loop's registrations, which the traces show.

// Gives the source's only registration another handler in place and returns the one it had; or changes the
// handler of the registration that has `from`.
std::optional<Handler> TakeOverInPlace(Source source, Handler handler,
                                       Readiness readiness = Readiness::kForget);
bool ReplaceInPlace(Source source, Handler from, Handler to);

// What the first turn of a wait's run came to, where the loop holds the source once and the turn could be
// taken in place.
enum class FirstTurn {
  kNotTaken,  // the run is to take it
  kReady,     // it would have called the source's handler, a call that the wait stands in for
  kWaited,    // it waited, and left what it found to the run, which is to go on from there
};
FirstTurn TakeFirstTurnInPlace(Source source);

}  // namespace wex
