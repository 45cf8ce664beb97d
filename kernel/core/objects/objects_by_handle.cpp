#include "core/objects/objects_by_handle.h"

#include <cstring>

#include "core/objects/object.h"

namespace wex {
namespace {

constexpr size_t kFirstSlots = 8;
// Grows past 4 objects in 5 slots: a search for a handle that is absent, as every new object's is, still
// reads a few slots on average.
constexpr size_t kFullNumerator = 4;
constexpr size_t kFullDenominator = 5;

constexpr uint64_t kOddMultiplier = 0x9E3779B97F4A7C15;

uint64_t Mix(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * kOddMultiplier;
  return hash ^ (hash >> 29);
}

template <class Word>
uint64_t Load(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The bytes of a short run, in one word: two that may overlap, or the first, middle and last byte.
uint64_t ShortRun(const char* at, size_t length) {
  if (length >= sizeof(uint32_t))
    return Load<uint32_t>(at) << 32 | Load<uint32_t>(at + length - sizeof(uint32_t));
  if (length == 0) return 0;
  const auto byte = [&](size_t index) {
    return static_cast<uint64_t>(static_cast<unsigned char>(at[index]));
  };
  return byte(0) << 16 | byte(length / 2) << 8 | byte(length - 1);
}

// Word by word, the last one overlapping the one before it. Words that overlap, or the short run's, would
// leave some handles of different lengths alike, so the length is mixed in first.
uint32_t TagOf(std::string_view handle) {
  const char* at = handle.data();
  const size_t length = handle.size();
  uint64_t hash = length * kOddMultiplier;
  if (length < sizeof(uint64_t)) {
    hash = Mix(hash, ShortRun(at, length));
  } else {
    const size_t last = length - sizeof(uint64_t);
    for (size_t offset = 0; offset < last; offset += sizeof(uint64_t))
      hash = Mix(hash, Load<uint64_t>(at + offset));
    hash = Mix(hash, Load<uint64_t>(at + last));
  }
  hash = Mix(hash, hash >> 32);
  const auto tag = static_cast<uint32_t>(hash ^ (hash >> 32));
  return tag != 0 ? tag : 1;
}

std::string_view HandleOf(const wex_Object& object) {
  return {object.instance_handle.get(), object.handle_length};
}

}  // namespace

wex_Object* ObjectsByHandle::Find(std::string_view handle) const {
  if (count_ == 0) return nullptr;
  const uint32_t tag = TagOf(handle);
  const size_t mask = tags_.size() - 1;
  for (size_t slot = tag & mask;; slot = (slot + 1) & mask) {
    const uint32_t found = tags_[slot];
    if (found == 0) return nullptr;
    if (found == tag && HandleOf(*objects_[slot]) == handle) return objects_[slot];
  }
}

void ObjectsByHandle::Add(wex_Object& object) {
  if ((count_ + 1) * kFullDenominator > tags_.size() * kFullNumerator) Grow();
  const uint32_t tag = TagOf(HandleOf(object));
  const size_t mask = tags_.size() - 1;
  size_t slot = tag & mask;
  while (tags_[slot] != 0) slot = (slot + 1) & mask;
  tags_[slot] = tag;
  objects_[slot] = &object;
  ++count_;
}

std::optional<size_t> ObjectsByHandle::SlotOf(const wex_Object& object) const {
  if (count_ == 0) return {};
  const size_t mask = tags_.size() - 1;
  for (size_t slot = TagOf(HandleOf(object)) & mask; tags_[slot] != 0; slot = (slot + 1) & mask) {
    if (objects_[slot] == &object) return slot;
  }
  return {};
}

void ObjectsByHandle::Remove(const wex_Object& object) {
  const std::optional<size_t> slot = SlotOf(object);
  if (!slot) return;
  const size_t mask = tags_.size() - 1;
  size_t hole = *slot;
  // A slot after the hole moves into it unless the hole lies before that slot's home.
  for (size_t next = (hole + 1) & mask; tags_[next] != 0; next = (next + 1) & mask) {
    const size_t home = tags_[next] & mask;
    if (((next - home) & mask) < ((next - hole) & mask)) continue;
    tags_[hole] = tags_[next];
    objects_[hole] = objects_[next];
    hole = next;
  }
  tags_[hole] = 0;
  objects_[hole] = nullptr;
  if (--count_ == 0) {
    tags_ = {};
    objects_ = {};
  }
}

void ObjectsByHandle::Grow() {
  List<uint32_t> tags(tags_.empty() ? kFirstSlots : 2 * tags_.size());
  List<wex_Object*> objects(tags.size());
  const size_t mask = tags.size() - 1;
  for (size_t from = 0; from < tags_.size(); ++from) {
    if (tags_[from] == 0) continue;
    size_t slot = tags_[from] & mask;
    while (tags[slot] != 0) slot = (slot + 1) & mask;
    tags[slot] = tags_[from];
    objects[slot] = objects_[from];
  }
  tags_ = std::move(tags);
  objects_ = std::move(objects);
}

}  // namespace wex
