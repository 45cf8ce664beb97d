// WEXCosNaming as a process of the test's, with a folder of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "names/client.h"
#include "support/child.h"
#include "support/raw_socket.h"

namespace wex::test {

using Words = std::vector<std::string>;

class TemporaryFolder {
 public:
  TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  ~TemporaryFolder();

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

class NameServer {
 public:
  NameServer();
  // If it still runs, it must stop cleanly; after a sanitizer's report it does not.
  ~NameServer();

  // Starts it on 127.0.0.1, on port(), and says whether it came up. `prelude` is a command for the shell that
  // becomes the program.
  bool StartWith(const Words& options, const std::string& prelude = ":");
  // The same, on file().
  bool Start(Words options = {}, const std::string& prelude = ":");
  // Stops it with the signal and starts it again with the options; a start that fails ends the test's
  // process, saying what the program said.
  void Restart(int signal = SIGTERM, Words options = {});

  // Both give the exit status.
  int Stop(int signal = SIGTERM);
  int Wait();

  // The system picked it, and it stays this server's for as long as the object lives: the port is held
  // bound, which keeps the system from handing it to anyone else between runs.
  uint16_t port() const { return port_; }
  const TemporaryFolder& folder() const { return folder_; }
  std::string file() const { return folder_ / "names"; }
  // What the latest run has said on standard error.
  std::string errors() const { return ReadFile(folder_ / "errors"); }

  const ObjectRef& root() const { return root_; }
  pid_t pid() const { return process_->pid(); }
  size_t PeakKilobytes() const;

 private:
  TemporaryFolder folder_;
  RawSocket reservation_;
  uint16_t port_;
  std::optional<Child> process_;
  ObjectRef root_;
};

// One that has been started on a new file.
struct RunningNameServer : NameServer {
  explicit RunningNameServer(const Words& options = {});
};

}  // namespace wex::test
