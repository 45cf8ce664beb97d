// The command line, and the program under a service manager.
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <filesystem>

#include "names/program.h"

namespace wex::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

TEST(StartUp, ReportsAMistakeOnceWithItsCauseAndExitsWithOne) {
  NameServer server;
  const RawSocket taken = RawSocket::Listen();
  const std::string port = std::to_string(taken.port());
  // Opening a FIFO can block until someone opens its other end, so this case also shows that the
  // program refuses it without hanging.
  const std::string fifo = server.folder() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto usage = StartsWith("Usage:  ");
  const std::string no_server = "Error initializing server object.\n";
  // A complaint given as a plain string must be all of standard error, which is how the test sees
  // that it is said once. Those that end in the usage text are compared by their beginning.
  const std::pair<Words, testing::Matcher<std::string>> cases[] = {
      {{"-x"}, usage},
      {{"-x", "y"}, usage},
      {{"-f"}, usage},
      {{"-p", "65536"}, usage},
      {{"-call_timeout", "-1"}, usage},
      {{"-call_timeout", "1s"}, usage},
      {{"-sid_and_ih_from_IOR", "IOR:0"},
       StartsWith("Bad -sid_and_ih_from_IOR parameter:  inv_objref\nUsage:  ")},
      {{"-sid_and_ih_from_IOR", ObjectRef().text()},
       StartsWith("Bad -sid_and_ih_from_IOR parameter:  inv_objref\n")},
      {{"-h", std::string(1024, 'h')}, "Parameter HOSTNAME is limited to 1023 characters.\n"},
      {{"-sid", std::string(1100, 's')}, "Parameter SERVER-ID is limited to 1099 characters.\n"},
      {{"-object_key", std::string(400, ' ')},
       "Parameter ROOT-INSTANCE-HANDLE is limited to 1099 characters.\n"},
      {{"-p", port}, no_server + "Can't listen on port " + port + " of 127.0.0.1: Address already in use.\n"},
      {{"-service", "-p", port},
       no_server + "Can't listen on port " + port + " of 127.0.0.1: Address already in use.\n"},
      {{"-h", "127.0.0.1_0"}, no_server + "Host \"127.0.0.1_0\" has a \"_\" in it.\n"},
      {{"-h", "a..b"}, no_server + "Host \"a..b\" is not known: Name or service not known.\n"},
      {{"-sid", "s", "-f", "/dev/null"},
       "Can't open backing file /dev/null.\nIt is not a plain file.\n" + no_server},
      {{"-f", fifo}, "Can't open backing file " + fifo + ".\nIt is not a plain file.\n" + no_server},
  };
  for (const auto& [options, complaint] : cases) {
    // StartWith and not Start, which would put a -f of its own before the options under test.
    ASSERT_FALSE(server.StartWith(options)) << options.front();
    // Needed after each failed start too: it collects the process, so that the next case can start
    // and the destructor finds nothing to stop.
    EXPECT_EQ(server.Wait(), 1);
    EXPECT_THAT(server.errors(), complaint) << options.front();
  }
}

TEST(StartUp, NamesTheRootAsTheOptionsSay) {
  // A key with a server id and an instance that no option gives by themselves, so it can only have
  // come from the IOR on the command line.
  const std::string key = NativeKey(kContextId, "old", "top");
  const std::pair<Words, std::string> cases[] = {
      {{"-v"}, "NameService"},
      {{"-object_key", "first", "-object_key", "a key"}, "a key"},
      {{"-sid", "s"}, NativeKey(kContextId, "s", "root")},
      {{"-sid", std::string(1099, 's'), "-ih", "top"}, NativeKey(kContextId, std::string(1099, 's'), "top")},
      {{"-sid_and_ih_from_IOR", ObjectRef::At(1, key).text()}, key},
  };
  // Of two -object_key options the last one counts, and a server id of 1099 characters is still
  // taken, while the test above has 1100 refused.
  for (const auto& [options, root_key] : cases) {
    NameServer server;
    ASSERT_TRUE(server.Start(options)) << server.errors();
    EXPECT_EQ(server.root().key(), root_key);
    // The client calls the root by the key in its reference, so an answer shows that the service
    // really goes by that key and does not merely print it.
    EXPECT_EQ(Client(server.root()).Try("resolve", "x"), "NotFound missing_node x");
  }
}

