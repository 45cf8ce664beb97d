// Where published objects have their binding files.
#pragma once

#include <cstdlib>

namespace wex {

inline const char* BindingDirectory() {
  const char* chosen = std::getenv("WEX_BINDING_DIRECTORY");
  return chosen ? chosen : "/var/lib/wex/binding";
}

}  // namespace wex
