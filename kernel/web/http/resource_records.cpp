#include "web/http/resource_records.h"

#include "runtime/text.h"
#include "web/http/client.h"
#include "web/http/server.h"
#include "web/http/status.h"
#include "web/http/syntax.h"
#include "web/http/url.h"

namespace wex::http {

RecordWalk::RecordWalk(wex_Call* call, State at_client, State at_server)
    : call_(call),
      data_(DataOf(call)),
      state_(_http_get_call_state(call)),
      record_(call->ca_flags.incoming ? at_server : at_client) {}

void RecordWalk::Expect(Step step, Where where) const {
  if (!At(step)) UnexpectedState(call_, where);
}

void RecordWalk::BeginRecord() {
  if (At(Step::kHeader)) return MoveTo(Step::kName);
  Expect(Step::kRecord);
  MoveTo(Step::kFirstField);
}

void RecordWalk::MoveToNextHeader(uint32_t headers_left) {
  data_.headers_left = headers_left;
  MoveTo(headers_left > 0 ? Step::kHeader : Step::kHeadersEnd);
}

RecordWriter::RecordWriter(wex_Call* call, wex_Error* err)
    : RecordWalk(call, State::kResourceRequestRecord, State::kPlainReplyRecord), err_(err) {
  Succeed(err);
}

bool RecordWriter::Allow(bool is_safe, Where where) {
  return is_safe || Raise(err_, kBadParam, bad_param_minor::kNoObject, where);
}

void RecordWriter::Status(uint16_t status) {
  if (!At(Step::kFirstField) || !at_server()) UnexpectedState(call_);
  if (WritePlainStatus(call_, status, err_)) MoveTo(Step::kHeaders);
}

void RecordWriter::Text(std::string_view text) {
  if (At(Step::kFirstField) && !at_server()) return RequestParameters(text);
  if (At(Step::kName)) return HeaderName(text);
  Expect(Step::kValue);
  if (Allow(FitsInLine(text)) && Put({" ", text})) MoveTo(Step::kHeaderEnd);
}

// The path has been written already: it is the object's. After a redirection the query is the Location's too.
// Whatever follows a fragment mark is the fragment, which no server sees.
void RecordWriter::RequestParameters(std::string_view uri) {
  uri = WithoutFragment(uri);
  TakeUntil(uri, kParameterMarks);
  if (data_.follows_location) uri = {};
  if (Allow(uri.empty() || IsToken(uri)) && Put({uri}) && WriteRequestVersion(call_, err_))
    MoveTo(Step::kHeaders);
}

void RecordWriter::HeaderName(std::string_view name) {
  if (!Allow(IsToken(name) && !ContainsAny(name, ":")) || !Put({name, ":"})) return;
  data_.content_length_given |= EqualIgnoringCase(name, "Content-Length");
  data_.host_given |= EqualIgnoringCase(name, "Host");
  MoveTo(Step::kHasValue);
}

void RecordWriter::BeginHeaders(uint32_t count) {
  Expect(Step::kHeaders);
  MoveToNextHeader(count);
}

bool RecordWriter::PutRequestHeaders() {
  if (data_.dialect.persistent && !ProxyIsSet() && !Put({kKeepAliveLine, kLineEnd})) return false;
  return data_.host_given || WriteHost(call_, err_);
}

// Says what becomes of the connection, where that is not what the request's version implies.
bool RecordWriter::PutReplyHeaders() {
  const bool implied = data_.head.version == kHttp11;
  if (data_.head.keep_alive == implied) return true;
  return Put({data_.head.keep_alive ? kKeepAliveLine : kCloseLine, kLineEnd});
}

void RecordWriter::EndHeaders() {
  Expect(Step::kHeadersEnd);
  if (at_server() ? PutReplyHeaders() : PutRequestHeaders()) MoveTo(Step::kHasBody);
}

void RecordWriter::Presence(bool present) {
  if (At(Step::kHasValue)) return MoveTo(present ? Step::kValue : Step::kHeaderEnd);
  Expect(Step::kHasBody);
  if (present) return MoveTo(Step::kBody);
  if (at_server() ? EndBodilessPlainReply(call_, err_) : Put({kLineEnd})) MoveTo(Step::kRecordEnd);
}

void RecordWriter::Body(std::string_view body) {
  Expect(Step::kBody);
  const auto length = static_cast<uint32_t>(body.size());
  const bool announces = !data_.content_length_given && !(at_server() && ForbidsLength(data_.status_written));
  if (!(announces ? EndHeadWithLength(call_, length, err_) : Put({kLineEnd}))) return;
  // A client that expects no body would take it for the next reply.
  const bool withheld = at_server() && !PlainReplyMayHaveBody(data_);
  if (withheld || Put({body})) MoveTo(Step::kRecordEnd);
}

void RecordWriter::EndRecord() {
  if (At(Step::kRecordEnd)) return MoveTo(Step::kDone);
  Expect(Step::kHeaderEnd);
  if (Put({kLineEnd})) MoveToNextHeader(data_.headers_left - 1);
}

RecordReader::RecordReader(wex_Call* call, wex_Error* err)
    : RecordWalk(call, State::kResourceReplyRecord, State::kPlainRequestRecord), err_(err) {
  Succeed(err);
}

uint16_t RecordReader::Status() {
  if (!At(Step::kFirstField) || at_server()) UnexpectedState(call_);
  MoveTo(Step::kHeaders);
  return static_cast<uint16_t>(data_.head.status);
}

// The text that is due, and the step after it.
std::pair<std::string_view, Step> RecordReader::NextText() {
  if (At(Step::kFirstField) && at_server()) return {data_.head.uri, Step::kHeaders};
  if (At(Step::kValue)) return {(*data_.cursor).value, Step::kHeaderEnd};
  Expect(Step::kName);
  const Header header = *data_.cursor;
  // Only this spelling satisfies the demand for a host.
  data_.host_given |= header.name.starts_with("Host") && !header.value.empty();
  return {header.name, Step::kHasValue};
}

OwnedString RecordReader::Text(uint32_t* length, uint32_t limit) {
  const auto [text, next] = NextText();
  OwnedString copy = CopyWithinLimit(text, length, limit, err_);
  if (copy) MoveTo(next);
  return copy;
}

uint32_t RecordReader::BeginHeaders(uint32_t limit) {
  Expect(Step::kHeaders);
  const HttpHeaderList& headers = data_.head.headers;
  if (Exceeds(headers.count(), limit)) return Raise(err_, kMarshal, marshal_minor::kTooLong);
  data_.cursor = headers.begin();
  MoveToNextHeader(headers.count());
  return headers.count();
}

void RecordReader::EndHeaders() {
  Expect(Step::kHeadersEnd);
  MoveTo(Step::kHasBody);
}

// Nothing for a body that ends with the stream, as only a reply's can.
std::optional<uint32_t> RecordReader::BodyLength() const {
  return at_server() ? data_.head.content_length.value_or(0) : ResourceBodyLength(data_);
}

// A reply that ends its connection has a body, be it empty.
bool RecordReader::HasBody() const {
  const bool is_last_reply = !at_server() && !data_.head.keep_alive;
  return is_last_reply ? data_.method != MethodKind::kHead : BodyLength() != 0;
}

bool RecordReader::Presence() {
  if (At(Step::kHasValue)) {
    const bool has_value = !(*data_.cursor).value.empty();
    MoveTo(has_value ? Step::kValue : Step::kHeaderEnd);
    return has_value;
  }
  Expect(Step::kHasBody);
  const bool has_body = HasBody();
  MoveTo(has_body ? Step::kBody : Step::kRecordEnd);
  return has_body;
}

void RecordReader::Body(uint8_t** bytes, uint32_t* length, uint32_t limit) {
  Expect(Step::kBody);
  if (const std::optional<uint32_t> announced = BodyLength()) {
    if (!ReadBounded(call_->ca_transport, *announced, limit, bytes, err_)) return;
    *length = *announced;
  } else {
    ByteBuffer body;
    if (!_http_read_until(call_->ca_transport, limit, body, err_)) return;
    *length = body.size();
    *bytes = body.Release().release();
  }
  MoveTo(Step::kRecordEnd);
}

void RecordReader::EndRecord() {
  if (At(Step::kRecordEnd)) return MoveTo(Step::kDone);
  Expect(Step::kHeaderEnd);
  ++data_.cursor;
  MoveToNextHeader(data_.headers_left - 1);
}

OwnedString CopyWithinLimit(std::string_view text, uint32_t* length, uint32_t limit, wex_Error* err) {
  if (Exceeds(text.size(), limit)) return Raise(err, kMarshal, marshal_minor::kTooLong);
  *length = static_cast<uint32_t>(text.size());
  return CopyString(text, err);
}

bool WriteHost(wex_Call* call, wex_Error* err) {
  if (DataOf(call).dialect.version != kHttp11) return Succeed(err);
  std::optional<String>& line = BlockOf(call).host_line;
  if (!line) {
    const String origin = OriginOfContact(call->ca_connection->pinfo, call->ca_connection->tinfo);
    line = FitsInLine(origin) ? "Host: " + origin + String(kLineEnd) : "";
  }
  if (line->empty()) return Raise(err, kBadParam, bad_param_minor::kNoObject);
  return Write(call->ca_transport, {*line}, err);
}

bool WriteRequestVersion(wex_Call* call, wex_Error* err) {
  const Version version = DataOf(call).dialect.version;
  return Print(call->ca_transport, err, " HTTP/%d.%d\r\n", version.major, version.minor);
}

}  // namespace wex::http
