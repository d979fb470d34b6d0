// The small member vectors of the model objects against std::vector doing the same steps.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "zovev/sparse_vector.h"

namespace {

// Applies the same random steps to a small pointer vector and a std::vector, comparing them after
// each step, then checks conditional erasure on the sparse vector. The fixed seed makes a failing
// step number repeatable.
TEST(MemberVectorsTest, PointerVectorAnswersAsAVectorThroughRandomSteps) {
  int slots[8];
  std::mt19937 random(7);
  CFVPointerVector<int> small;
  std::vector<int*> plain;
  for (int step = 0; step < 2000; ++step) {
    SCOPED_TRACE(step);
    const unsigned op = random() % 4;
    // Five elements is the cap. An add drawn at the cap falls through to the erase branch, and an
    // erase drawn on an empty vector does nothing.
    if (op <= 1 && plain.size() < 5) {
      // Only eight addresses exist, so duplicates occur and erasing must go by position, not by
      // value.
      int* value = &slots[random() % 8];
      small.push_back(value);
      plain.push_back(value);
    } else if (!plain.empty()) {
      const size_t at = random() % plain.size();
      small.erase(small.begin() + at);
      plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(at));
    }
    ASSERT_EQ(small.size(), plain.size());
    ASSERT_EQ(small.empty(), plain.empty());
    ASSERT_EQ(static_cast<std::vector<int*>>(small), plain);
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(small[i], plain[i]);
    if (!plain.empty()) {
      ASSERT_EQ(small.front(), plain.front());
    }
    const CFVPointerVector<int> copy(small);
    ASSERT_EQ(static_cast<std::vector<int*>>(copy), plain);
    CFVPointerVector<int> assigned;
    // Filled with two elements first, so the assignment has to replace old contents, even when the
    // source is empty.
    assigned.push_back(&slots[0]);
    assigned.push_back(&slots[1]);
    assigned = small;
    ASSERT_EQ(static_cast<std::vector<int*>>(assigned), plain);
  }
  small.push_back(nullptr);
  EXPECT_EQ(small.size(), plain.size()) << "a null element is never kept";
}

TEST(MemberVectorsTest, SparseVectorErasesWhatMatchesAndLetsGoWhenEmpty) {
  CFVSparseVector<int> values;
  // Erasing from a vector that never held anything must work too.
  values.EraseIf([](int) { return true; });
  EXPECT_TRUE(values.empty());
  for (int i = 0; i < 6; ++i) values.push_back(i);
  // From 0 to 5 this removes 0, 2 and 4; the survivors keep their order.
  values.EraseIf([](int v) { return v % 2 == 0; });
  EXPECT_EQ(static_cast<const std::vector<int>&>(values), (std::vector<int>{1, 3, 5}));
  values.EraseIf([](int) { return true; });
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(values.begin(), values.end());
}

}  // namespace
