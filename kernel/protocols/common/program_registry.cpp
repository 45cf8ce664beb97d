#include "protocols/common/program_registry.h"

#include "core/types/class_table.h"
#include "runtime/lock.h"
#include "runtime/text.h"

namespace wex {
namespace {

size_t CountTypes() {
  Lock lock(wex_otmu);
  return DefinedClassCount();
}

}  // namespace

std::optional<Program> ParseProgram(const char* text) {
  const char* rest = nullptr;
  const auto number = static_cast<uint32_t>(_wex_ParseInteger(text, &rest));
  if (number == 0 || *rest != '_') return std::nullopt;
  const auto version = static_cast<uint32_t>(_wex_ParseInteger(rest + 1, nullptr));
  if (version == 0) return std::nullopt;
  return Program{number, version};
}

const Program* ProgramRegistry::ProgramOfSlowly(wex_Class* type) {
  if (const Entry* known = EntryOf(type)) return Answer(known);
  Lock lock(wex_prmu);
  RegisterKernelTypes();
  return Answer(Register(type));
}

wex_Class* ProgramRegistry::TypeOf(Program program) {
  if (wex_Class* type = Find(program)) return type;

  // A type is numbered only when somebody needs that.
  Lock lock(wex_prmu);
  RegisterKernelTypes();
  RegisterDefinedTypes();
  return Find(program);
}

const Program* ProgramRegistry::Answer(const Entry* entry) const {
  if (!entry) return nullptr;
  WEX_TRACE(trace_, "%s:  class %s (%s) is program 0x%x, version %u.\n", name_, entry->type->name,
            entry->type->unique_id, entry->program.number, entry->program.version);
  return &entry->program;
}

std::atomic<const ProgramRegistry::Entry*>& ProgramRegistry::BucketOf(Program program) {
  return buckets_[(program.number + program.version) % kBucketCount];
}

wex_Class* ProgramRegistry::Find(Program program) {
  for (const Entry* entry = BucketOf(program).load(std::memory_order_acquire); entry; entry = entry->next) {
    if (entry->program == program) return entry->type;
  }
  return nullptr;
}

// They come first, so that no other type can take their numbers.
void ProgramRegistry::RegisterKernelTypes() {
  Register(_wex_rootClass);
  Register(_wex_GcCallbackClass);
}

// Any peer can ask for an unknown program, so the walk, with its complaints about the types that have none,
// is repeated only after a new definition.
void ProgramRegistry::RegisterDefinedTypes() {
  const size_t defined = CountTypes();
  if (std::exchange(types_walked_, defined) == defined) return;
  _wex_EnumerateClasses(
      [](wex_Class* type, void* rock) {
        auto* self = static_cast<ProgramRegistry*>(rock);
        self->Answer(self->Register(type));
      },
      this);
}

const ProgramRegistry::Entry* ProgramRegistry::Register(wex_Class* type) {
  if (const Entry* known = EntryOf(type)) return known;
  const std::optional<Program> program = numbering_(*type);
  if (!program) return nullptr;

  std::atomic<const Entry*>& bucket = BucketOf(*program);
  const Entry* entry = MustNew<Entry>(type, *program, bucket.load(std::memory_order_relaxed)).release();
  if (!Find(*program)) bucket.store(entry, std::memory_order_release);
  type->cache(cache_).store(entry, std::memory_order_release);
  return entry;
}

bool SelectMethod(wex_Call* call, wex_Class* type, uint32_t method_id) {
  call->ca_intro_type = type;
  call->ca_method = type ? wex_FindMethodByID(type, method_id) : nullptr;
  if (!call->ca_method) call->ca_pe = type ? wex_PE_NoSuchMethodOnClass : wex_PE_NoSuchClassAtServer;
  return call->ca_method != nullptr;
}

}  // namespace wex
