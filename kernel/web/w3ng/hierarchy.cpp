/*
 * Turns the graph of a type's supertypes into a flat run of numbered entries and back, so that a
 * kernel can place a type that it does not know. LocalHierarchy flattens the classes once, at
 * construction; Size and Write then walk the same list and must agree on what an entry holds.
 * RemoteHierarchy rebuilds the graph by recursive reading, and FindKnownClass searches it upward
 * from the root, so it needs a Read that has succeeded.
 */
#include "web/w3ng/hierarchy.h"

#include <wex/marshal.h>

#include "core/types/class.h"
#include "runtime/lock.h"
#include "runtime/trace.h"
#include "web/w3ng/values.h"

namespace wex::w3ng {
namespace {

// The root is at depth 1, so 256 nested types pass and the next is refused; this bounds the
// reader's recursion.
constexpr uint32_t kMostGenerations = 256;
constexpr uint32_t kMostOccurrences = 1 << 16;

}  // namespace

LocalHierarchy::LocalHierarchy(const wex_Class& type) {
  const Lock lock(wex_otmu);
  Add(type.unique_id, &type);
}

// Lists supertypes depth first. If D has supertypes B and C that both descend from A, the numbers
// are 1, 2, 3, 4, 3, and the second 3 goes out without id or supertypes. The keys are views of the
// classes' id texts, which must outlive this object.
void LocalHierarchy::Add(std::string_view type_id, const wex_Class* type) {
  const auto [entry, first] = numbers_.try_emplace(type_id, static_cast<uint32_t>(numbers_.size() + 1));
  const auto count = static_cast<uint32_t>(first && type ? type->supertypes.size() : 0);
  nodes_.push_back({entry->second, first, AsBytes(type_id), count});
  for (uint32_t i = 0; i < count; ++i) Add(type->supertype_ids[i], type->supertypes[i]);
}

uint32_t LocalHierarchy::Size(wex_Call* call, wex_Error* err) const {
  uint32_t size = 0;
  for (const Node& node : nodes_) {
    size += wex_SizeOfCardinal(call, node.number, err);
    if (node.first && Ok(err))
      size += wex_SizeOfBytes(call, node.type_id.data(), node.type_id.size(), kTextLimit, err);
    if (node.first && Ok(err)) size += wex_SizeOfCardinal(call, node.supertype_count, err);
    if (Failed(err)) return 0;
  }
  return size;
}

bool LocalHierarchy::Write(wex_Call* call, wex_Error* err) const {
  return std::ranges::all_of(nodes_,
                             [&](const Node& node) { return _w3ng_WriteHierarchyNode(call, node, err); });
}

bool LocalHierarchy::_w3ng_WriteHierarchyNode(wex_Call* call, const Node& node, wex_Error* err) {
  wex_OutputCardinal(call, node.number, err);
  if (node.first && Ok(err)) wex_OutputBytes(call, node.type_id.data(), node.type_id.size(), kTextLimit, err);
  if (node.first && Ok(err)) wex_OutputCardinal(call, node.supertype_count, err);
  return Ok(err);
}

const RemoteHierarchy::Node* RemoteHierarchy::_w3ng_ReadHierarchyNode(wex_Call* call, uint32_t depth,
                                                                      wex_Error* err) {
  if (depth > kMostGenerations || ++occurrences_ > kMostOccurrences)
    return Raise(err, kMarshal, marshal_minor::kTooLong);
  uint32_t number = 0;
  wex_InputCardinal(call, &number, err);
  if (Failed(err)) return nullptr;
  // Pointers to nodes are kept while deeper reads insert more, so Map has to leave its entries in
  // place.
  const auto [entry, first] = nodes_.try_emplace(number);
  Node& node = entry->second;
  if (!root_) root_ = &node;
  if (first && !ReadDescription(call, node, depth, err)) return nullptr;
  // A number that recurs before its description is complete names a type among its own ancestors:
  // 1, then 2 below it, then 1 again is refused.
  if (!node.finished) return Raise(err, kMarshal, marshal_minor::kBadMessage);
  return &node;
}

bool RemoteHierarchy::ReadDescription(wex_Call* call, Node& node, uint32_t depth, wex_Error* err) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  wex_InputBytes(call, &bytes, &length, kTextLimit, err);
  if (Failed(err)) return false;
  const OwnedBytes owner(bytes);
  if (length == 0) return Raise(err, kMarshal, marshal_minor::kUnknownType);
  node.type_id = CopyString(AsText({bytes, length}), err);
  if (!node.type_id) return false;

  uint32_t count = 0;
  wex_InputCardinal(call, &count, err);
  // A failed read appends null and stops the loop; the whole Read then fails, and the graph must
  // not be searched.
  for (; Ok(err) && count > 0; --count)
    node.supertypes.push_back(_w3ng_ReadHierarchyNode(call, depth + 1, err));
  node.finished = true;
  return Ok(err);
}

// Types that are shared make the lines of descent both longer and far more numerous than the nesting on the
// wire, so this neither recurses nor looks at a type twice.
List<wex_Class*> RemoteHierarchy::NearestKnownTypes() const {
  List<wex_Class*> known;
  Set<const Node*> seen;
  for (List<const Node*> waiting = {root_}; !waiting.empty();) {
    const Node* node = waiting.back();
    waiting.pop_back();
    if (!seen.insert(node).second) continue;
    wex_Class* type = wex_FindClassFromID(node->type_id.get());
    if (!type) {
      // Pushed in reverse because the list is popped from its end, so the first supertype is
      // looked at first.
      waiting.insert(waiting.end(), node->supertypes.rbegin(), node->supertypes.rend());
    } else if (std::ranges::find(known, type) == known.end()) {
      // Two numbers may carry the same id, which `seen` does not notice.
      known.push_back(type);
    }
  }
  return known;
}

wex_Class* RemoteHierarchy::FindKnownClass() const {
  const List<wex_Class*> known = NearestKnownTypes();
  // Two different known types give null, even where one descends from the other.
  if (known.size() == 1) return known.front();
  if (!known.empty() && Tracing(kTraceType | kTraceW3ng | kTraceObject)) {
    wex_DebugPrintf("WEX(w3ng.c:FindKnownClass):  multiple known supertypes for unknown type %s are:\n",
                    root_->type_id.get());
    for (const wex_Class* type : known) wex_DebugPrintf("    %s (%s)\n", type->name, type->unique_id);
  }
  return nullptr;
}

}  // namespace wex::w3ng
