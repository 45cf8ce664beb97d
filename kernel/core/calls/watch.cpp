#include "core/calls/watch.h"

#include <algorithm>

#include "core/calls/call.h"
#include "platform/clock.h"
#include "runtime/fine_time.h"
#include "runtime/main_loop.h"

namespace wex {
namespace {

// How long a connection must go without a new call before its watcher takes the wait. A call that finds the
// watcher there gets its reply through two threads, which calls in quick succession should not pay for.
// While they keep coming, each rest is twice the last, up to the longest, so that a busy connection seldom
// wakes its watcher; a close ends the rest at once.
constexpr wex_FineTime kWatcherRest = {0, 2};
constexpr wex_FineTime kLongestWatcherRest = {0, 32};

// Reads and drops a message that nobody expects; closes the connection when the stream has ended or failed.
void _wex_ReadExtraMessage(Connection& connection, wex_Call& dummy) {
  LocalError err;
  Header header;
  {
    const ServerUnlock unlock(connection.server);
    header = ReadHeader(dummy, &err);
    if (header.result == wex_header_ok) connection.protocol->pr_discard_input(&dummy, &err);
  }
  const char* server_id = connection.server->id.get();
  if (Failed(&err)) {
    WEX_TRACE(kTraceConnection, "Closing connection %p to <%s>, due to error %s (raised at %s:%d).\n",
              &connection, server_id, ErrorName(&err), err.file, err.line);
    _wex_CloseIoingConnection(&connection, true, wex_close_error);
  } else if (header.result == wex_header_eof) {
    WEX_TRACE(kTraceConnection, "Server closed connection %p to <%s>.\n", &connection, server_id);
    _wex_CloseIoingConnection(&connection, false, header.reason);
  }
}

// Sees to the input of an idle connection, whose wait is free or the dummy call's.
void ReadWithDummyCall(Connection& connection, wex_Call& dummy) {
  LocalError err;
  _wex_InitCall(dummy, &connection, connection.server, false);
  connection.Seize(dummy, Connection::Wants::kCallLock, &err);
  if (!connection.waiter()) connection.wex_TakeConnWait(dummy);
  if (connection.protocol->pr_init_call(&dummy, &err)) {
    _wex_ReadExtraMessage(connection, dummy);
    GiveUpLocks(dummy, connection, &err);
    FreeProtocolState(dummy, connection, &err);
  } else {
    connection.Close(wex_close_error);  // the input would stay there for ever
    connection.Release(dummy, &err);
  }
}

// Nothing is using the connection, nor waiting on it.
bool Quiet(const Connection& connection) { return connection.idle() && !connection.waiter(); }

// Without threads: through the main loop.

bool NeedsHandler(const Connection& connection) {
  return !connection.incoming() && !_wex_CanCondition() && Quiet(connection);
}

void ReadOnce(Connection& connection) {
  wex_Call dummy;
  WEX_TRACE(kTraceCall,
            "WEX runtime kernel reading unsolicited message from connection %p, with dummy call %p.\n",
            &connection, &dummy);
  ReadWithDummyCall(connection, dummy);
  WEX_TRACE(kTraceCall,
            "WEX runtime kernel done reading unsolicited message from connection %p, with dummy call %p.\n",
            &connection, &dummy);
}

void _wex_ReadUnsolicited(void* rock) {
  auto& connection = *static_cast<Connection*>(rock);
  const ServerLock lock(connection.server);
  const HeldConnection held(connection);
  connection.ClearInputHandler();
  if (!NeedsHandler(connection)) return;  // whoever is using it sets the handler again
  ReadOnce(connection);
  LocalError ignored;
  SettleAfterUse(connection, &ignored);
}

// With threads: in a thread of the runtime's for each connection.

class Watcher {
 public:
  explicit Watcher(Connection& connection) : connection_(connection) {}

  const wex_Call* dummy() const { return &dummy_; }

