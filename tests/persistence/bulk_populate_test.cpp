// The bulk population of a diagram and a library against a scripted server: the ids asked for in
// chunks, the rows of the object table, the three property tables and every class table (columns
// as bound, values and null marks), the cutting of long texts into pieces, and the container's
// own properties.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../model/physical_fixture.h"
#include "dbi/server_proc.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "zovev/message.h"
#include "zovev/att_group.h"
#include "zovev/physical_obj.h"
#include "zovev/physical_props.h"
#include "zovev/subject_area.h"
#include "zovev/synonym.h"
#include "zovev/text_chunks.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;
using zovev_test::ScriptedServer;

namespace {

// Both container ids lie below 1000, where the scripted object ids begin, so Rows prints them as
// plain numbers ("501") and not as "=Name".
constexpr uint32_t kLibraryId = 500;
constexpr uint32_t kDiagramId = 501;
constexpr uint16_t kDefinition = 2;    // text, every class
constexpr uint16_t kAutoArchive = 81;  // text, libraries
// The id SetUp gives to the "Description" property of entities. The diagram's property of the same
// name has an id of its own, asked for by name in BuildDiagram.
constexpr uint16_t kEntityDescription = 41;
// Physical properties: a text, a number, an object reference.
constexpr uint16_t kTrigger = 6;
constexpr uint16_t kUserType = 7;
constexpr uint16_t kDefault = 8;

class BulkPopulateTest : public model_test::PhysicalFixture {
 protected:
  // The base SetUp comes first because the repository, library and diagram used here are its work.
  // Answers are scripted after ConnectScripted, on the server it has just put in place. The id
  // answer serves one request; the user answer repeats, so a test may ask for it more than once.
  void SetUp() override {
    PhysicalFixture::SetUp();
    // A "Description" of entities beside the diagrams' one, so a content's own is seen written.
    const RTM_HANDLE properties = repository->GetPropertyTable();
    const RTM_ROW row = RtmAddRow(properties);
    RtmSetValue(properties, row, RtmGetColumnIndex(properties, "Property_Id"), RTM_VAL(int64_t{kEntityDescription}));
    RtmSetValue(properties, row, RtmGetColumnIndex(properties, "Property_Name"), RTM_VAL("Description"));
    RtmSetValue(properties, row, RtmGetColumnIndex(properties, "Class_Id"),
                RTM_VAL(int64_t{CFVRepository::m_nEntityClass}));
    RtmSetValue(properties, row, RtmGetColumnIndex(properties, "Is_Text"), RTM_VAL(int64_t{1}));
    library->SetId(kLibraryId);
    diagram->SetId(kDiagramId);
    zovev_test::ConnectScripted(server, connection, NRV_DBMS_174);
    ScriptIds("1000");
    server->OnCall("nrv_sys_info").Outputs({"7", "tester", "PostgreSQL"}).Repeat();
  }
  // The static server pointer is cleared before the connection is destroyed and before the base
  // tears down the model, so neither step can find the old pointer in it.
  void TearDown() override {
    CFVObject::m_CurrentServer = nullptr;
    connection.reset();
    PhysicalFixture::TearDown();
  }

  // The next id request answers ids from first on.
  void ScriptIds(const std::string& first) { server->OnCall("nrv_object_get_id").Outputs({first}); }

  // A diagram of every class the diagram writers walk.
  void BuildDiagram() {
    // The library's domain is stored before the diagram's save.
    domain = Domain("Dom", nullptr, 2000);
    // Parent gets Is_Hidden 1 from SetVisible(0) and Is_Upstream 8 from the kReachedUp flag;
    // Child, left visible, gets Is_Derived 1. The two entities thus differ in every column after
    // the id.
    parent = Entity("Parent");
    parent->SetVisible(0);
    parent->SetFlag(CFVEntity::kReachedUp, 1);
    key = Attribute(parent, "K", true);
    // K and N are made on one entity in this order, so K's row names N as its successor attribute,
    // while N's row has 0 there.
    other = Attribute(parent, "N");
    child = Entity("Child");
    child->SetFlag(CFVEntity::kDerived, 1);
    dependency = Dependency(parent, child, true, "owns");
    dependency->SetChildPhrase("is owned by");
    dependency->SetRule(CFVRelationship::kChildDelete, 3);
    int32_t one = 1;
    // This property is handed over as a pointer and a size: 4 bytes for the integer, and for "ZOM"
    // below 4 as well, its three letters and the terminator. Both values come back in the
    // nrv_Dependency_Relationship row, as "ZOM|1".
    dependency->SetProperty("Nulls Allowed", NRV_DT_INTEGER, 4, &one);
    dependency->SetProperty("Child Cardinality", NRV_DT_STRING, 4, const_cast<char*>("ZOM"));
    // Migration carries Parent's key K into Child. The copy is expected to be both primary and
    // foreign key there, with a nrv_Foreign_Key row that names the dependency and K. at(0) throws
    // if nothing migrated, so the pointer is not left null.
    foreignKey = Migrate(dependency).at(0);
    subtype = Subtype(parent, child, "is a");
    // The name is set first, then SetDiscriminator is called without an argument. The written row
    // holds the id of attribute N and not the text "N".
    subtype->SetDiscriminatorName("N");
    subtype->SetDiscriminator();
    group = factory.CreateAttGroup("AK", parent, "Alternate Key");
    // The order of these two calls is checked: the group member rows must come as K, then N,
    // although the walk meets N before K.
    group->Enroll(key);
    group->Enroll(other);
    table = Table(parent, "PARENT");
    column = Column(table, key, domain);
    column->SetSequence(3);
    index = Index(table, "XPK", "Primary Key", true);
    // Set to 1, the clustered mark is still written as 2, while the generated mark is written as 1
    // and the unique column holds 4. The index's own Sort_Order stays 0; the sort order set below
    // belongs to its member.
    index->SetClustered(1);
    index->SetGenerated(1);
    member = Member(index, column, 1);
    member->SetSortOrder(1);
    synonym = factory.CreateSynonym("SYN", parent, 0);
    area = factory.CreateSubjectArea("Main", diagram, 0);
    area->AddMember(child);
    area->AddMember(parent);
    display = factory.CreateStoredDisplay("Display", area, 0);

    // The first feature has a display and a number, so its row reads "=Display|NULL|42". The next
    // has no display and a text and reads "0|red|NULL": a missing display is written as 0, but the
    // value column that is not used is NULL.
    parent->SetFeature(3, 0, display, 42, 0);
    parent->SetFeature(4, 2, nullptr, "red", 0);
    parent->SetTextProp(kDefinition, NRV_DT_TEXTPTR, 0, "Things that own");
    parent->SetTextProp(kEntityDescription, NRV_DT_TEXTPTR, 0, "An entity's own");
    // Passing -1 adds a value after those the property already has, so kTrigger ends with values
    // numbered 0 and 1. The empty text of the second one is written as NULL.
    table->SetPhysicalProp(kTrigger, "on insert", -1);
    table->SetPhysicalProp(kTrigger, "", -1);
    table->SetPhysicalProp(kUserType, 12, -1);
    // A null object is still a value of its own: its row has Value_Object_Id 0, where texts and
    // numbers have NULL. The casts pick the overload for objects, which a bare nullptr would not
    // name.
    table->SetPhysicalProp(kDefault, static_cast<CFVObject*>(child), -1);
    table->SetPhysicalProp(kDefault, static_cast<CFVObject*>(nullptr), -1);
    diagram->SetTextProp(kDefinition, NRV_DT_TEXTPTR, 0, "The diagram");
    // Same property name as the entity's text above, but a different outcome: this text must be
    // missing from nrv_Object_Text_Value and from the count of pieces.
    diagram->SetTextProp(diagram->GetPropertyId("Description"), NRV_DT_TEXTPTR, 0, "Written by its own writer");
    diagram->SetFeature(5, 0, nullptr, 9, 0);
  }

