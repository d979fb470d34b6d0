// The server writes of attributes, reference properties and key groups against a scripted
// server: the exact procedures, values and widths, the refusals of unstored objects, the order of
// a create's steps and its stop at the first failure, the successor links an entity's logical
// order leaves on the server, and review mode, where no call is made and each line goes to the
// display list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "write_capture.h"
#include "zovev/att_group.h"
#include "zovev/column.h"
#include "zovev/diagram.h"
#include "zovev/index.h"
#include "zovev/table.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// The access id that SetUp gives the diagram. It comes first in the expected calls, except in
// nrv_object_text_prop_update, where a 0 precedes it. The expected strings spell it as a plain 9,
// so a change here means changing them too.
constexpr int32_t kAccess = 9;
// Passed to SetFeature and expected back as the third argument of nrv_object_feature_update, where
// the expected text spells it as 2.
constexpr uint16_t kColor1 = 2;
// The property number of a "Successor" write, as in nrv_object_num_prop_update(9, 42, 124, 43).
// StoredSuccessors needs it to tell those writes from other numeric properties sent through the
// same procedure.
constexpr int kSuccessorProperty = 124;

class AttributeWritesTest : public model_test::WriteCapture<model_test::ModelFixture> {
 protected:
  // The access id is set after the base SetUp because it goes through the diagram pointer
  // inherited from the base fixture.
  void SetUp() override {
    WriteCapture::SetUp();
    diagram->SetAccessId(kAccess);
  }
  // The successor ids the calls leave stored: each create's, then each "Successor" write's.
  // The creates answered the ids firstId, firstId + 1, ... in turn.
  std::map<int32_t, int32_t> StoredSuccessors(std::map<int32_t, int32_t> stored, int32_t firstId) const {
    // Replays the logged calls in order over the links handed in, so a later write for an
    // attribute replaces what an earlier create or write left. The map is the method's own copy,
    // so the caller's table of starting links stays as it was.
    for (const auto& op : server->OpsOf(zovev_test::ScriptedServer::Op::Call)) {
      // Position 8, counted from 0, is the successor of a create: in (9, ID, 31, 50, 40, 41, 61,
      // 1, 45, out:0) it is 45. The new id is not read from the call but counted up from firstId,
      // so the result holds only for logs in which each create succeeded and the scripted ids run
      // without a gap.
      if (op.name == "nrv_attribute_create")
        stored[firstId++] = static_cast<int32_t>(std::stol(CellText(op.params[8].value)));
      // A call (9, 80, 124, 701) has the object at position 1, the property at 2 and the value at
      // 3, so it becomes stored[80] = 701.
      if (op.name == "nrv_object_num_prop_update" && CellText(op.params[2].value) == std::to_string(kSuccessorProperty))
        stored[static_cast<int32_t>(std::stol(CellText(op.params[1].value)))] =
            static_cast<int32_t>(std::stol(CellText(op.params[3].value)));
    }
    return stored;
  }
  // An empty cell reads as "0", so a successor sent without a value counts as no link and
  // std::stol still gets digits to convert.
  static std::string CellText(const zovev_test::Cell& cell) { return cell.has_value() ? *cell : "0"; }
};

// ---- Attributes ----

