// Publishing objects in binding files and looking them up.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/objects/probes.h"
#include "runtime/captured_output.h"
#include "support/echo_checks.h"
#include "support/errors.h"

namespace wex::test {
namespace {

namespace fs = std::filesystem;

// Checks that an object put in a binding file can be found by server id and instance handle, and
// that a file which cannot be believed is refused. The fixture gives each test a fresh directory
// and names it in the environment before the runtime starts. Publishing yields a proof, which must
// be given back to withdraw the object. One test uses child processes as servers, so that they can
// be killed and replaced.
std::string Publish(const Ref& object) {
  char* proof = wex_PublishObject(object.Enter());
  // A failed publication gives null, which becomes "", so tests compare with "" to see failure.
  std::string copy = proof ? proof : "";
  wex_free(proof);
  return copy;
}

bool Withdraw(const Ref& object, const std::string& proof) {
  return wex_WithdrawObject(object.Enter(), wex_StrdupE(proof.c_str(), Must()));
}

Ref Lookup(const std::string& server_id, const std::string& instance_handle, wex_Class* type = EchoType()) {
  return {wex_LookupObject(server_id.c_str(), instance_handle.c_str(), type), type};
}

// Publishes "s"/"echo" when told to, and then serves.
Child Publisher() {
  // The server listens first and then waits to be told, so two children with the same server id
  // can stand ready and publish in a chosen order.
  return Child([](Parent& parent) {
    StartRuntime(Threading::kSingle);
    wex_Class* type = EchoType();
    Server server("s");
    server.Listen();
    parent.Hear();
    parent.GreetAndServe(Publish(server.Export(type, "echo")));
  });
}

void LetPublish(Child& publisher) {
  publisher.Say("publish");
  // A fatal assertion in a helper leaves only the helper, so the calling test goes on after a
  // failure here.
  ASSERT_NE(publisher.Greeting(), "");
}

class Binding : public testing::Test {
 protected:
  Binding() {
    std::string name = testing::TempDir() + "binding-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    directory_ = mkdtemp(name.data());
    file_ = directory_ / "f5cbce1d";  // that of "s" and "echo"
    setenv("WEX_BINDING_DIRECTORY", directory_.c_str(), 1);
  }
  ~Binding() override { fs::remove_all(directory_); }

  // A missing or empty file reads as "", since nothing is inserted into the stream.
  std::string Contents() const { return (std::ostringstream() << std::ifstream(file_).rdbuf()).str(); }

