/*
 * Maps registered types to TypeCode kinds and names, and back. One table serves both directions
 * for kinds: a number indexes it, and a type's kind is searched for in it. Names are composed and
 * parsed with the same prefix and separator, so a change to either must suit both functions, and
 * the peers that read the result.
 */
#include "protocols/iiop/any/type_code.h"

#include <algorithm>

#include "protocols/common/union_arms.h"
#include "runtime/text.h"

namespace wex {
namespace {

// By the number of the kind.
constexpr KindTraits kKinds[] = {
    {"null"},
    {"void"},
    {"shortinteger", wex_shortinteger_tk, wex_TypeID_wex_shortinteger},
    {"integer", wex_integer_tk, wex_TypeID_wex_integer},
    {"shortcardinal", wex_shortcardinal_tk, wex_TypeID_wex_shortcardinal},
    {"cardinal", wex_cardinal_tk, wex_TypeID_wex_cardinal},
    {"shortreal", wex_shortreal_tk, wex_TypeID_wex_shortreal},
    {"real", wex_real_tk, wex_TypeID_wex_real},
    {"boolean", wex_boolean_tk, wex_TypeID_wex_boolean},
    {"shortcharacter", wex_shortcharacter_tk, wex_TypeID_wex_shortcharacter},
    {"byte", wex_byte_tk, wex_TypeID_wex_byte},
    {"pickle", wex_pickle_tk, wex_TypeID_wex_pickle},
    {"type"},
    {"Principal"},
    {"object", wex_object_tk},
    {"record", wex_record_tk},
    {"union", wex_union_tk},
    {"enumeration", wex_enumeration_tk},
    {"string", wex_string_tk},
    {"sequence", wex_sequence_tk},
    {"array", wex_array_tk},
    {"alias", wex_alias_tk},
    {"except"},
    {"longinteger", wex_longinteger_tk, wex_TypeID_wex_longinteger},
    {"longcardinal", wex_longcardinal_tk, wex_TypeID_wex_longcardinal},
    {"longreal", wex_longreal_tk, wex_TypeID_wex_longreal},
    {"character", wex_character_tk, wex_TypeID_wex_character},
    {"optional", wex_optional_tk},
};
// A row's position is its kind number, so the 28 rows must end at kOptional, 27. This catches a
// missing or extra row, but not two that have changed places.
static_assert(std::size(kKinds) == static_cast<size_t>(TypeCodeKind::kOptional) + 1);

// Having no `type_kind`, it makes the parser refuse the number as a bad kind.
constexpr KindTraits kUnknownKind = {"<unknown>"};

constexpr std::string_view kNativePrefix = "_wex_";
constexpr std::string_view kSeparator = "___";

// An element that is an alias of shortcharacter makes a plain sequence, which has no final NUL.
bool TravelsAsString(const wex_Type* type) {
  if (!type || type->kind != wex_sequence_tk) return false;
  const wex_Type* element = type->as.sequence.element;
  return element && element->kind == wex_shortcharacter_tk;
}

// "Point" of "IDL:Mod/Point:1.0".
std::optional<String> LastSegment(std::string_view repository_id, wex_Error* err) {
  // The last colon cuts the version off. "IDL:Point:1.0" gives "IDL:Point" and then "Point", but
  // "IDL:Point" is cut to "IDL", which has no separator left and is an error.
  const std::string_view scoped_name = repository_id.substr(0, repository_id.rfind(':'));
  const size_t separator = scoped_name.find_last_of("/:");
  if (separator == std::string_view::npos) {
    Raise(err, kBadParam, bad_param_minor::kTypeId);
    return std::nullopt;
  }
  return String(scoped_name.substr(separator + 1));
}

}  // namespace

const KindTraits& TraitsOf(TypeCodeKind kind) {
  const auto number = static_cast<uint32_t>(kind);
  return number < std::size(kKinds) ? kKinds[number] : kUnknownKind;
}

std::optional<TypeCodeKind> _IIOP_TypeCodeKind(const wex_Type& type) {
  // Strings are registered as sequences, so without this test first the search would answer
  // kSequence.
  if (TravelsAsString(Unaliased(&type))) return TypeCodeKind::kString;
  // Rows without a `type_kind` hold an empty optional and cannot match. A record is found in row
  // 15, and that distance is its kind.
  const KindTraits* row = std::ranges::find(kKinds, std::optional(type.kind), &KindTraits::type_kind);
  if (row == std::end(kKinds)) return std::nullopt;
  return static_cast<TypeCodeKind>(row - std::begin(kKinds));
}

std::optional<String> _IIOP_TypeCodeName(const wex_Type& type, wex_Error* err) {
  Succeed(err);
  const wex_TypeName& name = type.names[0];
  // A foreign name goes out bare, the form from which _IIOP_ParseTypeCodeName makes a foreign type
  // again.
  if (std::string_view(name.interface_name) == kForeignInterface) return name.name;
  if (std::string_view(type.uid).starts_with("IDL:")) return LastSegment(type.uid, err);
  // A null brand still leaves both separators in place: interface "Mod" and name "Point" give
  // "_wex_Mod______Point", which parses back to an empty brand.
  return Format("_wex_%s___%s___%s", name.interface_name, name.brand ? name.brand : "", name.name);
}

std::optional<TypeName> _IIOP_ParseTypeCodeName(std::string_view text, wex_Error* err) {
  Succeed(err);
  // Text that is the bare prefix counts as a foreign name too, and is kept whole.
  if (text.size() <= kNativePrefix.size() || !text.starts_with(kNativePrefix))
    return TypeName{.name = String(text)};
  text.remove_prefix(kNativePrefix.size());
  TypeName parsed;
  for (String* part : {&parsed.interface_name, &parsed.brand}) {
    const size_t end = text.find(kSeparator);
    // Once the prefix is there, both separators are required: "_wex_Point" is a marshal error, not
    // a foreign name.
    if (end == std::string_view::npos) {
      Raise(err, kMarshal, marshal_minor::kUnknownType);
      return std::nullopt;
    }
    *part = text.substr(0, end);
    text.remove_prefix(end + kSeparator.size());
  }
  // Whatever follows the second separator is the name, so a name may itself contain "___".
  parsed.name = text;
  return parsed;
}

}  // namespace wex
