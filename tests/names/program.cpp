#include "names/program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace wex::test {

TemporaryFolder::TemporaryFolder() : path_(std::filesystem::temp_directory_path() / "wex-names-XXXXXX") {
  Require(mkdtemp(path_.data()) != nullptr, "mkdtemp");
}

TemporaryFolder::~TemporaryFolder() { std::filesystem::remove_all(path_); }

std::string ReadFile(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

NameServer::~NameServer() {
  if (!process_) return;
  EXPECT_EQ(Stop(), 0) << errors();
}

bool NameServer::StartWith(const Words& options, const std::string& prelude) {
  const std::string port = std::to_string(root_.profiles.empty() ? 0 : root_.port());
  Words command = {"sh", "-c", prelude + "; exec \"$@\" 2>\"$0\"", folder_ / "errors"};
  command.insert(command.end(), {NAME_SERVICE, "-h", "127.0.0.1", "-p", port, "-ior"});
  command.insert(command.end(), options.begin(), options.end());
  const std::string ior = process_.emplace(command).Hear();
  if (!ior.empty()) root_ = ObjectRef::FromText(ior);
  return !ior.empty();
}

bool NameServer::Start(Words options, const std::string& prelude) {
  options.insert(options.begin(), {"-f", file()});
  return StartWith(options, prelude);
}

void NameServer::Restart(int signal) {
  EXPECT_EQ(Stop(signal), signal == SIGKILL ? 128 + SIGKILL : 0) << errors();
  Require(Start(), errors().c_str());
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
  return std::stoul(status.substr(status.find("VmHWM:") + sizeof "VmHWM:"));
}

}  // namespace wex::test
