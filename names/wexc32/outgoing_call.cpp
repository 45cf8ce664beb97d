/*
 * Carries a call to an object of another server and brings its answer back. CallElsewhere gives
 * away the connection that the thread is serving, puts a limit on the thread's waits, makes a
 * surrogate for the target and runs one OutgoingCall on it. The steps of that call share one
 * Error, which is tested before a request is sent and before an answer counts as read. The
 * destructor finishes whatever was started.
 */
#include "names/wexc32/outgoing_call.h"

#include "names/wexc32/runtime.h"
#include "names/wexc32/time_limit.h"

namespace wex::c32 {
namespace {

class OutgoingCall {
 public:
  OutgoingCall(wex_Object* target, wex_Class* type, wex_Method* method) : target_(target), type_(type) {
    wex_Connection* opened = nullptr;
    started_ = wex_StartCall(&call_, server(), type, method, _WEX_C_LanguageIndex(), /*passport=*/nullptr,
                             &opened, err_);
    WatchOutgoingConnection(opened);
  }
  OutgoingCall(const OutgoingCall&) = delete;
  ~OutgoingCall() {
    if (started_) wex_FinishCall(&call_, err_);
  }

  wex_ProtocolException Run(const PutArguments& put_arguments, const GetAnswer& get_answer) {
    uint32_t raised = 0;
    const wex_ProtocolException outcome = started_ ? Exchange(put_arguments, raised) : wex_PE_Not;
    // wex_PE_Not stands for a call that did not start, or whose sending failed, as well as for a
    // reply without an outcome. The caller is told of a lost connection in all these cases.
    if (outcome != wex_PE_Success) return outcome == wex_PE_Not ? wex_PE_LostConnection : outcome;
    Decoder answer(&call_, err_);
    get_answer(answer, raised ? wex_ExceptionOfMethod(wex_MethodOfCall(&call_), raised) : nullptr);
    return err_.ok() && wex_ReplyRead(&call_, err_) ? wex_PE_Success : wex_PE_Unknown;
  }

 private:
  wex_Server* server() const { return wex_ServerOfObject(target_); }

  uint32_t SizeOfTarget() {
    const EnteredServer entered(server(), type_);
    return wex_SizeOfObjectID(&call_, target_, /*discriminant=*/true, type_, err_);
  }

  bool SendRequest(const PutArguments& put_arguments) {
    // The request is started with its size, so the target and the arguments are measured first.
    // The same put_arguments serves for measuring and for writing, and must put the same values
    // both times.
    uint32_t size = SizeOfTarget();
    size += SizeOf(&call_, put_arguments, err_);
    if (!err_.ok() || !wex_StartRequest(&call_, size, err_)) return false;
    wex_EnterServer(server(), wex_ClassOfObject(target_));  // writing the target leaves it again
    wex_OutputObjectID(&call_, target_, /*discriminant=*/true, type_, err_);
    Write(&call_, put_arguments, err_);
    return err_.ok() && wex_FinishRequest(&call_, err_);
  }

  // Sends the request again for as long as the kernel moves the call to another connection.
  wex_ProtocolException Exchange(const PutArguments& put_arguments, uint32_t& raised) {
    while (SendRequest(put_arguments)) {
      wex_Connection* opened = nullptr;
      const wex_ProtocolException outcome = wex_GetReply(&call_, &raised, &opened, err_);
      WatchOutgoingConnection(opened);
      if (!err_.Is(wex_ET_transient, minor::kStartOver)) return outcome;
      err_.Clear();
    }
    return wex_PE_Not;
  }

  wex_Object* target_;
  wex_Class* type_;
  wex_Call call_;
  Error err_;
  bool started_;
};

}  // namespace

wex_ProtocolException CallElsewhere(const Object& target, wex_Class* type, uint32_t method_index,
                                    const PutArguments& put_arguments, const GetAnswer& get_answer) {
  HandOverConnection();
  // Made before the surrogate and the call, and so still in force while their destructors run.
  const CallTimeLimit limit;
  const Surrogate surrogate(target.ior().ForGiop10(wex_IDOfClass(type)).ToText(), type);
  if (!surrogate.get()) return wex_PE_LostConnection;
  return OutgoingCall(surrogate.get(), type, wex_MethodNOfClass(type, method_index))
      .Run(put_arguments, get_answer);
}

}  // namespace wex::c32
