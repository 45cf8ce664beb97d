// Making servers and finding them.
#include "core/objects/server_table.h"

#include <wex/hash.h>

#include "core/objects/contact.h"
#include "core/objects/languages.h"
#include "core/types/class.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// Finds servers by id and makes new ones, either a surrogate from contact information or a true
// server for a language. Both ways take the outer mutexes, look the id up, build the record, add
// it to the table and enter it without letting go of wex_cmu in between, so two threads cannot add
// the same id. A table key is a view of the record's own id text, so an entry has to go before its
// record does.
constexpr wex_LanguageIndex kNoLanguage = 86;

constinit Lazy<Map<std::string_view, wex_Server*>> servers;

// The caller supplies the record's own copy of the id once nothing can fail any more.
Owned<wex_Server> NewServer(const char* id, wex_Error* err) {
  Owned<wex_Server> server = New<wex_Server>(err);
  if (server) server->mutex.reset(wex_CreateMutex("server ", id));
  if (!server || !server->mutex) return Raise(err, kNoMemory);
  const std::string_view text = id;
  server->id_crc = wex_CRC32(text.data(), text.size());
  return server;
}

// From here on the server is freed by being left empty.
wex_Server* AddToServerTable(Owned<wex_Server> server, OwnedString id) {
  // The key below is a view of this text, so the record must own it before the insert.
  server->id = std::move(id);
  servers->emplace(server->id.get(), server.get());
  return server.release();
}

wex_Server* MakeSurrogateServer(const char* id, std::string_view cinfo, wex_Error* err) {
  // Each step that reports an error comes before the table is touched, so a bad `cinfo` or a lack
  // of memory leaves no server behind.
  std::optional<Contact> contact = ContactOf(cinfo, err);
  if (!contact) return nullptr;
  OwnedString id_copy = CopyString(id, err);
  if (!id_copy) return Raise(err, kNoMemory);
  Owned<wex_Server> server = NewServer(id, err);
  if (!server) return nullptr;

  server->true_language = kNoLanguage;
  server->contact = std::move(*contact);
  server->cinfo = cinfo;
  WEX_TRACE(kTraceConnection, "_wex_FindServer:  Created new server %p <%s> via pinfo=<%s>, tinfo=%s\n",
            server.get(), id, server->contact.pinfo.get(),
            BracketedTransportInfo(server->contact.tinfo.get()).c_str());
  return AddToServerTable(std::move(server), std::move(id_copy));
}

// The global mutexes that come before a server's, taken while it is not yet known which server that is.
class [[nodiscard]] OuterLocks {
 public:
  explicit OuterLocks(const wex_Class* type) : type_(type), holds_gcmu_(type && type->collectible) {
    if (holds_gcmu_) wex_AcquireMutex(wex_gcmu);
    wex_AcquireMutex(wex_cmu);
  }
  OuterLocks(const OuterLocks&) = delete;
  OuterLocks& operator=(const OuterLocks&) = delete;
  ~OuterLocks() {
    if (holds_cmu_) wex_ReleaseMutex(wex_cmu);
    if (holds_gcmu_) wex_ReleaseMutex(wex_gcmu);
  }

  // Passes on those that belong to an entry of `server`.
  ServerLock Enter(wex_Server* server) {
    wex_AcquireMutex(server->mutex.get());
    holds_cmu_ = false;
    // The entry of a true server includes wex_gcmu, which leaving the ServerLock will release.
    // That of a surrogate does not, so for a collectible type the flag stays set and the
    // destructor here releases it.
    if (server->is_true) holds_gcmu_ = false;
    return {server, type_, ServerLock::kEntered};
  }

 private:
  const wex_Class* type_;
  bool holds_gcmu_;
  bool holds_cmu_ = true;
};

}  // namespace

wex_Server* ServerWithId(std::string_view id) {
  const auto found = servers->find(id);
  return found == servers->end() ? nullptr : found->second;
}

void RemoveFromServerTable(const wex_Server& server) {
  WEX_ASSERT(servers->erase(server.id.get()) == 1, "BankServer RemoveFromTable");
}

ServerLock _wex_FindServer(const char* id, bool create, std::string_view cinfo, const wex_Class* type,
                           wex_Error* err) {
  OuterLocks locks(type);
  // Set first, so that an absent id that is not to be created gives an empty lock with success,
  // while a failed creation still reports its error.
  Succeed(err);
  wex_Server* server = ServerWithId(id);
  if (!server && create) server = MakeSurrogateServer(id, cinfo, err);
  return server ? locks.Enter(server) : ServerLock();
}

}  // namespace wex

using namespace wex;

wex_Server* wex_CreateTrueServer(char* id, wex_ObjectTable* table, wex_LanguageIndex language,
                                 wex_Error* err) {
  if (!id || language >= WEX_MAX_LANGUAGES) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  // The server is entered for wex_rootClass, so the caller must leave it with that same type.
  OuterLocks locks(wex_rootClass);
  if (ServerWithId(id)) {
    WEX_TRACE(kTraceServer, "wex_CreateTrueServer:  given non-new id %s.\n", id);
    return Raise(err, kBadParam, bad_param_minor::kServerIdInUse);
  }
  Owned<wex_Server> server = NewServer(id, err);
  if (!server) return nullptr;

  // Must be set before Enter, which reads it to decide who releases wex_gcmu.
  server->is_true = true;
  server->true_language = language;
  server->language_objects = table;
  WEX_TRACE(kTraceServer,
            "wex_CreateTrueServer:  created new server \"%s\", objtable %p, true lang \"%s\".\n", id, table,
            Printable(LanguageName(language)));
  Succeed(err);
  // Only here does the record take over the caller's `id`; on the error returns above it stays the
  // caller's. Release keeps the server entered on return.
  return locks.Enter(AddToServerTable(std::move(server), OwnedString(id))).Release();
}
