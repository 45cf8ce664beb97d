// A server stub's side of a call: the target, the arguments, and then one answer.
#pragma once

#include <memory>

#include "names/wexc32/marshal.h"

namespace wex::c32 {

// Finishes the call when it goes; the kernel then answers a request that has had no answer.
class IncomingCall {
 public:
  explicit IncomingCall(wex_Call* call) : call_(call) {}
  IncomingCall(const IncomingCall&) = delete;
  ~IncomingCall() { wex_FinishCall(call_, err_); }

  // Null after a failure, and then _WEX_C_FinishParameters is false.
  template <class Servant>
  std::shared_ptr<Servant> GetTarget() {
    wex_Object* object = nullptr;
    wex_InputObjectID(call_, &object, /*discriminant=*/true, Servant::Type(), err_);
    std::shared_ptr<Servant> target = Narrow<Servant>(TrueObject::OfEntered(object, Servant::Type()));
    if (!target) err_.Raise(wex_ET_inv_objref, minor::kNoSuchObject);
    return target;
  }

  Decoder arguments() { return {call_, err_}; }
  // True when the operation is to be run.
  bool _WEX_C_FinishParameters() { return err_.ok() && wex_RequestRead(call_, err_); }

  template <class Values>
  void Reply(const Values& put_results) {
    const bool may_raise = wex_ExceptionCountOfMethod(wex_MethodOfCall(call_)) > 0;
    Send(wex_BeginSizingReply, wex_BeginReply, wex_FinishReply, may_raise, put_results);
  }

  // `exception` is one that the method declares.
  template <class Values>
  void _WEX_C_SendException(wex_Exception exception, const Values& put_value) {
    const wex_Method* method = wex_MethodOfCall(call_);
    for (uint32_t index = wex_ExceptionCountOfMethod(method); index > 0; --index) {
      if (wex_ExceptionOfMethod(method, index) == exception) return SendException(index, put_value);
    }
    RaiseUndeclared();
  }

  void SendSystemException(wex_ProtocolException answer) {
    SendException(-int64_t{answer}, [](Encoder&) {});
  }

  // For an exception that the method has no way to report.
  void RaiseUndeclared() { err_.Raise(wex_ET_bad_param, minor::kUndeclaredException); }

 private:
  template <class Values>
  void SendException(int64_t number, const Values& put_value) {
    Send(wex_BeginSizingException, wex_BeginException, wex_FinishException, number, put_value);
  }

  template <class BeginSizing, class Begin, class Finish, class Kind, class Values>
  void Send(BeginSizing begin_sizing, Begin begin, Finish finish, Kind kind, const Values& put_values) {
    uint32_t size = begin_sizing(call_, kind, err_);
    size += SizeOf(call_, put_values, err_);
    if (err_.ok()) begin(call_, kind, size, err_);
    Write(call_, put_values, err_);
    if (err_.ok()) finish(call_, err_);
  }

  wex_Call* call_;
  Error err_;
};

}  // namespace wex::c32
