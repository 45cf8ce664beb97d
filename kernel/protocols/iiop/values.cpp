/*
 * Writes, reads and measures the values of a call as CDR, and installs the routines for each kind
 * in a protocol's slots. All of them work on the packet kept in the call's own state, so the order
 * of calls is the order of the values in the message. Sizing comes before writing and must agree
 * with it; where a value can be refused, both make the same checks. A refused size is 0 with the
 * error set.
 */
#include "protocols/iiop/values.h"

#include "protocols/common/value_slots.h"
#include "protocols/iiop/any/any.h"
#include "protocols/iiop/state.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// Each class here is the output, input and size slot of one kind. `Unused` are the arguments between the
// value and the error record.

template <class Wire, class Value, class... Unused>
struct SizedAs {
  // The value plays no part, since its kind alone fixes the width. `err` is cleared here because
  // _cdr_size does not take it.
  static uint32_t Size(wex_Call* call, Value /*value*/, Unused... /*unused*/, wex_Error* err) {
    Succeed(err);
    return _cdr_size<Wire>(PacketOf(call));
  }
};

// The bits of a number, in the low end of `Wire`.
template <class Value, class Wire = slots::UnsignedOfSize<sizeof(Value)>, class... Unused>
struct Scalar : SizedAs<Wire, Value, Unused...> {
  using Bits = slots::UnsignedOfSize<sizeof(Value)>;

  // Goes through the unsigned type of the same size, so a wider `Wire` is filled with zeros and
  // never with a sign. A short integer of -1 travels as 0xFFFF, and 1.0f as 0x3F800000.
  static void Output(wex_Call* call, Value value, Unused... /*unused*/, wex_Error* err) {
    _cdr_put<Wire>(PacketOf(call), std::bit_cast<Bits>(value), err);
  }
  static void Input(wex_Call* call, Value* value, Unused... /*unused*/, wex_Error* err) {
    // An integer of the wire's own width is read straight into place. Reals and widened values go
    // through `wire`, and there *value keeps its old content if the read fails.
    if constexpr (std::is_integral_v<Value> && sizeof(Value) == sizeof(Wire)) {
      _cdr_get(PacketOf(call), *reinterpret_cast<Wire*>(value), err);  // differs at most in its sign
    } else if (Wire wire = 0; _cdr_get(PacketOf(call), wire, err)) {
      *value = std::bit_cast<Value>(static_cast<Bits>(wire));
    }
  }
};

// Sends exactly 0 or 1 whatever nonzero value the flag holds, and takes any nonzero value as true.
template <class Wire, class... Unused>
struct Truth : SizedAs<Wire, wex_Boolean, Unused...> {
  static void Output(wex_Call* call, wex_Boolean flag, Unused... /*unused*/, wex_Error* err) {
    _cdr_put<Wire>(PacketOf(call), flag != 0, err);
  }
  static void Input(wex_Call* call, wex_Boolean* flag, Unused... /*unused*/, wex_Error* err) {
    Wire wire = 0;
    if (_cdr_get(PacketOf(call), wire, err)) *flag = wire != 0;
  }
};

// The value travels as two 64-bit halves, which is how Size counts it.
struct LongDouble {
  static void Output(wex_Call* call, wex_LongReal value, wex_Error* err) {
    _cdr_put_longdouble(PacketOf(call), value, err);
  }
  static void Input(wex_Call* call, wex_LongReal* value, wex_Error* err) {
    _cdr_get_longdouble(PacketOf(call), *value, err);
  }
  static uint32_t Size(wex_Call* call, wex_LongReal /*value*/, wex_Error* err) {
    Succeed(err);
    const uint32_t first_half = _cdr_size<uint64_t>(PacketOf(call));
    return first_half + _cdr_size<uint64_t>(PacketOf(call));
  }
};

