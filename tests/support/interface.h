// Object types described by tables, with stubs for both sides that work from the description.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/runtime.h"
#include "support/value.h"

namespace wex::test {

using Values = std::vector<Value>;

// A request that has been read, as a method's implementation sees it.
struct Request {
  wex_Call* call;
  Ref target;
  Values arguments;
};

struct Reply {
  Values results = {};    // or the value of the exception, if it has one
  int32_t exception = 0;  // as wex_BeginException takes it
  wex_Batcher* batcher = nullptr;
};

struct Exception {
  std::string name;  // in full
  const wex_Type* value = nullptr;
};

struct Method {
  std::string name;
  std::vector<const wex_Type*> arguments = {};
  std::vector<const wex_Type*> results = {};
  // Without one, the method gives its arguments back.
  std::function<Reply(Request&)> implementation = {};
  std::vector<Exception> exceptions = {};
  bool asynchronous = false;
  // It may block: where the protocol allows, the connection's next requests are served meanwhile.
  bool own_thread = false;
  // In place of the table-driven stub.
  wex_MethodStubProc stub = nullptr;
};

// Methods are numbered from 1. The type is registered as a value type too, under the same id.
struct Interface {
  std::string name;  // "<interface>.<type>"
  std::string id;
  std::vector<Method> methods = {};
  std::vector<std::string> supertypes = {};
  const char* singleton = nullptr;
  bool optional = false;
  bool collectible = false;
};

// Before anything is served.
wex_Class* Define(Interface interface);

struct CallOptions {
  wex_Passport* passport = nullptr;
  wex_Serializer* serializer = nullptr;
  wex_Pipeline* pipeline = nullptr;
  wex_Batcher* batcher = nullptr;
};

struct Outcome {
  wex_Error error = {};  // its type and minor code; what it owned has been freed
  wex_ProtocolException pe = wex_PE_Not;
  wex_Completion completion = wex_completed_maybe;
  uint32_t exception = 0;
  Values results = {};  // or the value of the exception

  bool returned() const { return error.type == wex_ET_success && pe == wex_PE_Success && exception == 0; }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

// A call in two halves, for tests that do something between them.
class PendingCall {
 public:
  // Starts the call and sends its request. The method is the target's own or an inherited one.
  PendingCall(Ref target, const std::string& method, Values arguments = {}, const CallOptions& options = {});
  PendingCall(const PendingCall&) = delete;
  // Gives up a call that was not finished.
  ~PendingCall();

  wex_Call* get() { return &call_; }

  // Reads the reply, if the method has one, and finishes the call.
  Outcome Finish();

 private:
  void Send();
  void Receive();

  Ref target_;
  Values arguments_;
  CallOptions options_;
  const Method* method_ = nullptr;
  wex_Call call_ = JunkCall();
  bool started_ = false;
  Outcome outcome_;
};

Outcome Call(const Ref& target, const std::string& method, Values arguments = {},
             const CallOptions& options = {});

}  // namespace wex::test
