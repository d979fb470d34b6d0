// Rendering a script into display rows through the writers' review forms, the rows' columns,
// the change lines' bounds, and the review's apply callback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/strings.h"
#include "platform/ui.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/repository.h"
#include "zovev/update.h"
#include "zovev/update_script.h"
#include "zovev/user.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr int16_t kTestClass = 19;
constexpr uint16_t kTrigger = 6;    // a text physical property
constexpr uint16_t kUserType = 7;   // a number physical property

// A model object whose create writes as a physical object's does: its line (with the int 1),
// then its physical properties.
class TestObject : public CFVObject {
 public:
  // Of a class the repository holds.
  TestObject(const char* name, CFVObject* context, uint32_t id) : CFVObject(kTestClass, name, context, id) {}
  // Expected texts hold this name, as in "Set Test {\bOrders\} ..." and "open Test Sales", so
  // changing it breaks them.
  const char* GetClassName() override { return "Test"; }
  // Serves two modes: outside review mode it calls the server, in review mode it only writes rows.
  // The tests that expect Calls() to be empty rely on this split, since a rendering that missed
  // review mode would show up there as a call.
  NRVRC ServerCreate() override {
    if (!IsReviewMode()) return ServerCall("test_object_create", nullptr, 0);
    std::string name;
    GetScriptName(name, 1, 1);
    // The int before the format ends up in the row's extra column: the expected row of this create
    // has 1 there, its detail rows 0. The expected row carries the create being rendered as its
    // update and holds no internal update.
    AddToScript(m_pClassFactory->CreateDoCreate(this), NRVUPDATE_CREATE, 1, "Create %s", name.c_str());
    // Comes after the create line, so the detail rows stand below it, in the order in which the
    // properties were set.
    return ServerSetPhysicalProps();
  }
  // Refused when the object is marked so.
  int HasPermission(uint16_t, CFVUpdate*) override { return refused ? 0 : 1; }
  using CFVObject::HasPermission;
  // Read at each HasPermission call, so a test may set it after the updates are inserted, as long
  // as that is before EnforcePermissions.
  bool refused = false;
  // Writes the bare name and not the one from GetScriptName, so the lines read "Delete A", without
  // class name or bold marks.
  NRVRC ServerDelete() override {
    if (!IsReviewMode()) return ServerCall("test_object_delete", nullptr, 0);
    AddToScript(m_pClassFactory->CreateDoDelete(this), NRVUPDATE_DELETE, "Delete %s", GetName());
    return NRVRC_OK;
  }
};

// One row's columns as a test compares them.
struct Row {
  // The object's handle, not its pointer or id.
  uint32_t object;
  std::string text;
  uint64_t kind;
  // The update being rendered when the row was written; detail rows of a create carry the create
  // here.
  CFVUpdate* update;
  uint64_t parents;
  uint64_t topLevel;
  uint64_t status;
  // Only a flag, because the writer makes the internal update during the rendering and a test has
  // no pointer to compare it with.
  bool hasInternal;
  uint64_t extra;
  // Compares every member, so a single comparison of two row vectors checks all these columns as
  // well as the order of the rows.
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row.
// Without it a failed comparison would print the raw bytes of the rows.
void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.object << ", \"" << r.text << "\", kind " << r.kind << ", update " << r.update << ", parents "
      << r.parents << ", top " << r.topLevel << ", status " << r.status << ", internal " << r.hasInternal
      << ", extra " << r.extra << "}";
}

// Flattens the list into values that can be compared. A row without text becomes "(none)", because
// a std::string must not be built from a null pointer.
std::vector<Row> Rows(CFVDisplayList* rows) {
  std::vector<Row> out;
  for (CFVUpdateDisplay* row : *rows)
    out.push_back(Row{static_cast<uint32_t>(row->GetProp(NRV_UPDATE_COLUMN_OBJECT)),
                      row->GetText() != nullptr ? row->GetText() : "(none)", row->GetProp(NRV_UPDATE_COLUMN_KIND),
                      row->GetUpdate(), row->GetProp(NRV_UPDATE_COLUMN_PARENTS),
                      row->GetProp(NRV_UPDATE_COLUMN_TOP_LEVEL), row->GetProp(NRV_UPDATE_COLUMN_STATUS),
                      row->GetInternalUpdate() != nullptr, row->GetProp(NRV_UPDATE_COLUMN_EXTRA)});
  return out;
}

