// What the contenders' programs share: main, which plays the roles of work.h, and the data that is echoed.
#pragma once

#include <malloc.h>

#include <charconv>
#include <chrono>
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

// Defined by the contenders that can make many objects. Each object has an implementation of its own.
void Export(uint32_t objects, const Words& variant);

void Announce(const Words& addresses);
void PrintExport(const Exported& exported);
// Ends the program unless `holds`.
void Expect(bool holds, const char* what);

// For contenders that make their own sockets. Neither delays small writes. The first announces its port.
int ListenOnLoopback();
int ConnectToLoopback(const std::string& port);

// The ids of the objects that Export makes, all of one length, written into `text`.
inline const char* ObjectId(uint32_t index, char (&text)[16]) {
  constexpr uint32_t kFirst = 1'000'000;
  *std::to_chars(text, text + sizeof text - 1, kFirst + index).ptr = '\0';
  return text;
}

// What the allocator has given out and not had back, large blocks that it maps apart included.
inline size_t BytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Times `export_one` for each of the objects, and counts the bytes in use from the allocator that they
// leave behind. What was made before is not counted.
template <class ExportOne>
void MeasureExport(uint32_t objects, ExportOne export_one) {
  using Clock = std::chrono::steady_clock;
  const size_t bytes_before = BytesInUse();
  const Clock::time_point start = Clock::now();
  for (uint32_t i = 0; i < objects; ++i) export_one(i);
  const auto nanoseconds = std::chrono::nanoseconds(Clock::now() - start).count();
  const size_t bytes = BytesInUse() - bytes_before;
  PrintExport({objects, static_cast<uint64_t>(nanoseconds), bytes});
}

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
