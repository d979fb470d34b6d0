// The host's review of a rendered script: the rows printed, --cancel toggling rows through the
// apply callback, --no abandoning, and the row numbers read from the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/review.h"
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

namespace {

// The ids the test object is built with. Through the seeded repository, the two property ids come
// out in the rendered rows under their names: 6 as 'Table Trigger' and 7 as 'Generate as user
// datatype'.
constexpr int16_t kTestClass = 19;
constexpr uint16_t kTrigger = 6;
constexpr uint16_t kUserType = 7;

// A model object whose create writes as a physical object's does: its line, then its physical
// properties.
class TestObject : public CFVObject {
 public:
  TestObject(const char* name, CFVObject* context) : CFVObject(kTestClass, name, context, 0) {}
  const char* GetClassName() override { return "Test"; }
  NRVRC ServerCreate() override {
    // Outside review mode the create would be a real server call. In review mode it only adds
    // lines to the script, which is why the fixture can render this object without a scripted
    // reply for test_object_create.
    if (!IsReviewMode()) return ServerCall("test_object_create", nullptr, 0);
    std::string name;
    GetScriptName(name, 1, 1);
    AddToScript(m_pClassFactory->CreateDoCreate(this), NRVUPDATE_CREATE, 1, "Create %s", name.c_str());
    // Adds one line for each property set on the object, after the create's own line. These become
    // rows 4 and 5.
    return ServerSetPhysicalProps();
  }
};

// The list from GetEnglish is given back through DeleteDisplay, so a plain unique_ptr with the
// default delete would not do here.
struct RowsDeleter {
  void operator()(CFVDisplayList* rows) const { CFVUpdateScript::DeleteDisplay(rows); }
};
using RowsPtr = std::unique_ptr<CFVDisplayList, RowsDeleter>;

// A user's create, a permission profile's create and a test object's create writing two
// physical properties, with a change of that object linked below its create.
class HostReviewTest : public zovev_test::ScriptedServerTest {
 protected:
  // The order matters: the action ids are looked up in the seeded repository, the properties are
  // set before the script is rendered so that the create can write them, and the rows are rendered
  // last, once the change has been linked.
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    CFVRepository::m_nDoCreate = repository->GetActionId("Create");
    CFVRepository::m_nDoDelete = repository->GetActionId("Delete");
    CFVRepository::m_nDoSetPhysicalProp = repository->GetActionId("Set Physical Property");
    owned = {factory.CreateUser("newbie", repository, 0), factory.CreatePermProfile("Editors", repository, 0),
             new TestObject("Orders", repository)};
    CFVObject* object = owned[2];
    ASSERT_EQ(object->SetPhysicalProp(kUserType, 12, -1), 0);
    ASSERT_EQ(object->SetPhysicalProp(kTrigger, "on insert", -1), 0);
    script = factory.CreateSingleScript(repository);
    for (CFVObject* o : owned) script->Insert(factory.CreateDoCreate(o));
    // Insert is handed the new updates without keeping their pointers, so the object's create is
    // looked up again by action and object.
    objectCreate = script->Find(CFVRepository::m_nDoCreate, object);
    objectChange = factory.CreateDoSetPhysicalProp(object, object, kTrigger);
    script->Insert(objectChange);
    // Makes the change a child of the create. Cancelling row 3 therefore takes row 6 with it,
    // while cancelling row 6 alone leaves the create active.
    ASSERT_EQ(script->LinkParentChild(objectCreate, objectChange), 1);
    rows.reset(script->GetEnglish());
  }
  // Takes things down in the reverse order of SetUp: the rows rendered from the script, the script
  // of updates on the objects, the objects, and last the repository they belong to.
  void TearDown() override {
    rows.reset();
    delete script;
    for (CFVObject* object : owned) object->Drop();
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }
  // Keeps just the procedure calls; the summary also holds other kinds of line, such as SQL and
  // the close.
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // Runs the review on the fixture's rows and script, printing to out. Passing a null apply stands
  // for a caller that offers no way to change rows.
  NRVURC Review(const host::ReviewChoices& choices, uint16_t refused = 0,
                NRV_REVIEW_APPLY_CALLBACK apply = &CFVUpdateScript::ApplyReviewCallback) {
    return host::Review(out, choices, rows.get(), nullptr, script, nullptr, "Save REPO", refused, apply);
  }

  platform::RecordingUi ui;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  std::vector<CFVObject*> owned;
  CFVUpdateScript* script = nullptr;
  CFVUpdate* objectCreate = nullptr;
  CFVUpdate* objectChange = nullptr;
  RowsPtr rows;
  std::ostringstream out;
};

// Rows 4 and 5 are indented because they were written by the create in row 3. Row 6 is the
// separately inserted change; its text equals that of row 5, so the row number is what tells them
// apart.
const std::string kShown =
    "Save REPO\n"
    "  1 + active    Define User with login name '' as User newbie in Ferrovast REPO\n"
    "  2 + active    Define Permission Profile Editors\n"
    "  3 + active    Create Test Orders\n"
    "  4 ~ active        Set Test Orders 'Generate as user datatype' property to 12\n"
    "  5 ~ active        Set Test Orders 'Table Trigger' property to on insert\n"
    "  6 ~ active    Set Test Orders 'Table Trigger' property to on insert\n";

