// Languages, the life of servers, banking, and contact info as ports and peers come and go.
#include <set>
#include <thread>

#include "core/objects/probes.h"
#include "support/echo_checks.h"
#include "support/errors.h"

namespace wex::test {
namespace {

using testing::ElementsAre;

// Exercises the registering of languages, the life of a server from creation to its last exit or
// its banking, scans over its objects, and the contact info in handles. Most tests make true
// servers in this process and change their holds, ports or objects, then read the results through
// the exported calls. The last one talks to a child process, to see when contact info from a
// handle replaces what a server already has.
TEST(Languages, EachNameGetsOneIndexHoweverThreadsRace) {
  const std::vector<const char*> names = {"a", "b", "c", "d"};
  std::vector<std::vector<wex_LanguageIndex>> seen(4);
  EXPECT_EQ(wex_RegisterLanguage("internal"), 0u);
  std::vector<std::thread> threads;
  // Each thread fills its own vector, so the results need no lock; the reference captured is to
  // the element and outlives the loop step.
  for (auto& indexes : seen) {
    threads.emplace_back([&] {
      for (const char* name : names) indexes.push_back(wex_RegisterLanguage(name));
    });
  }
  for (std::thread& thread : threads) thread.join();
  // "internal" has 0. No thread asks for "b" before "a" has its index, and so on down the list, so
  // the order is fixed whichever thread wins.
  EXPECT_THAT(seen, testing::Each(ElementsAre(1, 2, 3, 4)));
  // A name that differs from a known one only in case is fatal.
  EXPECT_DEATH(wex_RegisterLanguage("A"), "RegisterLanguage");
}

class Servers : public testing::Test {
 protected:
  Servers() {
    StartRuntime(Threading::kSingle);
    plain_ = Define({.name = "T.Plain", .id = "plain"});
  }

  wex_Class* plain_;
};

TEST_F(Servers, AnIdIsTakenUntilItsServerIsLeftEmpty) {
  wex_Server* server = wex_CreateTrueServer(wex_StrdupE("s", Must()), nullptr, ServerLanguage(), Must());
  wex_Error err;
  EXPECT_FALSE(wex_SetLSS(server, this, WEX_MAX_LANGUAGES - 1, &err));
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 0));
  // The hold keeps the server, which has no objects, through the exit that follows.
  wex_DeltaServerHolds(server, 1, Must());
  wex_ExitServer(server, wex_rootClass);

  // An array on the stack, so a refused creation must not free the id it was given.
  char same_id[] = "s";
  EXPECT_FALSE(wex_CreateTrueServer(same_id, nullptr, ServerLanguage(), &err));
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 11));

  wex_EnterServer(server, plain_);
  // Dropped while the server is entered; the exit after it is what ends the server.
  wex_DeltaServerHolds(server, -1, Must());
  wex_ExitServer(server, plain_);
  EXPECT_FALSE(ServerExists("s"));
}

TEST_F(Servers, ABankedServerKeepsItsObjectsButGivesUpItsIdPortsAndTable) {
  // The callbacks get only the base pointer and cast it back to reach these fields, so they must
  // be called with this very table.
  struct Table : wex_ObjectTable {
    wex_Server* server;
    wex_Class* type;
    int frees;
  } table = {};
  table.ot_object_of_ih = [](wex_ObjectTable* self, const char* handle) {
    const auto* own = static_cast<Table*>(self);
    // Handles that start with 'x' have no object; any other is made when first asked for.
    return *handle == 'x' ? nullptr : wex_FindOrCreateTrueObject(handle, own->server, own->type, self);
  };
  table.ot_free = [](wex_ObjectTable* self) { ++static_cast<Table*>(self)->frees; };
  auto old = std::make_unique<Server>("s", &table);
  table.server = old->get();
  table.type = plain_;
  EXPECT_FALSE(ObjectExists("s", "x"));
  const Ref on_demand(wex_FindObject("s", "i"), wex_rootClass);
  ASSERT_TRUE(on_demand);
  // Counted before listening, so that a return to this number shows the port has been closed.
  const size_t descriptors = OpenDescriptors();
  old->Listen();

  wex_BankServer(old->get());
  // Banking twice must free the table once.
  wex_BankServer(old->get());
  EXPECT_EQ(table.frees, 1);
  EXPECT_TRUE(RunUntil([&] { return OpenDescriptors() == descriptors; }));
  // An object made before the banking is still found, but a new one is refused.
  EXPECT_EQ(old->Export(plain_, "i"), on_demand);
  EXPECT_FALSE(old->Export(plain_, "late"));
  EXPECT_FALSE(ServerExists("s"));

  const Server successor("s");
  // The old server ends after another has taken its id, and must not take the newcomer out with
  // it.
  old.reset();
  EXPECT_TRUE(ServerExists("s"));
}

