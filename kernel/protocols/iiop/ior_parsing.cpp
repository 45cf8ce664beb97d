// From IORs to objects.
#include "core/objects/object.h"
#include "protocols/iiop/ior.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// Traces and dumps the bad profile but leaves `err` as the failed read set it.
Failure ReportInvalid(const Profile& profile, const char* reader, const char* label) {
  WEX_TRACE(kTraceIiop, "(iiop:%s):  Invalid encapsulated profile detected:\n", reader);
  _wex_debug_DumpPacket(profile.body.data(), profile.body.size(), 0, label);
  return {};
}

const char* OrderName(const CDRPacket& packet) {
  return packet.cp_byte_order == std::endian::little ? "LittleEndian" : "BigEndian";
}

const char* Plural(size_t count) { return count == 1 ? "" : "s"; }

bool parse_WEX_Profile(const Profile& profile, ReferenceParts& parts, wex_Error* err) {
  EncapsulationReader body(profile.body.bytes());
  String handle;
  if (!_cdr_get_string(body, handle, err)) return ReportInvalid(profile, __func__, "encapsulated profile");
  if (IsNativeHandleText(handle)) return ParseReference(handle.c_str(), parts, err);
  WEX_TRACE(kTraceIiop, "parse_WEX_Profile:  non-WEX URL <%s>.\n", handle.c_str());
  return Raise(err, kInvObjref, inv_objref_minor::kMalformed);
}

// A foreign IOR may name a supertype of the object's type, so its id settles the type only at a leaf.
std::optional<String> SettledTypeId(const String& named, const wex_Class* hint) {
  // No hint means no type id, whatever the IOR names.
  if (!hint) return std::nullopt;
  const wex_Class* type = wex_FindClassFromID(named.empty() ? wex_TypeID_wex_CORBA_Object : named.c_str());
  // If the id names a class with subtypes, the object may be of one of them, so no type is
  // claimed. With a hint Shape and a leaf Circle below it, the id of Circle is kept and that of
  // Shape is not.
  if (!type || !wex_IsSubObjectType(type, hint) || wex_HasSubtypes(type)) return std::nullopt;
  return type->unique_id;
}

bool parse_IIOP_Profile(const Profile& profile, const wex_Class* hint, const String& type_id,
                        ReferenceParts& parts, wex_Error* err) {
  EncapsulationReader body(profile.body.bytes());
  uint8_t major = 0;
  uint8_t minor = 0;
  String host;
  uint16_t port = 0;
  String key;
  // The order is that of the encoding, and the first failed read stops the chain with `err` set.
  // Bytes after the key are left unread, so a longer profile passes.
  if (!_cdr_get(body, major, err) || !_cdr_get(body, minor, err) || !_cdr_get_string(body, host, err) ||
      !_cdr_get(body, port, err) || !_cdr_get_field(body, key, err))
    return ReportInvalid(profile, __func__, "encapsulated profile");
  WEX_TRACE(kTraceIiop,
            "(iiop:parse_IIOP_Profile):  bo=%s, version=%d.%d, hostname=%s, port=%u, object_key=<%s>\n",
            OrderName(body), major, minor, host.c_str(), port, _IIOP_PrintableCopy(key).c_str());

  const IiopAddress address = {host, port, major, minor};
  if (!address.HasPlainHost()) return Raise(err, kInvObjref, inv_objref_minor::kBadUrl);
  // The host has been checked by now for native and foreign keys alike. A key of the kernel's own
  // form is used by itself: `type_id` and `hint` count only for the foreign keys below.
  if (const std::optional<NativeKey> native = SplitNativeKey(key)) {
    parts = NativeReference(*native, {host, port});
    return true;
  }
  parts = ForeignReference(key, address);
  parts.type_id = SettledTypeId(type_id, hint);
  WEX_TRACE(kTraceIiop, "(iiop:parse_IIOP_Profile):  encoded object key is <%s>\n",
            EncodedKeyOf(parts.instance_handle).data());
  WEX_TRACE(kTraceIiop, "(iiop:parse_IIOP_Profile):  non-native cinfo is <%s>\n", parts.cinfo.c_str());
  return true;
}

