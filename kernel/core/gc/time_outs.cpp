/*
 * Runs one timer for each collectible object that has no remote clients. _wex_TouchedObj sets or
 * clears it as clients come and go; when it fires, gcoInvoke looks at the object again and either
 * rearms the timer or lets its own temporary hold go.
 */
#include "core/gc/time_outs.h"

#include <algorithm>

#include "runtime/main_loop.h"
#include "runtime/trace.h"

namespace wex {
namespace {

void gcoInvoke(RemoteUse& use);
using TimeOuts = TimerRing<RemoteUse, kGcTimeOutAlarm, &wex_cmu, gcoInvoke>;

void ArmTimeOut(wex_Object& object) { TimeOuts::Set(object.remote_use, {EndOfTimeOut(object), 0}); }

// The noters expect wex_gcmu, which comes before the ring's mutex; a hold keeps the object meanwhile.
void gcoInvoke(RemoteUse& use) {
  wex_Object& object = *use.object;
  {
    const Lock lock(object.server->mutex.get());
    wex_DHolds(&object, 1);
  }
  // The hold must be taken before this line, since wex_cmu no longer protects the object after it.
  // On return the server is left first and wex_cmu is retaken last.
  const Unlock unlock(wex_cmu);
  const ServerLock lock(object.server, object.type);
  // A client may have arrived while the locks were changed, and then no timer is wanted. With
  // none, a lengthened time-out goes on: last use 1000 and 60 seconds fire at 1060, but if the
  // length is 300 by then, the timer is set for 1300.
  if (use.clients == 0) ResumeTimeOut(object);
  wex_DeltaHolds(&object, -1);
}

}  // namespace

int32_t EndOfTimeOut(const wex_Object& object) {
  // Added in 64 bits, so that a very long time-out ends at INT32_MAX instead of wrapping to a time
  // in the past.
  const int64_t end = int64_t{object.remote_use.last_use} + object.remote_use.time_out;
  return static_cast<int32_t>(std::clamp<int64_t>(end, 0, INT32_MAX));
}

bool ResumeTimeOut(wex_Object& object) {
  if (!TimeOutIsRunning(object)) return false;
  ArmTimeOut(object);
  return true;
}

void _wex_TouchedObj(wex_Object& object) {
  const char* server_id = object.server->id.get();
  const char* instance_handle = object.instance_handle.get();
  if (object.remote_use.clients == 0) {
    WEX_TRACE(kTraceGc, "_wex_TouchedObj(%s/%s):  no refs, beginning %d sec timeout\n", server_id,
              instance_handle, EndOfTimeOut(object) - wex_CoarseTime_Now());
    ArmTimeOut(object);
  } else {
    WEX_TRACE(kTraceGc, "_wex_TouchedObj(%s/%s):  has refs, cancelling timeout\n", server_id,
              instance_handle);
    TimeOuts::Clear(object.remote_use);
  }
  ReportInterest(object);
}

void _wex_StopGCingTrueObj(wex_Object& object) { TimeOuts::Clear(object.remote_use); }

void RestartTimeOut(wex_Object& object) {
  object.remote_use.last_use = wex_CoarseTime_Now();
  _wex_TouchedObj(object);
}

}  // namespace wex

using namespace wex;

// Returns the previous length. A timer already set is not moved; gcoInvoke picks up a longer time
// when it fires.
int32_t wex_SetObjectGCTimeout(wex_Object* object, int32_t seconds, wex_Error* err) {
  if (!object->server->is_true) return Raise(err, kBadParam, bad_param_minor::kNotTrueObject);
  if (!object->type->collectible) return Raise(err, kBadParam, bad_param_minor::kNotCollectible);
  Succeed(err);
  return object->remote_use.time_out.exchange(seconds);
}
