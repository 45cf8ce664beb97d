#include "transports/w3mux/control.h"

#include "transports/w3mux/endpoint.h"
#include "transports/w3mux/session.h"

namespace wex::w3mux {

bool ControlHandler::ltt_handle_control_message(FrameHeader header) {
  switch (header.code()) {
    case Control::kInternAtom: return InternAtom(header);
    case Control::kDefineEndpoint: return DefineEndpoint(header);
    case Control::kSetMss: SetMss(header); break;
    case Control::kAddCredit: AddCredit(header); break;
    case Control::kSetDefaultCredit: SetDefaultCredit(header); break;
    case Control::kNoOp:
      WEX_TRACE(kTraceW3mux, "wex_w3mux(ltt_handle_control_message \"%s\":  NoOp received\n", ltt_.name());
      break;
    default:
      WEX_TRACE(kTraceW3mux,
                "wex_w3mux(ltt_handle_control_message \"%s\":  Unknown control msg %u received and ignored\n",
                ltt_.name(), static_cast<uint32_t>(header.code()));
  }
  return input_.SkipPayload(header);
}

const char* ControlHandler::AtomName(uint32_t atom) const {
  const Owned<Chunk>& name = atoms_[atom - kFirstAtom];
  return name ? name->text() : nullptr;
}

bool ControlHandler::InternAtom(FrameHeader header) {
  Owned<Chunk> name = input_.ReadPayload(header);
  if (!name) return false;
  const uint32_t atom = kFirstAtom + header.session();
  if (const char* former = AtomName(atom)) {
    WEX_TRACE(
        kTraceW3mux,
        "wex_w3mux(ltt_handle_control_message \"%s\"):  redefining atom %u, formerly \"%s\", to \"%s\"\n",
        ltt_.name(), atom, former, name->text());
  } else {
    WEX_TRACE(kTraceW3mux, "wex_w3mux(ltt_handle_control_message \"%s\"):  atom %u as \"%s\"\n", ltt_.name(),
              atom, name->text());
  }
  atoms_[header.session()] = std::move(name);
  return true;
}

bool ControlHandler::DefineEndpoint(FrameHeader header) {
  if (std::exchange(peer_named_, true)) return input_.SkipPayload(header);
  const Owned<Chunk> id = input_.ReadPayload(header);
  if (!id) return false;
  WEX_TRACE(kTraceW3mux, "wex_w3mux(ltt_handle_control_message \"%s\"):  DefineEndpoint <%s>\n", ltt_.name(),
            id->text());

  Lock lock(GlobalLock());
  LocalError outcome;
  ltt_.remote_endpoint = endpoint_get(id->text(), Locality::kRemote, &outcome);
  if (ltt_.remote_endpoint) {
    ltt_.remote_endpoint->connections.push_back(&ltt_);
  } else {
    WEX_TRACE(
        kTraceW3mux,
        "WEX(w3mux:ltt_handle_control_message \"%s\"):  DefineEndpoint -- can't get endpoint, error %s\n",
        ltt_.name(), ErrorName(&outcome));
  }
  return true;
}

void ControlHandler::SetMss(FrameHeader header) {
  if (header.session() == 0) {
    WEX_TRACE(kTraceW3mux, "wex_w3mux(ltt_handle_control_message \"%s\"):  SetMSS to %u\n", ltt_.name(),
              header.field());
  } else {
    WEX_TRACE(kTraceW3mux,
              "wex_w3mux(ltt_handle_control_message \"%s\"):  SetMSS control message received with non-zero "
              "session ID %u\n",
              ltt_.name(), header.session());
  }
  LTtLock lock(ltt_);
  ltt_.max_chunk = header.field();
}

void ControlHandler::SetDefaultCredit(FrameHeader header) {
  if (header.session() == 0) {
    WEX_TRACE(kTraceW3mux, "wex_w3mux(ltt_handle_control_message \"%s\"):  SetDefaultCredit to %u\n",
              ltt_.name(), header.field());
  } else {
    WEX_TRACE(
        kTraceW3mux,
        "wex_w3mux(ltt_handle_control_message \"%s\"):  SetDefaultCredit received with non-zero session ID "
        "%u\n",
        ltt_.name(), header.session());
  }
  LTtLock lock(ltt_);
  ltt_.default_credit = header.field();
}

void ControlHandler::AddCredit(FrameHeader header) {
  LTtLock lock(ltt_);
  Mt* mt = ltt_find_session(ltt_, header.session());
  if (!mt) {
    WEX_TRACE(kTraceW3mux,
              "wex_w3mux(ltt_handle_control_message \"%s\"):  AddCredit received for non-existent session %u "
              "(credit of %u bytes)\n",
              ltt_.name(), header.session(), header.field());
    return;
  }
  WEX_TRACE(kTraceW3mux,
            "wex_w3mux(ltt_handle_control_message \"%s\"):  AddCredit for session %u of %u bytes\n",
            ltt_.name(), mt->id, header.field());
  mt->credit.Grant(header.field());
  Notify(mt->changed.get());
}

}  // namespace wex::w3mux
