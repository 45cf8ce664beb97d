// Format 3, in units of four bytes: a word with the format, a type code and the size of the type string; that
// string and its NUL, if the code calls for one; and the value.
#include "core/connections/connection.h"
#include "protocols/pickle/format.h"

namespace wex::pickle {
namespace {

// The codes beside those of the built-in types.
constexpr uint8_t kUidCode = 0;
constexpr uint8_t kObjectCode = 15;
constexpr uint8_t kRecordChainCode = 255;

// Format 3 in the top three bits and nothing below them: 3 * 32 = 96. Unlike format 2, the type
// code has a byte of its own.
constexpr uint8_t kFirstByte = kPickleFormat3 << kPickleFormatShift;
constexpr uint32_t kCodeOffset = 1;
constexpr uint32_t kStringSizeOffset = 2;
constexpr uint32_t kWord = sizeof(PicklePolicy::Unit);

// Writing.

bool WriteHeader(wex_Call* call, uint8_t code, Bytes type_string, uint32_t value_size, wex_Error* err) {
  // The size field has 16 bits and counts the NUL, so the longest type string has 65534
  // characters. Without this test the cast below would cut the size and the reader would look for
  // the value in the wrong place.
  if (type_string.size() > UINT16_MAX) return Raise(err, kBadParam, bad_param_minor::kTooLong);
  const auto string_size = static_cast<uint16_t>(type_string.size());
  // The type string is padded to whole words, but the size field keeps its true length. With 10
  // bytes, the NUL included, the field says 10, the string takes 12, and 4 + 12 + value_size bytes
  // are reserved.
  return PickleStream::Reserve(call, kWord + RoundUp(string_size, kWord) + value_size, err) &&
         PickleStream::Write(call, PackFields(kFirstByte, code, string_size), err) &&
         BigEndian<PicklePolicy>::PutRun(call, type_string, err);
}

bool WriteObjectHeader(wex_Call* call, const String& ancestry, wex_Error* err) {
  // Room for the value was reserved by AwaitObject, so only the header is counted here.
  return WriteHeader(call, kObjectCode, Terminated(ancestry), 0, err);
}

bool _wex_pickle3_WritePickle(wex_Call* call, uint32_t value_size, const char* uid, wex_Error* err) {
  const std::optional<ChosenType> type = ChooseType(uid, err);
  if (!type) return false;
  if (type->naming == Naming::kObject) return AwaitObject(call, value_size, err);
  // A built-in type has an empty type string, so its size field is 0 and the value follows the
  // first word.
  if (type->naming == Naming::kBuiltin)
    return WriteHeader(call, type->builtin->format3_code, {}, value_size, err);
  const uint8_t code = type->naming == Naming::kRecordChain ? kRecordChainCode : kUidCode;
  return WriteHeader(call, code, Terminated(type->type_string), value_size, err);
}

// Reading.

bool Holds(Bytes pickle, uint64_t size, wex_Error* err) {
  return size <= pickle.size() ? Succeed(err) : Raise(err, kMarshal, marshal_minor::kEndOfMessage);
}

// Reads the size field in the first word, so the caller must have checked that the word is there.
std::optional<Header> ParseTypeString(Bytes pickle, Naming naming, wex_Error* err) {
  const auto padded_size =
      static_cast<uint32_t>(RoundUp(LoadBig<uint16_t>(&pickle[kStringSizeOffset]), kWord));
  // Must come before the subspan, which may not reach past the pickle's end.
  if (!Holds(pickle, kWord + padded_size, err)) return std::nullopt;
  // The NUL is looked for within the padded string only. A size field of 0 leaves no bytes to
  // search, and the header is refused.
  const char* type_string = TextIn(pickle.subspan(kWord, padded_size), err);
  if (!type_string) return std::nullopt;
  // The value starts after the padding, wherever the NUL was found: a size field of 10 gives 4 +
  // 12 = 16.
  return Header{naming, kWord + padded_size, nullptr, type_string};
}

std::optional<Header> ParseHeader(Bytes pickle, wex_Error* err) {
  // FormatOf vouches for one byte only, while the code and the size field lie in the three after
  // it.
  if (!Holds(pickle, kWord, err)) return std::nullopt;
  const uint8_t code = pickle[kCodeOffset];
  if (code == kUidCode) return ParseTypeString(pickle, Naming::kUid, err);
  if (code == kObjectCode) return ParseTypeString(pickle, Naming::kObject, err);
  if (code == kRecordChainCode) return ParseTypeString(pickle, Naming::kRecordChain, err);
  // The size field of a built-in type's header is not looked at; the value starts right after the
  // word.
  if (const BuiltinType* builtin = BuiltinWithCode(&BuiltinType::format3_code, code))
    return Header{Naming::kBuiltin, kWord, builtin};
  Raise(err, kMarshal, marshal_minor::kBadVersion);
  return std::nullopt;
}

// For a type known only by its type string the header holds no kind, so the query fails with an
// unknown type code although the pickle can be read.
wex_TypeKind _wex_pickle3_PickleTypeKind(Bytes pickle, wex_Error* err) {
  if (!Holds(pickle, kWord, err)) return kNoKind;
  const uint8_t code = pickle[kCodeOffset];
  if (code == kObjectCode) return wex_object_tk;
  if (code == kRecordChainCode) return wex_record_tk;
  if (const BuiltinType* builtin = BuiltinWithCode(&BuiltinType::format3_code, code)) return builtin->kind;
  Raise(err, kBadTypecode, bad_typecode_minor::kUnknown);
  return kNoKind;
}

// Uses the shared policy unchanged, so values keep its four-byte units and unions their usual
// discriminants.
constexpr wex_Protocol _wex_pickle3_Protocol = PickleProtocol<PicklePolicy, WriteObjectHeader>();

}  // namespace

constinit const PickleFormat kFormat3 = {
    .number = kPickleFormat3,
    .connection = &_wex_pickle3_Format,
    .end_name = "_wex_pickle3_EndPickle",
    .write_pickle = _wex_pickle3_WritePickle,
    .parse_header = ParseHeader,
    .type_kind = _wex_pickle3_PickleTypeKind,
};

}  // namespace wex::pickle

// FormatOf finds format 3 for a call by this object's address.
constinit wex_Connection _wex_pickle3_Format = {&wex::pickle::_wex_pickle3_Protocol, "pickle3"};
