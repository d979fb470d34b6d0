// Conflicts between two scripts and their reconciliation, the cancels for dependents and
// unmergeable changes, the removals and moves of updates, the merge options of a two-way merge
// script, and the conflict index against the plain comparison of every pair.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "update_fixture.h"
#include "zovev/iterator.h"
#include "zovev/library.h"

using testing::ElementsAre;

namespace update_test {
namespace {

// A node whose object rules the test sets: merge option, unmergeable changes, dependents, and
// the renames and unmatches it is asked for.
class RuleNode : public Node {
 public:
  // The log goes to the base and is also kept here by reference, so the calls below are recorded
  // in the list the test reads, which must outlive the node.
  RuleNode(std::vector<std::string>& log, const char* name, uint32_t id, CFVObject* context, int16_t classId)
      : Node(log, name, 1, context, id, classId), m_log(log) {}
  // The update passed in is ignored: the setting holds for whatever update asks about this object.
  int UpdateIsUnmergeable(CFVUpdate*) override { return unmergeable; }
  int CheckDependentObjects() override { return dependents; }
  uint16_t GetCurrentMergeOption() override { return mergeOption; }
  // Records the call and leaves the name as it is, so an Unmatch that follows is logged under the
  // same name.
  void Rename() override { m_log.push_back(std::string(GetName()) + ".Rename"); }
  void Unmatch(uint16_t option) override {
    m_log.push_back(std::string(GetName()) + ".Unmatch(" + std::to_string(option) + ")");
  }
  int unmergeable = 0;
  int dependents = 0;
  uint16_t mergeOption = 0;

 private:
  std::vector<std::string>& m_log;
};

// A container whose walk yields the objects the test gives it.
class ListIterator : public CFVIterator {
 public:
  // The list is taken by value, so a walk under way is not disturbed when the container's list
  // changes.
  ListIterator(CFVObject* owner, std::vector<CFVObject*> objects) : CFVIterator(owner, 0), m_objects(std::move(objects)) {}
  // Restarts the walk from the first object. The selection is passed to the base but filters
  // nothing here.
  void Initialize(int select) override {
    CFVIterator::Initialize(select);
    m_next = 0;
  }
  // Keeps returning null once the list is used up, until Initialize is called again.
  CFVObject* GetNext() override { return m_next < m_objects.size() ? m_objects[m_next++] : nullptr; }

 private:
  std::vector<CFVObject*> m_objects;
  size_t m_next = 0;
};

// Stands in for a post image: it reports an entity class and lets a script walk a list chosen by
// the test. The objects are borrowed, not owned.
class ListContainer : public CFVObject {
 public:
  ListContainer() : CFVObject(kEntityClass, "POST", nullptr, 0) {}
  // Makes a new iterator on each call and keeps no pointer to it, so it belongs to the caller. The
  // argument makes no difference.
  CFVIterator* GetIterator(uint16_t) override { return new ListIterator(this, objects); }
  std::vector<CFVObject*> objects;
};

// Holds the two scripts that are set against each other, the nodes their updates name, and a label
// per update. Tests build updates with Add, link them, run one script operation and compare the
// text from Render.
class ConflictsTest : public UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    library = factory.CreateLibrary("LIB", nullptr, 1);
  }
  // Scripts and kept updates go first because they point at the nodes. The nodes are then taken
  // from the back, so one made later inside another goes before it. The library goes after them,
  // and the base fixture last.
  void TearDown() override {
    delete mine;
    delete theirs;
    mine = theirs = nullptr;
    updates.clear();
    // Contents before their containers.
    while (!ruleNodes.empty()) ruleNodes.pop_back();
    library->Drop();
    UpdateFixture::TearDown();
  }

