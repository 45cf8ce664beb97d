// Finding the object that a reference names, and making a surrogate for it if it is new. A peer chooses its
// references, so one that is refused leaves nothing behind.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/builtins.h"
#include "core/objects/object.h"
#include "core/objects/reference.h"
#include "core/objects/singletons.h"
#include "core/types/ancestry.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// References of these forms need not name a type.
constexpr std::array<std::string_view, 6> kCorbaPrefixes = {
    "IOR:", "ior:", "IOR2:", "iiop:", "iioploc:", "iiopname:"};

// What is asked of an entered server.
struct Wanted {
  wex_Server& server;
  const char* instance_handle;
  // Also the type for which the server was entered, so stepping out and back in must use it to
  // handle the same mutexes.
  wex_Class* static_type;
  const char* type_id;    // or null
  const char* reference;  // or null
};

// Only surrogate servers that are not banked get new surrogates. In a true server the earlier
// look-up has already asked the language, so an object still missing does not exist. The answer
// holds only while the server's mutex is held; MakeSurrogate asks again after it has stepped out.
bool AdmitsSurrogate(const Wanted& wanted, const wex_Class* type, wex_Error* err) {
  const wex_Server& server = wanted.server;
  if (server.is_true) return Raise(err, kInvObjref, inv_objref_minor::kNoSuchObject);
  if (server.closing) {
    WEX_TRACE(kTraceObject,
              "_wex_FindOrCreateObject:  refusing to create new surrogate (ih %s) for closing server %s.\n",
              wanted.instance_handle, server.id.get());
    return Raise(err, kInvObjref, inv_objref_minor::kServerClosed);
  }
  if (const wex_Object* rival = nullptr; !_wex_CanCreateSingleton(server, type, rival)) {
    WEX_TRACE(kTraceObject,
              "_wex_FindOrCreateObject:  won't create new singleton %s of type %s in server %s because %s "
              "already exists.\n",
              wanted.instance_handle, type->name, server.id.get(), rival->instance_handle.get());
    return Raise(err, kInvObjref, inv_objref_minor::kSingletonExists);
  }
  return true;
}

bool HasStaticType(const Wanted& wanted, const wex_Class* type, wex_Error* err) {
  if (wex_IsSubObjectType(type, wanted.static_type)) return true;
  WEX_TRACE(kTraceObject,
            "_wex_FindOrCreateObject: Existing object %s/%s has type %s:%s, not a subtype of %s:%s.\n",
            wanted.server.id.get(), wanted.instance_handle, type->name, type->unique_id,
            wanted.static_type->name, wanted.static_type->unique_id);
  return Raise(err, kInvObjref, inv_objref_minor::kWrongType);
}

// An existing object must fit the static type, but a differing type id is only traced, not
// refused. A surrogate made without a type id takes a copy of the first one that a reference
// brings, and later references are compared with that copy; failing to copy it fails the look-up.
wex_Object* UseExisting(const Wanted& wanted, wex_Object& object, wex_Error* err) {
  if (!HasStaticType(wanted, object.type, err)) return nullptr;
  if (!wanted.type_id) return &object;
  // A true object's is its type's, of which it keeps no copy.
  const char* own = object.type_id           ? object.type_id.get()
                    : object.server->is_true ? object.type->unique_id
                                             : nullptr;
  if (!own) {
    object.type_id = CopyString(wanted.type_id, err);
    return object.type_id ? &object : nullptr;
  }
  if (std::strcmp(own, wanted.type_id) != 0) {
    WEX_TRACE(kTraceObject, "_wex_FindOrCreateObject: Existing object %s/%s has mstid %s, not %s.\n",
              wanted.server.id.get(), wanted.instance_handle, own, wanted.type_id);
  }
  return &object;
}

// Leaves the server for the length of a remote call.
wex_Class* AskServerForType(const Wanted& wanted, wex_Object& surrogate, wex_Error* err) {
  // The new surrogate is not in the server's table yet, so without this hold another thread could
  // find the server empty and free it during the call. The order of declarations matters: `unlock`
  // is destroyed before `unhold`, so the count goes down only once the server's mutex is held
  // again.
  ++wanted.server.holds;
  const OnExit unhold([&] { --wanted.server.holds; });
  const ServerUnlock unlock(&wanted.server, wanted.static_type);
  return DiscoverType(&surrogate, wanted.static_type, err);
}

