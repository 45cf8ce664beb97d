// The marshalling entry points that pass their values on as they are: scalars, runs and constructed values.
#include "core/calls/slot_dispatch.h"

using namespace wex;

namespace {

template <auto kSlot>
bool End(wex_Call* call, wex_Error* err) {
  Transfer<kSlot>(call, err);
  return Ok(err);
}

template <auto kSlot, class... Arguments>
[[gnu::noinline]] wex_Boolean TransferThrough(wex_Call* call, wex_Error* err, Arguments... arguments) {
  (ProtocolOf(call).*kSlot)(call, arguments..., err);
  return Ok(err);
}

// On a call whose records are bare this is a test of one flag; otherwise the protocol is asked.
template <auto kSlot, class... Arguments>
wex_Boolean TransferIfAny(wex_Call* call, wex_Error* err, Arguments... arguments) {
  if (call->ca_flags.bare_records) [[likely]]
    return Succeed(err);
  if (!Uninterrupted(call, err)) return false;
  if (!(ProtocolOf(call).*kSlot)) [[likely]]
    return Succeed(err);
  return TransferThrough<kSlot>(call, err, arguments...);
}

template <auto kSlot, class... Arguments>
[[gnu::noinline]] uint32_t SizeThrough(wex_Call* call, wex_Error* err, Arguments... arguments) {
  return SizeOf<kSlot>(call, err, arguments...);
}

// For a value whose entry point also answers a call that has lost its connection.
template <auto kSlot, class... Arguments>
uint32_t SizeIfConnected(wex_Call* call, wex_Error* err, Arguments... arguments) {
  return Connected(call, err) ? SizeOf<kSlot>(call, err, arguments...) : 0;
}

}  // namespace

#define WEX_DEFINE_SCALAR(Kind, slot, Value)                                                \
  void wex_Output##Kind(wex_Call* call, Value value, wex_Error* err) {                      \
    Transfer<&wex_Protocol::pr_output_##slot>(call, err, value);                            \
  }                                                                                         \
  void wex_Input##Kind(wex_Call* call, Value* value, wex_Error* err) {                      \
    Transfer<&wex_Protocol::pr_input_##slot>(call, err, value);                             \
  }                                                                                         \
  uint32_t wex_SizeOf##Kind(wex_Call* call, Value value, wex_Error* err) {                  \
    return WantsSize(call, err) ? ProtocolOf(call).pr_size_of_##slot(call, value, err) : 0; \
  }

WEX_DEFINE_SCALAR(Byte, byte, uint8_t)
WEX_DEFINE_SCALAR(Boolean, boolean, wex_Boolean)
WEX_DEFINE_SCALAR(ShortCharacter, byte, uint8_t)
WEX_DEFINE_SCALAR(Character, character, uint16_t)
WEX_DEFINE_SCALAR(ShortInteger, shortinteger, int16_t)
WEX_DEFINE_SCALAR(Integer, integer, int32_t)
WEX_DEFINE_SCALAR(LongInteger, longinteger, int64_t)
WEX_DEFINE_SCALAR(ShortCardinal, shortcardinal, uint16_t)
WEX_DEFINE_SCALAR(Cardinal, cardinal, uint32_t)
WEX_DEFINE_SCALAR(LongCardinal, longcardinal, uint64_t)
WEX_DEFINE_SCALAR(ShortReal, shortreal, float)
WEX_DEFINE_SCALAR(Real, real, double)
WEX_DEFINE_SCALAR(LongReal, longreal, wex_LongReal)

void wex_OutputEnum(wex_Call* call, uint16_t value, const wex_Type* type, wex_Error* err) {
  Transfer<&wex_Protocol::pr_output_enum>(call, err, value, type);
}

void wex_InputEnum(wex_Call* call, uint16_t* value, const wex_Type* type, wex_Error* err) {
  Transfer<&wex_Protocol::pr_input_enum>(call, err, value, type);
}

uint32_t wex_SizeOfEnum(wex_Call* call, uint16_t value, const wex_Type* type, wex_Error* err) {
  return SizeOf<&wex_Protocol::pr_size_of_enum>(call, err, value, type);
}

// Counted runs.