  // The result is borrowed. With the library as context the class is set to the domain class
  // whatever classId says, and the node is not put in ruleNodes, as it would then be released
  // twice.
  RuleNode* Make(const char* name, uint32_t id, CFVObject* context = nullptr, int16_t classId = kEntityClass) {
    // The library's objects (domains) go with it.
    if (context == library) return new RuleNode(log, name, id, library, kDomainClass);
    ruleNodes.push_back(std::make_unique<RuleNode>(log, name, id, context, classId));
    return ruleNodes.back().get();
  }
  // Replaces both scripts, while the nodes stay for the next case. The labels are cleared because
  // they are keyed by address, and a new update may get the address of a deleted one. The argument
  // concerns the other side; a test that wants this side historical sets that itself.
  void NewScripts(int theirsHistorical = 0) {
    delete mine;
    delete theirs;
    labels.clear();
    mine = factory.CreateSingleScript(nullptr);
    theirs = factory.CreateSingleScript(nullptr);
    theirs->SetHistorical(theirsHistorical);
  }
  // Insert chooses the place in the list, so the rendered order can differ from the order of the
  // calls: a create "K" followed by a delete "D" renders as D, then K.
  CFVUpdate* Add(CFVUpdateScript* script, const char* label, CFVUpdate* update) {
    labels[update] = label;
    script->Insert(update);
    return update;
  }
  // Needs a script that is not empty. In the conflict cases below the heads are P and V.
  static CFVUpdate* First(CFVUpdateScript* script) { return script->GetAt(script->GetHeadPosition()); }
  // SetConverse is called once from either end, so that both updates name each other.
  static void Pair(CFVUpdate* a, CFVUpdate* b) {
    a->SetConverse(b);
    b->SetConverse(a);
  }
  // Each update in list order: its label, its flags (d decided, u user cancel, a automatic
  // cancel, r retained, s security, k killed, c in conflict), ~ its converse, < its parents.
  std::string Render(CFVUpdateScript* script) {
    std::string out;
    for (CFVUpdatePosition pos = script->GetHeadPosition(); pos;) {
      CFVUpdate* u = script->GetNext(pos);
      if (!out.empty()) out += ' ';
      out += labels[u];
      std::string flags;
      // The letters follow the order of this table, not the order in which flags were set: 0x84
      // gives "ac" and 0x89 gives "drc". Bit 0x40 has no letter and stays out of the result.
      const std::pair<uint16_t, char> bits[] = {{0x01, 'd'}, {0x02, 'u'}, {0x04, 'a'}, {0x08, 'r'},
                                                {0x10, 's'}, {0x20, 'k'}, {0x80, 'c'}};
      for (auto [bit, letter] : bits)
        if (u->GetFlags() & bit) flags += letter;
      if (!flags.empty()) out += "[" + flags + "]";
      // The label is found by address, so it works for an update of the other script too. One
      // without a label would show as a bare "~".
      if (u->GetConverse() != nullptr) out += "~" + labels[u->GetConverse()];
      // Parents appear in the order they are held, so "M<X,Y" also checks that order.
      for (int i = 0; i < u->GetParentCount(); ++i) out += (i == 0 ? "<" : ",") + labels[u->GetParent(i)];
    }
    return out;
  }

  static constexpr int16_t kDomainClass = 6;
  CFVLibrary* library = nullptr;
  CFVUpdateScript* mine = nullptr;
  CFVUpdateScript* theirs = nullptr;
  std::map<CFVUpdate*, std::string> labels;
  std::vector<std::unique_ptr<RuleNode>> ruleNodes;
};

