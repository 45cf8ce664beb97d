// How long an object lives: while a language has an object of its own for it, or the kernel is interested.
#include <algorithm>
#include <array>

#include "core/gc/registration.h"
#include "core/gc/time_outs.h"
#include "core/objects/languages.h"
#include "core/objects/object.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// Either trace flag brings these lines out; plain deletion is traced under kTraceObject alone.
constexpr uint32_t kTraceLife = kTraceObject | kTraceGc;

constinit std::array<wex_Noter, WEX_MAX_LANGUAGES> noters = {};  // under wex_cmu

// Local wants only: a hold or a filled language slot. Peers' use of a true object is tested apart,
// by IsKeptForPeers.
bool IsWantedLocally(const wex_Object& object) { return object.holds > 0 || HasLanguageObject(object); }

// Tells a collectible surrogate's server whether this process wants the object, until what the server knows
// is so. The server is left during each call.
bool SettleRegistration(wex_Object& surrogate, wex_Error* err) {
  const char* server_id = surrogate.server->id.get();
  const char* instance_handle = surrogate.instance_handle.get();
  Registration& state = surrogate.registration;
  state.notifying = true;
  // The wish is computed afresh after each call, because holds and language slots can change while
  // the server is left. If a language object is cleared during a registering call, `registered`
  // becomes true, the test then finds false != true, and a second round unregisters. The loop ends
  // when both agree or a call fails.
  while (Ok(err) && IsWantedLocally(surrogate) != state.registered) {
    const bool wanted = !state.registered;
    WEX_TRACE(kTraceLife, "IUpdate:  notifying object %s/%s (%p), should=%d.\n", server_id, instance_handle,
              &surrogate, wanted);
    {
      const ServerUnlock unlock(surrogate.server);
      (wanted ? _wex_RegisterGCInterest : _wex_UnregisterGCInterest)(surrogate, err);
    }
    // A failed call leaves `registered` as it was, so a later update finds the same mismatch and
    // tries once more.
    if (Ok(err)) state.registered = wanted;
    WEX_TRACE(kTraceLife, "IUpdate:  done notifying object %s/%s (%p), result=%s.\n", server_id,
              instance_handle, &surrogate, ErrorName(err));
  }
  state.notifying = false;
  return Ok(err);
}

// Reached once nothing local wants a collectible true object. Registered clients keep it without
// regard to time; with none, it stays only while ResumeTimeOut reports a time-out still to run.
bool IsKeptForPeers(wex_Object& object) {
  const char* server_id = object.server->id.get();
  const char* instance_handle = object.instance_handle.get();
  if (object.remote_use.clients > 0) {
    WEX_TRACE(kTraceLife, "IUpdate:  Collectibe object %s/%s (%p) preserved by remote references.\n",
              server_id, instance_handle, &object);
    return true;
  }
  if (!ResumeTimeOut(object)) return false;
  WEX_TRACE(kTraceLife, "IUpdate:  For collectible object %s/%s (%p), now=%d, timeout=%d.\n", server_id,
            instance_handle, &object, wex_CoarseTime_Now(), EndOfTimeOut(object));
  return true;
}

// Unlinks the object and frees it, so neither `object` nor its handle may be used after this
// returns.
void DestroyObject(wex_Object& object) {
  wex_Server& server = *object.server;
  wex_HoldMutex(wex_cmu);
  wex_HoldMutex(server.mutex.get());
  // The census is taken before the removal, which is why the trace prints the object count as
  // "%d-1".
  if (Tracing(kTraceObject)) {
    const ServerCensus census = CensusOf(server);
    wex_DebugPrintf(
        "DestroyObject (server=%p \"%s\", obj=%p \"%s\");\n"
        "\tserver's ports=%s %s %s, conns=%s %s, objs:=%d-1, LSSes=%d.\n",
        &server, server.id.get(), &object, object.instance_handle.get(), census.ports, census.local_port,
        census.closed_ports, census.connections, census.closed_connections, census.objects,
        census.language_data);
  }
  // Garbage collection lets go first, since its entry, `remote_use`, lies inside the record that
  // the next line frees.
  if (object.collected_here()) _wex_StopGCingTrueObj(object);
  // The returned owner is dropped at once, and that is what destroys the record.
  _wex_RemoveObjectFromServer(object);
}

// Acts on a change in who wants the object, which may be gone afterwards. Only GcRegFailed can come of it.
bool IUpdate(wex_Object& object, wex_Error* err) {
  Succeed(err);
  // This early return also keeps the object alive during the call: a nested update cannot reach
  // DestroyObject while SettleRegistration still uses the record with the server left.
  if (object.registration.notifying) {
    // The loop that is running looks again after its call.
    WEX_TRACE(kTraceLife, "IUpdate:  called while notifying object %s/%s (%p).\n", object.server->id.get(),
              object.instance_handle.get(), &object);
    return true;
  }
  // A surrogate must settle with its server before it may go. If that fails the object stays in
  // its table, even when nobody here wants it, so that the registration can still be put right.
  if (object.type->collectible && !object.server->is_true && !SettleRegistration(object, err)) return false;
  if (IsWantedLocally(object) || (object.collected_here() && IsKeptForPeers(object))) return true;

  WEX_TRACE(kTraceObject, "IUpdate:  deleting uninteresting object %s/%s (%p).\n", object.server->id.get(),
            object.instance_handle.get(), &object);
  DestroyObject(object);
  return true;
}

