// Many of the kernel's texts write a pointer as "0x%p", for a C library whose %p prints the digits alone.
// This one prints a "0x" of its own, so a format is passed through here before it is used, and the texts stay
// as they are.
#pragma once

#include "runtime/memory.h"

namespace wex {

// `format`, or, where a "0x" stands before a %p conversion, a copy in `room` without it. The compiler checks
// the arguments of a printf that is given the result against `format`.
[[gnu::format_arg(1)]] const char* WithOnePointerMark(const char* format, String& room);

}  // namespace wex
