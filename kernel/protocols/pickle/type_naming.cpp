/*
 * Decides how a pickle names the type of its value, and turns such a name back into type ids. On
 * the way out, ChooseType picks a naming for an id and, for an extensible or derived record,
 * builds the chain of its supertypes. On the way in, a Header goes to TypeOf for one usable type
 * or to TypesOf for the whole list. Encoded lists are split by NextId before each id is decoded.
 */
#include "protocols/pickle/type_naming.h"

#include <algorithm>

#include "core/objects/reference.h"
#include "core/types/ancestry.h"
#include "core/types/class.h"
#include "runtime/lock.h"

namespace wex::pickle {
namespace {

// In the order of their ids.
constexpr BuiltinType kBuiltinTypes[] = {
    {wex_TypeID_wex_shortreal, wex_shortreal_tk, 11, 9},
    {wex_TypeID_wex_cardinal, wex_cardinal_tk, 8, 7},
    {wex_TypeID_wex_longreal, wex_longreal_tk, 12, 11},
    {wex_TypeID_wex_boolean, wex_boolean_tk, 1, 1},
    {wex_TypeID_wex_real, wex_real_tk, 10, 10},
    {wex_TypeID_wex_shortcharacter, wex_shortcharacter_tk, 3, 12},
    {wex_TypeID_wex_longcardinal, wex_longcardinal_tk, 9, 8},
    {wex_TypeID_wex_shortinteger, wex_shortinteger_tk, 4, 3},
    {wex_TypeID_wex_CString, wex_sequence_tk, 30, 14},
    {wex_TypeID_wex_longinteger, wex_longinteger_tk, 6, 5},
    {wex_TypeID_wex_byte, wex_byte_tk, 0, 2},
    {wex_TypeID_wex_shortcardinal, wex_shortcardinal_tk, 7, 6},
    {wex_TypeID_wex_integer, wex_integer_tk, 5, 4},
    {wex_TypeID_wex_character, wex_character_tk, 2, 13},
};

constexpr std::string_view kChainSeparator = ";";
constexpr std::string_view kAncestrySeparators = ",()";
// As much as format 3 can hold. Format 2 sets no bound, and each id of a list costs many times its text.
constexpr size_t kLongestList = UINT16_MAX;

// A binary search, so a new row must keep the table sorted by id. It finds the first row not below
// `uid`, which still has to be compared: an id that is missing lands on its neighbour or on the
// end.
const BuiltinType* BuiltinWithUid(std::string_view uid) {
  const auto uid_of = [](const BuiltinType& row) { return std::string_view(row.uid); };
  const auto* row = std::ranges::lower_bound(kBuiltinTypes, uid, {}, uid_of);
  return row != std::end(kBuiltinTypes) && row->uid == uid ? row : nullptr;
}

// Empty for a record that can neither be extended nor extends another.
String RecordChainOf(const wex_Type& record) {
  Lock lock(wex_otmu);
  if (!record.as.record.extensible && !record.as.record.supertype) return {};
  String chain = _wex_Encode(record.uid);
  for (const wex_Type* link = record.as.record.supertype; link;) {
    chain.append(kChainSeparator).append(_wex_Encode(link->uid));
    // The union is read as a record just for that kind, so a supertype of another kind adds its id
    // and ends the chain.
    link = link->kind == wex_record_tk ? link->as.record.supertype : nullptr;
  }
  return chain;
}

// Takes the next id, still encoded, off the front of `list`; empty when none is left.
std::string_view NextId(std::string_view& list, std::string_view separators) {
  // Leading separators go first, so "A(B,C)" split at ",()" yields A, B and C, and the closing
  // bracket yields an empty id, which ends the callers' loops.
  list.remove_prefix(std::min(list.find_first_not_of(separators), list.size()));
  const std::string_view id = list.substr(0, list.find_first_of(separators));
  list.remove_prefix(id.size());
  return id;
}

// A chain runs from the record up to its supertypes, so the first id found is the most specific
// one. The result is the registered type's own text, because the decoded copy dies with each pass.
const char* FirstKnownRecord(std::string_view chain, wex_Error* err) {
  for (std::string_view id; !(id = NextId(chain, kChainSeparator)).empty();) {
    const std::optional<String> uid = _wex_Decode(id, err);
    if (!uid) return nullptr;
    if (const wex_Type* type = wex_FindTypeByUID(uid->c_str(), err)) return type->uid;
    // A null type without an error means that the id is unknown here, and the next supertype is
    // tried.
    if (Failed(err)) return nullptr;
  }
  return Raise(err, kBadParam, bad_param_minor::kUnknownTypes);
}

bool AddCopy(List<OwnedString>& uids, std::string_view uid, wex_Error* err) {
  // A failed copy leaves a null entry in the list, so callers stop at false.
  return uids.emplace_back(CopyString(uid, err)) != nullptr;
}

// Callers take the first id for the value's type, so a list without any counts as one empty id.
bool AddDecodedIds(List<OwnedString>& uids, std::string_view list, std::string_view separators,
                   wex_Error* err) {
  if (list.size() > kLongestList) return Raise(err, kMarshal, marshal_minor::kTooLong);
  for (std::string_view id; !(id = NextId(list, separators)).empty();) {
    const std::optional<String> uid = _wex_Decode(id, err);
    if (!uid || !AddCopy(uids, *uid, err)) return false;
  }
  return !uids.empty() || AddCopy(uids, "", err);
}

bool AddNamedTypes(List<OwnedString>& uids, const Header& header, wex_Error* err) {
  switch (header.naming) {
    case Naming::kBuiltin: return AddCopy(uids, header.builtin->uid, err);
    case Naming::kObject: return AddDecodedIds(uids, header.type_string, kAncestrySeparators, err);
    case Naming::kRecordChain: return AddDecodedIds(uids, header.type_string, kChainSeparator, err);
    default: return AddCopy(uids, header.type_string, err);
  }
}

}  // namespace

// A linear search, as the rows are sorted by id and not by code. The column matters: 11 is
// wex_shortreal in format 2 but wex_longreal in format 3.
const BuiltinType* BuiltinWithCode(uint8_t BuiltinType::*column, uint32_t code) {
  const auto* row = std::ranges::find(kBuiltinTypes, code, column);
  return row != std::end(kBuiltinTypes) ? row : nullptr;
}

std::optional<ChosenType> ChooseType(const char* uid, wex_Error* err) {
  Succeed(err);
  if (const BuiltinType* builtin = BuiltinWithUid(uid)) return ChosenType{Naming::kBuiltin, builtin};
  if (wex_FindClassFromID(uid)) return ChosenType{Naming::kObject};
  // Null without an error is an unregistered id, which is still written, as kUid with `registered`
  // null.
  const wex_Type* type = wex_FindTypeByUID(uid, err);
  if (Failed(err)) return std::nullopt;
  if (type && type->kind == wex_record_tk) {
    String chain = RecordChainOf(*type);
    if (!chain.empty()) return ChosenType{.naming = Naming::kRecordChain, .type_string = std::move(chain)};
  }
  return ChosenType{.naming = Naming::kUid, .registered = type, .type_string = uid};
}

const char* TypeOf(const Header& header, wex_Error* err) {
  Succeed(err);
  switch (header.naming) {
    case Naming::kBuiltin: return header.builtin->uid;
    case Naming::kRecordChain: return FirstKnownRecord(header.type_string, err);
    case Naming::kObject: {
      // An object whose ancestry string gives no class is treated as the root class, whereas a
      // record chain with no known id is an error.
      const wex_Class* type = _wex_StringToClass(header.type_string);
      return (type ? type : wex_rootClass)->unique_id;
    }
    default: return header.type_string;
  }
}

bool TypesOf(const Header& header, char*** uids, uint32_t* count, wex_Error* err) {
  List<OwnedString> named;
  if (!AddNamedTypes(named, header, err)) return false;
  // Allocated while `named` still owns the texts, so a failure here frees them. AddNamedTypes has
  // put in at least one, so the array is never empty.
  Owned<char*[]> array = Allocate<char*>(named.size(), err);
  if (!array) return false;
  std::ranges::transform(named, array.get(), &OwnedString::release);
  *uids = array.release();
  *count = static_cast<uint32_t>(named.size());
  return true;
}

}  // namespace wex::pickle
