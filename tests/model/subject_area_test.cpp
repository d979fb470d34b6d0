// Subject areas and stored displays: the member map, comparison and transformation without a
// script, identities, the iterators, and the server writes against a scripted server and in
// review mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "model_fixture.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "zovev/list.h"
#include "zovev/subject_area.h"
#include "zovev/update_script.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// SetUp asserts both class numbers against the repository's own, so a renumbering stops each test
// there instead of misleading the iterator and allocation checks below.
constexpr uint16_t kSubjectAreaClass = 17;
constexpr uint16_t kStoredDisplayClass = 18;

// Records the updates the writers ask for in review mode.
class RecordingFactory : public CFVClassFactory {
 public:
  // Null tells the caller that there is no update object to keep, so the line in made is the only
  // trace of the request. The name is copied into it and stays readable after the object is
  // dropped.
  CFVUpdate* CreateDoCreate(CFVObject* object) override {
    made.push_back(std::string("create ") + object->GetName());
    return nullptr;
  }
  CFVUpdate* CreateDoDelete(CFVObject* object) override {
    made.push_back(std::string("delete ") + object->GetName());
    return nullptr;
  }
  // The line names the member before the object that holds it, the reverse of the argument order.
  CFVUpdate* CreateDoAddMember(CFVObject* object, CFVObject* member) override {
    made.push_back(std::string("add ") + member->GetName() + " to " + object->GetName());
    return nullptr;
  }
  CFVUpdate* CreateDoRemoveMember(CFVObject* object, CFVObject* member) override {
    made.push_back(std::string("remove ") + member->GetName() + " from " + object->GetName());
    return nullptr;
  }
  // Lines stand in the order of the requests, so the tests can check sequence as well as content.
  // Nothing here empties it, and a test that wants only later requests clears it first.
  std::vector<std::string> made;
};

// A diagram opened through a subject area.
class SubDiagram : public CFVDiagram {
 public:
  using CFVDiagram::CFVDiagram;
  // A nonzero result is what makes this count as a diagram opened through a subject area. The name
  // rules in ModificationByMembers depend on it.
  uint32_t GetSubObjectId() override { return 5; }
};

// Gives each test a diagram, a scripted server that logs calls, and a factory that logs requested
// updates. Tests can thus tell apart three outcomes: a change in memory, a write to the server and
// an update asked of the factory.
class SubjectAreaTest : public model_test::ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    ASSERT_EQ(CFVRepository::m_nSubjectAreaClass, kSubjectAreaClass);
    ASSERT_EQ(CFVRepository::m_nStoredDisplayClass, kStoredDisplayClass);
    // Library code that asks the class factory for an update now reaches the recorder. The tests
    // also create their subject areas and displays through it.
    CFVObject::m_pClassFactory = &recorder;
    saved = CFVObject::m_CurrentServer;
    zovev_test::ConnectScripted(server, connection);
    // This 9 is the access id that appears in the expected server calls, as in
    // nrv_subject_area_remove(9, 50, 60).
    diagram->SetAccessId(9);
  }
  void TearDown() override {
    // The review-mode test points this at a list on its own stack, so it must not stay set once a
    // test is over.
    CFVObject::m_pDisplayUpdateScript = nullptr;
    CFVObject::m_CurrentServer = saved;
    // The connection goes before the server it was set up with, and only after the static pointer
    // has been put back.
    connection.reset();
    server.reset();
    ModelFixture::TearDown();
  }
  // A null context stands for the fixture's diagram, so a subject area with no context at all has
  // to be made through the recorder directly. Id 0 means not yet stored in the repository.
  CFVSubjectArea* Area(const char* name, CFVObject* in = nullptr, uint32_t id = 0) {
    return recorder.CreateSubjectArea(name, in != nullptr ? in : diagram, id);
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // Gives the number, a space and the text, or an empty string when nothing has been logged. The
  // empty case lets it be streamed into any assertion.
  std::string LastMessage() const {
    CMessage* m = CMessage::LastEvent();
    return m != nullptr ? std::to_string(m->GetMessageNo()) + " " + m->GetMessageText() : "";
  }
  // Keeps the order of GetMembers, so the tests can check the position of a member as well as its
  // presence.
  static std::vector<std::string> MemberNames(CFVSubjectArea* area) {
    std::vector<std::string> names;
    for (CFVObject* m : area->GetMembers()) names.push_back(m->GetName());
    return names;
  }

  RecordingFactory recorder;
  std::unique_ptr<zovev_test::ScriptedServer> server;
  std::unique_ptr<CFVServerProc> connection;
  CFVServerProc* saved = nullptr;
};

