#include "support/echo.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include "support/must.h"

namespace wex::test {
namespace {

struct Shared {
  std::mutex mutex;
  std::condition_variable arrival;
  uint64_t arrived = 0;
  bool released = false;
  std::string notes;
};

Shared& State() {
  static auto* state = new Shared;
  return *state;
}

Reply Add(Request& request) {
  return {{Cardinal(request.arguments[0].number + request.arguments[1].number)}};
}

Reply Raise(Request& request) {
  constexpr int32_t kValued = 2;
  const auto exception = static_cast<int32_t>(request.arguments[0].number);
  if (exception < -int32_t{wex_PE_RequestTimeout} || exception > kValued) return {};
  return {exception == kValued ? Values{Text("the reason")} : Values{}, exception};
}

Reply Note(Request& request) {
  std::lock_guard lock(State().mutex);
  State().notes += std::to_string(request.arguments[0].number) + ' ';
  return {};
}

Reply Notes(Request& /*request*/) {
  std::lock_guard lock(State().mutex);
  return {{Text(State().notes)}};
}

Reply Meet(Request& request) {
  if (!Threaded()) return {{}, -int32_t{wex_PE_RequestRejected}};
  std::unique_lock lock(State().mutex);
  ++State().arrived;
  State().arrival.notify_all();
  State().arrival.wait(lock,
                       [&] { return State().released || State().arrived >= request.arguments[0].number; });
  return {request.arguments};
}

Reply CallBack(Request& request) {
  const Ref& other = request.arguments[0].object;
  const bool callable =
      other && !wex_TrueInstanceP(other.get()) && wex_IsSubObjectType(other.type(), EchoType());
  const Outcome outcome = callable ? Call(other, "Add", {request.arguments[1], Cardinal(1)}) : Outcome{};
  return outcome.returned() ? Reply{outcome.results} : Reply{{}, -int32_t{wex_PE_Unknown}};
}

Reply Caller(Request& request) {
  const wex_IdentityType* type = wex_FindIdentityTypeByName(request.arguments[0].bytes.c_str(), Must());
  const wex_Passport* passport = wex_CallerPassportOfCall(request.call);
  char text[1024] = "";
  if (const wex_Identity* identity = type && passport ? wex_FindIdentity(passport, type) : nullptr) {
    wex_Error err = {};
    if (wex_DisplayIdentity(identity, text, sizeof text, &err) == 0) text[0] = '\0';
  }
  return {{Text(text)}};
}

std::string EchoMethod(const wex_Type* type) { return std::string("Echo_") + type->names[0].name; }

std::vector<Method> Methods() {
  const wex_Type* cardinal = TypeOf(wex_TypeID_wex_cardinal);
  const wex_Type* text = TypeOf(wex_TypeID_wex_CString);
  const wex_Type* object = TypeOf(kThingId);
  std::vector<Method> methods = {
      {"Nothing"},
      {"Add", {cardinal, cardinal}, {cardinal}, Add},
      {"Raise", {TypeOf(wex_TypeID_wex_integer)}, {}, Raise, {{"wex:Test.Plain"}, {"wex:Test.Valued", text}}},
      {.name = "Note", .arguments = {cardinal}, .implementation = Note, .asynchronous = true},
      {"Notes", {}, {text}, Notes},
      {.name = "Meet",
       .arguments = {cardinal},
       .results = {cardinal},
       .implementation = Meet,
       .own_thread = true},
      {"Pass", {object}, {object}},
      {"CallBack", {object, cardinal}, {cardinal}, CallBack},
      {"Caller", {text}, {text}, Caller},
  };
  std::set<const wex_Type*> seen;
  for (const Sample& sample : Samples()) {
    const wex_Type* type = sample.value.type;
    if (seen.insert(type).second) methods.push_back({EchoMethod(type), {type}, {type}});
  }
  return methods;
}

}  // namespace

wex_Class* EchoType() {
  static wex_Class* const type = [] {
    Define({.name = "Test.Thing", .id = kThingId, .optional = true});
    return Define({.name = "Test.Echo", .id = kEchoId, .methods = Methods(), .supertypes = {kThingId}});
  }();
  return type;
}

void ReleaseMeetings() {
  std::lock_guard lock(State().mutex);
  State().released = true;
  State().arrival.notify_all();
}

void ForgetNotes() {
  std::lock_guard lock(State().mutex);
  State().notes.clear();
}

Outcome Echo(const Ref& target, const Value& value, const CallOptions& options) {
  return Call(target, EchoMethod(value.type), {value}, options);
}

Value AsValue(Ref object) { return {.type = TypeOf(kThingId), .object = std::move(object)}; }

Child EchoProcess(Threading threading, const Endpoint& endpoint, const std::string& id) {
  return Child([=](Parent& parent) {
    StartRuntime(threading);
    wex_Class* type = EchoType();
    Server server(id);
    server.Listen(endpoint);
    parent.GreetAndServe(server.Export(type, "echo").Handle());
  });
}

}  // namespace wex::test
