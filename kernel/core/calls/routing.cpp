#include "core/calls/routing.h"

#include <cstring>

#include "core/calls/shaping.h"
#include "core/calls/watch.h"
#include "core/connections/budget.h"
#include "core/connections/port_record.h"
#include "runtime/lock.h"

namespace wex {
namespace {

// How to open a connection. It borrows from its source, and so is good only until the mutexes are let go.
struct Route {
  const char* pinfo;
  const wex_Protocol* protocol;
  wex_TransportInfo tinfo;
  wex_TransportCreator* creator;
};

bool FindRoute(const wex_Server& server, Route& route, wex_Error* err) {
  if (server.is_true) {
    if (!server.local_port) return Raise(err, kBadParam, bad_param_minor::kTransportInfo);
    const Port& port = Port::Of(*server.local_port);
    route = {port.pinfo.get(), port.protocol, port.tinfo.get(), port.creator()};
  } else {
    const Contact& contact = server.contact;
    if (!contact.creator) return Raise(err, kInvObjref, inv_objref_minor::kServerClosed);
    route = {contact.pinfo.get(), contact.protocol, contact.tinfo.get(), contact.creator.get()};
  }
  return true;
}

bool Suits(const Route& route, const wex_Call& call, wex_Error* err) {
  if (call.ca_serializer && route.protocol->pr_concurrent_requests) {
    return Raise(err, kInvObjref, inv_objref_minor::kConcurrentProtocol);
  }
  if (call.ca_serializer && !route.creator->tcr_reliable) {
    return Raise(err, kBadParam, bad_param_minor::kSerializerUnreliable);
  }
  if (!CanCarry(*route.creator, *route.protocol))
    return Raise(err, kBadParam, bad_param_minor::kTransportInfo);
  return true;
}

bool Occupied(const Connection& connection, const wex_Call& call) {
  return connection.busy() || (connection.pipeline && connection.pipeline != call.ca_pipeline);
}

[[gnu::always_inline]] inline bool Usable(const Connection& connection, const wex_Call& call) {
  if (Occupied(connection, call) || connection.serializer || connection.doomed || connection.closing()) {
    return false;
  }
  return !call.ca_serializer ||
         (!connection.protocol->pr_concurrent_requests && connection.transport->tr_class->tc_reliable);
}

// An open connection of the call's server that it can use, and that `leads_there`.
template <class Predicate>
Connection* FindUsable(const wex_Call& call, Predicate leads_there) {
  const ConnectionList& connections = call.ca_server->connections;
  Connection* connection = connections.first();
  while (connection) {
    if (!Usable(*connection, call) || !leads_there(*connection)) {
      connection = ConnectionList::After(*connection);
      continue;
    }
    if (!MayHaveUnreadInput(*connection)) return connection;
    const HeldConnection held(*connection);
    CatchUpOnInput(*connection);
    if (Usable(*connection, call)) return connection;
    connection = connections.first();  // the list may have changed meanwhile
  }
  return nullptr;
}

// Turns a creator's failure into what a caller is to hear.
void ExplainConnectFailure(wex_Error* err) {
  switch (err->type) {
    case wex_ET_success: Raise(err, kInternal, internal_minor::kNoTransport); break;
    case kCommFailure: Raise(err, kInvObjref, inv_objref_minor::kConnectFailed); break;
    case kNoMemory:
    case kImpLimit:
    case kInternal:
    case kBrokenLocks:
    case kInterrupted:
    case kBadParam:
    case kNoResources:
    case kGssSecurity:
    case kNoPermission: break;
    default:
      // A filter's handshake can fail in any way that its peer chooses, so this is no broken invariant.
      WEX_TRACE(kTraceConnection,
                "WEX: (call:OpenConn)  Unexpected error <%s> returned from tcr_createTransport\n",
                ErrorName(err));
      Forgive(err);
      Raise(err, kInternal, internal_minor::kUnhandled);
  }
}

// Called holding wex_cmu alone. False when it did not get as far as trying.
bool Connect(wex_TransportCreator& creator, wex_Passport* passport, wex_Transport** transport,
             wex_Error* err) {
  const int32_t expected = creator.tcr_dfd(&creator, false);
  if (!MakeRoomForDescriptors(expected, err)) {
    if (Failed(err)) return false;
    WEX_TRACE(kTraceCall, "call:OpenConn: FD budget exhausted.\n");
    return Raise(err, kNoResources, no_resources_minor::kDescriptorBudget);
  }
  int32_t taken = 0;
  _wex_AddFdsTaken(expected);
  {
    const Unlock unlock(wex_cmu);
    *transport = creator.tcr_createTransport(&creator, true, &taken, passport, err);
  }
  _wex_AddFdsTaken(taken - expected);
  if (!*transport) ExplainConnectFailure(err);
  return true;
}

Connection* OpenConn(const Route& route, wex_Server& server, wex_Passport* passport, wex_Error* err) {
  const String pinfo = route.pinfo;
  OwnedTinfo tinfo = _wex_CopyTransportInfo(route.tinfo, err);
  if (!tinfo) return nullptr;

  wex_Transport* transport = nullptr;
  bool tried = false;
  _wex_DHoldsTCR(route.creator, 1);
  ++server.holds;
  {
    const Unlock unlock(server.mutex.get());
    tried = Connect(*route.creator, passport, &transport, err);
  }
  --server.holds;
  _wex_DHoldsTCR(route.creator, -1);

  if (!transport) {
    if (tried && !server.is_true && _wex_CompareTransportInfo(server.contact.tinfo.get(), tinfo.get())) {
      server.contact_failed = true;
    }
    return nullptr;
  }
  return Connection::_wex_CreateConnection({.server = &server,
                                            .protocol = route.protocol,
                                            .pinfo = pinfo.c_str(),
                                            .transport = transport,
                                            .tinfo = std::move(tinfo)},
                                           err);
}

// Binds a serializer that has no connection to the one that its call has taken.
void Bind(wex_Serializer& serializer, const wex_Call& call, Connection& connection) {
  if (call.ca_connection) {
    WEX_TRACE(kTraceConnection, "wex_GetReply(%p): associating serializer %p and connection %p.\n", &call,
              &serializer, &connection);
  } else {
    WEX_TRACE(kTraceConnection, "wex_StartCall: associating serializer %pand connection %p.\n", &serializer,
              &connection);
  }
  serializer.connection = &connection;
  connection.serializer = &serializer;
}

// The connection is not occupied, so this neither waits nor fails.
[[gnu::always_inline]] inline Seized Take(wex_Call& call, Connection& connection, bool opened,
                                          wex_Error* err) {
  connection.Seize(call, Connection::Wants::kCallLock, err);
  if (wex_Serializer* serializer = call.ca_serializer; serializer && !serializer->connection) {
    Bind(*serializer, call, connection);
  }
  return {&connection, opened};
}

Seized OpenAndTake(wex_Call& call, const Route& route, wex_Error* err) {
  if (!Suits(route, call, err)) return {};
  wex_Serializer* serializer = call.ca_serializer;
  if (serializer) serializer->connecting = true;
  Connection* connection = OpenConn(route, *call.ca_server, call.ca_caller, err);
  if (serializer) {
    serializer->connecting = false;
    Notify(serializer->connected.get());
  }
  return connection ? Take(call, *connection, true, err) : Seized{};
}

bool AwaitSerializer(const wex_Call& call, wex_Error* err) {
  wex_Serializer& serializer = *call.ca_serializer;
  while (serializer.connection ? Occupied(*serializer.connection, call) : serializer.connecting) {
    if (!_wex_CanCondition()) return Raise(err, kBadParam, bad_param_minor::kSerializerBusy);
    if (Connection* connection = serializer.connection) {
      const HeldConnection held(*connection);
      connection->AwaitChange();
    } else {
      if (!serializer.connected) serializer.connected = ConditionFor("wex_Serializer", &serializer);
      WaitEntered(serializer.connected.get(), *serializer.server, nullptr);
    }
    if (!serializer.live || (call.ca_pipeline && !call.ca_pipeline->live)) {
      return Raise(err, kBadParam, bad_param_minor::kInvalid);
    }
  }
  return true;
}

// Parts a serializer from a connection that takes no more calls. If a request on that went unanswered, nobody
// knows whether it ran, and the order cannot be kept.
bool DropSpentConnection(wex_Serializer& serializer, wex_Error* err) {
  const Connection* connection = serializer.connection;
  if (!connection || (!connection->closing() && !connection->doomed)) return true;
  WEX_TRACE(kTraceConnection, "wex_StartCall: dissociating serializer %p and connection %p.\n", &serializer,
            connection);
  if (connection->request_outstanding) {
    WEX_TRACE(kTraceCall,
              "wex_StartCall(serializer %p, connection %p) is barrier because conn. closed or closing.\n",
              &serializer, connection);
    Raise(err, kBarrier);
  }
  Unbind(serializer);
  return Ok(err);
}

}  // namespace

Seized SeizeConnection(wex_Call& call, wex_Error* err) {
  if (wex_Serializer* serializer = call.ca_serializer) {
    if (Connection* bound = serializer->connection; bound && MayHaveUnreadInput(*bound)) {
      const HeldConnection held(*bound);
      CatchUpOnInput(*bound);
    }
    if (!AwaitSerializer(call, err) || !DropSpentConnection(*serializer, err)) return {};
    if (serializer->connection) return Take(call, *serializer->connection, false, err);
  }
  const auto any = [](const Connection& /*connection*/) { return true; };
  if (Connection* connection = FindUsable(call, any)) return Take(call, *connection, false, err);
  Route route = {};
  return FindRoute(*call.ca_server, route, err) ? OpenAndTake(call, route, err) : Seized{};
}

Seized SeizeConnectionTo(wex_Call& call, const char* pinfo, wex_TransportInfo tinfo, wex_Error* err) {
  OwnedCreator creator;
  const wex_Protocol* protocol = nullptr;
  {
    const ServerUnlock unlock(call.ca_server);  // making either may take other mutexes, or look up a host
    creator = _wex_GetTransportCreator(tinfo, err);
    if (creator) protocol = _wex_GetProtocolFromInfo(pinfo);
  }
  if (!creator) return {};
  if (!protocol) return Raise(err, kInvObjref, inv_objref_minor::kProtocolInfo);

  if (wex_Serializer* serializer = call.ca_serializer) {
    if (!AwaitSerializer(call, err)) return {};
    WEX_TRACE(kTraceConnection, "wex_GetReply(%p): dissociating serializer %p and connection %p.\n", &call,
              serializer, serializer->connection);
    Unbind(*serializer);
  }
  const auto leads_there = [&](const Connection& connection) {
    return std::strcmp(connection.pinfo, pinfo) == 0 && _wex_CompareTransportInfo(connection.tinfo, tinfo);
  };
  if (Connection* connection = FindUsable(call, leads_there)) return Take(call, *connection, false, err);
  return OpenAndTake(call, {pinfo, protocol, tinfo, creator.get()}, err);
}

}  // namespace wex
