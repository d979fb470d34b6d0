// The diagram's presentation loaders: subject areas with their members, stored displays,
// reports, display features with the fonts and colours they name, and the feature load's
// queries per class.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagram_load_fixture.h"
#include "zovev/attribute.h"
#include "zovev/decoration.h"
#include "zovev/entity.h"
#include "zovev/subject_area.h"
#include "zovev/text_block.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace diagram_test {
namespace {

// Runs the diagram's loaders for subject areas, stored displays, reports and display features over
// scripted rows. A recording diagram takes the place of the fixture's own, so reports of missing
// objects land in a vector, while other errors still go to the event log, and tests check the two
// apart. The setup maps three entities and a text block, because the rows refer to objects by id.
// Refresh tests compare pointers and class chain lengths around the run to show that held objects
// were kept and temporaries released.
constexpr uint32_t kDiagram = open_test::kDiagramId;
// These ids and the subject area ids below share one map with the diagram, so none of them may
// repeat.
constexpr uint32_t kE1 = 701, kE2 = 702, kE3 = 703, kBlock = 704;
constexpr uint32_t kSales = 601, kStock = 602, kNew = 603;

// A null cell, which differs from an empty string: a feature row with null in both value columns
// sets nothing.
const dbi::Cell N = std::nullopt;
std::string Id(uint32_t id) { return std::to_string(id); }

// A diagram that records what its loaders report missing, owner included.
class RecordingDiagram : public CFVDiagram {
 public:
  // Takes the id of the fixture's diagram, so rows that give kDiagram as their container belong to
  // this one.
  RecordingDiagram() : CFVDiagram("D", nullptr, kDiagram) {}
  NRVRC HandleMissingObject(const char* className, const char* name, CFVObject* owner, uint32_t id,
                            const char* missingClass) override {
    // The class name, the name and the missing class are joined as strings and must not be null.
    // Only the owner may be, and then reads "(none)".
    missing.push_back(std::string(className) + " '" + name + "' " + std::to_string(id) + " " + missingClass + " on " +
                      (owner == nullptr ? "(none)" : owner->GetName()));
    // A value other than 0, yet the loaders in these tests still return 0 after such a report, so
    // a missing object does not end a load.
    return 15;
  }
  std::vector<std::string> missing;
};

// One row stands for one member, so a subject area with several members fills several rows that
// repeat its own values. Sa builds its cells in this order.
Columns SubjectAreaColumns() {
  return {{"Subject_Area_Id", dbi::ColumnKind::Integer},
          {"Version", dbi::ColumnKind::Integer},
          {"Object_Name", dbi::ColumnKind::Text},
          {"Member_Id", dbi::ColumnKind::Integer},
          {"Parent_Container_Occurrence", dbi::ColumnKind::Integer},
          {"Parent_Container_Relationship", dbi::ColumnKind::Short},
          {"Container_Id", dbi::ColumnKind::Integer}};
}
// The subject area named here becomes the owner of the display, so a row can only load after its
// subject area.
Columns StoredDisplayColumns() {
  return {{"Stored_Display_Id", dbi::ColumnKind::Integer},
          {"Version", dbi::ColumnKind::Integer},
          {"Object_Name", dbi::ColumnKind::Text},
          {"Subject_Area_Id", dbi::ColumnKind::Integer},
          {"Parent_Container_Occurrence", dbi::ColumnKind::Integer},
          {"Parent_Container_Relationship", dbi::ColumnKind::Short}};
}
// A row holds one property of one feature, with its value in either the text or the integer
// column. The container comes last, which the test of missing columns relies on when it drops the
// final column.
Columns FeatureColumns() {
  return {{"Object_Id", dbi::ColumnKind::Integer},    {"Feature_Id", dbi::ColumnKind::Short},
          {"Property_Id", dbi::ColumnKind::Short},    {"Stored_Display_Id", dbi::ColumnKind::Integer},
          {"String_Value", dbi::ColumnKind::Text},    {"Int_Value", dbi::ColumnKind::Integer},
          {"Container_Id", dbi::ColumnKind::Integer}};
}

// Rows of a subject area: id, version, name, member, parent occurrence, relationship, container.
Row Sa(uint32_t id, uint32_t version, const char* name, uint32_t member, uint32_t container = kDiagram) {
  // The parent is fixed at 9 and 2. Sa(kSales, 3, "Sales", kE2, 777) gives {601, 3, Sales, 702, 9,
  // 2, 777}, a row from a container other than the diagram.
  return {Id(id), Id(version), name, Id(member), "9", "2", Id(container)};
}

// Keeps the order of the input, so callers can check the order of members or of the diagram's
// walk.
std::vector<std::string> NamesOf(const std::vector<CFVObject*>& objects) {
  std::vector<std::string> out;
  for (CFVObject* o : objects) out.push_back(o->GetName());
  return out;
}

// Every live object on a class chain (temporaries without context included).
size_t OnChain(CFVObject* first) {
  size_t n = 0;
  for (CFVObject* o = first; o != nullptr; o = o->GetNextInClass()) ++n;
  return n;
}

// "name index" of each decoration in table order, "F:" for fonts and "C:" for colours.
std::vector<std::string> Decorations(CFVDiagram* diagram) {
  std::vector<std::string> out;
  for (int i = 0; i < diagram->GetSizeDiagDecorTable(); ++i) {
    CFVDecoration* d = diagram->GetDecoration(i);
    // Whatever is not a font is marked as a colour, so the prefix also shows that the cast to a
    // font failed.
    out.push_back(std::string(dynamic_cast<CFVFont*>(d) != nullptr ? "F:" : "C:") + d->GetName() + " " +
                  std::to_string(d->GetIndex()));
  }
  return out;
}

// Puts a recording diagram in place of the fixture's and fills the map with the objects that the
// rows name. The base setup has to run first, as the swap replaces what it prepared.
class PresentationTest : public DiagramLoadTest {
 protected:
  void SetUp() override {
    DiagramLoadTest::SetUp();
    recording = new RecordingDiagram();
    // The base setup gave its access id to the diagram being replaced, so the new one needs it
    // again.
    recording->SetAccessId(kDiagramAccess);
    // Run and Held work through this pointer, so from here on they use the recording diagram.
    diagram = recording;
    // Replaces the entry for the diagram's id, so that feature rows about the diagram itself reach
    // this object.
    map[kDiagram] = recording;
    e1 = Add(factory.CreateEntity("E1", diagram, kE1));
    e2 = Add(factory.CreateEntity("E2", diagram, kE2));
    e3 = Add(factory.CreateEntity("E3", diagram, kE3));
    block = Add(factory.CreateTextBlock(diagram, kBlock));
    // The creator takes no name, and the member lists are compared by name.
    block->SetName("TB");
    // Clears what the setup may have logged, shown or asked, so that the tests count only their
    // own run.
    CMessage::ClearEventLog();
    ui.boxes.clear();
    server->ClearLog();
  }

