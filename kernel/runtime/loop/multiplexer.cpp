// The alarm multiplexer: a ring of entries, earliest first, that keeps one alarm set for its head.

#include <wex/main_loop.h>

#include <optional>

#include "runtime/error.h"
#include "runtime/fine_time.h"

namespace {

std::optional<wex_FineTime> Earliest(const wex_MXAlarm& ring) {
  const wex_MXAEntry* head = ring.mxa_sentinel->next;
  if (head == ring.mxa_sentinel) return std::nullopt;
  return head->time;
}

void Rearm(const wex_MXAlarm& ring) {
  if (const auto time = Earliest(ring)) {
    ring.mxa_arm(*time);
  } else {
    ring.mxa_disarm();
  }
}

void Unlink(wex_MXAEntry& entry, const char* clue) {
  WEX_ASSERT(entry.next && entry.prev && entry.next->prev == &entry && entry.prev->next == &entry, clue);
  entry.prev->next = entry.next;
  entry.next->prev = entry.prev;
  entry.next = entry.prev = nullptr;
  entry.in_ring = false;
}

void LinkBefore(wex_MXAEntry& successor, wex_MXAEntry& entry) {
  WEX_ASSERT(successor.prev->next == &successor, "wex_MXACancel 3");
  entry.next = &successor;
  entry.prev = successor.prev;
  entry.prev->next = successor.prev = &entry;
  entry.in_ring = true;
}

// The first entry that does not go before `time`, or the sentinel. It is sought from both ends at once,
// because most times are either the latest yet or due straight away.
wex_MXAEntry& FindSuccessor(wex_MXAEntry& sentinel, wex_FineTime time, bool behind_equals) {
  const auto goes_before = [&](const wex_MXAEntry* entry) {
    return behind_equals ? entry->time <= time : entry->time < time;
  };
  for (wex_MXAEntry *front = sentinel.next, *back = sentinel.prev;; front = front->next, back = back->prev) {
    if (front == &sentinel || !goes_before(front)) return *front;
    if (goes_before(back)) return *back->next;
  }
}

bool HeadIsDue(const wex_MXAlarm& ring, wex_FineTime now) {
  const auto time = Earliest(ring);
  return time && *time <= now;
}

}  // namespace

void wex_MXASet(const wex_MXAlarm* mxa, wex_MXAEntry* entry, wex_FineTime time) {
  const auto armed = Earliest(*mxa);
  const bool brought_forward = entry->in_ring && time < entry->time;
  if (entry->in_ring) {
    if (entry->time == time) return;
    Unlink(*entry, "wex_MXACancel 1");
  }
  WEX_ASSERT(!entry->next && !entry->prev, "wex_MXACancel 2");
  entry->time = time;
  LinkBefore(FindSuccessor(*mxa->mxa_sentinel, time, brought_forward), *entry);
  if (Earliest(*mxa) != armed) Rearm(*mxa);
}

void wex_MXAClear(const wex_MXAlarm* mxa, wex_MXAEntry* entry) {
  if (!entry->in_ring) return;
  const auto armed = Earliest(*mxa);
  Unlink(*entry, "wex_MXACancel");
  if (Earliest(*mxa) != armed) Rearm(*mxa);
}

void wex_MXAProc(wex_FineTime now, const wex_MXAlarm* mxa) {
  while (HeadIsDue(*mxa, now)) {
    wex_MXAEntry* expired = mxa->mxa_sentinel->next;
    Unlink(*expired, "wex_MXAProc");
    mxa->mxa_invoke(expired);
    // The procedures may have taken long enough for the next entry to fall due.
    if (Earliest(*mxa) > now) now = wex_FineTime_Now();
  }
  Rearm(*mxa);
}
