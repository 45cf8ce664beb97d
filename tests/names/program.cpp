/*
 * Runs the name service as a child process and gathers what it says. A port is reserved once, then
 * each run goes through the shell, which sends standard error to a file, and the IOR read from
 * standard output becomes the root. The process is held from a start, even a failed one, until
 * Wait has collected its status; stopping it or asking for its pid needs it to be held.
 */
#include "names/program.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace wex::test {

TemporaryFolder::TemporaryFolder() : path_(std::filesystem::temp_directory_path() / "wex-names-XXXXXX") {
  Require(mkdtemp(path_.data()) != nullptr, "mkdtemp");
}

TemporaryFolder::~TemporaryFolder() { std::filesystem::remove_all(path_); }

// A file that is missing or can't be opened reads as empty text.
std::string ReadFile(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

namespace {

// Bound but not listening, with the address reusable: the program can still listen on the port, while the
// system gives it to nobody who asks for any port.
RawSocket ReservePort() {
  RawSocket reservation(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  const sockaddr_in address = {AF_INET, 0, {htonl(INADDR_LOOPBACK)}};
  Require(reservation.fd() >= 0 &&
              setsockopt(reservation.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
              bind(reservation.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0,
          "reserving a port");
  return reservation;
}

// For a test that can go no further.
[[noreturn]] void GiveUp(const char* step, const NameServer& server) {
  std::fprintf(stderr, "The name service did not %s on port %u, and said:\n%s", step, server.port(),
               server.errors().c_str());
  std::abort();
}

}  // namespace

NameServer::NameServer() : reservation_(ReservePort()), port_(reservation_.port()) {}

NameServer::~NameServer() {
  if (!process_) return;
  EXPECT_EQ(Stop(), 0) << errors();
}

bool NameServer::StartWith(const Words& options, const std::string& prelude) {
  const std::string port = std::to_string(port_);
  // The shell takes the error file as $0 and the program with its options as $@, so nothing needs
  // quoting. Because of exec, the program keeps the shell's pid and signals reach it directly.
  // Each run empties the error file.
  Words command = {"sh", "-c", prelude + "; exec \"$@\" 2>\"$0\"", folder_ / "errors"};
  command.insert(command.end(), {NAME_SERVICE, "-h", "127.0.0.1", "-p", port, "-ior"});
  command.insert(command.end(), options.begin(), options.end());
  // No line means that the start failed. The root then stays as it was, and the caller still has
  // to call Wait.
  const std::string ior = process_.emplace(command).Hear();
  if (!ior.empty()) root_ = ObjectRef::FromText(ior);
  return !ior.empty();
}

bool NameServer::Start(Words options, const std::string& prelude) {
  options.insert(options.begin(), {"-f", file()});
  return StartWith(options, prelude);
}

void NameServer::Restart(int signal, Words options) {
  // A killed process counts as 128 + 9 = 137; after any other signal it must exit with 0.
  EXPECT_EQ(Stop(signal), signal == SIGKILL ? 128 + SIGKILL : 0) << errors();
  if (!Start(std::move(options))) GiveUp("start again", *this);
}

RunningNameServer::RunningNameServer(const Words& options) {
  if (!Start(options)) GiveUp("start", *this);
}

int NameServer::Stop(int signal) {
  kill(pid(), signal);
  return Wait();
}

int NameServer::Wait() {
  EXPECT_EQ(process_->HearAll(), "") << "standard output is for the IOR alone";
  const int status = process_->Finish();
  process_.reset();
  return status;
}

size_t NameServer::PeakKilobytes() const {
  const std::string status = ReadFile("/proc/" + std::to_string(pid()) + "/status");
  // sizeof counts the NUL, so 7 characters are skipped: the label and the tab after it. The
  // process must still be running.
  return std::stoul(status.substr(status.find("VmHWM:") + sizeof "VmHWM:"));
}

}  // namespace wex::test
