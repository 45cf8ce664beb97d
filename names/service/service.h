// What a service manager is to the program: it says when to stop, and hears how the program is doing.
#pragma once

#include <mutex>

namespace wex::service {

// Makes SIGTERM and SIGINT the stop control, which ends the process with status 0 as soon as no
// Uninterruptible is alive. Comes before any thread is started. Status reports are made only if `reporting`.
void StartDispatcher(bool reporting);

// Reports go to the socket that NOTIFY_SOCKET names, if any, in the form of sd_notify(3).

// Start-up is getting on. Cheap enough to call for every step.
void NamingImpl_ReportServiceProgress();
void ReportRunning();
void ReportFailure(int exit_status);

// Work that a stop waits for. Once a stop has come no more is begun: making one ends the process.
class Uninterruptible {
 public:
  Uninterruptible();

 private:
  std::lock_guard<std::mutex> lock_;
};

}  // namespace wex::service
