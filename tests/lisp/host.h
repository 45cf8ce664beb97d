// A host in C++ that keeps to the glue's calling convention, as a Lisp system would.
#pragma once

#include <wex/lisp.h>

#include <atomic>
#include <string>

namespace wex::test {

inline wexfranz_Fixnum Fixnum(uintptr_t value) { return static_cast<wexfranz_Fixnum>(value * 4); }
inline wexfranz_Fixnum Fixnum(const void* address) { return Fixnum(reinterpret_cast<uintptr_t>(address)); }

// What the kernel has asked of the host.
struct HostLog {
  std::atomic<int> reading = 0;          // threads in the read wait now
  std::atomic<uint32_t> read_limit = 0;  // the last one other than 0
  std::atomic<int> write_waits = 0;
  std::atomic<int> locks = 0;  // mutexes and conditions that exist
};
inline HostLog host_log;

// Installs the host's locks, alarms, waits and threads, and starts the test runtime on top of them.
void StartHost();

// Frees a new text of the glue's.
std::string TakeText(char* text);

}  // namespace wex::test
