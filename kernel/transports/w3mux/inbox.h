// Received frames, and the queue in which they wait for a session to read them.
#pragma once

#include "runtime/intrusive_list.h"
#include "transports/w3mux/frame.h"

namespace wex::w3mux {

// The payload follows the record in the same block, and a NUL follows the payload.
struct Chunk : ListLink<Chunk> {
  // With room for the payload, which is yet to be read.
  static Owned<Chunk> Create(FrameHeader header, wex_Error* err);

  uint32_t size() const { return header.length(); }
  uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
  const char* text() const { return reinterpret_cast<const char*>(this + 1); }

  FrameHeader header;
};

// Keeps only chunks that give a reader something to do, so that a wait for input may end whenever it is not
// empty. Empty messages are dropped, and so is whatever follows the peer's close.
class Inbox {
 public:
  Inbox() = default;
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;
  ~Inbox();

  // False when the peer has sent far more than it had credit for.
  bool Add(Owned<Chunk> chunk);
  // The oldest, or null.
  Owned<Chunk> Take();
  void Swap(Inbox& other);

  // Notes that the peer has been given its credit back for all that is queued.
  void MarkGranted() { granted_ = bytes_; }

  bool empty() const { return chunks_.empty(); }
  uint32_t bytes() const { return bytes_; }
  // Those of them that the peer has yet to be given its credit back for.
  uint32_t ungranted_bytes() const { return bytes_ - granted_; }
  uint32_t count() const { return count_; }
  // Whether the peer's close has arrived, taken or not.
  bool closed() const { return stream_ == Stream::kClosed; }

 private:
  enum class Stream { kBetweenMessages, kInMessage, kClosed };

  bool Matters(FrameHeader header) const;

  IntrusiveList<Chunk> chunks_;
  uint32_t bytes_ = 0;
  uint32_t granted_ = 0;  // the oldest of the bytes
  uint32_t count_ = 0;
  Stream stream_ = Stream::kBetweenMessages;  // as of the newest chunk
};

}  // namespace wex::w3mux
