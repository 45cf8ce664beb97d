/*
 * Rebuilds the naming contexts from the text of the backing file, and writes them back to it. The
 * text is a run of contexts, a line for the context with its number of bindings and then a line
 * for each of those; Loader reads it in that order, and NamingImpl_WriteContext writes the same
 * order. A binding leads either to a context of this server, which is found or made by its handle,
 * or to another object, which the kernel makes from its handle. Loading stops at the first fault,
 * while a handle that yields no object costs just its own binding.
 */
#include "names/persistence.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "names/file_format.h"
#include "names/service/service.h"

namespace wex::names {
namespace {

class Loader {
 public:
  // Keeps references to the path and the registry, so both must outlive the loader.
  Loader(const std::string& path, std::string_view text, LocalContextRegistry& contexts)
      : path_(path), reader_(text), contexts_(contexts), buckets_left_(text.size()) {}

  bool LoadAll() {
    while (!reader_.at_end()) {
      if (!LoadContext()) return false;
    }
    return true;
  }

  int deleted() const { return deleted_; }

 private:
  const char* server_id() const { return contexts_.server().WEX_C_IDOfServer(); }

  // Returns false so that a caller can report and give up in one statement. The format is argument
  // 2 because the object itself counts as the first.
  WEX_PRINTF(2, 3) bool Fail(const char* format, ...) const {
    std::fprintf(stderr, "%s, %d:  ", path_.c_str(), reader_.line_number());
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    return false;
  }

  // A context gets a bucket for each binding that the file promises, as far as the file's size bears that
  // out.
  ContextRef FindOrCreate(const StoredContext& stored) {
    const size_t known = contexts_.all().size();
    // The count comes from the file and may be absurd: in a text of 500 bytes, a promise of
    // 4000000000 bindings gets at most 500 buckets.
    const size_t buckets = std::min<size_t>(stored.binding_count, buckets_left_);
    ContextRef context =
        contexts_.NamingImpl_FindOrCreateContext(std::string(stored.instance_handle), buckets);
    // The registry grows only if the context is new. One that was already there, perhaps because a
    // binding named it earlier, is not charged again.
    if (contexts_.all().size() > known) buckets_left_ -= buckets;
    return context;
  }

  bool LoadContext() {
    const std::optional<StoredContext> stored = reader_.ReadContextLine();
    if (!stored) return Fail("Badly formatted line\n");
    if (stored->server_id != server_id()) {
      return Fail("Bad SID in backing file:  \"%s\"  (expected \"%s\").\n",
                  std::string(stored->server_id).c_str(), server_id());
    }
    const ContextRef context = FindOrCreate(*stored);
    if (!context) {
      std::fprintf(stderr, "Can't create naming context %s/%s with %u entries.\n", server_id(),
                   std::string(stored->instance_handle).c_str(), stored->binding_count);
      return false;
    }
    // The count alone says where this context ends and the next begins, so a wrong one makes the
    // loader read a line as the wrong kind.
    for (uint32_t left = stored->binding_count; left > 0; --left) {
      if (!LoadBinding(*context->table())) return false;
    }
    return true;
  }

  bool LoadBinding(BindingTable& table) {
    if (reader_.at_end()) return Fail("Not enough entries in backing file.\n");
    const std::optional<StoredBinding> stored = reader_.ReadBindingLine();
    if (!stored) return Fail("Badly formatted line\n");
    // The kind of target picks the Bind overload: StoredContext for a context of this server,
    // StoredReference for anything else.
    return std::visit([&](const auto& target) { return Bind(table, *stored, target); }, stored->target);
  }

  bool Bind(BindingTable& table, const StoredBinding& stored, const StoredContext& target) {
    if (target.server_id != server_id()) return Fail("bad SID\n");
    // The target's own lines may come later in the file, or be the ones being read. It is made
    // here with the count stored in the binding, and LoadContext then finds it and fills it.
    const Reference context = FindOrCreate(target);
    if (!context) {
      return Fail("Can't incarnate local context with ih=\"%s\"\n",
                  std::string(target.instance_handle).c_str());
    }
    return Add(table, stored, BindingType::ncontext, context);
  }

