// Marshalling of the values that the host keeps in vector blocks.
#include "blocks.h"
#include "marshal.h"

namespace wex::lisp {
namespace {

constexpr uint32_t kLongRealSize = sizeof(wex_LongReal);

// What lies beyond a block's elements must never reach a peer.
bool HasAtLeast(const LispVectorBlock* block, uint32_t length, wex_Error* err) {
  return length <= CountOf(block) || Raise(err, wex_ET_bad_param, kBadParamInvalid);
}

wex_LongReal LongRealIn(const LispVectorBlock* block) {
  wex_LongReal value;
  std::copy_n(DataOf<uint8_t>(block), kLongRealSize, value.bytes);
  return value;
}

template <class Entry>
LispVectorBlock* InputCounted(Entry input, wex_Call* call, uint32_t limit, wex_Error* err) {
  uint32_t count = 0;
  void* elements = Input(input, call, err, &count, limit);
  return Ok(err) ? NewBlock(elements, count) : NewBlock();
}

}  // namespace
}  // namespace wex::lisp

using namespace wex::lisp;

wex_Boolean wexlisp_OutputByteSequence(wex_Call* call, const LispVectorBlock* block, uint32_t limit,
                                       wex_Error* err) {
  return Output(wex_OutputBytes, call, err, DataOf<uint8_t>(block), CountOf(block), limit);
}

uint32_t wexlisp_SizeOfByteSequence(wex_Call* call, const LispVectorBlock* block, uint32_t limit,
                                    wex_Error* err) {
  return wex_SizeOfBytes(call, DataOf<uint8_t>(block), CountOf(block), limit, err);
}

LispVectorBlock* wexlisp_InputByteSequence(wex_Call* call, uint32_t limit, wex_Error* err) {
  return InputCounted(wex_InputBytes, call, limit, err);
}

wex_Boolean wexlisp_OutputWString(wex_Call* call, const LispVectorBlock* block, uint32_t limit,
                                  wex_Error* err) {
  return Output(wex_OutputWString, call, err, DataOf<uint16_t>(block), CountOf(block), limit);
}

uint32_t wexlisp_SizeOfWString(wex_Call* call, const LispVectorBlock* block, uint32_t limit, wex_Error* err) {
  return wex_SizeOfWString(call, DataOf<uint16_t>(block), CountOf(block), limit, err);
}

LispVectorBlock* wexlisp_InputWString(wex_Call* call, uint32_t limit, wex_Error* err) {
  return InputCounted(wex_InputWString, call, limit, err);
}

wex_Boolean wexlisp_OutputByteVector(wex_Call* call, const LispVectorBlock* block, uint32_t length,
                                     wex_Error* err) {
  return HasAtLeast(block, length, err) &&
         Output(wex_OutputOpaque, call, err, DataOf<uint8_t>(block), length);
}

uint32_t wexlisp_SizeOfByteVector(wex_Call* call, const LispVectorBlock* block, uint32_t length,
                                  wex_Error* err) {
  return HasAtLeast(block, length, err) ? wex_SizeOfOpaque(call, DataOf<uint8_t>(block), length, err) : 0;
}

LispVectorBlock* wexlisp_InputByteVector(wex_Call* call, uint32_t length, wex_Error* err) {
  uint8_t* bytes = Input(wex_InputOpaque, call, err, length);
  return Ok(err) ? NewBlock(bytes, length) : NewBlock();
}

wex_Boolean wexlisp_OutputWStringVec(wex_Call* call, const LispVectorBlock* block, uint32_t length,
                                     wex_Error* err) {
  return HasAtLeast(block, length, err) &&
         Output(wex_OutputWStringVec, call, err, DataOf<uint16_t>(block), length);
}

uint32_t wexlisp_SizeOfWStringVec(wex_Call* call, const LispVectorBlock* block, uint32_t length,
                                  wex_Error* err) {
  return HasAtLeast(block, length, err) ? wex_SizeOfWStringVec(call, DataOf<uint16_t>(block), length, err)
                                        : 0;
}

LispVectorBlock* wexlisp_InputWStringVec(wex_Call* call, uint32_t length, wex_Error* err) {
  Owned<uint16_t> buffer(MustAllocate<uint16_t>(length));
  uint16_t* units = buffer.get();
  wex_InputWStringVec(call, &units, length, err);
  return Ok(err) ? NewBlock(buffer.release(), length) : NewBlock();
}

wex_Boolean wexlisp_OutputLongReal(wex_Call* call, const LispVectorBlock* block, wex_Error* err) {
  return HasAtLeast(block, kLongRealSize, err) && Output(wex_OutputLongReal, call, err, LongRealIn(block));
}

uint32_t wexlisp_SizeOfLongReal(wex_Call* call, const LispVectorBlock* block, wex_Error* err) {
  return HasAtLeast(block, kLongRealSize, err) ? wex_SizeOfLongReal(call, LongRealIn(block), err) : 0;
}

LispVectorBlock* wexlisp_InputLongReal(wex_Call* call, wex_Error* err) {
  const wex_LongReal value = Input(wex_InputLongReal, call, err);
  return Ok(err) ? wexlisp_ConvertByteVectorToC(value.bytes, kLongRealSize) : NewBlock();
}
