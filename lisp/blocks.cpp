// Copies between the host's heap and the kernel's.
#include "blocks.h"

#include <cstring>

using namespace wex::lisp;

void wexfranz_FreeCStruct(void* block) { wex_free(block); }
void wexlisp_FreeCStruct(void* block) { wex_free(block); }

// The count takes in the terminating zero.
char* wexlisp_Strdup(const char* text) { return text ? MustCopy(text, std::strlen(text) + 1) : nullptr; }

void wexlisp_bytencopy(void* destination, const void* source, uint32_t count) {
  if (destination && source) std::memmove(destination, source, count);
}

LispVectorBlock* wexlisp_ConvertByteVectorToC(const uint8_t* bytes, uint32_t count) {
  // The block takes over the copy, so freeing the vector has to release both.
  return NewBlock(MustCopy(bytes, count), count);
}

LispVectorBlock* wexlisp_ConvertUnicodeVectorToC(const uint16_t* units, uint32_t count) {
  // The count is of units, not bytes: 3 units copy 6 bytes and are recorded as 3.
  return NewBlock(MustCopy(units, count), count);
}

uint32_t wexlisp_ByteVectorSize(const LispVectorBlock* block) { return CountOf(block); }
uint32_t wexlisp_UnicodeVectorSize(const LispVectorBlock* block) { return CountOf(block); }

uint32_t wexlisp_CopyByteVectorToLisp(const LispVectorBlock* block, uint8_t* destination) {
  // The destination needs room for the whole vector, which the host can learn beforehand from
  // wexlisp_ByteVectorSize.
  return CopyOut(block, destination);
}

uint32_t wexlisp_CopyUnicodeVectorToLisp(const LispVectorBlock* block, uint16_t* destination) {
  return CopyOut(block, destination);
}

void wexlisp_FreeByteVector(LispVectorBlock* block) {
  // Elements go first, since their address is held in the block.
  wex_free(DataOf<void>(block));
  wex_free(block);
}

void wexlisp_FreeUnicodeVector(LispVectorBlock* block) { wexlisp_FreeByteVector(block); }
