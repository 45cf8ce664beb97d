// Opening a channel mooring: its endpoint, its number, and the lower mooring that it listens through.
#include "transports/w3mux/channel_mooring.h"
#include "transports/w3mux/endpoint.h"
#include "transports/w3mux/lower_mooring.h"

namespace wex::w3mux {
namespace {

// Empty for the default endpoint.
std::string_view WantedEndpointId(const Layer& layer, const wex_Passport* passport) {
  if (!layer.endpoint.empty() || !passport) return layer.endpoint;
  WEX_TRACE(kTraceW3mux, "WEX(w3mux_Mc_CreateMooring):  no endpoint specified, checking passport...\n");
  if (const char* id = EndpointIdIn(passport)) {
    WEX_TRACE(kTraceW3mux, "WEX(w3mux_Mc_CreateMooring):  using endpoint <%s> from passport.\n", id);
    return id;
  }
  WEX_TRACE(kTraceW3mux, "WEX(w3mux_Mc_CreateMooring):  no endpoint identity in passport.\n");
  return {};
}

Endpoint* ChooseEndpoint(const Layer& layer, const wex_Passport* passport, wex_Error* err) {
  const std::string_view id = WantedEndpointId(layer, passport);
  Endpoint* endpoint = endpoint_get(id, Locality::kLocal, err);
  if (endpoint && id.empty()) {
    WEX_TRACE(kTraceW3mux, "WEX(w3mux_Mc_CreateMooring):  using default endpoint id <%s>\n",
              endpoint->id.c_str());
  }
  return endpoint;
}

// Gives the layer a number if it has none, and sees that its number and its name are free.
bool ChooseChannel(Endpoint& endpoint, Layer& layer, wex_Error* err) {
  const std::optional<uint32_t> channel = layer.channel == 0 ? AssignChannel(endpoint) : layer.channel;
  if (!channel) {
    WEX_TRACE(kTraceW3mux, "WEX(w3mux_Mc_CreateMooring):  can't assign new channel on endpoint <%s>\n",
              endpoint.id.c_str());
    return Raise(err, kNoResources, no_resources_minor::kMuxChannels);
  }
  if (*channel > kFieldMax) {
    WEX_TRACE(
        kTraceW3mux,
        "WEX(w3mux_Mc_CreateMooring):  invalid channel # 0x%x (too large) specified for endpoint <%s>\n",
        *channel, endpoint.id.c_str());
    return Raise(err, kBadParam, bad_param_minor::kMuxChannel);
  }
  if (endpoint.channels.contains(*channel) || endpoint.named_channels.contains(layer.name)) {
    return Raise(err, kInternal, internal_minor::kMuxChannelInUse);
  }
  layer.channel = *channel;
  return true;
}

LTm* FindLowerMooring(const Endpoint& endpoint, const Mc& mc) {
  const auto found = endpoint.lower_moorings.find(mc.lower_text);
  return found == endpoint.lower_moorings.end() ? nullptr : found->second.get();
}

}  // namespace

wex_Mooring* w3mux_Mc_CreateMooring(wex_TransportCreator* self, wex_TransportInfo* actual,
                                    wex_Boolean buffered, int32_t* descriptors, wex_Passport* passport,
                                    wex_Error* err) {
  const Mc& mc = *static_cast<Mc*>(self);
  *descriptors = 0;
  Lock lock(GlobalLock());
  Endpoint* endpoint = ChooseEndpoint(mc.layer, passport, err);
  if (!endpoint) return nullptr;
  Layer layer = {mc.layer.channel, endpoint->id, mc.layer.name};
  if (!ChooseChannel(*endpoint, layer, err)) return nullptr;

  LowerMooring new_lower(nullptr, {descriptors});
  Owned<LTm> new_ltm;
  LTm* ltm = FindLowerMooring(*endpoint, mc);
  if (!ltm) {
    new_ltm = ltm_create(mc, *endpoint, buffered, new_lower, passport, err);
    if (!new_ltm) return nullptr;
    ltm = new_ltm.get();
  }
  Owned<Mm> mm = Mm::Create(*ltm, layer, err);
  if (!mm) return nullptr;
  OwnedTinfo tinfo = _wex_PrefixTransportInfo(FormatLayer(layer), ltm->reached_by.get(), err);
  // The listener starts last, so that a failure leaves no thread to be stopped.
  if (!tinfo || (new_ltm && !ltm_start(new_ltm, new_lower, err))) return nullptr;

  RegisterChannel(*mm);
  if (actual) *actual = tinfo.release();
  return mm.release();
}

}  // namespace wex::w3mux
