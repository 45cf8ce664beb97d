#include "runtime/single_threaded.h"

#include "runtime/text.h"

namespace wex::single_threaded {
namespace {

Mutex* Present(wex_Mutex* handle, wex_Error* err) {
  if (!handle) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  Succeed(err);
  return static_cast<Mutex*>(handle);
}

// The mutex, provided that it is `held` as the operation requires.
Mutex* InState(wex_Mutex* handle, bool held, wex_Error* err) {
  Mutex* mutex = Present(handle, err);
  if (mutex && mutex->held != held) return Raise(err, kBadLocks);
  return mutex;
}

}  // namespace

wex_Mutex* Create(const char* kind, const char* name) {
  OwnedString kind_copy(_wex_Strdup(kind));
  OwnedString name_copy(_wex_Strdup(name));
  if ((kind && !kind_copy) || (name && !name_copy)) return nullptr;
  void* block = wex_full_malloc(sizeof(Mutex), __FILE__, __LINE__);
  if (!block) return nullptr;
  return new (block) Mutex{{}, kind_copy.release(), name_copy.release(), false, true};
}

void Names(wex_Mutex* handle, const char** kind, const char** name, wex_Error* err) {
  if (const Mutex* mutex = Present(handle, err)) {
    *kind = mutex->kind;
    *name = mutex->name;
  }
}

void Acquire(wex_Mutex* handle, wex_Error* err) {
  Mutex* mutex = Present(handle, err);
  if (mutex && !mutex->LockUnlessHeld()) Raise(err, kBadLocks);
}

void Hold(wex_Mutex* handle, wex_Error* err) { InState(handle, true, err); }

void Release(wex_Mutex* handle, wex_Error* err) {
  Mutex* mutex = Present(handle, err);
  if (mutex && !mutex->UnlockIfHeld()) Raise(err, kBadLocks);
}

void Destroy(wex_Mutex* handle, wex_Error* err) {
  Mutex* mutex = InState(handle, false, err);
  if (!mutex || !mutex->on_heap) return;
  Free(mutex->kind);
  Free(mutex->name);
  Delete(mutex);
}

}  // namespace wex::single_threaded
