// Descriptors and callbacks for the tests of loops and waits.
#pragma once

#include <gmock/gmock.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "runtime/error.h"
#include "runtime/fd_wait.h"
#include "runtime/fine_time.h"
#include "support/errors.h"

namespace wex::test {

inline wex_FineTime In(int64_t milliseconds) { return wex_FineTime_Now() + FromMilliseconds(milliseconds); }

inline constexpr int64_t kNever = 3'600'000;

// A connected pair: `fd` is the end under test.
struct Channel {
  Channel() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    fd = ends[0];
    peer = ends[1];
  }
  Channel(const Channel&) = delete;
  ~Channel() {
    close(fd);
    close(peer);
  }

  void MakeReadable() const { EXPECT_EQ(write(peer, "x", 1), 1); }

  int fd;
  int peer;
};

// A lambda in the shapes that the kernel calls back.
class Callback {
 public:
  explicit Callback(std::function<void()> body) : body_(std::move(body)) {}
  Callback(const Callback&) = delete;

  static void Run(void* self) { static_cast<Callback*>(self)->body_(); }
  static void Handle(int fd, void* self) {
    static_cast<Callback*>(self)->last_fd = fd;
    Run(self);
  }

  void Watch(int fd) { EXPECT_TRUE(wex_RegisterInputSource(fd, Handle, this)); }
  void RunAt(wex_Alarm* alarm, wex_FineTime time) { wex_SetAlarm(alarm, time, Run, this); }
  void RunSoon() {
    LocalError err;
    EXPECT_TRUE(wex_DoSoon(&closure_, &err));
  }

  int last_fd = 0;

 private:
  std::function<void()> body_;
  wex_Closure closure_ = {nullptr, Run, this};
};

struct Alarm {
  Alarm() = default;
  Alarm(const Alarm&) = delete;
  ~Alarm() { wex_DestroyAlarm(handle); }
  operator wex_Alarm*() const { return handle; }

  wex_Alarm* handle = wex_CreateAlarm();
};

// Whether a wait, which must succeed, reports the descriptor ready.
inline bool AwaitInput(int fd, std::optional<wex_FineTime> limit = {}) {
  LocalError err;
  bool ready = false;
  EXPECT_TRUE(_wex_WaitForInputOnFD(fd, &ready, limit ? &*limit : nullptr, &err));
  return ready;
}

}  // namespace wex::test