TEST_F(SubjectAreaTest, MembersAreHeldOnceAndAGoneMemberIsForgotten) {
  CFVSubjectArea* area = Area("SA");
  CFVEntity* a = Entity("A");
  CFVEntity* b = Entity("B");
  // It has no context, so the test itself can drop it while the subject area still records it.
  auto* loose = new containers_test::Member(containers_test::kTextBlockClass, "NOTE", nullptr);
  area->AddMember(a);
  area->AddMember(b);
  area->AddMember(a);
  area->AddMember(loose);
  area->AddMember(nullptr);
  // Five adds leave three members: the second add of A and the null one change nothing.
  EXPECT_EQ(area->GetMemberCount(), 3u);
  EXPECT_THAT(MemberNames(area), ElementsAre("A", "B", "NOTE")) << "insertion order";
  // Removing an object that was never a member must leave the count and the others alone.
  area->RemoveMemberAt(Entity("OTHER"));
  EXPECT_EQ(area->GetMemberCount(), 3u);
  EXPECT_EQ(area->ContainsObject(b), 1);

  // A member deleted while recorded is passed over and forgotten.
  loose->Drop();
  // The count falls from 3 to 2 without a call to RemoveMemberAt. From here on the loose pointer
  // must not be used.
  EXPECT_EQ(area->GetMemberCount(), 2u);
  EXPECT_THAT(MemberNames(area), ElementsAre("A", "B"));

  area->RemoveMemberAt(a);
  EXPECT_EQ(area->ContainsObject(a), 0);
  EXPECT_THAT(MemberNames(area), ElementsAre("B"));
  area->AddMember(a);
  EXPECT_THAT(MemberNames(area), ElementsAre("B", "A")) << "re-added at the end";
  area->ClearMembers();
  EXPECT_EQ(area->GetMemberCount(), 0u);

  // Many removals keep the order and the lookups right across compaction.
  std::vector<CFVEntity*> many;
  for (int i = 0; i < 60; ++i) {
    many.push_back(Entity(("M" + std::to_string(i)).c_str()));
    area->AddMember(many.back());
  }
  // Every index that is not a multiple of 3 goes, 40 in all. The 20 that stay are 0, 3, 6 and so
  // on up to 57, which is why many[57] must be last.
  for (int i = 0; i < 60; ++i)
    if (i % 3 != 0) area->RemoveMemberAt(many[static_cast<size_t>(i)]);
  EXPECT_EQ(area->GetMemberCount(), 20u);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(area->ContainsObject(many[static_cast<size_t>(i)]), i % 3 == 0 ? 1 : 0) << i;
  EXPECT_EQ(area->GetMembers().back(), many[57]);
}