  // Returns the same pointer, so an object can be made, mapped and kept in one expression. An
  // entry already held under the id is replaced.
  template <class T>
  T* Add(T* object) {
    map[object->GetId()] = object;
    return object;
  }

  // Makes a mapped subject area with version 1, below the versions the refresh rows carry, and
  // adds the members in the order given.
  CFVSubjectArea* Area(const char* name, uint32_t id, std::vector<CFVObject*> members) {
    CFVSubjectArea* area = Add(factory.CreateSubjectArea(name, diagram, id));
    area->SetVersion(1);
    for (CFVObject* m : members) area->AddMember(m);
    return area;
  }

  NRVRC Features(int refresh) {
    // The cast states which signature of QueryFeatures is meant, the one that takes a work area,
    // as Run expects.
    return Run(static_cast<QueryOperation>(&CFVDiagram::QueryFeatures), refresh);
  }

  // The same object as diagram, kept under its own type so that tests can read the recorded
  // reports.
  RecordingDiagram* recording = nullptr;
  CFVEntity* e1 = nullptr;
  CFVEntity* e2 = nullptr;
  CFVEntity* e3 = nullptr;
  CFVTextBlock* block = nullptr;
};

// ---- Subject areas ----

TEST_F(PresentationTest, SubjectAreasWithMembersRepeatsGapsAndOtherContainers) {
  Rows("Diagram Get Subject Areas", SubjectAreaColumns(),
       {
           Sa(kSales, 3, "Sales", 0),            // the subject area alone
           Sa(kSales, 3, "Sales", kE1),
           Sa(kSales, 3, "Sales", kBlock),
           Sa(kSales, 3, "Sales", kE1),           // a repeat: held once
           Sa(kSales, 3, "Sales", 999),           // a member the open lacks
           Sa(kSales, 3, "Sales", kE2, 777),      // the same subject area from another container
           Sa(kStock, 1, "Stock", 0),             // "Member_Id" 0 only: no member
       });
  // The member 999 is missing, yet the load succeeds and goes on to the next subject area.
  ASSERT_EQ(Run(&CFVDiagram::QuerySubjectAreas), 0);

  auto* sales = Mapped<CFVSubjectArea>(kSales);
  auto* stock = Mapped<CFVSubjectArea>(kStock);
  ASSERT_NE(sales, nullptr);
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(sales->GetContext(), diagram);
  EXPECT_EQ(sales->GetVersion(), 3u);
  EXPECT_EQ(sales->GetParentId(), 9u);
  // Of six rows, two give members: 0 is none, the repeat adds nothing, 999 is unknown, and E2
  // comes from container 777.
  EXPECT_THAT(NamesOf(sales->GetMembers()), ElementsAre("E1", "TB"));
  EXPECT_EQ(stock->GetMemberCount(), 0u);
  // The walk gives the subject area that was made last first.
  EXPECT_THAT(NamesOf(Held(CFVRepository::m_nSubjectAreaClass)), ElementsAre("Stock", "Sales"));
  EXPECT_THAT(recording->missing, ElementsAre("Subject Area 'Sales' 999 Member on D"));
  EXPECT_THAT(Logged(), IsEmpty());
}

TEST_F(PresentationTest, RefreshKeepsEachSubjectAreaWithItsOwnVersionMembersAndPermissions) {
  CFVSubjectArea* sales = Area("Sales", kSales, {e1});
  CFVSubjectArea* stock = Area("Stock", kStock, {e2, e3});
  // Both get permissions before the refresh, which makes the different outcome of the two commits
  // visible.
  for (CFVSubjectArea* area : {sales, stock}) {
    area->SetPermissions(CFVObject::GetRtmPermissions());
    area->SetIsPermissionClass(1);
  }
  // Already includes the two held subject areas, so only the new one may raise it.
  const size_t before = OnChain(CFVSubjectArea::GetFirstInClass());

  Rows("Diagram Get Modified Subject Areas", SubjectAreaColumns(),
       {
           Sa(kNew, 2, "New", kE1),
           Sa(kSales, 5, "Sales 2", kE2),         // committed when the next one starts
           Sa(kSales, 5, "Sales 2", kE3),
           Sa(kSales, 5, "Sales 2", kE1, 777),    // another container's row: ignored
           Sa(kStock, 7, "Stock", 0),             // committed at the end: every member left
       });
  ASSERT_EQ(Run(&CFVDiagram::QuerySubjectAreas, 1), 0);

  // Identity and map entries kept; each takes the version of its own rows.
  EXPECT_EQ(Mapped<CFVSubjectArea>(kSales), sales);
  EXPECT_EQ(Mapped<CFVSubjectArea>(kStock), stock);
  EXPECT_STREQ(sales->GetName(), "Sales 2");
  EXPECT_EQ(sales->GetVersion(), 5u);
  EXPECT_EQ(stock->GetVersion(), 7u);
  // The members are replaced and not merged. E1 was a member before and is named only by a row
  // from another container, so it is gone.
  EXPECT_THAT(NamesOf(sales->GetMembers()), ElementsAre("E2", "E3"));
  EXPECT_EQ(stock->GetMemberCount(), 0u);
  EXPECT_EQ(sales->GetContext(), diagram);
  // Committed before the next subject area: the temporary's permission state (none); committed
  // at the end: its own permissions stay.
  EXPECT_EQ(sales->GetPermissions(), 0);
  EXPECT_EQ(sales->IsPermissionClass(), 0);
  EXPECT_NE(stock->GetPermissions(), 0);
  EXPECT_EQ(stock->IsPermissionClass(), 1);
  // The new one is in the diagram and the map; every temporary went.
  auto* made = Mapped<CFVSubjectArea>(kNew);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetContext(), diagram);
  EXPECT_THAT(NamesOf(made->GetMembers()), ElementsAre("E1"));
  // One more than before, for the new subject area. The temporaries used for the two held ones are
  // off the chain.
  EXPECT_EQ(OnChain(CFVSubjectArea::GetFirstInClass()), before + 1);
  EXPECT_THAT(recording->missing, IsEmpty());
}

