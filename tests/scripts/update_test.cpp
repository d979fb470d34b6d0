// Updates: order numbers, conflict and operation comparison, converses and undo, the user's and
// automatic decisions, the dispatch of both executions, and the links a deleted update leaves.
#include <cstdio>
#include <cstring>

#include "update_fixture.h"
#include "zovev/attribute.h"
#include "zovev/entity.h"
#include "zovev/library.h"
#include "zovev/nrv_item.h"
#include "zovev/user.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace update_test {
namespace {

// Adds nothing of its own: the factory, repository, server, log, nodes and updates used below are
// inherited. Keep hands an update to the inherited updates list, which frees it when the entry
// goes, so an update passed to Keep must not also be deleted by hand or inserted in a script.
class UpdateTest : public UpdateFixture {};

constexpr int16_t kDomainClass = 6;

// ---- Order numbers ----

TEST_F(UpdateTest, OrderNumbersFollowTheCreateOrdersWithSixteenBitWrap) {
  // The second argument is the create order, repeated in the name so that the sums in the table
  // can be checked by eye.
  Node* o1 = MakeNode("O1", 1);
  Node* o509 = MakeNode("O509", 509);
  Node* o511 = MakeNode("O511", 511);
  Node* o513 = MakeNode("O513", 513);
  struct Case {
    const char* what;
    CFVUpdate* update;
    uint16_t order;
  };
  // With n for the object's create order, a create gets 1000 + n and a delete 1001 - n, so later
  // creates sort higher and their deletes lower. Setting a feature, profile or permission gives
  // 1001 + n, one above the create; clearing it gives 999 - n, two below the delete. For n = 511
  // that is 1512 and 488. Adding a member sums both orders, 1000 + 509 + 511 = 2020. Plain
  // properties share 2001 and physical properties 4001, whatever the object.
  const Case cases[] = {
      {"base", factory.CreateUpdate(o509), 0},
      {"member base", factory.CreateMemberUpdate(o509, o511), 0},
      {"create 1", factory.CreateDoCreate(o1), 1001},
      {"dbms create 509", factory.CreateDBMSDoCreate(o509), 1509},
      {"delete 1", factory.CreateDoDelete(o1), 1000},
      {"dbms delete 513", factory.CreateDBMSDoDelete(o513), 488},
      {"add member", factory.CreateDoAddMember(o509, o511), 2020},
      {"remove member 1+1", factory.CreateDoRemoveMember(o1, o1), 999},
      // 1001 - 509 - 513 is below zero: it wraps and sorts after everything.
      {"remove member wraps", factory.CreateDoRemoveMember(o509, o513), 65515},
      {"set property", factory.CreateDoSetProperty(o511, o511, "Name"), 2001},
      {"set feature", factory.CreateDoSetFeature(o511, o511, 1, 0, nullptr), 1512},
      {"clear feature", factory.CreateDoSetFeature(o511, nullptr, 1, 0, nullptr), 488},
      {"set profile", factory.CreateDoSetProfileAssign(o509, o509, 1, 2), 1510},
      {"clear profile", factory.CreateDoSetProfileAssign(o513, nullptr, 1, 0), 486},
      {"set permission", factory.CreateDoSetPermission(o1, o1, "Create User", 1), 1002},
      {"clear permission", factory.CreateDoSetPermission(o1, nullptr, "Create User", 0), 998},
      {"set physical", factory.CreateDoSetPhysicalProp(o513, o513, 7), 4001},
      {"clear physical", factory.CreateDoSetPhysicalProp(o1, nullptr, 7, -1, -2), 4001},
  };
  // The null check comes before Keep, so a factory call that failed stops the test with the case's
  // name and no null enters the list.
  for (const Case& c : cases) {
    ASSERT_NE(c.update, nullptr) << c.what;
    Keep(c.update);
    EXPECT_EQ(c.update->GetOrder(), c.order) << c.what;
  }
}

// A primary key change leaves the common 2001 of property updates and takes 1001 + n, one above
// the attribute's own create at 1000 + n. It thus follows that create directly, ahead of ordinary
// property changes as long as n is below 1000.
TEST_F(UpdateTest, SettingAnAttributesPrimaryKeyIsOrderedWithItsCreate) {
  CFVEntity* entity = factory.CreateEntity("E", nullptr, 0);
  CFVAttribute* attribute = factory.CreateAttribute("A", entity, 0);
  CFVAttribute* keyed = factory.CreateAttribute("K", entity, 0);
  // The key value is read from the object the property is taken from: attribute itself is left
  // unkeyed, so the 1 expected in isKey can come only from keyed.
  keyed->SetPrimary(1);
  // Guards the premise of the test: the name has to resolve to the key property's id before the
  // special order means anything.
  ASSERT_EQ(attribute->GetPropertyId("Is Primary Key"), kIsPrimaryKeyProperty);

  CFVUpdate* key = Keep(factory.CreateDoSetProperty(attribute, keyed, "Is Primary Key"));
  EXPECT_EQ(key->GetOrder(), static_cast<uint16_t>(1001 + attribute->GetCreateOrder()));
  // Starts at a value that is neither answer, which proves that the call writes its output.
  int isKey = -1;
  EXPECT_EQ(key->IsUpdatePrimaryKey(isKey), 1);
  EXPECT_EQ(isKey, 1);

  CFVUpdate* name = Keep(factory.CreateDoSetProperty(attribute, keyed, "Name"));
  EXPECT_EQ(name->GetOrder(), 2001);
  EXPECT_EQ(name->IsUpdatePrimaryKey(isKey), 0);
  // The output is reset to 0 even when the answer is no; the 1 left by the earlier call does not
  // survive.
  EXPECT_EQ(isKey, 0);
  // Not an attribute: no key update, whatever the name.
  Node* node = MakeNode("N", 1);
  CFVUpdate* other = Keep(factory.CreateDoSetProperty(node, node, "Is Primary Key"));
  EXPECT_EQ(other->GetOrder(), 2001);
  entity->Drop();
}

// ---- Conflicts and operations ----

TEST_F(UpdateTest, ConflictsAndOperationComparisonOverPairsOfKinds) {
  // The last argument is the object's id. a and b share create order 1 and differ in id and name,
  // so they are distinct objects whose create orders cannot tell them apart.
  Node* a = MakeNode("A", 1, 11);
  Node* b = MakeNode("B", 1, 12);
  Node* m = MakeNode("M", 1, 21);
  Node* n = MakeNode("N", 1, 22);
  CFVObject* d1 = MakeNode("D1", 1, 31);
  CFVObject* d2 = MakeNode("D2", 1, 32);
  auto create = Keep(factory.CreateDoCreate(a));
  auto dbmsCreate = Keep(factory.CreateDBMSDoCreate(a));
  auto remove = Keep(factory.CreateDoDelete(a));
  auto nameA = Keep(factory.CreateDoSetProperty(a, a, "Name"));
  auto nameA2 = Keep(factory.CreateDoSetProperty(a, b, "Name"));
  auto nameB = Keep(factory.CreateDoSetProperty(b, b, "Name"));
  auto definition = Keep(factory.CreateDoSetProperty(a, a, "Definition"));
  auto sequence = Keep(factory.CreateDoSetProperty(a, a, "Sequence Number"));
  // Same object and same property as the update before it, with another source. For Name such a
  // pair is a full conflict, 3, but for Sequence Number and Successor the table expects 1.
  auto sequence2 = Keep(factory.CreateDoSetProperty(a, b, "Sequence Number"));
  auto successor = Keep(factory.CreateDoSetProperty(a, a, "Successor"));
  auto successor2 = Keep(factory.CreateDoSetProperty(a, b, "Successor"));
  auto feature = Keep(factory.CreateDoSetFeature(a, a, 1, 0, nullptr));
  // A null source turns the set into a clear. It still addresses the same feature of the same
  // object, which is why the set/clear pair is rated 3 in both columns.
  auto featureClear = Keep(factory.CreateDoSetFeature(a, nullptr, 1, 0, nullptr));
  auto featureOther = Keep(factory.CreateDoSetFeature(a, a, 2, 0, nullptr));
  // The stored display is part of what a feature update addresses. Feature 1 with d1 and feature 1
  // without a display do not conflict, nor do d1 and d2, while two updates for d1 conflict
  // although their sources a and b differ.
  auto featureD1 = Keep(factory.CreateDoSetFeature(a, a, 1, 0, d1));
  auto featureD1b = Keep(factory.CreateDoSetFeature(a, b, 1, 0, d1));
  auto featureD2 = Keep(factory.CreateDoSetFeature(a, a, 1, 0, d2));
  auto physical = Keep(factory.CreateDoSetPhysicalProp(a, a, 7));
  auto physicalClear = Keep(factory.CreateDoSetPhysicalProp(a, nullptr, 7));
  auto physicalOther = Keep(factory.CreateDoSetPhysicalProp(a, a, 8));
  auto addM = Keep(factory.CreateDoAddMember(a, m));
  auto addM2 = Keep(factory.CreateDoAddMember(a, m));
  auto addN = Keep(factory.CreateDoAddMember(a, n));
  auto removeM = Keep(factory.CreateDoRemoveMember(a, m));
  auto removeN = Keep(factory.CreateDoRemoveMember(a, n));
  auto permission = Keep(factory.CreateDoSetPermission(a, a, "Create User", 1));

  struct Case {
    const char* what;
    CFVUpdate* left;
    CFVUpdate* right;
    // Here 3 means that both updates hit the same thing, and 0 that they change separate aspects
    // of one object. The 1 covers pairs such as updates of different objects, a create beside a
    // property change, or different members of one container.
    NRVCOMP conflicts;
    // Compares kind and detail but not the object: Name on a against Name on b gives 3 here and
    // only 1 as a conflict. Opposite actions such as add and remove give 1 even for the same
    // member.
    NRVCOMP operation;
  };
  const Case cases[] = {
      {"create/delete", create, remove, 3, 1},
      {"delete/create", remove, create, 3, 1},
      {"create/dbms create", create, dbmsCreate, 3, 3},
      {"create/set property", create, nameA, 1, 1},
      {"delete/set property", remove, nameA, 3, 1},
      {"set property/delete", nameA, remove, 3, 1},
      {"same property", nameA, nameA2, 3, 3},
      {"other property", nameA, definition, 0, 1},
      {"other object", nameA, nameB, 1, 3},
      {"sequence number", sequence, sequence2, 1, 3},
      {"successor", successor, successor2, 1, 3},
      {"feature/set property", feature, nameA, 0, 1},
      {"feature set/clear", feature, featureClear, 3, 3},
      {"other feature", feature, featureOther, 0, 1},
      {"one stored display", feature, featureD1, 0, 1},
      {"same stored display", featureD1, featureD1b, 3, 3},
      {"other stored display", featureD1, featureD2, 0, 1},
      {"physical set/clear", physical, physicalClear, 3, 3},
      {"other physical", physical, physicalOther, 0, 1},
      {"add/add same member", addM, addM2, 3, 3},
      {"add/add other member", addM, addN, 1, 1},
      {"add/remove same member", addM, removeM, 3, 1},
      {"remove/add same member", removeM, addM, 3, 1},
      {"add/remove other member", addM, removeN, 1, 1},
      {"remove/remove other member", removeM, removeN, 1, 1},
      {"add member/set property", addM, nameA, 1, 1},
      {"permission/feature", permission, feature, 0, 1},
  };
  // The comparison runs from left to right only, so a pair whose symmetry matters, such as create
  // and delete, has a second row with the sides swapped.
  for (const Case& c : cases) {
    EXPECT_EQ(c.left->ConflictsWith(c.right), c.conflicts) << c.what;
    EXPECT_EQ(c.left->CompareOperation(c.right), c.operation) << c.what;
  }
  // A null partner is a permitted argument and counts as different, not as an error.
  EXPECT_EQ(Keep(factory.CreateUpdate(a))->ConflictsWith(nullptr), NRVCOMP_DIFFERENT);
}

// ---- Converses and undo ----

TEST_F(UpdateTest, AllocateConverseGivesTheUndoingUpdateOfEachKind) {
  // a gets an image with its own id while bare has none. The create and remove-member rows use the
  // two to show that those kinds have a converse only when the object has an image.
  Node* a = MakeNode("A", 1, 11);
  Node* image = MakeNode("A", 1, 11);
  Node* bare = MakeNode("B", 1, 12);
  Node* m = MakeNode("M", 1, 21);
  a->SetImage(image);
  // Gives a a current value for physical property 7, and the next line does so for feature 1. The
  // converse of a set needs such a value to restore; bare holds neither, so its "missing" rows
  // expect no converse.
  ASSERT_EQ(a->SetPhysicalProp(7, int32_t{5}, -1), NRVRC_OK);
  a->SetFeature(1, 0, nullptr, int32_t{3}, 0);

  struct Case {
    const char* what;
    CFVUpdate* update;
    // The update class expected of the converse. Adding a member, assigning a profile and setting
    // a permission yield none even on a, which has an image.
    uint16_t converseAction;  // 0: none
  };
  const Case cases[] = {
      {"create with image", factory.CreateDoCreate(a), CFVRepository::m_nDoDelete},
      {"create without image", factory.CreateDoCreate(bare), 0},
      {"delete", factory.CreateDoDelete(bare), CFVRepository::m_nDoCreate},
      {"add member", factory.CreateDoAddMember(a, m), 0},
      {"remove member with image", factory.CreateDoRemoveMember(a, m), CFVRepository::m_nDoAddMember},
      {"remove member without image", factory.CreateDoRemoveMember(bare, m), 0},
      {"set property", factory.CreateDoSetProperty(bare, a, "Name"), CFVRepository::m_nDoSetProperty},
      {"held feature", factory.CreateDoSetFeature(a, bare, 1, 0, nullptr), CFVRepository::m_nDoSetFeature},
      {"missing feature", factory.CreateDoSetFeature(bare, a, 1, 0, nullptr), 0},
      {"held physical", factory.CreateDoSetPhysicalProp(a, nullptr, 7), CFVRepository::m_nDoSetPhysicalProp},
      {"missing physical", factory.CreateDoSetPhysicalProp(bare, a, 7), 0},
      {"profile", factory.CreateDoSetProfileAssign(a, a, 1, 2), 0},
      {"permission", factory.CreateDoSetPermission(a, a, "Create User", 1), 0},
  };
  for (const Case& c : cases) {
    Keep(c.update);
    // The converse is a new update that the caller owns, hence the Keep once it is known to exist.
    CFVUpdate* converse = c.update->AllocateConverse();
    if (c.converseAction == 0) {
      EXPECT_EQ(converse, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(converse, nullptr) << c.what;
    Keep(converse);
    EXPECT_EQ(converse->GetUpdateClass(), c.converseAction) << c.what;
    // The converse acts on the same object as the update it undoes; only the action or the source
    // changes.
    EXPECT_EQ(converse->GetObject(), c.update->GetObject()) << c.what;
  }
  // The converse of a set carries the object's own current value.
  auto* feature = dynamic_cast<CFVDoSetFeature*>(Keep(Keep(factory.CreateDoSetFeature(a, bare, 1, 0, nullptr))->AllocateConverse()));
  ASSERT_NE(feature, nullptr);
  // The update would have given a the feature of bare, so undoing it has to point back at a, where
  // the present value still is.
  EXPECT_EQ(feature->GetTarget(), a);
  CFVUpdate* property = Keep(Keep(factory.CreateDoSetProperty(bare, a, "Name"))->AllocateConverse());
  // Setting Name of bare from a is undone by setting it from bare itself. No image is needed for
  // this, since bare has none.
  EXPECT_EQ(property->GetTo(), bare);
}

// The steps build on each other: converses set early stay in place for later checks, so the checks
// without a converse must come first and the blocks cannot be reordered freely.
TEST_F(UpdateTest, IsUndoPerKind) {
  Node* a = MakeNode("A", 1, 11);
  Node* m = MakeNode("M", 1, 21);
  // Serves as the pre-image of the history script. Its id is 99 and nothing is added to it, so a's
  // id 11 is not found there and the answers have to come from the converses.
  Node* container = MakeNode("PRE", 1, 99);
  CFVUpdateScript* history = factory.CreateSingleScript(nullptr);
  ASSERT_NE(history, nullptr);
  history->SetHistorical(1);
  history->SetPreImage(container);
  // Differs from history in having neither the historical mark nor a pre-image, to show that the
  // base rule depends on the script.
  CFVUpdateScript* plain = factory.CreateSingleScript(nullptr);

  auto create = Keep(factory.CreateDoCreate(a));
  auto remove = Keep(factory.CreateDoDelete(a));
  auto add = Keep(factory.CreateDoAddMember(a, m));
  auto removeMember = Keep(factory.CreateDoRemoveMember(a, m));
  auto name = Keep(factory.CreateDoSetProperty(a, a, "Name"));
  auto name2 = Keep(factory.CreateDoSetProperty(a, a, "Name"));
  auto profile = Keep(factory.CreateDoSetProfileAssign(a, a, 1, 2));
  auto permission = Keep(factory.CreateDoSetPermission(a, a, "Create User", 1));

  // Without a converse and without the object's id in the pre-image: 0, and no message.
  CMessage::ClearEventLog();
  EXPECT_EQ(create->IsUndo(history), 0);
  EXPECT_EQ(name->IsUndo(history), 0);
  EXPECT_EQ(add->IsUndo(history), 0);
  EXPECT_THAT(Messages(), IsEmpty());
  // A delete undoes only with a create as converse.
  EXPECT_EQ(remove->IsUndo(history), 0);
  remove->SetConverse(create);
  EXPECT_EQ(remove->IsUndo(history), 1);
  // The answer stays 1 without a script, so for a delete the kind of the converse decides alone.
  // The create below, under the base rule, answers 0 for the same null script.
  EXPECT_EQ(remove->IsUndo(nullptr), 1);
  // A create whose converse is a delete takes the base rule: the converse's object is the same.
  create->SetConverse(remove);
  EXPECT_EQ(create->IsUndo(history), 1);
  EXPECT_EQ(create->IsUndo(plain), 0) << "not historical";
  EXPECT_EQ(create->IsUndo(nullptr), 0);
  create->SetConverse(name);
  EXPECT_EQ(create->IsUndo(history), 0) << "converse of another kind";
  // A set property with one of its own kind as converse takes the base rule.
  name->SetConverse(name2);
  EXPECT_EQ(name->IsUndo(history), 1);
  name->SetConverse(create);
  EXPECT_EQ(name->IsUndo(history), 0);
  // Add and remove member undo each other.
  add->SetConverse(removeMember);
  // Like the delete, member updates are judged by the converse's kind alone and need no script.
  EXPECT_EQ(add->IsUndo(nullptr), 1);
  removeMember->SetConverse(add);
  EXPECT_EQ(removeMember->IsUndo(nullptr), 1);
  add->SetConverse(name);
  EXPECT_EQ(add->IsUndo(history), 0);
  // Profile assignments and permissions never undo.
  profile->SetConverse(create);
  permission->SetConverse(create);
  EXPECT_EQ(profile->IsUndo(history), 0);
  EXPECT_EQ(permission->IsUndo(history), 0);
  // An update of the script itself never undoes it.
  CFVUpdate* own = factory.CreateDoSetProperty(a, a, "Name");
  history->Insert(own);
  // name is of the same kind and concerns the same object, which would satisfy the base rule.
  // Membership in the script that is asked about is what turns the answer to 0.
  own->SetConverse(name);
  EXPECT_EQ(own->IsUndo(history), 0);
  // Frees own as well: a script owns the updates inserted in it, which is why own was not passed
  // to Keep.
  delete history;
  delete plain;
}

// ---- Decisions ----

TEST_F(UpdateTest, UserCancelOfADeleteWaitsForItsParentsAndRetainsTheConverse) {
  Node* a = MakeNode("A", 1, 11);
  Node* b = MakeNode("B", 1, 12);
  CFVUpdate* create = Keep(factory.CreateDoCreate(a));
  CFVUpdate* remove = Keep(factory.CreateDoDelete(b));
  CFVUpdate* converse = Keep(factory.CreateDoCreate(b));
  // The first argument becomes the parent, so the delete now depends on the create.
  Link(create, remove);
  remove->SetConverse(converse);

  // Refused while the parent is not cancelled, and a refusal leaves no trace in the flags of
  // either the update or its converse.
  EXPECT_EQ(remove->UserCancel(), 0);
  EXPECT_EQ(remove->GetFlags(), 0);
  EXPECT_EQ(converse->GetFlags(), 0);
  // Still 1 although UserCancel has just refused: this asks whether a cancel remains possible, not
  // whether it would succeed now.
  EXPECT_EQ(remove->CanBeCancelled(), 1);

  EXPECT_EQ(create->UserCancel(), 1);
  EXPECT_EQ(create->GetFlags(), CFVUpdate::kUserCancelled | CFVUpdate::kDecided);
  EXPECT_EQ(remove->UserCancel(), 1);
  EXPECT_TRUE(remove->IsCancelledByUser());
  // The paired update gets the opposite decision but not kDecided, which marks just the update the
  // user acted on.
  EXPECT_EQ(converse->GetFlags(), CFVUpdate::kUserRetained);
  // Decided and not top-level: a second decision is refused.
  EXPECT_EQ(remove->UserRetain(), 0);
  // The retained converse can no longer be cancelled; nor a delete under a retained parent.
  EXPECT_EQ(converse->CanBeCancelled(), 0);
  // Being cancelled already does not make the answer 0; create is top-level and its decision can
  // still be changed.
  EXPECT_EQ(create->CanBeCancelled(), 1);
  CFVUpdate* retained = Keep(factory.CreateDoCreate(a));
  CFVUpdate* under = Keep(factory.CreateDoDelete(b));
  Link(retained, under);
  EXPECT_EQ(retained->UserRetain(), 1);
  EXPECT_EQ(under->CanBeCancelled(), 0);
  // The converse of a cancelled update can no longer be cancelled either.
  CFVUpdate* paired = Keep(factory.CreateDoSetProperty(a, a, "Name"));
  // create was cancelled by the user further up, and that state is what blocks paired here.
  paired->SetConverse(create);
  EXPECT_EQ(paired->CanBeCancelled(), 0);
}

TEST_F(UpdateTest, UserRetainOfACreateUnderACancelledParentIsRefused) {
  Node* a = MakeNode("A", 1, 11);
  CFVUpdate* parent = Keep(factory.CreateDoCreate(a));
  CFVUpdate* child = Keep(factory.CreateDoCreate(a));
  CFVUpdate* converse = Keep(factory.CreateDoDelete(a));
  Link(parent, child);
  child->SetConverse(converse);
  // An automatic cancel of the parent is enough to refuse the child, because a create cannot be
  // kept when the one it depends on is dropped.
  parent->SetFlags(CFVUpdate::kAutoCancelled);
  EXPECT_EQ(child->UserRetain(), 0);
  EXPECT_EQ(child->GetFlags(), 0);
  parent->ClearFlags(CFVUpdate::kAutoCancelled);
  child->SetFlags(CFVUpdate::kAutoCancelled);
  EXPECT_EQ(child->UserRetain(), 1);
  // The automatic cancel set just before has disappeared: the user's decision replaces it instead
  // of being added to it.
  EXPECT_EQ(child->GetFlags(), CFVUpdate::kUserRetained | CFVUpdate::kDecided);
  EXPECT_EQ(converse->GetFlags(), CFVUpdate::kUserCancelled);

  // Security has the last word. It cancels an update the user has already retained and takes away
  // the user's means to change it back.
  child->SecurityCancel();
  EXPECT_TRUE(child->IsCancelledBySecurity());
  EXPECT_TRUE(child->IsCancelled());
  EXPECT_FALSE(child->UserCanToggle());
}

TEST_F(UpdateTest, AutoCancelExemptsLibraryCreatesButMarksThemInConflict) {
  CFVLibrary* library = factory.CreateLibrary("LIB", nullptr, 1);
  ASSERT_EQ(library->GetClass(), static_cast<int16_t>(CFVRepository::m_nLibraryClass));
  // A domain of the library, freed with it.
  Node* inLibrary = new Node(log, "L", 1, library, 11, kDomainClass);
  ASSERT_EQ(inLibrary->GetContext(), library);
  Node* loose = MakeNode("F", 1, 12);
  CFVUpdate* libraryCreate = Keep(factory.CreateDoCreate(inLibrary));
  CFVUpdate* looseCreate = Keep(factory.CreateDoCreate(loose));
  CFVUpdate* change = Keep(factory.CreateDoSetProperty(loose, loose, "Name"));
  CFVUpdate* below = Keep(factory.CreateDoSetProperty(loose, loose, "Definition"));
  CFVUpdate* unrelated = Keep(factory.CreateDoSetProperty(loose, loose, "Note"));
  Link(libraryCreate, change);
  Link(looseCreate, change);
  Link(change, below);

  // The cancel spreads along the links in both directions. Parents are marked in conflict and
  // cancelled too, except the create of an object in a library, which is marked only. Updates
  // below are cancelled without the conflict mark.
  change->AutoCancel();
  EXPECT_EQ(libraryCreate->GetFlags(), CFVUpdate::kInConflict);
  EXPECT_EQ(looseCreate->GetFlags(), CFVUpdate::kAutoCancelled | CFVUpdate::kInConflict);
  EXPECT_EQ(change->GetFlags(), CFVUpdate::kAutoCancelled | CFVUpdate::kInConflict);
  EXPECT_EQ(below->GetFlags(), CFVUpdate::kAutoCancelled);
  // It changes the same object as change but has no link to it, so it stays untouched: links count
  // here, not the object.
  EXPECT_EQ(unrelated->GetFlags(), 0);

  // A top-level update cancels itself and what is below it.
  CFVUpdate* top = Keep(factory.CreateDoDelete(loose));
  Link(top, unrelated);
  top->AutoCancel();
  EXPECT_EQ(top->GetFlags(), CFVUpdate::kAutoCancelled | CFVUpdate::kInConflict);
  EXPECT_EQ(unrelated->GetFlags(), CFVUpdate::kAutoCancelled);
  // Releases the updates before the library and the node inside it go, so that none is left
  // referring to a freed object.
  updates.clear();
  library->Drop();
}

// ---- Dispatch ----

TEST_F(UpdateTest, EachKindMakesExactlyOneWriterCall) {
  Node* a = MakeNode("A", 1, 11);
  Node* to = MakeNode("T", 1, 12);
  Node* m = MakeNode("M", 1, 21);
  // Different access ids show in the recorded calls whose data was sent. A feature set sends 6 and
  // 12 from the source, its clear 5 and 11 from a, and a permission update sends a's 5 and 11 in
  // both cases.
  a->SetAccessId(5);
  to->SetAccessId(6);
  // The handles 60 and 70 given here return as the user and profile arguments of the expected
  // profile calls.
  CFVUser* user = factory.CreateUser("ann", repository, 60);
  CFVPermProfile* profile = factory.CreatePermProfile("Editors", repository, 70);
  struct Case {
    const char* what;
    CFVUpdate* update;
    NRVRC rc;
    std::vector<std::string> writes;  // the recorded writer calls
    std::vector<std::string> calls;   // the procedure calls
  };
  // The object a call is made on shows who supplies the value: the source for a set, a itself for
  // a clear. The physical set is built with the indexes 2 and 3, yet the server call carries -1;
  // the two matter only to the client calls of the next test.
  const Case cases[] = {
      {"base", factory.CreateUpdate(a), 0, {}, {}},
      {"create", factory.CreateDoCreate(a), 0, {"A.ServerCreate()"}, {}},
      {"dbms create", factory.CreateDBMSDoCreate(a), 0, {"A.ServerCreate()"}, {}},
      {"delete", factory.CreateDoDelete(a), 0, {"A.ServerDelete()"}, {}},
      {"dbms delete", factory.CreateDBMSDoDelete(a), 0, {"A.ServerDelete()"}, {}},
      {"add member", factory.CreateDoAddMember(a, m), 0, {"A.ServerAddMember(M)"}, {}},
      {"remove member", factory.CreateDoRemoveMember(a, m), 0, {"A.ServerRemoveMember(M)"}, {}},
      {"set property", factory.CreateDoSetProperty(a, to, "Name"), 0, {"T.ServerSetProperty(Name)"}, {}},
      {"set physical", factory.CreateDoSetPhysicalProp(a, to, 7, 2, 3), 0, {"T.ServerSetPhysicalProp(7,-1)"}, {}},
      {"clear physical", factory.CreateDoSetPhysicalProp(a, nullptr, 7), 0, {"A.ServerClearPhysicalProp(7)"}, {}},
      {"set feature", factory.CreateDoSetFeature(a, to, 1, 0, nullptr), 0, {},
       {"call nrv_object_feature_update(6, 12, 1, 0, 0, NULL, NULL, 0)"}},
      {"clear feature", factory.CreateDoSetFeature(a, nullptr, 1, 0, nullptr), 0, {},
       {"call nrv_object_feature_clear(5, 11, 1, 0, 0)"}},
      {"set profile", factory.CreateDoSetProfileAssign(a, to, user->GetHandle(), profile->GetHandle()), 0, {},
       {"call nrv_object_prof_assign_update(12, 60, 70)"}},
      {"clear profile", factory.CreateDoSetProfileAssign(a, nullptr, user->GetHandle(), 0), 0, {},
       {"call nrv_object_prof_assign_clear(11, 60)"}},
      {"set permission", factory.CreateDoSetPermission(a, to, "Create User", 1), 0, {},
       {"call nrv_permission_update(5, 11, Create User, 1)"}},
      {"clear permission", factory.CreateDoSetPermission(a, nullptr, "Create User", 0), 0, {},
       {"call nrv_permission_clear(5, 11, Create User)"}},
  };
  for (const Case& c : cases) {
    Keep(c.update);
    // Both recorders are emptied per case, so a leftover or a second call would make the exact
    // comparison fail.
    log.clear();
    server->ClearLog();
    EXPECT_EQ(c.update->ServerExecute(), c.rc) << c.what;
    EXPECT_EQ(log, c.writes) << c.what;
    EXPECT_EQ(Calls(), c.calls) << c.what;
  }
  updates.clear();
  user->Drop();
  profile->Drop();
}

TEST_F(UpdateTest, EachKindMakesExactlyOneClientCallAndNoneWithoutAClientObject) {
  Node* a = MakeNode("A", 1, 11);
  Node* to = MakeNode("T", 1, 12);
  Node* m = MakeNode("M", 1, 21);
  Node* display = MakeNode("SD", 1, 31);
  Node* displayImage = MakeNode("SD", 1, 31);
  // Clearing a feature of a stored display needs that display's image. The last step of this test
  // takes the image away again and expects no call.
  display->SetImage(displayImage);
  a->SetFeature(1, 0, nullptr, int32_t{3}, 0);
  a->SetFeature(2, 0, display, int32_t{4}, 0);
  to->SetFeature(2, 0, nullptr, int32_t{5}, 0);
  to->SetFeature(1, 0, nullptr, int32_t{6}, 0);
  const NRV_WINDOW w = 77;
  struct Case {
    const char* what;
    CFVUpdate* update;
    std::vector<std::string> calls;
  };
  // For physical properties the last two arguments are the index to clear and the index to set,
  // and -2 suppresses that half. So (7, 5, -2) clears at 5 and sets nothing, while (7, -2, 4) only
  // sets at 4. Property 392 skips the clear even with index 1 given. The trailing 4 in the set
  // property call is the flag handed to WindowExecute.
  const Case cases[] = {
      {"base", factory.CreateUpdate(a), {}},
      {"create", factory.CreateDoCreate(a), {"A.WindowCreate(77)"}},
      {"dbms create", factory.CreateDBMSDoCreate(a), {"A.WindowCreateFromDBMS(77)"}},
      {"delete", factory.CreateDoDelete(a), {"A.WindowDelete(77)"}},
      {"dbms delete", factory.CreateDBMSDoDelete(a), {"A.WindowDeleteFromDBMS(77)"}},
      {"add member", factory.CreateDoAddMember(a, m), {"A.WindowAddMember(77,M)"}},
      {"remove member", factory.CreateDoRemoveMember(a, m), {"A.WindowRemoveMember(77,M)"}},
      {"set property", factory.CreateDoSetProperty(a, to, "Name"), {"T.WindowSetProperty(77,A,Name,4)"}},
      {"set feature", factory.CreateDoSetFeature(a, to, 1, 0, nullptr), {"T.WindowSetFeature(77,1)"}},
      {"clear feature", factory.CreateDoSetFeature(a, nullptr, 2, 0, display), {"A.WindowClearFeature(77,1)"}},
      {"clear physical", factory.CreateDoSetPhysicalProp(a, nullptr, 7, 3, -1), {"A.WindowClearPhysicalProp(77,7,3)"}},
      {"set physical", factory.CreateDoSetPhysicalProp(a, to, 7),
       {"A.WindowClearPhysicalProp(77,7,-1)", "T.WindowSetPhysicalProp(77,7,-1,-1)"}},
      {"property 392", factory.CreateDoSetPhysicalProp(a, to, 392, 1, 2), {"T.WindowSetPhysicalProp(77,392,-1,2)"}},
      {"no clear", factory.CreateDoSetPhysicalProp(a, to, 7, -2, 4), {"T.WindowSetPhysicalProp(77,7,-1,4)"}},
      {"no set", factory.CreateDoSetPhysicalProp(a, to, 7, 5, -2), {"A.WindowClearPhysicalProp(77,7,5)"}},
      {"profile", factory.CreateDoSetProfileAssign(a, to, 1, 2), {}},
      {"permission", factory.CreateDoSetPermission(a, to, "Create User", 1), {}},
  };
  // Without client objects nothing is called; every change is "not applied".
  for (const Case& c : cases) {
    Keep(c.update);
    log.clear();
    const NRVRC rc = c.update->WindowExecute(w, 4);
    EXPECT_THAT(log, IsEmpty()) << c.what;
    // A case that expects no call even with a client has nothing to apply and returns OK; the
    // others report 79.
    EXPECT_EQ(rc, c.calls.empty() ? NRVRC_OK : 79) << c.what;
  }
  // The same updates run again, now with clients on a and to. Members need none, since they appear
  // only as arguments of their container's call.
  Attach(a);
  Attach(to);
  for (const Case& c : cases) {
    log.clear();
    EXPECT_EQ(c.update->WindowExecute(w, 4), NRVRC_OK) << c.what;
    EXPECT_EQ(log, c.calls) << c.what;
  }
  // A clear that the window declines is not followed by the set.
  RecordingClient* declining = Attach(a);
  declining->answer = 79;
  log.clear();
  // The set would go to T, whose client does not decline, so the missing second call shows that
  // the result of the clear stopped the sequence and was returned.
  EXPECT_EQ(Keep(factory.CreateDoSetPhysicalProp(a, to, 7))->WindowExecute(w, 0), 79);
  EXPECT_THAT(log, ElementsAre("A.WindowClearPhysicalProp(77,7,-1)"));
  // The clear of a stored display's feature that has no image does nothing.
  display->SetImage(nullptr);
  log.clear();
  EXPECT_EQ(Keep(factory.CreateDoSetFeature(a, nullptr, 2, 0, display))->WindowExecute(w, 0), NRVRC_OK);
  EXPECT_THAT(log, IsEmpty());
}

TEST_F(UpdateTest, CreateAndDeleteStoreTheirResultInTheHostItemOnce) {
  Node* a = MakeNode("A", 1, 11);
  RecordingClient* client = Attach(a);
  NRV_ITEM item;
  a->SetNrvItem(&item);
  client->answer = 79;
  EXPECT_EQ(Keep(factory.CreateDoCreate(a))->WindowExecute(0, 0), 79);
  EXPECT_EQ(item.nStatus, 79);
  client->answer = NRVRC_OK;
  EXPECT_EQ(Keep(factory.CreateDoDelete(a))->WindowExecute(0, 0), NRVRC_OK);
  // The delete returned OK, but the earlier 79 is kept: the first result stored in the item wins.
  EXPECT_EQ(item.nStatus, 79) << "a status already set stays";
  // -1 stands for "no status yet", so the item accepts a result again.
  item.nStatus = -1;
  EXPECT_EQ(Keep(factory.CreateDBMSDoDelete(a))->WindowExecute(0, 0), NRVRC_OK);
  EXPECT_EQ(item.nStatus, 0);
  // The item is a local that ends with this body while the node lives on in the fixture, so the
  // pointer must be withdrawn first.
  a->SetNrvItem(nullptr);
}

TEST_F(UpdateTest, AnUpdateWhoseObjectHasGoneAnswersAnInternalError) {
  Node* a = MakeNode("A", 1, 11);
  Node* to = MakeNode("T", 1, 12);
  CFVUpdate* create = Keep(factory.CreateDoCreate(a));
  CFVUpdate* property = Keep(factory.CreateDoSetProperty(a, to, "Name"));
  CFVUpdate* physical = Keep(factory.CreateDoSetPhysicalProp(a, to, 7));
  // Frees a and to while the three updates stay alive in the other list.
  nodes.clear();  // both objects go
  CMessage::ClearEventLog();
  log.clear();
  EXPECT_EQ(create->GetObject(), nullptr);
  EXPECT_EQ(create->ServerExecute(), NRVRC_INTERNAL);
  EXPECT_EQ(create->WindowExecute(0, 0), NRVRC_INTERNAL);
  EXPECT_EQ(property->ServerExecute(), NRVRC_INTERNAL);
  EXPECT_EQ(physical->WindowExecute(0, 0), NRVRC_INTERNAL);
  EXPECT_THAT(log, IsEmpty());
  const auto messages = Messages();
  // One message for each of the four execute calls above; GetObject reports nothing when it
  // answers null.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], "2: Internal error. Create of an update whose object no longer exists");
  // Asking about a gone object answers without touching it.
  EXPECT_EQ(create->HasPermission(), 0);
  EXPECT_EQ(create->CheckDependentObjects(), 0);
  EXPECT_EQ(create->IsTopLevel(), 1);
}

TEST_F(UpdateTest, SetPermissionKeepsItsOwnCopyOfTheName) {
  Node* a = MakeNode("A", 1, 11);
  char* name = new char[32];
  std::snprintf(name, 32, "%s", "Create User");
  CFVUpdate* update = Keep(factory.CreateDoSetPermission(a, a, name, 1));
  // Overwriting and then freeing the buffer means that an update which had kept the caller's
  // pointer could not read the name back.
  std::memset(name, 'x', 31);
  delete[] name;
  auto* permission = dynamic_cast<CFVDoSetPermission*>(update);
  EXPECT_STREQ(permission->GetPermission(), "Create User");
  std::string out;
  update->GetPropertyName(out);
  EXPECT_EQ(out, "Create User");
  // A null name is accepted and reads back as an empty string, so callers of GetPermission need no
  // null check.
  EXPECT_EQ(CFVDoSetPermission(a, a, nullptr, 0).GetPermission(), std::string());
}

TEST_F(UpdateTest, PermissionOfAPhysicalPropertyChecksTheReferencedObjectsOfASetOnly) {
  Node* a = MakeNode("A", 1, 11);
  Node* to = MakeNode("T", 1, 12);
  Node* referenced = MakeNode("R", 1, 13);
  // The cast selects the overload that stores an object reference, which is what makes R take part
  // in the permission check.
  ASSERT_EQ(to->SetPhysicalProp(7, static_cast<CFVObject*>(referenced), -1), NRVRC_OK);
  ASSERT_EQ(to->SetPhysicalProp(8, int32_t{4}, -1), NRVRC_OK);
  const std::string action = std::to_string(CFVRepository::m_nDoSetPhysicalProp);

  CFVUpdate* set = Keep(factory.CreateDoSetPhysicalProp(a, to, 7));
  log.clear();
  EXPECT_EQ(set->HasPermission(), 1);
  // The object's own check comes first and receives the update; the referenced object is asked for
  // the same action with null in its place.
  EXPECT_THAT(log, ElementsAre("A.HasPermission(" + action + ",update)", "R.HasPermission(" + action + ",null)"));
  // One refusing reference is enough to deny the whole update, although a itself still permits it.
  referenced->permitted = 0;
  EXPECT_EQ(set->HasPermission(), 0);

  // A clear has no "to": the object's own check only.
  CFVUpdate* clear = Keep(factory.CreateDoSetPhysicalProp(a, nullptr, 7));
  log.clear();
  EXPECT_EQ(clear->HasPermission(), 1);
  EXPECT_THAT(log, ElementsAre("A.HasPermission(" + action + ",update)"));
  a->permitted = 0;
  EXPECT_EQ(clear->HasPermission(), 0);
}

TEST_F(UpdateTest, NamesVisualsAndTopLevel) {
  Node* a = MakeNode("A", 1, 11);
  // Starts non-empty to show that an update without a property name clears the output and does not
  // leave the old text.
  std::string out = "x";
  Keep(factory.CreateUpdate(a))->GetPropertyName(out);
  EXPECT_EQ(out, "");
  Keep(factory.CreateDoSetProperty(a, a, "Name"))->GetPropertyName(out);
  EXPECT_EQ(out, "Name");
  EXPECT_STREQ(Keep(factory.CreateDoCreate(a))->GetOperationName(), "Create");
  EXPECT_STREQ(Keep(factory.CreateDoRemoveMember(a, a))->GetOperationName(), "Remove Member");
  EXPECT_EQ(Keep(factory.CreateDoSetFeature(a, a, 1, 0, nullptr))->IsVisual(), 1);
  EXPECT_EQ(Keep(factory.CreateDoSetProperty(a, a, "Print Info"))->IsVisual(), 1);
  EXPECT_EQ(Keep(factory.CreateDoSetProperty(a, a, "Name"))->IsVisual(), 0);
  EXPECT_EQ(Keep(factory.CreateDoSetPhysicalProp(a, a, 7))->IsVisual(), 0);

  CFVEntity* entity = factory.CreateEntity("E", nullptr, 0);
  CFVAttribute* origin = factory.CreateAttribute("O", entity, 0);
  CFVAttribute* migrated = factory.CreateAttribute("C", entity, 0);
  // A parent attribute is what makes this one count as migrated, the sole difference between the
  // two attributes that IsTopLevel is asked about.
  migrated->SetParentAttribute(origin);
  CFVUpdate* createOrigin = Keep(factory.CreateDoCreate(origin));
  CFVUpdate* createMigrated = Keep(factory.CreateDoCreate(migrated));
  CFVUpdate* createNode = Keep(factory.CreateDoCreate(a));
  // The three updates below createNode all have a parent, so having one does not settle the
  // question: the create of an attribute that is not migrated is top-level all the same.
  Link(createNode, createOrigin);
  Link(createNode, createMigrated);
  Link(createNode, Keep(factory.CreateDoSetProperty(a, a, "Name")));
  EXPECT_EQ(createOrigin->IsTopLevel(), 1) << "an attribute not migrated";
  EXPECT_EQ(createMigrated->IsTopLevel(), 0);
  EXPECT_EQ(createNode->GetChild(2)->IsTopLevel(), 0);
  // Indexes start at 0, and one past the end gives null.
  EXPECT_EQ(createNode->GetChild(3), nullptr);
  updates.clear();
  entity->Drop();
}

// ---- Links of deleted updates ----

TEST_F(UpdateTest, ADeletedUpdateIsLinkedFromNoUpdate) {
  Node* a = MakeNode("A", 1, 11);
  CFVUpdate* parent = Keep(factory.CreateDoCreate(a));
  // Not passed to Keep, because the test deletes it itself and the list would free it a second
  // time.
  CFVUpdate* doomed = factory.CreateDoSetProperty(a, a, "Name");
  CFVUpdate* child = Keep(factory.CreateDoSetProperty(a, a, "Note"));
  CFVUpdate* first = Keep(factory.CreateDoDelete(a));
  CFVUpdate* second = Keep(factory.CreateDoDelete(a));
  Link(parent, doomed);
  Link(doomed, child);
  first->SetConverse(doomed);
  // Two updates name doomed as converse while doomed names only first. Clearing just the converse
  // it points to would leave second with a dangling pointer.
  second->SetConverse(doomed);
  doomed->SetConverse(first);
  // Additions go to the front of the chain, so adding child, doomed and parent gives parent,
  // doomed, child. That puts doomed in the middle, where its removal has to join its neighbours.
  a->AddToObjectUpdateChain(child);
  a->AddToObjectUpdateChain(doomed);
  a->AddToObjectUpdateChain(parent);
  ASSERT_EQ(parent->GetNextInObjectUpdateChain(), doomed);

  delete doomed;
  EXPECT_EQ(parent->GetChildCount(), 0);
  EXPECT_EQ(child->GetParentCount(), 0);
  EXPECT_EQ(first->GetConverse(), nullptr);
  EXPECT_EQ(second->GetConverse(), nullptr);
  EXPECT_EQ(parent->GetNextInObjectUpdateChain(), child);
  EXPECT_EQ(a->GetFirstUpdate(), parent);
  // The head of the chain goes too.
  updates.erase(updates.begin());  // parent
  EXPECT_EQ(a->GetFirstUpdate(), child);
}

TEST_F(UpdateTest, UnlinkRelinksTheChildrenUnderTheParentsAndDropsTheConverse) {
  Node* a = MakeNode("A", 1, 11);
  CFVUpdateScript* script = factory.CreateSingleScript(nullptr);
  CFVUpdate* p1 = factory.CreateDoCreate(a);
  CFVUpdate* p2 = factory.CreateDoCreate(a);
  CFVUpdate* middle = factory.CreateDoSetProperty(a, a, "Name");
  CFVUpdate* c1 = factory.CreateDoSetProperty(a, a, "Note");
  for (CFVUpdate* u : {p1, p2, middle, c1}) script->Insert(u);
  CFVUpdate* converse = Keep(factory.CreateDoSetProperty(a, a, "Name"));
  ASSERT_EQ(script->LinkParentChild(p1, middle), 1);
  ASSERT_EQ(script->LinkParentChild(p2, middle), 1);
  ASSERT_EQ(script->LinkParentChild(middle, c1), 1);
  middle->SetConverse(converse);
  converse->SetConverse(middle);

  // Joins each parent of middle to its child before middle drops out, so c1 still depends on p1
  // and p2. The converse link is cleared on both sides.
  middle->Unlink();
  EXPECT_THAT(p1->Children(), ElementsAre(c1));
  EXPECT_THAT(p2->Children(), ElementsAre(c1));
  EXPECT_THAT(c1->Parents(), ElementsAre(p1, p2));
  EXPECT_EQ(middle->GetConverse(), nullptr);
  EXPECT_EQ(converse->GetConverse(), nullptr);
  // Its own arrays stay for the caller.
  EXPECT_EQ(middle->GetParentCount(), 2);
  // The links are now one-sided: middle still lists its parents and child, but they no longer list
  // it.
  EXPECT_EQ(middle->GetChildCount(), 1);
  delete script;
}

TEST_F(UpdateTest, CancelWithChildrenMarksEverythingBelow) {
  Node* a = MakeNode("A", 1, 11);
  CFVUpdate* top = Keep(factory.CreateDoCreate(a));
  CFVUpdate* mid = Keep(factory.CreateDoSetProperty(a, a, "Name"));
  CFVUpdate* low = Keep(factory.CreateDoSetProperty(a, a, "Note"));
  CFVUpdate* side = Keep(factory.CreateDoSetProperty(a, a, "Definition"));
  Link(top, mid);
  Link(mid, low);
  Link(side, low);
  // Marks the starting update and goes down only. low is reached through mid although side is a
  // parent as well, and neither top nor side is affected.
  mid->CancelWithChildren(nullptr, CFVUpdate::kKilled);
  EXPECT_EQ(top->GetFlags(), 0);
  EXPECT_TRUE(mid->IsKilled());
  EXPECT_TRUE(low->IsKilled());
  EXPECT_EQ(side->GetFlags(), 0);
}

}  // namespace
}  // namespace update_test

namespace update_test {
namespace {

// Two scripts whose updates are paired as converses both ways and linked across the scripts;
// deleting them in either order leaves no update of the other linked to a deleted one.
class TwoScriptDeletionTest : public UpdateFixture, public testing::WithParamInterface<bool> {};

// Each script owns its updates, so deleting one destroys several that the other script still
// refers to as parent, child, converse or chain neighbour.
TEST_P(TwoScriptDeletionTest, EitherOrderLeavesNoLinkToADeletedUpdate) {
  Node* a = MakeNode("A", 1, 11);
  Node* b = MakeNode("B", 1, 12);
  CFVUpdateScript* first = factory.CreateParallelScript(nullptr);
  CFVUpdateScript* second = factory.CreateParallelScript(nullptr);
  CFVUpdate* create = factory.CreateDoCreate(a);
  CFVUpdate* name = factory.CreateDoSetProperty(a, a, "Name");
  CFVUpdate* remove = factory.CreateDoDelete(a);
  CFVUpdate* otherName = factory.CreateDoSetProperty(a, b, "Name");
  CFVUpdate* member = factory.CreateDoAddMember(b, a);
  first->Insert(create);
  first->Insert(name);
  second->Insert(remove);
  second->Insert(otherName);
  second->Insert(member);
  create->SetConverse(remove);
  remove->SetConverse(create);
  name->SetConverse(otherName);
  otherName->SetConverse(name);
  // name's own converse is otherName, so member can be found only from the side that points at
  // name.
  member->SetConverse(name);  // a second update naming the same converse
  Link(create, name);
  Link(create, otherName);   // across the scripts
  Link(member, name);        // and back
  a->AddToObjectUpdateChain(otherName);
  // Added last, name heads the chain with otherName behind it. The two belong to different
  // scripts, so either deletion has to repair the chain.
  a->AddToObjectUpdateChain(name);

  const bool firstGoesFirst = GetParam();
  delete (firstGoesFirst ? first : second);
  if (firstGoesFirst) {
    EXPECT_EQ(remove->GetConverse(), nullptr);
    EXPECT_EQ(otherName->GetConverse(), nullptr);
    EXPECT_EQ(member->GetConverse(), nullptr);
    EXPECT_EQ(otherName->GetParentCount(), 0);
    EXPECT_EQ(member->GetChildCount(), 0);
    // The head belonged to the deleted script, so the object must have moved on from it.
    EXPECT_NE(a->GetFirstUpdate(), name);
  } else {
    EXPECT_EQ(create->GetConverse(), nullptr);
    EXPECT_EQ(name->GetConverse(), nullptr);
    // create had name and otherName as children, and only the one in its own script remains.
    EXPECT_THAT(create->Children(), ElementsAre(name));
    // Of name's two parents, member went with the second script and create stays.
    EXPECT_EQ(name->GetParentCount(), 1);
  }
  // Whatever is left is still whole: walks over it end, and it goes cleanly.
  CFVUpdateScript* left = firstGoesFirst ? second : first;
  // GetNext moves the position on before the cancel runs. The walk goes through the remaining
  // child links as well, so a stale one would be followed here.
  for (CFVUpdatePosition at = left->GetHeadPosition(); at;) left->GetNext(at)->CancelWithChildren(nullptr, 0x04);
  delete left;
  // With both scripts gone the chain is empty, in whichever order they were deleted.
  EXPECT_EQ(a->GetFirstUpdate(), nullptr);
}

// Runs the test with false and true; false deletes the second script first.
INSTANTIATE_TEST_SUITE_P(BothOrders, TwoScriptDeletionTest, testing::Bool());

}  // namespace
}  // namespace update_test