  // Every object of the container's walk by id, with the container's own.
  void NameIds(CFVObject* container) {
    // Call this after the populate, since objects have no ids to be named by until then. Unnamed
    // objects go under their class name, so two of one class would look alike; tests that need to
    // tell them apart overwrite the entries afterwards.
    names[std::to_string(container->GetId())] = container->GetName();
    CFVIterator* walk = container->GetIterator(0x20);
    for (CFVObject* o = walk->GetFirst(0); o != nullptr; o = walk->GetNext())
      names[std::to_string(o->GetId())] = *o->GetName() != '\0' ? o->GetName() : o->GetClassName();
    delete walk;
  }
  // The rows sent to a table, the ids of the walk shown by name ("=Name").
  std::vector<std::string> Rows(const std::string& table) const {
    // A cell is replaced only if it is a known id of at least 1000; otherwise small values such as
    // a flag or a type would risk being read as ids. The keys of names are numbers, and the lookup
    // is tested before stoul, so stoul never sees a text like "owns". Null cells print as NULL,
    // which keeps them apart from empty texts.
    std::vector<std::string> out;
    for (const auto& row : server->BulkRows(table)) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) {
        if (i > 0) line += "|";
        if (!row[i]) {
          line += "NULL";
          continue;
        }
        const auto found = names.find(*row[i]);
        line += found != names.end() && std::stoul(*row[i]) >= 1000 ? "=" + found->second : *row[i];
      }
      out.push_back(line);
    }
    return out;
  }
  // The columns bound for a table's rows: "number name".
  std::vector<std::string> Columns(const std::string& table) const {
    // The bindings are read from the first row sent to the table, so a table that got no row
    // yields an empty list even if it was opened. Checking columns therefore needs at least one
    // row.
    for (const ScriptedServer::Op& op : server->Log())
      if (op.kind == ScriptedServer::Op::BulkRow && op.name == table) {
        std::vector<std::string> out;
        for (const auto& c : op.columns) out.push_back(std::to_string(c.number) + " " + c.name);
        return out;
      }
    return {};
  }
  // Rows are dropped so that the order of calls, opens and closes can be compared without
  // depending on how many objects were written.
  std::vector<std::string> Steps() const {
    std::vector<std::string> out;
    for (const std::string& line : server->Summary())
      if (line.rfind("bulk-row", 0) != 0) out.push_back(line);
    return out;
  }
  // Populates the container and runs every class writer, as a save does; the first failure.
  NRVRC PopulateAll(CFVObject* container, unsigned long (&counts)[7]) {
    // CFVObject::ServerPopulate must run first: it gives the objects the ids that the class rows
    // refer to. The counts are, in order, objects, features, physical properties, text pieces,
    // entities, relationships and attributes. After a failure no further writer runs.
    CFVIterator* walk = container->GetIterator(0x20);
    NRVRC rc = CFVObject::ServerPopulate(walk, counts[0], counts[1], counts[2], counts[3]);
    if (rc == 0) rc = CFVEntity::ServerPopulate(walk, counts[4]);
    if (rc == 0) rc = CFVTable::ServerPopulate(walk);
    if (rc == 0) rc = CFVSynonym::ServerPopulate(walk);
    if (rc == 0) rc = CFVRelationship::ServerPopulate(walk, counts[5]);
    if (rc == 0) rc = CFVDependencyRelationship::ServerPopulate(walk);
    if (rc == 0) rc = CFVSubtypeRelationship::ServerPopulate(walk);
    if (rc == 0) rc = CFVAttribute::ServerPopulate(walk, counts[6]);
    if (rc == 0) rc = CFVAttGroup::ServerPopulate(walk);
    if (rc == 0) rc = CFVColumn::ServerPopulate(walk);
    if (rc == 0) rc = CFVIndex::ServerPopulate(walk);
    if (rc == 0) rc = CFVIndexMember::ServerPopulate(walk);
    if (rc == 0) rc = CFVDomain::ServerPopulate(walk);
    if (rc == 0) rc = CFVSubjectArea::ServerPopulate(walk);
    if (rc == 0) rc = CFVStoredDisplay::ServerPopulate(walk);
    if (rc == 0) rc = CFVPhysicalObj::ServerPopulate(walk);
    delete walk;
    if (CFVObject::m_pCurrentRepository != nullptr) {
      // The bulk copy is ended even when a writer failed, so no table stays open for what follows.
      // Its code is returned only if all writers succeeded, which keeps the first failure from
      // being hidden by a later one.
      const NRVRC end = CFVObject::m_pCurrentRepository->EndBulkCopy();
      if (rc == 0) rc = end;
    }
    return rc;
  }

  // Declared before connection and so destroyed after it, since members go in reverse order.
  std::unique_ptr<ScriptedServer> server;
  std::unique_ptr<CFVServerProc> connection;
  std::map<std::string, std::string> names;
  // The pointers from here on are filled by BuildDiagram and stay null in tests that do not call
  // it. The fixture never deletes these objects.
  CFVDomain* domain = nullptr;
  CFVEntity* parent = nullptr;
  CFVEntity* child = nullptr;
  CFVAttribute* key = nullptr;
  CFVAttribute* other = nullptr;
  CFVAttribute* foreignKey = nullptr;
  CFVDependencyRelationship* dependency = nullptr;
  CFVSubtypeRelationship* subtype = nullptr;
  CFVAttGroup* group = nullptr;
  CFVTable* table = nullptr;
  CFVColumn* column = nullptr;
  CFVIndex* index = nullptr;
  CFVIndexMember* member = nullptr;
  CFVSynonym* synonym = nullptr;
  CFVSubjectArea* area = nullptr;
  CFVStoredDisplay* display = nullptr;
};

