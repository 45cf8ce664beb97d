// The server record, and the guards that enter and leave a server.
#pragma once

#include <wex/server.h>

#include <array>
#include <string_view>

#include "core/connections/port.h"
#include "core/connections/registries.h"
#include "core/objects/objects_by_handle.h"
#include "core/types/class.h"
#include "runtime/lock.h"

namespace wex {

class Connection;
struct OfOwner;  // tags the link by which a connection hangs on its server or port
using ConnectionList = IntrusiveList<Connection, OfOwner>;

// How to reach a server. A call that uses one without the server's mutex works on copies of the texts and
// holds the creator.
struct Contact {
  OwnedString pinfo;
  const wex_Protocol* protocol = nullptr;
  OwnedTinfo tinfo;
  OwnedCreator creator;  // null once the server is banked
};

}  // namespace wex

struct wex_Server {
  // Fixed from creation on.
  wex::OwnedMutex mutex;
  wex::OwnedString id;
  uint32_t id_crc = 0;
  bool is_true = false;
  wex_LanguageIndex true_language = 0;  // of a surrogate: no language's index

  // The rest is under `mutex`.
  int32_t holds = 0;
  bool closing = false;  // banked
  wex::String cinfo;     // what the handles of its objects end with
  std::array<wex_LSS, WEX_MAX_LANGUAGES> language_data = {};

  wex::ObjectsByHandle objects;
  wex_Object* last_found = nullptr;  // of `objects`, by the latest look-up, or null
  uint64_t removals = 0;  // from `objects`, so that a record at a known address is known to be the same
  wex::Map<const wex_Class*, wex_Object*> singletons;

  // Outgoing connections; incoming ones hang on their ports.
  wex::ConnectionList connections;
  wex::ConnectionList closed_connections;

  // A surrogate's.
  wex::Contact contact;
  bool contact_failed = false;

  // A true server's.
  wex::IntrusiveList<wex_Port> ports;  // open, in order of creation, without the local port
  wex::IntrusiveList<wex_Port> closed_ports;
  wex_Port* local_port = nullptr;
  wex_Port* default_port = nullptr;
  wex_ObjectTable* language_objects = nullptr;
  wex_RelocateProc relocate = nullptr;
  void* relocate_rock = nullptr;

  // Banked, and its last object is gone: nothing can be found or made in it again.
  bool closed() const { return closing && objects.empty(); }
};

namespace wex {

// Whether entering the server for `type` takes wex_gcmu first: a true server's collectible objects are the
// collector's.
inline bool NeedsGcMutex(const wex_Server& server, const wex_Class* type) {
  return type && type->collectible && server.is_true;
}

void ExitServerSlowly(wex_Server* server, const wex_Class* type, Where where);

// Leaves a server that was entered for `type`, which frees it if it has become empty. A server with objects
// is not empty, so where its two mutexes go back in place, that is the whole step.
inline void ExitServer(wex_Server* server, const wex_Class* type, Where where = {}) {
  if (!NeedsGcMutex(*server, type) && !server->objects.empty() &&
      BothInPlace</*kTake=*/false>(server->mutex.get(), wex_cmu)) {
    return;
  }
  ExitServerSlowly(server, type, where);
}

// Keeps a server entered for a scope: wex_cmu and its mutex, and wex_gcmu before them where `type` asks for
// it. Leaving frees the server if it has become empty.
class [[nodiscard]] ServerLock {
 public:
  enum Entered { kEntered };

  // Holds nothing, as the result of a failed look-up.
  ServerLock() = default;
  explicit ServerLock(wex_Server* server, const wex_Class* type = nullptr) : server_(server), type_(type) {
    if (NeedsGcMutex(*server_, type_)) wex_AcquireMutex(wex_gcmu);
    AcquireBoth(wex_cmu, server_->mutex.get());
  }
  // Takes over a server that was entered for `type` already.
  ServerLock(wex_Server* server, const wex_Class* type, Entered /*tag*/) : server_(server), type_(type) {}
  ServerLock(ServerLock&& other) noexcept : server_(other.Release()), type_(other.type_) {}
  ~ServerLock() { Leave(); }

  explicit operator bool() const { return server_ != nullptr; }
  wex_Server* server() const { return server_; }

  // Leaves before the scope ends.
  void Leave(Where where = {}) {
    if (server_) ExitServer(Release(), type_, where);
  }
  // Leaves the server entered, for whoever is given it.
  wex_Server* Release() { return std::exchange(server_, nullptr); }

 private:
  wex_Server* server_ = nullptr;
  const wex_Class* type_ = nullptr;
};

// Steps out of an entered server for a scope, around something that may block. It never frees the server; the
// caller's object, connection, port or hold keeps others from doing so.
class [[nodiscard]] ServerUnlock {
 public:
  explicit ServerUnlock(wex_Server* server, const wex_Class* type = nullptr) : server_(server), type_(type) {
    const bool with_gcmu = NeedsGcMutex(*server_, type_);
    ReleaseBoth(server_->mutex.get(), wex_cmu);
    if (with_gcmu) wex_ReleaseMutex(wex_gcmu);
  }
  ServerUnlock(const ServerUnlock&) = delete;
  ServerUnlock& operator=(const ServerUnlock&) = delete;
  ~ServerUnlock() {
    if (NeedsGcMutex(*server_, type_)) wex_AcquireMutex(wex_gcmu);
    AcquireBoth(wex_cmu, server_->mutex.get());
  }

 private:
  wex_Server* server_;
  const wex_Class* type_;
};

// The server's mutex alone, for a caller that holds wex_cmu and may leave the server empty.
// One that cannot empty it takes a plain Lock.
class [[nodiscard]] ServerMutexLock {
 public:
  explicit ServerMutexLock(wex_Server* server);
  ServerMutexLock(const ServerMutexLock&) = delete;
  ServerMutexLock& operator=(const ServerMutexLock&) = delete;
  ~ServerMutexLock();

 private:
  wex_Server* server_;
};

// Finds a server and enters it for `type`; with `create`, makes a surrogate from `cinfo` if there is none.
// One that is not found and not to be created is an empty lock with success.
ServerLock _wex_FindServer(const char* id, bool create, std::string_view cinfo, const wex_Class* type,
                           wex_Error* err);

// The rest are called holding the server's mutex.

// Also asks a true server's language, for which the server must be entered.
wex_Object* _wex_FindObjectInServer(const char* instance_handle, wex_Server* server);

// Keep `cinfo`, the default port and the objects' cached handles in step with the ports. The port has just
// joined, or left, the list of open ports.
void AdvertisePort(wex_Port& port);
void NotePortClosed(wex_Port& port);

// Closes the idle connections of a server that has no objects, unless a language keeps it or it is banked.
// The server is entered.
void CloseUnneededConnections(wex_Server& server);

// What keeps a server from being freed, for traces: "X" or "0" for each list.
struct ServerCensus {
  const char *ports, *local_port, *closed_ports, *connections, *closed_connections;
  int objects, language_data;
};
ServerCensus CensusOf(const wex_Server& server);

}  // namespace wex
