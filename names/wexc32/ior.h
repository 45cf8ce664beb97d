// A CORBA object reference as its maker wrote it, and its "IOR:" text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wex::c32 {

struct Ior {
  struct Profile {
    uint32_t tag = 0;
    std::string body;  // an encapsulation, which carries its own byte order
  };

  // Nothing for a text that is not an IOR's, or is cut short.
  static std::optional<Ior> FromText(std::string_view text);
  std::string ToText() const;

  bool nil() const { return profiles.empty(); }

  // A reference to the same object that the kernel can call: the first IIOP profile alone, marked as version
  // 1.0, which every later server speaks too. Nil when there is no such profile.
  Ior ForGiop10(std::string_view assumed_type_id) const;
  // "host:port" of the server that ForGiop10 reaches; empty when there is none.
  std::string Address() const;

  std::string type_id;
  std::vector<Profile> profiles;
};

}  // namespace wex::c32
