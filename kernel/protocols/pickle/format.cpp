/*
 * Lets the header of an object's pickle wait until the object is output, because it names the
 * object's own type where there is one, not the declared type. AwaitObject sets the flag and
 * OutputObject clears it; TextIn serves the reading side.
 */
#include "protocols/pickle/format.h"

#include "core/objects/object.h"
#include "core/types/ancestry.h"

namespace wex::pickle {

bool AwaitObject(wex_Call* call, uint32_t value_size, wex_Error* err) {
  call->ca_flags.protocol = PickleStream::Reserve(call, value_size, err);
  return Ok(err);
}

void OutputObject(ObjectHeaderWriter write_header, wex_Call* call, wex_Object* object,
                  wex_Boolean discriminant, wex_Class* static_type, wex_Error* err) {
  const wex_Class* type = object ? object->type : static_type;
  // The exchange clears the flag before writing, so later objects in the same pickle add no second
  // header.
  if (type && std::exchange(call->ca_flags.protocol, false) &&
      !write_header(call, _wex_ClassToString(type), err)) {
    if (object) wex_ExitServer(object->server, type);
    return;
  }
  _wex_OutputObjectID(call, object, discriminant, static_type, err);
}

const char* TextIn(Bytes bytes, wex_Error* err) {
  if (std::ranges::find(bytes, '\0') == bytes.end())
    return Raise(err, kMarshal, marshal_minor::kEndOfMessage);
  Succeed(err);
  return AsText(bytes).data();
}

}  // namespace wex::pickle
