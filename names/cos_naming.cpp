#include "names/cos_naming.h"

#include <algorithm>
#include <initializer_list>

#include "names/wexc32/runtime.h"

#define WEX_NAMING_ID(name) "IDL:omg.org/CosNaming/" name ":1.0"

namespace wex::names {
namespace {

constexpr char kInterface[] = "CosNaming";

constexpr char kIstringId[] = WEX_NAMING_ID("Istring");
constexpr char kNameComponentId[] = WEX_NAMING_ID("NameComponent");
constexpr char kNameId[] = WEX_NAMING_ID("Name");
constexpr char kBindingTypeId[] = WEX_NAMING_ID("BindingType");
constexpr char kBindingId[] = WEX_NAMING_ID("Binding");
constexpr char kBindingListId[] = WEX_NAMING_ID("BindingList");
constexpr char kIteratorId[] = WEX_NAMING_ID("BindingIterator");
constexpr char kContextId[] = WEX_NAMING_ID("NamingContext");
constexpr char kNotFoundReasonId[] = WEX_NAMING_ID("NamingContext/NotFoundReason");
constexpr char kNotFoundId[] = WEX_NAMING_ID("NamingContext/NotFound");
constexpr char kCannotProceedId[] = WEX_NAMING_ID("NamingContext/CannotProceed");
constexpr char kInvalidNameId[] = WEX_NAMING_ID("NamingContext/InvalidName");
constexpr char kAlreadyBoundId[] = WEX_NAMING_ID("NamingContext/AlreadyBound");
constexpr char kNotEmptyId[] = WEX_NAMING_ID("NamingContext/NotEmpty");

struct Argument {
  const char* name;
  const char* type_id;
  wex_ArgDirection direction = wex_arg_in;
};

struct Method {
  const char* name;
  std::vector<wex_Exception> exceptions;
  std::vector<Argument> arguments;
  const char* result_type_id = nullptr;
};

struct Field {
  const char* name;
  const char* type_id;
};

// Defines and registers types, holding wex_otmu. Any failure is fatal.
class Registrar {
 public:
  wex_Exception Exception(const char* id, const char* value_type_id = nullptr) {
    return Checked(wex_DefineException(/*interface_name=*/nullptr, id, value_type_id, err_));
  }

  wex_Class* ObjectType(const std::string& name, const char* id, std::initializer_list<Method> methods) {
    const char* const supertype = wex_TypeID_wex_CORBA_Object;
    wex_Class* type = Checked(wex_DefineObjectType(
        (kInterface + ("." + name)).c_str(), /*brand=*/nullptr, id, /*singleton=*/nullptr, /*optional=*/true,
        /*collectible=*/false, /*documentation=*/nullptr, methods.size(), 1, &supertype, err_));
    for (uint32_t index = 0; const Method& method : methods) DefineMethod(type, index++, method);
    Checked(wex_RegisterObjectType(name.c_str(), kInterface, nullptr, id, type, nullptr, err_));
    return type;
  }

  wex_Type* Record(const char* name, const char* id, std::initializer_list<Field> fields) {
    wex_Boolean is_new = false;
    wex_Type* type = Checked(wex_RegisterRecordType(name, kInterface, nullptr, id, fields.size(),
                                                    /*extensible=*/false, nullptr, &is_new, err_));
    if (!is_new) return type;
    for (uint32_t index = 0; const Field& field : fields) {
      Checked(wex_RegisterRecordField(type, index++, field.name, field.type_id, err_));
    }
    return type;
  }

  wex_Type* Enumeration(const char* name, const char* id, std::initializer_list<const char*> elements) {
    wex_Boolean is_new = false;
    wex_Type* type =
        Checked(wex_RegisterEnumerationType(name, kInterface, nullptr, id, elements.size(), &is_new, err_));
    for (uint32_t index = 0; is_new && index < elements.size(); ++index) {
      Checked(wex_RegisterEnumerationElement(type, index, std::data(elements)[index], index, err_));
    }
    return type;
  }

  wex_Type* Sequence(const char* name, const char* id, const char* element_id) {
    return Checked(
        wex_RegisterSequenceType(name, kInterface, nullptr, id, element_id, /*limit=*/0, nullptr, err_));
  }

  void Alias(const char* name, const char* id, const char* base_id) {
    Checked(wex_RegisterAliasType(name, kInterface, nullptr, id, base_id, nullptr, err_));
  }

 private:
  template <class Result>
  Result Checked(Result result) {
    err_.MustBeOk();
    return result;
  }

