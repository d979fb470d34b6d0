// The walker over the update graph: depth-first order down and up, a shared update yielded once
// per path, a cycle ending its branch, and the message of a walk that was never started.
#include "update_fixture.h"

using testing::ElementsAre;

namespace update_test {
namespace {

class UpdateMigratorTest : public UpdateFixture {
 protected:
  CFVUpdate* U(const char* name) {
    Node* node = MakeNode(name, 1);
    return Keep(factory.CreateDoCreate(node));
  }
  static std::vector<std::string> Walk(CFVUpdateMigrator& walker, CFVUpdate* start, NRV_MIGRATION_SENSE sense) {
    std::vector<std::string> names;
    walker.StartAt(start, sense);
    for (CFVUpdate* u = walker.GetNext(); u != nullptr && names.size() < 100; u = walker.GetNext())
      names.push_back(u->GetObject()->GetName());
    return names;
  }
};

TEST_F(UpdateMigratorTest, ADiamondYieldsItsSharedUpdateOncePerPath) {
  CFVUpdate* a = U("A");
  CFVUpdate* b = U("B");
  CFVUpdate* c = U("C");
  CFVUpdate* d = U("D");
  CFVUpdate* e = U("E");
  Link(a, b);
  Link(a, c);
  Link(b, d);
  Link(c, d);
  Link(d, e);
  CFVUpdateMigrator* walker = factory.CreateUpdateMigrator();
  ASSERT_NE(walker, nullptr);
  EXPECT_THAT(Walk(*walker, a, NRV_MIGRATE_DOWN), ElementsAre("A", "B", "D", "E", "C", "D", "E"));
  EXPECT_THAT(Walk(*walker, e, NRV_MIGRATE_UP), ElementsAre("E", "D", "B", "A", "C", "A"));
  EXPECT_THAT(Walk(*walker, d, NRV_MIGRATE_DOWN), ElementsAre("D", "E"));
  EXPECT_THAT(Walk(*walker, a, NRV_MIGRATE_UP), ElementsAre("A"));
  // The end stays the end.
  EXPECT_EQ(walker->GetNext(), nullptr);
  delete walker;
}

TEST_F(UpdateMigratorTest, ACycleInTheLinksEndsTheWalk) {
  CFVUpdate* a = U("A");
  CFVUpdate* b = U("B");
  CFVUpdate* c = U("C");
  CFVUpdate* d = U("D");
  // a -> b -> c -> a, and c -> d; linked by hand, as no linking rule would.
  Link(a, b);
  Link(b, c);
  Link(c, a);
  Link(c, d);
  CFVUpdateMigrator walker;
  EXPECT_THAT(Walk(walker, a, NRV_MIGRATE_DOWN), ElementsAre("A", "B", "C", "D"));
  EXPECT_THAT(Walk(walker, b, NRV_MIGRATE_UP), ElementsAre("B", "A", "C"));
  // A self link too.
  Link(d, d);
  EXPECT_THAT(Walk(walker, d, NRV_MIGRATE_DOWN), ElementsAre("D"));
  // Cancelling below a cycle ends as well.
  a->CancelWithChildren(nullptr, CFVUpdate::kAutoCancelled);
  EXPECT_TRUE(d->IsCancelled());
  a->AutoCancel();
  EXPECT_TRUE(a->IsInConflict());
}

TEST_F(UpdateMigratorTest, AWalkThatWasNeverStartedGivesItsMessage) {
  CFVUpdateMigrator walker;
  CMessage::ClearEventLog();
  EXPECT_EQ(walker.GetNext(), nullptr);
  walker.StartAt(U("A"), 3);
  EXPECT_EQ(walker.GetNext(), nullptr);
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "2: Internal error. Attempt to use Update Migrator that has not been initialized");
  ASSERT_FALSE(CMessage::m_EventLog.empty());
  EXPECT_EQ(ui.boxes.size(), 2u);
}

}  // namespace
}  // namespace update_test
