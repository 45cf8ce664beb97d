// The word with which every message begins. One that is no control message is a request on an incoming
// connection and a reply on an outgoing one.
#pragma once

#include <cstdint>

namespace wex::w3ng {

// Some bits of a word.
struct Field {
  uint32_t shift;
  uint32_t width;

  constexpr uint32_t largest() const { return (1U << width) - 1; }
  constexpr uint32_t From(uint32_t word) const { return word >> shift & largest(); }
  constexpr uint32_t With(uint32_t value) const { return (value & largest()) << shift; }
};

inline constexpr uint32_t kControlBit = 1U << 31;
// Of a request or a reply: a list of contexts comes with it.
inline constexpr uint32_t kContextBit = 1U << 30;
// Of a reply or a termination. A request has none: both ends count the requests.
inline constexpr Field kSerial = {0, 24};

// Requests.

inline constexpr Field kOperation = {15, 15};
inline constexpr Field kDiscriminant = {0, 15};

// How a request names either of those: by its index in a cache, or in full after the header word.
class Naming {
 public:
  static constexpr Field kIndex = {0, 14};
  // What the header word holds of a name in full: the method's index, or the instance handle's length.
  static constexpr Field kDetail = {0, 13};

  constexpr Naming() : Naming(0) {}
  constexpr explicit Naming(uint32_t bits) : bits_(bits) {}
  static constexpr Naming Cached(uint32_t index) { return Naming(kCachedBit | kIndex.With(index)); }
  static constexpr Naming InFull(uint32_t detail, bool add) {
    return Naming((add ? kAddBit : 0) | kDetail.With(detail));
  }

  constexpr uint32_t bits() const { return bits_; }
  constexpr bool cached() const { return (bits_ & kCachedBit) != 0; }
  // Whether it takes the cache's next index.
  constexpr bool adds() const { return !cached() && (bits_ & kAddBit) != 0; }
  // The index if it is cached, or else the detail.
  constexpr uint32_t number() const { return (cached() ? kIndex : kDetail).From(bits_); }

 private:
  static constexpr uint32_t kCachedBit = 1U << 14;
  static constexpr uint32_t kAddBit = 1U << 13;

  uint32_t bits_;
};

// Replies.

inline constexpr Field kStatus = {28, 2};
enum Status : uint32_t { kSuccess, kUserException, kRelocation, kSystemException };

// Control messages.

inline constexpr Field kControlKind = {28, 3};
enum ControlKind : uint32_t { kInitializeConnection, kTerminateConnection, kDefaultCharset };

inline constexpr Field kMajorVersionField = {20, 4};
inline constexpr Field kServerIdLength = {0, 16};
inline constexpr Field kCause = {24, 4};
inline constexpr Field kCharset = {0, 16};

inline constexpr uint32_t kMajorVersion = 1;

}  // namespace wex::w3ng
