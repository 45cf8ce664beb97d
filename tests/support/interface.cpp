#include "support/interface.h"

#include <map>
#include <ostream>
#include <span>
#include <utility>

#include "support/must.h"

namespace wex::test {
namespace {

// Filled before anything is served, and kept for the threads that outlive main.
std::map<const wex_Method*, Method>& Descriptions() {
  static auto* descriptions = new std::map<const wex_Method*, Method>;
  return *descriptions;
}

bool IsSingleton(const wex_Class* type) {
  const char* singleton = nullptr;
  wex_DataOfClass(type, nullptr, nullptr, nullptr, &singleton, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr);
  return singleton != nullptr;
}

struct Introduction {
  wex_Class* type = nullptr;
  wex_Method* method = nullptr;
};

Introduction FindMethod(wex_Class* type, const std::string& name) {
  for (uint32_t i = 0; wex_Method* method = wex_MethodNOfClass(type, i); ++i) {
    if (name == wex_NameOfMethod(method)) return {type, method};
  }
  uint32_t count = 0;
  wex_Class* const* supertypes = nullptr;
  wex_DataOfClass(type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &supertypes, nullptr,
                  nullptr);
  for (wex_Class* supertype : std::span(supertypes, count)) {
    if (!supertype) continue;
    if (const Introduction found = FindMethod(supertype, name); found.method) return found;
  }
  return {};
}

uint32_t SizeOfValues(wex_Call* call, const Values& values, wex_Error* err) {
  uint32_t size = 0;
  for (const Value& value : values) {
    if (IsOk(err) && wex_CallNeedsSizing(call)) size += SizeOfValue(call, value, err);
  }
  return size;
}

bool WriteValues(wex_Call* call, const Values& values, wex_Error* err) {
  for (const Value& value : values) {
    if (IsOk(err)) WriteValue(call, value, err);
  }
  return IsOk(err);
}

Values ReadValues(wex_Call* call, const std::vector<const wex_Type*>& types, wex_Error* err) {
  Values values;
  for (const wex_Type* type : types) {
    if (type && IsOk(err)) values.push_back(ReadValue(call, type, err));
  }
  return values;
}

Ref ReadTarget(wex_Call* call, wex_Error* err) {
  wex_Class* type = wex_IntroTypeOfCall(call);
  if (IsSingleton(type)) return {wex_GetCallSingleton(call, err), type};
  wex_Object* object = nullptr;
  wex_InputObjectID(call, &object, true, type, err);
  return {object, type};
}

void SendReply(wex_Call* call, const Method& method, const Reply& reply, wex_Error* err) {
  const bool raises = reply.exception != 0;
  const bool may_raise = !method.exceptions.empty();
  uint32_t size = raises ? wex_BeginSizingException(call, reply.exception, err)
                         : wex_BeginSizingReply(call, may_raise, err);
  size += SizeOfValues(call, reply.results, err);
  if (!IsOk(err)) return;
  raises ? wex_BeginException(call, reply.exception, size, err) : wex_BeginReply(call, may_raise, size, err);
  if (!WriteValues(call, reply.results, err)) return;
  (raises ? wex_FullFinishException : wex_FullFinishReply)(call, reply.batcher, err);
}

void ServeFromTable(wex_Call* call) {
  const Method& method = Descriptions().at(wex_MethodOfCall(call));
  wex_Error err = {};
  Request request = {call, ReadTarget(call, &err), ReadValues(call, method.arguments, &err)};
  if (IsOk(&err) && wex_RequestRead(call, &err)) {
    const Reply reply = method.implementation ? method.implementation(request) : Reply{request.arguments};
    if (method.asynchronous) {
      wex_NoReply(call, &err);
    } else {
      SendReply(call, method, reply, &err);
    }
  }
  wex_FinishCall(call, &err);
  wex_FreeErrp(&err);
}

void DefineMethod(wex_Class* type, uint32_t index, Method method) {
  std::vector<wex_Exception> exceptions;
  for (const auto& [name, value] : method.exceptions) {
    exceptions.push_back(wex_DefineException(nullptr, name.c_str(), value ? value->uid : nullptr, Must()));
  }
  wex_Method* defined =
      wex_DefineMethod(type, index, method.name.c_str(), index + 1, false, method.asynchronous,
                       exceptions.size(), exceptions.data(), method.arguments.size(),
                       method.results.empty() ? nullptr : method.results[0]->uid, Must());
  for (uint32_t i = 0; i < method.arguments.size(); ++i) {
    wex_DefineMethodArg(defined, i, "argument", false, wex_arg_in, method.arguments[i]->uid, Must());
  }
  wex_SetMethodStubProc(defined, method.stub ? method.stub : ServeFromTable, ServerLanguage());
  if (method.own_thread) GiveOwnThread(defined);
  Descriptions()[defined] = std::move(method);
}

}  // namespace

wex_Class* Define(Interface interface) {
  std::vector<const char*> supertypes;
  for (const std::string& id : interface.supertypes) supertypes.push_back(id.c_str());
  const size_t dot = interface.name.find('.');

  wex_AcquireMutex(wex_otmu);
  wex_Class* type = wex_DefineObjectType(
      interface.name.c_str(), nullptr, interface.id.c_str(), interface.singleton, interface.optional,
      interface.collectible, nullptr, interface.methods.size(), supertypes.size(), supertypes.data(), Must());
  for (uint32_t i = 0; i < interface.methods.size(); ++i)
    DefineMethod(type, i, std::move(interface.methods[i]));
  wex_Boolean is_new = false;
  wex_RegisterObjectType(interface.name.substr(dot + 1).c_str(), interface.name.substr(0, dot).c_str(),
                         nullptr, interface.id.c_str(), type, &is_new, Must());
  wex_ReleaseMutex(wex_otmu);
  return type;
}

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << wex_PENames[outcome.pe] << ", completed " << wex_CompletionNames[outcome.completion]
      << ", exception " << outcome.exception;
  if (const wex_Error& err = outcome.error; !IsOk(&err)) {
    out << ", " << wex_GetErrorTypeDetails(err.type)->name << ' ' << err.u.minor << " from " << err.file
        << ':' << err.line;
  }
  for (const Value& value : outcome.results) out << ", " << value;
  return out;
}

