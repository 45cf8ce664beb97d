// What the backing file holds, what is made of a bad one, and what survives a crash.
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

#include "names/program.h"

namespace wex::test {
namespace {

namespace fs = std::filesystem;
using testing::EndsWith;
using testing::UnorderedElementsAreArray;

const std::string kCannotStart = "Error initializing server object.\n";

// Type id "T", and one profile of tag 7 that holds "ab".
const std::string kTiny = "IOR:0100000002000000540000000100000007000000020000006162";
const ObjectRef kTinyObject = {"T", {{7, "ab"}}};

std::string Counted(const std::string& text) { return std::to_string(text.size()) + " " + text; }

// The instance handle in the key of one of the service's own contexts, as the file writes it.
std::string CountedHandle(const ObjectRef& context) {
  const std::string key = context.key();
  const size_t start = key.rfind('\0', key.size() - 2) + 1;
  return Counted(key.substr(start, key.size() - 1 - start));
}

TEST(BackingFile, HasAFixedFormat) {
  NameServer server;
  ASSERT_TRUE(server.Start({"-sid", "my id"}));
  Client client(server.root());
  const std::string dir = CountedHandle(client.BindNewContext("dir.k"));
  client.Try("bind", "dir/a b", kTinyObject);
  const std::string before = ReadFile(server.file());
  const ObjectRef unsaved = client.NewContext();
  EXPECT_EQ(ReadFile(server.file()), before);

  client.Call(unsaved, "bind_context", NameAnd("far", kTinyObject));
  EXPECT_EQ(ReadFile(server.file()),
            "1 5 my id 4 root\n"
            "   3 dir 1 k L 5 my id " +
                dir + " 1\n1 5 my id " + dir + "\n   3 a b 0  O 56 " + kTiny + "\n1 5 my id " +
                CountedHandle(unsaved) + "\n   3 far 0  C 56 " + kTiny + "\n");
  EXPECT_EQ(fs::status(server.file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(BackingFile, LoadsOneWrittenElsewhere) {
  const RawSocket never_called = RawSocket::Listen();
  const std::string handle =
      "wex:other/thing;IDL%3AUnknown%3A1.0;iiop_1_0_1@tcp_127.0.0.1_" + std::to_string(never_called.port());
  NameServer server;
  WriteFile(server.file(),
            "2 1 s 4 root\r\n"
            "   3 dir 0  L 1 s 1 2 4000000000\r\n"
            "   1 w 0  O " +
                Counted(handle) +
                "\r\n"
                "1 1 s 1 2\r\n"
                "   1 x 1 k O " +
                Counted(Thing("x").text()) + "\r\n");
  ASSERT_TRUE(server.Start({"-ih", "root"})) << server.errors();
  Client client(server.root());
  EXPECT_EQ(client.Resolve("dir/x"), Thing("x"));
  const ObjectRef native = client.Resolve("w");
  EXPECT_EQ(native.key(), NativeKey("IDL:Unknown:1.0", "other", "thing"));
  EXPECT_EQ(native.port(), never_called.port());
  EXPECT_FALSE(IsReadable(never_called));

  EXPECT_NE(client.NewContext(), client.Resolve("dir")) << "a handle that the file uses";
}

TEST(BackingFile, GivesBackAnyString) {
  const Words names = {"  lead. kind ", "two\nlines.\n", "cr\r\n.\r",
                       "3 x 0  O 1 y",  "\xff\t",        std::string(50'000, 'l')};
  RunningNameServer server;
  for (const std::string& name : names) Client(server.root()).Try("bind", name, Thing(name));
  server.Restart();
  Client client(server.root());
  EXPECT_THAT(client.List(), UnorderedElementsAreArray(names));
  for (const std::string& name : names) EXPECT_EQ(client.Resolve(name), Thing(name));
}

TEST(BackingFile, ABadOneStopsStartUpAndIsLeftAlone) {
  const std::string one = "1 1 s 1 r\n";
  const std::string bound = "   1 a 0  O 56 " + kTiny + "\n";
  const std::pair<std::string, std::string> cases[] = {
      {"junk\n", "1:  Badly formatted line\n"},
      {"0 1 s 1 r", "1:  Badly formatted line\n"},
      {"0 1 s 1 r \n", "1:  Badly formatted line\n"},
      {"0 1 s 4000000000 r\n", "1:  Badly formatted line\n"},
      {"0 1 s 99999999999999999999 r\n", "1:  Badly formatted line\n"},
      {"0 1 t 1 r\n", "1:  Bad SID in backing file:  \"t\"  (expected \"s\").\n"},
      {one + "   1 a 0  X 1 h\n", "2:  Badly formatted line\n"},
      {one + "   1 a 0  O 9 h\n" + one, "2:  Badly formatted line\n"},
      {one + std::string("   1 \0 0  O 1 h\n", 16), "2:  Badly formatted line\n"},
      {one + "   1 a 0  L 1 t 1 r 0\n", "2:  bad SID\n"},
      {"4000000000 1 s 1 r\n" + bound, "2:  Not enough entries in backing file.\n"},
      {one + bound + one + bound, "4:  Can't add object <" + kTiny + "> to hash table!\n"},
  };
  NameServer server;
  for (const auto& [text, complaint] : cases) {
    WriteFile(server.file(), text);
    ASSERT_FALSE(server.Start({"-sid", "s"})) << text;
    EXPECT_EQ(server.Wait(), 1);
    EXPECT_EQ(server.errors(), server.file() + ", " + complaint + kCannotStart);
    EXPECT_EQ(ReadFile(server.file()), text);
  }
}

TEST(BackingFile, DropsForGoodTheBindingsThatStandForNothing) {
  const std::string kept = "   1 a 0  O 56 " + kTiny + "\n";
  const std::string cut_short = kTiny.substr(0, kTiny.size() - 2);
  const std::string destroyed = "wex:s/7;T;iiop@tcp_127.0.0.1_1";
  NameServer server;
  WriteFile(server.file(), "3 1 s 4 root\n" + kept + "   1 b 0  O " + Counted(cut_short) + "\n   1 c 0  C " +
                               Counted(destroyed) + "\n");
  ASSERT_TRUE(server.Start({"-sid", "s"}));
  EXPECT_EQ(server.errors(), "Can't incarnate SBH \"" + cut_short + "\", ignored...\nCan't incarnate SBH \"" +
                                 destroyed + "\", ignored...\nDeleted 2 bindings.\n");
  EXPECT_EQ(ReadFile(server.file()), "1 1 s 4 root\n" + kept);
}

TEST(BackingFile, ServesOneProgramAtATimeWhateverBecomesOfIt) {
  RunningNameServer first;
  Client client(first.root());
  const std::string path = first.file();
  const std::function<void()> meddling[] = {
      [] {},
      [&] { fs::remove(path); },
      [&] {
        fs::copy_file(path, path + ".copy");
        fs::rename(path + ".copy", path);
      },
  };
  NameServer second;
  Words names;
  for (const auto& meddle : meddling) {
    names.push_back("x" + std::to_string(names.size()));
    ASSERT_EQ(client.Try("bind", names.back(), Thing(names.back())),
              "ok");  // the lock passes to the new file
    meddle();
    ASSERT_FALSE(second.StartWith({"-f", path}));
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_EQ(second.errors(), "Backing file " + path + " is in use by another program.\n" + kCannotStart);
  }
  first.Restart();
  EXPECT_THAT(Client(first.root()).List(), UnorderedElementsAreArray(names));
}

TEST(BackingFile, IsRefusedAtStartWhereItCannotBeReplaced) {
  NameServer server;
  fs::create_directories(server.file() + ".new/in");
  ASSERT_FALSE(server.Start());
  EXPECT_EQ(server.Wait(), 1);
  EXPECT_EQ(server.errors(), "Can't update backing file " + server.file() + ".\n" + server.file() +
                                 ".new: It is not a plain file.\n" + kCannotStart);
  EXPECT_FALSE(fs::exists(server.file()));
}

TEST(BackingFile, NeverWritesThroughAPlantedLink) {
  NameServer server;
  const std::string victim = server.folder() / "victim";
  fs::create_symlink(victim, server.file());
  ASSERT_FALSE(server.Start({"-sid", "s"}));
  EXPECT_EQ(server.Wait(), 1);
  EXPECT_EQ(server.errors(),
            "Can't open backing file " + server.file() + ".\nIt is a symbolic link.\n" + kCannotStart);

  fs::rename(server.file(), server.file() + ".new");
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(Client(server.root()).Try("bind", "x", Thing("x")), "ok");
  EXPECT_FALSE(fs::exists(victim));
}

TEST(BackingFile, AFailedSaveEndsTheProgramAndKeepsTheOldFile) {
  NameServer server;
  ASSERT_TRUE(server.Start({}, "ulimit -f 8"));
  Client client(server.root());
  ASSERT_EQ(client.Try("bind", "small", Thing("1")), "ok");
  EXPECT_EQ(client.Try("rebind", "small", Thing(std::string(50'000, 'k'))), "closed");
  EXPECT_EQ(server.Wait(), 1);
  EXPECT_THAT(server.errors(),
              EndsWith("Can't update backing file " + server.file() + ".\nFile too large\n"));

  ASSERT_TRUE(server.Start());
  EXPECT_EQ(Client(server.root()).Resolve("small"), Thing("1"));
}

TEST(BackingFile, NoSignalLosesAnAcknowledgedChange) {
  RunningNameServer server;
  for (int round = 0; round < 12; ++round) {
    const int signal = round % 2 ? SIGKILL : SIGTERM;
    Client client(server.root());
    const auto version = [&](int number) { return Thing(std::to_string(round * 1000 + number)); };
    for (int i = 0; i < 30; ++i)
      client.socket().Send(RequestTo("NameService", "rebind", NameAnd("x", version(i))));
    int acknowledged = 0;
    while (acknowledged <= round && client.Receive().outcome == "ok") ++acknowledged;

    server.Stop(signal);
    if (signal == SIGTERM) {
      EXPECT_FALSE(fs::exists(server.file() + ".new")) << "a stop waits for the save";
    }
    ASSERT_TRUE(server.Start()) << server.errors();
    std::vector<ObjectRef> allowed;
    for (int i = acknowledged - 1; i < 30; ++i) allowed.push_back(version(i));
    EXPECT_THAT(allowed, testing::Contains(Client(server.root()).Resolve("x")));
  }
}

TEST(BackingFile, HoldsAHundredThousandBindings) {
  constexpr int kCount = 100'000;
  std::string text = std::to_string(kCount) + " 1 s 4 root\n";
  for (int i = 0; i < kCount; ++i) text += "   " + Counted(std::to_string(i)) + " 0  O 56 " + kTiny + "\n";
  NameServer server;
  WriteFile(server.file(), text);
  ASSERT_TRUE(server.Start({"-sid", "s"}));
  Client client(server.root());
  EXPECT_EQ(client.Resolve("99999"), kTinyObject);
  EXPECT_EQ(client.Try("rebind", "0", kTinyObject), "ok");
  EXPECT_EQ(fs::file_size(server.file()), text.size());

  std::vector<ObjectRef> iterators;
  for (int i = 0; i < 200; ++i) {
    CdrReader listed = client.Call("list", Count(0)).results;
    listed.Bindings();
    iterators.push_back(listed.Object());
  }
  EXPECT_EQ(client.Call(iterators.front(), "next_one").outcome, "ok") << "many may list it at once";
}

}  // namespace
}  // namespace wex::test
