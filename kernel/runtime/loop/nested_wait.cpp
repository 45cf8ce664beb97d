#include "runtime/loop/nested_wait.h"

#include <algorithm>

#include "runtime/memory.h"
#include "runtime/trace.h"

namespace wex {
namespace {

enum Outcome : int { kNotReady, kReady, kUndecided };

struct Chain;

// One waiting call, on its stack.
struct NestedWait : wex_MXAEntry {
  Chain& chain;
  NestedWait* cooler;  // the wait for the same source that this one runs inside
  wex_Boolean stop = false;
  Outcome outcome = kUndecided;
};

// The waits for one source, on the stack of the outermost. They share one registration with the loop.
struct Chain {
  Chain* outer;
  Source source;
  NestedWait* hottest = nullptr;
  bool registered = false;
  bool finished = false;  // the descriptor was closed, so its number no longer stands for this chain
  // Where the loop lets it, the chain's registration takes the place of the source's own, which stays out of
  // the table until the chain gives the place back. Between the chain's waits the place holds a quiet
  // handler.
  std::optional<Handler> displaced;
};

struct Aside {
  Source source;
  Handler handler;
};

constinit Chain* innermost_chain = nullptr;
// One list for all chains keeps its capacity, so that waits stop allocating after the first.
constinit Lazy<List<Aside>> asides;

Chain* FindChain(Source source) {
  Chain* chain = innermost_chain;
  while (chain && (chain->finished || chain->source != source)) chain = chain->outer;
  return chain;
}

void OnReady(int fd, void* chain);
void OnQuiet(int fd, void* chain);
Handler Ready(Chain& chain) { return {OnReady, &chain}; }
Handler Quiet(Chain& chain) { return {OnQuiet, &chain}; }

// From here on the chain's registration comes and goes as a registration of its own, and the handler whose
// place it had is set aside, before any that were set aside later.
void GiveUpPlace(Chain& chain) {
  if (!chain.displaced) return;
  asides->insert(asides->begin(), {chain.source, *std::exchange(chain.displaced, std::nullopt)});
  if (!chain.registered) UnregisterFromLoop(chain.source);
}

void Deregister(Chain& chain) {
  if (!std::exchange(chain.registered, false)) return;
  if (!chain.displaced) {
    UnregisterFromLoop(chain.source);
  } else if (!ReplaceInPlace(chain.source, Ready(chain), Quiet(chain))) {
    GiveUpPlace(chain);
  }
}

bool Register(Chain& chain) {
  if (chain.displaced && !ReplaceInPlace(chain.source, Quiet(chain), Ready(chain))) GiveUpPlace(chain);
  chain.registered = chain.displaced || RegisterWithLoop(chain.source, Ready(chain));
  return chain.registered;
}

// The chain's end puts the source's own handler back where it was.
void Restore(Chain& chain) {
  if (chain.displaced && !ReplaceInPlace(chain.source, Quiet(chain), *chain.displaced)) GiveUpPlace(chain);
  chain.displaced.reset();
}

// The outer waits learn nothing, since the innermost will have used up the event; they look again.
void EndWaits(Chain& chain, Outcome outcome) {
  for (NestedWait* wait = chain.hottest; wait; wait = wait->cooler) {
    wait->outcome = wait == chain.hottest && !wait->stop ? outcome : kNotReady;
    wex_ExitMainLoop(&wait->stop);
  }
  Deregister(chain);
}

void OnReady(int /*fd*/, void* chain) { EndWaits(*static_cast<Chain*>(chain), kReady); }
// Input while none of the chain's waits runs is for the next of them to find.
void OnQuiet(int /*fd*/, void* chain) { GiveUpPlace(*static_cast<Chain*>(chain)); }
void OnTimeOut(NestedWait& wait) { EndWaits(wait.chain, kNotReady); }

using TimeLimits = TimerRing<NestedWait, kNestedWaitAlarm, nullptr, OnTimeOut>;

void TraceChains() {
  for (const Chain* chain = innermost_chain; chain; chain = chain->outer) {
    wex_DebugPrintfIntro("(WEX):  wait(%d,%d):", chain->source.fd, chain->source.direction == kInput);
    for (const NestedWait* wait = chain->hottest; wait; wait = wait->cooler) {
      wex_DebugPrintfCont(" *%p=%u, %d", &wait->stop, wait->stop, wait->outcome);
    }
    wex_DebugPrintfFin("\n");
  }
}

// False when the loop refuses the source.
bool WaitInChain(Chain& chain, bool* ready, const wex_FineTime* limit) {
  if (!chain.registered && !Register(chain)) return false;

  NestedWait wait = {{}, chain, chain.hottest};
  chain.hottest = &wait;
  if (Tracing(kTraceMainLoop)) TraceChains();
  if (limit) TimeLimits::Set(wait, *limit);
  wex_RunMainLoop(&wait.stop);
  if (limit) TimeLimits::Clear(wait);
  WEX_ASSERT(chain.hottest == &wait, "IOWait: pop old");
  chain.hottest = wait.cooler;
  *ready = wait.outcome == kReady;
  return true;
}

// False when the loop refuses one of them.
bool PutHandlersBack(Source source) {
  bool accepted = true;
  while (const auto handler = TakeSetAside(source)) accepted &= RegisterWithLoop(source, *handler);
  return accepted;
}

// Out of line, so that a wait that ends in its first turn does not pay for a chain's frame.
[[gnu::noinline]] bool WaitInNewChain(Source source, bool* ready, const wex_FineTime* limit,
                                      Readiness readiness = Readiness::kForget) {
  Chain chain = {innermost_chain, source};
  chain.displaced = TakeOverInPlace(source, Ready(chain), readiness);
  chain.registered = chain.displaced.has_value();
  if (!chain.displaced) {
    while (const auto handler = UnregisterFromLoop(source)) SetAside(source, *handler);
  }
  innermost_chain = &chain;
  const bool waited = WaitInChain(chain, ready, limit);
  WEX_ASSERT(innermost_chain == &chain, "IOWait: pop new");
  innermost_chain = chain.outer;
  Deregister(chain);  // in case an installed loop returned without being told to
  Restore(chain);
  return PutHandlersBack(source) && waited;
}

}  // namespace

bool WaitInNestedLoop(Source source, bool* ready, const wex_FineTime* limit, wex_Error* err) {
  Chain* chain = FindChain(source);
  // Most waits end in the first turn of their run, which needs no chain while nothing else is to be served.
  // Where it does, the run goes on from that turn, and so must see what the turn found.
  const FirstTurn first = chain || limit ? FirstTurn::kNotTaken : TakeFirstTurnInPlace(source);
  if (first == FirstTurn::kReady) {
    *ready = true;
    return Succeed(err);
  }
  const Readiness readiness = first == FirstTurn::kWaited ? Readiness::kKeep : Readiness::kForget;
  if (chain ? WaitInChain(*chain, ready, limit) : WaitInNewChain(source, ready, limit, readiness)) {
    return Succeed(err);
  }
  *ready = false;
  return Raise(err, kInternal, internal_minor::kErrno);
}

void InterruptNestedWaits(int fd) {
  for (const Direction direction : {kInput, kOutput}) {
    Chain* chain = FindChain({fd, direction});
    if (chain && chain->registered) EndWaits(*chain, kNotReady);
  }
}

bool FinishNestedWaits(Source source) {
  Chain* chain = FindChain(source);
  if (!chain) return false;
  GiveUpPlace(*chain);
  if (chain->registered) EndWaits(*chain, kReady);
  chain->finished = true;
  std::erase_if(*asides, [&](const Aside& aside) { return aside.source == source; });
  return true;
}

bool IsAwaited(Source source) { return FindChain(source) != nullptr; }

void SetAside(Source source, Handler handler) { asides->push_back({source, handler}); }

std::optional<Handler> TakeSetAside(Source source) {
  if (Chain* chain = FindChain(source)) GiveUpPlace(*chain);
  const auto found = std::ranges::find(*asides, source, &Aside::source);
  if (found == asides->end()) return std::nullopt;
  const Handler handler = found->handler;
  asides->erase(found);
  return handler;
}

}  // namespace wex