TEST_F(PresentationTest, RefreshOfASubjectAreaIdHeldByAnotherClassMakesNothing) {
  map[kSales] = e3;  // the id of a subject area taken by an entity
  const size_t before = OnChain(CFVSubjectArea::GetFirstInClass());
  // Two rows for the blocked id are followed by a good subject area, to see both how often the
  // clash is reported and whether loading continues.
  Rows("Diagram Get Modified Subject Areas", SubjectAreaColumns(),
       {Sa(kSales, 2, "Sales", kE1), Sa(kSales, 2, "Sales", kE2), Sa(kStock, 1, "Stock", kE1)});
  ASSERT_EQ(Run(&CFVDiagram::QuerySubjectAreas, 1), 0);

  EXPECT_EQ(map[kSales], e3);
  // One report for two rows: the second row of the same subject area is passed over quietly.
  EXPECT_THAT(recording->missing, ElementsAre("Subject Area 'Sales' 601 Subject Area on D"));
  ASSERT_NE(Mapped<CFVSubjectArea>(kStock), nullptr);
  // Only E1 is a member, so the row that named E2 for the refused subject area did not spill over
  // into this one.
  EXPECT_THAT(NamesOf(Mapped<CFVSubjectArea>(kStock)->GetMembers()), ElementsAre("E1"));
  EXPECT_EQ(OnChain(CFVSubjectArea::GetFirstInClass()), before + 1);
}

