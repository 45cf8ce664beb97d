// What the protocol keeps for each connection and for each call, and the steps that both sides share.
#pragma once

#include <optional>

#include "core/connections/connection.h"
#include "transports/inmem/buffer_transport.h"
#include "web/http/call_state.h"
#include "web/http/head.h"

namespace wex::http {

enum class MethodKind { kOther, kGet, kHead };

// Replies name no request: they come in the order of sending. The call that reads one need not be its owner,
// so what decides its framing is kept here.
struct PendingRequest {
  uint32_t serial;
  CallType type;
  MethodKind method;
};

struct HttpDataBlock {
  Dialect dialect;
  Queue<PendingRequest> pending = {};  // under the connection's I/O lock
  uint32_t next_serial = 0;            // under the server's mutex
  // Once a request has needed it; empty when the origin would break the line. Under the I/O lock.
  std::optional<String> host_line = {};
  // The block of the last body that was written, for the next one; under the connection's I/O lock.
  ByteBuffer spare_body = {};
};

// What a request is addressed to. Its texts may be a peer's, from a reference or a redirection.
struct Target {
  String instance_handle;
  String server_id;
  // Where a redirection gave them: the URL, and the parameters and query in it, which take the place of the
  // caller's.
  String location = {};
  String parameters = {};
};

struct HttpCallData {
  Dialect dialect;                         // a copy, for the steps that may follow the connection's close
  std::optional<Target> redirection = {};  // from a 302 reply, until the next try has used it
  State state = State::kUnchosen;
  CallType type = CallType::kUnchosen;
  MethodKind method = MethodKind::kOther;

  // Of the message that was read. Its version is the connection's until then.
  MessageHead head = {.version = dialect.version};
  // The rest of that message was not read, so the connection cannot carry another.
  bool out_of_step = false;

  // The walk through a resource's record.
  uint32_t headers_left = 0;
  HttpHeaderList::Cursor cursor = HttpHeaderList::end();
  bool content_length_given = false;
  bool host_given = false;
  bool follows_location =
      false;  // the request line holds what a redirection named, and the caller's query not
  uint16_t status_written = 0;

  // The length of the body that the stub worked out beforehand, when it did. Once a long run has left with
  // the head before it, `body_sent` counts the body's bytes that have left.
  std::optional<uint32_t> body_size = {};
  std::optional<uint64_t> body_sent = {};

  // While either exists, it is the call's transport in place of the connection's.
  OwnedBufferTransport body_buffer = {};
  OwnedBufferTransport m_delayed_interp_transport = {};

  // Whether the connection outlasts an exchange with a resource.
  bool keeps_connection() const { return head.keep_alive && !out_of_step; }
};

inline HttpCallData& DataOf(const wex_Call* call) { return *static_cast<HttpCallData*>(call->ca_prdata); }
inline HttpDataBlock& BlockOf(const wex_Call* call) {
  return *static_cast<HttpDataBlock*>(call->ca_connection->protocol_data);
}

// Gives the call fresh data, and its connection's transport. Data that it had is the caller's to dispose of,
// unless this fails.
bool ResetCall(wex_Call* call, wex_Error* err);

MethodKind KindOfMethod(std::string_view name);
// Whether this is GET, HEAD or POST of a resource type. Takes wex_otmu.
bool IsResourceMethod(const wex_Class* type, std::string_view name);

// The values of a kernel's message gather in memory, so that their length can go before them without sizing.
// The connection lends its spare block, so that a run of large messages does not have the allocator take
// memory from the system and give it back for each one.
bool OpenBodyBuffer(wex_Call* call, wex_Error* err);
// Ends the head with that length, and writes them after it.
bool _http_write_content_and_body(wex_Call* call, wex_Error* err);

// Gathering a run this long with the other values costs more than sizing them all beforehand.
constexpr uint32_t kLongRun = 64 * 1024;

// The stub sizes the message that a call writes, a request or a reply, only once a message of that kind
// and method has carried a run of kLongRun or more in its body (SizeForLongRuns), and never while anything is
// traced, so that the traces stay as they were.
// The size that a stub gave for the body it is about to write, if it was asked for one.
void ExpectBodySize(wex_Call* call, uint32_t size);

// Writes a long run of the body and its line end. Where the body's size is known, the head, the body so far
// and the run leave at once, the run from where it lies; what follows gathers in the body again. Returns
// false, having written nothing, where the run is to gather with the rest.
bool SendLongRun(wex_Call* call, Bytes run, wex_Error* err);

// Writes Content-Length and the empty line.
bool EndHeadWithLength(wex_Call* call, uint32_t length, wex_Error* err);

}  // namespace wex::http
