/*
 * Tests the allocator, the string functions that return new blocks, and ByteBuffer, mostly at
 * their limits: requests that cannot be met, sizes that would wrap, null and empty arguments. A
 * failed request must report its error and leave the old contents as they were. One test counts
 * page faults to show that a freed long block is used again.
 */
#include "runtime/memory.h"

#include <malloc.h>
#include <sys/resource.h>

#include <cstring>

#include "runtime/byte_buffer.h"
#include "runtime/captured_output.h"
#include "runtime/text.h"
#include "runtime/trace.h"
#include "support/errors.h"
#include "support/must.h"

namespace wex::test {
namespace {

using testing::ElementsAre;

// More than any system can supply, so a request for it fails without using up memory.
constexpr size_t kTooMuch = SIZE_MAX / 2;

TEST(Allocation, RunsTheFreersNewestFirstAndThenFails) {
  // Static, because the freers are plain functions and can capture nothing.
  static std::string order;
  ASSERT_TRUE(wex_AddFreer([](size_t) { order += 'A'; }));
  ASSERT_TRUE(wex_AddFreer([](size_t) { order += 'B'; }));
  OwnedString block(_wex_Strdup("kept"));
  wex_Error err;
  // The test keeps ownership, since a failed reallocation leaves the old block valid. The size
  // does not fit the 32 bits of the error's detail, which is capped at UINT32_MAX.
  EXPECT_EQ(wex_full_ReallocE(block.get(), kTooMuch, &err, "some.c", 12), nullptr);
  EXPECT_THAT(err, Raised(kNoMemory, UINT32_MAX));
  EXPECT_EQ(err.line, 12);
  EXPECT_STREQ(block.get(), "kept");
  EXPECT_EQ(order, "BA");

  // This call succeeds and consumes the old block, so ownership is given up first. The freers do
  // not run again.
  Free(wex_full_ReallocE(block.release(), 0, &err, "some.c", 13));
  EXPECT_THAT(err, Succeeded());
  EXPECT_EQ(order, "BA");
}

TEST(Allocation, RefusesACountWhoseSizeWouldWrap) {
  wex_Error err;
  // Eight bytes times 2^61 + 1 is 2^64 + 8, which would wrap to a harmless-looking 8.
  EXPECT_FALSE(Allocate<uint64_t>((uint64_t{1} << 61) + 1, &err));
  EXPECT_THAT(err, Raised(kNoMemory));
  // Four times this count is 17179869180, which fits 64 bits but not 32, and is refused as well.
  EXPECT_FALSE(Allocate<uint32_t>(UINT32_MAX, &err));
  EXPECT_TRUE(Allocate<uint8_t>(0, &err));
}

TEST(Allocation, IsTraced) {
  CapturedOutput output;
  wex_SetDebugLevel(kTraceMalloc);
  // Drops what was captured so far, so that the match covers just the two lines of the next call.
  output.Take();
  wex_full_free(wex_full_malloc(26, "some.c", 12), "some.c", 13);
  EXPECT_THAT(output.Take(), testing::MatchesRegex("wex_malloc\\(26=0x1a\\)@some.c:12 => 0x[0-9a-f]+\n"
                                                   "wex_free\\(0x[0-9a-f]+\\)@some.c:13\n"));
}

// A fresh block that long is mapped anew, and each of its pages faults when it is first written.
TEST(Allocation, TheLastLongBlockAtAPageThatWasFreedServesAgain) {
  constexpr size_t kSize = size_t{1} << 20;
  const auto faults = [] {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
  };
  const auto written = [](size_t size) {
    OwnedBytes block;
    EXPECT_TRUE(ReallocateAtPage(block, 0, size, Must()));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % kPageSize, 0u);
    std::memset(block.get(), 1, size);
    return block;
  };
  written(kSize).reset();
  const long before = faults();
  written(kSize).reset();
  // With pages of 4096 bytes the block has 256, and a new mapping would fault about once for each;
  // fewer than 32 faults means the freed block was used again.
  EXPECT_LT(faults() - before, static_cast<long>(kSize / kPageSize / 8));

  // A spare that is too short does not stand in for a longer block.
  const OwnedBytes longer = written(2 * kSize);
  EXPECT_GE(malloc_usable_size(longer.get()), 2 * kSize);
}

TEST(Strings, AreCopiedWithPaddingAndJoinedAroundGaps) {
  wex_Error err;
  EXPECT_EQ(wex_StrdupE(nullptr, &err), nullptr);
  EXPECT_THAT(err, Succeeded());
  // Reading 8 bytes of a 4-letter copy relies on the padding: the 5 bytes with the terminator are
  // filled up with zeros to 8.
  EXPECT_EQ(std::string(OwnedString(wex_StrdupE("abcd", &err)).get(), 8), std::string("abcd\0\0\0\0", 8));
  // A null argument is skipped and does not end the list.
  EXPECT_STREQ(OwnedString(wex_Strcat5E("a", nullptr, "bc", "", "d", &err)).get(), "abcd");
  EXPECT_STREQ(OwnedString(wex_Strcat3E(nullptr, nullptr, nullptr, &err)).get(), "");
}

TEST(ByteBuffer, KeepsItsBytesThroughGrowthFailureAndMoves) {
  wex_Error err;
  ByteBuffer buffer;
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(buffer.Append(std::to_string(i), &err));
    expected += std::to_string(i);
  }
  EXPECT_FALSE(buffer.Reserve(UINT64_MAX, &err));
  EXPECT_THAT(err, Raised(kNoMemory));

  // Moved only after the failed growth, so that one comparison shows the bytes survived both.
  ByteBuffer moved = std::move(buffer);
  EXPECT_EQ(moved.text(), expected);
  EXPECT_TRUE(moved.Release());
  EXPECT_EQ(moved.capacity(), 0U);
}

}  // namespace
}  // namespace wex::test
