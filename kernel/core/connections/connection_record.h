// A connection as the call road sees it: its three locks, the calls that use it, and its end.
//
//   The call lock  lets one call at a time write or read a message.
//   The I/O lock   lets one thread at a time use the transport. A push or a close takes it alone.
//   The wait       lets one thread at a time wait for input, and read what has come.
//
// A call moves through its phases by four steps, and takes and gives back the first two locks in no other
// way:
//
//   unlocked --Seize--> io --StepAside--> between --Resume--> io        any --Release--> unlocked
//
// A call that holds the wait may wait for the call lock, and one that holds either may wait for the I/O lock.
// The only wait against that order is a client's for the wait, with the call lock of a connection whose calls
// do not overlap; then the waiter can only be the watcher, which never waits for a lock.
//
// Unless a comment says otherwise, the caller holds wex_cmu and the server's mutex; the state changes under
// both, so either is enough to read it. A procedure marked "unlocks" may let go of them for a while. Those
// that take `err` write to it only a failure, and only if it holds none yet.
#pragma once

#include <wex/identity.h>
#include <wex/main_loop.h>

#include <optional>

#include "core/connections/connection.h"
#include "core/connections/followers.h"
#include "core/core_roads.h"
#include "core/identities/passport.h"
#include "core/objects/server.h"

namespace wex {

struct WhileIdle;  // tags the link in the list of idle connections

class Connection : public wex_Connection, public ListLink<OfOwner>, public ListLink<WhileIdle> {
 public:
  // What a connection is made of. An incoming one has a port, peer info and passport, an outgoing one a
  // tinfo.
  struct Parts {
    wex_Server* server;
    const wex_Protocol* protocol;
    const char* pinfo;
    wex_Transport* transport;
    OwnedTinfo tinfo;
    wex_Port* port = nullptr;
    OwnedString peer_info;
    OwnedPassport passport;
  };

  explicit Connection(Parts parts);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Takes over the transport, which a failure closes.
  static Connection* _wex_CreateConnection(Parts parts, wex_Error* err);
  static Connection& Of(const wex_Call& call) { return *static_cast<Connection*>(call.ca_connection); }

  bool closed() const { return closed_; }
  // Closed, or about to be as soon as the wait and the I/O lock are given back.
  bool closing() const { return closed_ || close_asked_; }
  bool io_held() const { return io_held_; }
  bool busy() const { return holder_ || io_held_; }
  bool idle() const { return !busy() && !outstanding_ && !closed_; }
  const wex_Call* holder() const { return holder_; }
  const wex_Call* waiter() const { return waiter_; }
  uint32_t calls() const { return calls_; }
  // Whether the program has threads, which give each connection a condition.
  bool threaded() const { return condition_ != nullptr; }
  // Whether a call gives back the call lock between its two messages.
  bool calls_overlap() const { return protocol->pr_concurrent_requests || pipeline; }

  // The phases of a call (connection_steps.h). All unlock. Where a lock is taken, a program without threads
  // cannot wait for it: Seize and Resume then fail with bad_locks and take nothing.
  enum class Wants { kCallLock, kCallLockAndWait };
  bool Seize(wex_Call& call, Wants wants, wex_Error* err, Where where = {});
  void StepAside(wex_Call& call, wex_Error* err);
  bool Resume(wex_Call& call, wex_Error* err, Where where = {});
  void Release(wex_Call& call, wex_Error* err);
  // Holding no mutex: steps aside, or resumes, where that is done at once and wex_cmu and the server's mutex
  // are free flags, without taking them: they would keep out nobody, and would be free again after it. False,
  // having done nothing, otherwise; the caller then takes the step with the mutexes.
  bool StepAsideInPlace(wex_Call& call);
  bool ResumeInPlace(wex_Call& call);

