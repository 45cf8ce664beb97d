// Installing the lock and fork techniques, and the global mutexes and conditions that come with the first.
#include "runtime/lock_technique.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "runtime/lock.h"
#include "runtime/single_threaded.h"
#include "runtime/trace.h"

namespace wex {
namespace {

constexpr char kGlobalKind[] = "global ";

constinit single_threaded::Mutex built_in[] = {
    {{}, kGlobalKind, "debug"}, {{}, kGlobalKind, "otmu"},
    {{}, kGlobalKind, "cmu"},   {{}, kGlobalKind, "prmu"},
    {{}, kGlobalKind, "trmu"},  {{}, kGlobalKind, "gcmu"},
    {{}, kGlobalKind, "daimu"}, {{}, kGlobalKind, "CV timeout generic impl"}};

struct GlobalMutex {
  wex_Mutex** variable;
  const char* name;
};

constexpr GlobalMutex kGlobalMutexes[] = {
    {&wex_debugmu, "debugmu"}, {&wex_otmu, "otmu"}, {&wex_cmu, "cmu"},     {&wex_prmu, "prmu"},
    {&wex_trmu, "trmu"},       {&wex_gcmu, "gcmu"}, {&wex_daimu, "daimu"}, {&wex_cvtomu, "cvtomu"}};

// Set once a mutex or condition has been made, which ties the kernel to the technique that made it.
constinit std::atomic<bool> technique_settled = false;

constinit std::atomic<bool> fork_technique_set = false;
constinit std::atomic<wex_ForkTech> fork_technique = nullptr;

// Until the technique is settled the built-in mutexes are the only ones, so no count need be kept.
int BuiltInMutexesHeld() {
  return static_cast<int>(
      std::count_if(std::begin(built_in), std::end(built_in), [](const auto& mutex) { return mutex.held; }));
}

// Switches to the technique and to global mutexes of its making, or else changes nothing.
bool Install(const wex_LockTech& technique) {
  std::array<wex_Mutex*, std::size(kGlobalMutexes)> made = {};
  for (size_t i = 0; i < made.size(); ++i)
    made[i] = CreateMutex(technique, kGlobalKind, kGlobalMutexes[i].name);

  if (std::find(made.begin(), made.end(), nullptr) != made.end()) {
    for (wex_Mutex* mutex : made) {
      LocalError ignored;
      if (mutex) technique.lt_mdestroy(mutex, &ignored);
    }
    return false;
  }
  current_lock_technique = technique;
  for (size_t i = 0; i < made.size(); ++i) *kGlobalMutexes[i].variable = made[i];
  NoteLockTechnique();
  return true;
}

template <class Handle>
LockNames AskNames(void (*ask)(Handle*, const char**, const char**, wex_Error*), Handle* handle) {
  if (!ask) return {};
  LockNames names;
  LocalError outcome;
  ask(handle, &names.kind, &names.name, &outcome);
  return Ok(&outcome) ? LockNames{Printable(names.kind), Printable(names.name)} : LockNames{};
}

}  // namespace

constinit wex_LockTech current_lock_technique = single_threaded::kTechnique;

constinit wex_Condition* _wex_connHandoffBuffChg = nullptr;
constinit wex_Condition* _wex_connCountChg = nullptr;

bool LockTechniqueInstalled() { return wex_debugmu != &built_in[0]; }

LockNames NamesOf(wex_Mutex* mutex) { return AskNames(LockTechnique().lt_mnames, mutex); }

LockNames NamesOf(wex_Condition* condition) { return AskNames(LockTechnique().lt_cnames, condition); }

// Looks first, so that the threads that come by here share the flag's cache line.
void _wex_EndLockTechPhase() {
  if (!technique_settled.load(std::memory_order_relaxed)) technique_settled = true;
}

bool _wex_CanFork() { return fork_technique != nullptr; }

}  // namespace wex

using namespace wex;

constinit wex_Mutex* wex_debugmu = &built_in[0];
constinit wex_Mutex* wex_otmu = &built_in[1];
constinit wex_Mutex* wex_cmu = &built_in[2];
constinit wex_Mutex* wex_prmu = &built_in[3];
constinit wex_Mutex* wex_trmu = &built_in[4];
constinit wex_Mutex* wex_gcmu = &built_in[5];
constinit wex_Mutex* wex_daimu = &built_in[6];
constinit wex_Mutex* wex_cvtomu = &built_in[7];

wex_Mutex* wex_GetOTMutex() { return wex_otmu; }

void wex_SetLockTech(const wex_LockTech* technique, wex_Error* err) {
  _wex_InitDebugging();
  const bool settled = technique_settled;
  const int held = BuiltInMutexesHeld();
  WEX_TRACE(kTraceLock, "wex_RegisterLockTech (%p), ltPhase == %d, nIn == %d\n",
            static_cast<const void*>(technique), settled, held);
  if (settled || held > 0) {
    Raise(err, kBadParam, bad_param_minor::kTooLate);
  } else if (!Install(technique ? *technique : LockTechnique())) {
    Raise(err, kNoMemory);
  } else {
    _wex_EndLockTechPhase();
    _wex_connHandoffBuffChg = wex_CreateCondition(kGlobalKind, "conn handoff buff chg", err);
    if (Ok(err)) _wex_connCountChg = wex_CreateCondition(kGlobalKind, "conn count chg", err);
  }
}

wex_Boolean wex_SetForkTech(wex_ForkTech technique, wex_Error* err) {
  if (fork_technique_set.exchange(true)) return Raise(err, kInternal, internal_minor::kForkTechSet);
  fork_technique = technique;
  return Succeed(err);
}

wex_Boolean wex_Fork(void (*procedure)(void*), void* argument, wex_Error* err) {
  const wex_ForkTech start_thread = fork_technique;
  if (!WEX_CHECK(start_thread, err)) return false;
  Succeed(err);
  return start_thread(procedure, argument, err);
}
