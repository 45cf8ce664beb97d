// A port as the kernel runs it: its mooring, the one thread at a time that may use that, and its connections.
// The caller of every procedure holds wex_cmu and the server's mutex; those marked "unlocks" may let go of
// them for a while.
#pragma once

#include <wex/main_loop.h>

#include <optional>

#include "core/connections/port.h"
#include "core/connections/reply_cache.h"
#include "core/objects/server.h"

namespace wex {

struct WhilePaused;  // tags the link in the list of ports that cannot accept for want of descriptors

class Port;
// Ends the rest of a port that found the system short of descriptors.
struct ShortageEnd : wex_MXAEntry {
  Port* port;
};

class Port : public wex_Port, public ListLink<WhilePaused> {
 public:
  Port(wex_Server& owner, const wex_Protocol& port_protocol, OwnedCreator creator, bool local);
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  ~Port();

  static Port& Of(wex_Port& port) { return static_cast<Port&>(port); }

  bool closed() const { return mooring_ == nullptr; }
  // Both null once the port is closed.
  const wex_Mooring* mooring() const { return mooring_; }
  wex_TransportCreator* creator() const { return creator_.get(); }
  // Null where the transport is reliable. Needs no mutex.
  ReplyCache* reply_cache() const { return reply_cache_.get(); }

  // Life and end (port.cpp).

  // Starts to listen, and joins the server.
  bool Open(const char* pinfo_text, wex_Passport* passport, wex_Error* err);
  // While a thread holds the port's wait, the close is left to that one.
  void Close();
  void GiveUp();
  void _wex_MaybeFreePort();

  // Connection requests (port_requests.cpp). Each fills `err`, and is refused with bad_locks while another
  // is under way; but with threads, an accept on the local port waits for another accept to end. The last
  // two unlock, and may free a port that was given up meanwhile.

  // False without an error when the caller is to run the handler itself.
  bool SetRequestHandler(void (*handler)(void* rock), void* rock, wex_Error* err);
  bool WaitForRequest(wex_Error* err);
  Connection* Accept(wex_Boolean* now_closed, wex_Error* err);

  // Puts the ports that had no descriptor to accept with back into the main loop, but not those that the
  // system turned away while no descriptor has been given back since. Needs wex_cmu only.
  static void ResumePausedPorts();
  // Runs under wex_cmu.
  static void EndShortage(ShortageEnd& end);

  ConnectionList connections;
  ConnectionList closed_connections;

 private:
  void Join();
  void FinishClose();
  bool wex_TakePortWait(wex_Error* err);
  void wex_ReleasePortWait();
  bool SleepOnMooring(wex_Boolean* disabled, wex_Error* err);
  void WakeWaiter();
  bool MakeRoomToAccept(int32_t count, wex_Error* err);
  Connection* AcceptClient(int32_t expected, wex_Error* err);
  void Pause();
  void Resume();
  void SitOutShortage();
  void RemoveHandlerFromMooring();
  void QueueLastHandlerCall();
  static void RunLastHandlerCall(void* rock);

  const bool local_;
  OwnedCreator creator_;
  wex_Mooring* mooring_ = nullptr;
  void* protocol_data_ = nullptr;
  bool has_protocol_data_ = false;
  Owned<ReplyCache> reply_cache_;

  bool in_use_ = true;  // by the runtime
  bool wait_held_ = false;
  bool sleeping_ = false;       // the holder of the wait is waiting for a request
  bool wait_disabled_ = false;  // to wake it; it enables the wait again
  bool close_pending_ = false;
  bool paused_ = false;

  // While a port without threads rests, after the system had no descriptor or memory to accept with.
  struct Shortage {
    uint64_t given_back;  // descriptors_given_back then
    wex_FineTime until;
    bool Lasts(wex_FineTime now) const;
  };
  std::optional<Shortage> shortage_;
  ShortageEnd shortage_end_ = {{}, this};

  wex_Closure request_handler_ = {};
  wex_Closure last_call_ = {};  // has a procedure while it is queued
};

// The ports that a program without threads took out of the main loop for want of descriptors. Under wex_cmu.
inline constinit IntrusiveList<Port, WhilePaused> paused_ports;

}  // namespace wex