TEST_F(BulkPopulateTest, EveryWriterSendsItsColumnsAndValues) {
  BuildDiagram();
  // The expected counts follow from BuildDiagram. Objects: two entities, three attributes, two
  // relationships, and one each of group, table, column, index, member, synonym, area and display
  // make 15. Features: two of Parent and one of the diagram. Physical properties: five values but
  // three distinct ids. Text pieces: the diagram's definition and Parent's two texts.
  unsigned long counts[7] = {};
  ASSERT_EQ(PopulateAll(diagram, counts), 0);
  NameIds(diagram);
  // Names for the unnamed objects and those named alike.
  const std::pair<CFVObject*, const char*> named[] = {{domain, "Dom"},       {key, "K"},        {foreignKey, "FK"},
                                                      {dependency, "DEP"},   {subtype, "SUB"},  {member, "MEM"},
                                                      {column, "COL"}};
  // These entries replace what NameIds stored. The domain has to be added here because it belongs
  // to the library and the diagram's walk does not reach it, yet the column's row refers to it.
  for (const auto& [object, name] : named) names[std::to_string(object->GetId())] = name;

  // Both lists are compared in order. Columns are given as bound, number and name; rows are in the
  // form Rows builds, with cells joined by "|".
  struct Case {
    const char* table;
    std::vector<std::string> columns;
    std::vector<std::string> rows;
  };
  // The two type numbers are looked up in the model, so the expected rows do not depend on how the
  // fixture numbers its index types.
  const std::string primaryKey = std::to_string(IndexType("Primary Key"));
  const std::string alternateKey = std::to_string(group->GetType());
  // Rows in the walk's order; a key group's members in the order they were enrolled.
  const Case cases[] = {
      {"nrv_Entity",
       {"1 Entity_Id", "2 Is_Hidden", "3 Is_Upstream", "4 Is_Derived"},
       {"=Child|0|0|1", "=Parent|1|8|0"}},
      {"nrv_Table", {"1 Table_Id"}, {"=PARENT"}},
      {"nrv_Synonym", {"1 Synonym_Id", "2 Table_Id", "3 Is_Public"}, {"=SYN|=PARENT|0"}},
      {"nrv_Relationship",
       {"1 Relationship_Id", "2 Relationship_Type_Id", "3 Parent_Id", "4 Child_Id", "5 Parent_Child_Verb_Phrase",
        "6 Child_Parent_Verb_Phrase", "7 Parent_Update_Rule", "8 Parent_Insert_Rule", "9 Parent_Delete_Rule",
        "10 Child_Update_Rule", "11 Child_Insert_Rule", "12 Child_Delete_Rule"},
       {"=SUB|3|=Parent|=Child|is a||0|0|0|0|0|0", "=DEP|1|=Parent|=Child|owns|is owned by|0|0|0|0|0|3"}},
      {"nrv_Dependency_Relationship", {"1 Relationship_Id", "2 Child_Cardinality", "3 Nulls_Allowed"}, {"=DEP|ZOM|1"}},
      {"nrv_Subtype_Relationship", {"1 Relationship_Id", "2 Discriminator_Id"}, {"=SUB|=N"}},
      {"nrv_Attribute",
       {"1 Attribute_Id", "2 Entity_Id", "3 Is_Primary_Key", "4 Is_Foreign_Key", "5 Successor_Attribute_Id",
        "6 Sequence"},
       {"=FK|=Child|1|1|0|" + std::to_string(foreignKey->GetSequence()),
        "=N|=Parent|0|0|0|" + std::to_string(other->GetSequence()),
        "=K|=Parent|1|0|=N|" + std::to_string(key->GetSequence())}},
      {"nrv_Foreign_Key",
       {"1 Attribute_Id", "2 Relationship_Id", "3 Base_Attribute_Id", "4 Parent_Attribute_Id"},
       {"=FK|=DEP|0|=K"}},
      {"nrv_Attribute_Group", {"1 Group_Id", "2 Att_Group_Type_Id"}, {"=AK|" + alternateKey}},
      {"nrv_Attribute_Group_Member", {"1 Group_Id", "2 Attribute_Id"}, {"=AK|=K", "=AK|=N"}},
      {"nrv_Column", {"1 Column_Id", "2 Table_Id", "3 Sequence_Number", "4 Domain_Id"}, {"=COL|=PARENT|3|=Dom"}},
      {"nrv_Index",
       {"1 Index_Id", "2 Index_Type_Id", "3 Is_Clustered", "4 Is_Unique", "5 Sort_Order", "6 Is_Generated"},
       {"=XPK|" + primaryKey + "|2|4|0|1"}},
      {"nrv_Index_Member",
       {"1 Member_Id", "2 Index_Id", "3 Column_Id", "4 Sequence_Number", "5 Sort_Order"},
       {"=MEM|=XPK|=COL|1|1"}},
      {"nrv_Subject_Area", {"1 Subject_Area_Id"}, {"=Main"}},
      {"nrv_Subject_Area_Member", {"1 Subject_Area_Id", "2 Member_Id"}, {"=Main|=Child", "=Main|=Parent"}},
      {"nrv_Stored_Display", {"1 Stored_Display_Id", "2 Subject_Area_Id"}, {"=Display|=Main"}},
      {"nrv_Object_Feature",
       {"1 Object_Id", "2 Feature_Id", "3 Property_Id", "4 Stored_Display_Id", "5 String_Value", "6 Int_Value"},
       {"501|5|0|0|NULL|9", "=Parent|3|0|=Display|NULL|42", "=Parent|4|2|0|red|NULL"}},
      {"nrv_Object_Physical_Property",
       {"1 Object_Id", "2 Physical_Property_Id", "3 Sequence_Number", "4 Value_Sequence_Number", "5 Value_Object_Id",
        "6 String_Value", "7 Int_Value", "8 Is_Inherited"},
       {"=PARENT|6|0|0|NULL|on insert|NULL|0", "=PARENT|6|1|0|NULL|NULL|NULL|0", "=PARENT|7|0|0|NULL|NULL|12|0",
        "=PARENT|8|0|0|=Child|NULL|NULL|0", "=PARENT|8|1|0|0|NULL|NULL|0"}},
      // The diagram's "Description" is left to its own writer; the entity's is written here.
      {"nrv_Object_Text_Value",
       {"1 Object_Id", "2 Property_Id", "3 Sequence_Number", "4 Value"},
       {"501|2|0|The diagram", "=Parent|2|0|Things that own", "=Parent|41|0|An entity's own"}},
  };
  // The order of rows counts here. Within a class the walk meets the later object first: Child
  // before Parent, SUB before DEP, and FK, N, K among the attributes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_THAT(Columns(c.table), ElementsAreArray(c.columns));
    EXPECT_THAT(Rows(c.table), ElementsAreArray(c.rows));
  }
  // The domain lives in the library: the diagram's domain table is opened and closed empty.
  EXPECT_THAT(Rows("nrv_Domain"), IsEmpty());
  EXPECT_THAT(Rows("nrv_Physical_Object"), IsEmpty());
  // Objects, features, physical properties (distinct), text pieces (not the diagram's
  // "Description", which its own writer writes); entities, relationships, attributes.
  EXPECT_THAT(std::vector<unsigned long>(std::begin(counts), std::end(counts)), ElementsAre(15, 3, 3, 3, 2, 2, 3));
}

