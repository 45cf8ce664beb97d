// "iiopname:" against running name services, whose names omniORB's client binds.
#include <filesystem>

#include "protocols/any/any_support.h"

namespace wex::test {
namespace {

// mkdtemp replaces the X's in place, so the path holds the real folder name afterwards.
std::string NewFolder() {
  std::string path = testing::TempDir() + "names-XXXXXX";
  Require(mkdtemp(path.data()) != nullptr, "mkdtemp");
  return path;
}

class IiopNameThrough : public testing::Test {
 protected:
  // By now ExpectResolves has returned and its Child objects, the service among them, have been
  // destroyed.
  ~IiopNameThrough() override { std::filesystem::remove_all(folder_); }

  void ExpectResolves(const std::vector<std::string>& service_command) const {
    const Child service(service_command);
    Child peer({OMNIORB_RELAY});
    StartRuntime(Threading::kSingle);
    // Repeated until it succeeds, which also waits for the service to start. The context must
    // exist before the relay can be bound inside it.
    ASSERT_TRUE(RunUntil([&] { return RunClient({"bind_new_context", "shelf.dir"}); }));
    ASSERT_TRUE(RunClient({"bind", "shelf.dir/relay", peer.Greeting()}));

    const Ref relay = Ref::Of("iiopname://" + address_ + "/shelf.dir/relay", RelayType());
    EXPECT_TRUE(ComesBack(relay, Cardinal(7)));
    EXPECT_EQ(relay, Ref::Of(peer.Greeting(), RelayType()));

    // The context exists but the last name in it does not, so the failure comes from the look-up
    // itself.
    wex_Error err = {};
    Ref::Of("iiopname://" + address_ + "/shelf.dir/absent", RelayType(), &err);
    EXPECT_THAT(err, Raised(wex_ET_inv_objref, 27));
  }

  const std::string folder_ = NewFolder();
  const std::string port_ = std::to_string(FreePort());
  // Built from port_, so it must be declared after it.
  const std::string address_ = "127.0.0.1:" + port_;

 private:
  bool RunClient(std::vector<std::string> arguments) const {
    // The client's name and options go in front of the command, which the callers pass alone.
    arguments.insert(arguments.begin(), {"nameclt", "-ORBInitRef", "NameService=corbaname::" + address_});
    Child client(arguments);
    client.HearAll();
    return client.Finish() == 0;
  }
};

TEST_F(IiopNameThrough, OurNameService) {
  ExpectResolves({NAME_SERVICE, "-h", "127.0.0.1", "-p", port_, "-f", folder_ + "/names"});
}

TEST_F(IiopNameThrough, OmniNames) {
  ExpectResolves({"omniNames", "-start", "-ignoreport", "-datadir", folder_, "-errlog", folder_ + "/log",
                  "-ORBendPoint", "giop:tcp:" + address_, "-ORBmaxGIOPVersion", "1.0"});
}

}  // namespace
}  // namespace wex::test
