/*
 * Installs a repository seeded from an SQL file, opens it and allocates its library, from which
 * tests then allocate diagrams. Diagrams handed out are remembered, so that teardown can close and
 * drop them before the library is closed. Besides the object model, the tables themselves can be
 * examined: one query looks for references that lead nowhere, another for objects whose parent is
 * their container or owner. Checks read through one connection, while test changes go through a
 * second one.
 */
#include "pg_library_fixture.h"

#include <set>

#include "test_env.h"
#include "zovev/diagram.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/repository.h"

namespace zovev_test {

namespace {
std::string FixturePath() { return SourceDir() + "/tests/support/library_fixture.sql"; }
}  // namespace

// The whole file is handed over as a single element, however many statements it holds.
std::vector<std::string> PgLibraryTest::SeedRows() const { return {ReadFile(FixturePath())}; }

void PgLibraryTest::SetUp() {
  ASSERT_FALSE(ReadFile(FixturePath()).empty()) << FixturePath();
  InstallRepository();
  // A skip or fatal assertion inside InstallRepository returns only from that function, so it has
  // to be looked for here before going on.
  if (IsSkipped() || HasFatalFailure()) return;
  writer = ConnectAs(owner);
  ASSERT_NE(writer, nullptr);
  repository = new CFVRepository(RepositoryName());
  ASSERT_EQ(repository->Open(1, owner.name.c_str(), owner.password.c_str(), nullptr), 0) << Boxes();
  CFVObject* made = nullptr;
  ASSERT_EQ(repository->Allocate(kLibrary, nullptr, made, nullptr), 0) << Boxes();
  // Allocate hands back the base class, so the cast also proves that the id names a library.
  library = dynamic_cast<CFVLibrary*>(made);
  ASSERT_NE(library, nullptr) << "object " << kLibrary << " is not a library";
  ASSERT_EQ(library->GetAccessId(), 0);
}

void PgLibraryTest::TearDown() {
  // Last allocated goes first, and a diagram still open is closed before it is dropped.
  for (auto d = allocated.rbegin(); d != allocated.rend(); ++d) {
    if ((*d)->IsOpen()) (*d)->Close(0);
    (*d)->Drop();
  }
  allocated.clear();
  // Teardown also runs when SetUp stopped early, so the library may still be null.
  if (library != nullptr && library->IsOpen()) library->Close(0);
  PgModelTest::TearDown();
}

// Failures are reported without ending the test, so the caller may get null. Only a real diagram
// is kept for teardown.
CFVDiagram* PgLibraryTest::Allocate(uint32_t id) {
  CFVObject* made = nullptr;
  EXPECT_EQ(repository->Allocate(id, library, made, nullptr), 0) << Boxes();
  auto* diagram = dynamic_cast<CFVDiagram*>(made);
  EXPECT_NE(diagram, nullptr) << "object " << id << " is not a diagram";
  if (diagram != nullptr) allocated.push_back(diagram);
  return diagram;
}

// Walks from the diagram through the objects' iterators with a stack instead of recursion, and
// returns what it finds by id, without the diagram itself.
PgLibraryTest::Objects PgLibraryTest::Members(CFVDiagram* of) {
  Objects out;
  std::set<CFVObject*> seen;
  std::vector<CFVObject*> open = {of};
  while (!open.empty()) {
    CFVObject* at = open.back();
    open.pop_back();
    // An object can be reached by several ways or in a circle; without this check the walk might
    // not end.
    if (!seen.insert(at).second) continue;
    // An object of another diagram is neither returned nor followed, which keeps the walk from
    // spreading beyond this one.
    if (at != of && at->GetDiagram() != of) continue;
    if (at != of) out[at->GetId()] = at;
    // Null means there is nothing to follow. The iterator belongs to the caller, and its objects
    // are all stacked before it is deleted.
    if (CFVIterator* iterator = at->GetIterator(0)) {
      for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) open.push_back(o);
      delete iterator;
    }
  }
  return out;
}

// A failing statement is reported with its text and message, but the test goes on with whatever
// First() gives.
std::string PgLibraryTest::One(const std::string& sql, const std::vector<std::string>& params) {
  const PgAnswer a = Query(own, sql, params);
  EXPECT_TRUE(a.ok) << sql << ": " << a.message;
  return a.First();
}