// ---- Stored displays ----

TEST_F(PresentationTest, StoredDisplaysFindTheirSubjectAreaOrAreReported) {
  CFVSubjectArea* sales = Area("Sales", kSales, {});
  Rows("Diagram Get Stored Displays", StoredDisplayColumns(),
       {
           {"801", "2", "Display1", Id(kSales), "9", "2"},
           {"801", "2", "Display1", Id(kSales), "9", "2"},  // a repeat
           {"802", "1", "Lost", "999", "0", "0"},            // no such subject area
           {"803", "1", "Odd", Id(kE1), "0", "0"},           // an entity is no subject area
           {"804", "4", "Display2", Id(kSales), "0", "0"},
       });
  ASSERT_EQ(Run(&CFVDiagram::QueryStoredDisplays), 0);

  auto* d1 = Mapped<CFVStoredDisplay>(801);
  ASSERT_NE(d1, nullptr);
  // The display belongs to its subject area and not to the diagram, although the diagram loaded
  // it.
  EXPECT_EQ(d1->GetContext(), sales);
  EXPECT_EQ(d1->GetVersion(), 2u);
  EXPECT_EQ(d1->GetParentId(), 9u);
  ASSERT_NE(Mapped<CFVStoredDisplay>(804), nullptr);
  // Refused rows leave no map entry, so later feature rows for these displays would count as
  // missing.
  EXPECT_EQ(map.count(802), 0u);
  EXPECT_EQ(map.count(803), 0u);
  // An id that is absent and one that belongs to an entity give the same message. It goes to the
  // event log under 34 and not through HandleMissingObject, so the recorded list stays empty.
  EXPECT_THAT(LoggedOf(34), ElementsAre("34 Invalid subject area id 999 for stored display Lost in diagram D",
                                        "34 Invalid subject area id 701 for stored display Odd in diagram D"));
  EXPECT_EQ(ui.boxes.size(), 2u);
  EXPECT_THAT(recording->missing, IsEmpty());
}