// For the tests that check just which lines appear and in which order.
std::vector<std::string> Texts(CFVDisplayList* rows) {
  std::vector<std::string> out;
  for (CFVUpdateDisplay* row : *rows) out.push_back(row->GetText() != nullptr ? row->GetText() : "(none)");
  return out;
}

// Gives the list back through DeleteDisplay in place of a plain delete, also for a list that a
// test made by hand. A unique_ptr does not call its deleter for null, so a failed GetEnglish needs
// no check here.
struct RowsDeleter {
  void operator()(CFVDisplayList* rows) const { CFVUpdateScript::DeleteDisplay(rows); }
};
using RowsPtr = std::unique_ptr<CFVDisplayList, RowsDeleter>;

// Holds what the tests have to release in a fixed order: the scripts first, then the objects their
// updates name, then the repository those objects have as context.
class UpdateDisplayTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    repository->SetAccessId(9);
    // The action ids come with the action list, which a load from the resource leaves out.
    CFVRepository::m_nDoNothing = repository->GetActionId("Nothing");
    CFVRepository::m_nDoCreate = repository->GetActionId("Create");
    CFVRepository::m_nDoDelete = repository->GetActionId("Delete");
    CFVRepository::m_nDoSetProperty = repository->GetActionId("Set Property");
    CFVRepository::m_nDoSetPhysicalProp = repository->GetActionId("Set Physical Property");
    // An id of zero would make later checks of GetUpdateClass against it prove little. A fatal
    // failure in SetUp skips the test body, while TearDown still runs.
    ASSERT_NE(CFVRepository::m_nDoSetPhysicalProp, 0);
  }
  // The two static pointers are cleared first: a test that stopped at a failed assertion may have
  // left them on a list that is gone, and the next test would then write into it. The scripts go
  // before the objects because their updates refer to them, and deleting a null script does
  // nothing.
  void TearDown() override {
    CFVObject::m_pDisplayUpdateScript = nullptr;
    CFVObject::m_pCurrentUpdate = nullptr;
    delete script;
    delete other;
    for (CFVObject* object : owned) object->Drop();
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }
  // Registers the object for TearDown, which drops it once; a test must not drop it as well. It
  // returns its argument, so it can wrap the expression that creates the object.
  template <typename T>
  T* Own(T* object) {
    owned.push_back(object);
    return object;
  }
  TestObject* Object(const char* name, uint32_t id = 0) { return Own(new TestObject(name, repository, id)); }
  // Keeps the calls and leaves out the other lines of the server's summary. Searching backwards
  // from position 0 can match only at the start, so this is a prefix test.
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // Returns the update so that creating, inserting and keeping a pointer fit in one expression.
  // The tests do not delete an update after this; it goes with its script.
  CFVUpdate* Insert(CFVUpdateScript* into, CFVUpdate* update) {
    into->Insert(update);
    return update;
  }
  static std::vector<uint64_t> Statuses(CFVDisplayList* rows) {
    std::vector<uint64_t> out;
    for (CFVUpdateDisplay* row : *rows) out.push_back(row->GetProp(NRV_UPDATE_COLUMN_STATUS));
    return out;
  }

  platform::RecordingUi ui;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  // TearDown deletes it, so a test that replaces it has to delete the previous one first.
  CFVUpdateScript* script = nullptr;
  // Used where an update has its converse in a second script; it stays null in the other tests.
  CFVUpdateScript* other = nullptr;
  std::vector<CFVObject*> owned;
};

// The script of the review: a user's create, a permission profile's create, and a test
// object's create that writes two physical properties, with a property change of that object
// linked below its create.
class ReviewScriptTest : public UpdateDisplayTest {
 protected:
  void SetUp() override {
    UpdateDisplayTest::SetUp();
    user = Own(factory.CreateUser("newbie", repository, 0));
    profile = Own(factory.CreatePermProfile("Editors", repository, 0));
    object = Object("Orders");
    // The number is set before the text, and the detail rows are expected in that same order:
    // first the 12, then "on insert".
    ASSERT_EQ(object->SetPhysicalProp(kUserType, 12, -1), 0);
    ASSERT_EQ(object->SetPhysicalProp(kTrigger, "on insert", -1), 0);
    script = factory.CreateSingleScript(repository);
    userCreate = Insert(script, factory.CreateDoCreate(user));
    profileCreate = Insert(script, factory.CreateDoCreate(profile));
    objectCreate = Insert(script, factory.CreateDoCreate(object));
    objectChange = Insert(script, factory.CreateDoSetPhysicalProp(object, object, kTrigger));
    // Without this link the change would be a top-level row of its own, and cancelling the create
    // would not reach it.
    ASSERT_EQ(script->LinkParentChild(objectCreate, objectChange), 1);
  }

