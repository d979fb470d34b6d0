// The indexes of an update script's ordered list through long random runs of insertions and
// removals: the list stays a stable sort of what is in it, each bucket names the first update of
// its numbers, and every skip link names a later update of its run.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "zovev/update_script.h"

namespace {

class TaggedUpdate : public CFVUpdate {
 public:
  TaggedUpdate(uint16_t order, int tag) : CFVUpdate(nullptr), tag(tag) { SetOrder(order); }
  int tag;
};

class InspectedScript : public CFVUpdateScript {
 public:
  InspectedScript() : CFVUpdateScript(nullptr) {}
  CFVUpdate* Bucket(int b) const { return m_Buckets[b] ? *m_Buckets[b].at : nullptr; }
};

TEST(UpdateScriptIndex, RandomInsertsAndRemovalsKeepOrderBucketsAndSkipLinks) {
  for (unsigned seed : {2u, 99u}) {
    std::mt19937 random(seed);
    InspectedScript script;
    std::vector<TaggedUpdate*> expected;  // stable order of what the script holds
    int tag = 0;
    for (int step = 0; step < 20000; ++step) {
      if (expected.empty() || random() % 3 != 0) {
        // Clustered numbers, so runs grow long, and some spread over the whole range.
        const uint16_t order = random() % 5 == 0 ? static_cast<uint16_t>(random())
                                                 : static_cast<uint16_t>(900 + random() % 30 * 50);
        auto* update = new TaggedUpdate(order, tag++);
        script.Insert(update);
        auto at = std::upper_bound(expected.begin(), expected.end(), order,
                                   [](uint16_t o, const TaggedUpdate* u) { return o < u->GetOrder(); });
        expected.insert(at, update);
      } else {
        // One at a random place: the first, last or middle of a run.
        const size_t index = random() % expected.size();
        CFVUpdatePosition at = script.GetHeadPosition();
        for (size_t i = 0; i < index; ++i) script.GetNext(at);
        ASSERT_EQ(script.GetAt(at), expected[index]);
        script.RemoveAt(at);
        delete expected[index];
        expected.erase(expected.begin() + static_cast<long>(index));
      }
      if (step % 997 != 0 && step != 19999) continue;
      SCOPED_TRACE(step);
      std::vector<CFVUpdate*> listed;
      for (CFVUpdatePosition at = script.GetHeadPosition(); at;) listed.push_back(script.GetNext(at));
      ASSERT_EQ(listed, std::vector<CFVUpdate*>(expected.begin(), expected.end()));
      for (int b = 0; b < CFVUpdateScript::kBuckets; ++b) {
        CFVUpdate* first = nullptr;
        for (CFVUpdate* u : listed)
          if (std::min<int>(u->GetOrder() / 100, CFVUpdateScript::kBuckets - 1) == b) {
            first = u;
            break;
          }
        ASSERT_EQ(script.Bucket(b), first) << "bucket " << b;
      }
      for (size_t i = 0; i < listed.size(); ++i) {
        const CFVUpdatePosition& skip = listed[i]->GetSkipLink();
        if (!skip) continue;
        const auto later = std::find(listed.begin() + static_cast<long>(i) + 1, listed.end(), *skip.at);
        ASSERT_NE(later, listed.end());
        ASSERT_EQ((*later)->GetOrder(), listed[i]->GetOrder());
      }
    }
  }
}

}  // namespace
