// The loads of a container's domains and physical objects against a scripted server that answers
// the project's own named queries: the rows made into objects, their parents and domain types,
// the rows that are refused, and the refresh that brings the objects the open holds up to date.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/ui.h"
#include "project_queries.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/domain.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/physical_obj.h"
#include "zovev/repository.h"

using testing::ElementsAre;
using testing::IsEmpty;
using zovev_test::Cell;

namespace {

// These two ids are what the named queries must carry in place of their keywords, so each is
// distinct from the ids used in the rows.
constexpr uint32_t kLibraryId = 500;
constexpr NRV_ACCESS_ID kAccess = 70;

using Row = std::vector<Cell>;

const std::vector<dbi::Column>& DomainColumns() {
  using dbi::ColumnKind;
  // The order here is the order of the cells in DomainRow. Change one and the other must follow,
  // or values land under the wrong column names.
  static const std::vector<dbi::Column> columns = {
      {"Domain_Id", ColumnKind::Integer},      {"Version", ColumnKind::Integer},
      {"Parent_Domain_Id", ColumnKind::Integer}, {"Object_Name", ColumnKind::Text},
      {"DataType_Id", ColumnKind::Short},      {"Maximum_Length", ColumnKind::Short},
      {"Precision", ColumnKind::Short},        {"Nulls_Allowed", ColumnKind::Short},
      {"Field_Name", ColumnKind::Text},        {"Parent_Container_Occurrence", ColumnKind::Integer},
      {"Parent_Container_Relationship", ColumnKind::Short}, {"DataType_Override", ColumnKind::Text}};
  return columns;
}

const std::vector<dbi::Column>& PhysicalColumns() {
  using dbi::ColumnKind;
  // Matches PhysicalRow cell by cell, in the same way.
  static const std::vector<dbi::Column> columns = {
      {"Physical_Object_Id", ColumnKind::Integer}, {"Version", ColumnKind::Integer},
      {"Object_Name", ColumnKind::Text},           {"Physical_Object_Type_Id", ColumnKind::Short},
      {"System_Id", ColumnKind::Short},            {"Parent_Container_Occurrence", ColumnKind::Integer},
      {"Parent_Container_Relationship", ColumnKind::Short}};
  return columns;
}

// A domain row with every cell set: id, version, parent id ("" for NULL), name.
Row DomainRow(const char* id, const char* parent, const char* name, const char* version = "1") {
  // An empty parent id becomes a null cell, not an empty text, because a null is how a row says
  // the domain has no parent. The field name is built from the name, so "B" gives "FLD_B", and the
  // other values are the same in each row.
  return {id, version, *parent ? Cell(parent) : Cell(), name, "3", "20", "2", "1", "FLD_" + std::string(name),
          "4", "5", "(x)"};
}

Row PhysicalRow(const char* id, const char* name, uint16_t type, const char* version = "1") {
  // System id 2 and parent ids 8 and 9 are fixed, and differ from one another so that swapped
  // columns would be noticed.
  return {id, version, name, std::to_string(type), "2", "8", "9"};
}

// Drops the columns named from a result.
std::vector<dbi::Column> Without(std::vector<dbi::Column> columns, const std::string& name) {
  std::vector<dbi::Column> out;
  for (const dbi::Column& column : columns)
    if (column.name != name) out.push_back(column);
  return out;
}
// Goes together with Without: the cell at the same index has to leave every row, or the rows would
// be wider than the column list. The rows are taken by value, so the caller's table stays whole
// for its next turn.
std::vector<Row> WithoutCell(std::vector<Row> rows, size_t index) {
  for (Row& row : rows) row.erase(row.begin() + static_cast<long>(index));
  return rows;
}

// Holds one library and the map that the loads fill. A test scripts the answer to a named query,
// runs the load, then compares the objects found in the library's walk with those in the map.
class LibraryLoadTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    // The loads look their SQL up by name among these queries, so they must be in the repository
    // before the first load.
    zovev_test::AddProjectQueries(*repository);
    library = factory.CreateLibrary("LIB", nullptr, kLibraryId);
    library->SetAccessId(kAccess);
  }
  void TearDown() override {
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }

  void AnswerDomains(const char* query, const std::vector<Row>& rows,
                     const std::vector<dbi::Column>& columns = DomainColumns()) {
    // The answer is tied to the named query's key. A load that picked the wrong query, such as the
    // full one in a refresh, would not receive these rows.
    server->OnSql(zovev_test::ProjectQueryKey(query)).Result(columns, rows);
  }
  void AnswerPhysical(const char* query, const std::vector<Row>& rows,
                      const std::vector<dbi::Column>& columns = PhysicalColumns()) {
    server->OnSql(zovev_test::ProjectQueryKey(query)).Result(columns, rows);
  }
  // The SQL line a named query is sent as for the library.
  static std::string SentFor(const char* query) {
    // Each keyword is replaced wherever it occurs, %Object_Id by 500 and %Access_Id by 70. The
    // search restarts from the beginning every time, which ends because the digits put in contain
    // no keyword.
    std::string text = zovev_test::ProjectQueryStandIn(query);
    for (auto [keyword, value] : {std::pair<std::string, std::string>{"%Object_Id", std::to_string(kLibraryId)},
                                  {"%Access_Id", std::to_string(kAccess)}})
      for (size_t at = text.find(keyword); at != std::string::npos; at = text.find(keyword))
        text.replace(at, keyword.size(), value);
    return "sql " + text;
  }
  std::vector<std::string> SqlLines() const {
    std::vector<std::string> lines;
    // Keeps only the SQL statements, so that a test can require exactly one query per load.
    for (const std::string& line : server->Summary())
      if (line.rfind("sql ", 0) == 0) lines.push_back(line);
    return lines;
  }
  static std::vector<std::pair<int32_t, std::string>> Logged() {
    // Number and text are copied out together, so the pairs remain valid after the log is cleared.
    std::vector<std::pair<int32_t, std::string>> out;
    for (CMessage* m : CMessage::m_EventLog)
      if (m != nullptr) out.emplace_back(m->GetMessageNo(), m->GetMessageText());
    return out;
  }
  // Messages name objects by their script name, so the expected texts are built with the same
  // method and not with a fixed spelling.
  static std::string ScriptName(CFVObject* object) {
    std::string name;
    object->GetScriptName(name, 0, 1);
    return name;
  }
  // The library's objects of a class, in its walk.
  std::vector<CFVObject*> Held(uint16_t classId) const {
    std::vector<CFVObject*> out;
    // The iterator belongs to the caller and is deleted after the walk. GetFirst fixes the class,
    // and GetNext goes on with it.
    CFVIterator* iterator = library->GetIterator(0);
    for (CFVObject* o = iterator->GetFirst(classId); o != nullptr; o = iterator->GetNext()) out.push_back(o);
    delete iterator;
    return out;
  }
  // Gives null both for an id that is not in the map and for one held by an object of another
  // class, so a single check on the pointer covers both.
  CFVDomain* Domain(uint32_t id) const { return dynamic_cast<CFVDomain*>(map.count(id) ? map.at(id) : nullptr); }

  platform::RecordingUi ui;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  // Object id to object. A load adds what it makes, and a refresh finds the objects to update
  // through it, so it must be kept from one load to the next.
  CFVIdMap map;
};

