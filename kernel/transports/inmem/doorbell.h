// How one side of an in-memory connection sleeps until the other has done something: on a condition with
// threads, and in the main loop without them. All under wex_trmu.
#pragma once

#include <wex/main_loop.h>

#include "runtime/lock.h"
#include "runtime/memory.h"

namespace wex {

class Doorbell {
 public:
  // Lets go of wex_trmu until the bell rings or `limit`, if not null, passes. It may return early.
  bool Await(const wex_FineTime* limit, wex_Error* err);
  void Ring();

 private:
  bool AwaitInMainLoop(const wex_FineTime* limit, wex_Error* err);

  OwnedCondition condition_;  // made for the first sleeper
  List<wex_Boolean*> stops_;  // of the runs of the main loop that wait here, the innermost last
};

}  // namespace wex
