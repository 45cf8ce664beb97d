#include "names/iterators.h"

namespace wex::names {
namespace {

constexpr size_t kMaxBytesHeld = size_t{16} << 20;
constexpr size_t kBytesPerIterator = 4096;  // a generous guess at the object, the kernel's record and the IOR
constexpr size_t kAlwaysKept = 16;          // however large the contexts are

size_t BytesOf(const BindingList::Snapshot& snapshot) { return snapshot.size() * sizeof snapshot.front(); }

}  // namespace

Reference IteratorPool::Create(BindingList bindings) {
  // No later run of the program invents the same handle, so an old reference never finds a new iterator.
  const c32::KernelText handle(wex_InventID());
  auto iterator = std::make_shared<BindingIterator>(*this);
  if (!handle || !server_.WEX_C_CreateTrueObject(*iterator, BindingIterator::Type(), handle.get()))
    return nullptr;

  const std::lock_guard lock(mutex_);
  Charge(*bindings.snapshot);
  while (bytes_held_ > kMaxBytesHeld && iterators_.size() > kAlwaysKept) Destroy(iterators_.begin());
  iterator->state_ = {std::move(bindings), iterators_.insert(iterators_.end(), iterator)};
  return iterator;
}

void IteratorPool::Charge(const BindingList::Snapshot& snapshot) {
  bytes_held_ += kBytesPerIterator;
  if (++sharers_[&snapshot] == 1) bytes_held_ += BytesOf(snapshot);
}

void IteratorPool::Refund(const BindingList::Snapshot& snapshot) {
  bytes_held_ -= kBytesPerIterator;
  if (--sharers_[&snapshot] > 0) return;
  sharers_.erase(&snapshot);
  bytes_held_ -= BytesOf(snapshot);
}

void IteratorPool::Destroy(Iterators::iterator place) {
  BindingIterator& iterator = **place;
  Refund(*iterator.state_->left.snapshot);
  iterator.state_.reset();
  iterators_.erase(place);
}

std::optional<BindingIterator::Step> BindingIterator::NamingImpl_BindingIterator_next_one() {
  std::optional<Step> step = NamingImpl_BindingIterator_next_n(1);
  // A binding must be sent even when none was left: it is the last one again.
  if (step && !step->any_was_left) step->taken.records = std::span(*step->taken.snapshot).last(1);
  return step;
}

std::optional<BindingIterator::Step> BindingIterator::NamingImpl_BindingIterator_next_n(uint32_t how_many) {
  const std::lock_guard lock(pool_.mutex_);
  if (!state_) return std::nullopt;
  pool_.iterators_.splice(pool_.iterators_.end(), pool_.iterators_, state_->place);
  return Step{!state_->left.records.empty(), state_->left.Take(how_many)};
}

bool BindingIterator::NamingImpl_BindingIterator_destroy() {
  const std::lock_guard lock(pool_.mutex_);
  if (!state_) return false;
  pool_.Destroy(state_->place);
  return true;
}

}  // namespace wex::names
