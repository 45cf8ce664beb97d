/*
 * Pins the checksum, the hashing helpers and the table built on them. The table tests cover lookup
 * by content, refusal of duplicates, the order of each way of enumerating and removal during a
 * walk. That order follows from how a bucket is kept: additions go to the end and a removal moves
 * the last pair into the gap.
 */
#include <gmock/gmock.h>
#include <wex/hash.h>

#include <string>
#include <vector>

namespace {

// The keys of a table, as its cursor gives them.
std::string Enumerate(wex_HashTable* table, bool remove_each) {
  std::string keys;
  wex_HashEnumerator cursor;
  wex_hash_BeginEnumeration(table, &cursor);
  for (void *key, *value; wex_hash_Next(&cursor, &key, &value);) {
    keys += static_cast<char*>(key);
    if (remove_each) wex_hash_RemoveFromTable(table, key);
  }
  return keys;
}

TEST(Crc32, LacksTheFinalInversion) {
  EXPECT_EQ(wex_CRC32(nullptr, 0), 0xFFFFFFFF);
  // 0xCBF43926 is the usual CRC-32 check value for these nine digits, so the expected result is
  // its complement.
  EXPECT_EQ(wex_CRC32("123456789", 9), ~0xCBF43926);
  EXPECT_EQ(wex_CRC32WithAccum("bc", 2, wex_CRC32("a", 1)), 0xCADBBE3D);
  // The checksum of "abc" is 0xCADBBE3D, as the line above finds in two steps, and its remainder
  // by 137 is 55.
  EXPECT_EQ(wex_hash_HashString("abc", 137), 55U);
  // The plain remainder of this address by 5 would be 3, so the 2 shows that its value is mixed
  // first.
  EXPECT_EQ(wex_hash_HashPointer(reinterpret_cast<void*>(0x01FF0304), 5), 2U);
}

TEST(HashTable, FindsTextsByContentAndKeepsTheFirstValue) {
  int first = 0, second = 0;
  wex_HashTable* table = wex_hash_MakeNewTable(3, nullptr, nullptr);
  EXPECT_TRUE(wex_hash_AddToTable(table, "key", &first));
  // The temporary text has another address but the same content, so it counts as a duplicate and
  // the first value stays.
  EXPECT_FALSE(wex_hash_AddToTable(table, std::string("key").c_str(), &second));
  EXPECT_EQ(wex_hash_FindInTable(table, std::string("key").c_str()), &first);
  EXPECT_EQ(wex_hash_RemoveFromTable(table, "other"), nullptr);
  EXPECT_EQ(wex_hash_PairsInTable(table), 1U);
  // The value callback adds one to the int it is given, so a result of 1 proves a single call.
  wex_hash_FreeHashTable(table, nullptr, [](void* value) { ++*static_cast<int*>(value); });
  EXPECT_EQ(first, 1);

  EXPECT_FALSE(wex_hash_AddToTable(nullptr, "key", &first));
  EXPECT_EQ(wex_hash_FindViaProc(nullptr, nullptr, nullptr), nullptr);
}

TEST(HashTable, EnumeratesInAFixedOrderAndSurvivesRemovals) {
  // Upper case goes to bucket 0 and lower case to bucket 2, which makes the order predictable.
  const auto by_case = [](const void* key, uint32_t) -> uint32_t {
    return *static_cast<const char*>(key) >= 'a' ? 2 : 0;
  };
  wex_HashTable* table = wex_hash_MakeNewTable(4, by_case, nullptr);
  for (const char* key : {"a", "b", "X", "c", "d", "Y", "e", "f"})
    wex_hash_AddToTable(table, key, const_cast<char*>(key));
  wex_hash_RemoveFromTable(table, "b");

  std::string visited;
  wex_hash_TableEnumerate(
      table, [](void* value, void* text) { *static_cast<std::string*>(text) += static_cast<char*>(value); },
      &visited);
  // Bucket 2 held abcdef; removing b moved f into its place, leaving afcde.
  EXPECT_EQ(visited, "XYafcde");
  const auto after_b = [](void* value, void*) -> wex_Boolean { return *static_cast<char*>(value) > 'b'; };
  EXPECT_STREQ(static_cast<char*>(wex_hash_FindViaProc(table, after_b, nullptr)), "f");
  EXPECT_EQ(Enumerate(table, false), "YXedcfa");
  // The cursor walks each bucket from its end, so removing the current pair shifts none that is
  // still to come.
  EXPECT_EQ(Enumerate(table, true), "YXedcfa");
  EXPECT_EQ(wex_hash_PairsInTable(table), 0U);
  wex_hash_FreeHashTable(table, nullptr, nullptr);
}

TEST(HashTable, ABucketHoldsMoreThanSixteenBitsCanCount) {
  std::vector<std::string> keys;
  // Filled completely before the table sees a key, since growing the vector would move the texts
  // and leave stale pointers behind.
  for (int i = 0; i < 66000; ++i) keys.push_back(std::to_string(i));
  // One bucket makes all 66000 keys collide, past the 65535 that sixteen bits can count.
  wex_HashTable* table = wex_hash_MakeNewTable(1, nullptr, nullptr);
  for (std::string& key : keys) ASSERT_TRUE(wex_hash_AddToTable(table, key.c_str(), &key));
  EXPECT_EQ(wex_hash_FindInTable(table, "0"), &keys.front());
  EXPECT_EQ(wex_hash_FindInTable(table, "65999"), &keys.back());
  wex_hash_FreeHashTable(table, nullptr, nullptr);
}

}  // namespace
