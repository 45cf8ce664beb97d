// The object record and its place in a server; making true objects and finding them.
#include "core/objects/object.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/objects/languages.h"
#include "core/objects/singletons.h"
#include "runtime/trace.h"

namespace wex {
namespace {

constexpr uint32_t kMajorVersion = 2;
constexpr uint32_t kMinorVersion = 0;
constexpr const char* kTypeUidVersion = "v2";

// A null text counts as success and leaves `copy` alone; false means that a given text could not
// be copied.
bool CopyIfGiven(OwnedString& copy, const char* text, wex_Error* err) {
  if (text) copy = CopyString(text, err);
  return !text || copy;
}

wex_Object* KnownObject(const wex_Server& server, std::string_view instance_handle) {
  return server.objects.Find(instance_handle);
}

// The language may make the object during this call, so the table is searched again afterwards.
// The result must be null or the very object the table holds under this handle. Anything else is
// fatal, with a message first if the handles differ.
wex_Object* AskLanguageForObject(wex_Server& server, const char* instance_handle) {
  wex_Object* object = server.language_objects->ot_object_of_ih(server.language_objects, instance_handle);
  if (!object || object == KnownObject(server, instance_handle)) return object;
  if (std::strcmp(object->instance_handle.get(), instance_handle) != 0) {
    wex_DebugPrintf(
        "_wex_FindObjectInServer(ih=\"%s\", s=\"%s\"): Error -- the object returned from the object table "
        "does not have the specified instance handle!\n",
        instance_handle, server.id.get());
  }
  Fatal("_wex_FindObjectInServer: obj tab returned uninterned object");
}

bool AdmitsTrueObject(const wex_Server& server, const char* instance_handle, const wex_Class* type) {
  if (server.closing) {
    WEX_TRACE(kTraceObject, "wex_CreateTrueObject: invoked on closing server %s.\n", server.id.get());
    return false;
  }
  // The check fills in `rival` when it refuses, and the trace below relies on that.
  if (const wex_Object* rival = nullptr; !_wex_CanCreateSingleton(server, type, rival)) {
    WEX_TRACE(
        kTraceObject,
        "wex_CreateTrueObject: can't create another singleton object %s of type %s in server %s because "
        "%s already exists.\n",
        instance_handle, type->name, server.id.get(), rival->instance_handle.get());
    return false;
  }
  return true;
}

}  // namespace

Owned<wex_Object> _wex_CreateObjectRecord(const char* instance_handle, wex_Server* server, wex_Class* type,
                                          const char* type_id, const char* reference, wex_Error* err) {
  // One block for the record and its handle, which most often fits in what the allocator would round the
  // record up to anyway.
  const auto length = static_cast<uint32_t>(std::strlen(instance_handle));
  // The extra byte is for the NUL: a handle "abc" has length 3 and takes 4 bytes right after the
  // record, while `handle_length` stays 3.
  void* block = wex_full_must_malloc(sizeof(wex_Object) + length + 1, __FILE__, __LINE__);
  char* handle = static_cast<char*>(block) + sizeof(wex_Object);
  std::memcpy(handle, instance_handle, length + 1);
  Owned<wex_Object> object(new (block)
                               wex_Object{.instance_handle = HandleText(handle), .handle_length = length});
  object->server = server;
  object->type = type;
  object->remote_use.object = object.get();
  // If the first copy fails the second is not tried. Null is then returned with `err` set, and the
  // unfinished record goes with its owner.
  const bool copied = CopyIfGiven(object->type_id, type_id, err) && CopyIfGiven(object->sbh, reference, err);
  return copied ? std::move(object) : nullptr;
}

// Ownership passes to the server's table here; the pointer returned is only borrowed.
// _wex_RemoveObjectFromServer turns it back into an owner.
wex_Object* AddObjectToServer(Owned<wex_Object> object) {
  object->server->objects.Add(*object);
  _wex_AddSingleton(*object);
  return object.release();
}

Owned<wex_Object> _wex_RemoveObjectFromServer(wex_Object& object) {
  object.server->objects.Remove(object);
  // The look-ups read `last_found` without consulting the table, so it must never point to an
  // object that has left it.
  if (object.server->last_found == &object) object.server->last_found = nullptr;
  ++object.server->removals;
  _wex_RemoveSingletons(object);
  // Comes after the removal, so that connections are judged by the objects that remain.
  CloseUnneededConnections(*object.server);
  return Owned<wex_Object>(&object);
}

// Requests come in runs to one object, so the one found last is looked at before the table.
wex_Object* _wex_FindObjectInServer(const char* instance_handle, wex_Server* server) {
  wex_Object* object = server->last_found;
  if (object && std::strcmp(object->instance_handle.get(), instance_handle) == 0) return object;
  object = KnownObject(*server, instance_handle);
  if (!object && server->language_objects) object = AskLanguageForObject(*server, instance_handle);
  // Only a hit is remembered, so a miss leaves the earlier object in place. Objects that come from
  // a language have been checked against the table, which keeps `last_found` to objects that are
  // in it.
  if (object) server->last_found = object;
  return object;
}

namespace {

// The rest of a look-up, in the server entered by `lock`: what `instance_handle` found, or null. Inline,
// since every request's target passes here.
[[gnu::always_inline]] inline wex_Object* Discriminant(ServerLock& lock, wex_Object* object,
                                                       const char* instance_handle, wex_Class* static_type,
                                                       wex_Error* err, const char* subject) {
  constexpr uint32_t kFlags = kTraceObject | kTraceIncoming;
  const wex_Server* server = lock.server();
  // Both failures return without releasing `lock`, so the server is left when its owner goes out
  // of scope. Only HandOver, on success, passes the entry to the caller.
  if (!object) {
    WEX_TRACE(kFlags, "%s %s not found in server <%s>.\n", subject, instance_handle, server->id.get());
    return Raise(err, kInvObjref, inv_objref_minor::kNoSuchObject);
  }
  // A server's objects are most often called through their own type.
  if (object->type != static_type && !wex_IsSubObjectType(object->type, static_type)) {
    WEX_TRACE(kFlags,
              "_wex_InputObjectID: Existing object %s/%s has type %s (%s), not a subtype of %s (%s).\n",
              server->id.get(), instance_handle, object->type->name, object->type->unique_id,
              static_type->name, static_type->unique_id);
    return Raise(err, kInvObjref, inv_objref_minor::kWrongType);
  }
  return HandOver(lock, object, err);
}

wex_Object* FindEntered(ServerLock& lock, const char* instance_handle, wex_Class* static_type, wex_Error* err,
                        const char* subject) {
  wex_Server* server = lock.server();
  // Tested before the look-up, so that a closed server's language table is not asked for an
  // object. `instance_handle` must end in a NUL here.
  if (server->closed()) {
    WEX_TRACE(kTraceObject | kTraceIncoming, "%s %s is in closed server <%s>.\n", subject, instance_handle,
              server->id.get());
    return Raise(err, kInvObjref, inv_objref_minor::kServerClosed);
  }
  return Discriminant(lock, _wex_FindObjectInServer(instance_handle, server), instance_handle, static_type,
                      err, subject);
}

}  // namespace

wex_Object* FindDiscriminant(wex_Server* server, const char* instance_handle, wex_Class* static_type,
                             wex_Error* err, const char* subject) {
  ServerLock lock(server, static_type);
  return FindEntered(lock, instance_handle, static_type, err, subject);
}

// A handle with a NUL in it never has the length of an object's, so the table has the last word on it.
wex_Object* FindReceivedDiscriminantSlowly(ServerLock lock, std::string_view received, wex_Class* static_type,
                                           wex_Error* err, const char* subject) {
  wex_Server* server = lock.server();
  // The object found last is in the table, so its server is not closed.
  wex_Object* last = server->last_found;
  // The inline path may have turned this object down only because its type differs from
  // `static_type`, as a subtype does. Discriminant therefore tests the type again before handing
  // it over.
  if (last && IsHandleOf(*last, received))
    return Discriminant(lock, last, last->instance_handle.get(), static_type, err, subject);
  // Longer handles are used where they lie, since their sender's text must be followed by a NUL.
  if (received.size() > kShortHandle) return FindEntered(lock, received.data(), static_type, err, subject);
  // A short handle may have no NUL after it, so it is copied and given one; 127 bytes and the NUL
  // just fill the 128. If the four bytes "ab", NUL, "c" arrive, the search is for "ab".
  std::array<char, kShortHandle + 1> instance_handle;
  *std::ranges::copy(received, instance_handle.begin()).out = '\0';
  return FindEntered(lock, instance_handle.data(), static_type, err, subject);
}

}  // namespace wex

