// Forming, reading and asking about a pickle of either format.
#include <wex/pickle.h>

#include "protocols/pickle/format.h"
#include "runtime/trace.h"

namespace wex::pickle {
namespace {

// Both searches below go through this list, so a format that is missing here can be neither formed
// nor read.
constexpr const PickleFormat* kFormats[] = {&kFormat2, &kFormat3};

Bytes BytesOf(wex_Pickle pickle) { return {pickle.bytes, pickle.length}; }

// `operation` names the caller in the trace.
const PickleFormat* FormatOf(wex_Pickle pickle, const char* operation, wex_Error* err) {
  // The first byte holds the format, so an empty pickle has to be refused before it is read.
  if (!pickle.bytes || pickle.length == 0) return Raise(err, kMarshal, marshal_minor::kEndOfMessage);
  const uint32_t number = PickleFormatOf(pickle.bytes[0]);
  for (const PickleFormat* format : kFormats) {
    if (format->number == number) return format;
  }
  WEX_TRACE(kTraceType, "%s:  pickle with unsupported format %u encounted.\n", operation, number);
  return Raise(err, kImpLimit, imp_limit_minor::kPickleFormat);
}

// A call tells its format by the connection that Start gave it. A call record that was never
// started fails here with an internal error.
const PickleFormat* FormatOf(const wex_Call* call, const char* operation, wex_Error* err) {
  for (const PickleFormat* format : kFormats) {
    if (format->connection == call->ca_connection) return format;
  }
  WEX_TRACE(kTraceType, "%s:  bad pickle format encountered!\n", operation);
  return Raise(err, kInternal, internal_minor::kBadPickleCall);
}

// The type, the kind and the list of types are all asked for through here, so the trace names
// wex_PickleType for each of them.
const PickleFormat* FormatForQuery(wex_Pickle pickle, wex_Error* err) {
  return FormatOf(pickle, "wex_PickleType", err);
}

std::optional<Header> HeaderForQuery(wex_Pickle pickle, wex_Error* err) {
  const PickleFormat* format = FormatForQuery(pickle, err);
  return format ? format->parse_header(BytesOf(pickle), err) : std::nullopt;
}

// Overwrites the whole record, so position, flags and message start out empty. A block that the
// call still holds is forgotten, not freed; end one pickle before starting the next on the same
// record.
bool Start(wex_Call* call, const PickleFormat& format, const wex_Type* constraint, wex_Error* err) {
  *call = {.ca_connection = format.connection, .ca_prdata = const_cast<wex_Type*>(constraint)};
  return Succeed(err);
}

}  // namespace
}  // namespace wex::pickle

using namespace wex;
using namespace wex::pickle;

wex_Boolean wex_StartPickle(wex_Call* call, const wex_Type* constraint, wex_Error* err) {
  return Start(call, kFormat2, constraint, err);
}

bool wex::_wex_pickle3_StartPickle(wex_Call* call, const wex_Type* constraint, wex_Error* err) {
  return Start(call, kFormat3, constraint, err);
}

wex_Boolean wex_WritePickle(wex_Call* call, uint32_t size, const char* type_uid, wex_Error* err) {
  const PickleFormat* format = FormatOf(call, "wex_WritePickle", err);
  if (!format) return false;
  // The position counts the bytes used so far, so forming starts at 0.
  call->ca_prword = 0;
  return format->write_pickle(call, size, type_uid, err);
}

wex_Boolean wex_ReadPickle(wex_Call* call, wex_Pickle pickle, wex_Error* err) {
  const PickleFormat* format = FormatOf(pickle, "wex_ReadPickle", err);
  if (!format) return false;
  // The pickle's own format replaces the one chosen by wex_StartPickle, and any constraint given
  // there is dropped. This must precede the lines below, whose fields it would clear.
  Start(call, *format, nullptr, err);
  call->ca_msg = {pickle.bytes, pickle.length};
  call->ca_flags.incoming = true;
  const std::optional<Header> header = format->parse_header(BytesOf(pickle), err);
  // Input starts at the value, just past the header. If the header cannot be parsed the position
  // stays 0, and wex_EndPickle will fail too.
  if (header) call->ca_prword = header->size;
  return header.has_value();
}

wex_Boolean wex_EndPickle(wex_Call* call, wex_Pickle* pickle, wex_Error* err) {
  const PickleFormat* format = FormatOf(call, "wex_EndPickle", err);
  if (!format) return false;
  // The call gives up block and position before the check, so it holds neither afterwards, even on
  // failure. The bytes of a failed reading remain with the caller.
  const wex_Message block = std::exchange(call->ca_msg, {});
  const uint32_t used = std::exchange(call->ca_prword, 0);
  // Reading must have used the pickle exactly: with 20 bytes and a position of 16, 4 are left over
  // and the call fails. A pickle being formed is exempt, as its block may be larger than what was
  // written.
  if (call->ca_flags.incoming && (!block.bytes || used != block.length)) {
    WEX_TRACE(kTraceType, "%s:  underflow on %s pickle, total bytes = %u, unused bytes = %u\n",
              format->end_name, "unpickling", block.length, block.length - used);
    return Raise(err, kMarshal, marshal_minor::kEndOfMessage);
  }
  // The length handed over is the position, not the size of the block, so reserved room that was
  // not used does not count.
  if (pickle) {
    *pickle = {used, block.bytes};
  } else {
    Free(block.bytes);
  }
  return Succeed(err);
}

wex_Boolean wex_FreePickle(wex_Pickle* pickle, wex_Error* err) {
  // Empties the caller's pickle as it frees the bytes, so no stale pointer or length is left in
  // it.
  Free(std::exchange(*pickle, {}).bytes);
  return Succeed(err);
}

const char* wex_PickleType(wex_Pickle pickle, wex_Error* err) {
  const std::optional<Header> header = HeaderForQuery(pickle, err);
  return header ? TypeOf(*header, err) : nullptr;
}

// Leaves the parsing to the format, which looks at the type code and not at the type string. A
// kind may thus be given for a pickle whose wex_PickleType fails.
wex_TypeKind wex_PickleTypeKind(wex_Pickle pickle, wex_Error* err) {
  const PickleFormat* format = FormatForQuery(pickle, err);
  return format ? format->type_kind(BytesOf(pickle), err) : kNoKind;
}

// When the header is bad, TypesOf is not reached and the two results are left untouched.
wex_Boolean wex_PickleTypes(wex_Pickle pickle, char*** type_uids, uint32_t* count, wex_Error* err) {
  const std::optional<Header> header = HeaderForQuery(pickle, err);
  return header && TypesOf(*header, type_uids, count, err);
}
