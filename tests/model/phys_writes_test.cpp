// The server writes of tables, columns, indexes and index members against a scripted server:
// the exact procedures, parameters and their widths, the refusals of unstored objects, the order
// of a create's steps and the stop at the first failure, and review mode, where no call is made
// and each line and its update go to the display list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "physical_fixture.h"
#include "write_capture.h"
#include "zovev/att_group.h"
#include "zovev/message.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// The expected calls below spell this id out as a literal 9, so a change here means changing those
// strings too.
constexpr int32_t kAccess = 9;
constexpr uint16_t kFillFactor = 1;  // a numeric physical property of DBMS 2

// Joins the write capture to the in-memory physical model. Tests build objects with the fixture's
// helpers, script replies with server->OnCall, run a Server method and compare what Calls, Widths,
// Messages or Review give back. An object made without an id counts as unstored.
class PhysWritesTest : public model_test::WriteCapture<model_test::PhysicalFixture> {
 protected:
  // The base set-up has to come first, since library and diagram are used right after it. They get
  // different access ids, 8 and 9, so a write that took its id from the library, where the domains
  // live by default, would show 8 and miss the expected strings.
  void SetUp() override {
    WriteCapture::SetUp();
    library->SetAccessId(8);
    diagram->SetAccessId(kAccess);
    diagram->SetDBMSId(2);
  }
  // Finds the property by name in the object's own class, where id 0 means the name is unknown.
  // The ASSERT leaves only this helper: the calling test is marked failed but runs on.
  void SetText(CFVObject* o, const char* property, const char* text) {
    const uint16_t id = o->GetPropertyId(property);
    ASSERT_NE(id, 0) << property;
    o->SetTextProp(id, NRV_DT_TEXTPTR, 0, text);
  }
};

// ---- Tables ----

TEST_F(PhysWritesTest, TableCreateSendsItsTwinThenTheTextsItHoldsThenPhysicalProperties) {
  // One table to create. The order of texts is deliberately free, while written fixes the order in
  // which the writes must go out.
  struct Case {
    const char* what;
    bool twin;
    std::vector<const char*> texts;  // set on the table, in any order
    std::vector<int> written;        // the text property ids written, in order
  };
  // The second case sets "Is Ghost" before "Owner" and the third shuffles all nine, yet the ids
  // expected are ascending. The order therefore has to come from the writer and not from the order
  // of the SetText calls. The first case shows that a text that was not set causes no write.
  const std::vector<Case> cases = {
      {"no twin, no texts", false, {}, {}},
      {"owner and ghost only", true, {"Is Ghost", "Owner"}, {11, 147}},
      {"every text", true,
       {"Distinct", "Body", "Where", "Group By", "Having", "Order By", "With Check", "Owner", "Is Ghost"},
       {11, 140, 141, 142, 143, 144, 145, 146, 147}},
  };
  // The passes share one diagram and one server, so the log is cleared each time and Calls() holds
  // this case's writes alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    CFVEntity* entity = c.twin ? Entity("E", 40) : nullptr;
    CFVTable* table = Table(entity, "T");
    for (const char* text : c.texts) SetText(table, text, "x");
    ASSERT_EQ(table->SetPhysicalProp(kFillFactor, 80, -1), 0);
    // The scripted output becomes the table's id. The later writes carry 600 as their object id,
    // which shows that the id is taken over before the texts and physical properties are sent.
    server->OnCall("nrv_table_create").Outputs({"600"});
    EXPECT_EQ(table->ServerCreate(), 0) << Messages();
    EXPECT_EQ(table->GetId(), 600u);
    EXPECT_EQ(table->GetVersion(), 1u);
    // For the second case this builds nrv_table_create(9, T, 40, out:0), then the text writes for
    // 11 and 147, then the physical property. Without a twin the entity parameter is 0.
    std::vector<std::string> expected = {std::string("call nrv_table_create(9, T, ") + (c.twin ? "40" : "0") +
                                         ", out:0)"};
    for (int id : c.written)
      expected.push_back("call nrv_object_text_prop_update(0, 9, 600, " + std::to_string(id) + ", x, 0)");
    // The 1 after the object id is kFillFactor and the 80 is the value set above. This write comes
    // after all the texts.
    expected.push_back("call nrv_object_phys_prop_update(9, 600, 1, 0, 0, NULL, 80, NULL, 0)");
    EXPECT_THAT(Calls(), ElementsAreArray(expected));
    EXPECT_EQ(Widths().front(), "nrv_table_create(4,s1,4,o4)");
  }
}

