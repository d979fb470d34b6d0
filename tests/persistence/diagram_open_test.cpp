// The open of a diagram against a scripted server: what each open mode runs, the library and
// property checks, the locks the access status asks for, the laps, the attribute fix-ups of a
// first open and of a refresh, the phases that drop what did not fill, the report rows and the
// release of what the server deleted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "event_log.h"
#include "open_row_layouts.h"
#include "project_queries.h"
#include "rowset/rtm.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object_open.h"
#include "zovev/physical_obj.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"
#include "zovev/text_block.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using zovev_test::ProjectQueryKey;

namespace {

using dbi::Column;
using dbi::ColumnKind;
using zovev_test::kAttributeColumns;
using zovev_test::kDependencyColumns;
using zovev_test::kEntityColumns;
using Row = std::vector<dbi::Cell>;

// Ids of the two containers every test opens. The diagram's id also stands as the text "501" in
// the Container_Id cells of the key group and subject area rows below, so a new value has to go
// there too.
constexpr uint32_t kLibrary = 500;
constexpr uint32_t kDiagram = 501;

// Cells of a report row must come in this order, since rows are written positionally. The report
// test replaces the layout with a lone Object_Id column to make the report phase fail.
const std::vector<Column> kReportColumns = {
    {"Object_Id", ColumnKind::Integer}, {"Version", ColumnKind::Integer}, {"Object_Name", ColumnKind::Text},
    {"Parent_Container_Occurrence", ColumnKind::Integer}, {"Parent_Container_Relationship", ColumnKind::Short}};
// Layout for the physical object rows: the fourth cell carries the type id that tells a table
// trigger from a validation rule, and the two parent container cells stay "0" in the rows used
// here.
const std::vector<Column> kPhysicalColumns = {
    {"Physical_Object_Id", ColumnKind::Integer}, {"Version", ColumnKind::Integer},
    {"Object_Name", ColumnKind::Text},           {"Physical_Object_Type_Id", ColumnKind::Short},
    {"System_Id", ColumnKind::Short},            {"Parent_Container_Occurrence", ColumnKind::Integer},
    {"Parent_Container_Relationship", ColumnKind::Short}};

// Fills the kEntityColumns layout with version 1 and zeros, because the tests tell entities apart
// by id and name alone.
Row EntityRow(const char* id, const char* name) { return {id, "1", name, "0", "0", "0", "0"}; }
// An attribute row: id, name, entity, successor ("" for NULL), and for a foreign key its carrier,
// parent and base.
Row AttributeRow(const char* id, const char* name, const char* entity, const char* successor, const char* rel = "",
                 const char* parent = "", const char* base = "") {
  // Distinguishes a NULL from a text cell. The sixth cell is derived from rel: "1" without a
  // carrier, "0" with one. So ("612", "K", "602", "613", "700", "611", "611") gives 612, 1, K,
  // 602, 613, 0, 700, 611, 611, 0, 0, 0, while ("611", "K", "601", "") gets "1" there and four
  // NULLs around it.
  auto cell = [](const char* text) { return *text ? dbi::Cell(text) : dbi::Cell(); };
  return {id, "1", name, entity, cell(successor), *rel ? "0" : "1", cell(rel), cell(parent), cell(base), "0", "0",
          "0"};
}
// Both entity ids are plain text, so swapping them compiles: the parent comes before the child.
// ("700", "601", "602") makes 601 the parent and 602 the entity its key migrates to.
Row DependencyRow(const char* id, const char* parent, const char* child) {
  return {id, "1", "1", parent, child, "1", "has", "of", "0", "0", "0", "0", "0", "0", "1", "0", "0"};
}

// Runs real opens of one diagram against scripted answers and looks at three things afterwards:
// the calls the server logged, the messages reported and the objects the diagram holds. A load
// query with no rows scripted for it counts as empty, not as a failure, so a test scripts just the
// phases it is about.
class DiagramOpenTest : public zovev_test::ScriptedServerTest {
 protected:
  // The order matters: the base fixture and the connection come first, then the repository with
  // its project queries, then the library and the diagram inside it. The answers are scripted
  // last, on the server now connected.
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    zovev_test::AddProjectQueries(*repository);
    repository->SetAccessId(9);
    library = factory.CreateLibrary("L", repository, kLibrary);
    // A non-zero access id is what makes the library count as open, without running an open of its
    // own. Setting it back to 0 is how the failure test gets its "Library not open" report.
    library->SetAccessId(70);
    diagram = factory.CreateDiagram("D", library, kDiagram);
    ScriptServer();
  }
  // Tears down from the inside out: the diagram is closed while its repository still exists, and
  // the repository is released before the base fixture ends.
  void TearDown() override {
    if (CFVObject::LiveObject(diagramHandle()) != nullptr) diagram->Close(1);
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }
  // Gives 0 while no diagram has been created, so that TearDown can ask without following a null
  // pointer.
  uint32_t diagramHandle() const { return diagram != nullptr ? diagram->GetHandle() : 0; }

