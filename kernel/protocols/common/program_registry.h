// The program numbers and versions by which Sun RPC and Courier name object types.
#pragma once

#include <wex/call.h>

#include <array>
#include <atomic>
#include <optional>

#include "core/types/class.h"
#include "protocols/common/at_once.h"
#include "runtime/trace.h"

namespace wex {

struct Program {
  uint32_t number;
  uint32_t version;

  bool operator==(const Program&) const = default;
};

// Reads "<number>_<version>", neither of which may be 0.
std::optional<Program> ParseProgram(const char* text);

// One protocol's numbering. Entries are added under wex_prmu and never change or go, so that finding one
// takes no lock. The caller holds neither wex_prmu nor wex_otmu.
class ProgramRegistry {
 public:
  // Works out a type's program, if it can have one.
  using Numbering = std::optional<Program> (*)(const wex_Class& type);

  constexpr ProgramRegistry(const char* name, Numbering numbering, TypeCache cache, TraceFlag trace)
      : name_(name), numbering_(numbering), cache_(cache), trace_(trace) {}

  // Null for a type that has none. A type that has been numbered is answered inline on the fast road; the
  // slow one traces the answer.
  const Program* ProgramOf(wex_Class* type) {
    const Entry* known = EntryOf(type);
    return known && MessagesAtOnce() ? &known->program : ProgramOfSlowly(type);
  }
  // Of several types with one program, the first that was given it; or null.
  wex_Class* TypeOf(Program program);

 private:
  struct Entry {
    wex_Class* type;
    Program program;
    const Entry* next;
  };
  static constexpr size_t kBucketCount = 137;

  std::atomic<const Entry*>& BucketOf(Program program);
  wex_Class* Find(Program program);
  const Entry* EntryOf(wex_Class* type) const {
    return static_cast<const Entry*>(type->cache(cache_).load(std::memory_order_acquire));
  }
  const Program* ProgramOfSlowly(wex_Class* type);
  // The program of an entry, which may be null, after a trace of it.
  const Program* Answer(const Entry* entry) const;

  // These are called holding wex_prmu.
  void RegisterKernelTypes();
  void RegisterDefinedTypes();
  const Entry* Register(wex_Class* type);

  const char* name_;
  Numbering numbering_;
  TypeCache cache_;
  TraceFlag trace_;
  std::array<std::atomic<const Entry*>, kBucketCount> buckets_ = {};
  size_t types_walked_ = 0;  // under wex_prmu: how many were defined at the last walk
};

// Gives a received call its type, which may be null, and its method; or the exception that answers it.
bool SelectMethod(wex_Call* call, wex_Class* type, uint32_t method_id);

}  // namespace wex