  // The wait must be free. Giving it back, which does nothing for another call, completes a close that was
  // asked.
  void wex_TakeConnWait(const wex_Call& call, Where where = {}) {
    if (TracingAll(kTraceLock | kTraceConnection)) TraceTakeConnWait(call, where);
    WEX_ASSERT(!waiter_, "wex_TakeConnWait in connect");
    waiter_ = &call;
  }
  void wex_ReleaseConnWait(const wex_Call& call, Where where = {});

  // Sleeps until a lock is given back or the connection closes. Unlocks.
  void AwaitChange();
  void NoteChange() { Notify(condition_.get()); }

  // The outstanding call that is still without the reply of that number, if any.
  wex_Call* CallAwaiting(uint32_t serial) const;

  // Sends what batchers left in the buffer: now, or as the I/O lock is next given back. Unlocks.
  void Push(wex_Error* err);

  // Input (connection_input.cpp).

  // There must be a waiter. Returns when there may be input, `limit` has passed or a close is asked.
  // `entered`: whether the caller holds the mutexes, which a sleep gives up for its length; one that stepped
  // aside in place holds none.
  bool WaitForInput(const wex_FineTime* limit, bool entered, wex_Error* err);
  bool _wex_WaitForInputOnConnection(const wex_FineTime* limit, wex_Error* err) {
    return WaitForInput(limit, /*entered=*/true, err);
  }
  void WakeWaiter();
  // Sets the handler, or clears it with none. False without an error when the caller is to run the handler
  // itself: there is input, or it has closed.
  bool SetInputHandler(void (*handler)(void* rock), void* rock, wex_Error* err) {
    return SetInputHandlerAtOnce(handler, rock) || SetInputHandlerSlowly(handler, rock, err);
  }
  // The same holding no mutex, where that is done at once and the mutexes would keep out nobody, with no
  // call on the connection to look at them in between. False, having done nothing, otherwise.
  bool SetInputHandlerInPlace(void (*handler)(void* rock), void* rock) {
    return BothFreeWithoutThreads(wex_cmu, server->mutex.get()) && !busy() && !waiter_ &&
           SetInputHandlerAtOnce(handler, rock);
  }
  void ClearInputHandler() {
    if (registered_ && !ParksHandler()) Unregister();
    input_handler_ = {};
  }
  // Without threads, a handler that the runtime leaves set while it serves a request does not run until the
  // connection's calls have finished. Then, after the last, input that came meanwhile, or that is buffered
  // where the main loop cannot see it, is to run the handler again.
  void RearmInputHandler(wex_Error* err);

  // Life and end (connection.cpp).

  // Nobody else may hold the I/O lock. With a waiter, the close is only asked.
  void Close(wex_CloseReason reason, bool contact_failed = false);
  // Waits for the I/O lock, and sends batched output first. Unlocks.
  void _wex_CloseConnection(wex_CloseReason reason);
  // Each of these keeps the record; taking away the last reason for it frees a closed connection.
  void AddCall() { ++calls_; }
  void RemoveCall();
  void Hold() { ++holds_; }
  // Only a closed connection can be freed.
  void Unhold() {
    --holds_;
    if (closed_) _wex_MaybeFreeConnection();
  }
  void _wex_MaybeFreeConnection();

  // The caller's passport of the last request, for the next to reuse (caller_passport.cpp). One that holds
  // nothing beyond the copies of the connection's identities is kept as it is.
  wex_Passport* TakeSparePassport() { return spare_passport_.release(); }
  void RecyclePassport(OwnedPassport passport) {
    if (closed_ || spare_passport_) return;
    if (passport->identities.size() != passport->inherited) DropOwnIdentities(*passport);
    spare_passport_ = std::move(passport);
  }
  // Whether a received call's passport has copies of all the connection's identities.
  bool IsInheritedBy(const wex_Passport* caller) const {
    return caller && caller->inherited == passport_->identities.size();
  }
  // For the holder of the I/O lock of an open incoming connection.
  const wex_Passport& passport() const { return *passport_; }

