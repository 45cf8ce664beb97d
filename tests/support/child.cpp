#include "support/child.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <utility>

#include "support/must.h"
#include "support/runtime.h"

namespace wex::test {
namespace {

constexpr int kNotRun = 127;
constexpr int kSignalled = 128;

void WriteLine(int fd, const std::string& line) {
  const std::string whole = line + '\n';
  send(fd, whole.data(), whole.size(), MSG_NOSIGNAL);
}

// Reads no further than `end`, which is dropped.
std::string ReadUntil(int fd, int end) {
  std::string text;
  for (char c = 0; read(fd, &c, 1) == 1 && static_cast<unsigned char>(c) != end;) text += c;
  return text;
}

}  // namespace

void Parent::Say(const std::string& line) { WriteLine(fd_, line); }

std::string Parent::Hear() {
  RunUntilReadable(fd_);
  return ReadUntil(fd_, '\n');
}

void Parent::GreetAndServe(const std::string& greeting) {
  Say(greeting);
  while (!Hear().empty()) {
  }
}

int Child::Fork() {
  int ends[2];
  Require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socketpair");
  std::fflush(nullptr);
  pid_ = fork();
  Require(pid_ >= 0, "fork");
  const bool in_child = pid_ == 0;
  close(ends[in_child ? 0 : 1]);
  fd_ = ends[0];
  if (in_child) prctl(PR_SET_PDEATHSIG, SIGKILL);
  return in_child ? ends[1] : -1;
}

Child::Child(const std::function<void(Parent&)>& body) {
  if (const int fd = Fork(); fd >= 0) {
    Parent parent(fd);
    body(parent);
    std::exit(0);
  }
}

Child::Child(const std::vector<std::string>& command) : is_program_(true) {
  std::vector<char*> arguments;
  for (const std::string& word : command) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);
  if (const int fd = Fork(); fd >= 0) {
    dup2(fd, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
    execvp(arguments[0], arguments.data());
    std::perror(arguments[0]);
    _exit(kNotRun);
  }
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      is_program_(other.is_program_),
      greeting_(std::move(other.greeting_)) {}

Child::~Child() {
  if (pid_ > 0 && is_program_) Kill();
  if (const int status = pid_ > 0 ? Finish() : 0; status != 0) {
    std::fprintf(stderr, "a forked child ended with status %d\n", status);
    std::abort();
  }
  close(fd_);
}

const std::string& Child::Greeting() {
  if (greeting_.empty()) greeting_ = Hear();
  return greeting_;
}

std::string Child::Hear() { return ReadUntil(fd_, '\n'); }
std::string Child::HearAll() { return ReadUntil(fd_, EOF); }
void Child::Say(const std::string& line) { WriteLine(fd_, line); }

int Child::Finish() {
  shutdown(fd_, SHUT_WR);  // a close would not do: later forks have inherited this end
  int status = 0;
  Require(pid_ > 0 && waitpid(std::exchange(pid_, -1), &status, 0) > 0, "waitpid");
  return WIFEXITED(status) ? WEXITSTATUS(status) : kSignalled + WTERMSIG(status);
}

int Child::Kill(int signal) {
  Require(pid_ > 0 && kill(pid_, signal) == 0, "kill");
  return Finish();
}

size_t OpenDescriptors(pid_t pid) {
  const std::filesystem::directory_iterator entries("/proc/" + (pid ? std::to_string(pid) : "self") + "/fd");
  return std::distance(begin(entries), end(entries));
}

}  // namespace wex::test
