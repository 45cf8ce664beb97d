// A server's objects by instance handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "runtime/memory.h"

struct wex_Object;

namespace wex {

// An open-addressed table with linear probing. Each slot keeps a tag (a hash of the handle, never 0) beside
// its object, so that a search reads only the objects whose tags match, and growing reads no object at all.
// Removal shifts the slots after the hole back instead of leaving a mark, so that searches stay as short
// after many removals as before. Visiting goes in slot order, which depends only on the handles in the table
// and the order in which they came and went.
class ObjectsByHandle {
 public:
  ObjectsByHandle() = default;
  ObjectsByHandle(const ObjectsByHandle&) = delete;
  ObjectsByHandle& operator=(const ObjectsByHandle&) = delete;

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  wex_Object* Find(std::string_view handle) const;
  // The object's handle is not in the table yet.
  void Add(wex_Object& object);
  // Leaves the table as it is if the object is not in it.
  void Remove(const wex_Object& object);

  // Over the objects; the table must not change meanwhile.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = wex_Object*;
    using difference_type = std::ptrdiff_t;
    using pointer = wex_Object* const*;
    using reference = wex_Object*;

    Iterator(const ObjectsByHandle& table, size_t slot) : table_(&table), slot_(slot) { SkipEmpty(); }
    wex_Object* operator*() const { return table_->objects_[slot_]; }
    Iterator& operator++() {
      ++slot_;
      SkipEmpty();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return slot_ == other.slot_; }

   private:
    void SkipEmpty() {
      while (slot_ < table_->tags_.size() && table_->tags_[slot_] == 0) ++slot_;
    }
    const ObjectsByHandle* table_;
    size_t slot_;
  };
  Iterator begin() const { return {*this, 0}; }
  Iterator end() const { return {*this, tags_.size()}; }

 private:
  std::optional<size_t> SlotOf(const wex_Object& object) const;
  void Grow();

  // Both have a power of two slots, or none; a tag of 0 marks an empty slot.
  List<uint32_t> tags_;
  List<wex_Object*> objects_;
  size_t count_ = 0;
};

}  // namespace wex
