// Error records: raising, the descriptors of the types, and the release of payloads.
#include "runtime/error.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "runtime/memory.h"
#include "runtime/trace.h"

namespace wex {
namespace {

constinit std::atomic<wex_RaiseDebugHook> raise_hook = nullptr;

// The clue of an unhandled error is worded on the stack, since the error may be that memory ran out.
constexpr size_t kClueSize = 512;

// The result initialises constinit descriptors, so it must stay computable at compile time. A type
// without a case of its own gets the default text.
constexpr const char* Description(wex_ErrorType type) {
  switch (type) {
    case wex_ET_success: return "(the error code that signals success)";
    case wex_ET_codeset_incompatible: return "(a CORBA 2.1 standard system exception)";
    case wex_ET_barrier: return "break in guaranteed serialization";
    case wex_ET_bad_locks: return "caller violated locking precondition";
    case wex_ET_broken_locks: return "locking meta-object broken";
    case wex_ET_interrupted: return "caller asked for RPC interruption";
    case wex_ET_gss_security: return "a standard GSS security error";
    case wex_ET_relocate: return "new location for object's server";
    case wex_ET_MaxCountExceeded:
      return "An attempt was made to fill an array or structure beyond its fixed limit";
    case wex_ET_ProtocolAlreadyRegistered: return "Specified protocol was already in registry of protocols";
    case wex_ET_TransportAlreadyRegistered:
      return "Specified transport was already in registry of transports";
    case wex_ET_BadProtocolInfo: return "Bogus protocol info";
    case wex_ET_GcRegFailed: return "[Un]RegisterGCInterest failed";
    case wex_ET_NoObjectForSBH: return "Can't determine object";
    case wex_ET_CantCondition: return "Condition variables not available to kernel";
    default: return "(a standard CORBA system exception)";
  }
}

// All descriptors share this one routine, which picks the owned parts by the record's own type;
// the other types own nothing. The record keeps its type and pointers afterwards, so whoever goes
// on using it must mark it as success first, as Forgive does, or a second release would free the
// same parts again.
void ReleasePayload(wex_Error* err) {
  switch (err->type) {
    case wex_ET_relocate:
      Free(err->u.relocate.pinfo);
      Free(err->u.relocate.tinfo);
      break;
    case wex_ET_BadProtocolInfo:
    case wex_ET_NoObjectForSBH: Free(err->u.text); break;
    // The nested record is a heap block that may own parts itself, a further nested record
    // included, so it goes the whole way through wex_FreeNestedErr.
    case wex_ET_GcRegFailed: wex_FreeNestedErr(err->u.gc_reg_failed.nested); break;
    default: break;
  }
}

#define WEX_DESCRIPTOR_ADDRESS(name) &wex_ETS_##name,
// wex_GetErrorTypeDetails uses the type's value as the index, so the list must name the types in
// the order of their values and without gaps.
constexpr const wex_ErrorTypeDetails* _wex_ErrorTypeTable[] = {WEX_ERROR_TYPES(WEX_DESCRIPTOR_ADDRESS)};

}  // namespace

Failure Raise(wex_Error* err, wex_ErrorType type, uint32_t minor, Where where) {
  // The hook hears of the raise before the record is tested or touched, so a raise on a null
  // record is noted as well before it becomes fatal.
  _wex_NoteRaise(type, where.file, where.line);
  if (!err) Fatal("err is null", where);
  // The whole payload is cleared, so that the record can be freed before its owned parts are stored.
  std::memset(err, 0, sizeof *err);
  err->file = where.file;
  err->line = where.line;
  err->type = type;
  err->u.minor = minor;
  return {};
}

void Unhandled(const wex_Error* err, Where where) {
  if (Ok(err)) Fatal("unhandled success", where);
  char clue[kClueSize];
  // A clue that is too long is cut to 511 characters and its terminator.
  std::snprintf(clue, sizeof clue, "unhandled error %s from line %d in file %s", ErrorName(err), err->line,
                Printable(err->file));
  Fatal(clue, where);
}

}  // namespace wex

using namespace wex;

// For barrier this yields wex_ETS_barrier, with the name "barrier" and its description, and
// wex_ErrpQua_barrier. The latter gives the payload only while the record holds that very type,
// and null otherwise, so its result has to be tested before use.
#define WEX_DEFINE_ERROR_TYPE(name)                                                                          \
  constinit const wex_ErrorTypeDetails wex_ETS_##name = {#name, Description(wex_ET_##name), ReleasePayload}; \
  wex_ErrorPayload* wex_ErrpQua_##name(wex_Error* err) {                                                     \
    return err->type == wex_ET_##name ? &err->u : nullptr;                                                   \
  }
WEX_ERROR_TYPES(WEX_DEFINE_ERROR_TYPE)

constinit const wex_Error wex_success_err = {};

const wex_ErrorTypeDetails* wex_GetErrorTypeDetails(wex_ErrorType type) {
  // The cast turns a negative type into a huge number, so that one comparison refuses values on
  // both sides: -1 becomes 4294967295.
  WEX_ASSERT(static_cast<uint32_t>(type) < std::size(_wex_ErrorTypeTable), "uninitialized wex_Error?");
  return _wex_ErrorTypeTable[type];
}

const char* wex_ErrorFile(const wex_Error* err) {
  WEX_ASSERT(err, "wex_ErrorFile(NIL)");
  return err->file;
}

int32_t wex_ErrorLine(const wex_Error* err) {
  WEX_ASSERT(err, "wex_ErrorLine(NIL)");
  return err->line;
}

void wex_FreeErrp(wex_Error* err) {
  WEX_ASSERT(err, "wex_FreeErrp(NIL)");
  if (err->type == wex_ET_success) return;  // the most common case by far: a runtime frees whatever it got
  wex_GetErrorTypeDetails(err->type)->release(err);
}

// The copy is shallow: text, protocol data and nested records are shared with the source, so only
// one of the two records may release them. Null means that there was no memory, and the source
// then remains the sole owner.
wex_Error* wex_ErrDup(const wex_Error* err) {
  void* block = wex_full_malloc(sizeof *err, __FILE__, __LINE__);
  return block ? new (block) wex_Error(*err) : nullptr;
}

void wex_FreeNestedErr(wex_Error* err) {
  if (!err) return;
  // The parts go first, since the pointers to them lie in the block that is freed next.
  wex_FreeErrp(err);
  Free(err);
}

void wex_SetRaiseDebugHook(wex_RaiseDebugHook hook) { raise_hook = hook; }

void _wex_NoteRaise(wex_ErrorType type, const char* file, int line) {
  // The hook is loaded once, so that the pointer tested is the one called even if another thread
  // replaces it in between.
  if (const wex_RaiseDebugHook hook = raise_hook) hook(type, file, line);
}