// Reads a native code set and those that the server converts, and says whether `wanted` is among them.
bool ReadOffer(CDRPacket& component, const char* kind, CodeSet wanted, bool& offered, wex_Error* err) {
  uint32_t code_set = 0;
  uint32_t converters = 0;
  if (!_cdr_get(component, code_set, err) || !_cdr_get(component, converters, err)) return false;
  WEX_TRACE(kTraceIiop,
            "(iiop:parse_MultiComponent_Profile):  native codeset for %s is %08x, with %u converters\n", kind,
            code_set, converters);
  offered = code_set == wanted;
  // The count comes from the sender, and nothing is allocated by it: if it exceeds the data, the
  // first read past the end fails and ends the loop. A match found earlier is kept by the |=.
  for (; converters > 0; --converters) {
    if (!_cdr_get(component, code_set, err)) return false;
    WEX_TRACE(kTraceIiop, "(iiop:parse_MultiComponent_Profile):    %s codeset converter for %08x\n", kind,
              code_set);
    offered |= code_set == wanted;
  }
  return true;
}

// What is offered decides nothing: the kernel announces its own code sets, and the server may refuse them.
bool ReadComponent(CDRPacket& body, uint32_t number, wex_Error* err) {
  uint32_t tag = 0;
  String data;
  if (!_cdr_get(body, tag, err) || !_cdr_get_field(body, data, err)) return false;
  WEX_TRACE(kTraceIiop, "(iiop:parse_MultiComponent_Profile):  component %u of type %u, %zu bytes\n", number,
            tag, data.size());
  // The component was taken whole by its length, so one of another type can be skipped and the
  // next still starts at the right place.
  if (tag != TAG_CODE_SETS) return true;

  // A component is an encapsulation of its own, with its own byte order and with alignment counted
  // from its start. `data` has to live as long as this reader.
  EncapsulationReader component(AsBytes(data));
  bool narrow = false;
  bool wide = false;
  if (!ReadOffer(component, "SHORT CHARACTER", kCodeSetLatin1, narrow, err) ||
      !ReadOffer(component, "CHARACTER", kCodeSetUcs2, wide, err))
    return false;
  WEX_TRACE(kTraceIiop, "(iiop:parse_MultiComponent_Profile):  WEX can%s interoperate with these codesets\n",
            narrow && wide ? "" : "not");
  return true;
}

bool parse_MultiComponent_Profile(const Profile& profile, wex_Error* err) {
  constexpr char kLabel[] = "multi-component profile";
  EncapsulationReader body(profile.body.bytes());
  uint32_t count = 0;
  if (!_cdr_get(body, count, err)) return ReportInvalid(profile, __func__, kLabel);
  WEX_TRACE(kTraceIiop, "(iiop:parse_MultiComponent_Profile):  profile contains %u component%s\n", count,
            Plural(count));
  for (uint32_t index = 0; index < count; ++index) {
    if (ReadComponent(body, index + 1, err)) continue;
    WEX_TRACE(kTraceIiop, "(iiop:parse_MultiComponent_Profile):  Bad component\n");
    return ReportInvalid(profile, __func__, kLabel);
  }
  return true;
}

std::optional<ReferenceParts> FromNativeProfile(const IIOPIOR& ior) {
  for (const Profile& profile : ior.profiles) {
    ReferenceParts parts;
    // A native profile that cannot be read is passed over, not reported: its error stays in this
    // local, and `parts` starts afresh in each round.
    LocalError passed_over;
    if (profile.tag != kTagNative || !parse_WEX_Profile(profile, parts, &passed_over)) continue;
    parts.type_id = ior.type_id;
    return parts;
  }
  return std::nullopt;
}

std::optional<ReferenceParts> FromStandardProfiles(const IIOPIOR& ior, const wex_Class* hint) {
  std::optional<ReferenceParts> parts;
  LocalError err;
  for (const Profile& profile : ior.profiles) {
    // emplace discards what an earlier IIOP profile gave, so of two the second counts. The
    // parsers' results are not looked at here, because the check of `err` below covers both kinds.
    if (profile.tag == TAG_INTERNET_IOP)
      parse_IIOP_Profile(profile, hint, ior.type_id, parts.emplace(), &err);
    if (profile.tag == TAG_MULTIPLE_COMPONENTS) parse_MultiComponent_Profile(profile, &err);
    // Unlike a bad native profile, one bad standard profile rejects the whole IOR, even if another
    // was read well.
    if (Failed(&err)) return std::nullopt;
  }
  return parts;
}