void wex_OutputWString(wex_Call* call, const uint16_t* units, uint32_t count, uint32_t limit,
                       wex_Error* err) {
  if (Connected(call, err) && WithinLimit(count, limit, err))
    Transfer<&wex_Protocol::pr_output_wstring>(call, err, units, count, limit);
}

void wex_InputWString(wex_Call* call, uint16_t** units, uint32_t* count, uint32_t limit, wex_Error* err) {
  if (Connected(call, err)) Transfer<&wex_Protocol::pr_input_wstring>(call, err, units, count, limit);
}

uint32_t wex_SizeOfWString(wex_Call* call, const uint16_t* units, uint32_t count, uint32_t limit,
                           wex_Error* err) {
  if (!WithinLimit(count, limit, err)) return 0;
  return SizeIfConnected<&wex_Protocol::pr_size_of_wstring>(call, err, units, count, limit);
}

void wex_OutputBytes(wex_Call* call, const uint8_t* bytes, uint32_t length, uint32_t limit, wex_Error* err) {
  if (Connected(call, err) && WithinLimit(length, limit, err))
    Transfer<&wex_Protocol::pr_output_bytes>(call, err, bytes, length, limit);
}

void wex_InputBytes(wex_Call* call, uint8_t** bytes, uint32_t* length, uint32_t limit, wex_Error* err) {
  Transfer<&wex_Protocol::pr_input_bytes>(call, err, bytes, length, limit);
}

uint32_t wex_SizeOfBytes(wex_Call* call, const uint8_t* bytes, uint32_t length, uint32_t limit,
                         wex_Error* err) {
  if (!WithinLimit(length, limit, err)) return 0;
  return SizeIfConnected<&wex_Protocol::pr_size_of_bytes>(call, err, bytes, length, limit);
}

// Runs whose length both sides know.

void wex_OutputStringVec(wex_Call* call, const char* text, uint32_t length, wex_Error* err) {
  Transfer<&wex_Protocol::pr_output_stringvec>(call, err, text, length);
}

void wex_InputStringVec(wex_Call* call, char** text, uint32_t length, wex_Error* err) {
  Transfer<&wex_Protocol::pr_input_stringvec>(call, err, text, length);
}

uint32_t wex_SizeOfStringVec(wex_Call* call, const char* text, uint32_t length, wex_Error* err) {
  return SizeOf<&wex_Protocol::pr_size_of_stringvec>(call, err, text, length);
}

void wex_OutputWStringVec(wex_Call* call, const uint16_t* units, uint32_t count, wex_Error* err) {
  Transfer<&wex_Protocol::pr_output_wstringvec>(call, err, units, count);
}

void wex_InputWStringVec(wex_Call* call, uint16_t** units, uint32_t count, wex_Error* err) {
  Transfer<&wex_Protocol::pr_input_wstringvec>(call, err, units, count);
}

uint32_t wex_SizeOfWStringVec(wex_Call* call, const uint16_t* units, uint32_t count, wex_Error* err) {
  return SizeOf<&wex_Protocol::pr_size_of_wstringvec>(call, err, units, count);
}

void wex_OutputOpaque(wex_Call* call, const uint8_t* bytes, uint32_t length, wex_Error* err) {
  Transfer<&wex_Protocol::pr_output_opaque>(call, err, bytes, length);
}

void wex_InputOpaque(wex_Call* call, uint8_t** bytes, uint32_t length, wex_Error* err) {
  Transfer<&wex_Protocol::pr_input_opaque>(call, err, bytes, length);
}

uint32_t wex_SizeOfOpaque(wex_Call* call, const uint8_t* bytes, uint32_t length, wex_Error* err) {
  return SizeIfConnected<&wex_Protocol::pr_size_of_opaque>(call, err, bytes, length);
}

// Constructed values.

void wex_OutputOptional(wex_Call* call, wex_Boolean present, const wex_Type* type, wex_Error* err) {
  Transfer<&wex_Protocol::pr_output_optional>(call, err, present, type);
}

void wex_InputOptional(wex_Call* call, wex_Boolean* present, const wex_Type* type, wex_Error* err) {
  Transfer<&wex_Protocol::pr_input_optional>(call, err, present, type);
}

uint32_t wex_SizeOfOptional(wex_Call* call, wex_Boolean present, const wex_Type* type, wex_Error* err) {
  return SizeOf<&wex_Protocol::pr_size_of_optional>(call, err, present, type);
}

