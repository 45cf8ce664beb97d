#include "web/http/call_state.h"

#include "runtime/text.h"
#include "runtime/trace.h"
#include "web/http/call_data.h"

namespace wex::http {
namespace {

size_t AddressOf(const wex_Call* call) { return reinterpret_cast<uintptr_t>(call); }

template <class Enumeration>
int16_t Number(Enumeration value) {
  return static_cast<int16_t>(value);
}

}  // namespace

State _http_get_call_state(const wex_Call* call, Where where) {
  const State state = DataOf(call).state;
  WEX_TRACE(kTraceHttp, "_http_get_call_state: call 0x%zx state is %hd in %s line %d\n", AddressOf(call),
            Number(state), where.file, where.line);
  return state;
}

void _http_set_call_state(wex_Call* call, State state, Where where) {
  const State old = std::exchange(DataOf(call).state, state);
  WEX_TRACE(kTraceHttp, "_http_set_call_state: call 0x%zx from %hd to %hd in %s line %d \n", AddressOf(call),
            Number(old), Number(state), where.file, where.line);
}

CallType _http_get_call_type(const wex_Call* call, Where where) {
  const CallType type = DataOf(call).type;
  WEX_TRACE(kTraceHttp, "_http_get_call_type: call 0x%zx type is %hd in %s line %d\n", AddressOf(call),
            Number(type), where.file, where.line);
  return type;
}

void _http_set_call_type(wex_Call* call, CallType type, Where where) {
  const CallType old = std::exchange(DataOf(call).type, type);
  WEX_TRACE(kTraceHttp, "_http_set_call_type: call 0x%zx from %hd to %hd in %s line %d \n", AddressOf(call),
            Number(old), Number(type), where.file, where.line);
}

void UnexpectedState(const wex_Call* call, Where where) {
  const String clue =
      Format("Unexpected http state %hd for call 0x%p at %s line %d\n", Number(DataOf(call).state),
             static_cast<const void*>(call), where.file, where.line);
  Fatal(clue.c_str(), where);
}

void UnexpectedType(const wex_Call* call, Where where) {
  const String clue =
      Format("Unexpected http call type %hd for call 0x%p at %s line %d\n", Number(DataOf(call).type),
             static_cast<const void*>(call), where.file, where.line);
  Fatal(clue.c_str(), where);
}

}  // namespace wex::http
