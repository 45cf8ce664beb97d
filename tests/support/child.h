// Other processes for a test: forks of this one, and programs. None outlives the test.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace wex::test {

// A forked child's line to the test.
class Parent {
 public:
  explicit Parent(int fd) : fd_(fd) {}

  void Say(const std::string& line);
  // Lets the runtime work until the test says a line; empty once the test lets go of the child.
  std::string Hear();
  // Says the greeting, and serves until the test lets go.
  void GreetAndServe(const std::string& greeting);

 private:
  int fd_;
};

class Child {
 public:
  // Runs `body` in a fork. Do this before the test's own StartRuntime: the kernel's state must not be
  // inherited.
  explicit Child(const std::function<void(Parent&)>& body);
  // Runs a program, found on the PATH, whose standard input and output are the line to the test.
  explicit Child(const std::vector<std::string>& command);
  Child(Child&& other) noexcept;
  // Kills a program. Lets a fork finish, and ends the test's process if that failed, as it does after a
  // sanitizer's report.
  ~Child();

  pid_t pid() const { return pid_; }

  // The child's first line.
  const std::string& Greeting();
  // Its next line, without the line feed; empty when it has ended. The runtime does not work meanwhile.
  std::string Hear();
  // All that it says until it ends.
  std::string HearAll();
  void Say(const std::string& line);

  // Both wait for the end and return the exit status, or 128 and the number of the signal that caused it.
  int Finish();
  int Kill(int signal = SIGKILL);

 private:
  // Returns the child's end of the line in the child, -1 in the test.
  int Fork();

  pid_t pid_ = -1;
  int fd_ = -1;
  bool is_program_ = false;
  std::string greeting_;
};

// How many descriptors a process has open; 0 is this one.
size_t OpenDescriptors(pid_t pid = 0);

}  // namespace wex::test