  bool lsrCares = true;  // the runtime serves or watches it
  bool doomed = false;   // takes no new call, and closes after its last
  wex_Serializer* serializer = nullptr;
  wex_Pipeline* pipeline = nullptr;  // of the calls in progress, if the protocol has no concurrent requests
  uint32_t next_serial = 1;
  std::optional<uint32_t> executed_through;  // the last request that the peer ran, if it said so as it closed
  Followers followers;
  OwnedCondition watcher_rest;  // where the watcher sleeps while calls follow one another
  int64_t last_used = 0;        // with threads, outgoing: in microseconds of the steady clock

  wex_Alarm* push_alarm = nullptr;        // made on first need
  std::optional<wex_FineTime> push_time;  // while the alarm is set, which holds the connection

  // These two belong to the holder of the I/O lock, who needs no mutex for them.
  bool request_outstanding = false;  // a request was sent, and no reply has been read since
  bool unpushed = false;             // a batcher has left output in the buffer

 private:
  bool Open(const char* pinfo_text, wex_Error* err);
  static void DropOwnIdentities(wex_Passport& passport);
  void TraceTakeConnWait(const wex_Call& call, Where where) const;

  // The roads of the four steps (connection_steps.h, connection_locks.cpp).
  bool TookAtOnce(wex_Call& call, Wants wants);
  bool SteppedAsideAtOnce(wex_Call& call);
  bool ResumedAtOnce(wex_Call& call);
  bool ReleasedAtOnce(wex_Call& call);
  void StepAsideSlowly(wex_Call& call, wex_Error* err);
  bool ResumeSlowly(wex_Call& call, wex_Error* err, Where where);
  void ReleaseSlowly(wex_Call& call, wex_Error* err);
  // The changes of state that both roads of a step make.
  bool CallLockTaken(Wants wants) const;
  bool TookFree(wex_Call& call, Wants wants);
  void TakeCallLock(const wex_Call& call, Wants wants);
  void TakeIoLock();
  void GiveBackIoLock();
  void GiveBackCallLock();
  void GoOutstanding(wex_Call& call);
  void GiveBackWait();
  // Whether giving back the I/O lock has nothing to do but let it go: no push is pending, and no close is
  // asked or due.
  bool NothingPending() const { return !push_pending_ && !close_asked_ && !server->closing; }

  bool FullEnterConnCallAndWait(wex_Call& call, Wants wants, wex_Error* err, Where where);
  void ReleaseConnCall(const wex_Call& call);
  bool EnterConnIO(wex_Error* err);
  void PushAndReleaseConnIO(wex_Error* err);
  void _wex_FinishConnPush(wex_Error* err);
  void Withdraw(const wex_Call& call);
  void LocksChanged();
  void ListAsIdle();
  void StopIdling();
  void Unlist();

  // Without threads, and on the core's fast roads, the transport's registration is parked as the handler is
  // cleared: it stays until a close, or input that finds no handler, so that a call does not cost its
  // descriptor a registration with the main loop and a removal. Where the parked registration still runs and
  // no input waits, setting the handler is only storing it, as clearing it is.
  bool ParksHandler() const { return !condition_ && CoreRoadsOpen(); }
  bool KeepsRegistration() const {
    if (!registered_ || !ParksHandler()) return false;
    const auto keeps = transport->tr_class->tc_keeps_input_handler;
    return keeps && keeps(transport, &parked_handler_);
  }
  bool SetInputHandlerAtOnce(void (*handler)(void* rock), void* rock) {
    if (handler ? !KeepsRegistration() : !ParksHandler()) return false;
    input_handler_ = {.proc = handler, .rock = handler ? rock : nullptr};
    return true;
  }
  bool SetInputHandlerSlowly(void (*handler)(void* rock), void* rock, wex_Error* err);
  bool SleepOnTransport(const wex_FineTime* limit, bool entered, wex_Boolean* disabled, wex_Error* err);
  void PushTransport(wex_Error* err);
  static void OnTransportInput(void* rock);
  void OnInputWithThreads();
  bool RunsHandler() const { return input_handler_.proc && calls_ == 0; }
  void RunHandler();
  void UnholdClosed();
  void RearmSlowly(wex_Error* err);
  void OweHandlerRun();
  static void RunOwedHandler(void* rock);
  void UnregisterUnhandled();
  void Unregister();
  void QueueLastHandlerCall();
  static void RunLastHandlerCall(void* rock);

