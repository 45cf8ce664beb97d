#include "core/types/draft.h"

namespace wex {
namespace {

constinit Lazy<List<OwnedBytes>> blocks;

}  // namespace

Draft::Draft(wex_Error* err) : err_(err), kept_(blocks->size()) { Succeed(err); }

Draft::~Draft() { blocks->resize(kept_); }

const char* Draft::Copy(const char* text) { return text ? Copy(std::string_view(text)) : nullptr; }

const char* Draft::Copy(std::string_view text) {
  const std::span<char> copy = Array<char>(text.size() + 1);
  if (!copy.empty()) text.copy(copy.data(), text.size());
  return copy.data();
}

bool Draft::Keep() {
  if (Failed(err_)) return false;
  kept_ = blocks->size();
  return true;
}

void* Draft::Block(uint64_t size) {
  if (Failed(err_)) return nullptr;
  OwnedBytes block = Allocate<uint8_t>(size, err_);
  return block ? blocks->emplace_back(std::move(block)).get() : nullptr;
}

}  // namespace wex