TEST_F(AttributeWritesTest, CreateSendsEachValueWithItsWidthThenFeaturesTextsAndNoFixUpAlone) {
  // Both entities carry ids because a create for an entity with id 0 is refused before any call.
  CFVEntity* parent = Entity("PARENT", 30);
  CFVEntity* child = Entity("CHILD", 31);
  CFVAttribute* key = Attribute(parent, "ID", true, 40);
  CFVAttribute* root = Attribute(parent, "ROOT", false, 41);
  CFVRelationship* carrier = Relationship(parent, child, true, nullptr, 50);
  // make runs inside the loop, not when the table is built, so each attribute comes into being
  // after the log is cleared and CHILD does not yet hold the next case's attribute. PLAIN has to
  // be the last of its entity for its successor to be 0.
  struct Case {
    const char* what;
    std::function<CFVAttribute*()> make;
    std::string call;
    std::string widths;
  };
  // In the widths, s5 and s2 carry the lengths of the names PLAIN and ID, 4 is the width of an id,
  // 2 that of the key flag, and o4 is the output that returns the new id.
  const std::vector<Case> cases = {
      {"owned, last of its entity", [&] { return Attribute(child, "PLAIN"); },
       "call nrv_attribute_create(9, PLAIN, 31, 0, 0, 0, 0, 0, 0, out:0)",
       "nrv_attribute_create(4,s5,4,4,4,4,4,2,4,o4)"},
      {"migrated key with base, twin and a stored successor",
       [&] {
         CFVAttribute* a = Attribute(child, "ID", true);
         a->SetCarrierRel(carrier);
         // This link supplies the parent attribute of the create: key has id 40, the fifth
         // argument. The carrier 50 stands before it, the base 41 and the twin 61 after it.
         key->MakeChild(a);
         a->SetBaseAttribute(root);
         CFVTable* table = recorder.CreateTable("T", diagram, 60, CFVRepository::m_nTableClass);
         CFVColumn* column = recorder.CreateColumn("C", table, nullptr, 61, CFVRepository::m_nColumnClass);
         a->SetTwin(column);
         // The next attribute already has id 45, so the create can send the successor itself and
         // no separate "Successor" write is expected.
         a->SetNextLogical(Attribute(child, "AFTER", false, 45));
         return a;
       },
       "call nrv_attribute_create(9, ID, 31, 50, 40, 41, 61, 1, 45, out:0)",
       "nrv_attribute_create(4,s2,4,4,4,4,4,2,4,o4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    CFVAttribute* attribute = c.make();
    ASSERT_NE(attribute, nullptr);
    // The scripted output 700 is what the create must take over as the attribute's id; the version
    // becomes 1 along with it.
    server->OnCall("nrv_attribute_create").Outputs({"700"});
    EXPECT_EQ(attribute->ServerCreate(), 0) << testing::PrintToString(MessageLines());
    EXPECT_EQ(attribute->GetId(), 700u);
    EXPECT_EQ(attribute->GetVersion(), 1u);
    EXPECT_THAT(Calls(), ElementsAre(c.call));
    EXPECT_THAT(Widths(), ElementsAre(c.widths));
    // Makes the attribute unstored again and takes it off its entity's chain, so the next case
    // does not find it as a neighbour in the same entity.
    attribute->SetId(0);
    attribute->DropFromContextChain();
  }

  // Features, then "Definition", then "Note"; the first failure ends the create.
  CFVAttribute* full = Attribute(Entity("OTHER", 33), "FULL");
  full->SetFeature(kColor1, 0, nullptr, 255, 0);
  // Note is set before Definition, while the expected calls write Definition (2) before Note (3):
  // the create follows its own order, not the order of setting.
  full->SetTextProp(full->GetPropertyId("Note"), NRV_DT_TEXTPTR, 0, "n");
  full->SetTextProp(full->GetPropertyId("Definition"), NRV_DT_TEXTPTR, 0, "d");
  struct Step {
    const char* failing;  // the procedure that fails, or "" for none
    NRVRC expected;
    size_t calls;
  };
  // The counts follow from the order of the steps. Without a failure there are four calls: the
  // create, one feature and two texts. A failing text procedure already stops at Definition, so
  // Note is not sent and three remain; a failing feature leaves two and a failing create one. In
  // each failing case the create answers 19.
  for (const Step& s : std::vector<Step>{{"", 0, 4},
                                         {"nrv_object_text_prop_update", 19, 3},
                                         {"nrv_object_feature_update", 19, 2},
                                         {"nrv_attribute_create", 19, 1}}) {
    SCOPED_TRACE(s.failing);
    server->ClearLog();
    // An earlier pass leaves id 701 on the attribute; with 0 it counts as new again.
    full->SetId(0);
    // Answers scripted for one procedure are used up in turn, so a success queued here for a
    // create that is meant to fail would be taken first and the failure would never be reached.
    if (std::string(s.failing) != "nrv_attribute_create") server->OnCall("nrv_attribute_create").Outputs({"701"});
    if (s.failing[0] != '\0') server->OnCall(s.failing).Fail(20007, "NRV020007: not allowed");
    EXPECT_EQ(full->ServerCreate(), s.expected);
    // The full sequence of a create that succeeds. Each step expects its first s.calls entries, so
    // with 2 the create and the feature write must be there and neither text.
    const std::vector<std::string> all = {"call nrv_attribute_create(9, FULL, 33, 0, 0, 0, 0, 0, 0, out:0)",
                                          "call nrv_object_feature_update(9, 701, 2, 0, 0, 255, NULL, 0)",
                                          "call nrv_object_text_prop_update(0, 9, 701, 2, d, 0)",
                                          "call nrv_object_text_prop_update(0, 9, 701, 3, n, 0)"};
    EXPECT_THAT(Calls(), ElementsAreArray(all.begin(), all.begin() + static_cast<long>(s.calls)));
  }
}

// A subtype relationship created before its discriminator wrote 0 for it; the attribute's create
// writes the stored relationship's discriminator after its own texts, and only outside review.
TEST_F(AttributeWritesTest, CreateOfADiscriminatorNamesItInItsStoredSubtypeRelationships) {
  CFVEntity* super = Entity("SUPER", 30);
  CFVEntity* sub = Entity("SUB", 31);
  CFVEntity* other = Entity("OTHER", 32);
  // The id 80 makes this relationship count as stored; the next one is made without an id and must
  // get no write.
  CFVSubtypeRelationship* stored = Subtype(super, sub, nullptr, 80);
  CFVSubtypeRelationship* unstored = Subtype(super, other);
  CFVAttribute* kind = Attribute(super, "KIND");
  // SetDiscriminator looks the name up and answers 1 when it has found the attribute, so KIND has
  // to exist before this loop. It is still unstored here, which is the situation the test needs.
  for (CFVSubtypeRelationship* r : {stored, unstored}) {
    r->SetDiscriminatorName("KIND");
    ASSERT_EQ(r->SetDiscriminator(), 1);
  }
  // The text gives the create something to write after the attribute itself, which lets the
  // expected calls show that the relationship comes after the texts.
  kind->SetTextProp(kind->GetPropertyId("Note"), NRV_DT_TEXTPTR, 0, "n");
  // Review runs first and must leave the attribute unstored, since the same create is then run for
  // real. Its two lines show that the relationship write has no line of its own.
  EXPECT_THAT(Review([&] { EXPECT_EQ(kind->ServerCreate(), 0); }),
              ElementsAre("1 Create Attribute {\\b{\\bSUPER\\}.KIND\\}",
                          "3 Set Attribute {\\b{\\bSUPER\\}.KIND\\} 'Note' property to 'n'"));
  EXPECT_THAT(Calls(), IsEmpty());
  server->OnCall("nrv_attribute_create").Outputs({"700"});
  ASSERT_EQ(kind->ServerCreate(), 0) << testing::PrintToString(Messages());
  // The last call sets property 101 of relationship 80 to the new id 700. Two relationships name
  // KIND, but one has no id, so a single write follows.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_attribute_create(9, KIND, 30, 0, 0, 0, 0, 0, 0, out:0)",
                                   "call nrv_object_text_prop_update(0, 9, 700, 3, n, 0)",
                                   "call nrv_object_num_prop_update(9, 80, 101, 700)"));
  // An attribute no subtype relationship names writes no relationship.
  server->ClearLog();
  server->OnCall("nrv_attribute_create").Outputs({"701"});
  ASSERT_EQ(Attribute(other, "PLAIN")->ServerCreate(), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_attribute_create(9, PLAIN, 32, 0, 0, 0, 0, 0, 0, out:0)"));
}

