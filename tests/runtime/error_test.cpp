/*
 * Pins how error records behave: the number of a type leads to its details, a raise fills the
 * record, a copy takes nested payloads along, and a merge keeps the earlier error. The last test
 * turns records into exception numbers and minor codes. Records are raised on the stack and then
 * matched by type and minor code.
 */
#include "runtime/error.h"

#include "runtime/memory.h"
#include "runtime/text.h"
#include "support/errors.h"

namespace wex::test {
namespace {

using testing::ExitedWithCode;

TEST(ErrorTypes, NumbersNamesAndDescriptionsAgree) {
  EXPECT_EQ(wex_GetErrorTypeDetails(static_cast<wex_ErrorType>(9)), &wex_ETS_marshal);
  EXPECT_EQ(wex_GetErrorTypeDetails(static_cast<wex_ErrorType>(27)), &wex_ETS_barrier);
  EXPECT_EQ(wex_GetErrorTypeDetails(static_cast<wex_ErrorType>(39)), &wex_ETS_CantCondition);
  EXPECT_STREQ(wex_ETS_GcRegFailed.name, "GcRegFailed");
  EXPECT_STREQ(wex_ETS_data_conversion.description, "(a standard CORBA system exception)");
  EXPECT_EXIT(wex_GetErrorTypeDetails(static_cast<wex_ErrorType>(40)), ExitedWithCode(kAssertionExit),
              "uninitialized wex_Error");
}

TEST(Raise, TellsTheHookBeforeItFillsTheRecord) {
  // Static, so that the hook, which captures nothing, can read the record while the raise is still
  // under way.
  static wex_Error err = wex_success_err;
  static int heard_line = 0;
  wex_SetRaiseDebugHook([](wex_ErrorType type, const char* /*file*/, int line) {
    EXPECT_EQ(type, kBadParam);
    EXPECT_THAT(err, Succeeded());
    heard_line = line;
  });
  Raise(&err, kBadParam, 22);
  wex_SetRaiseDebugHook(nullptr);

  EXPECT_EQ(wex_ErrorLine(&err), heard_line);
  EXPECT_STREQ(wex_ErrorFile(&err), "tests/runtime/error_test.cpp");
  EXPECT_EQ(wex_ErrpQua_bad_param(&err)->minor, 22U);
  // Asking for the payload of a type other than the raised one yields null, not a reinterpreted
  // record.
  EXPECT_EQ(wex_ErrpQua_marshal(&err), nullptr);
  EXPECT_EXIT(Raise(nullptr, kMarshal), ExitedWithCode(kAssertionExit), "clue: err is null");
}

// The leak checker is the judge of what is freed.
TEST(ErrorRecord, NestedPayloadsMoveWithACopyAndAreFreedOnce) {
  wex_Error inner;
  Raise(&inner, kRelocate);
  inner.u.relocate.pinfo = _wex_Strdup("iiop");
  inner.u.relocate.tinfo = static_cast<wex_TransportInfo>(wex_malloc(sizeof(char*)));

  wex_Error outer;
  Raise(&outer, wex_ET_GcRegFailed);
  // The copy takes over both heap blocks of inner, which is why inner is not freed here. Freeing
  // outer has to release the nested record but leave the constant text alone.
  outer.u.gc_reg_failed = {"a constant", wex_ErrDup(&inner)};
  EXPECT_STREQ(outer.u.gc_reg_failed.nested->u.relocate.pinfo, "iiop");
  wex_FreeErrp(&outer);
  EXPECT_THAT(outer, Raised(wex_ET_GcRegFailed));
}

TEST(ErrorRecord, TheFirstErrorWins) {
  wex_Error err = wex_success_err;
  for (const wex_ErrorType type : {kMarshal, kInternal}) {
    LocalError step;
    Raise(&step, type, 5);
    // The first pass stores marshal with minor 5; the second finds err already failed, so internal
    // is dropped.
    step.MergeInto(&err);
  }
  EXPECT_THAT(err, Raised(kMarshal, 5));
}

TEST(CorbaMapping, GivesEachTypeItsExceptionAndMinorCode) {
  // A major of -1 stands for types with no system exception. Some minors pass through and others
  // are replaced: kInternal keeps 3 but turns 38 into 320541007, and kBadLocks raised with 0 gives
  // 8.
  const struct {
    wex_ErrorType type;
    uint32_t raised;
    int32_t major;
    uint32_t minor;
  } cases[] = {
      {kBadParam, 22, 1, 22},
      {kTransient, 4, 17, 4},
      {kNoPermission, 9, 6, 0},
      {wex_ET_data_conversion, 9, 24, 0},
      {kInternal, 3, 7, 3},
      {kInternal, 38, 7, 320541007},
      {kBarrier, 0, 26, 0},
      {kBadLocks, 0, 7, 8},
      {kBrokenLocks, 0, 7, 9},
      {kInterrupted, 0, 14, 65536},
      {kGssSecurity, 2, 6, 2},
      {wex_ET_success, 0, -1, 0},
      {wex_ET_codeset_incompatible, 9, -1, 0},
      {kRelocate, 1, -1, 0},
  };
  for (const auto& c : cases) {
    wex_Error err;
    Raise(&err, c.type, c.raised, {"abc", 7});
    int32_t major = 0;
    EXPECT_EQ(wex_CORBAizeSystemErr(&err, &major), c.minor) << err;
    EXPECT_EQ(major, c.major) << err;
  }
}

}  // namespace
}  // namespace wex::test
