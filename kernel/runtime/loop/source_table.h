// The default loop's table of sources. It is also the array given to the system's wait, so nothing is built
// for a turn, and it keeps the results of the latest wait until each has been dispatched.
#pragma once

#include <array>

#include "runtime/loop/installed_loop.h"
#include "runtime/trace.h"

namespace wex {

class SourceTable {
 public:
  static constexpr size_t kCapacity = 256;

  size_t size() const { return size_; }
  bool full() const { return size_ == kCapacity; }
  Source source(size_t index) const { return {watches_[index].fd(), watches_[index].direction()}; }
  Handler handler(size_t index) const { return entries_[index].handler; }

  // The table must not be full. A source may be in it more than once.
  void Add(Source added, Handler handler);

  // Takes out the first entry for the source, whose place goes to the last, and forgets that it was ready.
  std::optional<Handler> Remove(Source removed);

  // Give an entry another handler in place, and forget that it was ready unless told to keep that. The first
  // takes the source's only entry, and returns the handler it had; the second the entry that has `from`.
  std::optional<Handler> ReplaceLone(Source wanted, Handler handler, bool keep_ready);
  bool Replace(Source wanted, Handler from, Handler to);

  // Calls the handler of the highest entry that the latest wait found ready. False when none is left, which
  // is known at once once the wait's ready entries have each been dispatched. The scan and the handler's
  // call are in the caller's frame; only the trace and twins are out of line.
  bool DispatchOne() {
    while (unscanned_ > 0) {
      const size_t index = --unscanned_;
      if (!Dispatchable(index)) continue;
      if (Tracing(kTraceMainLoop)) TraceDispatch(index);
      ClearReady(index);
      UsedUp(index);
      entries_[index].handler.proc(watches_[index].fd(), entries_[index].handler.rock);
      return true;
    }
    return false;
  }

  // The entry of a source that the table holds once; none for one that it holds twice or not at all.
  std::optional<size_t> FindLone(Source wanted) const {
    for (size_t index = 0; index < size_; ++index) {
      if (source(index) == wanted) return entries_[index].twinned ? std::nullopt : std::optional(index);
    }
    return std::nullopt;
  }

  // Whether DispatchOne has an entry left to call.
  bool ReadyLeft() const {
    for (size_t index = 0; index < unscanned_; ++index) {
      if (Dispatchable(index)) return true;
    }
    return false;
  }

  // When a lone source's entry would be the next that DispatchOne calls, uses up its readiness as that call
  // would, and returns true; otherwise changes nothing.
  bool TakeIfNext(size_t lone) {
    size_t next = unscanned_;
    while (next > 0 && !Dispatchable(next - 1)) --next;
    if (next != lone + 1) return false;
    watches_[lone].ClearReady();
    UsedUp(lone);
    return true;
  }

  // Waits for the sources, for at most `time_out` milliseconds from `now`, which is only traced.
  platform::PollResult Wait(std::optional<int64_t> time_out, wex_FineTime now) {
    if (Tracing(kTraceMainLoop)) return TracedWait(time_out, now);
    return Waited(platform::Poll({watches_.data(), size_}, time_out));
  }

  // Treats an entry as if the latest wait had found it ready.
  void FeignReady(size_t index) {
    watches_[index].MarkReady();
    ++ready_;
  }

 private:
  struct Entry {
    Handler handler;
    bool twinned;  // another entry has, or had, the same source
  };

  std::optional<size_t> Find(Source wanted) const;
  bool Dispatchable(size_t index) const { return watches_[index].ready() && watches_[index].fd() >= 0; }
  // Readiness belongs to the source, so one handler uses it up for all its entries.
  void ClearReady(size_t index) {
    watches_[index].ClearReady();
    if (entries_[index].twinned) ClearTwinsReady(index);
  }
  void ClearTwinsReady(size_t index);
  void TraceDispatch(size_t index) const;
  // The scan goes on below a dispatched entry only while the wait found others ready.
  void UsedUp(size_t index) { unscanned_ = --ready_ > 0 ? index : 0; }
  platform::PollResult Waited(platform::PollResult result) {
    unscanned_ = result.failed() ? 0 : size_;
    ready_ = result.failed() ? 0 : static_cast<size_t>(result.count);
    return result;
  }
  platform::PollResult TracedWait(std::optional<int64_t> time_out, wex_FineTime now);
  const char* Letter(size_t index) const { return watches_[index].direction() == kInput ? "I" : "O"; }

  void MaybeDumpIOTab() const;
  void TraceWait(std::optional<int64_t> time_out, wex_FineTime now) const;
  void TraceResult(platform::PollResult result) const;

  std::array<platform::PollEntry, kCapacity> watches_ = {};
  std::array<Entry, kCapacity> entries_ = {};
  size_t size_ = 0;
  size_t unscanned_ = 0;  // the entries below this index may still be ready
  size_t ready_ = 0;      // at least as many as the entries below unscanned_ that are ready
};

}  // namespace wex
