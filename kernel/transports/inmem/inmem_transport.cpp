#include "transports/inmem/inmem_transport.h"

#include <wex/main_loop.h>

#include "runtime/trace.h"
#include "transports/stock_slots.h"

namespace wex {
namespace {

constexpr uint32_t kFirstBlockSize = 4096;

struct InmemTransport : MemoryTransport {
  InmemTransport(const wex_TransportClass& kind, SharedLink shared, InmemSide side)
      : MemoryTransport(kind), link(std::move(shared)), client(side == InmemSide::kClient) {}

  Inbox& own() const { return client ? link->replies : link->requests; }
  Inbox& peer() const { return client ? link->requests : link->replies; }

  SharedLink link;
  bool client;
};

InmemTransport& Self(wex_Transport* self) { return *static_cast<InmemTransport*>(self); }

MessageBlock TakeFirst(Queue<MessageBlock>& blocks) {
  MessageBlock first = std::move(blocks.front());
  blocks.pop_front();
  return first;
}

void RunServerHandler(const InmemLink& link) {
  if (const wex_Closure* handler = link.server_handler) handler->proc(handler->rock);
}

wex_Boolean SetInputHandler(wex_Transport* self, wex_Closure* handler, wex_Error* err) {
  InmemTransport& t = Self(self);
  Succeed(err);
  if (t.client) return true;
  t.link->server_handler = handler;
  // Nothing else would tell the server of what came while it had no handler.
  return !handler || (t.own().messages.empty() && !t.peer().closed);
}

wex_ReadHeaderResultCode BeginInput(InmemTransport& t) {
  if (t.own().messages.empty()) {
    WEX_TRACE(kTraceInmem,
              t.client ? "WEX: _inmem_BeginMessage(%p,%p,outgoing): found nothing.\n"
                       : "WEX: _inmem_BeginMessage(%p,%p,incoming): found nothing.\n",
              &t, t.link.get());
    return t.peer().closed ? wex_header_eof : wex_header_no_msg;
  }
  t.BeginReading(TakeFirst(t.own().messages));
  return wex_header_ok;
}

wex_ReadHeaderResultCode BeginOutput(InmemTransport& t, wex_Error* err) {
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
  if (t.in_message()) return RefuseToBegin(err, kInternal, internal_minor::kMessageOpen);
  Succeed(err);
  return input ? BeginInput(t) : BeginOutput(t, err);
}

bool Deliver(InmemTransport& t, MessageBlock message, wex_Error* err) {
  if (t.peer().closed) return Raise(err, kCommFailure, comm_failure_minor::kConnectionLost);
  WEX_ASSERT(!t.client || t.peer().messages.empty(), "WEX: _inmem_EndMessage: Outstanding request");
  t.peer().messages.push_back(std::move(message));
  if (t.client) RunServerHandler(*t.link);
  return Succeed(err);
}

wex_Boolean _inmem_EndMessage(wex_Transport* self, wex_Boolean push, wex_Message* /*copy*/, wex_Error* err) {
  InmemTransport& t = Self(self);
  if (!t.in_message()) return Raise(err, kInternal, internal_minor::kNoMessageToEnd);
  if (t.reading()) {
    WEX_TRACE(kTraceInmem, "WEX: _inmem_EndMessage(self=%p,sd=%p,input)\n", self, t.link.get());
    t.link->spare.push_back(t.EndMessage());
    return Succeed(err);
  }
  WEX_TRACE(kTraceInmem, "WEX: _inmem_EndMessage(self=%p,sd=%p,output,flush=%s,len=%u)\n", self, t.link.get(),
            push ? "True" : "False", t.tr_out_next);
  return Deliver(t, t.EndMessage(), err);
}

wex_Boolean BeginOutputMessageNonblock(wex_Transport* self, wex_Error* err) {
  return _inmem_BeginMessage(self, /*input=*/false, err) == wex_header_ok;
}

wex_EndResult EndOutputMessageNonblock(wex_Transport* self, wex_Boolean flush, wex_Message* copy,
                                       wex_Error* err) {
  const wex_Boolean ended = _inmem_EndMessage(self, flush, copy, err);
  return {.ended = ended, .all_written = ended};
}

// Lets the server find that its client has gone. A close holds mutexes, so this is left to the main loop,
// by when the server may have closed as well and taken its handler away.
bool TellServerSoon(SharedLink link, wex_Error* err) {
  struct Notice {
    wex_Closure closure;
    SharedLink link;
  };
  const auto deliver = [](void* rock) {
    const Owned<Notice> notice(static_cast<Notice*>(rock));
    RunServerHandler(*notice->link);
  };
  Owned<Notice> notice = MustNew<Notice>(wex_Closure{.proc = deliver}, std::move(link));
  notice->closure.rock = notice.get();
  if (!wex_DoSoon(&notice->closure, err)) return false;
  std::ignore = notice.release();
  return true;
}

bool GiveHandlerLastCall(InmemTransport& t, wex_Error* err) {
  wex_Closure* handler = t.link->server_handler.exchange(nullptr);
  WEX_TRACE(kTraceInmem, "_inmem_CloseTransport(self=%p,sd=%p) => DoSoon(c=%p{proc=%p,rock=%p})\n", &t,
            t.link.get(), handler, reinterpret_cast<void*>(handler->proc), handler->rock);
  return wex_DoSoon(handler, err);
}

wex_Boolean _inmem_CloseTransport(wex_Transport* self, int32_t* descriptors, wex_Error* err) {
  InmemTransport& t = Self(self);
  WEX_TRACE(kTraceInmem, "WEX: _inmem_CloseTransport(self=%p,sd=%p)\n", self, t.link.get());
  *descriptors = 0;
  t.own().closed = true;
  if (t.link->server_handler && !(t.client ? TellServerSoon(t.link, err) : GiveHandlerLastCall(t, err))) {
    return false;
  }
  Delete(&t);
  return Succeed(err);
}

constexpr wex_TransportClass kInmemClass = {
    .tc_boundaried = true,
    .tc_reliable = true,
    .tc_set_input_handler = SetInputHandler,
    .tc_wait_for_input = MemoryTransport::WaitForInput,
    .tc_interrupt = NothingToDo,
    .tc_disable_wait = NothingToDo,
    .tc_enable_wait = NothingToDo,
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
};

}  // namespace

wex_Transport* NewInmemTransport(SharedLink link, InmemSide side, wex_Error* err) {
  return New<InmemTransport>(err, kInmemClass, std::move(link), side).release();
}

}  // namespace wex