  void Run(wex_Error* err) {
    if (connection_.closing() || connection_.doomed) return;
    connection_.watcher_rest = ConditionFor("wex_Connection watcher", &connection_);
    while (Ok(err) && AwaitQuiet()) WatchOnce(err);
    WEX_TRACE(kTraceConnection, "%s(%p, tr=%p, %s over %s): done, closing.\n",
              "wex_OutgoingConnectionThreadProc", &connection_, connection_.transport, connection_.pinfo,
              _wex_StringifyTransportInfo(connection_.tinfo).c_str());
  }

 private:
  // Returns when the connection is idle and has had no new call for a rest's length; false if it has closed.
  bool AwaitQuiet() {
    while (!connection_.closed()) {
      if (serial_seen_ != connection_.next_serial) {
        serial_seen_ = connection_.next_serial;
        const wex_FineTime limit = wex_FineTime_Now() + rest_;
        rest_ = std::min(rest_ + rest_, kLongestWatcherRest);
        WaitEntered(connection_.watcher_rest.get(), *connection_.server, &limit);
      } else if (Quiet(connection_)) {
        rest_ = kWatcherRest;
        return true;
      } else {
        connection_.AwaitChange();  // a long call
      }
    }
    return false;
  }

  void WatchOnce(wex_Error* err) {
    connection_.wex_TakeConnWait(dummy_);
    const bool waited = connection_._wex_WaitForInputOnConnection(nullptr, err);
    // If a call has begun meanwhile, the input is for that one to read.
    if (waited && connection_.idle() && !connection_.closing()) ReadWithDummyCall(connection_, dummy_);
    connection_.wex_ReleaseConnWait(dummy_);
    if (err->type == kInterrupted) ReportSignal(err);
    SettleAfterUse(connection_, err);
  }

  void ReportSignal(wex_Error* err) const {
    Forgive(err);
    if (!_wex_SignalCallbackHandler) return;
    WEX_TRACE(kTraceConnection, "(wex_OutgoingConnectionThreadProc):  Calling signal handler callback\n");
    const ServerUnlock unlock(connection_.server);
    _wex_SignalCallbackHandler.Run();
  }

  Connection& connection_;
  wex_Call dummy_ = {};
  uint32_t serial_seen_ = 0;
  wex_FineTime rest_ = kWatcherRest;
};

}  // namespace

void SettleAfterUse(Connection& connection, wex_Error* err) {
  if (connection.doomed && connection.calls() == 0) connection._wex_CloseConnection(wex_close_doomed);
  if (connection.incoming()) return;
  if (_wex_CanCondition()) {
    connection.last_used = platform::SteadyMicroseconds();
    return;
  }
  while (Quiet(connection)) {
    LocalError failure;
    if (connection.SetInputHandler(_wex_ReadUnsolicited, &connection, &failure)) return;
    if (Failed(&failure)) return failure.MergeInto(err);
    ReadOnce(connection);
  }
}

void CatchUpOnInput(Connection& connection) {
  wex_Call dummy;
  ReadWithDummyCall(connection, dummy);
  LocalError ignored;
  SettleAfterUse(connection, &ignored);
}

}  // namespace wex

using namespace wex;

wex_Boolean wex_OutgoingConnectionThreadProc(wex_Connection* connection, wex_Error* err) {
  auto& record = static_cast<Connection&>(*connection);
  const ServerLock lock(record.server);
  if (!_wex_CanCondition() || record.incoming() || !record.lsrCares) {
    return Raise(err, kBadParam, bad_param_minor::kInvalid);
  }
  Succeed(err);
  Watcher watcher(record);
  WEX_TRACE(
      kTraceCall,
      "WEX runtime kernel starting to monitor connection %p for unsolicited messages, with dummy call %p.\n",
      connection, watcher.dummy());
  watcher.Run(err);
  WEX_TRACE(
      kTraceCall,
      "WEX runtime kernel ceasing to monitor connection %p for unsolicited messages, with dummy call %p.\n",
      connection, watcher.dummy());
  record.lsrCares = false;
  record._wex_MaybeFreeConnection();
  return Ok(err);
}