using namespace wex;

// Returns the object already known under this handle if its type is exactly `type`; a subtype does
// not count. In that case `lso` is ignored and the object keeps the language object it has. Null
// stands for every refusal: no server, a surrogate server, a different type, a closing server, a
// rival singleton or a failed copy.
wex_Object* wex_FindOrCreateTrueObject(const char* instance_handle, wex_Server* server, wex_Class* type,
                                       void* lso) {
  if (!server) return nullptr;
  wex_HoldMutex(server->mutex.get());
  WEX_ASSERT(instance_handle, "CreateTrueObject: ih==NIL");
  WEX_ASSERT(lso, "CreateTrueObject: lspo==NIL");
  WEX_ASSERT(type, "CreateTrueObject: class==NIL");
  if (!server->is_true) return nullptr;

  if (wex_Object* existing = KnownObject(*server, instance_handle)) {
    if (existing->type == type) return existing;
    WEX_TRACE(kTraceObject, "FindOrCreateTrueObject: type of %s/%s is %s, not %s\n", server->id.get(),
              instance_handle, existing->type->name, type->name);
    return nullptr;
  }
  if (!AdmitsTrueObject(*server, instance_handle, type)) return nullptr;

  LocalError err;
  Owned<wex_Object> object = _wex_CreateObjectRecord(instance_handle, server, type, nullptr, nullptr, &err);
  if (!object) return nullptr;
  // The slot is filled directly, before the object is in the table, so that it is never found
  // there without its language object. There is no registration to settle, as the server is a true
  // one.
  object->language_objects[server->true_language] = lso;
  return AddObjectToServer(std::move(object));
}

