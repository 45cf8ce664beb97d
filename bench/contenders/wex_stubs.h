// The benchmarks' interface over the kernel's public entry points, as a stub compiler for C would emit it.
#pragma once

#include <span>

#include "support/reference.h"

namespace wex::bench {

struct Point {
  int32_t x;
  int32_t y;
};

// A sequence that has been read.
template <class Element>
struct Sequence {
  Sequence() = default;
  Sequence(const Sequence&) = delete;
  ~Sequence() {
    if (elements) wex_free(elements);
  }

  Element* elements = nullptr;
  uint32_t length = 0;
};

// After the runtime has started, and before anything is served or called.
wex_Class* DefineEcho();

// A call that fails ends the program.
void Nothing(const test::Ref& target);
void EchoOctets(const test::Ref& target, std::span<const uint8_t> value, Sequence<uint8_t>& echo);
void EchoPoints(const test::Ref& target, std::span<const Point> value, Sequence<Point>& echo);
void EchoPointsByField(const test::Ref& target, std::span<const Point> value, Sequence<Point>& echo);

}  // namespace wex::bench
