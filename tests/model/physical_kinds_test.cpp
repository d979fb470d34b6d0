// The kinds of physical objects: identities through their owners, re-pointing an owner when an
// object takes another's values, the read-only built-in templates (and their making at the
// system-table load), the accessors of the physical-property store, the count of a procedure
// template's users, a table's default triggers, and the allocation of each kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "physical_fixture.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "system_tables_fixture.h"
#include "test_env.h"
#include "zovev/diagram.h"
#include "zovev/physical_obj.h"
#include "zovev/update_script.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// Builds diagram and repository objects through a class factory and checks how they compare, take
// over each other's links, store physical properties and release their memory. The tests on the
// first fixture work in memory: helpers make triggers, valid values, rules and tables, by default
// in the fixture's diagram, and a second diagram plays the edited side. A derived fixture adds an
// in-memory row set that a table turns into triggers. The last fixture stands alone and loads
// system tables from a scripted server. Expected messages are read from the static event log, so a
// test that expects exact texts clears it between its steps.
constexpr uint16_t kTableTriggerProp = 6;
constexpr uint16_t kServerValueProp = 20;
constexpr uint16_t kSpBindProp = 21;
constexpr uint16_t kServerExpressionProp = 22;
constexpr uint16_t kClientTypeProp = 26;
constexpr uint16_t kServerFormatProp = 27;
constexpr uint16_t kStoredProcedureProp = 29;

// Adds short makers for the kinds that have an owner. They go through the fixture's factory, and
// an owner link is set only when the caller passes one, so a test can also have objects without an
// owner.
class PhysicalKindsTest : public model_test::PhysicalFixture {
 protected:
  // Makes a trigger in the diagram unless another context is given. System 0 and id 0 are the
  // defaults, so a test that passes neither compares by name, system and table. The table is
  // linked afterwards with SetTable, and a null table leaves the trigger without one.
  CFVTableTrigger* Trigger(const char* name, CFVTable* table = nullptr, uint16_t system = 0, uint32_t id = 0,
                           CFVObject* in = nullptr) {
    CFVTableTrigger* trigger =
        factory.CreateTableTrigger(name, system, CFVRepository::m_nTableTriggerType, in != nullptr ? in : diagram, id);
    if (trigger != nullptr && table != nullptr) trigger->SetTable(table);
    return trigger;
  }
  // Works like Trigger, with the validation rule as the owner. The rule may live in another
  // diagram than the value's default context, so a test that works across two diagrams has to pass
  // the context itself.
  CFVValidValue* Value(const char* name, CFVValidationRule* rule = nullptr, uint32_t id = 0, CFVObject* in = nullptr) {
    CFVValidValue* value = factory.CreateValidValue(name, 0, in != nullptr ? in : diagram, id);
    if (value != nullptr && rule != nullptr) value->SetValidationRule(rule);
    return value;
  }
  CFVValidationRule* Rule(const char* name, uint32_t id = 0, CFVObject* in = nullptr) {
    return factory.CreateValidationRule(name, 0, in != nullptr ? in : diagram, id);
  }
  // Places a table directly in the given diagram, for the tests that need a counterpart outside
  // the fixture's own diagram.
  CFVTable* TableIn(const char* name, uint32_t id, CFVObject* in) {
    return factory.CreateTable(name, in, id, CFVRepository::m_nTableClass);
  }
  // Copies the message texts in log order and skips null entries. The log is static, so texts from
  // an earlier step show up here until ClearEventLog is called.
  static std::vector<std::string> LoggedTexts() {
    std::vector<std::string> texts;
    for (CMessage* m : CMessage::m_EventLog)
      if (m != nullptr) texts.push_back(m->GetMessageText());
    return texts;
  }
};

