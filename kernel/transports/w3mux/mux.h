// w3mux carries many sessions, each a transport of messages, over one lower byte stream. This header has the
// rules that all its files follow.
//
// Records, and how long they live:
//   Endpoint  a process as its peers name it. A local one stays for good; a peer's stays while a lower
//             connection or an outgoing creation uses it.
//   LTt       a lower connection. Its reader thread, its creator, its sessions and its pending requests each
//             hold a reference, and the last frees it. The reader alone closes the lower transport.
//   Mt        a session, which is the transport that the kernel sees and closes.
//   Request   a session that the peer has opened and no port has accepted yet. Its channel mooring owns it.
//   Mm        a channel mooring, which the kernel sees and closes.
//   LTm       a lower mooring. Its listener thread frees it on finding that no channel is left.
//
// Locks, outermost first:
//   an LTt's writer flag   the right to use the lower transport. Plain TCP is read without it.
//   wex_gcmu, wex_cmu, a server's mutex
//   the global lock        all endpoints and their tables, and with those the life of every Mm and LTm
//   an LTm's mutex         the requests of its channel moorings
//   an LTt's mutex         the LTt, its sessions, and what its requests have received
//   the leaf mutexes
//
// It follows that no mutex of w3mux is held over a lower call that can block, or while wex_cmu is taken. And
// whoever may be holding wex_cmu (a close, a non-blocking write, a grant of credit) never waits for the
// writer flag: it parks its frame in the pre-queue, which the flag's holder sends before letting go.
#pragma once

#include <wex/wait_cohort.h>

#include <memory>

#include "runtime/lock.h"
#include "runtime/memory.h"
#include "runtime/trace.h"

namespace wex::w3mux {

struct Endpoint;
struct LTm;
struct LTt;
struct Mm;
struct Mt;

using LTtRef = std::shared_ptr<LTt>;

// Made on first use.
wex_Mutex* GlobalLock();

// One wait, without a time limit, for a caller that has nobody to report a failure to.
void Await(const OwnedCondition& condition, wex_Mutex* mutex);

// Disables (+1) or enables (-1) the waits of a session or a channel mooring, which happen on `condition`
// under `mutex`. Called holding wex_cmu.
bool DeltaWaits(wex_WaitCohort* cohort, int32_t delta, const OwnedCondition& condition, wex_Mutex* mutex,
                wex_Error* err);

// Starts a thread that runs `kProcedure(owner)`.
template <auto kProcedure, class Owner>
bool ForkWith(Owner owner, wex_Error* err) {
  WEX_ASSERT(_wex_CanFork(), "w3mux only available in threaded spaces");
  Owned<Owner> argument = New<Owner>(err, std::move(owner));
  const auto run = [](void* rock) { kProcedure(*Owned<Owner>(static_cast<Owner*>(rock))); };
  if (!argument || !wex_Fork(run, argument.get(), err)) return false;
  std::ignore = argument.release();
  return true;
}

constexpr const char* TruthName(bool truth) { return truth ? "wex_TRUE" : "wex_FALSE"; }

}  // namespace wex::w3mux
