#include "nil_token.h"

#include <endian.h>

#include <cstring>
#include <limits>

#include "buffer.h"

namespace wex::sec {
namespace {

// As it travels.
struct Header {
  uint32_t flags;
  uint32_t expiry;
  uint32_t name_length;
  uint32_t type_length;
};
static_assert(sizeof(Header) == kNilTokenHeaderSize);

}  // namespace

OM_uint32 WriteNilToken(const NilContextToken& token, gss_buffer_t out) {
  OwnedBuffer name;
  gss_OID type = nullptr;
  if (GSS_ERROR(gss_display_name(nullptr, token.source.get(), &name, &type))) {
    return GSS_S_DEFECTIVE_CREDENTIAL;
  }
  if (name.length > std::numeric_limits<uint32_t>::max()) return GSS_S_FAILURE;

  const Header header = {htobe32(token.flags), htobe32(token.expiry),
                         htobe32(static_cast<uint32_t>(name.length)), htobe32(type->length)};
  return Concatenate({{reinterpret_cast<const char*>(&header), sizeof header}, BytesOf(&name), BytesOf(type)},
                     out);
}

std::optional<NilContextToken> ReadNilToken(gss_const_buffer_t in) {
  Header header;
  if (BytesOf(in).size() < sizeof header) return std::nullopt;
  std::memcpy(&header, in->value, sizeof header);
  const uint32_t name_length = be32toh(header.name_length);
  const uint32_t type_length = be32toh(header.type_length);
  if (uint64_t{name_length} + type_length > in->length - sizeof header) return std::nullopt;

  char* const body = static_cast<char*>(in->value) + sizeof header;
  const gss_buffer_desc name = {name_length, body};
  const gss_OID_desc type = {type_length, body + name_length};
  gss_name_t source = nullptr;
  if (GSS_ERROR(gss_import_name(nullptr, &name, &type, &source))) return std::nullopt;
  return NilContextToken{be32toh(header.flags), be32toh(header.expiry), NameRef(source)};
}

}  // namespace wex::sec
