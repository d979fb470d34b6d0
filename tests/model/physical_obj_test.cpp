// Physical objects: the create order with its cycle check, identities, the script name, the
// transformation without a script, matching by the identity index, and the two server questions
// (dependents, refresh) against a scripted server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "model_fixture.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "zovev/physical_obj.h"
#include "zovev/update_script.h"

using testing::ElementsAre;

namespace {

// Checks how a physical object works out its place in the create order, whether two objects are
// the same, and how an object finds its counterpart in another diagram. These tests run on objects
// made through the factory in the fixture's diagrams. A derived fixture replaces the current
// server with a scripted one and checks the two questions that need a server: whether an object
// has dependents, and whether a diagram needs a refresh. Its scripted answers are registered
// before the call under test, and the server's log shows what was asked.
constexpr uint16_t kTablespaceProp = 2;  // an object-valued physical property of the seed
constexpr uint16_t kGenericSystem = 0;

// Supplies plain objects of a chosen type and references between them. The references all use one
// property, which is enough because the create order follows object-valued properties.
class PhysicalObjTest : public model_test::ModelFixture {
 protected:
  // The default id 0 means the object has no stored id, so identity falls back to type, system and
  // name. A null context means the fixture's diagram.
  CFVPhysicalObj* Plain(const char* name, uint16_t type, uint16_t system = 2, uint32_t id = 0,
                        CFVObject* in = nullptr) {
    return factory.CreatePhysicalObj(name, system, type, in != nullptr ? in : diagram, id);
  }
  // Returns void because a fatal gtest assertion can only be used in such a function. A failure
  // ends this helper but not the test that called it.
  static void Refer(CFVObject* from, CFVObject* to) {
    ASSERT_EQ(from->SetPhysicalProp(kTablespaceProp, to, -1), 0);
  }
  static std::vector<std::string> LoggedTexts() {
    std::vector<std::string> texts;
    for (CMessage* m : CMessage::m_EventLog)
      if (m != nullptr) texts.push_back(m->GetMessageText());
    return texts;
  }
  // Read by a call at run time, since the id is a static of the repository class and not a
  // constant of this test.
  static uint16_t TS() { return CFVRepository::m_nTableSpaceType; }
  static uint16_t SG() { return CFVRepository::m_nStoGroupType; }
};

// An object comes one after the highest order it refers to, or at 1 if it refers to nothing. DB1
// refers to a storage group at 1 and a default at 502, so it gets 503.
TEST_F(PhysicalObjTest, CreateOrderFollowsReferencesAndSurvivesCycles) {
  ASSERT_NE(TS(), 0);
  CFVPhysicalObj* stogroup = Plain("SG1", SG());
  CFVPhysicalObj* tablespace = Plain("TS1", TS());
  Refer(tablespace, stogroup);
  CFVPhysicalObj* both = Plain("DB1", CFVRepository::m_nDatabaseType);
  Refer(both, stogroup);
  Refer(both, factory.CreateDefault("DEF", kGenericSystem, diagram, 0));
  CFVPhysicalObj* selfish = Plain("SELF", TS());
  // The shortest possible cycle. The reference back to the object being walked counts as 1, which
  // gives 2, and one message is logged.
  Refer(selfish, selfish);
  CFVPhysicalObj* orphan = Plain("ORPHAN", TS());
  CFVPhysicalObj* gone = Plain("GONE", SG());
  Refer(orphan, gone);
  // Dropped after the reference was made, so the orphan's property once had a referent that must
  // no longer count.
  gone->Drop();

  struct Case {
    const char* what;
    CFVPhysicalObj* object;
    uint16_t order;
    // The number of messages from the first call alone, because the log is checked before the
    // order is asked for a second time.
    size_t messages;
  };
  const Case cases[] = {
      {"storage object alone", stogroup, 1, 0},
      {"referencing it", tablespace, 2, 0},
      {"referencing it and a default", both, 503, 0},
      {"a self-reference", selfish, 2, 1},
      {"a gone referent counts for nothing", orphan, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMessage::ClearEventLog();
    EXPECT_EQ(c.object->GetCreateOrder(), c.order);
    EXPECT_EQ(LoggedTexts().size(), c.messages) << testing::PrintToString(LoggedTexts());
    // The walk flag is cleared: asking again gives the same answer.
    EXPECT_EQ(c.object->GetCreateOrder(), c.order);
  }

  // Two referencing each other: one message naming the first; the second counts 2, the first 3.
  CFVPhysicalObj* first = Plain("A", TS());
  CFVPhysicalObj* second = Plain("B", TS());
  Refer(first, second);
  Refer(second, first);
  CMessage::ClearEventLog();
  // The walk goes from A to B and back to A, which is already being walked and counts as 1. That
  // makes B 2 and A 3, and the cycle is reported once, on A.
  EXPECT_EQ(first->GetCreateOrder(), 3);
  EXPECT_THAT(LoggedTexts(), ElementsAre(std::string("Internal error. Interdependency of ") + first->GetClassName() +
                                         " create order detected on 'A' "));
  EXPECT_THAT(LoggedNumbers(), ElementsAre(0));
}

// The factory calls give ten kinds the orders 500 to 509. The self-reference would add a message
// and change the order of a plain object, but here it must do neither.
TEST_F(PhysicalObjTest, EachKindHasItsFixedOrder) {
  struct Case {
    CFVPhysicalObj* object;
    uint16_t order;
  };
  const Case cases[] = {
      {factory.CreateValidValue("V", 0, diagram, 0), 500},
      {factory.CreateValidationRule("R", 0, diagram, 0), 501},
      {factory.CreateDefault("D", 0, diagram, 0), 502},
      {factory.CreateDisplayFormat("F", 0, diagram, 0), 503},
      {factory.CreateEditStyle("E", 0, diagram, 0), 504},
      {factory.CreatePrePostTemplate("P", 0, CFVRepository::m_nPrePostTemplateType, diagram, 0), 505},
      {factory.CreateStoredProcTemplate("S", 0, CFVRepository::m_nStoredProcTemplateType, diagram, 0), 506},
      {factory.CreateUserTriggerTemplate("U", 0, CFVRepository::m_nTriggerTemplateType, diagram, 0), 507},
      {factory.CreateBuiltinTriggerTemplate("B", 0, CFVRepository::m_nTriggerTemplateType, repository, 0), 508},
      {factory.CreateTableTrigger("T", 0, CFVRepository::m_nTableTriggerType, diagram, 0), 509},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.object, nullptr);
    SCOPED_TRACE(c.object->GetName());
    // A reference to a later object does not move a fixed order.
    Refer(c.object, c.object);
    EXPECT_EQ(c.object->GetCreateOrder(), c.order);
    EXPECT_EQ(c.object->GetClass(), static_cast<int16_t>(CFVRepository::m_nPhysicalObjClass));
    EXPECT_EQ(c.object->GetSubclassId(), c.object->GetType());
    EXPECT_EQ(c.object->GetRows(), 2);
  }
  // The calls that made these two pass no type number, so the kind itself must have set it.
  EXPECT_EQ(cases[0].object->GetType(), CFVRepository::m_nValidValueType);
  EXPECT_EQ(cases[3].object->GetType(), CFVRepository::m_nDisplayFormatType);
  EXPECT_THAT(LoggedTexts(), testing::IsEmpty());

  // Every kind is on the one class chain.
  size_t onChain = 0;
  for (CFVObject* o = CFVPhysicalObj::GetFirstInClass(); o != nullptr; o = o->GetNextInClass()) ++onChain;
  // At least as many, because the chain belongs to the class and may hold objects besides the ones
  // made here.
  EXPECT_GE(onChain, std::size(cases));
  // The newest object is at the head of the chain. The entries of a braced list are evaluated in
  // order, so the table trigger is the last one made.
  EXPECT_EQ(CFVPhysicalObj::GetFirstInClass(), cases[std::size(cases) - 1].object);
}

TEST_F(PhysicalObjTest, IdentityByBaseVerdictThenTypeSystemAndExactName) {
  struct Case {
    const char* what;
    const char* name;
    uint16_t type;
    uint16_t system;
    uint32_t id;
    const char* otherName;
    uint16_t otherType;
    uint16_t otherSystem;
    uint32_t otherId;
    NRVCOMP verdict;
  };
  const uint16_t ts = TS(), sg = SG();
  // Equal stored ids settle the matter: with id 9 on both sides the objects are identical although
  // name, type and system all differ. With ids 9 and 10 they are different although everything
  // else agrees.
  const Case cases[] = {
      {"same name, type and system, no ids", "TS1", ts, 2, 0, "TS1", ts, 2, 0, NRVCOMP_IDENTICAL},
      {"the case of the name differs", "TS1", ts, 2, 0, "ts1", ts, 2, 0, NRVCOMP_DIFFERENT},
      {"types differ", "TS1", ts, 2, 0, "TS1", sg, 2, 0, NRVCOMP_DIFFERENT},
      {"systems differ", "TS1", ts, 2, 0, "TS1", ts, 1, 0, NRVCOMP_DIFFERENT},
      {"one stored id decides", "TS1", ts, 2, 9, "RENAMED", sg, 1, 9, NRVCOMP_IDENTICAL},
      {"different stored ids", "TS1", ts, 2, 9, "TS1", ts, 2, 10, NRVCOMP_DIFFERENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFVPhysicalObj* a = Plain(c.name, c.type, c.system, c.id);
    CFVPhysicalObj* b = Plain(c.otherName, c.otherType, c.otherSystem, c.otherId);
    EXPECT_EQ(a->CompareIdentity(b), c.verdict);
    // The verdict must not depend on which of the two objects is asked.
    EXPECT_EQ(b->CompareIdentity(a), c.verdict);
  }
}

TEST_F(PhysicalObjTest, ScriptNameAndTransformationWithoutScript) {
  CFVPhysicalObj* ts1 = Plain("TS1", TS());
  CFVPhysicalObj* unnamed = Plain("", TS());
  struct Case {
    CFVPhysicalObj* object;
    int bold, withType;
    const char* expected;
  };
  // The doubled backslashes are C++ escapes, so the first text is really TABLESPACE {\bTS1\}. The
  // bold marks are written even around an empty name.
  const Case cases[] = {
      {ts1, 1, 1, "TABLESPACE {\\bTS1\\}"},
      {ts1, 0, 0, "TS1"},
      {ts1, 0, 1, "TABLESPACE TS1"},
      {unnamed, 0, 0, ""},
      {unnamed, 1, 0, "{\\b\\}"},
  };
  for (const Case& c : cases) {
    // Filled beforehand to prove that GetScriptName replaces the text instead of appending to it.
    std::string out = "stale";
    c.object->GetScriptName(out, c.bold, c.withType);
    EXPECT_EQ(out, c.expected);
  }
  EXPECT_STREQ(ts1->GetDisplayString(), "TS1");

  // Differs in type and in system, so the checks below can tell whether the values were taken.
  // With a script they stay as they were; without one both change.
  CFVPhysicalObj* target = Plain("SG9", SG(), 1);
  CFVUpdateScript updates(nullptr);
  EXPECT_EQ(ts1->TransformTo(target, nullptr, &updates), NRVRC_OK);
  EXPECT_EQ(ts1->GetType(), TS());
  EXPECT_EQ(ts1->GetSysId(), 2);
  EXPECT_EQ(ts1->TransformTo(target, nullptr, nullptr), 0);
  EXPECT_EQ(ts1->GetType(), SG());
  EXPECT_EQ(ts1->GetSysId(), 1);
}

TEST_F(PhysicalObjTest, MatchingByTheIndexAgreesWithTheWalk) {
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  struct Item {
    const char* name;
    uint32_t id;
  };
  const Item storedItems[] = {{"TS1", 5}, {"TS2", 0}, {"TS3", 7}};
  // The first matches by id 5 despite its name. "ts2" fails on the case of the name, TS3 fails
  // because 8 is not 7, and TS2 matches by name without an id.
  const Item editedItems[] = {{"Renamed", 5}, {"ts2", 0}, {"TS3", 8}, {"TS2", 0}};
  std::vector<CFVPhysicalObj*> images, seekers;
  for (const Item& item : storedItems) images.push_back(Plain(item.name, TS(), 2, item.id, diagram));
  for (const Item& item : editedItems) seekers.push_back(Plain(item.name, TS(), 2, item.id, edited));
  auto expectMatches = [&](const char* when, const std::vector<CFVObject*>& expected) {
    for (size_t k = 0; k < seekers.size(); ++k) {
      // Searches one diagram and then with no context at all. The index must give the same answer
      // as the plain walk both times, including when there is no match.
      for (CFVObject* context : {static_cast<CFVObject*>(diagram), static_cast<CFVObject*>(nullptr)})
        EXPECT_EQ(seekers[k]->FindMatch(context), seekers[k]->FindMatchByWalk(context)) << when << ": " << k;
      EXPECT_EQ(seekers[k]->FindMatch(diagram), expected[k]) << when << ": " << k;
    }
  };
  expectMatches("first search", {images[0], nullptr, nullptr, images[1]});
  // Changes one object on each side after the first search, so an index built by then has to
  // follow. "ts2" now finds the second image, id 7 finds the third, and TS2 finds nothing.
  images[1]->SetName("ts2");
  seekers[2]->SetId(7);
  expectMatches("after a rename and a new id", {images[0], images[1], images[2], nullptr});
}

// The server questions against a scripted server.
class PhysicalObjServerTest : public PhysicalObjTest {
 protected:
  void SetUp() override {
    PhysicalObjTest::SetUp();
    // The current server is a static shared with other tests, so it is kept here and put back in
    // TearDown.
    saved = CFVObject::m_CurrentServer;
    Reconnect();
  }
  // A new scripted server and connection, made current.
  void Reconnect() {
    zovev_test::ConnectScripted(server, connection);
  }
  void TearDown() override {
    // The statics are reset before the connection is destroyed, so they do not point to a
    // connection that is gone. The connection then goes before its server.
    CFVObject::m_CurrentServer = saved;
    CFVObject::m_QueryServer = nullptr;
    connection.reset();
    server.reset();
    PhysicalObjTest::TearDown();
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    // Keeps the lines that start with "call ", so a test can compare procedure calls without other
    // entries of the log.
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // Gives the repository the named query of the refresh check.
  void AddRefreshQuery() {
    const RTM_HANDLE queries = repository->GetQueryList();
    const RTM_ROW row = RtmAddRow(queries);
    // Columns are looked up by name, so the helper does not depend on their order in the query
    // list.
    RtmSetValue(queries, row, RtmGetColumnIndex(queries, "Name"), RTM_VAL("Get Modified Physical Objects"));
    RtmSetValue(queries, row, RtmGetColumnIndex(queries, "Text"), RTM_VAL("select modified physical objects"));
  }

  std::unique_ptr<zovev_test::ScriptedServer> server;
  std::unique_ptr<CFVServerProc> connection;
  CFVServerProc* saved = nullptr;
};

TEST_F(PhysicalObjServerTest, DependentsAreCountedOnTheServerAndAFailedQuestionKeepsTheObject) {
  struct Case {
    const char* what;
    bool fail;
    const char* count;
    int answer;
  };
  // A failed call answers 1, the same as an object in use, so an error cannot lead to the object
  // being treated as unused. The count 3 also becomes 1, since the answer is a yes or no.
  const Case cases[] = {{"unused", false, "0", 0}, {"used", false, "3", 1}, {"failed", true, nullptr, 1}};
  CFVPhysicalObj* object = Plain("TS1", TS(), 2, 77);
  for (const Case& c : cases) {
    server->ClearLog();
    if (c.fail)
      server->OnCall("nrv_physical_obj_dependencies").Fail(20001, "NRV020001: no session");
    else
      server->OnCall("nrv_physical_obj_dependencies").Outputs({c.count});
    EXPECT_EQ(object->CheckDependentObjects(), c.answer) << c.what;
    EXPECT_THAT(Calls(), ElementsAre("call nrv_physical_obj_dependencies(77, out:0)")) << c.what;
  }
  // A valid value goes with its rule and asks nothing.
  server->ClearLog();
  // Has a stored id like the object above, so the missing call is due to its kind and not to an id
  // of 0.
  EXPECT_EQ(factory.CreateValidValue("V", 0, diagram, 78)->CheckDependentObjects(), 0);
  EXPECT_TRUE(Calls().empty());
}

// Two questions are asked in turn: first whether anything changed since the last access, and only
// then which physical objects did. The counts of 0 and 1 queries show where the check stopped.
TEST_F(PhysicalObjServerTest, RefreshIsNeededOnlyForAChangedObjectWithARowOfTheType) {
  AddRefreshQuery();
  diagram->SetAccessId(9);
  const std::vector<dbi::Column> columns = {{"Object_Id", dbi::ColumnKind::Integer},
                                            {"Physical_Object_Type_Id", dbi::ColumnKind::Integer}};
  struct Case {
    const char* what;
    const char* modified;  // the access status's "modified" output; null: the call fails
    bool queryFails;
    std::vector<std::vector<dbi::Cell>> rows;
    const char* typeName;
    int answer;
    size_t queries;
  };
  // The type TABLESPACE has the number 11 here, so a row with 11 in the second column gives 1 and
  // a row with 10 does not. A failed status call or a failed query answers 0, the same as nothing
  // to refresh.
  const Case cases[] = {
      {"unchanged", "0", false, {{"1", "11"}}, "TABLESPACE", 0, 0},
      {"status call failed", nullptr, false, {{"1", "11"}}, "TABLESPACE", 0, 0},
      {"a row of the type", "1", false, {{"1", "10"}, {"2", "11"}}, "TABLESPACE", 1, 1},
      {"rows of other types", "1", false, {{"1", "10"}}, "TABLESPACE", 0, 1},
      {"no rows", "1", false, {}, "TABLESPACE", 0, 1},
      {"the query failed", "1", true, {}, "TABLESPACE", 0, 1},
      {"an unknown type name looks for 0", "1", false, {{"1", "10"}}, "NO SUCH TYPE", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    if (c.modified != nullptr)
      server->OnCall("nrv_access_status").Outputs({"0", c.modified, "1"});
    else
      server->OnCall("nrv_access_status").Fail(20001, "NRV020001: no session");
    // The query's answer is scripted in every case, also where it must not be sent, so the query
    // count and not a missing answer proves the early stop.
    if (c.queryFails)
      server->OnSql("select modified physical objects").Fail(20010, "NRV020010: bad");
    else
      server->OnSql("select modified physical objects").Result(columns, c.rows);
    EXPECT_EQ(CFVPhysicalObj::NeedsRefresh(diagram, c.typeName), c.answer);
    EXPECT_EQ(server->OpsOf(zovev_test::ScriptedServer::Op::Sql).size(), c.queries);
    // Answers not taken by this case are dropped with the server.
    Reconnect();
  }
}

}  // namespace