TEST_F(AttributeWritesTest, AttributeOfAnUnstoredEntityIsRefusedOutsideReviewOnly) {
  CFVEntity* entity = Entity("NEW");
  CFVAttribute* attribute = Attribute(entity, "A");
  // The answer 32 comes from a check made before the server is reached: no call is logged, a
  // message names the attribute, and its id stays 0.
  EXPECT_EQ(attribute->ServerCreate(), 32);
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_THAT(MessageLines(), ElementsAre("32 Attempt to define attribute A before entity has been stored in the repository"));
  EXPECT_EQ(attribute->GetId(), 0u);

  // In review nothing is stored, so an entity without an id is no obstacle and the create answers
  // 0 with its line.
  const auto lines = Review([&] { EXPECT_EQ(attribute->ServerCreate(), 0); });
  EXPECT_THAT(lines, ElementsAre("1 Create Attribute {\\b{\\bNEW\\}.A\\}"));
  EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(AttributeWritesTest, PropertiesWriteTheirValuesWithTheirWidths) {
  CFVEntity* parent = Entity("P", 30);
  CFVEntity* child = Entity("C", 31);
  CFVAttribute* key = Attribute(parent, "K", true, 40);
  CFVRelationship* carrier = Relationship(parent, child, true, nullptr, 50);
  CFVAttribute* fk = Attribute(child, "K", true, 42);
  fk->SetCarrierRel(carrier);
  key->MakeChild(fk);
  // X comes after K in the same entity, so K's successor is 43 and X, being last, has 0. The
  // "Successor" rows below rest on this order.
  CFVAttribute* plain = Attribute(child, "X", false, 43);
  struct Case {
    CFVAttribute* attribute;
    const char* property;
    NRVRC expected;
    std::vector<std::string> calls;
    std::vector<std::string> widths;
  };
  // A flag goes out 2 wide and an object id 4 wide, although both use the same procedure. A link
  // that is absent is written as 0, and an empty Definition still goes out, as a text of length 0.
  // Property names must match in case: "is primary key" answers 27 without a call.
  const std::vector<Case> cases = {
      {fk, "Is Primary Key", 0, {"call nrv_object_num_prop_update(9, 42, 120, 1)"}, {"nrv_object_num_prop_update(4,4,2,2)"}},
      {plain, "Is Primary Key", 0, {"call nrv_object_num_prop_update(9, 43, 120, 0)"}, {"nrv_object_num_prop_update(4,4,2,2)"}},
      {fk, "Carrier Rel", 0, {"call nrv_object_num_prop_update(9, 42, 121, 50)"}, {"nrv_object_num_prop_update(4,4,2,4)"}},
      {fk, "Parent Attribute", 0, {"call nrv_object_num_prop_update(9, 42, 122, 40)"}, {"nrv_object_num_prop_update(4,4,2,4)"}},
      {fk, "Base Attribute", 0, {"call nrv_object_num_prop_update(9, 42, 123, 0)"}, {"nrv_object_num_prop_update(4,4,2,4)"}},
      {plain, "Carrier Rel", 0, {"call nrv_object_num_prop_update(9, 43, 121, 0)"}, {"nrv_object_num_prop_update(4,4,2,4)"}},
      {fk, "Successor", 0, {"call nrv_object_num_prop_update(9, 42, 124, 43)"}, {"nrv_object_num_prop_update(4,4,2,4)"}},
      {plain, "Successor", 0, {"call nrv_object_num_prop_update(9, 43, 124, 0)"}, {"nrv_object_num_prop_update(4,4,2,4)"}},
      {plain, "Definition", 0, {"call nrv_object_text_prop_update(0, 9, 43, 2, , 0)"}, {"nrv_object_text_prop_update(4,4,4,2,s0,2)"}},
      {plain, "is primary key", 27, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attribute->GetName()) + " " + c.property);
    server->ClearLog();
    EXPECT_EQ(c.attribute->ServerSetProperty(c.property), c.expected);
    EXPECT_THAT(Calls(), ElementsAreArray(c.calls));
    EXPECT_THAT(Widths(), ElementsAreArray(c.widths));
  }

  // A failed write answers the call's code.
  server->ClearLog();
  // The procedure fails with its own code 20008, yet the method answers 19, the same code that a
  // failed create gives.
  server->OnCall("nrv_object_num_prop_update").Fail(20008, "NRV020008: loop");
  EXPECT_EQ(fk->ServerSetProperty("Parent Attribute"), 19);

  // In review mode: each line, no call.
  server->ClearLog();
  // Cleared so that the size and first entry checked below belong to the review alone.
  recorder.made.clear();
  const auto lines = Review([&] {
    for (const char* p : {"Is Primary Key", "Carrier Rel", "Parent Attribute", "Base Attribute", "Successor"})
      EXPECT_EQ(fk->ServerSetProperty(p), 0);
    EXPECT_EQ(plain->ServerSetProperty("Successor"), 0);
    EXPECT_EQ(plain->ServerSetProperty("Carrier Rel"), 0);
  });
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_THAT(lines, ElementsAre("3 Set Attribute {\\b{\\bC\\}.K\\} 'Is Primary Key' property to 1",
                                 "3 Set Attribute {\\b{\\bC\\}.K\\} 'Carrier Rel' property to Identifying Relationship {\\bP\\}{\\b [unnamed] \\}{\\bC\\}",
                                 "3 Set Attribute {\\b{\\bC\\}.K\\} 'Parent Attribute' property to Attribute {\\b{\\bP\\}.K\\}",
                                 "3 Set Attribute {\\b{\\bC\\}.K\\} 'Base Attribute' property to 0",
                                 "3 Set Attribute {\\b{\\bC\\}.K\\} 'Successor' property to {\\b{\\bC\\}.X\\}",
                                 "3 Set Attribute {\\b{\\bC\\}.X\\} 'Successor' property to 0",
                                 "3 Set Attribute {\\b{\\bC\\}.X\\} 'Carrier Rel' property to 0"));
  // Five properties of K and two of X make seven entries, one for each line shown.
  EXPECT_EQ(recorder.made.size(), 7u);
  EXPECT_EQ(recorder.made.front(), "property K self Is Primary Key");
}

