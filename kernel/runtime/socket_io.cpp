#include "runtime/socket_io.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/sockets.h"
#include "runtime/fd_wait.h"
#include "runtime/trace.h"

namespace wex {
namespace {

using platform::SocketError;
using platform::SocketFault;

// The kernel copies what is sent into pages of its own, beginning one for a write that finds the bytes of the
// last gone, as they are once the peer has taken them. On some processors that copy runs at a tenth of its
// speed where a byte lands 1 to 31 bytes further into a page than it lies in its own, and a kernel page left
// with fewer than 32 bytes free is given up for a fresh one. So a write that holds a long run at such a lag
// stops first 31 bytes short of a kernel page's end: the rest of the run lands 31 bytes further on, past the
// slow lags.
constexpr size_t kKernelPage = size_t{32} * 1024;  // or kPageSize, when it is short of larger blocks
constexpr size_t kSlowLags = 32;                   // 1 to 31

// The pieces that the first system call of a write takes: all of them, or those up to 31 bytes short of a
// kernel page's end where a long run would otherwise land at a slow lag.
std::span<Bytes> StopShort(std::span<Bytes> pieces) {
  size_t at = 0;
  for (auto piece = pieces.begin(); piece != pieces.end(); at += piece->size(), ++piece) {
    const uintptr_t lag = (at - reinterpret_cast<uintptr_t>(piece->data())) % kPageSize;
    if (piece->size() < kLongRun || lag == 0 || lag >= kSlowLags) continue;
    const size_t stop = at + (kKernelPage - (kSlowLags - 1) + kKernelPage - at % kKernelPage) % kKernelPage;
    *piece = piece->first(stop - at);
    return pieces.first(piece - pieces.begin() + 1);
  }
  return pieces;
}

// The part of a write that has not left yet.
class Unsent {
 public:
  explicit Unsent(std::span<const Bytes> pieces) {
    // Bytes that lie in one piece leave by a plain send, which is cheaper than a gathering one.
    while (!pieces.empty() && pieces.front().empty()) pieces = pieces.subspan(1);
    while (!pieces.empty() && pieces.back().empty()) pieces = pieces.first(pieces.size() - 1);
    if (pieces.empty()) return;
    first_ = pieces.front();
    later_ = pieces.subspan(1);
  }

  bool empty() const { return first_.empty(); }

  void Advance(size_t count) {
    while (count >= first_.size() && !later_.empty()) {
      count -= first_.size();
      first_ = later_.front();
      later_ = later_.subspan(1);
    }
    first_ = first_.subspan(count);
  }

  // One system call, or one call of a runtime's procedure, which can take a single piece only.
  ssize_t Send(int socket) {
    const wex_SendProc send = send_procedure.load(std::memory_order_relaxed);
    if (later_.empty() || send != platform::Send) {
      return send(socket, first_.data(), std::min(first_.size(), kLargestSocketTransfer), 0);
    }
    return SendGathered(socket);
  }

  // Out of line, so that its array costs a plain send nothing.
  [[gnu::noinline]] ssize_t SendGathered(int socket) {
    std::array<Bytes, platform::kMaxGatheredPieces> pieces = {first_};
    const size_t more = std::min(later_.size(), pieces.size() - 1);
    std::copy_n(later_.begin(), more, &pieces[1]);
    std::span<Bytes> gathered = std::span(pieces).first(1 + more);
    // On the slow road every write is still one system call.
    if (std::exchange(first_call_, false) && SocketsAtOnce()) gathered = StopShort(gathered);
    return platform::SendGathered(socket, gathered);
  }

  void TraceSent(int socket, ssize_t count) const {
    size_t length = first_.size();
    for (const Bytes piece : later_) length += piece.size();
    wex_DebugPrintf("_wex_SockWrite (%d, %p, %zu) wrote %zd bytes\n", socket,
                    static_cast<const void*>(first_.data()), length, count);
  }