// Runs a table of cases on shared nodes. A case builds its own scripts, runs one operation and is
// judged by the rendering of both sides, so an unwanted change on the other side fails as well. A
// case that alters a node must restore it, since the next one uses the same node.
TEST_F(ConflictsTest, EdgeCases) {
  // Two images of the same stored objects: a on this side, a2 on the other.
  RuleNode* a = Make("A", 11);
  // A separate object with the same name and id as a. Updates of the two can conflict without
  // sharing a pointer.
  RuleNode* a2 = Make("A", 11);
  RuleNode* b = Make("B", 12);
  RuleNode* b2 = Make("B", 12);
  // This node and the next differ from the others by class, which is what the removal of focus
  // changes goes by.
  RuleNode* display = Make("SD", 31, nullptr, static_cast<int16_t>(CFVRepository::m_nStoredDisplayClass));
  RuleNode* diagram = Make("DG", 32, nullptr, static_cast<int16_t>(CFVRepository::m_nDiagramClass));
  auto setName = [&](CFVObject* o) { return factory.CreateDoSetProperty(o, o, "Name"); };

  // The two strings are the expected renderings after run, which must leave both scripts in place.
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* mine;
    const char* theirs;
  };
  // The conflict of P (this side, with child C) and V (the other side): both set A's name.
  auto conflict = [&](int theirsHistorical) {
    NewScripts(theirsHistorical);
    CFVUpdate* p = Add(mine, "P", setName(a));
    // C has no counterpart on the other side. It shows whether what happens to P reaches the
    // update below it.
    CFVUpdate* c = Add(mine, "C", factory.CreateDoSetProperty(b, b, "Name"));
    Link(p, c);
    Add(theirs, "V", setName(a2));
    Add(theirs, "W", factory.CreateDoSetProperty(a2, a2, "Note"));
    // W changes another property of the same object and stays unpaired. This call links P and V
    // but sets no flag: the case that goes on to ForceServerCancel still shows P without "c".
    mine->FindConflicts(theirs);
  };
  // X (cancelled, a converse that it undoes) and Y (alive) are parents of A; C is below A and
  // stands after it in the list, so a tail-to-head pass meets C first.
  auto revival = [&](int historical) {
    NewScripts(1);
    // The argument is for this side; the other side is historical in both runs.
    mine->SetHistorical(historical);
    CFVUpdate* x = Add(mine, "X", setName(a));
    CFVUpdate* y = Add(mine, "Y", factory.CreateDoSetProperty(b, b, "Note"));
    CFVUpdate* mid = Add(mine, "M", factory.CreateDoSetProperty(b, b, "Name"));
    CFVUpdate* low = Add(mine, "C", factory.CreateDoSetProperty(b, b, "Comment"));
    Link(x, mid);
    Link(y, mid);
    Link(mid, low);
    // Set directly on X, so M and C reach RemoveUndos without a flag of their own.
    x->SetFlags(CFVUpdate::kUserCancelled);
    // Every update below X undoes a change of the other side.
    Pair(x, Add(theirs, "V", setName(a2)));
    Pair(mid, Add(theirs, "VM", factory.CreateDoSetProperty(b2, b2, "Name")));
    Pair(low, Add(theirs, "VC", factory.CreateDoSetProperty(b2, b2, "Comment")));
    // When this side is not historical, X leaves the list, M drops it as a parent and keeps Y, and
    // V is left without a converse. C hangs on M alone, so it survives only because M does.
    mine->RemoveUndos(theirs);
  };
  const Case cases[] = {
      {"this side's parentless update is cancelled automatically, with what is below it",
       [&] {
         // P ends with "ac" for the conflict and C with "a" alone, having no converse. V stays
         // clear, so one side of the pair remains in effect.
         conflict(0);
         mine->Reconcile(theirs);
       },
       "P[ac]~V C[a]<P", "V~P W"},
      {"a historical side cancels the other side's update first, in both directions",
       [&] {
         // The second call comes from the historical side and meets a pair that is already
         // settled; it must leave the same flags as the first.
         conflict(1);
         mine->Reconcile(theirs);
         theirs->Reconcile(mine);
       },
       "P[ac]~V C[a]<P", "V~P W"},
      {"a retained update is kept and its partner cancelled",
       [&] {
         // UserRetain gives P the flags "dr", so Reconcile has to turn to V. The conflict flag
         // goes with the cancelled side: here V has it and P does not.
         conflict(0);
         First(mine)->UserRetain();
         mine->Reconcile(theirs);
       },
       "P[dr]~V C<P", "V[uac]~P W"},
      {"when neither can be cancelled both stay active",
       [&] {
         // The retained flag is set on both without the decided one, so Reconcile can cancel
         // neither. The pair stays linked and no conflict flag appears.
         conflict(0);
         CFVUpdate* p = First(mine);
         CFVUpdate* v = First(theirs);
         p->SetFlags(CFVUpdate::kUserRetained);
         v->SetFlags(CFVUpdate::kUserRetained);
         mine->Reconcile(theirs);
       },
       "P[r]~V C<P", "V[r]~P W"},
      {"reversing the reconciler retains the automatic cancels and cancels their converses",
       [&] {
         // Starts from P "ac" and C "a". The reversal turns the automatic cancels into retained
         // and decided, P keeps its conflict flag, and V, untouched until now, becomes decided and
         // cancelled.
         conflict(0);
         mine->Reconcile(theirs);
         mine->ReverseReconciler();
       },
       "P[drc]~V C[dr]<P", "V[du]~P W"},
      {"the server's side is cancelled where the pair is active",
       [&] {
         // V gets the automatic cancel alone, without the conflict flag that Reconcile would add,
         // and P and C are left as they were.
         conflict(0);
         mine->ForceServerCancel(theirs);
       },
       "P~V C<P", "V[a]~P W"},
      {"no forced cancel of a pair already cancelled",
       [&] {
         // With P cancelled, one side of the pair is already out. Cancelling V too would lose both
         // changes, so V keeps no flag.
         conflict(0);
         First(mine)->SetFlags(CFVUpdate::kUserCancelled);
         mine->ForceServerCancel(theirs);
       },
       "P[u]~V C<P", "V~P W"},
      {"undos on a historical script stay", [&] { revival(1); }, "X[u]~V Y M~VM<X,Y C~VC<M", "V~X VM~M VC~C"},
      {"a killed update that another parent keeps is revived with what is below it, before any delete",
       [&] { revival(0); }, "Y M~VM<Y C~VC<M", "V VM~M VC~C"},
      {"a tree with an update that undoes nothing is kept",
       [&] {
         // N is a change in its own right, neither paired nor carrying a former state. It holds X
         // in the list too, although X is cancelled and paired.
         NewScripts(1);
         CFVUpdate* x = Add(mine, "X", setName(a));
         Link(x, Add(mine, "N", factory.CreateDoSetProperty(b, b, "Note")));  // no converse, no pre-image
         x->SetFlags(CFVUpdate::kUserCancelled);
         Pair(x, Add(theirs, "V", setName(a2)));
         mine->RemoveUndos(theirs);
       },
       "X[u]~V N<X", "V~X"},
      {"a cancelled delete of what the other side created is removed",
       [&] {
         // D would delete what K creates, and it is cancelled, so nothing is left for it to do. K
         // loses its converse when D goes, and the unrelated Q stays.
         NewScripts(1);
         CFVUpdate* d = Add(mine, "D", factory.CreateDoDelete(b));
         d->SetFlags(CFVUpdate::kAutoCancelled);
         Pair(d, Add(theirs, "K", factory.CreateDoCreate(b2)));
         Add(mine, "Q", setName(a));
         mine->RemoveUndos(theirs);
       },
       "Q", "K"},
      {"focus changes of stored displays and diagrams go, others stay",
       [&] {
         // F2 and F3 concern the display and the diagram and are removed, whether they set or
         // clear the feature. Q was below F2 and moves up to F2's parent, hence "Q<F1".
         NewScripts();
         CFVUpdate* keep = Add(mine, "F1", factory.CreateDoSetFeature(a, a, 1, 0, nullptr));
         CFVUpdate* gone = Add(mine, "F2", factory.CreateDoSetFeature(display, display, 1, 0, nullptr));
         Link(keep, gone);
         Link(gone, Add(mine, "Q", setName(a)));
         Add(mine, "F3", factory.CreateDoSetFeature(diagram, nullptr, 1, 0, nullptr));
         mine->RemoveFocusChanges();
       },
       "F1 Q<F1", ""},
      {"feature clears and member removals go",
       [&] {
         // F0 has no source object, which makes it a clear, and goes with RM. F1 and AM, the set
         // and the added member, show that the opposite changes are kept.
         NewScripts();
         Add(mine, "F1", factory.CreateDoSetFeature(a, a, 1, 0, nullptr));
         Add(mine, "F0", factory.CreateDoSetFeature(a, nullptr, 1, 0, nullptr));
         Add(mine, "RM", factory.CreateDoRemoveMember(a, b));
         Add(mine, "AM", factory.CreateDoAddMember(a, b));
         mine->RemoveSASDChanges();
       },
       "F1 AM", ""},
      {"a delete leaving dependents is cancelled for security with its trees",
       [&] {
         // D is a delete of an object with dependents, so it gets "ds", and so does K, the parent
         // it is linked to. The call reports 1. The nodes are reset at the end for the cases that
         // follow.
         NewScripts();
         b->dependents = 1;
         a->dependents = 1;
         CFVUpdate* top = Add(mine, "K", factory.CreateDoCreate(a));
         Link(top, Add(mine, "D", factory.CreateDoDelete(b)));
         Add(mine, "Q", setName(a));  // not a delete: its object's dependents do not matter
         EXPECT_EQ(mine->CheckDependentObjects(), 1);
         b->dependents = 0;
         a->dependents = 0;
       },
       "D[ds]<K K[ds] Q", ""},
      {"an unmergeable change without converse is cancelled for security",
       [&] {
         // C has no converse and gets "ds". Its parent P gets the same flags although it is
         // paired, while V on the other side is left alone.
         conflict(0);
         b->unmergeable = 1;
         a->unmergeable = 1;
         mine->CancelUnmergeableUpdates();
         b->unmergeable = 0;
         a->unmergeable = 0;
       },
       "P[ds]~V C[ds]<P", "V~P W"},
  };
  // The trace names the case in a failure; the checks do not stop the loop, so the remaining cases
  // still run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
    EXPECT_EQ(Render(mine), c.mine);
    EXPECT_EQ(Render(theirs), c.theirs);
  }
}

