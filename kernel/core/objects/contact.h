// A server's contact info, and keeping the handles of its objects in step with it.
#pragma once

#include <optional>
#include <string_view>

#include "core/objects/server.h"

namespace wex {

// The way to reach a server that the first element of `cinfo` describes.
std::optional<Contact> ContactOf(std::string_view cinfo, wex_Error* err);

}  // namespace wex