TEST_F(PhysicalKindsTest, IdentitiesOfTheKindsWithOwners) {
  CFVTable* t1 = Table(nullptr, "T1", 31);
  CFVTable* t2 = Table(nullptr, "T2", 32);
  // A second object with the name and id of t1. The case with tables identical by id needs it,
  // because two triggers that share one table object could match by pointer alone.
  CFVTable* t1Again = Table(nullptr, "T1", 31);
  CFVValidationRule* r1 = Rule("R1", 41);
  CFVValidationRule* r2 = Rule("R2", 42);
  // The label goes into the failure trace, a and b are compared in that direction only, and
  // verdict is the exact result, so undecided and different are told apart.
  struct Case {
    const char* what;
    CFVObject* a;
    CFVObject* b;
    NRVCOMP verdict;
  };
  // The owner counts as well as the object's own values. Two triggers with id 5 but different
  // names are different, while two valid values with id 7 under one rule are identical although
  // one is renamed. Two valid values under rules 41 and 42 stay undecided, yet a rule on one side
  // alone makes them different.
  const Case cases[] = {
      {"triggers without tables", Trigger("TRG"), Trigger("TRG"), NRVCOMP_IDENTICAL},
      {"one trigger with a table", Trigger("TRG", t1), Trigger("TRG"), NRVCOMP_DIFFERENT},
      {"same id, names differ", Trigger("TRG", nullptr, 0, 5), Trigger("OTHER", nullptr, 0, 5), NRVCOMP_DIFFERENT},
      {"same name, systems differ", Trigger("TRG"), Trigger("TRG", nullptr, 2), NRVCOMP_DIFFERENT},
      {"tables identical by id", Trigger("TRG", t1), Trigger("TRG", t1Again), NRVCOMP_IDENTICAL},
      {"tables differ", Trigger("TRG", t1), Trigger("TRG", t2), NRVCOMP_DIFFERENT},
      {"valid value against another type: the base's undecided", Value("V"),
       factory.CreatePhysicalObj("V", 0, CFVRepository::m_nTableSpaceType, diagram, 0), NRVCOMP_UNDECIDED},
      {"valid values of one rule", Value("V", r1), Value("V", r1), NRVCOMP_IDENTICAL},
      {"valid values without rules", Value("V"), Value("V"), NRVCOMP_IDENTICAL},
      {"valid values of different rules: the base's undecided", Value("V", r1), Value("V", r2), NRVCOMP_UNDECIDED},
      {"only one valid value has a rule", Value("V", r1), Value("V"), NRVCOMP_DIFFERENT},
      {"valid values, names differ", Value("V", r1), Value("W", r1), NRVCOMP_DIFFERENT},
      {"stored valid values of one rule", Value("V", r1, 7), Value("RENAMED", r1, 7), NRVCOMP_IDENTICAL},
      {"built-in templates alike",
       factory.CreateBuiltinTriggerTemplate("B", 1, CFVRepository::m_nTriggerTemplateType, repository, 0),
       factory.CreateBuiltinTriggerTemplate("B", 1, CFVRepository::m_nTriggerTemplateType, repository, 0),
       NRVCOMP_IDENTICAL},
      {"built-in templates of other types",
       factory.CreateBuiltinTriggerTemplate("B", 1, CFVRepository::m_nTriggerTemplateType, repository, 0),
       factory.CreateBuiltinTriggerTemplate("B", 1, CFVRepository::m_nTableTriggerType, repository, 0),
       NRVCOMP_DIFFERENT},
      {"built-in templates, names differ in case",
       factory.CreateBuiltinTriggerTemplate("B", 1, CFVRepository::m_nTriggerTemplateType, repository, 0),
       factory.CreateBuiltinTriggerTemplate("b", 1, CFVRepository::m_nTriggerTemplateType, repository, 0),
       NRVCOMP_DIFFERENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both pointers are checked first, since a maker that failed returns null and CompareIdentity
    // is called through a.
    ASSERT_NE(c.a, nullptr);
    ASSERT_NE(c.b, nullptr);
    EXPECT_EQ(c.a->CompareIdentity(c.b), c.verdict);
  }
}

TEST_F(PhysicalKindsTest, TakingAnotherTriggersValuesRePointsItsTable) {
  // Stands for the edited copy. Its tables are not the ones the trigger may end up with;
  // TransformTo has to find their counterparts in the trigger's own diagram.
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  CFVTable* mine = Table(nullptr, "T", 0);
  CFVTable* byId = Table(nullptr, "T55", 55);
  CFVTable* old = Table(nullptr, "OLD", 0);
  // Has id 0, so the link set with SetImage is what leads to mine in the case labelled by image.
  CFVTable* imaged = TableIn("T", 0, edited);
  imaged->SetImage(mine);
  // Has no image but shares id 55 with byId, so the id is what leads to the counterpart.
  CFVTable* stored = TableIn("T55", 55, edited);
  // Has neither an image nor a counterpart with id 99 in the fixture's diagram, so the search must
  // fail and leave the trigger on its old table.
  CFVTable* nowhere = TableIn("LOST", 99, edited);
  struct Case {
    const char* what;
    CFVTable* target;
    CFVTable* expected;
    bool message;
  };
  const Case cases[] = {
      {"by image", imaged, mine, false},
      {"by id", stored, byId, false},
      {"not found: the old table stays", nowhere, old, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case states its own messages, so texts left by the case before would break the
    // comparison.
    CMessage::ClearEventLog();
    // Each case starts from a new trigger on the old table, so a change made by an earlier case
    // cannot pass for the result of this one.
    CFVTableTrigger* trigger = Trigger("TRG", old);
    CFVTableTrigger* target = Trigger("TRG", c.target, 0, 0, edited);
    // With a null script the values are taken at once. The result is 0 in the case without a
    // counterpart too, so the failure shows only in the logged message and in the table that
    // stays.
    EXPECT_EQ(trigger->TransformTo(target, nullptr, nullptr), 0);
    EXPECT_EQ(trigger->GetTable(), c.expected);
    if (c.message)
      EXPECT_THAT(LoggedTexts(), ElementsAre("Internal error transforming Table Trigger TRG Table LOST not found"));
    else
      EXPECT_THAT(LoggedTexts(), IsEmpty());
    // With a script nothing moves: the changes go into the script.
    trigger->SetTable(old);
    // A script is passed this time, and the trigger is back on the old table, so a table that
    // moved would show in the check below.
    CFVUpdateScript updates(nullptr);
    EXPECT_EQ(trigger->TransformTo(target, nullptr, &updates), NRVRC_OK);
    EXPECT_EQ(trigger->GetTable(), old);
  }

  // A valid value follows its rule the same way; a gone rule reads as none.
  CFVValidationRule* rule = Rule("R");
  CFVValidationRule* theirs = Rule("R", 0, edited);
  // The image link ties the edited rule to the one in the fixture's diagram, as it does for the
  // tables above.
  theirs->SetImage(rule);
  CFVValidValue* value = Value("V");
  EXPECT_EQ(value->TransformTo(Value("V", theirs, 0, edited), nullptr, nullptr), 0);
  // The value ends up with the rule of its own diagram, not with the edited one it was compared
  // to.
  EXPECT_EQ(value->GetValidationRule(), rule);
  // The value still links to this rule when it is dropped. Reading the link afterwards must give
  // null and not a pointer to the dropped object.
  rule->Drop();
  EXPECT_EQ(value->GetValidationRule(), nullptr);
  CFVTableTrigger* orphan = Trigger("T2", old);
  old->Drop();
  EXPECT_EQ(orphan->GetTable(), nullptr) << "a link to a gone table reads as none";
}

// A refused write returns 0, the same as a successful one, so a caller cannot tell them apart by
// the result. The event log is what shows that the write was rejected.
TEST_F(PhysicalKindsTest, BuiltinTemplatesRefuseEveryWriteAndReportSuccess) {
  CFVBuiltinTriggerTemplate* builtin =
      factory.CreateBuiltinTriggerTemplate("BT", 1, CFVRepository::m_nTriggerTemplateType, repository, 8);
  ASSERT_EQ(builtin->GetContext(), repository);
  // The common tail of the expected messages. For ServerCreate the full text is "Server Create
  // rejected on ", then the class name, then " BT " with its trailing space.
  const std::string on = std::string(" rejected on ") + builtin->GetClassName() + " BT ";
  struct Case {
    const char* operation;
    // A plain function pointer is enough because the lambdas below capture nothing, and it lets
    // five calls with different arguments share one loop.
    NRVRC (*write)(CFVBuiltinTriggerTemplate*);
  };
  const Case cases[] = {
      {"Server Create", [](CFVBuiltinTriggerTemplate* b) { return b->ServerCreate(); }},
      {"Server Set Property", [](CFVBuiltinTriggerTemplate* b) { return b->ServerSetProperty("Template Code"); }},
      {"Server Delete", [](CFVBuiltinTriggerTemplate* b) { return b->ServerDelete(); }},
      {"Server Set Physical Property", [](CFVBuiltinTriggerTemplate* b) { return b->ServerSetPhysicalProp(6, 0); }},
      {"Server Clear Physical Property", [](CFVBuiltinTriggerTemplate* b) { return b->ServerClearPhysicalProp(6); }},
  };
  for (const Case& c : cases) {
    CMessage::ClearEventLog();
    EXPECT_EQ(c.write(builtin), 0) << c.operation;
    // ElementsAre with one text also proves that a single message is logged for each write.
    EXPECT_THAT(LoggedTexts(), ElementsAre(std::string(c.operation) + on));
  }
  // It never takes another's values, with a script or without.
  CFVBuiltinTriggerTemplate* other =
      factory.CreateBuiltinTriggerTemplate("OTHER", 2, CFVRepository::m_nTableTriggerType, repository, 9);
  for (CFVUpdateScript* script : {static_cast<CFVUpdateScript*>(nullptr), reinterpret_cast<CFVUpdateScript*>(&factory)}) {
    EXPECT_EQ(builtin->TransformTo(other, nullptr, script), 0);
    // The other template differs in name, system and type (OTHER, 2 and the table trigger type),
    // so any one of these values being taken over would fail one of the three checks.
    EXPECT_STREQ(builtin->GetName(), "BT");
    EXPECT_EQ(builtin->GetSysId(), 1);
    EXPECT_EQ(builtin->GetType(), CFVRepository::m_nTriggerTemplateType);
  }
}

// The accessors have no storage of their own here: values go in by property number and come out
// through the named getters. A text that was not set reads as null and a number or flag as 0.
TEST_F(PhysicalKindsTest, AccessorsReadTheGenericPhysicalProperties) {
  CFVDefault* def = factory.CreateDefault("DEF", 0, diagram, 0);
  EXPECT_EQ(def->GetServerValue(), nullptr);
  EXPECT_EQ(def->DefaultIsSpBind(), 0);
  // The last argument of -1 adds the value instead of replacing one at a given index. On a
  // property without values the result is a single value.
  ASSERT_EQ(def->SetPhysicalProp(kServerValueProp, "getdate()", -1), 0);
  ASSERT_EQ(def->SetPhysicalProp(kSpBindProp, 1, -1), 0);
  EXPECT_STREQ(def->GetServerValue(), "getdate()");
  EXPECT_EQ(def->DefaultIsSpBind(), 1);

  CFVValidationRule* rule = Rule("R");
  // Read before anything is set, so these three lines fix the answers for an empty property store.
  EXPECT_EQ(rule->GetServerRule(), nullptr);
  EXPECT_EQ(rule->GetClientType(), 0);
  EXPECT_EQ(rule->RuleIsSpBind(), 0);
  // A text and a number are stored first, so both sorts of value are present when the third
  // property is set.
  ASSERT_EQ(rule->SetPhysicalProp(kServerExpressionProp, "x > 0", -1), 0);
  ASSERT_EQ(rule->SetPhysicalProp(kClientTypeProp, 4, -1), 0);
  // A third property moves the values out of the in-object cache; they read back unchanged.
  ASSERT_EQ(rule->SetPhysicalProp(kSpBindProp, 0, -1), 0);
  EXPECT_STREQ(rule->GetServerRule(), "x > 0");
  // No warning property was set, so this getter must answer null even though other properties of
  // the rule now have values.
  EXPECT_EQ(rule->GetServerWarning(), nullptr);
  EXPECT_EQ(rule->GetClientType(), 4);
  // Here the flag was stored as 0, and it reads the same as the flag that was not set at all.
  EXPECT_EQ(rule->RuleIsSpBind(), 0);

  CFVDisplayFormat* format = factory.CreateDisplayFormat("F", 0, diagram, 0);
  ASSERT_EQ(format->SetPhysicalProp(kServerFormatProp, "999.99", -1), 0);
  EXPECT_STREQ(format->GetServerValue(), "999.99");
  // The format has a server value only; the client getter must not fall back to it.
  EXPECT_EQ(format->GetClientValue(), nullptr);

  CFVStoredProcTemplate* proc =
      factory.CreateStoredProcTemplate("SP", 0, CFVRepository::m_nStoredProcTemplateType, diagram, 0);
  EXPECT_EQ(proc->SPIsSchemaLevel(), 0);
  int32_t yes = 1;
  // This flag is set by its property name rather than by a number. The length of 4 is the size of
  // the int32_t that is passed by address.
  ASSERT_EQ(proc->SetProperty("Is Schema", NRV_DT_INTEGER, 4, &yes), 0);
  EXPECT_EQ(proc->SPIsSchemaLevel(), 1);
  // Reading unset properties above must not log anything either.
  EXPECT_THAT(LoggedTexts(), IsEmpty());
}

TEST_F(PhysicalKindsTest, ObjectMemoryComesBackWhenEachKindGoes) {
  // The counter is static and already includes the fixture's own objects, so the test compares
  // against this starting value and not against 0.
  const uint32_t before = CFVObject::m_nObjectMemory;
  // One object of each kind under test. The built-in template goes into the repository while the
  // others go into the diagram, so both sorts of context have to release their objects correctly.
  std::vector<CFVObject*> made = {
      factory.CreatePhysicalObj("P", 0, CFVRepository::m_nTableSpaceType, diagram, 0),
      factory.CreateDefault("D", 0, diagram, 0),
      factory.CreateValidationRule("R", 0, diagram, 0),
      factory.CreateValidValue("V", 0, diagram, 0),
      factory.CreateEditStyle("E", 0, diagram, 0),
      factory.CreateDisplayFormat("F", 0, diagram, 0),
      factory.CreatePrePostTemplate("PP", 0, CFVRepository::m_nPrePostTemplateType, diagram, 0),
      factory.CreateStoredProcTemplate("SP", 0, CFVRepository::m_nStoredProcTemplateType, diagram, 0),
      factory.CreateUserTriggerTemplate("U", 0, CFVRepository::m_nTriggerTemplateType, diagram, 0),
      factory.CreateBuiltinTriggerTemplate("B", 0, CFVRepository::m_nTriggerTemplateType, repository, 0),
      factory.CreateTableTrigger("T", 0, CFVRepository::m_nTableTriggerType, diagram, 0),
  };
  EXPECT_GT(CFVObject::m_nObjectMemory, before);
  // The kinds with an in-object cache clear it before it goes.
  for (CFVObject* object : made) ASSERT_EQ(object->SetPhysicalProp(kServerValueProp, "text", -1), 0);
  // The objects are dropped one by one while their contexts still exist. The vector holds plain
  // pointers that are not used again after this loop.
  for (CFVObject* object : made) object->Drop();
  EXPECT_EQ(CFVObject::m_nObjectMemory, before);
}

// The count is over uses, not over tables. The property values go from t1 [SP2, SP] to t2 [SP] and
// then t1 [SP2, SP, SP2], which gives SP two uses in two tables and SP2 two uses in one table.
TEST_F(PhysicalKindsTest, AProcedureTemplateIsCountedOverTheDiagramsTables) {
  CFVStoredProcTemplate* proc =
      factory.CreateStoredProcTemplate("SP", 0, CFVRepository::m_nStoredProcTemplateType, diagram, 0);
  CFVStoredProcTemplate* otherProc =
      factory.CreateStoredProcTemplate("SP2", 0, CFVRepository::m_nStoredProcTemplateType, diagram, 0);
  // Without a diagram there are no tables to count over, and the answer is 0.
  EXPECT_EQ(proc->IsReferencedByMoreThanOne(nullptr), 0);
  CFVTable* t1 = Table(nullptr, "T1");
  CFVTable* t2 = Table(nullptr, "T2");
  // Puts another procedure in front of the one that is counted, so the count has to look past the
  // first value of the property.
  ASSERT_EQ(t1->SetPhysicalProp(kStoredProcedureProp, otherProc, -1), 0);
  ASSERT_EQ(t1->SetPhysicalProp(kStoredProcedureProp, proc, -1), 0);
  EXPECT_EQ(proc->IsReferencedByMoreThanOne(diagram), 0) << "once in all";
  ASSERT_EQ(t2->SetPhysicalProp(kStoredProcedureProp, proc, -1), 0);
  EXPECT_EQ(proc->IsReferencedByMoreThanOne(diagram), 1) << "once in each of two tables";
  ASSERT_EQ(t1->SetPhysicalProp(kStoredProcedureProp, otherProc, -1), 0);
  EXPECT_EQ(otherProc->IsReferencedByMoreThanOne(diagram), 1) << "twice in one table";
}

// Adds a row set in the layout that SetDefaultTriggers reads and a table to receive the triggers.
// Tests fill the set through Row and read the result back through TableTriggers, Text and Number.
class DefaultTriggersTest : public PhysicalKindsTest {
 protected:
  // The base set-up comes first because the entity and its table are made in the diagram it
  // provides.
  void SetUp() override {
    PhysicalKindsTest::SetUp();
    // The row set is created here and belongs to the fixture, which has to delete it in TearDown.
    rows = CFVDiagram::GetRtmTriggers();
    ASSERT_NE(rows, 0);
    table = Table(Entity("E"), "T");
  }
  void TearDown() override {
    RtmDeleteTable(rows);
    PhysicalKindsTest::TearDown();
  }
  // A trigger row: name, system name, host handle, id, code, type, old, new (null texts for null).
  void Row(const char* name, const char* system, int64_t handle, int64_t id, const char* code, int64_t type,
           const char* old, const char* fresh, int64_t disabled, int64_t fire, int64_t scope) {
    const RTM_ROW row = RtmAddRow(rows);
    // The values must stand in the column order of the row set, because the loop below uses one
    // index for both.
    const RTM_VAL values[] = {RTM_VAL(name), RTM_VAL(system), RTM_VAL(handle), RTM_VAL(id),
                              RTM_VAL(code), RTM_VAL(type),   RTM_VAL(old),    RTM_VAL(fresh),
                              RTM_VAL(disabled), RTM_VAL(fire), RTM_VAL(scope)};
    for (int c = 0; c < 11; ++c) {
      // pszValue is looked at only for a text column. A null text is left unset, so the cell keeps
      // what RtmAddRow gave it.
      const bool nullText = RtmGetColumnType(rows, c) == RTM_STRING && values[c].pszValue == nullptr;
      if (!nullText) RtmSetValue(rows, row, c, values[c]);
    }
  }
  std::vector<CFVObject*> TableTriggers() {
    std::vector<CFVObject*> out;
    // A negative index means the table has no such property, which is reported as an empty list.
    const int i = table->FindPhysicalProp(kTableTriggerProp);
    if (i < 0) return out;
    for (int j = 0; j < table->GetPhysicalPropValueCount(i); ++j)
      out.push_back(static_cast<CFVObject*>(table->GetPhysicalPropValue(i, j).pValue));
    return out;
  }
  static std::string Text(CFVObject* object, const char* property) {
    // The buffer starts zeroed, so a property that delivers nothing reads as an empty text. Texts
    // of 64 characters or more do not fit.
    char buffer[64] = {};
    object->GetProperty(property, NRV_DT_STRING, sizeof buffer, buffer);
    return buffer;
  }
  static int32_t Number(CFVObject* object, const char* property) {
    // Starts at -1, a value that no test expects, so a property that was not delivered cannot pass
    // for a stored 0.
    int32_t value = -1;
    object->GetProperty(property, NRV_DT_INTEGER, 4, &value);
    return value;
  }

  RTM_HANDLE rows = 0;
  CFVTable* table = nullptr;
};

TEST_F(DefaultTriggersTest, EachRowBecomesATriggerAppendedToTheTable) {
  // A trigger is on the table beforehand, so the test can tell appending from replacing: it must
  // still be first afterwards.
  CFVTableTrigger* existing = Trigger("EXISTING", table);
  ASSERT_EQ(table->SetPhysicalProp(kTableTriggerProp, existing, -1), 0);
  // A fully filled row. Each number differs from its neighbours where it can, so a value read from
  // the wrong column shows up in the checks below.
  Row("TI", "PostgreSQL", 0x51, 601, "insert code", 1, "OLD", "NEW", 0, 2, 3);
  // The sparse counterpart: its system, code, old and new texts are null and its id is 0.
  Row("TU", nullptr, 0x52, 0, nullptr, 2, nullptr, nullptr, 1, 0, 0);
  ASSERT_EQ(table->SetDefaultTriggers(static_cast<short>(rows)), 0);
  const std::vector<CFVObject*> triggers = TableTriggers();
  // One existing trigger plus two rows. The count is asserted because the next lines index into
  // the vector.
  ASSERT_EQ(triggers.size(), 3u);
  EXPECT_EQ(triggers[0], existing);
  // The property gives back plain object pointers, so the cast also checks that the rows became
  // table triggers and not some other kind of physical object.
  auto* ti = dynamic_cast<CFVTableTrigger*>(triggers[1]);
  auto* tu = dynamic_cast<CFVTableTrigger*>(triggers[2]);
  ASSERT_NE(ti, nullptr);
  ASSERT_NE(tu, nullptr);
  EXPECT_STREQ(ti->GetName(), "TI");
  EXPECT_EQ(ti->GetId(), 601u);
  EXPECT_EQ(ti->GetSysId(), 2) << "the system named";
  EXPECT_EQ(tu->GetSysId(), 0) << "no system text: the generic system";
  EXPECT_EQ(ti->GetType(), CFVRepository::m_nTableTriggerType);
  EXPECT_EQ(ti->GetContext(), diagram);
  EXPECT_EQ(ti->GetClientHandle(), 0x51u);
  EXPECT_EQ(Text(ti, "Trigger Code"), "insert code");
  EXPECT_EQ(Text(ti, "Trigger Old"), "OLD");
  EXPECT_EQ(Text(ti, "Trigger New"), "NEW");
  EXPECT_EQ(Number(ti, "Trigger Type"), 1);
  EXPECT_EQ(Number(ti, "Trigger Disabled"), 0);
  EXPECT_EQ(Number(ti, "Trigger Fire"), 2);
  EXPECT_EQ(Number(ti, "Trigger Scope"), 3);
  // The seven properties, in the order they were set.
  std::vector<int> ids;
  for (int i = 0; i < ti->GetTextPropIdArraySize(); ++i) ids.push_back(ti->GetTextPropIdArray(i));
  EXPECT_THAT(ids, ElementsAre(50, 51, 52, 53, 54, 55, 56));
  EXPECT_EQ(Text(tu, "Trigger Code"), "") << "a null code is an empty text";
  EXPECT_EQ(Number(tu, "Trigger Type"), 2);
  EXPECT_EQ(Number(tu, "Trigger Disabled"), 1);
  EXPECT_THAT(LoggedTexts(), IsEmpty());

  // The host finds a trigger by its handle as a value of the table: it learns its table.
  diagram->GetHandleMap()->MapClientHandleToObject(reinterpret_cast<void*>(uintptr_t{0x52}), tu);
  // The search is given the host's handle, which the map just filled turns into the trigger
  // object. The link from the trigger to its table is checked after this call because the call is
  // what sets it.
  EXPECT_EQ(table->FindPhysicalPropObjVal(reinterpret_cast<void*>(uintptr_t{0x52}), CFVRepository::m_nPhysicalObjClass),
            tu);
  EXPECT_EQ(tu->GetTable(), table);
}

// Goes through two failures in turn, first an undefined property and then a missing column. Both
// must return 2, log one message and leave the table without triggers.
TEST_F(DefaultTriggersTest, FailuresMakeNoTrigger) {
  // An empty row set answers 0 even when "Table Trigger" is not defined.
  const RTM_HANDLE properties = repository->GetPhysicalPropertyTable();
  const int nameColumn = RtmGetColumnIndex(properties, "Physical_Property_Name");
  // The property is found by name in the repository's table, so changing that name is enough to
  // make it undefined. The row is remembered so the name can be put back.
  const RTM_ROW triggerRow = RtmFindRow(properties, nameColumn, RTM_VAL("Table Trigger"));
  ASSERT_NE(triggerRow, 0u);
  RtmSetValue(properties, triggerRow, nameColumn, RTM_VAL("Renamed Away"));
  EXPECT_EQ(table->SetDefaultTriggers(static_cast<short>(rows)), 0);
  EXPECT_THAT(LoggedTexts(), IsEmpty());

  // With one row present the property is really needed, and the same call that just returned 0
  // must now fail.
  Row("TI", nullptr, 1, 0, "code", 1, "", "", 0, 0, 0);
  EXPECT_EQ(table->SetDefaultTriggers(static_cast<short>(rows)), 2);
  EXPECT_THAT(LoggedTexts(),
              ElementsAre("Internal error. Physical property 'Table Trigger' not defined for system [generic]"));
  EXPECT_THAT(LoggedNumbers(), ElementsAre(2));
  // The name has to be restored before the second half, or that call would fail on the undefined
  // property and not reach the missing column.
  RtmSetValue(properties, triggerRow, nameColumn, RTM_VAL("Table Trigger"));

  // A row set of another layout: none of its rows becomes a trigger.
  CMessage::ClearEventLog();
  // Gets the columns of the real row set except Scope, so ten of the eleven, in the same order and
  // with the same types.
  const RTM_HANDLE partial = RtmCreateTable("Triggers", 1, 10);
  for (int c = 0; c < 11; ++c)
    if (std::strcmp(RtmGetColumnName(rows, c), "Scope") != 0)
      RtmAddColumn(partial, RtmGetColumnType(rows, c), RtmGetColumnName(rows, c));
  // One row is needed because an empty set returns 0 before anything is looked up.
  RtmSetValue(partial, RtmAddRow(partial), 0, RTM_VAL("TX"));
  EXPECT_EQ(table->SetDefaultTriggers(static_cast<short>(partial)), 2);
  EXPECT_THAT(LoggedTexts(), ElementsAre(HasSubstr("'Scope'")));
  RtmDeleteTable(partial);
  // Covers both failing calls, since neither may have attached a trigger to the table.
  EXPECT_THAT(TableTriggers(), IsEmpty());
  // Walks the whole class chain because a trigger that was made but not attached would be missed
  // by the check on the table. Objects in other contexts are skipped.
  for (CFVObject* o = CFVPhysicalObj::GetFirstInClass(); o != nullptr; o = o->GetNextInClass())
    if (o->GetContext() == diagram) {
      EXPECT_STRNE(o->GetName(), "TI");
    }
}

// Checks that the type number passed to Allocate decides which class is built, and that type,
// system and id arrive in the new object.
TEST_F(PhysicalKindsTest, AllocationMakesTheKindOfTheType) {
  struct Case {
    uint16_t type;
    // Tests the class of the result. The kinds with a class of their own use dynamic_cast. The
    // database space must be a plain CFVPhysicalObj, which takes typeid, because a cast to the
    // base would accept any derived kind too.
    bool (*is)(CFVObject*);
  };
  const Case cases[] = {
      {CFVRepository::m_nTriggerTemplateType, [](CFVObject* o) { return dynamic_cast<CFVUserTriggerTemplate*>(o) != nullptr; }},
      {CFVRepository::m_nTableTriggerType, [](CFVObject* o) { return dynamic_cast<CFVTableTrigger*>(o) != nullptr; }},
      {CFVRepository::m_nPrePostTemplateType, [](CFVObject* o) { return dynamic_cast<CFVPrePostTemplate*>(o) != nullptr; }},
      {CFVRepository::m_nStoredProcTemplateType, [](CFVObject* o) { return dynamic_cast<CFVStoredProcTemplate*>(o) != nullptr; }},
      {CFVRepository::m_nValidationRuleType, [](CFVObject* o) { return dynamic_cast<CFVValidationRule*>(o) != nullptr; }},
      {CFVRepository::m_nValidValueType, [](CFVObject* o) { return dynamic_cast<CFVValidValue*>(o) != nullptr; }},
      {CFVRepository::m_nDefaultType, [](CFVObject* o) { return dynamic_cast<CFVDefault*>(o) != nullptr; }},
      {CFVRepository::m_nEditStyleType, [](CFVObject* o) { return dynamic_cast<CFVEditStyle*>(o) != nullptr; }},
      {CFVRepository::m_nDisplayFormatType, [](CFVObject* o) { return dynamic_cast<CFVDisplayFormat*>(o) != nullptr; }},
      {CFVRepository::m_nDbSpaceType, [](CFVObject* o) { return typeid(*o) == typeid(CFVPhysicalObj); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CFVObject* made = nullptr;
    // The id 70 and the system 0 are passed next to each other, and the different numbers let the
    // checks below notice a swap. The new object comes back through made.
    ASSERT_EQ(repository->Allocate(CFVRepository::m_nPhysicalObjClass, c.type, "X", diagram, 70, 0, made, nullptr), 0);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(c.is(made));
    EXPECT_EQ(made->GetType(), c.type);
    EXPECT_EQ(made->GetSysId(), 0);
    EXPECT_EQ(made->GetId(), 70u);
  }
}

// The built-in templates made at a system-table load from the server.
class BuiltinTemplateLoadTest : public ::testing::Test {
 protected:
  // The connection is made current and the class factory installed before the repository is
  // created, so both statics are in place for whatever the repository needs from them.
  void SetUp() override {
    CMessage::ClearEventLog();
    ASSERT_EQ(zovev_test::ConnectCurrent(connection), 0);
    CFVObject::m_pClassFactory = &factory;
    repository = new CFVRepository("REPO");
    CFVObject::m_pCurrentRepository = repository;
  }
  // The repository is dropped while the factory and the connection are still installed. The
  // statics are cleared afterwards because the factory and the connection are members that go away
  // with the fixture.
  void TearDown() override {
    repository->Drop();
    CFVObject::m_pCurrentRepository = nullptr;
    CFVObject::m_pClassFactory = nullptr;
    CFVObject::m_CurrentServer = nullptr;
    CFVObject::m_QueryServer = nullptr;
    CMessage::ClearEventLog();
  }

  zovev_test::ScopedNorvaDir dir;
  platform::RecordingUi ui;
  zovev_test::ScriptedServer server;
  // Built from the scripted server's type, so the server has to be declared before it. Members are
  // destroyed in reverse order, so the connection also goes before the server.
  CFVServerProc connection{server.Type()};
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
};

// The cells of a row are id, name, type and system. The first row, 901, "Insert Template", 1 and
// 2, must come back as GetId 901, GetType 1 and GetSysId 2.
TEST_F(BuiltinTemplateLoadTest, EachRowBecomesATemplateOfTheRepository) {
  const zovev_test::SeededList* list = zovev_test::FindSeededList("Generic Builtin Template List");
  ASSERT_NE(list, nullptr);
  // The SQL text and the columns come from the same seeded list, so the scripted answer keeps
  // fitting the statement the load sends.
  server.OnSql(zovev_test::SeededListSql("Generic Builtin Template List"))
      .Result(list->columns, {{"901", "Insert Template", "1", "2"}, {"902", "Delete Template", "1", "0"}});
  zovev_test::ScriptSystemTableLoad(server);
  ASSERT_EQ(repository->LoadSystemTables(0), 0);
  std::vector<CFVBuiltinTriggerTemplate*> templates;
  // The repository's chain holds physical objects of any kind, so the cast picks out the built-in
  // templates.
  for (CFVObject* o = repository->GetFirstPhysicalObj(); o != nullptr; o = o->GetNextInContext())
    if (auto* t = dynamic_cast<CFVBuiltinTriggerTemplate*>(o)) templates.push_back(t);
  ASSERT_EQ(templates.size(), 2u);
  // Newest first on the chain.
  EXPECT_STREQ(templates[1]->GetName(), "Insert Template");
  EXPECT_EQ(templates[1]->GetId(), 901u);
  EXPECT_EQ(templates[1]->GetType(), 1);
  EXPECT_EQ(templates[1]->GetSysId(), 2);
  EXPECT_STREQ(templates[0]->GetName(), "Delete Template");
  // The create order depends on the kind and not on the loaded row; 508 is the fixed value of
  // built-in templates.
  EXPECT_EQ(templates[0]->GetCreateOrder(), 508);
}

TEST_F(BuiltinTemplateLoadTest, ALoadMakesNoSecondTemplateOfAnId) {
  // A template of an earlier load is still on the repository's chain.
  factory.CreateBuiltinTriggerTemplate("Insert Template", 2, CFVRepository::m_nTriggerTemplateType, repository, 901);
  const zovev_test::SeededList* list = zovev_test::FindSeededList("Generic Builtin Template List");
  ASSERT_NE(list, nullptr);
  // The first row repeats id 901, which the repository already has, and the second one is new, so
  // the test shows that skipping one row does not stop the next.
  server.OnSql(zovev_test::SeededListSql("Generic Builtin Template List"))
      .Result(list->columns, {{"901", "Insert Template", "1", "2"}, {"902", "Delete Template", "1", "0"}});
  zovev_test::ScriptSystemTableLoad(server);
  ASSERT_EQ(repository->LoadSystemTables(0), 0);
  std::vector<uint32_t> ids;
  for (CFVObject* o = repository->GetFirstPhysicalObj(); o != nullptr; o = o->GetNextInContext())
    if (dynamic_cast<CFVBuiltinTriggerTemplate*>(o) != nullptr) ids.push_back(o->GetId());
  // The load puts 902 in front of the older 901. A second template for 901 would make the list
  // three entries long.
  EXPECT_EQ(ids, (std::vector<uint32_t>{902, 901}));
}

}  // namespace