// Deletes of library objects move from one script to the other, while the delete of an object
// outside the library stays. The second half checks that the moved updates no longer depend on the
// script they came from.
TEST_F(ConflictsTest, MovedDeletesGoToTheHeadAndBelongToTheReceivingScript) {
  RuleNode* a = Make("A", 11, library);
  RuleNode* b = Make("B", 12, library);
  RuleNode* local = Make("E", 13);
  NewScripts();
  Add(mine, "U", factory.CreateDoSetProperty(local, local, "Name"));
  CFVUpdate* deleteA = Add(theirs, "DA", factory.CreateDoDelete(a));
  CFVUpdate* deleteB = Add(theirs, "DB", factory.CreateDoDelete(b));
  Add(theirs, "DE", factory.CreateDoDelete(local));
  CFVUpdate* child = Add(theirs, "S", factory.CreateDoSetProperty(local, local, "Note"));
  // Puts S below a delete that is about to move. S stays behind, and the link then runs between
  // the two scripts: it still renders as "S<DA".
  Link(deleteA, child);

  mine->MoveDeletes(theirs);
  // DB stands in front of DA, the reverse of the order in which they were added, and both precede
  // the update that was there before.
  EXPECT_EQ(Render(mine), "DB DA U");
  EXPECT_EQ(Render(theirs), "DE S<DA");
  EXPECT_EQ(deleteA->GetScript(), mine);
  EXPECT_EQ(deleteB->GetScript(), mine);

  // The source goes, as the drive deletes it; the moved updates stay usable and the receiving
  // script still takes insertions in order after them.
  delete theirs;
  // Keeps TearDown from deleting the script again. S went with it, and DA must no longer count it
  // as a child.
  theirs = nullptr;
  EXPECT_EQ(deleteA->GetChildCount(), 0);
  CFVUpdatePosition head = mine->GetHeadPosition();
  // Taking an update off the list does not release it: DB is unlinked and deleted by hand after
  // this.
  mine->RemoveAt(head);
  deleteB->Unlink();
  delete deleteB;
  Add(mine, "K", factory.CreateDoCreate(local));
  Add(mine, "X", factory.CreateDoDelete(local));
  // X is added after K but is a delete, so it is placed behind DA and before the create.
  EXPECT_EQ(Render(mine), "DA X K U");
  // Three updates, less DB, plus K and X.
  EXPECT_EQ(mine->GetCount(), 4u);
}

