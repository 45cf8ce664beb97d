// The allocator: the C library's, with traces, freers, and three ways to fail.
#include "runtime/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

#include "runtime/failure.h"
#include "runtime/fast_roads.h"
#include "runtime/trace.h"

namespace wex {
namespace {

struct FreerNode {
  wex_Freer freer;
  const FreerNode* next;
};

constinit std::atomic<const FreerNode*> freers = nullptr;
constinit FailureResponse on_exhaustion = {_wex_SleepForever, true};

// The last long block that began a page and was given back. The C library maps a block that long afresh each
// time, and the first write to each of its pages then faults, which costs more than the bulk copy that the
// block was placed for; so the next such block is this one, while it is large enough. One spare at most is
// held, no larger than the blocks that the C library itself keeps in its heap once they are freed.
constexpr size_t kLargestSpare = size_t{32} << 20;
constinit std::atomic<void*> spare = nullptr;

// Whether `block` became the spare; otherwise it is for the caller to free.
bool Spared(void* block) {
  const size_t size = Capacity(block);
  if (size < kLongRun || size > kLargestSpare) return false;
  std::free(spare.exchange(block, std::memory_order_acq_rel));
  return true;
}

// The spare if it holds `size` bytes, or null.
void* TakeSpare(size_t size) {
  void* block = spare.exchange(nullptr, std::memory_order_acq_rel);
  if (!block || Capacity(block) >= size) return block;
  std::free(block);
  return nullptr;
}

// Where memory runs short, the spare goes before any freer runs.
void FreeSpare() { std::free(spare.exchange(nullptr, std::memory_order_acq_rel)); }

// The allocator's fast roads ask the C library straight away, with no request to describe for a trace.
bool AllocatesAtOnce() { return FastRoadsOpen(); }

// Null where the fast road is closed or the C library had nothing to give at once, which the slow road then
// tries again, with the freers. Shrinking to nothing frees the block and gives null, so it is left to the
// slow road, to be done once.
void* MallocAtOnce(size_t size) { return AllocatesAtOnce() ? std::malloc(size) : nullptr; }

void* ReallocAtOnce(void* block, size_t size) {
  return size > 0 && AllocatesAtOnce() ? std::realloc(block, size) : nullptr;
}

// A whole number of pages, starting one: the spare where it is long enough.
void* AllocateAtPage(size_t size) {
  void* block = size >= kLongRun ? TakeSpare(size) : nullptr;
  return block ? block : std::aligned_alloc(kPageSize, size);
}

void* AllocateAtPageAtOnce(size_t size) { return AllocatesAtOnce() ? AllocateAtPage(size) : nullptr; }

// The slow road of an allocation: `attempt` is tried, and tried again after each freer. `request` describes
// the call for traces, and `name` is the procedure's.
template <class Attempt>
void* AllocateWithFreers(size_t size, const char* name, const char* request, Attempt attempt) {
  void* result = attempt();
  WEX_TRACE(kTraceMalloc, "%s => %p\n", request, result);
  if (result || size == 0) return result;
  FreeSpare();
  for (const FreerNode* node = freers; node; node = node->next) {
    WEX_TRACE(kTraceMalloc, "%s: trying freer %p\n", name, reinterpret_cast<void*>(node->freer));
    node->freer(size);
    result = attempt();
    WEX_TRACE(kTraceMalloc, "%s finally => %p\n", request, result);
    if (result) return result;
  }
  WEX_TRACE(kTraceMalloc, "%s fails.\n", request);
  return nullptr;
}

// `block` is null for a fresh one.
void* AllocateWithFreers(void* block, size_t size, const char* name, const char* request) {
  return AllocateWithFreers(size, name, request, [=] { return std::realloc(block, size); });
}

constexpr size_t kRequestTextSize = 512;

[[gnu::cold, gnu::noinline]] void* MallocSlowly(size_t size, Where where) {
  char request[kRequestTextSize];
  std::snprintf(request, sizeof request, "wex_malloc(%zu=0x%zx)@%s:%d", size, size, Printable(where.file),
                where.line);
  return AllocateWithFreers(nullptr, size, "wex_malloc", request);
}

[[gnu::cold, gnu::noinline]] void* ReallocSlowly(void* block, size_t size, Where where) {
  char request[kRequestTextSize];
  std::snprintf(request, sizeof request, "wex_realloc(%p, %zu=0x%zx)@%s:%d", block, size, size,
                Printable(where.file), where.line);
  return AllocateWithFreers(block, size, "wex_realloc", request);
}

[[gnu::cold, gnu::noinline]] void* AllocateAtPageSlowly(size_t size, Where where) {
  char request[kRequestTextSize];
  std::snprintf(request, sizeof request, "wex_malloc(%zu=0x%zx) at a page@%s:%d", size, size,
                Printable(where.file), where.line);
  return AllocateWithFreers(size, "wex_malloc", request, [=] { return AllocateAtPage(size); });
}

Failure RaiseNoMemory(uint64_t size, wex_Error* err, Where where) {
  return Raise(err, kNoMemory, static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX)), where);
}

