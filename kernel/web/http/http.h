// What the kernel's registries hold under the name "http".
#pragma once

#include <wex/protocol.h>

#include "core/objects/reference.h"

namespace wex {

const wex_Protocol* _wex_http_Protocol(const char* pinfo, wex_Error* err);

// A URL names a resource object, in a surrogate server that stands for its host and port.
bool ParseHttpReference(const char* url, ReferenceParts& parts, wex_Error* err);
inline constexpr wex_SBHParser _http_parse_sbh = SchemeParser<ParseHttpReference>;

}  // namespace wex