TEST_F(SubjectAreaTest, ModificationByMembers) {
  // The second diagram holds entities of the same names. All ids are 0, so A and its counterpart
  // can be paired only by name.
  CFVDiagram* other = factory.CreateDiagram("D2", library, 0);
  CFVEntity* a = Entity("A");
  CFVEntity* b = Entity("B");
  CFVEntity* a2 = Entity("A", 0, other);
  CFVEntity* b2 = Entity("B", 0, other);
  CFVEntity* c2 = Entity("C", 0, other);
  // Members whose identity stays undecided: no ids, no name rule.
  auto* u1 = new containers_test::Member(containers_test::kTextBlockClass, "U1", diagram);
  auto* u2 = new containers_test::Member(containers_test::kTextBlockClass, "U2", other);
  // The last case below means something only while this pair is undecided, so the test stops if
  // the comparison ever gives a firm answer.
  ASSERT_EQ(u1->CompareIdentity(u2), NRVCOMP_UNDECIDED);
  struct Case {
    const char* what;
    std::vector<CFVObject*> mine, theirs;
    int modified;
  };
  // The fourth case has two members on each side, so comparing counts would miss the change. B has
  // no partner in the other subject area and C has none in this one.
  const Case cases[] = {
      {"same members, other order", {a, b}, {b2, a2}, 0},
      {"an extra member of the other", {a}, {a2, c2}, 1},
      {"an extra member of mine", {a, b}, {a2}, 1},
      {"the same count, another member", {a, b}, {a2, c2}, 1},
      {"an undecided pair matches", {u1}, {u2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // New subject areas for each case keep members from carrying over. Both are named SA, so only
    // the members can make a difference.
    CFVSubjectArea* left = Area("SA");
    CFVSubjectArea* right = Area("SA", other);
    for (CFVObject* m : c.mine) left->AddMember(m);
    for (CFVObject* m : c.theirs) right->AddMember(m);
    EXPECT_EQ(left->IsModified(right), c.modified);
  }
  EXPECT_EQ(Area("SA")->IsModified(Area("SB", other)), 1) << "a different name";

  // In a diagram opened through a subject area the main subject area takes the other's name;
  // any other subject area gives its own.
  auto* sub = new SubDiagram("SUB", library, 0);
  char main[64];
  // Fills the buffer with the name that marks the main subject area, so the test does not depend
  // on its spelling.
  CFVObject::GetFullSubjectName(main, sizeof main);
  CFVSubjectArea* mainArea = Area(main, sub);
  CFVSubjectArea* standsFor = Area("Sales", other);
  // IsModified does more than compare here: it returns 0 and also renames. The main subject area
  // ends up as Sales, taken from the argument.
  EXPECT_EQ(mainArea->IsModified(standsFor), 0);
  EXPECT_STREQ(mainArea->GetName(), "Sales");
  CFVSubjectArea* named = Area("Orders", sub);
  CFVSubjectArea* counterpart = Area("Old", other);
  // The name moves the other way for a subject area that is not the main one: the argument Old
  // becomes Orders.
  EXPECT_EQ(named->IsModified(counterpart), 0);
  EXPECT_STREQ(counterpart->GetName(), "Orders");
  EXPECT_EQ(Area("X")->IsModified(Area("Y", other)), 1) << "an ordinary diagram keeps both names";
}

TEST_F(SubjectAreaTest, TransformationWithoutScript) {
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  CFVEntity* kept = Entity("KEPT", 11);
  CFVEntity* left = Entity("LEFT", 12);
  CFVEntity* came = Entity("CAME", 13);
  auto* u1 = new containers_test::Member(containers_test::kTextBlockClass, "U1", diagram);
  CFVEntity* keptThere = Entity("KEPT", 11, edited);
  CFVEntity* cameThere = Entity("CAME", 13, edited);
  CFVEntity* unsaved = Entity("UNSAVED", 0, edited);
  auto* u2 = new containers_test::Member(containers_test::kTextBlockClass, "U2", edited);
  // The image links an object of the edited diagram to its counterpart in this one. Through it the
  // transformation can add CAME of this diagram instead of the edited copy.
  cameThere->SetImage(came);
  // This one has an image but keeps id 0, so it is an unsaved member even though it has a
  // counterpart.
  unsaved->SetImage(kept);
  u2->SetImage(u1);
  // The id makes U2 a saved member, so it is not passed over the way UNSAVED is. U1 still has
  // none, and the two cannot be matched by id.
  u2->SetId(30);

  CFVSubjectArea* mine = Area("SA");
  for (CFVObject* m : std::vector<CFVObject*>{kept, left, u1}) mine->AddMember(m);
  CFVSubjectArea* target = Area("SA", edited);
  for (CFVObject* m : std::vector<CFVObject*>{keptThere, cameThere, unsaved, u2}) target->AddMember(m);

  // With a script nothing is written: the changes go into the script.
  CFVUpdateScript updates(nullptr);
  EXPECT_EQ(mine->TransformTo(target, nullptr, &updates), NRVRC_OK);
  // The members are unchanged, so the next call starts from the same three.
  EXPECT_THAT(MemberNames(mine), ElementsAre("KEPT", "LEFT", "U1"));

  // LEFT went; CAME came as this diagram's object; the unsaved member is passed over; the
  // undecided pair U1/U2 is kept and not added again.
  EXPECT_EQ(mine->TransformTo(target, nullptr, nullptr), 0) << LastMessage();
  // LEFT is taken out of KEPT, LEFT, U1, and CAME is then appended, which puts it last.
  EXPECT_THAT(MemberNames(mine), ElementsAre("KEPT", "U1", "CAME"));
  EXPECT_EQ(mine->ContainsObject(came), 1);
  EXPECT_EQ(mine->ContainsObject(cameThere), 0);
  EXPECT_EQ(CMessage::LastEvent(), nullptr);

  // A member the diagram does not hold: 2 and its message; what moved stays moved.
  CFVEntity* stranger = Entity("STRANGER", 14, edited);
  // Its image is CAME, but the ids are 14 and 13 and the names differ too. Having an image is
  // therefore not enough for a member to be accepted.
  stranger->SetImage(came);
  target->RemoveMemberAt(keptThere);
  target->AddMember(stranger);
  // KEPT is no longer in the target and is removed before the add of STRANGER fails. The failure
  // does not bring it back, so U1 and CAME remain.
  EXPECT_EQ(mine->TransformTo(target, nullptr, nullptr), 2);
  EXPECT_EQ(LastMessage(),
            "2 Internal error attempting to add member STRANGER to subject area SA in diagram D. The member "
            "doesn't occur in the diagram");
  EXPECT_THAT(MemberNames(mine), ElementsAre("U1", "CAME"));
}

// With a script the member updates follow the same tests as the copy: a pair whose identity is
// undecided is kept and not added again.
TEST_F(SubjectAreaTest, TransformationWithScriptMatchesTheCopy) {
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  CFVEntity* kept = Entity("KEPT", 11);
  CFVEntity* left = Entity("LEFT", 12);
  CFVEntity* came = Entity("CAME", 13);
  auto* u1 = new containers_test::Member(containers_test::kTextBlockClass, "U1", diagram);
  CFVEntity* keptThere = Entity("KEPT", 11, edited);
  CFVEntity* cameThere = Entity("CAME", 13, edited);
  auto* u2 = new containers_test::Member(containers_test::kTextBlockClass, "U2", edited);
  keptThere->SetImage(kept);
  cameThere->SetImage(came);
  u2->SetImage(u1);
  u2->SetId(30);
  // The verdict is checked from both sides, since a comparison could answer differently when the
  // two objects change places.
  ASSERT_EQ(u1->CompareIdentity(u2), NRVCOMP_UNDECIDED);
  ASSERT_EQ(u2->CompareIdentity(u1), NRVCOMP_UNDECIDED);

  CFVSubjectArea* mine = Area("SA");
  for (CFVObject* m : std::vector<CFVObject*>{kept, left, u1}) mine->AddMember(m);
  CFVSubjectArea* target = Area("SA", edited);
  for (CFVObject* m : std::vector<CFVObject*>{keptThere, cameThere, u2}) target->AddMember(m);

  // Drops whatever was recorded during the preparation, so that the list holds only what
  // TransformTo asks for.
  recorder.made.clear();
  CFVUpdateScript updates(nullptr);
  EXPECT_EQ(mine->TransformTo(target, nullptr, &updates), NRVRC_OK);
  // The removal is asked for before the add. KEPT and the pair U1 and U2 give no line at all.
  EXPECT_THAT(recorder.made, ElementsAre("remove LEFT from SA", "add CAME to SA"));
  // The copy makes the same changes.
  EXPECT_EQ(mine->TransformTo(target, nullptr, nullptr), 0) << LastMessage();
  EXPECT_THAT(MemberNames(mine), ElementsAre("KEPT", "U1", "CAME"));
}

TEST_F(SubjectAreaTest, IdentitiesAndMatchingByTheIndexAgreesWithTheWalk) {
  CFVDiagram* other = factory.CreateDiagram("D2", library, 0);
  CFVSubjectArea* a = Area("Sales");
  CFVSubjectArea* b = Area("Stock");
  CFVSubjectArea* aThere = Area("Sales", other);
  CFVSubjectArea* bThere = Area("Stock", other);
  CFVStoredDisplay* d1 = recorder.CreateStoredDisplay("Display1", a, 0);
  CFVStoredDisplay* d1There = recorder.CreateStoredDisplay("Display1", aThere, 0);
  CFVStoredDisplay* d1Elsewhere = recorder.CreateStoredDisplay("Display1", bThere, 0);
  // Differs from Display1 only in the case of its first letter and shares the subject area, so the
  // name alone decides.
  CFVStoredDisplay* d2There = recorder.CreateStoredDisplay("display1", aThere, 0);
  // This display and its counterpart share id 40 under different names. They come out identical
  // only if the id is consulted before the name.
  CFVStoredDisplay* stored = recorder.CreateStoredDisplay("Old", b, 40);
  CFVStoredDisplay* storedThere = recorder.CreateStoredDisplay("Renamed", bThere, 40);
  struct Case {
    const char* what;
    CFVObject* left;
    CFVObject* right;
    NRVCOMP verdict;
  };
  const Case cases[] = {
      {"subject areas by exact name", a, aThere, NRVCOMP_IDENTICAL},
      {"subject areas of other names", a, bThere, NRVCOMP_DIFFERENT},
      {"displays of matching subject areas", d1, d1There, NRVCOMP_IDENTICAL},
      {"displays of other subject areas", d1, d1Elsewhere, NRVCOMP_DIFFERENT},
      {"display names compare exactly", d1, d2There, NRVCOMP_DIFFERENT},
      {"the stored id decides first", stored, storedThere, NRVCOMP_IDENTICAL},
  };
  for (const Case& c : cases) EXPECT_EQ(c.left->CompareIdentity(c.right), c.verdict) << c.what;

  // Both searches must give the same answer, including for the lower-case name, which matches no
  // subject area exactly, and for a null context.
  for (CFVObject* seeker : std::vector<CFVObject*>{aThere, bThere, Area("sales", other)})
    for (CFVObject* context : {static_cast<CFVObject*>(diagram), static_cast<CFVObject*>(nullptr)})
      EXPECT_EQ(seeker->FindMatch(context), seeker->FindMatchByWalk(context)) << seeker->GetName();
  // Each display is looked up under both subject areas, so the searches must also agree where the
  // context is not the one it belongs to.
  for (CFVObject* seeker : std::vector<CFVObject*>{d1There, d1Elsewhere, d2There, storedThere})
    for (CFVObject* context : {static_cast<CFVObject*>(a), static_cast<CFVObject*>(b)})
      EXPECT_EQ(seeker->FindMatch(context), seeker->FindMatchByWalk(context)) << seeker->GetName();
  EXPECT_EQ(aThere->FindMatch(diagram), a);
  b->SetName("Sales2");
  bThere->SetName("Sales2");
  // Both sides were renamed after earlier searches had run. An index still keyed by Stock would
  // miss the match.
  EXPECT_EQ(bThere->FindMatch(diagram), b) << "a rename is seen by the next search";
}

TEST_F(SubjectAreaTest, IteratorsAndStoredDisplays) {
  CFVEntity* e = Entity("E");
  CFVSubjectArea* empty = Area("EMPTY");
  CFVSubjectArea* area = Area("SA");
  EXPECT_EQ(empty->GetCurrentStoredDisplay(), nullptr);
  CFVStoredDisplay* first = recorder.CreateStoredDisplay("FIRST", area, 0);
  CFVStoredDisplay* second = recorder.CreateStoredDisplay("SECOND", area, 0);
  EXPECT_EQ(area->GetCurrentStoredDisplay(), area->GetContextChainAnchor(kStoredDisplayClass)[0]);
  // Either display is accepted, because the test does not fix which one comes first in the chain.
  // The line above ties the choice to the chain's first entry.
  EXPECT_TRUE(area->GetCurrentStoredDisplay() == first || area->GetCurrentStoredDisplay() == second);
  EXPECT_EQ(first->IsCurrent(), 0) << "no \"Is Current\" feature";
  EXPECT_EQ(first->GetCreateOrder(), 2);

  // Collects names from one walk, where select 0 takes every class and another value only that
  // class. The limit of 50 ends the walk if an iterator never runs out.
  auto walk = [](CFVIterator* it, int select) {
    std::vector<std::string> names;
    for (CFVObject* o = it->GetFirst(select); o != nullptr && names.size() < 50; o = it->GetNext())
      names.push_back(o->GetName());
    return names;
  };
  // The caller owns the iterator, so it is held in a unique_ptr. One iterator serves several
  // walks, because GetFirst starts again each time.
  std::unique_ptr<CFVIterator> own(area->GetIterator(0));
  ASSERT_NE(own, nullptr);
  EXPECT_STREQ(own->GetClassName(), "Subject Area Iterator");
  const std::vector<std::string> displays = walk(own.get(), 0);
  EXPECT_EQ(displays.size(), 2u);
  EXPECT_EQ(walk(own.get(), kStoredDisplayClass), displays);
  EXPECT_THAT(walk(own.get(), containers_test::kEntityClass), IsEmpty());

  // The diagram yields each subject area followed by its stored displays, and the displays of
  // every subject area by their class; a skipped subject area's displays are still walked.
  std::unique_ptr<CFVIterator> it(diagram->GetIterator(0));
  std::vector<std::string> all = walk(it.get(), 0);
  std::vector<std::string> areas;
  // Copies SA and the two names that follow it, which must be its displays in the order its own
  // iterator gave them.
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == "SA") areas.assign(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(i) + 3);
  EXPECT_EQ(areas, (std::vector<std::string>{"SA", displays[0], displays[1]}));
  EXPECT_EQ(walk(it.get(), kStoredDisplayClass), displays);
  EXPECT_EQ(it->Yields(kStoredDisplayClass), 1);
  // Skipping affects the two kinds of walk differently: the full one leaves out SA but still
  // yields FIRST, while the one by display class yields neither display.
  area->Skip();
  all = walk(it.get(), 0);
  EXPECT_EQ(std::count(all.begin(), all.end(), "SA"), 0);
  EXPECT_EQ(std::count(all.begin(), all.end(), "FIRST"), 1);
  EXPECT_THAT(walk(it.get(), kStoredDisplayClass), IsEmpty()) << "a walk by class leaves a skipped one out";
  (void)e;
}

TEST_F(SubjectAreaTest, MemberWritesAndDeletes) {
  CFVSubjectArea* area = Area("SA", diagram, 50);
  CFVSubjectArea* unsaved = Area("NEW");
  CFVEntity* member = Entity("E", 60);
  CFVEntity* fresh = Entity("FRESH");
  struct Refusal {
    CFVSubjectArea* area;
    CFVObject* member;
    const char* message;
  };
  // Each case lacks just one of the two ids, and the message says which side has to be created
  // first.
  const Refusal refusals[] = {
      {unsaved, member,
       "32 Attempt to add member E to subject area NEW in diagram D before the subject area has been created in "
       "the repository"},
      {area, fresh,
       "32 Attempt to add member FRESH to subject area SA in diagram D before the member has been created in the "
       "repository"},
  };
  for (const Refusal& r : refusals) {
    // Clearing the log for each case ensures that the message checked was caused by this call and
    // not by the one before.
    CMessage::ClearEventLog();
    EXPECT_EQ(r.area->ServerAddMember(r.member), 32);
    EXPECT_EQ(LastMessage(), r.message);
  }
  CMessage::ClearEventLog();
  // Unlike an add, removing or deleting something that was never stored is no error: there is
  // nothing to undo on the server, so the result is 0 with no call and no message.
  EXPECT_EQ(unsaved->ServerRemoveMember(member), 0);
  EXPECT_EQ(area->ServerRemoveMember(fresh), 0);
  EXPECT_EQ(unsaved->ServerDelete(), 0);
  EXPECT_EQ(CMessage::LastEvent(), nullptr);
  EXPECT_THAT(Calls(), IsEmpty());

  // A member of a list (internal class -1) is enrolled with the list flag.
  CFVList* list = recorder.CreateList("L", nullptr);
  ASSERT_NE(list, nullptr);
  auto* listed = new containers_test::Member(containers_test::kEntityClass, "LISTED", list, 61);
  EXPECT_EQ(area->ServerAddMember(member), 0);
  EXPECT_EQ(area->ServerAddMember(listed), 0);
  EXPECT_EQ(area->ServerRemoveMember(member), 0);
  EXPECT_EQ(area->ServerDelete(), 0);
  // The enroll arguments are the access id, the subject area id, the member id and the list flag.
  // The flag is 0 for the entity in the diagram and 1 for the member whose context is the list.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_subject_area_enroll(9, 50, 60, 0)",
                                   "call nrv_subject_area_enroll(9, 50, 61, 1)",
                                   "call nrv_subject_area_remove(9, 50, 60)",
                                   "call nrv_subject_area_delete(9, 50, 0)"));
  server->ClearLog();
  server->OnCall("nrv_subject_area_enroll").Fail(20007, "NRV020007: not allowed");
  // The server's error reaches the caller as 19, whereas a refusal made before any call gives 32.
  EXPECT_EQ(area->ServerAddMember(member), 19);
  // The member goes before the list that is its context.
  listed->Drop();
  list->Drop();
}

