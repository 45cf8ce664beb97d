// The small tables of protocols, transports and identity types. They are filled from the front, are never
// emptied, and take no lock: registration comes before calls begin.
#pragma once

#include <algorithm>
#include <array>

#include "core/builtins.h"
#include "core/connections/transport_info.h"
#include "runtime/text.h"

namespace wex {

inline constexpr int kRegistrySize = 10;

// Null for a free entry.
template <class Procedure>
const char* NameOf(const Named<Procedure>& entry) {
  return entry.name;
}
inline const char* NameOf(const wex_IdentityType* entry) { return entry ? entry->it_name : nullptr; }

template <class Entry>
class Registry {
 public:
  explicit Registry(std::span<const Entry> presets) { std::ranges::copy(presets, entries_.begin()); }

  // The entry with exactly that name, or else the first free one; null when there is neither.
  Entry* SlotFor(std::string_view name) {
    for (Entry& entry : entries_) {
      if (!NameOf(entry) || NameOf(entry) == name) return &entry;
    }
    return nullptr;
  }

  // The first entry that a protocol info or a transport layer names, in either case; or null.
  const Entry* Find(std::string_view info) const {
    for (const Entry& entry : entries_) {
      if (NameOf(entry) && EqualIgnoringCase(NameOf(entry), RegistryName(info))) return &entry;
    }
    return nullptr;
  }

 private:
  std::array<Entry, kRegistrySize> entries_ = {};
};

}  // namespace wex