Failure RaiseUnknownType(const Wanted& wanted, wex_Error* err) {
  wex_DebugPrintf(
      "WEX Error:  Unable to determine the object type of object <%s/%s>,\n"
      "            which means that this object cannot be instantiated in this address space!\n"
      "            No object types for the type UID \"%s\" are registered.\n"
      "            This *might* indicate either an WEX version mismatch, or an VOM interface version "
      "mismatch.\n",
      wanted.server.id.get(), wanted.instance_handle, Printable(wanted.type_id, "NULL"));
  return Raise(err, kInvObjref, inv_objref_minor::kUnknownType);
}

// `type` is null when the server must be asked.
wex_Object* MakeSurrogate(const Wanted& wanted, wex_Class* type, wex_Error* err) {
  wex_Class* assumed_type = type ? type : wanted.static_type;
  if (!AdmitsSurrogate(wanted, assumed_type, err)) return nullptr;
  Owned<wex_Object> surrogate = _wex_CreateObjectRecord(wanted.instance_handle, &wanted.server, assumed_type,
                                                        wanted.type_id, wanted.reference, err);
  if (!surrogate) return nullptr;

  if (!type) {
    // Kept apart from `err`, because a failed query does not always matter: another thread may
    // have made the object meanwhile, or the static type may be wex_rootClass.
    LocalError unreachable;
    type = AskServerForType(wanted, *surrogate, &unreachable);
    // Anything may have happened to the server meanwhile.
    if (wex_Object* existing = _wex_FindObjectInServer(wanted.instance_handle, &wanted.server)) {
      return UseExisting(wanted, *existing, err);
    }
    // With wex_rootClass as static type an unknown type is no error, and the surrogate keeps the
    // root type it was given above. A more specific static type cannot be confirmed without an
    // answer, so there the call fails.
    if (!type && wanted.static_type != wex_rootClass) {
      if (Failed(&unreachable)) {  // which says more than that the type is unknown
        unreachable.MergeInto(err);
        return nullptr;
      }
      return RaiseUnknownType(wanted, err);
    }
    if (type) surrogate->type = type;
    // Asked again with the type just learned: the server may have been banked during the call, or
    // the real type may be a singleton that already has an object where the static type was not.
    if (!AdmitsSurrogate(wanted, surrogate->type, err)) return nullptr;
  }
  return HasStaticType(wanted, surrogate->type, err) ? AddObjectToServer(std::move(surrogate)) : nullptr;
}

// A singleton's server cannot be asked for its type, so where nothing names one the static type stands.
wex_Class* TypeOfUntypedObject(wex_Class* static_type) {
  return static_type->singleton ? static_type : nullptr;
}

// Null means that neither the defined types nor an ancestry string settled earlier gives a type
// for the id; MakeSurrogate then asks the server.
wex_Class* TypeWithId(const char* id) {
  wex_Class* type = wex_FindClassFromID(id);
  return type ? type : _wex_ClassOfUnknownTypeID(id);
}

bool MayBeUntyped(const char* reference, const wex_Class* static_type, wex_Error* err) {
  const auto begins_reference = [text = std::string_view(reference)](std::string_view prefix) {
    return text.starts_with(prefix);
  };
  // The match is exact and respects case: "IOR:" and "ior:" are both listed, but a reference
  // beginning "Ior:" is refused.
  if (std::ranges::none_of(kCorbaPrefixes, begins_reference)) {
    WEX_TRACE(kTraceObject, "wex_ObjectOfSBH:  Error, no object type found in SBH <%s>.\n", reference);
    return Raise(err, kInvObjref, inv_objref_minor::kUnknownType);
  }
  WEX_TRACE(kTraceObject, "wex_ObjectOfSBH:  no type info found in <%s>.  Using static type \"%s\".\n",
            reference, static_type->name);
  return true;
}

