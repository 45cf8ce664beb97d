// Entering and leaving a server, and freeing one that is left empty.
#include <algorithm>

#include "core/objects/server.h"
#include "core/objects/server_table.h"
#include "core/types/class.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// Leaving a server decides whether it lives on: each exit path that may free tests emptiness while
// the server's mutex is still held, and if nothing is left it frees the record first and gives
// back the mutex, which outlives it, afterwards. Objects, holds, connections, ports or a
// language's datum each keep a server alive. Entering takes wex_gcmu if the type needs it, then
// wex_cmu, then the server's mutex. Freeing changes the server table, so an exit that may free
// needs wex_cmu held.
bool IsEmpty(const wex_Server& server) {
  return server.objects.empty() && server.holds == 0 && server.connections.empty() &&
         server.closed_connections.empty() && server.ports.empty() && !server.local_port &&
         server.closed_ports.empty() &&
         std::ranges::none_of(server.language_data, [](wex_LSS datum) { return datum != nullptr; });
}

// Gives back the mutex, which the caller still holds. The server table is under wex_cmu.
[[gnu::cold]] OwnedMutex _wex_FreeServer(wex_Server* server, Where where) {
  wex_HoldMutex(wex_cmu);
  WEX_TRACE(kTraceServer, "server: Freeing server %p (%s) at %s:%d.\n", server, server->id.get(), where.file,
            where.line);
  // A banked server has left the table already, and its id may belong to a newer server by now, so
  // removing by id here could drop the wrong entry.
  if (!server->closing) RemoveFromServerTable(*server);
  // Deleting the record with the mutex inside would destroy it while it is locked, so it is moved
  // out and handed to the caller to release.
  OwnedMutex mutex = std::move(server->mutex);
  Delete(server);
  return mutex;
}

void ExitServerMutex(wex_Server* server, Where where = {}) {
  if (IsEmpty(*server)) {
    wex_ReleaseMutex(_wex_FreeServer(server, where).get());
  } else {
    wex_ReleaseMutex(server->mutex.get());
  }
}

// A hard caller's record holds its outcome so far, and the first error wins.
bool RefuseEntry(bool hard, wex_Error* err, Where where) {
  return !(hard && Failed(err)) && wex_FullCheckFailed(err, where.file, where.line);
}

}  // namespace

void ExitServerSlowly(wex_Server* server, const wex_Class* type, Where where) {
  // Worked out first, because the server may be gone by the time wex_gcmu is released.
  const bool with_gcmu = NeedsGcMutex(*server, type);
  if (IsEmpty(*server)) {
    wex_ReleaseMutex(_wex_FreeServer(server, where).get());
    wex_ReleaseMutex(wex_cmu);
  } else {
    ReleaseBoth(server->mutex.get(), wex_cmu);
  }
  if (with_gcmu) wex_ReleaseMutex(wex_gcmu);
}

ServerMutexLock::ServerMutexLock(wex_Server* server) : server_(server) {
  wex_AcquireMutex(server_->mutex.get());
}

ServerMutexLock::~ServerMutexLock() { ExitServerMutex(server_); }

}  // namespace wex

using namespace wex;

void wex_EnterServer(wex_Server* server, const wex_Class* type) {
  if (NeedsGcMutex(*server, type)) wex_AcquireMutex(wex_gcmu);
  AcquireBoth(wex_cmu, server->mutex.get());
}

void wex_ExitServer(wex_Server* server, const wex_Class* type) { ExitServer(server, type); }

wex_Boolean wex_EnterServerMutexFull(wex_Server* server, wex_Boolean hard, wex_Error* err, const char* file,
                                     int line) {
  if (!server) return RefuseEntry(hard, err, {file, line});
  if (!wex_EnterMutexWork(server->mutex.get(), hard, err, file, line)) return false;
  // Nothing keeps an empty server, so the entry is undone and refused; this path does not free it.
  if (!IsEmpty(*server)) return true;
  wex_ReleaseMutex(server->mutex.get());
  return RefuseEntry(hard, err, {file, line});
}

wex_Boolean wex_ExitServerMutexFull(wex_Server* server, wex_Boolean hard, wex_Error* err, const char* file,
                                    int line) {
  if (!IsEmpty(*server)) return wex_ExitMutexWork(server->mutex.get(), hard, err, file, line);
  // Lives to the end of the function, so that there is still a mutex to release after the record
  // is gone.
  const OwnedMutex mutex = _wex_FreeServer(server, {file, line});
  return wex_ExitMutexWork(mutex.get(), hard, err, file, line);
}