// A failing call ends the create: nothing follows it and ServerCreate returns 19. Deletes are
// checked in the second half, where a table without an id succeeds without reaching the server.
TEST_F(PhysWritesTest, TableCreateStopsAtItsFirstFailureAndDeleteCallsOnlyForAStoredTable) {
  struct Case {
    const char* what;
    const char* failing;  // the procedure that fails
    size_t calls;         // the calls made, the failing one last
  };
  // The table holds two texts and one physical property, so a full create makes 1 + 2 + 1 = 4
  // calls. Failing the first text stops at call 2, and failing the physical property stops at call
  // 4. Setting more texts on the table would shift these counts.
  for (const Case& c : {Case{"the create", "nrv_table_create", 1}, Case{"a text", "nrv_object_text_prop_update", 2},
                        Case{"a physical property", "nrv_object_phys_prop_update", 4}}) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    CFVTable* table = Table(Entity("E", 40), "T");
    SetText(table, "Owner", "dbo");
    SetText(table, "Body", "b");
    ASSERT_EQ(table->SetPhysicalProp(kFillFactor, 80, -1), 0);
    // Replies queue up per procedure. When the create itself is to fail it must not get a good
    // reply first, or that reply would be used and the failure would stay waiting.
    if (std::string(c.failing) != "nrv_table_create") server->OnCall("nrv_table_create").Outputs({"600"});
    server->OnCall(c.failing).Fail(20008, "NRV020008: bad");
    EXPECT_EQ(table->ServerCreate(), 19);
    const std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), c.calls);
    // Compares only the start of the last call, as the parameters differ from case to case.
    // Position 0 means the failing procedure is the one that ended the sequence.
    EXPECT_EQ(calls.back().find(std::string("call ") + c.failing), 0u) << calls.back();
  }

  // Both deletes run against one log, so the single call for 610 also proves that NEVER, which has
  // id 0, sent nothing.
  server->ClearLog();
  EXPECT_EQ(Table(nullptr, "NEVER")->ServerDelete(), 0);
  EXPECT_EQ(Table(nullptr, "KEPT", 610)->ServerDelete(), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_table_delete(9, 610)"));
  EXPECT_THAT(Widths(), ElementsAre("nrv_table_delete(4,4)"));
}

// ---- Columns ----

