// A connection's caches of operations and discriminants. The two ends number the entries alike because each
// takes the next index for every request whose header word asks for one, whatever becomes of that request
// once it has left. Entries stay for the life of the connection.
#pragma once

#include <wex/handles.h>

#include "runtime/memory.h"
#include "web/w3ng/header_word.h"

namespace wex::w3ng {

inline constexpr uint32_t kCacheCapacity = 0x3FFE;

// The calling side's: from a name to its index.
template <class Key>
class SentCache {
 public:
  bool full() const { return indexes_.size() == kCacheCapacity; }

  // How the next request is to name `key`.
  Naming NamingOf(const auto& key, uint32_t detail) const {
    const auto found = indexes_.find(key);
    return found != indexes_.end() ? Naming::Cached(found->second) : Naming::InFull(detail, !full());
  }

  void Add(const auto& key) { indexes_.emplace(key, static_cast<uint32_t>(indexes_.size())); }
  // Takes back the entry added last.
  void Remove(const auto& key) { indexes_.erase(key); }

 private:
  Map<Key, uint32_t> indexes_;
};

// The serving side's: from an index to what it names.
template <class Entry>
class ReceivedCache {
 public:
  // Finds the entry that a request's header word means: a cached one, or an empty one that is to be filled
  // from the request.
  void Select(Naming naming) {
    if (naming.cached()) {
      selected_ = naming.number() < entries_.size() ? &entries_[naming.number()] : nullptr;
    } else if (naming.adds()) {
      selected_ = entries_.size() < kCacheCapacity ? &entries_.emplace_back() : nullptr;
    } else {
      selected_ = &(uncached_ = {});
    }
  }

  // Null if the index is unknown, or the cache is full.
  Entry* selected() const { return selected_; }

 private:
  List<Entry> entries_;
  Entry uncached_ = {};
  Entry* selected_ = nullptr;
};

// The id is kept until it leads to a type, which may be defined at any time.
struct ReceivedOperation {
  OwnedString type_id;
  wex_Class* type = nullptr;
  uint32_t method_index = 0;
};

}  // namespace wex::w3ng
