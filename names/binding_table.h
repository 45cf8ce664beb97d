// The bindings of one context, found by id; the kind takes no part.
#pragma once

#include <wex/hash.h>

#include <memory>

#include "names/cos_naming.h"

namespace wex::names {

// A kernel hash table holds them, and so decides the order of listings and of the backing file.
class BindingTable {
 public:
  // With 0, the usual number of buckets.
  explicit BindingTable(uint32_t buckets);
  BindingTable(const BindingTable&) = delete;
  ~BindingTable();

  uint32_t size() const { return wex_hash_PairsInTable(table_); }
  // Null when there is none. It is good until the binding is removed.
  const BindingRecord* Find(const char* id) const;

  // False when the id is bound already.
  bool Add(BindingRecord record);
  // False when it is not bound.
  bool Remove(const char* id);

  // The bindings as they are now, whatever happens to the table afterwards.
  BindingList List() const;

 private:
  wex_HashTable* table_;
  // Shared by the listings between two changes.
  mutable std::shared_ptr<const BindingList::Snapshot> snapshot_;
};

}  // namespace wex::names
