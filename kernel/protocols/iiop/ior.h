// CORBA's object references, IORs: the record, its encoding, and the ways from an object to one and back.
#pragma once

#include <memory>

#include "core/objects/reference.h"
#include "protocols/iiop/cdr.h"
#include "protocols/iiop/object_key.h"

namespace wex {

inline constexpr uint32_t TAG_INTERNET_IOP = 0;         // a host, a port and an object key
inline constexpr uint32_t TAG_MULTIPLE_COMPONENTS = 1;  // here, the code sets
inline constexpr uint32_t kTagNative = 0x57455800;      // "WEX": a string binding handle

// Whether a native profile may hold the text. Other schemes could lead on to an IOR within the IOR.
constexpr bool IsNativeHandleText(std::string_view text) {
  return text.starts_with("wex:") || text.starts_with("wexsbh:");
}

struct Profile {
  uint32_t tag = 0;
  ByteBuffer body;  // an encapsulation
};

struct IIOPIOR {
  String type_id;
  List<Profile> profiles;

  bool nil() const { return profiles.empty(); }
};

// The encoding, in a message or an encapsulation.
uint32_t SizeOfIOR(CDRPacket& packet, const IIOPIOR& ior);
bool WriteIOR(CDRPacket& packet, const IIOPIOR& ior, wex_Error* err);
std::optional<IIOPIOR> ReadIOR(CDRPacket& packet, wex_Error* err);

// From objects to IORs.

// Outlives the object for whoever is still writing it.
using SharedIOR = std::shared_ptr<const IIOPIOR>;

// The IOR that an object keeps for life, which the first use forms. The caller holds the server's mutex.
SharedIOR IOROfObject(wex_Object* object, wex_Error* err);
// Lets a surrogate that has no IOR yet go out again as it came in. The caller holds the server's mutex.
void _IIOP_KeepReceivedIOR(wex_Object* object, IIOPIOR ior);
// The IOR as an encapsulation. Takes the server's mutex.
std::optional<ByteBuffer> _IIOP_CDROfObject(wex_Object* object, wex_Error* err);
// The IOR that an object has at another contact.
std::optional<IIOPIOR> _IIOP_FormRelocatedIOR(const NativeKey& object, const char* pinfo,
                                              wex_TransportInfo tinfo, wex_Error* err);

// From IORs to objects. No lock is held.

// Reads the first native profile that is sound, or else the last IIOP profile; any failure is inv_objref.
// A foreign object gets a type id only if that is a subtype of `hint` and no more specific type is known
// here.
std::optional<ReferenceParts> _IIOP_ParseProfiles(const IIOPIOR& ior, const wex_Class* hint, wex_Error* err);
// The same from an encapsulation. The nil reference leaves `parts` as they are.
bool _IIOP_ParseCDR(Bytes encapsulation, ReferenceParts& parts, wex_Error* err);
// The object comes back with its server entered for `static_type`. The IOR must not be nil.
wex_Object* _IIOP_ObjectOfIOR(const IIOPIOR& ior, wex_Class* static_type, wex_Error* err);

}  // namespace wex
