/*
 * Runs the token exchange that establishes a GSS-API context, from either end. The initiator stays
 * in its loop, sending a token and blocking for the answer, until the library wants no more. The
 * acceptor handles the tokens that have arrived and returns, so its half-built context lives in
 * the caller's shared record and is carried on by the next call.
 */
#include "transports/gss/handshake.h"

#include "core/connections/transport_io.h"
#include "runtime/fine_time.h"
#include "transports/gss/lower_messages.h"

namespace wex::gss {
namespace {

constexpr OM_uint32 kRequestedServices = GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG | GSS_C_SEQUENCE_FLAG;
constexpr OM_uint32 kDefaultLifetime = 0;

// Room for a token of any mechanism that names its principals in a few lines, before anybody is known.
constexpr uint32_t kLargestContextToken = 16 * 1024;

bool SendToken(wex_Transport* lower, Buffer token, wex_Error* err) {
  // A step may produce nothing to send, and an empty message would reach the peer as if it were a
  // token.
  if (token.length == 0) return Succeed(err);
  MessageWriter writer(lower);
  // Pushed out at once, because the peer cannot answer a token that is still held back here, and
  // both sides would wait.
  return writer._gss_SendLowerMessage(std::move(token), Pace::kBlocking, err) && writer.Push(err);
}

// The initiator waits for an answer as long as it takes.
bool ReceiveToken(wex_Transport* lower, ByteBuffer& token, wex_Error* err) {
  for (;;) {
    bool stream_ended = false;
    const wex_ReadHeaderResultCode result =
        _gss_ReadLowerMessage(lower, token, kLargestContextToken, &stream_ended, nullptr, err);
    if (result == wex_header_ok) return true;
    if (result == wex_header_eof) {
      // A stream that ends in mid-handshake is reported as a failed connect, in place of any error
      // the read left.
      Forgive(err);
      return Raise(err, kCommFailure, comm_failure_minor::kConnectFailed);
    }
    // Without an error the message is merely incomplete, so this blocks for more input and reads
    // again.
    if (Failed(err) || !_wex_transportWaitForInput(lower, nullptr, err)) return false;
  }
}

Status AcceptToken(gss_ctx_id_t* context, gss_cred_id_t credential, Bytes token, Buffer* answer) {
  gss_buffer_desc input = Describe(token);
  const Status status = Invoke(gss_accept_sec_context, context, credential, &input, GSS_C_NO_CHANNEL_BINDINGS,
                               nullptr, nullptr, answer, nullptr, nullptr, nullptr);
  // The library points the descriptor of a first token at a copy of its own, which is ours to release.
  if (input.value != token.data()) Invoke(gss_release_buffer, &input);
  return status;
}

}  // namespace

SharedContext InitiateContext(wex_Transport* lower, gss_cred_id_t credential, gss_name_t target,
                              gss_const_OID mechanism, wex_Error* err) {
  SharedContext shared = NewSharedContext(err);
  if (!shared) return nullptr;
  ByteBuffer answer;
  do {
    // `answer` is still empty in the first round, when the peer has not sent anything yet.
    const gss_buffer_desc input = Describe(answer.bytes());
    Buffer token;
    const Status status =
        Invoke(gss_init_sec_context, credential, &shared->context, target, mechanism, kRequestedServices,
               kDefaultLifetime, GSS_C_NO_CHANNEL_BINDINGS, &input, nullptr, &token, nullptr, nullptr);
    if (!Check(status, "_gss_CreateTransport:  gss_init_sec_context()", err)) return nullptr;
    // Sent before asking whether more is wanted, because the step that completes this side may
    // also yield a token the peer still needs.
    if (!SendToken(lower, std::move(token), err)) return nullptr;
    if (!status.wants_more()) return shared;
  } while (ReceiveToken(lower, answer, err));
  return nullptr;
}

bool AcceptArrivedTokens(wex_Transport* lower, gss_cred_id_t credential, wex_GSSIdentityInfo& shared,
                         const wex_FineTime& deadline, bool* established, wex_Error* err) {
  *established = false;
  const auto give_up = [err] {
    Forgive(err);
    return Raise(err, kCommFailure, comm_failure_minor::kConnectFailed);
  };
  ByteBuffer token;
  for (;;) {
    // Tested before every token, so a peer that keeps sending them cannot stretch the handshake
    // past the deadline.
    if (wex_FineTime_Now() >= deadline) return give_up();
    bool stream_ended = false;
    const wex_ReadHeaderResultCode result =
        _gss_ReadLowerMessage(lower, token, kLargestContextToken, &stream_ended, &deadline, err);
    // The read may itself have waited until the deadline, so the clock is consulted again: running
    // out of time then counts as a failed connect and not as input yet to come.
    if (result == wex_header_eof || (result != wex_header_ok && wex_FineTime_Now() >= deadline)) {
      return give_up();
    }
    // With no error, this is success with `*established` still false, and the caller is to try
    // again when more input arrives.
    if (result != wex_header_ok) return Ok(err);
    Buffer answer;
    const Status status = AcceptToken(&shared.context, credential, token.bytes(), &answer);
    if (!Check(status, "_gss_MooringAcceptClient:  gss_accept_sec_context()", err)) return false;
    if (!SendToken(lower, std::move(answer), err)) return false;
    // Reached only after the last answer has been sent, since the initiator may need it to finish
    // its own side.
    if (!status.wants_more()) return *established = true;
  }
}

}  // namespace wex::gss