// Builds one query out of a SELECT per reference and per class, each giving a single text column,
// so an empty answer means that every reference listed here is met. Names are quoted because
// PostgreSQL folds unquoted ones to lower case.
std::vector<std::string> PgLibraryTest::Dangling() {
  // A row of table, by its id column, whose column (when not 0) names no row of target.
  struct Reference {
    const char *table, *id, *column, *target, *targetId;
  };
  // Where id and column are the same, the entry says that the row itself needs its counterpart: an
  // nrv_Entity row needs an nrv_Object row with the same id.
  static const Reference kReferences[] = {
      {"nrv_Object", "Object_Id", "Twin_Id", "nrv_Object", "Object_Id"},
      {"nrv_Object", "Object_Id", "Parent_Container_Occurrence", "nrv_Object", "Object_Id"},
      {"nrv_Entity", "Entity_Id", "Entity_Id", "nrv_Object", "Object_Id"},
      {"nrv_Relationship", "Relationship_Id", "Relationship_Id", "nrv_Object", "Object_Id"},
      {"nrv_Relationship", "Relationship_Id", "Parent_Id", "nrv_Entity", "Entity_Id"},
      {"nrv_Relationship", "Relationship_Id", "Child_Id", "nrv_Entity", "Entity_Id"},
      {"nrv_Dependency_Relationship", "Relationship_Id", "Relationship_Id", "nrv_Relationship", "Relationship_Id"},
      {"nrv_Subtype_Relationship", "Relationship_Id", "Relationship_Id", "nrv_Relationship", "Relationship_Id"},
      {"nrv_Subtype_Relationship", "Relationship_Id", "Discriminator_Id", "nrv_Attribute", "Attribute_Id"},
      {"nrv_Attribute", "Attribute_Id", "Attribute_Id", "nrv_Object", "Object_Id"},
      {"nrv_Attribute", "Attribute_Id", "Entity_Id", "nrv_Entity", "Entity_Id"},
      {"nrv_Attribute", "Attribute_Id", "Successor_Attribute_Id", "nrv_Attribute", "Attribute_Id"},
      {"nrv_Foreign_Key", "Attribute_Id", "Attribute_Id", "nrv_Attribute", "Attribute_Id"},
      {"nrv_Foreign_Key", "Attribute_Id", "Relationship_Id", "nrv_Relationship", "Relationship_Id"},
      {"nrv_Foreign_Key", "Attribute_Id", "Parent_Attribute_Id", "nrv_Attribute", "Attribute_Id"},
      {"nrv_Foreign_Key", "Attribute_Id", "Base_Attribute_Id", "nrv_Attribute", "Attribute_Id"},
      {"nrv_Attribute_Group", "Group_Id", "Group_Id", "nrv_Object", "Object_Id"},
      {"nrv_Attribute_Group", "Group_Id", "Entity_Id", "nrv_Entity", "Entity_Id"},
      {"nrv_Attribute_Group_Member", "Group_Id", "Group_Id", "nrv_Attribute_Group", "Group_Id"},
      {"nrv_Attribute_Group_Member", "Group_Id", "Attribute_Id", "nrv_Attribute", "Attribute_Id"},
      {"nrv_Table", "Table_Id", "Table_Id", "nrv_Object", "Object_Id"},
      {"nrv_Column", "Column_Id", "Column_Id", "nrv_Object", "Object_Id"},
      {"nrv_Column", "Column_Id", "Table_Id", "nrv_Table", "Table_Id"},
      {"nrv_Index", "Index_Id", "Index_Id", "nrv_Object", "Object_Id"},
      {"nrv_Index", "Index_Id", "Table_Id", "nrv_Table", "Table_Id"},
      {"nrv_Index_Member", "Member_Id", "Member_Id", "nrv_Object", "Object_Id"},
      {"nrv_Index_Member", "Member_Id", "Index_Id", "nrv_Index", "Index_Id"},
      {"nrv_Index_Member", "Member_Id", "Column_Id", "nrv_Column", "Column_Id"},
      {"nrv_Synonym", "Synonym_Id", "Synonym_Id", "nrv_Object", "Object_Id"},
      {"nrv_Synonym", "Synonym_Id", "Table_Id", "nrv_Table", "Table_Id"},
      {"nrv_Subject_Area_Member", "Subject_Area_Id", "Subject_Area_Id", "nrv_Object", "Object_Id"},
      {"nrv_Subject_Area_Member", "Subject_Area_Id", "Member_Id", "nrv_Object", "Object_Id"},
      {"nrv_Object_Feature", "Object_Id", "Object_Id", "nrv_Object", "Object_Id"},
      {"nrv_Object_Text_Value", "Object_Id", "Object_Id", "nrv_Object", "Object_Id"},
      {"nrv_Object_Physical_Property", "Object_Id", "Object_Id", "nrv_Object", "Object_Id"},
  };
  // An object of the class with no row in the class's table.
  static const char* const kClassRows[][3] = {
      {"Entity", "nrv_Entity", "Entity_Id"},          {"Relationship", "nrv_Relationship", "Relationship_Id"},
      {"Attribute", "nrv_Attribute", "Attribute_Id"}, {"Attribute Group", "nrv_Attribute_Group", "Group_Id"},
      {"Table", "nrv_Table", "Table_Id"},             {"Column", "nrv_Column", "Column_Id"},
      {"Index", "nrv_Index", "Index_Id"},             {"Index Member", "nrv_Index_Member", "Member_Id"},
      {"Synonym", "nrv_Synonym", "Synonym_Id"},
  };
  std::string sql;
  // Puts UNION ALL between the parts only, not before the first.
  auto add = [&sql](const std::string& part) { sql += (sql.empty() ? "" : " UNION ALL ") + part; };
  // A relationship 7 whose Child_Id 9 is no entity gives "nrv_Relationship.Child_Id of 7". A
  // column that is NULL is passed over like 0, as the comparison is then not true.
  for (const Reference& r : kReferences)
    add(std::string("SELECT '") + r.table + "." + r.column + " of ' || t.\"" + r.id + "\" FROM \"" + r.table +
        "\" t WHERE t.\"" + r.column + "\" <> 0 AND NOT EXISTS (SELECT 1 FROM \"" + r.target + "\" x WHERE x.\"" +
        r.targetId + "\" = t.\"" + r.column + "\")");
  // The opposite direction: an object 12 of class Table without its own row gives "no nrv_Table
  // row of 12".
  for (const auto& c : kClassRows)
    add(std::string("SELECT 'no ") + c[1] + " row of ' || o.\"Object_Id\" FROM \"nrv_Object\" o JOIN \"nrv_Class\" k "
        "ON k.\"Class_Id\" = o.\"Class_Id\" WHERE k.\"Class_Name\" = '" + c[0] + "' AND NOT EXISTS (SELECT 1 FROM \"" +
        c[1] + "\" x WHERE x.\"" + c[2] + "\" = o.\"Object_Id\")");
  // Sorting around the whole union makes the order of the lines repeatable.
  const PgAnswer a = Query(own, "SELECT * FROM (" + sql + ") d ORDER BY 1");
  EXPECT_TRUE(a.ok) << a.message;
  std::vector<std::string> out;
  for (const auto& row : a.rows) out.push_back(row.at(0));
  return out;
}

