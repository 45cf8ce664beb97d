// The state machine that every HTTP call follows. The state says which part of which message the next slot
// writes or reads; traces print the numbers.
#pragma once

#include <wex/call.h>

#include "runtime/error.h"

namespace wex::http {

enum class CallType : int16_t {
  kUnchosen,
  clnt2http,     // a resource call: GET, HEAD or POST, sent as to any web server
  clnt2wex,      // any other call that we make, which is for a kernel
  http2wex,      // a plain request, from any web client
  wex2wex,       // a kernel's request
  srvr_unknown,  // a request whose head has not been read
};

// The request and response records of a resource object have one shape, which the stubs walk in these steps.
// Each is named for what comes next.
enum class Step : int16_t {
  kRecord,
  kFirstField,  // the URI or the status
  kHeaders,
  kHeader,
  kName,
  kHasValue,
  kValue,
  kHeaderEnd,
  kHeadersEnd,
  kHasBody,
  kBody,
  kRecordEnd,
  kDone,
};

// A state named for a record is its first step; the states of the other steps follow it.
enum class State : int16_t {
  kUnchosen = 0,

  kResourceMethod = 100,
  kResourceTarget,
  kResourceRequestRecord,
  kResourceAwaitingReply = 200,
  kResourceReplyHeadRead,
  kResourceReplyRecord,
  kResourceReplyRead = 215,
  kResourceRedirected,

  kKernelMethod = 300,
  kKernelTarget,
  kKernelWritingArguments,
  kKernelAwaitingReply,
  kKernelReplyHeadRead,
  kKernelReadingResults,
  kKernelReplyRead,
  kKernelRelocated,

  kAwaitingRequest = 400,

  kPlainHeadRead,
  kPlainServerId,
  kPlainHandle,
  kPlainRequestRecord,
  kPlainRequestRead = 500,
  kPlainReplyRecord,
  kPlainReplySent = 514,
  kPlainWritingError,
  kPlainWithoutHost,

  kServedHeadRead = 600,
  kServedServerId,
  kServedHandle,
  kServedReadingArguments,
  kServedRequestRead,
  kServedWritingResults,
  kServedReplySent,
  kServedWritingException,
};

constexpr State operator+(State record, Step step) {
  return static_cast<State>(static_cast<int>(record) + static_cast<int>(step));
}

constexpr bool IsWithin(State state, State record) { return state >= record && state < record + Step::kDone; }

// Whether values are lines of text in this state, and not the pieces of a resource's record. In the error
// reply to a plain request, the lines are dropped.
constexpr bool WritesLines(State state) {
  return state == State::kKernelWritingArguments || state == State::kServedWritingResults ||
         state == State::kServedWritingException || state == State::kPlainWritingError;
}
constexpr bool ReadsLines(State state) {
  return state == State::kKernelReadingResults || state == State::kServedReadingArguments;
}

State _http_get_call_state(const wex_Call* call, Where where = {});
void _http_set_call_state(wex_Call* call, State state, Where where = {});
CallType _http_get_call_type(const wex_Call* call, Where where = {});
void _http_set_call_type(wex_Call* call, CallType type, Where where = {});

// A stub has called a slot out of turn.
[[noreturn]] void UnexpectedState(const wex_Call* call, Where where = {});
[[noreturn]] void UnexpectedType(const wex_Call* call, Where where = {});

}  // namespace wex::http
