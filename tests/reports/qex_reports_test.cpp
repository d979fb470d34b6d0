// The change-control, security, library-manager and diagram merge reports run through the report
// engine into a text output: their headings and option ids, each column over a small source on a
// scripted server, the user information read once per object and run, the second row's columns,
// rows without updates, objects or cells, failing queries, and the data sources released.
#include "reports/qex_reports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dbi/report_engine.h"
#include "platform/application.h"
#include "platform/strings.h"
#include "platform/ui.h"
#include "reports/report_glue.h"
#include "rowset/rtm.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "test_env.h"
#include "zovev/class_factory.h"
#include "zovev/iterator.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/update.h"
#include "zovev/update_script.h"
#include "zovev/user_info.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Ties a run to its output: SetUp registers the text stream under this number, and each report is
// started with the same one so that its lines land there.
constexpr platform::WindowHandle kWindow = 4711;
// The expected cells depend on these ids: objects made with 3, 4 and 5 show the class names
// "Diagram", "Entity" and "Attribute".
constexpr int16_t kDiagramClass = 3;
constexpr int16_t kEntityClass = 4;
constexpr int16_t kAttributeClass = 5;
// Seeded action ids.
constexpr uint16_t kCreate = 2;
constexpr uint16_t kDelete = 3;
constexpr uint16_t kSetProperty = 6;
constexpr uint16_t kSetPhysical = 7;

// An object of a seeded class that holds objects of any class in one context chain.
class Thing : public CFVObject {
 public:
  Thing(int16_t classId, const char* name, CFVObject* context, uint32_t id) : CFVObject(classId, name, context, id) {}
  // The class id is ignored, so one chain takes contents of any class: a diagram can hold entities
  // and an entity can hold attributes.
  CFVObject** GetContextChainAnchor(int16_t) override { return &m_pContents; }
  // Gives up the use its context's chain or its maker holds; the object goes.
  void Release() {
    // An object in a chain must leave it through the chain, while one without a context is dropped
    // directly. Either way the pointer must not be used afterwards.
    if (GetContext() != nullptr) DropFromContextChain();
    else Drop();
  }

 private:
  CFVObject* m_pContents = nullptr;
};

// An update with the texts the test gives.
class TestUpdate : public CFVUpdate {
 public:
  // Mind the order of the last three texts: new, old, original. That is also the order of the
  // report's cells, so ("Name", "Client", "Customer", "Cust") reads the same in the expected rows.
  TestUpdate(CFVObject* object, uint16_t action, std::string property = "", std::string newValue = "",
             std::string oldValue = "", std::string origValue = "")
      : CFVUpdate(object),
        m_action(action),
        m_property(std::move(property)),
        m_new(std::move(newValue)),
        m_old(std::move(oldValue)),
        m_orig(std::move(origValue)) {}
  uint16_t GetUpdateClass() override { return m_action; }
  void GetPropertyName(std::string& out) override { out = m_property; }
  void GetNewValue(std::string& out) override { out = m_new; }
  void GetOldValue(std::string& out) override { out = m_old; }
  void GetOrigValue(std::string& out) override { out = m_orig; }

 private:
  uint16_t m_action;
  std::string m_property, m_new, m_old, m_orig;
};

// The caller's rows of a change-control run: each a current row and the row beside it.
std::vector<std::pair<CFVUpdateDisplay*, CFVUpdateDisplay*>> g_rows;
// Index of the next pair WalkRows hands out. It outlives a run, so the walk has to rewind it.
size_t g_nextRow = 0;

// The block carries its items as integers. A null pointer becomes 0, which is how a pair without a
// second row reaches the columns.
uint64_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Feeds the report one pair per call. A current item of 0 marks the start of a walk and rewinds
// the index, so the same g_rows can be run again. With two pairs, the first two calls deliver them
// and the third finds the index at 2, zeroes both items and clears rowAvailable to end the run.
// The first row of a pair must never be null: its 0 would look like a new start and repeat the
// walk.
void WalkRows(QEXREPCBPARAM* block) {
  if (block->currentItem == 0) g_nextRow = 0;
  if (block->rowAvailable != 0 && g_nextRow < g_rows.size()) {
    block->currentItem = Address(g_rows[g_nextRow].first);
    block->secondItem = Address(g_rows[g_nextRow].second);
    ++g_nextRow;
    return;
  }
  block->currentItem = block->secondItem = 0;
  block->rowAvailable = 0;
}

// A container whose walk yields the objects given; it counts the iterators deleted.
class ListIterator : public CFVIterator {
 public:
  // Takes its own copy of the object list, so later changes to the container's list do not reach a
  // walk under way. The counter is held by reference, so the container must outlive its iterators.
  ListIterator(CFVObject* owner, std::vector<CFVObject*> objects, int& deleted)
      : CFVIterator(owner, 0), m_objects(std::move(objects)), m_deleted(deleted) {}
  ~ListIterator() override { ++m_deleted; }
  // Rewinds to the first object, so one iterator can be walked more than once.
  void Initialize(int select) override {
    CFVIterator::Initialize(select);
    m_next = 0;
  }
  CFVObject* GetNext() override { return m_next < m_objects.size() ? m_objects[m_next++] : nullptr; }

 private:
  std::vector<CFVObject*> m_objects;
  size_t m_next = 0;
  int& m_deleted;
};

