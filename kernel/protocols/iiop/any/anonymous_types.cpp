// Ids for the types that arrive without one, made from a digest of their structure.
#include <algorithm>
#include <cinttypes>

#include "protocols/iiop/any/parsed_type.h"
#include "runtime/byte_order.h"
#include "runtime/text.h"

namespace wex {
namespace {

// FNV-1a in 64 bits. It need not withstand a forger, who could as well send the id itself.
class Digest {
 public:
  uint64_t value() const { return value_; }

  void Add(uint64_t number) {
    uint8_t bytes[sizeof number];
    StoreLittle<uint64_t>(bytes, number);
    Mix(bytes);
  }
  void Add(std::string_view text) {
    Add(text.size());
    Mix(AsBytes(text));
  }

 private:
  static constexpr uint64_t kOffsetBasis = 0xCBF29CE484222325;
  static constexpr uint64_t kPrime = 0x100000001B3;

  void Mix(Bytes bytes) {
    for (const uint8_t byte : bytes) value_ = (value_ ^ byte) * kPrime;
  }

  uint64_t value_ = kOffsetBasis;
};

struct Structure {
  Digest digest;
  // It leads back to a type around it, and so means something only within its own TypeCode.
  bool recursive = false;
};

// All that a type says by itself, without its parts.
Digest OwnDigest(const ParsedType& type) {
  Digest digest;
  for (const String* text : {&type.uid, &type.name.interface_name, &type.name.brand, &type.name.name})
    digest.Add(*text);
  for (const uint32_t number : {uint32_t{type.kind}, type.limit, type.default_index}) digest.Add(number);
  digest.Add(type.others_allowed);
  for (const uint32_t extent : type.dimensions) digest.Add(extent);
  for (const ParsedMember& member : type.members) {
    digest.Add(member.name);
    digest.Add(member.value);
  }
  return digest;
}

// `earlier` has an entry for each type before this one.
Structure StructureOf(const ParsedType& type, const List<Structure>& earlier) {
  Structure structure = {OwnDigest(type)};
  type.ForEachPart([&](const ParsedType& part) {
    const size_t index = part.index;
    const bool leads_back = index >= earlier.size();
    structure.digest.Add(leads_back ? index : earlier[index].digest.value());
    structure.recursive = structure.recursive || leads_back || earlier[index].recursive;
  });
  return structure;
}

}  // namespace

void NameAnonymousTypes(ParsedTypeCode& code) {
  if (std::ranges::none_of(code.types, [](const auto& type) { return type->uid.empty(); })) return;
  List<Structure> structures;
  for (const Owned<ParsedType>& type : code.types) structures.push_back(StructureOf(*type, structures));

  for (const Owned<ParsedType>& type : code.types) {
    if (!type->uid.empty()) continue;
    auto [digest, recursive] = structures[type->index];
    if (recursive) digest.Add(structures.back().digest.value());
    type->uid = Format("wex:--anonymous-%016" PRIx64, digest.value());
    type->name = {.name = Format("-idl-anonymous-%016" PRIx64, digest.value())};
  }
}

}  // namespace wex