const char* TagNote(uint32_t tag) {
  switch (tag) {
    case TAG_INTERNET_IOP: return " (INTERNET)";
    case TAG_MULTIPLE_COMPONENTS: return " (MULTIPLE COMPONENT)";
    case kTagNative: return " (WEX)";
    default: return "";
  }
}

void TraceIOR(const CDRPacket& packet, const IIOPIOR& ior) {
  wex_DebugPrintf("_IIOP_ParseCDR:  byte order %s, repository id <%s>, %zu profile%s\n", OrderName(packet),
                  ior.type_id.c_str(), ior.profiles.size(), Plural(ior.profiles.size()));
  if (ior.nil()) wex_DebugPrintf("_IIOP_ParseCDR:  no profiles, so returning the NIL object\n");
  uint32_t number = 0;
  for (const Profile& profile : ior.profiles) {
    wex_DebugPrintf("_IIOP_ParseCDR:  profile %u is %u bytes, tag %u%s, %s byte order\n", ++number,
                    profile.body.size(), profile.tag, TagNote(profile.tag),
                    OrderName(EncapsulationReader(profile.body.bytes())));
  }
}

}  // namespace

std::optional<ReferenceParts> _IIOP_ParseProfiles(const IIOPIOR& ior, const wex_Class* hint, wex_Error* err) {
  Succeed(err);
  std::optional<ReferenceParts> parts = FromNativeProfile(ior);
  // Parts from a native profile are final, even if their type id turns out empty; the standard
  // profiles are then not tried.
  if (!parts) parts = FromStandardProfiles(ior, hint);
  // The kernel's own references always name their type.
  if (parts && parts->type_id != "") return parts;
  // Reached without parts or with a type id that is present but empty. An unset one, as a foreign
  // object may have, compares unequal to "" and has been returned above.
  Raise(err, kInvObjref, inv_objref_minor::kBadUrl);
  return std::nullopt;
}

bool _IIOP_ParseCDR(Bytes encapsulation, ReferenceParts& parts, wex_Error* err) {
  EncapsulationReader packet(encapsulation);
  const std::optional<IIOPIOR> ior = ReadIOR(packet, err);
  if (!ior) return false;
  if (Tracing(kTraceIiop)) TraceIOR(packet, *ior);
  if (ior->nil()) return true;

  std::optional<ReferenceParts> found =
      _IIOP_ParseProfiles(*ior, wex_FindClassFromID(wex_TypeID_wex_CORBA_Object), err);
  if (!found) {
    WEX_TRACE(kTraceIiop, "_IIOP_ParseCDR:  error:  No object for IOR.\n");
    return false;
  }
  // `parts` is assigned in this last step alone, so a failure leaves the caller's value untouched.
  parts = std::move(*found);
  return true;
}

wex_Object* _IIOP_ObjectOfIOR(const IIOPIOR& ior, wex_Class* static_type, wex_Error* err) {
  const std::optional<ReferenceParts> parts = _IIOP_ParseProfiles(ior, static_type, err);
  if (!parts) return nullptr;
  // Both pointers can be null: the id if a foreign type was not settled, the class if the id is
  // not known here. The id points into `parts`, which must outlive the last call.
  const char* type_id = parts->type_id ? parts->type_id->c_str() : nullptr;
  wex_Class* type = type_id ? wex_FindClassFromID(type_id) : nullptr;

  ServerLock server = _wex_FindServer(parts->server_id.c_str(), true, parts->cinfo, static_type, err);
  if (!server) {
    Forgive(err);
    return Raise(err, kInvObjref, inv_objref_minor::kServerId);
  }
  // The lock on the server is handed on, so `server` must not be used after this. The id goes
  // along with the class because `type` may be null while the id is known.
  return _wex_FindOrCreateObject(parts->instance_handle.c_str(), std::move(server), type, static_type,
                                 type_id, nullptr, err);
}

}  // namespace wex
