// Hash tables. The order of enumeration shows in listings and files, so the placing of pairs is fixed: a new
// pair goes to the end of its bucket, and the bucket's last pair fills the hole that a removal leaves.
#include <wex/hash.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "runtime/memory.h"

namespace wex {
namespace {

struct Pair {
  void* key;
  void* value;
  uint32_t hash;
};

struct Bucket {
  bool Append(const Pair& pair) {
    constexpr uint64_t kFirstCapacity = 5;
    if (used == capacity) {
      const uint64_t larger = std::max(kFirstCapacity, uint64_t{capacity} * 2);
      LocalError no_memory;
      if (!Reallocate(block, larger, &no_memory)) return false;
      capacity = static_cast<uint32_t>(larger);
    }
    block[used++] = pair;
    return true;
  }

  void Remove(Pair& pair) {
    pair = block[--used];
    if (used == 0) *this = {};
  }

  Owned<Pair[]> block;
  uint32_t used = 0;
  uint32_t capacity = 0;
};

uint32_t CrcOfText(const void* text) { return wex_CRC32(text, std::strlen(static_cast<const char*>(text))); }

}  // namespace
}  // namespace wex

using namespace wex;

// The buckets follow the record in the same block.
struct wex_HashTable {
  wex_HashProc hash;
  wex_CompareProc equal;
  uint32_t bucket_count;
  uint32_t pair_count;
};

namespace {

std::span<Bucket> BucketsOf(const wex_HashTable* table) {
  if (!table) return {};
  return {reinterpret_cast<Bucket*>(const_cast<wex_HashTable*>(table + 1)), table->bucket_count};
}

// Where a key belongs, and the pair that has it, if any.
struct Place {
  Bucket& bucket;
  uint32_t hash;
  Pair* pair;
};

Place Locate(const wex_HashTable* table, const void* key) {
  // For plain texts the whole CRC is kept, so that a search of a long bucket compares few of them.
  const bool plain_text = table->hash == wex_hash_HashString && table->equal == wex_hash_StringCompare;
  const uint32_t hash = plain_text ? CrcOfText(key) : table->hash(key, table->bucket_count);
  Bucket& bucket = BucketsOf(table)[hash % table->bucket_count];
  for (uint32_t i = bucket.used; i-- > 0;) {
    Pair& pair = bucket.block[i];
    if (pair.hash == hash && table->equal(key, pair.key)) return {bucket, hash, &pair};
  }
  return {bucket, hash, nullptr};
}

// The value of the first pair that `accept` takes, or null. Goes by index and by copy, since a caller's
// procedure may change the table.
template <class Predicate>
void* FindValue(const wex_HashTable* table, Predicate accept) {
  for (const Bucket& bucket : BucketsOf(table)) {
    for (uint32_t i = 0; i < bucket.used; ++i) {
      const Pair pair = bucket.block[i];
      if (accept(pair)) return pair.value;
    }
  }
  return nullptr;
}

}  // namespace

uint32_t wex_hash_HashString(const void* key, uint32_t buckets) { return CrcOfText(key) % buckets; }

wex_Boolean wex_hash_StringCompare(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}

uint32_t wex_hash_HashPointer(const void* key, uint32_t buckets) {
  int32_t sum = 0;
  for (const int8_t byte : std::bit_cast<std::array<int8_t, sizeof key>>(key)) sum += byte;
  return static_cast<uint32_t>(sum) % buckets;
}

wex_Boolean wex_hash_PointerCompare(const void* a, const void* b) { return a == b; }

wex_HashTable* wex_hash_MakeNewTable(uint32_t buckets, wex_HashProc hash, wex_CompareProc equal) {
  buckets = std::max(buckets, 1U);
  void* block = wex_full_malloc(sizeof(wex_HashTable) + buckets * sizeof(Bucket), __FILE__, __LINE__);
  if (!block) return nullptr;
  auto* table = new (block)
      wex_HashTable{hash ? hash : wex_hash_HashString, equal ? equal : wex_hash_StringCompare, buckets, 0};
  std::uninitialized_default_construct_n(BucketsOf(table).data(), buckets);
  return table;
}

void wex_hash_FreeHashTable(wex_HashTable* table, void (*free_key)(void*), void (*free_value)(void*)) {
  FindValue(table, [&](const Pair& pair) {
    if (free_key && pair.key) free_key(pair.key);
    if (free_value && pair.value) free_value(pair.value);
    return false;
  });
  const std::span<Bucket> buckets = BucketsOf(table);
  std::destroy(buckets.begin(), buckets.end());
  Free(table);
}

wex_Boolean wex_hash_AddToTable(wex_HashTable* table, const void* key, void* value) {
  if (!table) return false;
  const Place place = Locate(table, key);
  if (place.pair || !place.bucket.Append({const_cast<void*>(key), value, place.hash})) return false;
  ++table->pair_count;
  return true;
}

void* wex_hash_FindInTable(const wex_HashTable* table, const void* key) {
  const Pair* pair = table ? Locate(table, key).pair : nullptr;
  return pair ? pair->value : nullptr;
}

void* wex_hash_RemoveFromTable(wex_HashTable* table, const void* key) {
  if (!table) return nullptr;
  const Place place = Locate(table, key);
  if (!place.pair) return nullptr;
  void* value = place.pair->value;
  place.bucket.Remove(*place.pair);
  --table->pair_count;
  return value;
}

uint32_t wex_hash_PairsInTable(const wex_HashTable* table) { return table ? table->pair_count : 0; }

void wex_hash_BeginEnumeration(const wex_HashTable* table, wex_HashEnumerator* cursor) {
  *cursor = {table, 0, BucketsOf(table).front().used};
}

// A bucket is walked from its end, so removing the pair just given moves only one that was given before.
wex_Boolean wex_hash_Next(wex_HashEnumerator* cursor, void** key, void** value) {
  const std::span<Bucket> buckets = BucketsOf(cursor->table);
  if (cursor->bucket >= buckets.size()) return false;
  cursor->remaining = std::min(cursor->remaining, buckets[cursor->bucket].used);
  while (cursor->remaining == 0) {
    if (++cursor->bucket == buckets.size()) return false;
    cursor->remaining = buckets[cursor->bucket].used;
  }
  const Pair& pair = buckets[cursor->bucket].block[--cursor->remaining];
  *key = pair.key;
  *value = pair.value;
  return true;
}

void wex_hash_TableEnumerate(const wex_HashTable* table, void (*visit)(void*, void*), void* rock) {
  FindValue(table, [&](const Pair& pair) {
    visit(pair.value, rock);
    return false;
  });
}

void* wex_hash_FindViaProc(const wex_HashTable* table, wex_Boolean (*accept)(void*, void*), void* rock) {
  return FindValue(table, [&](const Pair& pair) { return accept(pair.value, rock); });
}
