// The life of a connection: made over a transport, closed, and freed once nothing refers to it.

#include "core/calls/batcher.h"
#include "core/connections/budget.h"
#include "core/connections/connection_record.h"
#include "core/connections/port_record.h"
#include "runtime/text.h"
#include "runtime/trace.h"

namespace wex {

constinit IntrusiveList<Connection, WhileIdle> idle_connections;
constinit int32_t open_connections = 0;

namespace {

template <class Visitor>
void ForEachOpenConnection(const wex_Server& server, Visitor visit) {
  auto visit_all = [&](const ConnectionList& list) {
    for (Connection& connection : list) visit(connection);
  };
  if (server.local_port) visit_all(Port::Of(*server.local_port).connections);
  for (wex_Port& port : server.ports) visit_all(Port::Of(port).connections);
  // A connection outlasts the port that accepted it.
  for (wex_Port& port : server.closed_ports) visit_all(Port::Of(port).connections);
  visit_all(server.connections);
}

void TraceFreeing(const Connection& connection) {
  const wex_Server* server = connection.server;
  const ServerCensus census = CensusOf(*server);
  wex_DebugPrintf(
      "connect: freeing wex_Connection %p %s %p=%s;\n\tserver's ports=%s %s %s, conns:=%s %s, objs=%d, "
      "LSSes=%d.\n",
      &connection, connection.incoming() ? "into" : "to", server, server->id.get(), census.ports,
      census.local_port, census.closed_ports, census.connections, census.closed_connections, census.objects,
      census.language_data);
}

}  // namespace

void WaitEntered(wex_Condition* condition, wex_Server& server, const wex_FineTime* limit, Where where) {
  LocalError err;
  Wait(condition, server.mutex.get(), wex_cmu, limit, &err, where);
  err.MustBeOk(where);
}

OwnedCondition ConditionFor(const char* kind, const void* record) {
  if (!_wex_CanCondition()) return nullptr;
  LocalError err;
  OwnedCondition condition(_wex_CreateCondition(kind, Format("%p", record).c_str(), &err));
  err.MustBeOk();
  return condition;
}

// A transport that reports a failure as it closes is gone all the same, and its peer may be the cause.
void DiscardTransport(wex_Transport* transport) {
  LocalError ignored;
  int32_t released = 0;
  transport->tr_class->tc_close(transport, &released, &ignored);
  _wex_AddFdsTaken(-released);
}

Connection::Connection(Parts parts)
    : wex_Connection{.protocol = parts.protocol,
                     .transport = parts.transport,
                     .server = parts.server,
                     .port = parts.port,
                     .peer_info = parts.peer_info ? parts.peer_info.get()
                                  : parts.port    ? ""
                                                  : nullptr,
                     .tinfo = parts.tinfo.get(),
                     .bare_records = HasBareRecords(*parts.protocol)},
      tinfo_(std::move(parts.tinfo)),
      peer_info_(std::move(parts.peer_info)),
      passport_(std::move(parts.passport)) {}

// The protocol's data stays until now because calls that the close overtook still use it.
Connection::~Connection() {
  if (has_protocol_data_) protocol->pr_free_data_block(protocol_data);
  if (push_alarm) wex_DestroyAlarm(push_alarm);
}

Connection* Connection::_wex_CreateConnection(Parts parts, wex_Error* err) {
  wex_Transport* transport = parts.transport;
  const char* pinfo = parts.pinfo;
  Owned<Connection> connection = New<Connection>(err, std::move(parts));
  if (connection && connection->Open(pinfo, err)) return connection.release();
  DiscardTransport(transport);
  return nullptr;
}

bool Connection::Open(const char* pinfo_text, wex_Error* err) {
  pinfo_ = CopyString(pinfo_text, err);
  if (!pinfo_) return false;
  pinfo = pinfo_.get();
  protocol_data = protocol->pr_create_data_block(pinfo, err);
  if (Failed(err)) return false;
  has_protocol_data_ = true;
  if (incoming()) {
    identity_ = {.type = &wex_ConnectionIdentity_s, .data = const_cast<char*>(peer_info)};
    if (!wex_AddIdentity(passport_.get(), &identity_, err)) return false;
  }
  condition_ = ConditionFor(server->id.get(), this);
  OwnerList().PushFront(*this);
  ++open_connections;
  LocksChanged();
  WEX_TRACE(kTraceConnection, "_wex_CreateConnection:  %p; CV %p, transport %p\n", this, condition_.get(),
            transport);
  return true;
}

ConnectionList& Connection::OwnerList() const {
  if (!incoming()) return closed_ ? server->closed_connections : server->connections;
  return closed_ ? Port::Of(*port).closed_connections : Port::Of(*port).connections;
}

void Connection::TraceClose(wex_CloseReason reason, bool contact_failed) const {
  wex_DebugPrintf(
      "_wex_CloseIoingConnection:  %s conn %p trans %p via %s %s%s to %s; cfails=%d; waiting=%d; reason=%d; "
      "closing was %d.\n",
      incoming() ? "incoming" : "outgoing", this, transport, pinfo, incoming() ? "from " : "",
      incoming() ? peer_info : _wex_StringifyTransportInfo(tinfo).c_str(), server->id.get(), contact_failed,
      waiter_ != nullptr, reason, close_asked_);
}

void Connection::Close(wex_CloseReason reason, bool contact_failed) {
  if (contact_failed) server->contact_failed = true;
  if (closed_) return;
  if (Tracing(kTraceConnection)) TraceClose(reason, contact_failed);
  if (protocol->pr_close_connection) {
    LocalError ignored;
    protocol->pr_close_connection(protocol_data, reason, &ignored);
  }
  if (!waiter_) return FinishClose();
  close_asked_ = true;
  WakeWaiter();
}

void Connection::FinishClose() {
  OwnerList().Remove(*this);
  closed_ = true;
  OwnerList().PushFront(*this);
  --open_connections;
  QueueLastHandlerCall();
  DiscardTransport(std::exchange(transport, nullptr));
  passport_.reset();
  spare_passport_.reset();
  LocksChanged();
  Notify(watcher_rest.get());
  NoteBudgetEased();
}

void Connection::_wex_CloseConnection(wex_CloseReason reason) {
  if (closed_) return;
  LocalError ignored;
  if (!EnterConnIO(&ignored)) {
    close_asked_ = true;  // the holder is further down this thread's stack, and will see to it
    return;
  }
  push_pending_ = true;
  _wex_FinishConnPush(&ignored);
  Close(reason);
  PushAndReleaseConnIO(&ignored);
}

void Connection::RemoveCall() {
  if (--calls_ > 0 || !pipeline) return;
  pipeline = nullptr;
  NoteChange();
}

// Whoever has one of the locks also has a call counted or a hold.
void Connection::_wex_MaybeFreeConnection() {
  if (!closed_ || lsrCares || calls_ > 0 || holds_ > 0 || serializer) return;
  OwnerList().Remove(*this);
  if (Tracing(kTraceConnection)) TraceFreeing(*this);
  wex_Port* accepted_on = port;
  Delete(this);
  if (accepted_on) Port::Of(*accepted_on)._wex_MaybeFreePort();
}

void _wex_CloseIoingConnection(wex_Connection* connection, bool contact_failed, wex_CloseReason reason) {
  auto& record = static_cast<Connection&>(*connection);
  WEX_ASSERT(record.io_held(), "bad call on _wex_CloseIoingConnection");
  record.Close(reason, contact_failed);
}

void _wex_EnterAndCloseConnection(wex_Connection* connection, bool contact_failed, wex_CloseReason reason) {
  const ServerLock lock(connection->server);
  _wex_CloseIoingConnection(connection, contact_failed, reason);
}

void _wex_CloseIdleConnections(wex_Server& server) {
  ForEachOpenConnection(server, [&](Connection& connection) {
    if (connection.calls() > 0 && !server.closing) return;
    if (connection.io_held()) {
      connection.doomed = true;  // whoever is using it closes it afterwards
      return;
    }
    if (connection.unpushed) return CloseAfterPush(connection);  // a push may block, so not here
    connection.Close(wex_close_done);
    // An incoming one could take its port along, and with that the list that is being walked.
    if (!connection.incoming()) connection._wex_MaybeFreeConnection();
  });
}

}  // namespace wex

