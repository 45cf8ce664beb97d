/*
 * Turns the command line into an Options value. ParseOptions starts from the machine's own host
 * name and the defaults in Options, then walks the arguments in order, trying an argument first as
 * a flag and then as an option that takes the next argument as its value. A later option replaces
 * what an earlier one set, so -sid after -sid_and_ih_from_IOR wins. An unknown option, a missing
 * value or a refused one leads to the usage message and ends the process.
 */
#include "names/options.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "names/wexc32/object.h"

namespace wex::names {
namespace {

constexpr std::string_view kServiceOption = "-service";

[[noreturn]] void NamingImpl_Usage(const char* program) {
  std::fprintf(stderr,
               "Usage:  %s [-service] [-f BACKING-FILE] [-p PORT] [-ior] [-object_key OBJECT-KEY] "
               "[-sid SERVER-ID] [-ih ROOT-INST-HANDLE] [-h HOSTNAME-OR-IP-ADDR] "
               "[-sid_and_ih_from_IOR STRINGIFED-IOR] [-call_timeout SECONDS]\n",
               program);
  std::exit(EXIT_FAILURE);
}

// Empty if the system does not say, and then no server can be made.
std::string OwnHostName() {
  // The one byte more than gethostname is told of stays zero, so a name cut off at the limit still
  // ends.
  std::array<char, kHost.limit + 1> name = {};
  gethostname(name.data(), kHost.limit);
  return name.data();
}

bool TakePort(Options& options, const char* value) {
  // Base 0 goes by the prefix, as in C: 0x1F90 is 8080, and 010 is 8.
  const auto port = std::strtoul(value, nullptr, /*base=*/0);
  options.port = static_cast<uint16_t>(port);
  // A number that does not fit comes back changed from the narrowing and is refused: 65616 would
  // become 80.
  return port == options.port;
}

// Seconds, to the millisecond; at most a day.
bool TakeCallTimeLimit(Options& options, const char* value) {
  constexpr double kMostSeconds = 24 * 60 * 60;
  char* end = nullptr;
  const double seconds = std::strtod(value, &end);
  // Written as a negation so that "nan", which strtod accepts, is refused too: its comparisons are
  // false.
  if (end == value || *end != '\0' || !(seconds >= 0 && seconds <= kMostSeconds)) return false;
  // Any limit at all is at least a millisecond.
  const int64_t milliseconds = std::llround(seconds * 1000);
  // 0.0004 rounds to 0 milliseconds, which would mean no limit, and so is raised to 1. A plain 0
  // stays 0.
  options.call_time_limit = std::chrono::milliseconds(seconds > 0 ? std::max<int64_t>(milliseconds, 1) : 0);
  return true;
}

bool TakeIdentity(Options& options, const char* reference) {
  c32::Error err;
  const std::optional<c32::Identity> identity = c32::IdentityOf(reference, err);
  // A reference without a server id is made an error here, so that one branch reports both kinds
  // of failure.
  if (identity && identity->server_id.empty()) err.Raise(wex_ET_inv_objref, c32::minor::kNil);
  if (!err.ok()) {
    std::fprintf(stderr, "Bad -sid_and_ih_from_IOR parameter:  %s\n", err.name());
    return false;
  }
  std::fprintf(stderr, "using SID=<%s>, IH=<%s>\n", identity->server_id.c_str(),
               identity->instance_handle.c_str());
  options.server_id = NamingImpl_CopyParameter(kServerId, identity->server_id);
  options.root_handle = NamingImpl_CopyParameter(kRootHandle, identity->instance_handle);
  return true;
}

// False means that the option is not a flag, and TakeValue then tries it.
bool TakeFlag(Options& options, std::string_view option) {
  if (option != "-ior") return option == "-v" || option == kServiceOption;
  options.print_ior = true;
  return true;
}

bool TakeValue(Options& options, std::string_view option, const char* value) {
  if (option == "-p") return TakePort(options, value);
  if (option == "-sid_and_ih_from_IOR") return TakeIdentity(options, value);
  if (option == "-call_timeout") return TakeCallTimeLimit(options, value);
  if (option == "-h") {
    options.host = NamingImpl_CopyParameter(kHost, value);
  } else if (option == "-sid") {
    options.server_id = NamingImpl_CopyParameter(kServerId, value);
  } else if (option == "-ih") {
    options.root_handle = NamingImpl_CopyParameter(kRootHandle, value);
  } else if (option == "-f") {
    options.backing_file = value;
  } else if (option == "-object_key") {
    options.object_key = value;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string NamingImpl_CopyParameter(Parameter parameter, std::string value) {
  if (value.size() <= parameter.limit) return value;
  std::fprintf(stderr, "Parameter %s is limited to %zu characters.\n", parameter.name, parameter.limit);
  std::exit(EXIT_FAILURE);
}

// A start without arguments counts as service mode too.
bool AsksForServiceMode(Arguments arguments) {
  return arguments.size() <= 1 ||
         std::find(arguments.begin(), arguments.end(), kServiceOption) != arguments.end();
}

Options ParseOptions(Arguments arguments) {
  Options options = {.host = OwnHostName()};
  for (size_t next = 1; next < arguments.size();) {
    const std::string_view option = arguments[next++];
    if (TakeFlag(options, option)) continue;
    // The size is tested first, so an option at the very end does not read past the arguments.
    if (next == arguments.size() || !TakeValue(options, option, arguments[next++]))
      NamingImpl_Usage(arguments.front());
  }
  return options;
}

}  // namespace wex::names