// The receiving script has no update of its own when the delete arrives. The later create must
// still find its place behind DA and in front of the property change.
TEST_F(ConflictsTest, MovedDeletesIntoAnEmptyScriptTakeLaterInsertions) {
  RuleNode* a = Make("A", 11, library);
  RuleNode* local = Make("E", 13);
  NewScripts();
  Add(theirs, "DA", factory.CreateDoDelete(a));
  mine->MoveDeletes(theirs);
  Add(mine, "U", factory.CreateDoSetProperty(local, local, "Name"));
  Add(mine, "K", factory.CreateDoCreate(local));
  EXPECT_EQ(Render(mine), "DA K U");
}

// P and PP change a library object and are taken off the list, while its create K stays. Q and LQ
// change an object outside the library and stay as well. Links to the removed updates are kept
// until the script is deleted.
TEST_F(ConflictsTest, LibraryPropertyChangesAreSetAsideWithTheirLinksAndGoWithTheScript) {
  RuleNode* a = Make("A", 11, library);
  RuleNode* local = Make("E", 13);
  NewScripts();
  CFVUpdate* create = Add(mine, "K", factory.CreateDoCreate(a));
  CFVUpdate* property = Add(mine, "P", factory.CreateDoSetProperty(a, a, "Name"));
  CFVUpdate* physical = Add(mine, "PP", factory.CreateDoSetPhysicalProp(a, a, 7));
  CFVUpdate* below = Add(mine, "Q", factory.CreateDoSetProperty(local, local, "Note"));
  Add(mine, "LQ", factory.CreateDoSetProperty(local, local, "Name"));
  Link(create, property);
  Link(property, below);
  // Belongs to no script, so it outlives the one deleted below and can show what became of its
  // links to P and PP.
  CFVUpdate* outside = Keep(factory.CreateDoSetProperty(local, local, "Comment"));
  Link(physical, outside);
  Pair(property, outside);

  mine->RemoveLibraryDoSetProperty();
  // Q still names P as its parent although P is no longer listed.
  EXPECT_EQ(Render(mine), "K Q<P LQ");
  // Still linked both ways, and still named by the updates that link to them.
  EXPECT_THAT(create->Children(), ElementsAre(property));
  EXPECT_THAT(property->Children(), ElementsAre(below));
  EXPECT_EQ(outside->GetConverse(), property);
  EXPECT_THAT(outside->Parents(), ElementsAre(physical));

  // The script deletes them with itself, and no link to them is left behind.
  delete mine;
  // Makes the delete in TearDown harmless.
  mine = nullptr;
  // Both ends were cleared: PP was the parent and P the converse, and neither was in the list when
  // the script went.
  EXPECT_EQ(outside->GetParentCount(), 0);
  EXPECT_EQ(outside->GetConverse(), nullptr);
}

