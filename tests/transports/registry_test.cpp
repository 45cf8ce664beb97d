// Transport infos, and the registry that turns them into creators.
#include "transports/harness.h"

namespace wex::test {
namespace {

// Nothing here sets this back to zero, so a test that expects 0 must start in a process where no
// counting creator has been closed.
int closes = 0;

wex_TransportCreator* CountingCreator(wex_TransportInfo /*tinfo*/, wex_Error* /*err*/) {
  // One static object serves each call, so the pointer outlives the function, and the assignment
  // below puts the fields it does not name back to their initial values.
  static wex_TransportCreator creator;
  creator = {.tcr_close = [](wex_TransportCreator*) { ++closes; }};
  return &creator;
}

// Returns null and leaves the error untouched; the registry is expected to raise minor 7 on its
// own.
wex_TransportCreator* SilentCreator(wex_TransportInfo /*tinfo*/, wex_Error* /*err*/) { return nullptr; }

TEST(TransportInfo, CopiesComparesAndPrints) {
  const OwnedTinfo copy = _wex_CopyTransportInfo(wex_DefaultTransportInfo(), Must());
  const OwnedTinfo longer = _wex_PrefixTransportInfo("gss_1", copy.get(), Must());
  const OwnedTinfo top = _wex_PrefixTransportInfo("sunrpcrm", nullptr, Must());
  EXPECT_EQ(_wex_StringifyTransportInfo(longer.get()), "gss_1=sunrpcrm=tcp_0_0");
  EXPECT_EQ(BracketedTransportInfo(longer.get()), "<gss_1><sunrpcrm><tcp_0_0>");
  EXPECT_TRUE(_wex_CompareTransportInfo(longer.get() + 1, wex_DefaultTransportInfo()));
  // One info is the head of the other, {sunrpcrm, tcp_0_0} against {sunrpcrm}. Both orders are
  // tried because either side can run out first.
  EXPECT_FALSE(_wex_CompareTransportInfo(copy.get(), top.get()));
  EXPECT_FALSE(_wex_CompareTransportInfo(top.get(), copy.get()));
  EXPECT_TRUE(_wex_IsLocalTransportInfo(_wex_PrefixTransportInfo("inmem", nullptr, Must()).get()));
  EXPECT_FALSE(_wex_IsLocalTransportInfo(_wex_PrefixTransportInfo("inmem", top.get(), Must()).get()));
}

TEST(TransportRegistry, RefusesInfosThatNameNothingUsable) {
  ASSERT_THAT(wex_RegisterTransport("silent", SilentCreator, false), Succeeded());
  // 32 layers and the TCP one make 33, refused with minor 7. The last case drops the first layer,
  // and the 32 that remain get as far as minor 8.
  Layers too_deep(32, "sunrpcrm");
  too_deep.push_back("tcp_127.0.0.1_1");
  const std::pair<Layers, int> cases[] = {
      {{}, 7},
      {{"tcpx_127.0.0.1_1"}, 7},
      {{"udp_127.0.0.1_1"}, 7},
      {{"silent"}, 7},
      {{"sunrpcrm", "udp"}, 7},
      {too_deep, 7},
      {{"TCP_127.0.0.1_1"}, 8},  // the kind is found, and does not know the spelling
      {{"tcp_127.0.0.1"}, 8},
      {{"tcp__1"}, 8},
      {{"sunrpcrm"}, 8},
      {{"sunrpcrm", "inmem"}, 8},
      {Layers(too_deep.begin() + 1, too_deep.end()), 8},
  };
  for (const auto& [layers, minor] : cases) {
    wex_Error err;
    EXPECT_FALSE(Creator(layers, &err));
    EXPECT_THAT(err, Raised(wex_ET_inv_objref, minor)) << testing::PrintToString(layers);
  }
}

TEST(TransportRegistry, ReplacesOnlyWhenAskedAndFillsUp) {
  ASSERT_THAT(wex_RegisterTransport("mine", SilentCreator, false), Succeeded());
  wex_Error err = wex_RegisterTransport("mine", CountingCreator, false);
  ASSERT_THAT(err, Raised(wex_ET_TransportAlreadyRegistered));
  EXPECT_EQ(err.u.transport.registered, SilentCreator);
  EXPECT_EQ(err.u.transport.offered, CountingCreator);

  // Each round overwrites err, so only the outcome for "f" is looked at.
  for (const char* name : {"a", "b", "c", "d", "e", "f"})
    err = wex_RegisterTransport(name, SilentCreator, false);
  ASSERT_THAT(err, Raised(wex_ET_MaxCountExceeded));
  EXPECT_EQ(err.u.max_count, 10u);

  // Replacing needs no new entry, so it succeeds in a full registry.
  ASSERT_THAT(wex_RegisterTransport("mine", CountingCreator, true), Succeeded());
  // The part before the underscore is matched without regard to case. SilentCreator would give
  // null, so a creator here shows that the replacement took effect.
  EXPECT_TRUE(Creator({"MINE_1"}, &err));
}

TEST(TransportRegistry, CreatorInUseOutlivesItsOwner) {
  ASSERT_THAT(wex_RegisterTransport("counting", CountingCreator, false), Succeeded());
  OwnedCreator owner = Creator({"counting"}, Must());
  wex_TransportCreator* creator = owner.get();
  // The extra hold must be taken before the owner lets go; the close then waits until the hold is
  // dropped.
  _wex_DHoldsTCR(creator, 1);
  owner.reset();
  EXPECT_EQ(closes, 0);
  _wex_DHoldsTCR(creator, -1);
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace wex::test
