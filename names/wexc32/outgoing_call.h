// A client stub's side of a call on an object of another server.
#pragma once

#include <functional>

#include "names/wexc32/marshal.h"

namespace wex::c32 {

using PutArguments = std::function<void(Encoder&)>;
// Reads the results, or the value of `exception` if that is not null.
using GetAnswer = std::function<void(Decoder&, wex_Exception exception)>;

// Calls a method of `type` over GIOP 1.0 and waits, within the call time limit. The result is Success when
// an answer has been read whole, and otherwise the system exception to report: LostConnection when the
// server could not be reached or did not answer in time.
wex_ProtocolException CallElsewhere(const Object& target, wex_Class* type, uint32_t method_index,
                                    const PutArguments& put_arguments, const GetAnswer& get_answer);

}  // namespace wex::c32