TEST_F(PhysWritesTest, ColumnCreateSendsItsTableDomainTwinAndSequenceOrIsRefused) {
  // Each stored object has its own id (attribute 41, table 50, domain 60), so swapped parameters
  // would show up in the expected call. The table U and the domain NEWDOM have no id and serve the
  // refusals.
  CFVEntity* entity = Entity("E", 40);
  CFVAttribute* attribute = Attribute(entity, "A", false, 41);
  CFVTable* stored = Table(entity, "T", 50);
  CFVTable* unstored = Table(nullptr, "U");
  CFVDomain* domain = Domain("DOM", nullptr, 60);
  CFVDomain* newDomain = Domain("NEWDOM");
  struct Case {
    const char* what;
    CFVTable* table;
    CFVDomain* domain;
    CFVAttribute* twin;
    int sequence;  // -2: never set
    const char* call;  // null: refused
  };
  // The first case reads as access 9, name C, table 50, domain 60, twin 41 and sequence 3. A
  // missing twin is sent as 0 and is allowed, while a missing domain is refused just like an
  // unstored one.
  const std::vector<Case> cases = {
      {"with twin and sequence", stored, domain, attribute, 3, "call nrv_column_create(9, C, 50, 60, 41, 3, out:0)"},
      {"no twin, sequence never set", stored, domain, nullptr, -2,
       "call nrv_column_create(9, C, 50, 60, 0, -1, out:0)"},
      {"unstored table", unstored, domain, nullptr, 1, nullptr},
      {"unstored domain", stored, newDomain, nullptr, 1, nullptr},
      {"no domain", stored, nullptr, nullptr, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    // Messages() is compared as a whole below, so text left from an earlier case would break the
    // match.
    CMessage::ClearEventLog();
    CFVColumn* column = Column(c.table, c.twin, c.domain, "C");
    // The marker is -2 because -1 is a real value: it is what a column whose sequence was never
    // set sends to the server.
    if (c.sequence != -2) column->SetSequence(c.sequence);
    // Scripted for the refused cases as well. If such a create did reach the server it would be
    // answered with 700, and the check that the id is still 0 would catch it.
    server->OnCall("nrv_column_create").Outputs({"700"});
    if (c.call != nullptr) {
      EXPECT_EQ(column->ServerCreate(), 0) << Messages();
      EXPECT_EQ(column->GetId(), 700u);
      EXPECT_EQ(column->GetVersion(), 1u);
      EXPECT_THAT(Calls(), ElementsAre(c.call)) << "nothing but the create";
      EXPECT_THAT(Widths(), ElementsAre("nrv_column_create(4,s1,4,4,4,2,o4)"));
    } else {
      // 32 is the refusal code and also starts the message. The text is the same whether the table
      // or the domain is at fault, so the three refused cases share it.
      EXPECT_EQ(column->ServerCreate(), 32);
      EXPECT_EQ(column->GetId(), 0u);
      EXPECT_THAT(Calls(), IsEmpty());
      EXPECT_EQ(Messages(),
                "32 Attempt to define column C before table and domain have been stored in the repository\n");
    }
  }
}

// Property 24 is the domain, sent as the domain's id in 4 bytes, and 23 is the sequence number,
// sent in 2 bytes. The property id itself takes 2 bytes here, unlike in the index writes.
TEST_F(PhysWritesTest, ColumnPropertiesAndDeleteWriteTheirValuesWithTheirWidths) {
  CFVTable* table = Table(Entity("E", 40), "T", 50);
  CFVColumn* column = Column(table, nullptr, Domain("DOM", nullptr, 60), "C", 70);
  // A negative sequence has to arrive as -1 in its two bytes, not as a large unsigned number.
  column->SetSequence(-1);
  // Without a domain the same property is written with the value 0 rather than being left out or
  // refused.
  CFVColumn* bare = Column(table, nullptr, nullptr, "B", 71);
  ASSERT_EQ(column->ServerSetProperty("Domain"), 0);
  ASSERT_EQ(column->ServerSetProperty("Sequence Number"), 0);
  ASSERT_EQ(bare->ServerSetProperty("Domain"), 0);
  ASSERT_EQ(column->ServerDelete(), 0);
  // This column has no id, so its delete succeeds silently. The list below, which ends with the
  // delete of column 70, would have a fifth entry otherwise.
  ASSERT_EQ(Column(table, nullptr, nullptr, "NEVER")->ServerDelete(), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_object_num_prop_update(9, 70, 24, 60)",
                                   "call nrv_object_num_prop_update(9, 70, 23, -1)",
                                   "call nrv_object_num_prop_update(9, 71, 24, 0)", "call nrv_column_delete(9, 70)"));
  EXPECT_THAT(Widths(), ElementsAre("nrv_object_num_prop_update(4,4,2,4)", "nrv_object_num_prop_update(4,4,2,2)",
                                    "nrv_object_num_prop_update(4,4,2,4)", "nrv_column_delete(4,4)"));
  // Any other property goes to the base writer.
  server->ClearLog();
  EXPECT_EQ(column->ServerSetProperty("Nonsense"), NRVRC_UNKNOWN_PROPERTY);
  EXPECT_THAT(Calls(), IsEmpty());
}