TEST_F(PresentationTest, RefreshOfAStoredDisplayKeepsItAndReleasesTheTemporary) {
  CFVSubjectArea* sales = Area("Sales", kSales, {});
  CFVStoredDisplay* kept = Add(factory.CreateStoredDisplay("Display1", sales, 801));
  kept->SetVersion(1);
  // Gives the display one feature, so that the count of 0 after the refresh shows the old ones
  // were dropped.
  kept->SetFeature(static_cast<uint16_t>(6), 1, nullptr, 1, 0);
  const size_t before = OnChain(CFVStoredDisplay::GetFirstInClass());
  Rows("Diagram Get Modified Stored Displays", StoredDisplayColumns(),
       {{"801", "3", "Renamed", Id(kSales), "0", "0"}, {"805", "1", "Fresh", Id(kSales), "0", "0"}});
  ASSERT_EQ(Run(&CFVDiagram::QueryStoredDisplays, 1), 0);

  EXPECT_EQ(Mapped<CFVStoredDisplay>(801), kept);
  EXPECT_EQ(kept->GetContext(), sales);
  EXPECT_STREQ(kept->GetName(), "Renamed");
  EXPECT_EQ(kept->GetVersion(), 3u);
  EXPECT_EQ(kept->GetFeatureCount(), 0u) << "its features are read again";
  ASSERT_NE(Mapped<CFVStoredDisplay>(805), nullptr);
  // Only display 805 is new. The temporary that carried the values for 801 has been released.
  EXPECT_EQ(OnChain(CFVStoredDisplay::GetFirstInClass()), before + 1);
}

// A factory that makes no subject area and no stored display.
class RefusingFactory : public CFVClassFactory {
 public:
  CFVSubjectArea* CreateSubjectArea(const char*, CFVObject*, uint32_t) override { return nullptr; }
  CFVStoredDisplay* CreateStoredDisplay(const char*, CFVSubjectArea*, uint32_t) override { return nullptr; }
};

TEST_F(PresentationTest, RowsWhoseObjectCannotBeMadeOrIsHeldByAnotherClassLeaveNothingBehind) {
  CFVSubjectArea* sales = Area("Sales", kSales, {e1});
  map[810] = e2;  // a stored display's id held by an entity
  Rows("Diagram Get Modified Stored Displays", StoredDisplayColumns(),
       {{"810", "2", "Odd", Id(kSales), "0", "0"}});
  ASSERT_EQ(Run(&CFVDiagram::QueryStoredDisplays, 1), 0);
  EXPECT_EQ(map[810], e2);
  // Here the clash does go through HandleMissingObject, unlike a display whose subject area cannot
  // be found.
  EXPECT_THAT(recording->missing, ElementsAre("Stored Display 'Odd' 810 Stored Display on D"));

  RefusingFactory refusing;
  CFVClassFactory* saved = CFVObject::m_pClassFactory;
  // The pointer is shared by the whole class and now refers to a local object, so it must be put
  // back before the test ends.
  CFVObject::m_pClassFactory = &refusing;
  // A first open and a refresh handle a held id differently, so both have to cope with a factory
  // that gives nothing.
  for (int refresh : {0, 1}) {
    SCOPED_TRACE(refresh);
    Rows(refresh ? "Diagram Get Modified Subject Areas" : "Diagram Get Subject Areas", SubjectAreaColumns(),
         {Sa(kSales, 4, "Sales", kE2), Sa(kSales, 4, "Sales", kE3), Sa(kNew, 1, "New", kE1)});
    Rows(refresh ? "Diagram Get Modified Stored Displays" : "Diagram Get Stored Displays", StoredDisplayColumns(),
         {{"811", "1", "Display1", Id(kSales), "0", "0"}});
    // Subject areas run before stored displays, the order in which the second depends on the
    // first.
    EXPECT_EQ(Run(&CFVDiagram::QuerySubjectAreas, refresh), 0);
    EXPECT_EQ(Run(&CFVDiagram::QueryStoredDisplays, refresh), 0);
  }
  // Only EXPECT checks stand between the swap and this line. A failing ASSERT would return early
  // and leave the pointer on a destroyed factory.
  CFVObject::m_pClassFactory = saved;
  // The loaded subject area is untouched, nothing new was mapped, and no member row went astray.
  EXPECT_EQ(Mapped<CFVSubjectArea>(kSales), sales);
  EXPECT_EQ(sales->GetVersion(), 1u);
  EXPECT_THAT(NamesOf(sales->GetMembers()), ElementsAre("E1"));
  EXPECT_EQ(map.count(kNew), 0u);
  EXPECT_EQ(map.count(811), 0u);
  // This is the single report from the display clash at the start. The refused creations add none.
  EXPECT_EQ(recording->missing.size(), 1u);
}

