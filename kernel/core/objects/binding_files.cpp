// Binding files, a name service in a directory. An object's file is named by a checksum of its server's id
// and its instance handle, and has two lines: the publisher's proof of ownership, and the object's handle.
#include <wex/hash.h>
#include <wex/host.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/objects/object.h"
#include "core/objects/reference.h"
#include "core/objects/root_methods.h"
#include "platform/files.h"
#include "runtime/binding_directory.h"
#include "runtime/text.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// What traces show of a proof: whoever knows one can withdraw the publication.
constexpr const char* kWithheld = "<withheld>";

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenForReading(const String& path) { return File(std::fopen(path.c_str(), "re")); }

// Without its newline; nothing at the end of the file.
std::optional<String> ReadLine(const File& file) {
  int c = std::getc(file.get());
  if (c == EOF) return std::nullopt;
  String line;
  for (; c != EOF && c != '\n'; c = std::getc(file.get())) line += static_cast<char>(c);
  return line;
}

struct Directory {
  String path;
  bool is_default;
};

// Null when the default one cannot be trusted: anybody may have made it first.
const char* _wex_BindingDirectory() {
  static const Directory* const directory =
      MustNew<Directory>(BindingDirectory(), !ChosenBindingDirectory()).release();
  const char* path = directory->path.c_str();
  if (!directory->is_default || platform::MakePrivateDirectory(path)) return path;
  WEX_TRACE(kTraceBinding, "_wex_BindingDirectory:  %s is not a directory of this user's.\n", path);
  return nullptr;
}

std::optional<String> _wex_BindingFileName(const char* server_id, const char* instance_handle) {
  const char* directory = _wex_BindingDirectory();
  if (!directory) return std::nullopt;
  // The NUL after the server's id keeps the two names apart.
  const uint32_t prefix = wex_CRC32(server_id, std::strlen(server_id) + 1);
  return Format("%s/%8.8x", directory,
                wex_CRC32WithAccum(instance_handle, std::strlen(instance_handle), prefix));
}

// Nothing for an object that has no handle to publish.
std::optional<String> BindingFileOf(wex_Object* object, const char* caller) {
  if (wex_SBHOfObject(object)) {
    return _wex_BindingFileName(object->server->id.get(), object->instance_handle.get());
  }
  WEX_TRACE(kTraceBinding, "%s:  object %p not exported.\n", caller, object);
  return std::nullopt;
}

bool IsWriteProtected(const String& path) {
  return platform::IsReadable(path.c_str()) && !platform::IsWritable(path.c_str());
}

bool HoldsProof(const String& path, const char* proof) {
  const File file = OpenForReading(path);
  if (!file) {
    WEX_TRACE(kTraceBinding, "wex_WithdrawObject:  Can't open registry file %s.\n", path.c_str());
    return false;
  }
  const std::optional<String> stored = ReadLine(file);
  if (!stored) {
    WEX_TRACE(kTraceBinding, "wex_WithdrawObject:  Bad registry file %s.\n", path.c_str());
    return false;
  }
  if (proof && *stored == proof) return true;
  WEX_TRACE(kTraceBinding, "wex_WithdrawObject:  no match on ownership proofs with proof %s.\n", kWithheld);
  return false;
}

std::optional<String> ReadHandle(const String& path) {
  const File file = OpenForReading(path);
  if (!file) {
    WEX_TRACE(kTraceBinding, "wex_LookupObject:  Can't open registry file %s.\n", path.c_str());
    return std::nullopt;
  }
  std::optional<String> sbh = ReadLine(file) ? ReadLine(file) : std::nullopt;
  if (!sbh) WEX_TRACE(kTraceBinding, "wex_LookupObject:  Bad registry file %s.\n", path.c_str());
  return sbh;
}

bool Names(const String& sbh, const char* server_id, const char* instance_handle) {
  ReferenceParts parts;
  LocalError err;
  return ParseReference(sbh.c_str(), parts, &err) && parts.server_id == server_id &&
         parts.instance_handle == instance_handle;
}

std::optional<String> PublishedHandle(const char* server_id, const char* instance_handle,
                                      const wex_Class* static_type) {
  const std::optional<String> path = _wex_BindingFileName(server_id, instance_handle);
  if (!path) return std::nullopt;
  std::optional<String> sbh = platform::IsReadable(path->c_str()) ? ReadHandle(*path) : std::nullopt;
  // The file may be that of another object whose names have the same checksum.
  if (!sbh || !Names(*sbh, server_id, instance_handle)) {
    WEX_TRACE(kTraceBinding, "wex_LookupObject:  No such object %s (\"%s\" \"%s\").\n", path->c_str(),
              server_id, instance_handle);
    return std::nullopt;
  }
  WEX_TRACE(kTraceBinding, "wex_LookupObject:  found SBH=<%s>, pclass=<%s>, binding file=%s\n", sbh->c_str(),
            static_type->name, path->c_str());
  return sbh;
}

