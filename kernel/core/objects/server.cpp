// What a runtime reads and sets in a server, and banking it.
#include "core/objects/server.h"

#include <algorithm>
#include <atomic>

#include "core/connections/connection.h"
#include "core/objects/languages.h"
#include "core/objects/object.h"
#include "core/objects/server_table.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// Counts the languages whose slot in the server is not null.
int CountLanguageData(const wex_Server& server) {
  return static_cast<int>(
      std::ranges::count_if(server.language_data, [](wex_LSS datum) { return datum != nullptr; }));
}

}  // namespace

// Closes idle connections once the server has neither objects nor language data. A closing server
// is passed over, because wex_PreBankServer closes them itself.
void CloseUnneededConnections(wex_Server& server) {
  if (server.objects.empty() && !server.closing && CountLanguageData(server) == 0) {
    _wex_CloseIdleConnections(server);
  }
}

// Condenses the server's state for traces: "X" where something is present, "0" where it is not,
// and real counts for objects and language data.
ServerCensus CensusOf(const wex_Server& server) {
  const auto mark = [](bool present) { return present ? "X" : "0"; };
  return {.ports = mark(!server.ports.empty()),
          .local_port = mark(server.local_port != nullptr),
          .closed_ports = mark(!server.closed_ports.empty()),
          .connections = mark(!server.connections.empty()),
          .closed_connections = mark(!server.closed_connections.empty()),
          .objects = static_cast<int>(server.objects.size()),
          .language_data = CountLanguageData(server)};
}

}  // namespace wex

using namespace wex;

// The text still belongs to the server.
const char* wex_IDOfServer(const wex_Server* server) { return server->id.get(); }
uint32_t wex_CRC32OfIDOfServer(const wex_Server* server) { return server->id_crc; }
wex_Boolean wex_TrueServerP(const wex_Server* server) { return server->is_true; }

// An index out of range reads as null here, while wex_SetLSS raises an error for an invalid one.
wex_LSS wex_GetLSS(const wex_Server* server, wex_LanguageIndex language) {
  return language < WEX_MAX_LANGUAGES ? server->language_data[language] : nullptr;
}

// Replaces the datum without handing back or freeing the old one; a caller who needs it must fetch
// it first with wex_GetLSS. A null datum empties the slot.
wex_Boolean wex_SetLSS(wex_Server* server, wex_LSS datum, wex_LanguageIndex language, wex_Error* err) {
  if (!IsLanguage(language)) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  server->language_data[language] = datum;
  if (Tracing(kTraceServer)) {
    const ServerCensus census = CensusOf(*server);
    wex_DebugPrintf("wex_SetLSS(%p=%s, %s, %p); ports=%s %s %s, conns=%s %s, objs=%d, LSSes=%d.\n", server,
                    server->id.get(), LanguageName(language), datum, census.ports, census.local_port,
                    census.closed_ports, census.connections, census.closed_connections, census.objects,
                    census.language_data);
  }
  return Succeed(err);
}

// A negative delta gives holds back. Nothing else is triggered here, even when the count reaches
// 0.
wex_Boolean wex_DeltaServerHolds(wex_Server* server, int32_t delta, wex_Error* err) {
  server->holds += delta;
  return Succeed(err);
}

void* wex_SetServerRelocateProc(wex_Server* server, wex_RelocateProc proc, void* rock, wex_Error* err) {
  WEX_TRACE(kTraceServer, "wex_SetServerRelocateProc:  server <%s> set to (%p, %p)\n", server->id.get(),
            reinterpret_cast<void*>(proc), rock);
  std::atomic_ref(server->relocate).store(proc, std::memory_order_release);  // read without the mutex
  Succeed(err);
  // The caller gets back the rock that was set before.
  return std::exchange(server->relocate_rock, rock);
}

uint32_t wex_NumObjsInServer(const wex_Server* server) {
  return static_cast<uint32_t>(server->objects.size());
}

int wex_ScanServerObjs(wex_Server* server, wex_ObjectVisitor visit, void* rock) {
  // A visitor may make and destroy objects, or leave the server to others for a while, so the scan goes by
  // a copy of the handles.
  List<String> handles;
  handles.reserve(server->objects.size());
  for (const wex_Object* object : server->objects) handles.emplace_back(object->instance_handle.get());

  // Each handle is looked up again right before its visit. An object destroyed meanwhile is
  // skipped, and one added under a new handle during the scan is not visited.
  for (const String& handle : handles) {
    wex_Object* object = server->objects.Find(handle);
    if (!object) continue;
    // A nonzero result ends the scan and becomes its result; 0 goes on to the next object.
    if (const int result = visit(object, rock)) return result;
  }
  return 0;
}

// Takes the server out of service: closes its idle connections and its ports, and removes it from
// the server table. Its objects are left alone, so a scan can still follow.
void wex_PreBankServer(wex_Server* server) {
  // Marks the server and tests the mark in one step, so a second call does nothing.
  if (std::exchange(server->closing, true)) return;
  // Detached from the server before it is freed, so that the server does not point to a table on
  // its way out.
  if (wex_ObjectTable* table = std::exchange(server->language_objects, nullptr)) table->ot_free(table);
  _wex_CloseIdleConnections(*server);
  for (wex_Port& port : server->ports) _wex_ClosePort(port);
  if (server->local_port) _wex_ClosePort(*server->local_port);
  server->contact.creator.reset();
  RemoveFromServerTable(*server);
}

// Takes no lock, unlike wex_BankServer, and so suits a caller that already holds the server.
void wex_InnerBankServer(wex_Server* server) { wex_PreBankServer(server); }

void wex_BankServer(wex_Server* server) {
  const ServerLock lock(server);
  wex_PreBankServer(server);
}

// Does the banking, the scan and the count under one ServerLock. The result is that of the scan,
// nonzero if a visitor stopped it.
int wex_BankAndScanServer(wex_Server* server, wex_ObjectVisitor visit, void* rock,
                          uint32_t* busy_connections) {
  const ServerLock lock(server, wex_rootClass);
  wex_PreBankServer(server);
  const int result = wex_ScanServerObjs(server, visit, rock);
  // Counted after the scan, so the number includes the effect of what the visitors did, and it is
  // set even if one of them stopped the scan early.
  if (busy_connections) *busy_connections = wex_NumIoingConnsOfServer(server);
  return result;
}
