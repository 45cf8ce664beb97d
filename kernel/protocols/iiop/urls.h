// The shape that the URLs of CORBA objects share: <prefix><addresses>/<key or path>.
#pragma once

#include <optional>
#include <string_view>

namespace wex {

struct IiopUrl {
  std::string_view addresses;
  std::string_view key_text;  // ends at white space
};

// Neither part may be empty.
std::optional<IiopUrl> SplitUrl(std::string_view text, std::string_view prefix);

}  // namespace wex
