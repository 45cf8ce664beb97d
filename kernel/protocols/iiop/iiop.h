// What IIOP offers to the kernel's registries.
#pragma once

#include <wex/protocol.h>

#include "core/objects/reference.h"

namespace wex {

// The creators of "iiop" and "siiop".
const wex_Protocol* _wex_IIOP_Protocol(const char* pinfo, wex_Error* err);
const wex_Protocol* _wex_SIIOP_Protocol(const char* pinfo, wex_Error* err);

// The value type of a pickle whose own type is not known here, a sequence of bytes.
inline constexpr char kStandardPickleTypeId[] = "wex:--standard-pickle-type";

// Registers that type, and the root object type as a value type, unless that was done. May take wex_otmu.
bool _IIOP_Initialize(wex_Error* err);

// The readers of the schemes "IOR" (or "ior"), "IOR2", "iiop" and "iioploc". A nil IOR succeeds with no
// parts.
bool _wex_IIOP_ParseIOR(const char* text, ReferenceParts& parts, wex_Error* err);
bool _wex_IIOP_ParseIOR2(const char* text, ReferenceParts& parts, wex_Error* err);
bool _wex_IIOP_ParseIIOPURL(const char* text, ReferenceParts& parts, wex_Error* err);
bool _wex_IIOP_ParseIIOPLoc(const char* text, ReferenceParts& parts, wex_Error* err);

// The reader of "iiopname", which calls the name service at the URL's addresses. No lock is held.
bool _wex_IIOP_ParseIIOPName(const char* text, ReferenceParts& parts, wex_Error* err);

// Asks the object behind a new surrogate with a foreign key, type by type, for the most specific one known
// here. Null when it denies the type it was made with, or does not answer. No lock is held.
wex_Class* _wex_IIOP_FindClassViaRPC(wex_Object* surrogate, wex_Error* err);

}  // namespace wex
