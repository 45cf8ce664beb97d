// Which values a C runtime may move as they lie in memory.
#include <wex/iiop.h>
#include <wex/server.h>

#include <atomic>

#include "protocols/iiop/state.h"

namespace wex {
namespace {

// In place of an alignment: the layout in memory is not CDR's.
constexpr uint32_t kNoBlock = 0;
// Ends the descent into a type that contains itself.
constexpr int kMaxNesting = 64;

uint32_t ScalarAlignment(wex_TypeKind kind) {
  switch (kind) {
    case wex_byte_tk:
    case wex_shortcharacter_tk: return sizeof(uint8_t);
    case wex_character_tk:
    case wex_shortinteger_tk:
    case wex_shortcardinal_tk: return sizeof(uint16_t);
    case wex_integer_tk:
    case wex_cardinal_tk:
    case wex_shortreal_tk:
    case wex_enumeration_tk: return sizeof(uint32_t);
    case wex_longinteger_tk:
    case wex_longcardinal_tk:
    case wex_real_tk:
    case wex_longreal_tk: return sizeof(uint64_t);
    default: return kNoBlock;
  }
}

// Whether the fields after a record's first fall at the same offsets in both layouts, and end together. CDR
// aligns a record only as its first field, and pads nothing at its end. Every block is a multiple of its
// alignment, so the offsets may be counted from the end of the first field.
bool LaterFieldsAgree(std::span<const wex_RecordField> fields, uint32_t record_alignment) {
  uint64_t offset = 0;
  for (const wex_RecordField& field : fields) {
    const uint32_t alignment = field.type ? ScalarAlignment(field.type->kind) : kNoBlock;
    if (alignment == kNoBlock || alignment > record_alignment) return false;
    // In memory a long real is a run of bytes, before which the compiler pads nothing.
    if (field.type->kind == wex_longreal_tk && Padding(offset, alignment) != 0) return false;
    offset = RoundUp(offset, alignment) + alignment;
  }
  return Padding(offset, record_alignment) == 0;
}

uint32_t BlockAlignment(const wex_Type* type, int depth = 0) {
  if (!type || depth > kMaxNesting) return kNoBlock;
  if (type->kind == wex_alias_tk) return BlockAlignment(type->as.base, depth + 1);
  if (type->kind == wex_array_tk) return BlockAlignment(type->as.array.element, depth + 1);
  if (type->kind != wex_record_tk) return ScalarAlignment(type->kind);

  const std::span<const wex_RecordField> fields(type->as.record.fields, type->as.record.field_count);
  if (fields.empty() || type->as.record.supertype) return kNoBlock;
  const uint32_t alignment = BlockAlignment(fields.front().type, depth + 1);
  return alignment != kNoBlock && LaterFieldsAgree(fields.subspan(1), alignment) ? alignment : kNoBlock;
}

wex_LanguageIndex LanguageC() {
  static constinit std::atomic<wex_LanguageIndex> index = 0;  // which is the kernel's own, so never that of C
  if (index == 0) index = wex_RegisterLanguage("ANSI-C");
  return index;
}

}  // namespace
}  // namespace wex

using namespace wex;

wex_Boolean _wex_IIOP_CanMoveAsBlock(wex_Call* call, wex_LanguageIndex language, const wex_Type* type,
                                     wex_Boolean /*nested*/, uint32_t* alignment, wex_Error* err) {
  Succeed(err);
  if (language != LanguageC() || !IsIiopCall(call)) return false;
  *alignment = PacketOf(call).cp_byte_order == std::endian::native ? BlockAlignment(type) : kNoBlock;
  return *alignment != kNoBlock;
}

uint32_t _wex_IIOP_AlignStream(wex_Call* call, uint32_t alignment, wex_Error* err) {
  if (!IsIiopCall(call) || !std::has_single_bit(alignment))
    return Raise(err, kBadParam, bad_param_minor::kInvalid);
  Succeed(err);
  CDRPacket& packet = PacketOf(call);
  const uint32_t padding = Padding(packet.cp_pos, alignment);
  if (call->ca_flags.message == wex_message_reading && !packet.Holds(padding, err)) return 0;
  return _cdr_size_bytes(packet, padding);
}
