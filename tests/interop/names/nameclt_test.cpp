// The name service with omniORB's nameclt as its client and omniNames as its neighbour, both as they come.
#include <gmock/gmock.h>

#include <sstream>

#include "names/program.h"

namespace wex::test {
namespace {

using testing::HasSubstr;
using testing::UnorderedElementsAre;
using testing::UnorderedElementsAreArray;

// What nameclt says, on either stream, to a command for the name service on that port.
std::string Nameclt(uint16_t port, const Words& arguments) {
  // The word after the script becomes the shell's $0, and the rest reach nameclt through "$@"
  // unchanged, so names and IORs need no quoting. With exec, nameclt takes the place of the shell.
  Words command = {
      "sh",       "-c",          "exec nameclt \"$@\" 2>&1",
      "nameclt",  "-ORBInitRef", "NameService=corbaloc::127.0.0.1:" + std::to_string(port) + "/NameService",
      "-advanced"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::string said = Child(command).HearAll();
  // Only one newline is dropped. A command that says nothing gives an empty string, which the
  // tests take as success.
  if (said.ends_with('\n')) said.pop_back();
  return said;
}

// Empty text gives no lines. Callers compare without regard to order.
Words Lines(const std::string& text) {
  std::istringstream stream(text);
  Words lines;
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class OmniNames {
 public:
  OmniNames() {
    // omniNames prints its root IOR among its starting messages, so the loop keeps it in passing
    // and reads on until the checkpoint is reported. An empty line counts as a failed start.
    for (std::string line; line.find("Checkpointing completed") == std::string::npos;) {
      line = process_.Hear();
      Require(!line.empty(), "starting omniNames");
      if (const size_t start = line.find("IOR:"); start != std::string::npos) root_ = line.substr(start);
    }
  }

  const std::string& root() const { return root_; }
  std::string Run(const Words& arguments) const { return Nameclt(port_, arguments); }

 private:
  // The order of these members matters: the process is started with the folder and the port, so
  // both must be made before it. Destruction runs the other way, so the folder outlives the
  // process that writes to it.
  TemporaryFolder folder_;
  uint16_t port_ = FreePort();
  Child process_{Words{"sh", "-c", "exec omniNames \"$@\" 2>&1", "omniNames", "-start", std::to_string(port_),
                       "-datadir", folder_.path(), "-ORBendPoint",
                       "giop:tcp:127.0.0.1:" + std::to_string(port_)}};
  std::string root_;
};

class OmniOrb : public testing::Test {
 protected:
  std::string Run(const Words& arguments) { return Nameclt(server.root().port(), arguments); }

  RunningNameServer server;
  OmniNames neighbour;
};

TEST_F(OmniOrb, BindsListsResolvesAndUnbindsAcrossARestart) {
  // Any reference would do for binding. A context of the neighbour is a handy one, and nameclt
  // prints it when it is made.
  const std::string object = neighbour.Run({"new_context"});
  const std::string context = Run({"bind_new_context", "dir"});
  const Words names = {"a.kind", "b", "c"};
  for (const std::string& name : names) ASSERT_EQ(Run({"bind", "dir/" + name, object}), "");

  // The server restarts after each pass, so the second pass and the removals after the loop work
  // on what outlived a restart. Each pass must leave the names as it found them, which is why c is
  // bound again at its end.
  for (int run = 0; run < 2; ++run, server.Restart()) {
    EXPECT_EQ(Run({"list"}), "dir/");
    EXPECT_THAT(Lines(Run({"list", "dir"})), UnorderedElementsAreArray(names));
    EXPECT_EQ(Run({"resolve", "dir"}), context);
    EXPECT_EQ(Run({"resolve", "dir/a.kind"}), object);
    EXPECT_THAT(Run({"bind", "dir/b", object}), HasSubstr("AlreadyBound"));
    EXPECT_THAT(Run({"remove_context", "dir"}), HasSubstr("NotEmpty"));
    EXPECT_EQ(Run({"unbind", "dir/c"}), "");
    EXPECT_THAT(Run({"resolve", "dir/c"}), HasSubstr("NotFound exception: missing node"));
    EXPECT_EQ(Run({"rebind", "dir/c", object}), "");
  }
  // The context has to be empty first, or removing it would give NotEmpty as it did above.
  for (const std::string& name : names) Run({"unbind", "dir/" + name});
  EXPECT_EQ(Run({"remove_context", "dir"}), "");
  EXPECT_EQ(Run({"list"}), "");
}

TEST_F(OmniOrb, EachServerResolvesThroughAContextOfTheOther) {
  const std::string object = neighbour.Run({"bind_new_context", "theirs"});
  const std::string ours = Run({"bind_new_context", "ours"});
  ASSERT_EQ(Run({"bind_context", "omni", neighbour.root()}), "");
  // Our server passes this binding on to omniNames, which then holds `wex` as a reference to our
  // context `ours`. Each server can now be reached through the other.
  ASSERT_EQ(Run({"bind_context", "omni/wex", ours}), "");

  for (int run = 0; run < 2; ++run, server.Restart()) {
    // omniNames learns from one failed call that its connection to the earlier process is dead.
    if (run > 0) neighbour.Run({"resolve", "wex/x"});
    EXPECT_EQ(Run({"resolve", "omni"}), neighbour.root());
    EXPECT_EQ(Run({"resolve", "omni/theirs"}), object);
    EXPECT_THAT(Lines(Run({"list", "omni"})), UnorderedElementsAre("theirs/", "wex/"));
    EXPECT_THAT(Run({"resolve", "omni/theirs/none"}), HasSubstr("NotFound exception: missing node"));
    // This name goes from our server to omniNames and back to our `ours`, so our server must
    // answer the inner request while its own call is outstanding.
    EXPECT_EQ(Run({"bind", "omni/wex/x", object}), "");
    // The same binding seen directly, without the way through the neighbour.
    EXPECT_EQ(Run({"resolve", "ours/x"}), object);
    EXPECT_EQ(neighbour.Run({"resolve", "wex/x"}), object);
    // Without this, the bind in the second pass would find the name taken.
    EXPECT_EQ(Run({"unbind", "omni/wex/x"}), "");
  }
}

// The silent server takes connections and reads requests, and never answers. Its clients give up.
TEST_F(OmniOrb, ASilentServerHoldsUpOnlyTheNamesThatPassThroughIt) {
  const std::string theirs = neighbour.Run({"bind_new_context", "theirs"});
  ASSERT_EQ(Run({"bind_context", "omni", neighbour.root()}), "");
  SilentServer silent;
  // The silent server is bound as if it were a context, so a name below `silent` makes our server
  // call it and wait.
  ASSERT_EQ(Client(server.root()).Try("bind_context", "silent", ObjectRef::At(silent.port(), "key")), "ok");
  // Each request goes out on a connection of its own, and no reply is read. Forty are more than
  // the 32 that can be under way, so eight are left queueing.
  for (int i = 0; i < 40; ++i)
    Client(server.root()).socket().Send(RequestTo("NameService", "resolve", NameOnly("silent/x")));
  silent.AwaitMessages(32);  // as many as may go to one server at once; the others wait their turn

  // By now the silent server has received its 32 requests, so these names are resolved while the
  // others are stuck. They go through another server, omniNames, and must still be answered.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Run({"resolve", "omni/theirs"}), theirs);
}

}  // namespace
}  // namespace wex::test
