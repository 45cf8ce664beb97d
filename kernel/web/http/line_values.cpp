/*
 * Writes and reads the values of a call as lines of text, and puts these procedures into the
 * protocol's slots. Numbers pass through WriteNumber and ReadNumber; byte strings and fixed runs
 * go as a count on one line and the contents on the next, while wide strings have a line for each
 * unit. Writers and readers are pairs that must agree on the lines, so they have to be changed
 * together. Memory that a reader allocates reaches the caller only once the value is complete.
 */
#include "web/http/line_values.h"

#include <array>

#include "core/connections/transport_io.h"
#include "runtime/text.h"
#include "web/http/call_data.h"
#include "web/http/call_state.h"
#include "web/http/sizing.h"
#include "web/http/stream.h"
#include "web/http/syntax.h"

namespace wex::http {
namespace {

constexpr std::string_view kTrue = "wex_TRUE";
constexpr std::string_view kFalse = "wex_FALSE";
constexpr std::string_view kPresent = "OPT_PRESENT";
constexpr std::string_view kAbsent = "OPT_NOT_PRESENT";
constexpr std::string_view kHexMark = "0x";
constexpr int kHex = 16;
constexpr int kRealDigits = 64;
// The literal counts a sign, a point, the longest exponent and its own NUL, 8 bytes in all, so
// there is room for 64 + 8 = 72 characters.
constexpr size_t kNumberRoom = kRealDigits + sizeof "-.e-308";
constexpr int kHalfBits = 32;
constexpr uint32_t kLongRealSize = sizeof(wex_LongReal);

using LongRealDigits = std::array<char, size_t{2} * kLongRealSize>;

Failure BadNumber(wex_Error* err, Where where = {}) {
  return Raise(err, kMarshal, marshal_minor::kBadNumber, where);
}

bool WriteLine(wex_Call* call, std::string_view text, wex_Error* err) {
  // In this state the value is dropped and reported as written, so the writers that end here need
  // no case of their own.
  if (_http_get_call_state(call) == State::kPlainWritingError) return Succeed(err);
  return WriteBytes(call->ca_transport, AsBytes(text), err) &&
         WriteBytes(call->ca_transport, AsBytes(kLineEnd), err);
}

template <class Number, class... Style>
bool WriteNumber(wex_Call* call, std::string_view mark, Number number, wex_Error* err, Style... style) {
  char text[kNumberRoom];
  char* digits = std::copy(mark.begin(), mark.end(), text);
  // std::to_chars adds no NUL, so the length of the line comes from the end pointer it returns.
  // With the hex mark and base 16 the byte 10 becomes "0xa", without padding.
  return WriteLine(call, {text, std::to_chars(digits, std::end(text), number, style...).ptr}, err);
}

template <class Number, class... Base>
bool ReadNumber(wex_Call* call, std::string_view mark, Number* number, wex_Error* err, Base... base) {
  LineReader reader(call->ca_transport);
  const std::optional<std::string_view> line = reader._http_read_line(err);
  if (!line) return false;
  std::string_view text = Trimmed(*line);
  TakePrefix(text, "+");
  // The mark is required: where a byte is due, "+0x1f" gives 31 and "1f" is a bad number.
  const auto parsed = TakePrefix(text, mark) ? ParseNumber<Number>(text, base...) : std::nullopt;
  if (!parsed) return BadNumber(err);
  *number = *parsed;
  return true;
}

// Any other line is false.
void ReadWhether(wex_Call* call, std::string_view word, wex_Boolean* matches, wex_Error* err) {
  // A failed read gives an empty optional, which equals no word. `*matches` is then false just as
  // for a different line, and only `err` tells the cases apart.
  LineReader reader(call->ca_transport);
  *matches = reader._http_read_line(err) == word;
}

bool SkipLineEnd(wex_Call* call, wex_Error* err) {
  return InputWindow(call->ca_transport, kLineEnd.size(), err) != nullptr;
}

// A whole number travels as a `Wide`, whose low bits are kept.
template <class Wide, class Value = Wide>
void OutputWhole(wex_Call* call, Value value, wex_Error* err) {
  WriteNumber<Wide>(call, "", value, err);
}

template <class Wide, class Value = Wide>
void InputNarrowed(wex_Call* call, Value* value, wex_Error* err) {
  // A line that does not parse leaves `*value` as it was.
  if (Wide wide = 0; ReadNumber(call, "", &wide, err)) *value = static_cast<Value>(wide);
}

// A long number travels as two halves, the high one first.
template <class Half, class Value>
void OutputHalves(wex_Call* call, Value value, wex_Error* err) {
  if (WriteNumber(call, "", static_cast<Half>(value >> kHalfBits), err))
    WriteNumber(call, "", static_cast<Half>(value), err);
}

template <class Half, class Value>
void InputHalves(wex_Call* call, Value* value, wex_Error* err) {
  Half high = 0;
  Half low = 0;
  // The low half may be negative: 4294967295 in an int64_t goes out as "0" and "-1". The cast to
  // uint32_t keeps its sign bits out of the high half; without it the result would be -1.
  if (ReadNumber(call, "", &high, err) && ReadNumber(call, "", &low, err))
    *value = static_cast<Value>(high) << kHalfBits | static_cast<uint32_t>(low);
}

template <class Value>
void OutputReal(wex_Call* call, Value value, wex_Error* err) {
  // 17 significant digits already bring back a double exactly, so 64 lose nothing, and a float
  // widens to double without loss.
  WriteNumber<double>(call, "", value, err, std::chars_format::general, kRealDigits);
}

void OutputByte(wex_Call* call, uint8_t value, wex_Error* err) {
  WriteNumber(call, kHexMark, value, err, kHex);
}
void InputByte(wex_Call* call, uint8_t* value, wex_Error* err) {
  ReadNumber(call, kHexMark, value, err, kHex);
}

void OutputBoolean(wex_Call* call, wex_Boolean value, wex_Error* err) {
  WriteLine(call, value ? kTrue : kFalse, err);
}
void InputBoolean(wex_Call* call, wex_Boolean* value, wex_Error* err) {
  ReadWhether(call, kTrue, value, err);
}

void OutputLongReal(wex_Call* call, wex_LongReal value, wex_Error* err) {
  LongRealDigits digits;
  for (char* next = digits.data(); const uint8_t byte : value.bytes) {
    *next++ = LowerHexDigit(byte / kHex);
    *next++ = LowerHexDigit(byte);
  }
  // The count is in bytes, though the line after it has two digits for each of them.
  if (WriteCount(call, kLongRealSize, 0, err)) WriteLine(call, {digits.data(), digits.size()}, err);
}

bool ParseLongReal(const LongRealDigits& digits, wex_LongReal* value, wex_Error* err) {
  for (size_t i = 0; i < kLongRealSize; ++i) {
    const int byte = HexByte(digits[2 * i], digits[2 * i + 1]);
    if (byte < 0) return BadNumber(err);
    value->bytes[i] = static_cast<uint8_t>(byte);
  }
  return true;
}

void InputLongReal(wex_Call* call, wex_LongReal* value, wex_Error* err) {
  uint32_t count = 0;
  if (!ReadCount(call, &count, kLongRealSize, err)) return;
  // ReadCount has already refused a larger count, so this catches a smaller one.
  if (count != kLongRealSize) return void(BadNumber(err));
  LongRealDigits digits;
  _wex_transportReadBytes(call->ca_transport, reinterpret_cast<uint8_t*>(digits.data()), digits.size(), err);
  if (Ok(err) && ParseLongReal(digits, value, err)) SkipLineEnd(call, err);
}

// The bytes that follow a count, and the end of their line.
void ReadRunLine(wex_Call* call, uint8_t** bytes, uint32_t count, uint32_t limit, wex_Error* err) {
  // Works on a copy of the pointer, so the caller's changes only when the run and its line end
  // have both arrived. If the line end fails, the run is freed unless it is the caller's own
  // buffer.
  uint8_t* run = *bytes;
  if (!ReadBounded(call->ca_transport, count, limit, &run, err)) return;
  // The run was read by its count, which leaves its line end in the stream; the next value would
  // find an empty line there.
  if (SkipLineEnd(call, err)) {
    *bytes = run;
  } else if (run != *bytes) {
    Free(run);
  }
}

template <class Element>
void OutputFixedRun(wex_Call* call, const Element* run, uint32_t length, wex_Error* err) {
  WriteCounted(call, {reinterpret_cast<const char*>(run), length}, length, err);
}

template <class Element>
void InputFixedRun(wex_Call* call, Element** run, uint32_t length, wex_Error* err) {
  uint32_t count = 0;
  if (!ReadCount(call, &count, 0, err)) return;
  if (count != length) return void(Raise(err, kBadParam, bad_param_minor::kInvalid));
  // OutputFixedRun sends an empty line after a count of 0, and that still has to be taken.
  if (length == 0) return void(SkipLineEnd(call, err));
  auto* bytes = reinterpret_cast<uint8_t*>(*run);
  ReadRunLine(call, &bytes, length, length, err);
  *run = reinterpret_cast<Element*>(bytes);
}

void OutputUnits(wex_Call* call, const uint16_t* units, uint32_t count, wex_Error* err) {
  // A count of 0 never enters the loop, so success has to be set beforehand; the loop's condition
  // reads `err` too.
  Succeed(err);
  for (uint32_t i = 0; i < count && Ok(err); ++i) OutputWhole<uint32_t>(call, units[i], err);
}

void InputUnits(wex_Call* call, uint16_t** units, uint32_t count, wex_Error* err) {
  Succeed(err);
  // A null `*units` asks for memory, which `made` owns until the last unit is read, so an error
  // midway frees it. If the allocation fails, `err` keeps the loop from touching the null
  // destination.
  Owned<uint16_t[]> made = *units ? nullptr : Allocate<uint16_t>(count, err);
  uint16_t* destination = made ? made.get() : *units;
  for (uint32_t i = 0; i < count && Ok(err); ++i) InputNarrowed<uint32_t>(call, destination + i, err);
  if (made && Ok(err)) *units = made.release();
}

void OutputWideString(wex_Call* call, const uint16_t* units, uint32_t count, uint32_t limit, wex_Error* err) {
  if (WriteCount(call, count, limit, err)) OutputUnits(call, units, count, err);
}

void InputWideString(wex_Call* call, uint16_t** units, uint32_t* count, uint32_t limit, wex_Error* err) {
  *units = nullptr;
  if (!ReadCount(call, count, limit, err)) return;
  // Memory grows with the units that arrive, instead of being taken for the whole count at once.
  ByteBuffer text;
  const auto append = [&](uint16_t unit) {
    return text.Append(Bytes(reinterpret_cast<const uint8_t*>(&unit), sizeof unit), err);
  };
  for (uint32_t i = 0; i < *count; ++i) {
    uint16_t unit = 0;
    InputNarrowed<uint32_t>(call, &unit, err);
    if (Failed(err) || !append(unit)) return;
  }
  // The terminating 0 is not in `*count`: a count of 2 yields three units.
  if (append(0)) *units = reinterpret_cast<uint16_t*>(text.Release().release());
}

void OutputUnion(wex_Call* call, uint32_t discriminant, wex_TypeKind /*kind*/, const wex_Type* /*type*/,
                 wex_Error* err) {
  OutputWhole<uint32_t>(call, discriminant, err);
}

void InputUnion(wex_Call* call, uint32_t* discriminant, wex_TypeKind /*kind*/, const wex_Type* /*type*/,
                wex_Error* err) {
  InputNarrowed<uint32_t>(call, discriminant, err);
}

}  // namespace

// The two functions in a LineSlots have to share one form of line. InputByte, for one, would
// refuse the "10" that OutputWhole writes, since it lacks the hex mark.
void SetLineSlots(wex_Protocol& protocol) {
  using Character = LineSlots<OutputWhole<uint32_t, uint16_t>, InputNarrowed<uint32_t, uint16_t>>;
  using Byte = LineSlots<OutputByte, InputByte>;
  WEX_SET_SLOTS(protocol, integer, LineSlots<OutputWhole<int32_t>, InputNarrowed<int32_t>>);
  WEX_SET_SLOTS(protocol, cardinal, LineSlots<OutputWhole<uint32_t>, InputNarrowed<uint32_t>>);
  WEX_SET_SLOTS(protocol, shortinteger,
                LineSlots<OutputWhole<int32_t, int16_t>, InputNarrowed<int32_t, int16_t>>);
  WEX_SET_SLOTS(protocol, shortcardinal, Character);
  WEX_SET_SLOTS(protocol, character, Character);
  WEX_SET_SLOTS(protocol, longinteger,
                LineSlots<OutputHalves<int32_t, int64_t>, InputHalves<int32_t, int64_t>>);
  WEX_SET_SLOTS(protocol, longcardinal,
                LineSlots<OutputHalves<uint32_t, uint64_t>, InputHalves<uint32_t, uint64_t>>);
  WEX_SET_SLOTS(protocol, real, LineSlots<OutputReal<double>, InputNarrowed<double>>);
  WEX_SET_SLOTS(protocol, shortreal, LineSlots<OutputReal<float>, InputNarrowed<double, float>>);
  WEX_SET_SLOTS(protocol, longreal, LineSlots<OutputLongReal, InputLongReal>);
  WEX_SET_SLOTS(protocol, byte, Byte);
  WEX_SET_SLOTS(protocol, shortcharacter, Byte);
  WEX_SET_SLOTS(protocol, boolean, LineSlots<OutputBoolean, InputBoolean>);
  WEX_SET_SLOTS(protocol, opaque, LineSlots<OutputFixedRun<uint8_t>, InputFixedRun<uint8_t>>);
  WEX_SET_SLOTS(protocol, stringvec, LineSlots<OutputFixedRun<char>, InputFixedRun<char>>);
  WEX_SET_SLOTS(protocol, wstring, LineSlots<OutputWideString, InputWideString>);
  WEX_SET_SLOTS(protocol, wstringvec, LineSlots<OutputUnits, InputUnits>);
  WEX_SET_SLOTS(protocol, union, LineSlots<OutputUnion, InputUnion>);
}

bool FitsLimit(uint32_t count, uint32_t limit, wex_Error* err) {
  return !Exceeds(count, limit) || Raise(err, kBadParam, bad_param_minor::kTooLong);
}

bool WriteCount(wex_Call* call, uint32_t count, uint32_t limit, wex_Error* err) {
  return FitsLimit(count, limit, err) && WriteNumber(call, "", count, err);
}

bool ReadCount(wex_Call* call, uint32_t* count, uint32_t limit, wex_Error* err) {
  if (!ReadNumber(call, "", count, err)) return false;
  // `*count` holds the number read even when the limit refuses it.
  return !Exceeds(*count, limit) || Raise(err, kMarshal, marshal_minor::kTooLong);
}

void WriteCounted(wex_Call* call, std::string_view bytes, uint32_t limit, wex_Error* err) {
  const auto length = static_cast<uint32_t>(bytes.size());
  if (!WriteCount(call, length, limit, err)) return;
  // A run of kLongRun bytes or more is offered to SendLongRun first; when that returns true,
  // nothing more is written here, not even a line end.
  if (length < kLongRun || !SendLongRun(call, AsBytes(bytes), err)) WriteLine(call, bytes, err);
}

void ReadCounted(wex_Call* call, uint8_t** bytes, uint32_t* length, uint32_t limit, wex_Error* err) {
  if (ReadCount(call, length, limit, err)) ReadRunLine(call, bytes, *length, limit, err);
}

void WritePresence(wex_Call* call, bool present, wex_Error* err) {
  WriteLine(call, present ? kPresent : kAbsent, err);
}

void ReadPresence(wex_Call* call, wex_Boolean* present, wex_Error* err) {
  ReadWhether(call, kPresent, present, err);
}

void WriteEnumeration(wex_Call* call, uint16_t value, wex_Error* err) {
  OutputWhole<uint32_t>(call, value, err);
}

void ReadEnumeration(wex_Call* call, uint16_t* value, wex_Error* err) {
  // The line was written from a uint32_t and is read as an int32_t. Both hold the whole range of
  // uint16_t, so 65535 comes back unchanged.
  InputNarrowed<int32_t>(call, value, err);
}

}  // namespace wex::http
