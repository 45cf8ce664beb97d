#include "core/objects/singletons.h"

#include <algorithm>

#include "runtime/trace.h"

namespace wex {
namespace {

// The type, if it is a singleton, and each ancestor that is reached through singleton types only, once.
List<const wex_Class*> SingletonLineage(const wex_Class* type) {
  if (!type->singleton) return {};
  List<const wex_Class*> lineage = {type};
  const Lock lock(wex_otmu);  // a supertype may be linked at any time
  for (size_t next = 0; next < lineage.size(); ++next) {
    for (const wex_Class* supertype : lineage[next]->supertypes) {
      if (supertype && supertype->singleton && std::ranges::find(lineage, supertype) == lineage.end()) {
        lineage.push_back(supertype);
      }
    }
  }
  return lineage;
}

}  // namespace

bool _wex_CanCreateSingleton(const wex_Server& server, const wex_Class* type, const wex_Object*& rival) {
  for (const wex_Class* singleton : SingletonLineage(type)) {
    const auto found = server.singletons.find(singleton);
    if (found == server.singletons.end()) continue;
    rival = found->second;
    return false;
  }
  return true;
}

void _wex_AddSingleton(wex_Object& object) {
  for (const wex_Class* singleton : SingletonLineage(object.type)) {
    WEX_TRACE(kTraceObject, "_wex_AddSingleton (server \"%s\", class \"%s\", object %p \"%s\")\n",
              object.server->id.get(), singleton->name, &object, object.instance_handle.get());
    object.server->singletons.emplace(singleton, &object);
  }
}

// By object rather than by lineage, which may have grown since the object was added.
void _wex_RemoveSingletons(const wex_Object& object) {
  if (!object.type->singleton) return;
  std::erase_if(object.server->singletons, [&](const auto& entry) { return entry.second == &object; });
}

}  // namespace wex
