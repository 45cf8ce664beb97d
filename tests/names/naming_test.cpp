// The operations of contexts and iterators, as a client sees them.
#include <gmock/gmock.h>

#include "names/program.h"

namespace wex::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// Each test gets a service process of its own on a new file, and one connection to it. The client
// is declared after the server because it needs the server's root; it also goes first, so its
// connection is closed by the time the server's destructor stops the process and expects exit
// status 0.
class Naming : public testing::Test {
 protected:
  // Asking for 0 bindings leaves them all to the iterator. The root must hold at least one
  // binding, or the reference that comes back is nil. Bindings are read before the object because
  // the reader moves through the reply in order.
  ObjectRef IteratorOverRoot() {
    Answer listed = client.Call("list", Count(0));
    EXPECT_THAT(listed.results.Bindings(), IsEmpty());
    return listed.results.Object();
  }

  RunningNameServer server;
  Client client{server.root()};
};

TEST_F(Naming, BindsResolvesAndUnbindsThroughContexts) {
  const ObjectRef inner = client.NewContext();
  client.BindNewContext("a");
  ASSERT_EQ(client.Try("bind_context", "a/b", inner), "ok");
  ASSERT_EQ(client.Try("bind", "a/b/c.x", Thing("1")), "ok");
  EXPECT_EQ(client.Resolve("a/b"), inner);
  EXPECT_EQ(client.Resolve("a.y/b/c.y"), Thing("1")) << "the kind takes no part";

  EXPECT_EQ(client.Try("rebind", "a/b/c.z", Thing("2")), "ok");
  // Binds the root below itself, which makes a cycle: a/b/d/a/b/c goes from the root to the inner
  // context, back to the root by d, and down again to c.
  EXPECT_EQ(client.Try("rebind_context", "a/b/d", server.root()), "ok");
  EXPECT_EQ(client.Resolve("a/b/d/a/b/c"), Thing("2"));
  // The rebind replaced the kind along with the object, so c.x is now listed as c.z and there is
  // no second entry.
  EXPECT_THAT(client.Call(inner, "list", Count(9)).results.Bindings(), UnorderedElementsAre("c.z", "d/"));

  EXPECT_EQ(client.Try("unbind", "a/b/c"), "ok");
  EXPECT_EQ(client.Try("resolve", "a/b/c"), "NotFound missing_node c");
}

TEST_F(Naming, ARefusedOperationChangesNothing) {
  client.BindNewContext("dir");
  client.Try("bind", "thing.x", Thing("1"));
  // Made with bind and not bind_context, so although it refers to a context, no name may lead
  // through it: plain/thing gives not_context.
  client.Try("bind", "plain", server.root());
  // Taken after the set-up and before the first refused call, so that the comparison at the end
  // covers every case. The iterator made while the table is built must leave the file alone too.
  const std::string saved = ReadFile(server.file());
  const ObjectRef other = Thing("2");
  const struct {
    const char* operation;
    Arguments arguments;
    const char* outcome;
  } cases[] = {
      {"bind", NameAnd("thing.y", other), "AlreadyBound"},
      {"bind_context", NameAnd("dir", other), "AlreadyBound"},
      {"bind_new_context", NameOnly("dir"), "AlreadyBound"},
      {"bind", NameAnd("", other), "InvalidName"},
      {"rebind", NameAnd("dir/.kind", other), "InvalidName"},
      {"resolve", NameOnly(""), "InvalidName"},
      {"unbind", NameOnly(""), "InvalidName"},
      {"resolve", NameOnly(".kind"), "NotFound missing_node .kind"},
      {"rebind", NameAnd("dir/no.k/x", other), "NotFound missing_node no.k/x"},
      {"bind_new_context", NameOnly("no/x"), "NotFound missing_node no/x"},
      {"unbind", NameOnly("dir/no"), "NotFound missing_node no"},
      {"unbind", NameOnly("thing/x"), "NotFound not_context thing/x"},
      {"resolve", NameOnly("plain/thing"), "NotFound not_context plain/thing"},
      {"rebind", NameAnd("thing", ObjectRef()), "UNKNOWN"},
      {"rebind", NameAnd("thing", IteratorOverRoot()), "UNKNOWN"},
      {"destroy", {}, "NotEmpty"},
      {"next_one", {}, "BAD_OPERATION"},
  };
  // A NotFound carries the name from the part that failed onwards: for dir/no.k/x, dir was found
  // and no.k/x is left.
  for (const auto& [operation, arguments, outcome] : cases) {
    EXPECT_EQ(client.Call(operation, arguments).outcome, outcome) << operation;
  }
  EXPECT_EQ(client.Resolve("thing"), Thing("1"));
  EXPECT_EQ(ReadFile(server.file()), saved);
  // The client sees a bare UNKNOWN for both, so the cause is told on standard error alone. The two
  // lines must come together and in the order of the cases.
  EXPECT_THAT(server.errors(),
              HasSubstr("CosNaming:  attempt to bind the NIL object -- raising IMP_LIMIT\n"
                        "CosNaming:  attempt to bind local binding iterator -- raising IMP_LIMIT\n"));
}

