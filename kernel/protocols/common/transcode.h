// Copies a value of a registered type from one call to another, whatever their encodings, by walking the type
// as a stub would. Each procedure is called with no mutex held and fills `err`.
//
// The type and the value may both be a peer's. A type that is missing or is a pipe is marshal 3, and a union
// value without an arm marshal 2. A value is marshal 5 if it nests too deep, counting through the pickles
// within it, or if it has far more members than it has data.
#pragma once

#include <wex/call.h>
#include <wex/pickle.h>

#include "runtime/memory.h"

namespace wex {

// What a protocol knows about the message that a value is read from.
struct ValueSource {
  wex_Call* call;
  // With this, a sequence or an array of more elements than the message can hold is marshal 5 at once.
  uint64_t (*bytes_left)(wex_Call* call) = nullptr;
  // The sequences of shortcharacter that the sender writes as it does bytes, and not as strings.
  Set<const wex_Type*> sent_as_bytes = {};
};

bool TranscodeValue(wex_Call* to, const ValueSource& from, const wex_Type* type, wex_Error* err);

// The same for the value in a pickle, which must hold nothing more, and stays the caller's.
bool TranscodePickle(wex_Call* to, wex_Pickle from, const wex_Type* type, wex_Error* err);
// The size that this value would have in `to`.
uint32_t SizeOfTranscodedPickle(wex_Call* to, wex_Pickle from, const wex_Type* type, wex_Error* err);

// A pickle that is being formed. One that is not finished is freed.
class PickleWriter {
 public:
  // `format` is kPickleFormat2 or kPickleFormat3.
  explicit PickleWriter(uint32_t format);
  PickleWriter(const PickleWriter&) = delete;
  PickleWriter& operator=(const PickleWriter&) = delete;
  ~PickleWriter();

  wex_Call* call() { return &call_; }

  bool Begin(const wex_Type* type, wex_Error* err) { return wex_WritePickle(&call_, 0, type->uid, err); }
  // The pickle is the caller's.
  bool Finish(wex_Pickle* pickle, wex_Error* err) { return wex_EndPickle(&call_, pickle, err); }

 private:
  wex_Call call_;
};

}  // namespace wex