TEST_F(LibraryLoadTest, DomainsLoadWithTheirValuesLinkToParentsAndAreTypedByDepth) {
  Row nulls = {"504", "7", Cell(), "N", Cell(), Cell(), Cell(), Cell(), Cell(), Cell(), Cell(), Cell()};
  // C comes before its parent B; B is repeated, and the repeat is not read.
  AnswerDomains("Get Domains", {DomainRow("501", "", "A"), DomainRow("503", "502", "C"), DomainRow("502", "501", "B"),
                                DomainRow("502", "", "B again", "9"), nulls});

  // Since C arrives before its parent B, parents can only be linked once all rows are in. Five
  // rows make four domains: had the repeat of 502 been read, B would have the name "B again",
  // version 9 and no parent.
  ASSERT_EQ(library->LoadDomains(&map, nullptr, 0), NRVRC_OK);
  EXPECT_THAT(Logged(), IsEmpty());
  EXPECT_THAT(SqlLines(), ElementsAre(SentFor("Get Domains")));
  EXPECT_EQ(Held(CFVRepository::m_nDomainClass).size(), 4u);
  ASSERT_EQ(map.size(), 4u);

  CFVDomain *a = Domain(501), *b = Domain(502), *c = Domain(503), *n = Domain(504);
  ASSERT_TRUE(a && b && c && n);
  struct Expect {
    CFVDomain* domain;
    const char* name;
    CFVDomain* parent;
    uint16_t type;
  };
  // The type follows the depth: a domain without a parent is 4, its child 3, and the one below
  // that 1. C gets 1 although its row came before B's.
  for (const Expect& e : {Expect{a, "A", nullptr, 4}, Expect{b, "B", a, 3}, Expect{c, "C", b, 1},
                          Expect{n, "N", nullptr, 4}}) {
    SCOPED_TRACE(e.name);
    EXPECT_STREQ(e.domain->GetName(), e.name);
    EXPECT_EQ(e.domain->GetParent(), e.parent);
    EXPECT_EQ(e.domain->GetDomainType(), e.type);
    // While the rows are read, the word holds the parent's id. Left there, it would look like a
    // value of the domain's own to whoever reads the word next.
    EXPECT_EQ(e.domain->GetWord(), 0u) << "the parked parent id is cleared";
    EXPECT_EQ(e.domain->GetContext(), library);
  }

  // Every cell of a full row is taken as it stands.
  int inherited = -1;
  EXPECT_EQ(b->GetVersion(), 1u);
  // A, the parent, has type 3 too, so the value alone proves nothing. The flag must come back as 0
  // to show that B holds the type itself.
  EXPECT_EQ(b->GetDataType(&inherited), 3);
  EXPECT_EQ(inherited, 0);
  EXPECT_EQ(b->GetDataLength(nullptr), 20);
  EXPECT_EQ(b->GetPrecision(nullptr), 2);
  EXPECT_EQ(b->AreNullsAllowed(nullptr), 1);
  EXPECT_STREQ(b->GetFieldName(), "FLD_B");
  EXPECT_STREQ(b->GetDataTypeOverride(), "(x)");
  EXPECT_EQ(b->GetParentId(), 4u);
  EXPECT_EQ(b->GetParentRelId(), 5u);

  // Null cells leave the values unset; a null precision is 0.
  EXPECT_EQ(n->GetVersion(), 7u);
  EXPECT_EQ(n->GetDataType(&inherited), 0);
  EXPECT_EQ(n->AreNullsAllowed(nullptr), CFVDomain::kNullsUnset);
  // A null precision is stored as an own value of 0, hence the flag 0, while the other null cells
  // leave their value unset.
  EXPECT_EQ(n->GetPrecision(&inherited), 0);
  EXPECT_EQ(inherited, 0);
  EXPECT_STREQ(n->GetFieldName(), "");
  // The two texts differ when unset: a missing override is a null pointer, a missing field name an
  // empty text. Callers have to test for each in its own way.
  EXPECT_EQ(n->GetDataTypeOverride(), nullptr);
  EXPECT_EQ(n->GetParentId(), 0u);
}