  TestObject* object = nullptr;
  CFVUser* user = nullptr;
  CFVPermProfile* profile = nullptr;
  CFVUpdate* userCreate = nullptr;
  CFVUpdate* profileCreate = nullptr;
  CFVUpdate* objectCreate = nullptr;
  CFVUpdate* objectChange = nullptr;
};

TEST_F(ReviewScriptTest, RendersTheWritersLinesWithoutACall) {
  RowsPtr rows(script->GetEnglish());
  ASSERT_NE(rows, nullptr);
  EXPECT_THAT(Calls(), IsEmpty());
  // GetEnglish must leave both static pointers null; otherwise a later AddToScript would append to
  // a list that its owner may have freed.
  EXPECT_EQ(CFVObject::m_pDisplayUpdateScript, nullptr);
  EXPECT_EQ(CFVObject::m_pCurrentUpdate, nullptr);

  const uint32_t u = user->GetHandle(), p = profile->GetHandle(), o = object->GetHandle();
  // The creates in list order; the object's create is followed by its physical properties'
  // detail rows (each with its own update) and then by the change linked below it.
  const std::vector<Row> expected = {
      {u, "Define User with login name '' as User {\\bnewbie\\} in Ferrovast {\\bREPO\\}", NRVUPDATE_CREATE,
       userCreate, 0, 1, NRV_UPDATE_ACTIVE, false, 0},
      {p, "Define Permission Profile {\\bEditors\\}", NRVUPDATE_CREATE, profileCreate, 0, 1, NRV_UPDATE_ACTIVE,
       false, 0},
      {o, "Create Test {\\bOrders\\}", NRVUPDATE_CREATE, objectCreate, 0, 1, NRV_UPDATE_ACTIVE, false, 1},
      {o, "Set Test {\\bOrders\\} 'Generate as user datatype' property to 12", NRVUPDATE_CHANGE, objectCreate, 1,
       0, NRV_UPDATE_ACTIVE, true, 0},
      {o, "Set Test {\\bOrders\\} 'Table Trigger' property to on insert", NRVUPDATE_CHANGE, objectCreate, 1, 0,
       NRV_UPDATE_ACTIVE, true, 0},
      {o, "Set Test {\\bOrders\\} 'Table Trigger' property to on insert", NRVUPDATE_CHANGE, objectChange, 1, 0,
       NRV_UPDATE_ACTIVE, false, 0},
  };
  // The last two rows read alike but come from different updates. The first of them is a detail
  // the create wrote through ServerSetPhysicalProps, so it has objectCreate as its update and an
  // internal one besides; the second is objectChange rendered on its own, without an internal
  // update.
  EXPECT_EQ(Rows(rows.get()), expected);
  // The detail rows keep the writer's own set-physical-property updates.
  for (CFVUpdateDisplay* row : *rows)
    if (CFVUpdate* internal = row->GetInternalUpdate()) {
      EXPECT_EQ(internal->GetUpdateClass(), CFVRepository::m_nDoSetPhysicalProp);
      EXPECT_EQ(internal->GetObject(), object);
    }
  // Every shown mark is cleared again.
  for (CFVUpdate* update : {userCreate, profileCreate, objectCreate, objectChange}) EXPECT_FALSE(update->IsInScript());
}

