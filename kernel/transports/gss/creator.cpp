// The creator and the mooring of the gss filter, each over one of a kind that carries reliable messages.
#include "runtime/trace.h"
#include "transports/creators.h"
#include "transports/gss/handshake.h"
#include "transports/gss/layer.h"
#include "transports/gss/secure_transport.h"

namespace wex::gss {
namespace {

// What a mooring keeps for the connections it accepts: the credential found when it was made, and
// whether their transports are to be buffered. New fills these members in order, after the base.
struct wex_GSSMooringData : FilterMooring {
  gss_cred_id_t credential;
  bool buffered;
};

// `layer` is parsed from the transport info, but its principal is replaced when a mooring is made
// from this creator.
struct wex_GSSCreatorData : FilterCreator {
  Layer layer;
};

wex_Transport* _gss_MooringAcceptClient(wex_Mooring* self, char** peer_info, int32_t* descriptors,
                                        wex_Passport* passport, wex_Error* err) {
  auto& mooring = *static_cast<wex_GSSMooringData*>(self);
  OwnedString peer;
  LowerTransport lower = AcceptLower(mooring, "gss", peer_info ? &peer : nullptr, descriptors, passport, err);
  // Nobody there and a failed accept both end here, and `err` tells them apart.
  if (!lower) return nullptr;
  wex_Transport* transport =
      NewAcceptingTrans(std::move(lower), mooring.credential, passport, mooring.buffered, err);
  // Handed over only together with a transport. Otherwise `peer` frees the string and the caller's
  // pointer is left alone.
  if (transport && peer_info) *peer_info = peer.release();
  return transport;
}

wex_Boolean _gss_MooringClose(wex_Mooring* self, int32_t* descriptors, wex_Error* err) {
  auto* mooring = static_cast<wex_GSSMooringData*>(self);
  WEX_TRACE(kTraceSecurity, "_gss_MooringClose(%p, lower=%p)\n", self, mooring->lower);
  // Copied out first, because CloseFilterMooring deletes the record when it succeeds. If the lower
  // close fails, the mooring still exists and its credential must not be released yet.
  gss_cred_id_t credential = mooring->credential;
  if (!CloseFilterMooring(mooring, descriptors, err)) return false;
  // The identity that lent it releases it too. The nil mechanism refuses both, which is no failure to close.
  Invoke(gss_release_cred, &credential);
  return true;
}

// The principal that a port with this credential advertises.
OwnedString AcceptingPrincipal(gss_cred_id_t credential, gss_const_OID mechanism, wex_Error* err) {
  // GSS-API would read a null credential as the default one, but a port has to be given its
  // identity explicitly.
  if (!credential) return Raise(err, kBadParam, bad_param_minor::kNull);
  Name name;
  gss_cred_usage_t usage = GSS_C_BOTH;
  const Status status =
      Invoke(gss_inquire_cred_by_mech, credential, mechanism, name.address(), nullptr, nullptr, &usage);
  if (!Check(status, "_gss_CreateMooring:  gss_inquire_cred_by_mech()", err)) {
    return Raise(err, kNoPermission);
  }
  // A credential for accepting or for both uses passes; one that can only initiate could never
  // answer a client.
  if (usage == GSS_C_INITIATE) {
    WEX_TRACE(kTraceSecurity, "_gss_CreateMooring:  GSS credential only allows initiation of contexts\n");
    return Raise(err, kNoPermission);
  }
  return NameTToString(name.get(), err);
}

wex_Mooring* _gss_CreateMooring(wex_TransportCreator* self, wex_TransportInfo* actual, wex_Boolean buffered,
                                int32_t* descriptors, wex_Passport* passport, wex_Error* err) {
  auto& creator = *static_cast<wex_GSSCreatorData*>(self);
  *descriptors = 0;
  gss_cred_id_t credential = CredentialIn(passport);
  const OwnedString principal = AcceptingPrincipal(credential, creator.layer.mechanism.get(), err);
  if (!principal) return nullptr;
  // The advertised layer must name the principal behind the credential, whatever the info string
  // said, so this has to come before FormatLayer.
  creator.layer.principal = principal.get();

  OwnedTinfo tinfo;
  LowerMooring lower = CreateLowerMooring(creator, FormatLayer(creator.layer), actual ? &tinfo : nullptr,
                                          descriptors, passport, err);
  if (!lower) return nullptr;
  // `lower` keeps ownership until the record exists. If New fails, the holder closes the lower
  // mooring and takes its descriptors off the count, and `tinfo` frees the layers.
  auto mooring =
      New<wex_GSSMooringData>(err, FilterMooring(lower.get(), _gss_MooringAcceptClient, _gss_MooringClose),
                              credential, buffered != 0);
  if (!mooring) return nullptr;
  mooring->lower = lower.release();
  WEX_TRACE(kTraceSecurity, "_gss_CreateMooring(%p, lower=%p)\n", mooring.get(), mooring->lower);
  if (actual) *actual = tinfo.release();
  return mooring.release();
}

wex_Transport* _gss_CreateTransport(wex_TransportCreator* self, wex_Boolean buffered, int32_t* descriptors,
                                    wex_Passport* passport, wex_Error* err) {
  auto& creator = *static_cast<wex_GSSCreatorData*>(self);
  const Layer& layer = creator.layer;
  *descriptors = 0;
  // An initiator has to say whom it expects at the other end, so a layer without a principal
  // cannot be used to connect.
  if (layer.principal.empty()) return Raise(err, kBadParam, bad_param_minor::kNull);
  const Name target = StringToNameT(layer.principal.c_str(), err);
  if (!target) return nullptr;

  LowerTransport lower = CreateLowerTransport(creator, descriptors, passport, err);
  if (!lower) return nullptr;
  // _gss_InterpretInfo tested the creator; this tests the transport it actually made, since the
  // handshake sends one token to a message. Returning here closes `lower` through its holder.
  if (!lower->tr_class->tc_boundaried || !lower->tr_class->tc_reliable) {
    return Raise(err, kInternal, internal_minor::kTransportMisfit);
  }
  // Blocks until the handshake has ended, so a transport is built only around a finished context.
  // On failure the lower transport is closed as well.
  SharedContext context =
      InitiateContext(lower.get(), CredentialIn(passport), target.get(), layer.mechanism.get(), err);
  return context ? NewTrans(std::move(lower), std::move(context), buffered, err) : nullptr;
}

// Replaces the slot set by FilterCreator, so that `layer` is destroyed along with the rest.
void _gss_CloseCreator(wex_TransportCreator* self) { Delete(static_cast<wex_GSSCreatorData*>(self)); }

Owned<wex_GSSCreatorData> _gss_InterpretInfo(wex_TransportInfo tinfo, wex_Error* err) {
  // There must be a layer of its own and at least one below it. From
  // {"gss_1_<scheme>_<principal>", "sunrpcrm", "tcp_<host>_<port>"} the first entry is parsed here
  // and the other two go to the lower creator. Testing tinfo[0] first avoids looking beyond the
  // end of an empty list.
  std::optional<Layer> layer = tinfo[0] && tinfo[1] ? ParseLayer(tinfo[0]) : std::nullopt;
  if (!layer) return Raise(err, kInvObjref, inv_objref_minor::kTransportLayer);
  OwnedCreator lower = _wex_GetTransportCreator(tinfo + 1, err);
  if (!lower) return nullptr;
  if (!lower->tcr_boundaried || !lower->tcr_reliable) {
    return Raise(err, kInvObjref, inv_objref_minor::kTransportLayer);
  }
  WEX_TRACE(kTraceSecurity, "_gss_InterpretInfo:  scheme %s\n", layer->scheme.c_str());
  // Needs message boundaries from below but offers none above: the result is a byte stream, so a
  // layer that makes messages can be put on top again.
  FilterCreator filter(std::move(lower), /*boundaried=*/false, _gss_CreateTransport, _gss_CreateMooring);
  filter.tcr_close = _gss_CloseCreator;
  return New<wex_GSSCreatorData>(err, std::move(filter), std::move(*layer));
}

}  // namespace
}  // namespace wex::gss

wex_TransportCreator* wex::_wex_gss_TransportCreator(wex_TransportInfo tinfo, wex_Error* err) {
  return gss::_gss_InterpretInfo(tinfo, err).release();
}