 private:
  Bytes first_;  // empty only when nothing is left
  std::span<const Bytes> later_;
  bool first_call_ = true;
};

void ReportReadError(int socket, SocketError error, wex_TransportReport* report, wex_Error* err) {
  if (error.fault() == SocketFault::kWouldBlock || error.fault() == SocketFault::kInProgress) return;
  if (error.BreaksConnection()) {
    WEX_TRACE(kTraceConnection, "_wex_NbSockRead: Connection failure (errno %d) from recv(%d).\n",
              error.number, socket);
    report->tr_eof = true;
  } else {
    WEX_TRACE(kTraceConnection, "_wex_NbSockRead: Impossible errno (%d) from recv(%d).\n", error.number,
              socket);
    Raise(err, kInternal, internal_minor::kErrno);
  }
}

void ReportWriteError(int socket, SocketError error, bool sure, wex_Error* err) {
  const SocketFault fault = error.fault();
  if (fault == SocketFault::kWouldBlock) {
    if (sure) WEX_TRACE(kTraceConnection, "_wex_SockWrite: Sure write to FD %d WOULDBLOCK!\n", socket);
  } else if (error.BreaksConnection() || fault == SocketFault::kNetworkReset ||
             fault == SocketFault::kNoBuffers) {
    WEX_TRACE(kTraceConnection, "_wex_SockWrite: Connection failure (errno %d) on FD %d.\n", error.number,
              socket);
    Raise(err, kCommFailure, comm_failure_minor::kConnectionLost);
  } else {
    WEX_TRACE(kTraceConnection, "_wex_SockWrite: Impossible errno (%d) for FD %d.\n", error.number, socket);
    Raise(err, kInternal, internal_minor::kErrno);
  }
}

// Inline in both writers, since most writes are one turn of its loop.
[[gnu::always_inline]] inline size_t WriteUntilBlocked(int socket, Unsent& unsent, bool sure,
                                                       wex_Error* err) {
  Succeed(err);
  size_t written = 0;
  while (!unsent.empty()) {
    const ssize_t count = unsent.Send(socket);
    if (count < 0) {
      const SocketError error = platform::LastSocketError();
      if (error.fault() == SocketFault::kInterrupted) continue;
      ReportWriteError(socket, error, sure, err);
      break;
    }
    if (Tracing(kTraceTcp)) unsent.TraceSent(socket, count);
    unsent.Advance(count);
    written += count;
  }
  return written;
}

// Waits for room and writes again, until all has left.
bool WriteRest(int socket, Unsent& unsent, wex_Error* err) {
  bool sure = false;
  while (Ok(err) && !unsent.empty() && _wex_WaitForOutputOnFD(socket, &sure, nullptr, err)) {
    WriteUntilBlocked(socket, unsent, sure, err);
  }
  return Ok(err);
}

}  // namespace

constinit std::atomic<wex_RecvProc> receive_procedure = platform::Receive;
constinit std::atomic<wex_SendProc> send_procedure = platform::Send;

uint32_t ReadSlowly(int socket, uint8_t* buffer, uint32_t length, ssize_t count, wex_TransportReport* report,
                    wex_Error* err) {
  ReadGoesOn(0, report, err);
  if (length == 0) return 0;
  length = std::min<uint32_t>(length, kLargestSocketTransfer);
  while (count < 0 && platform::LastSocketError().fault() == SocketFault::kInterrupted) {
    count = receive_procedure.load(std::memory_order_relaxed)(socket, buffer, length, 0);
  }
  if (count > 0) {
    WEX_TRACE(kTraceTcp, "_wex_NbSockRead (%d, %u) got %zd bytes\n", socket, length, count);
    return static_cast<uint32_t>(count);
  }
  if (count == 0) {
    WEX_TRACE(kTraceConnection, "_wex_NbSockRead: Clean EOF detected on FD %d.\n", socket);
    report->tr_eof = true;
  } else {
    ReportReadError(socket, platform::LastSocketError(), report, err);
  }
  return 0;
}

ssize_t ReceiveScattered(int socket, uint8_t* buffer, size_t length, std::span<uint8_t> beyond) {
  const wex_RecvProc receive = receive_procedure.load(std::memory_order_relaxed);
  if (receive != platform::Receive) return receive(socket, buffer, length, 0);
  return platform::ReceiveScattered(socket, {buffer, length},
                                    beyond.first(std::min(beyond.size(), kLargestSocketTransfer - length)));
}

size_t _wex_SockWrite(int socket, std::span<const Bytes> pieces, bool sure, wex_Error* err) {
  Unsent unsent(pieces);
  return WriteUntilBlocked(socket, unsent, sure, err);
}

bool _wex_BlockingSockWrite(int socket, std::span<const Bytes> pieces, wex_Error* err) {
  Unsent unsent(pieces);
  WriteUntilBlocked(socket, unsent, /*sure=*/false, err);
  return WriteRest(socket, unsent, err);
}

// Takes the first send as the first turn of WriteUntilBlocked would.
bool WriteSlowly(int socket, Bytes bytes, ssize_t count, wex_Error* err) {
  Unsent unsent(std::span(&bytes, 1));
  Succeed(err);
  if (count >= 0) {
    if (Tracing(kTraceTcp)) unsent.TraceSent(socket, count);
    unsent.Advance(count);
  } else if (const SocketError error = platform::LastSocketError();
             error.fault() != SocketFault::kInterrupted) {
    ReportWriteError(socket, error, /*sure=*/false, err);
    return WriteRest(socket, unsent, err);
  }
  WriteUntilBlocked(socket, unsent, /*sure=*/false, err);
  return WriteRest(socket, unsent, err);
}

}  // namespace wex

void wex_SetRecvSendProcs(wex_RecvProc receive, wex_SendProc send) {
  wex::receive_procedure = receive ? receive : wex::platform::Receive;
  wex::send_procedure = send ? send : wex::platform::Send;
}