TEST_F(SubjectAreaTest, ReviewModeCallsNothingAndAsksTheFactoryForEachLine) {
  CFVSubjectArea* area = Area("SA", diagram, 50);
  // Without a context there is no diagram to take an access id from, yet its adds and removals
  // must still be recorded.
  CFVSubjectArea* outside = recorder.CreateSubjectArea("LOOSE", nullptr, 51);
  CFVEntity* member = Entity("E", 60);
  CFVStoredDisplay* display = recorder.CreateStoredDisplay("DISP", area, 70);
  CFVDisplayList lines;
  // Setting this pointer turns review mode on for all the writers called until it is cleared
  // again.
  CFVObject::m_pDisplayUpdateScript = &lines;
  EXPECT_EQ(area->ServerAddMember(member), 0);
  EXPECT_EQ(area->ServerRemoveMember(member), 0);
  EXPECT_EQ(outside->ServerAddMember(member), 0);
  // The member has id 0. Outside review mode such a removal ends without a trace, but here it
  // still gives a line.
  EXPECT_EQ(outside->ServerRemoveMember(Entity("UNSAVED")), 0);
  EXPECT_EQ(display->ServerDelete(), 0);
  EXPECT_EQ(area->ServerDelete(), 0);
  CFVObject::m_pDisplayUpdateScript = nullptr;
  // The rows are deleted one by one here, after the static pointer has been cleared, so nothing
  // can reach them through it.
  for (CFVUpdateDisplay* row : lines) delete row;
  // The whole summary is checked, not just its call lines, so no other traffic may reach the
  // server either.
  EXPECT_THAT(server->Summary(), IsEmpty());
  EXPECT_THAT(recorder.made, ElementsAre("add E to SA", "remove E from SA", "add E to LOOSE",
                                         "remove UNSAVED from LOOSE", "delete DISP", "delete SA"));
  // Prints the text of each logged message, which says more on failure than a bare count would.
  for (CMessage* m : CMessage::m_EventLog)
    if (m != nullptr) ADD_FAILURE() << m->GetMessageText();
  outside->Drop();
}

}  // namespace

