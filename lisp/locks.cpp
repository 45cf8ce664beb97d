// The lock technique over the host's mutexes and conditions.
#include "blocks.h"
#include "fixnum.h"

namespace wex::lisp {
namespace {

struct HostLocks {
  wexfranz_LockCreator create_mutex;
  wexfranz_LockOperation acquire;
  wexfranz_LockOperation hold;
  wexfranz_LockOperation release;
  wexfranz_LockOperation destroy_mutex;
  wexfranz_LockCreator create_condition;
  wexfranz_LockOperation notify;
  wexfranz_LockOperation destroy_condition;
  wexfranz_ConditionWait wait;
};

constinit HostLocks host = {};

// What the kernel is handed as a mutex or as a condition.
struct LispLockRecord {
  intptr_t handle;
  Owned<char> kind;
  Owned<char> name;
};

LispLockRecord* RecordOf(void* lock) { return static_cast<LispLockRecord*>(lock); }

void* Create(wexfranz_LockCreator create, const char* kind, const char* name) {
  return MustCreate(LispLockRecord{SignedValue(create(kind, name)), Owned<char>(wexlisp_Strdup(kind)),
                                   Owned<char>(wexlisp_Strdup(name))});
}

bool GiveNames(void* lock, const char** kind, const char** name, wex_Error* err) {
  if (!lock || !kind || !name) return Raise(err, wex_ET_bad_param, kBadParamNull);
  *kind = RecordOf(lock)->kind.get();
  *name = RecordOf(lock)->name.get();
  return Succeed(err);
}

void Apply(wexfranz_LockOperation operation, void* lock, wex_Error* err) {
  operation(RecordOf(lock)->handle);
  Succeed(err);
}

void Destroy(wexfranz_LockOperation destroy, void* lock, wex_Error* err) {
  Apply(destroy, lock, err);
  std::destroy_at(RecordOf(lock));
  wex_free(lock);
}

wex_Mutex* franz_mcreate(const char* kind, const char* name) {
  return static_cast<wex_Mutex*>(Create(host.create_mutex, kind, name));
}

void franz_muncons(wex_Mutex* mutex, const char** kind, const char** name, wex_Error* err) {
  GiveNames(mutex, kind, name, err);
}

void franz_acquire(wex_Mutex* mutex, wex_Error* err) { Apply(host.acquire, mutex, err); }
void franz_hold(wex_Mutex* mutex, wex_Error* err) { Apply(host.hold, mutex, err); }
void franz_release(wex_Mutex* mutex, wex_Error* err) { Apply(host.release, mutex, err); }
void franz_mdestroy(wex_Mutex* mutex, wex_Error* err) { Destroy(host.destroy_mutex, mutex, err); }

wex_Condition* franz_ccreate(const char* kind, const char* name) {
  return static_cast<wex_Condition*>(Create(host.create_condition, kind, name));
}

void franz_cuncons(wex_Condition* condition, const char** kind, const char** name, wex_Error* err) {
  GiveNames(condition, kind, name, err);
}

void franz_notify(wex_Condition* condition, wex_Error* err) { Apply(host.notify, condition, err); }
void franz_cdestroy(wex_Condition* condition, wex_Error* err) {
  Destroy(host.destroy_condition, condition, err);
}

void franz_cwait(wex_Condition* condition, wex_Mutex* m, wex_Mutex* m2, const wex_FineTime* limit,
                 wex_Error* err) {
  _wex_FullAssert(limit == nullptr,
                  "generic code violates contract wrt CV timeouts in wex-franz-skin:franz_cwait", __FILE__,
                  __LINE__);
  host.wait(RecordOf(condition)->handle, RecordOf(m)->handle, RecordOf(m2)->handle);
  Succeed(err);
}

constexpr wex_LockTech franz_lock_tech = {
    .lt_timed_wait = false,  // the kernel times its waits with an alarm
    .lt_mcreate = franz_mcreate,
    .lt_mnames = franz_muncons,
    .lt_acquire = franz_acquire,
    .lt_hold = franz_hold,
    .lt_release = franz_release,
    .lt_mdestroy = franz_mdestroy,
    .lt_ccreate = franz_ccreate,
    .lt_cnames = franz_cuncons,
    .lt_notify = franz_notify,
    .lt_cdestroy = franz_cdestroy,
    .lt_wait = franz_cwait,
};

}  // namespace
}  // namespace wex::lisp

using namespace wex::lisp;

void wexfranz_SetLockTech(wexfranz_LockCreator create_mutex, wexfranz_LockOperation acquire,
                          wexfranz_LockOperation hold, wexfranz_LockOperation release,
                          wexfranz_LockOperation destroy_mutex, wexfranz_LockCreator create_condition,
                          wexfranz_LockOperation notify, wexfranz_LockOperation destroy_condition,
                          wexfranz_ConditionWait wait, wex_Error* err) {
  host = {create_mutex, acquire,           hold, release, destroy_mutex, create_condition,
          notify,       destroy_condition, wait};
  wex_SetLockTech(&franz_lock_tech, err);
}