// Serves as the post image of a merge script. It records the order each walk asks for and counts
// the iterators deleted, so a test can see both how the report walks and whether it releases what
// it was given.
class ListContainer : public CFVObject {
 public:
  ListContainer() : CFVObject(kDiagramClass, "POST", nullptr, 0) {}
  // The caller owns the iterator and must delete it; a walk that forgets leaves the deleted count
  // short of the number of orders recorded.
  CFVIterator* GetIterator(uint16_t order) override {
    orders.push_back(order);
    return new ListIterator(this, objects, deleted);
  }
  std::vector<CFVObject*> objects;
  std::vector<uint16_t> orders;
  int deleted = 0;
};

// Empty cells survive, and so does a cell of one space: "a |  | b" gives "a", "" and "b". The last
// cell is added after the loop, so even an empty line yields one cell. A cell text that itself
// contained the separator would be split in two.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> cells;
  size_t from = 0;
  for (size_t at; (at = line.find(" | ", from)) != std::string::npos; from = at + 3)
    cells.push_back(line.substr(from, at - from));
  cells.push_back(line.substr(from));
  return cells;
}

// The cells [from, from + count) of a line.
std::vector<std::string> Slice(const std::vector<std::string>& cells, size_t from, size_t count) {
  // A line with too few cells returns its cell count as the only element, so the comparison fails
  // with a readable message instead of reading past the end.
  if (from + count > cells.size()) return {"(line has " + std::to_string(cells.size()) + " cells)"};
  return {cells.begin() + static_cast<long>(from), cells.begin() + static_cast<long>(from + count)};
}

// Holds what the report tests share: a connected scripted server, a seeded repository with the
// named queries, numbered heading texts and a text stream for output. A test scripts the answers,
// makes its objects, runs a report and reads the stream through Lines or Body.
class QexReportsTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    AddQuery("Security Report", "SELECT security");
    AddQuery("Library Manager Report", "SELECT library");
    // The placeholder is filled with the object's id, so object 101 arrives at the server as
    // "SELECT info WHERE id = 101", the text ScriptInfo answers.
    AddQuery("Object Get Info", "SELECT info WHERE id = %Repository_Object_Id");
    // Headings "H<number>"; the texts the columns load by number.
    platform::StringTable strings = {
        {24042, "Detail"}, {24064, "Cancelled"}, {24065, "Not permitted"}, {24070, "Yes"}};
    // Fills the gaps only: 24064, 24065 and 24070 lie in this range but keep the words set above,
    // because the columns print them as cell values.
    for (uint32_t id = 24043; id <= 24098; ++id)
      if (!strings.count(id)) strings[id] = "H" + std::to_string(id);
    platform::SetHostStringTable(strings);
    ExtnrvSetReportOutput(kWindow, NRV_REPORT_OUTPUT{&out, NRV_REPORT_TEXT, ""});
    // Counted after the setup, so that TearDown compares only what the test itself allocated and
    // left behind.
    stringsBefore = ExtNrvStringsAlive();
    // Drops the statements the setup sent, so InfoQueries starts from an empty log.
    server->ClearLog();
  }
  void TearDown() override {
    // Column functions return strings that somebody has to free. Checking here makes a leak in any
    // test of this fixture fail that test.
    EXPECT_EQ(ExtNrvStringsAlive(), stringsBefore) << "engine strings left unfreed";
    ExtnrvSetReportOutput(kWindow, NRV_REPORT_OUTPUT{});
    platform::SetHostStringTable({});
    // These pairs are plain pointers into rows, so they are emptied before the rows are destroyed.
    g_rows.clear();
    rows.clear();
    while (!updates.empty()) updates.pop_back();
    // Contents before their contexts.
    for (auto it = things.rbegin(); it != things.rend(); ++it) (*it)->Release();
    // Only forgets the pointers; the loop above has already released the objects themselves.
    things.clear();
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }

  // Adds the query to the repository's own list, where the reports look it up by name. The SQL is
  // a short phrase that the tests repeat in OnSql to script its answer.
  void AddQuery(const char* name, const char* sql) {
    const RTM_HANDLE list = repository->GetQueryList();
    const RTM_ROW row = RtmAddRow(list);
    RtmSetValue(list, row, RtmGetColumnIndex(list, "Name"), RTM_VAL(name));
    RtmSetValue(list, row, RtmGetColumnIndex(list, "Text"), RTM_VAL(sql));
  }
  // TearDown releases these objects in reverse order of making, so a context must be made before
  // its contents. An object that a test releases itself must not be made here, or it would be
  // released twice.
  Thing* Make(int16_t classId, const char* name, CFVObject* context, uint32_t id) {
    things.push_back(new Thing(classId, name, context, id));
    return things.back();
  }
  // The fixture keeps ownership, and several rows may show the same update. Never pass the result
  // as a row's internal update: the row deletes that one, and it would be deleted again here.
  TestUpdate* Update(CFVObject* object, uint16_t action, std::string property = "", std::string newValue = "",
                     std::string oldValue = "", std::string origValue = "") {
    updates.push_back(std::make_unique<TestUpdate>(object, action, property, newValue, oldValue, origValue));
    return updates.back().get();
  }
  // A display row (it owns the internal update).
  CFVUpdateDisplay* Row(CFVObject* writer, const char* text, CFVUpdate* shown, uint16_t parents,
                        NRV_UPDATE_STATUS status, CFVUpdate* internal = nullptr) {
    // A missing writer is stored as handle 0. The writer goes in as a handle and not a pointer, so
    // a row can outlast its object. A row with parents is a detail line: 1 makes the report print
    // "Detail", 0 leaves that cell empty.
    rows.push_back(std::make_unique<CFVUpdateDisplay>(writer != nullptr ? writer->GetHandle() : 0, text, 0, shown,
                                                      parents, parents == 0 ? 1 : 0, status, 0, internal, 0));
    return rows.back().get();
  }
  // Answers "Object Get Info" for the id: created, created by, updated, updated by.
  void ScriptInfo(uint32_t id, dbi::Cell created, dbi::Cell createdBy, dbi::Cell updated, dbi::Cell updatedBy) {
    using K = dbi::ColumnKind;
    // The answer's order differs from the report's, which prints updated by, updated, created by,
    // created. The answer repeats, so asking twice for one object would not fail here; it shows up
    // only in the list InfoQueries returns.
    server->OnSql("SELECT info WHERE id = " + std::to_string(id))
        .Result({{"Created", K::Date}, {"Created By", K::Text}, {"Updated", K::Date}, {"Updated By", K::Text}},
                {{created, createdBy, updated, updatedBy}})
        .Repeat();
  }
  // Returns the user-information statements in the order sent. The log is not cleared between
  // runs, so a test that runs a report several times sees the sum.
  std::vector<std::string> InfoQueries() const {
    std::vector<std::string> asked;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    for (const std::string& sql : server->NamesOf(zovev_test::ScriptedServer::Op::Sql))
      if (sql.rfind("SELECT info", 0) == 0) asked.push_back(sql);
    return asked;
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The rows of the output, each split into its cells (the heading line left out).
  std::vector<std::vector<std::string>> Body() const {
    std::vector<std::vector<std::string>> body;
    const std::vector<std::string> lines = Lines();
    // Starts at 1 to skip the headings; with no output at all the loop does not run and the result
    // is empty.
    for (size_t i = 1; i < lines.size(); ++i) body.push_back(Split(lines[i]));
    return body;
  }
  // The rows come from g_rows, so a test fills that first; left empty, the run prints its headings
  // alone.
  void RunUpdateReport() { CFVObject::UpdateReport(&app, kWindow, WalkRows, 22110); }

  zovev_test::ScopedNorvaDir dir;
  platform::Application app{"host.ini"};
  platform::RecordingUi ui;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  std::ostringstream out;
  size_t stringsBefore = 0;
  // Rows go first, then the updates, then the objects they name.
  std::vector<Thing*> things;
  std::vector<std::unique_ptr<TestUpdate>> updates;
  std::vector<std::unique_ptr<CFVUpdateDisplay>> rows;
};