  void DefineMethod(wex_Class* type, uint32_t index, const Method& method) {
    wex_Method* defined =
        Checked(wex_DefineMethod(type, index, method.name, /*id=*/index + 1, /*cacheable=*/false,
                                 /*asynchronous=*/false, method.exceptions.size(), method.exceptions.data(),
                                 method.arguments.size(), method.result_type_id, err_));
    for (uint32_t position = 0; const Argument& argument : method.arguments) {
      Checked(wex_DefineMethodArg(defined, position++, argument.name, /*sibling=*/false, argument.direction,
                                  argument.type_id, err_));
    }
  }

  const c32::TypeTablesLock lock_;
  c32::Error err_;
};

void DefineExceptions(Registrar& define, CosNamingTypes& types) {
  types.not_found = define.Exception(kNotFoundId, kNotFoundId);
  types.cannot_proceed = define.Exception(kCannotProceedId, kCannotProceedId);
  types.invalid_name = define.Exception(kInvalidNameId);
  types.already_bound = define.Exception(kAlreadyBoundId);
  types.not_empty = define.Exception(kNotEmptyId);
}

// The methods are in the order of IteratorMethod and ContextMethod.
void DefineObjectTypes(Registrar& define, CosNamingTypes& types) {
  const Argument how_many = {"how-many", wex_TypeID_wex_cardinal};
  const Argument list = {"bl", kBindingListId, wex_arg_out};
  types.binding_iterator =
      define.ObjectType("BindingIterator", kIteratorId,
                        {{"next-one", {}, {{"b", kBindingId, wex_arg_out}}, wex_TypeID_wex_boolean},
                         {"next-n", {}, {how_many, list}, wex_TypeID_wex_boolean},
                         {"destroy"}});

  const Argument name = {"n", kNameId};
  const Argument object = {"obj", wex_TypeID_wex_CORBA_Object};
  const Argument context = {"nc", kContextId};
  const std::vector of_names = {types.not_found, types.cannot_proceed, types.invalid_name};
  const std::vector of_new_names = {types.not_found, types.cannot_proceed, types.invalid_name,
                                    types.already_bound};
  types.naming_context =
      define.ObjectType("NamingContext", kContextId,
                        {{"bind", of_new_names, {name, object}},
                         {"rebind", of_names, {name, object}},
                         {"bind-context", of_new_names, {name, context}},
                         {"rebind-context", of_names, {name, context}},
                         {"resolve", of_names, {name}, wex_TypeID_wex_CORBA_Object},
                         {"unbind", of_names, {name}},
                         {"new-context", {}, {}, kContextId},
                         {"bind-new-context", of_new_names, {name}, kContextId},
                         {"destroy", {types.not_empty}},
                         {"list", {}, {how_many, list, {"bi", kIteratorId, wex_arg_out}}}});
}

void DefineValueTypes(Registrar& define, CosNamingTypes& types) {
  const Field rest_of_name = {"rest-of-name", kNameId};
  types.cannot_proceed_value = define.Record("wex--prefix-idlExceptionType-NamingContext-CannotProceed",
                                             kCannotProceedId, {{"cxt", kContextId}, rest_of_name});
  types.not_found_value = define.Record("wex--prefix-idlExceptionType-NamingContext-NotFound", kNotFoundId,
                                        {{"why", kNotFoundReasonId}, rest_of_name});
  types.not_found_reason = define.Enumeration("NamingContext-NotFoundReason", kNotFoundReasonId,
                                              {"missing-node", "not-context", "not-object"});
  types.binding_list = define.Sequence("BindingList", kBindingListId, kBindingId);
  types.binding =
      define.Record("Binding", kBindingId, {{"binding-name", kNameId}, {"binding-type", kBindingTypeId}});
  types.binding_type = define.Enumeration("BindingType", kBindingTypeId, {"nobject", "ncontext"});
  types.name = define.Sequence("Name", kNameId, kNameComponentId);
  types.name_component =
      define.Record("NameComponent", kNameComponentId, {{"id", kIstringId}, {"kind", kIstringId}});
  define.Alias("Istring", kIstringId, wex_TypeID_wex_CString);
}

}  // namespace

BindingList BindingList::Take(size_t count) {
  BindingList taken = {snapshot, records.first(std::min(count, records.size()))};
  records = records.subspan(taken.records.size());
  return taken;
}

const CosNamingTypes& _CosNaming__GeneralInitialization() {
  static const CosNamingTypes registered = [] {
    c32::_WEX_C_InitializeCRuntime();
    CosNamingTypes types = {};
    Registrar define;
    DefineExceptions(define, types);
    DefineObjectTypes(define, types);
    DefineValueTypes(define, types);
    return types;
  }();
  return registered;
}

}  // namespace wex::names
