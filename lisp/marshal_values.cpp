// Marshalling of numbers, texts and the heads of constructed values.
#include "marshal.h"

namespace wex::lisp {
namespace {

constexpr int kHalfBits = 32;

uint64_t Join(uint32_t high, uint32_t low) { return uint64_t{high} << kHalfBits | low; }
int64_t Join(int32_t high, uint32_t low) { return int64_t{high} << kHalfBits | low; }

template <class Whole, class High>
bool InputHalves(void (*input)(wex_Call*, Whole*, wex_Error*), wex_Call* call, High* high, uint32_t* low,
                 wex_Error* err) {
  const Whole value = Input(input, call, err);
  *high = static_cast<High>(value >> kHalfBits);
  *low = static_cast<uint32_t>(value);
  return Ok(err);
}

}  // namespace
}  // namespace wex::lisp

using namespace wex::lisp;

uint8_t wexlisp_InputByte(wex_Call* call, wex_Error* err) { return Input(wex_InputByte, call, err); }
wex_Boolean wexlisp_InputBoolean(wex_Call* call, wex_Error* err) {
  return Input(wex_InputBoolean, call, err);
}
int32_t wexlisp_InputInteger(wex_Call* call, wex_Error* err) { return Input(wex_InputInteger, call, err); }
uint32_t wexlisp_InputCardinal(wex_Call* call, wex_Error* err) { return Input(wex_InputCardinal, call, err); }
double wexlisp_InputReal(wex_Call* call, wex_Error* err) { return Input(wex_InputReal, call, err); }

int16_t wexlisp_InputShortInteger(wex_Call* call, wex_Error* err) {
  return Input(wex_InputShortInteger, call, err);
}

uint16_t wexlisp_InputShortCardinal(wex_Call* call, wex_Error* err) {
  return Input(wex_InputShortCardinal, call, err);
}

uint16_t wexlisp_InputEnumCode(wex_Call* call, const wex_Type* type, wex_Error* err) {
  return Input(wex_InputEnum, call, err, type);
}

wex_Boolean wexlisp_InputOptional(wex_Call* call, const wex_Type* type, wex_Error* err) {
  return Input(wex_InputOptional, call, err, type) != 0;
}

uint32_t wexlisp_InputSequence(wex_Call* call, intptr_t /*ignored*/, uint32_t limit, const wex_Type* type,
                               wex_Error* err) {
  return Input(wex_InputSequence, call, err, limit, type);
}

uint32_t wexlisp_InputUnion(wex_Call* call, wex_TypeKind kind, const wex_Type* type, wex_Error* err) {
  return Input(wex_InputUnion, call, err, kind, type);
}

wex_Boolean wexlisp_KandROutputShortReal(wex_Call* call, double value, wex_Error* err) {
  return Output(wex_OutputShortReal, call, err, static_cast<float>(value));
}

uint32_t wexlisp_KandRSizeOfShortReal(wex_Call* call, double value, wex_Error* err) {
  return wex_SizeOfShortReal(call, static_cast<float>(value), err);
}

float wexlisp_KandRInputShortReal(wex_Call* call, wex_Error* err) {
  return Input(wex_InputShortReal, call, err);
}

float wexlisp_ANSIInputShortReal(wex_Call* call, wex_Error* err) {
  return Input(wex_InputShortReal, call, err);
}

wex_Boolean wexlisp_OutputLongCardinal(wex_Call* call, uint32_t high, uint32_t low, wex_Error* err) {
  return Output(wex_OutputLongCardinal, call, err, Join(high, low));
}

uint32_t wexlisp_SizeOfLongCardinal(wex_Call* call, uint32_t high, uint32_t low, wex_Error* err) {
  return wex_SizeOfLongCardinal(call, Join(high, low), err);
}

wex_Boolean wexlisp_InputLongCardinal(wex_Call* call, uint32_t* high, uint32_t* low, wex_Error* err) {
  return InputHalves(wex_InputLongCardinal, call, high, low, err);
}

wex_Boolean wexlisp_OutputLongInteger(wex_Call* call, int32_t high, uint32_t low, wex_Error* err) {
  return Output(wex_OutputLongInteger, call, err, Join(high, low));
}

uint32_t wexlisp_SizeOfLongInteger(wex_Call* call, int32_t high, uint32_t low, wex_Error* err) {
  return wex_SizeOfLongInteger(call, Join(high, low), err);
}

wex_Boolean wexlisp_InputLongInteger(wex_Call* call, int32_t* high, uint32_t* low, wex_Error* err) {
  return InputHalves(wex_InputLongInteger, call, high, low, err);
}

wex_Boolean wexlisp_OutputString(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                                 wex_Boolean optional, wex_Boolean present, wex_Error* err) {
  const bool absent = optional && !present;
  return Output(wex_OutputString, call, err, absent ? nullptr : text, absent ? 0 : length, limit);
}

uint32_t wexlisp_SizeOfString(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                              wex_Boolean optional, wex_Boolean present, wex_Error* err) {
  const bool absent = optional && !present;
  return wex_SizeOfString(call, absent ? nullptr : text, absent ? 0 : length, limit, err);
}

char* wexlisp_InputString(wex_Call* call, uint32_t limit, wex_Error* err) {
  uint32_t length = 0;
  return Input(wex_InputString, call, err, &length, limit);
}

wex_Boolean wexlisp_OutputStringVec(wex_Call* call, const char* text, uint32_t length, wex_Error* err) {
  return Output(wex_OutputStringVec, call, err, text, length);
}

uint32_t wexlisp_SizeOfStringVec(wex_Call* call, const char* text, uint32_t length, wex_Error* err) {
  return wex_SizeOfStringVec(call, text, length, err);
}

char* wexlisp_InputCharacterVector(wex_Call* call, uint32_t length, wex_Error* err) {
  return Input(wex_InputStringVec, call, err, length);
}
