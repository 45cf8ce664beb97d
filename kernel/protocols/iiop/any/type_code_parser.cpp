// Reading a TypeCode into parsed types.
#include "protocols/iiop/any/parsed_type.h"
#include "protocols/iiop/any/union_members.h"
#include "runtime/lock.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// Every member has at least the count of its name.
constexpr uint64_t kLeastMemberSize = sizeof(uint32_t);

// A value of these kinds may end before its inner type, which may therefore lead back to it.
bool EndsRecursion(wex_TypeKind kind) { return kind == wex_sequence_tk || kind == wex_optional_tk; }

// Whether an alias or an array around this type may take its description over.
bool MayAbsorb(const ParsedType& inner) { return inner.anonymous && inner.finished; }

// An alias around an anonymous type is the way in which that is named.
void AbsorbBase(ParsedType& alias) {
  const ParsedType& base = *alias.inner;
  if (!MayAbsorb(base)) return;
  alias.kind = base.kind;
  alias.of_characters = base.of_characters;
  alias.limit = base.limit;
  alias.dimensions = base.dimensions;
  alias.inner = base.inner;
}

// An array of anonymous arrays is one array of several dimensions.
void _IIOP_MergeArrayType(ParsedType& array) {
  const ParsedType& row = *array.inner;
  if (row.kind != wex_array_tk || !MayAbsorb(row) || row.dimensions.size() == kMaxTypeCodeDepth) return;
  array.dimensions.insert(array.dimensions.end(), row.dimensions.begin(), row.dimensions.end());
  array.inner = row.inner;
}

// The kind behind any aliases. Indirections can chain more of them than can be nested.
wex_TypeKind UnaliasedKind(const ParsedType* type) {
  for (uint32_t hops = 0; hops < kMaxTypeCodeDepth && type->kind == wex_alias_tk && type->inner; ++hops)
    type = type->inner;
  return type->kind;
}

class TypeCodeParser {
 public:
  TypeCodeParser(CDRPacket& packet, wex_Error* err) : packet_(packet), err_(err) {}

  std::optional<ParsedTypeCode> Parse() && {
    if (!_IIOP_InputType2()) return std::nullopt;
    return std::move(code_);
  }

 private:
  // A TypeCode that an indirection may name.
  struct Place {
    ParsedType* type;
    uint32_t guards_outside;  // `guards_` where it began
  };

  ParsedType* _IIOP_InputType2() {
    uint32_t number = 0;
    if (!Word(number)) return nullptr;
    const auto kind = static_cast<TypeCodeKind>(number);
    if (kind == TypeCodeKind::kIndirection) return Indirection();
    WEX_TRACE(kTraceIiop, "_IIOP_InputType2:  unmarshalling TypeCode for %s type...\n",
              _IIOP_TypeCodeKindName(kind));
    if (kind == TypeCodeKind::kException) return Raise(err_, kInternal, internal_minor::kBadKind);
    const KindTraits& traits = TraitsOf(kind);
    if (!traits.type_kind) return Raise(err_, kMarshal, marshal_minor::kBadTypeKind);

    Owned<ParsedType> type = New<ParsedType>(err_, *traits.type_kind);
    if (!type) return nullptr;
    places_[packet_.cp_pos - sizeof number] = {type.get(), guards_};
    if (traits.builtin_uid) {
      type->uid = traits.builtin_uid;
    } else if (!(kind == TypeCodeKind::kString ? Bound(*type) : Encapsulation(*type, kind))) {
      return nullptr;
    }
    return Finished(std::move(type));
  }

  ParsedType* Finished(Owned<ParsedType> type) {
    type->finished = true;
    type->index = code_.types.size();
    return code_.types.emplace_back(std::move(type)).get();
  }

  ParsedType* Indirection() {
    uint32_t offset = 0;
    if (!Word(offset)) return nullptr;
    const auto found = places_.find(packet_.cp_pos + static_cast<int32_t>(offset));
    if (found == places_.end()) return Raise(err_, kMarshal, marshal_minor::kBadTypeKind);
    const auto [type, guards_outside] = found->second;
    if (!type->finished && guards_ == guards_outside)
      return Raise(err_, kMarshal, marshal_minor::kBadTypeKind);
    return type;
  }

  bool Bound(ParsedType& text) {
    if (!Word(text.limit)) return false;
    text.kind = wex_sequence_tk;
    if (text.limit == 0) {
      text.uid = wex_TypeID_wex_CString;
    } else {
      text.anonymous = true;
      text.inner = Finished(MustNew<ParsedType>(wex_shortcharacter_tk, wex_TypeID_wex_shortcharacter));
    }
    return true;
  }

  // The parameters are read field by field, so their length is of no use.
  bool Encapsulation(ParsedType& type, TypeCodeKind kind) {
    if (depth_ == kMaxTypeCodeDepth) return Raise(err_, kMarshal, marshal_minor::kTooLong);
    uint32_t length = 0;
    uint8_t little_endian = 0;
    if (!Word(length) || !_cdr_get(packet_, little_endian, err_)) return false;
    WEX_TRACE(kTraceIiop, "_IIOP_InputType2:  unmarshalling complex %s type parms, byte-order is %s...\n",
              _IIOP_TypeCodeKindName(kind), little_endian ? "little-endian" : "big-endian");

    const OnExit leave([this, order = packet_.cp_byte_order, guards = guards_] {
      packet_.cp_byte_order = order;
      guards_ = guards;
      --depth_;
    });
    packet_.cp_byte_order = little_endian ? std::endian::little : std::endian::big;
    if (EndsRecursion(type.kind)) ++guards_;
    ++depth_;
    return _IIOP_InputTypeParms(type);
  }

