// Calls in both directions between the kernel and programs made by rpcgen, through the interface of peer.x.
#include <wex/sunrpc.h>

#include <algorithm>
#include <bit>
#include <span>

#include "support/echo_checks.h"
#include "support/errors.h"
#include "support/must.h"

namespace wex::test {
namespace {

// Predicts the answer of bump_1_svc. Field 1 keeps the bits of a double in its number, so it must
// be cast before and after adding 1; the text in field 2 stays as it is.
Value Bumped(Value mixed) {
  Values& fields = mixed.members;
  fields[1].number = std::bit_cast<uint64_t>(std::bit_cast<double>(fields[1].number) + 1);
  for (size_t whole_number : {0, 3, 4}) ++fields[whole_number].number;
  return mixed;
}

// Member 0 of a list is its optional first node, and member 1 of that node is the rest. Unlike
// tail_1_svc it takes no empty list: at() throws.
Value Tail(Value list) { return list.members.at(0).members.at(1); }

Value Reversed(Value octets) {
  std::ranges::reverse(octets.bytes);
  return octets;
}

// Builds the same text as who_1_svc, so both directions can be checked against one format, such as
// "100 10 abc 10 20". A caller without a Unix identity gets the empty text.
Reply Who(Request& request) {
  const wex_Identity* identity =
      wex_FindIdentity(wex_CallerPassportOfCall(request.call), &wex_SunRPCAuthUnixIdentity_s);
  if (!identity) return {{Text("")}};
  const auto* info = static_cast<wex_SunRPCUnixIdentityInfo*>(identity->data);
  std::string text = std::to_string(info->uid) + ' ' + std::to_string(info->gid) + ' ' + info->host_name;
  for (uint16_t group : std::span(info->groups, info->group_count)) text += ' ' + std::to_string(group);
  return {{Text(text)}};
}

// The argument and the result have the same type, so one sample type describes both.
Method Transformation(const char* name, const char* type, Value (*transform)(Value)) {
  return {name, {SampleType(type)}, {SampleType(type)}, [=](Request& request) {
            return Reply{{transform(request.arguments[0])}};
          }};
}

// The singleton info serves as the id too.
wex_Class* PeerType(const char* info = "sunrpc_2_0x20000099_1") {
  // The info also forms the name and the id, so each program or version number gives a class of
  // its own and several can exist side by side.
  return Define({.name = std::string("Test.") + info,
                 .id = info,
                 .methods = {Transformation("Bump", "Mixed", Bumped),
                             Transformation("Tail", "List", Tail),
                             Transformation("Reverse", "Octets", Reversed),
                             {"Who", {}, {TypeOf(wex_TypeID_wex_CString)}, Who},
                             {"Unserved"}},
                 .singleton = info});
}

TEST(Rpcgen, ServerIsCalledByTheKernel) {
  Child peer({std::string(RPCGEN_SERVER)});
  StartRuntime(Threading::kSingle);
  const auto singleton_of = [&](wex_Class* type) {
    const std::string id = wex_IDOfClass(type);
    return Ref::Of("wex:peer/" + id + ';' + id + ";sunrpc@sunrpcrm=tcp_127.0.0.1_" + peer.Greeting(), type);
  };
  const Ref object = singleton_of(PeerType());

  // The three refusals differ in what the peer lacks: the procedure, the program, or only the
  // version.
  EXPECT_EQ(Call(object, "Unserved").pe, wex_PE_NoSuchMethodOnClass);
  EXPECT_EQ(Call(singleton_of(PeerType("sunrpc_2_0x20000098_1")), "Who").pe, wex_PE_NoSuchClassAtServer);
  EXPECT_EQ(Call(singleton_of(PeerType("sunrpc_2_0x20000099_2")), "Who").pe, wex_PE_ClassVersionMismatch);

  const Value& mixed = SampleNamed("record that needs padding");
  EXPECT_TRUE(Returned(Call(object, "Bump", {mixed}), {Bumped(mixed)}));
  EXPECT_TRUE(Returned(Call(object, "Tail", {SampleNamed("list")}), {Tail(SampleNamed("list"))}));
  // XDR fills opaque data up to a multiple of 4 bytes: 100000 needs no padding and 100001 needs 3
  // bytes.
  for (size_t size : {100000, 100001})
    EXPECT_TRUE(Returned(Call(object, "Reverse", {Octets(size)}), {Reversed(Octets(size))}));

  char host_name[] = "abc";
  uint16_t groups[] = {10, 20};
  wex_SunRPCUnixIdentityInfo info = {100, 10, host_name, 2, groups};
  wex_Identity identity = {&wex_SunRPCAuthUnixIdentity_s, false, &info};
  wex_Passport* passport = wex_CreatePassport(&identity, Must());
  EXPECT_TRUE(Returned(Call(object, "Who", {}, {passport}), {Text("100 10 abc 10 20")}));
  // Without a passport the call carries no AUTH_SYS credential, so the peer returns its emptied
  // buffer, not the text of the call before.
  EXPECT_TRUE(Returned(Call(object, "Who"), {Text("")}));
  wex_DestroyPassport(passport, Must());
}

// The identity is the caller's for the life of the passport.
struct Caller {
  explicit Caller(std::string name) : host_name(std::move(name)) {}
  ~Caller() { wex_DestroyPassport(passport, Must()); }

