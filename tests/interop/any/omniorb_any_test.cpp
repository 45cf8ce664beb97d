// The kernel exchanges anys with omniORB, and resolves names through its name service, all in GIOP 1.0.
#include <filesystem>

#include "protocols/any/any_support.h"

namespace wex::test {
namespace {

TEST(OmniOrbAny, GivesBackTheKernelsAnys) {
  Child peer({OMNIORB_RELAY});
  StartRuntime(Threading::kSingle);
  const Ref relay = Ref::Of(peer.Greeting(), RelayType());
  for (const char* name :
       {"byte", "true", "short character", "short integer", "long integer", "cardinal", "long cardinal",
        "short real", "real", "enumeration", "alias", "string", "string at its limit", "bytes", "opaque",
        "sequence at its limit", "array", "record that needs padding", "pickle of a pickle"}) {
    EXPECT_TRUE(ComesBack(relay, SampleNamed(name))) << name;
  }
}

TEST(OmniOrbAny, GetsItsOwnAnysBackFromAKernelWithoutTheirTypes) {
  StartRuntime(Threading::kThreaded);
  wex_Class* type = RelayType();
  Server server("relay");
  server.Listen(kIiop);
  Child peer({OMNIORB_RELAY, IorOf(server.Export(type, "relay"))});
  EXPECT_EQ(peer.HearAll(), "ok\n");
}

// omniNames, with its data in a folder that goes with it.
class OmniNames : public testing::Test {
 protected:
  ~OmniNames() override { std::filesystem::remove_all(folder_); }

  static std::string NewFolder() {
    std::string path = testing::TempDir() + "omninames-XXXXXX";
    Require(mkdtemp(path.data()) != nullptr, "mkdtemp");
    return path;
  }

  int Client(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"nameclt", "-ORBInitRef", "NameService=corbaname::" + address_});
    Child client(arguments);
    client.HearAll();
    return client.Finish();
  }

  const std::string folder_ = NewFolder();
  const std::string address_ = "127.0.0.1:" + std::to_string(FreePort());
  Child service_ =
      Child({"omniNames", "-start", "-ignoreport", "-datadir", folder_, "-errlog", folder_ + "/log",
             "-ORBendPoint", "giop:tcp:" + address_, "-ORBmaxGIOPVersion", "1.0"});
};

TEST_F(OmniNames, ResolvesAnIiopNameUrl) {
  Child peer({OMNIORB_RELAY});
  StartRuntime(Threading::kSingle);
  ASSERT_TRUE(RunUntil([&] { return Client({"bind_new_context", "shelf.dir"}) == 0; }));
  ASSERT_EQ(Client({"bind", "shelf.dir/relay", peer.Greeting()}), 0);

  const Ref relay = Ref::Of("iiopname://" + address_ + "/shelf.dir/relay", RelayType());
  EXPECT_TRUE(ComesBack(relay, Cardinal(7)));
  EXPECT_EQ(relay, Ref::Of(peer.Greeting(), RelayType()));

  wex_Error err = {};
  Ref::Of("iiopname://" + address_ + "/shelf.dir/absent", RelayType(), &err);
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 27));
}

}  // namespace
}  // namespace wex::test
