// The two shapes of a marshalling wrapper, each around one of the kernel's entry points.
#pragma once

#include "errors.h"

namespace wex::lisp {

// Whether the kernel's entry point succeeded.
template <class Entry, class... Arguments>
bool Output(Entry output, wex_Call* call, wex_Error* err, Arguments... arguments) {
  output(call, arguments..., err);
  return Ok(err);
}

// What the kernel's entry point read, or zero if it failed.
template <class Value, class... Rest, class... Arguments>
Value Input(void (*input)(wex_Call*, Value*, Rest...), wex_Call* call, wex_Error* err,
            Arguments... arguments) {
  Value value = {};
  input(call, &value, arguments..., err);
  return Ok(err) ? value : Value{};
}

}  // namespace wex::lisp