TEST_F(ReviewScriptTest, ToggledRowCancelsItsUpdateAndEverythingBelow) {
  RowsPtr rows(script->GetEnglish());
  CFVUpdateDisplay* row = CFVUpdateScript::FindInDisplay(rows.get(), NRV_UPDATE_COLUMN_UPDATE,
                                                         reinterpret_cast<uintptr_t>(objectCreate));
  ASSERT_NE(row, nullptr);
  // Three rows carry objectCreate: its own line and two details. The search gives the first of
  // them, and the kind confirms that this is the create line and not a detail.
  ASSERT_EQ(row->GetProp(NRV_UPDATE_COLUMN_KIND), static_cast<uint64_t>(NRVUPDATE_CREATE));
  ASSERT_EQ(row->SetProp(NRV_UPDATE_COLUMN_TOGGLE, 1), 1);
  // The last two arguments, the other list and its script, are null because this review has one
  // script only.
  CFVUpdateScript::ApplyReviewCallback(rows.get(), script, nullptr, nullptr);

  EXPECT_TRUE(objectCreate->IsCancelledByUser());
  // Its own row was not toggled: the cancellation reaches it through the link below the create.
  EXPECT_TRUE(objectChange->IsCancelledByUser());
  EXPECT_FALSE(userCreate->IsCancelled());
  EXPECT_FALSE(profileCreate->IsCancelled());
  // The callback updates the rows in place. All four rows of Orders, the create, its two details
  // and the linked change, now show cancelled, while the user's and the profile's rows stay
  // active.
  for (CFVUpdateDisplay* r : *rows) {
    const bool objects = r->GetProp(NRV_UPDATE_COLUMN_OBJECT) == object->GetHandle();
    EXPECT_EQ(r->GetProp(NRV_UPDATE_COLUMN_STATUS), objects ? NRV_UPDATE_CANCELLED : NRV_UPDATE_ACTIVE)
        << r->GetText();
    // The toggle is used up by applying it; were it left set, the next apply would flip the same
    // update back.
    EXPECT_EQ(r->GetProp(NRV_UPDATE_COLUMN_TOGGLE), 0u);
  }
  EXPECT_THAT(Calls(), IsEmpty());

  // Toggled again: the create and its child come back.
  row->SetProp(NRV_UPDATE_COLUMN_TOGGLE, 1);
  CFVUpdateScript::ApplyReviewCallback(rows.get(), script, nullptr, nullptr);
  EXPECT_FALSE(objectCreate->IsCancelled());
  EXPECT_FALSE(objectChange->IsCancelled());
  EXPECT_THAT(Statuses(rows.get()), testing::Each(static_cast<uint64_t>(NRV_UPDATE_ACTIVE)));
}

