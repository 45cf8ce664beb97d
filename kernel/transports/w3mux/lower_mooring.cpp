#include "transports/w3mux/lower_mooring.h"

#include <wex/time.h>

#include <functional>

#include "core/connections/budget.h"
#include "core/identities/passport.h"
#include "platform/clock.h"
#include "runtime/wait_cohort.h"
#include "transports/w3mux/endpoint.h"
#include "transports/w3mux/lower_connection.h"

namespace wex::w3mux {
namespace {

// A connection that there is no descriptor for stays pending, and ends every wait at once.
constexpr uint32_t kRetryMilliseconds = 100;

Failure TraceNotCreated(const Mc& mc, const wex_Error* err) {
  WEX_TRACE(kTraceW3mux, "wex_w3mux(ltm_create):  Error \"%s\" creating ltm for \"%s\", at line %d\n",
            ErrorName(err), mc.lower_text.c_str(), err->line);
  return {};
}

// Closes idle connections but waits for none: sessions hold no descriptors, so the wait might never end.
bool ltm_check_dfds(const LTm& ltm) {
  const int32_t needed = ltm.lower->mo_dfd(ltm.lower, /*for_accept=*/true);
  Lock lock(wex_cmu);
  if (WithinBudget(needed)) return true;
  const wex_FineTime now = wex_FineTime_Now();
  LocalError ignored;
  _wex_ReduceFdsTo(wex_fdbudget - needed, &now, &ignored);
  if (WithinBudget(needed)) return true;
  WEX_TRACE(kTraceW3mux, "wex_w3mux(ltm_check_dfds):  FD budget exhausted.\n");
  return false;
}

// False when the wait ended for another reason.
bool AwaitConnection(const LTm& ltm) {
  LocalError outcome;
  wex_Boolean disabled = false;
  if (AwaitWaitsEnabled(ltm.lower->mo_wc, &outcome) &&
      ltm.lower->mo_wait_for_req(ltm.lower, &disabled, &outcome)) {
    return !disabled;
  }
  WEX_TRACE(kTraceW3mux, "wex_w3mux(handleLTm):  Error \"%s\" waiting for requests on lower mooring \"%s\"\n",
            ErrorName(&outcome), ltm.name());
  return false;
}

void Serve(const LTm& ltm, LowerTransport lower, const char* peer) {
  LocalError outcome;
  const LTtRef ltt = ltt_create(lower.get(), peer, &ltm.endpoint, /*remote=*/nullptr, &outcome);
  if (ltt && ltt_start(ltt, &outcome)) {
    std::ignore = lower.release();
    return;
  }
  WEX_TRACE(kTraceW3mux, "wex_w3mux(handleLTm):  Error \"%s\" creating new LTt for connection from \"%s\"\n",
            ErrorName(&outcome), peer);
}

void AcceptConnection(const LTm& ltm) {
  // It is accepted all the same, or the request would end every later wait at once.
  if (!ltm_check_dfds(ltm)) {
    WEX_TRACE(kTraceW3mux,
              "wex_w3mux(handleLTm):  file descriptor budget exhausted; can't accept conn on lower mooring "
              "\"%s\"\n",
              ltm.name());
  }
  wex_Passport passport;
  LocalError outcome;
  char* peer = nullptr;
  int32_t descriptors = 0;
  wex_Transport* lower = ltm.lower->mo_accept_client(ltm.lower, &peer, &descriptors, &passport, &outcome);
  const OwnedString peer_info(peer);
  if (lower) {
    Serve(ltm, LowerTransport(lower, {&descriptors}), Printable(peer, ltm.name()));
  } else if (Failed(&outcome)) {
    WEX_TRACE(kTraceW3mux,
              "wex_w3mux(handleLTm):  Error \"%s\" accepting a connection on lower mooring \"%s\"\n",
              ErrorName(&outcome), ltm.name());
    if (outcome.type == kNoResources) platform::SleepMilliseconds(kRetryMilliseconds);
  }
  Lock lock(wex_cmu);
  _wex_AddFdsTaken(descriptors);
}

// Frees the LTm if no channel is left. The locks keep a new channel from joining it meanwhile, and from
// finding its address still taken.
bool RetireIfUnused(LTm& ltm) {
  Lock connections(wex_cmu);
  Lock global(GlobalLock());
  if (ltm.channels > 0) return false;
  int32_t descriptors = 0;
  Abandon{&descriptors}(ltm.lower);
  _wex_AddFdsTaken(descriptors);
  auto& table = ltm.endpoint.lower_moorings;
  table.erase(table.find(ltm.text));
  return true;
}

// The listener thread. It learns that the last channel has gone only when something ends its wait.
void handleLTm(LTm& ltm) {
  while (!RetireIfUnused(ltm)) {
    if (AwaitConnection(ltm)) AcceptConnection(ltm);
  }
}

}  // namespace

Owned<LTm> ltm_create(const Mc& mc, Endpoint& endpoint, bool buffered, LowerMooring& lower,
                      wex_Passport* passport, wex_Error* err) {
  WEX_TRACE(kTraceW3mux, "wex_w3mux(ltm_create):  tinfo=\"%s\", buffer=%s\n", mc.lower_text.c_str(),
            buffered ? "True" : "False");
  Owned<LTm> ltm = New<LTm>(err, endpoint, mc.lower_text);
  if (!ltm) return TraceNotCreated(mc, err);
  ltm->mutex.reset(wex_CreateMutex("w3mux_ltm", ltm->name()));
  if (!ltm->mutex) {
    Raise(err, kInternal, internal_minor::kBrokenLocks);
    return TraceNotCreated(mc, err);
  }
  wex_TransportInfo actual = nullptr;
  lower.reset(mc.lower->tcr_createMooring(mc.lower.get(), &actual, buffered, lower.get_deleter().descriptors,
                                          passport, err));
  if (!lower) return TraceNotCreated(mc, err);
  ltm->lower = lower.get();
  ltm->reached_by.reset(const_cast<const char**>(actual));
  return ltm;
}

bool ltm_start(Owned<LTm>& ltm, LowerMooring& lower, wex_Error* err) {
  if (!ForkWith<handleLTm>(std::ref(*ltm), err)) return false;
  std::ignore = lower.release();
  Owned<LTm>& entry = ltm->endpoint.lower_moorings[ltm->text];
  entry = std::move(ltm);
  return true;
}

}  // namespace wex::w3mux