// ---- Headings, option ids, titles ----

TEST_F(QexReportsTest, EachReportHasItsHeadingsOptionIdsAndProfileSection) {
  ListContainer post;
  CFV2WayMergeScript script(nullptr);
  script.SetPostImage(&post);
  std::string ids, headings;
  // Builds both expectations from one list, so ids and headings cannot drift apart. {22200, 24071}
  // and {22201, 24072} give the ids "22200,22201" and the headings "H24071 | H24072".
  auto range = [&](std::initializer_list<std::pair<int, int>> pairs) {
    ids.clear();
    headings.clear();
    for (const auto& [id, heading] : pairs) {
      ids += (ids.empty() ? "" : ",") + std::to_string(id);
      headings += (headings.empty() ? "" : " | ") + ("H" + std::to_string(heading));
    }
  };
  // The set-up step must run before the report, because the cases share the two expected strings
  // and each one overwrites them.
  struct Case {
    const char* title;
    std::function<void()> setUp;
    std::function<void()> run;
  } cases[] = {
      {"QEX Change Control Report",
       [&] {
         // This is the column order, which is not number order: 22143 follows 22133, and the
         // headings 24068 and 24067 are swapped near the end. Sorting the list would break the
         // comparison.
         std::initializer_list<std::pair<int, int>> p = {
             {22123, 24043}, {22124, 24044}, {22125, 24045}, {22126, 24046}, {22127, 24047}, {22128, 24048},
             {22129, 24049}, {22130, 24050}, {22131, 24051}, {22132, 24052}, {22133, 24053}, {22143, 24063},
             {22134, 24054}, {22135, 24055}, {22136, 24056}, {22137, 24057}, {22138, 24058}, {22139, 24059},
             {22140, 24060}, {22141, 24061}, {22142, 24062}, {22144, 24066}, {22145, 24068}, {22146, 24067},
             {22147, 24069}};
         range(p);
       },
       [&] { RunUpdateReport(); }},
      {"QEX Security Manager Report",
       [&] {
         range({{22200, 24071}, {22201, 24072}, {22202, 24073}, {22203, 24074}, {22204, 24075}, {22205, 24076},
                {22206, 24077}});
         server->OnSql("SELECT security").NoRows();
       },
       [&] { CFVObject::SecurityReport(&app, kWindow); }},
      {"QEX Library Manager Report",
       [&] {
         range({{22207, 24078}, {22208, 24079}, {22209, 24080}, {22210, 24081}, {22211, 24082}, {22212, 24083},
                {22213, 24084}, {22214, 24085}, {22215, 24086}});
         server->OnSql("SELECT library").NoRows();
       },
       [&] { CFVObject::LibraryManagerReport(&app, kWindow); }},
      {"QEX Diagram Merge Report",
       [&] {
         range({{22216, 24090}, {22217, 24091}, {22218, 24092}, {22219, 24093}, {22220, 24094}, {22221, 24095},
                {22222, 24096}, {22223, 24097}, {22224, 24098}});
       },
       [&] { script.MergeContentReport(&app, kWindow); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Empties the shared stream, or the headings of the case before would be compared too.
    out.str("");
    c.setUp();
    // The engine makes the definition named by the output from the report's option ids; the
    // run saves it under the report's title.
    ExtnrvSetReportOutput(kWindow, NRV_REPORT_OUTPUT{&out, NRV_REPORT_TEXT, "Mine"});
    c.run();
    // None of the cases supplies a row, so the heading line has to be the whole output.
    EXPECT_THAT(Lines(), ElementsAre(headings));
    const std::string key = std::string(c.title) + " Body0";
    EXPECT_EQ(app.GetProfileString(c.title, (std::string(c.title) + " Name0").c_str(), ""), "Mine");
    EXPECT_EQ(app.GetProfileString(c.title, key.c_str(), ""), "columns=" + ids);
  }
  // The container lives on the stack, so the script lets go of it before both go out of scope.
  script.SetPostImage(nullptr);
  // Of the four reports only the merge report walks the container, once, so exactly one iterator
  // must have been deleted.
  EXPECT_EQ(post.deleted, 1);
}

// A loop over such a table stops at option id -1, as the one in
// MergeColumnsGiveNoStringWhereThereIsNoObject does. Without the closing row it would run off the
// end of the array.
TEST_F(QexReportsTest, EveryOptionTableEndsWithTheTerminatingRow) {
  const std::pair<const QEXREPOPTION*, size_t> tables[] = {
      {QexUpRepOptions, std::size(QexUpRepOptions)},
      {QexSecRepOptions, std::size(QexSecRepOptions)},
      {QexLibRepOptions, std::size(QexLibRepOptions)},
      {Qex2WayRepOptions, std::size(Qex2WayRepOptions)}};
  for (const auto& [table, size] : tables) {
    for (size_t i = 0; i + 1 < size; ++i) {
      EXPECT_NE(table[i].value, nullptr);
      EXPECT_EQ(table[i].heading, &QexRepOptHeading);
    }
    const QEXREPOPTION& end = table[size - 1];
    EXPECT_EQ(end.optionId, -1);
    EXPECT_EQ(end.headingId, -1);
    EXPECT_EQ(end.value, nullptr);
    EXPECT_EQ(end.heading, nullptr);
  }
}

// ---- Change control ----

class ChangeControlTest : public QexReportsTest {
 protected:
  // Builds a small tree: a diagram with two entities, one of which holds an attribute. The two
  // answers differ on purpose: the customer has been updated, the order never, so its update name
  // and date are null.
  void SetUp() override {
    QexReportsTest::SetUp();
    diagram = Make(kDiagramClass, "Sales", nullptr, 50);
    customer = Make(kEntityClass, "Customer", diagram, 101);
    order = Make(kEntityClass, "Order", diagram, 102);
    name = Make(kAttributeClass, "Name", customer, 103);
    // The times exercise the twelve-hour clock: 14:05 prints as " 2:05 PM" with the hour padded to
    // two places, and 00:30 as "12:30 AM".
    ScriptInfo(101, std::string("1998-03-03 14:05:00"), std::string("ann"), std::string("2026-12-28 00:30:00"),
               std::string("bob"));
    ScriptInfo(102, std::string("2001-09-09 12:00:00"), std::string("cy"), std::nullopt, std::nullopt);
  }
  Thing* diagram = nullptr;
  Thing* customer = nullptr;
  Thing* order = nullptr;
  Thing* name = nullptr;
};

TEST_F(ChangeControlTest, ColumnsOfEachRowAndEachObjectsUserInformationReadOnce) {
  TestUpdate* rename = Update(customer, kSetProperty, "Name", "Client", "Customer", "Cust");
  TestUpdate* create = Update(order, kCreate);
  TestUpdate* drop = Update(customer, kDelete);
  // The customer is the writer of rows 0, 1 and 3, with the order between them. A cache that
  // remembered just the last object would therefore ask for the customer twice.
  g_rows = {
      {Row(customer, "Set {\\bCustomer\\} Name", rename, 0, NRV_UPDATE_ACTIVE), nullptr},
      // A detail line: the internal update gives action and property, the shown one the object.
      {Row(customer, "  Set {\\bName\\} Length", rename, 1, NRV_UPDATE_CANCELLED,
           new TestUpdate(name, kSetPhysical, "Length", "20", "10", "8")),
       nullptr},
      {Row(order, "Create {\\bOrder\\}", create, 0, NRV_UPDATE_SECURITY), nullptr},
      {Row(customer, "Delete {\\bCustomer\\}", drop, 0, NRV_UPDATE_ACTIVE), nullptr},
  };
  RunUpdateReport();

  const auto body = Body();
  ASSERT_EQ(body.size(), 4u) << out.str();
  // The twelve cells are action, class, object, property, new, old and original value, context
  // class, context, detail mark, text and status. The bold marks vanish from the text, while the
  // detail line's two leading spaces stay.
  const std::vector<std::vector<std::string>> own = {
      {"Set Property", "Entity", "Customer", "Name", "Client", "Customer", "Cust", "Diagram", "Sales", "",
       "Set Customer Name", ""},
      {"Set Physical Property", "Entity", "Customer", "Length", "20", "10", "8", "Diagram", "Sales", "Detail",
       "  Set Name Length", "Cancelled"},
      {"Create", "Entity", "Order", "", "", "", "", "Diagram", "Sales", "", "Create Order", "Not permitted"},
      {"Delete", "Entity", "Customer", "", "", "", "", "Diagram", "Sales", "", "Delete Customer", ""},
  };
  const std::vector<std::string> customerInfo = {"bob", "Dec 28 2026 12:30 AM", "ann", "March 3 1998  2:05 PM"};
  const std::vector<std::string> orderInfo = {"", " ", "cy", "Sept 9 2001 12:00 PM"};
  const std::vector<std::vector<std::string>> info = {customerInfo, customerInfo, orderInfo, customerInfo};
  // The slices cover all 25 columns: 12 for the row itself, 9 for the second row and 4 for user
  // information, so 0, 12 and 21 are where they begin.
  for (size_t i = 0; i < body.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(Slice(body[i], 0, 12), own[i]);
    // Without a second row its columns are empty.
    EXPECT_EQ(Slice(body[i], 12, 9), std::vector<std::string>(9, ""));
    EXPECT_EQ(Slice(body[i], 21, 4), info[i]);
  }
  // Customer stands in three rows and is asked for once; so is Order.
  EXPECT_THAT(InfoQueries(), ElementsAre("SELECT info WHERE id = 101", "SELECT info WHERE id = 102"));
}

TEST_F(ChangeControlTest, TheSecondRowsColumnsAndUserInformationAreItsOwn) {
  // The two rows name different objects and different texts, so a column that reads the wrong row
  // shows up at once.
  TestUpdate* mine = Update(customer, kSetProperty, "Name", "Client", "Customer", "Cust");
  TestUpdate* theirs = Update(order, kSetProperty, "Note", "x", "y", "z");
  CFVUpdateDisplay* other = Row(order, "Set {\\bOrder\\} Note", theirs, 1, NRV_UPDATE_SECURITY);
  g_rows = {{Row(customer, "Set {\\bCustomer\\} Name", mine, 0, NRV_UPDATE_ACTIVE), other}};
  RunUpdateReport();

  const auto body = Body();
  ASSERT_EQ(body.size(), 1u) << out.str();
  EXPECT_EQ(Slice(body[0], 0, 3), (std::vector<std::string>{"Set Property", "Entity", "Customer"}));
  // The second row has nine columns, not twelve: its new, old and original values "x", "y" and "z"
  // are not printed.
  EXPECT_EQ(Slice(body[0], 12, 9), (std::vector<std::string>{"Set Property", "Entity", "Order", "Note", "Diagram",
                                                             "Sales", "Detail", "Set Order Note", "Not permitted"}));
  // The four user-information columns are the second row's object's, and only it is asked for.
  EXPECT_EQ(Slice(body[0], 21, 4), (std::vector<std::string>{"", " ", "cy", "Sept 9 2001 12:00 PM"}));
  // The customer's answer is scripted as well, yet it must not be asked for while a second row is
  // present.
  EXPECT_THAT(InfoQueries(), ElementsAre("SELECT info WHERE id = 102"));
}

TEST_F(ChangeControlTest, RowsWithoutUpdatesObjectsOrUserInformationGiveEmptyColumns) {
  // An object whose handle no longer dereferences.
  auto* gone = new Thing(kEntityClass, "Gone", diagram, 104);
  CFVUpdateDisplay* stale = Row(gone, "Stale", nullptr, 0, NRV_UPDATE_ACTIVE);
  // The row above had to be made first: it took the handle while the object was alive, and that
  // handle is now stale.
  gone->Release();
  // An object the server knows nothing of.
  Thing* unknown = Make(kEntityClass, "Unknown", diagram, 105);
  server->OnSql("SELECT info WHERE id = 105").NoRows().Repeat();
  // An update whose object has no context.
  Thing* loose = Make(kEntityClass, "Loose", nullptr, 106);
  ScriptInfo(106, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  // Four kinds of nothing: a row with no writer, text or update; a stale writer; a live writer
  // without an update; and an update on an object outside any context.
  g_rows = {
      {Row(nullptr, nullptr, nullptr, 0, NRV_UPDATE_ACTIVE), nullptr},
      {stale, nullptr},
      {Row(unknown, "", nullptr, 0, 7), nullptr},
      {Row(loose, "Create {\\bLoose\\}", Update(loose, kCreate), 0, NRV_UPDATE_ACTIVE), nullptr},
  };
  RunUpdateReport();

  const auto body = Body();
  ASSERT_EQ(body.size(), 4u) << out.str();
  // An absent name is an empty cell but an absent date is a single space. A record full of nulls
  // reads the same as no record.
  const std::vector<std::string> noInfo = {"", " ", "", " "};
  const std::vector<std::vector<std::string>> own = {
      std::vector<std::string>(12, ""),
      {"", "", "", "", "", "", "", "", "", "", "Stale", ""},
      std::vector<std::string>(12, ""),  // a status outside 1 and 2 is no status
      {"Create", "Entity", "Loose", "", "", "", "", "", "", "", "Create Loose", ""},
  };
  for (size_t i = 0; i < body.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(Slice(body[i], 0, 12), own[i]);
    EXPECT_EQ(Slice(body[i], 21, 4), noInfo);
  }
  // The user information follows the row's writer, not its update: object 105 is asked for
  // although its row shows no update. The missing and the stale writer cause no query.
  EXPECT_THAT(InfoQueries(), ElementsAre("SELECT info WHERE id = 105", "SELECT info WHERE id = 106"));
}

TEST_F(ChangeControlTest, TheUserInformationComesFromTheFactory) {
  // Records the objects asked for and the records made.
  class CountingFactory : public CFVClassFactory {
   public:
    // Notes the object, then lets the base class make the real record, so the query still goes
    // out. An override hides the base's other functions of the same name, which is why the
    // using-declaration follows.
    CFVUserInfo* CreateUserInfo(CFVObject* object) override {
      asked.push_back(object->GetName());
      return CFVClassFactory::CreateUserInfo(object);
    }
    using CFVClassFactory::CreateUserInfo;
    std::vector<std::string> asked;
  } counting;
  // The factory pointer is static and thus shared by all objects. It now points at a local, so it
  // must be set back before the test ends.
  CFVObject::m_pClassFactory = &counting;
  // Update a is shown by two rows below. That is fine because the fixture owns it and the rows do
  // not.
  TestUpdate* a = Update(customer, kSetProperty, "Name");
  TestUpdate* b = Update(order, kSetProperty, "Name");
  g_rows = {{Row(customer, "a", a, 0, 0), nullptr}, {Row(order, "b", b, 0, 0), nullptr},
            {Row(customer, "c", a, 0, 0), nullptr}};
  RunUpdateReport();
  RunUpdateReport();
  // Once per object and run: a second run starts with a new map.
  EXPECT_THAT(counting.asked, ElementsAre("Customer", "Order", "Customer", "Order"));
  CFVObject::m_pClassFactory = nullptr;
  // Body skips one heading line only; with the two earlier runs still in the stream, their
  // headings would be taken for rows.
  out.str("");
  RunUpdateReport();
  // Without a factory there is no user information, and nothing is asked.
  for (const auto& row : Body()) EXPECT_EQ(Slice(row, 21, 4), (std::vector<std::string>{"", " ", "", " "}));
  // Two objects in each of the first two runs make 4 queries; the run without a factory adds none.
  EXPECT_EQ(InfoQueries().size(), 4u);
  // Puts the fixture's factory back, since the counting one is destroyed on return.
  CFVObject::m_pClassFactory = &factory;
}

// ---- Security and library manager ----

TEST_F(QexReportsTest, SecurityReportColumnsFromTheQueryRows) {
  using K = dbi::ColumnKind;
  // The three rows cover the cells that vary: "Granted" as 1, 0 and null, of which just 1 prints
  // "Yes", and a description with bold marks, null and empty.
  server->OnSql("SELECT security")
      .Result({{"User Name", K::Text},
               {"Object Class Name", K::Text},
               {"Object Name", K::Text},
               {"Profile Name", K::Text},
               {"Profile Description", K::Text},
               {"Permission Type Name", K::Text},
               {"Granted", K::Short}},
              {{std::string("ann"), std::string("Library"), std::string("Models"), std::string("Modeler"),
                std::string("May {\\bchange\\} models"), std::string("Modify"), std::string("1")},
               {std::string("bob"), std::string("Diagram"), std::string("Sales"), std::string("Viewer"), std::nullopt,
                std::string("Read"), std::string("0")},
               {std::nullopt, std::string("Diagram"), std::string("Sales"), std::string("Viewer"), std::string(""),
                std::string("Administer"), std::nullopt}});
  CFVObject::SecurityReport(&app, kWindow);
  EXPECT_THAT(Body(), ElementsAre(ElementsAre("ann", "Library", "Models", "Modeler", "May change models", "Modify", "Yes"),
                                  ElementsAre("bob", "Diagram", "Sales", "Viewer", "", "Read", ""),
                                  ElementsAre("", "Diagram", "Sales", "Viewer", "", "Administer", "")));
}

TEST_F(QexReportsTest, LibraryReportColumnsDatesAndAColumnTheQueryLacks) {
  using K = dbi::ColumnKind;
  // No "Owner Name" column.
  server->OnSql("SELECT library")
      .Result({{"Object Class", K::Text},
               {"Object Name", K::Text},
               {"Owner Class", K::Text},
               {"+Object Description", K::Text},
               {"Updated By", K::Text},
               {"Updated", K::Date},
               {"Created By", K::Text},
               {"Created", K::Date}},
              {{std::string("Library"), std::string("Models"), std::string("Ferrovast"), std::string("All {\\bmodels\\}"),
                std::string("bob"), std::string("2026-12-28 12:15:00"), std::string("ann"),
                std::string("1998-03-03 14:05:00")},
               {std::string("Diagram"), std::string("Sales"), std::string("Library"), std::nullopt, std::nullopt,
                std::nullopt, std::string("cy"), std::string("2001-09-09 00:00:00")}});
  CFVObject::LibraryManagerReport(&app, kWindow);
  // The fourth cell is the missing owner name. It stays empty and the cells after it do not shift,
  // because columns are found by name and not by position. In the second row the null date prints
  // as one space, and midnight as 12:00 AM.
  EXPECT_THAT(Body(), ElementsAre(ElementsAre("Library", "Models", "Ferrovast", "", "All models", "bob",
                                              "Dec 28 2026 12:15 PM", "ann", "March 3 1998  2:05 PM"),
                                  ElementsAre("Diagram", "Sales", "Library", "", "", "", " ", "cy",
                                              "Sept 9 2001 12:00 AM")));
  // The rows come from the query alone.
  EXPECT_THAT(InfoQueries(), IsEmpty());
}

TEST_F(QexReportsTest, ACellOfAnyTypeReadsAsText) {
  // Calls the cell reader directly on a table of four column types, without a report or a query.
  const RTM_HANDLE table = RtmCreateTable("Cells", 2, 4);
  RtmAddColumn(table, RTM_STRING, "Text");
  RtmAddColumn(table, RTM_LONG, "Long");
  RtmAddColumn(table, RTM_SHORT, "Short");
  RtmAddColumn(table, RTM_DATE, "Date");
  const RTM_ROW full = RtmAddRow(table);
  const RTM_ROW empty = RtmAddRow(table);  // every cell NULL
  const NRV_TM when = [] {
    // Years count from 1900 and months from 0, so 98, 2 and 3 mean March 3 1998.
    NRV_TM t;
    t.tm_year = 98;
    t.tm_mon = 2;
    t.tm_mday = 3;
    t.tm_hour = 14;
    t.tm_min = 5;
    return t;
  }();
  RtmSetValue(table, full, 0, RTM_VAL("a {\\bbold\\} text"));
  // Larger than a signed 32-bit number can hold (2147483647), so a reader that narrowed the value
  // would print something else.
  RtmSetValue(table, full, 1, RTM_VAL(int64_t{4000000000}));
  RtmSetValue(table, full, 2, RTM_VAL(-7));
  RtmSetValue(table, full, 3, RTM_VAL(&when));
  QEXREPCBPARAM block;
  block.dataSource = table;
  // Frees each string after copying its text, as TearDown counts the strings left. A null result
  // becomes "(none)", so the cases expecting "" insist on a real, empty string.
  auto text = [&](RTM_ROW row, const char* column) {
    // For reports over a table the current item is a row of that table; the change-control and
    // merge reports store addresses or handles in the same field.
    block.currentItem = row;
    NRV_STRING* s = QexRtmRepColumnVal(&block, column);
    std::string t = s != nullptr ? ExtNrvStringText(s) : "(none)";
    ExtNrvStringFree(s);
    return t;
  };
  // Besides the four types, the cases ask for a column that does not exist, for null cells and for
  // row 0. A null date is plain "" here, so the single space in the reports' date cells does not
  // come from this reader.
  struct Case {
    RTM_ROW row;
    const char* column;
    const char* expected;
  } cases[] = {
      {full, "Text", "a bold text"}, {full, "Long", "4000000000"}, {full, "Short", "-7"},
      {full, "Date", "March 3 1998  2:05 PM"}, {full, "Missing", ""}, {empty, "Text", ""},
      {empty, "Long", ""}, {empty, "Date", ""}, {0, "Text", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.row, c.column), c.expected) << c.column << " of row " << c.row;
  // Without a table even a row and column that were good a moment ago must give an empty string.
  block.dataSource = 0;
  EXPECT_EQ(text(full, "Text"), "");
  RtmDeleteTable(table);
}

TEST_F(QexReportsTest, AReportWithoutRowsStillLoadsAndSavesItsDefinitions) {
  // Each report is tried with an empty result and with a failing query; both must leave the user's
  // saved definitions in place.
  struct Case {
    const char* what;
    const char* title;
    std::function<void()> script;
    std::function<void()> run;
  } cases[] = {
      {"security, no rows", "QEX Security Manager Report", [&] { server->OnSql("SELECT security").NoRows(); },
       [&] { CFVObject::SecurityReport(&app, kWindow); }},
      {"security, a failing query", "QEX Security Manager Report",
       [&] { server->OnSql("SELECT security").Fail(20001, "NRV020001: refused"); },
       [&] { CFVObject::SecurityReport(&app, kWindow); }},
      {"library, no rows", "QEX Library Manager Report", [&] { server->OnSql("SELECT library").NoRows(); },
       [&] { CFVObject::LibraryManagerReport(&app, kWindow); }},
      {"library, a failing query", "QEX Library Manager Report",
       [&] { server->OnSql("SELECT library").Fail(20001, "NRV020001: refused"); },
       [&] { CFVObject::LibraryManagerReport(&app, kWindow); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    out.str("");
    const std::string t = c.title;
    // Two cases share each title. Without clearing the section, the definitions saved by the first
    // would still be there when the second starts.
    ASSERT_TRUE(app.WriteProfileString(c.title, nullptr, nullptr));
    // The gap between slots 0 and 4 is deliberate: it shows that loading goes past empty slots and
    // that saving closes them up.
    for (const auto& [slot, name] : std::vector<std::pair<int, const char*>>{{0, "current"}, {4, "other"}}) {
      ASSERT_TRUE(app.WriteProfileString(c.title, (t + " Name" + std::to_string(slot)).c_str(), name));
      ASSERT_TRUE(app.WriteProfileString(c.title, (t + " Body" + std::to_string(slot)).c_str(), "b"));
    }
    c.script();
    c.run();
    // The heading line alone.
    EXPECT_EQ(Lines().size(), 1u) << out.str();
    // Read and written back: the current one in slot 0, the other right after it.
    EXPECT_EQ(app.GetProfileString(c.title, (t + " Name0").c_str(), "-"), "current");
    EXPECT_EQ(app.GetProfileString(c.title, (t + " Name1").c_str(), "-"), "other");
    // The old slot must be gone as well; otherwise the definition moved from 4 to 1 would be there
    // twice.
    EXPECT_EQ(app.GetProfileString(c.title, (t + " Name4").c_str(), "-"), "-");
  }
}

// ---- Diagram merge ----

TEST_F(QexReportsTest, MergeReportShowsEachObjectWithItsMatchAndOption) {
  // The objects in target are the ones listed, and those in source are their matches, so both
  // context columns can be told apart: "Sales" against "Sales v1".
  Thing* source = Make(kDiagramClass, "Sales v1", nullptr, 60);
  Thing* target = Make(kDiagramClass, "Sales", nullptr, 50);
  Thing* customer = Make(kEntityClass, "Customer", target, 101);
  Thing* oldCustomer = Make(kEntityClass, "Customer", source, 201);
  Thing* order = Make(kEntityClass, "Order", target, 102);
  Thing* orders = Make(kEntityClass, "Orders", source, 202);
  Thing* lone = Make(kEntityClass, "Lone", target, 103);
  Thing* loose = Make(kEntityClass, "Loose", nullptr, 104);
  Thing* looseMatch = Make(kAttributeClass, "Loose match", nullptr, 204);
  // This match is set as the image and the order's below as an unmatched image; the report must
  // show either kind.
  customer->SetImage(oldCustomer);
  // The word selects the option text: 2 reads "Rename".
  customer->SetWord(2);
  order->SetUnmatchedImage(orders);  // word 0: the "Merge" option
  loose->SetImage(looseMatch);
  // The low 16 bits of 0x10002 are 2, so code that cut the value to 16 bits would wrongly print
  // "Rename". The full value has to be compared, and the cell stays empty.
  loose->SetWord(0x10002);           // no option of that id
  ListContainer post;
  // The rows come out in this order. The third object has no match and the fourth no context,
  // which empties the last five columns of one and the context columns of the other.
  post.objects = {customer, order, lone, loose};
  CFV2WayMergeScript script(nullptr);
  script.SetPostImage(&post);

  script.MergeContentReport(&app, kWindow);
  EXPECT_THAT(Body(), ElementsAre(ElementsAre("Entity", "Customer", "Diagram", "Sales", "Rename", "Entity",
                                              "Customer", "Diagram", "Sales v1"),
                                  ElementsAre("Entity", "Order", "Diagram", "Sales", "Merge", "Entity", "Orders",
                                              "Diagram", "Sales v1"),
                                  ElementsAre("Entity", "Lone", "Diagram", "Sales", "", "", "", "", ""),
                                  ElementsAre("Entity", "Loose", "", "", "", "Attribute", "Loose match", "", "")));
  // A single entry also proves that the container was walked just once.
  EXPECT_THAT(post.orders, ElementsAre(NRV_ORDER_RELEASE));
  EXPECT_EQ(post.deleted, 1);
  // The match was made after the order and is released before it, so the link is cut while both
  // still exist.
  order->SetUnmatchedImage(nullptr);
  script.SetPostImage(nullptr);
}

TEST_F(QexReportsTest, MergeColumnsGiveNoStringWhereThereIsNoObject) {
  // A report prints a missing string and an empty one alike, as an empty cell. Calling the column
  // functions directly is what tells them apart.
  Thing* target = Make(kDiagramClass, "Sales", nullptr, 50);
  Thing* lone = Make(kEntityClass, "Lone", target, 103);
  Thing* loose = Make(kEntityClass, "Loose", nullptr, 104);
  // The value of each merge column for an item: a text, or "(none)" for no string.
  auto values = [](uint64_t item) {
    // Merge items are object handles, not addresses, and the block needs no data source.
    QEXREPCBPARAM block;
    block.currentItem = item;
    std::vector<std::string> texts;
    // Runs through the table the report itself uses up to its closing row, so a new merge column
    // changes the expected lists below.
    for (const QEXREPOPTION* o = Qex2WayRepOptions; o->optionId != -1; ++o) {
      NRV_STRING* s = o->value(&block, nullptr);
      texts.push_back(s != nullptr ? ExtNrvStringText(s) : "(none)");
      ExtNrvStringFree(s);
    }
    return texts;
  };
  // Class columns and the match status give no string without their object; names are empty.
  EXPECT_THAT(values(lone->GetHandle()),
              ElementsAre("Entity", "Lone", "Diagram", "Sales", "(none)", "(none)", "", "(none)", ""));
  // Without a context the third column, its class, gives no string, while the fourth, its name, is
  // still an empty one.
  EXPECT_THAT(values(loose->GetHandle()), ElementsAre("Entity", "Loose", "(none)", "", "(none)", "(none)", "", "(none)", ""));
  // Item 0 stands for no object at all, and the functions must cope with it.
  EXPECT_THAT(values(0), ElementsAre("(none)", "", "(none)", "", "(none)", "(none)", "", "(none)", ""));
}

TEST_F(QexReportsTest, AMergeScriptWithoutPostImageReportsNoRows) {
  // The script never gets a post image, so there is nothing to walk; the report must still print
  // its headings.
  CFV2WayMergeScript script(nullptr);
  script.MergeContentReport(&app, kWindow);
  EXPECT_EQ(Lines().size(), 1u) << out.str();
}

}  // namespace