// No object here has an id. Against the server the column create would be refused and the deletes
// would do nothing, but in review mode each of them still gives its line.
TEST_F(PhysWritesTest, TableAndColumnReviewLines) {
  CFVEntity* entity = Entity("CUSTOMER");
  CFVTable* twinned = Table(entity, "CUST");
  CFVTable* alone = Table(nullptr, "LONE");
  SetText(alone, "Owner", "dbo");
  CFVColumn* column = Column(twinned, nullptr, Domain("MONEY"), "AMOUNT");
  column->SetSequence(4);
  CFVColumn* bare = Column(twinned, nullptr, nullptr, "BARE");
  // The number that starts each line gives its kind: 1 for a create, 2 for a delete, 3 for a
  // property set. The lambda's order is the order of the lines expected below.
  const auto lines = Review([&] {
    EXPECT_EQ(twinned->ServerCreate(), 0);
    // This one create gives two lines, because the Owner text held by LONE is reported as a
    // property of its own. CUST holds no text and gives one line.
    EXPECT_EQ(alone->ServerCreate(), 0);
    EXPECT_EQ(column->ServerCreate(), 0) << "no refusal in review mode";
    EXPECT_EQ(column->ServerSetProperty("Domain"), 0);
    EXPECT_EQ(bare->ServerSetProperty("Domain"), 0);
    EXPECT_EQ(column->ServerSetProperty("Sequence Number"), 0);
    EXPECT_EQ(column->ServerDelete(), 0);
    EXPECT_EQ(alone->ServerDelete(), 0);
  });
  EXPECT_THAT(server->Summary(), IsEmpty());
  EXPECT_THAT(lines, ElementsAre("1 Create Table {\\bCUST\\} corresponding to Entity {\\bCUSTOMER\\}",
                                 "1 Create Table {\\bLONE\\}}",
                                 "3 Set Table {\\bLONE\\} 'Owner' property to 'dbo'",
                                 "1 Create Column {\\bCUST\\}.{\\bAMOUNT\\}",
                                 "3 Set Column {\\bCUST\\}.{\\bAMOUNT\\} 'Domain' property to Domain {\\bMONEY\\}",
                                 "3 Set Column {\\bCUST\\}.{\\bBARE\\} 'Domain' property to NULL",
                                 "3 Set Column {\\bCUST\\}.{\\bAMOUNT\\} 'Sequence Number' property to 4",
                                 "2 Delete Column {\\bCUST\\}.{\\bAMOUNT\\}", "2 Delete Table {\\bLONE\\}"));
  // The updates run in step with the lines: nine of each, in the same order. A step that added a
  // line without its update, or the reverse, would break one of the two lists.
  EXPECT_THAT(recorder.made,
              ElementsAre("create CUST", "create LONE", "property LONE self Owner", "create AMOUNT",
                          "property AMOUNT self Domain", "property BARE self Domain",
                          "property AMOUNT self Sequence Number", "delete AMOUNT", "delete LONE"));
}

// ---- Indexes ----

