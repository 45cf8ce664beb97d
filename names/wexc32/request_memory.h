// A bound on the memory that peers can tie up in requests that are under way.
//
// Each request has a small allowance of its own, so that ordinary ones are served whatever the others do.
// What it reads beyond that comes from a pool that all share.
#pragma once

#include <cstddef>

namespace wex::c32 {

// Lives for the length of one request, on the thread that serves it.
class RequestMemory {
 public:
  RequestMemory() = default;
  RequestMemory(const RequestMemory&) = delete;
  ~RequestMemory();

  // Counts bytes against the calling thread's request. False when the pool has run out.
  static bool Charge(size_t bytes);
};

}  // namespace wex::c32
