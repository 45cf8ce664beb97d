// The stubs through which the kernel hands each request to the name service. No lock is held while one reads
// or writes, so a slow client keeps only its own thread waiting.
#include "names/name_service.h"
#include "names/values.h"
#include "names/wexc32/incoming_call.h"
#include "names/wexc32/runtime.h"

namespace wex::names {
namespace {

using c32::Encoder;
using c32::IncomingCall;

// The body for exceptions without members, and for a reply that carries no result.
void NoValues(Encoder& /*out*/) {}

// Sends whatever a CORBA_Environment holds.
struct Answer {
  // The outcome of success. A method without a result still replies, with an empty body, because
  // the client is waiting for it.
  void operator()(const Reference& result) const {
    call.Reply([&](Encoder& out) {
      if (has_result) out._WEX_C_OutputObject(result);
    });
  }
  // This exception and CannotProceed have members, which go out after the exception's type; the
  // three below consist of the type alone.
  void operator()(const NotFound& value) const {
    call._WEX_C_SendException(Types().not_found,
                              [&](Encoder& out) { _CosNaming_NamingContext_NotFound__Output(out, value); });
  }
  void operator()(const CannotProceed& value) const {
    call._WEX_C_SendException(Types().cannot_proceed, [&](Encoder& out) {
      _CosNaming_NamingContext_CannotProceed__Output(out, value);
    });
  }
  void operator()(InvalidName) const { call._WEX_C_SendException(Types().invalid_name, NoValues); }
  void operator()(AlreadyBound) const { call._WEX_C_SendException(Types().already_bound, NoValues); }
  void operator()(NotEmpty) const { call._WEX_C_SendException(Types().not_empty, NoValues); }
  void operator()(SystemException exception) const { call.SendSystemException(exception.answer); }

