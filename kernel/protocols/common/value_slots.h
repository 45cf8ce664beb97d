// The value slots of a big-endian encoding. A protocol starts from BigEndianProtocol<Policy>() and replaces
// the slots in which it has ways of its own.
#pragma once

#include <wex/protocol.h>

#include <bit>

#include "core/calls/default_slots.h"
#include "protocols/common/big_endian.h"
#include "protocols/common/empty_slots.h"
#include "protocols/common/object_slots.h"
#include "protocols/common/slot_sets.h"
#include "protocols/pickle/pickle_slots.h"

namespace wex {
namespace slots {

// Each of these is the output, input and size slot of one kind. `Unused` are the arguments between the value
// and the error record.

template <size_t kSize>
using UnsignedOfSize =
    std::tuple_element_t<std::countr_zero(kSize), std::tuple<uint8_t, uint16_t, uint32_t, uint64_t>>;

template <class Value, uint32_t kSize, class... Unused>
struct FixedSize {
  static uint32_t Size(wex_Call* /*call*/, Value /*value*/, Unused... /*unused*/, wex_Error* err) {
    Succeed(err);
    return kSize;
  }
};

// The bits of a number, in the low end of at least one unit.
template <class Policy, class Value, class... Unused>
struct Number : FixedSize<Value, std::max(sizeof(Value), sizeof(typename Policy::Unit)), Unused...> {
  using Bits = UnsignedOfSize<sizeof(Value)>;
  using Wire = UnsignedOfSize<std::max(sizeof(Value), sizeof(typename Policy::Unit))>;

  static void Output(wex_Call* call, Value value, Unused... /*unused*/, wex_Error* err) {
    using Source = std::conditional_t<std::is_integral_v<Value> && Policy::kExtendsSign, Value, Bits>;
    BigEndian<Policy>::template Put<Wire>(call, static_cast<Wire>(std::bit_cast<Source>(value)), err);
  }
  static void Input(wex_Call* call, Value* value, Unused... /*unused*/, wex_Error* err) {
    const uint8_t* window =
        MessagesAtOnce() ? Policy::Stream::BufferedInput(call, sizeof(Wire), err) : nullptr;
    if (!window) [[unlikely]]
      return InputSlowly(call, value, err);
    *value = std::bit_cast<Value>(static_cast<Bits>(LoadBig<Wire>(window)));
  }
  [[gnu::noinline]] static void InputSlowly(wex_Call* call, Value* value, wex_Error* err) {
    Bits bits = 0;
    if (BigEndian<Policy>::template GetSlowly<Wire>(call, &bits, err)) *value = std::bit_cast<Value>(bits);
  }
};

// A truth value in one unit, which is written and read as 0 or 1.
template <class Policy, class... Unused>
struct Flag : FixedSize<wex_Boolean, sizeof(typename Policy::Unit), Unused...> {
  using Unit = typename Policy::Unit;

  static void Output(wex_Call* call, wex_Boolean flag, Unused... /*unused*/, wex_Error* err) {
    BigEndian<Policy>::template Put<Unit>(call, flag != 0, err);
  }
  static void Input(wex_Call* call, wex_Boolean* flag, Unused... /*unused*/, wex_Error* err) {
    if (BigEndian<Policy>::template Get<Unit>(call, flag, err)) *flag = *flag != 0;
  }
};

// A boolean in a word of its own, which is written as 0 or 1 and read as it came.
template <class Policy>
struct WordFlag : Number<Policy, wex_Boolean> {
  static void Output(wex_Call* call, wex_Boolean flag, wex_Error* err) {
    Number<Policy, wex_Boolean>::Output(call, flag != 0, err);
  }
};

template <class Policy>
struct LongReal : FixedSize<wex_LongReal, sizeof(wex_LongReal)> {
  static void Output(wex_Call* call, wex_LongReal value, wex_Error* err) {
    if (uint8_t* window = Policy::Stream::Output(call, sizeof value, err)) Copy(value.bytes, window);
  }
  static void Input(wex_Call* call, wex_LongReal* value, wex_Error* err) {
    if (const uint8_t* window = Policy::Stream::Input(call, sizeof *value, err)) Copy(window, value->bytes);
  }

  // Either way is its own inverse.
  static void Copy(const uint8_t* from, uint8_t* to) {
    constexpr size_t kSize = sizeof(wex_LongReal);
    if constexpr (Policy::kReversesLongReal) {
      for (size_t at = 0; at < kSize; at += sizeof(uint32_t))
        StoreBig<uint32_t>(to + kSize - sizeof(uint32_t) - at,
                           Load<uint32_t>(from + at, std::endian::native));
    } else {
      std::memcpy(to, from, kSize);
    }
  }
};

// A run of bytes or characters whose length both sides know.
template <class Policy, class Element>
struct FixedRun {
  using Codec = BigEndian<Policy>;

