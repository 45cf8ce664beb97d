#include "transports/w3mux/creator.h"

#include "runtime/lock.h"
#include "runtime/trace.h"
#include "transports/creators.h"

namespace wex::w3mux {
namespace {

void mc_CloseCreator(wex_TransportCreator* self) { Delete(static_cast<Mc*>(self)); }

Owned<Mc> _w3mux_ParseTinfo(wex_TransportInfo tinfo, wex_Error* err) {
  if (!tinfo[1]) return Raise(err, kInvObjref, inv_objref_minor::kTransportLayer);
  std::optional<Layer> layer = ParseLayer(tinfo[0], err);
  if (!layer) return nullptr;
  OwnedCreator lower = _wex_GetTransportCreator(tinfo + 1, err);
  if (!lower) return nullptr;
  if (lower->tcr_boundaried || !lower->tcr_reliable) {
    return Raise(err, kInvObjref, inv_objref_minor::kTransportLayer);
  }
  return New<Mc>(err, std::move(lower), _wex_StringifyTransportInfo(tinfo + 1), std::move(*layer));
}

}  // namespace

Mc::Mc(OwnedCreator below, String below_text, Layer parsed)
    : FilterCreator(std::move(below), /*boundaried=*/true, mc_CreateTransport, w3mux_Mc_CreateMooring),
      lower_text(std::move(below_text)),
      layer(std::move(parsed)) {
  tcr_close = mc_CloseCreator;
}

}  // namespace wex::w3mux

wex_TransportCreator* wex::_wex_w3mux_TransportCreator(wex_TransportInfo tinfo, wex_Error* err) {
  _wex_InitDebugging();
  if (!wex_CanCondition()) {
    wex_DebugPrintf(
        "WEX's MUX implementation only works with threaded programs.  You must have registered your threads "
        "system with WEX before using MUX.\n");
    return Raise(err, kBadParam, bad_param_minor::kThreading);
  }
  return w3mux::_w3mux_ParseTinfo(tinfo, err).release();
}