TEST_F(BulkPopulateTest, ObjectRowsCarryIdsNamesContainerCreatorAndVersion) {
  CFVEntity* entity = Entity("Entity");
  // A name of 127 bytes and a two-byte character: the cut keeps the character whole.
  const std::string longName = std::string(127, 'n') + "\xc3\xa9";
  CFVTable* twin = Table(entity, longName.c_str());
  // A version that was set is written unchanged, 4 here. The entity has none set and must hold 1
  // after the populate, in memory as well as in its row.
  twin->SetVersion(4);
  unsigned long objects = 0, features = 0, physical = 0, pieces = 0;
  CFVIterator* walk = diagram->GetIterator(0x20);
  ASSERT_EQ(CFVObject::ServerPopulate(walk, objects, features, physical, pieces), 0);
  delete walk;
  // Ended before the log is read, because the steps expected below finish with the close of the
  // text table.
  ASSERT_EQ(repository->EndBulkCopy(), 0);
  EXPECT_EQ(entity->GetVersion(), 1u);
  EXPECT_EQ(twin->GetVersion(), 4u);
  EXPECT_EQ(objects, 2u);

  // The script names are asked of the objects themselves, so the test checks that the writer sends
  // the same text and not how that text is formed.
  std::string entityScript, tableScript;
  entity->GetScriptName(entityScript, 0, 0);
  twin->GetScriptName(tableScript, 0, 0);
  const std::string entityId = std::to_string(entity->GetId());
  const std::string tableId = std::to_string(twin->GetId());
  // The values follow the bound columns: id, class, name, log name, twin, container 501,
  // occurrence 0, creator, version. "tester" is the second output scripted for nrv_sys_info.
  // Entity and table name each other as twins, so both ids must be known before either row is
  // sent.
  const std::string entityRow = entityId + "|" + std::to_string(CFVRepository::m_nEntityClass) + "|Entity|" +
                                entityScript + "|" + tableId + "|501|0|tester|1";
  // The name is 127 + 2 = 129 bytes. A cut after 128 would leave half of the last character, so
  // the 127 letters alone are expected. The log name is expected to hold at most its first 253
  // bytes; substr leaves a shorter one whole.
  const std::string tableRow = tableId + "|" + std::to_string(CFVRepository::m_nTableClass) + "|" +
                               std::string(127, 'n') + "|" + tableScript.substr(0, 253) + "|" + entityId +
                               "|501|0|tester|4";
  EXPECT_THAT(Columns("nrv_Object"),
              ElementsAre("1 Object_Id", "2 Class_Id", "3 Object_Name", "4 Log_Name", "5 Twin_Id", "6 Container_Id",
                          "8 Parent_Container_Occurrence", "12 Created_By", "15 Version"));
  // NameIds is not called in this test, so names is empty and the ids appear as numbers.
  EXPECT_THAT(Rows("nrv_Object"), UnorderedElementsAreArray({entityRow, tableRow}));
  // Ids first, then the user name, then the four tables in turn.
  EXPECT_THAT(Steps(), ElementsAre(::testing::StartsWith("call nrv_object_get_id(2"),
                                   ::testing::StartsWith("call nrv_sys_info("), "bulk-init nrv_Object",
                                   "bulk-done nrv_Object", "bulk-init nrv_Object_Feature",
                                   "bulk-done nrv_Object_Feature", "bulk-init nrv_Object_Physical_Property",
                                   "bulk-done nrv_Object_Physical_Property", "bulk-init nrv_Object_Text_Value",
                                   "bulk-done nrv_Object_Text_Value"));
}

