/* Chained hash tables with a fixed number of buckets, and the CRC-32 that hashes texts.
   A table owns neither its keys nor its values and takes no lock: its owner guards it.
   Except for the enumeration by cursor, a NULL table counts as one that is empty and accepts nothing. */
#ifndef WEX_HASH_H
#define WEX_HASH_H

#include <wex/base.h>

/* The reflected IEEE 802.3 CRC started at 0xFFFFFFFF, without the customary final inversion. */
WEX_API uint32_t wex_CRC32(const void* bytes, size_t length);
/* Continues an earlier result over more bytes. */
WEX_API uint32_t wex_CRC32WithAccum(const void* bytes, size_t length, uint32_t accumulator);

typedef struct wex_HashTable wex_HashTable;

/* A key's bucket, below `buckets`; and whether two keys are equal. */
typedef uint32_t (*wex_HashProc)(const void* key, uint32_t buckets);
typedef wex_Boolean (*wex_CompareProc)(const void* a, const void* b);

/* For keys that are texts, and for keys that are told apart by address. */
WEX_API uint32_t wex_hash_HashString(const void* key, uint32_t buckets);
WEX_API wex_Boolean wex_hash_StringCompare(const void* a, const void* b);
WEX_API uint32_t wex_hash_HashPointer(const void* key, uint32_t buckets);
WEX_API wex_Boolean wex_hash_PointerCompare(const void* a, const void* b);

/* The caller's new table of at least one bucket, or NULL without memory. A NULL procedure means the one for
   texts. */
WEX_API wex_HashTable* wex_hash_MakeNewTable(uint32_t buckets, wex_HashProc hash, wex_CompareProc equal);
/* Hands each key and value that is not NULL to its procedure, if that is given, and frees the table. */
WEX_API void wex_hash_FreeHashTable(wex_HashTable* table, void (*free_key)(void* key),
                                    void (*free_value)(void* value));

/* False, with the table unchanged, if an equal key is present or there is no memory. */
WEX_API wex_Boolean wex_hash_AddToTable(wex_HashTable* table, const void* key, void* value);
/* Both return the value under an equal key, or NULL. */
WEX_API void* wex_hash_FindInTable(const wex_HashTable* table, const void* key);
WEX_API void* wex_hash_RemoveFromTable(wex_HashTable* table, const void* key);
WEX_API uint32_t wex_hash_PairsInTable(const wex_HashTable* table);

/* A cursor, in the caller's storage. The pair it gave last may be removed without harm to the enumeration;
   pairs added meanwhile may or may not appear. */
typedef struct wex_HashEnumerator {
  const wex_HashTable* table;
  uint32_t bucket;
  uint32_t remaining;
} wex_HashEnumerator;

WEX_API void wex_hash_BeginEnumeration(const wex_HashTable* table, wex_HashEnumerator* cursor);
/* False when no pair is left. */
WEX_API wex_Boolean wex_hash_Next(wex_HashEnumerator* cursor, void** key, void** value);

/* Visits every value; and finds the first that the predicate accepts, or NULL. */
WEX_API void wex_hash_TableEnumerate(const wex_HashTable* table, void (*visit)(void* value, void* rock),
                                     void* rock);
WEX_API void* wex_hash_FindViaProc(const wex_HashTable* table, wex_Boolean (*accept)(void* value, void* rock),
                                   void* rock);

#endif
