// What the fuzzing program needs of a target. A process runs one target only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wex::fuzz {

// The constructor sets the kernel up.
class Target {
 public:
  virtual ~Target() = default;

  // Small inputs that go all the way through the code.
  virtual std::vector<std::string> Seeds() = 0;
  virtual void Run(std::string_view input) = 0;
};

using OwnedTarget = std::unique_ptr<Target>;

OwnedTarget SunRpcTarget();
OwnedTarget CourierTarget();
OwnedTarget IiopTarget();
OwnedTarget HttpTarget();
OwnedTarget W3ngTarget();
OwnedTarget RecordsTarget();
OwnedTarget GssTarget();
OwnedTarget W3muxTarget();
OwnedTarget ReferencesTarget();
OwnedTarget AnysTarget();
OwnedTarget PicklesTarget();
OwnedTarget AncestryTarget();
OwnedTarget BackingFileTarget();
OwnedTarget ThreadedTarget();
OwnedTarget TracedTarget();
OwnedTarget WexsecTarget();
OwnedTarget NamesTarget();

// Takes a byte off the front of an input; 0 when there is none.
inline uint8_t TakeByte(std::string_view& input) {
  if (input.empty()) return 0;
  const uint8_t byte = input.front();
  input.remove_prefix(1);
  return byte;
}

inline std::string Byte(size_t value) { return std::string(1, static_cast<char>(value)); }

inline std::string Replaced(std::string text, std::string_view old_part, std::string_view new_part) {
  for (size_t at = 0; (at = text.find(old_part, at)) != std::string::npos; at += new_part.size())
    text.replace(at, old_part.size(), new_part);
  return text;
}

}  // namespace wex::fuzz
