/*
 * Parks each waiting thread on a list node in its own stack frame, to be woken by call or by turn.
 */
#include "core/connections/followers.h"

#include "core/connections/connection_record.h"

namespace wex {

void Followers::Sleep(const wex_Call& call, const wex_FineTime* limit) {
  Follower follower = {{}, &call, ConditionFor("wex_Call", &call)};
  sleeping_.PushBack(follower);
  WaitEntered(follower.condition.get(), *call.ca_server, limit);
  // After a timeout too, the node must leave the list before this frame ends.
  sleeping_.Remove(follower);
}

void Followers::Wake(const wex_Call& call) {
  for (const Follower& follower : sleeping_) {
    if (follower.call == &call) Notify(follower.condition.get());
  }
}

void Followers::OfferWait() {
  // The sleeper stays listed until it runs again, so repeated offers reach the same one.
  if (!sleeping_.empty()) Notify(sleeping_.first()->condition.get());
}

}  // namespace wex
