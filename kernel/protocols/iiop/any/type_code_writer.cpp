#include "protocols/iiop/any/type_code_writer.h"

#include <algorithm>

#include "protocols/common/union_arms.h"
#include "protocols/iiop/any/type_code.h"
#include "protocols/iiop/any/union_members.h"
#include "runtime/lock.h"

namespace wex {
namespace {

// The octet for little-endian, and "END" where others leave padding.
constexpr uint32_t kByteOrderAndFiller = 0x444E4501;

constexpr uint32_t kFirstGuess = 256;

// A type is written out again in each encapsulation that has it for a member, which can double the size at
// every level. Beyond this size, every repetition is an indirection.
constexpr uint64_t kLargeTypeCode = 1 << 16;

// Where the kind words of some types' TypeCodes stand.
using TypeCodePositions = Map<const wex_Type*, uint64_t>;

bool _IIOP_EnumHasOwnValues(std::span<const wex_EnumerationElement> elements) {
  uint32_t index = 0;
  return std::ranges::any_of(elements, [&](const auto& element) { return element.value != index++; });
}

// A standard ORB cannot follow our indirections. A type without member types needs none, since writing it
// again costs little.
bool HasMemberTypes(TypeCodeKind kind) {
  return kind != TypeCodeKind::kString && kind != TypeCodeKind::kEnumeration && kind != TypeCodeKind::kObject;
}

uint32_t BoundOfString(const wex_Type& type) {
  const wex_Type& text = *Unaliased(&type);
  return text.kind == wex_string_tk ? text.as.string.limit : text.as.sequence.limit;
}

// Forms one outermost TypeCode, holding wex_otmu. Nothing in it is wider than its kind word, so that the
// bytes are right wherever they are copied to.
class TypeCodeWriter {
 public:
  TypeCodeWriter(MemoryPacket packet, wex_Error* err) : packet_(std::move(packet)), err_(err) {}

  std::optional<ByteBuffer> Form(const wex_Type& type) && {
    if (TypeCodePositions none; !_IIOP_OutputMemberTypeCode(&type, none)) return std::nullopt;
    ByteBuffer bytes = _cdr_finish_memory_packet(std::move(packet_));
    for (const auto& [position, length] : lengths_) StoreLittle<uint32_t>(bytes.data() + position, length);
    return bytes;
  }

 private:
  // `siblings` are the members so far of the encapsulation that this one goes into.
  bool _IIOP_OutputMemberTypeCode(const wex_Type* type, TypeCodePositions& siblings) {
    const std::optional<TypeCodeKind> kind = type ? _IIOP_TypeCodeKind(*type) : std::nullopt;
    if (!kind) return Raise(err_, kMarshal, marshal_minor::kBadTypeKind);
    if (TraitsOf(*kind).builtin_uid) return Kind(*kind);
    for (const TypeCodePositions* earlier : {&siblings, packet_.cp_pos > kLargeTypeCode ? &all_ : &open_}) {
      if (const auto found = earlier->find(type); found != earlier->end()) return Indirection(found->second);
    }
    all_[type] = open_[type] = NextWord();
    if (HasMemberTypes(*kind)) siblings[type] = NextWord();
    const OnExit close([&] { open_.erase(type); });
    return _IIOP_FormTypeEncapsulation(*type, *kind);
  }

  bool Indirection(uint64_t target) {
    return Kind(TypeCodeKind::kIndirection) &&
           Word(static_cast<uint32_t>(target - (packet_.cp_pos + sizeof(uint32_t))));
  }

  bool _IIOP_FormTypeEncapsulation(const wex_Type& type, TypeCodeKind kind) {
    const bool wrapped =
        kind == TypeCodeKind::kString || kind == TypeCodeKind::kSequence || kind == TypeCodeKind::kArray;
    return Encapsulation(wrapped ? TypeCodeKind::kAlias : kind, [&] {
      const std::optional<String> name = _IIOP_TypeCodeName(type, err_);
      return name && Text(type.uid) && Text(name->c_str()) && Description(type, kind);
    });
  }

  // What follows the id and the name.
  bool Description(const wex_Type& type, TypeCodeKind kind) {
    switch (kind) {
      case TypeCodeKind::kRecord: return Record(type);
      case TypeCodeKind::kUnion: return Union(type);
      case TypeCodeKind::kEnumeration:
        return Enumeration({type.as.enumeration.elements, type.as.enumeration.element_count});
      case TypeCodeKind::kString: return Kind(kind) && Word(BoundOfString(type));
      case TypeCodeKind::kSequence:
        return Encapsulation(
            kind, [&] { return OnlyMember(type.as.sequence.element) && Word(type.as.sequence.limit); });
      case TypeCodeKind::kArray:
        return Array(type.as.array.element, {type.as.array.dimensions, type.as.array.dimension_count});
      case TypeCodeKind::kObject: return true;
      default: return OnlyMember(type.as.base);
    }
  }

  bool OnlyMember(const wex_Type* type) {
    TypeCodePositions none;
    return _IIOP_OutputMemberTypeCode(type, none);
  }

  // An array of arrays, the first dimension outermost.
  bool Array(const wex_Type* element, std::span<const uint32_t> dimensions) {
    if (dimensions.empty()) return OnlyMember(element);
    return Encapsulation(TypeCodeKind::kArray,
                         [&] { return Array(element, dimensions.subspan(1)) && Word(dimensions.front()); });
  }

