// The head of a message: its first line, its headers, and what they say about the body and the connection.
#pragma once

#include <optional>
#include <string_view>

#include "web/http/header_list.h"
#include "web/http/stream.h"

namespace wex::http {

// The header that marks a request as a kernel's.
inline constexpr std::string_view kServerIdHeader = "WEX_ServerID";

inline constexpr std::string_view kKeepAliveLine = "Connection: Keep-Alive";
inline constexpr std::string_view kCloseLine = "Connection: close";

struct Version {
  uint16_t major;
  uint16_t minor;

  bool operator==(const Version&) const = default;
};

inline constexpr Version kHttp10 = {1, 0};
inline constexpr Version kHttp11 = {1, 1};

// What a connection speaks, as its protocol info says.
struct Dialect {
  Version version = kHttp10;
  bool persistent = false;  // HTTP/1.0 with Keep-Alive

  bool can_keep_alive() const { return persistent || version == kHttp11; }
};

enum class ReasonKind { kOrdinary, kProtocolException, kUserException };

struct MessageHead {
  Version version = kHttp10;
  HttpHeaderList headers;
  std::optional<uint32_t> content_length;
  bool transfer_coded = false;
  bool keep_alive = false;
  bool says_close = false;  // a Connection header says so, whatever the version

  // A request's.
  String method;
  String uri;                  // as it was sent, with its parameters
  String instance_handle;      // the path in it
  std::string_view server_id;  // among the headers; empty in a plain request
  bool expects_continue = false;

  // A reply's.
  int32_t status = 0;
  ReasonKind reason = ReasonKind::kOrdinary;
};

// Both fill `err`; a head that is malformed or too large is marshal.

// False without an error for an empty line where the request line was due. A version above the connection's
// is lowered to that.
bool ReadRequestHead(LineReader& lines, Dialect dialect, MessageHead& head, wex_Error* err);
// Passes over interim replies.
bool ReadReplyHead(LineReader& lines, Dialect dialect, MessageHead& head, wex_Error* err);

}  // namespace wex::http