TEST_F(PhysWritesTest, IndexCreateWritesFlagsAlwaysTextsHeldTextsThenPhysicalProperties) {
  // Only the child's table and the relationship matter to the calls: table id 50 goes into every
  // create and relationship id 45 is the twin sent for the foreign key. The entity ids 30 and 40
  // must not appear.
  CFVEntity* parent = Entity("P", 30);
  CFVEntity* child = Entity("E", 40);
  CFVTable* table = Table(child, "T", 50);
  CFVDependencyRelationship* relationship = Dependency(parent, child, true, "has", 45);
  // The members are listed in the order the initializers need, not the order of the calls. In the
  // log, kept comes right after the two flags, then the six fixed texts, then tail, then the
  // physical property.
  struct Case {
    const char* what;
    const char* type;
    CFVObject* twin;
    bool clustered, unique;
    std::vector<const char*> held;  // held texts of the four written only when held
    std::vector<std::string> tail;  // the calls after the six texts, before the physical property
    bool descending = false;
    int16_t generated = 0;
    std::vector<std::string> kept;  // the calls after the flags, before the six texts
  };
  // The last two cases fix when sort order (20) and generated (19) are written: only when they are
  // not zero, sort order first. With generated at -2 and an ascending order, just the write of 19
  // appears. The foreign key case adds two held texts, 14 and 16, after the six fixed ones.
  const std::vector<Case> cases = {
      {"clustered unique primary key", "Primary Key", nullptr, true, true, {}, {}, false, 0, {}},
      {"foreign key with two held texts", "Foreign Key", relationship, false, false, {"For Expression", "MDX"},
       {"call nrv_object_text_prop_update(0, 9, 800, 14, x, 0)",
        "call nrv_object_text_prop_update(0, 9, 800, 16, x, 0)"},
       false,
       0,
       {}},
      {"descending and generated", "Primary Key", nullptr, false, true, {}, {}, true, 1,
       {"call nrv_object_num_prop_update(9, 800, 20, 1)", "call nrv_object_num_prop_update(9, 800, 19, 1)"}},
      {"generated only", "Primary Key", nullptr, false, false, {}, {}, false, -2,
       {"call nrv_object_num_prop_update(9, 800, 19, -2)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    CFVIndex* index = Index(table, "X", c.type, c.unique);
    index->SetClustered(c.clustered ? 1 : 0);
    index->SetSortOrder(c.descending ? 1 : 0);
    index->SetGenerated(c.generated);
    if (c.twin != nullptr) index->SetTwin(c.twin);
    // "Comment" is one of the six texts that are written even when empty. Setting it shows that
    // the held value goes out as 35 while the other five go out blank.
    SetText(index, "Comment", "note");
    for (const char* text : c.held) SetText(index, text, "x");
    ASSERT_EQ(index->SetPhysicalProp(kFillFactor, 80, -1), 0);
    server->OnCall("nrv_index_create").Outputs({"800"});
    EXPECT_EQ(index->ServerCreate(), 0) << Messages();
    EXPECT_EQ(index->GetId(), 800u);
    EXPECT_EQ(index->GetVersion(), 1u);
    // The type id is asked from the repository, since the seed assigns it. The flags are not sent
    // as 0 or 1: clustered goes out as 2 and unique as 4, and both are written as 0 when they are
    // off.
    std::vector<std::string> expected = {
        "call nrv_index_create(9, X, " + std::to_string(IndexType(c.type)) + ", 50, " +
            (c.twin != nullptr ? "45" : "0") + ", out:0)",
        std::string("call nrv_object_num_prop_update(9, 800, 17, ") + (c.clustered ? "2" : "0") + ")",
        std::string("call nrv_object_num_prop_update(9, 800, 18, ") + (c.unique ? "4" : "0") + ")"};
    expected.insert(expected.end(), c.kept.begin(), c.kept.end());
    expected.insert(expected.end(), {
        "call nrv_object_text_prop_update(0, 9, 800, 32, , 0)",
        "call nrv_object_text_prop_update(0, 9, 800, 33, , 0)",
        "call nrv_object_text_prop_update(0, 9, 800, 34, , 0)",
        "call nrv_object_text_prop_update(0, 9, 800, 2, , 0)",
        "call nrv_object_text_prop_update(0, 9, 800, 35, note, 0)",
        "call nrv_object_text_prop_update(0, 9, 800, 3, , 0)"});
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    expected.push_back("call nrv_object_phys_prop_update(9, 800, 1, 0, 0, NULL, 80, NULL, 0)");
    EXPECT_THAT(Calls(), ElementsAreArray(expected));
    const std::vector<std::string> widths = Widths();
    // The EXPECT above does not stop the test, so this guards the indexing that follows when too
    // few calls were made.
    ASSERT_GE(widths.size(), 3u);
    EXPECT_EQ(widths[0], "nrv_index_create(4,s1,2,4,4,o4)");
    EXPECT_EQ(widths[1], "nrv_object_num_prop_update(4,4,4,4)") << "the index's property id is 4 bytes";
  }
}

// An index needs only its table stored. The refusal comes before any call, and past that point the
// first failing call ends the create with 19.
TEST_F(PhysWritesTest, IndexCreateIsRefusedWithoutAStoredTableAndStopsAtItsFirstFailure) {
  CFVIndex* orphan = Index(Table(nullptr, "U"), "X", "Primary Key");
  EXPECT_EQ(orphan->ServerCreate(), 32);
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_EQ(Messages(), "32 Attempt to define index X before table has been stored in the repository\n");

  // The index holds one of the texts written only when held, and a physical property.
  struct Case {
    const char* what;
    const char* failing;
    int nth;       // the failing call of that procedure (from 1)
    size_t calls;  // the calls made, the failing one last
  };
  // The counts follow from the order of the steps: one create, two flags, six fixed texts, the
  // held MDX text and the physical property. The first text is therefore call 1 + 2 + 1 = 4, the
  // seventh text is 1 + 2 + 7 = 10, and the physical property is call 11. Sort order and generated
  // are zero and add nothing.
  for (const Case& c : {Case{"the create", "nrv_index_create", 1, 1},
                        Case{"a flag", "nrv_object_num_prop_update", 1, 2},
                        Case{"a text", "nrv_object_text_prop_update", 1, 4},
                        Case{"a held text", "nrv_object_text_prop_update", 7, 10},
                        Case{"a physical property", "nrv_object_phys_prop_update", 1, 11}}) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    CFVIndex* index = Index(Table(nullptr, "T", 50), "X", "Primary Key");
    SetText(index, "MDX", "x");
    ASSERT_EQ(index->SetPhysicalProp(kFillFactor, 80, -1), 0);
    if (std::string(c.failing) != "nrv_index_create") server->OnCall("nrv_index_create").Outputs({"800"});
    // Queues a good reply for each earlier call of the procedure, so the failure lands on call
    // nth. For the held text that is six successes and then the failure.
    for (int i = 1; i < c.nth; ++i) server->OnCall(c.failing);
    server->OnCall(c.failing).Fail(20008, "NRV020008: bad");
    EXPECT_EQ(index->ServerCreate(), 19);
    const std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), c.calls);
    EXPECT_EQ(calls.back().find(std::string("call ") + c.failing), 0u) << calls.back();
  }
}

