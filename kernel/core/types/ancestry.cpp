// Writing ancestry strings, and the graph of the ids that peers' strings have named. A peer chooses the size,
// the depth and the shape of that graph, so it is bounded, and nothing that reads it recurses or meets a node
// twice.
#include "core/types/ancestry.h"

#include "core/types/class_table.h"
#include "runtime/lock.h"
#include "runtime/trace.h"

namespace wex {
namespace {

constexpr uint32_t kTraceAncestry = kTraceObject | kTraceType;

constexpr size_t kLongestAncestry = 0xFFFF;  // as in the answer to a type query
// The graph only saves asking again, so it starts afresh once this much text has gone into it.
constexpr size_t kMostRecordedText = 4 * kLongestAncestry;

struct TypeIDNode {
  const char* id = nullptr;
  List<TypeIDNode*> supertypes;  // as the first string to name the id gave them
  bool open = false;             // its list is being read
  uint64_t visited = 0;          // the last search that came by

  bool settled = false;
  size_t settled_among = 0;  // that many defined types; a later definition may change the result
  wex_Class* result = nullptr;
};

// Under wex_otmu.
constinit Lazy<Map<String, TypeIDNode>> UnknownTypeIDs;
constinit size_t recorded_text = 0;
constinit uint64_t searches = 0;

TypeIDNode* FindNode(std::string_view id) {
  const auto found = UnknownTypeIDs->find(id);
  return found == UnknownTypeIDs->end() ? nullptr : &found->second;
}

TypeIDNode* NewNode(std::string_view id) {
  auto& [key, node] = *UnknownTypeIDs->emplace(id, TypeIDNode()).first;
  node.id = key.c_str();
  return &node;
}

void MakeRoomFor(std::string_view ancestry) {
  recorded_text += ancestry.size();
  if (recorded_text <= kMostRecordedText) return;
  UnknownTypeIDs->clear();
  recorded_text = ancestry.size();
}

std::string_view LeadingId(std::string_view text) { return text.substr(0, text.find_first_of("(),")); }

bool Skip(std::string_view& text, char mark) {
  if (!text.starts_with(mark)) return false;
  text.remove_prefix(1);
  return true;
}

// Calls `enter` at each id, with the text from there on, and `leave` when the id's list, if it has one, is
// over. False at an empty id or a list that is not closed. What follows the top id's list is not looked at.
template <class Enter, class Leave>
bool Parse(std::string_view text, Enter enter, Leave leave) {
  for (size_t depth = 0;;) {
    const std::string_view id = LeadingId(text);
    if (id.empty()) return false;
    enter(id, text);
    text.remove_prefix(id.size());
    if (Skip(text, '(')) {
      ++depth;
      continue;
    }
    leave();
    for (; depth > 0 && Skip(text, ')'); --depth) leave();
    if (depth == 0) return true;
    if (!Skip(text, ',')) return false;
  }
}

// Adds a string's new ids to the graph and returns its top node. A malformed or overlong string adds nothing
// and gives null. A known id keeps the supertypes it has, and an edge that would close a cycle is dropped.
TypeIDNode* ClassNamesToID_DAG(std::string_view ancestry) {
  if (TypeIDNode* known = FindNode(LeadingId(ancestry))) return known;
  const auto ignore = [](auto... /*arguments*/) {};
  if (ancestry.size() > kLongestAncestry || !Parse(ancestry, ignore, ignore)) return nullptr;
  MakeRoomFor(ancestry);

  List<TypeIDNode*> path;  // the ids whose lists are being read; null for those that were known
  const auto enter = [&path](std::string_view id, std::string_view rest) {
    WEX_TRACE(kTraceAncestry, "WEX(ClassNamesToID_DAG):  Called with \"%s\"\n", String(rest).c_str());
    TypeIDNode* known = FindNode(id);
    TypeIDNode* node = known ? known : NewNode(id);
    if (!path.empty() && path.back() && !node->open) path.back()->supertypes.push_back(node);
    if (!known) node->open = true;
    path.push_back(known ? nullptr : node);
  };
  const auto leave = [&path] {
    if (path.back()) path.back()->open = false;
    path.pop_back();
  };
  Parse(ancestry, enter, leave);
  return FindNode(LeadingId(ancestry));
}

// Goes depth first from `pending`, whose last node is the first, to the supertypes of each node that
// `descend` accepts. Returns the number with which it has marked the nodes that it met.
template <class Descend>
uint64_t Search(List<TypeIDNode*> pending, Descend descend) {
  const uint64_t search = ++searches;
  while (!pending.empty()) {
    TypeIDNode* node = pending.back();
    pending.pop_back();
    const bool visited = std::exchange(node->visited, search) == search;
    WEX_TRACE(kTraceAncestry, "WEX(FindMostSpecificType):  at %s, %s visited.\n", node->id,
              visited ? "" : "not");
    if (!visited && descend(node))
      pending.insert(pending.end(), node->supertypes.rbegin(), node->supertypes.rend());
  }
  return search;
}

// The defined types at or above `top` from which no other of them descends.
List<wex_Class*> FindMostSpecificType(TypeIDNode& top) {
  List<TypeIDNode*> nearest;
  List<TypeIDNode*> above;
  Search({&top}, [&](TypeIDNode* node) {
    if (!FindDefinedClass(node->id)) return true;
    nearest.push_back(node);
    above.insert(above.end(), node->supertypes.begin(), node->supertypes.end());
    return false;
  });
  const uint64_t excluded = Search(std::move(above), [](TypeIDNode* /*node*/) { return true; });

  List<wex_Class*> candidates;
  for (const TypeIDNode* node : nearest) {
    if (node->visited != excluded) candidates.push_back(FindDefinedClass(node->id));
  }
  return candidates;
}

void TraceUndecided(const TypeIDNode& top, const List<wex_Class*>& candidates) {
  wex_DebugPrintf("(_wex_StringToClass):  %s ancestors of type <%s> are known:\n",
                  candidates.empty() ? "No" : "Multiple", top.id);
  for (const wex_Class* type : candidates) wex_DebugPrintf("       %s (%s)\n", type->name, type->unique_id);
}

wex_Class* Settle(TypeIDNode& top) {
  if (top.settled && top.settled_among == DefinedClassCount()) {
    WEX_TRACE(kTraceAncestry, "(_wex_StringToClass):  Old problem.\n");
    return top.result;
  }
  const List<wex_Class*> candidates = FindMostSpecificType(top);
  top.settled = true;
  top.settled_among = DefinedClassCount();
  top.result = candidates.size() == 1 ? candidates.front() : nullptr;
  if (!top.result && Tracing(kTraceAncestry)) TraceUndecided(top, candidates);
  return top.result;
}

// A supertype that is not defined yet is written as its id alone.
void WriteAncestry(const wex_Class* type, const ClassWalk& walk, String& text) {
  text += type->unique_id;
  if (!walk.FirstVisit(type)) return;
  char separator = '(';
  for (size_t i = 0; i < type->supertypes.size(); ++i) {
    if (!type->supertype_ids[i]) continue;
    text += std::exchange(separator, ',');
    if (type->supertypes[i]) {
      WriteAncestry(type->supertypes[i], walk, text);
    } else {
      text += type->supertype_ids[i];
    }
  }
  if (separator == ',') text += ')';
}

}  // namespace

String _wex_ClassToString(const wex_Class* type) {
  Lock lock(wex_otmu);
  String text;
  WriteAncestry(type, ClassWalk(), text);
  return text;
}

wex_Class* _wex_StringToClass(std::string_view ancestry) {
  ancestry = ancestry.substr(0, ancestry.find('\0'));
  Lock lock(wex_otmu);
  TypeIDNode* top = ClassNamesToID_DAG(ancestry);
  if (!top) return FindDefinedClass(LeadingId(ancestry));
  WEX_TRACE(kTraceAncestry, "(_wex_StringToClass):  Converted names <%s> to DAG.\n",
            String(ancestry).c_str());
  wex_Class* type = Settle(*top);
  if (type) WEX_TRACE(kTraceAncestry, "(_wex_StringToClass):  Found class %s.\n", type->name);
  return type;
}

wex_Class* _wex_ClassOfUnknownTypeID(const char* id) {
  Lock lock(wex_otmu);
  TypeIDNode* node = FindNode(id);
  return node && node->settled ? Settle(*node) : nullptr;
}

}  // namespace wex
