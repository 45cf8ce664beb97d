#include "transports/gss/secure_transport.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/connections/transport_io.h"
#include "runtime/fine_time.h"
#include "runtime/text.h"
#include "runtime/trace.h"
#include "transports/gss/handshake.h"
#include "transports/gss/lower_messages.h"

namespace wex::gss {
namespace {

constexpr uint32_t kOutputBufferSize = 8192;

// The block of an incoming message serves for the next one too, unless it has grown beyond this.
constexpr uint32_t kLargestKeptBlock = 64 * 1024;

// The longest wrapped message that a peer may send, unless WEX_GSS_MAX_MESSAGE says otherwise. A message is
// held whole before it is unwrapped, so this bounds what each connection can make the process keep.
constexpr uint32_t kDefaultLargestMessage = 4 << 20;

// The most that is wrapped at once, well within what a peer takes by default.
constexpr uint32_t kLargestWrap = 1 << 20;

uint32_t ReadLargestMessage() {
  const char* setting = std::getenv("WEX_GSS_MAX_MESSAGE");
  if (!setting) return kDefaultLargestMessage;
  const int32_t most = _wex_ParseInteger(setting, nullptr);
  if (most > 0) return static_cast<uint32_t>(most);
  wex_DebugPrintf("gss: Bad value \"%s\" for environment variable WEX_GSS_MAX_MESSAGE\n", setting);
  return kDefaultLargestMessage;
}

uint32_t LargestMessage() {
  static const uint32_t most = ReadLargestMessage();
  return most;
}

// A slow client holds up only its own connection, but not for ever.
constexpr wex_FineTime kPatienceForInitiator = {30, 0};

// What the accepting side needs until its context is established.
struct PendingHandshake {
  gss_cred_id_t credential;
  wex_FineTime deadline;
};

struct wex_GSSTransportData : FilterTransport {
  wex_GSSTransportData(const wex_TransportClass& kind, wex_Transport* below, SharedContext context,
                       std::optional<PendingHandshake> pending)
      : FilterTransport(kind, below), shared(std::move(context)), handshake(pending), writer(below) {}