bool BringsNewContact(const String& sbh) {
  LocalError err;
  const wex_ConsiderResult result = wex_ConsiderSBH(sbh.c_str(), &err);
  return result == wex_consider_no_server || result == wex_consider_changed;
}

// Adds a hold, whatever the answer, to keep the surrogate while its server is left.
bool HoldAndPing(wex_Object* surrogate) {
  wex_Error err = wex_DeltaHolds(surrogate, 1);
  if (Failed(&err)) {
    Forgive(&err);
    return false;
  }
  const ServerUnlock unlock(surrogate->server);
  return Ping(surrogate);
}

// Banks a server that only this look-up had a use for, so that the next one starts from the file again.
void GiveUpOn(wex_Object* surrogate) {
  WEX_TRACE(kTraceBinding, "wex_LookupObject:  Bad ping of object %s\n",
            Printable(wex_SBHOfObject(surrogate)));
  wex_Server* server = surrogate->server;
  wex_Error err = wex_DeltaHolds(surrogate, -1);
  Forgive(&err);
  if (server->objects.empty() && wex_NumIoingConnsOfServer(server) == 0) wex_InnerBankServer(server);
}

// Takes an object whose server is entered, and leaves the server unless the object proves to exist.
bool ConfirmExists(wex_Object* object) {
  if (object->server->is_true) {
    WEX_TRACE(kTraceBinding, "wex_LookupObject:  Local object.\n");
    return true;
  }
  if (HoldAndPing(object)) {
    wex_DHolds(object, -1);  // quietly: the caller has yet to attach its own object
    return true;
  }
  const ServerLock lock(object->server, nullptr, ServerLock::kEntered);
  GiveUpOn(object);
  return false;
}

}  // namespace
}  // namespace wex

using namespace wex;

char* wex_PublishObject(wex_Object* object) {
  const ServerLock lock(object->server, object->type, ServerLock::kEntered);
  const std::optional<String> path = BindingFileOf(object, "wex_PublishObject");
  if (!path) return nullptr;
  const char* server_id = object->server->id.get();
  const char* instance_handle = object->instance_handle.get();
  if (IsWriteProtected(*path)) {
    WEX_TRACE(kTraceBinding, "wex_PublishObject:  obj \"%s\" \"%s\" (%s) already published.\n", server_id,
              instance_handle, path->c_str());
    return nullptr;
  }
  OwnedString proof(wex_InventID());
  if (!proof) return nullptr;
  if (!platform::ReplaceFile(path->c_str(), Format("%s\n%s\n", proof.get(), wex_SBHOfObject(object)))) {
    WEX_TRACE(kTraceBinding, "wex_PublishObject:  Can't open file %s for obj \"%s\" \"%s\".\n", path->c_str(),
              server_id, instance_handle);
    return nullptr;
  }
  WEX_TRACE(kTraceBinding, "wex_PublishObject:  Published \"%s\" \"%s\" on %s, proof %s.\n", server_id,
            instance_handle, path->c_str(), kWithheld);
  return proof.release();
}

wex_Boolean wex_WithdrawObject(wex_Object* object, char* proof) {
  const OwnedString owned_proof(proof);
  const ServerLock lock(object->server, object->type, ServerLock::kEntered);
  const std::optional<String> path = BindingFileOf(object, "wex_WithdrawObject");
  if (!path) return false;
  if (IsWriteProtected(*path)) {
    WEX_TRACE(kTraceBinding, "wex_WithdrawObject:  Can't access registry file %s.\n", path->c_str());
    return false;
  }
  return HoldsProof(*path, proof) && std::remove(path->c_str()) == 0;
}

wex_Boolean wex_ReLookupObject(const char* server_id, const char* instance_handle, wex_Class* static_type,
                               wex_Object** object) {
  _wex_InitDebugging();
  *object = nullptr;
  const std::optional<String> sbh = PublishedHandle(server_id, instance_handle, static_type);
  if (!sbh) return false;
  const bool changed = BringsNewContact(*sbh);

  LocalError err;
  wex_Object* found = wex_ObjectOfSBH(sbh->c_str(), static_type, &err);
  if (!found) {
    WEX_TRACE(kTraceBinding, "wex_LookupObject(%s/%s):  ObjectOfSBH(%s) raises %s from %s:%d\n", server_id,
              instance_handle, sbh->c_str(), ErrorName(&err), Printable(err.file), err.line);
    return false;
  }
  if (ConfirmExists(found)) *object = found;
  return changed;
}

wex_Object* wex_LookupObject(const char* server_id, const char* instance_handle, wex_Class* static_type) {
  wex_Object* object = nullptr;
  wex_ReLookupObject(server_id, instance_handle, static_type, &object);
  return object;
}