namespace {

TEST_F(SubjectAreaTest, CreatesWriteTheObjectTheStoredMembersTheTextPropertiesAndTheFeatures) {
  CFVSubjectArea* area = Area("SA");
  area->AddMember(Entity("E1", 61));
  // Placed between two stored members to show that an unsaved one is skipped without ending the
  // loop: 61 and 62 are both enrolled.
  area->AddMember(Entity("UNSAVED"));
  area->AddMember(Entity("E2", 62));
  const char definition[] = "what it shows";
  // The size includes the terminating null, because sizeof is taken of the array.
  ASSERT_EQ(area->SetProperty("Definition", NRV_DT_STRING, sizeof definition, const_cast<char*>(definition)), 0);
  // The reply supplies the new id. The later calls must carry it, so 500 appears in each enroll
  // and text property call for this subject area.
  server->OnCall("nrv_subject_area_create").Outputs({"500"});
  server->OnCall("nrv_stored_display_create").Outputs({"600"});
  EXPECT_EQ(area->ServerCreate(), 0) << LastMessage();
  EXPECT_EQ(area->GetVersion(), 1u);
  CFVStoredDisplay* display = recorder.CreateStoredDisplay("DISP", area, 0);
  EXPECT_EQ(display->ServerCreate(), 0) << LastMessage();
  EXPECT_EQ(display->GetId(), 600u);
  // The order matters: the object comes first because the rest needs its id, then its members,
  // then its text properties. Properties without a value are still sent, as empty text.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_subject_area_create(9, SA, out:0)",
                                   "call nrv_subject_area_enroll(9, 500, 61, 0)",
                                   "call nrv_subject_area_enroll(9, 500, 62, 0)",
                                   "call nrv_object_text_prop_update(0, 9, 500, 2, what it shows, 0)",
                                   "call nrv_object_text_prop_update(0, 9, 500, 91, , 0)",
                                   "call nrv_object_text_prop_update(0, 9, 500, 92, , 0)",
                                   "call nrv_stored_display_create(9, DISP, 500, out:0)",
                                   "call nrv_object_text_prop_update(0, 9, 600, 94, , 0)"));

  // The first failing step ends the create with its code.
  struct Case {
    const char* failing;
    size_t calls;
  };
  // The counts follow from that order. A failed create is 1 call, a failed first enroll makes 2,
  // and a failed first text property makes 4: the create, two enrolls and itself.
  for (const Case& c : {Case{"nrv_subject_area_create", 1}, Case{"nrv_subject_area_enroll", 2},
                        Case{"nrv_object_text_prop_update", 4}}) {
    SCOPED_TRACE(c.failing);
    // A new server for each case starts with an empty log and none of the replies set up earlier.
    zovev_test::ConnectScripted(server, connection);
    // The successful reply is left out when the create itself is the step that has to fail.
    if (std::string(c.failing) != "nrv_subject_area_create") server->OnCall("nrv_subject_area_create").Outputs({"500"});
    server->OnCall(c.failing).Fail(20007, "NRV020007: not allowed");
    // Earlier creates gave the object an id, so it is set back to 0 to be created as new again.
    area->SetId(0);
    EXPECT_EQ(area->ServerCreate(), 19);
    EXPECT_EQ(Calls().size(), c.calls);
  }
}

}  // namespace

namespace {

TEST_F(SubjectAreaTest, AllocationMakesASubjectAreaOrOneOpenedForEditing) {
  struct Case {
    uint32_t subObjectId;
    bool edit;
  };
  // A sub-object id of 0 gives the plain class and 9 the one for editing. Both pass the cast to
  // CFVSubjectArea, so code that knows only the base class can handle either.
  for (const Case& c : {Case{0, false}, Case{9, true}}) {
    CFVObject* made = nullptr;
    // Allocate hands the new object back through made, which starts as null so that a call that
    // sets nothing fails the next assertion.
    EXPECT_EQ(repository->Allocate(kSubjectAreaClass, 0, "SA", diagram, 5, c.subObjectId, made, nullptr), 0);
    ASSERT_NE(dynamic_cast<CFVSubjectArea*>(made), nullptr) << c.subObjectId;
    EXPECT_EQ(dynamic_cast<CFVEditSubjectArea*>(made) != nullptr, c.edit) << c.subObjectId;
    EXPECT_EQ(made->GetContext(), diagram);
    EXPECT_EQ(made->GetId(), 5u);
  }
}

}  // namespace
