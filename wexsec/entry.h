// What every entry point does first, and how it writes outputs that the caller may not have asked for.
#pragma once

#include <wex/gssapi.h>

#include <type_traits>

#include "registry.h"

namespace wex::sec {

template <class T>
void Store(T* output, std::type_identity_t<T> value) {
  if (output) *output = value;
}

template <class... T>
void Clear(T*... outputs) {
  (Store(outputs, {}), ...);
}

// Sets the library up if need be. The outputs start cleared, so that no way out leaves one undefined.
template <class... T>
void Enter(OM_uint32* minor, T*... outputs) {
  _wexgss_Initialize();
  Clear(minor, outputs...);
}

}  // namespace wex::sec
