// The kinds of transport by name, and the closing of what they make.
#include "core/connections/registries.h"
#include "core/registry.h"
#include "runtime/lock.h"
#include "runtime/trace.h"

namespace wex {
namespace {

using Kind = Named<wex_TransportCreatorProc>;

auto& Transports() {
  static Registry registry(BuiltinTransports());
  return registry;
}

wex_TransportCreatorProc FindTransport(const char* layer) {
  if (const Kind* kind = Transports().Find(layer)) {
    WEX_TRACE(kTraceConnection, "(wextransport/FindTransport)(\"%s\") => %p\n", layer, kind);
    return kind->procedure;
  }
  WEX_TRACE(kTraceConnection, "(wextransport/FindTransport)(\"%s\") => NIL\n", layer);
  return nullptr;
}

// `tinfo` is a list of layer names ended by a null. At most kMaxLayers + 1 entries are read, so
// exactly kMaxLayers names pass, while a list with no null by then is refused. An empty list is
// refused too, which lets the caller use tinfo[0].
bool HasUsableDepth(wex_TransportInfo tinfo) {
  size_t depth = 0;
  while (depth <= kMaxLayers && tinfo[depth]) ++depth;
  return depth > 0 && depth <= kMaxLayers;
}

bool Register(Kind offered, bool replace, wex_Error* err) {
  WEX_TRACE(kTraceExport, "wex_RegisterTransport (%s)\n", offered.name);
  Kind* kind = Transports().SlotFor(offered.name);
  if (!kind) {
    WEX_TRACE(kTraceExport, "wex_RegisterTransport:  too many transports(%d) to register \"%s\"\n",
              kRegistrySize, offered.name);
    Raise(err, wex_ET_MaxCountExceeded);
    err->u.max_count = kRegistrySize;
    return false;
  }
  // A slot without a name is free. A taken one is overwritten only with `replace`; otherwise the
  // error carries both the old and the offered procedure.
  if (kind->name && !replace) {
    WEX_TRACE(kTraceExport, "wex_RegisterTransport:  \"%s\" already registered.\n", offered.name);
    Raise(err, wex_ET_TransportAlreadyRegistered);
    err->u.transport = {offered.name, kind->procedure, offered.procedure};
    return false;
  }
  *kind = offered;
  return Succeed(err);
}

}  // namespace

OwnedCreator _wex_GetTransportCreator(wex_TransportInfo tinfo, wex_Error* err) {
  if (!HasUsableDepth(tinfo)) return Raise(err, kInvObjref, inv_objref_minor::kUnknownTransport);
  const wex_TransportCreatorProc create = FindTransport(tinfo[0]);
  if (!create) {
    WEX_TRACE(kTraceConnection,
              "_wex_GetTransportCreator: Unable to find registered transport creator for info \"%s\".\n",
              tinfo[0]);
    return Raise(err, kInvObjref, inv_objref_minor::kUnknownTransport);
  }
  // Set before the call so that the test after it can tell two cases apart: a procedure that
  // returns null with an error of its own keeps that error, and one that returns null silently
  // gets kUnknownTransport.
  Succeed(err);
  OwnedCreator creator(create(tinfo, err));
  WEX_TRACE(kTraceConnection, "_wex_GetTransportCreator (\"%s\", ...) => %p\n", tinfo[0], creator.get());
  if (!creator && Ok(err)) return Raise(err, kInvObjref, inv_objref_minor::kUnknownTransport);
  return creator;
}

// Closing waits for the last hold. With two holds, _wex_CloseTransportCreator only marks the
// creator; two later calls with -1 bring the count to 0, and the second runs tcr_close. Without
// the mark, a count of 0 closes nothing.
void _wex_DHoldsTCR(wex_TransportCreator* creator, int32_t delta) {
  WEX_ASSERT(creator->tcr_holds >= 0 && creator->tcr_holds + delta >= 0, "_wex_DHoldsTCR");
  creator->tcr_holds += delta;
  if (creator->tcr_closing && creator->tcr_holds == 0) creator->tcr_close(creator);
}

// The delta of 0 just runs the test in _wex_DHoldsTCR, so a creator that has no holds closes at
// once.
void _wex_CloseTransportCreator(wex_TransportCreator* creator) {
  creator->tcr_closing = true;
  _wex_DHoldsTCR(creator, 0);
}

// tc_close runs under wex_cmu only where tr_wc is set, so an implementation cannot count on the
// lock otherwise.
bool _wex_CloseTransport(wex_Transport* transport, int32_t* descriptors, wex_Error* err) {
  if (!transport->tr_wc) return transport->tr_class->tc_close(transport, descriptors, err);
  Lock lock(wex_cmu);
  return transport->tr_class->tc_close(transport, descriptors, err);
}

bool _wex_CloseMooring(wex_Mooring* mooring, int32_t* descriptors, wex_Error* err) {
  if (!mooring->mo_wc) return mooring->mo_close(mooring, descriptors, err);
  Lock lock(wex_cmu);
  return mooring->mo_close(mooring, descriptors, err);
}

}  // namespace wex

wex_Error wex_RegisterTransport(const char* name, wex_TransportCreatorProc creator, wex_Boolean replace) {
  wex::_wex_InitDebugging();
  wex_Error outcome{};
  wex::Register({name, creator}, replace, &outcome);
  return outcome;
}
