// The operations beside the build: the links of a library-level object's changes, sibling
// links, the cancelling of deletes a cancelled change still refers to, the converse script and
// the pairing of two scripts' display rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "script_text.h"
#include "update_fixture.h"
#include "zovev/library.h"

namespace update_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr uint16_t kOwner = 3;  // a text physical property
constexpr uint16_t kTablespace = 2;  // an object-valued one

class ScriptOpsTest : public UpdateFixture {
 protected:
  CFVUpdate* Set(CFVObject* object, const char* property) { return factory.CreateDoSetProperty(object, object, property); }
};

// In a library the first change of an object gathers its other parentless changes; a create or
// a delete gathers nothing (a created object's change hangs below its create by the base rule),
// and objects elsewhere are left alone.
TEST_F(ScriptOpsTest, TheFirstChangeOfALibraryObjectGathersTheOthers) {
  CFVLibrary* library = factory.CreateLibrary("LIB", nullptr, 0);
  ASSERT_NE(library, nullptr);
  Node* domain = MakeNode("DOM", 3, 5);
  Node* loose = MakeNode("LOOSE", 3, 6);
  Node* made = MakeNode("MADE", 3, 7);
  domain->SetContext(library);
  made->SetContext(library);
  CFVUpdateScript script(library);
  script.Insert(Set(domain, "Definition"));
  script.Insert(factory.CreateDoSetFeature(domain, domain, 1, 0, nullptr));
  script.Insert(factory.CreateDoSetPhysicalProp(domain, domain, kOwner));
  script.Insert(factory.CreateDoSetPermission(domain, domain, "Modify", 1));
  script.Insert(factory.CreateDoAddMember(domain, loose));
  script.Insert(Set(loose, "Definition"));
  script.Insert(factory.CreateDoSetFeature(loose, loose, 1, 0, nullptr));
  script.Insert(factory.CreateDoCreate(made));
  script.Insert(Set(made, "Definition"));
  script.LinkUpdates();
  EXPECT_THAT(Links(script),
              ElementsAre("1003 create MADE > 2001 set MADE Definition -> MADE",
                          "1004 feature DOM 1/0 -> DOM > 1004 permission DOM",
                          "1004 feature DOM 1/0 -> DOM > 1006 add DOM LOOSE",
                          "1004 feature DOM 1/0 -> DOM > 2001 set DOM Definition -> DOM",
                          "1004 feature DOM 1/0 -> DOM > 4001 physical DOM 3 -> DOM"));
  // The chains are gone again.
  for (CFVObject* object : {static_cast<CFVObject*>(domain), static_cast<CFVObject*>(loose), static_cast<CFVObject*>(made)})
    EXPECT_EQ(object->GetFirstUpdate(), nullptr);
  library->Drop();
}

TEST_F(ScriptOpsTest, ASiblingTakesEveryParentInOrder) {
  Node* a = MakeNode("A", 1);
  CFVUpdateScript script(nullptr);
  CFVUpdate* p1 = factory.CreateDoCreate(a);
  CFVUpdate* p2 = Set(a, "Note");
  CFVUpdate* sibling = Set(a, "Definition");
  CFVUpdate* update = factory.CreateDoSetFeature(a, a, 1, 0, nullptr);
  for (CFVUpdate* u : {p1, p2, sibling, update}) script.Insert(u);
  script.LinkParentChild(p2, sibling);
  script.LinkParentChild(p1, sibling);
  script.LinkParentChild(p1, update);  // already there: kept once
  script.MakeSibling(update, sibling);
  EXPECT_THAT(update->Parents(), ElementsAre(p1, p2));
  EXPECT_THAT(p1->Children(), ElementsAre(sibling, update));
}

