// Lines, bodies and message boundaries on a transport. Each procedure fills `err`.
#pragma once

#include <wex/transport.h>

#include <initializer_list>
#include <optional>
#include <string_view>

#include "runtime/byte_buffer.h"

namespace wex::http {

// Reads lines that end in LF or CR LF. One that is too long is marshal.
class LineReader {
 public:
  explicit LineReader(wex_Transport* transport) : transport_(transport) {}

  // Looks, without waiting, for the start of the next message.
  wex_ReadHeaderResultCode BeginMessage(wex_Error* err);

  // The line without its end. It lies in the transport's buffer where it can, so it lasts until the next
  // read.
  std::optional<std::string_view> _http_read_line(wex_Error* err);

  // How many bytes the lines so far took.
  uint64_t consumed() const { return consumed_; }

 private:
  std::string_view TakeBuffered();
  bool Gather(std::string_view piece, wex_Error* err);

  wex_Transport* transport_;
  ByteBuffer pieces_;  // of a line that did not arrive in one buffer
  uint64_t consumed_ = 0;
};

// Appends the rest of the stream. More than `limit` bytes, unless that is 0, is marshal.
bool _http_read_until(wex_Transport* transport, uint32_t limit, ByteBuffer& body, wex_Error* err);

// Reads a run whose length a peer announced: into `*bytes` if that is a buffer whose size `limit` tells, and
// otherwise into a new block, with a NUL after it.
bool ReadBounded(wex_Transport* transport, uint32_t count, uint32_t limit, uint8_t** bytes, wex_Error* err);

constexpr bool Exceeds(uint64_t count, uint32_t limit) { return limit != 0 && count > limit; }

bool Write(wex_Transport* transport, std::initializer_list<std::string_view> texts, wex_Error* err);
// For the short texts of a head that hold nothing of a caller's or a peer's.
bool Print(wex_Transport* transport, wex_Error* err, const char* format, ...) WEX_PRINTF(3, 4);

// HTTP needs no message boundaries, but observes those of a transport that keeps them.
bool BeginOutput(wex_Transport* transport, wex_Error* err);
bool EndOutput(wex_Transport* transport, bool push, wex_Error* err);
bool EndInput(wex_Transport* transport, wex_Error* err);
// Ends an input message wherever it stands.
void AbandonInput(wex_Transport* transport);

}  // namespace wex::http
