// What keeps an object alive, and what the languages hear of it.
#include "core/objects/probes.h"
#include "support/errors.h"

namespace wex::test {
namespace {

// Follows what keeps objects and their servers in being: a language's registration or a hold.
// Tests register, forget and hold objects through the exported calls, then look from outside
// whether object and server still exist. Noters are told when interest in an object begins or
// ends, and their answer decides whether their language keeps its own object. Changes are made
// with the object's server entered.
class Life : public testing::Test {
 protected:
  Life() {
    StartRuntime(Threading::kSingle);
    plain_ = Define({.name = "T.Plain", .id = "plain"});
  }

  wex_Class* plain_;
};

void Forget(wex_Object* object, wex_LanguageIndex language) {
  // The guard remembers the server, not the object, so it can still leave if clearing the
  // registration destroys the object.
  const Entered entered(object);
  wex_SetLSO(object, wex_rootClass, nullptr, language);
}

TEST_F(Life, ASurrogateAndItsServerLastWhileALanguageOrAHoldKeepsThem) {
  wex_Object* object = wex_ObjectOfSBH(HandleOf("s", "i", "plain").c_str(), plain_, Must());
  wex_RegisterLanguageSpecificObject(object, this, ClientLanguage());
  wex_RegisterLanguageSpecificObject(object, this, ServerLanguage());
  wex_DHolds(object, 1);
  // Leaves the server that making the object from its handle had entered; from here the two
  // registrations and the hold keep it.
  wex_ExitServer(wex_ServerOfObject(object), plain_);

  for (wex_LanguageIndex language : {ClientLanguage(), ServerLanguage()}) {
    Forget(object, language);
    EXPECT_TRUE(ObjectExists("s", "i"));
  }
  {
    const Entered entered(object);
    EXPECT_THAT(wex_DeltaHolds(object, -1), Succeeded());
  }
  // The server goes when the guard above leaves it, with no language and no hold remaining.
  EXPECT_FALSE(ServerExists("s"));
}

TEST_F(Life, NotersHearEachChangeOfInterestAndMayGiveUpTheirOwnObject) {
  // Static, because a lambda that captures nothing is needed to convert to a function pointer.
  static std::string heard;
  const wex_Noter listen = [](wex_Object*, wex_Boolean interested) -> wex_Boolean {
    heard += interested ? '+' : '-';
    return true;
  };
  wex_SetNoter(listen, ServerLanguage());
  // Answers false when interest ends, which gives up the client language's object; the other noter
  // answers true and keeps its own.
  wex_SetNoter([](wex_Object*, wex_Boolean interested) { return interested; }, ClientLanguage());
  Server server("s");
  wex_EnterServer(server.get(), plain_);
  wex_Object* object = wex_FindOrCreateTrueObject("i", server.get(), plain_, this);
  wex_RegisterLanguageSpecificObject(object, this, ClientLanguage());

  // The holds go 1, 2, 1, 0. Only the first and last steps change whether there is interest, so
  // "+-" is heard and not "++--".
  for (int32_t delta : {1, 1, -1, -1}) EXPECT_THAT(wex_DeltaHolds(object, delta), Succeeded());
  EXPECT_EQ(heard, "+-");
  EXPECT_EQ(wex_GetLanguageSpecificObject(object, ServerLanguage()), this);
  EXPECT_EQ(wex_GetLanguageSpecificObject(object, ClientLanguage()), nullptr);
  wex_ExitServer(server.get(), plain_);
}

TEST_F(Life, ATrueObjectIsMadeOnceAndAnswersPingsWhileItsLanguageHasIt) {
  Server server("s");
  const Ref object = server.Export(plain_, "i");
  EXPECT_EQ(server.Export(plain_, "i"), object);
  // A handle already used by an object of one type cannot be exported again with another.
  EXPECT_FALSE(server.Export(Define({.name = "T.Other", .id = "other"}), "i"));
  EXPECT_TRUE(wex_InstanceTrueForLangP(object.get(), ServerLanguage()));
  EXPECT_FALSE(wex_InstanceTrueForLangP(object.get(), ClientLanguage()));

  EXPECT_TRUE(Pings(object));
  Forget(object.get(), ServerLanguage());
  EXPECT_FALSE(Pings(object));
}

TEST_F(Life, BrokenRulesAreFatal) {
  Server server("s");
  const Ref object = server.Export(plain_, "i");
  const wex_Noter noter = [](wex_Object*, wex_Boolean) -> wex_Boolean { return true; };
  wex_SetNoter(noter, ServerLanguage());

  // Each death test runs its statement in a child process, so entering the server inside one does
  // not leave it entered here.
  EXPECT_DEATH(wex_SetNoter(noter, ServerLanguage()), "SetNoter: already set");
  EXPECT_DEATH(wex_SetNoter(noter, WEX_MAX_LANGUAGES - 1), "SetNoter: unknown language specified");
  EXPECT_DEATH(wex_DHolds(object.Enter(), -2), "holds on object goes negative");
  EXPECT_DEATH(wex_SetLSO(object.Enter(), plain_, this, WEX_MAX_LANGUAGES), "unknown language passed");
  // Uses get() and not Enter(), so the call is made without the server's lock.
  EXPECT_DEATH(wex_GetLanguageSpecificObject(object.get(), ServerLanguage()), "unhandled error bad_locks");
}

}  // namespace
}  // namespace wex::test
