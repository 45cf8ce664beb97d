/*
 * Connects a client and a server in the same process through a link that both ends share under
 * wex_trmu. The sender fills a block, and ending the message moves that block into the other end's
 * inbox and rings its bell; the reader uses it as its input buffer and then returns it to the
 * link's spares. A client that ends a message also runs the handler that the server has
 * registered. An end has one message open at a time, and once one end closes, the other can still
 * read what is queued before it sees the end of the stream.
 */
#include "transports/inmem/inmem_transport.h"

#include <wex/main_loop.h>

#include "core/connections/handler_runs.h"
#include "runtime/trace.h"
#include "transports/stock_slots.h"

namespace wex {
namespace {

// Applies to new blocks only: a spare one keeps the capacity it has grown to. The first growth
// takes a block of 4096 bytes to 8192 or more.
constexpr uint32_t kFirstBlockSize = 4096;

struct InmemTransport : MemoryTransport {
  InmemTransport(const wex_TransportClass& kind, SharedLink shared, InmemSide end)
      : MemoryTransport(kind), link(std::move(shared)), side(end) {}

  bool client() const { return side == InmemSide::kClient; }

  // Holding wex_trmu.
  Inbox& own() const { return link->InboxOf(side); }
  Inbox& peer() const { return link->InboxOpposite(side); }
  // The closed flag sits in the inbox of the end that left, so this end finds it in peer(). A
  // departure counts as input, so that a waiter returns and reads the end of the stream.
  bool has_input() const { return !own().messages.empty() || peer().closed; }

