// The frames on a lower connection: a header of one or two big-endian words, a payload, and zeros up to a
// multiple of the header's size.
//
//   bits    31-24     23        22-19                        18          17-0
//   data    session   0         SYN, FIN, RST, PUSH          long form   length, or in the long form channel
//   control session   1         code                         long form   length or value
//
// The second word of the long form is the length.
#pragma once

#include <array>

#include "runtime/byte_order.h"
#include "runtime/memory.h"

namespace wex::w3mux {

// The most that bits 17-0 hold. No longer payload is sent or accepted, whatever the form.
inline constexpr uint32_t kFieldMax = 0x3FFFF;
inline constexpr uint32_t kSessionIds = 256;
inline constexpr uint32_t kWordSize = 4;
inline constexpr uint32_t kLongHeaderSize = 2 * kWordSize;

// A channel number in this range stands for the name that InternAtom gave it.
inline constexpr uint32_t kFirstAtom = 0x20000;
inline constexpr uint32_t kAtoms = 256;

inline constexpr uint32_t kSyn = 0x400000;  // opens the session
inline constexpr uint32_t kFin = 0x200000;  // closes it
inline constexpr uint32_t kRst = 0x100000;  // likewise; never sent
inline constexpr uint32_t kPush = 0x80000;  // ends a message

enum class Control : uint32_t {
  kInternAtom,
  kDefineEndpoint,
  kSetMss,
  kAddCredit,
  kSetDefaultCredit,
  kNoOp,
};

class FrameHeader {
 public:
  explicit constexpr FrameHeader(uint32_t word, uint32_t long_length = 0)
      : word_(word), long_length_(long_length) {}

  static constexpr FrameHeader ForData(uint32_t session, uint32_t flags, uint32_t length) {
    return FrameHeader(session << kSessionShift | flags | length);
  }
  static constexpr FrameHeader ForOpening(uint32_t session, uint32_t channel, uint32_t flags,
                                          uint32_t length) {
    return FrameHeader(session << kSessionShift | kSyn | flags | kLongForm | channel, length);
  }
  static constexpr FrameHeader ForControl(Control code, uint32_t session, uint32_t value) {
    return FrameHeader(session << kSessionShift | kControl | static_cast<uint32_t>(code) << kCodeShift |
                       value);
  }

  uint32_t word() const { return word_; }
  uint32_t session() const { return word_ >> kSessionShift; }
  uint32_t field() const { return word_ & kFieldMax; }
  bool is_control() const { return Has(kControl); }
  bool is_long() const { return Has(kLongForm); }
  Control code() const { return static_cast<Control>(word_ >> kCodeShift & kCodeMask); }

  // For data frames.
  bool Has(uint32_t any_of) const { return (word_ & any_of) != 0; }
  bool closes() const { return Has(kFin | kRst); }
  bool ends_message() const { return Has(kPush) || closes(); }

  uint32_t size() const { return is_long() ? kLongHeaderSize : kWordSize; }
  uint32_t length() const { return is_valued() ? 0 : is_long() ? long_length_ : field(); }
  // The long form's second word as it came, even where it gives no length.
  uint32_t second_word() const { return long_length_; }
  uint32_t padding() const { return Padding(length(), size()); }

 private:
  static constexpr uint32_t kSessionShift = 24;
  static constexpr uint32_t kControl = 0x800000;
  static constexpr uint32_t kCodeShift = 19;
  static constexpr uint32_t kCodeMask = 0xF;
  static constexpr uint32_t kLongForm = 0x40000;

  bool is_valued() const {
    return is_control() && code() >= Control::kSetMss && code() <= Control::kSetDefaultCredit;
  }

  uint32_t word_;
  uint32_t long_length_;
};

// A frame on its way out. It does not own its payload.
class Frame {
 public:
  explicit Frame(FrameHeader header, Bytes payload = {});

  // Header, payload and padding, valid as long as the frame is.
  std::array<Bytes, 3> pieces() const;

 private:
  FrameHeader header_;
  Bytes payload_;
  std::array<uint8_t, kLongHeaderSize> encoded_;
};

void ltt_dump_header(FrameHeader header);

}  // namespace wex::w3mux
