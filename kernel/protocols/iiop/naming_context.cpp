#include "protocols/iiop/naming_context.h"

#include <wex/value_type.h>

#include <algorithm>

#include "runtime/lock.h"
#include "runtime/memory.h"

namespace wex {
namespace {

constexpr char kContextId[] = "IDL:omg.org/CosNaming/NamingContext:1.0";
constexpr char kNameId[] = "IDL:omg.org/CosNaming/Name:1.0";
constexpr char kBindingListId[] = "IDL:omg.org/CosNaming/BindingList:1.0";
constexpr char kBindingIteratorId[] = "IDL:omg.org/CosNaming/BindingIterator:1.0";
constexpr char kHowManyId[] = "wext:a9utKC9pScVOm5pXhcjtN2yJ5nO";

// The value of one that has any is of the type with the exception's own id.
struct Exception {
  const char* id;
  bool has_value = false;
};

// Those of the methods that bind a new name; the others that take a name lack the last.
constexpr Exception kBindExceptions[] = {
    {"IDL:omg.org/CosNaming/NamingContext/NotFound:1.0", true},
    {"IDL:omg.org/CosNaming/NamingContext/CannotProceed:1.0", true},
    {"IDL:omg.org/CosNaming/NamingContext/InvalidName:1.0"},
    {"IDL:omg.org/CosNaming/NamingContext/AlreadyBound:1.0"},
};
constexpr std::span<const Exception> kLookUpExceptions(kBindExceptions, std::size(kBindExceptions) - 1);
constexpr Exception kDestroyExceptions[] = {{"IDL:omg.org/CosNaming/NamingContext/NotEmpty:1.0"}};

struct Argument {
  const char* name;
  const char* type_id;
  wex_ArgDirection direction = wex_arg_in;
};

constexpr Argument kName[] = {{"n", kNameId}};
constexpr Argument kNameAndObject[] = {{"n", kNameId}, {"obj", wex_TypeID_wex_CORBA_Object}};
constexpr Argument kNameAndContext[] = {{"n", kNameId}, {"nc", kContextId}};
constexpr Argument kListArguments[] = {
    {"how-many", kHowManyId}, {"bl", kBindingListId, wex_arg_out}, {"bi", kBindingIteratorId, wex_arg_out}};

struct Method {
  const char* name;
  std::span<const Exception> exceptions;
  std::span<const Argument> arguments;
  const char* result_id = nullptr;
};

// Their ids count from 1.
constexpr Method kMethods[] = {
    {"bind", kBindExceptions, kNameAndObject},
    {"rebind", kLookUpExceptions, kNameAndObject},
    {"bind-context", kBindExceptions, kNameAndContext},
    {"rebind-context", kLookUpExceptions, kNameAndContext},
    {"resolve", kLookUpExceptions, kName, wex_TypeID_wex_CORBA_Object},
    {"unbind", kLookUpExceptions, kName},
    {"new-context", {}, {}, kContextId},
    {"bind-new-context", kBindExceptions, kName, kContextId},
    {"destroy", kDestroyExceptions, {}},
    {"list", {}, kListArguments},
};
constexpr uint32_t kResolveIndex = 4;
static_assert(std::string_view(kMethods[kResolveIndex].name) == "resolve");

bool DefineMethod(wex_Class* type, uint32_t index, wex_Error* err) {
  const auto& [name, exceptions, arguments, result_id] = kMethods[index];
  List<wex_Exception> defined;
  for (const auto& [id, has_value] : exceptions) {
    if (!defined.emplace_back(wex_DefineException(nullptr, id, has_value ? id : nullptr, err))) return false;
  }
  wex_Method* method = wex_DefineMethod(type, index, name, index + 1, /*cacheable=*/false,
                                        /*asynchronous=*/false, defined.size(), defined.data(),
                                        arguments.size(), result_id, err);
  for (uint32_t i = 0; Ok(err) && i < arguments.size(); ++i) {
    const Argument& argument = arguments[i];
    wex_DefineMethodArg(method, i, argument.name, /*sibling=*/false, argument.direction, argument.type_id,
                        err);
  }
  return Ok(err);
}

wex_Class* DefineType(wex_Error* err) {
  const char* const supertypes[] = {wex_TypeID_wex_CORBA_Object};
  wex_Class* type = wex_DefineObjectType(
      "CosNaming.NamingContext", nullptr, kContextId, nullptr, /*optional=*/true,
      /*collectible=*/false, nullptr, std::size(kMethods), std::size(supertypes), supertypes, err);
  for (uint32_t index = 0; type && index < std::size(kMethods); ++index) {
    if (!DefineMethod(type, index, err)) return nullptr;
  }
  return type;
}

}  // namespace

wex_Class* _IIOP_DefineNamingContextType(wex_Error* err) {
  static constinit wex_Class* defined = nullptr;  // under wex_otmu
  const Lock lock(wex_otmu);
  Succeed(err);
  if (!defined) defined = DefineType(err);
  return defined;
}

wex_Method* ResolveMethodOf(const wex_Class* naming_context) {
  return wex_MethodNOfClass(naming_context, kResolveIndex);
}

}  // namespace wex