  // Members are initialised in the order declared: info points into host_name and groups, identity
  // at info, and passport is made from identity. Moving one ahead of what it uses would break the
  // chain, and a copy would still point into the original.
  std::string host_name;
  uint16_t groups[2] = {10, 20};
  wex_SunRPCUnixIdentityInfo info = {100, 10, host_name.data(), 2, groups};
  wex_Identity identity = {&wex_SunRPCAuthUnixIdentity_s, false, &info};
  wex_Passport* passport = wex_CreatePassport(&identity, Must());
};

// A request refused as it is written leaves nothing behind, and the connection serves the next call.
TEST(Rpcgen, ServerNeverSeesARequestThatWasGivenUp) {
  Child peer({std::string(RPCGEN_SERVER)});
  StartRuntime(Threading::kSingle);
  // AUTH_SYS limits the machine name to 255 bytes, so the one of 300 cannot be written.
  const Caller refused(std::string(300, 'h')), accepted("abc");
  for (const std::string variant : {"sunrpc", "bsunrpc", "csunrpc", "bcsunrpc"}) {
    SCOPED_TRACE(variant);
    const std::string id = "sunrpc_2_0x20000099_1";
    const Ref object = Ref::Of(
        "wex:" + variant + '/' + id + ';' + id + ';' + variant + "@sunrpcrm=tcp_127.0.0.1_" + peer.Greeting(),
        PeerType());
    PendingCall first(object, "Who", {}, {accepted.passport});
    // Kept to be compared with the connection of the call after the refused one.
    wex_Connection* connection = wex_ConnectionOfCall(first.get());
    EXPECT_TRUE(Returned(first.Finish(), {Text("100 10 abc 10 20")}));

    EXPECT_THAT(Call(object, "Who", {}, {refused.passport}).error, Raised(wex_ET_bad_param, 15));
    PendingCall next(object, "Who", {}, {accepted.passport});
    // The same connection shows that the refusal did not close it, and the right answer shows that
    // no part of the refused request went out ahead of this one.
    EXPECT_EQ(wex_ConnectionOfCall(next.get()), connection);
    EXPECT_TRUE(Returned(next.Finish(), {Text("100 10 abc 10 20")}));
  }
}

// The roles are swapped: the kernel serves the class and peer_client.c makes the calls, so each
// line expected below is one that program prints.
TEST(Rpcgen, ClientCallsTheKernel) {
  Child server([](Parent& parent) {
    StartRuntime(Threading::kSingle);
    wex_Class* type = PeerType();
    Server own("server");
    own.Listen();
    parent.GreetAndServe(own.Export(type, "peer").Handle());
  });
  Child peer({std::string(RPCGEN_CLIENT), std::to_string(TcpPortOf(server.Greeting()))});
  EXPECT_EQ(peer.HearAll(),
            "2 3.5 odd -2 1099511627777\n"
            "2 1\n"
            "100001 of 100001\n"
            "no such procedure\n"
            "no such program\n"
            "100 65534 abc 10 65534\n");
  EXPECT_EQ(peer.Finish(), 0);
}

}  // namespace
}  // namespace wex::test
