// The server writes of entities and of relationships of both forms against a scripted server: the
// exact procedures, parameters and their widths, the order of a create's steps and the stop at
// the first failure, the refusal of a relationship whose ends are not stored, and review mode,
// where no call is made and each line and its update go to the display list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "project_queries.h"
#include "write_capture.h"
#include "zovev/subject_area.h"
#include "zovev/table.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// Builds entities and relationships in a model, runs their server writes and compares what reached
// a scripted server with literal call text. A test first scripts answers with
// `OnCall(...).Outputs` or `.Fail`, then runs the write, then reads `Calls()` for procedure names
// and argument values and `Widths()` for the byte sizes of those arguments. The server log and the
// message log outlive a single write, so loops that compare them clear them between cases. In
// review mode the writes run inside `Review`, which hands back the display lines, while
// `recorder.made` keeps a second account of the same steps. The access id 9 set on the diagram is
// the 9 seen in the expected calls.
constexpr int32_t kAccess = 9;
// The feature number as sent: it is the third argument of `nrv_object_feature_update(9, 600, 2, 0,
// 0, 255, NULL, 0)`.
constexpr uint16_t kColor1 = 2;
constexpr uint16_t kFillFactor = 1;  // a numeric physical property of DBMS 2

// Adds two property setters and a fully filled relationship to the capture and model fixtures, so
// that a create has something to send at each of its steps.
class EntityWritesTest : public model_test::WriteCapture<model_test::ModelFixture> {
 protected:
  // The base set-up has to run first, because the lines after it already use the recorder, the
  // repository and the diagram.
  void SetUp() override {
    WriteCapture::SetUp();
    recorder.byScriptName = true;
    zovev_test::AddProjectQueries(*repository);
    diagram->SetAccessId(kAccess);
    // `kFillFactor` is a property number within DBMS 2, so the diagram must be on that DBMS before
    // a test calls `SetPhysicalProp` with it.
    diagram->SetDBMSId(2);
  }
  // Passes the length without the terminating zero, cut to 16 bits, so the text must stay under
  // 65536 bytes. The const_cast is there because the setter's value parameter is not const.
  static void SetText(CFVObject* o, const char* property, const char* text) {
    o->SetProperty(property, NRV_DT_STRING, static_cast<uint16_t>(std::strlen(text)), const_cast<char*>(text));
  }
  // The property id is looked up by name. The size is given as 0 for a text pointer, so the length
  // is not stated here. In the expected calls this property is number 2.
  static void SetDefinition(CFVObject* o, const char* text) {
    o->SetTextProp(o->GetPropertyId("Definition"), NRV_DT_TEXTPTR, 0, text);
  }
  // A dependency relationship of stored ends with every value set.
  CFVDependencyRelationship* FullDependency(CFVEntity* parent, CFVEntity* child) {
    // The phrase "owns" becomes the name argument of the create call, so a create sends no
    // separate update for the parent-to-child phrase.
    CFVDependencyRelationship* r = Dependency(parent, child, true, "owns");
    r->SetChildPhrase("is owned by");
    // Gives the rules the values 1, 2, 3, 4, 5 and 1 in enum order. Neighbouring rules thus
    // differ, and a swapped pair would show up in the expected calls. Review mode prints these
    // values as None, Restrict, Cascade, Set Null and Set Default.
    for (int i = 0; i < CFVRelationship::kRuleCount; ++i)
      r->SetRule(static_cast<CFVRelationship::Rule>(i), static_cast<uint16_t>(i % 5 + 1));
    SetText(r, "Child Cardinality", "P");
    // A 4-byte integer, passed by address with its size. It is sent 4 bytes wide, while the rules,
    // which use the same procedure, go out 2 bytes wide.
    int32_t nulls = 1;
    r->SetProperty("Nulls Allowed", NRV_DT_INTEGER, sizeof nulls, &nulls);
    return r;
  }
};

// ---- Entities ----

