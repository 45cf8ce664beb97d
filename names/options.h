// The command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace wex::names {

using Arguments = std::span<char* const>;  // the program's name comes first

// A value whose length is limited.
struct Parameter {
  const char* name;
  size_t limit;
};
constexpr Parameter kHost = {"HOSTNAME", 1023};
constexpr Parameter kServerId = {"SERVER-ID", 1099};
constexpr Parameter kRootHandle = {"ROOT-INSTANCE-HANDLE", 1099};

// Returns the value. One that is too long is reported, and ends the process.
std::string NamingImpl_CopyParameter(Parameter parameter, std::string value);

struct Options {
  static constexpr uint16_t kUsualPort = 9999;
  // Long enough for a name service across the world, and short enough that a silent one holds few threads.
  static constexpr std::chrono::milliseconds kUsualCallTimeLimit{10'000};

  std::string host;
  uint16_t port = kUsualPort;
  std::optional<std::string> server_id;
  std::optional<std::string> root_handle;
  std::string object_key = "NameService";
  std::optional<std::string> backing_file;
  bool print_ior = false;
  // How long a call to another server may wait for it; zero is for ever.
  std::chrono::milliseconds call_time_limit = kUsualCallTimeLimit;
};

bool AsksForServiceMode(Arguments arguments);

// A mistake is reported, and ends the process. The runtime must have been started.
Options ParseOptions(Arguments arguments);

}  // namespace wex::names