TEST_F(LibraryLoadTest, AParentThatIsNoLoadedDomainOrThatClosesALoopFailsTheLoadAfterAllRows) {
  struct Case {
    const char* what;
    std::vector<Row> rows;
    uint32_t failing;  // the domain whose parent is refused
    const char* parentId;
    const char* tail;  // the end of the message
  };
  // For the two domains that name each other, either link could be the one refused, so failing is
  // 0 and only the end of the message is compared. The other cases fix the exact domain and parent
  // id.
  const Case cases[] = {
      {"parent not in the result", {DomainRow("501", "", "A"), DomainRow("502", "999", "B"), DomainRow("503", "", "C")},
       502, "999", " not loaded"},
      {"parent id of a physical object", {DomainRow("501", "", "A"), DomainRow("502", "601", "B")}, 502, "601",
       " not loaded"},
      {"two domains that are each other's parent", {DomainRow("501", "502", "A"), DomainRow("502", "501", "B")}, 0,
       nullptr, " makes a loop of parent domains"},
      {"a domain that is its own parent", {DomainRow("501", "", "A"), DomainRow("502", "502", "B")}, 502, "502",
       " makes a loop of parent domains"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMessage::ClearEventLog();
    map.clear();
    // Every case starts with a new library and an empty map, as domains left from the case before
    // would be found under the same ids.
    library = factory.CreateLibrary("LIB", nullptr, kLibraryId);
    CFVPhysicalObj* physical = factory.CreatePhysicalObj("P", 0, 10, library, 601);
    // Puts an object that is no domain into the map under 601. A parent id that is merely found
    // there is not enough; the object must also be a domain.
    map[601] = physical;
    AnswerDomains("Get Domains", c.rows);

    // The failure is reported only after all rows are handled, so the domains stay loaded and only
    // the bad link is missing.
    EXPECT_EQ(library->LoadDomains(&map, nullptr, 0), 42);
    // Every row was loaded, and every parked id is cleared.
    const std::vector<CFVObject*> domains = Held(CFVRepository::m_nDomainClass);
    EXPECT_EQ(domains.size(), c.rows.size());
    for (CFVObject* domain : domains) EXPECT_EQ(domain->GetWord(), 0u) << domain->GetName();
    const auto logged = Logged();
    // One message per load, even where two rows are involved in the loop.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, 42);
    const std::string& text = logged[0].second;
    const std::string head = "Internal error opening " + ScriptName(library) + ". Parent domain ";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    if (c.failing != 0)
      EXPECT_EQ(text, head + c.parentId + " of " + ScriptName(map.at(c.failing)) + c.tail);
    else
      EXPECT_EQ(text.substr(text.size() - std::string(c.tail).size()), c.tail) << text;
    // No chain loops: every parent walk ends.
    for (CFVObject* object : domains) {
      int steps = 0;
      // The cap makes a loop fail the test where it would otherwise hang it. No case has more than
      // three domains, so a proper chain ends long before ten steps.
      for (CFVDomain* d = static_cast<CFVDomain*>(object); d != nullptr && steps < 10; d = d->GetParent()) ++steps;
      EXPECT_LT(steps, 10) << object->GetName();
    }
  }
}

TEST_F(LibraryLoadTest, WithADomainUseMapOnlyDomainsOfLoadedAttributesLoad) {
  CFVPhysicalObj* user = factory.CreatePhysicalObj("USER", 0, 10, library, 900);
  // The use map pairs a domain id with the id of an object that uses it, and the load looks that
  // user up in the id map. 900 is entered here and 901 is not, so domain 502 counts as unused.
  map[900] = user;
  // 501 is used by a loaded object, 502 by one that is not loaded, 503 by none.
  CFVDomainUseMap use = {{501, 900}, {502, 901}};
  AnswerDomains("Get Domains", {DomainRow("501", "", "A"), DomainRow("502", "", "B"), DomainRow("503", "", "C")});

  // Passing null for the use map, as the other tests do, loads every domain; passing a map turns
  // the filter on.
  ASSERT_EQ(library->LoadDomains(&map, &use, 0), NRVRC_OK);
  const std::vector<CFVObject*> domains = Held(CFVRepository::m_nDomainClass);
  ASSERT_EQ(domains.size(), 1u);
  EXPECT_STREQ(domains[0]->GetName(), "A");
  // Domains that are filtered out must not enter the map either, or later lookups would find ids
  // for which the library holds nothing.
  EXPECT_EQ(map.count(502) + map.count(503), 0u);
}

TEST_F(LibraryLoadTest, AResultLackingAColumnLoadsNothingAndTheNextLoadStartsClean) {
  const std::vector<Row> rows = {DomainRow("501", "", "A")};
  // Takes away each column in turn, so a column the load forgot to check would show up here by its
  // name.
  for (size_t missing = 0; missing < DomainColumns().size(); ++missing) {
    const std::string name = DomainColumns()[missing].name;
    SCOPED_TRACE(name);
    CMessage::ClearEventLog();
    AnswerDomains("Get Domains", WithoutCell(rows, missing), Without(DomainColumns(), name));
    // The load answers OK although it logs 42 and makes nothing. Callers cannot tell from the
    // result alone; for physical objects the same fault returns 42.
    EXPECT_EQ(library->LoadDomains(&map, nullptr, 0), NRVRC_OK);
    EXPECT_THAT(Logged(), ElementsAre(std::make_pair(42, "Error retrieving domains in " + ScriptName(library))));
    EXPECT_THAT(Held(CFVRepository::m_nDomainClass), IsEmpty());
    EXPECT_TRUE(map.empty());
  }
  // The full result is scripted again to show that the failed loads left nothing behind that would
  // disturb a good one.
  AnswerDomains("Get Domains", rows);
  CMessage::ClearEventLog();
  EXPECT_EQ(library->LoadDomains(&map, nullptr, 0), NRVRC_OK);
  EXPECT_THAT(Logged(), IsEmpty());
  EXPECT_EQ(Held(CFVRepository::m_nDomainClass).size(), 1u);
}

TEST_F(LibraryLoadTest, ARefreshUpdatesTheDomainsItHoldsInPlace) {
  AnswerDomains("Get Domains", {DomainRow("501", "", "A"), DomainRow("502", "501", "B"), DomainRow("503", "502", "C")});
  ASSERT_EQ(library->LoadDomains(&map, nullptr, 0), NRVRC_OK);
  // These pointers are kept to check identity later: the refresh must update the same objects,
  // since other parts of the tree point at them.
  CFVDomain *a = Domain(501), *b = Domain(502), *c = Domain(503);
  map[601] = factory.CreatePhysicalObj("P", 0, 10, library, 601);

  // B is renamed, loses its values and its parent; D is new under C; an id held by an object of
  // another class makes nothing.
  Row renamed = {"502", "2", Cell(), "B2", "5", Cell(), Cell(), Cell(), Cell(), "4", "5", Cell()};
  // Only changed rows arrive in a refresh. A and C have none, D is new and names the held C as its
  // parent, and 601 belongs to a physical object.
  AnswerDomains("Get Modified Domains", {renamed, DomainRow("505", "503", "D"), DomainRow("601", "", "X")});
  server->ClearLog();
  CMessage::ClearEventLog();
  // The last argument selects the refresh: with 1 the query for modified domains is sent, with 0
  // the full one. The result is OK even though one row is refused.
  ASSERT_EQ(library->LoadDomains(&map, nullptr, 1), NRVRC_OK);

  EXPECT_THAT(SqlLines(), ElementsAre(SentFor("Get Modified Domains")));
  EXPECT_EQ(Domain(502), b);
  EXPECT_STREQ(b->GetName(), "B2");
  EXPECT_EQ(b->GetVersion(), 2u);
  EXPECT_EQ(b->GetDataType(nullptr), 5);
  EXPECT_EQ(b->GetDataLength(nullptr), 0) << "the old length went with Clear";
  EXPECT_EQ(b->GetDataTypeOverride(), nullptr);
  EXPECT_STREQ(b->GetFieldName(), "") << "a null field name leaves none, as a fresh load does";
  // The row's null parent removes the link to A. A domain that kept its old parent here would also
  // keep the wrong type.
  EXPECT_EQ(b->GetParent(), nullptr);
  // The rows not in the result keep their links; the domain types follow the new tree.
  EXPECT_EQ(c->GetParent(), b);
  CFVDomain* d = Domain(505);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetParent(), c);
  EXPECT_EQ(Held(CFVRepository::m_nDomainClass).size(), 4u);
  EXPECT_EQ(a->GetDomainType(), 4);
  EXPECT_EQ(b->GetDomainType(), 4);
  // C was 1 before and is 3 now, because its parent B has moved to the top. No row mentioned C, so
  // the types have to be worked out again for the whole tree.
  EXPECT_EQ(c->GetDomainType(), 3);
  EXPECT_EQ(d->GetDomainType(), 1);
  EXPECT_EQ(dynamic_cast<CFVPhysicalObj*>(map.at(601)) != nullptr, true);
  const auto logged = Logged();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].first, 42);
  // The refused row is reported with its id, which is how a user can find the clash.
  EXPECT_NE(logged[0].second.find("601"), std::string::npos) << logged[0].second;
}