// A run of bytes or characters whose length both sides know.
template <class Element>
struct Opaque {
  // No count is written, so a receiver that expects another length would misread all that follows.
  static void Output(wex_Call* call, const Element* run, uint32_t length, wex_Error* err) {
    _cdr_put_bytes(PacketOf(call), {reinterpret_cast<const uint8_t*>(run), length}, err);
  }
  static void Input(wex_Call* call, Element** run, uint32_t length, wex_Error* err) {
    // A caller that passes a buffer has it filled, and it must have room for `length`. One that
    // passes null gets a new run that it then owns, or still null if the read failed.
    if (*run) {
      _cdr_get_bytes(PacketOf(call), reinterpret_cast<uint8_t*>(*run), length, err);
    } else {
      *run = reinterpret_cast<Element*>(_cdr_get_run(PacketOf(call), length, err).release());
    }
  }
  static uint32_t Size(wex_Call* call, const Element* /*run*/, uint32_t length, wex_Error* err) {
    Succeed(err);
    return _cdr_size_bytes(PacketOf(call), length);
  }
};

// Whether a run to be sent is within its limit; it is never cut to fit.
bool MaySend(uint32_t length, uint32_t limit, wex_Error* err) {
  // A limit of 0 means that the type sets none; IIOPMaxStringSize holds even then. With a limit of
  // 10, a length of 10 passes and 11 is refused.
  if (length <= IIOPMaxStringSize && (limit == 0 || length <= limit)) return Succeed(err);
  WEX_TRACE(kTraceIiop,
            "(iiop:SizeOfBytes):  Attempt to pass bytestring of length %u, which exceeds either "
            "IIOPMaxStringSize of %u, or limit on this sequence type of %u.\n",
            length, IIOPMaxStringSize, limit);
  return Raise(err, kBadParam, bad_param_minor::kTooLong);
}

struct OctetSequence {
  static void Output(wex_Call* call, const uint8_t* bytes, uint32_t length, uint32_t limit, wex_Error* err) {
    // Checked before the count is written, so a refused sequence puts nothing in the message.
    if (MaySend(length, limit, err)) _cdr_put_counted_bytes(PacketOf(call), {bytes, length}, err);
  }
  static void Input(wex_Call* call, uint8_t** bytes, uint32_t* length, uint32_t limit, wex_Error* err) {
    // A failed read becomes an empty buffer, so *length is 0 and not left unset. The size is taken
    // before Release gives the bytes to the caller.
    ByteBuffer run = _cdr_get_counted_bytes(PacketOf(call), limit, err).value_or(ByteBuffer());
    *length = run.size();
    *bytes = run.Release().release();
  }
  static uint32_t Size(wex_Call* call, const uint8_t* /*bytes*/, uint32_t length, uint32_t limit,
                       wex_Error* err) {
    return MaySend(length, limit, err) ? _cdr_size_counted_bytes(PacketOf(call), length) : 0;
  }
};

// Nothing is converted: a text must be in a code set of its message already.
bool MaySendText(const CDRPacket& packet, wex_Charset expected, wex_Charset actual, wex_Error* err) {
  // Two questions with two errors. First the charset must suit the type: the very one it expects
  // or, where any will do, one that has a code set. Then that code set must be among those the
  // message carries.
  const CodeSet code_set = _IIOP_CodeSetOfCharset(actual, packet.cp_byte_order);
  if (expected == wex_charset_any ? code_set == kNoCodeSet : expected != actual)
    return Raise(err, kImpLimit, imp_limit_minor::kCharset);
  return packet.cp_code_sets.Carries(code_set) || Raise(err, kBadParam, bad_param_minor::kCodeSetMismatch);
}

void _IIOP_OutputString(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                        wex_Charset expected, wex_Charset actual, wex_Error* err) {
  CDRPacket& packet = PacketOf(call);
  if (MaySendText(packet, expected, actual, err) && MaySend(length, limit, err))
    _cdr_put_string(packet, {text, length}, err);
}

uint32_t _IIOP_SizeOfString(wex_Call* call, const char* /*text*/, uint32_t length, uint32_t limit,
                            wex_Charset expected, wex_Charset actual, wex_Error* err) {
  CDRPacket& packet = PacketOf(call);
  // The same checks in the same order as _IIOP_OutputString, so a text that would be refused in
  // writing is already refused here.
  if (!MaySendText(packet, expected, actual, err) || !MaySend(length, limit, err)) return 0;
  return _cdr_size_string(packet, length);
}

