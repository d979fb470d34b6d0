// Schema generation: the creates each class inserts for itself and for what it depends on, into
// the script or the physical script, each object once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../scripts/script_text.h"
#include "domain_column_fixture.h"
#include "zovev/att_group.h"
#include "zovev/index.h"
#include "zovev/physical_obj.h"
#include "zovev/synonym.h"
#include "zovev/update_script.h"

using namespace model_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

class SchemaActionsTest : public PhysicalModelFixture {
 protected:
  static std::vector<std::string> Created(CFVUpdateScript& script) {
    std::vector<std::string> names;
    CFVUpdatePosition position = script.GetHeadPosition();
    while (CFVUpdate* update = script.GetNext(position)) {
      EXPECT_NE(dynamic_cast<CFVDBMSDoCreate*>(update), nullptr);
      CFVObject* object = update->GetObject();
      names.push_back(object != nullptr && *object->GetName() != '\0' ? object->GetName()
                                                                      : object != nullptr ? object->GetClassName() : "-");
    }
    return names;
  }
};

// A new table with its entity, two columns of one new domain under a parent domain, the columns'
// attributes, an index with its key group and a member, and a relationship of the entity: every
// object is created once, the parent domain in the physical script.
TEST_F(SchemaActionsTest, ANewTableCreatesEachObjectOnce) {
  CFVEntity* entity = Entity("E", 1);
  CFVAttribute* a = Attribute(entity, "A", true, 11);
  CFVAttribute* b = Attribute(entity, "B", false, 12);
  CFVTable* table = Table("T");
  Twin(table, entity);
  CFVDomain* parent = Domain("P", diagram);
  CFVDomain* domain = Domain("DOM", diagram, parent);
  CFVColumn* ca = Column("CA", table, domain);
  CFVColumn* cb = Column("CB", table, domain);
  Twin(ca, a);
  Twin(cb, b);
  CFVIndex* index = factory.CreateIndex("X", table, 0);
  CFVAttGroup* key = factory.CreateAttGroup("PK", 0, entity, 0);
  Twin(index, key);
  factory.CreateIndexMember(index, ca, 0);
  CFVRelationship* relationship = factory.CreateRelationship(entity, 0, CFVRepository::m_nRelationshipClass);
  ASSERT_NE(relationship, nullptr);
  relationship->SetName("R");

  CFVUpdateScript script(diagram), physical(diagram);
  table->GenerateScriptActions(&script, &physical);
  EXPECT_THAT(Created(script),
              UnorderedElementsAre("E", "T", "A", "CA", "DOM", "B", "CB", "PK", "X", "Index Member", "R"));
  EXPECT_THAT(Created(physical), ElementsAre("P"));
  EXPECT_TRUE(entity->IsInScript());

  // A second generation adds nothing: every object is handled.
  CFVUpdateScript again(diagram), againPhysical(diagram);
  table->GenerateScriptActions(&again, &againPhysical);
  ca->GenerateScriptActions(&again, &againPhysical);
  EXPECT_THAT(Created(again), IsEmpty());
  EXPECT_THAT(Created(againPhysical), IsEmpty());
}

// The class of each object decides the script its create goes to; a domain brings the objects
// of its physical properties, a foreign-key index no key group, a table without a twin only its
// own contents.
TEST_F(SchemaActionsTest, EachClassCreatesIntoItsScript) {
  // Two object-valued physical properties the seed lacks.
  const RTM_HANDLE list = repository->GetPhysicalPropertyTable();
  for (auto [id, name] : {std::pair<int64_t, const char*>{40, "Valid Values"}, {41, "Parent Synonym"}}) {
    const RTM_ROW row = RtmAddRow(list);
    RtmSetValue(list, row, RtmGetColumnIndex(list, "Physical_Property_Id"), RTM_VAL(id));
    RtmSetValue(list, row, RtmGetColumnIndex(list, "Physical_Property_Name"), RTM_VAL(name));
    RtmSetValue(list, row, RtmGetColumnIndex(list, "System_Id"), RTM_VAL(int64_t{0}));
    RtmSetValue(list, row, RtmGetColumnIndex(list, "Is_Object"), RTM_VAL(int64_t{1}));
  }
  ASSERT_EQ(repository->AdoptSystemTable("Physical Property List", list), NRVRC_OK);  // reads the names again
  ASSERT_EQ(repository->GetPhysicalPropId("Valid Values", 0), 40);
  CFVEditStyle* style = factory.CreateEditStyle("STYLE", 0, diagram, 0);
  CFVValidValue* value = factory.CreateValidValue("VV", 0, diagram, 0);
  ASSERT_EQ(style->SetPhysicalProp(40, value, -1), NRVRC_OK);
  CFVEntity* parent = Entity("P");
  CFVSynonym* synonym = factory.CreateSynonym("SYN", parent, 0);
  CFVRelationship* relationship = factory.CreateRelationship(parent, 0, CFVRepository::m_nRelationshipClass);
  relationship->SetName("R");
  ASSERT_EQ(relationship->SetPhysicalProp(41, synonym, -1), NRVRC_OK);
  CFVDefault* fallback = factory.CreateDefault("DEF", 0, diagram, 0);
  CFVValidationRule* rule = factory.CreateValidationRule("RULE", 0, diagram, 0);
  CFVDisplayFormat* format = factory.CreateDisplayFormat("FMT", 0, diagram, 0);
  CFVDomain* domain = Domain("DOM", diagram);
  ASSERT_EQ(domain->SetPhysicalProp(8, fallback, -1), NRVRC_OK);  // "Domain Default"
  ASSERT_EQ(domain->SetPhysicalProp(9, rule, -1), NRVRC_OK);      // "Domain Server Validation"
  CFVTable* alone = Table("ALONE");
  CFVColumn* column = Column("COL", alone, nullptr);
  CFVIndex* foreign = factory.CreateIndex("FK", alone, 0);
  foreign->SetType(repository->GetIndexTypeId("Foreign Key"));
  CFVEntity* entity = Entity("E");
  Twin(foreign, factory.CreateAttGroup("KG", 0, entity, 0));
  struct Case {
    CFVObject* object;
    std::vector<std::string> script, physical;
  } cases[] = {
      {format, {}, {"FMT"}},
      {domain, {"DOM"}, {"RULE", "DEF"}},
      {fallback, {}, {}},  // handled with the domain
      {alone, {"ALONE", "COL", "FK"}, {}},
      {entity, {"E"}, {}},
      {style, {"STYLE"}, {"VV"}},
      {relationship, {"R", "SYN"}, {}},
  };
  for (const Case& c : cases) {
    CFVUpdateScript script(diagram), physical(diagram);
    c.object->GenerateScriptActions(&script, &physical);
    EXPECT_THAT(Created(script), ::testing::UnorderedElementsAreArray(c.script)) << c.object->GetName();
    EXPECT_THAT(Created(physical), ::testing::UnorderedElementsAreArray(c.physical)) << c.object->GetName();
  }
  (void)column;
}

}  // namespace
