// The life of a port: created on a true server, closed, and freed after its last connection.

#include "core/connections/budget.h"
#include "core/connections/port_record.h"
#include "core/objects/reference.h"
#include "runtime/trace.h"

namespace wex {
namespace {

void TraceCreation(const Port& port) {
  const wex_Server& server = *port.server;
  String element;
  _wex_AddCinfo(element, port.pinfo.get(), port.tinfo.get());
  wex_DebugPrintf("wex_CreatePort:  new port %p, mo=%p, cinfo=%s, %s%son server \"%s\".\n", &port,
                  port.mooring(), element.c_str(), server.local_port == &port ? "(local) " : "",
                  server.default_port == &port ? "(default) " : "", server.id.get());
}

void TraceFreeing(const Port& port) {
  const ServerCensus census = CensusOf(*port.server);
  wex_DebugPrintf(
      "WEX:  port %p on server %p=%s being freed;\n\tserver's ports:=%s %s %s, conns=%s %s, objs=%d, "
      "LSSes=%d.\n",
      &port, port.server, port.server->id.get(), census.ports, census.local_port, census.closed_ports,
      census.connections, census.closed_connections, census.objects, census.language_data);
}

}  // namespace

Port::Port(wex_Server& owner, const wex_Protocol& port_protocol, OwnedCreator creator, bool local)
    : local_(local), creator_(std::move(creator)) {
  server = &owner;
  protocol = &port_protocol;
}

Port::~Port() {
  // The flag tells whether there is a block to free, because Open goes by the error alone and so
  // may have stored a null one.
  if (has_protocol_data_) protocol->pr_free_data_block(protocol_data_);
}

// What can fail comes before Join, so a port for which this returns false is in no list of the
// server. The mooring is the last of these steps, since the destructor frees the protocol's data
// but does not close a mooring.
bool Port::Open(const char* pinfo_text, wex_Passport* passport, wex_Error* err) {
  if (!creator_->tcr_reliable) {
    reply_cache_ = New<ReplyCache>(err);
    if (!reply_cache_) return false;
  }
  pinfo = CopyString(pinfo_text, err);
  if (!pinfo) return false;
  protocol_data_ = protocol->pr_create_data_block(pinfo.get(), err);
  if (Failed(err)) return false;
  has_protocol_data_ = true;

  wex_TransportInfo actual = nullptr;
  int32_t taken = 0;
  mooring_ = creator_->tcr_createMooring(creator_.get(), &actual, true, &taken, passport, err);
  // A null mooring without an error becomes an internal error, so that the caller is not left with
  // false and nothing to report.
  if (!mooring_) return Failed(err) ? false : Raise(err, kInternal, internal_minor::kNoTransport);
  tinfo.reset(const_cast<const char**>(actual));
  _wex_AddFdsTaken(taken);
  Join();
  if (Tracing(kTraceServer | kTraceExport)) TraceCreation(*this);
  return true;
}

void Port::Join() {
  if (local_) {
    // Nobody could reach the one that it replaces.
    if (server->local_port) _wex_ClosePort(*server->local_port);
    server->local_port = this;
  } else {
    server->ports.PushBack(*this);
    AdvertisePort(*this);
  }
}

// While the wait is held, mooring_ stays and closed() remains false. The holder finds
// close_pending_ when it wakes, and wex_ReleasePortWait clears wait_held_ before it calls back in,
// so that the second pass gets to FinishClose.
void Port::Close() {
  if (closed()) return;
  WEX_TRACE(kTraceConnection, "_wex_ClosePort(%p, mo=%p, pinfo=%s, tinfo=%s, waiting=%d)\n", this, mooring_,
            pinfo.get(), _wex_StringifyTransportInfo(tinfo.get()).c_str(), wait_held_);
  if (!wait_held_) return FinishClose();
  close_pending_ = true;
  WakeWaiter();
}

void Port::FinishClose() {
  // Has to come before the exchange, which makes closed() true: RemoveHandlerFromMooring would
  // then return early and leave the handler set on the mooring.
  QueueLastHandlerCall();
  wex_Mooring* mooring = std::exchange(mooring_, nullptr);
  int32_t released = 0;
  LocalError err;
  mooring->mo_close(mooring, &released, &err);
  err.MustBeOk();
  // The count released is positive, so the minus gives it back: a mooring that took 2 in Open and
  // releases 2 here leaves the total where it was.
  _wex_AddFdsTaken(-released);
  creator_.reset();

  if (!local_) {
    server->ports.Remove(*this);
    NotePortClosed(*this);
  } else if (server->local_port == this) {
    // Reached only while the slot still names this port. If a thread held the wait when Join
    // replaced it, the close ends later, when local_port is already the successor and must stay.
    server->local_port = nullptr;
  }
  server->closed_ports.PushBack(*this);
}

void Port::GiveUp() {
  in_use_ = false;
  _wex_MaybeFreePort();
}

// Does nothing while the runtime, the mooring, a queued last call or a connection, open or closed,
// still needs the record. The last call counts because its closure lies inside the port. The port
// may be gone on return, so a caller must not touch it afterwards.
void Port::_wex_MaybeFreePort() {
  if (in_use_ || !closed() || last_call_.proc || !connections.empty() || !closed_connections.empty()) return;
  server->closed_ports.Remove(*this);
  if (Tracing(kTraceExport)) TraceFreeing(*this);
  Delete(this);
}

void _wex_ClosePort(wex_Port& port) {
  Port::Of(port).Close();
  // Frees a port that was given up earlier and has no connections left. If the close was left to a
  // waiting thread, closed() is still false and nothing happens here.
  Port::Of(port)._wex_MaybeFreePort();
}

}  // namespace wex

