#include "names/binding_table.h"

namespace wex::names {
namespace {

constexpr uint32_t kUsualBuckets = 23;

// A value of the table, which owns it. Its key is the record's id.
using Entry = std::shared_ptr<const BindingRecord>;

void DeleteEntry(void* entry) { delete static_cast<Entry*>(entry); }

}  // namespace

BindingTable::BindingTable(uint32_t buckets)
    : table_(wex_hash_MakeNewTable(buckets != 0 ? buckets : kUsualBuckets, wex_hash_HashString,
                                   wex_hash_StringCompare)) {
  _wex_FullAssert(table_ != nullptr, "out of memory", __FILE__, __LINE__);
}

BindingTable::~BindingTable() { wex_hash_FreeHashTable(table_, nullptr, DeleteEntry); }

const BindingRecord* BindingTable::Find(const char* id) const {
  const auto* entry = static_cast<const Entry*>(wex_hash_FindInTable(table_, id));
  return entry ? entry->get() : nullptr;
}

bool BindingTable::Add(BindingRecord record) {
  if (Find(record.id.c_str())) return false;
  auto* entry = new Entry(std::make_shared<BindingRecord>(std::move(record)));
  const wex_Boolean added = wex_hash_AddToTable(table_, (*entry)->id.c_str(), entry);
  _wex_FullAssert(added != 0, "out of memory", __FILE__, __LINE__);
  snapshot_.reset();
  return true;
}

bool BindingTable::Remove(const char* id) {
  void* entry = wex_hash_RemoveFromTable(table_, id);
  if (!entry) return false;
  DeleteEntry(entry);
  snapshot_.reset();
  return true;
}

BindingList BindingTable::List() const {
  if (!snapshot_) {
    auto records = std::make_shared<BindingList::Snapshot>();
    records->reserve(size());
    wex_HashEnumerator cursor;
    wex_hash_BeginEnumeration(table_, &cursor);
    for (void *id = nullptr, *entry = nullptr; wex_hash_Next(&cursor, &id, &entry);) {
      records->push_back(*static_cast<Entry*>(entry));
    }
    snapshot_ = std::move(records);
  }
  return {snapshot_, *snapshot_};
}

}  // namespace wex::names
