// What every entry point does first, and how it writes outputs that the caller may not have asked for.
#pragma once

#include <wex/gssapi.h>

#include <initializer_list>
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

// The pointers that an entry point reads through, or writes through, and cannot do without: a required
// input buffer or OID, a place for a result, a handle that the call updates. A null one is a calling error,
// answered before anything is touched. Null handles (no context, credential or name) and the null values
// that select a default are arguments, not missing pointers, and get routine errors where they are wrong.
// The result is the calling error for the first missing one, inputs before outputs, or GSS_S_COMPLETE.
inline OM_uint32 MissingPointer(std::initializer_list<const void*> reads,
                                std::initializer_list<const void*> writes = {}) {
  for (const void* pointer : reads) {
    if (!pointer) return GSS_S_CALL_INACCESSIBLE_READ;
  }
  for (const void* pointer : writes) {
    if (!pointer) return GSS_S_CALL_INACCESSIBLE_WRITE;
  }
  return GSS_S_COMPLETE;
}

// Sets the library up if need be. The outputs start cleared, so that no way out leaves one undefined.
template <class... T>
void Enter(OM_uint32* minor, T*... outputs) {
  _wexgss_Initialize();
  Clear(minor, outputs...);
}

}  // namespace wex::sec