TEST_F(AttributeWritesTest, ReviewOfACreateShowsTheMigrationNotesAndTheSuccessorLine) {
  CFVEntity* parent = Entity("P", 30);
  CFVEntity* child = Entity("C", 31);
  CFVAttribute* key = Attribute(parent, "K", true, 40);
  CFVAttribute* root = Attribute(parent, "R", false, 41);
  CFVRelationship* carrier = Relationship(parent, child, true, nullptr, 50);
  // S is stored and stands before K in the entity. Even so, the review shows no line that links S
  // to K.
  CFVAttribute* stored = Attribute(child, "S", false, 44);
  CFVAttribute* migrated = Attribute(child, "K", true);
  migrated->SetCarrierRel(carrier);
  key->MakeChild(migrated);
  CFVAttribute* based = Attribute(child, "B");
  based->SetCarrierRel(carrier);
  key->MakeChild(based);
  // The base is what sets B apart from K: both have the same parent and carrier and so the same
  // migration note, but B alone gets a "Base attribute is" line.
  based->SetBaseAttribute(root);
  CFVAttribute* owned = Attribute(Entity("O", 32), "Z");
  ASSERT_NE(stored, nullptr);

  const auto lines = Review([&] {
    EXPECT_EQ(owned->ServerCreate(), 0);
    EXPECT_EQ(migrated->ServerCreate(), 0);
    EXPECT_EQ(based->ServerCreate(), 0);
    // B was never stored, but in review its delete is still shown. Outside review the same
    // situation, Z further down, makes no call and answers 0.
    EXPECT_EQ(based->ServerDelete(), 0);
  });
  EXPECT_THAT(Calls(), IsEmpty());
  // K is followed by B and gets a "Successor" line. Z and B are the last of their entities and get
  // none, and Z, which has no carrier, has no migration note either.
  EXPECT_THAT(lines, ElementsAre("1 Create Attribute {\\b{\\bO\\}.Z\\}",
                                 "1 Create Attribute {\\b{\\bC\\}.K\\}",
                                 "0 Migrated from Attribute {\\b{\\bP\\}.K\\} via Identifying Relationship {\\bP\\}{\\b [unnamed] \\}{\\bC\\}",
                                 "3 Set Attribute {\\b{\\bC\\}.K\\} 'Successor' property to {\\b{\\bC\\}.B\\}",
                                 "1 Create Attribute {\\b{\\bC\\}.B\\}",
                                 "0 Migrated from Attribute {\\b{\\bP\\}.K\\} via Identifying Relationship {\\bP\\}{\\b [unnamed] \\}{\\bC\\}",
                                 "0 Base attribute is {\\b{\\bP\\}.R\\}",
                                 "2 Delete Attribute {\\b{\\bC\\}.B\\}"));

  // Deleted: a stored attribute with one call, one never stored with none.
  EXPECT_EQ(stored->ServerDelete(), 0);
  EXPECT_EQ(owned->ServerDelete(), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_attribute_delete(9, 44)"));
  EXPECT_THAT(Widths(), ElementsAre("nrv_attribute_delete(4,4)"));
}

// Each entity's attributes are created in logical order; the successor ids they leave stored
// follow that order whatever mix of stored and new attributes it holds.
TEST_F(AttributeWritesTest, CreatesInLogicalOrderLeaveEveryStoredSuccessorLinked) {
  // before holds the links the server has at the start and after those it must end with. The final
  // links alone would not show needless writes, so calls fixes their number as well.
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, uint32_t>> order;  // name and id (0: new)
    uint32_t dangling;                                    // successor recorded for the last one
    std::map<int32_t, int32_t> before;                    // the stored links before the creates
    std::map<int32_t, int32_t> after;
    size_t calls;
  };
  // In the first case A, B and C are created as 701, 702 and 703, and each create is followed by
  // one write that links the attribute before it: 80 to 701, 701 to 702, 702 to 703. That makes
  // six calls. In the second, N's create must itself carry 81, since two creates and the two
  // relinks of 80 and 701 already use up the four calls.
  const std::vector<Case> cases = {
      {"S, A, B, C: each create relinks the one before",
       {{"S", 80}, {"A", 0}, {"B", 0}, {"C", 0}}, 0, {{80, 0}},
       {{80, 701}, {701, 702}, {702, 703}, {703, 0}}, 6},
      {"S, A, N, M: a create sent a successor still relinks the stored one before",
       {{"S", 80}, {"A", 0}, {"N", 0}, {"M", 81}}, 0, {{80, 81}, {81, 0}},
       {{80, 701}, {701, 702}, {702, 81}, {81, 0}}, 4},
      {"a new first attribute before a stored one further on names it itself",
       {{"F", 0}, {"G", 0}, {"M", 81}}, 0, {{81, 0}},
       {{701, 702}, {702, 81}, {81, 0}}, 4},
      {"a new first attribute followed only by new ones writes no successor",
       {{"F", 0}, {"G", 0}}, 0, {},
       {{701, 702}, {702, 0}}, 3},
      {"the last attribute names the recorded successor that is not loaded",
       {{"S", 80}}, 99, {{80, 0}},
       {{80, 99}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    CFVEntity* entity = Entity("E", 31);
    std::vector<CFVAttribute*> attributes;
    for (const auto& [name, id] : c.order) attributes.push_back(Attribute(entity, name, false, id));
    // Must start at the same number that StoredSuccessors is given below, because that method
    // counts the creates instead of reading their ids.
    int32_t next = 701;
    // Goes through the attributes in logical order and passes over the stored ones. At each create
    // the attributes before it are therefore stored, while later new ones still have id 0.
    for (CFVAttribute* a : attributes) {
      if (a->GetId() != 0) continue;
      server->OnCall("nrv_attribute_create").Outputs({std::to_string(next++)});
      ASSERT_EQ(a->ServerCreate(), 0) << a->GetName() << testing::PrintToString(MessageLines());
    }
    // Without a loaded attribute to follow, the last one writes the recorded id instead: S sends
    // 99 rather than 0.
    if (c.dangling != 0) {
      diagram->SetDanglingSuccessorId(attributes.back(), c.dangling);
      EXPECT_EQ(attributes.back()->ServerSetProperty("Successor"), 0);
    }
    EXPECT_EQ(StoredSuccessors(c.before, 701), c.after) << testing::PrintToString(Calls());
    EXPECT_EQ(Calls().size(), c.calls) << testing::PrintToString(Calls());
    // The next case makes another entity with the same name and id, so the objects of this one are
    // taken off their chains first.
    for (CFVAttribute* a : attributes) a->DropFromContextChain();
    entity->DropFromContextChain();
  }

  // A failing rewrite of the attribute before ends the create with its code, the attribute
  // itself stored.
  server->ClearLog();
  CFVEntity* entity = Entity("E", 31);
  Attribute(entity, "S", false, 80);
  CFVAttribute* added = Attribute(entity, "A");
  server->OnCall("nrv_attribute_create").Outputs({"701"});
  server->OnCall("nrv_object_num_prop_update").Fail(20008, "NRV020008: no");
  // The create itself went through and only the relink of S failed. The caller gets 19, but the
  // attribute keeps id 701, so an error here does not mean that nothing was stored.
  EXPECT_EQ(added->ServerCreate(), 19);
  EXPECT_EQ(added->GetId(), 701u);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_attribute_create(9, A, 31, 0, 0, 0, 0, 0, 0, out:0)",
                                   "call nrv_object_num_prop_update(9, 80, 124, 701)"));
}

