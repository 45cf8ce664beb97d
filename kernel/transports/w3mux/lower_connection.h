// A lower connection, and how its sessions share it for writing. A procedure here is called with the LTt
// locked unless it says otherwise; one that sends or waits lets go of the lock meanwhile.
#pragma once

#include <wex/transport.h>

#include <optional>

#include "transports/w3mux/inbox.h"
#include "transports/w3mux/mux.h"

namespace wex::w3mux {

inline constexpr uint32_t kInitialCredit = 0x10000;

// A non-blocking writer parks no frame larger than this, and none at all once this much is parked.
inline constexpr uint32_t kPrequeueSize = 128;

// The tags of the two lists that a request is in.
struct OfMooring;
struct OfSessionId;

struct Request : ListLink<OfMooring>, ListLink<OfSessionId> {
  Request(LTtRef over, Mm& to, uint32_t id) : ltt(std::move(over)), mooring(to), session_id(id) {}

  const LTtRef ltt;
  Mm& mooring;
  const uint32_t session_id;
  Inbox inbox;
};

// What goes by one session id. The peer may use an id again before this side has closed its last session.
struct SessionSlot {
  Mt* session = nullptr;
  IntrusiveList<Request, OfSessionId> requests;
  Request* newest = nullptr;  // gets the id's frames in place of the session, until it is accepted
};

struct LTt : std::enable_shared_from_this<LTt> {
  const char* name() const { return text.c_str(); }

  // Fixed once the reader runs.
  String text;
  OwnedMutex mutex;
  OwnedCondition writer_left;
  wex_Transport* lower = nullptr;      // for the reader, and for the flag's holder
  Endpoint* local_endpoint = nullptr;  // whose channels the peer may open, if any
  bool opener = false;                 // this side connected

  Endpoint* remote_endpoint = nullptr;  // under the global lock

  bool broken = false;  // nothing more can be written
  bool ended = false;   // nothing more will arrive either

  bool writer = false;        // the flag
  List<uint8_t> prequeue;     // goes out before any other frame
  bool unflushed = false;     // something parked or written has yet to leave the process
  bool flush_wanted = false;  // the flag's holder is to see that it does

  uint32_t max_chunk = 0;                    // 0 for no limit
  uint32_t default_credit = kInitialCredit;  // likewise
  Map<String, uint32_t> sent_atoms;

  std::array<SessionSlot, kSessionIds> slots;
  uint32_t pending_requests = 0;
  uint32_t last_session_id = 0;  // of this side's
};

void _ltt_unlock(LTt& ltt, Where where);

class [[nodiscard]] LTtLock {
 public:
  explicit LTtLock(LTt& ltt, Where where = {}) : ltt_(ltt), where_(where) {
    wex_AcquireMutex(ltt.mutex.get());
  }
  LTtLock(const LTtLock&) = delete;
  LTtLock& operator=(const LTtLock&) = delete;
  ~LTtLock() { _ltt_unlock(ltt_, where_); }

 private:
  LTt& ltt_;
  Where where_;
};

// These two are called holding no lock. The lower transport stays the caller's until the reader has been
// started. With a `remote` endpoint this side is the opener, and announces its `local` one if it has one.
LTtRef ltt_create(wex_Transport* lower, String text, Endpoint* local, Endpoint* remote, wex_Error* err);
bool ltt_start(const LTtRef& ltt, wex_Error* err);

// The reader thread.
void ltt_workproc(const LTtRef& ltt);

// The reader's last work, holding no lock: tells the sessions, and closes the lower transport.
void ltt_end(LTt& ltt);

// Fails all writes from now on, those under way included where the lower transport allows it.
void ltt_break(LTt& ltt);

// The number that stands for a channel name on this connection.
std::optional<uint32_t> ltt_intern_atom(LTt& ltt, const String& name, wex_Error* err);

enum class Blocking { kNo, kYes };

// Waits for the writer flag; false once the connection is broken.
bool ltt_enter_writer(LTt& ltt);
// Sends what has been parked, and gives the flag back.
void ltt_exit_writer(LTt& ltt, Blocking blocking);

// Waits for the flag and writes. With no pieces it only flushes.
bool ltt_write(LTt& ltt, std::span<const Bytes> pieces, bool flush, wex_Error* err);

// Puts a copy of the frame in the pre-queue.
void ltt_park(LTt& ltt, const Frame& frame);

// Sends what is parked if the flag is free, and otherwise leaves that to its holder. A failure shows as a
// broken connection.
void ltt_send_parked(LTt& ltt, bool flush, Blocking blocking);

inline Failure RaiseConnectionLost(wex_Error* err, Where where = {}) {
  return Raise(err, kCommFailure, comm_failure_minor::kConnectionLost, where);
}

}  // namespace wex::w3mux
