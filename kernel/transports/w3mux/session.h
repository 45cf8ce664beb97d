// A session: one transport of messages over a lower connection. A procedure here is called with the
// session's LTt locked; one that sends or waits lets go of the lock meanwhile.
#pragma once

#include "transports/w3mux/lower_connection.h"

namespace wex::w3mux {

inline constexpr uint32_t kOutputAreaSize = 4096;

// How many payload bytes the peer will take. A grant of 0 lifts the limit.
class Credit {
 public:
  explicit Credit(uint32_t grant) { Grant(grant); }

  uint32_t available() const { return limited_ ? bytes_ : UINT32_MAX; }

  void Grant(uint32_t count) {
    limited_ = count != 0;
    bytes_ = limited_ ? bytes_ + std::min(count, UINT32_MAX - bytes_) : 0;
  }
  void Spend(uint32_t count) {
    if (limited_) bytes_ -= count;
  }

 private:
  bool limited_ = false;
  uint32_t bytes_ = 0;
};

enum class Direction { kInput, kOutput, kNone };

struct Mt : wex_Transport {
  Mt(LTt& over, uint32_t session_id, uint32_t channel_number);

  const LTtRef ltt;
  const uint32_t id;
  const uint32_t channel;
  OwnedCondition changed;  // by a chunk, by credit, by disabled waits, or by the end of the connection

  Direction direction = Direction::kNone;
  bool closed = false;  // the end of the stream was reported in place of a message

  Inbox inbox;
  Owned<Chunk> current;         // what the input buffer shows
  uint32_t consumed = 0;        // taken from the inbox and not yet granted back
  bool end_of_message = false;  // these two are as of the last chunk that was read to its end
  bool input_closed = false;

  Credit credit;
  bool open_pending = false;          // the peer has yet to hear of the session
  bool message_sent_in_part = false;  // a frame of the output message under way has gone
  bool output_lost = false;           // such a message was given up, so that no other can follow it
  std::array<uint8_t, kOutputAreaSize> output_area;
};

// One wait for `changed`, until `limit` if that is not null.
inline bool AwaitChange(Mt& mt, const wex_FineTime* limit, wex_Error* err) {
  wex_Mutex* mutex = mt.ltt->mutex.get();
  return Wait(mt.changed.get(), mutex, mutex, limit, err);
}

inline Mt* ltt_find_session(const LTt& ltt, uint32_t id) { return ltt.slots[id].session; }

// Makes the session of an id that has none. It is the caller's, to be closed as a transport.
Mt* mt_create(LTt& ltt, uint32_t id, uint32_t channel, wex_Error* err);

// An id for a session that this side opens, if one is free.
std::optional<uint32_t> NextSessionId(const LTt& ltt);
Mt* ltt_new_session(LTt& ltt, uint32_t id, uint32_t channel, wex_Error* err);

wex_ReadHeaderResultCode BeginInput(Mt& mt);
// Whether a wait for input is over.
bool InputReady(const Mt& mt);
uint32_t ReadInput(Mt& mt, uint8_t* destination, uint32_t length, wex_Error* err);
bool EndInput(Mt& mt, wex_Error* err);

// Returns how many of the bytes it took.
uint32_t WriteOutput(Mt& mt, Bytes bytes, Blocking blocking, wex_Error* err);
// Without blocking the message may stay open, to be ended by a later call.
wex_EndResult EndOutput(Mt& mt, bool flush, Blocking blocking, wex_Error* err);

// These two do not wait for the writer flag.
bool mt_send_credit(Mt& mt, wex_Error* err);
void mt_send_close(Mt& mt);

}  // namespace wex::w3mux