// Lists the objects whose Parent_Container_Occurrence is their Container_Id or the owner named in
// their class's row, as in "12 names its container 3". A value of 0 is not listed.
std::vector<std::string> PgLibraryTest::ContainerParents() {
  // Each class's row naming the object it lies in.
  static const char* const kOwners[][3] = {
      {"nrv_Column", "Column_Id", "Table_Id"},         {"nrv_Index", "Index_Id", "Table_Id"},
      {"nrv_Index_Member", "Member_Id", "Index_Id"},   {"nrv_Index_Member", "Member_Id", "Column_Id"},
      {"nrv_Attribute", "Attribute_Id", "Entity_Id"},  {"nrv_Attribute_Group", "Group_Id", "Entity_Id"},
      {"nrv_Synonym", "Synonym_Id", "Table_Id"},       {"nrv_Stored_Display", "Stored_Display_Id", "Subject_Area_Id"},
  };
  // The bracket opened before the Container_Id comparison stays open for the OR parts added below
  // and is closed together with the ORDER BY. Without it, the OR parts would escape the test for
  // 0.
  std::string sql = "SELECT o.\"Object_Id\" || ' names its container ' || o.\"Parent_Container_Occurrence\" "
                    "FROM \"nrv_Object\" o WHERE o.\"Parent_Container_Occurrence\" <> 0 AND "
                    "(o.\"Parent_Container_Occurrence\" = o.\"Container_Id\"";
  for (const auto& c : kOwners)
    sql += std::string(" OR EXISTS (SELECT 1 FROM \"") + c[0] + "\" x WHERE x.\"" + c[1] + "\" = o.\"Object_Id\" AND x.\"" +
           c[2] + "\" = o.\"Parent_Container_Occurrence\")";
  const PgAnswer a = Query(own, sql + ") ORDER BY 1");
  EXPECT_TRUE(a.ok) << a.message;
  std::vector<std::string> out;
  for (const auto& row : a.rows) out.push_back(row.at(0));
  return out;
}

// The assertion returns only from this function, so a test that depends on the change has to check
// HasFatalFailure afterwards.
void PgLibraryTest::Write(const std::string& sql) {
  const PgAnswer a = Query(writer, sql);
  ASSERT_TRUE(a.ok) << sql << ": " << a.message;
}

}  // namespace zovev_test
