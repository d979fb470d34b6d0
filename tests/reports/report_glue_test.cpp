// The report glue: loading and saving the definition slots of the host's profile (slots, missing
// bodies, the current definition first, at most ten, slot 0 cleared without a current one,
// whole values with line breaks), the option lookup, the stripping of bold marks, the next-row
// callbacks over row sets and iterators, display-row cells, and whole runs through the engine.
#include "reports/report_glue.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dbi/report_engine.h"
#include "platform/application.h"
#include "platform/strings.h"
#include "platform/ui.h"
#include "rowset/rtm.h"
#include "test_env.h"
#include "zovev/class_factory.h"
#include "zovev/iterator.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/update_script.h"

namespace {

// Serves both as the profile section and as the start of each key in it.
constexpr const char* kTitle = "QEX Security Report";
constexpr const char* kProfile = "reports.ini";

// Holds its own copies of a definition's four texts, so two definitions compare with == and the
// values stay readable after the list they came from is deleted.
struct Def {
  std::string name, body, options, type;
  bool operator==(const Def&) const = default;
};

// Each test gets a fresh directory, application and block. dir is declared before app, so the
// directory exists when the application is built and goes away only after the application is
// destroyed.
class ReportGlueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    block.application = &app;
    // The count is taken before a test creates strings. TearDown deletes the list first and then
    // compares, so a string that a test or the glue forgot to free fails the test.
    stringsBefore = ExtNrvStringsAlive();
  }
  void TearDown() override {
    ExtnrvReportListDelete(block.reportList);
    EXPECT_EQ(ExtNrvStringsAlive(), stringsBefore);
  }
  // The suffix brings its own leading blank and the slot follows without one: Key(" Name", 7)
  // gives "QEX Security Report Name7".
  std::string Key(const char* suffix, int slot) { return std::string(kTitle) + suffix + std::to_string(slot); }
  // Writes a slot's entries as they stand (no escapes); a null text leaves the entry out.
  void Put(int slot, const char* name, const char* body, const char* options = "", const char* type = "") {
    // The two arrays run in parallel, so names and values must keep the same order.
    const char* suffixes[] = {" Name", " Body", " Options", " Type"};
    const char* values[] = {name, body, options, type};
    for (int i = 0; i < 4; ++i) {
      if (values[i] != nullptr) {
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on with a
        // partly written slot.
        ASSERT_TRUE(app.WriteProfileString(kTitle, Key(suffixes[i], slot).c_str(), values[i]));
      }
    }
  }
  std::optional<std::string> Entry(const char* suffix, int slot) {
    // The default is a text that no test stores, which tells an absent entry from one stored
    // empty. The hex escape ends before the m, since m is not a hex digit.
    const std::string missing = "\x01missing";
    std::string v = app.GetProfileString(kTitle, Key(suffix, slot).c_str(), missing.c_str());
    if (v == missing) return std::nullopt;
    return v;
  }
  // The slot's name entry, nullopt when it is not in the profile.
  std::optional<std::string> SlotName(int slot) { return Entry(" Name", slot); }
  // All four entries must be absent; one left behind with an empty value still counts as present.
  bool SlotGone(int slot) {
    return !Entry(" Name", slot) && !Entry(" Body", slot) && !Entry(" Options", slot) && !Entry(" Type", slot);
  }
  std::vector<std::string> ListNames() {
    std::vector<std::string> names;
    for (int i = 0; i < ExtnrvGetNReports(block.reportList); ++i)
      names.emplace_back(ExtReportGetName(ExtnrvGetReportByIndex(block.reportList, i)));
    return names;
  }
  // Copies the texts out of the list entry. The index must be within the list, as the entry is
  // used without a null check.
  Def DefAt(int index) {
    NRV_REPORT_DEF* d = ExtnrvGetReportByIndex(block.reportList, index);
    return {ExtReportGetName(d), ExtGetReportBody(d), ExtGetReportOptions(d), ExtGetReportType(d)};
  }
  // The body is made from the name, so a saved body shows which definition it came from. The list
  // is passed by address because the first call turns a null list into a real one.
  NRV_REPORT_DEF* Add(const std::string& name) {
    return ExtnrvBuildReportFromText(&block.reportList, name.c_str(), ("body of " + name).c_str(), "", "");
  }
  std::string ProfileText() { return zovev_test::ReadFile(dir.Path() + "/" + kProfile); }

  zovev_test::ScopedNorvaDir dir;
  platform::Application app{kProfile};
  QEXREPCBPARAM block;
  size_t stringsBefore = 0;
};

// ---- Loading ----

