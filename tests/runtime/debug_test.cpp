/*
 * Checks how the debug mask is set, from numbers, names or the environment, and what the debug
 * output looks like. Most tests put a CapturedOutput in place of the kernel's handler, cause some
 * output and compare what Take returns. The mask and the handler belong to the whole process, so
 * tests set the mask back or discard the banner that a change of mask prints. The environment is
 * read at the first lock, so those tests need a process that has not taken one.
 */
#include <unistd.h>
#include <wex/object.h>
#include <wex/os_threads.h>
#include <wex/value_type.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "runtime/captured_output.h"
#include "runtime/lock.h"
#include "runtime/trace.h"
#include "support/errors.h"
#include "support/must.h"

namespace wex::test {
namespace {

using testing::ContainsRegex;
using testing::EndsWith;
using testing::HasSubstr;

// Rows do not build on each other: "-CALL" gives 0 after a row that gave 5. Names add bits, 0x400
// | 0x800 = 0xC00 for "CALL:TCP", and a minus takes them away. An unknown name leaves the others
// in force, but a number with letters behind it counts for nothing.
TEST(DebugMask, IsReadFromANumberOrAListOfNames) {
  std::string long_list;
  // 4000 characters stand before the last name, which must still add its bit: 0x800 | 0x2000 =
  // 0x2800.
  for (int i = 0; i < 1000; ++i) long_list += "TCP:";
  const std::pair<std::string, uint32_t> cases[] = {{"CALL:TCP", 0xC00},
                                                    {"0x400", 0x400},
                                                    {"1024", 0x400},
                                                    {"0b101", 5},
                                                    {"-CALL", 0},
                                                    {"", 0},
                                                    {"most:-Error", 0xDBFFFFF4},
                                                    {"call:bogus", 0x400},
                                                    {"12abc", 0},
                                                    {"0x80000000", 0x80000000},
                                                    {long_list + "GC", 0x2800}};
  CapturedOutput output;
  for (const auto& [text, mask] : cases) {
    wex_SetDebugLevelViaString(text.c_str());
    EXPECT_EQ(wex_SetDebugLevelViaString(nullptr), mask) << text;
  }
  // The count of 32 pins the length of the list, so a new flag has to be counted here too.
  EXPECT_THAT(output.Take(), ContainsRegex("Bad debug option \"12abc\" specified.  Valid flags are:   PACKET "
                                           "CONNECTION( [A-Z3]+){32} MOST ALL\n"));
}

TEST(DebugMask, AnnouncesItselfUnlessItStaysZero) {
  CapturedOutput output;
  EXPECT_EQ(wex_SetDebugLevel(0), 0U);
  EXPECT_EQ(output.Take(), "");
  wex_SetDebugLevel(kTraceError);
  const std::string banner = output.Take();
  // Holds where pointers have 64 bits.
  EXPECT_THAT(banner, HasSubstr("void *=8"));
  // The banner's version and the version string are those of the numbers, 2.0.
  const std::string version =
      std::to_string(wex_GetWEXMajorVersion()) + '.' + std::to_string(wex_GetWEXMinorVersion()) + '.';
  EXPECT_EQ(version, "2.0.");
  EXPECT_THAT(wex_GetWEXVersion(), testing::StartsWith(version));
  EXPECT_THAT(banner, testing::StartsWith("WEX version " + version));
  // The result is the mask that was in force before the call.
  EXPECT_EQ(wex_SetDebugLevel(0), kTraceError);
  EXPECT_THAT(output.Take(), EndsWith("setting debug mask from 0x8 to 0x0\n"));

  wex_Error err;
  Raise(&err, kMarshal, 0, {"some.c", 12});
  // The mask is 0 again, yet the raised error still prints its line.
  EXPECT_EQ(output.Take(), "**** WEX:  Error <marshal> raised in some.c, line 12\n");
}

TEST(DebugEnvironment, IsReadAtTheFirstLock) {
  // The process id keeps test processes that run at the same time from sharing a file.
  const std::string path = testing::TempDir() + "wex-debug-" + std::to_string(getpid());
  setenv("WEX_DEBUG", "lock", 1);
  setenv("WEX_DEBUG_FILE", path.c_str(), 1);
  { Lock lock(wex_cmu); }

  std::stringstream written;
  // The file is read while the process goes on, so the output must have reached it by now.
  written << std::ifstream(path).rdbuf();
  unlink(path.c_str());
  EXPECT_THAT(written.str(), ContainsRegex("wex_cvtomu = 0x"));
  EXPECT_THAT(written.str(), ContainsRegex("_wex_AcquireMutex:  0x[0-9a-f]+ \\(global  cmu\\)\n"));
}

TEST(DebugEnvironment, YieldsToAMaskThatWasSetBefore) {
  setenv("WEX_DEBUG", "ALL", 1);
  // Setting the mask to 0 counts as setting it, so the first lock must not replace it with the one
  // from the environment.
  wex_SetDebugLevel(0);
  { Lock lock(wex_cmu); }
  EXPECT_EQ(wex_DebugLevel, 0U);
}

TEST(DebugOutput, HasPrefixesOnceForEachMessage) {
  CapturedOutput output;
  wex_SetThreadPrinter([](void (*print)(const char*, ...)) { print("(%s) ", "me"); });
  wex_SetDebugLevel(kTraceThread | kTraceTiming);
  // Discards the banner, so that the pattern below can cover the whole output.
  output.Take();
  wex_DebugPrintfIntro("a");
  wex_DebugPrintfCont("b");
  wex_DebugPrintfFin("c");
  // Time and thread stand before the first piece; the other two follow bare.
  EXPECT_THAT(output.Take(), ContainsRegex("^[0-9]+:[0-9]+ \\(me\\) abc$"));

  wex_SendDebugOutputToFile("/no/such/folder");
  // The complaint still arrives here, so a file that cannot be opened leaves the handler in place.
  EXPECT_THAT(output.Take(), EndsWith("Can't open debugging output file \"/no/such/folder\".\n"));
}

TEST(DebugOutput, KeepsThePiecesOfAMessageTogether) {
  constexpr int kMessages = 2000;
  wex_Error err;
  // Threading has to be set up before a second thread enters the kernel.
  ASSERT_TRUE(wex_InitializeOSThreading(&err));
  CapturedOutput output;
  const auto print = [] {
    for (int i = 0; i < kMessages; ++i) {
      wex_DebugPrintfIntro("(");
      wex_DebugPrintfFin(")");
    }
  };
  std::thread other(print);
  print();
  other.join();
  const std::string text = output.Take();
  // Two threads print 2000 messages of 2 characters, 8000 in all. The handler appends to one
  // string without a lock of its own, so it relies on the kernel to let one message finish before
  // the next begins.
  EXPECT_EQ(text.size(), 4U * kMessages);
  EXPECT_EQ(text.find("(("), std::string::npos);
}

// The kernel's texts put "0x" before a %p, which prints one of its own here.
TEST(DebugOutput, MarksAPointerAsHexOnce) {
  CapturedOutput output;
  const int target = 0;
  const void* pointer = &target;
  char printed[32];
  std::snprintf(printed, sizeof printed, "%p", pointer);
  const std::string p = printed;
  ASSERT_THAT(p, testing::StartsWith("0x"));

  // An "0x" right before %p is dropped, also after a literal percent sign or a finished %02x. In
  // "%0x%p" the same characters belong to a conversion and must stay: 255 prints as ff.
  wex_DebugPrintf("at 0x%p, %p|%%0x%p|%0x%p|%02x0x%p.\n", pointer, pointer, pointer, 255U, pointer, 10U,
                  pointer);
  EXPECT_EQ(output.Take(), "at " + p + ", " + p + "|%" + p + "|ff" + p + "|0a" + p + ".\n");
  wex_DebugPrintfIntro("(0x%p", pointer);
  wex_DebugPrintfFin(" 0x%p)", pointer);
  EXPECT_EQ(output.Take(), "(" + p + " " + p + ")");

  wex_SetDebugLevel(kTraceType);
  {
    // The type table's mutex is held around the registration.
    Lock lock(wex_otmu);
    wex_RegisterSequenceType("Marked", "Test", nullptr, "id:MarkedSequence", wex_TypeID_wex_byte, 0, nullptr,
                             Must());
  }
  wex_SetDebugLevel(0);
  EXPECT_THAT(output.Take(), ContainsRegex("id=id:MarkedSequence, ptr=0x[0-9a-f]+\\.\n"));
}

TEST(PacketDump, LinesUpAShortLastLineAndStopsAtTheLimit) {
  setenv("WEX_MAX_DUMP", "21", 1);
  CapturedOutput output;
  // Of 23 bytes 21 are shown: a full row of 16 at offset 100 and 5 more at 116, padded so that the
  // text column lines up. Bytes that cannot be printed become dots there.
  _wex_debug_DumpPacket("0123456789abcdef\n\xff~ xyz", 23, 100, "test");
  EXPECT_THAT(output.Take(),
              EndsWith("length 23 bytes, dumping 21 bytes, print offset=100:\n"
                       "   100:  30 31 32 33  34 35 36 37  38 39 61 62  63 64 65 66   0123456789abcdef\n"
                       "   116:  0a ff 7e 20  78                                      ..~ x\n"));
}

}  // namespace
}  // namespace wex::test
