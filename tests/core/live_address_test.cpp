// Validation of bare object pointers against the registered live objects, over many objects made
// and freed in a random order (the address index grows, and entries leave from the middle of
// its runs).
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "chained_item.h"
#include "zovev/object.h"

namespace {

constexpr uint16_t kProbeClass = 611;

class Probe : public zovev_test::ChainedItem<kProbeClass> {
 public:
  Probe() : ChainedItem("probe", nullptr) {}
  static int Valid(CFVObject* object) { return IsValidObject(object); }
};

TEST(LiveAddress, OnlyTheAddressesOfLiveObjectsAreValidWhateverTheOrderOfFreeing) {
  std::mt19937 random(31);
  std::vector<Probe*> live;
  std::set<const CFVObject*> liveSet;
  // Addresses once freed and not in use again: never valid (and never read).
  std::set<CFVObject*> freed;
  for (int step = 0; step < 40000; ++step) {
    const bool make = live.empty() || random() % 5 < 3;
    if (make) {
      auto* probe = new Probe;
      live.push_back(probe);
      liveSet.insert(probe);
      freed.erase(probe);
    } else {
      const size_t at = random() % live.size();
      Probe* gone = live[at];
      live[at] = live.back();
      live.pop_back();
      liveSet.erase(gone);
      gone->Drop();
      freed.insert(gone);
    }
    if (step % 997 == 0) {
      for (Probe* probe : live) ASSERT_EQ(Probe::Valid(probe), 1) << "step " << step;
      for (CFVObject* address : freed) {
        if (liveSet.count(address) == 0) {
          ASSERT_EQ(Probe::Valid(address), 0) << "step " << step;
        }
      }
    }
  }
  for (Probe* probe : live) EXPECT_EQ(Probe::Valid(probe), 1);
  EXPECT_EQ(Probe::Valid(nullptr), 0);
  for (Probe* probe : live) probe->Drop();
  for (Probe* probe : live) EXPECT_EQ(Probe::Valid(probe), 0);
}

}  // namespace
