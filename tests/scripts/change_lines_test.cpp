// The change lines of the generic writers as a script renders them for review: one update of
// every kind the generic writers serve, each line with its exact text and kind, and no call
// reaching the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/repository.h"
#include "zovev/update.h"
#include "zovev/update_script.h"
#include "zovev/user.h"

using testing::IsEmpty;
using testing::UnorderedElementsAreArray;

namespace {

// Builds a set of objects, wraps their changes in updates, inserts these in one script and
// compares the rows the script renders with a fixed list. The fixture connects a scripted server,
// seeds a repository and fills the static action ids before an update is created. The values
// quoted in the lines come from the objects, so features, properties and images are set before the
// script is rendered. The script goes before the objects its updates name, and the objects go
// before the repository that is their context.
constexpr int16_t kTestClass = 19;
constexpr uint16_t kDefinition = 2, kOwner = 11;  // a text property of every class, one of tables
constexpr uint16_t kFont = 1, kColor1 = 2, kRectangle = 4;
constexpr uint16_t kTrigger = 6, kUserType = 7;  // physical properties: a text, a number

// An object that writes through the generic writers only.
class Plain : public CFVObject {
 public:
  Plain(const char* name, CFVObject* context, uint32_t id) : CFVObject(kTestClass, name, context, id) {}
  const char* GetClassName() override { return "Test"; }
  // Holds objects of its own class, as a subject area holds its stored displays.
  CFVObject** GetContextChainAnchor(int16_t classId) override {
    // Class 19 is answered with this object's own chain, which lets "View" be made with "Area" as
    // its context; other classes keep the base's answer.
    return classId == GetClass() ? &contents : CFVObject::GetContextChainAnchor(classId);
  }
  // Head of the chain, null while nothing is held. This class does not free what hangs on it; the
  // fixture drops the objects through its own list.
  CFVObject* contents = nullptr;
};

struct RowsDeleter {
  // Releases the rows through the script class's own function, also when a failed ASSERT leaves
  // the test early.
  void operator()(CFVDisplayList* rows) const { CFVUpdateScript::DeleteDisplay(rows); }
};

class ChangeLinesTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    repository->SetAccessId(9);
    using R = CFVRepository;
    // The ids are static members of the repository class, so they are written through pointers,
    // looked up by action name in the repository just seeded.
    for (auto [id, name] : std::vector<std::pair<uint16_t*, const char*>>{
             {&R::m_nDoNothing, "Nothing"}, {&R::m_nDoCreate, "Create"}, {&R::m_nDoDelete, "Delete"},
             {&R::m_nDoSetProperty, "Set Property"}, {&R::m_nDoSetPhysicalProp, "Set Physical Property"},
             {&R::m_nDoSetFeature, "Set Feature"}, {&R::m_nDoSetPermission, "Set Permission"},
             {&R::m_nDoSetProfileAssignment, "Set Profile Assignment"}})
      *id = repository->GetActionId(name);
  }
  void TearDown() override {
    // These two are static and would outlast the script deleted below, so they are cleared before
    // the next test can meet them.
    CFVObject::m_pDisplayUpdateScript = nullptr;
    CFVObject::m_pCurrentUpdate = nullptr;
    delete script;
    for (CFVObject* object : owned) object->Drop();
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }
  // Hands the object back with its own type and leaves its release to TearDown, so a test that
  // stops at a failed ASSERT still drops it.
  template <typename T>
  T* Own(T* object) {
    owned.push_back(object);
    return object;
  }

  platform::RecordingUi ui;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  CFVUpdateScript* script = nullptr;
  std::vector<CFVObject*> owned;
};

