/*
 * Translates between repository ids, exception indexes and protocol exceptions. A method's own
 * exceptions go through its list, system exceptions through a table when read and a switch when
 * named. These two are not inverses: INV_OBJREF is read as wex_PE_GarbageArguments, which is named
 * BAD_PARAM.
 */
#include "protocols/iiop/exceptions.h"

#include "core/types/class.h"
#include "runtime/trace.h"

// The bare word is turned into text and joined into one literal, so UNKNOWN gives
// "IDL:omg.org/CORBA/UNKNOWN:1.0", and a pointer to it stays valid after a return.
#define WEX_STANDARD_ID(name) "IDL:omg.org/CORBA/" #name ":1.0"

namespace wex {
namespace {

struct SystemException {
  std::string_view id;
  wex_ProtocolException pe;
};

constexpr SystemException kTellingExceptions[] = {
    {WEX_STANDARD_ID(BAD_PARAM), wex_PE_GarbageArguments},
    {WEX_STANDARD_ID(COMM_FAILURE), wex_PE_LostConnection},
    {WEX_STANDARD_ID(INV_OBJREF), wex_PE_GarbageArguments},
    {WEX_STANDARD_ID(NO_PERMISSION), wex_PE_RequestRejected},
    {WEX_STANDARD_ID(MARSHAL), wex_PE_GarbageArguments},
    {WEX_STANDARD_ID(NO_IMPLEMENT), wex_PE_NoSuchMethodOnClass},
    {WEX_STANDARD_ID(BAD_TYPECODE), wex_PE_NoSuchClassAtServer},
    {WEX_STANDARD_ID(BAD_OPERATION), wex_PE_NoSuchMethodOnClass},
    {WEX_STANDARD_ID(NO_RESPONSE), wex_PE_RequestTimeout},
    {WEX_STANDARD_ID(INV_IDENT), wex_PE_GarbageArguments},
    {WEX_STANDARD_ID(INV_FLAG), wex_PE_GarbageArguments},
    {WEX_STANDARD_ID(BAD_CONTEXT), wex_PE_GarbageArguments},
    {WEX_STANDARD_ID(DATA_CONVERSION), wex_PE_GarbageArguments},
};

const char* SystemExceptionId(wex_ProtocolException pe) {
  switch (pe) {
    case wex_PE_NoSuchClassAtServer: return WEX_STANDARD_ID(BAD_TYPECODE);
    case wex_PE_NoSuchMethodOnClass: return WEX_STANDARD_ID(BAD_OPERATION);
    case wex_PE_GarbageArguments: return WEX_STANDARD_ID(BAD_PARAM);
    case wex_PE_LostConnection: return WEX_STANDARD_ID(COMM_FAILURE);
    case wex_PE_RequestTimeout: return WEX_STANDARD_ID(NO_RESPONSE);
    // These three share one id, so a rejected request named here reads back as wex_PE_Unknown,
    // although NO_PERMISSION is read as wex_PE_RequestRejected.
    case wex_PE_ClassVersionMismatch:
    case wex_PE_RequestRejected:
    case wex_PE_Unknown: return WEX_STANDARD_ID(UNKNOWN);
    default: return nullptr;
  }
}

}  // namespace

const char* FigureNameOfException(const wex_Method* method, uint32_t index, wex_ProtocolException pe) {
  if (index == 0) return SystemExceptionId(pe);
  // Index 1 is element 0, so with two exceptions 1 and 2 are valid and 3 falls through to null.
  if (index <= method->exceptions.size()) return method->exceptions[index - 1];
  WEX_TRACE(kTraceIiop, "Invalid exception index %u specified for method %s.\n", index, method->name);
  return nullptr;
}

uint32_t FigureExceptionIndexFromIDLName(const wex_Method& method, std::string_view id) {
  for (uint32_t index = 0; index < method.exceptions.size(); ++index) {
    if (id == method.exceptions[index]) return index + 1;
  }
  // No listed exception can have this index, as the first one is already 1; FigureNameOfException
  // takes it to mean a system exception.
  return 0;
}

wex_ProtocolException ProtocolExceptionOf(std::string_view system_exception_id) {
  for (const auto& [id, pe] : kTellingExceptions) {
    if (id == system_exception_id) return pe;
  }
  return wex_PE_Unknown;
}

}  // namespace wex
