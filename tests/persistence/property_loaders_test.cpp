// The row loaders of physical and text properties, fed by the named queries of a library load:
// each kind of value, the rows they report and skip, the links a physical value makes back to
// its holder, texts joined from pieces, and a result that lacks a column.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "open_fixture.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace open_test {
namespace {

constexpr const char* kObjectPhys = "Object Get Physical Properties";
constexpr const char* kMemberPhys = "Object Get Member Physical Properties";
constexpr const char* kObjectText = "Object Get Text Properties";
constexpr const char* kMemberText = "Object Get Member Text Properties";
constexpr uint16_t kDefinition = 2;
constexpr uint16_t kNote = 3;

const dbi::Cell N = std::nullopt;

std::string Id(uint32_t id) { return std::to_string(id); }

using PhysicalPropRowTest = OpenFixture;

TEST_F(PhysicalPropRowTest, EachKindOfValueLoadsAndBadRowsAreReportedAndSkipped) {
  const std::string lib = Id(kLibraryId), vr = Id(kRuleId), t = Id(kTableId);
  // Rows as the query orders them: by object, property, value and piece.
  Answer(kObjectPhys, lib, PhysicalColumns(),
         {
             {vr, "1", "0", "80", N, N, lib},          // a number
             {vr, "1", "0", "90", N, N, lib},          // a second value of the same property
             {vr, "1", "0", N, N, N, lib},             // a null number: reported
             {vr, "1", "0", "70", N, N, "777"},        // another container's row of the object: skipped
             {vr, "2", "0", N, N, "0", lib},           // a reference 0: a value without object
             {vr, "2", "0", N, N, "999", lib},         // a missing referent: reported
             {vr, "2", "0", N, N, Id(kTableId), lib},  // a referent of another class: reported
             {vr, "2", "0", N, N, N, lib},             // a null reference: reported
             {vr, "3", "0", N, "ab", N, lib},          // a text in three pieces
             {vr, "3", "1", N, "cd ", N, lib},
             {vr, "3", "2", N, "ef", N, lib},
             {vr, "3", "0", N, N, N, lib},             // a null text: an empty value
             {vr, "30", "0", N, N, Id(kValidValueId), lib},  // the rule's valid value
             {vr, "99", "0", "1", N, N, lib},          // a property the repository does not know
             {"888", "1", "0", "1", N, N, lib},        // an object the open does not hold
             {t, "3", "1", N, "orphan", N, lib},       // a piece with no value before it
             {t, "6", "0", N, N, Id(kTriggerId), lib},  // the table's trigger
             {lib, "1", "0", "3", N, N, lib},          // the container's own value
         });
  ASSERT_EQ(library->LoadPhysicalProps(&map, 0), 0);

  EXPECT_THAT(Values(rule, kFillFactor), ElementsAre("n:80", "n:90"));
  EXPECT_THAT(Values(rule, kTablespace), ElementsAre("o:-"));
  EXPECT_THAT(Values(rule, kOwner), ElementsAre("t:abcd ef", "t:"));
  EXPECT_THAT(Values(rule, kValidValue), ElementsAre("o:VV"));
  EXPECT_EQ(rule->FindPhysicalProp(99), -1);
  EXPECT_THAT(Values(table, kOwner), IsEmpty());
  EXPECT_THAT(Values(table, kTableTrigger), ElementsAre("o:TT"));
  EXPECT_THAT(Values(library, kFillFactor), ElementsAre("n:3"));
  // Both links back to the holder of the value.
  EXPECT_EQ(validValue->GetValidationRule(), rule);
  EXPECT_EQ(trigger->GetTable(), table);

  EXPECT_THAT(library->missing, ElementsAre("Physical Property '' 999 Object", "Physical Property '' 43 Object",
                                            "Physical Property '' 888 Object"));
  const std::vector<std::string> logged = Logged();
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[0], "42 Null value found for physical property Fill Factor of Validation Rule VR");
  EXPECT_EQ(logged[1], "42 Null value found for physical property Tablespace of Validation Rule VR");
  EXPECT_EQ(logged[2], "42 Invalid physical property 99 retrieved for Physical Object 'VR'");
  EXPECT_EQ(logged[3].rfind("2 Internal error.", 0), 0u) << logged[3];  // the append found no value
}

TEST_F(PhysicalPropRowTest, ALinkNeedsTheKindOfHolderItNames) {
  const std::string lib = Id(kLibraryId);
  // A valid value named by a table, and a trigger named by a rule: the values load, no link.
  Answer(kObjectPhys, lib, PhysicalColumns(),
         {{Id(kRuleId), "6", "0", N, N, Id(kTriggerId), lib},
          {Id(kTableId), "30", "0", N, N, Id(kValidValueId), lib}});
  ASSERT_EQ(library->LoadPhysicalProps(&map, 0), 0);
  EXPECT_THAT(Values(rule, kTableTrigger), ElementsAre("o:TT"));
  EXPECT_THAT(Values(table, kValidValue), ElementsAre("o:VV"));
  EXPECT_EQ(trigger->GetTable(), nullptr);
  EXPECT_EQ(validValue->GetValidationRule(), nullptr);
  EXPECT_THAT(Logged(), IsEmpty());
}

using TextPropRowTest = OpenFixture;