void _IIOP_InputString(wex_Call* call, char** text, uint32_t* length, uint32_t limit, wex_Charset expected,
                       wex_Charset* actual, wex_Error* err) {
  CDRPacket& packet = PacketOf(call);
  *text = nullptr;
  uint32_t count = 0;
  // The limit is on characters, but the count includes the NUL: a limit of 10 allows a count of
  // 11. A limit of 0 is passed on as 0, because 1 would admit only the empty string.
  if (!_cdr_get_count(packet, count, limit == 0 ? 0 : limit + 1, err)) return;
  // The count takes in the NUL that ends the characters.
  if (count == 0) {
    // Even an empty string has a count of 1. Without this test, `count - 1` below would wrap.
    Raise(err, kMarshal, marshal_minor::kWrongLength);
    return;
  }
  // `run` owns the bytes until the release at the end, so each return before that frees them and
  // leaves *text null.
  OwnedBytes run = _cdr_get_run(packet, count, err);
  if (!run) return;
  if (run[count - 1] != '\0') {
    Raise(err, kMarshal, marshal_minor::kWrongLength);
    return;
  }
  // Where any charset will do, the text is labelled with the message's narrow code set. Otherwise
  // the expected charset is reported, but only if the message carries it, since the bytes are not
  // converted.
  if (expected == wex_charset_any) {
    *actual = _IIOP_CharsetOfCodeSet(packet.cp_code_sets.narrow);
  } else if (packet.cp_code_sets.Carries(_IIOP_CodeSetOfCharset(expected, packet.cp_byte_order))) {
    *actual = expected;
  } else {
    Raise(err, kImpLimit, imp_limit_minor::kCharset);
    return;
  }
  *length = count - 1;
  *text = reinterpret_cast<char*>(run.release());
}

// 16-bit characters are read only if the message carries UCS-2; otherwise the units would be taken
// for something they are not.
bool MayReadUnits(wex_Call* call, wex_Error* err) {
  return PacketOf(call).cp_code_sets.Carries(kCodeSetUcs2) ||
         Raise(err, kBadParam, bad_param_minor::kCodeSetMismatch);
}

void _IIOP_InputCharacter(wex_Call* call, uint16_t* value, wex_Error* err) {
  if (MayReadUnits(call, err)) _cdr_get(PacketOf(call), *value, err);
}

void _IIOP_InputWString(wex_Call* call, uint16_t** units, uint32_t* count, uint32_t limit, wex_Error* err) {
  if (!MayReadUnits(call, err)) return;
  _wex_InputWString(call, units, count, limit, err);  // which does not apply the limit
  // The limit counts units, not bytes, and 0 again means none.
  if (Failed(err) || limit == 0 || *count <= limit) return;
  // Takes the units back from the caller, to be freed on return, so that a refused string leaves
  // null and a count of 0 behind.
  const Owned<uint16_t[]> refused(std::exchange(*units, nullptr));
  *count = 0;
  Raise(err, kMarshal, marshal_minor::kTooLong);
}

// Output and Size come from Scalar; only Input is replaced, so that a received count is held to
// the type's limit before the caller uses it.
struct SequenceCount : Scalar<uint32_t, uint32_t, uint32_t, const wex_Type*> {
  static void Input(wex_Call* call, uint32_t* length, uint32_t limit, const wex_Type* /*type*/,
                    wex_Error* err) {
    _cdr_get_count(PacketOf(call), *length, limit, err);
  }
};

// Gives `use` a zero of the type in which a discriminant of that kind travels.
template <class Use>
void WithWireType(wex_TypeKind kind, wex_Error* err, Use use) {
  // Only the type of the zero matters to most uses. Signed and unsigned kinds share a width, and
  // an enumeration takes 32 bits. For any other kind `use` is not called, and the error is all
  // that is left.
  switch (kind) {
    case wex_byte_tk:
    case wex_boolean_tk:
    case wex_shortcharacter_tk: use(uint8_t{}); break;
    case wex_character_tk:
    case wex_shortinteger_tk:
    case wex_shortcardinal_tk: use(uint16_t{}); break;
    case wex_integer_tk:
    case wex_cardinal_tk:
    case wex_enumeration_tk: use(uint32_t{}); break;
    default: Raise(err, kBadParam, bad_param_minor::kDiscriminantKind);
  }
}

