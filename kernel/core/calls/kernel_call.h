// A call that the kernel makes for itself: a ping, a type query, a registration with a collector, a look-up.
#pragma once

#include <wex/call.h>

#include "runtime/error.h"
#include "runtime/minor_codes.h"

namespace wex {

// What follows the discriminant in the request, and what the reply holds. Each step fills `err`.
class CallBody {
 public:
  virtual uint32_t SizeArguments(wex_Call* call, wex_Error* err);
  virtual void WriteArguments(wex_Call* call, wex_Error* err);
  // Only for a reply that is no exception.
  virtual void ReadResults(wex_Call* call, wex_Error* err);
  // For a user exception, counted from 1. What this leaves unread is dropped.
  virtual void ReadException(wex_Call* call, uint32_t index, wex_Error* err);

  virtual ~CallBody() = default;
};

struct CallOutcome {
  bool started = false;
  wex_ProtocolException pe = wex_PE_Not;
  uint32_t exception_index = 0;

  // The results were read, and nothing failed.
  bool returned() const { return pe == wex_PE_Success && exception_index == 0; }
};

// Makes a whole call on `target`, which the caller keeps alive, holding no lock; sends it again as often as
// it is relocated or restarted. `pe` is Not exactly when `err` is set, and RequestTimeout when no reply had
// come by `reply_deadline`, if that is given. Connections opened on the way go to the runtime's watcher,
// except that the last one goes to `new_connection` if that is given.
CallOutcome CallKernelMethod(wex_Object* target, wex_Class* intro_type, wex_Method* method, CallBody& body,
                             wex_Error* err, wex_Connection** new_connection = nullptr,
                             const wex_FineTime* reply_deadline = nullptr);

// Hands on a failure of such a call that says its server could not be reached or was lost; any other stays
// where it is.
inline void PassOnUnreachable(LocalError& failure, wex_Error* err) {
  const bool unreachable = failure.type == kInvObjref && failure.u.minor == inv_objref_minor::kConnectFailed;
  if (unreachable || failure.type == kCommFailure) failure.MergeInto(err);
}

// For an object among the arguments: these take the locks that sizing and writing it need.
uint32_t SizeOfObject(wex_Call* call, wex_Object* object, bool discriminant, wex_Class* static_type,
                      wex_Error* err);
void WriteObject(wex_Call* call, wex_Object* object, bool discriminant, wex_Class* static_type,
                 wex_Error* err);

}  // namespace wex