TEST_F(PresentationTest, ResultsLackingAColumnLoadNothingAndSayWhichOnce) {
  // The row of each case is written one cell short, to match the column list after its last column
  // is dropped.
  struct Case {
    const char* what;
    QueryOperation operation;
    const char* query;
    Columns columns;
    Row row;
    const char* message;
  };
  // The stored display row names this subject area, so the missing column is the only thing that
  // can stop it.
  Area("Sales", kSales, {});
  const Case cases[] = {
      {"subject areas", &CFVDiagram::QuerySubjectAreas, "Diagram Get Subject Areas", SubjectAreaColumns(),
       {"610", "1", "X", "0", "0", "0"}, "34 Error retrieving subject areas in diagram D"},
      {"stored displays", &CFVDiagram::QueryStoredDisplays, "Diagram Get Stored Displays", StoredDisplayColumns(),
       {"810", "1", "X", Id(kSales), "0"}, "34 Error retrieving stored displays in diagram D"},
      {"features", static_cast<QueryOperation>(&CFVDiagram::QueryFeatures), "Diagram Get Features",
       FeatureColumns(), {Id(kE1), "5", "1", "0", "x", N}, "34 Error retrieving display features in diagram D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMessage::ClearEventLog();
    Columns lacking = c.columns;
    // Drops the container from the subject area and feature results, and the parent relationship
    // from the stored display result.
    lacking.pop_back();
    // The same row is given twice, so one message shows that the check is made for the result and
    // not for each row.
    Rows(c.query, lacking, {c.row, c.row});
    const size_t held = map.size();
    ASSERT_EQ(Run(c.operation), 0);
    EXPECT_THAT(Logged(), ElementsAre(c.message));
    EXPECT_EQ(map.size(), held);
  }
  EXPECT_EQ(e1->GetFeatureCount(), 0u);
  // Feature rows bring the inherited decorations with them, so an empty table shows that the load
  // stopped before the first row.
  EXPECT_EQ(diagram->GetSizeDiagDecorTable(), 0) << "no feature row was read";
}

// ---- Reports ----

TEST_F(PresentationTest, ReportsFillTheCallersRowSetFromTheQueryOfEachForm) {
  for (int refresh : {0, 1}) {
    SCOPED_TRACE(refresh);
    const std::string query = refresh ? "Diagram Get Modified Reports" : "Diagram Get Reports";
    Rows(query, {{"Report_Id", dbi::ColumnKind::Integer}, {"Object_Name", dbi::ColumnKind::Text}},
         {{"901", "R1"}, {"902", "R2"}});
    server->ClearLog();
    // Starts at 0, so a value other than 0 afterwards shows that the query stored a handle here.
    int16_t table = 0;
    ASSERT_EQ(diagram->QueryReports(&table, refresh, 77), 0);
    ASSERT_NE(table, 0);
    EXPECT_EQ(RtmGetRowCount(static_cast<RTM_HANDLE>(table)), 2u);
    ASSERT_EQ(Asked().size(), 1u);
    // The line only has to start with the query's key. Its parameters are not compared.
    EXPECT_EQ(Asked()[0].rfind(Sql(query, ""), 0), 0u) << Asked()[0];
    // The row set belongs to the caller, who has to delete it after use.
    RtmDeleteTable(static_cast<RTM_HANDLE>(table));
  }
}

// ---- Display features ----

TEST_F(PresentationTest, FeaturesSetValuesAndMakeTheFontsAndColoursTheyName) {
  CFVSubjectArea* sales = Area("Sales", kSales, {});
  // Mapped before the load, because the row with stored display 801 can only be set if the display
  // is found.
  CFVStoredDisplay* display = Add(factory.CreateStoredDisplay("Display1", sales, 801));
  // A font the table holds already, though the repository's list no longer does.
  diagram->AddDecor(factory.CreateFVFont("Legacy", 8, nullptr));
  const std::string d = Id(kDiagram), e = Id(kE1);
  Rows("Diagram Get Features", FeatureColumns(),
       {
           {d, "5", "1", "0", "diagram text", N, d},         // the diagram's own feature
           {e, "1", "1", "0", "Default Font", N, d},         // a font from the list
           {e, "1", "2", "0", "Default Font", N, d},         // the same font again: nothing new
           {e, "1", "3", "0", "Legacy", N, d},               // in the table already
           {e, "2", "1", "0", "Black", N, d},                // Color1 ...
           {e, "3", "1", "0", "Black", N, d},                // ... and Color2 of the same colour
           {e, "2", "2", "0", "Purple", N, d},               // no such colour: reported, still set
           {e, "1", "4", "0", "Nonesuch", N, d},             // no such font: reported, still set
           {e, "4", "1", "801", N, "12", d},                 // a number in a stored display
           {e, "5", "2", "0", N, N, d},                      // no value: nothing set
           {e, "1", "5", "0", N, N, d},                      // a font row without a name
           {e, "6", "1", "0", N, "1", "777"},                // another container: ignored
           {"999", "5", "1", "0", "x", N, d},                // an object the open lacks ...
           {"999", "5", "2", "0", "y", N, d},                // ... reported once
           {Id(kE2), "5", "1", "888", "x", N, d},            // a stored display the open lacks
       });
  ASSERT_EQ(Features(0), 0);

  // "Legacy" was there before the load. The four inherited entries follow, and then the fonts and
  // colours in the order in which rows name them. "Default Font" and "Black" are named twice but
  // made once, while "Purple" and "Nonesuch" add nothing.
  EXPECT_THAT(Decorations(diagram),
              ElementsAre("F:Legacy -1", "F:Inherit PK -1", "F:Inherit Rel. -2", "C:Inherit PK -1",
                          "C:Inherit Rel. -2", "F:Default Font -1", "C:Black -1"));
  // The class is part of the lookup because a font and a colour can share a name, as "Inherit PK"
  // does.
  auto* font = dynamic_cast<CFVFont*>(diagram->FindDecoration("Default Font", DECOR_CLASS_FONT));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetPointSize(), 10);
  EXPECT_STREQ(font->GetLogFont()->lfFaceName, "Arial");
  EXPECT_EQ(font->GetLogFont()->lfWeight, 400);

  // Marks a number with "n:" and a text with "t:", so a value stored under the wrong type fails
  // the comparison. A negative index means the feature is not set. The last argument picks the
  // values of one stored display.
  auto text = [](CFVObject* o, uint16_t feature, uint16_t property, CFVObject* sd = nullptr) -> std::string {
    const int i = o->FindFeature(feature, property, sd);
    if (i < 0) return "(none)";
    if (o->GetFeatureType(i) == FEATURE_TYPE_NUMBER) return "n:" + std::to_string(o->GetFeatureValue(i).lValue);
    const char* t = o->GetFeatureValue(i).pszValue;
    return std::string("t:") + (t != nullptr ? t : "");
  };
  EXPECT_EQ(text(diagram, 5, 1), "t:diagram text");
  EXPECT_EQ(text(e1, 1, 1), "t:Default Font");
  EXPECT_EQ(text(e1, 2, 2), "t:Purple");
  EXPECT_EQ(text(e1, 1, 4), "t:Nonesuch");
  // The value exists only for this display. The same feature asked for without a display is not
  // set, as the next check shows.
  EXPECT_EQ(text(e1, 4, 1, display), "n:12");
  EXPECT_EQ(text(e1, 4, 1), "(none)");
  EXPECT_EQ(text(e1, 5, 2), "(none)");
  EXPECT_EQ(text(e1, 1, 5), "(none)");
  EXPECT_EQ(text(e1, 6, 1), "(none)");
  // Three rows for feature 1 with known fonts, one each for 2 and 3 with "Black", then "Purple",
  // "Nonesuch" and the number in display 801 make 8. The rows without a value and the one from
  // container 777 set nothing.
  EXPECT_EQ(e1->GetFeatureCount(), 8u);
  EXPECT_EQ(e2->GetFeatureCount(), 0u);

  EXPECT_THAT(LoggedOf(34), ElementsAre("34 Error retrieving display features: 'Purple' is not a valid color name",
                                        "34 Error retrieving display features: 'Nonesuch' is not a valid font name"));
  // The two rows for 999 follow each other and give one report. For E2 the object is found but its
  // display is not, so the display is what gets reported.
  EXPECT_THAT(recording->missing,
              ElementsAre("Feature '' 999 Object on D", "Feature '' 888 Stored Display on D"));
}