void* Reported(void* block, size_t size, wex_Error* err, Where where) {
  if (!block && size > 0) return RaiseNoMemory(size, err, where);
  Succeed(err);
  return block;
}

[[noreturn, gnu::cold]] void Exhausted(size_t size, Where where) {
  WEX_TRACE(kTraceMalloc, "wex_must_malloc(%zu=0x%zx) failed!\n", size, size);
  if (on_exhaustion.report) {
    wex_DebugPrintf(
        "\nWEX %s:  unrecoverable failure to allocate dynamic memory (%zu=0x%zx bytes requested)"
        " at line %d in file %s.\n%s",
        wex_GetWEXVersion(), size, size, where.line, Printable(where.file), kWhereToReadOn);
  }
  ConsumeFatalFailure(on_exhaustion.consumer, where.file, where.line);
}

}  // namespace

void* AllocateBytes(uint64_t size, wex_Error* err, Where where) {
  if (size > UINT32_MAX) return RaiseNoMemory(size, err, where);
  return wex_full_MallocE(std::max<size_t>(size, 1), err, where.file, where.line);
}

void* ReallocateBytes(void* block, uint64_t size, wex_Error* err, Where where) {
  if (size > UINT32_MAX) return RaiseNoMemory(size, err, where);
  return wex_full_ReallocE(block, std::max<size_t>(size, 1), err, where.file, where.line);
}

size_t Capacity(const void* block) { return malloc_usable_size(const_cast<void*>(block)); }

bool ReallocateAtPage(OwnedBytes& block, uint32_t kept, uint64_t size, wex_Error* err, Where where) {
  if (size > UINT32_MAX) return RaiseNoMemory(size, err, where);
  // The C library wants a whole number of pages.
  const size_t pages = (std::max<size_t>(size, 1) + kPageSize - 1) / kPageSize * kPageSize;
  void* fast = AllocateAtPageAtOnce(pages);
  OwnedBytes moved(static_cast<uint8_t*>(fast ? fast : AllocateAtPageSlowly(pages, where)));
  if (!Reported(moved.get(), pages, err, where)) return false;
  if (kept > 0) std::memcpy(moved.get(), block.get(), kept);
  block = std::move(moved);
  return true;
}

}  // namespace wex

using namespace wex;

void* wex_full_malloc(size_t size, const char* file, int line) {
  void* block = MallocAtOnce(size);
  return block ? block : MallocSlowly(size, {file, line});
}

void* wex_full_realloc(void* block, size_t size, const char* file, int line) {
  void* moved = ReallocAtOnce(block, size);
  return moved ? moved : ReallocSlowly(block, size, {file, line});
}

void wex_full_free(void* block, const char* file, int line) {
  WEX_TRACE(kTraceMalloc, "wex_free(%p)@%s:%d\n", block, Printable(file), line);
  if (block && IsPageStart(block) && Spared(block)) [[unlikely]]
    return;
  std::free(block);
}

void* wex_malloc(size_t size) { return wex_full_malloc(size, __FILE__, __LINE__); }

void* wex_realloc(void* block, size_t size) { return wex_full_realloc(block, size, __FILE__, __LINE__); }

void wex_free(void* block) { wex_full_free(block, __FILE__, __LINE__); }

void* wex_full_MallocE(size_t size, wex_Error* err, const char* file, int line) {
  return Reported(wex_full_malloc(size, file, line), size, err, {file, line});
}

void* wex_full_ReallocE(void* block, size_t size, wex_Error* err, const char* file, int line) {
  return Reported(wex_full_realloc(block, size, file, line), size, err, {file, line});
}

void* wex_full_must_malloc(size_t size, const char* file, int line) {
  void* block = wex_full_malloc(std::max<size_t>(size, 1), file, line);
  if (!block) Exhausted(size, {file, line});
  return block;
}

wex_Boolean wex_AddFreer(wex_Freer freer) {
  WEX_TRACE(kTraceMalloc, "wex_AddFreer(%p)\n", reinterpret_cast<void*>(freer));
  void* block = wex_malloc(sizeof(FreerNode));
  if (!block) return false;
  auto* node = new (block) FreerNode{freer, freers};
  while (!freers.compare_exchange_weak(node->next, node)) {
  }
  return true;
}

void wex_SetMemFailureAction(int action) {
  WEX_TRACE(kTraceMalloc, "wex_SetMemFaultAction: to %d.\n", action);
  on_exhaustion = _wex_FaultActionToConsumer(action, FailureKind::kMemory);
}

void wex_SetMemFailureConsumer(wex_FailureConsumer consumer) {
  WEX_ASSERT(consumer, "SetMemFailureConsumer(NIL)");
  WEX_TRACE(kTraceMalloc, "wex_SetMemFailureConsumer: to %p.\n", reinterpret_cast<void*>(consumer));
  on_exhaustion = {consumer, false};
}
