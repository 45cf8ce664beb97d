// The records of object types and their methods. They are filled under wex_otmu, are never freed, and do not
// change once defined, except that a supertype is linked when it comes to be defined.
#pragma once

#include <wex/object_type.h>

#include <array>
#include <atomic>
#include <span>
#include <utility>

struct wex_MethodArg {
  const char* name;
  const char* type_id;
  wex_ArgDirection direction;
  bool sibling;
};

namespace wex {

// The protocols that keep something with each type, so that a call need not look it up.
enum class TypeCache { kSunRpc, kCourier, kCount };

}  // namespace wex

struct wex_Method {
  const char* name = nullptr;  // null while the slot is empty
  uint32_t id = UINT32_MAX;
  bool cacheable = false;
  bool asynchronous = false;
  bool returns_values = false;
  std::span<const wex_Exception> exceptions;
  std::span<wex_MethodArg> arguments;
  const char* return_type_id = nullptr;
  std::array<wex_MethodStubProc, WEX_MAX_LANGUAGES> stubs = {};
  // The kinds of message (a bit for requests, one for replies) that have carried a long run, and are sized
  // first all the same by the protocols that gain by it. An atomic.
  mutable uint8_t sized_first = 0;
};

struct wex_Class {
  const char* name;
  const char* brand;  // or null
  const char* unique_id;
  const char* singleton;  // the protocol info of a singleton type, else null
  const char* documentation;
  bool collectible;
  bool optional;  // NIL is a value of the type
  std::span<wex_Method> methods;
  std::span<const char* const> supertype_ids;
  std::span<wex_Class*> supertypes;  // null where the id is not defined yet
  std::array<std::atomic<const void*>, static_cast<size_t>(wex::TypeCache::kCount)> caches = {};
  mutable uint64_t mark = 0;  // under wex_otmu: the last ClassWalk that came by

  std::atomic<const void*>& cache(wex::TypeCache owner) { return caches[static_cast<size_t>(owner)]; }
};

namespace wex {

inline constexpr wex_LanguageIndex kInternalLanguage = 0;

extern wex_Class* const _wex_rootClass;
extern wex_Class* const _wex_GcCallbackClass;

// The root type's methods, in the order of its slots.
enum class RootMethod { kGetTypes, kRegisterGcInterest, kUnregisterGcInterest, kPing, kIsA };
inline wex_Method* MethodOf(RootMethod method) {
  return &wex_rootClass->methods[static_cast<size_t>(method)];
}

// The stubs with which the kernel serves them.
void _wex_TrueGetTypes(wex_Call* call);
void _wex_TrueRegisterGCInterest(wex_Call* call);
void _wex_TrueUnregisterGCInterest(wex_Call* call);
void _wex_TruePing(wex_Call* call);
void _wex_TrueIsA(wex_Call* call);

// One pass over the supertype graph, which meets each type once however many paths lead to it. The caller
// holds wex_otmu, and finishes one walk before it begins another.
class ClassWalk {
 public:
  bool FirstVisit(const wex_Class* type) const { return std::exchange(type->mark, number_) != number_; }

 private:
  static inline constinit uint64_t walks_ = 0;
  uint64_t number_ = ++walks_;
};

// For a caller that holds wex_otmu.
bool _wex_IsSubObjectTypeUnlocked(const wex_Class* type, const wex_Class* ancestor);

// Visits every defined type but the root, holding wex_otmu throughout.
void _wex_EnumerateClasses(void (*visit)(wex_Class* type, void* rock), void* rock);

}  // namespace wex