  // The answers every open needs: the server open, no permissions, the diagram's properties and
  // an access status that holds no lock and reports no change.
  void ScriptServer() {
    // The third output is the access id the diagram takes over: the mode test expects
    // GetAccessId() to be 72 after each successful open. Repeat lets one answer serve the several
    // opens of a test.
    server->OnCall("nrv_object_open").Outputs({"4", "1", "72"}).Repeat();
    server->OnSql(zovev_test::SessionQuerySql("Object Has Permissions"))
        .Result({{"Count", ColumnKind::Integer}}, {{"0"}})
        .Repeat();
    // The leading 2 is the DBMS_Id, read back through GetDBMSId() in the refresh test. The six
    // counts stay 0 even where a test loads entities or attributes, and the open still succeeds.
    ScriptProperties({{"2", "0", "0", "0", "0", "0", "0"}});
    // First output: whether a lock is held; second: whether the diagram changed. With both at "0",
    // a refresh of an open diagram stops after this one call.
    server->OnCall("nrv_access_status").Outputs({"0", "0", "4"}).Repeat();
  }
  // Rows and columns are separate arguments so that a test can leave out a row or a column. Both
  // are taken by value and moved into the answer.
  void ScriptProperties(std::vector<Row> rows, std::vector<Column> columns = PropertyColumns()) {
    server->OnSql(ProjectQueryKey("Diagram Get Properties")).Result(std::move(columns), std::move(rows)).Repeat();
  }
  // The order has to match the cells of the scripted property row. Feature_Count is last, which
  // lets the failure test drop it with a pop_back.
  static std::vector<Column> PropertyColumns() {
    return {{"DBMS_Id", ColumnKind::Short},          {"Client_Id", ColumnKind::Short},
            {"Entity_Count", ColumnKind::Integer},   {"Relationship_Count", ColumnKind::Integer},
            {"Attribute_Count", ColumnKind::Integer}, {"Physical_Property_Count", ColumnKind::Integer},
            {"Feature_Count", ColumnKind::Integer}};
  }
  // The next access status calls answer these (first output, changed), in order.
  // A new scripted server answers them (and, unless told otherwise, the diagram's properties).
  void ScriptStatus(std::vector<std::pair<const char*, const char*>> answers, bool properties = true) {
    // Replaces the server, and with it every answer scripted so far, so call this before Rows and
    // not after. The call log starts afresh too, while the diagram keeps what it has loaded. That
    // is how a loaded diagram meets a server with new answers.
    Connect();
    server->OnCall("nrv_object_open").Outputs({"4", "1", "72"}).Repeat();
    server->OnSql(zovev_test::SessionQuerySql("Object Has Permissions"))
        .Result({{"Count", ColumnKind::Integer}}, {{"0"}})
        .Repeat();
    if (properties) ScriptProperties({{"2", "0", "0", "0", "0", "0", "0"}});
    // Just the last answer repeats. With {{"0", "1"}, {"0", "0"}} the first status call of a
    // refresh reports a change, which starts the loads, and the closing status reports none. A
    // single pair answers every status call alike.
    for (size_t i = 0; i < answers.size(); ++i) {
      auto& answer = server->OnCall("nrv_access_status").Outputs({answers[i].first, answers[i].second, "4"});
      if (i + 1 == answers.size()) answer.Repeat();
    }
  }
  // Hands back the answer so that the caller can add Repeat. Without it the rows are meant for one
  // load, which suits tests that script new rows before the next open.
  zovev_test::ScriptedAnswer& Rows(const std::string& query, std::vector<Column> columns, std::vector<Row> rows) {
    return server->OnSql(ProjectQueryKey(query)).Result(std::move(columns), std::move(rows));
  }