TEST_F(PresentationTest, InheritedDecorationsComeOnlyWithFeatureRowsAndOnlyOnce) {
  // No feature rows anywhere: no decorations.
  ASSERT_EQ(Features(0), 0);
  // The inherited fonts and colours are not made at the start of a load. Without a feature row the
  // table stays empty.
  EXPECT_EQ(diagram->GetSizeDiagDecorTable(), 0);

  // Rows in the object query and in a member query: the four are made once.
  Rows("Diagram Get Features", FeatureColumns(), {{Id(kDiagram), "5", "1", "0", "x", N, Id(kDiagram)}});
  // Answers the member query for the entity class alone, keyed by the diagram's id and the class
  // id.
  Answer("Diagram Get Member Features", Id(kDiagram) + " " + Id(CFVRepository::m_nEntityClass), FeatureColumns(),
         {{Id(kE1), "5", "1", "0", "y", N, Id(kDiagram)}});
  ASSERT_EQ(Features(0), 0);
  EXPECT_THAT(Decorations(diagram),
              ElementsAre("F:Inherit PK -1", "F:Inherit Rel. -2", "C:Inherit PK -1", "C:Inherit Rel. -2"));
  // The feature came from the member query, so that second result was read and not merely asked
  // for.
  EXPECT_EQ(e1->GetFeatureCount(), 1u);

  // A direct call on a table that already has the four succeeds and adds nothing.
  EXPECT_EQ(diagram->AddInheritedDecor(), 0);
  EXPECT_EQ(diagram->GetSizeDiagDecorTable(), 4);
}