  IncomingCall& call;
  // Set for the methods that return a reference. Without it the reference in the outcome is not
  // sent.
  bool has_result;
};

// Serves the methods of a NameRequest.
template <ContextMethod kMethod>
void _CosNaming_NamingContext__TrueStub(wex_Call* kernel_call) {
  IncomingCall call(kernel_call);
  const auto context = call.GetTarget<NamingContext>();
  // Tested here, ahead of _WEX_C_FinishParameters, because the service is needed while the
  // parameters are still being read: an object argument is read with its server.
  if (!context) return;
  NameService& service = context->service();
  c32::Decoder in = call.arguments();
  // Arguments are read in the order in which they were sent, so the name must be taken before the
  // object.
  const Name name = _CosNaming_Name__Input(in);
  const NameRequest request = {kMethod, name,
                               TakesObject(kMethod) ? in._WEX_C_InputObject(service.server()) : nullptr};
  // Nothing may be changed before this succeeds. On failure the stub leaves without calling the
  // service or replying.
  if (!call._WEX_C_FinishParameters()) return;
  // Follow returns one of several outcomes, and Answer has an overload for each. Of the methods
  // served here, resolve alone sends a reference back.
  std::visit(Answer{call, kMethod == ContextMethod::resolve}, service.Follow(context, request));
}

void _CosNaming_NamingContext_new_context__TrueStub(wex_Call* kernel_call) {
  IncomingCall call(kernel_call);
  const auto context = call.GetTarget<NamingContext>();
  if (!call._WEX_C_FinishParameters()) return;
  // There is no name to follow, so the outcome is just a reference or null, and null is answered
  // with RaiseUndeclared instead of an Answer.
  const Reference created = context->service().NamingImpl_NamingContext_new_context();
  if (!created) return call.RaiseUndeclared();
  call.Reply([&](Encoder& out) { out._WEX_C_OutputObject(created); });
}

void _CosNaming_NamingContext_bind_new_context__TrueStub(wex_Call* kernel_call) {
  IncomingCall call(kernel_call);
  const auto context = call.GetTarget<NamingContext>();
  c32::Decoder in = call.arguments();
  const Name name = _CosNaming_Name__Input(in);
  if (!call._WEX_C_FinishParameters()) return;
  // Success carries the new context's reference, hence has_result; a failure goes out as its
  // exception, whatever has_result says.
  std::visit(Answer{call, /*has_result=*/true},
             context->service().NamingImpl_NamingContext_bind_new_context(context, name));
}

void _CosNaming_NamingContext_destroy__TrueStub(wex_Call* kernel_call) {
  IncomingCall call(kernel_call);
  const auto context = call.GetTarget<NamingContext>();
  if (!call._WEX_C_FinishParameters()) return;
  // The outcome has the same form as that of the name methods, so Answer serves here too, but
  // success has nothing to return.
  std::visit(Answer{call, /*has_result=*/false},
             context->service().NamingImpl_NamingContext_destroy(*context));
}

void _CosNaming_NamingContext_list__TrueStub(wex_Call* kernel_call) {
  IncomingCall call(kernel_call);
  const auto context = call.GetTarget<NamingContext>();
  // The most bindings that the client wants in the reply itself; the iterator sent with them is
  // for the rest.
  const uint32_t how_many = call.arguments().GetCardinal();
  if (!call._WEX_C_FinishParameters()) return;
  const auto listing = context->service().NamingImpl_NamingContext_list(*context, how_many);
  if (!listing) return call.RaiseUndeclared();
  call.Reply([&](Encoder& out) {
    // The list goes before the iterator, and the client reads them in that order.
    _CosNaming_BindingList__Output(out, listing->first);
    out._WEX_C_OutputObject(listing->iterator);
  });
}

void _CosNaming_BindingIterator_next_one__TrueStub(wex_Call* kernel_call) {
  IncomingCall call(kernel_call);
  const auto iterator = call.GetTarget<BindingIterator>();
  if (!call._WEX_C_FinishParameters()) return;
  const auto step = iterator->NamingImpl_BindingIterator_next_one();
  if (!step) return call.RaiseUndeclared();
  call.Reply([&](Encoder& out) {
    out.WEX_C_OutputBoolean(step->any_was_left);
    // A binding is sent whatever any_was_left says, so next_one must put a record in taken even
    // when nothing was left.
    _CosNaming_Binding__Output(out, *step->taken.records.front());
  });
}

void _CosNaming_BindingIterator_next_n__TrueStub(wex_Call* kernel_call) {
  IncomingCall call(kernel_call);
  const auto iterator = call.GetTarget<BindingIterator>();
  const uint32_t how_many = call.arguments().GetCardinal();
  if (!call._WEX_C_FinishParameters()) return;
  const auto step = iterator->NamingImpl_BindingIterator_next_n(how_many);
  // An empty step means that the call failed, which is different from a step whose any_was_left is
  // false: that one is a normal reply.
  if (!step) return call.RaiseUndeclared();
  call.Reply([&](Encoder& out) {
    // The boolean goes first, as in next_one, but a list of bindings follows it in place of a
    // single one.
    out.WEX_C_OutputBoolean(step->any_was_left);
    _CosNaming_BindingList__Output(out, step->taken);
  });
}

void _CosNaming_BindingIterator_destroy__TrueStub(wex_Call* kernel_call) {
  IncomingCall call(kernel_call);
  const auto iterator = call.GetTarget<BindingIterator>();
  if (!call._WEX_C_FinishParameters()) return;
  // False is answered as an undeclared exception, so the client gets the empty reply only after
  // the iterator has been destroyed.
  if (!iterator->NamingImpl_BindingIterator_destroy()) return call.RaiseUndeclared();
  call.Reply(NoValues);
}

void SetStubs(const wex_Class* type, std::initializer_list<wex_MethodStubProc> stubs) {
  // A stub's place in the list is its method's number, counted from 0. A stub added, dropped or
  // moved in the list shifts those after it onto other methods.
  for (uint32_t index = 0; const wex_MethodStubProc stub : stubs) {
    wex_SetMethodStubProc(wex_MethodNOfClass(type, index++), stub, c32::_WEX_C_LanguageIndex());
  }
}

}  // namespace

// The stubs are in the order of IteratorMethod and ContextMethod.
void CosNaming__InitializeServer() {
  // NamingImpl_Setup calls this before it opens the server, so the stubs are in place when the
  // first request comes. Here next_n is method 1.
  SetStubs(Types().binding_iterator, {
                                         _CosNaming_BindingIterator_next_one__TrueStub,
                                         _CosNaming_BindingIterator_next_n__TrueStub,
                                         _CosNaming_BindingIterator_destroy__TrueStub,
                                     });
  // The first six share one template, which differs by its ContextMethod; resolve, for example, is
  // method 4. The other four have arguments or results of another shape and so have stubs of their
  // own.
  SetStubs(Types().naming_context, {
                                       _CosNaming_NamingContext__TrueStub<ContextMethod::bind>,
                                       _CosNaming_NamingContext__TrueStub<ContextMethod::rebind>,
                                       _CosNaming_NamingContext__TrueStub<ContextMethod::bind_context>,
                                       _CosNaming_NamingContext__TrueStub<ContextMethod::rebind_context>,
                                       _CosNaming_NamingContext__TrueStub<ContextMethod::resolve>,
                                       _CosNaming_NamingContext__TrueStub<ContextMethod::unbind>,
                                       _CosNaming_NamingContext_new_context__TrueStub,
                                       _CosNaming_NamingContext_bind_new_context__TrueStub,
                                       _CosNaming_NamingContext_destroy__TrueStub,
                                       _CosNaming_NamingContext_list__TrueStub,
                                   });
}

}  // namespace wex::names