TEST_F(UpdateDisplayTest, ASharedUpdateRendersOnceInDepthFirstOrder) {
  TestObject* a = Object("A");
  TestObject* b = Object("B");
  TestObject* c = Object("C");
  script = factory.CreateUpdateScript(repository);
  CFVUpdate* deleteA = Insert(script, factory.CreateDoDelete(a));
  CFVUpdate* deleteB = Insert(script, factory.CreateDoDelete(b));
  CFVUpdate* deleteC = Insert(script, factory.CreateDoDelete(c));
  ASSERT_EQ(script->LinkParentChild(deleteA, deleteC), 1);
  // C now hangs below both A and B, so a plain walk of the children would reach it twice.
  ASSERT_EQ(script->LinkParentChild(deleteB, deleteC), 1);
  RowsPtr rows(script->GetEnglish());
  // The walk shows A, goes down to C, and then shows B, whose child C has been shown already. List
  // order alone would give A, B, C.
  EXPECT_THAT(Texts(rows.get()), ElementsAre("Delete A", "Delete C", "Delete B"));
  EXPECT_EQ(rows->size(), 3u);
  // C has two parents and is no top-level update.
  CFVUpdateDisplay* rowC =
      CFVUpdateScript::FindInDisplay(rows.get(), NRV_UPDATE_COLUMN_UPDATE, reinterpret_cast<uintptr_t>(deleteC));
  ASSERT_NE(rowC, nullptr);
  EXPECT_EQ(rowC->GetProp(NRV_UPDATE_COLUMN_PARENTS), 2u);
  EXPECT_EQ(rowC->GetProp(NRV_UPDATE_COLUMN_TOP_LEVEL), 0u);
  // No row holds this value, so the search ends in null.
  EXPECT_EQ(CFVUpdateScript::FindInDisplay(rows.get(), NRV_UPDATE_COLUMN_UPDATE, 12345), nullptr);
  // GetProp answers 0 for a column outside the range, so without a check of the column a search
  // for 0 would match the first row.
  EXPECT_EQ(CFVUpdateScript::FindInDisplay(rows.get(), NRV_UPDATE_COLUMN_COUNT, 0), nullptr);
  EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(UpdateDisplayTest, AbbreviationShowsRootsOfASingleScriptAndConflictsOfAParallelOne) {
  TestObject* a = Object("A");
  TestObject* b = Object("B");
  TestObject* c = Object("C");
  struct Case {
    const char* what;
    bool parallel;
    bool abbreviate;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"single, whole", false, false, {"Delete A", "Delete B", "Delete C"}},
      {"single, abbreviated: parentless only", false, true, {"Delete A", "Delete C"}},
      {"parallel, whole", true, false, {"Delete A", "Delete B", "Delete C"}},
      {"parallel, abbreviated: in conflict only", true, true, {"Delete B"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case needs a fresh script. The rows of the previous case are gone by now, since their
    // owner ends with the loop body; the last script is left to TearDown.
    delete script;
    // The two factory calls return different pointer types, and the conditional needs a common
    // one.
    script = k.parallel ? static_cast<CFVUpdateScript*>(factory.CreateParallelScript(repository))
                        : static_cast<CFVUpdateScript*>(factory.CreateSingleScript(repository));
    CFVUpdate* deleteA = Insert(script, factory.CreateDoDelete(a));
    CFVUpdate* deleteB = Insert(script, factory.CreateDoDelete(b));
    Insert(script, factory.CreateDoDelete(c));
    ASSERT_EQ(script->LinkParentChild(deleteA, deleteB), 1);
    // B is both the only update with a parent and the only one in conflict. Abbreviating therefore
    // drops just B from the single script, leaving A and C, and keeps just B in the parallel one.
    deleteB->SetInConflict();
    script->AbbreviateDisplay(k.abbreviate ? 1 : 0);
    RowsPtr rows(script->GetEnglish());
    EXPECT_EQ(Texts(rows.get()), k.texts);
  }
}

TEST_F(UpdateDisplayTest, ApplyRetainsACancelledCreateAndCancelsAnActiveDelete) {
  TestObject* a = Object("A");
  TestObject* b = Object("B");
  TestObject* c = Object("C");
  TestObject* d = Object("D");
  script = factory.CreateUpdateScript(repository);
  other = factory.CreateUpdateScript(repository);
  // A cancelled create with two children, one of them decided already.
  CFVUpdate* create = Insert(script, factory.CreateDoCreate(a));
  CFVUpdate* undecided = Insert(script, factory.CreateDoSetPhysicalProp(a, a, kTrigger));
  ASSERT_EQ(script->LinkParentChild(create, undecided), 1);
  create->SetFlags(CFVUpdate::kUserCancelled);
  // Cancelled automatically but without kDecided, which is what makes it undecided and lets it be
  // retained along with its parent.
  undecided->SetFlags(CFVUpdate::kAutoCancelled);
  // An active delete whose converse lies in the other script, and an untouched delete.
  CFVUpdate* remove = Insert(script, factory.CreateDoDelete(b));
  CFVUpdate* converse = Insert(other, factory.CreateDoDelete(c));
  remove->SetConverse(converse);
  // The link is set from both sides, as the two updates lie in different scripts.
  converse->SetConverse(remove);
  converse->SetFlags(CFVUpdate::kAutoCancelled | CFVUpdate::kDecided);
  CFVUpdate* untouched = Insert(script, factory.CreateDoDelete(d));
  // No row of this update is toggled, so it shows that applying the review leaves a security
  // cancellation alone.
  untouched->SetFlags(CFVUpdate::kSecurityCancelled | CFVUpdate::kDecided);

  RowsPtr rows(script->GetEnglish());
  RowsPtr otherRows(other->GetEnglish());
  auto rowOf = [&](CFVUpdate* update) {
    // Looked up again for each use, so the later checks read the cells as they are after the
    // callback.
    return CFVUpdateScript::FindInDisplay(rows.get(), NRV_UPDATE_COLUMN_UPDATE, reinterpret_cast<uintptr_t>(update));
  };
  ASSERT_NE(rowOf(create), nullptr);
  ASSERT_NE(rowOf(remove), nullptr);
  EXPECT_EQ(rowOf(create)->GetProp(NRV_UPDATE_COLUMN_STATUS), static_cast<uint64_t>(NRV_UPDATE_CANCELLED));
  EXPECT_EQ(rowOf(untouched)->GetProp(NRV_UPDATE_COLUMN_STATUS), static_cast<uint64_t>(NRV_UPDATE_SECURITY));

  // A toggle has no direction of its own: the update's present state decides. The cancelled create
  // is retained, and the active delete is cancelled.
  rowOf(create)->SetProp(NRV_UPDATE_COLUMN_TOGGLE, 1);
  rowOf(remove)->SetProp(NRV_UPDATE_COLUMN_TOGGLE, 1);
  // A toggle on the other list is not applied.
  otherRows->front()->SetProp(NRV_UPDATE_COLUMN_TOGGLE, 1);
  CFVUpdateScript::ApplyReviewCallback(rows.get(), script, otherRows.get(), other);

  EXPECT_FALSE(create->IsCancelled());
  // Retaining does more than clear the cancellation: it also records that the user chose to keep
  // the update.
  EXPECT_NE(create->GetFlags() & CFVUpdate::kUserRetained, 0);
  EXPECT_FALSE(undecided->IsCancelled()) << "an undecided child is retained with its create";
  EXPECT_TRUE(remove->IsCancelledByUser());
  EXPECT_FALSE(converse->IsCancelled()) << "the converse is retained";
  EXPECT_NE(converse->GetFlags() & CFVUpdate::kUserRetained, 0);
  EXPECT_TRUE(untouched->IsCancelledBySecurity());
  EXPECT_EQ(rowOf(create)->GetProp(NRV_UPDATE_COLUMN_STATUS), static_cast<uint64_t>(NRV_UPDATE_ACTIVE));
  EXPECT_EQ(rowOf(remove)->GetProp(NRV_UPDATE_COLUMN_STATUS), static_cast<uint64_t>(NRV_UPDATE_CANCELLED));
  EXPECT_EQ(rowOf(untouched)->GetProp(NRV_UPDATE_COLUMN_STATUS), static_cast<uint64_t>(NRV_UPDATE_SECURITY));
  // The other list is brought up to date as well: its row was cancelled before, and is active now
  // because its converse was cancelled.
  EXPECT_THAT(Statuses(otherRows.get()), ElementsAre(static_cast<uint64_t>(NRV_UPDATE_ACTIVE)));
  // The toggle on the other list is cleared even though it was not applied.
  EXPECT_EQ(otherRows->front()->GetProp(NRV_UPDATE_COLUMN_TOGGLE), 0u);
}

TEST_F(UpdateDisplayTest, LinesAreBoundedCopiesAndOutsideARenderingNothingIsAdded) {
  TestObject* a = Object("A");
  // Outside a rendering the update is released and nothing is added.
  a->AddToScript(factory.CreateDoCreate(a), NRVUPDATE_CREATE, "Create %s", "A");
  // With no active list there is nothing to search, so the answer is 0.
  EXPECT_EQ(a->FindInScript(NRVUPDATE_CREATE), 0);

  CFVDisplayList* rows = new CFVDisplayList;
  RowsPtr owner(rows);
  // Setting this pointer by hand stands in for a rendering: AddToScript appends to the list it
  // names. No current update is set, so the rows are written without a rendered one.
  CFVObject::m_pDisplayUpdateScript = rows;
  // A long line is cut within 1,024 bytes, never inside a character: "é" is two bytes, and the
  // cut would fall between them.
  const std::string accents = std::string(1022, 'x') + "\xC3\xA9" + "tail";
  // The 1,024 bytes include the terminator, which leaves 1,023 for text. After the 1,022 x's only
  // the first byte of the two-byte character would fit, so the whole character is dropped and
  // 1,022 bytes remain.
  a->AddToScript(nullptr, NRVUPDATE_NOTE, "%s", accents.c_str());
  // An argument taken from the shared text buffer reads as it was.
  std::strcpy(CFVObject::m_pScriptTextBuf, "shared name");
  // Writing the line straight into the shared buffer would overwrite the name while it is still
  // being read. The name is passed twice so that damage after the first use shows too. The 7 goes
  // to the extra column.
  a->AddToScript(nullptr, NRVUPDATE_CHANGE, 7, "Set %s and %s", CFVObject::m_pScriptTextBuf,
                 CFVObject::m_pScriptTextBuf);
  // A name with directives is an argument and stays as it is.
  a->AddToScript(factory.CreateDoDelete(a), NRVUPDATE_DELETE, "Delete %s", "100%s %n");
  CFVObject::m_pDisplayUpdateScript = nullptr;

  ASSERT_EQ(rows->size(), 3u);
  auto it = rows->begin();
  EXPECT_EQ(std::string((*it)->GetText()), std::string(1022, 'x'));
  ++it;
  EXPECT_STREQ((*it)->GetText(), "Set shared name and shared name");
  EXPECT_EQ((*it)->GetProp(NRV_UPDATE_COLUMN_EXTRA), 7u);
  EXPECT_EQ((*it)->GetUpdate(), nullptr);
  // Even without a rendered update the row counts one parent.
  EXPECT_EQ((*it)->GetProp(NRV_UPDATE_COLUMN_PARENTS), 1u);
  ++it;
  EXPECT_STREQ((*it)->GetText(), "Delete 100%s %n");
  EXPECT_NE((*it)->GetInternalUpdate(), nullptr) << "no rendered update: the writer's update is kept";

  // FindInScript answers for the first row of the object, while a list is active only.
  EXPECT_EQ(a->FindInScript(NRVUPDATE_NOTE), 0);
  // The list is still alive, so it can be made active again for the lookups.
  CFVObject::m_pDisplayUpdateScript = rows;
  EXPECT_EQ(a->FindInScript(NRVUPDATE_NOTE), 1);
  // The third row is a delete of A, yet the answer is 0 because A's first row is a note.
  EXPECT_EQ(a->FindInScript(NRVUPDATE_DELETE), 0);
  // B has no row in the list at all.
  EXPECT_EQ(Object("B")->FindInScript(NRVUPDATE_NOTE), 0);
  // Cleared before the owner frees the list at the end of the test.
  CFVObject::m_pDisplayUpdateScript = nullptr;
}

TEST(UpdateDisplay, ColumnsAreCellsAndTheRowOwnsItsTextAndInternalUpdate) {
  char text[] = "first";
  CFVUpdateDisplay row(5, text, NRVUPDATE_CHANGE, nullptr, 2, 1, NRV_UPDATE_CANCELLED, 0, nullptr, 1);
  // Changing the caller's array after the construction shows that the row made its own copy.
  text[0] = 'F';
  EXPECT_STREQ(row.GetText(), "first");
  EXPECT_EQ(row.GetProp(NRV_UPDATE_COLUMN_TEXT), reinterpret_cast<uintptr_t>(row.GetText()));
  // The text column, number 1, is left out because its cell is a pointer. Every column after it
  // thus sits one place earlier here: column 2 reads cells[1], and column 11 reads cells[10].
  const std::vector<uint64_t> cells = {5, NRVUPDATE_CHANGE, 0, 2, 1, NRV_UPDATE_CANCELLED, 0, 0, 0, 0, 1};
  for (int column : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})
    EXPECT_EQ(row.GetProp(column), cells[column == 0 ? 0 : column - 1]) << "column " << column;
  // Setting the text from the row's own text keeps it; null clears it.
  EXPECT_EQ(row.SetProp(NRV_UPDATE_COLUMN_TEXT, row.GetProp(NRV_UPDATE_COLUMN_TEXT)), 1);
  // The value passed in was the row's own text pointer, so releasing the old text before copying
  // the new one would read freed memory.
  EXPECT_STREQ(row.GetText(), "first");
  EXPECT_EQ(row.SetProp(NRV_UPDATE_COLUMN_TEXT, 0), 1);
  EXPECT_EQ(row.GetText(), nullptr);
  // Columns outside the twelve are refused.
  EXPECT_EQ(row.SetProp(12, 1), 0);
  EXPECT_EQ(row.SetProp(-1, 1), 0);
  // An unknown column reads as 0, which a caller cannot tell from a cell that holds 0.
  EXPECT_EQ(row.GetProp(12), 0u);
  // The converse row is a pointer cell.
  CFVUpdateDisplay peer(6, nullptr, 0, nullptr, 1, 0, 0, 0, nullptr, 0);
  row.SetConverseDisplay(&peer);
  EXPECT_EQ(row.GetProp(NRV_UPDATE_COLUMN_CONVERSE), reinterpret_cast<uintptr_t>(&peer));
  EXPECT_EQ(peer.GetText(), nullptr);
}

TEST_F(UpdateDisplayTest, RowsFreeTheirInternalUpdates) {
  TestObject* a = Object("A");
  // Deleted with the row (the sanitizer build shows a leak otherwise), and when replaced.
  auto* row = factory.CreateUpdateDisplay(a->GetHandle(), "x", 0, nullptr, 1, 0, 0, 0, factory.CreateDoCreate(a), 0);
  ASSERT_NE(row, nullptr);
  // The pointer travels as an integer cell. The row takes over the new update and deletes the
  // create it held before.
  EXPECT_EQ(row->SetProp(NRV_UPDATE_COLUMN_INTERNAL, reinterpret_cast<uintptr_t>(factory.CreateDoDelete(a))), 1);
  EXPECT_EQ(row->GetInternalUpdate()->GetUpdateClass(), CFVRepository::m_nDoDelete);
  // Takes the delete update with it; the test must not free that one itself.
  delete row;
}

TEST_F(UpdateDisplayTest, HostMessagesOfTheReviewCallbacks) {
  platform::StringTable strings = {{24308, "not applied"},
                                   {24039, "open %s %s"},
                                   {24040, "snapshot %s %s"},
                                   {24041, "locked %s %s by %s"}};
  platform::SetHostStringTable(strings);
  TestObject* image = Object("Sales", 77);
  script = factory.CreateUpdateScript(repository);
  // The class and object names in the messages come from this object: "Test" and "Sales".
  script->SetPostImage(image);
  // The second output is the name that ends the locked message, "by carol".
  server->OnCall("nrv_object_locked_by").Outputs({"3", "carol"});
  CFVUpdateScript::ReviewMessageCallback(nullptr, script, nullptr, nullptr);
  CFVUpdateScript::ReviewOpenDiagramCallback(nullptr, script, nullptr, nullptr);
  CFVUpdateScript::ReviewSnapshotCallback(nullptr, script, nullptr, nullptr);
  CFVUpdateScript::ReviewLockedCallback(nullptr, script, nullptr, nullptr);
  // Without a script the names are empty.
  CFVUpdateScript::ReviewOpenDiagramCallback(nullptr, nullptr, nullptr, nullptr);
  platform::SetHostStringTable({});

  std::vector<std::string> texts;
  // The log is a static list that may hold null slots, which are skipped. Its order is the order
  // of the callbacks above.
  for (CMessage* m : CMessage::m_EventLog) {
    if (m == nullptr) continue;
    // The host's texts are logged under message number 0, not under their number in the string
    // table.
    EXPECT_EQ(m->GetMessageNo(), 0);
    EXPECT_EQ(m->GetSeverity(), 16);
    texts.push_back(m->GetMessageText());
  }
  // The last text ends in two blanks: "open %s %s" with two empty names leaves just the blank
  // before each.
  EXPECT_THAT(texts, ElementsAre("not applied", "open Test Sales", "snapshot Test Sales", "locked Test Sales by carol",
                                 "open  "));
  // Each of the five callbacks also raised one box.
  EXPECT_EQ(ui.boxes.size(), 5u);
}

TEST_F(UpdateDisplayTest, RefusedUpdatesAreCancelledForSecurityWithTheirTrees) {
  TestObject* a = Object("A");
  TestObject* b = Object("B");
  TestObject* c = Object("C");
  TestObject* d = Object("D");
  script = factory.CreateUpdateScript(repository);
  // A refused create with a child; a refused property change of an unrelated object under an
  // allowed create; an allowed delete.
  CFVUpdate* create = Insert(script, factory.CreateDoCreate(a));
  CFVUpdate* child = Insert(script, factory.CreateDoSetPhysicalProp(c, c, kTrigger));
  ASSERT_EQ(script->LinkParentChild(create, child), 1);
  CFVUpdate* holder = Insert(script, factory.CreateDoCreate(d));
  CFVUpdate* change = Insert(script, factory.CreateDoSetPhysicalProp(b, b, kTrigger));
  // The parent is allowed and its child refused, the reverse of the case above.
  ASSERT_EQ(script->LinkParentChild(holder, change), 1);
  CFVUpdate* allowed = Insert(script, factory.CreateDoDelete(d));
  a->refused = true;
  b->refused = true;
  c->refused = true;  // already taken with its create: no further bit

  // The result is not a count of updates: it is 5 here, while four are cancelled.
  EXPECT_EQ(script->EnforcePermissions(), 5);
  // The cancellation runs both ways along the links: down from the refused create to its child,
  // and up from the refused change to its allowed parent.
  for (CFVUpdate* update : {create, child, holder, change}) EXPECT_TRUE(update->IsCancelledBySecurity());
  // It deletes the same object that holder creates, but no link joins the two, so it is not drawn
  // in.
  EXPECT_FALSE(allowed->IsCancelled());
  // Nothing more is refused the second time.
  EXPECT_EQ(script->EnforcePermissions(), 0);

  RowsPtr rows(script->GetEnglish());
  auto statusOf = [&](CFVUpdate* update) {
    CFVUpdateDisplay* row =
        CFVUpdateScript::FindInDisplay(rows.get(), NRV_UPDATE_COLUMN_UPDATE, reinterpret_cast<uintptr_t>(update));
    // The 99 marks an update without a row, so that a missing row fails the status checks instead
    // of passing as a real status.
    return row != nullptr ? row->GetProp(NRV_UPDATE_COLUMN_STATUS) : 99u;
  };
  EXPECT_EQ(statusOf(allowed), static_cast<uint64_t>(NRV_UPDATE_ACTIVE));
  EXPECT_EQ(statusOf(create), static_cast<uint64_t>(NRV_UPDATE_SECURITY));
  EXPECT_THAT(Calls(), IsEmpty());
}

}  // namespace