TEST_F(Naming, AnIteratorGoesOnWhereTheListEndedAndIgnoresLaterChanges) {
  Answer empty = client.Call("list", Count(0));
  EXPECT_THAT(empty.results.Bindings(), IsEmpty());
  EXPECT_EQ(empty.results.Object(), ObjectRef());

  for (const char* name : {"a", "b.k", "c", "d", "e"}) client.Try("bind", name, Thing(name));
  // The test assumes no particular order of listing. It takes the one seen here as its measure for
  // all the steps below.
  const Words all = client.List();
  ASSERT_THAT(all, UnorderedElementsAre("a", "b.k", "c", "d", "e"));
  Answer listed = client.Call("list", Count(2));
  EXPECT_THAT(listed.results.Bindings(), ElementsAre(all[0], all[1]));
  const ObjectRef iterator = listed.results.Object();
  // Removed after the iterator was made, yet still expected from it below: the iterator holds
  // all[2] to all[4] as they were when list was called.
  client.Try("unbind", all[3]);

  CdrReader one = client.Call(iterator, "next_one").results;
  EXPECT_TRUE(one.Boolean());
  EXPECT_EQ(one.Binding(), all[2]);
  // A count far beyond what is left is no error; it gives the two remaining bindings.
  CdrReader rest = client.Call(iterator, "next_n", Count(UINT32_MAX)).results;
  EXPECT_TRUE(rest.Boolean());
  EXPECT_THAT(rest.Bindings(), ElementsAre(all[3], all[4]));

  rest = client.Call(iterator, "next_n", Count(1)).results;
  EXPECT_FALSE(rest.Boolean());
  EXPECT_THAT(rest.Bindings(), IsEmpty());
  // Past the end, the reply still has to carry a binding after its false, and it is the last one
  // given out.
  one = client.Call(iterator, "next_one").results;
  EXPECT_FALSE(one.Boolean());
  EXPECT_EQ(one.Binding(), all[4]);

  EXPECT_EQ(client.Call(iterator, "destroy").outcome, "ok");
  EXPECT_EQ(client.Call(iterator, "next_one").outcome, "BAD_PARAM");
}

TEST_F(Naming, OfTooManyIteratorsTheOneUnusedForLongestIsDestroyed) {
  client.Try("bind", "a", Thing("a"));
  const ObjectRef in_use = IteratorOverRoot();
  const ObjectRef forgotten = IteratorOverRoot();
  // Without the call at 1000, in_use would go first, being the older. With it, 3199 iterators are
  // made after its last use and 4200 after that of forgotten, so the test holds for a limit
  // between about 3200 and 4200.
  for (int i = 0; i < 4200; ++i) {
    IteratorOverRoot();
    if (i == 1000) client.Call(in_use, "next_one");
  }
  EXPECT_EQ(client.Call(forgotten, "next_one").outcome, "BAD_PARAM");
  // By now in_use has given its one binding and has no more, which is a result of false and not an
  // exception.
  EXPECT_EQ(client.Call(in_use, "next_one").outcome, "ok");
}

TEST_F(Naming, ADestroyedContextHasNoTableAndGoesWithItsLastBinding) {
  const ObjectRef doomed = client.BindNewContext("gone");
  ASSERT_EQ(client.Call(doomed, "destroy").outcome, "ok");
  // Destroying a context does not touch the binding that leads to it. A name that goes through it
  // gives InvalidName, while a call made on it directly gives UNKNOWN.
  EXPECT_EQ(client.Resolve("gone"), doomed);
  EXPECT_EQ(client.Try("resolve", "gone/x"), "InvalidName");
  EXPECT_EQ(client.Try("bind", "gone/x", Thing("x")), "InvalidName");
  EXPECT_EQ(client.Call(doomed, "list", Count(1)).outcome, "UNKNOWN");
  EXPECT_EQ(client.Call(doomed, "destroy").outcome, "UNKNOWN");
  EXPECT_THAT(ReadFile(server.file()), testing::ContainsRegex("\n   4 gone 0  C [0-9]+ wex:[^\n]*\n$"));

  // With the last binding gone the context is forgotten altogether: its reference is now
  // BAD_PARAM, both as the target of a call and as something to bind.
  ASSERT_EQ(client.Try("unbind", "gone"), "ok");
  EXPECT_EQ(client.Call(doomed, "resolve", NameOnly("x")).outcome, "BAD_PARAM");
  EXPECT_EQ(client.Try("bind_context", "again", doomed), "BAD_PARAM");
}

