// What every filter needs: a transport, a mooring and a creator that each own a lower one and leave waiting
// and descriptors to it. A filter derives its own three records from these.
#pragma once

#include "core/connections/registries.h"
#include "core/connections/transport_info.h"
#include "transports/stock_slots.h"
#include "transports/tcp/tcp_transport.h"

namespace wex {

struct FilterTransport : wex_Transport {
  // Starts without buffers.
  FilterTransport(const wex_TransportClass& kind, wex_Transport* below);

  wex_Transport* lower;
};

// Slots for the class of a FilterTransport.
wex_Boolean WaitForLowerInput(wex_Transport* self, wex_Boolean* disabled, const wex_FineTime* limit,
                              wex_Error* err);
wex_Boolean InterruptLower(wex_Transport* self, wex_Error* err);
wex_Boolean DisableLowerWait(wex_Transport* self, wex_Error* err);
wex_Boolean EnableLowerWait(wex_Transport* self, wex_Error* err);

// _wex_SetTransportInputHandler on the lower transport.
bool SetLowerInputHandler(FilterTransport& self, wex_Closure* handler, wex_Error* err);
// Whether the lower transport keeps `handler`, as its tc_keeps_input_handler tells; a kind without that slot
// does not.
inline bool LowerKeepsInputHandler(const FilterTransport& self, const wex_Closure* handler) {
  if (const TcpTransport* tcp = AsTcpTransport(self.lower)) return tcp->KeepsInputHandler(handler);
  const auto keeps = self.lower->tr_class->tc_keeps_input_handler;
  return keeps && keeps(self.lower, handler);
}

// Frees a filter and closes the transport under it, for a tc_close.
template <class Filter>
wex_Boolean CloseFilter(Filter* filter, int32_t* descriptors, wex_Error* err) {
  wex_Transport* lower = filter->lower;
  Delete(filter);
  return lower->tr_class->tc_close(lower, descriptors, err);
}

// Writes a header, a large body and a tail without flushing. Over TCP none is copied and they leave in one
// send.
bool WriteGathered(wex_Transport* lower, Bytes head, Bytes body, Bytes tail, wex_Error* err);
inline bool WriteGathered(wex_Transport* lower, Bytes head, Bytes body, wex_Error* err) {
  return WriteGathered(lower, head, body, {}, err);
}

// Writes a filter's full buffer, which more will follow. TCP sends several of them at a time.
bool WritePiece(wex_Transport* lower, Bytes piece, wex_Error* err);

struct FilterMooring : wex_Mooring {
  FilterMooring(wex_Mooring* below, decltype(mo_accept_client) accept, decltype(mo_close) close);

  wex_Mooring* lower;
};

// Closes the mooring under a filter's and, if that succeeds, frees the filter's, for a mo_close.
template <class Mooring>
wex_Boolean CloseFilterMooring(Mooring* mooring, int32_t* descriptors, wex_Error* err) {
  if (!mooring->lower->mo_close(mooring->lower, descriptors, err)) return false;
  Delete(mooring);
  return true;
}

// Makes reliable transports. A record that derives from this one and adds members replaces tcr_close.
struct FilterCreator : wex_TransportCreator {
  FilterCreator(OwnedCreator below, bool boundaried, decltype(tcr_createTransport) create_transport,
                decltype(tcr_createMooring) create_mooring);

  OwnedCreator lower;
};

// Closes what a filter could not be built on, and takes what that gives back off `*descriptors`.
struct Abandon {
  void operator()(wex_Transport* lower) const;
  void operator()(wex_Mooring* lower) const;

  int32_t* descriptors;
};

// These hold a new lower transport or mooring until it is released to the finished filter. wex_cmu is not
// held while a transport is made, and is held while a mooring is.
using LowerTransport = std::unique_ptr<wex_Transport, Abandon>;
using LowerMooring = std::unique_ptr<wex_Mooring, Abandon>;

// Connects through the creator's lower one, unbuffered.
LowerTransport CreateLowerTransport(FilterCreator& creator, int32_t* descriptors, wex_Passport* passport,
                                    wex_Error* err);

// Opens the creator's lower mooring, unbuffered. If `actual` is not null it receives `layer` followed by the
// layers that reach that mooring.
LowerMooring CreateLowerMooring(FilterCreator& creator, std::string_view layer, OwnedTinfo* actual,
                                int32_t* descriptors, wex_Passport* passport, wex_Error* err);

// Accepts through the mooring's lower one; null with success when nobody was there. If `peer_info` is not
// null it receives "<name> over <the lower's peer info>".
LowerTransport AcceptLower(FilterMooring& mooring, const char* name, OwnedString* peer_info,
                           int32_t* descriptors, wex_Passport* passport, wex_Error* err);

}  // namespace wex
