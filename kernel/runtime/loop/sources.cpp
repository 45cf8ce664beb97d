// The entry points for sources. While a nested wait has a source, they work on the handlers that it has set
// aside, and so can never disturb the wait's own registration.

#include "runtime/loop/nested_wait.h"
#include "runtime/memory.h"

namespace wex {
namespace {

// An awaited source never reaches the loop here, so false can only come from RegisterWithLoop.
bool Register(Source source, Handler handler) {
  if (!IsAwaited(source)) return RegisterWithLoop(source, handler);
  SetAside(source, handler);
  return true;
}

std::optional<Handler> Unregister(Source source) {
  return IsAwaited(source) ? TakeSetAside(source) : UnregisterFromLoop(source);
}

// Both results are written even when nothing was registered, as null. The answer is whether a
// registration existed, so one with a null proc still gives true.
bool UnregisterAndReturn(Source source, wex_IOHandler* proc, void** rock) {
  const std::optional<Handler> handler = Unregister(source);
  *proc = handler ? handler->proc : nullptr;
  *rock = handler ? handler->rock : nullptr;
  return handler.has_value();
}

// One block holds both the closure and the handler to call. The closure's rock points back at the
// block, so the queue needs to know only the closure.
struct LastCall {
  wex_Closure closure;
  Handler handler;
};

void MakeLastCall(void* rock) {
  // Takes back the block that QueueLastCall released, so that it is freed once the handler has
  // returned.
  const Owned<LastCall> call(static_cast<LastCall*>(rock));
  // The handler gets kNone in place of its descriptor.
  call->handler.proc(platform::Descriptor::kNone, call->handler.rock);
}

void QueueLastCall(Handler handler) {
  LastCall* call = MustNew<LastCall>().release();
  *call = {{nullptr, MakeLastCall, call}, handler};
  LocalError err;
  wex_DoSoon(&call->closure, &err);
  err.MustBeOk();
}

bool Finish(Source source) {
  // Unregister asks IsAwaited where the handler is kept, so it runs before the nested waits are
  // finished.
  const std::optional<Handler> handler = Unregister(source);
  const bool awaited = FinishNestedWaits(source);
  // With no proc to call, the result is true only if FinishNestedWaits returned true.
  if (!handler || !handler->proc) return awaited;
  QueueLastCall(*handler);
  return true;
}

}  // namespace

// The closure must outlive the registration, since only its address is held as the rock.
void _wex_InvokeInputHandler(int /*fd*/, void* closure) {
  const auto* handler = static_cast<wex_Closure*>(closure);
  handler->proc(handler->rock);
}

}  // namespace wex

using namespace wex;

wex_Boolean wex_RegisterInputSource(int fd, wex_IOHandler handler, void* rock) {
  return Register({fd, kInput}, {handler, rock});
}

wex_Boolean wex_RegisterOutputSource(int fd, wex_IOHandler handler, void* rock) {
  return Register({fd, kOutput}, {handler, rock});
}

// The source is the descriptor with its direction, so the output side is not named here.
wex_Boolean wex_UnregisterInputSource(int fd) { return Unregister({fd, kInput}).has_value(); }

wex_Boolean wex_UnregisterOutputSource(int fd) { return Unregister({fd, kOutput}).has_value(); }

wex_Boolean wex_UnregisterAndReturnInputSource(int fd, wex_IOHandler* handler, void** rock) {
  return UnregisterAndReturn({fd, kInput}, handler, rock);
}

wex_Boolean wex_UnregisterAndReturnOutputSource(int fd, wex_IOHandler* handler, void** rock) {
  return UnregisterAndReturn({fd, kOutput}, handler, rock);
}

wex_Boolean _wex_FinishInputSource(int fd) { return Finish({fd, kInput}); }

wex_Boolean _wex_FinishOutputSource(int fd) { return Finish({fd, kOutput}); }
