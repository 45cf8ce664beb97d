// The kernel exchanges anys with omniORB, held to GIOP 1.0.
#include "protocols/any/any_support.h"

namespace wex::test {
namespace {

// The first test starts the omniORB relay as a child process, imports the reference in its
// greeting and sends it one sample any at a time. The second turns the roles round: the kernel
// serves the relay, and the omniORB child gets the relay's IOR as its argument, sends anys of its
// own types and judges what returns. In both, the reference crosses between the processes as text.
TEST(OmniOrbAny, GivesBackTheKernelsAnys) {
  Child peer({OMNIORB_RELAY});
  StartRuntime(Threading::kSingle);
  const Ref relay = Ref::Of(peer.Greeting(), RelayType());
  for (const char* name : {"byte",
                           "true",
                           "short character",
                           "short integer",
                           "long integer",
                           "cardinal",
                           "long cardinal",
                           "short real",
                           "real",
                           "enumeration",
                           "alias",
                           "string",
                           "string at its limit",
                           "bytes",
                           "opaque",
                           "sequence at its limit",
                           "array",
                           "record",
                           "record that needs padding",
                           "pickle of a pickle"}) {
    EXPECT_TRUE(ComesBack(relay, SampleNamed(name))) << name;
  }
}

TEST(OmniOrbAny, GetsItsOwnAnysBackFromAKernelWithoutTheirTypes) {
  StartRuntime(Threading::kThreaded);
  wex_Class* type = RelayType();
  Server server("relay");
  server.Listen(kIiop);
  // The server must be listening and the relay exported before this line, because the child is
  // given the IOR when it starts.
  Child peer({OMNIORB_RELAY, IorOf(server.Export(type, "relay"))});
  // The peer still prints "ok" after a mismatch, but with "wrong long; " or the like in front, so
  // only a comparison of the whole output tells success.
  EXPECT_EQ(peer.HearAll(), "ok\n");
}

}  // namespace
}  // namespace wex::test
