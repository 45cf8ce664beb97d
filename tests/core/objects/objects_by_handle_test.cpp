// A server's table of objects by handle, held against an ordered map through growth, clusters and removals.
#include <gmock/gmock.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/objects/object.h"

namespace wex {
namespace {

// Records that carry a handle and nothing else, which is all the table reads.
class Records {
 public:
  wex_Object& Make(const std::string& handle) {
    const std::string& text = handles_.emplace_back(handle);
    wex_Object& object = records_.emplace_back();
    object.instance_handle = HandleText(text.c_str());
    object.handle_length = text.size();
    return object;
  }

 private:
  // Neither moves.
  std::deque<std::string> handles_;
  std::deque<wex_Object> records_;
};

// Handles of many lengths about the word size, with long runs in common, and some that are empty.
std::string HandleFor(uint32_t number) {
  const std::string digits = std::to_string(number);
  switch (number % 4) {
    case 0: return digits;
    case 1: return "object/" + digits;
    case 2: return std::string(number % 23, 'x') + digits;
    default: return number % 7 == 0 ? "" : digits + std::string(number % 9, '\0') + "!";
  }
}

std::vector<const wex_Object*> Visited(const ObjectsByHandle& table) { return {table.begin(), table.end()}; }

TEST(ObjectsByHandle, AgreesWithAnOrderedMapThroughGrowthAndRemovals) {
  constexpr uint32_t kNumbers = 20'000;
  constexpr int kSteps = 200'000;
  Records records;
  ObjectsByHandle table;
  ObjectsByHandle twin;  // fed the same, to see that the order of visits is the table's own
  std::map<std::string, wex_Object*> model;
  std::mt19937 random(7);

  for (int step = 0; step < kSteps; ++step) {
    const std::string handle = HandleFor(random() % kNumbers);
    const auto known = model.find(handle);
    // Adds outweigh removals at first, and then the other way round, so the table fills and empties again.
    const bool adding = random() % 100 < (step < kSteps / 2 ? 70U : 30U);
    if (known == model.end() && adding) {
      wex_Object& object = records.Make(handle);
      table.Add(object);
      twin.Add(object);
      model.emplace(handle, &object);
    } else if (known != model.end() && !adding) {
      table.Remove(*known->second);
      twin.Remove(*known->second);
      model.erase(known);
    }
    ASSERT_EQ(table.Find(handle), model.contains(handle) ? model[handle] : nullptr) << step;
    ASSERT_EQ(table.size(), model.size());

    if (step % 20'000 == 0 || step == kSteps - 1) {
      for (uint32_t number = 0; number < kNumbers; ++number) {
        const std::string each = HandleFor(number);
        const auto found = model.find(each);
        ASSERT_EQ(table.Find(each), found == model.end() ? nullptr : found->second) << each;
      }
      std::vector<const wex_Object*> visited = Visited(table);
      EXPECT_EQ(visited, Visited(twin));
      std::vector<const wex_Object*> expected;
      for (const auto& [each, object] : model) expected.push_back(object);
      std::ranges::sort(visited);
      std::ranges::sort(expected);
      EXPECT_EQ(visited, expected);
    }
  }
}

TEST(ObjectsByHandle, AnEmptiedTableFindsNothingAndFillsAgain) {
  Records records;
  ObjectsByHandle table;
  EXPECT_EQ(table.Find(""), nullptr);
  table.Remove(records.Make("never added"));
  std::vector<wex_Object*> objects;
  for (uint32_t number = 0; number < 1000; ++number)
    table.Add(*objects.emplace_back(&records.Make(HandleFor(number))));
  // Removing in the order of adding takes the first of each cluster before the rest.
  for (wex_Object* object : objects) table.Remove(*object);
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.begin(), table.end());
  EXPECT_EQ(table.Find(HandleFor(1)), nullptr);

  wex_Object& again = records.Make(HandleFor(1));
  table.Add(again);
  table.Remove(records.Make(HandleFor(1)));  // the same handle, but another record
  EXPECT_EQ(table.Find(HandleFor(1)), &again);
  EXPECT_EQ(table.Find(HandleFor(1) + '\0'), nullptr);
  EXPECT_THAT(Visited(table), testing::ElementsAre(&again));
}

}  // namespace
}  // namespace wex