// A logical order linked into a loop ends where it comes back: the attribute never names itself.
TEST_F(AttributeWritesTest, ASuccessorChainLoopingBackNeverNamesTheAttributeItself) {
  // ids[0] belongs to the attribute that writes its successor. loopTo is an index into ids, not an
  // id: 1 links the last attribute back to the second.
  struct Case {
    const char* what;
    std::vector<uint32_t> ids;  // the chain from the writing attribute on (0: new)
    size_t loopTo;              // the attribute the last one links back to
    std::string call;
  };
  // The search passes over new attributes until it meets a stored one, so {80, 0, 81} answers 81
  // before the loop closes. In {80, 0, 0} closing at index 1 the walk never returns to 80, so
  // comparing with the starting attribute alone would not end it; the expected result is 0.
  const std::vector<Case> cases = {
      {"to itself", {80}, 0, "call nrv_object_num_prop_update(9, 80, 124, 0)"},
      {"back through a new one", {80, 0}, 0, "call nrv_object_num_prop_update(9, 80, 124, 0)"},
      {"through new ones only, closing further on", {80, 0, 0}, 1, "call nrv_object_num_prop_update(9, 80, 124, 0)"},
      {"a stored one before it comes back", {80, 0, 81}, 0, "call nrv_object_num_prop_update(9, 80, 124, 81)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    CFVEntity* entity = Entity("E", 31);
    std::vector<CFVAttribute*> chain;
    for (uint32_t id : c.ids)
      chain.push_back(Attribute(entity, ("A" + std::to_string(chain.size())).c_str(), false, id));
    for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->SetNextLogical(chain[i + 1]);
    chain.back()->SetNextLogical(chain[c.loopTo]);
    EXPECT_EQ(chain.front()->ServerSetProperty("Successor"), 0);
    EXPECT_THAT(Calls(), ElementsAre(c.call));
    // Opens the loop again before the attributes are released, so that anything following the
    // links from here on comes to an end.
    chain.back()->SetNextLogical(nullptr);
    for (CFVAttribute* a : chain) a->DropFromContextChain();
    entity->DropFromContextChain();
  }
}

// ---- Key groups ----

TEST_F(AttributeWritesTest, GroupCreateWritesItsTypeThenEachMemberInOrderAndStopsAtTheFirstFailure) {
  CFVEntity* entity = Entity("E", 31);
  CFVAttribute* a = Attribute(entity, "A", true, 41);
  CFVAttribute* b = Attribute(entity, "B", true, 42);
  CFVAttribute* c = Attribute(entity, "C", true, 43);
  CFVAttGroup* group = recorder.CreateAttGroup("PK", entity, "Primary Key");
  ASSERT_NE(group, nullptr);
  // Enrolled as C, A, B. The expected calls name 43, 41, 42, so members are sent in the order of
  // enrolment and not by id or name.
  for (CFVAttribute* m : {c, a, b}) group->Enroll(m);
  CFVIndex* index = recorder.CreateIndex("IX", diagram, 65);
  // The twin index supplies the fourth argument of the create, 65; a group without one sends 0, as
  // AK does further down.
  group->SetTwin(index);

  server->OnCall("nrv_att_group_create").Outputs({"900"});
  EXPECT_EQ(group->ServerCreate(), 0) << testing::PrintToString(MessageLines());
  EXPECT_EQ(group->GetId(), 900u);
  EXPECT_EQ(group->GetVersion(), 1u);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_att_group_create(9, PK, 31, 65, out:0)",
                                   "call nrv_object_num_prop_update(9, 900, 130, 1)",
                                   "call nrv_att_group_enroll(9, 900, 43, 31)",
                                   "call nrv_att_group_enroll(9, 900, 41, 31)",
                                   "call nrv_att_group_enroll(9, 900, 42, 31)"));
  EXPECT_THAT(Widths(), ElementsAre("nrv_att_group_create(4,s2,4,4,o4)", "nrv_object_num_prop_update(4,4,2,2)",
                                    "nrv_att_group_enroll(4,4,4,4)", "nrv_att_group_enroll(4,4,4,4)",
                                    "nrv_att_group_enroll(4,4,4,4)"));

  // Stops: at a failing create, a failing type, a failing member, an unstored member.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    NRVRC expected;
    size_t calls;
  };
  // The create and the type come before the members, so a failure at the second member leaves four
  // calls. An unstored second member leaves three, because it is refused with 32 before its own
  // call.
  const std::vector<Case> cases = {
      {"the create fails", [&] { server->OnCall("nrv_att_group_create").Fail(20003, "NRV020003: no entity"); }, 19, 1},
      {"the type fails",
       [&] {
         server->OnCall("nrv_att_group_create").Outputs({"901"});
         server->OnCall("nrv_object_num_prop_update").Fail(20008, "NRV020008: bad type");
       },
       19, 2},
      {"the second member fails",
       [&] {
         server->OnCall("nrv_att_group_create").Outputs({"901"});
         // A bare OnCall scripts a plain success. It uses up the first member's answer, so the
         // failure on the next line meets the second.
         server->OnCall("nrv_att_group_enroll");
         server->OnCall("nrv_att_group_enroll").Fail(20008, "NRV020008: not of the entity");
       },
       19, 4},
      {"the second member is not stored",
       [&] {
         server->OnCall("nrv_att_group_create").Outputs({"901"});
         // A was enrolled second, after C, so C is still sent before the refusal.
         a->SetId(0);
       },
       32, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    server->ClearLog();
    // Both ids are put back before arrange runs, because one case clears A's id itself and an
    // earlier pass may have left the group stored.
    group->SetId(0);
    a->SetId(41);
    k.arrange();
    EXPECT_EQ(group->ServerCreate(), k.expected);
    EXPECT_EQ(Calls().size(), k.calls) << testing::PrintToString(Calls());
  }
  a->SetId(41);

  // The entity's id goes even when it is 0: the server refuses such a group.
  server->ClearLog();
  CFVAttGroup* orphan = recorder.CreateAttGroup("AK", Entity("NEW"), "Alternate Key");
  server->OnCall("nrv_att_group_create").Fail(20003, "NRV020003: Object 0 does not exist");
  // Unlike an attribute, a group is not refused for an unstored entity: the call goes out with
  // entity id 0 and the refusal is the server's, answered as 19.
  EXPECT_EQ(orphan->ServerCreate(), 19);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_att_group_create(9, AK, 0, 0, out:0)"));
}