TEST_F(BulkPopulateTest, AContainerWithoutObjectsWritesNothing) {
  // The diagram has a feature and a text of its own, so there would be something to write; with no
  // object in the walk even these are left out.
  diagram->SetFeature(5, 0, nullptr, 9, 0);
  diagram->SetTextProp(kDefinition, NRV_DT_TEXTPTR, 0, "The diagram");
  // The counts start at 9 so that the zeros expected below prove they were set and not merely left
  // alone.
  unsigned long objects = 9, features = 9, physical = 9, pieces = 9;
  CFVIterator* walk = diagram->GetIterator(0x20);
  EXPECT_EQ(CFVObject::ServerPopulate(walk, objects, features, physical, pieces), 0);
  delete walk;
  // No step at all may be logged: no request for ids, none for the user name, and no table opened.
  EXPECT_THAT(server->Summary(), IsEmpty());
  EXPECT_FALSE(repository->IsBulkCopyOpen());
  EXPECT_THAT(std::vector<unsigned long>({objects, features, physical, pieces}), ElementsAre(0, 0, 0, 0));
}

TEST_F(BulkPopulateTest, IdsAreAskedForInChunksOf1024) {
  for (int i = 0; i < 2500; ++i) Domain(("D" + std::to_string(i)).c_str());
  // A fresh server drops the answer "1000" that SetUp scripted; otherwise the first chunk would
  // take its ids from there. The three answers below are used up one per request.
  zovev_test::ConnectScripted(server, connection, NRV_DBMS_174);
  ScriptIds("10000");
  ScriptIds("20000");
  ScriptIds("30000");
  CFVIterator* walk = library->GetIterator(0x20);
  ASSERT_EQ(CFVObject::ServerAssignIds(walk, 2500), 0);
  std::vector<std::string> counts;
  // The first parameter of each call is the number of ids asked for.
  for (const ScriptedServer::Op& op : server->OpsOf(ScriptedServer::Op::Call))
    counts.push_back(op.params.at(0).value.value_or("NULL"));
  EXPECT_THAT(counts, ElementsAre("1024", "1024", "452"));
  std::vector<uint32_t> ids;
  for (CFVObject* o = walk->GetFirst(0); o != nullptr; o = walk->GetNext()) ids.push_back(o->GetId());
  ASSERT_EQ(ids.size(), 2500u);
  // Each answer is the first id of its chunk and the rest count up from it. Index 1023 is the last
  // of the first chunk, 10000 + 1023 = 11023; index 1024 starts again at 20000. The last one is
  // 2499 - 2048 = 451 places into the third chunk, hence 30451.
  EXPECT_EQ(ids[0], 10000u);
  EXPECT_EQ(ids[1023], 11023u);
  EXPECT_EQ(ids[1024], 20000u);
  EXPECT_EQ(ids[2048], 30000u);
  EXPECT_EQ(ids[2499], 30451u);

  // A failed second request: the first chunk keeps its ids, the rest get none.
  for (CFVObject* o = walk->GetFirst(0); o != nullptr; o = walk->GetNext()) o->SetId(0);
  // The ids were put back to 0 above so that those of the earlier run cannot pass for new ones.
  // The new server also starts an empty log, which lets the calls of this run be counted alone.
  zovev_test::ConnectScripted(server, connection, NRV_DBMS_174);
  ScriptIds("10000");
  server->OnCall("nrv_object_get_id").Refuse();
  EXPECT_NE(CFVObject::ServerAssignIds(walk, 2500), 0);
  // Two calls and not three: after the refusal the third chunk is not asked for.
  EXPECT_EQ(server->OpsOf(ScriptedServer::Op::Call).size(), 2u);
  ids.clear();
  for (CFVObject* o = walk->GetFirst(0); o != nullptr; o = walk->GetNext()) ids.push_back(o->GetId());
  EXPECT_EQ(ids[1023], 11023u);
  EXPECT_EQ(ids[1024], 0u);

  // A server that answers no id for an object gives none of the chunk an id.
  for (CFVObject* o = walk->GetFirst(0); o != nullptr; o = walk->GetNext()) o->SetId(0);
  zovev_test::ConnectScripted(server, connection, NRV_DBMS_174);
  ScriptIds("0");
  // Cleared so that the event examined below can only come from this call.
  CMessage::ClearEventLog();
  EXPECT_EQ(CFVObject::ServerAssignIds(walk, 3), NRVRC_INTERNAL);
  EXPECT_EQ(walk->GetFirst(0)->GetId(), 0u);
  // An ASSERT, because the checks after it dereference the event.
  ASSERT_NE(CMessage::LastEvent(), nullptr);
  EXPECT_THAT(CMessage::LastEvent()->GetMessageText(), HasSubstr("nrv_object_get_id"));
  EXPECT_EQ(CMessage::LastEvent()->GetSeverity(), 16);
  EXPECT_EQ(CMessage::LastEvent()->GetMessageNo(), NRVRC_INTERNAL);
  delete walk;
}

