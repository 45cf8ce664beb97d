#include "core/calls/utf8.h"

namespace wex {
namespace {

// A lead byte has as many leading ones as its sequence has bytes; each later byte carries six bits.
constexpr uint32_t kTailBits = 6;
constexpr uint8_t kTailMask = 0x3F;
constexpr uint8_t kTailMark = 0x80;
constexpr uint8_t kTwoByteMark = 0xC0;
constexpr uint8_t kThreeByteMark = 0xE0;
constexpr uint8_t kFourByteMark = 0xF0;
constexpr uint8_t kNeverALead = 0xFE;
constexpr uint8_t kAsciiMask = 0x7F;
constexpr uint16_t kLargestOfTwoBytes = 0x7FF;

uint32_t EncodedLength(uint16_t unit) { return 1 + (unit > kAsciiMask) + (unit > kLargestOfTwoBytes); }

// A byte that leads no sequence of two or three is a character by itself.
uint32_t SequenceLength(uint8_t lead) {
  if (lead < kTwoByteMark || lead >= kFourByteMark) return 1;
  return lead < kThreeByteMark ? 2 : 3;
}

uint8_t TailByte(uint32_t bits) { return kTailMark | (bits & kTailMask); }

uint16_t DecodeSequence(Bytes sequence) {
  if (sequence.size() == 1) return sequence[0] & kAsciiMask;
  uint32_t unit = sequence[0] & (kAsciiMask >> sequence.size());
  for (const uint8_t tail : sequence.subspan(1)) unit = unit << kTailBits | (tail & kTailMask);
  return static_cast<uint16_t>(unit);
}

// A buffer of `size` bytes, not yet filled, with `terminator` zero bytes after them.
std::optional<ByteBuffer> Terminated(uint64_t size, uint32_t terminator, wex_Error* err) {
  OwnedBytes block = Allocate<uint8_t>(size + terminator, err);
  if (!block) return std::nullopt;
  std::memset(&block[size], 0, terminator);
  return ByteBuffer(std::move(block), static_cast<uint32_t>(size));
}

}  // namespace

uint64_t Utf8Length(Units units) {
  uint64_t length = 0;
  for (size_t i = 0; i < units.count; ++i) length += EncodedLength(units[i]);
  return length;
}

uint8_t* EncodeUtf8(Units units, uint8_t* out) {
  for (size_t i = 0; i < units.count; ++i) {
    const uint16_t unit = units[i];
    if (unit <= kAsciiMask) {
      *out++ = static_cast<uint8_t>(unit);
      continue;
    }
    if (unit <= kLargestOfTwoBytes) {
      *out++ = kTwoByteMark | unit >> kTailBits;
    } else {
      *out++ = kThreeByteMark | unit >> (2 * kTailBits);
      *out++ = TailByte(unit >> kTailBits);
    }
    *out++ = TailByte(unit);
  }
  return out;
}

std::optional<uint32_t> CountUtf8(Bytes text, wex_Error* err) {
  uint32_t count = 0;
  for (size_t at = 0; at < text.size();) {
    if (text[at] >= kFourByteMark && text[at] < kNeverALead) {
      Raise(err, kBadParam, bad_param_minor::kCharacterTooWide);
      return std::nullopt;
    }
    at += SequenceLength(text[at]);
    if (at <= text.size()) ++count;
  }
  Succeed(err);
  return count;
}

bool DecodeUtf8(Bytes text, void* out, size_t count, std::endian order) {
  for (size_t i = 0; i < count; ++i) {
    if (text.empty()) return false;
    const uint32_t length = SequenceLength(text[0]);
    if (length > text.size()) return false;
    Store<uint16_t>(static_cast<uint8_t*>(out) + i * kUnitSize, DecodeSequence(text.first(length)), order);
    text = text.subspan(length);
  }
  return text.empty();
}

std::optional<ByteBuffer> UnitsToUtf8(Units units, wex_Error* err) {
  std::optional<ByteBuffer> text = Terminated(Utf8Length(units), 1, err);
  if (text) EncodeUtf8(units, text->data());
  return text;
}

std::optional<ByteBuffer> Utf8ToUnits(Bytes text, std::endian order, wex_Error* err) {
  const std::optional<uint32_t> count = CountUtf8(text, err);
  if (!count) return std::nullopt;
  std::optional<ByteBuffer> units = Terminated(uint64_t{*count} * kUnitSize, kUnitSize, err);
  if (units) DecodeUtf8(text, units->data(), *count, order);
  return units;
}

}  // namespace wex