TEST_F(PresentationTest, FeatureLoadAsksTheObjectQueryThenTheMemberQueryOfEachSelectedClass) {
  const std::string d = Id(kDiagram), a = Id(kDiagramAccess);
  // The class whose member query the line ran for: its last value.
  auto classesAsked = [&](const std::string& memberQuery) {
    std::vector<std::string> out;
    // Keeps the lines that begin with the query's key and takes the text after the last space,
    // which is the class id.
    for (const std::string& line : Asked())
      if (line.rfind(Sql(memberQuery, ""), 0) == 0) out.push_back(line.substr(line.rfind(' ') + 1));
    return out;
  };

  ASSERT_EQ(Features(0), 0);
  std::vector<std::string> asked = Asked();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].rfind(Sql("Diagram Get Features", ""), 0), 0u) << asked[0];
  // A first open asks only for these six classes.
  EXPECT_THAT(classesAsked("Diagram Get Member Features"), ElementsAre("4", "5", "7", "15", "17", "18"));
  // One object query and six member queries.
  EXPECT_EQ(asked.size(), 7u);

  server->ClearLog();
  ASSERT_EQ(Features(1), 0);
  asked = Asked();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].rfind(Sql("Diagram Get Modified Features", ""), 0), 0u) << asked[0];
  std::vector<std::string> above;
  // A refresh does not use the short list but asks for each class from 4 to 21, which is 18
  // queries.
  for (int c = 4; c <= 21; ++c) above.push_back(std::to_string(c));
  EXPECT_EQ(classesAsked("Diagram Get Modified Member Features"), above);
  // The 18 member queries and the object query before them.
  EXPECT_EQ(asked.size(), 19u);

  // A failing object query ends the load before any member query.
  server->ClearLog();
  // The failure is scripted for the plain query, so the load has to run without the refresh flag
  // to meet it.
  server->OnSql(zovev_test::ProjectQueryKey("Diagram Get Features")).Fail(208, "relation does not exist");
  // A failed query reaches the caller as a code other than 0, unlike a result with a missing
  // column, which is only logged.
  EXPECT_NE(Features(0), 0);
  EXPECT_EQ(Asked().size(), 1u);
}

}  // namespace
}  // namespace diagram_test
