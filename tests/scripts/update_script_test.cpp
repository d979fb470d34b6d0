// Update scripts: ordered insertion (equal orders in insertion order, the bucket index, skip
// links, removal), lookups, counts, the kinds, parent and child links, and deletion of scripts
// whose updates are linked across scripts.
#include "zovev/update_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/repository.h"

namespace {

// An update with the order number and action id a test gives; tag tells equal orders apart.
class OrderedUpdate : public CFVUpdate {
 public:
  OrderedUpdate(uint16_t order, int tag, CFVObject* object = nullptr, uint16_t action = 0)
      : CFVUpdate(object), tag(tag), action(action) {
    SetOrder(order);
  }
  uint16_t GetUpdateClass() override { return action; }
  int tag;
  uint16_t action;
};

// A script whose bucket index a test can read.
class IndexedScript : public CFVUpdateScript {
 public:
  IndexedScript() : CFVUpdateScript(nullptr) {}
  CFVUpdate* Bucket(int b) const { return m_Buckets[b] ? *m_Buckets[b].at : nullptr; }
  int Below(int b) const { return NearestBucketBelow(b); }
};

class Plain : public CFVObject {
 public:
  explicit Plain(const char* name) : CFVObject(730, name, nullptr, 1) {}
  const char* GetClassName() override { return "Entity"; }
};

std::vector<std::pair<uint16_t, int>> Contents(CFVUpdateScript& script) {
  std::vector<std::pair<uint16_t, int>> out;
  CFVUpdatePosition at = script.GetHeadPosition();
  while (at) {
    auto* update = static_cast<OrderedUpdate*>(script.GetNext(at));
    out.emplace_back(update->GetOrder(), update->tag);
  }
  return out;
}

OrderedUpdate* Add(CFVUpdateScript& script, uint16_t order, int tag) {
  auto* update = new OrderedUpdate(order, tag);
  script.Insert(update);
  return update;
}

// Every skip link stays inside its run: it names a later update of the same order.
void ExpectSkipLinksInRuns(CFVUpdateScript& script) {
  CFVUpdatePosition at = script.GetHeadPosition();
  while (at) {
    CFVUpdatePosition here = at;
    CFVUpdate* update = script.GetNext(at);
    const CFVUpdatePosition& skip = update->GetSkipLink();
    if (!skip) continue;
    ASSERT_EQ((*skip.at)->GetOrder(), update->GetOrder());
    bool later = false;
    for (CFVUpdatePosition walk = here; walk;) {
      if (script.GetNext(walk) == *skip.at) later = true;
    }
    ASSERT_TRUE(later);
  }
}

TEST(UpdateScriptInsert, EqualOrdersKeepInsertionOrder) {
  CFVUpdateScript script(nullptr);
  OrderedUpdate* first = Add(script, 1001, 1);
  Add(script, 2001, 2);
  Add(script, 1001, 3);
  Add(script, 999, 4);
  EXPECT_EQ(Contents(script), (std::vector<std::pair<uint16_t, int>>{{999, 4}, {1001, 1}, {1001, 3}, {2001, 2}}));
  EXPECT_EQ(first->GetScript(), &script);

  // Walking back gives the same list reversed; GetAt reads without moving.
  CFVUpdatePosition at = script.GetTailPosition();
  EXPECT_EQ(static_cast<OrderedUpdate*>(script.GetAt(at))->tag, 2);
  std::vector<int> back;
  while (at) back.push_back(static_cast<OrderedUpdate*>(script.GetPrev(at))->tag);
  EXPECT_EQ(back, (std::vector<int>{2, 3, 1, 4}));

  // Inserting past the run of 1001 renews the skip link of its first update to its last.
  Add(script, 1500, 5);
  ASSERT_TRUE(first->GetSkipLink());
  EXPECT_EQ(static_cast<OrderedUpdate*>(*first->GetSkipLink().at)->tag, 3);
  Add(script, 1001, 6);
  EXPECT_EQ(Contents(script), (std::vector<std::pair<uint16_t, int>>{
                                  {999, 4}, {1001, 1}, {1001, 3}, {1001, 6}, {1500, 5}, {2001, 2}}));
}

TEST(UpdateScriptInsert, BucketIndexStartsTheScanNearItsPlace) {
  IndexedScript script;
  OrderedUpdate* a = Add(script, 2001, 1);
  Add(script, 2001, 2);
  Add(script, 2001, 3);
  // The bucket of 2001 holds its first update; 4001 starts from bucket 20 and goes to the tail.
  EXPECT_EQ(script.Bucket(20), a);
  EXPECT_EQ(script.Below(40), 20);
  OrderedUpdate* tail = Add(script, 4001, 4);
  EXPECT_EQ(script.GetAt(script.GetTailPosition()), tail);
  EXPECT_EQ(script.Bucket(40), tail);
  // A lower number of the same bucket becomes the bucket's; the highest order number has a
  // bucket of its own.
  OrderedUpdate* low = Add(script, 2000, 5);
  EXPECT_EQ(script.Bucket(20), low);
  OrderedUpdate* top = Add(script, 65535, 6);
  EXPECT_EQ(script.Bucket(655), top);
  EXPECT_EQ(script.Below(999), 655);
  EXPECT_EQ(script.Below(20), -1);
  Add(script, 0, 7);
  EXPECT_EQ(Contents(script), (std::vector<std::pair<uint16_t, int>>{
                                  {0, 7}, {2000, 5}, {2001, 1}, {2001, 2}, {2001, 3}, {4001, 4}, {65535, 6}}));
}

// Random inserts of clustered and spread order numbers, some removals in between, and a moved
// update, against a stable sort of the same inserts.
TEST(UpdateScriptInsert, RandomInsertsAroundRemovalsMatchAStableSort) {
  for (unsigned seed : {1u, 7u, 2024u}) {
    std::mt19937 random(seed);
    CFVUpdateScript script(nullptr);
    CFVUpdateScript other(nullptr);
    std::vector<std::tuple<uint16_t, int>> expected;  // (order, tag), in insertion order
    auto insertSome = [&](int count, int firstTag) {
      for (int i = 0; i < count; ++i) {
        uint16_t order = (random() % 4 == 0) ? static_cast<uint16_t>(random())
                                             : static_cast<uint16_t>(1000 + random() % 40 * 13);
        Add(script, order, firstTag + i);
        expected.emplace_back(order, firstTag + i);
      }
    };
    insertSome(3000, 0);
    // An update that heads a run moves into another script, carrying its skip link away.
    OrderedUpdate* moved = nullptr;
    std::vector<int> removed;
    for (CFVUpdatePosition at = script.GetHeadPosition(); at && moved == nullptr;) {
      CFVUpdatePosition here = at;
      auto* update = static_cast<OrderedUpdate*>(script.GetNext(at));
      if (update->GetSkipLink()) {
        script.RemoveAt(here);
        removed.push_back(update->tag);
        moved = update;
      }
    }
    // Then every seventh update is removed.
    CFVUpdatePosition at = script.GetHeadPosition();
    int index = 0;
    while (at) {
      CFVUpdatePosition here = at;
      auto* update = static_cast<OrderedUpdate*>(script.GetNext(at));
      if (index++ % 7 == 3) {
        script.RemoveAt(here);
        removed.push_back(update->tag);
        delete update;
      }
    }
    ASSERT_NE(moved, nullptr);
    Add(other, moved->GetOrder(), -1);
    other.Insert(moved);
    Add(other, moved->GetOrder(), -2);
    EXPECT_EQ(Contents(other), (std::vector<std::pair<uint16_t, int>>{
                                   {moved->GetOrder(), -1}, {moved->GetOrder(), moved->tag}, {moved->GetOrder(), -2}}));
    std::erase_if(expected, [&](const auto& e) {
      return std::find(removed.begin(), removed.end(), std::get<1>(e)) != removed.end();
    });
    insertSome(3000, 10000);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& l, const auto& r) { return std::get<0>(l) < std::get<0>(r); });
    std::vector<std::pair<uint16_t, int>> want;
    for (const auto& [order, tag] : expected) want.emplace_back(order, tag);
    ASSERT_EQ(Contents(script), want) << "seed " << seed;
    ExpectSkipLinksInRuns(script);
  }
}