using namespace wex;

wex_Boolean wex_DoneServingConnection(wex_Connection* connection, wex_Error* err) {
  auto& record = static_cast<Connection&>(*connection);
  const ServerLock lock(record.server);
  if (!record.incoming() || !record.lsrCares) {
    WEX_TRACE(kTraceConnection,
              "wex_DoneServingConnection, returning error because: incoming = %s, lsrCares = %s)\n",
              record.incoming() ? "True" : "False", record.lsrCares ? "True" : "False");
    return Raise(err, kBadParam, bad_param_minor::kInvalid);
  }
  WEX_TRACE(kTraceConnection, "wex_DoneServingConnection(%p, tr=%p, %s from %s)\n", connection,
            record.transport, record.pinfo, record.peer_info);
  const HeldConnection held(record);
  record.lsrCares = false;
  record.ClearInputHandler();
  record._wex_CloseConnection(wex_close_done);
  return Succeed(err);
}

wex_Server* wex_ServerOfConnection(const wex_Connection* connection) { return connection->server; }

wex_Boolean wex_ThreadPerRequest(const wex_Connection* connection) {
  return connection->protocol->pr_concurrent_requests;
}

wex_Boolean wex_IsInmemConnection(const wex_Connection* connection) {
  const std::string_view name = connection->incoming() ? connection->peer_info : connection->tinfo[0];
  return name.starts_with("inmem");
}

wex_Boolean wex_ConnectionServingP(const wex_Connection* connection) {
  return static_cast<const Connection*>(connection)->calls() > 0;
}

uint32_t wex_NumIoingConnsOfServer(const wex_Server* server) {
  uint32_t count = 0;
  ForEachOpenConnection(*server,
                        [&](const Connection& connection) { count += connection.io_held() ? 1 : 0; });
  return count;
}
