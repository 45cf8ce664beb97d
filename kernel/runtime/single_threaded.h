// The lock technique of a program without threads: a mutex only records whether it is held.
#pragma once

#include "runtime/lock_technique.h"

namespace wex::single_threaded {

struct Mutex : wex_Mutex {
  // Both false, doing nothing, when the mutex is not as they require.
  bool LockUnlessHeld() { return !held && (held = true); }
  bool UnlockIfHeld() { return held && !(held = false); }

  const char* kind;
  const char* name;
  bool held = false;
  bool on_heap = false;  // and so are its texts
};

wex_Mutex* Create(const char* kind, const char* name);
void Names(wex_Mutex* handle, const char** kind, const char** name, wex_Error* err);
void Acquire(wex_Mutex* handle, wex_Error* err);
void Hold(wex_Mutex* handle, wex_Error* err);
void Release(wex_Mutex* handle, wex_Error* err);
void Destroy(wex_Mutex* handle, wex_Error* err);

inline constexpr wex_LockTech kTechnique = {
    .lt_timed_wait = false,
    .lt_mcreate = Create,
    .lt_mnames = Names,
    .lt_acquire = Acquire,
    .lt_hold = Hold,
    .lt_release = Release,
    .lt_mdestroy = Destroy,
};

}  // namespace wex::single_threaded
