// The CosNaming interface: its values, exceptions and methods, and the kernel's records of them.
#pragma once

#include <wex/wex.h>

#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "names/name.h"
#include "names/wexc32/object.h"

namespace wex::names {

using c32::Reference;

enum class BindingType : uint16_t { nobject, ncontext };
enum class NotFoundReason : uint16_t { missing_node, not_context, not_object };

struct BindingRecord {
  std::string id;
  std::string kind;
  BindingType type;
  Reference object;
};

// A run of the bindings that a context had at one moment. Copies share the records.
struct BindingList {
  using Snapshot = std::vector<std::shared_ptr<const BindingRecord>>;

  // Removes up to `count` bindings from the front, and returns them.
  BindingList Take(size_t count);

  std::shared_ptr<const Snapshot> snapshot;
  std::span<const Snapshot::value_type> records;
};

struct NotFound {
  NotFoundReason why;
  Name rest_of_name;
};
struct CannotProceed {
  Reference cxt;
  Name rest_of_name;
};
struct InvalidName {};
struct AlreadyBound {};
struct NotEmpty {};

// The kernel can send only the system exceptions that stand for a protocol exception. It has none for
// IMP_LIMIT or INTERNAL, so a client sees those as UNKNOWN.
struct SystemException {
  wex_ProtocolException answer;
};
constexpr SystemException ex_CORBA_IMP_LIMIT = {wex_PE_Unknown};
constexpr SystemException ex_CORBA_INTERNAL = {wex_PE_Unknown};

// How an operation of a context ended: with its result, which is nil if it has none, or with an exception.
using CORBA_Environment =
    std::variant<Reference, NotFound, CannotProceed, InvalidName, AlreadyBound, NotEmpty, SystemException>;

// The methods, by their index in the object type.
enum class ContextMethod : uint32_t {
  bind,
  rebind,
  bind_context,
  rebind_context,
  resolve,
  unbind,
  new_context,
  bind_new_context,
  destroy,
  list,
};
enum class IteratorMethod : uint32_t { next_one, next_n, destroy };

constexpr bool BindsContext(ContextMethod method) {
  return method == ContextMethod::bind_context || method == ContextMethod::rebind_context;
}
constexpr bool Rebinds(ContextMethod method) {
  return method == ContextMethod::rebind || method == ContextMethod::rebind_context;
}
constexpr bool TakesObject(ContextMethod method) {
  return method == ContextMethod::bind || Rebinds(method) || BindsContext(method);
}

// One of the operations that follow a name from context to context: the four binds, resolve or unbind.
struct NameRequest {
  ContextMethod method;
  NameView name;
  Reference object;  // what to bind
};

struct CosNamingTypes {
  wex_Class* naming_context;
  wex_Class* binding_iterator;

  wex_Exception not_found;
  wex_Exception cannot_proceed;
  wex_Exception invalid_name;
  wex_Exception already_bound;
  wex_Exception not_empty;

  wex_Type* name_component;
  wex_Type* name;
  wex_Type* binding_type;
  wex_Type* binding;
  wex_Type* binding_list;
  wex_Type* not_found_reason;
  wex_Type* not_found_value;
  wex_Type* cannot_proceed_value;
};

// The first call starts the runtime and registers everything with the kernel.
const CosNamingTypes& _CosNaming__GeneralInitialization();
inline const CosNamingTypes& Types() { return _CosNaming__GeneralInitialization(); }

// That, and the server stubs. A second call changes nothing.
void CosNaming__InitializeServer();

}  // namespace wex::names
