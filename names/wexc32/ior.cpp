#include "names/wexc32/ior.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string>

namespace wex::c32 {
namespace {

constexpr std::string_view kPrefix = "IOR:";
constexpr std::string_view kOtherPrefix = "ior:";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr size_t kRadix = kHexDigits.size();

constexpr char kLittleEndian = 1;
constexpr size_t kWordSize = sizeof(uint32_t);

constexpr uint32_t kTagInternetIop = 0;
constexpr size_t kMinorVersionOffset = 2;  // after the byte order and the major version
constexpr size_t kVersionSize = 2;

size_t Aligned(size_t position) { return (position + kWordSize - 1) / kWordSize * kWordSize; }

std::optional<std::string> BytesOfHex(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::nullopt;
  std::string bytes(digits.size() / 2, '\0');
  const char* pair = digits.data();
  for (char& byte : bytes) {
    uint8_t value = 0;
    if (std::from_chars(pair, pair + 2, value, kRadix).ptr != pair + 2) return std::nullopt;
    byte = static_cast<char>(value);
    pair += 2;
  }
  return bytes;
}

// Reads a CDR encapsulation that is not empty. Past the end it gives zeros and empty runs.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool ok() const { return position_ <= bytes_.size(); }

  uint32_t Word() {
    position_ = Aligned(position_);
    std::string word(Take(kWordSize));
    if (bytes_.front() != 0) std::reverse(word.begin(), word.end());
    uint32_t value = 0;
    for (const char byte : word) value = value << CHAR_BIT | static_cast<uint8_t>(byte);
    return value;
  }

  std::string_view Run() { return Take(Word()); }

  uint16_t Short() {
    position_ = (position_ + 1) / 2 * 2;
    const std::string_view bytes = Take(2);
    if (bytes.size() < 2) return 0;
    const auto first = static_cast<uint8_t>(bytes[0]);
    const auto second = static_cast<uint8_t>(bytes[1]);
    return bytes_.front() != 0 ? second << CHAR_BIT | first : first << CHAR_BIT | second;
  }

  void Skip(size_t count) { Take(count); }

 private:
  std::string_view Take(size_t count) {
    position_ += count;
    return ok() ? bytes_.substr(position_ - count, count) : std::string_view();
  }

  std::string_view bytes_;
  size_t position_ = sizeof kLittleEndian;
};

void PutWord(std::string& bytes, size_t value) {
  bytes.resize(Aligned(bytes.size()));
  for (size_t i = 0; i < kWordSize; ++i) bytes += static_cast<char>(value >> (i * CHAR_BIT));
}

void PutRun(std::string& bytes, std::string_view run) {
  PutWord(bytes, run.size());
  bytes += run;
}

}  // namespace

std::optional<Ior> Ior::FromText(std::string_view text) {
  if (!text.starts_with(kPrefix) && !text.starts_with(kOtherPrefix)) return std::nullopt;
  const std::optional<std::string> bytes = BytesOfHex(text.substr(kPrefix.size()));
  if (!bytes || bytes->empty()) return std::nullopt;

  Reader reader(*bytes);
  const std::string_view terminated_id = reader.Run();
  Ior ior = {std::string(terminated_id.substr(0, terminated_id.find('\0')))};
  for (uint32_t count = reader.Word(); count > 0 && reader.ok(); --count) {
    ior.profiles.push_back({reader.Word(), std::string(reader.Run())});
  }
  if (!reader.ok()) return std::nullopt;
  return ior;
}

std::string Ior::ToText() const {
  std::string bytes = {kLittleEndian};
  PutRun(bytes, {type_id.c_str(), type_id.size() + 1});
  PutWord(bytes, profiles.size());
  for (const Profile& profile : profiles) {
    PutWord(bytes, profile.tag);
    PutRun(bytes, profile.body);
  }

  std::string text(kPrefix);
  text.resize(kPrefix.size() + 2 * bytes.size());
  char* digit = &text[kPrefix.size()];
  for (const char byte : bytes) {
    *digit++ = kHexDigits[static_cast<uint8_t>(byte) / kRadix];
    *digit++ = kHexDigits[static_cast<uint8_t>(byte) % kRadix];
  }
  return text;
}

// What a later version adds to a profile comes after the key, where a reader of 1.0 does not look.
Ior Ior::ForGiop10(std::string_view assumed_type_id) const {
  for (const Profile& profile : profiles) {
    if (profile.tag != kTagInternetIop || profile.body.size() <= kMinorVersionOffset) continue;
    Ior callable = {std::string(assumed_type_id), {profile}};
    callable.profiles.front().body[kMinorVersionOffset] = 0;
    return callable;
  }
  return {};
}

std::string Ior::Address() const {
  const Ior callable = ForGiop10("");
  if (callable.nil()) return "";
  Reader reader(callable.profiles.front().body);
  reader.Skip(kVersionSize);
  const std::string_view terminated_host = reader.Run();
  const uint16_t port = reader.Short();
  if (!reader.ok()) return "";
  return std::string(terminated_host.substr(0, terminated_host.find('\0'))) + ":" + std::to_string(port);
}

}  // namespace wex::c32