  fs::path directory_;
  fs::path file_;
};

TEST_F(Binding, AFileIsPrivateAndOnlyTheWholeProofWithdrawsIt) {
  StartRuntime(Threading::kSingle);
  Server server("s");
  const Ref echo = server.Export(EchoType(), "echo");
  EXPECT_FALSE(Lookup("s", "echo"));

  const std::string proof = Publish(echo);
  EXPECT_EQ(Contents(), proof + "\n" + echo.Handle() + "\n");
  EXPECT_EQ(fs::status(file_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Lookup("s", "echo"), echo);
  // The file is there and valid, but its object is not of the type asked for.
  EXPECT_FALSE(Lookup("s", "echo", Define({.name = "T.Other", .id = "other"})));

  // Nothing, one character too few and one too many: a comparison that stopped at the shorter
  // length would accept some of these.
  for (const std::string& wrong : {std::string(), proof.substr(0, proof.size() - 1), proof + "0"}) {
    EXPECT_FALSE(Withdraw(echo, wrong)) << wrong;
  }
  EXPECT_TRUE(Withdraw(echo, proof));
  EXPECT_FALSE(Withdraw(echo, proof));
  EXPECT_TRUE(fs::is_empty(directory_));
}

TEST_F(Binding, TracesDoNotShowAProof) {
  StartRuntime(Threading::kSingle);
  Server server("s");
  const Ref echo = server.Export(EchoType(), "echo");
  CapturedOutput output;
  wex_SetDebugLevelViaString("BINDING");

  const std::string proof = Publish(echo);
  EXPECT_FALSE(Withdraw(echo, proof + "\n"));
  using testing::HasSubstr;
  // Every string contains the empty one, so the last matcher also fails if no proof was given.
  EXPECT_THAT(output.Take(), AllOf(HasSubstr("Published"), HasSubstr("no match"), Not(HasSubstr(proof))));
}

TEST_F(Binding, LongHandlesAreReadWholeAndFilesOfOtherObjectsAreNotBelieved) {
  StartRuntime(Threading::kSingle);
  Server server("s");
  const std::string long_name(5000, 'n');
  const Ref other = server.Export(EchoType(), long_name);
  const Ref echo = server.Export(EchoType(), "echo");
  Publish(other);
  EXPECT_EQ(Lookup("s", long_name), other);

  // An empty file, a lone proof, an empty handle, and a good handle that names another object.
  // Each temporary stream truncates the file and closes it before the lookup.
  for (const std::string& contents :
       {std::string(), std::string("proof\n"), std::string("proof\n\n"), "proof\n" + other.Handle() + "\n"}) {
    std::ofstream(file_) << contents;
    EXPECT_FALSE(Lookup("s", "echo")) << contents.substr(0, 20);
  }
}

TEST_F(Binding, APublicationThatCannotBeMadeGivesNoProofAndLeavesNoFile) {
  StartRuntime(Threading::kSingle);
  Server server("s");
  // The server has no port of the singleton's protocol, so there is no handle to write.
  EXPECT_EQ(Publish(server.Export(Define({.name = "T.Lone", .id = "lone", .singleton = "sunrpc_2"}), "i")),
            "");
  // A directory in the file's place keeps the file from being made. The later remove takes only an
  // empty directory, so it also shows that nothing was put inside.
  fs::create_directory(file_);
  EXPECT_EQ(Publish(server.Export(EchoType(), "echo")), "");
  fs::remove(file_);
  EXPECT_TRUE(fs::is_empty(directory_));
}

TEST_F(Binding, TheDefaultDirectoryIsMadePrivateAndRefusedIfAnybodyElseCanWriteInIt) {
  unsetenv("WEX_BINDING_DIRECTORY");
  setenv("XDG_RUNTIME_DIR", directory_.c_str(), 1);
  const fs::path own = directory_ / ("wex-binding-" + std::to_string(geteuid()));
  StartRuntime(Threading::kSingle);
  Server server("s");
  const Ref echo = server.Export(EchoType(), "echo");

  EXPECT_NE(Publish(echo), "");
  EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_all);
  EXPECT_EQ(Lookup("s", "echo"), echo);

  fs::rename(own, directory_ / "planted");
  // The link leads to the very directory that was accepted above, so only its being a link can
  // cause the refusal.
  fs::create_directory_symlink("planted", own);
  EXPECT_EQ(Publish(echo), "");
  EXPECT_FALSE(Lookup("s", "echo"));
  fs::remove(own);
  fs::rename(directory_ / "planted", own);
  // The directory works again once it is back, so the refusals below come from the permissions
  // alone.
  ASSERT_EQ(Lookup("s", "echo"), echo);

  // The user's own, but open to others' writing.
  for (const fs::perms loose : {fs::perms::group_write, fs::perms::others_write, fs::perms::all}) {
    fs::permissions(own, fs::perms::owner_all | loose);
    EXPECT_EQ(Publish(echo), "") << static_cast<int>(loose);
    EXPECT_FALSE(Lookup("s", "echo")) << static_cast<int>(loose);
  }
}

TEST_F(Binding, ALookUpFollowsAServerThatRestartsAndForgetsOneThatIsGone) {
  Child first = Publisher();
  Child second = Publisher();
  StartRuntime(Threading::kSingle);
  wex_Object* found = nullptr;

  LetPublish(first);
  EXPECT_TRUE(wex_ReLookupObject("s", "echo", EchoType(), &found));
  Ref echo(found, EchoType());
  ASSERT_TRUE(echo);
  // False means that the object is the one already in found, not that the lookup failed.
  EXPECT_FALSE(wex_ReLookupObject("s", "echo", EchoType(), &found));
  EXPECT_EQ(Ref(found, EchoType()), echo);

  first.Kill();
  EXPECT_FALSE(Lookup("s", "echo"));
  LetPublish(second);
  // The restarted server counts as a change, though the object is the same one and the old
  // reference works again.
  EXPECT_TRUE(wex_ReLookupObject("s", "echo", EchoType(), &found));
  EXPECT_EQ(Ref(found, EchoType()), echo);
  EXPECT_TRUE(Returned(Call(echo, "Nothing")));

  second.Kill();
  // The last reference must go before the server can be seen to disappear.
  echo = {};
  EXPECT_FALSE(Lookup("s", "echo"));
  EXPECT_FALSE(ServerExists("s"));
}

}  // namespace
}  // namespace wex::test