  // The inherited fields come first, as they do in the value.
  bool Record(const wex_Type& type) {
    List<wex_RecordField> fields;
    uint32_t generations = 0;
    for (const wex_Type* record = &type; record; record = Unaliased(record->as.record.supertype)) {
      if (record->kind != wex_record_tk) return Raise(err_, kMarshal, marshal_minor::kBadTypeKind);
      if (++generations > kMaxTypeCodeDepth) return Raise(err_, kMarshal, marshal_minor::kTooLong);
      const std::span own(record->as.record.fields, record->as.record.field_count);
      fields.insert(fields.begin(), own.begin(), own.end());
    }
    TypeCodePositions siblings;
    return Word(fields.size()) && std::ranges::all_of(fields, [&](const wex_RecordField& field) {
             return Text(field.name) && _IIOP_OutputMemberTypeCode(field.type, siblings);
           });
  }

  bool Union(const wex_Type& type) {
    TypeCodePositions siblings;
    if (!_IIOP_OutputMemberTypeCode(type.as.variant.discriminant, siblings)) return false;
    const wex_Type* discriminant = Unaliased(type.as.variant.discriminant);
    if (!discriminant) return Raise(err_, kMarshal, marshal_minor::kBadTypeKind);
    const uint32_t width = LabelWidth(discriminant->kind, err_);
    if (width == 0) return false;
    const auto [members, default_index] = MembersOfUnion(type, *discriminant);
    const uint32_t flag = type.as.variant.others_allowed ? 0 : kOthersForbidden;
    return Word(default_index) && Word(members.size() | flag) &&
           std::ranges::all_of(members, [&](const UnionMember& member) {
             return Label(member.label, width) && Text(member.name) &&
                    _IIOP_OutputMemberTypeCode(member.type, siblings);
           });
  }

  bool Label(uint32_t label, uint32_t width) {
    if (width == sizeof(uint8_t)) return _cdr_put<uint8_t>(packet_, label, err_);
    return width == sizeof(uint16_t) ? _cdr_put<uint16_t>(packet_, label, err_) : Word(label);
  }

  bool Enumeration(std::span<const wex_EnumerationElement> elements) {
    // A plain count of no elements would be read as the mark of the other form.
    const bool valued = elements.empty() || _IIOP_EnumHasOwnValues(elements);
    if ((valued && !Word(kValuesFollow)) || !Word(elements.size())) return false;
    return std::ranges::all_of(elements, [&](const wex_EnumerationElement& element) {
      return Text(element.name) && (!valued || Word(element.value));
    });
  }

  bool Encapsulation(TypeCodeKind kind, auto write_parameters) {
    if (depth_ == kMaxTypeCodeDepth) return Raise(err_, kMarshal, marshal_minor::kTooLong);
    if (!Kind(kind) || !Word(0)) return false;
    const uint64_t start = packet_.cp_pos;
    ++depth_;
    const bool written = Word(kByteOrderAndFiller) && write_parameters();
    --depth_;
    lengths_.push_back({start - sizeof(uint32_t), static_cast<uint32_t>(packet_.cp_pos - start)});
    return written;
  }

  uint64_t NextWord() const { return packet_.cp_pos + Padding(packet_.cp_pos, sizeof(uint32_t)); }
  bool Word(uint32_t value) { return _cdr_put<uint32_t>(packet_, value, err_); }
  bool Kind(TypeCodeKind kind) { return Word(static_cast<uint32_t>(kind)); }
  bool Text(const char* text) { return _cdr_put_string(packet_, text ? text : "", err_); }

  // The length word of an encapsulation, which is filled in at the end.
  struct Length {
    uint64_t position;
    uint32_t length;
  };

  MemoryPacket packet_;
  wex_Error* const err_;
  TypeCodePositions open_;  // the types being written, to which a recursive type leads back
  TypeCodePositions all_;
  List<Length> lengths_;
  uint32_t depth_ = 0;
};

// Outermost TypeCodes only, since a member's may point outside itself. Under wex_otmu; no entry ever goes.
constinit Lazy<Map<const wex_Type*, ByteBuffer>> _IIOP_TypeEncapsulationCache;

// The whole TypeCode, which lasts; empty after a failure.
Bytes _IIOP_GetTypeEncapsulation(const wex_Type& type, wex_Error* err) {
  const Lock lock(wex_otmu);
  auto& cache = *_IIOP_TypeEncapsulationCache;
  Succeed(err);
  if (const auto cached = cache.find(&type); cached != cache.end()) return cached->second.bytes();
  std::optional<MemoryPacket> packet = _cdr_new_memory_packet(kFirstGuess, err);
  if (!packet) return {};
  std::optional<ByteBuffer> formed = TypeCodeWriter(std::move(*packet), err).Form(type);
  return formed ? cache.emplace(&type, std::move(*formed)).first->second.bytes() : Bytes();
}

}  // namespace

uint32_t _IIOP_SizeOfTypeCode(CDRPacket& packet, const wex_Type& type, wex_Error* err) {
  const Bytes code = _IIOP_GetTypeEncapsulation(type, err);
  return code.empty() ? 0 : _cdr_size_bytes(packet, Padding(packet.cp_pos, sizeof(uint32_t)) + code.size());
}

bool _IIOP_OutputTypeCode(CDRPacket& packet, const wex_Type& type, wex_Error* err) {
  const Bytes code = _IIOP_GetTypeEncapsulation(type, err);
  return !code.empty() && _cdr_put<uint32_t>(packet, LoadLittle<uint32_t>(code.data()), err) &&
         _cdr_put_bytes(packet, code.subspan(sizeof(uint32_t)), err);
}

}  // namespace wex
