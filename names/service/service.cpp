#include "names/service/service.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <thread>

#include "names/descriptor.h"

namespace wex::service {
namespace {

using namespace std::chrono_literals;

constexpr auto kProgressInterval = 1s;
constexpr std::chrono::microseconds kWaitHint = 32s;
constexpr timeval kPatienceWithManager = {.tv_sec = 1};

constinit const char* notify_socket = nullptr;
constinit std::mutex work_in_progress;
constinit std::atomic<bool> stopping = false;

// A manager that cannot be reached is no reason to stop serving.
void Report(const std::string& status) {
  if (!notify_socket) return;
  const std::string_view name = notify_socket;
  sockaddr_un address = {.sun_family = AF_UNIX};
  if (name.empty() || name.size() > sizeof address.sun_path) return;
  name.copy(address.sun_path, name.size());
  if (name.front() == '@') address.sun_path[0] = '\0';  // the abstract name space

  const names::Descriptor line(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  setsockopt(line.get(), SOL_SOCKET, SO_SNDTIMEO, &kPatienceWithManager, sizeof kPatienceWithManager);
  sendto(line.get(), status.data(), status.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
         offsetof(sockaddr_un, sun_path) + name.size());
}

// Nothing needs winding up: each change was on disk before it was acknowledged. Requests that are under way,
// stalled or not, end with the process.
void NamingImpl_StopMainLoop() {
  stopping = true;
  const Uninterruptible the_end;
}

void NamingImpl_ServiceControlHandler(sigset_t controls) {
  int control = 0;
  sigwait(&controls, &control);
  Report("STOPPING=1\n");
  NamingImpl_StopMainLoop();
}

}  // namespace

void StartDispatcher(bool reporting) {
  if (reporting) notify_socket = std::getenv("NOTIFY_SOCKET");
  sigset_t controls;
  sigemptyset(&controls);
  sigaddset(&controls, SIGTERM);
  sigaddset(&controls, SIGINT);
  pthread_sigmask(SIG_BLOCK, &controls, nullptr);
  std::thread(NamingImpl_ServiceControlHandler, controls).detach();
}

void NamingImpl_ReportServiceProgress() {
  static constinit std::chrono::steady_clock::time_point next_due;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_due) return;
  Report("EXTEND_TIMEOUT_USEC=" + std::to_string(kWaitHint.count()) + "\n");
  next_due = std::chrono::steady_clock::now() + kProgressInterval;
}

void ReportRunning() { Report("READY=1\n"); }

void ReportFailure(int exit_status) {
  Report("STOPPING=1\nEXIT_STATUS=" + std::to_string(exit_status) + "\n");
}

// The mutex is not fair, so one save after another could keep the dispatcher from it. Whoever gets it next
// carries the stop out.
Uninterruptible::Uninterruptible() : lock_(work_in_progress) {
  if (stopping) std::exit(EXIT_SUCCESS);
}

}  // namespace wex::service
