// The kernel and omniORB, held to GIOP 1.0, call each other.
#include <atomic>

#include "protocols/iiop/iiop_support.h"

namespace wex::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;

// Runs the kernel's probe and the omniORB probe against each other in both directions, with
// references passed as IOR text. DefineProbe describes the interface on the kernel's side, and
// KernelProbe serves it from a child process that reports first its IOR and then its port.
// OmniOrbCalls runs the omniORB client against a reference and returns its verdict, while the
// other tests call a served omniORB probe through Call. Further tests cover forwarding, finding an
// object's type and reading the IOR with catior.
constexpr char kProbeId[] = "IDL:Test/Probe:1.0";
// The kernel sees the IDL attribute as two ordinary methods. DefineProbe and the calls in the
// tests share these names.
constexpr char kGetLevel[] = "wex--prefix-idlAttribute--get-level";
constexpr char kSetLevel[] = "wex--prefix-idlAttribute--set-level";

// There is one level for each process, not for each object: the probes that KernelProbe exports
// under two keys share it. It is atomic because a threaded runtime may serve requests on several
// threads.
std::atomic<uint32_t> level;

Reply SetLevel(Request& request) {
  level = request.arguments[0].number;
  return {};
}

Reply Fail(Request& request) {
  // The second field of the reply tells the outcome: 1 picks the first exception the method
  // declares, here Test/Refused with its text, and a negative number is a protocol error.
  if (request.arguments[0].number) return {{Text("the reason")}, 1};
  return {{}, -int32_t{wex_PE_GarbageArguments}};
}

// The order must match the parameters of `scalars` in the IDL: boolean, float, char, long long,
// enum. The list supplies both the method's signature and the values that are sent.
Values Scalars() {
  Values values;
  for (const char* name : {"true", "short real", "short character", "long integer", "enumeration"})
    values.push_back(SampleNamed(name));
  return values;
}

// The interface of probe.idl, with references declared as those of its supertype.
wex_Class* DefineProbe() {
  // An echo method returns the type it takes. It names no handler, so the reply is left to what
  // Define does by default, and the callers expect their argument back.
  const auto echo = [](const char* name, const wex_Type* type) { return Method{name, {type}, {type}}; };
  const wex_Type* cardinal = TypeOf(wex_TypeID_wex_cardinal);
  const wex_Type* object = TypeOf(wex_TypeID_wex_CORBA_Object);
  std::vector<const wex_Type*> scalars;
  for (const Value& value : Scalars()) scalars.push_back(value.type);
  const Exception refused = {"IDL:Test/Refused:1.0", TypeOf(wex_TypeID_wex_CString)};
  // This makes a call within a call. When the omniORB client passes its own object with level 77,
  // the kernel asks that object and returns 77.
  const auto level_of = [](Request& request) {
    return Reply{Call(request.arguments[0].object, kGetLevel).results};
  };
  return Define({.name = "Test.Probe",
                 .id = kProbeId,
                 .methods = {{"scalars", scalars, scalars},
                             echo("echo-mixed", SampleType("Mixed")),
                             echo("echo-choice", SampleType("Choice")),
                             echo("echo-points", SampleType("Points")),
                             echo("echo-octets", SampleType("Octets")),
                             echo("pass", object),
                             {"fail", {TypeOf(wex_TypeID_wex_boolean)}, {}, Fail, {refused}},
                             {kGetLevel, {}, {cardinal}, [](Request&) { return Reply{{Cardinal(level)}}; }},
                             {kSetLevel, {cardinal}, {}, SetLevel},
                             {"note", {cardinal}, {}, SetLevel, {}, true},
                             {"level-of", {object}, {cardinal}, level_of},
                             {"forward-to", {object}}},
                 .supertypes = {wex_TypeID_wex_CORBA_Object}});
}

// The value carries the supertype that `pass`, `level-of` and `forward-to` declare, whatever the
// object's own type. An empty Ref makes a nil reference.
Value Reference(Ref object) {
  return {.type = TypeOf(wex_TypeID_wex_CORBA_Object), .object = std::move(object)};
}

// A process that serves a probe under the key "probe" as well as under its native one; it greets with the
// IOR. With a port to forward to, its server says that its objects have moved there.
Child KernelProbe(Threading threading, uint16_t forward_to = 0) {
  // The function runs in the child process, so the runtime, the server and `level` are the child's
  // own. The captures are copies.
  return Child([=](Parent& parent) {
    StartRuntime(threading);
    wex_Class* type = DefineProbe();
    Server server("server");
    server.Listen(kIiop);
    server.Export(type, "wex--corba-native-object:probe");
    // The move is set up before the greeting, so no client can have the reference before it is in
    // force.
    if (forward_to != 0) RelocateTo(server, "iiop_1_0_1", forward_to);
    const Ref probe = server.Export(type, "probe");
    // Callers must read in this order: Greeting gives the IOR, and the next Hear gives the port.
    parent.Say(IorOf(probe));
    parent.GreetAndServe(std::to_string(TcpPortOf(probe.Handle())));
  });
}

std::string OmniOrbCalls(const std::string& reference) {
  // Failed conditions come on the same line as "ok", so a caller that compares with "ok" also
  // rejects a run that only partly succeeded.
  return Child(std::vector<std::string>{OMNIORB_PROBE, reference}).Hear();
}

class OmniOrb : public testing::TestWithParam<Threading> {};
INSTANTIATE_TEST_SUITE_P(, OmniOrb, BothThreadings(), testing::PrintToStringParamName());

