// The operations of naming contexts. Any thread may call them. They run one at a time, except while one waits
// for a context served elsewhere, and each has saved its change by the time it returns.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "names/backing_file.h"
#include "names/contexts.h"
#include "names/iterators.h"

namespace wex::names {

class NameService {
 public:
  struct Listing {
    BindingList first;
    Reference iterator;  // over the others; nil if there are none
  };

  NameService(c32::Server server, BackingFile file)
      : contexts_(*this, server), iterators_(server), file_(std::move(file)) {}

  // Start-up, before anything is served. The first rebuilds the contexts from the file's text, and says on
  // standard error what is wrong with it.
  bool Load(std::string_view text);
  Reference FindOrCreateRoot(const std::string& instance_handle);
  // Writes what is there now, or ends the process.
  void Save();

  const c32::Server& server() const { return contexts_.server(); }

  // Follows the name to the context that holds its last component, and carries the request out there.
  CORBA_Environment Follow(ContextRef context, NameRequest request);

  // Nil when the context cannot be made. It reaches the backing file with the next change.
  ContextRef NamingImpl_NamingContext_new_context();
  CORBA_Environment NamingImpl_NamingContext_bind_new_context(const ContextRef& context, NameView name);
  CORBA_Environment NamingImpl_NamingContext_destroy(NamingContext& context);
  // Nothing for a context that has been destroyed, or when the iterator cannot be made.
  std::optional<Listing> NamingImpl_NamingContext_list(NamingContext& context, uint32_t how_many);

 private:
  using Lock = std::unique_lock<std::mutex>;

  // The caller of all that follows holds `mutex_`.

  // These let go of the lock while they wait for another server.
  CORBA_Environment Follow(ContextRef context, NameRequest request, Lock& lock);
  CORBA_Environment ContinueElsewhere(const Reference& context, const NameRequest& request, Lock& lock);
  // False when there was no room for a call to the server at `address` for too long.
  bool TakePlace(const std::string& address, Lock& lock);
  void GiveBackPlace(const std::string& address);

  // The last step, when the name has one component left.
  CORBA_Environment CarryOut(BindingTable& table, const NameRequest& request);
  CORBA_Environment NamingImpl_DoBind(BindingTable& table, const NameRequest& request);
  CORBA_Environment NamingImpl_DoRebind(BindingTable& table, const NameRequest& request);
  CORBA_Environment NamingImpl_NamingContext_unbind(BindingTable& table, NameView name);

  CORBA_Environment Destroy(NamingContext& context);
  void NamingImpl_SaveAll();

  std::mutex mutex_;
  LocalContextRegistry contexts_;
  IteratorPool iterators_;
  BackingFile file_;
  uint64_t saves_ = 0;
  ContextRef root_;  // remains an object even when a client destroys it

  // Calls to other servers, from when they take a place until they end.
  struct Calls {
    uint32_t under_way = 0;
    uint64_t ended = 0;
  };
  Calls calls_elsewhere_;
  std::map<std::string, Calls> calls_to_;  // by the address of the server, while any are under way
  std::condition_variable call_ended_;
};

}  // namespace wex::names
