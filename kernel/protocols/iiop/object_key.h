// Object keys, and the kernel's names for what they address.
//
// A native key is "wex", a type id, a server id and an instance handle, each followed by a NUL. Any other key
// is foreign: it is wrapped in an instance handle, and a surrogate for it gets a server of its own.
#pragma once

#include <optional>
#include <string_view>

#include "core/objects/reference.h"

namespace wex {

// Each part is followed by a NUL, so its data is a C string too.
struct NativeKey {
  std::string_view type_id;
  std::string_view server_id;
  std::string_view instance_handle;
};

// The parts lie in `key`. Nothing for a foreign key, which a malformed native one is.
std::optional<NativeKey> SplitNativeKey(std::string_view key);
// Replaces the contents of `key`.
void FormNativeKey(const NativeKey& parts, String& key);

inline constexpr std::string_view kForeignHandlePrefix = "wex--corba-native-object:";

inline bool IsForeignHandle(std::string_view instance_handle) {
  return instance_handle.starts_with(kForeignHandlePrefix);
}
// From a percent-encoded key to its instance handle, and back.
String ForeignHandle(std::string_view encoded_key);
inline std::string_view EncodedKeyOf(std::string_view foreign_handle) {
  return foreign_handle.substr(kForeignHandlePrefix.size());
}

// A key for a trace, with "." for each byte that does not print.
String _IIOP_PrintableCopy(std::string_view key);

inline constexpr uint8_t kGiopMajor = 1;
inline constexpr uint8_t kGiopMinor = 0;
// The protocol info of that version.
inline constexpr std::string_view kIiopPinfo = "iiop_1_0_1";
// These stand for it as well.
constexpr bool IsBarePinfo(std::string_view pinfo) { return pinfo == "iiop" || pinfo == "iiop_"; }

// Where a profile or a URL says that an object is served.
struct IiopAddress {
  String host;
  uint32_t port = 0;
  uint32_t major = kGiopMajor;
  uint32_t minor = kGiopMinor;

  // False for a host that would not stay one field of a transport info.
  bool HasPlainHost() const;
  String Pinfo() const;
  // One element of a contact info; a foreign key goes into its protocol info.
  String Contact(std::optional<std::string_view> encoded_key = {}) const;
};

ReferenceParts NativeReference(const NativeKey& key, const IiopAddress& address);

// The id of the server that stands for a foreign key: a CRC of the key, and one of where it is served.
String ForeignServerId(std::string_view key, std::string_view pinfo, std::string_view host, uint32_t seed);

// The start of the second CRC. A port of more than 16 bits carries into the version.
constexpr uint32_t ServerIdSeed(uint32_t port, uint32_t major = kGiopMajor, uint32_t minor = kGiopMinor) {
  constexpr int kMajorShift = 24;
  constexpr int kMinorShift = 16;
  return (major << kMajorShift | minor << kMinorShift) + port;
}

// All but the type id.
ReferenceParts ForeignReference(std::string_view key, const IiopAddress& address);

}  // namespace wex