  void TraceClose(wex_CloseReason reason, bool contact_failed) const;
  void FinishClose();
  ConnectionList& OwnerList() const;

  const wex_Call* holder_ = nullptr;  // of the call lock
  const wex_Call* waiter_ = nullptr;
  bool io_held_ = false;
  wex_Call* outstanding_ = nullptr;  // the calls that are between messages without the call lock
  OwnedCondition condition_;

  uint32_t sleepers_ = 0;       // in a wait for input; more than one only where waits nest
  bool wait_disabled_ = false;  // to wake the sleeper, who enables it again
  bool push_pending_ = false;
  bool close_asked_ = false;
  bool closed_ = false;
  // Where it stands in the list of idle connections, under wex_cmu as the list is. The one that fell idle
  // last keeps its place there while a call uses it, since that is where the call's end would put it again:
  // only the list's last member can be in use.
  enum class Listed : uint8_t { kNo, kIdle, kInUse };
  Listed listed_ = Listed::kNo;
  uint32_t calls_ = 0;
  uint32_t holds_ = 0;

  // The runtime's handler, and what the transport runs while `registered_`. Without threads that is
  // `parked_handler_`, which clearing the handler leaves in place for the next, so that a call does not cost
  // its descriptor a registration with the main loop and a removal. With them it is the handler itself,
  // which a thread that sends to an in-memory transport copies under that transport's mutex.
  wex_Closure* TransportHandler() { return condition_ ? &input_handler_ : &parked_handler_; }
  wex_Closure input_handler_ = {};
  wex_Closure parked_handler_ = {.proc = OnTransportInput, .rock = this};
  bool registered_ = false;
  // Without threads: while the handler runs from the loop, whether it is to run again as it returns; and its
  // run from the loop, where it was owed outside such a run.
  bool handler_runs_ = false;
  bool run_again_ = false;
  bool run_queued_ = false;
  wex_Closure owed_run_ = {};
  wex_Closure last_call_ = {};

  OwnedString pinfo_;
  OwnedTinfo tinfo_;
  OwnedString peer_info_;
  bool has_protocol_data_ = false;
  wex_Identity identity_ = {};
  OwnedPassport passport_;
  OwnedPassport spare_passport_;
};

// Keeps the record for a scope, which lies within that of a lock on its server.
class [[nodiscard]] HeldConnection {
 public:
  explicit HeldConnection(Connection& connection) : connection_(connection) { connection_.Hold(); }
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;
  ~HeldConnection() { connection_.Unhold(); }

 private:
  Connection& connection_;
};

// The idle connections that hold descriptors, the longest idle first, and the count of all open ones. Under
// wex_cmu. The last member may be in use.
extern IntrusiveList<Connection, WhileIdle> idle_connections;
extern int32_t open_connections;

// Waits on a condition with the server's mutex and wex_cmu let go. Like a guard's, its failure is fatal.
void WaitEntered(wex_Condition* condition, wex_Server& server, const wex_FineTime* limit, Where where = {});

// A condition that is named for the record it belongs to; null in a program without threads.
OwnedCondition ConditionFor(const char* kind, const void* record);

// Closes a transport that no connection has, and counts its descriptors as given back. Holding wex_cmu.
void DiscardTransport(wex_Transport* transport);

// Fills the caller's passport of a received call with copies of its connection's identities. Holding the I/O
// lock and no mutex; fills `err`.
bool _wex_AddConnectionIdentities(wex_Call& call, wex_Error* err);

}  // namespace wex