TEST(UpdateScriptList, CountsSizeCancelsAndNullInserts) {
  CFVUpdateScript script(nullptr);
  EXPECT_TRUE(script.IsEmpty());
  EXPECT_FALSE(script.GetHeadPosition());
  EXPECT_FALSE(script.GetTailPosition());
  script.Insert(nullptr);
  EXPECT_EQ(script.GetCount(), 0u);
  for (int i = 0; i < 999; ++i) Add(script, static_cast<uint16_t>(i % 3), i);
  EXPECT_EQ(script.IsLarge(), 0);
  EXPECT_EQ(script.IsAbbreviatedDisplayNeeded(), 0);
  OrderedUpdate* last = Add(script, 5, 999);
  EXPECT_EQ(script.GetCount(), 1000u);
  EXPECT_EQ(script.IsLarge(), 1);
  EXPECT_EQ(script.IsAbbreviatedDisplayNeeded(), 1);

  // Cancelled by the user, automatically or for security counts; retained does not.
  EXPECT_EQ(script.GetCancelCount(), 0u);
  CFVUpdatePosition at = script.GetHeadPosition();
  for (uint16_t bits : {CFVUpdate::kUserCancelled, CFVUpdate::kAutoCancelled, CFVUpdate::kSecurityCancelled,
                        CFVUpdate::kUserRetained, CFVUpdate::kInConflict}) {
    script.GetNext(at)->SetFlags(bits);
  }
  last->SetFlags(CFVUpdate::kUserCancelled | CFVUpdate::kSecurityCancelled);
  EXPECT_EQ(script.GetCancelCount(), 4u);
}

class UpdateScriptFindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repository = zovev_test::MakeSeededRepository(factory);
    saved = {CFVRepository::m_nDoNothing, CFVRepository::m_nDoCreate, CFVRepository::m_nDoDelete,
             CFVRepository::m_nDoSetProperty};
    // The process-wide action ids are filled once per process; a test sets its own.
    CFVRepository::m_nDoNothing = repository->GetActionId("Nothing");
    CFVRepository::m_nDoCreate = repository->GetActionId("Create");
    CFVRepository::m_nDoDelete = repository->GetActionId("Delete");
    CFVRepository::m_nDoSetProperty = repository->GetActionId("Set Property");
  }
  void TearDown() override {
    std::tie(CFVRepository::m_nDoNothing, CFVRepository::m_nDoCreate, CFVRepository::m_nDoDelete,
             CFVRepository::m_nDoSetProperty) = saved;
    zovev_test::ReleaseSeededRepository(repository);
  }
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  std::tuple<uint16_t, uint16_t, uint16_t, uint16_t> saved;
};

TEST_F(UpdateScriptFindTest, FindsByActionAndObjectOrItsImage) {
  const uint16_t create = CFVRepository::m_nDoCreate;
  const uint16_t remove = CFVRepository::m_nDoDelete;
  ASSERT_NE(CFVRepository::m_nDoNothing, create);
  ASSERT_NE(remove, create);
  CFVUpdateScript script(nullptr);
  EXPECT_EQ(script.Find(CFVRepository::m_nDoNothing, nullptr), nullptr);
  EXPECT_EQ(script.HasDeletes(), 0);

  Plain a("A"), b("B"), bImage("B'");
  b.SetImage(&bImage);
  auto* createA = new OrderedUpdate(1001, 1, &a, create);
  auto* createB = new OrderedUpdate(1001, 2, &b, create);
  auto* deleteB = new OrderedUpdate(900, 3, &b, remove);
  script.Insert(createA);
  script.Insert(createB);
  EXPECT_EQ(script.HasDeletes(), 0);
  script.Insert(deleteB);

  struct Case {
    uint16_t action;
    CFVObject* object;
    CFVUpdate* found;
  } cases[] = {
      {CFVRepository::m_nDoNothing, nullptr, deleteB},  // any update: the head
      {create, nullptr, createA},
      {create, &b, createB},
      {create, &bImage, createB},                      // through the object's image
      {CFVRepository::m_nDoNothing, &a, createA},
      {remove, &a, nullptr},
      {CFVRepository::m_nDoSetProperty, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(script.Find(c.action, c.object), c.found) << c.action;
  }
  EXPECT_EQ(script.HasDeletes(), 1);
  b.SetImage(nullptr);
  bImage.SetImage(nullptr);
}

TEST_F(UpdateScriptFindTest, KindsMadeByTheFactoryDisplayAndAbbreviateByTheirRules) {
  std::unique_ptr<CFVUpdateScript> plain(factory.CreateUpdateScript(nullptr));
  std::unique_ptr<CFVUpdateScript> single(factory.CreateSingleScript(nullptr));
  std::unique_ptr<CFVUpdateScript> parallel(factory.CreateParallelScript(nullptr));
  std::unique_ptr<CFVUpdateScript> merge(factory.Create2WayMergeScript(nullptr));
  std::unique_ptr<CFVUpdateScript> synch(factory.CreateSynchScript(nullptr));
  ASSERT_TRUE(plain && single && parallel && merge && synch);
  EXPECT_NE(dynamic_cast<CFVParallelScript*>(merge.get()), nullptr);

  OrderedUpdate free(1, 1), child(1, 2), conflict(1, 3), shown(1, 4);
  plain->LinkParentChild(&free, &child);
  conflict.SetInConflict();
  shown.SetInScript();
  struct Case {
    CFVUpdateScript* script;
    int abbreviate;
    int free, child, conflict, shown;
  } cases[] = {
      {plain.get(), 1, 1, 1, 1, 0},    {single.get(), 0, 1, 1, 1, 0},   {single.get(), 1, 1, 0, 1, 0},
      {parallel.get(), 0, 1, 1, 1, 0}, {parallel.get(), 1, 0, 0, 1, 0}, {merge.get(), 1, 0, 0, 1, 0},
      {synch.get(), 1, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << typeid(*c.script).name() << " abbreviate " << c.abbreviate);
    EXPECT_EQ(c.script->IsToBeDisplayed(&free, c.abbreviate), c.free);
    EXPECT_EQ(c.script->IsToBeDisplayed(&child, c.abbreviate), c.child);
    EXPECT_EQ(c.script->IsToBeDisplayed(&conflict, c.abbreviate), c.conflict);
    EXPECT_EQ(c.script->IsToBeDisplayed(&shown, c.abbreviate), c.shown);
  }
  free.Children().clear();
  child.Parents().clear();

  for (CFVUpdateScript* script : {plain.get(), single.get(), synch.get()}) script->AbbreviateDisplay(1);
  EXPECT_EQ(plain->IsAbbreviateDisplay(), 1);
  EXPECT_EQ(single->IsAbbreviateDisplay(), 1);
  EXPECT_EQ(synch->IsAbbreviateDisplay(), 0);
  EXPECT_EQ(synch->GetAbbreviateDisplayFlag(), 1);
  EXPECT_EQ(plain->IsRefreshSubjectAreas(), 1);
  EXPECT_EQ(synch->IsRefreshSubjectAreas(), 0);
}

TEST(UpdateScriptLinks, LinkParentChildRefusesSelfRepeatsAndCycles) {
  CFVUpdateScript script(nullptr);
  OrderedUpdate a(1, 1), b(1, 2), c(1, 3), d(1, 4);
  EXPECT_EQ(script.LinkParentChild(&a, &a), 0);
  EXPECT_EQ(script.LinkParentChild(&a, &b), 1);
  EXPECT_EQ(script.LinkParentChild(&a, &b), 0);  // already a child
  EXPECT_EQ(script.LinkParentChild(&b, &a), 0);  // already a parent
  EXPECT_EQ(script.LinkParentChild(&b, &c), 1);
  EXPECT_EQ(script.LinkParentChild(&c, &a), 0);  // would close a -> b -> c -> a
  // A diamond is no cycle: d is shared below b and c.
  EXPECT_EQ(script.LinkParentChild(&a, &c), 1);
  EXPECT_EQ(script.LinkParentChild(&b, &d), 1);
  EXPECT_EQ(script.LinkParentChild(&c, &d), 1);
  EXPECT_EQ(script.LinkParentChild(&d, &a), 0);
  EXPECT_EQ(script.LinkParentChild(nullptr, &a), 0);
  EXPECT_EQ(a.GetChildCount(), 2);
  EXPECT_EQ(d.GetParentCount(), 2);
  EXPECT_EQ(a.GetParentCount(), 0);
  EXPECT_EQ(c.GetParent(0), &b);
  EXPECT_EQ(c.GetParent(1), &a);
  for (OrderedUpdate* u : {&a, &b, &c, &d}) {
    u->Parents().clear();
    u->Children().clear();
  }
}

// Two scripts whose updates are converses of each other and parents of each other's, with a
// third update (a display row's) naming one of them as converse; deleted in either order, no
// surviving update names a deleted one (the sanitizer build catches any read of one).
TEST(UpdateScriptDelete, CrossLinkedScriptsDeleteInEitherOrder) {
  for (bool firstFirst : {true, false}) {
    SCOPED_TRACE(firstFirst ? "first script deleted first" : "second script deleted first");
    CFVUpdateScript* one = new CFVSingleScript(nullptr);
    CFVUpdateScript* two = new CFVParallelScript(nullptr);
    auto* peer = new CFVClientUpdateScript();
    one->SetFVClientUpdateScript(peer);
    EXPECT_EQ(peer->GetFVUpdateScript(), one);

    OrderedUpdate* u1 = Add(*one, 1001, 1);
    OrderedUpdate* w1 = Add(*one, 2001, 2);
    OrderedUpdate* v2 = Add(*two, 1001, 3);
    OrderedUpdate* x2 = Add(*two, 2001, 4);
    u1->SetConverse(v2);
    v2->SetConverse(u1);
    w1->SetConverse(x2);
    auto rowUpdate = std::make_unique<OrderedUpdate>(1, 5);
    rowUpdate->SetConverse(u1);
    one->LinkParentChild(u1, x2);  // parent in one, child in two
    two->LinkParentChild(v2, w1);  // parent in two, child in one
    one->LinkParentChild(u1, w1);

    CFVUpdateScript* gone = firstFirst ? one : two;
    CFVUpdateScript* kept = firstFirst ? two : one;
    delete gone;
    if (firstFirst) {
      EXPECT_EQ(peer->GetFVUpdateScript(), nullptr);
      EXPECT_EQ(v2->GetConverse(), nullptr);
      EXPECT_EQ(x2->GetParentCount(), 0);
      EXPECT_EQ(v2->GetChildCount(), 0);
      EXPECT_EQ(rowUpdate->GetConverse(), nullptr);
    } else {
      EXPECT_EQ(peer->GetFVUpdateScript(), one);
      EXPECT_EQ(u1->GetConverse(), nullptr);
      EXPECT_EQ(w1->GetConverse(), nullptr);
      EXPECT_EQ(u1->GetChildCount(), 1);  // w1 stays below u1
      EXPECT_EQ(u1->GetChild(0), w1);
      EXPECT_EQ(w1->GetParentCount(), 1);
      EXPECT_EQ(rowUpdate->GetConverse(), u1);
    }
    delete kept;
    EXPECT_EQ(rowUpdate->GetConverse(), nullptr);
    // The peer outlives both; deleting it first instead leaves the script without it.
    delete peer;
  }
  auto* script = new CFVUpdateScript(nullptr);
  auto* peer = new CFVClientUpdateScript();
  script->SetFVClientUpdateScript(peer);
  delete peer;
  EXPECT_EQ(script->GetFVClientUpdateScript(), nullptr);
  delete script;
}

}  // namespace