wex_Object* ObjectOfParts(const ReferenceParts& parts, const char* reference, wex_Class* static_type,
                          wex_Error* err) {
  const char* type_id = parts.type_id ? parts.type_id->c_str() : nullptr;
  // Checked before the server is looked up, so a refused reference does not create a server.
  if (!type_id && !MayBeUntyped(reference, static_type, err)) return nullptr;
  wex_Class* type = type_id ? TypeWithId(type_id) : TypeOfUntypedObject(static_type);

  const char* server_id = parts.server_id.c_str();
  // As creation is asked for, an empty lock can only mean failure here, and `err` already says
  // why.
  ServerLock lock = _wex_FindServer(server_id, /*create=*/true, parts.cinfo, static_type, err);
  if (!lock) return nullptr;
  WEX_TRACE(kTraceObject | kTraceServer, "wex_ObjectOfSBH:  Server for id %s, ci %s is %p.\n", server_id,
            parts.cinfo.c_str(), lock.server());

  const char* instance_handle = parts.instance_handle.c_str();
  wex_Object* object =
      _wex_FindOrCreateObject(instance_handle, std::move(lock), type, static_type, type_id, reference, err);
  if (!object) {
    // Uses the parsed texts rather than the server's own, because the lock was given away and the
    // server may have been freed with the failure.
    WEX_TRACE(kTraceObject, "wex_ObjectOfSBH:  Can't create object <%s> on server <%s>.\n", instance_handle,
              server_id);
  }
  return object;
}

}  // namespace

// On success the server stays entered for the caller, who must leave it for the same static type.
// On failure the ServerLock parameter leaves it, which frees it if nothing else keeps it, so a
// refused reference does not leave a fresh server behind.
wex_Object* _wex_FindOrCreateObject(const char* instance_handle, ServerLock server, wex_Class* type,
                                    wex_Class* static_type, const char* type_id, const char* reference,
                                    wex_Error* err) {
  const Wanted wanted = {*server.server(), instance_handle, static_type, type_id, reference};
  wex_Object* existing = _wex_FindObjectInServer(instance_handle, &wanted.server);
  wex_Object* object = existing ? UseExisting(wanted, *existing, err) : MakeSurrogate(wanted, type, err);
  if (!object) {
    // The connection that a type query opened would keep an otherwise empty server.
    if (!wanted.server.is_true) CloseUnneededConnections(wanted.server);
    return nullptr;
  }
  // From here the caller owes the exit; without this the destructor would leave the server as the
  // function returns.
  server.Release();
  Succeed(err);
  return object;
}

}  // namespace wex

using namespace wex;

wex_Object* wex_FindOrCreateSurrogate(wex_Server* server, const char* instance_handle, wex_Class* static_type,
                                      wex_Error* err) {
  if (!WEX_CHECK(server && instance_handle && static_type, err)) return nullptr;
  ServerLock lock(server, static_type);
  // Only a banked server without objects is turned away here. One that is banked but still has
  // objects goes on, so that existing ones can be found; new ones are refused in AdmitsSurrogate.
  if (server->closed()) {
    WEX_TRACE(kTraceObject | kTraceServer,
              "wex_FindOrCreateSurrogate:  asked for object in closed server (id=%s, true=%d).\n",
              server->id.get(), server->is_true);
    return Raise(err, kInvObjref, inv_objref_minor::kServerClosed);
  }
  return _wex_FindOrCreateObject(instance_handle, std::move(lock), TypeOfUntypedObject(static_type),
                                 static_type, nullptr, nullptr, err);
}

// Null has two meanings, told apart by `err`: a nil reference gives null with success if the
// static type is optional, while a failure leaves an error. When an object is returned, its server
// is still entered for `static_type`.
wex_Object* wex_ObjectOfSBH(const char* reference, wex_Class* static_type, wex_Error* err) {
  if (!WEX_CHECK(reference && static_type, err)) return nullptr;
  ReferenceParts parts;
  if (ParseReference(reference, parts, err) && !parts.nil()) {
    return ObjectOfParts(parts, reference, static_type, err);
  }
  WEX_TRACE(kTraceObject, "wex_ObjectOfSBH: SBH parse of <%s> unsatisfactory.\n", reference);
  // Success at this point means that the reference parsed but was nil. A parse error is left in
  // `err` as it is.
  if (Ok(err) && !static_type->optional) return Raise(err, kInvObjref, inv_objref_minor::kNil);
  return nullptr;
}
