// A time limit on the calls that the program makes to other servers.
//
// Each thread may have a moment by which its waits for descriptors must end: for a connection to be made,
// for room to send in, and for a reply. A wait that reaches it fails with comm_failure, as if the server
// could not be reached, and the kernel then closes the connection and ends the call.
#pragma once

#include <wex/wex.h>

#include <chrono>

namespace wex::c32 {

using Duration = std::chrono::milliseconds;

// Installs the kernel's techniques for the operating system's threads, with its waits kept to these limits.
// In place of wex_InitializeOSThreading.
bool InstallThreading(wex_Error* err);

// For every call made after it; zero is no limit. Belongs to start-up.
void SetCallTimeLimit(Duration limit);

// While one is alive, the calling thread's waits end by the call time limit from its making.
class CallTimeLimit {
 public:
  CallTimeLimit();
  CallTimeLimit(const CallTimeLimit&) = delete;
  ~CallTimeLimit();
};

}  // namespace wex::c32