  // What the open ran: each procedure called and each query of the diagram's loads by name.
  std::vector<std::string> Ran() const {
    // Turns the server's log into short names in the order the calls were made, so whole opens can
    // be compared as lists. Lines of other kinds are dropped.
    std::vector<std::string> out;
    const std::string project = "sql select project query '";
    for (const std::string& line : server->Summary()) {
      if (line.rfind("call ", 0) == 0) {
        // Skips the five characters of "call " and stops before the bracket, so the arguments are
        // not compared: a lock call shows up as plain "nrv_object_lock".
        out.push_back(line.substr(5, line.find('(') - 5));
      } else if (line.rfind(project, 0) == 0) {
        // Takes the text between the quotes: the search for the closing quote starts behind the
        // prefix, which itself ends in the opening one.
        const std::string name = line.substr(project.size(), line.find('\'', project.size()) - project.size());
        // Queries with " List" in their name are left out, so an expected sequence does not
        // mention them and would not notice if their number changed.
        if (name.find(" List") == std::string::npos) out.push_back(name);
      } else if (line.rfind("sql select session query ", 0) == 0) {
        // Any session query gets this one label, whatever its name or object. The subject area
        // test counts the label to see how many objects asked for their own permissions.
        out.push_back("permissions");
      }
    }
    return out;
  }
  // The loads of a full open after its server open: the phases in order, the member queries once
  // per class chosen.
  static std::vector<std::string> Loads(bool refresh) {
    // Covers the regular pairs: "Entities" becomes "Diagram Get Entities" on a full open and
    // "Diagram Get Modified Entities" on a refresh. Queries whose names break this pattern are
    // written out in the list below.
    auto q = [refresh](const std::string& what) {
      return refresh ? "Diagram Get Modified " + what : "Diagram Get " + what;
    };
    // The sequence is compared element by element, so the order is part of what is tested:
    // entities come before the relationships between them, and both before the attributes that
    // refer to them.
    std::vector<std::string> out = {"permissions", "Diagram Get Properties", q("Entities"), q("Text Blocks"),
                                    q("Dependency Relationships"), q("Subtype Relationships"), q("Attributes"),
                                    refresh ? "Get Modified Domains" : "Get Domains",
                                    refresh ? "Diagram Get Modified Attributes Groups" : "Diagram Get Attribute Groups",
                                    q("Tables"), q("Synonyms"), q("Columns"), q("Indexes"), q("Subject Areas"),
                                    q("Stored Displays"), refresh ? "Get Modified Physical Objects" : "Get Physical Objects",
                                    q("Reports"),
                                    refresh ? "Object Get Modified Text Properties" : "Object Get Text Properties"};
    // Runs 18 times in both modes, once for each class id from 4 to 21. The id does not show in
    // the query name, so the comparison fixes how many classes are asked for and not which.
    for (int c = 4; c <= 21; ++c)
      out.push_back(refresh ? "Object Get Modified Member Text Properties" : "Object Get Member Text Properties");
    out.push_back(refresh ? "Object Get Modified Physical Properties" : "Object Get Physical Properties");
    // A refresh asks every class above the diagram's for its members' physical properties.
    for (int c = 0; c < (refresh ? 18 : 6); ++c)
      out.push_back(refresh ? "Object Get Modified Member Physical Properties" : "Object Get Member Physical Properties");
    out.push_back(q("Features"));
    // As with the physical properties, a full open asks for 6 classes and a refresh for 18.
    const int featureClasses = refresh ? 18 : 6;
    for (int c = 0; c < featureClasses; ++c)
      out.push_back(refresh ? "Diagram Get Modified Member Features" : "Diagram Get Member Features");
    // Deleted objects are asked for once the modified ones are in, just before the closing status.
    // A full open has nothing to release and skips the query.
    if (refresh) out.push_back("Diagram Get Deleted");
    out.push_back("nrv_access_status");
    // A full open comes to 51 entries: 18 named above, 18 for member texts, 1 + 6 for physical
    // properties, 1 + 6 for features and the status. A refresh comes to 76, from 18 + 18 + 1 + 18
    // + 1 + 18, the deleted objects and the status.
    return out;
  }
  // The first list is a copy, so the caller's own is left as it was. It puts the call that starts
  // an open in front of the loads.
  static std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  // Puts number and text in one string, as in "34 Error retrieving reports in diagram D", so a
  // single comparison covers both. The log gathers across opens, hence the ClearEventLog before
  // the step a test looks at.
  static std::vector<std::string> Logged() {
    std::vector<std::string> out;
    for (CMessage* m : zovev_test::LoggedMessages())
      out.push_back(std::to_string(m->GetMessageNo()) + " " + m->GetMessageText());
    return out;
  }
  // The names of an entity's attributes in its logical order.
  static std::vector<std::string> Order(CFVEntity* entity) {
    std::vector<std::string> out;
    // The iterator's own order says nothing about the logical one. This pass just looks for the
    // head, the attribute with no predecessor, and the names are then collected along the
    // successor links.
    CFVIterator* iterator = entity->GetIterator(0);
    CFVAttribute* first = nullptr;
    for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nAttributeClass); o != nullptr; o = iterator->GetNext()) {
      auto* attribute = dynamic_cast<CFVAttribute*>(o);
      if (attribute != nullptr && attribute->GetPrevLogical() == nullptr) first = attribute;
    }
    delete iterator;
    // The limit of 20 ends the walk if the links ever form a loop behind the head. With no head at
    // all the list is empty. A result of three names therefore shows that the three attributes
    // still form one chain.
    for (CFVAttribute* a = first; a != nullptr && out.size() < 20; a = a->GetNextLogical()) out.push_back(a->GetName());
    return out;
  }
  // The diagram's object of an id, in its walk.
  template <class T>
  T* Find(const char*, uint32_t id) const {
    // Matching is by id alone; the text argument is ignored and merely makes the calls readable.
    // An id held by an object of another type gives null through the cast, the same as an id the
    // diagram does not hold.
    for (CFVObject* o : Held(0))
      if (o->GetId() == id) return dynamic_cast<T*>(o);
    return nullptr;
  }
  // Class id 0 asks for objects of every class. The result is a snapshot of pointers the diagram
  // still owns, so one taken before a close or a refresh may name objects that are gone
  // afterwards.
  std::vector<CFVObject*> Held(uint16_t classId) const {
    std::vector<CFVObject*> out;
    CFVIterator* iterator = diagram->GetIterator(0);
    for (CFVObject* o = iterator->GetFirst(classId); o != nullptr; o = iterator->GetNext()) out.push_back(o);
    delete iterator;
    return out;
  }

  // A member of the fixture, so it outlives TearDown, which releases the repository whose library
  // and diagram were made with it.
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
};