TEST_F(ConflictsTest, MergeOptionsRenameUnmatchOrLinkEachMatchedObject) {
  RuleNode* renamed = Make("R", 1);
  RuleNode* ignored = Make("I", 2);
  RuleNode* merged = Make("M", 3);
  RuleNode* unmatched = Make("U", 4);
  RuleNode* image = Make("IMG", 5);
  renamed->mergeOption = CFVRepository::m_nRename;
  ignored->mergeOption = CFVRepository::m_nIgnore;
  merged->mergeOption = CFVRepository::m_nLink;
  // Has the same option as R but gets no image below, so no Rename may be logged for it.
  unmatched->mergeOption = CFVRepository::m_nRename;
  renamed->SetImage(Make("R0", 11));
  ignored->SetImage(Make("I0", 12));
  merged->SetImage(Make("M0", 13));
  for (RuleNode* n : {renamed, ignored, merged, unmatched}) {
    // A leftover value that the call must replace: with the link option for M, with 0 for the
    // other three. The unmatched image is a leftover too and must be gone from all four.
    n->SetWord(77);
    n->SetUnmatchedImage(image);
  }
  ListContainer post;
  post.objects = {renamed, ignored, merged, unmatched};
  CFV2WayMergeScript script(nullptr);
  script.SetPostImage(&post);
  // Drops what was logged while the nodes were set up, so the comparison sees the calls of
  // ApplyMergeOptions alone.
  log.clear();

  script.ApplyMergeOptions();
  // The order matters: R is renamed before it is unmatched. M and U leave no entry.
  EXPECT_THAT(log, ElementsAre("R.Rename", "R.Unmatch(" + std::to_string(CFVRepository::m_nRename) + ")",
                               "I.Unmatch(" + std::to_string(CFVRepository::m_nIgnore) + ")"));
  EXPECT_EQ(merged->GetWord(), CFVRepository::m_nLink);
  for (RuleNode* n : {renamed, ignored, unmatched}) EXPECT_EQ(n->GetWord(), 0u) << n->GetName();
  for (RuleNode* n : {renamed, ignored, merged, unmatched}) EXPECT_EQ(n->GetUnmatchedImage(), nullptr);
  // The container is a local of this test, so the script gives it up before being destroyed.
  script.SetPostImage(nullptr);
}

TEST_F(ConflictsTest, UnlinkWithoutAScriptRelinksTheChildrenUnderTheParents) {
  RuleNode* a = Make("A", 11);
  CFVUpdate* p1 = Keep(factory.CreateDoCreate(a));
  CFVUpdate* p2 = Keep(factory.CreateDoCreate(a));
  // Not handed to Keep, because the test deletes it itself.
  CFVUpdate* middle = factory.CreateDoSetProperty(a, a, "Name");
  CFVUpdate* c1 = Keep(factory.CreateDoSetProperty(a, a, "Note"));
  Link(p1, middle);
  Link(p2, middle);
  Link(middle, c1);
  Link(p1, c1);  // already linked: not linked twice
  // The point of the test: Unlink has to do the relinking with no script to help.
  ASSERT_EQ(middle->GetScript(), nullptr);

  // C1 moves from the removed update to both of its parents. P1 already had it as a child and must
  // list it once.
  middle->Unlink();
  EXPECT_THAT(p1->Children(), ElementsAre(c1));
  EXPECT_THAT(p2->Children(), ElementsAre(c1));
  EXPECT_THAT(c1->Parents(), ElementsAre(p1, p2));
  // Unlinked updates are deleted while the updates they named live.
  delete middle;
}

