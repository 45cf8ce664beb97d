// How a protocol moves bytes through a transport: in place while the buffer serves, through the transport's
// class when it does not. The caller holds the connection's I/O lock and no mutex. Each procedure fills
// `err`.
#pragma once

#include <wex/transport.h>

#include <algorithm>
#include <cstring>

#include "runtime/byte_buffer.h"
#include "runtime/fast_roads.h"

namespace wex {

inline uint32_t BufferedInput(const wex_Transport* t) { return t->tr_in_limit - t->tr_in_next; }
inline uint32_t OutputRoom(const wex_Transport* t) { return t->tr_out_limit - t->tr_out_next; }

// Moves as many as it can of `count` bytes out of the input buffer, and returns how many.
inline uint32_t TakeBuffered(wex_Transport* t, uint8_t* destination, uint32_t count) {
  count = std::min(count, BufferedInput(t));
  if (count > 0) std::memcpy(destination, t->tr_in_buff + t->tr_in_next, count);
  t->tr_in_next += count;
  return count;
}

// Moves as many of the bytes as fit into the output buffer while `keep_free` stay free, and returns how many.
inline uint32_t PutBuffered(wex_Transport* t, Bytes bytes, uint32_t keep_free = 0) {
  const uint32_t room = OutputRoom(t) - std::min(OutputRoom(t), keep_free);
  const auto count = static_cast<uint32_t>(std::min<size_t>(bytes.size(), room));
  if (count > 0) std::memcpy(t->tr_out_buff + t->tr_out_next, bytes.data(), count);
  t->tr_out_next += count;
  return count;
}

// The slow paths of the two windows.
uint8_t* _wex_transportGetOutputBuffer(wex_Transport* t, uint32_t count, wex_Error* err);
const uint8_t* _wex_transportGetInputBuffer(wex_Transport* t, uint32_t count, wex_Error* err);

// Where to write the next `count` bytes, from 1 to WEX_TRANSPORT_WINDOW; null on failure.
inline uint8_t* OutputWindow(wex_Transport* t, uint32_t count, wex_Error* err) {
  if (OutputRoom(t) < count) [[unlikely]]
    return _wex_transportGetOutputBuffer(t, count, err);
  Succeed(err);
  return t->tr_out_buff + std::exchange(t->tr_out_next, t->tr_out_next + count);
}

// The next `count` bytes, from 1 to WEX_TRANSPORT_WINDOW, valid until the next read; null on failure.
inline const uint8_t* InputWindow(wex_Transport* t, uint32_t count, wex_Error* err) {
  if (BufferedInput(t) < count) [[unlikely]]
    return _wex_transportGetInputBuffer(t, count, err);
  Succeed(err);
  return t->tr_in_buff + std::exchange(t->tr_in_next, t->tr_in_next + count);
}

// Appends a run of any length. The bytes are the caller's again when this returns.
inline bool WriteBytes(wex_Transport* t, Bytes bytes, wex_Error* err) {
  const auto length = static_cast<uint32_t>(bytes.size());
  if (length > OutputRoom(t)) return t->tr_class->tc_write_bytes(t, bytes.data(), length, false, err);
  PutBuffered(t, bytes);
  return Succeed(err);
}

// Drops the output message under way, so that none of it leaves; `written` is how many bytes of it have been
// put into a transport without message boundaries. comm_failure where that cannot be done, since some of it
// has left already or the transport cannot take a message back: the connection has then lost its place.
bool DropOutputMessage(wex_Transport* t, uint64_t written, wex_Error* err);

// The slow roads of the two reads below, which take what the input buffer holds and read on for the rest. The
// fast road, for a buffer that holds the bytes already, comes with every value a call reads and its slow road
// prints nothing, so only a build without fast roads turns it off.
uint32_t ReadBytesSlowly(wex_Transport* t, uint8_t* destination, uint32_t count, wex_Error* err);
uint32_t ReadUpToBytesSlowly(wex_Transport* t, uint8_t* destination, uint32_t count,
                             wex_TransportReport* report, wex_Error* err);

// These three wait for all `count` bytes. The end of the message before that is marshal, the end of the
// stream comm_failure.

// Returns the count read.
inline uint32_t _wex_transportReadBytes(wex_Transport* t, uint8_t* destination, uint32_t count,
                                        wex_Error* err) {
  if (!kFastRoadsBuilt || BufferedInput(t) < count) [[unlikely]]
    return ReadBytesSlowly(t, destination, count, err);
  Succeed(err);
  return TakeBuffered(t, destination, count);
}
// For a count that a peer announced: the block grows with what arrives. A NUL follows the bytes.
OwnedBytes ReadRun(wex_Transport* t, uint32_t count, wex_Error* err);
bool SkipBytes(wex_Transport* t, uint64_t count, wex_Error* err);

// Takes what is there now, without waiting.
inline uint32_t _wex_transportReadUpToBytes(wex_Transport* t, uint8_t* destination, uint32_t count,
                                            wex_TransportReport* report, wex_Error* err) {
  if (!kFastRoadsBuilt || BufferedInput(t) < count) [[unlikely]]
    return ReadUpToBytesSlowly(t, destination, count, report, err);
  *report = {};
  Succeed(err);
  return TakeBuffered(t, destination, count);
}

// Appends all that comes before the end of the message or of the stream. If that has not come by `deadline`,
// where there is one, it is comm_failure; a message longer than `most` bytes is marshal, and no more than one
// byte beyond `most` is taken in.
bool _wex_transportReadMessage(wex_Transport* t, ByteBuffer& message, wex_TransportReport* report,
                               wex_Error* err, const wex_FineTime* deadline = nullptr,
                               uint32_t most = UINT32_MAX);

// Returns when there may be input or `limit`, if not null, has passed; sits out spells of disabled waits.
bool _wex_transportWaitForInput(wex_Transport* t, const wex_FineTime* limit, wex_Error* err);

// Single-threaded. False without an error when input is waiting, so that the caller runs the handler itself.
bool _wex_SetTransportInputHandler(wex_Transport* t, wex_Closure* handler, wex_Error* err);

}  // namespace wex