  bool Bind(BindingTable& table, const StoredBinding& stored, const StoredReference& target) {
    // Called for each such binding, so that a service manager does not take a long load for a
    // hang. The reports are spaced out by the callee.
    service::NamingImpl_ReportServiceProgress();
    const std::string handle(target.handle);
    if (const Reference object = contexts_.server().WEX_C_SBHToObject(handle))
      return Add(table, stored, target.type, object);
    std::fprintf(stderr, "Can't incarnate SBH \"%s\", ignored...\n", handle.c_str());
    ++deleted_;
    // True, so that loading goes on. The count makes NamingImpl_LoadBackingFile rewrite the file
    // afterwards.
    return true;
  }

  bool Add(BindingTable& table, const StoredBinding& stored, BindingType type,
           const Reference& object) const {
    return table.Add({std::string(stored.id), std::string(stored.kind), type, object}) ||
           Fail("Can't add object <%s> to hash table!\n", object->WEX_C_SBHOfObject().c_str());
  }

  const std::string& path_;
  BackingFileReader reader_;
  LocalContextRegistry& contexts_;
  size_t buckets_left_;
  int deleted_ = 0;
};

StoredContext StoredFormOf(NamingContext& context) {
  const auto [server_id, instance_handle] = context.WEX_C_IDOfObject();
  return {server_id, instance_handle, context.table()->size()};
}

std::string LineOf(const BindingRecord& binding) {
  // A local context is stored by its ids and its number of bindings, which lets a load make it
  // before reaching its own lines.
  if (NamingImpl_IsLocalContext(binding.object)) {
    const StoredContext target = StoredFormOf(*c32::Narrow<NamingContext>(binding.object));
    return LineOf(StoredBinding{binding.id, binding.kind, target});
  }
  const std::string handle = binding.object->WEX_C_SBHOfObject();
  return LineOf(StoredBinding{binding.id, binding.kind, StoredReference{binding.type, handle}});
}

void NamingImpl_WriteContext(const BackingFile::Write& write, NamingContext& context) {
  // The number of bindings in this line must match the lines that follow, since LoadContext reads
  // exactly that many.
  write(LineOf(StoredFormOf(context)));
  const BindingList bindings = context.table()->List();
  for (const auto& binding : bindings.records) write(LineOf(*binding));
}

}  // namespace

std::optional<std::string> NamingImpl_ReadServerID(const std::string& path, std::string_view text) {
  if (const auto server_id = BackingFileReader(text).ReadServerId()) return std::string(*server_id);
  std::fprintf(stderr, text.empty() ? "Backing file %s is empty.\n" : "Bad format in backing file %s.\n",
               path.c_str());
  return std::nullopt;
}

bool NamingImpl_LoadBackingFile(BackingFile& file, std::string_view text, LocalContextRegistry& contexts) {
  Loader loader(file.path(), text, contexts);
  if (!loader.LoadAll()) return false;
  // Waits until everything is loaded: a file written earlier would lack the contexts not yet read.
  if (const int deleted = loader.deleted(); deleted > 0) {
    std::fprintf(stderr, "Deleted %d binding%s.\n", deleted, deleted > 1 ? "s" : "");
    NamingImpl_WriteBackingFile(file, contexts);
  }
  return true;
}

void NamingImpl_WriteBackingFile(BackingFile& file, const LocalContextRegistry& contexts) {
  // Holds a stop off until the file has been replaced. If a stop has already come, the process
  // ends here, before the file is touched.
  const service::Uninterruptible saving;
  const bool saved = file.Replace([&](const BackingFile::Write& write) {
    for (const ContextRef& context : contexts.all()) NamingImpl_WriteContext(write, *context);
  });
  if (saved) return;
  std::fprintf(stderr, "Can't update backing file %s.\n%s\n", file.path().c_str(), file.failure().c_str());
  std::exit(EXIT_FAILURE);
}

}  // namespace wex::names