TEST_F(BulkPopulateTest, LibraryDomainsMarkInheritedValuesNullAndPhysicalObjectsFollow) {
  // The base domain sets type, length and null rule but no precision, and its row has 0 there: a
  // precision nobody touched is written as 0, not NULL.
  CFVDomain* base = Domain("PD");
  base->SetDataType(5);
  base->SetDataLength(20);
  base->SetNullsAllowed(1);
  CFVDomain* derived = Domain("CD");
  ASSERT_EQ(derived->SetParent(base), 0);
  // Only precision and field name are the derived domain's own. Type, length and null rule come
  // from the base and must be written as NULL, with the parent's id telling where they are found:
  // "NULL|NULL|2|NULL|=PD|fld|NULL".
  derived->SetPrecision(2);
  derived->SetFieldName("fld");
  CFVDomain* own = Domain("OD");
  own->SetDataType(4);
  own->SetDataLength(10);
  // Setting 0 is different from leaving the value alone: this row has 0 in Nulls_Allowed, where
  // the derived domain has NULL.
  own->SetNullsAllowed(0);
  own->SetDataTypeOverride("VARCHAR2(10)");
  factory.CreatePhysicalObj("TRG", 2, 2, library, 0);
  library->SetTextProp(kDefinition, NRV_DT_TEXTPTR, 0, "The library");
  library->SetTextProp(kAutoArchive, NRV_DT_TEXTPTR, 0, "1");

  unsigned long counts[7] = {};
  ASSERT_EQ(PopulateAll(library, counts), 0);
  NameIds(library);
  EXPECT_THAT(Columns("nrv_Domain"),
              ElementsAre("1 Domain_Id", "2 DataType_Id", "3 Maximum_Length", "4 Data_Precision", "5 Nulls_Allowed",
                          "6 Parent_Domain_Id", "7 Field_Name", "8 DataType_Override"));
  EXPECT_THAT(Rows("nrv_Domain"), UnorderedElementsAre("=PD|5|20|0|1|NULL|NULL|NULL", "=CD|NULL|NULL|2|NULL|=PD|fld|NULL",
                                                      "=OD|4|10|0|0|NULL|NULL|VARCHAR2(10)"));
  EXPECT_THAT(Columns("nrv_Physical_Object"),
              ElementsAre("1 Physical_Object_Id", "2 System_Id", "3 Physical_Object_Type_Id"));
  EXPECT_THAT(Rows("nrv_Physical_Object"), ElementsAre("=TRG|2|2"));
  // The library's "Auto-Archive" is its own writer's; its other texts are written here.
  EXPECT_THAT(Rows("nrv_Object_Text_Value"), ElementsAre("500|2|0|The library"));
  // A library holds none of these classes, yet their tables are still opened and closed.
  // nrv_Foreign_Key has no writer of its own in PopulateAll and is covered by one of the others.
  for (const char* table : {"nrv_Entity", "nrv_Relationship", "nrv_Attribute", "nrv_Foreign_Key"})
    EXPECT_THAT(Steps(), ::testing::Contains(std::string("bulk-done ") + table)) << table;
}

