// The creator and the mooring of record marking, each over one of the lower kind.
#include "runtime/trace.h"
#include "transports/creators.h"
#include "transports/sunrpcrm/record_transport.h"

namespace wex {
namespace {

constexpr const char* kName = "sunrpcrm";

// The peer's name stays in a local owner until the record transport exists, so on failure
// *peer_info is left untouched and the name is freed.
wex_Transport* AcceptClient(wex_Mooring* self, char** peer_info, int32_t* descriptors, wex_Passport* passport,
                            wex_Error* err) {
  OwnedString peer;
  LowerTransport lower = AcceptLower(*static_cast<FilterMooring*>(self), kName, peer_info ? &peer : nullptr,
                                     descriptors, passport, err);
  if (!lower) return nullptr;
  wex_Transport* transport = NewRecordTransport(std::move(lower), err);
  if (transport && peer_info) *peer_info = peer.release();
  return transport;
}

wex_Boolean _sunrpcrm_CloseMooring(wex_Mooring* self, int32_t* descriptors, wex_Error* err) {
  auto* mooring = static_cast<FilterMooring*>(self);
  WEX_TRACE(kTraceSunRpcRm, "WEX: _sunrpcrm_CloseMooring(self=%p): lower=%p\n", self, mooring->lower);
  return CloseFilterMooring(mooring, descriptors, err);
}

wex_Transport* CreateTransport(wex_TransportCreator* self, wex_Boolean /*buffered*/, int32_t* descriptors,
                               wex_Passport* passport, wex_Error* err) {
  // Descriptors are counted by the lower layer alone, since record marking opens none itself.
  LowerTransport lower = CreateLowerTransport(*static_cast<FilterCreator*>(self), descriptors, passport, err);
  return lower ? NewRecordTransport(std::move(lower), err) : nullptr;
}

wex_Mooring* _sunrpcrm_CreateMooring(wex_TransportCreator* self, wex_TransportInfo* actual,
                                     wex_Boolean /*buffered*/, int32_t* descriptors, wex_Passport* passport,
                                     wex_Error* err) {
  OwnedTinfo tinfo;
  LowerMooring lower = CreateLowerMooring(*static_cast<FilterCreator*>(self), kName,
                                          actual ? &tinfo : nullptr, descriptors, passport, err);
  if (!lower) return nullptr;
  // The local owner keeps the lower mooring until this allocation has succeeded; releasing it
  // earlier would leak it on failure.
  Owned<FilterMooring> mooring = New<FilterMooring>(err, lower.get(), AcceptClient, _sunrpcrm_CloseMooring);
  if (!mooring) return nullptr;
  mooring->lower = lower.release();
  WEX_TRACE(kTraceSunRpcRm, "WEX: _sunrpcrm_CreateMooring: lower=%p, new mooring is %p\n", mooring->lower,
            mooring.get());
  // Handed out only on success, so a caller that gets null has no transport information to free.
  if (actual) *actual = tinfo.release();
  return mooring.release();
}

}  // namespace

// Expects a null-terminated list with this layer first: for {"sunrpcrm", X, null}, the rest, {X,
// null}, names the lower creator. A list that stops after the first entry is refused, as there
// would be nothing to carry the records. Only the prefix of tinfo[0] is compared, and tinfo[0]
// must not be null.
wex_TransportCreator* _wex_sunrpcrm_TransportCreator(wex_TransportInfo tinfo, wex_Error* err) {
  if (!std::string_view(tinfo[0]).starts_with(kName) || !tinfo[1]) {
    return Raise(err, kInvObjref, inv_objref_minor::kTransportLayer);
  }
  OwnedCreator lower = _wex_GetTransportCreator(tinfo + 1, err);
  if (!lower) return nullptr;
  // Marks are found by counting bytes in a continuous stream, so one lost byte would make every
  // later mark unreadable. A lower layer with message boundaries of its own is refused too, which
  // rules out stacking this layer on itself.
  if (lower->tcr_boundaried || !lower->tcr_reliable) {
    return Raise(err, kInvObjref, inv_objref_minor::kTransportLayer);
  }
  // Reports boundaries although the lower layer has none: the marks supply them.
  return New<FilterCreator>(err, std::move(lower), /*boundaried=*/true, CreateTransport,
                            _sunrpcrm_CreateMooring)
      .release();
}

}  // namespace wex