PendingCall::PendingCall(Ref target, const std::string& method, Values arguments, const CallOptions& options)
    : target_(std::move(target)), arguments_(std::move(arguments)), options_(options) {
  const Introduction found = FindMethod(target_.type(), method);
  method_ = &Descriptions().at(found.method);
  wex_Connection* opened = nullptr;
  started_ =
      wex_FullStartCall(&call_, target_.server(), found.type, found.method, ClientLanguage(),
                        options.passport, options.serializer, options.pipeline, &opened, &outcome_.error);
  Watch(opened);
  if (started_) Send();
}

PendingCall::~PendingCall() {
  if (!started_) return;
  wex_FinishCall(&call_, &outcome_.error);
  wex_FreeErrp(&outcome_.error);
}

void PendingCall::Send() {
  wex_Error* err = &outcome_.error;
  wex_Class* type = wex_IntroTypeOfCall(&call_);
  const bool addressed = !IsSingleton(type);
  uint32_t size = addressed ? target_.SizeOf(&call_, true, type, err) : 0;
  size += SizeOfValues(&call_, arguments_, err);
  if (!IsOk(err) || !wex_StartRequest(&call_, size, err)) return;
  if (addressed) wex_OutputObjectID(&call_, target_.Enter(), true, type, err);
  if (WriteValues(&call_, arguments_, err)) wex_FullFinishRequest(&call_, options_.batcher, err);
}

void PendingCall::Receive() {
  wex_Error* err = &outcome_.error;
  while (IsOk(err)) {
    wex_Connection* opened = nullptr;
    outcome_.pe = wex_FullGetReply(&call_, &outcome_.exception, &outcome_.completion, &opened, err);
    Watch(opened);
    if (err->type != wex_ET_transient || err->u.minor != 0) break;
    *err = {};
    Send();
  }
  if (outcome_.pe != wex_PE_Success) return;
  const uint32_t raised = outcome_.exception;
  outcome_.results = ReadValues(
      &call_, raised ? std::vector{method_->exceptions.at(raised - 1).value} : method_->results, err);
  if (IsOk(err)) wex_ReplyRead(&call_, err);
}

Outcome PendingCall::Finish() {
  if (std::exchange(started_, false)) {
    if (!method_->asynchronous) {
      Receive();
    } else if (IsOk(&outcome_.error)) {
      outcome_.pe = wex_PE_Success;
    }
    wex_FinishCall(&call_, &outcome_.error);
  }
  wex_FreeErrp(&outcome_.error);
  return std::move(outcome_);
}

Outcome Call(const Ref& target, const std::string& method, Values arguments, const CallOptions& options) {
  return PendingCall(target, method, std::move(arguments), options).Finish();
}

}  // namespace wex::test
