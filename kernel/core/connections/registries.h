// Finding a protocol or a transport by name, and the life of what a transport makes.
#pragma once

#include <wex/protocol.h>
#include <wex/transport.h>

#include <memory>

namespace wex {

// Null when no protocol has that name, or its creator fails.
const wex_Protocol* _wex_GetProtocolFromInfo(const char* pinfo);

// A creator that is in use outlives its owner's close. The holds are guarded by the owner's lock.
void _wex_DHoldsTCR(wex_TransportCreator* creator, int32_t delta);
void _wex_CloseTransportCreator(wex_TransportCreator* creator);

struct CreatorCloser {
  void operator()(wex_TransportCreator* creator) const { _wex_CloseTransportCreator(creator); }
};
using OwnedCreator = std::unique_ptr<wex_TransportCreator, CreatorCloser>;

// Null exactly when it fails.
OwnedCreator _wex_GetTransportCreator(wex_TransportInfo tinfo, wex_Error* err);

inline bool CanCarry(const wex_TransportCreator& creator, const wex_Protocol& protocol) {
  return (creator.tcr_boundaried || !protocol.pr_needs_boundaried) &&
         (creator.tcr_reliable || !protocol.pr_needs_reliable);
}

// For a caller that does not hold wex_cmu, which these take if a wait cohort needs it.
bool _wex_CloseTransport(wex_Transport* transport, int32_t* descriptors, wex_Error* err);
bool _wex_CloseMooring(wex_Mooring* mooring, int32_t* descriptors, wex_Error* err);

}  // namespace wex
