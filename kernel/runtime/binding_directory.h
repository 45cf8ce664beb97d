// Where published objects have their binding files.
#pragma once

#include <cstdlib>

#include "platform/files.h"
#include "runtime/text.h"

namespace wex {

// The directory that the environment names, or null.
inline const char* ChosenBindingDirectory() { return std::getenv("WEX_BINDING_DIRECTORY"); }

// The chosen directory, or else this user's own, which need not exist yet.
inline String BindingDirectory() {
  if (const char* chosen = ChosenBindingDirectory()) return chosen;
  const char* parent = std::getenv("XDG_RUNTIME_DIR");
  return Format("%s/wex-binding-%u", parent && *parent ? parent : "/tmp", platform::UserId());
}

}  // namespace wex