struct Discriminant {
  static void Output(wex_Call* call, uint32_t value, wex_TypeKind kind, const wex_Type* /*type*/,
                     wex_Error* err) {
    WithWireType(kind, err, [&](auto wire) { _cdr_put<decltype(wire)>(PacketOf(call), value, err); });
  }
  static void Input(wex_Call* call, uint32_t* value, wex_TypeKind kind, const wex_Type* /*type*/,
                    wex_Error* err) {
    WithWireType(kind, err, [&](auto wire) {
      // The wire value is unsigned, so it is widened with zeros: a short integer discriminant of
      // -1 arrives as 0x0000FFFF, not 0xFFFFFFFF.
      if (_cdr_get(PacketOf(call), wire, err)) *value = wire;
    });
  }
  static uint32_t Size(wex_Call* call, uint32_t /*value*/, wex_TypeKind kind, const wex_Type* /*type*/,
                       wex_Error* err) {
    uint32_t size = 0;
    // Must come before WithWireType, or it would wipe out the error for an unsupported kind. In
    // that case the size stays 0.
    Succeed(err);
    WithWireType(kind, err, [&](auto wire) { size = _cdr_size<decltype(wire)>(PacketOf(call)); });
    return size;
  }
};

}  // namespace

// The general slots go in first and the specific ones after them, so that the latter prevail.
// Moving the first two calls down could undo what the others set.
void SetValueSlots(wex_Protocol& protocol) {
  SetEmptyStructureSlots(protocol);
  SetDefaultSlots(protocol);
  WEX_SET_SLOTS(protocol, byte, Scalar<uint8_t>);
  WEX_SET_SLOTS(protocol, shortcharacter, Scalar<uint8_t>);
  WEX_SET_SLOTS(protocol, character, Scalar<uint16_t>);
  WEX_SET_SLOTS(protocol, shortcardinal, Scalar<uint16_t>);
  WEX_SET_SLOTS(protocol, cardinal, Scalar<uint32_t>);
  WEX_SET_SLOTS(protocol, longcardinal, Scalar<uint64_t>);
  WEX_SET_SLOTS(protocol, shortinteger, Scalar<int16_t>);
  WEX_SET_SLOTS(protocol, integer, Scalar<int32_t>);
  WEX_SET_SLOTS(protocol, longinteger, Scalar<int64_t>);
  WEX_SET_SLOTS(protocol, shortreal, Scalar<float>);
  WEX_SET_SLOTS(protocol, real, Scalar<double>);
  WEX_SET_SLOTS(protocol, longreal, LongDouble);
  WEX_SET_SLOTS(protocol, boolean, Truth<uint8_t>);
  // The value has 16 bits in memory but 32 on the wire, unlike the other scalars here, whose
  // widths are the same in both.
  WEX_SET_SLOTS(protocol, enum, Scalar<uint16_t, uint32_t, const wex_Type*>);
  // The flag that says whether an optional value follows takes 32 bits, where a plain boolean
  // takes 8.
  WEX_SET_SLOTS(protocol, optional, Truth<uint32_t, const wex_Type*>);
  WEX_SET_SLOTS(protocol, union, Discriminant);
  WEX_SET_SLOTS(protocol, sequence, SequenceCount);
  WEX_SET_SLOTS(protocol, bytes, OctetSequence);
  WEX_SET_SLOTS(protocol, stringvec, Opaque<char>);
  WEX_SET_SLOTS(protocol, opaque, Opaque<uint8_t>);
  // Set after the `character` line above, so that reading goes through the code set check while
  // output and size remain those of Scalar.
  protocol.pr_input_character = _IIOP_InputCharacter;
  protocol.pr_input_wstring = _IIOP_InputWString;
  WEX_SET_SLOTS(protocol, string, slots::Given<_IIOP_OutputString, _IIOP_InputString, _IIOP_SizeOfString>);
  WEX_SET_SLOTS(protocol, objectid,
                slots::Given<_IIOP_OutputObjectID, _IIOP_InputObjectID, _IIOP_SizeOfObjectID>);
  WEX_SET_SLOTS(protocol, pickle, slots::Given<_IIOP_OutputPickle, _IIOP_InputPickle, _IIOP_SizeOfPickle>);
}

}  // namespace wex