wex_Object* wex_FindObject(const char* server_id, const char* instance_handle) {
  LocalError err;
  // An unknown server is not created, and the error is kept local, so the caller sees only null.
  ServerLock lock = _wex_FindServer(server_id, /*create=*/false, {}, wex_rootClass, &err);
  wex_Object* object = lock ? _wex_FindObjectInServer(instance_handle, lock.server()) : nullptr;
  // On success the server stays entered for wex_rootClass, and the caller must leave it. On a miss
  // the lock leaves it here.
  if (object) lock.Release();
  return object;
}

wex_Class* wex_ClassOfObject(const wex_Object* object) { return object ? object->type : nullptr; }
wex_Server* wex_ServerOfObject(const wex_Object* object) { return object ? object->server : nullptr; }
// The text lies in the object's own block, so the pointer is good only as long as the object.
const char* wex_IhOfObject(const wex_Object* object) {
  return object ? object->instance_handle.get() : nullptr;
}

wex_Boolean wex_TrueInstanceP(const wex_Object* object) { return object && object->server->is_true; }

wex_Boolean wex_InstanceTrueForLangP(const wex_Object* object, wex_LanguageIndex language) {
  return wex_TrueInstanceP(object) && object->server->true_language == language;
}

// A type's id lasts for ever, so a true object, or one whose reference named no type, needs no copy of it.
const char* wex_MstidOfObject(wex_Object* object) {
  if (!object) return nullptr;
  // A copied `type_id` goes with the object, unlike the type's own id.
  return object->type_id ? object->type_id.get() : object->type->unique_id;
}

// Null means either no object or an empty slot for that language. The caller must hold the
// server's mutex, as the slots change under it.
void* wex_GetLanguageSpecificObject(const wex_Object* object, wex_LanguageIndex language) {
  if (!object) return nullptr;
  WEX_ASSERT(IsLanguage(language), "wex_GetLanguageSpecificObject: unknown language specified");
  HoldMutex(object->server->mutex.get());
  return object->language_objects[language];
}

uint32_t wex_GetWEXMajorVersion() { return kMajorVersion; }
uint32_t wex_GetWEXMinorVersion() { return kMinorVersion; }
const char* wex_GetWEXTypeUIDVersion() { return kTypeUidVersion; }
