// The time for which a collectible true object outlives its last remote use. Everything here is called with
// the object's server entered, for whichever type: a reference may reach such an object under a static type
// that is not collectible, so the ring of time-outs is under wex_cmu rather than wex_gcmu.
#pragma once

#include <wex/time.h>

#include "core/objects/object.h"

namespace wex {

// As a coarse time.
int32_t EndOfTimeOut(const wex_Object& object);

inline bool TimeOutIsRunning(const wex_Object& object) { return wex_CoarseTime_Now() < EndOfTimeOut(object); }

// Whether the time-out is running; if so, sees to it that its end is noticed, though it was lengthened.
bool ResumeTimeOut(wex_Object& object);

// The object's clients or its last use have changed: starts or cancels its time-out, and tells the noters.
// An object that nobody wants any more goes when the time-out ends, never in this call.
void _wex_TouchedObj(wex_Object& object);

// The object is being destroyed.
void _wex_StopGCingTrueObj(wex_Object& object);

}  // namespace wex
