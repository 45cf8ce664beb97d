/*
 * Sends a pickle as a TypeCode followed by a value, and builds a pickle again from what arrives.
 * Sizing and output both take their type from CarrierOf, so that the size announced and the bytes
 * written follow the same choice between transcoding and raw bytes. Input runs the other way: the
 * TypeCode yields a registered type, and that type then steers the transcoding of the value into a
 * new pickle.
 */
#include "protocols/iiop/any/any.h"

#include "protocols/common/transcode.h"
#include "protocols/iiop/any/parsed_type.h"
#include "protocols/iiop/any/type_code_writer.h"
#include "protocols/iiop/iiop.h"
#include "protocols/iiop/state.h"
#include "protocols/pickle/pickle_slots.h"
#include "runtime/lock.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// The type under which a pickle goes out.
struct Carrier {
  const wex_Type* type = nullptr;  // null after a failure
  bool as_bytes = false;           // the value is the whole pickle, not what that holds
};

// A pickle that is of the standard type already is not wrapped a second time.
Carrier CarrierOf(wex_Pickle pickle, wex_Error* err) {
  const char* uid = wex_PickleType(pickle, err);
  // Unknown types are no obstacle to sending the pickle as bytes, so this one error is cleared.
  // Others end in a null type.
  if (err->type == kBadParam && err->u.minor == bad_param_minor::kUnknownTypes) Forgive(err);
  if (Failed(err)) return {};
  if (const wex_Type* own = wex_FindTypeByUID(uid, err)) return {own};
  const wex_Type* standard = wex_FindTypeByUID(kStandardPickleTypeId, err);
  if (!standard) Raise(err, kInternal, internal_minor::kBroken);
  // `as_bytes` is true even when `standard` is null, so callers must test `type` first.
  return {standard, /*as_bytes=*/true};
}

void TraceType(const wex_Type* type) {
  if (!Tracing(kTraceIiop)) return;
  if (!type) return wex_DebugPrintf("_IIOP_InputType:  type is `void'.\n");
  const Lock lock(wex_otmu);
  wex_DebugPrintf("_IIOP_InputType:  type is \"%s.%s\".\n", type->names[0].interface_name,
                  type->names[0].name);
}

const wex_Type* _IIOP_InputType(ValueSource& source, wex_Error* err) {
  std::optional<ParsedTypeCode> code = ParseTypeCode(PacketOf(source.call), err);
  // Registration looks types up by id, so the empty ids have to be filled in before it.
  if (code) NameAnonymousTypes(*code);
  const wex_Type* type = code ? RegisterTypeCode(*code, err) : nullptr;
  // This has to follow registration, because the set is made of registered types found by their
  // ids.
  if (type) source.sent_as_bytes = SequencesOfCharacters(*code);
  TraceType(type);
  return type;
}

uint64_t RestOfMessage(wex_Call* call) { return PacketOf(call).remaining(); }

}  // namespace

uint32_t _IIOP_SizeOfPickle(wex_Call* call, wex_Pickle pickle, const wex_Type* /*static_type*/,
                            wex_Error* err) {
  const auto [type, as_bytes] = CarrierOf(pickle, err);
  if (!type) return 0;
  // The sum is kept in 64 bits so that it cannot wrap: 100 bytes of TypeCode and 4294967290 of
  // value make 4294967390, which is refused below, where 32 bits would have left 94.
  uint64_t size = _IIOP_SizeOfTypeCode(PacketOf(call), *type, err);
  if (Failed(err)) return 0;
  size += as_bytes ? wex_SizeOfBytes(call, pickle.bytes, pickle.length, /*limit=*/0, err)
                   : SizeOfTranscodedPickle(call, pickle, type, err);
  if (Failed(err)) return 0;
  if (size > UINT32_MAX) return Raise(err, kBadParam, bad_param_minor::kTooLong);
  return static_cast<uint32_t>(size);
}

void _IIOP_OutputPickle(wex_Call* call, wex_Pickle pickle, const wex_Type* /*static_type*/, wex_Error* err) {
  const auto [type, as_bytes] = CarrierOf(pickle, err);
  if (!type || !_IIOP_OutputTypeCode(PacketOf(call), *type, err)) return;
  if (as_bytes) {
    wex_OutputBytes(call, pickle.bytes, pickle.length, /*limit=*/0, err);
  } else {
    TranscodePickle(call, pickle, type, err);
  }
}

wex_Boolean _IIOP_InputPickle(wex_Call* call, wex_Pickle* pickle, const wex_Type* /*static_type*/,
                              wex_Error* err) {
  ValueSource source = {call, RestOfMessage};
  const wex_Type* type = _IIOP_InputType(source, err);
  PickleWriter writer(kPickleFormat2);
  // The first failure ends the chain. `pickle` is passed to Finish alone, so an earlier failure
  // leaves it as it was.
  return type && writer.Begin(type, err) && TranscodeValue(writer.call(), source, type, err) &&
         writer.Finish(pickle, err);
}

}  // namespace wex