// A domain's values written as it holds them: a value it leaves unset is NULL whether or not an
// ancestor sets it, a precision read from a NULL cell stays NULL (also in a copy of it), and a
// value set to 0 is 0.
TEST_F(BulkPopulateTest, DomainsWriteTheValuesTheyLeaveUnsetAsNull) {
  CFVDomain* base = Domain("BASE");
  base->SetDataType(5);
  base->SetDataLength(20);
  base->SetPrecision(3);
  base->SetNullsAllowed(1);
  CFVDomain* read = Domain("READ");
  // Marks the precision as null explicitly, which is not the state of a new domain: NEW below is
  // written with 0 in that column, READ with NULL.
  read->SetPrecisionNull();
  struct Case {
    const char* name;
    // Some of these functions capture base and read by reference, so both must be made before the
    // table and outlive the loop that runs it.
    std::function<void(CFVDomain*)> setUp;
    const char* row;
  };
  const Case cases[] = {
      {"NEW", [](CFVDomain*) {}, "=NEW|NULL|NULL|0|NULL|NULL|NULL|NULL"},
      {"ZERO",
       [](CFVDomain* d) {
         // The null mark is set first on purpose: the later SetPrecision(0) has to lift it, or the
         // row would show NULL instead of 0.
         d->SetPrecisionNull();
         d->SetDataType(0);
         d->SetDataLength(0);
         d->SetPrecision(0);
         d->SetNullsAllowed(0);
       },
       "=ZERO|0|0|0|0|NULL|NULL|NULL"},
      {"UNSET", [](CFVDomain* d) { d->SetPrecision(CFVDomain::kPrecisionUnset); },
       "=UNSET|NULL|NULL|NULL|NULL|NULL|NULL|NULL"},
      {"KID",
       [&](CFVDomain* d) {
         // A failed ASSERT leaves only this lambda; the test itself goes on. The parent has
         // precision 3, so the NULL expected for KID shows that an inherited value is not written
         // in place of an unset one.
         ASSERT_EQ(d->SetParent(base), 0);
         d->SetPrecision(CFVDomain::kPrecisionUnset);
       },
       "=KID|NULL|NULL|NULL|NULL|=BASE|NULL|NULL"},
      {"COPY",
       [&](CFVDomain* d) {
         // Type and precision are given values first so that the copy has something to overwrite.
         // After taking over READ, both must be NULL, the precision through the copied null mark.
         d->SetDataType(7);
         d->SetPrecision(4);
         ASSERT_EQ(d->TransformTo(read, nullptr, nullptr), NRVRC_OK);
       },
       "=COPY|NULL|NULL|NULL|NULL|NULL|NULL|NULL"},
  };
  std::vector<std::string> expected = {"=BASE|5|20|3|1|NULL|NULL|NULL", "=READ|NULL|NULL|NULL|NULL|NULL|NULL|NULL"};
  std::vector<std::pair<CFVDomain*, const char*>> made;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The object is kept together with its case name, because COPY takes the name READ and the two
    // rows could not be told apart by the names in the model.
    made.emplace_back(Domain(c.name), c.name);
    c.setUp(made.back().first);
    expected.push_back(c.row);
  }

  unsigned long counts[7] = {};
  ASSERT_EQ(PopulateAll(library, counts), 0);
  NameIds(library);
  // The copy took its source's name too.
  for (const auto& [d, name] : made) names[std::to_string(d->GetId())] = name;
  EXPECT_THAT(Rows("nrv_Domain"), UnorderedElementsAreArray(expected));
}

// The pieces of a text under a cut rule, by length.
std::vector<size_t> Pieces(const std::string& text, TextCutRule rule) {
  std::vector<size_t> lengths;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t length = NextTextChunkLength(rest, rule);
    // A length of 0 would never shorten the rest, so the loop stops there and the test fails on
    // the list of lengths instead of hanging.
    if (length == 0) break;
    lengths.push_back(length);
    rest.remove_prefix(length);
  }
  return lengths;
}

TEST(TextCuts, PiecesEndBeforeWhiteSpaceAndNeverInsideACharacter) {
  const std::string x249(249, 'x');
  const std::string e = "\xc3\xa9";        // two bytes
  const std::string euro = "\xe2\x82\xac";  // three bytes
  // One text, two expected cuts. kBlanks leaves a text that fits into 250 bytes whole and steps
  // back over blanks only; kWhiteSpace also steps back over tabs and newlines, and does so even
  // when the text fits.
  struct Case {
    const char* what;
    std::string text;
    std::vector<size_t> blanks;      // the one-change writers' rule
    std::vector<size_t> whiteSpace;  // the bulk pieces' rule
  };
  // In the tab case 245 letters, newline, tab, three blanks and "y" make 251 bytes. The limit
  // falls after the third blank: kBlanks steps back to 247, leaving 4, and kWhiteSpace to 245,
  // leaving 6. A piece made of blanks alone is not shortened, as that would leave nothing. In "a
  // blank before a split character" the cut first moves from 250 to 248, off the character, and
  // then to 247, off the blank.
  const Case cases[] = {
      {"250 ending in blanks", std::string(247, 'x') + "   ", {250}, {247, 3}},
      {"251, the 250th a blank", x249 + " y", {249, 2}, {249, 2}},
      {"250 blanks stay whole", std::string(250, ' '), {250}, {250}},
      {"260 blanks: the first 250 whole", std::string(260, ' '), {250, 10}, {250, 10}},
      {"tab and newline before the cut", std::string(245, 'x') + "\n\t   y", {247, 4}, {245, 6}},
      {"a two-byte character over 250", x249 + e + "z", {249, 3}, {249, 3}},
      {"a two-byte character at 249 and 250, then nothing", std::string(248, 'x') + e, {250}, {250}},
      {"a two-byte character at 250 and 251, alone after", x249 + e, {249, 2}, {249, 2}},
      {"a three-byte character over 250", std::string(248, 'x') + euro + "z", {248, 4}, {248, 4}},
      {"a blank before a split character", std::string(247, 'x') + " " + euro, {247, 4}, {247, 4}},
      {"bytes that are no UTF-8 are cut at the limit", std::string(300, '\x80'), {250, 50}, {250, 50}},
      {"long multi-byte text", [&] {
         // 200 characters of three bytes are 600 bytes. At most 83 whole ones fit into 250, which
         // gives 249, 249 and the remaining 102.
         std::string t;
         for (int i = 0; i < 200; ++i) t += euro;
         return t;
       }(), {249, 249, 102}, {249, 249, 102}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Pieces(c.text, TextCutRule::kBlanks), c.blanks);
    EXPECT_EQ(Pieces(c.text, TextCutRule::kWhiteSpace), c.whiteSpace);
    // A second pass over the same text checks what holds for any cut: each piece is between 1 and
    // kTextChunkSize bytes long, and the pieces joined give the text back with no byte lost or
    // doubled.
    for (TextCutRule rule : {TextCutRule::kBlanks, TextCutRule::kWhiteSpace}) {
      std::string joined;
      std::string_view rest = c.text;
      while (!rest.empty()) {
        const size_t length = NextTextChunkLength(rest, rule);
        // This must be an ASSERT: with a length of 0 the loop would not end.
        ASSERT_GT(length, 0u);
        ASSERT_LE(length, kTextChunkSize);
        // Each piece starts and ends on a character boundary.
        if (length < rest.size() && static_cast<unsigned char>(c.text[0]) != 0x80) {
          // In UTF-8 a byte whose top two bits are 10 continues a character: 0xA9 & 0xC0 is 0x80,
          // while 'z' gives 0x40. The byte after the cut must not be one. The text made of 0x80
          // bytes is left out of this check, since it has no character starts to cut at.
          EXPECT_NE(static_cast<unsigned char>(rest[length]) & 0xC0, 0x80);
        }
        joined += rest.substr(0, length);
        rest.remove_prefix(length);
      }
      EXPECT_EQ(joined, c.text);
    }
  }
}