TEST_F(AttributeWritesTest, GroupMembersOfUnstoredObjectsAreRefusedToAddAndSkippedToRemove) {
  CFVEntity* entity = Entity("E", 31);
  CFVAttribute* stored = Attribute(entity, "A", true, 41);
  CFVAttribute* fresh = Attribute(entity, "N", true);
  CFVAttGroup* group = recorder.CreateAttGroup("PK", entity, "Primary Key");
  struct Case {
    const char* what;
    uint32_t groupId;
    CFVAttribute* attribute;
    NRVRC added;
    std::vector<std::string> messages;
    std::vector<std::string> calls;
  };
  // An unstored group or attribute makes the add answer 32 with a message. The remove answers 0
  // without a call or a message, as there is nothing stored to take out.
  const std::vector<Case> cases = {
      {"group unstored", 0, stored, 32,
       {"32 Attempt to add attribute A to group PK on entity E before the group has been created in the repository"},
       {}},
      {"attribute unstored", 900, fresh, 32,
       {"32 Attempt to add attribute N to group PK on entity E before the attribute has been created in the "
        "repository"},
       {}},
      {"both stored", 900, stored, 0, {},
       {"call nrv_att_group_enroll(9, 900, 41, 31)", "call nrv_att_group_remove(9, 900, 41, 31)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    // Messages pile up apart from the server log, so both are cleared for each case.
    CMessage::ClearEventLog();
    group->SetId(c.groupId);
    EXPECT_EQ(group->ServerAddMember(c.attribute), c.added);
    EXPECT_EQ(group->ServerRemoveMember(c.attribute), 0);
    EXPECT_THAT(MessageLines(), ElementsAreArray(c.messages));
    EXPECT_THAT(Calls(), ElementsAreArray(c.calls));
  }
}

TEST_F(AttributeWritesTest, GroupReviewShowsEachLineWithTheTypeNumberAndName) {
  CFVEntity* entity = Entity("E", 31);
  CFVAttribute* a = Attribute(entity, "A", true, 41);
  CFVAttribute* b = Attribute(entity, "B", true);
  CFVAttGroup* group = recorder.CreateAttGroup("PK", entity, "Primary Key");
  group->Enroll(a);
  group->Enroll(b);
  CFVAttGroup* odd = recorder.CreateAttGroup("ODD", entity, "Primary Key");
  // 77 has no type name, which is why the expected line ends in empty parentheses while type 1
  // shows "Primary Key".
  odd->SetType(77);
  recorder.made.clear();
  const auto lines = Review([&] {
    EXPECT_EQ(group->ServerCreate(), 0);
    EXPECT_EQ(odd->ServerSetProperty("Type"), 0);
    EXPECT_EQ(group->ServerRemoveMember(b), 0);
    EXPECT_EQ(group->ServerDelete(), 0);
  });
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_THAT(lines, ElementsAre("1 Create Attribute Group E.{\\bPK\\}",
                                 "3 Set Attribute Group E.{\\bPK\\} 'Type' property to 1 (Primary Key)",
                                 "1 Add Attribute {\\b{\\bE\\}.A\\} to Attribute Group E.{\\bPK\\}",
                                 "1 Add Attribute {\\b{\\bE\\}.B\\} to Attribute Group E.{\\bPK\\}",
                                 "3 Set Attribute Group E.{\\bODD\\} 'Type' property to 77 ()",
                                 "2 Remove attribute {\\bB\\} from group {\\bPK\\} on entity {\\bE\\}",
                                 "2 Delete Attribute Group E.{\\bPK\\}"));
  EXPECT_THAT(recorder.made, ElementsAre("create PK", "property PK self Type", "add A to PK", "add B to PK",
                                         "property ODD self Type", "remove B from PK", "delete PK"));

  // Deleted: a stored group with one call, one never stored with none; other names go to the
  // base writer.
  EXPECT_EQ(odd->ServerDelete(), 0);
  group->SetId(900);
  EXPECT_EQ(group->ServerDelete(), 0);
  EXPECT_EQ(group->ServerSetProperty("Typ"), 27);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_att_group_delete(9, 900)"));
  EXPECT_THAT(Widths(), ElementsAre("nrv_att_group_delete(4,4)"));
}

}  // namespace
