// A pickle as a value of a call.
#include "protocols/pickle/pickle_slots.h"

#include "core/connections/connection.h"
#include "runtime/error.h"

namespace wex {
namespace {

// A header and a value, of a byte each.
constexpr uint32_t kShortestPickle = 2;

// Must pass before ProtocolOf is used, which needs the call's connection. On success it also
// clears `err`.
bool HasProtocol(const wex_Call* call, wex_Error* err) {
  return call->ca_connection ? Succeed(err) : Raise(err, kInternal, internal_minor::kBadPickleCall);
}

// Stops a pickle of no bytes or one byte before any slot is called, so an empty pickle is an error
// and is not sent as a run of length 0.
bool CanSend(const wex_Call* call, wex_Pickle pickle, wex_Error* err) {
  if (!HasProtocol(call, err)) return false;
  if (!pickle.bytes || pickle.length < kShortestPickle)
    return Raise(err, kMarshal, marshal_minor::kEmptyPickle);
  return true;
}

}  // namespace

void _wex_OutputPickle(wex_Call* call, wex_Pickle pickle, const wex_Type* /*type*/, wex_Error* err) {
  if (HasProtocol(call, err)) ProtocolOf(call).pr_output_bytes(call, pickle.bytes, pickle.length, 0, err);
}

wex_Boolean _wex_InputPickle(wex_Call* call, wex_Pickle* pickle, const wex_Type* /*type*/, wex_Error* err) {
  if (!HasProtocol(call, err)) return false;
  // The slot is given a null pointer, whatever address the caller's pickle held before.
  pickle->bytes = nullptr;
  ProtocolOf(call).pr_input_bytes(call, &pickle->bytes, &pickle->length, 0, err);
  return Ok(err);
}

uint32_t _wex_SizeOfPickle(wex_Call* call, wex_Pickle pickle, const wex_Type* /*type*/, wex_Error* err) {
  // A protocol that needs no sizing gets 0 with `err` clear, while a failure gives 0 with `err`
  // set. The caller has to look at `err` to tell them apart.
  if (!HasProtocol(call, err) || !ProtocolOf(call).pr_sizing_required) return 0;
  const uint32_t size = ProtocolOf(call).pr_size_of_bytes(call, pickle.bytes, pickle.length, 0, err);
  return Ok(err) ? size : 0;
}

}  // namespace wex

using namespace wex;

void wex_OutputPickle(wex_Call* call, wex_Pickle pickle, const wex_Type* type, wex_Error* err) {
  // The protocol's own slot decides how the pickle is laid out; _wex_OutputPickle is the one that
  // sends it as counted bytes.
  if (CanSend(call, pickle, err)) ProtocolOf(call).pr_output_pickle(call, pickle, type, err);
}

wex_Boolean wex_InputPickle(wex_Call* call, wex_Pickle* pickle, const wex_Type* type, wex_Error* err) {
  if (!HasProtocol(call, err)) return false;
  // Cleared here as well, since a protocol's slot need not be _wex_InputPickle.
  pickle->bytes = nullptr;
  return ProtocolOf(call).pr_input_pickle(call, pickle, type, err);
}

uint32_t wex_SizeOfPickle(wex_Call* call, wex_Pickle pickle, const wex_Type* type, wex_Error* err) {
  // The pickle is checked even where no sizing is needed, so an empty one is reported at this step
  // and not first on output.
  if (!CanSend(call, pickle, err) || !ProtocolOf(call).pr_sizing_required) return 0;
  const uint32_t size = ProtocolOf(call).pr_size_of_pickle(call, pickle, type, err);
  // Whatever the slot returned is dropped if it failed, so no partial size is added to a message's
  // total.
  return Ok(err) ? size : 0;
}