  SharedContext shared;
  std::optional<PendingHandshake> handshake;  // none once the context is established
  MessageWriter writer;
  OwnedBytes output;  // the output buffer, if there is one
  ByteBuffer wrapped;
  Buffer plaintext;  // the input buffer
};

wex_GSSTransportData& Self(wex_Transport* self) { return *static_cast<wex_GSSTransportData*>(self); }

void TracePlaintext(const char* lead, Bytes bytes, const char* label) {
  WEX_TRACE(kTraceSecurity | kTracePacket, "%s buffer of %zu bytes:\n", lead, bytes.size());
  if (TracingAll(kTraceSecurity | kTracePacket)) _wex_debug_DumpPacket(bytes.data(), bytes.size(), 0, label);
}

// Whether the bytes were taken, which they are not while an earlier message is pending.
bool _gss_SecureWrite(wex_GSSTransportData& t, Bytes bytes, Pace pace, wex_Error* err) {
  if (!t.writer._gss_FlushPending(pace, err)) return false;
  TracePlaintext("_gss_SecureWrite: wrapping", bytes, "outgoing plain");
  const gss_buffer_desc input = Describe(bytes);
  Buffer message;
  const Status status =
      Invoke(gss_wrap, t.shared->context, /*conf_req=*/true, GSS_C_QOP_DEFAULT, &input, nullptr, &message);
  if (!Check(status, "(gss:SecureWrite):  gss_wrap", err)) return false;
  t.writer._gss_SendLowerMessage(std::move(message), pace, err);
  return Ok(err);
}

// Takes what is buffered and then `bytes`; true if both were taken. A blocking write wraps `bytes` in pieces,
// since a peer holds each message whole and refuses one beyond its bound. A non-blocking one takes `bytes`
// wholly or not at all, and so wraps them as one message.
bool _gss_Write(wex_GSSTransportData& t, Bytes bytes, Pace pace, wex_Error* err) {
  if (!t.writer._gss_FlushPending(pace, err)) return false;
  if (t.tr_out_next > 0) {
    const Bytes buffered(t.tr_out_buff, std::exchange(t.tr_out_next, 0));
    if (!_gss_SecureWrite(t, buffered, pace, err)) return false;
  }
  if (pace == Pace::kNonblocking) return bytes.empty() || _gss_SecureWrite(t, bytes, pace, err);
  while (!bytes.empty()) {
    const Bytes piece = bytes.first(std::min<size_t>(bytes.size(), kLargestWrap));
    if (!_gss_SecureWrite(t, piece, pace, err)) return false;
    bytes = bytes.subspan(piece.size());
  }
  return true;
}

// What has been wrapped is never held back, so every blocking write is a flush.
wex_Boolean _gss_WriteBytes(wex_Transport* self, const uint8_t* bytes, uint32_t length, wex_Boolean /*flush*/,
                            wex_Error* err) {
  return _gss_Write(Self(self), {bytes, length}, Pace::kBlocking, err) && Self(self).writer.Push(err);
}

wex_Boolean _gss_Push(wex_Transport* self, wex_Error* err) {
  return _gss_WriteBytes(self, nullptr, 0, /*flush=*/true, err);
}

uint32_t _gss_WriteBytesNonblock(wex_Transport* self, const uint8_t* bytes, uint32_t length,
                                 wex_Boolean flush, wex_Boolean* all_written, wex_Error* err) {
  wex_GSSTransportData& t = Self(self);
  const bool taken = _gss_Write(t, {bytes, length}, Pace::kNonblocking, err);
  // The lower transport pushes without blocking only as it ends a message, so a bare flush needs an empty
  // one.
  if (taken && flush && length == 0 && !t.writer.all_written()) {
    _gss_SecureWrite(t, {}, Pace::kNonblocking, err);
  }
  if (all_written) *all_written = taken && Ok(err) && t.writer.all_written();
  return taken ? length : 0;
}

// Makes the plaintext of the message just read the input buffer.
bool Unwrap(wex_GSSTransportData& t, wex_Error* err) {
  const gss_buffer_desc input = Describe(t.wrapped.bytes());
  const Status status = Invoke(gss_unwrap, t.shared->context, &input, &t.plaintext, nullptr, nullptr);
  if (t.wrapped.capacity() > kLargestKeptBlock) t.wrapped = {};
  if (!Check(status, "_gss_ReadBytes:  gss_unwrap", err)) return false;
  TracePlaintext("_gss_ReadBytes: unwrapped", t.plaintext.bytes(), "incoming plain");
  t.tr_in_buff = static_cast<uint8_t*>(t.plaintext.value);
  t.tr_in_limit = static_cast<uint32_t>(t.plaintext.length);
  return true;
}

void ReleasePlaintext(wex_GSSTransportData& t) {
  t.plaintext = {};
  t.tr_in_buff = nullptr;
  t.tr_in_next = t.tr_in_limit = 0;
}

// The accepting side's handshake is the connection's first input, and not the port's business, so that a
// client that is slow to begin or to finish it holds up nobody else.
bool ContinueHandshake(wex_GSSTransportData& t, wex_Error* err) {
  const PendingHandshake& pending = *t.handshake;
  bool established = false;
  if (!AcceptArrivedTokens(t.lower, pending.credential, *t.shared, pending.deadline, &established, err)) {
    return false;
  }
  if (established) t.handshake.reset();
  return true;
}

uint32_t _gss_ReadBytes(wex_Transport* self, uint8_t* destination, uint32_t length,
                        wex_TransportReport* report, wex_Error* err) {
  wex_GSSTransportData& t = Self(self);
  *report = {};
  if (t.handshake && (!ContinueHandshake(t, err) || t.handshake)) return 0;
  if (BufferedInput(self) > 0) return Raise(err, kInternal, internal_minor::kInputPending);
  ReleasePlaintext(t);
  if (t.writer.in_message() && !t.writer._gss_FlushPending(Pace::kNonblocking, err)) return 0;

  bool stream_ended = false;
  if (_gss_ReadLowerMessage(t.lower, t.wrapped, LargestMessage(), &stream_ended, nullptr, err) ==
      wex_header_ok) {
    if (!(stream_ended && t.wrapped.empty()) && !Unwrap(t, err)) return 0;
  }
  const uint32_t count = destination ? TakeBuffered(self, destination, length) : BufferedInput(self);
  // The end is not reported ahead of bytes that are still to be read.
  if (BufferedInput(self) == 0) {
    ReleasePlaintext(t);
    *report = {.tr_eom = stream_ended, .tr_eof = stream_ended};
  }
  return count;
}

// A close may hold wex_cmu, so the token goes only if it can without blocking.
void SendLastToken(MessageWriter& writer, Buffer token) {
  LocalError ignored;
  if (token.length > 0 && writer._gss_FlushPending(Pace::kNonblocking, &ignored)) {
    writer._gss_SendLowerMessage(std::move(token), Pace::kNonblocking, &ignored);
  }
}

// The library frees a context even when it reports a failure, so the transport closes in any case.
wex_Boolean _gss_Close(wex_Transport* self, int32_t* descriptors, wex_Error* err) {
  wex_GSSTransportData& t = Self(self);
  WEX_TRACE(kTraceSecurity, "_gss_Close(%p, lower=%p)\n", self, t.lower);
  const void* context = t.shared->context;
  Buffer token;
  const Status status = ReleaseContext(std::move(t.shared), &token);
  if (!status.failed()) SendLastToken(t.writer, std::move(token));
  if (!CloseFilter(&t, descriptors, err)) return false;
  return !status.failed() ||
         Check(status, Format("_gss_Close:  gss_del_sec_context(0x%p)", context).c_str(), err);
}

// A handshake is given up at its deadline, even by a caller who would wait for ever.
wex_Boolean _gss_WaitForInput(wex_Transport* self, wex_Boolean* disabled, const wex_FineTime* limit,
                              wex_Error* err) {
  const std::optional<PendingHandshake>& pending = Self(self).handshake;
  if (pending && (!limit || pending->deadline < *limit)) limit = &pending->deadline;
  return WaitForLowerInput(self, disabled, limit, err);
}

wex_Boolean _gss_SetInputHandler(wex_Transport* self, wex_Closure* handler, wex_Error* err) {
  return _wex_SetTransportInputHandler(Self(self).lower, handler, err);
}

// The four operations on messages are refused, after a trace.

wex_ReadHeaderResultCode _gss_BeginMessage(wex_Transport* self, wex_Boolean input, wex_Error* err) {
  WEX_TRACE(kTraceSecurity, "_gss_BeginMessage(%p, %s)\n", self, input ? "input" : "output");
  return RefuseToBegin(err, kInternal, internal_minor::kNotBoundaried);
}

wex_Boolean _gss_BeginOutputMessageNonblock(wex_Transport* self, wex_Error* err) {
  WEX_TRACE(kTraceSecurity, "_gss_BeginOutputMessageNonblock(%p)\n", self);
  return Raise(err, kInternal, internal_minor::kNotBoundaried);
}

Failure RefuseToEnd(const char* operation, wex_Transport* self, bool flush, const wex_Message* copy,
                    wex_Error* err) {
  const wex_Message shown = copy ? *copy : wex_Message{};
  WEX_TRACE(kTraceSecurity, "%s (%p, %s, (%p, %u))\n", operation, self, flush ? "flush" : "noflush",
            shown.bytes, shown.length);
  return Raise(err, kInternal, internal_minor::kNotBoundaried);
}

wex_Boolean _gss_EndMessage(wex_Transport* self, wex_Boolean push, wex_Message* copy, wex_Error* err) {
  return RefuseToEnd("_gss_EndMessage", self, push, copy, err);
}

wex_EndResult _gss_EndOutputMessageNonblock(wex_Transport* self, wex_Boolean flush, wex_Message* copy,
                                            wex_Error* err) {
  return RefuseToEnd("_gss_EndOutputMessageNonblock", self, flush, copy, err);
}

constexpr wex_TransportClass kSecureClass = {
    .tc_boundaried = false,
    .tc_reliable = true,
    .tc_set_input_handler = _gss_SetInputHandler,
    .tc_wait_for_input = _gss_WaitForInput,
    .tc_interrupt = InterruptLower,
    .tc_disable_wait = DisableLowerWait,
    .tc_enable_wait = EnableLowerWait,
    .tc_begin_message = _gss_BeginMessage,
    .tc_end_message = _gss_EndMessage,
    .tc_begin_output_message_nonblock = _gss_BeginOutputMessageNonblock,
    .tc_end_output_message_nonblock = _gss_EndOutputMessageNonblock,
    .tc_push = _gss_Push,
    .tc_send_whole_message = kRefuseResend,
    .tc_write_bytes = _gss_WriteBytes,
    .tc_write_bytes_nonblock = _gss_WriteBytesNonblock,
    .tc_read_bytes = _gss_ReadBytes,
    .tc_close = _gss_Close,
};

wex_Transport* NewTransport(LowerTransport lower, SharedContext context,
                            std::optional<PendingHandshake> pending, bool buffered, wex_Error* err) {
  auto transport = New<wex_GSSTransportData>(err, kSecureClass, lower.get(), std::move(context), pending);
  if (!transport) return nullptr;
  if (buffered) {
    transport->output = Allocate<uint8_t>(kOutputBufferSize, err);
    if (!transport->output) return nullptr;
    transport->tr_out_buff = transport->output.get();
    transport->tr_out_limit = kOutputBufferSize;
  }
  transport->lower = lower.release();
  WEX_TRACE(kTraceSecurity, "gss:NewTrans(lower=%p) = %p\n", transport->lower, transport.get());
  return transport.release();
}

}  // namespace

wex_Transport* NewTrans(LowerTransport lower, SharedContext context, bool buffered, wex_Error* err) {
  return NewTransport(std::move(lower), std::move(context), std::nullopt, buffered, err);
}

wex_Transport* NewAcceptingTrans(LowerTransport lower, gss_cred_id_t credential, wex_Passport* passport,
                                 bool buffered, wex_Error* err) {
  const wex_FineTime deadline = wex_FineTime_Now() + kPatienceForInitiator;
  SharedContext context = NewSharedContext(err);
  if (!context || (passport && !AddContextIdentity(passport, context, err))) return nullptr;
  return NewTransport(std::move(lower), std::move(context), PendingHandshake{credential, deadline}, buffered,
                      err);
}

}  // namespace wex::gss
