// A resource's request and response records as HTTP messages. As the stub marshals a record field by field,
// each field becomes a piece of the message, or is taken from one, and moves the call's state on.
//
// These objects live for one slot. A method that does not fit the call's state is fatal, and one that fails
// leaves the state as it was.
#pragma once

#include <string_view>

#include "web/http/call_data.h"

namespace wex::http {

// What writing and reading have in common.
class RecordWalk {
 public:
  void BeginRecord();

 protected:
  // The record that such a walk is in on either side of a call.
  RecordWalk(wex_Call* call, State at_client, State at_server);

  bool At(Step step) const { return state_ == record_ + step; }
  void Expect(Step step, Where where = {}) const;
  void MoveTo(Step step, Where where = {}) { _http_set_call_state(call_, record_ + step, where); }
  void MoveToNextHeader(uint32_t headers_left);
  bool at_server() const { return call_->ca_flags.incoming; }

  wex_Call* const call_;
  HttpCallData& data_;

 private:
  const State state_;
  const State record_;
};

// A client's request or a server's response. Text that would break out of its place in the head is bad_param.
class RecordWriter : public RecordWalk {
 public:
  RecordWriter(wex_Call* call, wex_Error* err);

  void Status(uint16_t status);
  void Text(std::string_view text);
  void BeginHeaders(uint32_t count);
  void EndHeaders();
  void Presence(bool present);
  void Body(std::string_view body);
  void EndRecord();

 private:
  bool Put(std::initializer_list<std::string_view> texts) { return Write(call_->ca_transport, texts, err_); }
  bool Allow(bool is_safe, Where where = {});
  void RequestParameters(std::string_view uri);
  void HeaderName(std::string_view name);
  bool PutRequestHeaders();
  bool PutReplyHeaders();

  wex_Error* const err_;
};

// A server's request or a client's response.
class RecordReader : public RecordWalk {
 public:
  RecordReader(wex_Call* call, wex_Error* err);

  uint16_t Status();
  // A copy.
  OwnedString Text(uint32_t* length, uint32_t limit);
  uint32_t BeginHeaders(uint32_t limit);
  void EndHeaders();
  bool Presence();
  // `*bytes` is as for ReadBounded.
  void Body(uint8_t** bytes, uint32_t* length, uint32_t limit);
  void EndRecord();

 private:
  std::pair<std::string_view, Step> NextText();
  std::optional<uint32_t> BodyLength() const;
  bool HasBody() const;

  wex_Error* const err_;
};

// A piece of a head, as a string for a stub. One beyond the limit is marshal.
OwnedString CopyWithinLimit(std::string_view text, uint32_t* length, uint32_t limit, wex_Error* err);

// Ends a request line, after its URI.
bool WriteRequestVersion(wex_Call* call, wex_Error* err);
// Names the server that the request is for, as HTTP/1.1 asks of every request, and nothing in HTTP/1.0. A
// name that would break the line is bad_param.
bool WriteHost(wex_Call* call, wex_Error* err);

}  // namespace wex::http