// Choosing row 3 alone cancels four rows: 3 itself, 4 and 5 as parts of that create, and 6 through
// the parent link. Rows 1 and 2 stay active, and the list is printed again with the new states.
TEST_F(HostReviewTest, PrintsTheRowsAndCancelsTheChosenOnes) {
  EXPECT_EQ(Review({{3}, false}), 0);
  EXPECT_EQ(out.str(), kShown +
                           "After the changes:\n"
                           "  1 + active    Define User with login name '' as User newbie in Ferrovast REPO\n"
                           "  2 + active    Define Permission Profile Editors\n"
                           "  3 + cancelled Create Test Orders\n"
                           "  4 ~ cancelled     Set Test Orders 'Generate as user datatype' property to 12\n"
                           "  5 ~ cancelled     Set Test Orders 'Table Trigger' property to on insert\n"
                           "  6 ~ cancelled Set Test Orders 'Table Trigger' property to on insert\n");
  EXPECT_TRUE(objectCreate->IsCancelledByUser());
  EXPECT_TRUE(objectChange->IsCancelledByUser());
  EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(HostReviewTest, AbandonsOrRefusesWithoutChangingAnything) {
  struct Case {
    const char* what;
    host::ReviewChoices choices;
    uint16_t refused;
    NRV_REVIEW_APPLY_CALLBACK apply;
    NRVURC answer;
    std::string tail;
  };
  // An answer of 0 goes on and 1 abandons. In the case with rows 3 and 7 the list has six rows, so
  // 7 is out of range and the valid 3 is not applied either. Refused kinds are only reported: the
  // answer is still 0.
  const Case cases[] = {
      {"nothing chosen goes on", {{}, false}, 0, &CFVUpdateScript::ApplyReviewCallback, 0, ""},
      {"--no abandons, even with rows chosen", {{3}, true}, 0, &CFVUpdateScript::ApplyReviewCallback, 1,
       "Abandoned.\n"},
      {"the refused kinds follow the rows", {{}, false}, 5, &CFVUpdateScript::ApplyReviewCallback, 0,
       "Not permitted: create, change\n"},
      {"a row number past the list", {{3, 7}, false}, 0, &CFVUpdateScript::ApplyReviewCallback, 1,
       "There is no row 7; nothing was changed.\n"},
      {"no apply callback", {{3}, false}, 0, nullptr, 1,
       "The rows cannot be changed here; nothing was changed.\n"},
  };
  // The cases share one script and one set of rows without a reset, which works because none of
  // them may change anything.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    out.str("");
    EXPECT_EQ(Review(c.choices, c.refused, c.apply), c.answer);
    EXPECT_EQ(out.str(), kShown + c.tail);
    EXPECT_FALSE(objectCreate->IsCancelled());
    for (CFVUpdateDisplay* row : *rows) EXPECT_EQ(row->GetProp(NRV_UPDATE_COLUMN_TOGGLE), 0u);
  }
}

// The callback's arguments carry neither a stream nor choices; both come from the ReviewSession
// alive at the time of the call. Without one, before the block or after it, the answer is 1.
TEST_F(HostReviewTest, TheCallbackReviewsInTheCurrentSession) {
  const auto call = [&] {
    return host::ReviewCallback(repository->GetHandle(), rows.get(), nullptr, script, nullptr, nullptr, "Save REPO",
                                0, 0, 0, &CFVUpdateScript::ApplyReviewCallback);
  };
  EXPECT_EQ(call(), 1) << "nobody to review: abandoned";
  {
    std::ostringstream shown;
    host::ReviewSession session(shown, {{6}, false});
    EXPECT_EQ(call(), 0);
    EXPECT_NE(shown.str().find("  6 ~ cancelled Set Test Orders"), std::string::npos) << shown.str();
  }
  EXPECT_TRUE(objectChange->IsCancelledByUser());
  // The cancellation does not travel upwards: the parent create stays active after its child is
  // cancelled.
  EXPECT_FALSE(objectCreate->IsCancelled());
  EXPECT_EQ(call(), 1);
}

// Numbers are split at commas, and order and repeats are kept, so "4,1,4" gives 4, 1, 4. One bad
// piece fails the whole text and is the piece quoted: "2,x" leaves no rows, not even the 2. The
// ten-digit 1234567890 is refused although it would fit a 32-bit int.
TEST(HostReviewOptions, ReadsRowNumbers) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<int> rows;
    std::string error;
  };
  const Case cases[] = {
      {"3", true, {3}, ""},
      {"4,1,4", true, {4, 1, 4}, ""},
      {"", false, {}, "'' is not a row number"},
      {"0", false, {}, "'0' is not a row number"},
      {"2,,3", false, {}, "'' is not a row number"},
      {"2,x", false, {}, "'x' is not a row number"},
      {"-1", false, {}, "'-1' is not a row number"},
      {"1234567890", false, {}, "'1234567890' is not a row number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<int> rows;
    std::string error;
    EXPECT_EQ(host::ParseRowNumbers(c.text, rows, error), c.ok);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(error, c.error);
  }
  // The bold marks are dropped and the text between them kept: {\bA\} becomes A, and the empty
  // pair {\b\} vanishes. The lone backslash at the end belongs to no mark and stays. A null text
  // gives an empty string.
  EXPECT_EQ(host::PlainText("Set {\\bA\\} to {\\b\\}x\\"), "Set A to x\\");
  EXPECT_EQ(host::PlainText(nullptr), "");
}

}  // namespace
