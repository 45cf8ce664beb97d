/*
 * Keeps the registrations packed in two parallel arrays, where one index stands for the same
 * registration in both: its descriptor and readiness in watches_, its handler in entries_.
 * Additions go to the end and removals fill the gap from the end, so an index holds only until the
 * next removal. A wait sets unscanned_ and ready_, and DispatchOne works downwards from there;
 * since handlers may change the table between two dispatches, unscanned_ must stay within size_.
 */
#include "runtime/loop/source_table.h"

#include <algorithm>
#include <utility>

#include "runtime/fine_time.h"
#include "runtime/trace.h"

namespace wex {

void SourceTable::Add(Source added, Handler handler) {
  const std::optional<size_t> twin = Find(added);
  if (twin) entries_[*twin].twinned = true;
  watches_[size_] = {added.fd, added.direction};
  // The new entry lies at or above unscanned_, so one that a handler adds is not dispatched before
  // the next wait.
  entries_[size_] = {handler, twin.has_value()};
  ++size_;
  MaybeDumpIOTab();
}

std::optional<Handler> SourceTable::Remove(Source removed) {
  const std::optional<size_t> index = Find(removed);
  if (!index) return std::nullopt;
  // Readiness goes first, while the index still names this entry, so that its twins lose it too.
  // ready_ stays as it was and may now be too high, which costs only a longer scan.
  ClearReady(*index);
  const Handler result = handler(*index);
  --size_;
  watches_[*index] = watches_[size_];
  entries_[*index] = entries_[size_];
  // With four entries, all unscanned, removing index 1 moves entry 3 there and lowers unscanned_
  // to 3, so the stale copy at index 3 is not dispatched.
  unscanned_ = std::min(unscanned_, size_);
  MaybeDumpIOTab();
  return result;
}

std::optional<Handler> SourceTable::ReplaceLone(Source wanted, Handler handler, bool keep_ready) {
  const std::optional<size_t> index = Find(wanted);
  // The twinned mark outlives the twin, so a source that once had two entries is refused here even
  // when one is left.
  if (!index || entries_[*index].twinned) return std::nullopt;
  if (!keep_ready) watches_[*index].ClearReady();
  return std::exchange(entries_[*index].handler, handler);
}

bool SourceTable::Replace(Source wanted, Handler from, Handler to) {
  for (size_t index = 0; index < size_; ++index) {
    // The handler must match in both proc and rock, which picks the right entry among twins.
    if (source(index) != wanted || entries_[index].handler != from) continue;
    ClearReady(index);
    entries_[index].handler = to;
    return true;
  }
  return false;
}

void SourceTable::TraceDispatch(size_t index) const {
  const platform::PollEntry watch = watches_[index];
  wex_DebugPrintf("(WEX/Default_RunMainLoop):  calling IOTab[%zu](%d,%d) = {%d, %s, %p(%p)}\n", index,
                  watch.exceptional(), watch.ready(), watch.fd(), Letter(index), handler(index).proc,
                  handler(index).rock);
}

platform::PollResult SourceTable::TracedWait(std::optional<int64_t> time_out, wex_FineTime now) {
  TraceWait(time_out, now);
  const platform::PollResult result = platform::Poll({watches_.data(), size_}, time_out);
  TraceResult(result);
  return Waited(result);
}

std::optional<size_t> SourceTable::Find(Source wanted) const {
  for (size_t index = 0; index < size_; ++index) {
    if (source(index) == wanted) return index;
  }
  return std::nullopt;
}

void SourceTable::ClearTwinsReady(size_t index) {
  for (size_t other = 0; other < size_; ++other) {
    // If two twins were ready, ready_ was 2 and one dispatch leaves it at 1 with nothing to call;
    // the next scan then runs down to 0 and finds none.
    if (source(other) == source(index)) watches_[other].ClearReady();
  }
}

void SourceTable::MaybeDumpIOTab() const {
  if (!Tracing(kTraceMainLoop)) return;
  wex_DebugPrintf("(WEX/MaybeDumpIOTab):  IOTab size is %zu.\n", size_);
  for (size_t index = 0; index < size_; ++index) {
    wex_DebugPrintf("(WEX/MaybeDumpIOTab):  IOTab[%zu] = {%d, %s, %p(%p)}\n", index, source(index).fd,
                    Letter(index), handler(index).proc, handler(index).rock);
  }
}

// Opens the message that TraceResult ends.
void SourceTable::TraceWait(std::optional<int64_t> time_out, wex_FineTime now) const {
  wex_DebugPrintfIntro("(WEX/Default_RunMainLoop): select ");
  for (size_t index = 0; index < size_; ++index)
    wex_DebugPrintfCont("%d%s ", source(index).fd, Letter(index));
  if (!time_out) return;
  constexpr uint32_t kMicrosecondsPerSecond = 1'000'000;
  const wex_FineTime span = FromMilliseconds(*time_out);
  wex_DebugPrintfCont("%d.%06us @ %d:%u ", span.ft_s,
                      wex_rescale(span.ft_t, kFineTimeRate, kMicrosecondsPerSecond), now.ft_s, now.ft_t);
}

void SourceTable::TraceResult(platform::PollResult result) const {
  wex_DebugPrintfCont("=> %d %d:", result.count, result.error.number);
  // A copy is sorted, because reordering watches_ itself would part each watch from its handler in
  // entries_.
  auto sorted = watches_;
  const std::span watches(sorted.data(), result.failed() ? 0 : size_);
  std::ranges::sort(watches, {}, &platform::PollEntry::fd);
  // Each descriptor once, however many entries it has: readable, writable, exceptional.
  for (size_t first = 0, last = 0; first < watches.size(); first = last) {
    bool readable = false, writable = false, exceptional = false;
    for (last = first; last < watches.size() && watches[last].fd() == watches[first].fd(); ++last) {
      (watches[last].direction() == kInput ? readable : writable) |= watches[last].ready();
      exceptional |= watches[last].exceptional();
    }
    if (readable) wex_DebugPrintfCont(" %dI", watches[first].fd());
    if (writable) wex_DebugPrintfCont(" %dO", watches[first].fd());
    if (exceptional) wex_DebugPrintfCont(" %dE", watches[first].fd());
  }
  wex_DebugPrintfFin("\n");
}

}  // namespace wex