TEST_F(ReportGlueTest, LoadTakesSlotsWithNameAndBodySlotZeroCurrent) {
  struct Case {
    const char* what;
    bool slotZero;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"slots 0, 2 and 5", true, {"zero", "two", "five"}},
      {"slots 2 and 5", false, {"two", "five"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null key clears the whole section. Without this, slot 0 of the first case would still be
    // there in the second, which expects no current definition.
    ASSERT_TRUE(app.WriteProfileString(kTitle, nullptr, nullptr));
    if (c.slotZero) Put(0, "zero", "b0", "o0", "t0");
    Put(2, "two", "b2");
    Put(5, "five", "b5", "", "t5");
    // Not loaded: a name without a body, an empty body, a body without a name.
    Put(1, "no body", nullptr);
    Put(3, "empty body", "");
    Put(4, nullptr, "orphan body");
    // An empty name counts like an absent one, even with a body beside it.
    Put(6, "", "b6");

    ExtnrvReportListDelete(block.reportList);
    // The old pointer must not outlive the deleted list, because the load and TearDown both use
    // it.
    block.reportList = nullptr;
    block.currentDefinition = nullptr;
    // Set back so that the check for 1 below proves this load set it, not the one of the previous
    // case.
    block.definitionsLoaded = 0;
    QexRepLoadReportDefs(&block, kTitle);
    // Names come in slot order with the gaps closed: slots 0, 2 and 5 become positions 0, 1 and 2.
    EXPECT_EQ(ListNames(), c.expected);
    EXPECT_EQ(block.definitionsLoaded, 1);
    if (c.slotZero) {
      // Compares addresses: the current definition is the list entry itself, not a copy of it.
      EXPECT_EQ(block.currentDefinition, ExtnrvGetReportByIndex(block.reportList, 0));
      EXPECT_EQ(DefAt(0), (Def{"zero", "b0", "o0", "t0"}));
    } else {
      // The first loaded definition does not step in as current; only slot 0 can supply one.
      EXPECT_EQ(block.currentDefinition, nullptr);
    }
  }
}

TEST_F(ReportGlueTest, NothingSavedLeavesTheListNull) {
  QexRepLoadReportDefs(&block, kTitle);
  EXPECT_EQ(block.reportList, nullptr);
  EXPECT_EQ(block.currentDefinition, nullptr);
}

// ---- Saving ----

TEST_F(ReportGlueTest, SaveWritesCurrentFirstThenOthersAndRemovesTheRest) {
  // Slots 4 to 9 hold older definitions, which the save removes.
  for (int slot = 0; slot < 10; ++slot) Put(slot, ("old" + std::to_string(slot)).c_str(), "old body", "o", "t");
  Add("first");
  Add("second");
  block.currentDefinition = Add("third");
  Add("fourth");
  QexRepSaveReportDefs(&block, kTitle);

  // The third definition moves to slot 0, which pushes "first" and "second" to slots 1 and 2,
  // while "fourth" keeps position 3.
  const std::optional<std::string> expected[] = {"third", "first", "second", "fourth"};
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(SlotName(slot), expected[slot]) << "slot " << slot;
  EXPECT_EQ(Entry(" Body", 0), "body of third");
  // An empty text is written as an empty entry. An absent one would read as nullopt, which is not
  // equal to "".
  EXPECT_EQ(Entry(" Options", 0), "");
  EXPECT_EQ(Entry(" Type", 0), "");
  // Leftover slots would be loaded as definitions by the next run.
  for (int slot = 4; slot < 10; ++slot) EXPECT_TRUE(SlotGone(slot)) << "slot " << slot;
}

TEST_F(ReportGlueTest, TwelveDefinitionsKeepTen) {
  struct Case {
    int current;  // position of the current definition
    std::vector<std::string> slots;
  };
  // With position 5 current, d5 takes slot 0, d0 to d4 move down to slots 1 to 5, d6 to d9 stay in
  // 6 to 9, and d10 and d11 find no slot.
  const Case cases[] = {
      {0, {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9"}},
      {5, {"d5", "d0", "d1", "d2", "d3", "d4", "d6", "d7", "d8", "d9"}},
      // A current one beyond the tenth position still goes first; nine others follow.
      {11, {"d11", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    ExtnrvReportListDelete(block.reportList);
    block.reportList = nullptr;
    std::vector<NRV_REPORT_DEF*> defs;
    for (int i = 0; i < 12; ++i) defs.push_back(Add("d" + std::to_string(i)));
    block.currentDefinition = defs[static_cast<size_t>(c.current)];
    QexRepSaveReportDefs(&block, kTitle);
    for (int slot = 0; slot < 10; ++slot) EXPECT_EQ(SlotName(slot), c.slots[static_cast<size_t>(slot)]);
    // Nothing put entries into slots 10 and 11 beforehand, so this shows that the save stops after
    // ten rather than that it cleans up.
    EXPECT_TRUE(SlotGone(10));
    EXPECT_TRUE(SlotGone(11));
  }
}

TEST_F(ReportGlueTest, WithoutCurrentDefinitionSlotZeroIsCleared) {
  Put(0, "deleted", "its body", "o", "t");
  Put(1, "kept", "b1");
  Put(2, "other", "b2");
  QexRepLoadReportDefs(&block, kTitle);
  // The load must have made slot 0 current, or the rest would not show the deletion of a current
  // definition.
  ASSERT_NE(block.currentDefinition, nullptr);
  // The engine deleted the current definition: the list holds the two others, none current.
  ExtnrvReportListDelete(block.reportList);
  block.reportList = nullptr;
  Add("kept");
  Add("other");
  block.currentDefinition = nullptr;
  QexRepSaveReportDefs(&block, kTitle);
  // Slot 0 stays reserved for the current definition. If "kept" moved up into it, the next load
  // would make it current although nobody picked it.
  EXPECT_TRUE(SlotGone(0));
  EXPECT_EQ(SlotName(1), "kept");
  EXPECT_EQ(SlotName(2), "other");

  // The next run does not bring the deleted one back.
  ExtnrvReportListDelete(block.reportList);
  block.reportList = nullptr;
  QexRepLoadReportDefs(&block, kTitle);
  EXPECT_EQ(block.currentDefinition, nullptr);
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"kept", "other"}));
}

TEST_F(ReportGlueTest, NullListLeavesTheProfileAsItWas) {
  Put(0, "a", "b");
  Put(3, "c", "d");
  // The whole file is compared, so a cleared slot or a stray new entry would show. A null list
  // therefore means "nothing to save", not "remove all".
  const std::string before = ProfileText();
  QexRepSaveReportDefs(&block, kTitle);
  EXPECT_EQ(ProfileText(), before);
}

TEST_F(ReportGlueTest, NullApplicationReadsAndWritesNothing) {
  // Put writes through the application itself, so the slot is there whatever the block points to.
  Put(0, "a", "b");
  const std::string before = ProfileText();
  block.application = nullptr;
  QexRepLoadReportDefs(&block, kTitle);
  EXPECT_EQ(block.reportList, nullptr);
  // With a list and a current definition in place, the null application alone is what keeps the
  // save from writing.
  block.currentDefinition = Add("x");
  QexRepSaveReportDefs(&block, kTitle);
  // A null definition normally removes the slot; slot 0 must survive that too.
  QexRepSaveReportDef(&block, kTitle, 0, nullptr);
  EXPECT_EQ(ProfileText(), before);
}

TEST_F(ReportGlueTest, ValuesSurviveWholeWithLineBreaksAndBackslashes) {
  // The long values have 3004, 2100 and exactly 2048 characters and must come back uncut.
  const std::string longBody = std::string(3000, 'x') + "\nend";
  // The odd cases guard the escaping: a backslash followed by the letter n must not return as a
  // line break, a closing backslash must not swallow what follows, and blanks and tabs at either
  // end must stay.
  const Def defs[] = {
      {"lines", "first line\nsecond line\r\nthird", "a\\b", "type\\n literal"},
      {"long", longBody, std::string(2100, 'o'), std::string(2048, 't')},
      {" blanks ", "\tindented\t", "  two  ", " "},
      {"back\\slash\\", "ends in \\", "\\\\", "\\s"},
  };
  for (const Def& d : defs)
    ExtnrvBuildReportFromText(&block.reportList, d.name.c_str(), d.body.c_str(), d.options.c_str(), d.type.c_str());
  // Making the first definition current keeps list order and slot order the same, so the loaded
  // list can be compared index by index.
  block.currentDefinition = ExtnrvGetReportByIndex(block.reportList, 0);
  QexRepSaveReportDefs(&block, kTitle);

  // Every value stays on its own line of the profile.
  std::istringstream lines(ProfileText());
  int lineCount = 0;
  for (std::string line; std::getline(lines, line);) ++lineCount;
  // One section line plus four entries for each of four definitions makes 17. A raw line break
  // from the first body would raise the count.
  EXPECT_EQ(lineCount, 1 + 4 * 4);

  ExtnrvReportListDelete(block.reportList);
  block.reportList = nullptr;
  block.currentDefinition = nullptr;
  QexRepLoadReportDefs(&block, kTitle);
  ASSERT_EQ(ExtnrvGetNReports(block.reportList), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(DefAt(i), defs[i]) << "definition " << i;
}

TEST_F(ReportGlueTest, SingleSlotSaveAndRemove) {
  NRV_REPORT_DEF* d = ExtnrvBuildReportFromText(&block.reportList, "n", "b", "o", "t");
  // A single slot can be written alone; it needs neither filled slots below it nor a current
  // definition.
  QexRepSaveReportDef(&block, kTitle, 7, d);
  EXPECT_EQ(Entry(" Name", 7), "n");
  EXPECT_EQ(Entry(" Body", 7), "b");
  EXPECT_EQ(Entry(" Options", 7), "o");
  EXPECT_EQ(Entry(" Type", 7), "t");
  // Passing no definition removes all four entries of the slot.
  QexRepSaveReportDef(&block, kTitle, 7, nullptr);
  EXPECT_TRUE(SlotGone(7));
}

// ---- Option lookup, headings and strings ----

NRV_STRING* ValueA(QEXREPCBPARAM*, void*) { return nullptr; }
// Neither function is called here; two different addresses merely tell the rows apart.
NRV_STRING* ValueB(QEXREPCBPARAM*, void*) { return nullptr; }

TEST(ReportGlueOptions, FindOptionAnswersTheRowOrTheTerminatingRow) {
  // The row with id -1 ends the table, and the search needs it to stop.
  const QEXREPOPTION table[] = {
      {22123, 24043, ValueA, QexRepOptHeading},
      {22124, 24044, ValueB, QexRepOptHeading},
      {22123, 24045, ValueB, QexRepOptHeading},  // a repeated id: the first row answers
      {-1, -1, nullptr, nullptr},
  };
  QEXREPCBPARAM block;
  block.options = table;
  struct Case {
    int32_t id;
    const QEXREPOPTION* expected;
  };
  // 22125 and 0 match nothing and run on to the last row. Looking for -1 ends at the same row, so
  // it cannot be used as a real option id.
  const Case cases[] = {{22123, &table[0]}, {22124, &table[1]}, {22125, &table[3]}, {0, &table[3]}, {-1, &table[3]}};
  for (const Case& c : cases) EXPECT_EQ(QexRepFindOption(&block, c.id), c.expected) << c.id;

  // Even without a table the answer is a usable row. A caller can test its id or its null
  // callbacks and need not check for a null pointer first.
  block.options = nullptr;
  const QEXREPOPTION* end = QexRepFindOption(&block, 22123);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->optionId, -1);
  EXPECT_EQ(end->value, nullptr);
  EXPECT_EQ(end->heading, nullptr);
}

TEST(ReportGlueOptions, HeadingComesFromTheStringTable) {
  platform::SetHostStringTable({{24043, "User Name"}, {24044, "Object {\\bName\\}"}});
  struct Case {
    int32_t headingId;
    const char* expected;
  };
  // Headings are taken as they stand; only value texts lose their marks.
  const Case cases[] = {{24043, "User Name"}, {24044, "Object {\\bName\\}"}, {24099, ""}, {-1, ""}};
  // An id without a string, such as 24099 or -1, yields an empty string object rather than null
  // text, which EXPECT_STREQ would tell apart.
  for (const Case& c : cases) {
    QEXREPOPTION row{1, c.headingId, nullptr, QexRepOptHeading};
    NRV_STRING* s = QexRepOptHeading(&row);
    EXPECT_STREQ(ExtNrvStringText(s), c.expected) << c.headingId;
    // The heading comes back as a new string that the caller has to free.
    ExtNrvStringFree(s);
  }
  // The string table outlives the test, so it is emptied for those that follow.
  platform::SetHostStringTable({});
}

TEST(ReportGlueStrip, RemovesBoldMarksAndStopsAtTheEnd) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // An opening brace is dropped, and a backslash right after it goes together with the letter
  // behind it. A backslash before a closing brace takes the brace along, so "a\}b" gives "ab". A
  // closing brace on its own stays, which is why "{}" leaves "}". Blanks around a dropped
  // character remain, hence the double blank in "lone  brace".
  const Case cases[] = {
      {"Create Entity {\\bCustomer\\}", "Create Entity Customer"},
      {"{\\bA\\} and {\\bB\\}", "A and B"},
      {"lone { brace", "lone  brace"},
      {"lone \\ backslash", "lone  backslash"},
      {"closing } stays", "closing } stays"},
      {"a\\}b", "ab"},
      {"{}", "}"},
      {"", ""},
      // The mark's letter is dropped whatever it is.
      {"{\\iitalic", "italic"},
      // Marks cut off at the end of the text: nothing past the end is read or dropped.
      {"tail{\\", "tail"},
      {"tail{\\b", "tail"},
      {"tail{", "tail"},
      {"tail\\", "tail"},
  };
  for (const Case& c : cases) {
    // Stripping works in place, so the case's own text is kept for the failure message.
    std::string text = c.text;
    CFVObject::StripFormattingChars(text);
    EXPECT_EQ(text, c.expected) << c.text;
  }
  // A text cut out of a longer buffer: the characters after its end are not taken in.
  const std::string buffer = "x{\\" "LEAK";
  std::string cut = buffer.substr(0, 3);
  CFVObject::StripFormattingChars(cut);
  EXPECT_EQ(cut, "x");
}

TEST(ReportGlueStrip, NewStringStripsAndTakesNullAsEmpty) {
  size_t before = ExtNrvStringsAlive();
  struct Case {
    const char* text;
    const char* expected;
  };
  // The %s passes through untouched: the text is not treated as a format.
  const Case cases[] = {{"Delete %s {\\bOrders\\}", "Delete %s Orders"}, {nullptr, ""}, {"plain", "plain"}};
  for (const Case& c : cases) {
    NRV_STRING* s = QexRepNewString(c.text);
    EXPECT_STREQ(ExtNrvStringText(s), c.expected);
    ExtNrvStringFree(s);
  }
  EXPECT_EQ(ExtNrvStringsAlive(), before);
}

// ---- Display rows ----

TEST(ReportGlueDisplay, CellsKeepAllSixtyFourBits) {
  // The address needs more than 32 bits; cut to 32 it would read 0x34567890. The test only
  // compares it and never follows it.
  auto* fakeUpdate = reinterpret_cast<CFVUpdate*>(uintptr_t{0x7f12'3456'7890});
  auto* row = new CFVUpdateDisplay(42, "Create Entity {\\bCustomer\\}", 3, fakeUpdate, 2, 1, NRV_UPDATE_CANCELLED, 0,
                                   nullptr, 0);
  struct Case {
    NRV_UPDATE_COLUMN column;
    uint64_t expected;
  };
  // The text cell carries the address of the row's own text, not a copy, so it is valid only while
  // the row lives. The count constant is not a column and answers 0.
  const Case cases[] = {
      {NRV_UPDATE_COLUMN_OBJECT, 42},
      {NRV_UPDATE_COLUMN_TEXT, reinterpret_cast<uintptr_t>(row->GetText())},
      {NRV_UPDATE_COLUMN_UPDATE, 0x7f12'3456'7890},
      {NRV_UPDATE_COLUMN_PARENTS, 2},
      {NRV_UPDATE_COLUMN_STATUS, NRV_UPDATE_CANCELLED},
      {NRV_UPDATE_COLUMN_COUNT, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(UpdateDisplayGetProp(row, c.column), c.expected) << c.column;
  const char* text = reinterpret_cast<const char*>(UpdateDisplayGetProp(row, NRV_UPDATE_COLUMN_TEXT));
  // The row keeps its bold marks.
  EXPECT_STREQ(text, "Create Entity {\\bCustomer\\}");
  // A null row answers 0 as well, so 0 alone does not tell an absent row from a cell holding zero.
  EXPECT_EQ(UpdateDisplayGetProp(nullptr, NRV_UPDATE_COLUMN_OBJECT), 0u);
  delete row;
}

// ---- Next-row callbacks ----

TEST(ReportGlueRows, RowSetCallbackWalksRowsAndClearsTheFlag) {
  RTM_HANDLE empty = RtmCreateTable("empty", 0, 1);
  RTM_HANDLE three = RtmCreateTable("three", 3, 1);
  RtmAddColumn(three, RTM_LONG, "n");
  std::vector<RTM_ROW> rows;
  for (int i = 0; i < 3; ++i) rows.push_back(RtmAddRow(three));

  struct Case {
    const char* what;
    uint64_t source;
    std::vector<RTM_ROW> expected;
  };
  // Adding 0x10000 leaves the low 16 bits as they are in the handle of "three". A callback that
  // cut the source to 16 bits would wrongly walk that table.
  const Case cases[] = {
      {"data source 0", 0, {}},
      {"empty row set", empty, {}},
      {"three rows", three, rows},
      {"no such table", 0x10000u + three, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QEXREPCBPARAM block;
    block.dataSource = c.source;
    // Twice: a reset starts again from the first row.
    for (int pass = 0; pass < 2; ++pass) {
      // The reset raises the flag and zeroes the current item but leaves the data source alone, so
      // the same block can be walked again.
      QexRepReset(&block);
      std::vector<RTM_ROW> seen;
      // Ten calls exceed the three rows, so a callback that never clears the flag fails the
      // comparison instead of looping forever.
      for (int call = 0; call < 10; ++call) {
        RtmReportCallback(&block);
        // The flag is tested after the call and before the item is used: the call that finds no
        // further row clears the flag and sets the item to 0.
        if (block.rowAvailable == 0) break;
        seen.push_back(static_cast<RTM_ROW>(block.currentItem));
      }
      EXPECT_EQ(seen, c.expected);
      EXPECT_EQ(block.rowAvailable, 0);
      EXPECT_EQ(block.currentItem, 0u);
      EXPECT_EQ(block.dataSource, c.source);
    }
  }

  // With the flag clear nothing moves.
  QEXREPCBPARAM block;
  block.dataSource = three;
  // Starts on the middle row, where a wrong step would be visible in either direction.
  block.currentItem = rows[1];
  block.rowAvailable = 0;
  RtmReportCallback(&block);
  EXPECT_EQ(block.currentItem, rows[1]);
  EXPECT_EQ(block.rowAvailable, 0);
  RtmDeleteTable(empty);
  RtmDeleteTable(three);
}

constexpr uint16_t kBoxClass = 731;
constexpr uint16_t kItemClass = 732;

// A minimal object that lives in the chain of its context; closing it only marks it closed.
class Item : public CFVObject {
 public:
  Item(const char* name, CFVObject* context) : CFVObject(kItemClass, name, context, 7) {}
  const char* GetClassName() override { return "Item"; }
  NRVRC Close(uint16_t) override { return MarkClosed(); }
};

class BoxIterator : public CFVIterator {
 public:
  // While the base constructor runs, a virtual call cannot reach this class, so the chain walk is
  // set up here once the base part exists.
  BoxIterator(CFVObject* box, uint16_t order) : CFVIterator(box, order) { BoxIterator::Initialize(m_nSelect); }
  void Initialize(int select) override {
    // The base is initialized first. A negative selection or a missing container then returns
    // without setting a walk.
    CFVIterator::Initialize(select);
    if (select < 0 || m_pObject == nullptr) return;
    SetChainWalk(m_pObject->GetContextChainAnchor(static_cast<int16_t>(kItemClass)));
  }
  int Yields(uint16_t classId) override { return classId == kItemClass ? 1 : 0; }
};

// A container with one chain, for kItemClass. Asking for another class gives a null anchor.
class Box : public CFVObject {
 public:
  explicit Box(const char* name) : CFVObject(kBoxClass, name, nullptr, 5) {}
  CFVObject** GetContextChainAnchor(int16_t cls) override {
    return static_cast<uint16_t>(cls) == kItemClass ? &m_pItems : nullptr;
  }
  // The caller owns the new iterator and must delete it.
  CFVIterator* GetIterator(uint16_t order) override { return new BoxIterator(this, order); }
  const char* GetClassName() override { return "Box"; }
  CFVObject* m_pItems = nullptr;
};

TEST(ReportGlueRows, IteratorCallbackYieldsObjectHandles) {
  platform::RecordingUi ui;
  CFVClassFactory factory;
  CFVObject::m_bValidateObjects = 0;
  CFVObject::m_pClassFactory = &factory;
  auto* full = new Box("full");
  auto* bare = new Box("bare");
  // Chains hold the newest first.
  new Item("second", full);
  // Created last, so it stands at the head of the chain and the walk yields "first" before
  // "second".
  new Item("first", full);

  struct Case {
    const char* what;
    CFVIterator* iterator;
    std::vector<std::string> expected;
  };
  CFVIterator* fullWalk = full->GetIterator(0);
  CFVIterator* bareWalk = bare->GetIterator(0);
  const Case cases[] = {
      {"no iterator", nullptr, {}},
      {"empty container", bareWalk, {}},
      {"two items", fullWalk, {"first", "second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QEXREPCBPARAM block;
    // The iterator travels as an integer in the data source; a null one becomes 0, the same as no
    // source.
    block.dataSource = reinterpret_cast<uintptr_t>(c.iterator);
    // Both passes share one iterator, so the second succeeds only if the callback starts it over
    // after a reset.
    for (int pass = 0; pass < 2; ++pass) {
      QexRepReset(&block);
      std::vector<std::string> seen;
      for (int call = 0; call < 10; ++call) {
        IteratorReportCallback(&block);
        if (block.rowAvailable == 0) break;
        // For iterators the current item is a 32-bit object handle, not a pointer. Deref turns it
        // back into an object and is given the class expected.
        CFVObject* object = CFVObject::Deref(static_cast<uint32_t>(block.currentItem), kItemClass);
        ASSERT_NE(object, nullptr);
        seen.emplace_back(object->GetName());
      }
      EXPECT_EQ(seen, c.expected);
      EXPECT_EQ(block.rowAvailable, 0);
    }
  }
  // The iterators go before the boxes whose chains they walk.
  delete fullWalk;
  delete bareWalk;
  for (Box* box : {full, bare}) {
    // The items are dropped through their box first, as the test kept no pointers to them.
    box->DropContents(nullptr);
    box->Drop();
  }
  // The factory is a local of this test, so the static pointer would otherwise dangle once the
  // test returns.
  CFVObject::m_pClassFactory = nullptr;
  CMessage::ClearEventLog();
}

// ---- Whole runs ----

constexpr platform::WindowHandle kWindow = 0x00ab'cdef'0001ULL;

// Row numbers count from 0. The marks put around the text are removed by QexRepNewString, so the
// first row prints as "row 0".
NRV_STRING* RowNumber(QEXREPCBPARAM* block, void*) {
  int32_t n = RtmGetRowNumber(static_cast<RTM_ROW>(block->currentItem));
  return QexRepNewString(("{\\brow " + std::to_string(n) + "\\}").c_str());
}
// Ignores its option row, so the heading id of 0 in the table below is never looked up.
NRV_STRING* FixedHeading(const QEXREPOPTION*) { return ExtNewNrvString(nullptr, "Row", 0); }
const QEXREPOPTION kRunOptions[] = {{1, 0, RowNumber, FixedHeading}, {-1, -1, nullptr, nullptr}};

// What the fake engine function saw.
struct EngineView {
  // The starting values 99 and -1 differ from what a reset leaves, so the later checks prove that
  // the engine function read the block.
  int calls = 0;
  uint64_t currentItem = 99;
  int32_t rowAvailable = -1;
  int32_t engine1 = -1;
  int32_t loaded = 0;
  std::string current;
  platform::WindowHandle window = 0;
};
// The engine is passed as a plain function with no argument for the test's own data, so it reports
// through this global.
EngineView g_view;

void FakeEngine(platform::WindowHandle window, QEXREPCBPARAM* block) {
  ++g_view.calls;
  g_view.window = window;
  g_view.currentItem = block->currentItem;
  g_view.rowAvailable = block->rowAvailable;
  g_view.engine1 = block->engine1;
  g_view.loaded = block->definitionsLoaded;
  // The name is copied now, because the run deletes the list before the test looks at it.
  g_view.current = block->currentDefinition != nullptr ? ExtReportGetName(block->currentDefinition) : "<none>";
  // The user adds a definition and picks it.
  block->currentDefinition = ExtnrvBuildReportFromText(&block->reportList, "added", "b", "", "");
}

TEST_F(ReportGlueTest, RunResetsLoadsRunsSavesAndFrees) {
  Put(0, "saved", "sb");
  g_view = EngineView{};
  block.parentWindow = kWindow;
  // Non-zero leftovers from a supposed earlier run; each must be 0 once the reset has been
  // through.
  block.currentItem = 5;
  block.secondItem = 6;
  block.engine1 = 7;
  block.engine3 = 8;
  block.engine4 = 9;
  QexRepRun(&block, kTitle, FakeEngine);
  EXPECT_EQ(g_view.calls, 1);
  EXPECT_EQ(g_view.window, kWindow);
  EXPECT_EQ(g_view.currentItem, 0u);
  // The flag is raised on entry, so the engine can start calling the next-row callback at once.
  EXPECT_EQ(g_view.rowAvailable, 1);
  EXPECT_EQ(g_view.engine1, 0);
  EXPECT_EQ(g_view.loaded, 1);
  EXPECT_EQ(g_view.current, "saved");
  EXPECT_EQ(block.secondItem, 0u);
  EXPECT_EQ(block.engine3, 0);
  EXPECT_EQ(block.engine4, 0);
  // The run saves before it frees, and clears both pointers so that TearDown does not delete the
  // list again.
  EXPECT_EQ(block.reportList, nullptr);
  EXPECT_EQ(block.currentDefinition, nullptr);
  // The engine made "added" current, so it takes slot 0 and the loaded "saved" moves to slot 1.
  EXPECT_EQ(SlotName(0), "added");
  EXPECT_EQ(SlotName(1), "saved");
}

TEST_F(ReportGlueTest, EmptyRowSetAndDataSourceZeroGiveOnlyTheHeading) {
  RTM_HANDLE empty = RtmCreateTable("empty", 0, 1);
  RTM_HANDLE two = RtmCreateTable("two", 2, 1);
  RtmAddRow(two);
  RtmAddRow(two);
  struct Case {
    uint64_t source;
    const char* expected;
  };
  // The heading is printed even without rows. Two rows add "row 0" and "row 1", each ended by a
  // plain newline.
  const Case cases[] = {{0, "Row\n"}, {empty, "Row\n"}, {two, "Row\nrow 0\nrow 1\n"}};
  for (const Case& c : cases) {
    std::ostringstream out;
    NRV_REPORT_OUTPUT output;
    output.stream = &out;
    // Output is registered for a window, and the run finds it through the block's parent window,
    // so both must use the same handle.
    ExtnrvSetReportOutput(kWindow, output);
    block.nextRow = RtmReportCallback;
    block.options = kRunOptions;
    block.parentWindow = kWindow;
    block.dataSource = c.source;
    QexRepRun(&block, kTitle, ExtnrvQexSecurityReport);
    EXPECT_EQ(out.str(), c.expected) << "source " << c.source;
  }
  // The registered output still points to a stream that ended with the loop; replacing it keeps a
  // later run for this window from writing there.
  ExtnrvSetReportOutput(kWindow, NRV_REPORT_OUTPUT{});
  RtmDeleteTable(empty);
  RtmDeleteTable(two);
}

TEST_F(ReportGlueTest, DefinitionOptionAThenBLeavesBFirstAndASecond) {
  block.nextRow = RtmReportCallback;
  block.options = kRunOptions;
  block.parentWindow = kWindow;
  // The first run saves A in slot 0. The second loads A as current, then creates B and makes it
  // current, so B takes slot 0 and A moves to 1.
  for (const char* name : {"A", "B"}) {
    std::ostringstream out;
    NRV_REPORT_OUTPUT output;
    output.stream = &out;
    output.format = NRV_REPORT_CSV;
    output.definition = name;
    ExtnrvSetReportOutput(kWindow, output);
    QexRepRun(&block, kTitle, ExtnrvQexSecurityReport);
    // The data source was left at 0, so only the heading appears; CSV lines end with a carriage
    // return and a newline.
    EXPECT_EQ(out.str(), "Row\r\n");
  }
  ExtnrvSetReportOutput(kWindow, NRV_REPORT_OUTPUT{});
  EXPECT_EQ(SlotName(0), "B");
  EXPECT_EQ(SlotName(1), "A");
  // A definition with an empty body would be skipped by the next load, so one created by name
  // needs a real body. value_or also turns an absent entry into a failure.
  EXPECT_FALSE(Entry(" Body", 0).value_or("").empty());
  for (int slot = 2; slot < 10; ++slot) EXPECT_TRUE(SlotGone(slot));

  // Picking A again makes it current without a copy.
  std::ostringstream out;
  NRV_REPORT_OUTPUT output;
  output.stream = &out;
  output.definition = "A";
  ExtnrvSetReportOutput(kWindow, output);
  QexRepRun(&block, kTitle, ExtnrvQexSecurityReport);
  ExtnrvSetReportOutput(kWindow, NRV_REPORT_OUTPUT{});
  // A and B only trade places; a second A would have filled slot 2.
  EXPECT_EQ(SlotName(0), "A");
  EXPECT_EQ(SlotName(1), "B");
  EXPECT_TRUE(SlotGone(2));
}

// ---- The application's profile ----

TEST_F(ReportGlueTest, ApplicationReadsWholeValues) {
  const std::string value(5000, 'v');
  ASSERT_TRUE(app.WriteProfileString("s", "k", value.c_str()));
  EXPECT_EQ(app.GetProfileString("s", "k", "d"), value);
  EXPECT_EQ(app.GetProfileString("s", "missing", "d"), "d");
  // A null default reads as an empty text.
  EXPECT_EQ(app.GetProfileString("s", "missing", nullptr), "");
  // A null value deletes the entry, which the next read shows by answering with its default.
  EXPECT_TRUE(app.WriteProfileString("s", "k", nullptr));
  EXPECT_EQ(app.GetProfileString("s", "k", "gone"), "gone");
  // A raw line break cannot stand in a value and is refused.
  EXPECT_FALSE(app.WriteProfileString("s", "k", "a\nb"));
}

}  // namespace
