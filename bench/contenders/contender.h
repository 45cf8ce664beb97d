// What the contenders' programs share: main, which plays the roles of work.h, and the data that is echoed.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include <string>
#include <vector>

#include "work.h"

namespace wex::bench {

using Words = std::vector<std::string>;

// Does a piece of work once. Its argument counts the repetitions.
using Step = std::function<void(uint64_t)>;
// Is asked once for each kind of work, outside the time that is measured.
using Client = std::function<Step(Work)>;

// Each contender defines these two.
void Serve(uint32_t objects, const Words& variant);
Client Connect(const Words& addresses, const Words& variant);

void Announce(const Words& addresses);
// Ends the program unless `holds`.
void Expect(bool holds, const char* what);

// For contenders that make their own sockets. Neither delays small writes. The first announces its port.
int ListenOnLoopback();
int ConnectToLoopback(const std::string& port);

template <class Byte>
std::vector<Byte> SampleBytes() {
  std::vector<Byte> bytes(kByteCount, 1);
  bytes.back() = 2;
  return bytes;
}

template <class Point>
std::vector<Point> SamplePoints() {
  std::vector<Point> points(kRecordCount);
  for (int i = 0; Point & point : points) {
    point = {i, -i};
    ++i;
  }
  return points;
}

// Looks at the length and the last element only, so as not to add to the time.
template <class Element>
void ExpectEcho(const std::vector<Element>& sent, const Element* echo, size_t length) {
  Expect(length == sent.size() && std::memcmp(&echo[length - 1], &sent.back(), sizeof(Element)) == 0,
         "a true echo");
}

}  // namespace wex::bench