TEST_F(LibraryLoadTest, EachPhysicalObjectTypeIsMadeByItsFactoryOperation) {
  struct Kind {
    uint16_t type;
    std::type_index made;
  };
  // Pairs each type id with the exact class the load must make for it. The last entry expects the
  // plain base class.
  const Kind kinds[] = {
      {CFVRepository::m_nTriggerTemplateType, typeid(CFVUserTriggerTemplate)},
      {CFVRepository::m_nPrePostTemplateType, typeid(CFVPrePostTemplate)},
      {CFVRepository::m_nStoredProcTemplateType, typeid(CFVStoredProcTemplate)},
      {CFVRepository::m_nValidationRuleType, typeid(CFVValidationRule)},
      {CFVRepository::m_nValidValueType, typeid(CFVValidValue)},
      {CFVRepository::m_nDefaultType, typeid(CFVDefault)},
      {CFVRepository::m_nEditStyleType, typeid(CFVEditStyle)},
      {CFVRepository::m_nDisplayFormatType, typeid(CFVDisplayFormat)},
      {CFVRepository::m_nTableTriggerType, typeid(CFVTableTrigger)},
      {CFVRepository::m_nStoGroupType, typeid(CFVPhysicalObj)},
  };
  std::vector<Row> rows;
  for (size_t i = 0; i < std::size(kinds); ++i) {
    // The type ids are static values that must have been filled in by now. A 0 would mean the
    // lookup failed, and the comparison below would then prove nothing.
    ASSERT_NE(kinds[i].type, 0) << i;
    const std::string id = std::to_string(601 + i), name = "P" + std::to_string(i);
    // Version 3 for the row that counts. The repeat of the first id has version 4 and another
    // name, so reading it would change what is checked below.
    rows.push_back(PhysicalRow(id.c_str(), name.c_str(), kinds[i].type, "3"));
    // A consecutive repeat of the id makes no second object.
    if (i == 0) rows.push_back(PhysicalRow(id.c_str(), "again", kinds[i].type, "4"));
  }
  AnswerPhysical("Get Physical Objects", rows);

  ASSERT_EQ(library->LoadPhysicalObjects(map, 0), NRVRC_OK);
  EXPECT_THAT(Logged(), IsEmpty());
  EXPECT_THAT(SqlLines(), ElementsAre(SentFor("Get Physical Objects")));
  // Eleven rows, ten objects: the repeat adds nothing to the walk or to the map.
  EXPECT_EQ(Held(CFVRepository::m_nPhysicalObjClass).size(), std::size(kinds));
  ASSERT_EQ(map.size(), std::size(kinds));
  for (size_t i = 0; i < std::size(kinds); ++i) {
    SCOPED_TRACE(i);
    CFVObject* object = map.at(static_cast<uint32_t>(601 + i));
    // typeid on the object gives its actual class, so a base object made in place of the special
    // one fails, which a cast to the base would let through.
    EXPECT_EQ(std::type_index(typeid(*object)), kinds[i].made);
    EXPECT_EQ(object->GetClass(), static_cast<int16_t>(CFVRepository::m_nPhysicalObjClass));
    EXPECT_EQ(object->GetName(), "P" + std::to_string(i));
    EXPECT_EQ(object->GetType(), kinds[i].type);
    EXPECT_EQ(object->GetSysId(), 2);
    EXPECT_EQ(object->GetVersion(), 3u);
    EXPECT_EQ(object->GetParentId(), 8u);
    EXPECT_EQ(object->GetParentRelId(), 9u);
    EXPECT_EQ(object->GetContext(), library);
  }
}

