// Format 2: one byte with the format and a type code, for most codes a type string and its NUL, and the value
// without any padding.
#include "core/connections/connection.h"
#include "protocols/pickle/format.h"

namespace wex::pickle {
namespace {

// The codes below these are the kinds of registered types.
constexpr uint32_t kRecordChainCode = 29;
// The largest code that five bits hold. It says that a type string follows but that the kind of
// its type is not told.
constexpr uint32_t kKindlessCode = 31;

constexpr uint32_t kCodeSize = 1;

struct Policy : PicklePolicy {
  using Unit = uint8_t;
};

// Gives the bytes that a union's discriminant takes by its kind: an enumeration takes two, a
// cardinal four. Other kinds fail with a bad parameter.
uint32_t DiscriminantWidth(wex_TypeKind kind, wex_Error* err) {
  Succeed(err);
  switch (kind) {
    case wex_byte_tk:
    case wex_boolean_tk:
    case wex_shortcharacter_tk: return sizeof(uint8_t);
    case wex_character_tk:
    case wex_shortinteger_tk:
    case wex_shortcardinal_tk:
    case wex_enumeration_tk: return sizeof(uint16_t);
    case wex_integer_tk:
    case wex_cardinal_tk: return sizeof(uint32_t);
    default: return Raise(err, kBadParam, bad_param_minor::kDiscriminantKind);
  }
}

// Writing.

bool WriteHeader(wex_Call* call, uint32_t code, Bytes type_string, uint32_t value_size, wex_Error* err) {
  // Room for header and value is reserved before the first byte is written. A type string of 10
  // characters has 11 bytes with its NUL, so 1 + 11 + value_size are asked for. The chain stops at
  // the first failure, whose error stays in `err`.
  return PickleStream::Reserve(call, kCodeSize + type_string.size() + value_size, err) &&
         BigEndian<Policy>::Put<uint8_t>(call, kPickleFormat2 << kPickleFormatShift | code, err) &&
         PickleStream::Write(call, type_string, err);
}

bool WriteObjectHeader(wex_Call* call, const String& ancestry, wex_Error* err) {
  // The value size is 0 here because AwaitObject has already reserved room for the value.
  return WriteHeader(call, wex_object_tk, Terminated(ancestry), 0, err);
}

// A type that the registry does not know cannot be tested, and passes.
bool MeetsConstraint(const wex_Call* call, const char* uid, wex_Error* err) {
  const auto* constraint = static_cast<const wex_Type*>(call->ca_prdata);
  if (!constraint) return Succeed(err);
  const wex_Type* type = wex_FindTypeByUID(uid, err);
  if (type && type != constraint && !wex_CheckSubtype(type, constraint))
    return Raise(err, kBadParam, bad_param_minor::kTypeConstraint);
  // Ok rather than Succeed, so that an error left by the lookup still fails the check.
  return Ok(err);
}

// Picks the code that tells a reader most. A registered type whose kind lies above wex_longreal_tk
// is written with that kind; an unregistered or primitive one gets kKindlessCode, and a kind query
// on its pickle then fails.
uint32_t CodeFor(const ChosenType& type) {
  switch (type.naming) {
    case Naming::kBuiltin: return type.builtin->format2_code;
    case Naming::kObject: return wex_object_tk;
    case Naming::kRecordChain: return kRecordChainCode;
    // The code of a primitive kind would name the built-in type.
    default:
      return type.registered && type.registered->kind > wex_longreal_tk ? type.registered->kind
                                                                        : kKindlessCode;
  }
}

bool _wex_pickle2_WritePickle(wex_Call* call, uint32_t value_size, const char* uid, wex_Error* err) {
  const std::optional<ChosenType> type = ChooseType(uid, err);
  // Type and constraint are settled before anything is reserved or written, so a refused type
  // leaves the call's message as it was.
  if (!type || !MeetsConstraint(call, uid, err)) return false;
  const uint32_t code = CodeFor(*type);
  if (code == wex_object_tk) return AwaitObject(call, value_size, err);
  // The code alone identifies a built-in type, so no type string follows it and the header is a
  // single byte.
  return WriteHeader(call, code, type->builtin ? Bytes() : Terminated(type->type_string), value_size, err);
}

// Reading.

uint32_t CodeOf(Bytes pickle) { return pickle[0] % (1U << kPickleFormatShift); }

// Codes beyond wex_string_tk are no kinds. The codes 29 and 31 must therefore be sorted out before
// this is asked.
bool IsKind(uint32_t code, wex_Error* err) {
  return code <= wex_string_tk ? Succeed(err) : Raise(err, kMarshal, marshal_minor::kBadVersion);
}

std::optional<Header> ParseHeader(Bytes pickle, wex_Error* err) {
  const uint32_t code = CodeOf(pickle);
  Succeed(err);
  // Built-in codes come first, since no type string follows them and the next byte already belongs
  // to the value.
  if (const BuiltinType* builtin = BuiltinWithCode(&BuiltinType::format2_code, code))
    return Header{Naming::kBuiltin, kCodeSize, builtin};
  if (code != kRecordChainCode && code != kKindlessCode && !IsKind(code, err)) return std::nullopt;

  // TextIn insists on a NUL within the pickle, which bounds the strlen below. A pickle of one byte
  // leaves an empty span here and fails.
  const char* type_string = TextIn(pickle.subspan(kCodeSize), err);
  if (!type_string) return std::nullopt;
  const Naming naming = code == wex_object_tk      ? Naming::kObject
                        : code == kRecordChainCode ? Naming::kRecordChain
                                                   : Naming::kUid;
  // The size is where the value starts: with a type string of 10 characters, 1 + 10 + 1 = 12.
  return Header{naming, static_cast<uint32_t>(kCodeSize + std::strlen(type_string) + 1), nullptr,
                type_string};
}

// Answers from the first byte alone, without looking at the type string, so a pickle cut short
// after that byte still has a kind.
wex_TypeKind _wex_pickle2_PickleTypeKind(Bytes pickle, wex_Error* err) {
  const uint32_t code = CodeOf(pickle);
  Succeed(err);
  if (const BuiltinType* builtin = BuiltinWithCode(&BuiltinType::format2_code, code)) return builtin->kind;
  if (code == kRecordChainCode) return wex_record_tk;
  if (code != kKindlessCode) return IsKind(code, err) ? static_cast<wex_TypeKind>(code) : kNoKind;
  Raise(err, kBadTypecode, bad_typecode_minor::kUnknown);
  return kNoKind;
}

constexpr wex_Protocol _wex_pickle2_Protocol = [] {
  wex_Protocol protocol = PickleProtocol<Policy, WriteObjectHeader>();
  // Replaces the union slots of the shared protocol, so that discriminants take the widths given
  // by DiscriminantWidth.
  WEX_SET_SLOTS(protocol, union, slots::NarrowDiscriminant<Policy, DiscriminantWidth>);
  return protocol;
}();

}  // namespace

constinit const PickleFormat kFormat2 = {
    .number = kPickleFormat2,
    .connection = &_wex_pickle2_Format,
    .end_name = "wex_EndPickle",
    .write_pickle = _wex_pickle2_WritePickle,
    .parse_header = ParseHeader,
    .type_kind = _wex_pickle2_PickleTypeKind,
};

}  // namespace wex::pickle

// Its address marks a call as one of format 2: FormatOf compares pointers and ignores the name.
constinit wex_Connection _wex_pickle2_Format = {&wex::pickle::_wex_pickle2_Protocol, "pickle2"};
