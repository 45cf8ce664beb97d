// The text of the filter's layer, "gss_1_<scheme>_<principal>", in which the principal may be missing.
#pragma once

#include <optional>

#include "transports/gss/principals.h"

namespace wex::gss {

struct Layer {
  String scheme;  // as it was written, escapes and all
  Oid mechanism;
  String principal;  // unescaped; empty when missing
};

// Nothing if the text is malformed or names no mechanism.
std::optional<Layer> ParseLayer(std::string_view text);

String FormatLayer(const Layer& layer);

}  // namespace wex::gss
