// The identity that is a named run of bytes. Its pickle is the count of the bytes (32 bits, big-endian), the
// name, a NUL and the bytes.
#include <wex/hash.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/identities/passport.h"
#include "runtime/byte_order.h"
#include "runtime/text.h"

namespace wex {
namespace {

constexpr uint32_t kCountSize = sizeof(uint32_t);

// The copies of one identity may be made and freed by calls on different threads.
std::atomic_ref<uint32_t> References(const void* data) {
  return std::atomic_ref(const_cast<uint32_t&>(static_cast<const OpaqueIdentityInfo*>(data)->references));
}

// A text that does not fit is cut, and still ends with its closing bracket.
uint32_t Text(const void* data, char* buffer, uint32_t size, wex_Error* err) {
  const auto& info = *static_cast<const OpaqueIdentityInfo*>(data);
  String text = Format("<OpaqueIdentity:%.500s:crc=%08x:length=%u:refcount=%u>", info.name,
                       wex_CRC32(info.bytes, info.length), info.length, References(data).load());
  if (text.size() >= size && size >= sizeof(">")) {
    text.resize(size - 1);
    text.back() = '>';
  }
  return CopyIdentityText(text, buffer, size, err);
}

void* Share(void* data, wex_Error* err) {
  ++References(data);
  Succeed(err);
  return data;
}

void Release(void* data, wex_Error* err) {
  if (--References(data) == 0) Free(data);
  Succeed(err);
}

uint32_t Pickle(const void* data, uint8_t** buffer, uint32_t size, wex_Error* err) {
  const auto& info = *static_cast<const OpaqueIdentityInfo*>(data);
  const size_t name_size = std::strlen(info.name) + 1;
  const uint64_t length = kCountSize + name_size + info.length;
  uint8_t* out = PickleRoom(length, buffer, size, err);
  if (!out) return 0;
  StoreBig<uint32_t>(out, info.length);
  std::copy_n(info.bytes, info.length, std::copy_n(info.name, name_size, out + kCountSize));
  return static_cast<uint32_t>(length);
}

void* Unpickle(const uint8_t* bytes, uint32_t length, wex_Error* err) {
  if (length <= kCountSize) return Raise(err, kBadParam, bad_param_minor::kBufferSize);
  const auto count = LoadBig<uint32_t>(bytes);
  const std::string_view body = AsText({bytes + kCountSize, length - kCountSize});
  const size_t nul = body.find('\0');
  if (nul == std::string_view::npos || body.size() - (nul + 1) != count)
    return Raise(err, kBadParam, bad_param_minor::kBufferSize);

  void* block = AllocateBytes(sizeof(OpaqueIdentityInfo) + body.size(), err);
  if (!block) return nullptr;
  char* name = static_cast<char*>(block) + sizeof(OpaqueIdentityInfo);
  body.copy(name, body.size());
  return new (block) OpaqueIdentityInfo{
      .name = name, .length = count, .bytes = reinterpret_cast<uint8_t*>(name + nul + 1), .references = 1};
}

}  // namespace
}  // namespace wex

const wex_IdentityType wex_OpaqueIdentity_s = {"OpaqueIdentity", wex::Text,   wex::Share,
                                               wex::Release,     wex::Pickle, wex::Unpickle};