// One diagram goes through all the cases, each described by the mode, an optional open before it
// and the exact calls expected. A load added to the open, dropped from it or moved shows up here
// first.
TEST_F(DiagramOpenTest, EachModeRunsWhatItAsksFor) {
  struct Case {
    const char* what;
    uint16_t first;  // an open before the one looked at (0xFFFF: none)
    uint16_t mode;
    std::vector<std::string> ran;
  };
  // The mode bits can be read off the expected lists. Without contents, the loads fall away but
  // the status stays; server only ends after the first call unless going on is asked for too; the
  // design lock is taken between the open and the status. An open that follows one without
  // contents runs the loads but no second nrv_object_open.
  const std::vector<Case> cases = {
      {"plain", 0xFFFF, 0, Join({"nrv_object_open"}, Loads(false))},
      {"no contents", 0xFFFF, NRV_OPEN_NO_CONTENTS, {"nrv_object_open", "nrv_access_status"}},
      {"no contents, design lock", 0xFFFF, NRV_OPEN_NO_CONTENTS | NRV_OPEN_DESIGN_LOCK,
       {"nrv_object_open", "nrv_object_lock", "nrv_access_status"}},
      {"server only", 0xFFFF, NRV_OPEN_SERVER_ONLY, {"nrv_object_open"}},
      {"server only, going on", 0xFFFF, NRV_OPEN_SERVER_ONLY | NRV_OPEN_GO_ON,
       {"nrv_object_open", "nrv_access_status"}},
      {"second open of a loaded diagram", 0, 0, {}},
      {"refresh of a closed diagram loads in full", 0xFFFF, NRV_OPEN_REFRESH, Join({"nrv_object_open"}, Loads(false))},
      {"an open after one without contents loads them", NRV_OPEN_NO_CONTENTS, 0, Loads(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the case before, so no loaded contents or lock carry over. For the first case the
    // diagram is not open yet.
    diagram->Close(0);
    if (c.first != 0xFFFF) {
      ASSERT_EQ(diagram->Open(c.first), 0);
    }
    // Both logs are emptied after the preparing open, so that the comparison sees the calls of the
    // second open alone.
    server->ClearLog();
    CMessage::ClearEventLog();
    EXPECT_EQ(diagram->Open(c.mode), 0);
    EXPECT_THAT(Ran(), ElementsAreArray(c.ran));
    EXPECT_THAT(Logged(), IsEmpty());
    EXPECT_TRUE(diagram->IsOpen());
    EXPECT_EQ(diagram->GetAccessId(), 72);
  }
  // The scripted status still answers that no lock is held, so the Design lock seen here comes
  // from the lock bit of the mode.
  diagram->Close(0);
  ASSERT_EQ(diagram->Open(NRV_OPEN_NO_CONTENTS | NRV_OPEN_DESIGN_LOCK), 0);
  EXPECT_TRUE(diagram->IsLocked("Design"));
}

// Covers both outcomes of a refresh on an open diagram. The refresh of a closed one, which loads
// in full, is a case of the mode test.
TEST_F(DiagramOpenTest, RefreshAsksWhetherTheDiagramChangedFirst) {
  ASSERT_EQ(diagram->Open(0), 0);
  EXPECT_EQ(diagram->GetDBMSId(), 2);

  // Unchanged: the status call alone, and the diagram stays open.
  server->ClearLog();
  EXPECT_EQ(diagram->Open(NRV_OPEN_REFRESH), 0);
  EXPECT_THAT(Ran(), ElementsAre("nrv_access_status"));
  EXPECT_TRUE(diagram->IsOpen());

  // Changed: the "Modified" phases, the deleted objects and the closing status.
  ScriptStatus({{"0", "1"}, {"0", "0"}});
  // Two status calls are expected here, one at the start and one at the end of the loads, which is
  // why the script holds two answers.
  EXPECT_EQ(diagram->Open(NRV_OPEN_REFRESH), 0);
  EXPECT_THAT(Ran(), ElementsAreArray(Join({"nrv_access_status"}, Loads(true))));
}

// The modes here differ from the design lock case of the mode test: the lock follows from what the
// status answers, and the mode settles its kind.
TEST_F(DiagramOpenTest, TheAccessStatusDecidesTheLock) {
  struct Case {
    const char* what;
    const char* holds;
    uint16_t mode;
    const char* lock;  // the lock held afterwards ("" none)
  };
  // The case without a lock comes last on purpose of coverage: the two before it leave the diagram
  // locked, so it also shows that Close(0) gives the lock up.
  for (const Case& c : {Case{"a held lock is taken again as Design", "1", NRV_OPEN_NO_CONTENTS, "Design"},
                        Case{"or as Edit with the edit bit", "1", NRV_OPEN_NO_CONTENTS | NRV_OPEN_EDIT_LOCK | NRV_OPEN_GO_ON,
                             "Edit"},
                        Case{"no lock held, none taken", "0", NRV_OPEN_NO_CONTENTS, ""}}) {
    SCOPED_TRACE(c.what);
    diagram->Close(0);
    ScriptStatus({{c.holds, "0"}});
    EXPECT_EQ(diagram->Open(c.mode), 0);
    if (*c.lock != '\0') {
      EXPECT_TRUE(diagram->IsLocked(c.lock));
      // Mode 3 is expected with either kind of lock, so the access mode alone does not tell Design
      // from Edit.
      EXPECT_EQ(diagram->GetAccessMode(), 3);
    } else {
      EXPECT_FALSE(diagram->IsLocked("Design"));
      EXPECT_FALSE(diagram->IsLocked("Edit"));
    }
  }
}

TEST_F(DiagramOpenTest, FailuresReportTheirMessageAndLeaveTheDiagramClosed) {
  struct Case {
    const char* what;
    std::vector<Column> columns;
    std::vector<Row> rows;
    std::string message;
  };
  // Without Feature_Count the result has six columns, and the row of that case is one cell shorter
  // to match.
  std::vector<Column> lacking = PropertyColumns();
  lacking.pop_back();
  const std::vector<Case> cases = {
      {"a property column missing", lacking, {{"2", "0", "0", "0", "0", "0"}},
       "34 Error retrieving properties of diagram D"},
      {"no property row", PropertyColumns(), {}, "34 Error retrieving properties of diagram D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Passing false keeps the usual property answer from being scripted, so the faulty one set
    // next is the one the query meets.
    ScriptStatus({{"0", "0"}}, false);
    ScriptProperties(c.rows, c.columns);
    CMessage::ClearEventLog();
    EXPECT_EQ(diagram->Open(0), 34);
    EXPECT_THAT(Logged(), ElementsAre(c.message));
    EXPECT_FALSE(diagram->IsOpen());
    // The server open had already answered with access id 72 when the properties failed, so 0 here
    // shows that the failure path takes the id back.
    EXPECT_EQ(diagram->GetAccessId(), 0);
  }

  // The library is not open: nothing reaches the server.
  library->SetAccessId(0);
  server->ClearLog();
  CMessage::ClearEventLog();
  // The return code is 34 as for the property failures; the message text is what tells the two
  // causes apart.
  EXPECT_EQ(diagram->Open(0), 34);
  EXPECT_THAT(Logged(), ElementsAre("34 Attempt to open diagram D failed. Library not open"));
  EXPECT_THAT(Ran(), IsEmpty());
  EXPECT_FALSE(diagram->IsOpen());
}

TEST_F(DiagramOpenTest, ATimedOpenReportsItsLapsInOrder) {
  // Timing is switched on for this test alone; the repository is made anew for each one.
  repository->SetTiming(1);
  CMessage::ClearEventLog();
  ASSERT_EQ(diagram->Open(0), 0);
  std::vector<std::string> labels;
  // rfind with position 0 tests for a prefix. "Load object ..." is dropped that way, while "Load
  // physical objects" stays because "Physical" is not how it starts.
  for (const std::string& label : zovev_test::LoggedLaps("Diagram D"))
    // The property loads report laps of their own in between.
    if (label.find("Class") == std::string::npos && label.rfind("Physical", 0) != 0 &&
        label.rfind("Load object ", 0) != 0 && label.rfind("Text", 0) != 0)
      labels.push_back(label);
  // The laps follow the order of the loads listed in Loads, with several queries sharing a lap:
  // tables, columns and synonyms are timed together although indexes get a lap of their own.
  EXPECT_THAT(labels, ElementsAre("Open Diagram", "Load entities and textblocks", "Load relationships",
                                  "Load attributes", "Load domains", "Load Attribute Groups",
                                  "Load tables, columns, and synonyms", "Load indexes",
                                  "Load subject areas and stored displays", "Load physical objects", "Load reports",
                                  "Load properties", "Load features", "Finish open", "Load diagram from server"));
  // Every lap found room in the timer.
  for (const std::string& line : Logged()) EXPECT_EQ(line.find("lap"), std::string::npos) << line;
}

// Contrasts two kinds of unresolved reference: a successor that did not load is remembered and the
// open succeeds, while a missing parent attribute fails it.
TEST_F(DiagramOpenTest, MigrationLinksResolveAndAMissingParentEndsTheOpen) {
  Rows("Diagram Get Entities", kEntityColumns, {EntityRow("601", "P"), EntityRow("602", "C")});
  Rows("Diagram Get Dependency Relationships", kDependencyColumns, {DependencyRow("700", "601", "602")});
  // Key 611 of P migrates over relationship 700 to C as 612. Row 612 names successor 613 before
  // that row has arrived, so links can be settled only when the rows are in. Successor 699 appears
  // in no row.
  Rows("Diagram Get Attributes", kAttributeColumns,
       {AttributeRow("611", "K", "601", ""), AttributeRow("612", "K", "602", "613", "700", "611", "611"),
        AttributeRow("613", "X", "602", "699")});
  CMessage::ClearEventLog();
  ASSERT_EQ(diagram->Open(0), 0);
  EXPECT_THAT(Logged(), IsEmpty());
  auto* key = Find<CFVAttribute>("Attribute", 611);
  auto* migrated = Find<CFVAttribute>("Attribute", 612);
  auto* last = Find<CFVAttribute>("Attribute", 613);
  ASSERT_TRUE(key && migrated && last);
  // The link is checked from both ends, parent to child and child to parent. The pending parent id
  // below must be back at 0, since it serves just until the parent has been found.
  EXPECT_EQ(key->GetFirstChild(), migrated);
  EXPECT_EQ(migrated->GetParentAttribute(), key);
  EXPECT_EQ(migrated->GetBaseAttribute(), key);
  EXPECT_EQ(migrated->GetPendingParentAttId(), 0u);
  // The successor 699 did not load: remembered, and no spare word is left set.
  EXPECT_EQ(diagram->GetDanglingSuccessorId(last), 699u);
  // Successor 613 did load, so nothing is remembered for 612: an id is kept only for a successor
  // that could not be found.
  EXPECT_EQ(diagram->GetDanglingSuccessorId(migrated), 0u);
  for (CFVObject* a : Held(CFVRepository::m_nAttributeClass)) EXPECT_EQ(a->GetWord(), 0u) << a->GetName();
  diagram->Close(0);

  // A parent attribute that did not load ends the open with its report.
  ScriptStatus({{"0", "0"}});
  Rows("Diagram Get Entities", kEntityColumns, {EntityRow("601", "P"), EntityRow("602", "C")});
  Rows("Diagram Get Dependency Relationships", kDependencyColumns, {DependencyRow("700", "601", "602")});
  // Parent and base 698 are in no row, while the entity and the relationship are there, so the
  // attribute lookup is the one thing that can fail.
  Rows("Diagram Get Attributes", kAttributeColumns, {AttributeRow("612", "K", "602", "", "700", "698", "698")});
  CMessage::ClearEventLog();
  EXPECT_EQ(diagram->Open(0), 15);
  EXPECT_THAT(Logged(), ElementsAre("15 Invalid parent attribute specified for foreign key 'K' in 'C'"));
  EXPECT_FALSE(diagram->IsOpen());
}

// A refresh links the migrated keys it reloads as a first open does, and leaves the attributes
// of the entities it did not touch as they are.
TEST_F(DiagramOpenTest, ARefreshLinksTheMigratedKeysItReloads) {
  // Q has no part in the relationship. It is there to show that reloading C's attributes leaves
  // another entity's order alone.
  Rows("Diagram Get Entities", kEntityColumns, {EntityRow("601", "P"), EntityRow("602", "C"), EntityRow("603", "Q")});
  Rows("Diagram Get Dependency Relationships", kDependencyColumns, {DependencyRow("700", "601", "602")});
  Rows("Diagram Get Attributes", kAttributeColumns,
       {AttributeRow("611", "K", "601", ""), AttributeRow("612", "K", "602", "613", "700", "611", "611"),
        AttributeRow("613", "X", "602", ""), AttributeRow("621", "Q1", "603", "622"),
        AttributeRow("622", "Q2", "603", "")});
  ASSERT_EQ(diagram->Open(0), 0);
  auto* key = Find<CFVAttribute>("Attribute", 611);
  auto* migrated = Find<CFVAttribute>("Attribute", 612);
  auto* q = Find<CFVEntity>("Entity", 603);
  ASSERT_TRUE(key && migrated && q);
  ASSERT_EQ(key->GetFirstChild(), migrated);

  // The child entity's attributes reload (renamed, reordered): the migrated key leaves its
  // tree as it reloads and goes back under its parent.
  ScriptStatus({{"0", "1"}, {"0", "0"}});
  // C's order turns round: before, 612 stood in front of 613; now 613 names 612 as its successor
  // and 612 names none, which gives X2, K. Key 611 is not among the reloaded rows, so 612 has to
  // find it among the attributes already loaded.
  Rows("Diagram Get Modified Attributes", kAttributeColumns,
       {AttributeRow("613", "X2", "602", "612"), AttributeRow("612", "K", "602", "", "700", "611", "611")});
  CMessage::ClearEventLog();
  ASSERT_EQ(diagram->Open(NRV_OPEN_REFRESH), 0);
  EXPECT_THAT(Logged(), IsEmpty());
  // Comparing pointers shows that the reload updates the existing object. Pointers held elsewhere,
  // such as the parent's first child, depend on that.
  EXPECT_EQ(Find<CFVAttribute>("Attribute", 612), migrated);
  EXPECT_EQ(key->GetFirstChild(), migrated);
  EXPECT_EQ(migrated->GetParentAttribute(), key);
  EXPECT_EQ(migrated->GetBaseAttribute(), key);
  EXPECT_EQ(migrated->GetPendingParentAttId(), 0u);
  EXPECT_THAT(Order(Find<CFVEntity>("Entity", 602)), ElementsAre("X2", "K"));
  EXPECT_THAT(Order(q), ElementsAre("Q1", "Q2"));
  for (CFVObject* a : Held(CFVRepository::m_nAttributeClass)) EXPECT_EQ(a->GetWord(), 0u) << a->GetName();

  // A reloaded foreign key whose parent is gone ends the refresh with its report.
  ScriptStatus({{"0", "1"}, {"0", "0"}});
  Rows("Diagram Get Modified Attributes", kAttributeColumns,
       {AttributeRow("612", "K", "602", "", "700", "698", "698")});
  CMessage::ClearEventLog();
  // The same check and message as on a first open, now reached with a diagram that already holds
  // 612 and its former parent.
  EXPECT_EQ(diagram->Open(NRV_OPEN_REFRESH), 15);
  EXPECT_THAT(Logged(), ElementsAre("15 Invalid parent attribute specified for foreign key 'K' in 'C'"));
}

TEST_F(DiagramOpenTest, ARefreshPutsReloadedAttributesBackInFrontOfTheirSuccessors) {
  Rows("Diagram Get Entities", kEntityColumns, {EntityRow("601", "E"), EntityRow("602", "F")});
  // The chain starts as A, B, C. Z stands alone in F, for the case where a successor belongs to
  // another entity.
  Rows("Diagram Get Attributes", kAttributeColumns,
       {AttributeRow("611", "A", "601", "612"), AttributeRow("612", "B", "601", "613"),
        AttributeRow("613", "C", "601", ""), AttributeRow("614", "Z", "602", "")});
  ASSERT_EQ(diagram->Open(0), 0);
  auto* e = Find<CFVEntity>("Entity", 601);
  ASSERT_NE(e, nullptr);
  ASSERT_THAT(Order(e), ElementsAre("A", "B", "C"));

  struct Case {
    const char* what;
    std::vector<Row> modified;
    std::vector<std::string> order;  // empty: any order of the three
  };
  // The cases build on one another and must keep their order: each refresh starts from what the
  // one before left. The swap turns A, B2, C into A, C, B2, as A now names C and C names B2. Then
  // A names no successor and moves to the end, giving C, B2, A.
  const std::vector<Case> cases = {
      {"a renamed attribute keeps its place", {AttributeRow("612", "B2", "601", "613")}, {"A", "B2", "C"}},
      {"two swapped", {AttributeRow("611", "A", "601", "613"), AttributeRow("613", "C", "601", "612"),
                       AttributeRow("612", "B2", "601", "")}, {"A", "C", "B2"}},
      {"the head moved to the end", {AttributeRow("611", "A", "601", "")}, {"C", "B2", "A"}},
      {"two naming one successor never settle, and the passes end", {AttributeRow("611", "A", "601", "612"),
                                                                     AttributeRow("613", "C", "601", "612")}, {}},
      {"a successor in another entity leaves the attribute where it is", {AttributeRow("611", "A", "601", "614")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a server that reports a change once more; without it the refresh would end
    // at the first status call and the modified rows would not be read.
    ScriptStatus({{"0", "1"}, {"0", "0"}});
    Rows("Diagram Get Modified Attributes", kAttributeColumns, c.modified);
    CMessage::ClearEventLog();
    ASSERT_EQ(diagram->Open(NRV_OPEN_REFRESH), 0);
    EXPECT_THAT(Logged(), IsEmpty());
    if (!c.order.empty()) {
      EXPECT_THAT(Order(e), ElementsAreArray(c.order));
    } else {
      // No particular order is promised when successors conflict or lie in another entity, but all
      // three must still be reachable along the links. In the conflict both A and C ask for the
      // place directly in front of B2, and one of them has to lose.
      EXPECT_EQ(Order(e).size(), 3u);
    }
    for (CFVObject* a : Held(CFVRepository::m_nAttributeClass)) EXPECT_EQ(a->GetWord(), 0u) << a->GetName();
  }
}

TEST_F(DiagramOpenTest, ReportRowsMakeReportsAndARefreshUpdatesThemInPlace) {
  // Report 801 comes twice with the same data, so three rows must give two reports.
  Rows("Diagram Get Reports", kReportColumns, {{"801", "3", "R1", "0", "0"}, {"801", "3", "R1", "0", "0"},
                                               {"802", "1", "R2", "0", "0"}});
  ASSERT_EQ(diagram->Open(0), 0);
  ASSERT_EQ(Held(CFVRepository::m_nReportClass).size(), 2u) << "a repeated row is skipped";
  CFVObject* r1 = Find<CFVObject>("Report", 801);
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(r1->GetVersion(), 3u);

  ScriptStatus({{"0", "1"}, {"0", "0"}});
  // Only 801 is among the modified rows. 802 must survive the refresh all the same: a report
  // missing from this answer is unchanged, not deleted, hence the count of 2 below.
  Rows("Diagram Get Modified Reports", kReportColumns, {{"801", "4", "R1 renamed", "0", "0"}});
  ASSERT_EQ(diagram->Open(NRV_OPEN_REFRESH), 0);
  EXPECT_EQ(Find<CFVObject>("Report", 801), r1) << "the report keeps its identity";
  EXPECT_STREQ(r1->GetName(), "R1 renamed");
  EXPECT_EQ(r1->GetVersion(), 4u);
  EXPECT_EQ(Held(CFVRepository::m_nReportClass).size(), 2u);

  ScriptStatus({{"0", "0"}});
  diagram->Close(0);
  // The row itself is fine but the other four columns are missing, so the phase fails on the shape
  // of the result.
  Rows("Diagram Get Reports", {{"Object_Id", ColumnKind::Integer}}, {{"801"}});
  CMessage::ClearEventLog();
  EXPECT_EQ(diagram->Open(0), 34);
  EXPECT_THAT(Logged(), ElementsAre("34 Error retrieving reports in diagram D"));
}

TEST_F(DiagramOpenTest, WhatDidNotFillLeavesTheDiagramAndItsMap) {
  // A table trigger that no table names leaves at the property phase.
  Rows("Get Physical Objects", kPhysicalColumns,
       {{"901", "1", "Lone Trigger", std::to_string(CFVRepository::m_nTableTriggerType), "0", "0", "0"},
        {"902", "1", "Kept Rule", std::to_string(CFVRepository::m_nValidationRuleType), "0", "0", "0"}});
  ASSERT_EQ(diagram->Open(0), 0);
  // ObjectFromId gives 0 for an id the diagram's map does not know, so this looks at the map
  // itself and not just at the walk. The validation rule beside the trigger stays without being
  // named by a table.
  EXPECT_EQ(CFVObject::ObjectFromId(nullptr, 901, diagram), 0u);
  EXPECT_NE(CFVObject::ObjectFromId(nullptr, 902, diagram), 0u);

  // A refresh that reloads the only member of a key group leaves the group empty: it goes.
  ScriptStatus({{"0", "0"}});
  diagram->Close(0);
  Rows("Diagram Get Entities", kEntityColumns, {EntityRow("601", "E")});
  Rows("Diagram Get Attributes", kAttributeColumns, {AttributeRow("611", "A", "601", "")});
  // Group 621 has the single member 611, and its Container_Id is the diagram's own id.
  Rows("Diagram Get Attribute Groups",
       {{"Group_Id", ColumnKind::Integer}, {"Version", ColumnKind::Integer}, {"Object_Name", ColumnKind::Text},
        {"Att_Group_Type_Id", ColumnKind::Short}, {"Attribute_Id", ColumnKind::Integer},
        {"Parent_Container_Occurrence", ColumnKind::Integer}, {"Parent_Container_Relationship", ColumnKind::Short},
        {"Container_Id", ColumnKind::Integer}},
       {{"621", "1", "G", "1", "611", "0", "0", "501"}});
  ASSERT_EQ(diagram->Open(0), 0);
  ASSERT_EQ(Held(CFVRepository::m_nAttGroupClass).size(), 1u);
  ScriptStatus({{"0", "1"}, {"0", "0"}});
  // The row is the same as at the first open: it is the reload that takes 611 out of the group,
  // not a change in its data. No modified group row is scripted to put it back.
  Rows("Diagram Get Modified Attributes", kAttributeColumns, {AttributeRow("611", "A", "601", "")});
  ASSERT_EQ(diagram->Open(NRV_OPEN_REFRESH), 0);
  EXPECT_THAT(Held(CFVRepository::m_nAttGroupClass), IsEmpty());
  EXPECT_EQ(CFVObject::ObjectFromId(nullptr, 621, diagram), 0u);
}

TEST_F(DiagramOpenTest, ARefreshReleasesWhatTheServerDeleted) {
  Rows("Diagram Get Entities", kEntityColumns, {EntityRow("601", "P"), EntityRow("602", "C")});
  Rows("Diagram Get Dependency Relationships", kDependencyColumns, {DependencyRow("700", "601", "602")});
  Rows("Diagram Get Attributes", kAttributeColumns,
       {AttributeRow("611", "K", "601", ""), AttributeRow("612", "K", "602", "", "700", "611", "611")});
  // Afterwards the diagram holds five objects: entities P and C, relationship 700 and the two
  // attributes named K.
  ASSERT_EQ(diagram->Open(0), 0);
  ASSERT_EQ(Held(CFVRepository::m_nEntityClass).size(), 2u);

  // The child entity goes with its attribute (named after it) and its relationship.
  ScriptStatus({{"0", "1"}, {"0", "0"}});
  // Entity, attribute and relationship are listed one by one. Id 999 belongs to nothing in the
  // diagram and must be passed over without a message.
  Rows("Diagram Get Deleted", {{"Object_Id", ColumnKind::Integer}}, {{"602"}, {"612"}, {"700"}, {"999"}});
  CMessage::ClearEventLog();
  ASSERT_EQ(diagram->Open(NRV_OPEN_REFRESH), 0);
  EXPECT_THAT(Logged(), IsEmpty());
  std::vector<std::string> left;
  for (CFVObject* o : Held(0)) left.push_back(o->GetName());
  // Both attributes are called K, so the names alone do not say which one is left. The lookup of
  // 611 that follows settles it.
  EXPECT_THAT(left, UnorderedElementsAre("P", "K"));
  auto* key = Find<CFVAttribute>("Attribute", 611);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetFirstChild(), nullptr) << "the released child is no longer linked";

  ScriptStatus({{"0", "1"}, {"0", "0"}});
  // The id column has the wrong name here, which shows that it is looked up by name: a lone
  // integer column is not enough.
  Rows("Diagram Get Deleted", {{"Id", ColumnKind::Integer}}, {{"601"}});
  CMessage::ClearEventLog();
  EXPECT_EQ(diagram->Open(NRV_OPEN_REFRESH), 34);
  EXPECT_THAT(Logged(), ElementsAre("34 Error retrieving deleted objects in diagram D"));
}

TEST_F(DiagramOpenTest, TheSubjectAreasPermissionsComeInOneQuery) {
  const std::vector<Column> areaColumns = {
      {"Subject_Area_Id", ColumnKind::Integer},  {"Version", ColumnKind::Integer},
      {"Object_Name", ColumnKind::Text},         {"Member_Id", ColumnKind::Integer},
      {"Parent_Container_Occurrence", ColumnKind::Integer}, {"Parent_Container_Relationship", ColumnKind::Short},
      {"Container_Id", ColumnKind::Integer}};
  // Three areas without members, each given the diagram as its container. They differ in how the
  // permission query below answers for them.
  Rows("Diagram Get Subject Areas", areaColumns,
       {{"510", "1", "A", "0", "0", "0", "501"}, {"511", "1", "B", "0", "0", "0", "501"},
        {"512", "1", "C", "0", "0", "0", "501"}})
      .Repeat();
  // A holds two rows, B none; C is not answered for (the server has no such area yet) and loads
  // its own.
  const dbi::Cell none;
  // One result serves several areas, with the first column saying whose row it is. The row for B
  // holds NULLs behind its id: that means "asked, and none found", which is different from C, who
  // has no row at all.
  Rows("Diagram Get Subject Area Permissions",
       {{"Subject_Area_Id", ColumnKind::Integer}, {"ActionId", ColumnKind::Short}, {"ContextClassId", ColumnKind::Short},
        {"TargetClassId", ColumnKind::Short}, {"Granted", ColumnKind::Short}, {"ActionName", ColumnKind::Text},
        {"PermissionTypeName", ColumnKind::Text}, {"ContextClassName", ColumnKind::Text},
        {"TargetClassName", ColumnKind::Text}},
       {{"510", "6", "17", "4", "1", "Set Property", "Set Entity Property", "Subject Area", "Entity"},
        {"510", "3", "17", "4", "0", "Delete", "Delete Entity", "Subject Area", "Entity"},
        {"511", none, none, none, none, none, none, none, none}})
      .Repeat();
  ASSERT_EQ(diagram->Open(0), 0);
  const std::vector<std::string> ran = Ran();
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "Diagram Get Subject Area Permissions"), 1);
  // With a query per object the count would be four, for the diagram and its three areas. A and B
  // are spared theirs by the shared result.
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "permissions"), 2) << "the diagram's own and C's";
  EXPECT_THAT(Logged(), IsEmpty());

  auto* a = Find<CFVSubjectArea>("A", 510);
  auto* b = Find<CFVSubjectArea>("B", 511);
  auto* c = Find<CFVSubjectArea>("C", 512);
  ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
  EXPECT_EQ(a->HasProfile(), 1);
  const RTM_HANDLE rows = a->GetPermissions();
  ASSERT_NE(rows, 0);
  EXPECT_STREQ(RtmGetTableName(rows), "Object Get Permissions");
  // Nine columns were sent; the area id is taken off when the rows are handed to their area. The
  // remaining eight keep their order, so ActionId moves up to index 0, and the table bears the
  // name used for a single object's permissions.
  ASSERT_EQ(RtmGetColumnCount(rows), 8);
  EXPECT_STREQ(RtmGetColumnName(rows, 0), "ActionId");
  ASSERT_EQ(RtmGetRowCount(rows), 2u);
  // Columns are found by name and rows by position: row 0 is the "Set Property" row and row 1 the
  // "Delete" row, in the order the server sent them.
  const int action = RtmGetColumnIndex(rows, "ActionId"), type = RtmGetColumnIndex(rows, "PermissionTypeName");
  EXPECT_EQ(RtmGetValue(action, RtmGetRow(rows, 0)).lValue, 6);
  EXPECT_STREQ(RtmGetValue(type, RtmGetRow(rows, 1)).pszValue, "Delete Entity");
  // Action 6 on the Entity class is the row with Granted "1", so the lookup must answer 1.
  EXPECT_EQ(a->GetPermission(CFVRepository::m_nEntityClass, 6), 1);
  // B was answered with NULLs and C got a count of 0 from its own query. Both routes must end
  // alike, with no profile and no permission table.
  for (CFVSubjectArea* other : {b, c}) {
    EXPECT_EQ(other->HasProfile(), 0);
    EXPECT_EQ(other->GetPermissions(), 0);
  }
}

}  // namespace