  bool _IIOP_InputTypeParms(ParsedType& type) {
    type.anonymous = type.kind == wex_sequence_tk || type.kind == wex_array_tk;
    if (!type.anonymous && !_IIOP_InputTypeIdAndName(type)) return false;
    switch (type.kind) {
      case wex_object_tk: return Object(type);
      case wex_record_tk: return Record(type);
      case wex_union_tk: return Union(type);
      case wex_enumeration_tk: return Enumeration(type);
      case wex_sequence_tk: return Sequence(type);
      case wex_array_tk: return Array(type);
      case wex_alias_tk: return Alias(type);
      default: return Type(type.inner);
    }
  }

  bool _IIOP_InputTypeIdAndName(ParsedType& type) {
    String text;
    if (!Text(type.uid) || !Text(text)) return false;
    // An object type is found by its id alone, so its name is of no account, whatever its form.
    if (type.kind == wex_object_tk) return true;
    std::optional<TypeName> name = _IIOP_ParseTypeCodeName(text, err_);
    if (name) type.name = std::move(*name);
    return name.has_value();
  }

  bool Object(ParsedType& type) {
    const wex_Type* known = wex_FindTypeByUID(type.uid.c_str(), err_);
    if (!known || known->kind != wex_object_tk) type.uid = wex_TypeID_wex_CORBA_Object;
    return Ok(err_);
  }

  bool Record(ParsedType& type) {
    uint32_t count = 0;
    return Word(count) &&
           Members(type, count, [&](ParsedMember& field) { return Text(field.name) && Type(field.type); });
  }

  bool Union(ParsedType& type) {
    uint32_t count = 0;
    if (!Type(type.inner) || !Word(type.default_index) || !Word(count)) return false;
    type.others_allowed = (count & kOthersForbidden) == 0;
    const uint32_t width = LabelWidth(UnaliasedKind(type.inner), err_);
    return width != 0 && Members(type, count & ~kOthersForbidden, [&](ParsedMember& member) {
             return Label(member.value, width) && Text(member.name) && Type(member.type);
           });
  }

  bool Label(uint32_t& label, uint32_t width) {
    const auto read = [&](auto wire) {
      const bool got = _cdr_get(packet_, wire, err_);
      label = wire;
      return got;
    };
    if (width == sizeof(uint8_t)) return read(uint8_t{});
    return width == sizeof(uint16_t) ? read(uint16_t{}) : Word(label);
  }

  bool Enumeration(ParsedType& type) {
    uint32_t count = 0;
    if (!Word(count)) return false;
    const bool valued = count == kValuesFollow;
    if (valued && !Word(count)) return false;
    uint32_t next = 0;
    return Members(type, count, [&](ParsedMember& element) {
      element.value = next++;
      return Text(element.name) && (!valued || Word(element.value));
    });
  }

  bool Sequence(ParsedType& type) {
    if (!Type(type.inner) || !Word(type.limit)) return false;
    // A sequence of shortcharacter itself would be a string, and lose its last element for a NUL.
    type.of_characters = type.inner->kind == wex_shortcharacter_tk;
    if (type.of_characters)
      type.inner = Finished(MustNew<ParsedType>(ParsedType{.kind = wex_alias_tk, .inner = type.inner}));
    return true;
  }

  bool Array(ParsedType& type) {
    if (!Type(type.inner) || !Word(type.dimensions.emplace_back())) return false;
    _IIOP_MergeArrayType(type);
    return true;
  }

  bool Alias(ParsedType& type) {
    if (!Type(type.inner)) return false;
    AbsorbBase(type);
    return true;
  }

  bool Members(ParsedType& type, uint32_t count, auto read_member) {
    if (count * kLeastMemberSize > packet_.remaining()) return Raise(err_, kMarshal, marshal_minor::kTooLong);
    while (type.members.size() < count) {
      if (!read_member(type.members.emplace_back())) return false;
    }
    return true;
  }

  bool Type(ParsedType*& type) { return (type = _IIOP_InputType2()) != nullptr; }
  bool Word(uint32_t& value) { return _cdr_get(packet_, value, err_); }

  // The registry sees no further than a NUL.
  bool Text(String& text) {
    if (!_cdr_get_string(packet_, text, err_)) return false;
    text.resize(std::strlen(text.c_str()));
    return true;
  }

  CDRPacket& packet_;
  wex_Error* const err_;
  ParsedTypeCode code_;
  Map<uint64_t, Place> places_;  // by the position of the kind word
  uint32_t depth_ = 0;
  uint32_t guards_ = 0;  // the sequences and optionals among the open encapsulations
};

}  // namespace

std::optional<ParsedTypeCode> ParseTypeCode(CDRPacket& packet, wex_Error* err) {
  return TypeCodeParser(packet, err).Parse();
}

}  // namespace wex
