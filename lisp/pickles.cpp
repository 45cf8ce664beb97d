// Pickles as vector blocks. While one is being read, the call's message is the glue's copy of its bytes.
#include "blocks.h"

using namespace wex::lisp;

wex_Call* wexlisp_StartPickle(wex_Error* err) {
  Owned<wex_Call> call(wexlisp_CreateCallStruct(err));
  return call && wex_StartPickle(call.get(), nullptr, err) ? call.release() : nullptr;
}

LispVectorBlock* wexlisp_EndFormPickle(wex_Call* call, wex_Error* err) {
  Owned<LispVectorBlock> block = Allocate<LispVectorBlock>(1, err);
  wex_Pickle pickle = {};
  if (!block || !wex_EndPickle(call, &pickle, err)) return nullptr;
  *block = {pickle.bytes, pickle.length};
  wex_free(call);
  return block.release();
}

wex_Boolean wexlisp_ReadPickle(wex_Call* call, const LispVectorBlock* pickle, wex_Error* err) {
  uint8_t* copy = Allocate<uint8_t>(CountOf(pickle), err).release();
  if (!Ok(err)) return false;
  if (wex_ReadPickle(call, {CopyOut(pickle, copy), copy}, err)) return true;
  // The kernel may have taken note of the copy before it found the fault.
  if (call->ca_msg.bytes == copy) call->ca_msg = {};
  wex_free(copy);
  return false;
}

void wexlisp_EndDecodePickle(wex_Call* call, wex_Error* err) {
  uint8_t* copy = call->ca_msg.bytes;
  // The kernel frees the bytes only if all of them were read.
  if (!wex_EndPickle(call, nullptr, err)) wex_free(copy);
  wex_free(call);
}

char* wexlisp_PickleTypeUID(const LispVectorBlock* pickle, wex_Error* err) {
  const char* id = wex_PickleType({CountOf(pickle), DataOf<uint8_t>(pickle)}, err);
  return Ok(err) ? wexlisp_Strdup(id) : nullptr;
}