TEST_F(LibraryLoadTest, PhysicalObjectsOfAFailedOrIncompleteResultAreNotLoaded) {
  struct Case {
    const char* what;
    bool fail;
    std::vector<Row> rows;
    const char* dropped;  // a column left out; "": no result table at all
    NRVRC result;
    int messages42;
  };
  // In the dropped column null means a complete table, an empty text no result table at all, and a
  // name a table without that column. A result of -1 stands for any code other than OK.
  const Case cases[] = {
      {"failed query", true, {}, nullptr, -1, 0},
      {"no rows", false, {}, nullptr, NRVRC_OK, 0},
      {"a statement without a result", false, {}, "", NRVRC_OK, 0},
      {"no type column", false, {PhysicalRow("601", "P", 5)}, "Physical_Object_Type_Id", 42, 1},
      {"no parent relationship", false, {PhysicalRow("601", "P", 5)}, "Parent_Container_Relationship", 42, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMessage::ClearEventLog();
    const std::string key = zovev_test::ProjectQueryKey("Get Physical Objects");
    if (c.fail) {
      server->OnSql(key).Fail(20001, "NRV020001: no session");
    } else if (c.dropped != nullptr && *c.dropped == '\0') {
      // A statement that returns no table is treated like one that returns no rows: OK, with no
      // message.
      server->OnSql(key).NoRows();
    } else if (c.dropped != nullptr) {
      // Finds the position of the named column, so that the cell taken out of each row is the one
      // under it. The name must be one of the table's columns, as the search has no other end.
      size_t index = 0;
      while (PhysicalColumns()[index].name != c.dropped) ++index;
      AnswerPhysical("Get Physical Objects", WithoutCell(c.rows, index), Without(PhysicalColumns(), c.dropped));
    } else {
      AnswerPhysical("Get Physical Objects", {});
    }
    // Counted before the load so that any temporary object a failed load left alive shows up as a
    // difference.
    const size_t handles = CFVObject::HandleCount();
    const NRVRC rc = library->LoadPhysicalObjects(map, 0);
    if (c.result < 0)
      EXPECT_NE(rc, NRVRC_OK);
    else
      EXPECT_EQ(rc, c.result);
    EXPECT_THAT(Held(CFVRepository::m_nPhysicalObjClass), IsEmpty());
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(CFVObject::HandleCount(), handles);
    int found = 0;
    // Only messages numbered 42 are counted, because a failed query may log others of its own.
    for (const auto& [number, text] : Logged())
      if (number == 42) {
        ++found;
        EXPECT_EQ(text, "Error retrieving physical objects in " + ScriptName(library));
      }
    EXPECT_EQ(found, c.messages42);
  }
}

TEST_F(LibraryLoadTest, ARefreshUpdatesThePhysicalObjectsItHoldsInPlaceWithoutDoubling) {
  AnswerPhysical("Get Physical Objects", {PhysicalRow("601", "RULE", CFVRepository::m_nValidationRuleType),
                                          PhysicalRow("602", "DEF", CFVRepository::m_nDefaultType)});
  ASSERT_EQ(library->LoadPhysicalObjects(map, 0), NRVRC_OK);
  CFVObject* rule = map.at(601);
  CFVObject* def = map.at(602);
  // Gives the rule a property and a text before the refresh. Both must be gone afterwards, so that
  // values deleted on the server do not survive in the object.
  ASSERT_EQ(rule->SetPhysicalProp(7, 12, -1), NRVRC_OK);
  rule->SetTextProp(2, NRV_DT_TEXTPTR, 0, "old definition");
  CFVDomain* domain = factory.CreateDomain("D", library, 501);
  // Id 501 is taken by a domain, and the refresh below brings a physical row with the same id. The
  // domain must stay in the map untouched.
  map[501] = domain;

  // New values for 601 in every cell but its id and type, a new object 603, and the clash on 501.
  // 602 has no row and must stay as it is.
  AnswerPhysical("Get Modified Physical Objects",
                 {{"601", "2", "RULE2", std::to_string(CFVRepository::m_nValidationRuleType), "3", "18", "19"},
                  PhysicalRow("603", "NEW", CFVRepository::m_nEditStyleType), PhysicalRow("501", "X", 10)});
  server->ClearLog();
  CMessage::ClearEventLog();
  // Taken after all the set-up, so only what the refresh itself creates and releases is measured.
  const size_t handles = CFVObject::HandleCount();
  ASSERT_EQ(library->LoadPhysicalObjects(map, 1), NRVRC_OK);

  EXPECT_THAT(SqlLines(), ElementsAre(SentFor("Get Modified Physical Objects")));
  // The same object as before, with its new values: whoever holds a pointer to it sees the
  // refreshed state.
  EXPECT_EQ(map.at(601), rule);
  EXPECT_STREQ(rule->GetName(), "RULE2");
  EXPECT_EQ(rule->GetVersion(), 2u);
  EXPECT_EQ(rule->GetSysId(), 3);
  EXPECT_EQ(rule->GetParentId(), 18u);
  EXPECT_EQ(rule->GetParentRelId(), 19u);
  EXPECT_EQ(rule->GetPhysicalPropCount(), 0) << "the properties are read again after the refresh";
  EXPECT_EQ(rule->GetTextPropIdArraySize(), 0);
  EXPECT_EQ(map.at(602), def);
  EXPECT_EQ(map.at(501), domain) << "an id of another class makes nothing";
  ASSERT_EQ(map.count(603), 1u);
  EXPECT_EQ(std::type_index(typeid(*map.at(603))), std::type_index(typeid(CFVEditStyle)));
  // One object more (the new one); the temporary of the refreshed object is gone.
  EXPECT_EQ(Held(CFVRepository::m_nPhysicalObjClass).size(), 3u);
  // Three rows add a single handle, the one for 603. An object made only to read the row of 601 or
  // 501 must be released again.
  EXPECT_EQ(CFVObject::HandleCount(), handles + 1);
  const auto logged = Logged();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].first, 42);
  EXPECT_NE(logged[0].second.find("501"), std::string::npos) << logged[0].second;
}

}  // namespace
