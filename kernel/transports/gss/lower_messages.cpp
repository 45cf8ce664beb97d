#include "transports/gss/lower_messages.h"

#include "core/connections/transport_io.h"

namespace wex::gss {

wex_ReadHeaderResultCode _gss_ReadLowerMessage(wex_Transport* lower, ByteBuffer& message, uint32_t most,
                                               bool* stream_ended, const wex_FineTime* deadline,
                                               wex_Error* err) {
  message.Clear();
  const wex_ReadHeaderResultCode begun = lower->tr_class->tc_begin_message(lower, /*input=*/true, err);
  *stream_ended = begun == wex_header_eof;
  if (begun != wex_header_ok) return begun;

  wex_TransportReport report = {};
  const bool whole = _wex_transportReadMessage(lower, message, &report, err, deadline, most);
  *stream_ended = report.tr_eof;
  // Ending a message may wait for the rest of it, which is not worth waiting for when the caller's limit of
  // time or of size has been passed: the caller closes.
  if (!whole && (deadline || message.size() > most)) return wex_header_error;
  // Otherwise even after a failure, so that the lower transport is never found inside an input message.
  LocalError ending;
  lower->tr_class->tc_end_message(lower, /*push=*/false, nullptr, &ending);
  ending.MergeInto(err);
  return Ok(err) ? wex_header_ok : wex_header_error;
}

bool MessageWriter::_gss_SendLowerMessage(Buffer message, Pace pace, wex_Error* err) {
  if (!WEX_CHECK(stage_ == Stage::kIdle, err)) return false;
  message_ = std::move(message);
  rest_ = message_.bytes();
  stage_ = Stage::kBegin;
  return _gss_FlushPending(pace, err);
}

bool MessageWriter::_gss_FlushPending(Pace pace, wex_Error* err) {
  Succeed(err);
  if (stage_ == Stage::kBegin && Begin(pace, err)) stage_ = Stage::kBytes;
  if (stage_ == Stage::kBytes && WriteRest(pace, err)) stage_ = Stage::kEnd;
  if (stage_ == Stage::kEnd && End(pace, err)) stage_ = Stage::kIdle;
  return stage_ == Stage::kIdle;
}

bool MessageWriter::Push(wex_Error* err) {
  return std::exchange(unpushed_, false) ? lower_->tr_class->tc_push(lower_, err) : Succeed(err);
}

bool MessageWriter::Begin(Pace pace, wex_Error* err) {
  if (pace == Pace::kNonblocking) return lower_->tr_class->tc_begin_output_message_nonblock(lower_, err);
  return lower_->tr_class->tc_begin_message(lower_, /*input=*/false, err) == wex_header_ok;
}

bool MessageWriter::WriteRest(Pace pace, wex_Error* err) {
  if (pace == Pace::kBlocking || rest_.size() <= OutputRoom(lower_)) {
    WriteBytes(lower_, std::exchange(rest_, {}), err);
  } else {
    rest_ = rest_.subspan(lower_->tr_class->tc_write_bytes_nonblock(
        lower_, rest_.data(), static_cast<uint32_t>(rest_.size()), /*flush=*/false, nullptr, err));
  }
  if (rest_.empty()) message_ = {};
  return rest_.empty() && Ok(err);
}

// A blocking end leaves the push for later, so that two messages can share a send.
bool MessageWriter::End(Pace pace, wex_Error* err) {
  unpushed_ = true;
  if (pace == Pace::kBlocking) return lower_->tr_class->tc_end_message(lower_, /*push=*/false, nullptr, err);
  const wex_EndResult result =
      lower_->tr_class->tc_end_output_message_nonblock(lower_, /*flush=*/true, nullptr, err);
  unpushed_ = !result.all_written;
  return result.ended;
}

}  // namespace wex::gss