// Written one at a time, the flags take the same mapped values as in a create: clustered 1 becomes
// 2 and unique 1 becomes 4, while sort order and generated go out unchanged. Generated is the one
// value sent in 2 bytes, the others take 4.
TEST_F(PhysWritesTest, IndexPropertiesAndDelete) {
  CFVIndex* index = Index(Table(nullptr, "T", 50), "X", "Inversion", true, 800);
  index->SetClustered(1);
  index->SetSortOrder(1);
  index->SetGenerated(-3);
  for (const char* property : {"Clustered", "Unique", "Sort Order", "Generated"})
    ASSERT_EQ(index->ServerSetProperty(property), 0) << property;
  ASSERT_EQ(index->ServerDelete(), 0);
  // An index without an id sends no delete, so the list below ends with the delete of 800.
  ASSERT_EQ(Index(Table(nullptr, "T2", 51), "NEVER", "Inversion")->ServerDelete(), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_object_num_prop_update(9, 800, 17, 2)",
                                   "call nrv_object_num_prop_update(9, 800, 18, 4)",
                                   "call nrv_object_num_prop_update(9, 800, 20, 1)",
                                   "call nrv_object_num_prop_update(9, 800, 19, -3)", "call nrv_index_delete(9, 800)"));
  EXPECT_THAT(Widths(), ElementsAre("nrv_object_num_prop_update(4,4,4,4)", "nrv_object_num_prop_update(4,4,4,4)",
                                    "nrv_object_num_prop_update(4,4,4,4)", "nrv_object_num_prop_update(4,4,4,2)",
                                    "nrv_index_delete(4,4)"));
}

