// Binding iterators. They are not saved, and have a lock of their own.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "names/cos_naming.h"

namespace wex::names {

class BindingIterator;

// Keeps iterators alive until their clients destroy them. Many clients never do, so when the iterators have
// come to hold too much memory those unused for longest are destroyed, as CosNaming allows.
class IteratorPool {
 public:
  explicit IteratorPool(c32::Server server) : server_(server) {}

  // An iterator over `bindings`, of which there is at least one. Null when the kernel refuses the object.
  Reference Create(BindingList bindings);

 private:
  friend class BindingIterator;
  using Iterators = std::list<std::shared_ptr<BindingIterator>>;

  // The caller of these holds `mutex_`.
  void Charge(const BindingList::Snapshot& snapshot);
  void Refund(const BindingList::Snapshot& snapshot);
  void Destroy(Iterators::iterator place);

  const c32::Server server_;
  std::mutex mutex_;     // also guards the state of each iterator
  Iterators iterators_;  // the one used last is at the end
  // How many iterators share each snapshot, whose memory counts once.
  std::unordered_map<const BindingList::Snapshot*, size_t> sharers_;
  size_t bytes_held_ = 0;
};

class BindingIterator : public c32::TrueObject {
 public:
  struct Step {
    bool any_was_left;
    BindingList taken;
  };

  explicit BindingIterator(IteratorPool& pool) : pool_(pool) {}

  static wex_Class* Type() { return Types().binding_iterator; }

  // Nothing, or false, once the iterator has been destroyed.
  std::optional<Step> NamingImpl_BindingIterator_next_one();
  std::optional<Step> NamingImpl_BindingIterator_next_n(uint32_t how_many);
  bool NamingImpl_BindingIterator_destroy();

 private:
  friend class IteratorPool;

  struct IteratorState {
    BindingList left;
    IteratorPool::Iterators::iterator place;
  };

  IteratorPool& pool_;
  std::optional<IteratorState> state_;
};

}  // namespace wex::names
