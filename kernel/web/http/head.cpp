/*
 * Turns the opening lines of a message, taken one at a time from a LineReader, into a MessageHead.
 * Requests and replies differ in their first line and then share the reading and interpreting of
 * the headers. The first line has to be parsed before the headers are interpreted, because the
 * version in it decides what Connection and Expect mean. Failures are passed up as false, with
 * `err` filled.
 */
#include "web/http/head.h"

#include "runtime/text.h"
#include "web/http/status.h"
#include "web/http/syntax.h"
#include "web/http/url.h"

namespace wex::http {
namespace {

// Interim replies count towards the head that follows them.
constexpr uint64_t kLargestHead = uint64_t{1024} * 1024;

Failure Malformed(wex_Error* err, Where where = {}) {
  return Raise(err, kMarshal, marshal_minor::kBadMessage, where);
}

bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
  const auto same = [](char a, char b) { return ToLower(a) == ToLower(b); };
  return std::search(text.begin(), text.end(), word.begin(), word.end(), same) != text.end();
}

// A NUL is refused, since it would cut short a handle or a header that is passed on as a C string.
bool ReadHeadLine(LineReader& lines, std::string_view& line, wex_Error* err) {
  const std::optional<std::string_view> read = lines._http_read_line(err);
  if (!read) return false;
  line = *read;
  if (lines.consumed() > kLargestHead || line.find('\0') != std::string_view::npos) return Malformed(err);
  return true;
}

bool ParseVersion(std::string_view token, Dialect dialect, Version& version, wex_Error* err) {
  if (token.empty()) return Malformed(err);
  const bool is_http = TakePrefix(token, "HTTP/");
  const auto major = ParseNumber<uint16_t>(TakeUntil(token, "."));
  const auto minor = TakePrefix(token, ".") ? ParseNumber<uint16_t>(token) : std::nullopt;
  // The major number has to equal the connection's, while a minor number only has to parse.
  // "HTTP/1.1" shrinks to "1.1", ".1" and "1" on the way; a missing major leaves an empty
  // optional, which is unequal too.
  if (!is_http || major != dialect.version.major || !minor)
    return Raise(err, kMarshal, marshal_minor::kBadVersion);
  version = {dialect.version.major, *minor};
  return true;
}

// The path of a request's URI; empty when it is malformed.
std::string_view PathOf(std::string_view uri) {
  const std::string_view path = TakeUntil(uri, kParameterMarks);
  const bool has_bare_mark = uri.size() == 1;
  if (has_bare_mark) return {};
  if (!IsAbsoluteUri(path)) return path;
  const std::optional<Url> url = ParseUrl(path);
  return url ? url->path : std::string_view();
}

bool ParseRequestLine(std::string_view line, Dialect dialect, MessageHead& head, wex_Error* err) {
  head.method = TakeToken(line);
  head.uri = TakeToken(line);
  head.instance_handle = PathOf(head.uri);
  if (head.instance_handle.empty()) return Malformed(err);
  if (!ParseVersion(TakeToken(line), dialect, head.version, err)) return false;
  // An HTTP/1.1 request on an HTTP/1.0 connection gets min(1, 0) = 0 and counts as 1.0 from here
  // on: the connection is not kept by default and Expect is ignored.
  head.version.minor = std::min(head.version.minor, dialect.version.minor);
  return true;
}

ReasonKind KindOfReason(std::string_view word) {
  if (word == kProtocolExceptionReason) return ReasonKind::kProtocolException;
  return word == kUserExceptionReason ? ReasonKind::kUserException : ReasonKind::kOrdinary;
}

bool ParseStatusLine(std::string_view line, Dialect dialect, MessageHead& head, wex_Error* err) {
  if (!ParseVersion(TakeToken(line), dialect, head.version, err)) return false;
  const auto status = ParseNumber<int32_t>(TakeToken(line));
  if (!status) return Malformed(err);
  head.status = *status;
  head.reason = KindOfReason(TakeToken(line));
  return true;
}

// A reply with this status whose reason names an exception is final, so skipping on the number
// alone would lose the exception.
bool IsInterim(const MessageHead& head) {
  return head.status == kContinue && head.version == kHttp11 && head.reason == ReasonKind::kOrdinary;
}

bool ReadHeaders(LineReader& lines, HttpHeaderList& headers, wex_Error* err) {
  headers = {};
  std::string_view line;
  while (ReadHeadLine(lines, line, err) && !line.empty()) {
    if (!headers.AddLine(line, err)) return false;
  }
  // The loop ends at the empty line as well as on a failed read, and only `err` tells the two
  // apart.
  return Ok(err);
}

// Whether the header has that name, or its counterpart for proxies.
bool IsHopHeader(std::string_view name, std::string_view wanted) {
  constexpr std::string_view kProxyPrefix = "Proxy-";
  if (StartsWithIgnoringCase(name, kProxyPrefix)) name.remove_prefix(kProxyPrefix.size());
  return EqualIgnoringCase(name, wanted);
}

// HTTP/1.1 starts out kept and HTTP/1.0 does not. An HTTP/1.0 message with "Connection:
// Keep-Alive" is kept if the dialect allows it, but a further "Keep-Alive: timeout=5" undoes that.
// `terms_set` is applied after the loop, so the order of those two headers does not matter.
void NoteConnectionTerms(MessageHead& head, Dialect dialect) {
  bool keep_alive = head.version == kHttp11;
  bool terms_set = false;
  for (const auto [name, value] : head.headers) {
    // An HTTP/1.0 peer that sets terms for keeping the connection is not taken up on them.
    terms_set |= head.version == kHttp10 && IsHopHeader(name, "Keep-Alive");
    if (!IsHopHeader(name, "Connection")) continue;
    if (ContainsIgnoringCase(value, "Keep-Alive")) {
      keep_alive |= dialect.can_keep_alive();
    } else if (ContainsIgnoringCase(value, "close")) {
      head.says_close = true;
      keep_alive &= head.version != kHttp11;
    }
  }
  head.keep_alive = keep_alive && !terms_set;
}

bool NoteContentLength(std::string_view value, MessageHead& head, wex_Error* err) {
  const auto length = ParseNumber<uint32_t>(Trimmed(value));
  // A repeated length is accepted when it agrees: 5 and 5 pass, 5 and 6 are malformed.
  if (!length || (head.content_length && head.content_length != length)) return Malformed(err);
  head.content_length = length;
  return true;
}

bool InterpretHeaders(MessageHead& head, Dialect dialect, wex_Error* err) {
  for (const auto [name, value] : head.headers) {
    if (name == kServerIdHeader) {
      // This is a view into the header block, which adding a header would move, so interpretation
      // has to wait until the list is complete.
      head.server_id = value;
    } else if (EqualIgnoringCase(name, "Content-Length")) {
      if (!NoteContentLength(value, head, err)) return false;
    } else if (EqualIgnoringCase(name, "Transfer-Encoding")) {
      head.transfer_coded = true;
    } else if (EqualIgnoringCase(name, "Expect")) {
      head.expects_continue |= head.version == kHttp11 && ContainsIgnoringCase(value, "100-continue");
    }
  }
  NoteConnectionTerms(head, dialect);
  return true;
}

}  // namespace

// Only the header list is cleared here; `content_length` and the flags build on what `head`
// already holds, so it has to come in fresh.
bool ReadRequestHead(LineReader& lines, Dialect dialect, MessageHead& head, wex_Error* err) {
  std::string_view line;
  return ReadHeadLine(lines, line, err) && !line.empty() && ParseRequestLine(line, dialect, head, err) &&
         ReadHeaders(lines, head.headers, err) && InterpretHeaders(head, dialect, err);
}

bool ReadReplyHead(LineReader& lines, Dialect dialect, MessageHead& head, wex_Error* err) {
  std::string_view line;
  // Unlike a request, a reply that starts with an empty line is malformed. Headers are interpreted
  // for the final reply alone, so nothing an interim one says about length or connection sticks.
  while (ReadHeadLine(lines, line, err) && ParseStatusLine(line, dialect, head, err) &&
         ReadHeaders(lines, head.headers, err)) {
    if (!IsInterim(head)) return InterpretHeaders(head, dialect, err);
  }
  return false;
}

}  // namespace wex::http
