/*
 * Forwards the work of a filter's transport, mooring and creator to the lower object that each one
 * wraps. Waiting and interrupting call the same slot below with the lower object as its `self`.
 * Creating and accepting return the new lower object in a holder that closes it again unless the
 * finished filter takes it over. A lower TCP transport is called directly for waiting and gathered
 * writing, while other kinds go through their class slots.
 */
#include "transports/filter.h"

#include "core/connections/transport_io.h"
#include "transports/tcp/tcp_transport.h"

namespace wex {
namespace {

wex_Transport* LowerOf(wex_Transport* self) { return static_cast<FilterTransport*>(self)->lower; }
wex_Mooring* LowerOf(wex_Mooring* self) { return static_cast<FilterMooring*>(self)->lower; }

// Fills a slot of a filter's mooring with a call of the same slot of the lower one.
template <auto kSlot, class... Arguments>
auto PassDown(wex_Mooring* self, Arguments... arguments) {
  // `kSlot` is fixed at compile time, so each instantiation is a plain function that fits the slot
  // it names: PassDown<&wex_Mooring::mo_dfd> calls lower->mo_dfd(lower). The lower mooring must be
  // passed in place of `self`, because its slots expect their own record.
  wex_Mooring* lower = LowerOf(self);
  return (lower->*kSlot)(lower, arguments...);
}

int32_t LowerCreatorDescriptors(wex_TransportCreator* self, wex_Boolean for_mooring) {
  wex_TransportCreator* lower = static_cast<FilterCreator*>(self)->lower.get();
  return lower->tcr_dfd(lower, for_mooring);
}

// Deletes as a FilterCreator, so members added by a derived record would not be destroyed.
void CloseCreator(wex_TransportCreator* self) { Delete(static_cast<FilterCreator*>(self)); }

}  // namespace

// `tr_wc` and `tr_fds` are taken from the lower transport once, at construction, so `below` must
// not be null and must already have them set.
FilterTransport::FilterTransport(const wex_TransportClass& kind, wex_Transport* below)
    : wex_Transport{.tr_class = &kind, .tr_wc = below->tr_wc, .tr_fds = below->tr_fds}, lower(below) {}

wex_Boolean WaitForLowerInput(wex_Transport* self, wex_Boolean* disabled, const wex_FineTime* limit,
                              wex_Error* err) {
  wex_Transport* lower = LowerOf(self);
  *disabled = false;
  // Bytes already read into the lower buffer no longer show up as input on the connection, so
  // waiting for more could block although there is something to read.
  if (BufferedInput(lower) > 0) return Succeed(err);
  if (TcpTransport* tcp = AsTcpTransport(lower)) return tcp->WaitForInput(disabled, limit, err);
  return lower->tr_class->tc_wait_for_input(lower, disabled, limit, err);
}

bool SetLowerInputHandler(FilterTransport& self, wex_Closure* handler, wex_Error* err) {
  return _wex_SetTransportInputHandler(self.lower, handler, err);
}

wex_Boolean InterruptLower(wex_Transport* self, wex_Error* err) {
  return LowerOf(self)->tr_class->tc_interrupt(LowerOf(self), err);
}

wex_Boolean DisableLowerWait(wex_Transport* self, wex_Error* err) {
  return LowerOf(self)->tr_class->tc_disable_wait(LowerOf(self), err);
}

wex_Boolean EnableLowerWait(wex_Transport* self, wex_Error* err) {
  return LowerOf(self)->tr_class->tc_enable_wait(LowerOf(self), err);
}

bool WriteGathered(wex_Transport* lower, Bytes head, Bytes body, Bytes tail, wex_Error* err) {
  if (TcpTransport* tcp = AsTcpTransport(lower)) return tcp->Send(head, body, tail, err);
  // Stops at the first piece that fails, by which time earlier pieces may already have been handed
  // to the lower transport.
  return WriteBytes(lower, head, err) && WriteBytes(lower, body, err) && WriteBytes(lower, tail, err);
}

bool WritePiece(wex_Transport* lower, Bytes piece, wex_Error* err) {
  if (TcpTransport* tcp = AsTcpTransport(lower)) return tcp->Collect(piece, err);
  return lower->tr_class->tc_write_bytes(lower, piece.data(), piece.size(), /*flush=*/false, err);
}

// Accepting and closing are the two slots a filter supplies itself, because they create and free
// its own records. The others can go straight down.
FilterMooring::FilterMooring(wex_Mooring* below, decltype(mo_accept_client) accept, decltype(mo_close) close)
    : wex_Mooring{.mo_dfd = PassDown<&wex_Mooring::mo_dfd>,
                  .mo_set_req_handler = PassDown<&wex_Mooring::mo_set_req_handler>,
                  .mo_wait_for_req = PassDown<&wex_Mooring::mo_wait_for_req>,
                  .mo_disable_req_wait = PassDown<&wex_Mooring::mo_disable_req_wait>,
                  .mo_enable_req_wait = PassDown<&wex_Mooring::mo_enable_req_wait>,
                  .mo_accept_client = accept,
                  .mo_close = close,
                  .mo_wc = below->mo_wc},
      lower(below) {}

// `below` is not examined here. A kind that needs boundaries or reliability from it tests for them
// before it builds this record, as _gss_InterpretInfo does.
FilterCreator::FilterCreator(OwnedCreator below, bool boundaried,
                             decltype(tcr_createTransport) create_transport,
                             decltype(tcr_createMooring) create_mooring)
    : wex_TransportCreator{.tcr_boundaried = boundaried,
                           .tcr_reliable = true,
                           .tcr_dfd = LowerCreatorDescriptors,
                           .tcr_createTransport = create_transport,
                           .tcr_createMooring = create_mooring,
                           .tcr_close = CloseCreator},
      lower(std::move(below)) {}

void Abandon::operator()(wex_Transport* lower) const {
  // This often runs while the caller's `err` already holds the reason for giving up, so the
  // outcome of the close goes to an error of its own.
  LocalError ignored;
  int32_t released = 0;
  // If connecting had set `*descriptors` to 1 and the close reports 1 released, the caller's count
  // is back at 0.
  _wex_CloseTransport(lower, &released, &ignored);
  *descriptors -= released;
}

void Abandon::operator()(wex_Mooring* lower) const {
  LocalError ignored;
  int32_t released = 0;
  lower->mo_close(lower, &released, &ignored);
  *descriptors -= released;
}

LowerTransport CreateLowerTransport(FilterCreator& creator, int32_t* descriptors, wex_Passport* passport,
                                    wex_Error* err) {
  wex_TransportCreator* below = creator.lower.get();
  // If the lower creator returns null, the holder is empty and its deleter does not run, so
  // nothing is subtracted from `*descriptors`.
  return {below->tcr_createTransport(below, /*buffered=*/false, descriptors, passport, err), {descriptors}};
}

LowerMooring CreateLowerMooring(FilterCreator& creator, std::string_view layer, OwnedTinfo* actual,
                                int32_t* descriptors, wex_Passport* passport, wex_Error* err) {
  wex_TransportCreator* below = creator.lower.get();
  wex_TransportInfo layers = nullptr;
  LowerMooring lower(below->tcr_createMooring(below, actual ? &layers : nullptr, /*buffered=*/false,
                                              descriptors, passport, err),
                     {descriptors});
  // Covers both a failure, with `err` set, and a caller that did not ask for the layers.
  if (!lower || !actual) return lower;
  *actual = _wex_PrefixTransportInfo(layer, layers, err);
  // `layers` is ours to free whether or not the prefixing worked.
  Free(layers);
  // Nobody could be told how to reach this mooring, so it is closed again and null goes back with
  // the error from the prefixing.
  if (!*actual) lower.reset();
  return lower;
}

LowerTransport AcceptLower(FilterMooring& mooring, const char* name, OwnedString* peer_info,
                           int32_t* descriptors, wex_Passport* passport, wex_Error* err) {
  wex_Mooring* below = mooring.lower;
  char* peer = nullptr;
  LowerTransport lower(
      below->mo_accept_client(below, peer_info ? &peer : nullptr, descriptors, passport, err), {descriptors});
  // Takes ownership before the first return, so the lower peer string is freed on every path.
  const OwnedString peer_below(peer);
  if (!lower || !peer_info) return lower;
  peer_info->reset(wex_Strcat3E(name, " over ", peer, err));
  // A connection that was accepted is closed here if its description cannot be built. This null
  // comes with an error, unlike the one for nobody being there.
  if (!*peer_info) lower.reset();
  return lower;
}

}  // namespace wex