// A cancelled change of the other script keeps the deletes of what it refers to: the objects of
// an object-valued physical property. An object that no longer holds the property refers to
// nothing, and a change that is not cancelled keeps nothing.
TEST_F(ScriptOpsTest, CancelledChangesKeepTheDeletesOfWhatTheyReferTo) {
  Node* space = MakeNode("SPACE", 1, 40);
  Node* other = MakeNode("OTHER", 1, 41);
  Node* table = MakeNode("T", 2, 42);
  Node* bare = MakeNode("BARE", 2, 43);
  ASSERT_EQ(table->SetPhysicalProp(kTablespace, space, -1), NRVRC_OK);
  ASSERT_EQ(table->SetPhysicalProp(kTablespace, other, -1), NRVRC_OK);
  CFVUpdateScript mine(nullptr), theirs(nullptr);
  CFVUpdate* deleteSpace = factory.CreateDoDelete(space);
  CFVUpdate* deleteOther = factory.CreateDoDelete(other);
  CFVUpdate* deleteBare = factory.CreateDoDelete(bare);
  for (CFVUpdate* u : {deleteSpace, deleteOther, deleteBare}) mine.Insert(u);
  CFVUpdate* kept = factory.CreateDoSetPhysicalProp(table, table, kTablespace);
  CFVUpdate* gone = factory.CreateDoSetPhysicalProp(bare, bare, kTablespace);  // BARE holds no such property
  CFVUpdate* active = factory.CreateDoSetPhysicalProp(table, table, kOwner);
  for (CFVUpdate* u : {kept, gone, active}) theirs.Insert(u);
  kept->UserCancel();
  gone->UserCancel();
  EXPECT_EQ(mine.RemoveCancelledDeletes(&theirs), NRVRC_OK);
  EXPECT_TRUE(deleteSpace->IsCancelledByUser());
  EXPECT_TRUE(deleteOther->IsCancelledByUser());
  EXPECT_FALSE(deleteBare->IsCancelled());
  EXPECT_EQ(mine.RemoveCancelledDeletes(nullptr), NRVRC_OK);
}

TEST_F(ScriptOpsTest, TheConverseScriptHoldsAConverseOfEachUpdate) {
  Node* a = MakeNode("A", 1, 1);
  Node* b = MakeNode("B", 1, 2);
  Node* lone = MakeNode("LONE", 1, 3);
  Node* image = MakeNode("A", 1, 1);
  a->SetImage(image);
  CFVUpdateScript source(nullptr);
  CFVUpdate* create = factory.CreateDoCreate(a);
  CFVUpdate* removal = factory.CreateDoRemoveMember(a, b);
  source.Insert(create);
  source.Insert(removal);
  source.Insert(factory.CreateDoCreate(lone));  // without an image: no converse
  CFVUpdateScript converse(nullptr);
  converse.Build2WayConflicts(&source);
  EXPECT_EQ(converse.IsHistorical(), 1);
  EXPECT_EQ(converse.Is2WayConflicts(), 1);
  std::vector<CFVUpdate*> made;
  CFVUpdatePosition position = converse.GetHeadPosition();
  while (CFVUpdate* update = converse.GetNext(position)) {
    made.push_back(update);
    EXPECT_EQ(update->GetObject(), a);
    EXPECT_NE(update->GetConverse(), nullptr);
    EXPECT_EQ(update->GetConverse()->GetConverse(), update);
  }
  EXPECT_EQ(made.size(), 2u);
}

// Rows pair with the rows of their converses, both ways; an update whose converse has no row is
// reported and left unpaired; an update without a converse takes a conflicting detail line of
// the other list and is cancelled; a create without a converse is passed over.
TEST_F(ScriptOpsTest, RowsPairThroughTheirConverses) {
  Node* a = MakeNode("A", 1, 1);
  Node* b = MakeNode("B", 1, 2);
  CFVUpdateScript mine(nullptr), theirs(nullptr);
  CFVUpdate* paired = Set(a, "Definition");
  CFVUpdate* orphan = Set(a, "Note");
  CFVUpdate* conflicting = Set(b, "Definition");
  CFVUpdate* created = factory.CreateDoCreate(b);
  for (CFVUpdate* u : {paired, orphan, conflicting, created}) mine.Insert(u);
  CFVUpdate* pairedThere = Set(a, "Definition");
  CFVUpdate* orphanThere = Set(a, "Note");
  CFVUpdate* detailOwner = Set(b, "Note");
  for (CFVUpdate* u : {pairedThere, orphanThere, detailOwner}) theirs.Insert(u);
  paired->SetConverse(pairedThere);
  pairedThere->SetConverse(paired);
  orphan->SetConverse(orphanThere);
  auto row = [&](CFVUpdate* update, CFVUpdate* internal = nullptr) {
    return factory.CreateUpdateDisplay(0, "line", 0, update, 0, 1, 0, 0, internal, 0);
  };
  CFVDisplayList rows{row(paired), row(orphan), row(conflicting), row(created)};
  CFVUpdateDisplay* detail = row(detailOwner, Set(b, "Definition"));  // the row owns its internal update
  CFVDisplayList otherRows{row(pairedThere), detail};
  CMessage::ClearEventLog();
  mine.MakeParallel(&theirs, &rows, &otherRows);
  auto at = [](CFVDisplayList& list, size_t i) { return *std::next(list.begin(), static_cast<long>(i)); };
  EXPECT_EQ(at(rows, 0)->GetConverseDisplay(), at(otherRows, 0));
  EXPECT_EQ(at(otherRows, 0)->GetConverseDisplay(), at(rows, 0));
  EXPECT_EQ(at(rows, 1)->GetConverseDisplay(), nullptr);
  EXPECT_EQ(at(rows, 2)->GetConverseDisplay(), detail);
  EXPECT_EQ(conflicting->GetConverse(), detailOwner);
  EXPECT_TRUE(conflicting->IsCancelled());
  EXPECT_EQ(at(rows, 3)->GetConverseDisplay(), nullptr);
  EXPECT_THAT(Messages(), ElementsAre("2: Internal error. Unable to match entries in update scripts"));
  CFVUpdateScript::DeleteDisplay(new CFVDisplayList(std::move(rows)));
  CFVUpdateScript::DeleteDisplay(new CFVDisplayList(std::move(otherRows)));
}

