// Copies a value of a registered type from one call to another, whatever their encodings, by walking the type
// as a stub would. Each procedure is called with no mutex held and fills `err`.
//
// The type and the value may both be a peer's. A type that is missing or is a pipe is marshal 3, and a union
// value without an arm marshal 2. A value is marshal 5 if it nests too deep, counting through the pickles
// within it, or if it has far more members than it has data.
#pragma once

#include <wex/call.h>
#include <wex/pickle.h>

namespace wex {

// How many bytes a call's message has left, for a protocol that knows.
using BytesLeft = uint64_t (*)(wex_Call* call);

// Given `bytes_left`, a sequence or an array with more elements than `from` can hold is marshal 5 at once.
bool TranscodeValue(wex_Call* to, wex_Call* from, const wex_Type* type, wex_Error* err,
                    BytesLeft bytes_left = nullptr);
// Reads the value, and gives the size that it would have in `to`.
uint32_t SizeOfTranscodedValue(wex_Call* to, wex_Call* from, const wex_Type* type, wex_Error* err);

// The same for the value in a pickle, which must hold nothing more, and stays the caller's.
bool TranscodePickle(wex_Call* to, wex_Pickle from, const wex_Type* type, wex_Error* err);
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
