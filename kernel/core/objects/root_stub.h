// The frame that the stubs of the kernel's own methods share.
#pragma once

#include <wex/call.h>
#include <wex/object_type.h>

namespace wex {

// One request's arguments and results. The steps run in this order, with no mutex held.
class RootRequest {
 public:
  // The type that the discriminant must have.
  virtual wex_Class* TargetType() const { return wex_rootClass; }
  // What follows the discriminant.
  virtual void ReadArguments(wex_Call* /*call*/, wex_Error* /*err*/) {}
  // False when the arguments make no sense.
  virtual bool Perform(wex_Object& /*target*/) { return true; }
  virtual uint32_t SizeResults(wex_Call* /*call*/, wex_Error* /*err*/) { return 0; }
  virtual void WriteResults(wex_Call* /*call*/, wex_Error* /*err*/) {}

  virtual ~RootRequest() = default;
};

// Reads the request, performs it on the object that it is addressed to, and replies. A request that fails on
// the way is left with the protocol exception that wex_FinishCall is to answer.
void ServeRootRequest(wex_Call* call, RootRequest&& request);

}  // namespace wex