TEST_F(Naming, AContextDestroyedInAnEarlierRunStaysGone) {
  const ObjectRef doomed = client.NewContext();
  ASSERT_EQ(client.Call(doomed, "destroy").outcome, "ok");
  const ObjectRef kept = client.BindNewContext("kept");
  server.Restart();
  Client again(server.root());
  // Made before the old reference is tried. If the new run gave out the destroyed context's key
  // again, the bind on doomed would succeed and x would turn up in made.
  const ObjectRef made = again.BindNewContext("made");
  EXPECT_EQ(again.Resolve("kept"), kept);
  EXPECT_EQ(again.Call(doomed, "bind", NameAnd("x", Thing("x"))).outcome, "BAD_PARAM");
  EXPECT_THAT(again.Call(made, "list", Count(9)).results.Bindings(), IsEmpty());
  EXPECT_EQ(again.Call(made, "list", Count(9)).outcome, "ok");
}

TEST_F(Naming, FollowsAVeryLongNameRoundACycle) {
  client.Try("bind_context", "a", server.root());
  std::string way;
  // Each "a/" leads back to the root, so the name has 100,000 steps and ends in the root itself. A
  // walk that called itself for each step would go just as deep.
  for (int i = 0; i < 100'000; ++i) way += "a/";
  EXPECT_EQ(client.Try("bind", way + "end", Thing("end")), "ok");
  EXPECT_EQ(client.Resolve(way + "end"), Thing("end"));
  EXPECT_EQ(client.Try("unbind", way + "end"), "ok");
}

TEST_F(Naming, KeepsAnyReferenceAsItCameAndNeverCallsIt) {
  const RawSocket never_called = RawSocket::Listen();
  const uint16_t port = never_called.port();
  const ObjectRef references[] = {
      ObjectRef::At(port, std::string("\0\xff\n key", 7), "IDL:Nobody/Knows:7.3"),
      ObjectRef::At(port, "NameService"),  // the root's key, at another address
      ObjectRef::At(port, NativeKey("IDL:Other:1.0", "other server", "1"), "IDL:Other:1.0"),
      {"",
       {IiopProfile("no_such_host.invalid", 9, "k", 1), IiopProfile("127.0.0.1", port, "k"), {77, "odd"}}},
      {"IDL:NoIiop:1.0", {{0x41545400, ""}}},
  };
  // Taken by value, so each check has a fresh connection. References are compared as IOR text, so
  // the type id and every profile, even one with an unknown tag, must come back unchanged.
  const auto check = [&](Client checker) {
    for (size_t i = 0; i < std::size(references); ++i) {
      EXPECT_EQ(checker.Resolve("o" + std::to_string(i)), references[i]);
      EXPECT_EQ(checker.Resolve("c" + std::to_string(i)), references[i]);
    }
  };
  // Each is bound both as an object and as a context, since a service might be tempted to contact
  // the second kind.
  for (size_t i = 0; i < std::size(references); ++i) {
    client.Try("bind", "o" + std::to_string(i), references[i]);
    client.Try("bind_context", "c" + std::to_string(i), references[i]);
  }
  check(Client(server.root()));
  server.Restart();
  check(Client(server.root()));
  // A connection attempt at any time, in either run, would still be waiting here, because the test
  // does not accept any.
  EXPECT_FALSE(IsReadable(never_called));
}

TEST_F(Naming, KnowsItsOwnContextsInReferencesThatOthersWrote) {
  const uint16_t port = server.root().port();
  const ObjectRef inner = client.NewContext();
  // The address and the key together decide: the root's key at this server's own port is the root,
  // even with an empty type id. Resolving gives the server's own reference and not the one that
  // was bound.
  client.Try("bind_context", "root", ObjectRef::At(port, "NameService", ""));
  client.Try("bind_context", "inner", ObjectRef::At(port, inner.key()));
  EXPECT_EQ(client.Resolve("root"), server.root());
  EXPECT_EQ(client.Resolve("inner"), inner);
}

}  // namespace
}  // namespace wex::test
