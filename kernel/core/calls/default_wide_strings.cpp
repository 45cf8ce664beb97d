// The default encoding of wide strings: the count of units as a cardinal, then their UTF-8 as bytes.
#include <array>

#include "core/calls/default_slots.h"
#include "core/calls/utf8.h"
#include "core/connections/connection.h"

namespace wex {
namespace {

constexpr uint32_t kNoLimit = 0;

// Text of up to this many units is encoded on the stack.
constexpr size_t kShortText = 512;

void OutputUtf8(wex_Call* call, Units units, wex_Error* err) {
  const auto output = ProtocolOf(call).pr_output_bytes;
  if (units.count <= kShortText) {
    std::array<uint8_t, kShortText * kMaxUtf8PerUnit> text;
    output(call, text.data(), static_cast<uint32_t>(EncodeUtf8(units, text.data()) - text.data()), kNoLimit,
           err);
  } else if (const std::optional<ByteBuffer> text = UnitsToUtf8(units, err)) {
    output(call, text->data(), text->size(), kNoLimit, err);
  }
}

// Reads the text of `count` units into `units`; where that is null, into a new block with a zero unit after
// them. The block is made only once enough bytes have arrived to bear the count out.
bool InputUtf8(wex_Call* call, uint32_t count, uint16_t*& units, wex_Error* err) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ProtocolOf(call).pr_input_bytes(call, &bytes, &length, kNoLimit, err);
  if (Failed(err)) return false;
  const OwnedBytes text(bytes);
  if (count > length) return Raise(err, kMarshal, marshal_minor::kBadUtf8);

  Owned<uint16_t[]> block;
  if (!units) {
    block = Allocate<uint16_t>(uint64_t{count} + 1, err);
    if (!block) return false;
    block[count] = 0;
  }
  if (!DecodeUtf8({bytes, length}, units ? units : block.get(), count, std::endian::native))
    return Raise(err, kMarshal, marshal_minor::kBadUtf8);
  if (block) units = block.release();
  return true;
}

}  // namespace

void _wex_OutputWString(wex_Call* call, const uint16_t* units, uint32_t count, uint32_t /*limit*/,
                        wex_Error* err) {
  ProtocolOf(call).pr_output_cardinal(call, count, err);
  if (Ok(err)) OutputUtf8(call, Units::Host(units, count), err);
}

void _wex_InputWString(wex_Call* call, uint16_t** units, uint32_t* count, uint32_t /*limit*/,
                       wex_Error* err) {
  *units = nullptr;
  *count = 0;
  uint32_t announced = 0;
  ProtocolOf(call).pr_input_cardinal(call, &announced, err);
  if (Ok(err) && InputUtf8(call, announced, *units, err)) *count = announced;
}

uint32_t _wex_SizeOfWString(wex_Call* call, const uint16_t* units, uint32_t count, uint32_t /*limit*/,
                            wex_Error* err) {
  const Units text = Units::Host(units, count);
  const uint64_t length = Utf8Length(text);
  if (length > UINT32_MAX) return Raise(err, kBadParam, bad_param_minor::kTooLong);
  const wex_Protocol& protocol = ProtocolOf(call);
  uint32_t size = protocol.pr_size_of_cardinal(call, count, err);
  if (Ok(err))
    size += protocol.pr_size_of_bytes(call, text.bytes, static_cast<uint32_t>(length), kNoLimit, err);
  return Ok(err) ? size : 0;
}

void _wex_OutputWStringVec(wex_Call* call, const uint16_t* units, uint32_t count, wex_Error* err) {
  wex_OutputWString(call, units, count, count, err);
}

void _wex_InputWStringVec(wex_Call* call, uint16_t** units, uint32_t count, wex_Error* err) {
  uint32_t announced = 0;
  ProtocolOf(call).pr_input_cardinal(call, &announced, err);
  if (Failed(err)) return;
  if (announced == count) {
    InputUtf8(call, count, *units, err);
  } else {
    Raise(err, kMarshal, marshal_minor::kWrongLength);
  }
}

uint32_t _wex_SizeOfWStringVec(wex_Call* call, const uint16_t* units, uint32_t count, wex_Error* err) {
  return wex_SizeOfWString(call, units, count, count, err);
}

}  // namespace wex