// The note under a create line depends on the index type as well as on the twin: a primary key
// gets none even with a group as its twin, and an inversion without a twin gets none either.
TEST_F(PhysWritesTest, IndexReviewLinesAndNotesByType) {
  CFVEntity* parent = Entity("PARENT");
  CFVEntity* child = Entity("CHILD");
  CFVTable* table = Table(child, "CHILD_T");
  CFVDependencyRelationship* phrased = Dependency(parent, child, false, "owns");
  // Made without a phrase, so its note has to fall back to [unnamed].
  CFVDependencyRelationship* unphrased = Dependency(parent, child, false);
  CFVAttGroup* group = factory.CreateAttGroup("AK1", child, "Alternate Key");
  ASSERT_NE(group, nullptr);
  // Only the head differs between the cases. Each index is clustered, unique and holds a Note, so
  // the eight property lines after the head are shared.
  struct Case {
    const char* what;
    const char* type;
    CFVObject* twin;
    std::vector<std::string> head;  // the create line and its note, when one
  };
  const std::vector<Case> cases = {
      {"primary key: no note", "Primary Key", group,
       {"1 Create Primary Key index {\\bXPK\\} on table {\\bCHILD_T\\}"}},
      {"foreign key", "Foreign Key", phrased,
       {"1 Create Foreign Key index {\\bXPK\\} on table {\\bCHILD_T\\}",
        "0 Corresponds to relationship {\\bowns\\} connecting {\\bPARENT\\} to {\\bCHILD\\}"}},
      {"foreign key without phrase", "Foreign Key", unphrased,
       {"1 Create Foreign Key index {\\bXPK\\} on table {\\bCHILD_T\\}",
        "0 Corresponds to relationship {\\b[unnamed]\\} connecting {\\bPARENT\\} to {\\bCHILD\\}"}},
      {"alternate key", "Alternate Key", group,
       {"1 Create Alternate Key index {\\bXPK\\} on table {\\bCHILD_T\\}",
        "0 Corresponds to attribute group {\\bAK1\\} on entity {\\bCHILD\\}"}},
      {"inversion without twin", "Inversion", nullptr,
       {"1 Create Inversion index {\\bXPK\\} on table {\\bCHILD_T\\}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFVIndex* index = Index(table, "XPK", c.type, true);
    index->SetClustered(1);
    if (c.twin != nullptr) index->SetTwin(c.twin);
    SetText(index, "Note", "n");
    const auto lines = Review([&] { EXPECT_EQ(index->ServerCreate(), 0); });
    std::vector<std::string> expected = c.head;
    // The lines follow the order of the real create: the two flags with their mapped values 2 and
    // 4, then the six fixed texts, which show as '' when empty. Sort order and generated are zero
    // and therefore have no line.
    for (const char* line : {"3 Set index {\\bXPK\\} 'Clustered' property to 2",
                             "3 Set index {\\bXPK\\} 'Unique' property to 4",
                             "3 Set Index {\\bXPK\\} 'Logical Only' property to ''",
                             "3 Set Index {\\bXPK\\} 'Logical Name' property to ''",
                             "3 Set Index {\\bXPK\\} 'Physical Only' property to ''",
                             "3 Set Index {\\bXPK\\} 'Definition' property to ''",
                             "3 Set Index {\\bXPK\\} 'Comment' property to ''",
                             "3 Set Index {\\bXPK\\} 'Note' property to 'n'"})
      expected.emplace_back(line);
    EXPECT_THAT(lines, ElementsAreArray(expected));
    // Each pass makes another XPK on the same table, so the old one is dropped before the next
    // case.
    index->Drop();
  }
  // The log was not cleared inside the loop, so this covers the creates of all five cases.
  EXPECT_THAT(server->Summary(), IsEmpty());

  CFVIndex* index = Index(table, "XIE", "Inversion");
  index->SetSortOrder(1);
  index->SetGenerated(5);
  const auto lines = Review([&] {
    EXPECT_EQ(index->ServerSetProperty("Sort Order"), 0);
    // Set directly, an ascending order is written as 0, whereas a create leaves it out. The lambda
    // changes the order between two writes to get both wordings.
    index->SetSortOrder(0);
    EXPECT_EQ(index->ServerSetProperty("Sort Order"), 0);
    EXPECT_EQ(index->ServerSetProperty("Generated"), 0);
    EXPECT_EQ(index->ServerDelete(), 0);
  });
  EXPECT_THAT(lines, ElementsAre("3 Set index {\\bXIE\\} 'Sort Order' property to 1 (descending)",
                                 "3 Set index {\\bXIE\\} 'Sort Order' property to 0 (ascending)",
                                 "3 Set index {\\bXIE\\} 'Generated' property to 5",
                                 "2 Delete index {\\bXIE\\} on table {\\bCHILD_T\\}"));
}

// ---- Index members ----

TEST_F(PhysWritesTest, MemberCreateSendsIndexColumnSequenceAndSortOrderOrIsRefused) {
  // The stored index, table and column have the distinct ids 800, 50 and 70. The call carries the
  // index and the column but not the table, whose name shows up only in the refusal messages.
  CFVTable* table = Table(nullptr, "T", 50);
  CFVIndex* stored = Index(table, "X", "Primary Key", false, 800);
  CFVIndex* unstored = Index(table, "NEWX", "Inversion");
  CFVColumn* column = Column(table, nullptr, Domain("D", nullptr, 60), "C", 70);
  CFVColumn* newColumn = Column(table, nullptr, Domain("D2", nullptr, 61), "NEWC");
  struct Case {
    const char* what;
    CFVIndex* index;
    CFVColumn* column;
    bool descending;
    const char* expected;  // the call, or the message of the refusal
  };
  // Descending changes just the last input, from 0 to 1, after the sequence 2. The two refusals
  // differ in their wording, so the text tells whether the index or the column was not stored.
  const std::vector<Case> cases = {
      {"ascending", stored, column, false, "call nrv_index_member_create(9, 800, 70, 2, 0, out:0)"},
      {"descending", stored, column, true, "call nrv_index_member_create(9, 800, 70, 2, 1, out:0)"},
      {"unstored index", unstored, column, false,
       "32 Attempt add column C to index NEWX on table Tbefore index has been stored in the repository\n"},
      {"unstored column", stored, newColumn, false,
       "32 Attempt add column NEWC to index X on table Tbefore column has been stored in the repository\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    CMessage::ClearEventLog();
    CFVIndexMember* member = Member(c.index, c.column, 2);
    member->SetSortOrder(c.descending ? 1 : 0);
    server->OnCall("nrv_index_member_create").Outputs({"900"});
    // Tells the two kinds of expected text apart by their start: a refusal begins with its code
    // 32, a call with the word "call". A new case whose message has another code would be checked
    // as a call.
    const bool refused = std::string(c.expected).rfind("32 ", 0) == 0;
    if (refused) {
      EXPECT_EQ(member->ServerCreate(), 32);
      EXPECT_EQ(member->GetId(), 0u);
      EXPECT_THAT(Calls(), IsEmpty());
      EXPECT_EQ(Messages(), c.expected);
    } else {
      EXPECT_EQ(member->ServerCreate(), 0) << Messages();
      EXPECT_EQ(member->GetId(), 900u);
      EXPECT_EQ(member->GetVersion(), 1u);
      EXPECT_THAT(Calls(), ElementsAre(c.expected));
      // Sequence and sort order each take 2 bytes here, while the sort order of an index is
      // written in 4.
      EXPECT_THAT(Widths(), ElementsAre("nrv_index_member_create(4,4,4,2,2,o4)"));
    }
    // Most cases reuse the same index and column at sequence 2, so each member is dropped before
    // the next is made.
    member->Drop();
  }
}

// A member has its own property ids, 22 for the sequence and 21 for the sort order, and both id
// and value take 2 bytes. An index sends its sort order as property 20 with 4 bytes each.
TEST_F(PhysWritesTest, MemberPropertiesDeleteAndReviewLines) {
  CFVTable* table = Table(nullptr, "T", 50);
  CFVIndex* index = Index(table, "X", "Primary Key", false, 800);
  CFVIndexMember* member = Member(index, Column(table, nullptr, Domain("D", nullptr, 60), "C", 70), -1, 900);
  member->SetSortOrder(1);
  ASSERT_EQ(member->ServerSetProperty("Sequence Number"), 0);
  ASSERT_EQ(member->ServerSetProperty("Sort Order"), 0);
  ASSERT_EQ(member->ServerDelete(), 0);
  // This member has no id, so its delete returns 0 and adds no call to the three expected.
  ASSERT_EQ(Member(index, Column(table, nullptr, nullptr, "N"), 1)->ServerDelete(), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_object_num_prop_update(9, 900, 22, -1)",
                                   "call nrv_object_num_prop_update(9, 900, 21, 1)",
                                   "call nrv_index_member_delete(9, 900)"));
  EXPECT_THAT(Widths(), ElementsAre("nrv_object_num_prop_update(4,4,2,2)", "nrv_object_num_prop_update(4,4,2,2)",
                                    "nrv_index_member_delete(4,4)"));

  server->ClearLog();
  // The check at the end looks at the first update only, so whatever the first half recorded has
  // to go.
  recorder.made.clear();
  // Neither the index nor the column is stored. Outside review mode this create would be refused
  // with 32.
  CFVIndexMember* unstored = Member(Index(table, "NEWX", "Inversion"), Column(table, nullptr, nullptr, "NEWC"), 3);
  const auto lines = Review([&] {
    EXPECT_EQ(unstored->ServerCreate(), 0) << "no refusal in review mode";
    EXPECT_EQ(member->ServerSetProperty("Sequence Number"), 0);
    EXPECT_EQ(member->ServerSetProperty("Sort Order"), 0);
    // Changed between two writes so that both the descending and the ascending wording appear.
    member->SetSortOrder(0);
    EXPECT_EQ(member->ServerSetProperty("Sort Order"), 0);
    EXPECT_EQ(member->ServerDelete(), 0);
  });
  EXPECT_THAT(server->Summary(), IsEmpty());
  EXPECT_THAT(lines,
              ElementsAre("1 Add Column {\\bT\\}.{\\bNEWC\\} to Index {\\bNEWX\\} on Table {\\bT\\}",
                          "3 Set 'Sequence Number' property of Column {\\bT\\}.{\\bC\\} in Index {\\bX\\} over "
                          "Table {\\bT\\} to -1",
                          "3 Set 'Sort Order' property of Column {\\bT\\}.{\\bC\\} in Index {\\bX\\} over Table "
                          "{\\bT\\} to 1 (descending)",
                          "3 Set 'Sort Order' property of Column {\\bT\\}.{\\bC\\} in Index {\\bX\\} over Table "
                          "{\\bT\\} to 0 (ascending)",
                          "2 Delete Column {\\bT\\}.{\\bC\\} from Index {\\bX\\} on Table {\\bT\\}"));
  // The name after "create " is empty for a member, hence the trailing space.
  EXPECT_EQ(recorder.made.front(), "create ") << "a create update, not an add-member update";
}

}  // namespace
