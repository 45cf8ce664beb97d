// Binding iterators. They are not saved, and have a lock of their own.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "names/cos_naming.h"

namespace wex::names {

class BindingIterator;

// Keeps iterators alive until their clients destroy them. Many clients never do, so when the iterators have
// come to hold too much memory the oldest are destroyed, as CosNaming allows.
class IteratorPool {
 public:
  explicit IteratorPool(c32::Server server) : server_(server) {}

  // An iterator over `bindings`, of which there is at least one. Null when the kernel refuses the object.
  Reference Create(BindingList bindings);

 private:
  friend class BindingIterator;
  using Iterators = std::list<std::shared_ptr<BindingIterator>>;

  // The caller holds `mutex_`.
  void Destroy(Iterators::iterator place);

  const c32::Server server_;
  std::mutex mutex_;  // also guards the state of each iterator
  Iterators iterators_;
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