TEST_F(BulkPopulateTest, LongTextsArePiecedInTheTextAndPhysicalPropertyTables) {
  CFVEntity* entity = Entity("E");
  // 247 + 3 + 10 = 260 bytes. The first 250 end in three blanks, so the cut goes before them and
  // the pieces are 247 and 13 bytes long, the blanks opening the second.
  const std::string text = std::string(247, 'x') + "   " + std::string(10, 'y');
  entity->SetTextProp(kDefinition, NRV_DT_TEXTPTR, 0, text.c_str());
  entity->SetPhysicalProp(kTrigger, text.c_str(), -1);
  entity->SetPhysicalProp(kTrigger, 5, -1);
  // The row counts are known before anything is written. The physical property has 3: two pieces
  // of the text and one row for the number.
  EXPECT_EQ(entity->GetTextPropRows(), 2u);
  EXPECT_EQ(entity->GetPhysicalPropRows(), 3u);
  unsigned long objects = 0, features = 0, physical = 0, pieces = 0;
  CFVIterator* walk = diagram->GetIterator(0x20);
  ASSERT_EQ(CFVObject::ServerPopulate(walk, objects, features, physical, pieces), 0);
  delete walk;
  ASSERT_EQ(repository->EndBulkCopy(), 0);
  NameIds(diagram);
  // Only pieces of text properties are counted here; the two pieces of the physical property's
  // text do not add to it.
  EXPECT_EQ(pieces, 2u);
  const std::string first(247, 'x');
  const std::string second = "   " + std::string(10, 'y');
  EXPECT_THAT(Rows("nrv_Object_Text_Value"), ElementsAre("=E|2|0|" + first, "=E|2|1|" + second));
  // The number after the text is the property's second value, its only piece numbered 0.
  EXPECT_THAT(Rows("nrv_Object_Physical_Property"),
              ElementsAre("=E|6|0|0|NULL|" + first + "|NULL|0", "=E|6|0|1|NULL|" + second + "|NULL|0",
                          "=E|6|1|0|NULL|NULL|5|0"));
}

TEST_F(BulkPopulateTest, FailuresEndTheWriteWithTheirCodes) {
  // The script sets up the fault, result is the code ServerPopulate must return, and lastStep is
  // how the last logged step begins, which shows that nothing was sent after the failure.
  struct Case {
    const char* what;
    std::function<void(ScriptedServer&)> script;
    NRVRC result;
    std::string lastStep;
  };
  const Case cases[] = {
      {"the user name cannot be read", [](ScriptedServer& s) { s.OnCall("nrv_sys_info").Refuse(); }, 39,
       "call nrv_sys_info"},
      {"the object table cannot be opened", [](ScriptedServer& s) { s.FailNext(ScriptedServer::Op::BulkInit); }, 39,
       "bulk-init nrv_Object"},
      {"a row refused", [](ScriptedServer& s) { s.FailNext(ScriptedServer::Op::BulkRow); }, 41,
       "bulk-row nrv_Object"},
      {"a count mismatch at the close", [](ScriptedServer& s) { s.QueueBulkCount(5); }, 41, "bulk-done nrv_Object"},
  };
  // A single object, so one row goes to nrv_Object. The scripted count of 5 in the last case
  // therefore cannot match.
  Entity("E");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets its own server, so neither a leftover fault nor an unused answer reaches the
    // next one.
    zovev_test::ConnectScripted(server, connection, NRV_DBMS_174);
    ScriptIds("1000");
    // The fault is scripted before the normal user answer. In the first case the refusal is thus
    // met first; in the others the answer below lets the write get as far as the table.
    c.script(*server);
    server->OnCall("nrv_sys_info").Outputs({"7", "tester", "PostgreSQL"});
    unsigned long objects = 0, features = 0, physical = 0, pieces = 0;
    CFVIterator* walk = diagram->GetIterator(0x20);
    EXPECT_EQ(CFVObject::ServerPopulate(walk, objects, features, physical, pieces), c.result);
    delete walk;
    // An ASSERT, since back() on an empty list is undefined. The log is read before EndBulkCopy,
    // which could add a close of its own.
    ASSERT_FALSE(server->Summary().empty());
    EXPECT_THAT(server->Summary().back(), ::testing::StartsWith(c.lastStep));
    // Ends whatever the failed write left open before the next case connects. The result is not
    // checked, as the failure under test has already been seen.
    repository->EndBulkCopy();
  }
}

}  // namespace
