// A type and its supertypes, as GetTypeHierarchy returns them. Each type is a number; where that first
// occurs, the type's id, its count of supertypes and those supertypes follow. Each procedure fills `err`.
#pragma once

#include <wex/handles.h>

#include "runtime/memory.h"

namespace wex::w3ng {

class LocalHierarchy {
 public:
  // Takes wex_otmu.
  explicit LocalHierarchy(const wex_Class& type);

  uint32_t Size(wex_Call* call, wex_Error* err) const;
  bool Write(wex_Call* call, wex_Error* err) const;

 private:
  // One occurrence of a type.
  struct Node {
    uint32_t number;
    bool first;
    Bytes type_id;
    uint32_t supertype_count;
  };

  // `type` is null for a supertype that is not defined here.
  void Add(std::string_view type_id, const wex_Class* type);
  static bool _w3ng_WriteHierarchyNode(wex_Call* call, const Node& node, wex_Error* err);

  List<Node> nodes_;  // in the order of the wire
  Map<std::string_view, uint32_t> numbers_;
};

class RemoteHierarchy {
 public:
  // Refuses a type that descends from itself, an empty id, and a hierarchy too deep or too large.
  bool Read(wex_Call* call, wex_Error* err) { return _w3ng_ReadHierarchyNode(call, 1, err) != nullptr; }

  // Follows each line of descent up to its first type that is known here. Null unless all that find one find
  // the same. Takes wex_otmu.
  wex_Class* FindKnownClass() const;

 private:
  struct Node {
    OwnedString type_id;
    List<const Node*> supertypes;
    bool finished = false;
  };

  const Node* _w3ng_ReadHierarchyNode(wex_Call* call, uint32_t depth, wex_Error* err);
  bool ReadDescription(wex_Call* call, Node& node, uint32_t depth, wex_Error* err);
  List<wex_Class*> NearestKnownTypes() const;

  Map<uint32_t, Node> nodes_;  // by number
  const Node* root_ = nullptr;
  uint32_t occurrences_ = 0;  // of types, new or repeated
};

}  // namespace wex::w3ng
