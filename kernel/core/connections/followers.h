// The threads whose calls await replies on a connection while another has its wait. Each sleeps on a
// condition of its own, so that a reply, or the wait's becoming free, wakes one of them and not all.
// The caller holds wex_cmu and the server's mutex.
#pragma once

#include <wex/call.h>

#include "runtime/intrusive_list.h"
#include "runtime/lock.h"

namespace wex {

class Followers {
 public:
  // Until the call is woken or `limit`, if not null, has passed. Lets go of the mutexes meanwhile.
  void Sleep(const wex_Call& call, const wex_FineTime* limit);

  void Wake(const wex_Call& call);
  // For a wait that is free. One who is woken and does not take it must offer it again.
  void OfferWait();

 private:
  struct Follower : ListLink<Follower> {
    const wex_Call* call;
    OwnedCondition condition;
  };

  IntrusiveList<Follower> sleeping_;  // the earliest first, whose reply is likeliest to come next
};

}  // namespace wex
