// The beginning and the end of a lower connection.
#include "transports/w3mux/lower_connection.h"

#include <algorithm>

#include "core/connections/budget.h"
#include "transports/tcp/tcp_transport.h"
#include "transports/w3mux/endpoint.h"
#include "transports/w3mux/session.h"

namespace wex::w3mux {
namespace {

void ParkText(LTt& ltt, Control code, uint32_t session_field, const String& text) {
  ltt_park(ltt, Frame(FrameHeader::ForControl(code, session_field, text.size()), AsBytes(text)));
}

void ltt_send_endpoint(LTt& ltt) {
  const String& id = ltt.local_endpoint->id;
  WEX_TRACE(kTraceW3mux, "WEX(w3mux:ltt_send_endpoint \"%s\"):  <%s>\n", ltt.name(), id.c_str());
  LTtLock lock(ltt);
  ParkText(ltt, Control::kDefineEndpoint, 0, id);
}

bool CreateLocks(LTt& ltt, wex_Error* err) {
  ltt.mutex.reset(wex_CreateMutex("w3mux_LTt", ltt.name()));
  if (!ltt.mutex) return Raise(err, kInternal, internal_minor::kBrokenLocks);
  ltt.writer_left.reset(wex_CreateCondition("w3mux_ltt_x_CV", ltt.name(), err));
  return Ok(err);
}

Failure TraceNotCreated(const LTt& ltt, const wex_Error* err) {
  WEX_TRACE(kTraceW3mux,
            "wex_w3mux(ltt_create):  Error \"%s\" creating ltt for \"%s\", at line %d of \"%s\".\n",
            ErrorName(err), ltt.name(), err->line, Printable(err->file));
  return {};
}

void LeaveRemoteEndpoint(LTt& ltt) {
  Lock lock(GlobalLock());
  Endpoint* remote = std::exchange(ltt.remote_endpoint, nullptr);
  if (!remote) return;
  std::erase(remote->connections, &ltt);
  ReleaseIfUnused(*remote);
}

// Afterwards the reader has the lower transport to itself. Returns how many sessions are open.
uint32_t StopSessions(LTt& ltt) {
  LTtLock lock(ltt);
  ltt.ended = true;
  ltt_break(ltt);
  while (ltt.writer) Await(ltt.writer_left, ltt.mutex.get());
  return std::count_if(ltt.slots.begin(), ltt.slots.end(), [](const auto& slot) { return slot.session; });
}

void CloseLower(LTt& ltt) {
  Lock lock(wex_cmu);
  LocalError outcome;
  int32_t released = 0;
  if (!ltt.lower->tr_class->tc_close(ltt.lower, &released, &outcome)) {
    WEX_TRACE(kTraceW3mux, "wex_w3mux(handleLTt):  Error %s closing lower transport \"%s\"\n",
              ErrorName(&outcome), ltt.name());
  }
  _wex_AddFdsTaken(-released);
  WEX_TRACE(kTraceW3mux, "wex_w3mux(ltt_workproc \"%s\"):  lower transport now closed\n", ltt.name());
}

}  // namespace

void _ltt_unlock(LTt& ltt, Where where) {
  if (TracingAll(kTraceW3mux | kTraceLock)) {
    wex_DebugPrintf("_ltt_unlock:  %p in %s at line %d\n", &ltt, where.file, where.line);
  }
  wex_ReleaseMutex(ltt.mutex.get());
}

LTtRef ltt_create(wex_Transport* lower, String text, Endpoint* local, Endpoint* remote, wex_Error* err) {
  WEX_TRACE(kTraceW3mux, "wex_w3mux(ltt_create):  tinfo=\"%s\"\n", text.c_str());
  LTtRef ltt = MustNewShared<LTt>();
  ltt->text = std::move(text);
  ltt->lower = lower;
  ltt->local_endpoint = local;
  ltt->remote_endpoint = remote;
  ltt->opener = remote != nullptr;
  if (!CreateLocks(*ltt, err)) return TraceNotCreated(*ltt, err);
  if (ltt->opener && local) ltt_send_endpoint(*ltt);
  return ltt;
}

bool ltt_start(const LTtRef& ltt, wex_Error* err) {
  // The lock keeps a reader that ends at once from leaving the endpoint before the connection has joined it.
  Lock lock(GlobalLock());
  if (!ForkWith<ltt_workproc>(ltt, err)) return TraceNotCreated(*ltt, err);
  if (ltt->opener) ltt->remote_endpoint->connections.push_back(ltt.get());
  return true;
}

void ltt_end(LTt& ltt) {
  WEX_TRACE(kTraceW3mux, "wex_w3mux(ltt_workproc \"%s\"):  closing\n", ltt.name());
  LeaveRemoteEndpoint(ltt);
  const uint32_t open = StopSessions(ltt);
  CloseLower(ltt);
  if (open > 0) {
    WEX_TRACE(kTraceW3mux, "wex_w3mux(ltt_workproc \"%s\"):  still %u session%s open\n", ltt.name(), open,
              open == 1 ? "" : "s");
  }
  WEX_TRACE(kTraceW3mux, "wex_w3mux(ltt_workproc \"%s\"):  finishing\n", ltt.name());
}

void ltt_break(LTt& ltt) {
  // This ends a send that is blocked on a peer that does not read, and the reader's wait for input.
  if (const TcpTransport* tcp = AsTcpTransport(ltt.lower)) platform::Shutdown(tcp->socket());
  ltt.broken = true;
  ltt.prequeue = {};
  Notify(ltt.writer_left.get());
  for (const SessionSlot& slot : ltt.slots) {
    if (!slot.session) continue;
    WEX_TRACE(kTraceW3mux, "wex_w3mux(ltt_workproc \"%s\"):  notifying session %u\n", ltt.name(),
              slot.session->id);
    Notify(slot.session->changed.get());
  }
}

std::optional<uint32_t> ltt_intern_atom(LTt& ltt, const String& name, wex_Error* err) {
  Succeed(err);
  if (const auto known = ltt.sent_atoms.find(name); known != ltt.sent_atoms.end()) return known->second;
  const auto index = static_cast<uint32_t>(ltt.sent_atoms.size());
  if (index == kAtoms) {
    Raise(err, kNoResources, no_resources_minor::kMuxAtoms);
    return std::nullopt;
  }
  WEX_TRACE(kTraceW3mux, "wex_w3mux(ltt_intern_atom):  LTt \"%s\" interning \"%s\" as %u\n", ltt.name(),
            name.c_str(), kFirstAtom + index);
  ParkText(ltt, Control::kInternAtom, index, name);
  return ltt.sent_atoms[name] = kFirstAtom + index;
}

}  // namespace wex::w3mux
