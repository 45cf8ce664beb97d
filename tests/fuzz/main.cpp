// The fuzzing program. libFuzzer supplies main, and leaves alone the options that begin with two dashes:
//
//   wex_fuzz --list
//   wex_fuzz --target=NAME --seeds=FOLDER                       writes the target's seeds
//   wex_fuzz --target=NAME [libFuzzer's options] FOLDER...      fuzzes
//   wex_fuzz --target=NAME FILE...                              replays
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <span>

#include "fuzz/target.h"
#include "support/must.h"

namespace wex::fuzz {
namespace {

struct NamedTarget {
  const char* name;
  OwnedTarget (*make)();
};

constexpr NamedTarget kTargets[] = {
    {"sunrpc", SunRpcTarget},
    {"courier", CourierTarget},
    {"iiop", IiopTarget},
    {"http", HttpTarget},
    {"w3ng", W3ngTarget},
    {"records", RecordsTarget},
    {"w3mux", W3muxTarget},
    {"gss", GssTarget},
    {"references", ReferencesTarget},
    {"anys", AnysTarget},
    {"pickles", PicklesTarget},
    {"ancestry", AncestryTarget},
    {"backing_file", BackingFileTarget},
    {"threaded", ThreadedTarget},
    {"traced", TracedTarget},
    {"wexsec", WexsecTarget},
    {"names", NamesTarget},
};

// Never freed: the kernel's threads outlive main.
constinit Target* the_target = nullptr;

std::optional<std::string> Option(std::span<char*> arguments, std::string_view prefix) {
  for (const std::string_view argument : arguments) {
    if (argument.starts_with(prefix)) return std::string(argument.substr(prefix.size()));
  }
  return std::nullopt;
}

Target* MakeTarget(const std::optional<std::string>& wanted) {
  for (const auto& [name, make] : kTargets) {
    if (wanted == name) return make().release();
  }
  std::fputs("wex_fuzz: --target= must name one of the targets that --list prints\n", stderr);
  std::exit(EXIT_FAILURE);
}

void WriteSeeds(const std::string& folder) {
  for (size_t number = 0; const std::string& seed : the_target->Seeds()) {
    std::ofstream file(folder + '/' + std::to_string(number++), std::ios::binary);
    test::Require(static_cast<bool>(file << seed), folder.c_str());
  }
}

void Start(std::span<char*> arguments) {
  if (Option(arguments, "--list")) {
    for (const NamedTarget& target : kTargets) std::puts(target.name);
    std::exit(EXIT_SUCCESS);
  }
  the_target = MakeTarget(Option(arguments, "--target="));
  if (const std::optional<std::string> folder = Option(arguments, "--seeds=")) {
    WriteSeeds(*folder);
    std::exit(EXIT_SUCCESS);
  }
}

}  // namespace
}  // namespace wex::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  wex::fuzz::Start(std::span(*argv, *argc));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wex::fuzz::the_target->Run({reinterpret_cast<const char*>(data), size});
  return 0;
}

// By default the sanitizer's own records would take more memory than a target is allowed in all.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8:malloc_context_size=8"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