  const SharedLink link;
  const InmemSide side;
};

InmemTransport& Self(wex_Transport* self) { return *static_cast<InmemTransport*>(self); }

// Requires a queue that is not empty. The block is moved out first, since pop_front destroys the
// element.
MessageBlock TakeFirst(Queue<MessageBlock>& blocks) {
  MessageBlock first = std::move(blocks.front());
  blocks.pop_front();
  return first;
}

// False with no error means that input, or the client's close, is already there: no handler is
// then registered, and the caller has to read before it tries again. A null handler just clears
// the old one. On the client's side nothing is stored.
wex_Boolean SetInputHandler(wex_Transport* self, wex_Closure* handler, wex_Error* err) {
  InmemTransport& t = Self(self);
  Succeed(err);
  if (t.client()) return true;
  const Lock lock(wex_trmu);
  // Nothing else would tell the server of what came while it had no handler.
  const bool overdue = handler && t.has_input();
  t.link->server_handler = overdue ? nullptr : handler;
  return !overdue;
}

wex_Boolean WaitForInput(wex_Transport* self, wex_Boolean* disabled, const wex_FineTime* limit,
                         wex_Error* err) {
  InmemTransport& t = Self(self);
  const Lock lock(wex_trmu);
  // Does not block if there is something to read or waits are disabled; both count as success, and
  // *disabled tells them apart.
  const bool waited = t.has_input() || t.own().disables > 0 ? Succeed(err) : t.own().bell.Await(limit, err);
  *disabled = t.own().disables > 0;
  return waited;
}

// Ends the waits that are under way; with a change other than 0, disables or enables those to come.
template <int32_t kDisablesChange>
wex_Boolean StirWaits(wex_Transport* self, wex_Error* err) {
  const Lock lock(wex_trmu);
  Inbox& inbox = Self(self).own();
  // A count rather than a flag: after two disables, one enable leaves 1, and waits still return at
  // once.
  inbox.disables += kDisablesChange;
  inbox.bell.Ring();
  return Succeed(err);
}

// Needs wex_trmu held. Queued messages come before the peer's close, so wex_header_eof appears
// only once the inbox is empty.
wex_ReadHeaderResultCode BeginInput(InmemTransport& t) {
  if (t.own().messages.empty()) {
    WEX_TRACE(kTraceInmem,
              t.client() ? "WEX: _inmem_BeginMessage(%p,%p,outgoing): found nothing.\n"
                         : "WEX: _inmem_BeginMessage(%p,%p,incoming): found nothing.\n",
              &t, t.link.get());
    return t.peer().closed ? wex_header_eof : wex_header_no_msg;
  }
  t.BeginReading(TakeFirst(t.own().messages));
  return wex_header_ok;
}

wex_ReadHeaderResultCode BeginOutput(InmemTransport& t, wex_Error* err) {
  // Allocates only when there is no spare, so err is set here only by a failed allocation.
  MessageBlock block = t.link->spare.empty() ? MessageBlock{.bytes = Allocate<uint8_t>(kFirstBlockSize, err),
                                                            .capacity = kFirstBlockSize}
                                             : TakeFirst(t.link->spare);
  if (!block.bytes) return wex_header_error;
  t.BeginWriting(std::move(block));
  return wex_header_ok;
}

wex_ReadHeaderResultCode _inmem_BeginMessage(wex_Transport* self, wex_Boolean input, wex_Error* err) {
  InmemTransport& t = Self(self);
  WEX_TRACE(kTraceInmem, "WEX: _inmem_BeginMessage(%p,%p,%s)\n", self, t.link.get(),
            input ? "input" : "output");
  // Reading and writing share one block and one state, so a server has to end the request before
  // it begins its reply.
  if (t.in_message()) return RefuseToBegin(err, kInternal, internal_minor::kMessageOpen);
  Succeed(err);
  const Lock lock(wex_trmu);
  return input ? BeginInput(t) : BeginOutput(t, err);
}

// Takes the message over: if the other end has gone, the block is freed here along with the
// failure.
bool Deliver(InmemTransport& t, MessageBlock message, wex_Error* err) {
  const Lock lock(wex_trmu);
  if (t.peer().closed) return Raise(err, kCommFailure, comm_failure_minor::kConnectionLost);
  // Requests may pile up, but not before a handler that has had its turn and has no thread to leave them to.
  const bool ignored = t.client() && t.link->server_handler && !t.peer().messages.empty();
  // With a handler registered, a first request meets an empty inbox and passes. A second one, sent
  // while the first is still unread, needs _wex_CanCondition() to hold.
  WEX_ASSERT(!ignored || _wex_CanCondition(), "WEX: _inmem_EndMessage: Outstanding request");
  t.peer().messages.push_back(std::move(message));
  t.peer().bell.Ring();
  return true;
}

wex_Boolean _inmem_EndMessage(wex_Transport* self, wex_Boolean push, wex_Message* /*copy*/, wex_Error* err) {
  InmemTransport& t = Self(self);
  if (!t.in_message()) return Raise(err, kInternal, internal_minor::kNoMessageToEnd);
  if (t.reading()) {
    WEX_TRACE(kTraceInmem, "WEX: _inmem_EndMessage(self=%p,sd=%p,input)\n", self, t.link.get());
    const Lock lock(wex_trmu);
    // The block goes back with length 0 and its capacity intact, and either end may write its next
    // message into it.
    t.link->spare.push_back(t.EndMessage());
    return Succeed(err);
  }
  // Traced before EndMessage(), which resets tr_out_next to 0.
  WEX_TRACE(kTraceInmem, "WEX: _inmem_EndMessage(self=%p,sd=%p,output,flush=%s,len=%u)\n", self, t.link.get(),
            push ? "True" : "False", t.tr_out_next);
  // EndMessage() runs before Deliver, so this end is idle again even when delivery fails.
  if (!Deliver(t, t.EndMessage(), err)) return false;
  if (t.client()) RunHandler(t.link->server_handler);
  return Succeed(err);
}

// Nothing of a message leaves before its end.
wex_Boolean AbandonMessage(wex_Transport* self, wex_Error* err) {
  InmemTransport& t = Self(self);
  if (!t.writing()) return Raise(err, kInternal, internal_minor::kOutsideMessage);
  const Lock lock(wex_trmu);
  t.link->spare.push_back(t.EndMessage());
  return Succeed(err);
}

wex_Boolean BeginOutputMessageNonblock(wex_Transport* self, wex_Error* err) {
  return _inmem_BeginMessage(self, /*input=*/false, err) == wex_header_ok;
}

wex_EndResult EndOutputMessageNonblock(wex_Transport* self, wex_Boolean flush, wex_Message* copy,
                                       wex_Error* err) {
  const wex_Boolean ended = _inmem_EndMessage(self, flush, copy, err);
  // A message is handed over whole or not at all, so there is never a partly written one to
  // report.
  return {.ended = ended, .all_written = ended};
}

void GiveHandlerLastCall(InmemTransport& t, wex_Closure& handler) {
  WEX_TRACE(kTraceInmem, "_inmem_CloseTransport(self=%p,sd=%p) => DoSoon(c=%p{proc=%p,rock=%p})\n", &t,
            t.link.get(), &handler, reinterpret_cast<void*>(handler.proc), handler.rock);
  QueueAfterRuns(&handler, handler);
}

// Returns the server's handler, which the server's own close takes away.
wex_Closure* LeaveLink(InmemTransport& t) {
  // One lock covers both steps, so nobody sees the server's end closed with its handler still
  // registered.
  const Lock lock(wex_trmu);
  t.link->CloseEnd(t.side);
  return t.client() ? t.link->server_handler : std::exchange(t.link->server_handler, nullptr);
}

wex_Boolean _inmem_CloseTransport(wex_Transport* self, int32_t* descriptors, wex_Error* err) {
  InmemTransport& t = Self(self);
  WEX_TRACE(kTraceInmem, "WEX: _inmem_CloseTransport(self=%p,sd=%p)\n", self, t.link.get());
  *descriptors = 0;
  wex_Closure* handler = LeaveLink(t);
  // By the time that the server hears of its client's end, it may have closed as well and have no handler.
  if (handler && t.client()) RunSoon([link = t.link] { RunHandler(link->server_handler); });
  if (handler && !t.client()) GiveHandlerLastCall(t, *handler);
  // Comes last, since the steps above use t. The errand for a client's close captured its own
  // share of the link, which therefore outlives this transport.
  Delete(&t);
  return Succeed(err);
}

// Interrupting, disabling and enabling are one function with a change of 0, 1 or -1. Writes ignore
// their flush argument, as bytes stay in the block until the message ends.
constexpr wex_TransportClass kInmemClass = {
    .tc_boundaried = true,
    .tc_reliable = true,
    .tc_set_input_handler = SetInputHandler,
    .tc_wait_for_input = WaitForInput,
    .tc_interrupt = StirWaits<0>,
    .tc_disable_wait = StirWaits<1>,
    .tc_enable_wait = StirWaits<-1>,
    .tc_begin_message = _inmem_BeginMessage,
    .tc_end_message = _inmem_EndMessage,
    .tc_begin_output_message_nonblock = BeginOutputMessageNonblock,
    .tc_end_output_message_nonblock = EndOutputMessageNonblock,
    .tc_push = NothingToDo,
    .tc_send_whole_message = kRefuseResend,
    .tc_write_bytes = MemoryTransport::Write,
    .tc_write_bytes_nonblock = MemoryTransport::WriteNonblock,
    .tc_read_bytes = MemoryTransport::Read,
    .tc_close = _inmem_CloseTransport,
    .tc_abandon_message = AbandonMessage,
};

}  // namespace

// Two calls with the same link and opposite sides make a connection. The caller receives a bare
// pointer, which tc_close later deletes, or null on failure.
wex_Transport* NewInmemTransport(SharedLink link, InmemSide side, wex_Error* err) {
  return New<InmemTransport>(err, kInmemClass, std::move(link), side).release();
}

}  // namespace wex
