// The pointer map answers as a hash map does, through growth, replacement and kept values.
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "zovev/pointer_map.h"

namespace {

TEST(PointerMapTest, AnswersAsAHashMapThroughGrowthAndReplacement) {
  std::vector<int> objects(5000);
  CFVPointerMap<int> map;
  std::unordered_map<const void*, int> expected;
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    // With 20000 steps over 5000 keys, many keys are put more than once, which exercises both
    // replacing and keeping.
    const void* key = &objects[random() % objects.size()];
    const int value = static_cast<int>(random() % 1000);
    const bool replace = random() % 2 == 0;
    map.Put(key, value, replace);
    // Without replace, the first value must stay, just as emplace leaves an existing entry alone.
    if (replace)
      expected[key] = value;
    else
      expected.emplace(key, value);
  }
  for (const int& object : objects) {
    const int* found = map.Find(&object);
    auto kept = expected.find(&object);
    ASSERT_EQ(found != nullptr, kept != expected.end());
    if (found != nullptr) {
      EXPECT_EQ(*found, kept->second);
    }
  }
  EXPECT_EQ(map.Find(nullptr), nullptr);
  // Putting a null key is silently ignored.
  map.Put(nullptr, 1);
  EXPECT_EQ(map.Find(nullptr), nullptr);
  map.Clear();
  EXPECT_EQ(map.Find(&objects[0]), nullptr);
}

}  // namespace
