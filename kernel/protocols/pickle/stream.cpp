/*
 * Moves runs of bytes in and out of a call's pickle block, where writes go through Reserve and may
 * enlarge it, while reads take what is there or fail.
 */
#include "protocols/pickle/stream.h"

#include <algorithm>

namespace wex::pickle {

bool PickleStream::Write(wex_Call* call, Bytes bytes, wex_Error* err) {
  if (!Reserve(call, bytes.size(), err)) return false;
  // Reserve fails for a total beyond 32 bits, so this cast loses nothing.
  std::ranges::copy(bytes, Advance(call, static_cast<uint32_t>(bytes.size())));
  return true;
}

bool PickleStream::Read(wex_Call* call, uint8_t* destination, uint32_t count, wex_Error* err) {
  const uint8_t* bytes = Input(call, count, err);
  if (bytes) std::copy_n(bytes, count, destination);
  return bytes != nullptr;
}

OwnedBytes PickleStream::ReadBlock(wex_Call* call, uint32_t count, wex_Error* err) {
  const uint8_t* bytes = Input(call, count, err);
  // Widened first, since a count of UINT32_MAX plus the NUL would wrap to 0.
  OwnedBytes block = bytes ? Allocate<uint8_t>(uint64_t{count} + 1, err) : nullptr;
  if (block) *std::copy_n(bytes, count, block.get()) = '\0';
  return block;
}

// The first block is exact, so that a value that was sized wastes nothing; after that the capacity doubles.
bool PickleStream::Grow(wex_Call* call, uint64_t count, wex_Error* err) {
  if (call->ca_flags.incoming) return Raise(err, kMarshal, marshal_minor::kEndOfMessage);
  const uint64_t needed = call->ca_prword + count;
  if (needed > UINT32_MAX) return Raise(err, kNoMemory, UINT32_MAX);
  // With capacity 100 and position 90, 20 more bytes need 110 and get 200, while 150 more need 240
  // and get 240.
  const uint64_t capacity = std::clamp<uint64_t>(uint64_t{call->ca_msg.length} * 2, needed, UINT32_MAX);
  void* block = wex_full_ReallocE(call->ca_msg.bytes, capacity, err, __FILE__, __LINE__);
  if (block) call->ca_msg = {static_cast<uint8_t*>(block), static_cast<uint32_t>(capacity)};
  return block != nullptr;
}

}  // namespace wex::pickle