TEST_F(Servers, ABankedSurrogateServerMakesNoObjectsAndTakesNoCalls) {
  const Ref object = Ref::Of(HandleOf("s", "i", "IDL%3ATest%2FEcho%3A1.0"), EchoType());
  wex_BankServer(object.server());
  wex_Error err;
  EXPECT_FALSE(wex_FindOrCreateSurrogate(object.server(), "late", plain_, &err));
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 18));
  // Banking also stops calls on an object that existed before it, with the same error as making a
  // new one.
  EXPECT_THAT(Call(object, "Nothing").error, Raised(wex_ET_inv_objref, 18));
}

TEST_F(Servers, AScanStopsAtAResultAndSurvivesAVisitorThatMakesAndDestroysObjects) {
  constexpr uint32_t kCount = 100;
  Server server("s");
  for (uint32_t i = 0; i < kCount; ++i) server.Export(plain_, std::to_string(i));
  // Puts three objects in place of the one visited, such as "7a", "7b" and "7c" for "7", then
  // drops its only registration, which destroys it during the scan.
  const wex_ObjectVisitor replace = [](wex_Object* object, void* rock) {
    for (const char* suffix : {"a", "b", "c"}) {
      const std::string handle = std::string(wex_IhOfObject(object)) + suffix;
      wex_FindOrCreateTrueObject(handle.c_str(), wex_ServerOfObject(object), wex_ClassOfObject(object), rock);
    }
    wex_RegisterLanguageSpecificObject(object, nullptr, ServerLanguage());
    return 0;
  };
  const wex_ObjectVisitor stop_at_third = [](wex_Object*, void* count) {
    return ++*static_cast<int*>(count) == 3 ? -7 : 0;
  };

  wex_EnterServer(server.get(), plain_);
  EXPECT_EQ(wex_ScanServerObjs(server.get(), replace, this), 0);
  // The 100 first objects become 300. Had the scan visited a new one too, that visit would have
  // added three and removed one, and the count would be over 300.
  EXPECT_EQ(wex_NumObjsInServer(server.get()), 3 * kCount);
  int visits = 0;
  // A result other than 0 ends the scan at once and is handed back.
  EXPECT_EQ(wex_ScanServerObjs(server.get(), stop_at_third, &visits), -7);
  EXPECT_EQ(visits, 3);
  wex_ExitServer(server.get(), plain_);
}

TEST_F(Servers, EachOfManyObjectsIsFoundAndVisitedOnceUntilItGoes) {
  constexpr uint32_t kCount = 100'000;
  Server server("s");
  std::vector<wex_Object*> objects;
  for (uint32_t i = 0; i < kCount; ++i) objects.push_back(server.Export(plain_, std::to_string(i)).get());
  // A multiset keeps repeats, so an object visited twice would make the sets differ.
  const auto visit = [](wex_Object* object, void* seen) {
    static_cast<std::multiset<std::string>*>(seen)->insert(wex_IhOfObject(object));
    return 0;
  };

  wex_EnterServer(server.get(), plain_);
  // Every third goes, so that removals fall into runs of neighbours and between them.
  std::multiset<std::string> kept;
  for (uint32_t i = 0; i < kCount; ++i) {
    if (i % 3 == 0) {
      wex_RegisterLanguageSpecificObject(objects[i], nullptr, ServerLanguage());
    } else {
      kept.insert(std::to_string(i));
    }
  }
  // Of 100,000 objects 33,334 go, numbers 0 to 99,999 in threes, and 66,666 stay.
  EXPECT_EQ(wex_NumObjsInServer(server.get()), kept.size());
  std::multiset<std::string> seen;
  EXPECT_EQ(wex_ScanServerObjs(server.get(), visit, &seen), 0);
  EXPECT_EQ(seen, kept);
  wex_ExitServer(server.get(), plain_);

  // Must follow the exit, since each check takes the locks itself.
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(ObjectExists("s", std::to_string(i)), i % 3 != 0) << i;
  EXPECT_FALSE(ObjectExists("s", std::to_string(kCount)));
}

// The protocol info of each element of the handle's contact info.
std::vector<std::string> Contacts(const Ref& object) {
  const std::string handle = object.Handle();
  std::vector<std::string> contacts;
  for (size_t at = handle.find('@'); at != std::string::npos; at = handle.find('@', at + 1)) {
    // Works back from the '@' to the ';' before it. In "wex:s/i;plain;sunrpc@..." the '@' is at 20
    // and the start at 14, which gives "sunrpc".
    const size_t start = handle.rfind(';', at) + 1;
    contacts.push_back(handle.substr(start, at - start));
  }
  return contacts;
}

