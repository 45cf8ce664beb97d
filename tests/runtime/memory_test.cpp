#include "runtime/memory.h"

#include "runtime/byte_buffer.h"
#include "runtime/captured_output.h"
#include "runtime/char_buffer.h"
#include "runtime/text.h"
#include "runtime/trace.h"
#include "runtime/vector.h"
#include "support/errors.h"

namespace wex::test {
namespace {

using testing::ElementsAre;

constexpr size_t kTooMuch = SIZE_MAX / 2;

TEST(Allocation, RunsTheFreersNewestFirstAndThenFails) {
  static std::string order;
  ASSERT_TRUE(wex_AddFreer([](size_t) { order += 'A'; }));
  ASSERT_TRUE(wex_AddFreer([](size_t) { order += 'B'; }));
  OwnedString block(_wex_Strdup("kept"));
  wex_Error err;
  EXPECT_EQ(wex_full_ReallocE(block.get(), kTooMuch, &err, "some.c", 12), nullptr);
  EXPECT_THAT(err, Raised(kNoMemory, UINT32_MAX));
  EXPECT_EQ(err.line, 12);
  EXPECT_STREQ(block.get(), "kept");
  EXPECT_EQ(order, "BA");

  Free(wex_full_ReallocE(block.release(), 0, &err, "some.c", 13));
  EXPECT_THAT(err, Succeeded());
  EXPECT_EQ(order, "BA");
}

TEST(Allocation, RefusesACountWhoseSizeWouldWrap) {
  wex_Error err;
  EXPECT_FALSE(Allocate<uint64_t>((uint64_t{1} << 61) + 1, &err));
  EXPECT_THAT(err, Raised(kNoMemory));
  EXPECT_FALSE(Allocate<uint32_t>(UINT32_MAX, &err));
  EXPECT_TRUE(Allocate<uint8_t>(0, &err));
}

TEST(Allocation, IsTraced) {
  CapturedOutput output;
  wex_SetDebugLevel(kTraceMalloc);
  output.Take();
  wex_full_free(wex_full_malloc(26, "some.c", 12), "some.c", 13);
  EXPECT_THAT(output.Take(), testing::MatchesRegex("wex_malloc\\(26=0x1a\\)@some.c:12 => 0x[0-9a-f]+\n"
                                                   "wex_free\\(0x[0-9a-f]+\\)@some.c:13\n"));
}

TEST(Strings, AreCopiedWithPaddingAndJoinedAroundGaps) {
  wex_Error err;
  EXPECT_EQ(wex_StrdupE(nullptr, &err), nullptr);
  EXPECT_THAT(err, Succeeded());
  EXPECT_EQ(std::string(OwnedString(wex_StrdupE("abcd", &err)).get(), 8), std::string("abcd\0\0\0\0", 8));
  EXPECT_STREQ(OwnedString(wex_Strcat5E("a", nullptr, "bc", "", "d", &err)).get(), "abcd");
  EXPECT_STREQ(OwnedString(_wex_Strcat3(nullptr, nullptr, nullptr)).get(), "");
}

TEST(CharBuffer, GrowsByHalfOrToWhatIsNeeded) {
  wex_Error err;
  wex_CharBuf buffer = _wex_CharBufFromChars(std::string(199, 'a'), &err);
  EXPECT_EQ(buffer.capacity, 200U);
  ASSERT_TRUE(_wex_CharBufAppend(buffer, "b", &err));
  EXPECT_EQ(buffer.capacity, 300U);
  ASSERT_TRUE(_wex_CharBufReserve(buffer, 1000, &err));
  EXPECT_EQ(buffer.capacity, 1201U);
  EXPECT_FALSE(_wex_CharBufReserve(buffer, UINT32_MAX - 200, &err));
  EXPECT_THAT(err, Raised(kNoMemory, UINT32_MAX));
  EXPECT_EQ(buffer.chars.get(), std::string(199, 'a') + "b");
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
  buffer.DropFront(10);

  ByteBuffer moved = std::move(buffer);
  EXPECT_EQ(moved.text(), expected.substr(10));
  EXPECT_TRUE(moved.Release());
  EXPECT_EQ(moved.capacity(), 0U);
}

TEST(Vector, GrowsRemovesAndAssigns) {
  int a = 0, b = 0, c = 0;
  wex_Error err;
  const auto elements = [](const Owned<wex_Vector>& vector) {
    const std::span<void*> span = _wex_VectorElements(vector.get());
    return std::vector(span.begin(), span.end());
  };
  Owned<wex_Vector> vector = _wex_VectorNew(0, &err);
  for (int* element : {&a, &a, &b, &a, &c}) ASSERT_TRUE(_wex_VectorAdd(*vector, element, &err));
  EXPECT_EQ(vector->capacity, 8U);
  Owned<wex_Vector> copy = _wex_VectorFromSequence(*vector, &err);

  _wex_VectorRemove(*vector, &a);
  ASSERT_TRUE(_wex_VectorAddIfAbsent(vector.get(), &b, &err));
  EXPECT_FALSE(_wex_VectorReserve(*vector, UINT32_MAX, &err));
  EXPECT_THAT(err, Raised(kNoMemory, 0));
  EXPECT_THAT(elements(vector), ElementsAre(&b, &c));

  ASSERT_TRUE(_wex_VectorAssign(*copy, *vector, &err));
  EXPECT_THAT(elements(copy), ElementsAre(&b, &c, &b, &a, &c));
  _wex_VectorDestroy(std::move(copy), [](void* element) { ++*static_cast<int*>(element); });
  EXPECT_EQ(std::tuple(a, b, c), std::tuple(1, 2, 2));
}

}  // namespace
}  // namespace wex::test
