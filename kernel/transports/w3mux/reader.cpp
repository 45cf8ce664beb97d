// The reader thread of a lower connection, which hands each frame to the session or the mooring that it is
// for.
#include "transports/w3mux/channel_mooring.h"
#include "transports/w3mux/control.h"
#include "transports/w3mux/endpoint.h"
#include "transports/w3mux/session.h"

namespace wex::w3mux {
namespace {

template <class Table, class Key>
Mm* Find(const Table& table, Key key) {
  const auto found = table.find(key);
  return found == table.end() ? nullptr : found->second;
}

// Each step returns false when the connection is over. A payload is read with no lock held, so its receiver
// is looked up twice: to see whether the payload is worth keeping, and to deliver it.
class Reader {
 public:
  // `control_` is given a reference to `input_`, so `input_` has to stay declared before it.
  explicit Reader(LTt& ltt) : ltt_(ltt), input_(ltt), control_(ltt, input_) {}

  bool ReadFrame() {
    const std::optional<FrameHeader> header = input_.ReadHeader();
    if (!header) return false;
    ltt_dump_header(*header);
    // The length is checked before any payload is read or skipped, so the steps below only see
    // frames of at most kFieldMax bytes.
    if (header->length() > kFieldMax) return GiveUp("frame too long");
    if (header->is_control()) return control_.ltt_handle_control_message(*header);
    // The field of a kSyn frame is taken as a channel, since its session does not exist here yet.
    // Other data frames are matched by session id alone.
    return header->Has(kSyn) ? ReadRequest(*header) : ReadData(*header);
  }

 private:
  bool ReadRequest(FrameHeader header) {
    if (!ServesChannel(header.field())) {
      WEX_TRACE(
          kTraceW3mux,
          "wex_w3mux(ltt_workproc):  chunk for unknown channel %u received over \"%s\" and discarded.\n",
          header.field(), ltt_.name());
      // The payload must still be taken off the stream, or the next ReadHeader would start in the
      // middle of it.
      return input_.SkipPayload(header);
    }
    Owned<Chunk> chunk = input_.ReadPayload(header);
    if (!chunk) return false;
    // Held from the second lookup until the request is queued, so that the mooring cannot be freed
    // in between. One that closed while the payload was read gives null, and the chunk is dropped
    // without ending the connection.
    Lock lock(GlobalLock());
    Mm* mm = MooringOf(header.field());
    return !mm || QueueRequest(*mm, ltt_, std::move(chunk)) || GiveUp("no room for a connection request");
  }

  bool ReadData(FrameHeader header) {
    if (!KnowsSession(header.session())) {
      WEX_TRACE(
          kTraceW3mux,
          "wex_w3mux(ltt_workproc):  chunk for unknown session %u received over \"%s\" and discarded.\n",
          header.session(), ltt_.name());
      return input_.SkipPayload(header);
    }
    Owned<Chunk> chunk = input_.ReadPayload(header);
    return chunk && (Deliver(std::move(chunk)) || GiveUp("credit overrun"));
  }

  bool Deliver(Owned<Chunk> chunk) {
    LTtLock lock(ltt_);
    const SessionSlot& slot = ltt_.slots[chunk->header.session()];
    // An id can have a session that is still open here and newer requests queued behind it. Data
    // then belongs to the newest request, so it is looked at before the session.
    if (slot.newest) return slot.newest->inbox.Add(std::move(chunk));
    // The receiver went away while the payload was read. That is no error, and the chunk is freed
    // on return.
    if (!slot.session) return true;
    Notify(slot.session->changed.get());
    return slot.session->inbox.Add(std::move(chunk));
  }

  bool KnowsSession(uint32_t id) {
    LTtLock lock(ltt_);
    return ltt_.slots[id].newest || ltt_.slots[id].session;
  }

  bool ServesChannel(uint32_t channel) const {
    Lock lock(GlobalLock());
    return MooringOf(channel) != nullptr;
  }

  // Under the global lock.
  Mm* MooringOf(uint32_t channel) const {
    const Endpoint* local = ltt_.local_endpoint;
    if (!local) return nullptr;
    // Channels from kFirstAtom up to, but not including, kFirstAtom + kAtoms stand for names and
    // are looked up by the name. The rest are plain numbers. An atom without a name finds no
    // mooring.
    if (channel < kFirstAtom || channel >= kFirstAtom + kAtoms) return Find(local->channels, channel);
    const char* name = control_.AtomName(channel);
    return name ? Find(local->named_channels, std::string_view(name)) : nullptr;
  }

  bool GiveUp(const char* reason) const {
    WEX_TRACE(kTraceW3mux, "wex_w3mux(ltt_workproc \"%s\"):  %s\n", ltt_.name(), reason);
    return false;
  }

  LTt& ltt_;
  LowerInput input_;
  ControlHandler control_;
};

}  // namespace

void ltt_workproc(const LTtRef& ltt) {
  WEX_TRACE(kTraceW3mux,
            "WEX(w3mux:ltt_workproc):  starting worker thread for LTt <%s>; my_endpoint = <%s>\n",
            ltt->name(), ltt->local_endpoint ? ltt->local_endpoint->id.c_str() : "");
  // All the work is in the condition. The Reader is destroyed when the loop ends, before ltt_end
  // runs.
  for (Reader reader(*ltt); reader.ReadFrame();) {
  }
  ltt_end(*ltt);
}

}  // namespace wex::w3mux
