#include "names/contexts.h"

namespace wex::names {

bool NamingImpl_IsLocalContext(const Reference& object) {
  const ContextRef context = c32::Narrow<NamingContext>(object);
  return context && context->table();
}

ContextRef LocalContextRegistry::NamingImpl_CreateContext(const std::string& instance_handle,
                                                          uint32_t buckets) {
  auto context = std::make_shared<NamingContext>(service_, buckets);
  if (!server_.WEX_C_CreateTrueObject(*context, NamingContext::Type(), instance_handle)) return nullptr;
  contexts_.push_back(context);
  return context;
}

// No other run of the program invents the same handle, so a reference to a context that was destroyed, in
// this run or an earlier one, never reaches a new context.
ContextRef LocalContextRegistry::NamingImpl_CreateContext() {
  const c32::KernelText handle(wex_InventID());
  return handle ? NamingImpl_CreateContext(handle.get(), /*buckets=*/0) : nullptr;
}

ContextRef LocalContextRegistry::NamingImpl_FindOrCreateContext(const std::string& instance_handle,
                                                                uint32_t buckets) {
  const Reference found = server_.WEX_C_FindObject(instance_handle.c_str());
  return found ? c32::Narrow<NamingContext>(found) : NamingImpl_CreateContext(instance_handle, buckets);
}

void LocalContextRegistry::NamingImpl_UnregisterContext(NamingContext& context) {
  context.table_.reset();
  std::erase_if(contexts_, [&](const ContextRef& registered) { return registered.get() == &context; });
}

}  // namespace wex::names
