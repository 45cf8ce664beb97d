// The handles that callers hold: each pairs a provider's object with the operations that understand it.
#pragma once

#include <atomic>
#include <memory>

#include "ops.h"

struct GssNameHandle {
  const wex::sec::GssNamespaceOps* space;
  void* object = nullptr;
  std::atomic<uint32_t> references = 1;
};

struct GssCredHandle {
  const wex::sec::GssMechanismOps* mech;
  wex::sec::MechCredential* object = nullptr;
  GssCredHandle* next = nullptr;  // In the list of live credentials.
};

struct GssContextHandle {
  const wex::sec::GssMechanismOps* mech;
  wex::sec::MechContext* object = nullptr;
};

namespace wex::sec {

struct NameReleaser {
  void operator()(gss_name_t name) const { gss_release_name(nullptr, &name); }
};

// One reference to a name.
using NameRef = std::unique_ptr<GssNameHandle, NameReleaser>;

// None stays none.
inline NameRef _wexgss_RefName(gss_name_t name) {
  if (name) name->references.fetch_add(1, std::memory_order_relaxed);
  return NameRef(name);
}

}  // namespace wex::sec