  static void Output(wex_Call* call, const Element* run, uint32_t length, wex_Error* err) {
    Codec::PutRun(call, {reinterpret_cast<const uint8_t*>(run), length}, err);
  }
  static void Input(wex_Call* call, Element** run, uint32_t length, wex_Error* err) {
    if (length == 0) {
      Succeed(err);
    } else if (!*run) {
      *run = reinterpret_cast<Element*>(Codec::GetRun(call, length, err).release());
    } else if (Policy::Stream::Read(call, reinterpret_cast<uint8_t*>(*run), length, err)) {
      Codec::SkipPadding(call, length, err);
    }
  }
  static uint32_t Size(wex_Call* /*call*/, const Element* /*run*/, uint32_t length, wex_Error* err) {
    return Codec::SizeOfRun(0, length, err);
  }
};

template <class Policy>
struct CountedBytes {
  using Codec = BigEndian<Policy>;

  static void Output(wex_Call* call, const uint8_t* bytes, uint32_t length, uint32_t limit, wex_Error* err) {
    Codec::PutCounted(call, {bytes, length}, limit, err);
  }
  static void Input(wex_Call* call, uint8_t** bytes, uint32_t* length, uint32_t limit, wex_Error* err) {
    *bytes = nullptr;
    if (!Codec::GetCount(call, length, limit, err)) return;
    if (*length != 0 || !Policy::kEmptyBytesAreNull) *bytes = Codec::GetRun(call, *length, err).release();
  }
  static uint32_t Size(wex_Call* /*call*/, const uint8_t* /*bytes*/, uint32_t length, uint32_t limit,
                       wex_Error* err) {
    return Codec::SizeOfCounted(0, length, limit, err);
  }
};

template <class Policy>
struct CountedString {
  using Codec = BigEndian<Policy>;

  static void Output(wex_Call* call, const char* text, uint32_t length, uint32_t limit, wex_Charset expected,
                     wex_Charset actual, wex_Error* err) {
    if (!CanCarry(expected, actual, err)) return;
    if (NamesCharset(expected) && !Codec::template Put<uint32_t>(call, actual, err)) return;
    Codec::PutCounted(call, AsBytes({text, length}), limit, err);
  }
  static void Input(wex_Call* call, char** text, uint32_t* length, uint32_t limit, wex_Charset expected,
                    wex_Charset* actual, wex_Error* err) {
    *text = nullptr;
    if (!CanCarry(expected, expected, err)) return;
    uint32_t charset = expected;
    if (NamesCharset(expected) && !Codec::template Get<uint32_t>(call, &charset, err)) return;
    *actual = static_cast<wex_Charset>(charset);
    *text = Codec::GetText(call, length, limit, err).release();
  }
  static uint32_t Size(wex_Call* /*call*/, const char* /*text*/, uint32_t length, uint32_t limit,
                       wex_Charset expected, wex_Charset actual, wex_Error* err) {
    if (!CanCarry(expected, actual, err)) return 0;
    return Codec::SizeOfCounted(NamesCharset(expected) ? sizeof actual : 0, length, limit, err);
  }

  static bool NamesCharset(wex_Charset expected) {
    return Policy::kNamesCharset && expected == wex_charset_any;
  }
  static bool CanCarry(wex_Charset expected, wex_Charset actual, wex_Error* err) {
    return Policy::Carries(expected, actual) || Raise(err, kImpLimit, imp_limit_minor::kCharset);
  }
};

template <class Policy>
struct Sequence {
  using Codec = BigEndian<Policy>;

  static void Output(wex_Call* call, uint32_t length, uint32_t limit, const wex_Type* /*type*/,
                     wex_Error* err) {
    Codec::PutCount(call, length, limit, err);
  }
  static void Input(wex_Call* call, uint32_t* length, uint32_t limit, const wex_Type* /*type*/,
                    wex_Error* err) {
    Codec::GetCount(call, length, limit, err);
  }
  static uint32_t Size(wex_Call* /*call*/, uint32_t length, uint32_t limit, const wex_Type* /*type*/,
                       wex_Error* err) {
    return Codec::SizeOfCount(length, limit, err);
  }
};

// A union's discriminant in as many bytes as `kWidth` gives for its kind, which may refuse the kind with 0.
template <class Policy, uint32_t (*kWidth)(wex_TypeKind kind, wex_Error* err)>
struct NarrowDiscriminant {
  using Codec = BigEndian<Policy>;

