// The w3mux layer of a transport info: "w3mux", or "w3mux_<channel>[_<endpoint>[_<channel name>]]".
#pragma once

#include <optional>

#include "runtime/memory.h"

namespace wex::w3mux {

struct Layer {
  uint32_t channel = 0;  // 0 for the one of that name, or for a mooring any that is free
  String endpoint;       // empty for none
  String name;           // likewise
};

std::optional<Layer> ParseLayer(std::string_view text, wex_Error* err);

// The text for a mooring's contact info.
String FormatLayer(const Layer& layer);

}  // namespace wex::w3mux