TEST_F(EntityWritesTest, AnEntityCreateSendsItsTwinAndFlagsAsTheyAre) {
  // The table's id 77 is what the "twin" case expects as the third argument. The pointer is
  // checked at once because that case hands it to `SetTwin`.
  CFVTable* table = factory.CreateTable("T", diagram, 77, CFVRepository::m_nTableClass);
  ASSERT_NE(table, nullptr);
  // A case is one change made to a fresh entity and the whole call that must follow from it.
  struct Case {
    const char* what;
    std::function<void(CFVEntity*)> set;
    const char* call;
  };
  // After the name come the twin's id, hidden, upstream, derived and the output. Hiding is the
  // inverse of the setter: `SetVisible(0)` sends 1. With both reached flags set the upstream
  // argument is 8, a raw flag value and not 1, whereas the derived flag is sent as a plain 1.
  const std::vector<Case> cases = {
      {"plain", [](CFVEntity*) {}, "call nrv_entity_create(9, E, 0, 0, 0, 0, out:0)"},
      {"twin", [&](CFVEntity* e) { e->SetTwin(table); }, "call nrv_entity_create(9, E, 77, 0, 0, 0, out:0)"},
      {"hidden", [](CFVEntity* e) { e->SetVisible(0); }, "call nrv_entity_create(9, E, 0, 1, 0, 0, out:0)"},
      {"upstream: the flag itself",
       [](CFVEntity* e) { e->SetFlag(CFVEntity::kReachedUp | CFVEntity::kReachedDown, 1); },
       "call nrv_entity_create(9, E, 0, 0, 8, 0, out:0)"},
      {"derived", [](CFVEntity* e) { e->SetFlag(CFVEntity::kDerived, 1); },
       "call nrv_entity_create(9, E, 0, 0, 0, 1, out:0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the calls of earlier cases would still be in the log, and the one-element match
    // below would fail.
    server->ClearLog();
    CFVEntity* entity = Entity("E");
    c.set(entity);
    // The scripted output stands for the id the server assigns. The text "600" comes back through
    // the call's output argument and ends up as the entity's id.
    server->OnCall("nrv_entity_create").Outputs({"600"});
    ASSERT_EQ(entity->ServerCreate(), 0) << Messages();
    EXPECT_EQ(entity->GetId(), 600u);
    // A successful create also sets the version to 1, next to the new id.
    EXPECT_EQ(entity->GetVersion(), 1u);
    EXPECT_THAT(Calls(), ElementsAre(c.call));
    // The sizes follow the argument order: 4 bytes for the access id, a string of length 1 for
    // "E", 4 for the twin's id, 2 for each of the three flags and a 4-byte output.
    EXPECT_THAT(Widths("nrv_entity_create"), ElementsAre("nrv_entity_create(4,s1,4,2,2,2,o4)"));
    // The table is shared by the cases, so the entity lets go of it before it is dropped.
    entity->SetTwin(nullptr);
    entity->Drop();
  }
}

// A create runs in four stages: the entity itself, its subject areas, its features, its texts. The
// later stages need the id 600 that the first one brings back.
TEST_F(EntityWritesTest, AnEntityCreateEnrolsFeaturesAndTextsInOrderAndStopsAtTheFirstFailure) {
  CFVEntity* entity = Entity("E");
  CFVSubjectArea* first = factory.CreateSubjectArea("FIRST", diagram, 70);
  // This area gets no member. That no enrolment with its id 71 appears in the calls shows that
  // areas without the entity are skipped.
  CFVSubjectArea* unused = factory.CreateSubjectArea("UNUSED", diagram, 71);
  CFVSubjectArea* second = factory.CreateSubjectArea("SECOND", diagram, 72);
  ASSERT_NE(unused, nullptr);
  first->AddMember(entity);
  second->AddMember(entity);
  // The value 255 travels in the sixth argument of the feature call, and the null string is sent
  // as NULL.
  entity->SetFeature(kColor1, 0, nullptr, 255, 0);
  // Three of the five texts, set out of order.
  for (const char* text : {"Icon", "Definition", "Query"})
    entity->SetTextProp(entity->GetPropertyId(text), NRV_DT_TEXTPTR, 0, text);
  server->OnCall("nrv_entity_create").Outputs({"600"});
  ASSERT_EQ(entity->ServerCreate(), 0) << Messages();
  // The subject areas in the order of the diagram's walk, the newest first.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_entity_create(9, E, 0, 0, 0, 0, out:0)",
                                   "call nrv_subject_area_enroll(9, 72, 600, 0)",
                                   "call nrv_subject_area_enroll(9, 70, 600, 0)",
                                   "call nrv_object_feature_update(9, 600, 2, 0, 0, 255, NULL, 0)",
                                   "call nrv_object_text_prop_update(0, 9, 600, 2, Definition, 0)",
                                   "call nrv_object_text_prop_update(0, 9, 600, 115, Query, 0)",
                                   "call nrv_object_text_prop_update(0, 9, 600, 117, Icon, 0)"));

  // Each failing step ends the create there.
  struct Case {
    const char* failing;
    size_t calls;  // the calls made, the failing one last
  };
  // The counts follow from what is set below: one create, two enrolments, one feature, two texts.
  // A failing enrolment is call 2, so the second area is not tried. A failing feature is call 1 +
  // 2 + 1 = 4, and a failing first text is call 5, so the second text is not sent.
  for (const Case& c : std::vector<Case>{{"nrv_entity_create", 1},
                                         {"nrv_subject_area_enroll", 2},
                                         {"nrv_object_feature_update", 4},
                                         {"nrv_object_text_prop_update", 5}}) {
    SCOPED_TRACE(c.failing);
    server->ClearLog();
    // A new, unstored entity for each case, since an id left by the previous case would spoil the
    // check on the id below.
    CFVEntity* again = Entity("F");
    first->AddMember(again);
    second->AddMember(again);
    again->SetFeature(kColor1, 0, nullptr, 255, 0);
    again->SetTextProp(again->GetPropertyId("Note"), NRV_DT_TEXTPTR, 0, "n");
    again->SetTextProp(again->GetPropertyId("Sample"), NRV_DT_TEXTPTR, 0, "s");
    // Answers for one procedure are used in the order they are scripted. In the first case the
    // create itself must fail, so a successful answer must not be queued ahead of the failure.
    if (c.calls != 1) server->OnCall("nrv_entity_create").Outputs({"601"});
    server->OnCall(c.failing).Fail(20007, "NRV020007: not allowed");
    // The caller gets 19 whichever step failed, not the server's own number 20007.
    EXPECT_EQ(again->ServerCreate(), 19);
    EXPECT_EQ(Calls().size(), c.calls);
    // The id is taken as soon as the create call succeeds and is kept when a later step fails. A
    // non-zero return therefore does not mean that the entity has no id.
    EXPECT_EQ(again->GetId(), c.calls == 1 ? 0u : 601u);
  }
}