  static void Output(wex_Call* call, uint32_t value, wex_TypeKind kind, const wex_Type* /*type*/,
                     wex_Error* err) {
    const uint32_t width = kWidth(kind, err);
    if (Ok(err)) Policy::Stream::Write(call, Bytes(PackFields(value)).last(width), err);
  }
  static void Input(wex_Call* call, uint32_t* value, wex_TypeKind kind, const wex_Type* /*type*/,
                    wex_Error* err) {
    const uint32_t width = kWidth(kind, err);
    std::array<uint8_t, sizeof* value> word = {};
    if (Ok(err) && Policy::Stream::Read(call, word.data() + word.size() - width, width, err))
      *value = LoadBig<uint32_t>(word.data());
  }
  static uint32_t Size(wex_Call* /*call*/, uint32_t /*value*/, wex_TypeKind kind, const wex_Type* /*type*/,
                       wex_Error* err) {
    return kWidth(kind, err);
  }
};

}  // namespace slots

// Wide strings, objects and pickles, in terms of the protocol's cardinals, strings and bytes.
constexpr void SetDefaultSlots(wex_Protocol& protocol) {
  protocol.pr_output_wstring = _wex_OutputWString;
  protocol.pr_input_wstring = _wex_InputWString;
  protocol.pr_size_of_wstring = _wex_SizeOfWString;
  protocol.pr_output_wstringvec = _wex_OutputWStringVec;
  protocol.pr_input_wstringvec = _wex_InputWStringVec;
  protocol.pr_size_of_wstringvec = _wex_SizeOfWStringVec;
  protocol.pr_output_objectid = _wex_OutputObjectID;
  protocol.pr_input_objectid = _wex_InputObjectID;
  protocol.pr_size_of_objectid = _wex_SizeOfObjectID;
  protocol.pr_output_pickle = _wex_OutputPickle;
  protocol.pr_input_pickle = _wex_InputPickle;
  protocol.pr_size_of_pickle = _wex_SizeOfPickle;
}

// The numbers, each in at least one unit.
template <class Policy>
constexpr void SetNumberSlots(wex_Protocol& protocol) {
  using slots::Number;
  WEX_SET_SLOTS(protocol, byte, Number<Policy, uint8_t>);
  WEX_SET_SLOTS(protocol, shortcharacter, Number<Policy, uint8_t>);
  WEX_SET_SLOTS(protocol, character, Number<Policy, uint16_t>);
  WEX_SET_SLOTS(protocol, shortcardinal, Number<Policy, uint16_t>);
  WEX_SET_SLOTS(protocol, cardinal, Number<Policy, uint32_t>);
  WEX_SET_SLOTS(protocol, longcardinal, Number<Policy, uint64_t>);
  WEX_SET_SLOTS(protocol, shortinteger, Number<Policy, int16_t>);
  WEX_SET_SLOTS(protocol, integer, Number<Policy, int32_t>);
  WEX_SET_SLOTS(protocol, longinteger, Number<Policy, int64_t>);
  WEX_SET_SLOTS(protocol, shortreal, Number<Policy, float>);
  WEX_SET_SLOTS(protocol, real, Number<Policy, double>);
}

// A record with every value slot filled, and nothing else.
template <class Policy>
constexpr wex_Protocol BigEndianProtocol() {
  using namespace slots;
  using Boolean = std::conditional_t<Policy::kStrictFlags, Flag<Policy>, WordFlag<Policy>>;

  wex_Protocol protocol = {};
  SetNumberSlots<Policy>(protocol);
  WEX_SET_SLOTS(protocol, longreal, LongReal<Policy>);
  WEX_SET_SLOTS(protocol, boolean, Boolean);
  WEX_SET_SLOTS(protocol, enum, Number<Policy, uint16_t, const wex_Type*>);
  WEX_SET_SLOTS(protocol, optional, Flag<Policy, const wex_Type*>);
  WEX_SET_SLOTS(protocol, union, Number<Policy, uint32_t, wex_TypeKind, const wex_Type*>);
  WEX_SET_SLOTS(protocol, sequence, Sequence<Policy>);
  WEX_SET_SLOTS(protocol, string, CountedString<Policy>);
  WEX_SET_SLOTS(protocol, bytes, CountedBytes<Policy>);
  WEX_SET_SLOTS(protocol, stringvec, FixedRun<Policy, char>);
  WEX_SET_SLOTS(protocol, opaque, FixedRun<Policy, uint8_t>);
  SetEmptyStructureSlots(protocol);
  SetDefaultSlots(protocol);
  if constexpr (std::is_same_v<typename Policy::Stream, TransportStream>) {
    protocol.pr_output_objectid = ObjectSlots<Policy>::Output;
    protocol.pr_input_objectid = ObjectSlots<Policy>::Input;
  }
  return protocol;
}

}  // namespace wex