TEST_F(Servers, HandlesFollowThePortsAndEarlierOnesStayReadable) {
  Server server("s");
  const Ref object = server.Export(plain_, "i");
  // Kept as a bare pointer to the end of the test, where its text must be unchanged after many
  // newer handles.
  const char* earliest = wex_SBHOfObject(object.Enter());
  wex_ExitServer(server.get(), plain_);

  wex_Port* a = server.Listen({.pinfo = "sunrpc"});
  wex_Port* b = server.Listen({.pinfo = "bsunrpc"});
  wex_Port* c = server.Listen({.pinfo = "csunrpc"});
  // The in-memory port adds nothing to the handle, even as the default.
  wex_SetServerDefaultPort(server.get(), server.Listen({.layers = {"inmem"}}));
  EXPECT_THAT(Contacts(object), ElementsAre("sunrpc", "bsunrpc", "csunrpc"));
  wex_SetServerDefaultPort(server.get(), c);
  // The default port moves to the front and the others keep their order.
  EXPECT_THAT(Contacts(object), ElementsAre("csunrpc", "sunrpc", "bsunrpc"));
  wex_ClosePort(c);
  // A closed port's info stays in the handle; it only gives up the first place to a port still
  // open.
  EXPECT_THAT(Contacts(object), ElementsAre("sunrpc", "csunrpc", "bsunrpc"));
  wex_ClosePort(b);
  wex_ClosePort(a);
  server.Listen({.pinfo = "bcsunrpc"});
  EXPECT_THAT(Contacts(object), ElementsAre("bcsunrpc", "sunrpc", "csunrpc", "bsunrpc"));
  EXPECT_STREQ(earliest, "wex:s/i;plain;");
}

TEST_F(Servers, AHandleThatComesBackIsNotKeptTwice) {
  Server server("s");
  const Ref object = server.Export(plain_, "i");
  wex_Port* a = server.Listen({.pinfo = "sunrpc"});
  wex_Port* b = server.Listen({.pinfo = "bsunrpc"});
  // Returns the address, because equal text alone would not show that the stored handle was used
  // again.
  const auto handle_through = [&](wex_Port* port) -> const void* {
    wex_SetServerDefaultPort(server.get(), port);
    const Entered entered(object.get());
    return wex_SBHOfObject(object.get());
  };
  const void* first = handle_through(a);
  EXPECT_NE(handle_through(b), first);
  EXPECT_EQ(handle_through(a), first);
}

TEST_F(Servers, ASingletonsHandleNamesOnlyAPortOfItsProtocol) {
  Server server("s");
  const Ref object =
      server.Export(Define({.name = "T.Lone", .id = "lone", .singleton = "sunrpc_2_7_1"}), "i");
  server.Listen({.pinfo = "csunrpc"});
  // With no port of its protocol the handle is empty, and it is so again once that port closes,
  // unlike an ordinary object's, which keeps old contacts.
  EXPECT_EQ(object.Handle(), "");
  wex_Port* port = server.Listen({.pinfo = "sunrpc_2_7_1"});
  EXPECT_THAT(Contacts(object), ElementsAre("sunrpc_2_7_1"));
  wex_ClosePort(port);
  EXPECT_EQ(object.Handle(), "");
}

TEST(Contact, ThatHasFailedIsReplacedByANewerOne) {
  Child child = EchoProcess(Threading::kSingle);
  const std::string current = child.Greeting();
  const std::string stale = WithContact(current, kNowhere);
  StartRuntime(Threading::kSingle);
  const auto consider = [](const std::string& sbh) { return wex_ConsiderSBH(sbh.c_str(), Must()); };

  EXPECT_EQ(consider(current), wex_consider_no_server);
  const Ref echo = Ref::Of(stale, EchoType());
  // The new contact is not taken up yet, as the stale one has not been tried and so has not
  // failed.
  EXPECT_EQ(consider(current), wex_consider_no_problem);
  EXPECT_FALSE(Pings(echo));
  // The contact that failed is offered again, which brings nothing new.
  EXPECT_EQ(consider(stale), wex_consider_no_news);
  wex_Error err;
  // Contact info that cannot be parsed is an error and leaves the server ready for the good handle
  // below.
  EXPECT_EQ(wex_ConsiderSBH(WithContact(current, "sunrpc@pigeon").c_str(), &err), wex_consider_error);
  EXPECT_THAT(err, Raised(wex_ET_inv_objref, 7));

  EXPECT_EQ(consider(current), wex_consider_changed);
  // The order matters: now that the current contact is in use and has not failed, the stale one
  // does not displace it.
  EXPECT_EQ(consider(stale), wex_consider_no_problem);
  EXPECT_EQ(echo.Handle(), current);
  EXPECT_TRUE(Returned(Call(echo, "Nothing")));
}

}  // namespace
}  // namespace wex::test
