/*
 * Moves the lines and bodies of HTTP messages over a transport, and brackets messages on one that
 * keeps boundaries. A line that is whole in the transport's buffer is served from there; otherwise
 * its pieces are gathered until an LF arrives. Looking for a message may take one byte off the
 * transport, which stays in the LineReader, so the same reader must go on to read the first line.
 * Writing stops at the first failure.
 */
#include "web/http/stream.h"

#include <cstdarg>
#include <cstdio>

#include "core/connections/transport_io.h"
#include "runtime/trace.h"
#include "web/http/syntax.h"

namespace wex::http {
namespace {

constexpr size_t kLongestLine = size_t{128} * 1024;
constexpr uint32_t kLeastRead = 2048;
constexpr size_t kPrintRoom = 96;

bool IsBoundaried(const wex_Transport* transport) { return transport->tr_class->tc_boundaried; }

// The transport's own error goes to the trace only, and callers see comm_failure. Results other
// than an error pass through unchanged.
wex_ReadHeaderResultCode BeginBoundariedInput(wex_Transport* transport, wex_Error* err) {
  const wex_ReadHeaderResultCode result = transport->tr_class->tc_begin_message(transport, true, err);
  WEX_ASSERT(result <= wex_header_handled, "http:ReadHeader -- bad wex_ReadHeaderResultCode value");
  if (result == wex_header_error) {
    WEX_TRACE(kTraceIncoming, "%s:  error %s on transport_begin_message (input)\n", "_http_read_header",
              ErrorName(err));
    Forgive(err);
    Raise(err, kCommFailure, comm_failure_minor::kProtocolSync);
  }
  return result;
}

}  // namespace

wex_ReadHeaderResultCode LineReader::BeginMessage(wex_Error* err) {
  if (IsBoundaried(transport_)) return BeginBoundariedInput(transport_, err);
  Succeed(err);
  if (BufferedInput(transport_) > 0) return wex_header_ok;

  char first = 0;
  wex_TransportReport report = {};
  const uint32_t count =
      _wex_transportReadUpToBytes(transport_, reinterpret_cast<uint8_t*>(&first), 1, &report, err);
  if (Failed(err)) return wex_header_error;
  // No byte and no end of stream means only that nothing has arrived yet.
  if (count == 0) return report.tr_eof ? wex_header_eof : wex_header_no_msg;
  return Gather({&first, 1}, err) ? wex_header_ok : wex_header_error;
}

// What the transport has buffered of the line, through its LF if that is there.
std::string_view LineReader::TakeBuffered() {
  std::string_view piece =
      AsText({transport_->tr_in_buff + transport_->tr_in_next, BufferedInput(transport_)});
  if (const size_t end = piece.find('\n'); end != std::string_view::npos) piece = piece.substr(0, end + 1);
  transport_->tr_in_next += static_cast<uint32_t>(piece.size());
  return piece;
}

// The bound leaves room for CR LF, so 131073 characters with a lone LF still pass here;
// _http_read_line makes the exact test against 131072 once the end is off.
bool LineReader::Gather(std::string_view piece, wex_Error* err) {
  if (pieces_.size() + piece.size() > kLongestLine + kLineEnd.size())
    return Raise(err, kMarshal, marshal_minor::kBadMessage);
  return pieces_.Append(piece, err);
}

std::optional<std::string_view> LineReader::_http_read_line(wex_Error* err) {
  Succeed(err);
  std::string_view line = pieces_.text();
  while (!line.ends_with('\n')) {
    // An empty buffer is refilled by reading one byte through the transport.
    char next = 0;
    if (BufferedInput(transport_) > 0) {
      line = TakeBuffered();
      // Only a line with no earlier pieces can be used in place. Otherwise this part must first be
      // joined to what is held.
      if (pieces_.empty() && line.ends_with('\n')) break;
    } else {
      _wex_transportReadBytes(transport_, reinterpret_cast<uint8_t*>(&next), 1, err);
      line = {&next, 1};
    }
    if (Failed(err) || !Gather(line, err)) return std::nullopt;
    line = pieces_.text();
  }
  pieces_.Clear();
  // The count includes the line's end, so it is taken before the end is cut: "abc" with CR LF adds
  // 5.
  consumed_ += line.size();
  line.remove_suffix(line.ends_with(kLineEnd) ? kLineEnd.size() : 1);
  // A line served in place never went through Gather, so this is its only test of length.
  if (line.size() <= kLongestLine) return line;
  Raise(err, kMarshal, marshal_minor::kBadMessage);
  return std::nullopt;
}

// Bytes that `body` already holds count toward the limit, which is tested after each read. A read
// of nothing without an end of stream or message leads to a wait, so the loop does not spin.
bool _http_read_until(wex_Transport* transport, uint32_t limit, ByteBuffer& body, wex_Error* err) {
  while (body.Reserve(kLeastRead, err)) {
    const std::span<uint8_t> room = body.room();
    wex_TransportReport report = {};
    const uint32_t count =
        _wex_transportReadUpToBytes(transport, room.data(), static_cast<uint32_t>(room.size()), &report, err);
    if (Failed(err)) return false;
    body.Commit(count);
    if (Exceeds(body.size(), limit)) return Raise(err, kMarshal, marshal_minor::kTooLong);
    if (report.tr_eof || report.tr_eom) return true;
    if (count == 0 && !_wex_transportWaitForInput(transport, nullptr, err)) return false;
  }
  return false;
}

// The announced count is tested before anything is read or allocated. A buffer passed with a limit
// of 0 has no known size, so it is not filled: a new block takes its place in `*bytes`.
bool ReadBounded(wex_Transport* transport, uint32_t count, uint32_t limit, uint8_t** bytes, wex_Error* err) {
  if (Exceeds(count, limit)) return Raise(err, kMarshal, marshal_minor::kTooLong);
  if (*bytes && limit != 0) {
    _wex_transportReadBytes(transport, *bytes, count, err);
  } else if (OwnedBytes run = ReadRun(transport, count, err)) {
    *bytes = run.release();
  }
  return Ok(err);
}

bool Write(wex_Transport* transport, std::initializer_list<std::string_view> texts, wex_Error* err) {
  return std::all_of(texts.begin(), texts.end(),
                     [=](std::string_view text) { return WriteBytes(transport, AsBytes(text), err); });
}

bool Print(wex_Transport* transport, wex_Error* err, const char* format, ...) {
  char text[kPrintRoom];
  va_list arguments;
  va_start(arguments, format);
  const auto length = static_cast<size_t>(std::vsnprintf(text, sizeof text, format, arguments));
  va_end(arguments);
  // vsnprintf returns the length that the whole text needs, so a text of 96 characters or more
  // fails here instead of going out cut short. A negative result turns into a huge size and fails
  // too.
  return WEX_CHECK(length < sizeof text, err) && Write(transport, {{text, length}}, err);
}

bool BeginOutput(wex_Transport* transport, wex_Error* err) {
  if (!IsBoundaried(transport)) return Succeed(err);
  if (transport->tr_class->tc_begin_message(transport, false, err) == wex_header_ok) return true;
  // The transport may decline without an error; one is raised then, so that false comes with a
  // cause.
  return Ok(err) && Raise(err, kCommFailure, comm_failure_minor::kConnectionLost);
}

bool EndOutput(wex_Transport* transport, bool push, wex_Error* err) {
  if (IsBoundaried(transport)) return transport->tr_class->tc_end_message(transport, push, nullptr, err);
  return push ? transport->tr_class->tc_push(transport, err) : Succeed(err);
}

bool EndInput(wex_Transport* transport, wex_Error* err) {
  if (!IsBoundaried(transport)) return Succeed(err);
  return transport->tr_class->tc_end_message(transport, false, nullptr, err);
}

// The outcome goes to a local error, so a failure to end the message does not reach the caller.
void AbandonInput(wex_Transport* transport) {
  LocalError unread;
  EndInput(transport, &unread);
}

}  // namespace wex::http