using namespace wex;

wex_Port* wex_CreatePort(wex_Server* server, const char* pinfo, wex_TransportInfo tinfo,
                         wex_Passport* passport, wex_Error* err) {
  if (!pinfo) return Raise(err, kBadParam, bad_param_minor::kProtocolInfo);
  if (!tinfo || !tinfo[0]) return Raise(err, kBadParam, bad_param_minor::kTransportInfo);
  OwnedCreator creator = _wex_GetTransportCreator(tinfo, err);
  if (!creator) return nullptr;
  const wex_Protocol* protocol = _wex_GetProtocolFromInfo(pinfo);
  if (!protocol) return Raise(err, kInvObjref, inv_objref_minor::kUnknownProtocol);
  if (!CanCarry(*creator, *protocol)) return Raise(err, kBadParam, bad_param_minor::kTransportInfo);
  const int32_t descriptors = creator->tcr_dfd(creator.get(), true);

  const Lock lock(wex_cmu);
  if (!MakeRoomForDescriptors(descriptors, err)) {
    // False without an error means that the budget has no room, which becomes kNoResources below.
    if (Failed(err)) return nullptr;
    wex_DebugPrintf("%s %s %s because over FD budget\n", "wex_CreatePort:  can't create port", pinfo,
                    tinfo[0]);
    return Raise(err, kNoResources, no_resources_minor::kDescriptorBudget);
  }
  const ServerMutexLock entered(server);
  // Declared after both locks, so a port that fails to open is destroyed while wex_cmu and the
  // server's mutex are still held.
  Owned<Port> port = New<Port>(err, *server, *protocol, std::move(creator), _wex_IsLocalTransportInfo(tinfo));
  return port && port->Open(pinfo, passport, err) ? port.release() : nullptr;
}

void wex_ClosePort(wex_Port* port) {
  const ServerLock lock(port->server);
  _wex_ClosePort(*port);
}

wex_Boolean wex_DoneWithPort(wex_Port* port, wex_Error* err) {
  const ServerLock lock(port->server);
  // Traced first, since GiveUp may free the port.
  WEX_TRACE(kTraceConnection, "wex_DoneWithPort(%p, server=%p)\n", port, port->server);
  Port::Of(*port).GiveUp();
  return Succeed(err);
}