void wex_OutputSequence(wex_Call* call, uint32_t length, uint32_t limit, const wex_Type* type,
                        wex_Error* err) {
  if (Uninterrupted(call, err) && WithinLimit(length, limit, err))
    ProtocolOf(call).pr_output_sequence(call, length, limit, type, err);
}

void wex_InputSequence(wex_Call* call, uint32_t* length, uint32_t limit, const wex_Type* type,
                       wex_Error* err) {
  Transfer<&wex_Protocol::pr_input_sequence>(call, err, length, limit, type);
}

uint32_t wex_SizeOfSequence(wex_Call* call, uint32_t length, uint32_t limit, const wex_Type* type,
                            wex_Error* err) {
  if (!WithinLimit(length, limit, err)) return 0;
  return SizeIfConnected<&wex_Protocol::pr_size_of_sequence>(call, err, length, limit, type);
}

void wex_OutputSequenceMark(wex_Call* call, uint32_t extent, wex_Error* err) {
  Transfer<&wex_Protocol::pr_output_sequence_mark>(call, err, extent);
}

void wex_InputSequenceMark(wex_Call* call, uint32_t extent, wex_Error* err) {
  Transfer<&wex_Protocol::pr_input_sequence_mark>(call, err, extent);
}

wex_Boolean wex_EndSequence(wex_Call* call, wex_Error* err) {
  return End<&wex_Protocol::pr_end_sequence>(call, err);
}

void wex_OutputUnion(wex_Call* call, uint32_t discriminant, wex_TypeKind kind, const wex_Type* type,
                     wex_Error* err) {
  Transfer<&wex_Protocol::pr_output_union>(call, err, discriminant, kind, type);
}

void wex_InputUnion(wex_Call* call, uint32_t* discriminant, wex_TypeKind kind, const wex_Type* type,
                    wex_Error* err) {
  Transfer<&wex_Protocol::pr_input_union>(call, err, discriminant, kind, type);
}

uint32_t wex_SizeOfUnion(wex_Call* call, uint32_t discriminant, wex_TypeKind kind, const wex_Type* type,
                         wex_Error* err) {
  return SizeIfConnected<&wex_Protocol::pr_size_of_union>(call, err, discriminant, kind, type);
}

wex_Boolean wex_EndUnion(wex_Call* call, wex_Error* err) {
  return End<&wex_Protocol::pr_end_union>(call, err);
}

void wex_OutputArray(wex_Call* call, uint32_t length, const wex_Type* type, wex_Error* err) {
  Transfer<&wex_Protocol::pr_output_array>(call, err, length, type);
}

void wex_InputArray(wex_Call* call, const wex_Type* type, wex_Error* err) {
  Transfer<&wex_Protocol::pr_input_array>(call, err, type);
}

uint32_t wex_SizeOfArray(wex_Call* call, uint32_t length, const wex_Type* type, wex_Error* err) {
  return SizeIfConnected<&wex_Protocol::pr_size_of_array>(call, err, length, type);
}

wex_Boolean wex_EndArray(wex_Call* call, wex_Error* err) {
  return End<&wex_Protocol::pr_end_array>(call, err);
}

// Records come by the thousand and most encodings say nothing of them, so these slots may be missing.

void wex_OutputRecord(wex_Call* call, const wex_Type* type, wex_Error* err) {
  TransferIfAny<&wex_Protocol::pr_output_record>(call, err, type);
}

void wex_InputRecord(wex_Call* call, const wex_Type* type, wex_Error* err) {
  TransferIfAny<&wex_Protocol::pr_input_record>(call, err, type);
}

uint32_t wex_SizeOfRecord(wex_Call* call, const wex_Type* type, wex_Error* err) {
  if (call->ca_flags.bare_records) [[likely]] {
    Succeed(err);
    return 0;
  }
  if (call->ca_connection && ProtocolOf(call).pr_size_of_record) [[unlikely]]
    return SizeThrough<&wex_Protocol::pr_size_of_record>(call, err, type);
  if (Connected(call, err)) Succeed(err);
  return 0;
}

wex_Boolean wex_EndRecord(wex_Call* call, wex_Error* err) {
  return TransferIfAny<&wex_Protocol::pr_end_record>(call, err);
}
