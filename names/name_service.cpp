/*
 * Carries out the operations of naming contexts under one mutex, and writes the whole backing file
 * after a change to the bindings. Follow walks a name one component at a time through the local
 * contexts and hands the last component to CarryOut. When the walk reaches a context that is not
 * local, the rest of the request goes to its server with the mutex released. Counted places limit
 * how many such calls run at once, and are taken and given back under the mutex.
 */
#include "names/name_service.h"

#include <chrono>

#include "names/client_stub.h"
#include "names/persistence.h"

namespace wex::names {
namespace {

// Each costs threads and a descriptor until the other server answers or the time limit is reached. No one
// server may have all the places, so one that is slow or silent holds up only the names that pass through it.
constexpr uint32_t kMaxCallsElsewhere = 64;
constexpr uint32_t kMaxCallsToOneServer = 32;
// Further calls wait their turn, unless none of those in the way has ended for this long: they may be waiting
// for each other.
constexpr std::chrono::seconds kPatienceWithCalls{3};

// Only the first component is checked, since Follow comes back here for each one it reaches. An
// empty id is refused just for the binds; resolve and unbind simply look it up.
bool IsValid(const NameRequest& request) {
  return !request.name.empty() && (!TakesObject(request.method) || *request.name.front().id != '\0');
}

bool MayBeBound(const Reference& object) {
  if (!object) {
    wex_DebugPrintf("CosNaming:  attempt to bind the NIL object -- raising IMP_LIMIT\n");
    return false;
  }
  // Iterators are not saved and their handles are not used again, so such a binding would lead
  // nowhere after a restart.
  if (c32::Narrow<BindingIterator>(object)) {
    wex_DebugPrintf("CosNaming:  attempt to bind local binding iterator -- raising IMP_LIMIT\n");
    return false;
  }
  return true;
}

CORBA_Environment NamingImpl_NamingContext_resolve(const BindingTable& table, NameView name) {
  const BindingRecord* binding = table.Find(name.front().id);
  if (!binding) return NotFound{NotFoundReason::missing_node, Name(name)};
  return binding->object;
}

}  // namespace

bool NameService::Load(std::string_view text) { return NamingImpl_LoadBackingFile(file_, text, contexts_); }

Reference NameService::FindOrCreateRoot(const std::string& instance_handle) {
  root_ = contexts_.NamingImpl_FindOrCreateContext(instance_handle, /*buckets=*/0);
  return root_;
}

void NameService::Save() {
  const Lock lock(mutex_);
  NamingImpl_SaveAll();
}

// The count of saves lets bind_new_context see whether the file was written while it was busy.
void NameService::NamingImpl_SaveAll() {
  NamingImpl_WriteBackingFile(file_, contexts_);
  ++saves_;
}

// The mutex is not recursive: code that already holds it must call the overload that takes the
// lock.
CORBA_Environment NameService::Follow(ContextRef context, NameRequest request) {
  Lock lock(mutex_);
  return Follow(std::move(context), std::move(request), lock);
}

// For a name of three components, the first two are looked up in turn and the third, now alone,
// goes to CarryOut. Each pass checks the table again, because a context on the way may have been
// destroyed.
CORBA_Environment NameService::Follow(ContextRef context, NameRequest request, Lock& lock) {
  for (;;) {
    BindingTable* table = context->table();
    if (!table || !IsValid(request)) return InvalidName{};
    if (TakesObject(request.method) && !MayBeBound(request.object)) return ex_CORBA_IMP_LIMIT;
    if (request.name.size() == 1) return CarryOut(*table, request);

    const BindingRecord* step = table->Find(request.name.front().id);
    if (!step) return NotFound{NotFoundReason::missing_node, Name(request.name)};
    if (step->type != BindingType::ncontext) return NotFound{NotFoundReason::not_context, Name(request.name)};
    // Shortened only after both checks, so that NotFound still names the component that failed,
    // while the next context gets only what follows it.
    request.name = request.name.rest();
    const Reference next = step->object;  // the binding may go while another server is being called
    context = c32::Narrow<NamingContext>(next);
    if (!context) return ContinueElsewhere(next, request, lock);
  }
}

// Other operations may change any table while the lock is free, so no pointer into one may be used
// after this returns. Follow passes the outcome straight on.
CORBA_Environment NameService::ContinueElsewhere(const Reference& context, const NameRequest& request,
                                                 Lock& lock) {
  const std::string address = context->ior().Address();
  if (!TakePlace(address, lock)) return CannotProceed{context, Name(request.name)};
  lock.unlock();
  CORBA_Environment outcome = PassOn(*context, request, server());
  lock.lock();
  GiveBackPlace(address);
  return outcome;
}

bool NameService::TakePlace(const std::string& address, Lock& lock) {
  for (;;) {
    Calls& to_server = calls_to_[address];
    const bool server_full = to_server.under_way == kMaxCallsToOneServer;
    if (!server_full && calls_elsewhere_.under_way < kMaxCallsElsewhere) {
      ++to_server.under_way;
      ++calls_elsewhere_.under_way;
      return true;
    }
    // With 32 calls under way to this server, only the end of one of those helps; otherwise the
    // end of any call does. Each such end leads to a new try with the full three seconds, so a
    // queue that moves is not given up.
    const uint64_t ended = server_full ? to_server.ended : calls_elsewhere_.ended;
    const auto ended_since = [&] {
      // Looked up afresh, because the entry may have been erased during the wait and to_server
      // would then dangle.
      return (server_full ? calls_to_[address].ended : calls_elsewhere_.ended) != ended;
    };
    if (!call_ended_.wait_for(lock, kPatienceWithCalls, ended_since)) {
      // The lookups here create an entry even if no place is taken; an idle one must not stay in
      // the map.
      if (calls_to_[address].under_way == 0) calls_to_.erase(address);
      return false;
    }
  }
}

void NameService::GiveBackPlace(const std::string& address) {
  // The entry exists, since the caller's own call is still counted in it.
  const auto to_server = calls_to_.find(address);
  ++to_server->second.ended;
  if (--to_server->second.under_way == 0) calls_to_.erase(to_server);
  ++calls_elsewhere_.ended;
  --calls_elsewhere_.under_way;
  // All are woken because they wait for different servers, and a single one woken might not be
  // able to use this place.
  call_ended_.notify_all();
}

CORBA_Environment NameService::CarryOut(BindingTable& table, const NameRequest& request) {
  // Rebinds come first, as TakesObject is true for them as well.
  if (Rebinds(request.method)) return NamingImpl_DoRebind(table, request);
  if (TakesObject(request.method)) return NamingImpl_DoBind(table, request);
  if (request.method == ContextMethod::unbind) return NamingImpl_NamingContext_unbind(table, request.name);
  return NamingImpl_NamingContext_resolve(table, request.name);
}

CORBA_Environment NameService::NamingImpl_DoBind(BindingTable& table, const NameRequest& request) {
  const auto [id, kind] = request.name.front();
  const BindingType type = BindsContext(request.method) ? BindingType::ncontext : BindingType::nobject;
  if (!table.Add({id, kind, type, request.object})) return AlreadyBound{};
  NamingImpl_SaveAll();
  // An empty initializer gives the variant's first alternative, a nil Reference, which means
  // success without a result.
  return {};
}

// Whatever could refuse the new binding has been checked, so the old one is not lost for nothing.
CORBA_Environment NameService::NamingImpl_DoRebind(BindingTable& table, const NameRequest& request) {
  // It does not matter if nothing was bound. There is no save before the new binding is in, so the
  // file never shows the name without one.
  table.Remove(request.name.front().id);
  return NamingImpl_DoBind(table, request);
}

CORBA_Environment NameService::NamingImpl_NamingContext_unbind(BindingTable& table, NameView name) {
  if (!table.Remove(name.front().id)) return NotFound{NotFoundReason::missing_node, Name(name)};
  NamingImpl_SaveAll();
  return {};
}

ContextRef NameService::NamingImpl_NamingContext_new_context() {
  const Lock lock(mutex_);
  return contexts_.NamingImpl_CreateContext();
}

CORBA_Environment NameService::NamingImpl_NamingContext_bind_new_context(const ContextRef& context,
                                                                         NameView name) {
  Lock lock(mutex_);
  const ContextRef created = contexts_.NamingImpl_CreateContext();
  if (!created) return ex_CORBA_INTERNAL;
  const uint64_t saves_before = saves_;
  CORBA_Environment outcome = Follow(context, {ContextMethod::bind_context, name, created}, lock);
  if (!std::holds_alternative<Reference>(outcome)) {
    // Destroy also saves, which matters if another thread's save wrote the new context while the
    // lock was free.
    Destroy(*created);
    return outcome;
  }
  // A local bind has raised saves_, say from 7 to 8, and wrote the new context too. If saves_ is
  // still 7, the file does not have the context yet. A save by another thread during the call
  // counts as well, since the context was created before it.
  if (saves_ == saves_before) NamingImpl_SaveAll();  // another server took the binding
  return created;
}

CORBA_Environment NameService::NamingImpl_NamingContext_destroy(NamingContext& context) {
  const Lock lock(mutex_);
  return Destroy(context);
}

CORBA_Environment NameService::Destroy(NamingContext& context) {
  // This must come before the size is read, as a context destroyed earlier has no table.
  if (!context.table()) return ex_CORBA_INTERNAL;
  if (context.table()->size() > 0) return NotEmpty{};
  contexts_.NamingImpl_UnregisterContext(context);
  NamingImpl_SaveAll();
  return {};
}

std::optional<NameService::Listing> NameService::NamingImpl_NamingContext_list(NamingContext& context,
                                                                               uint32_t how_many) {
  const Lock lock(mutex_);
  if (!context.table()) return std::nullopt;
  BindingList bindings = context.table()->List();
  // Take leaves the remainder in bindings: of five with how_many 2, two are returned and three go
  // to the iterator. With 5 or more there is no iterator, whose Create needs at least one binding.
  Listing listing = {bindings.Take(how_many)};
  if (bindings.records.empty()) return listing;
  // Create locks the pool's mutex while mutex_ is held, so code that holds the pool's must never
  // wait for mutex_.
  listing.iterator = iterators_.Create(std::move(bindings));
  if (!listing.iterator) return std::nullopt;
  return listing;
}

}  // namespace wex::names