// ---- The conflict index against every pair ----

// A class identified by its chain walk: undecided pairs are the same when their names start
// with the same letter, case aside (the base rule's "different" stays final).
class WalkNode : public Node {
 public:
  WalkNode(std::vector<std::string>& log, const char* name, uint32_t id, uint32_t parentId, int16_t classId)
      : Node(log, name, 1, nullptr, id, classId) {
    // Identity is declared as found by walking, so the index cannot rely on an id or a name to
    // look these objects up.
    SetIdentityKeys(NRV_IDENTITY_WALK);
    SetParentId(parentId);
  }
  NRVCOMP CompareIdentity(CFVObject* other) override {
    // The base decides first, and its answer is final unless it is undecided. Then "a", "A" and
    // "ab" count as one object, and "b" as another.
    const NRVCOMP base = CFVObject::CompareIdentity(other);
    if (base != NRVCOMP_UNDECIDED) return base;
    return std::tolower(GetName()[0]) == std::tolower(other->GetName()[0]) ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
  }
};

// A class keyed by id or name: undecided pairs are the same by name, case aside.
class NamedNode : public Node {
 public:
  NamedNode(std::vector<std::string>& log, const char* name, uint32_t id, uint32_t parentId, int16_t classId,
            uint8_t keys)
      : Node(log, name, 1, nullptr, id, classId) {
    // The keys are given per object, so one class covers both the id-only and the id-or-name kind.
    SetIdentityKeys(keys);
    SetParentId(parentId);
  }
  NRVCOMP CompareIdentity(CFVObject* other) override {
    const NRVCOMP base = CFVObject::CompareIdentity(other);
    // An object keyed by id alone keeps the base's answer, undecided included; its name is not
    // consulted.
    if (base != NRVCOMP_UNDECIDED || GetIdentityKeys() == NRV_IDENTITY_BY_ID) return base;
    return strcasecmp(GetName(), other->GetName()) == 0 ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
  }
};

// A host's update whose own conflict test pairs it with any update of an object of that name.
class HostUpdate : public CFVDoSetProperty {
 public:
  // The object is both the target and the source of the name.
  HostUpdate(CFVObject* object) : CFVDoSetProperty(object, object, "Name") {}
  // Neither the kind nor the property of the other update counts, and case does: "a" does not
  // match "A". An index built on kinds or ids alone would miss such pairs, so this test has to be
  // asked itself.
  NRVCOMP ConflictsWith(CFVUpdate* other) override {
    CFVObject* theirs = other->GetObject();
    return theirs != nullptr && std::strcmp(theirs->GetName(), GetObject()->GetName()) == 0 ? NRVCOMP_IDENTICAL
                                                                                             : NRVCOMP_DIFFERENT;
  }
};

