// The installed lock technique, for the code that stands directly on it.
#pragma once

#include <wex/locks.h>

// A technique inside the kernel derives its records from the handles.
struct wex_Mutex {};
struct wex_Condition {};

namespace wex {

// A copy of the runtime's record. It changes only at start-up, before there is a second thread.
extern constinit wex_LockTech current_lock_technique;
inline const wex_LockTech& LockTechnique() { return current_lock_technique; }

// Whatever depends on which technique serves learns it again.
void NoteLockTechnique();

// False as long as the global mutexes are the built-in ones.
bool LockTechniqueInstalled();

// The two texts of a mutex or condition, for traces.
struct LockNames {
  const char* kind = "?";
  const char* name = "?";
};
LockNames NamesOf(wex_Mutex* mutex);
LockNames NamesOf(wex_Condition* condition);  // the technique's own handle

// wex_CreateMutex under a technique that need not be installed yet.
wex_Mutex* CreateMutex(const wex_LockTech& technique, const char* kind, const char* name);

}  // namespace wex