TEST_F(ChangeLinesTest, OneUpdateOfEveryKindRendersItsFormatAndKind) {
  Plain* made = Own(new Plain("Made", repository, 0));
  Plain* gone = Own(new Plain("Gone", repository, 41));
  // "NEW" and "OLD" share id 42: the image is the same object under its former name. The rename
  // line takes its first name from the image and its second from the object.
  Plain* renamed = Own(new Plain("NEW", repository, 42));
  Plain* image = Own(new Plain("OLD", repository, 42));
  renamed->SetImage(image);
  // Has no image and therefore no former name; its rename line shows the id instead, "43 name to
  // Bare".
  Plain* bare = Own(new Plain("Bare", repository, 43));
  Plain* shown = Own(new Plain("Orders", repository, 44));
  Plain* area = Own(new Plain("Area", repository, 45));
  Plain* display = Own(new Plain("View", area, 46));
  CFVUser* user = Own(factory.CreateUser("ann", repository, 60));
  CFVPermProfile* profile = Own(factory.CreatePermProfile("Editors", repository, 70));
  ASSERT_GE(shown->SetFeature(kColor1, 0, nullptr, 12, 0), 0);
  // The display gives the feature a place, rendered with its context in front: "in Area / View".
  // The color above has neither property nor display, so its line has no such ending.
  ASSERT_GE(shown->SetFeature(kFont, kOwner, display, "Arial", 0), 0);
  ASSERT_EQ(shown->SetPhysicalProp(kUserType, 5, -1), 0);
  shown->SetTextProp(kDefinition, NRV_DT_TEXTPTR, 0, "what it holds");

  script = factory.CreateSingleScript(repository);
  // The second argument is the object the new value is read from. With nullptr there the line
  // becomes a "Clear" line; the repository as target of a profile assignment gives the default
  // profile line.
  for (CFVUpdate* update : {
           factory.CreateDoCreate(made),
           factory.CreateDoDelete(gone),
           factory.CreateDoSetProperty(renamed, renamed, "Name"),
           factory.CreateDoSetProperty(bare, bare, "Name"),
           factory.CreateDoSetFeature(shown, shown, kColor1, 0, nullptr),
           factory.CreateDoSetFeature(shown, shown, kFont, kOwner, display),
           factory.CreateDoSetFeature(shown, nullptr, kRectangle, kDefinition, nullptr),
           factory.CreateDoSetFeature(shown, nullptr, kRectangle, 0, display),
           factory.CreateDoSetPhysicalProp(shown, shown, kUserType),
           factory.CreateDoSetPhysicalProp(shown, nullptr, kTrigger),
           factory.CreateDoSetProfileAssign(shown, shown, user->GetHandle(), profile->GetHandle()),
           factory.CreateDoSetProfileAssign(repository, repository, 0, profile->GetHandle()),
           factory.CreateDoSetProfileAssign(shown, nullptr, user->GetHandle(), 0),
           factory.CreateDoSetPermission(profile, profile, "Create Entity", 1),
           factory.CreateDoSetPermission(profile, nullptr, "Create Entity", 0),
           factory.CreateDoSetProperty(shown, shown, "Definition"),
       })
    script->Insert(update);

  // The caller owns the list that GetEnglish returns.
  std::unique_ptr<CFVDisplayList, RowsDeleter> rows(script->GetEnglish());
  ASSERT_NE(rows, nullptr);
  // Text and kind are copied into plain pairs so a mismatch prints readably; a row without text
  // becomes "(none)", as a string cannot be built from null.
  std::vector<std::pair<std::string, uint64_t>> lines;
  for (CFVUpdateDisplay* row : *rows)
    lines.emplace_back(row->GetText() != nullptr ? row->GetText() : "(none)", row->GetProp(NRV_UPDATE_COLUMN_KIND));

  // The spacing is part of the expected text: "Table Owner 'Font'" has one space, while
  // "Definition  'Rectangle'" and the lines without a property have two.
  const std::vector<std::pair<std::string, uint64_t>> expected = {
      {"Create Test {\\bMade\\}", NRVUPDATE_CREATE},
      {"Delete Test {\\bGone\\}", NRVUPDATE_DELETE},
      {"Set Test {\\bOLD\\} name to {\\bNEW\\}", NRVUPDATE_CHANGE},
      {"Set {\\bTest\\} 43 name to {\\bBare\\}", NRVUPDATE_CHANGE},
      {"Set Test {\\bOrders\\}  'Color1' feature to 12", NRVUPDATE_CHANGE},
      {"Set Test {\\bOrders\\} Table Owner 'Font' feature to Arial in {\\bArea\\} / {\\bView\\}", NRVUPDATE_CHANGE},
      {"Clear Test {\\bOrders\\} Definition  'Rectangle' feature", NRVUPDATE_CHANGE},
      {"Clear Test {\\bOrders\\}  'Rectangle' feature in {\\bArea\\} / {\\bView\\}", NRVUPDATE_CHANGE},
      {"Set Test {\\bOrders\\} 'Generate as user datatype' property to 5", NRVUPDATE_CHANGE},
      {"Clear Test {\\bOrders\\} 'Table Trigger' property", NRVUPDATE_CHANGE},
      {"For Test {\\bOrders\\} assign User {\\bann\\} to Permission Profile {\\bEditors\\}", NRVUPDATE_CHANGE},
      {"Set default profile to {\\bEditors\\}", NRVUPDATE_CHANGE},
      {"Clear Test {\\bOrders\\} profile assignment for User {\\bann\\}", NRVUPDATE_CHANGE},
      {"Grant Permission Profile {\\bEditors\\} permission {\\bCreate Entity\\}", NRVUPDATE_CHANGE},
      {"Clear Permission Profile {\\bEditors\\} permission {\\bCreate Entity\\}", NRVUPDATE_CHANGE},
      {"Set Test {\\bOrders\\} 'Definition' property to 'what it holds'", NRVUPDATE_CHANGE},
  };
  // The order of the rows is left open, but a missing, extra or doubled line still fails.
  EXPECT_THAT(lines, UnorderedElementsAreArray(expected));
  EXPECT_THAT(server->Summary(), IsEmpty());
  // The log holds messages raised on the way; each one fails the test with its own text, without
  // stopping at the first.
  for (CMessage* m : CMessage::m_EventLog)
    if (m != nullptr) ADD_FAILURE() << m->GetMessageText();
}

}  // namespace