// An entity made without an id counts as unstored. Deleting it reports success (0) without a call,
// so callers need not test for this themselves.
TEST_F(EntityWritesTest, AnEntityDeleteCallsOnlyForAStoredEntity) {
  CFVEntity* stored = Entity("S", 610);
  CFVEntity* fresh = Entity("N");
  EXPECT_EQ(stored->ServerDelete(), 0);
  EXPECT_EQ(fresh->ServerDelete(), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_entity_delete(9, 610)"));
  EXPECT_THAT(Widths("nrv_entity_delete"), ElementsAre("nrv_entity_delete(4,4)"));
}

TEST_F(EntityWritesTest, AnEntityInReviewModeShowsItsLinesAndCallsNothing) {
  CFVEntity* entity = Entity("E");
  CFVSubjectArea* area = factory.CreateSubjectArea("AREA", diagram, 70);
  area->AddMember(entity);
  entity->SetTextProp(entity->GetPropertyId("Note"), NRV_DT_TEXTPTR, 0, "A note");
  // The entity still has no id when it is deleted here, yet the delete produces a line. Outside
  // review mode the same delete would do nothing.
  const auto lines = Review([&] {
    EXPECT_EQ(entity->ServerCreate(), 0);
    EXPECT_EQ(entity->ServerDelete(), 0);
  });
  EXPECT_THAT(server->Summary(), IsEmpty());
  // The names are asked from the objects, so the expected lines do not depend on how a script name
  // is marked up.
  std::string name, areaName, diagramName;
  entity->GetScriptName(name, 1, 1);
  area->GetScriptName(areaName, 1, 1);
  diagram->GetScriptName(diagramName, 1, 1);
  // An assertion and not an expectation, because the indexing below would run past the end of a
  // shorter list.
  ASSERT_EQ(lines.size(), 4u);
  // Lines start with a number by kind of step: 1 for a create or an enrolment, 2 for a delete, 3
  // for a property.
  EXPECT_EQ(lines[0], "1 Create " + name);
  EXPECT_EQ(lines[1], "1 Add " + name + " to " + areaName + " in " + diagramName) << "the subject area's own line";
  EXPECT_EQ(lines[2], "3 Set " + name + " 'Note' property to 'A note'");
  EXPECT_EQ(lines[3], "2 Delete " + name);
  // The recorder lists the same four steps in the same order, with plain names in place of script
  // names.
  EXPECT_THAT(recorder.made, ElementsAre("create E", "add E to AREA", "property E self Note", "delete E"));
}

// ---- Relationships ----

TEST_F(EntityWritesTest, ARelationshipWithAnUnstoredEndIsRefusedOutsideReviewMode) {
  // An id of 0 marks an end as not stored. One such end is enough for a refusal.
  struct Case {
    const char* what;
    uint32_t parentId, childId;
  };
  for (const Case& c : std::vector<Case>{{"parent", 0, 601}, {"child", 600, 0}, {"both", 0, 0}}) {
    SCOPED_TRACE(c.what);
    // The messages are compared as one whole text, so those of the previous case must be gone
    // first.
    CMessage::ClearEventLog();
    CFVEntity* parent = Entity("P", c.parentId);
    CFVEntity* child = Entity("C", c.childId);
    // Both forms are called through the base class and must refuse in the same way, which is why
    // the expected text holds the message twice.
    for (CFVRelationship* r : std::vector<CFVRelationship*>{Dependency(parent, child, true), Subtype(parent, child)}) {
      // The return value equals the number at the start of the message, and the relationship keeps
      // id 0.
      EXPECT_EQ(r->ServerCreate(), 32);
      EXPECT_EQ(r->GetId(), 0u);
    }
    // The log needs no clearing in this loop, because no case may put a call into it.
    EXPECT_THAT(Calls(), IsEmpty());
    EXPECT_EQ(Messages(),
              "32 Attempt to define relationship before parent and child have been stored in the repository\n"
              "32 Attempt to define relationship before parent and child have been stored in the repository\n");
  }
}

// Both forms send the create, the six rules, the texts, the feature and the physical property, and
// then the values of their own. The order is part of what is checked, since the lists are matched
// element by element.
TEST_F(EntityWritesTest, EachRelationshipFormWritesItsStepsInOrder) {
  CFVEntity* parent = Entity("P", 600);
  CFVEntity* child = Entity("C", 601);
  // Id 620 is the one that the discriminator case looks up and expects to see sent.
  CFVAttribute* kind = Attribute(parent, "Kind", false, 620);
  // The calls both forms share. The rules alternate between parent and child property numbers (4,
  // 105, 5, 106, 6, 107) with the values 1, 2, 3, 4, 5, 1. "Seq" goes out as text, property 109,
  // although its value looks like a number.
  const std::vector<std::string> common = {
      "call nrv_object_num_prop_update(9, 700, 4, 1)",   "call nrv_object_num_prop_update(9, 700, 105, 2)",
      "call nrv_object_num_prop_update(9, 700, 5, 3)",   "call nrv_object_num_prop_update(9, 700, 106, 4)",
      "call nrv_object_num_prop_update(9, 700, 6, 5)",   "call nrv_object_num_prop_update(9, 700, 107, 1)",
      "call nrv_object_text_prop_update(0, 9, 700, 2, Why, 0)",
      "call nrv_object_text_prop_update(0, 9, 700, 109, 3, 0)",
      "call nrv_object_feature_update(9, 700, 2, 0, 0, 255, NULL, 0)",
      "call nrv_object_phys_prop_update(9, 700, 1, 0, 0, NULL, 80, NULL, 0)"};
  struct Case {
    const char* what;
    // A function and not a ready object, so that the relationship is made inside the loop after
    // the log is cleared.
    std::function<CFVRelationship*()> make;
    std::string create;
    std::vector<std::string> own;      // the form's calls after the common ones
    std::vector<std::string> widths;   // of nrv_object_num_prop_update, each call
  };
  // The type numbers come from the repository class, so the expected call follows its constants.
  const std::string type = std::to_string(CFVRepository::m_nIdRelType);
  const std::string complete = std::to_string(CFVRepository::m_nCompleteRelType);
  const std::vector<std::string> ruleWidths(6, "nrv_object_num_prop_update(4,4,2,2)");
  // Puts the widths of a form's own numeric calls behind those of the six rules, which is the
  // order in which they are sent.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = ruleWidths;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // Each form closes with its own values: cardinality, nulls and the child phrase for a
  // dependency, the discriminator for a subtype. A subtype without a discriminator still sends
  // that property, with the value 0.
  const std::vector<Case> cases = {
      {"dependency", [&]() -> CFVRelationship* { return FullDependency(parent, child); },
       "call nrv_relationship_create(9, owns, " + type + ", 600, 601, out:0)",
       {"call nrv_object_string_prop_update(0, 9, 700, 7, P)", "call nrv_object_num_prop_update(9, 700, 102, 1)",
        "call nrv_object_string_prop_update(0, 9, 700, 104, is owned by)"},
       with({"nrv_object_num_prop_update(4,4,2,4)"})},
      {"subtype with a discriminator",
       [&]() -> CFVRelationship* {
         // "is a" has four characters like "owns", so a single expectation on the width of the
         // create's name fits the three cases.
         CFVSubtypeRelationship* r = Subtype(parent, child, "is a");
         // The same values as in `FullDependency`, so that the shared list of calls holds for the
         // subtype too.
         for (int i = 0; i < CFVRelationship::kRuleCount; ++i)
           r->SetRule(static_cast<CFVRelationship::Rule>(i), static_cast<uint16_t>(i % 5 + 1));
         // The id has to be set before `SetDiscriminator`, which takes no argument and works from
         // what the relationship already holds.
         r->SetDiscriminatorId(620);
         r->SetDiscriminator();
         return r;
       },
       "call nrv_relationship_create(9, is a, " + complete + ", 600, 601, out:0)",
       {"call nrv_object_num_prop_update(9, 700, 101, 620)"}, with({"nrv_object_num_prop_update(4,4,2,4)"})},
      {"subtype without one",
       [&]() -> CFVRelationship* {
         // The rules are filled but the discriminator is left out, to see what is sent for it
         // then.
         CFVSubtypeRelationship* r = Subtype(parent, child, "is a");
         for (int i = 0; i < CFVRelationship::kRuleCount; ++i)
           r->SetRule(static_cast<CFVRelationship::Rule>(i), static_cast<uint16_t>(i % 5 + 1));
         return r;
       },
       "call nrv_relationship_create(9, is a, " + complete + ", 600, 601, out:0)",
       {"call nrv_object_num_prop_update(9, 700, 101, 0)"}, with({"nrv_object_num_prop_update(4,4,2,4)"})},
  };
  ASSERT_NE(kind, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    CFVRelationship* r = c.make();
    // These values are set before the relationship is stored. They cause no call yet and go out as
    // steps of the create.
    SetDefinition(r, "Why");
    SetText(r, "Seq", "3");
    r->SetFeature(kColor1, 0, nullptr, 255, 0);
    ASSERT_EQ(r->SetPhysicalProp(kFillFactor, 80, -1), 0);
    server->OnCall("nrv_relationship_create").Outputs({"700"});
    ASSERT_EQ(r->ServerCreate(), 0) << Messages();
    EXPECT_EQ(r->GetId(), 700u);
    EXPECT_EQ(r->GetVersion(), 1u);
    // The order is the create, the common calls, then the form's own. A step moved between these
    // groups changes the expected list.
    std::vector<std::string> expected = {c.create};
    expected.insert(expected.end(), common.begin(), common.end());
    expected.insert(expected.end(), c.own.begin(), c.own.end());
    EXPECT_THAT(Calls(), ElementsAreArray(expected));
    EXPECT_THAT(Widths("nrv_relationship_create"), ElementsAre("nrv_relationship_create(4,s4,2,4,4,o4)"));
    EXPECT_THAT(Widths("nrv_object_num_prop_update"), ElementsAreArray(c.widths));
  }
}

// One relationship has twelve steps here. The cases pick the first and last rule and one step from
// each later stage, and check that nothing follows the failing call.
TEST_F(EntityWritesTest, ARelationshipCreateStopsAtTheFirstFailure) {
  CFVEntity* parent = Entity("P", 600);
  CFVEntity* child = Entity("C", 601);
  struct Case {
    const char* failing;
    int nth;       // the failing call of that procedure (from 1)
    size_t calls;  // the calls made, the failing one last
  };
  // Call 1 is the create, 2 to 7 are the rules, 8 the definition, 9 the feature, 10 the physical
  // property, 11 the cardinality and 12 the nulls. The nulls share the rules' procedure, which
  // makes them its seventh call.
  for (const Case& c : std::vector<Case>{{"nrv_relationship_create", 1, 1},
                                         {"nrv_object_num_prop_update", 1, 2},
                                         {"nrv_object_num_prop_update", 6, 7},
                                         {"nrv_object_text_prop_update", 1, 8},
                                         {"nrv_object_feature_update", 1, 9},
                                         {"nrv_object_phys_prop_update", 1, 10},
                                         {"nrv_object_string_prop_update", 1, 11},
                                         {"nrv_object_num_prop_update", 7, 12}}) {
    SCOPED_TRACE(std::string(c.failing) + " " + std::to_string(c.nth));
    server->ClearLog();
    CFVDependencyRelationship* r = FullDependency(parent, child);
    // "Seq" is not set in this test, so there is a single text call and the feature is call 9.
    SetDefinition(r, "Why");
    r->SetFeature(kColor1, 0, nullptr, 255, 0);
    ASSERT_EQ(r->SetPhysicalProp(kFillFactor, 80, -1), 0);
    if (c.calls != 1) server->OnCall("nrv_relationship_create").Outputs({"700"});
    // Queues plain successes for the earlier calls of the same procedure, so that the failure
    // meets the nth one. For nth = 6, five rules pass and the sixth fails.
    for (int i = 1; i < c.nth; ++i) server->OnCall(c.failing);
    server->OnCall(c.failing).Fail(20007, "NRV020007: not allowed");
    EXPECT_EQ(r->ServerCreate(), 19);
    EXPECT_EQ(Calls().size(), c.calls);
  }
}

// Writes properties one at a time on stored relationships. The property name selects both the
// procedure and the width of the value.
TEST_F(EntityWritesTest, RelationshipPropertiesReachTheirProceduresWithTheirWidths) {
  CFVEntity* parent = Entity("P", 600);
  CFVEntity* child = Entity("C", 601);
  CFVDependencyRelationship* owns = FullDependency(parent, child);
  // Setting an id makes the relationship count as stored without a create, so the log holds
  // nothing but the property calls.
  owns->SetId(700);
  CFVSubtypeRelationship* isA = Subtype(parent, child, "is a", 701);
  struct Case {
    CFVRelationship* on;
    const char* property;
    std::string call;
    std::string widths;  // of the call's parameters
  };
  const std::string type = std::to_string(CFVRepository::m_nIdRelType);
  // Strings are measured by their text: "owns" gives s4 and "is owned by" gives s11. The type and
  // the rules are 2 bytes wide, the nulls and the discriminator 4. The subtype's rules were not
  // set, so its delete rule is sent as 0.
  const std::vector<Case> cases = {
      {owns, "Type", "call nrv_object_num_prop_update(9, 700, 100, " + type + ")", "4,4,2,2"},
      {owns, "Parent Delete Rule", "call nrv_object_num_prop_update(9, 700, 5, 3)", "4,4,2,2"},
      {owns, "Parent-Child Verb Phrase", "call nrv_object_string_prop_update(0, 9, 700, 103, owns)", "4,4,4,2,s4"},
      {owns, "Child-Parent Verb Phrase", "call nrv_object_string_prop_update(0, 9, 700, 104, is owned by)",
       "4,4,4,2,s11"},
      {owns, "Child Cardinality", "call nrv_object_string_prop_update(0, 9, 700, 7, P)", "4,4,4,2,s1"},
      {owns, "Nulls Allowed", "call nrv_object_num_prop_update(9, 700, 102, 1)", "4,4,2,4"},
      {isA, "Discriminator", "call nrv_object_num_prop_update(9, 701, 101, 0)", "4,4,2,4"},
      {isA, "Child Delete Rule", "call nrv_object_num_prop_update(9, 701, 107, 0)", "4,4,2,2"},
      {owns, "Name", "call nrv_object_string_prop_update(0, 9, 700, 1, )", "4,4,4,2,s0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    server->ClearLog();
    EXPECT_EQ(c.on->ServerSetProperty(c.property), 0) << Messages();
    EXPECT_THAT(Calls(), ElementsAre(c.call));
    // Cuts the procedure name out of the expected call: it skips the five characters of "call "
    // and stops before the parenthesis, so "call nrv_object_num_prop_update(9, ..." gives
    // "nrv_object_num_prop_update".
    const std::string procedure = c.call.substr(5, c.call.find('(') - 5);
    EXPECT_THAT(Widths(procedure), ElementsAre(procedure + "(" + c.widths + ")"));
  }
  // A name no writer knows reaches the base writer, which refuses it; the subtype has no
  // cardinality of its own.
  server->ClearLog();
  EXPECT_NE(isA->ServerSetProperty("Child Cardinality"), 0);
  // The reverse case: a dependency has no discriminator. The refusal comes before a call is made,
  // so the log stays empty.
  EXPECT_NE(owns->ServerSetProperty("Discriminator"), 0);
  EXPECT_THAT(Calls(), IsEmpty());

  // Deletes: stored forms call, an unstored one does not.
  server->ClearLog();
  EXPECT_EQ(owns->ServerDelete(), 0);
  EXPECT_EQ(isA->ServerDelete(), 0);
  // Made without an id, so its delete returns 0 and adds nothing to the two calls expected below.
  EXPECT_EQ(Subtype(parent, child)->ServerDelete(), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_relationship_delete(9, 700)", "call nrv_relationship_delete(9, 701)"));
}

TEST_F(EntityWritesTest, RelationshipsInReviewModeShowTheirLinesAndCallNothing) {
  // The ends are not stored: review mode makes no refusal.
  CFVEntity* parent = Entity("P");
  CFVEntity* child = Entity("C");
  // The attribute has no id here, so the discriminator below has to be found by its name.
  CFVAttribute* kind = Attribute(parent, "Kind");
  CFVDependencyRelationship* owns = FullDependency(parent, child);
  SetDefinition(owns, "Why");
  owns->SetFeature(kColor1, 0, nullptr, 255, 0);
  ASSERT_EQ(owns->SetPhysicalProp(kFillFactor, 80, -1), 0);
  CFVSubtypeRelationship* isA = Subtype(parent, child, "is a");
  // Has no discriminator and is used just to show what is displayed for a missing one.
  CFVSubtypeRelationship* bare = Subtype(parent, child, "is also");
  isA->SetRule(CFVRelationship::kParentUpdate, 3);
  // 99 lies outside the values that have a name. It is displayed as None, like the rules that were
  // not set.
  isA->SetRule(CFVRelationship::kChildDelete, 99);
  // The name is stored first and then resolved. The return value 1 from `SetDiscriminator` tells
  // that the attribute was found.
  isA->SetDiscriminatorName("Kind");
  ASSERT_EQ(isA->SetDiscriminator(), 1);
  std::string o, s, b, k;
  owns->GetScriptName(o, 1, 1);
  isA->GetScriptName(s, 1, 1);
  bare->GetScriptName(b, 1, 1);
  // Asked for without bold marks, unlike the three names above, because the discriminator line
  // shows it that way.
  kind->GetScriptName(k, 0, 1);
  const auto lines = Review([&] {
    EXPECT_EQ(owns->ServerCreate(), 0);
    EXPECT_EQ(isA->ServerCreate(), 0);
    EXPECT_EQ(bare->ServerSetProperty("Discriminator"), 0);
    EXPECT_EQ(owns->ServerSetProperty("Type"), 0);
    EXPECT_EQ(owns->ServerDelete(), 0);
  });
  EXPECT_THAT(server->Summary(), IsEmpty());
  // The owning relationship shows no line for its parent-to-child phrase, since that phrase is
  // part of the create. String values and the nulls are quoted, while rules, numbers, the type and
  // the discriminator are not.
  const std::vector<std::string> expected = {
      "1 Create " + o,
      "3 Set " + o + " 'Parent Update Rule' property to None",
      "3 Set " + o + " 'Parent Insert Rule' property to Restrict",
      "3 Set " + o + " 'Parent Delete Rule' property to Cascade",
      "3 Set " + o + " 'Child Update Rule' property to Set Null",
      "3 Set " + o + " 'Child Insert Rule' property to Set Default",
      "3 Set " + o + " 'Child Delete Rule' property to None",
      "3 Set " + o + " 'Definition' property to 'Why'",
      "3 Set " + o + "  'Color1' feature to 255",
      "3 Set " + o + " 'Fill Factor' property to 80",
      "3 Set " + o + " 'Child Cardinality' property to 'P'",
      "3 Set " + o + " 'Nulls Allowed' property to '1'",
      "3 Set " + o + " 'Child-Parent Verb Phrase' property to 'is owned by'",
      "1 Create " + s,
      "3 Set " + s + " 'Parent Update Rule' property to Cascade",
      "3 Set " + s + " 'Parent Insert Rule' property to None",
      "3 Set " + s + " 'Parent Delete Rule' property to None",
      "3 Set " + s + " 'Child Update Rule' property to None",
      "3 Set " + s + " 'Child Insert Rule' property to None",
      "3 Set " + s + " 'Child Delete Rule' property to None",
      "3 Set " + s + " 'Discriminator' property to " + k,
      "3 Set " + b + " 'Discriminator' property to 0",
      "3 Set " + o + " 'Type' property to Identifying",
      "2 Delete " + o,
  };
  EXPECT_THAT(lines, ElementsAreArray(expected));
  EXPECT_NE(k.find("Kind"), std::string::npos);
  EXPECT_EQ(k.find("\\b"), std::string::npos) << "the discriminator is named without bold marks";
  // The recorder names a relationship by its ends and phrase, so its entries can be written out
  // here without asking for a script name.
  EXPECT_EQ(recorder.made.front(), "create P owns C");
  EXPECT_EQ(recorder.made.back(), "delete P owns C");
  EXPECT_THAT(recorder.made, testing::Contains("property P owns C self Nulls Allowed"));
}

TEST_F(EntityWritesTest, AChangedPhraseIsNamedByTheImageAndARuleByTheRelationship) {
  CFVEntity* parent = Entity("P", 600);
  CFVEntity* child = Entity("C", 601);
  CFVDependencyRelationship* owns = FullDependency(parent, child);
  CFVDependencyRelationship* before = Dependency(parent, child, true, "had");
  // The image stands for the relationship as it was before the change. A phrase is part of the
  // name, so a phrase change must be shown under the old name for the reader to recognise the
  // relationship.
  owns->SetImage(before);
  std::string own, image;
  owns->GetScriptName(own, 1, 1);
  before->GetScriptName(image, 1, 1);
  // If both names were equal, the lines below could not tell which of the two objects had supplied
  // the name.
  ASSERT_NE(own, image);
  const auto lines = Review([&] {
    // The two phrases take the name from the image and the rule takes it from the relationship
    // itself. The new values come from the relationship in all three.
    for (const char* property : {"Parent-Child Verb Phrase", "Child-Parent Verb Phrase", "Parent Insert Rule"})
      EXPECT_EQ(owns->ServerSetProperty(property), 0);
  });
  EXPECT_THAT(lines, ElementsAre("3 Set " + image + " 'Parent-Child Verb Phrase' property to 'owns'",
                                 "3 Set " + image + " 'Child-Parent Verb Phrase' property to 'is owned by'",
                                 "3 Set " + own + " 'Parent Insert Rule' property to Restrict"));
  owns->SetImage(nullptr);
}

}  // namespace