// Random scripts of updates on objects of a few classes and ids, against detail rows of the other
// list: each update without a converse pairs with the first free detail row, in list order, whose
// internal update it conflicts with, exactly as a scan of every detail row finds it.
TEST_F(ScriptOpsTest, ConflictingDetailRowsPairAsAScanOfEveryRowFindsThem) {
  std::mt19937 random(33);
  const char* properties[] = {"Definition", "Note"};
  for (int round = 0; round < 30; ++round) {
    auto node = [&]() {
      const auto classId = static_cast<int16_t>(4 + random() % 3);
      const auto id = static_cast<uint32_t>(1 + random() % 4);
      nodes.push_back(std::make_unique<Node>(log, "N", 1, nullptr, id, classId));
      return nodes.back().get();
    };
    auto row = [&](CFVUpdate* update, CFVUpdate* internal) {
      return factory.CreateUpdateDisplay(0, "line", 0, update, 0, 1, 0, 0, internal, 0);
    };
    CFVUpdateScript mine(nullptr), theirs(nullptr);
    std::vector<CFVUpdate*> own;
    CFVDisplayList rows, otherRows;
    for (int i = 0; i < 25; ++i) {
      CFVUpdate* update = random() % 5 == 0 ? factory.CreateDoCreate(node()) : Set(node(), properties[random() % 2]);
      mine.Insert(update);
      own.push_back(update);
      rows.push_back(row(update, nullptr));
    }
    std::vector<CFVUpdateDisplay*> details;
    for (int i = 0; i < 25; ++i) {
      CFVUpdate* update = Set(node(), properties[random() % 2]);
      theirs.Insert(update);
      const bool detail = random() % 4 != 0;
      otherRows.push_back(row(update, detail ? Set(node(), properties[random() % 2]) : nullptr));
      if (detail) details.push_back(otherRows.back());
    }
    // The plain scan, decided before the pairing changes anything.
    std::vector<CFVUpdateDisplay*> expected(own.size(), nullptr);
    std::vector<bool> taken(details.size(), false);
    for (size_t u = 0; u < own.size(); ++u) {
      if (own[u]->IsCreate()) continue;
      for (size_t r = 0; r < details.size(); ++r)
        if (!taken[r] && own[u]->ConflictsWith(details[r]->GetInternalUpdate()) == NRVCOMP_IDENTICAL) {
          taken[r] = true;
          expected[u] = details[r];
          break;
        }
    }
    CMessage::ClearEventLog();
    mine.MakeParallel(&theirs, &rows, &otherRows);
    size_t u = 0;
    for (CFVUpdateDisplay* mineRow : rows) {
      EXPECT_EQ(mineRow->GetConverseDisplay(), expected[u]) << "round " << round << ", update " << u;
      EXPECT_EQ(own[u]->GetConverse(), expected[u] != nullptr ? expected[u]->GetUpdate() : nullptr);
      if (expected[u] != nullptr) {
        EXPECT_EQ(expected[u]->GetConverseDisplay(), mineRow);
      }
      ++u;
    }
    EXPECT_THAT(Messages(), IsEmpty());
    CFVUpdateScript::DeleteDisplay(new CFVDisplayList(std::move(rows)));
    CFVUpdateScript::DeleteDisplay(new CFVDisplayList(std::move(otherRows)));
  }
}

}  // namespace
}  // namespace update_test