// The address is only ever given to bind.
TEST(StartUp, AHostThatIsNotThisMachinesListensOnLoopbackAloneAndSaysSo) {
  NameServer server;
  ASSERT_TRUE(server.Start({"-h", "10.255.255.1"})) << server.errors();
  const std::string warning =
      "Listening on 127.0.0.1 alone, because 10.255.255.1 is not an address of this machine.\n";
  EXPECT_EQ(server.errors(), warning + "Making a new backing file " + server.file() + ".\n");
  EXPECT_EQ(server.root().host(), "127.0.0.1");
  EXPECT_EQ(Client(server.root()).Try("resolve", "x"), "NotFound missing_node x");
  const RawSocket other(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = {AF_INET, htons(server.port()), {htonl(INADDR_LOOPBACK + 1)}};
  EXPECT_EQ(bind(other.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
      << "the service listens on every address";
}

TEST(StartUp, TakesTheServerIdFromTheFileOrSaysWhyNot) {
  NameServer server;
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(server.errors(), "Making a new backing file " + server.file() + ".\n");
  const ObjectRef first_root = server.root();
  // The restart also expects SIGINT to be a clean stop with status 0, as SIGTERM is.
  server.Restart(SIGINT);
  EXPECT_EQ(server.errors(), "") << "the first run saved its server id";
  // The port is the same in each run, so the two references are equal if the key is too, which
  // needs the saved server id.
  EXPECT_EQ(server.root(), first_root);
  // Made in the second run and used in the third: references to contexts other than the root must
  // also outlive a restart.
  const ObjectRef context = Client(server.root()).BindNewContext("dir");
  server.Restart();
  EXPECT_EQ(server.errors(), "");
  EXPECT_EQ(Client(server.root()).Call(context, "list", Count(1)).outcome, "ok");

  // The file is changed only while no service is running, so that no run writes to it at the same
  // time. An empty file is accepted with a notice, one in a bad format ends the program.
  server.Stop();
  WriteFile(server.file(), "");
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(server.errors(), "Backing file " + server.file() + " is empty.\n");
  server.Stop();
  WriteFile(server.file(), "0 9 s\n");
  ASSERT_FALSE(server.Start());
  server.Wait();
  EXPECT_THAT(server.errors(), StartsWith("Bad format in backing file " + server.file() + ".\n"));
}

// Any process may be given a port that the system picks. Between two runs of a test's server, nobody is
// given its port.
TEST(StartUp, ATestServerKeepsItsPortBetweenRuns) {
  NameServer server;
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(server.root().port(), server.port());
  server.Stop();
  const RawSocket other(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = {AF_INET, htons(server.port()), {htonl(INADDR_LOOPBACK)}};
  // The test's reservation still holds the port, and this socket has not asked to share it.
  EXPECT_NE(bind(other.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // The same reservation must not keep the service itself from listening there again.
  ASSERT_TRUE(server.Start()) << server.errors();
  EXPECT_EQ(server.root().port(), server.port());
}

TEST(StartUp, TheDefaultFileStaysInTheTemporaryFolder) {
  // Each text ends where the folder's path is added, so the first gives TEMP=folder with a useless
  // TMPDIR, and the second TMPDIR=folder with an empty TEMP. So TEMP is preferred, unless it is
  // empty.
  for (const std::string variable : {"TMPDIR=/nowhere TEMP=", "TEMP= TMPDIR="}) {
    NameServer server;
    ASSERT_TRUE(server.StartWith({"-sid", "../a/b"}, "export " + variable + server.folder().path()));
    // The slashes of the server id are written as %2F, so ../a/b becomes part of one file name and
    // can't lead out of the folder.
    EXPECT_TRUE(std::filesystem::exists(server.folder() / "WEXCosNaming...%2Fa%2Fb"));
  }
}

TEST(StartUp, AServerIdWithoutAFileFindsItsNamesAgain) {
  NameServer server;
  const std::string prelude = "export TEMP=" + server.folder().path();
  // Without -f, the file's name is made from the server id, so the same id in the same folder
  // leads the second run to the first one's names.
  ASSERT_TRUE(server.StartWith({"-sid", "s"}, prelude));
  EXPECT_EQ(server.errors(), "Making a new backing file " + server.folder() / "WEXCosNaming.s" + ".\n");
  ASSERT_EQ(Client(server.root()).Try("bind", "x", Thing("x")), "ok");
  server.Stop();
  ASSERT_TRUE(server.StartWith({"-sid", "s"}, prelude)) << server.errors();
  EXPECT_EQ(server.errors(), "");
  EXPECT_EQ(Client(server.root()).Resolve("x"), Thing("x"));
}

TEST(StartUp, ReportsToTheServiceManager) {
  NameServer server;
  const std::string path = server.folder() / "notify";
  // A datagram socket keeps the reports apart and in order, so each recv gives one whole report
  // even if several are waiting. It must be bound before the program starts.
  const RawSocket manager(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_un address = {AF_UNIX};
  // The rest of the address is zero, and one byte is left out of the copy, so the path stays ended
  // by a NUL.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(manager.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Waits until a report comes: one that is not sent makes the test hang here.
  const auto report = [&] {
    char text[100];
    return std::string(text, recv(manager.fd(), text, sizeof text, 0));
  };
  const std::string prelude = "export NOTIFY_SOCKET=" + path;

  ASSERT_TRUE(server.Start({}, prelude));
  Client(server.root()).Try("bind", "x", Thing("x"));
  server.Stop();
  // Checked after the stop, so that it covers reports of starting and of stopping alike.
  EXPECT_FALSE(IsReadable(manager)) << "a console program reports nothing";

  ASSERT_TRUE(server.Start({"-service"}, prelude));
  // 32 seconds in microseconds, asked for before the service says that it is ready.
  EXPECT_EQ(report(), "EXTEND_TIMEOUT_USEC=32000000\n");
  EXPECT_EQ(report(), "READY=1\n");
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(report(), "STOPPING=1\n");

  // The file already holds the server id of the runs before, and a different one makes the start
  // fail. The exit status must be in the first report of this run.
  ASSERT_FALSE(server.Start({"-service", "-sid", "another"}, prelude));
  EXPECT_EQ(server.Wait(), 1);
  EXPECT_THAT(report(), HasSubstr("EXIT_STATUS=1\n"));
}

}  // namespace
}  // namespace wex::test