// A collector that cannot be told of the hold is no reason to do without it: the next update tries again.
void ChangeHoldsRegardless(wex_Object* object, int32_t delta) {
  wex_Error err = wex_DeltaHolds(object, delta);
  Forgive(&err);
}

}  // namespace

// The slots are indexed by language, and one filled slot is enough.
bool HasLanguageObject(const wex_Object& object) {
  return std::ranges::any_of(object.language_objects, [](void* lso) { return lso != nullptr; });
}

// Calls the noters only when the answer differs from the one last stored. A noter that returns
// false gives up its language object, so its slot is emptied here; destroying the object is left
// to a later IUpdate.
void ReportInterest(wex_Object& object) {
  const bool interested = wex_VeryInterested(&object);
  if (std::exchange(object.interested, interested) == interested) return;
  for (wex_LanguageIndex language = 0; language < WEX_MAX_LANGUAGES; ++language) {
    if (!noters[language] || noters[language](&object, interested)) continue;
    WEX_TRACE(kTraceObject, "wex_ObjectNoter(obj=%p \"%s\" in \"%s\", lang=%s) clears LSO.\n", &object,
              object.instance_handle.get(), object.server->id.get(), LanguageName(language));
    object.language_objects[language] = nullptr;
  }
}

HeldObject::HeldObject(wex_Object* object, const wex_Class* entered_for) : object_(object) {
  if (!object_) return;
  // Adopts the entry the caller already has, so the server is left when the constructor ends,
  // after the hold is in place.
  const ServerLock lock(object_->server, entered_for, ServerLock::kEntered);
  ChangeHoldsRegardless(object_, 1);
}

HeldObject::~HeldObject() {
  if (!object_) return;
  // Server and type are read from the object before the hold is given back, since that may destroy
  // it.
  const ServerLock lock(object_->server, object_->type);
  ChangeHoldsRegardless(object_, -1);
}

}  // namespace wex

using namespace wex;

void wex_SetNoter(wex_Noter noter, wex_LanguageIndex language) {
  WEX_ASSERT(noter, "SetNoter: given NIL noter");
  WEX_ASSERT(IsLanguage(language), "SetNoter: unknown language specified");
  const Lock lock(wex_cmu);
  // A language gets one noter for good; an empty slot means that language is not told.
  WEX_ASSERT(!noters[language], "SetNoter: already set");
  noters[language] = noter;
}

// For a surrogate the answer is true only during a registering call (notifying, not yet
// registered). During an unregistering call `registered` is still true, so the answer is false.
wex_Boolean wex_VeryInterested(const wex_Object* object) {
  if (object->holds > 0) return true;
  if (object->collected_here()) return object->remote_use.clients > 0 || TimeOutIsRunning(*object);
  return object->registration.notifying && !object->registration.registered;
}

wex_Error wex_ObjectNoter(wex_Object* object) {
  // Reporting comes first because IUpdate may destroy the object, and because a noter's answer can
  // decide its fate: when the last hold goes and the one noter returns false, the slot is cleared
  // and IUpdate then finds nothing local left.
  ReportInterest(*object);
  wex_Error err = {};
  IUpdate(*object, &err);
  return err;
}

// Changes the count alone: no noter is told and nothing is destroyed, even at zero. wex_DeltaHolds
// adds that step.
void wex_DHolds(wex_Object* object, int32_t delta) {
  object->holds += delta;
  WEX_ASSERT(object->holds >= 0, "holds on object goes negative");
}

wex_Error wex_DeltaHolds(wex_Object* object, int32_t delta) {
  wex_DHolds(object, delta);
  return wex_ObjectNoter(object);
}

// Only a surrogate's server is ever left here, and its entry is the same for every type.
wex_Boolean wex_RegisterLSO(wex_Object* object, wex_Class* /*static_type*/, void* lso,
                            wex_LanguageIndex language, wex_Error* err) {
  WEX_ASSERT(IsLanguage(language), "wex_SetLSO: unknown language passed");
  // A null `lso` takes the language's object away, after which the update may delete the object.
  // On failure the slot keeps its new value.
  object->language_objects[language] = lso;
  WEX_TRACE(kTraceObject, "WEX(SetLSO(obj=%p \"%s\" in %p \"%s\", lang=%s, lso:=%p)).\n", object,
            object->instance_handle.get(), object->server, object->server->id.get(), LanguageName(language),
            lso);
  return IUpdate(*object, err);
}

void wex_SetLSO(wex_Object* object, wex_Class* static_type, void* lso, wex_LanguageIndex language) {
  LocalError err;
  const bool updated = wex_RegisterLSO(object, static_type, lso, language, &err);
  // Failure is tolerated only when clearing: the object then merely stays registered and in its
  // table. A new language object without a registration could outlive the server's object, so that
  // stops the program.
  WEX_ASSERT(updated || !lso, "Couldn't register GC interest in collectible instance (in wex_SetLSO)");
}

void wex_RegisterLanguageSpecificObject(wex_Object* object, void* lso, wex_LanguageIndex language) {
  wex_SetLSO(object, object->type, lso, language);
}
