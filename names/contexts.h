// The program's own naming contexts, and the registry that keeps them alive. The caller guards all of it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "names/binding_table.h"

namespace wex::names {

class NameService;

class NamingContext : public c32::TrueObject {
 public:
  NamingContext(NameService& service, uint32_t buckets) : service_(service), table_(buckets) {}

  static wex_Class* Type() { return Types().naming_context; }

  NameService& service() const { return service_; }
  // Null once the context has been destroyed. It stays an object for as long as some binding names it.
  BindingTable* table() { return table_ ? &*table_ : nullptr; }

 private:
  friend class LocalContextRegistry;

  NameService& service_;
  std::optional<BindingTable> table_;
};

using ContextRef = std::shared_ptr<NamingContext>;

// Whether the object is one of the program's contexts, and has not been destroyed.
bool NamingImpl_IsLocalContext(const Reference& object);

// The contexts that have not been destroyed, oldest first.
class LocalContextRegistry {
 public:
  LocalContextRegistry(NameService& service, c32::Server server) : service_(service), server_(server) {}

  const c32::Server& server() const { return server_; }
  const std::vector<ContextRef>& all() const { return contexts_; }

  // Both give null when the kernel refuses the object. The first invents the context's handle.
  ContextRef NamingImpl_CreateContext();
  ContextRef NamingImpl_FindOrCreateContext(const std::string& instance_handle, uint32_t buckets);

  // Takes its table away too.
  void NamingImpl_UnregisterContext(NamingContext& context);

 private:
  ContextRef NamingImpl_CreateContext(const std::string& instance_handle, uint32_t buckets);

  NameService& service_;
  const c32::Server server_;
  std::vector<ContextRef> contexts_;
};

}  // namespace wex::names