TEST_P(OmniOrb, CallsTheKernelByIorAndByKey) {
  Child kernel = KernelProbe(GetParam());
  EXPECT_EQ(OmniOrbCalls(kernel.Greeting()), "ok");
  // The key "probe" leads to the object exported with the native prefix, not to the one whose IOR
  // was used above. The client sets the level before reading it, so what the first run left does
  // no harm.
  EXPECT_EQ(OmniOrbCalls("corbaloc::127.0.0.1:" + kernel.Hear() + "/probe"), "ok");
}

TEST_P(OmniOrb, FollowsTheKernelsForward) {
  Child new_place = KernelProbe(GetParam());
  const std::string new_ior = new_place.Greeting();
  // The old place is given only the port of the new one. Both export the same keys, so a forwarded
  // call finds its object there.
  Child old_place = KernelProbe(GetParam(), std::stoi(new_place.Hear()));
  EXPECT_EQ(OmniOrbCalls(old_place.Greeting()), "ok");

  StartRuntime(GetParam());
  // The client's checks leave the level at 6 with their call of `note`. Reading 6 from the new
  // place shows that the calls were served there, since the level of an unused process is 0.
  EXPECT_TRUE(Returned(Call(Ref::Of(new_ior, DefineProbe()), kGetLevel), {Cardinal(6)}));
}

TEST_P(OmniOrb, IsCalledByTheKernel) {
  Child peer(std::vector<std::string>{OMNIORB_PROBE});
  StartRuntime(GetParam());
  const Ref probe = Ref::Of(peer.Greeting(), DefineProbe());

  // The parameters are both arguments and results, so the same five values are expected back.
  EXPECT_TRUE(Returned(Call(probe, "scalars", Scalars()), Scalars()));
  const std::pair<const char*, Value> echoes[] = {
      {"echo-mixed", SampleNamed("record that needs padding")},
      {"echo-choice", SampleNamed("union")},
      {"echo-choice", SampleNamed("union's default arm")},
      {"echo-points", SampleNamed("sequence beyond a buffer")},
      {"echo-octets", Octets(0)},
      {"echo-octets", Octets(1 << 20)},
      {"pass", Reference(probe)},
      {"pass", Reference({})},
  };
  for (const auto& [method, value] : echoes)
    EXPECT_TRUE(Returned(Call(probe, method, {value}), {value})) << method;

  const Outcome refused = Call(probe, "fail", {SampleNamed("true")});
  // The 1 again means the first declared exception, and its value arrives in the results.
  EXPECT_TRUE(refused.exception == 1 && refused.results == Values{Text("the reason")}) << refused;
  const Outcome failed = Call(probe, "fail", {SampleNamed("false")});
  // omniORB's BAD_PARAM appears as garbage arguments, and the 7 is the minor code that its servant
  // threw.
  EXPECT_TRUE(failed.pe == wex_PE_GarbageArguments && failed.exception == 7) << failed;

  EXPECT_TRUE(Returned(Call(probe, kSetLevel, {Cardinal(5)})));
  EXPECT_TRUE(Returned(Call(probe, kGetLevel), {Cardinal(5)}));
  EXPECT_TRUE(Returned(Call(probe, "note", {Cardinal(6)})));
  EXPECT_TRUE(Returned(Call(probe, kGetLevel), {Cardinal(6)}));
}

TEST_P(OmniOrb, ForwardsTheKernelToItsOwnKindAndToOurs) {
  Child ours = KernelProbe(GetParam());
  Child first(std::vector<std::string>{OMNIORB_PROBE});
  Child second(std::vector<std::string>{OMNIORB_PROBE});
  StartRuntime(GetParam());
  wex_Class* type = DefineProbe();
  const Ref start = Ref::Of(first.Greeting(), type);
  const Ref middle = Ref::Of(second.Greeting(), type);
  const Ref end = Ref::Of(ours.Greeting(), type);
  // Each probe gets a level of its own, so the number that is read tells which one answered.
  ASSERT_TRUE(Returned(Call(middle, kSetLevel, {Cardinal(2)})));
  ASSERT_TRUE(Returned(Call(end, kSetLevel, {Cardinal(3)})));

  ASSERT_TRUE(Returned(Call(start, "forward-to", {Reference(middle)})));
  EXPECT_TRUE(Returned(Call(start, kGetLevel), {Cardinal(2)}));
  // The middle probe forwards only reads of its level, so it still takes this call itself. The
  // next read starts from `start` as before, but now has to end at the kernel's probe and give 3.
  ASSERT_TRUE(Returned(Call(middle, "forward-to", {Reference(end)})));
  EXPECT_TRUE(Returned(Call(start, kGetLevel), {Cardinal(3)}));
}

TEST(OmniOrbReferences, TypeIsFoundByAskingTheObject) {
  Child peer(std::vector<std::string>{OMNIORB_PROBE});
  StartRuntime(Threading::kSingle);
  wex_Class* probe = DefineProbe();
  // With a subtype known here, the id in the IOR no longer settles the matter.
  Define({.name = "Test.Finer", .id = "IDL:Test/Finer:1.0", .supertypes = {kProbeId}});
  // The import asks for no more than the root class, and the result must still be Probe itself,
  // neither the root nor the subtype Finer.
  EXPECT_EQ(Ref::Of(peer.Greeting(), wex_rootClass).type(), probe);
}

TEST(OmniOrbReferences, CatiorReadsOurs) {
  Child kernel = KernelProbe(Threading::kSingle);
  const std::string report = Child(std::vector<std::string>{"catior", kernel.Greeting()}).HearAll();
  // The port is the child's second message, so it can be read only after the IOR has been taken as
  // the greeting above.
  EXPECT_THAT(report, AllOf(HasSubstr(kProbeId), HasSubstr("IIOP 1.0 127.0.0.1 " + kernel.Hear()),
                            HasSubstr("ISO-8859-1"), HasSubstr("UCS-2")));
}

}  // namespace
}  // namespace wex::test