// Compares FindConflicts with a plain double loop on random scripts. The loop sets converses first
// and they are noted as positions; FindConflicts then works on the same updates and must arrive at
// the same positions.
TEST_F(ConflictsTest, TheIndexPairsExactlyAsEveryPairComparedInOrder) {
  // A fixed seed gives the same numbers on each run, so a failing round can be repeated.
  std::mt19937 random(35);
  const char* names[] = {"a", "A", "ab", "b", "B", "c", "\xc3\xa9", "\xc3\x89"};
  const int16_t classes[] = {kEntityClass, 40, 41, 42};
  std::vector<std::unique_ptr<Node>> objects;
  // Returns 0 to n - 1. The plain remainder avoids the standard distributions, whose results may
  // differ between libraries.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto makeObject = [&]() -> Node* {
    const char* name = names[pick(8)];
    // A third of the objects get id 0 and the rest 1 to 6; parent ids are 0 for two thirds. The
    // ranges are small so that equal ids, names and classes meet often.
    const uint32_t id = static_cast<uint32_t>(pick(3) == 0 ? 0 : 1 + pick(6));
    const uint32_t parentId = static_cast<uint32_t>(pick(3) == 0 ? 1 + pick(6) : 0);
    const int16_t classId = classes[pick(4)];
    switch (pick(3)) {
      case 0:
        objects.push_back(std::make_unique<WalkNode>(log, name, id, parentId, classId));
        break;
      case 1:
        objects.push_back(std::make_unique<NamedNode>(log, name, id, parentId, classId, NRV_IDENTITY_BY_ID_OR_NAME));
        break;
      default:
        objects.push_back(std::make_unique<NamedNode>(log, name, id, parentId, classId, NRV_IDENTITY_BY_ID));
    }
    // The vector owns the objects of all rounds until the test ends, so scripts of an earlier
    // round never outlive the objects they name.
    return objects.back().get();
  };
  auto makeUpdate = [&](Node* o, Node* member) -> CFVUpdate* {
    // Numbers 7 and 8 both fall to the default, so plain name changes come up twice as often as
    // another kind. The member is used by the two member updates and ignored otherwise.
    switch (pick(9)) {
      case 0:
        return factory.CreateDoCreate(o);
      case 1:
        return factory.CreateDoDelete(o);
      case 2:
        return factory.CreateDoAddMember(o, member);
      case 3:
        return factory.CreateDoRemoveMember(o, member);
      case 4:
        return factory.CreateDoSetProperty(o, o, "Note");
      case 5:
        return factory.CreateDoSetFeature(o, o, 1, 0, nullptr);
      case 6:
        return new HostUpdate(o);
      default:
        return factory.CreateDoSetProperty(o, o, "Name");
    }
  };
  // The converse of every update of both lists, as list positions (-1 none; the other list's
  // positions after this list's).
  auto converses = [](CFVUpdateScript* s1, CFVUpdateScript* s2) {
    // Positions run on from one list to the other. With two updates in the first list, its head
    // paired with the second update of the other list gives 3, and that update gives 0.
    std::vector<CFVUpdate*> all;
    for (CFVUpdateScript* s : {s1, s2})
      for (CFVUpdatePosition pos = s->GetHeadPosition(); pos;) all.push_back(s->GetNext(pos));
    std::vector<int> out;
    for (CFVUpdate* u : all) {
      auto at = std::find(all.begin(), all.end(), u->GetConverse());
      out.push_back(u->GetConverse() == nullptr ? -1 : static_cast<int>(at - all.begin()));
    }
    return out;
  };
  // Counts the matches of the plain loop, so the test can show that it did not merely compare
  // empty results.
  int paired = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    NewScripts();
    std::vector<Node*> pool;
    // Both scripts draw from the same 24 objects, so an object can turn up on both sides and
    // several times on one.
    for (int i = 0; i < 24; ++i) pool.push_back(makeObject());
    for (CFVUpdateScript* s : {mine, theirs})
      for (int i = 0, n = 1 + pick(40); i < n; ++i) s->Insert(makeUpdate(pool[pick(24)], pool[pick(24)]));

    // Every pair, in list order.
    for (CFVUpdateScript* s : {mine, theirs})
      for (CFVUpdatePosition pos = s->GetHeadPosition(); pos;) s->GetNext(pos)->SetConverse(nullptr);
    // There is no break at a match. A later match sets the converse again, so the order of the
    // pairs decides which one remains, and the index has to reproduce that. The question is put by
    // this side's update to the other's, which matters because a host's rule need not give the
    // same answer the other way round.
    for (CFVUpdatePosition p = mine->GetHeadPosition(); p;) {
      CFVUpdate* u = mine->GetNext(p);
      for (CFVUpdatePosition q = theirs->GetHeadPosition(); q;) {
        CFVUpdate* v = theirs->GetNext(q);
        if (u->ConflictsWith(v) != NRVCOMP_IDENTICAL) continue;
        u->SetConverse(v);
        v->SetConverse(u);
        ++paired;
      }
    }
    // Taken now, as FindConflicts writes to the same converse links.
    const std::vector<int> expected = converses(mine, theirs);
    // Links left over from the plain pass are cleared by FindConflicts itself.
    mine->FindConflicts(theirs);
    ASSERT_EQ(converses(mine, theirs), expected);
  }
  // The rounds did pair updates.
  EXPECT_GT(paired, 300);
  // The objects are locals of this test and are gone by the time TearDown runs, so the last pair
  // of scripts is deleted here, while the objects still exist.
  delete mine;
  delete theirs;
  mine = theirs = nullptr;
}

}  // namespace
}  // namespace update_test
