#include "protocols/iiop/object_key.h"

#include <wex/hash.h>
#include <wex/iiop.h>

#include <algorithm>
#include <array>
#include <functional>

#include "runtime/byte_order.h"
#include "runtime/text.h"

namespace wex {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kNativeMark = "wex\0"sv;

}  // namespace

std::optional<NativeKey> SplitNativeKey(std::string_view key) {
  if (!key.starts_with(kNativeMark)) return std::nullopt;
  key.remove_prefix(kNativeMark.size());
  NativeKey parts;
  for (std::string_view* part : {&parts.type_id, &parts.server_id, &parts.instance_handle}) {
    const size_t end = key.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    *part = key.substr(0, end);
    key.remove_prefix(end + 1);
  }
  return parts;
}

void FormNativeKey(const NativeKey& parts, String& key) {
  key = kNativeMark;
  for (std::string_view part : {parts.type_id, parts.server_id, parts.instance_handle})
    key.append(part).push_back('\0');
}

String ForeignHandle(std::string_view encoded_key) {
  String handle(kForeignHandlePrefix);
  handle += encoded_key;
  return handle;
}

String _IIOP_PrintableCopy(std::string_view key) {
  String copy(key);
  std::replace_if(copy.begin(), copy.end(), std::not_fn(IsPrintable), '.');
  return copy;
}

bool IiopAddress::HasPlainHost() const {
  return !host.empty() && host.find_first_of("_;=@%\0"sv) == String::npos;
}

String IiopAddress::Pinfo() const { return Format("iiop_%u_%u_1", major, minor); }

String IiopAddress::Contact(std::optional<std::string_view> encoded_key) const {
  String pinfo = Pinfo();
  if (encoded_key) pinfo.append("_").append(*encoded_key);
  return _wex_Encode(pinfo) + Format("@tcp_%s_%u", host.c_str(), port);
}

ReferenceParts NativeReference(const NativeKey& key, const IiopAddress& address) {
  return {.instance_handle = String(key.instance_handle),
          .server_id = String(key.server_id),
          .type_id = String(key.type_id),
          .cinfo = address.Contact()};
}

String ForeignServerId(std::string_view key, std::string_view pinfo, std::string_view host, uint32_t seed) {
  const uint32_t of_pinfo = wex_CRC32WithAccum(pinfo.data(), pinfo.size(), seed);
  std::array<uint8_t, 2 * sizeof(uint32_t)> id;
  StoreLittle<uint32_t>(id.data(), wex_CRC32(key.data(), key.size()));
  StoreLittle<uint32_t>(id.data() + sizeof(uint32_t), wex_CRC32WithAccum(host.data(), host.size(), of_pinfo));
  return _wex_Encode(AsText(id));
}

ReferenceParts ForeignReference(std::string_view key, const IiopAddress& address) {
  const String encoded = _wex_Encode(key);
  const uint32_t seed = ServerIdSeed(address.port, address.major, address.minor);
  IiopAddress reached = address;
  reached.port = static_cast<uint16_t>(address.port);
  return {.instance_handle = ForeignHandle(encoded),
          .server_id = ForeignServerId(key, kIiopPinfo, address.host, seed),
          .cinfo = reached.Contact(encoded)};
}

}  // namespace wex

char* wex_IIOP_IHFromObjectKey(const uint8_t* key, uint32_t length, wex_Error* err) {
  using namespace wex;
  return CopyString(ForeignHandle(_wex_Encode(AsText({key, length}))), err).release();
}