TEST_F(TextPropRowTest, PiecesJoinPerObjectAndPropertyFromTheFirstContainer) {
  const std::string lib = Id(kLibraryId), vr = Id(kRuleId), vv = Id(kValidValueId), t = Id(kTableId);
  Answer(kObjectText, lib, TextColumns(),
         {
             {vr, "2", "0", "Hello ", lib},
             {vr, "2", "1", "other ", "777"},  // a piece of another container: skipped
             {vr, "2", "2", "world", lib},
             {vr, "3", "0", "n1", lib},        // the next property of the same object
             {vv, "2", "0", "", lib},          // a text whose pieces are all empty
             {vv, "2", "1", N, lib},
             {"888", "2", "0", "lost", lib},   // an object the open does not hold: reported once
             {"888", "2", "1", "lost", lib},
             {t, "2", "0", "last", lib},       // stored at the end of the result
         });
  // The same key coming back after another key starts the text again.
  Answer(kMemberText, lib + " 4", TextColumns(), {{vr, "3", "0", "again", lib}});
  ASSERT_EQ(library->LoadTextProps(&map, 0), 0);

  EXPECT_EQ(Text(rule, kDefinition), "Hello world");
  EXPECT_EQ(Text(rule, kNote), "again");
  EXPECT_EQ(Text(validValue, kDefinition), "(none)");
  EXPECT_EQ(validValue->GetTextPropIdArraySize(), 0);
  EXPECT_EQ(Text(table, kDefinition), "last");
  EXPECT_THAT(library->missing, ElementsAre("Text Property '' 888 Object"));
  EXPECT_THAT(Logged(), IsEmpty());
}

// A text result as a row set of its own: (object, property, piece, value) rows of one container.
RTM_HANDLE TextRows(std::initializer_list<std::tuple<uint32_t, int, int, const char*>> rows) {
  const RTM_HANDLE table = RtmCreateTable("text rows", 4, 5);
  const char* const names[] = {"Object_Id", "Property_Id", "Sequence_Number", "Value", "Container_Id"};
  const int types[] = {RTM_LONG, RTM_SHORT, RTM_SHORT, RTM_STRING, RTM_LONG};
  for (int i = 0; i < 5; ++i) RtmAddColumn(table, types[i], names[i]);
  for (const auto& [object, property, piece, value] : rows) {
    const RTM_ROW row = RtmAddRow(table);
    RtmSetValue(table, row, 0, RTM_VAL(object));
    RtmSetValue(table, row, 1, RTM_VAL(property));
    RtmSetValue(table, row, 2, RTM_VAL(piece));
    RtmSetValue(table, row, 3, RTM_VAL(value));
    RtmSetValue(table, row, 4, RTM_VAL(kLibraryId));
  }
  return table;
}

TEST_F(TextPropRowTest, AResultCutOffBeforeItsEndLeavesNothingForTheNext) {
  // A query that fails mid-way never sends the closing row 0: the running text stays pending in
  // the work area until the next result restarts it.
  OBJECT_OPEN_WORKAREA work;
  work.pContainer = library;
  work.pIdMap = &map;
  const RTM_HANDLE cut = TextRows({{kRuleId, kDefinition, 0, "pending "}, {kRuleId, kDefinition, 1, "text"}});
  for (RTM_ROW row = RtmGetRow(cut, 0); row != 0; row = RtmGetNextRow(cut, row)) CFVObject::LoadTextPropRow(row, &work);
  EXPECT_EQ(work.strText, "pending text");
  work.Restart();
  EXPECT_TRUE(work.strText.empty());
  EXPECT_EQ(work.CurrentObject(), nullptr);

  const RTM_HANDLE next = TextRows({{kTableId, kNote, 0, "fresh"}});
  CFVObject::LoadTextPropRow(RtmGetRow(next, 0), &work);
  CFVObject::LoadTextPropRow(0, &work);
  EXPECT_EQ(Text(rule, kDefinition), "(none)");  // the cut-off text is stored nowhere
  EXPECT_EQ(Text(table, kNote), "fresh");
  EXPECT_EQ(table->GetTextPropIdArraySize(), 1);
  RtmDeleteTable(cut);
  RtmDeleteTable(next);
}

using MissingColumnTest = OpenFixture;

TEST_F(MissingColumnTest, OneMessageNothingLoadedAndTheNextQueryStartsClean) {
  const std::string lib = Id(kLibraryId), vr = Id(kRuleId);
  struct Case {
    const char* what;
    bool text;
    const char* message;
  };
  const Case cases[] = {
      {"physical properties", false, "42 Error retrieving physical properties in Library 'LIB'"},
      {"text properties", true, "42 Error retrieving text properties in Library LIB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMessage::ClearEventLog();
    std::vector<dbi::Column> lacking = c.text ? TextColumns() : PhysicalColumns();
    lacking.pop_back();  // no "Container_Id"
    std::vector<dbi::Cell> row = c.text ? std::vector<dbi::Cell>{vr, "2", "0", "x"}
                                        : std::vector<dbi::Cell>{vr, "1", "0", "11", N, N};
    Answer(c.text ? kObjectText : kObjectPhys, lib, lacking, {row, row});
    // The first member query of the load has every column.
    if (c.text)
      Answer(kMemberText, lib + " 4", TextColumns(), {{vr, "3", "0", "kept", lib}});
    else
      Answer(kMemberPhys, lib + " 6", PhysicalColumns(), {{vr, "1", "0", "12", N, N, lib}});
    ASSERT_EQ(c.text ? library->LoadTextProps(&map, 0) : library->LoadPhysicalProps(&map, 0), 0);
    EXPECT_THAT(Logged(), ElementsAre(c.message));
    if (c.text) {
      EXPECT_EQ(Text(rule, kDefinition), "(none)");
      EXPECT_EQ(Text(rule, kNote), "kept");
    } else {
      EXPECT_THAT(Values(rule, kFillFactor), ElementsAre("n:12"));
    }
  }
  EXPECT_EQ(ui.boxes.size(), 2u);
}

}  // namespace
}  // namespace open_test
