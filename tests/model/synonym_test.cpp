// Synonyms: the "Public" property and its bad values, comparison and transformation without a
// script, identity matching, and the server writes against a scripted server (the create with
// its property and physical-property writes, the table not yet stored, failures, the delete) and
// in review mode, where no call is made and the class factory is asked for the updates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "model_fixture.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "zovev/synonym.h"
#include "zovev/table.h"
#include "zovev/update_script.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr uint16_t kTableClass = containers_test::kTableClass;
constexpr uint16_t kGenerateAsUserType = 7;  // a numeric physical property of system 0
constexpr uint16_t kTableTrigger = 6;        // a text one

// Records the updates the writers ask for in review mode.
class RecordingFactory : public CFVClassFactory {
 public:
  // The null returned here means the recorder supplies no update object. A test reads the requests
  // from made, in the order the writers asked for them, and the writers have to carry on after a
  // null.
  CFVUpdate* CreateDoCreate(CFVObject* object) override {
    made.push_back(std::string("create ") + object->GetName());
    return nullptr;
  }
  CFVUpdate* CreateDoDelete(CFVObject* object) override {
    made.push_back(std::string("delete ") + object->GetName());
    return nullptr;
  }
  CFVUpdate* CreateDoSetProperty(CFVObject* object, CFVObject* to, const char* property) override {
    // The word " self " or " other " records whether the second object is the same pointer as the
    // first. A property write of synonym S to itself reads "property S self Public".
    made.push_back(std::string("property ") + object->GetName() + (to == object ? " self " : " other ") + property);
    return nullptr;
  }
  CFVUpdate* CreateDoSetPhysicalProp(CFVObject* object, CFVObject* to, uint16_t id) override {
    made.push_back(std::string("physical ") + object->GetName() + (to == object ? " self " : " other ") +
                   std::to_string(id));
    return nullptr;
  }
  std::vector<std::string> made;
};

// Each test runs on one entity E with a stored table T, a recorder in place of the class factory
// and a connection to a scripted server. A write therefore shows up in one of two places: as a
// call line in the server's log, or, while m_pDisplayUpdateScript is set, as an entry in
// recorder.made. Tests check both to prove which path was taken.
class SynonymTest : public model_test::ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    CFVObject::m_pClassFactory = &recorder;
    // Taken before ConnectScripted, so that TearDown can put back the server that was current
    // before the test.
    saved = CFVObject::m_CurrentServer;
    zovev_test::ConnectScripted(server, connection);
    // This 9 is the first argument of every call line the tests below expect.
    diagram->SetAccessId(9);
    entity = Entity("E");
    // The id 77 makes the table count as stored, and it is the third argument of the expected
    // nrv_synonym_create calls.
    table = factory.CreateTable("T", diagram, 77, kTableClass);
    ASSERT_NE(table, nullptr);
    // A synonym is created under the entity, not under the table, so this link is its way to the
    // table's id. Without it ServerCreate answers 32, as the entity NO_TABLE shows further down.
    table->SetTwin(entity);
  }
  // The static pointers are changed before the connection is freed, so none of them is left
  // pointing at it. The display list is cleared here as well, because a failed ASSERT can leave a
  // test early while the pointer still refers to a list on that test's stack.
  void TearDown() override {
    CFVObject::m_pDisplayUpdateScript = nullptr;
    CFVObject::m_CurrentServer = saved;
    CFVObject::m_QueryServer = nullptr;
    connection.reset();
    server.reset();
    ModelFixture::TearDown();
  }
  // A null context falls back to the entity E. A synonym with no context at all therefore can't
  // come from this helper, and the tests that need one call the recorder directly.
  CFVSynonym* Synonym(const char* name, CFVObject* in = nullptr, uint32_t id = 0) {
    return recorder.CreateSynonym(name, in != nullptr ? in : entity, id);
  }
  // Keeps the log lines that begin with "call ", in order, and drops the rest. rfind with position
  // 0 tests the prefix only, so a "call " later in a line doesn't count.
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // Gives the number and text joined by a space, such as "28 Bad value ...", or an empty string
  // when nothing is logged.
  std::string LastMessage() const {
    CMessage* m = CMessage::LastEvent();
    return m != nullptr ? std::to_string(m->GetMessageNo()) + " " + m->GetMessageText() : "";
  }

  RecordingFactory recorder;
  std::unique_ptr<zovev_test::ScriptedServer> server;
  std::unique_ptr<CFVServerProc> connection;
  CFVServerProc* saved = nullptr;
  CFVEntity* entity = nullptr;
  CFVTable* table = nullptr;
};

TEST_F(SynonymTest, PublicTakesOnlyReadableIntegers) {
  CFVSynonym* synonym = Synonym("S");
  EXPECT_EQ(synonym->IsPublic(), 0);
  // These four names tell the width in bytes, not the value: four holds 1, two holds 5 and one
  // holds 0. Each type must keep its width, because the size in the case table says how many bytes
  // are read.
  const uint32_t four = 1;
  const int32_t minusOne = -1;
  const uint16_t two = 5;
  const uint8_t one = 0;
  const char text[] = "1";
  struct Case {
    const char* what;
    NRV_DATATYPE type;
    uint16_t size;
    const void* buffer;
    NRVRC rc;
    int32_t after;
  };
  // The rows share one synonym, so their order matters. The accepted rows leave 1, 5, -1 and 0 in
  // turn, and the three rejected rows expect the 0 that the row before them left.
  const Case cases[] = {
      {"4 bytes", NRV_DT_INTEGER, 4, &four, 0, 1},
      {"2 bytes", NRV_DT_INTEGER, 2, &two, 0, 5},
      {"a stored -1 is public", NRV_DT_INTEGER, 4, &minusOne, 0, -1},
      {"1 byte", NRV_DT_INTEGER, 1, &one, 0, 0},
      {"null buffer", NRV_DT_INTEGER, 4, nullptr, 28, 0},
      {"width 3", NRV_DT_INTEGER, 3, &four, 28, 0},
      {"a text", NRV_DT_STRING, 2, text, 28, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An accepted row requires an empty log, so a message from an earlier row must not linger.
    CMessage::ClearEventLog();
    EXPECT_EQ(synonym->SetProperty("Public", c.type, c.size, const_cast<void*>(c.buffer)), c.rc);
    EXPECT_EQ(synonym->IsPublic(), c.after);
    if (c.rc == 28)
      EXPECT_EQ(LastMessage(), "28 Bad value for synonym S 'Public' property");
    else
      EXPECT_EQ(CMessage::LastEvent(), nullptr);
  }

  // The table ends with the flag at 0, the same value got starts with. Setting it to 1 first lets
  // the read below prove that something was copied.
  ASSERT_EQ(synonym->SetProperty("Public", NRV_DT_INTEGER, 4, const_cast<uint32_t*>(&four)), 0);
  int32_t got = 0;
  EXPECT_EQ(synonym->GetProperty("Public", NRV_DT_INTEGER, 4, &got), 0);
  EXPECT_EQ(got, 1);
  // The size passed is 3 although the buffer has 4 bytes. A refused read zeroes the three bytes it
  // was given and must leave the fourth "x" alone.
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(synonym->GetProperty("Public", NRV_DT_STRING, 3, buffer), 28);
  EXPECT_EQ(LastMessage(), "28 Bad value for synonym 'Public' property");
  // The explicit length 4 is needed on both sides, since a plain C string would end at the first
  // zero byte.
  EXPECT_EQ(std::string(buffer, 4), std::string("\0\0\0x", 4));
  // Other names are the base's.
  char name[8] = {};
  EXPECT_EQ(synonym->GetProperty("Name", NRV_DT_STRING, sizeof name, name), 0);
  EXPECT_STREQ(name, "S");
}

TEST_F(SynonymTest, ComparisonAndTransformationWithoutScript) {
  CFVSynonym* a = Synonym("S");
  CFVSynonym* same = Synonym("S");
  CFVSynonym* other = Synonym("s");
  EXPECT_EQ(a->CompareIdentity(same), NRVCOMP_IDENTICAL);
  EXPECT_EQ(a->CompareIdentity(other), NRVCOMP_DIFFERENT) << "names compare case-sensitively";
  // With id 40 on both, "S" and "s" turn from different to identical, so a synonym renamed in the
  // model still finds its stored counterpart.
  a->SetId(40);
  other->SetId(40);
  EXPECT_EQ(a->CompareIdentity(other), NRVCOMP_IDENTICAL) << "the stored id decides first";

  EXPECT_EQ(a->IsModified(same), 0);
  const int32_t yes = 1;
  ASSERT_EQ(same->SetProperty("Public", NRV_DT_INTEGER, 4, const_cast<int32_t*>(&yes)), 0);
  EXPECT_EQ(a->IsModified(same), 1);
  // These two share the id and the public flag, so the difference in name alone makes the result
  // 1.
  EXPECT_EQ(a->IsModified(other), 1);

  // Only "Name": the name is taken, the public flag is not.
  EXPECT_EQ(a->TransformTo(other, "Name", nullptr), 0);
  EXPECT_STREQ(a->GetName(), "s");
  EXPECT_EQ(a->IsPublic(), 0);
  // With a script nothing is written: the changes go into the script.
  CFVUpdateScript updates(nullptr);
  // The target has another name and another flag, so both checks below would fail if a non-null
  // script still let the object be changed.
  EXPECT_EQ(a->TransformTo(same, nullptr, &updates), NRVRC_OK);
  EXPECT_EQ(a->IsPublic(), 0);
  EXPECT_STREQ(a->GetName(), "s");
  // Everything, and "Public" alone.
  EXPECT_EQ(a->TransformTo(same, nullptr, nullptr), 0);
  EXPECT_EQ(a->IsPublic(), 1);
  EXPECT_STREQ(a->GetName(), "S");
  // Starts from "s" with flag 0 against "S" with flag 1. Only the flag may move, so the name has
  // to stay "s".
  other->TransformTo(a, "Public", nullptr);
  EXPECT_EQ(other->IsPublic(), 1);
  EXPECT_STREQ(other->GetName(), "s");
}

TEST_F(SynonymTest, MatchingByTheIndexAgreesWithTheWalk) {
  // The second E sits in a diagram of its own, so the seekers are not among the synonyms being
  // searched when the context is the first entity.
  CFVEntity* edited = Entity("E", 0, factory.CreateDiagram("EDITED", library, 0));
  struct Item {
    const char* name;
    uint32_t id;
  };
  const Item storedItems[] = {{"Orders", 5}, {"Parts", 0}, {"Stock", 7}};
  const Item editedItems[] = {{"Renamed", 5}, {"parts", 0}, {"Stock", 8}, {"Parts", 0}};
  std::vector<CFVSynonym*> images, seekers;
  for (const Item& item : storedItems) images.push_back(Synonym(item.name, entity, item.id));
  for (const Item& item : editedItems) seekers.push_back(Synonym(item.name, edited, item.id));
  // "Renamed" matches "Orders" through id 5. "parts" finds nothing because case counts. "Stock"
  // finds nothing because the stored ids 8 and 7 differ, which outweighs the equal name. "Parts"
  // has no id and matches by name.
  const std::vector<CFVObject*> expected = {images[0], nullptr, nullptr, images[1]};
  for (size_t k = 0; k < seekers.size(); ++k) {
    // With a null context only the agreement of the two searches is required. The expected result
    // is checked for the entity alone.
    for (CFVObject* context : {static_cast<CFVObject*>(entity), static_cast<CFVObject*>(nullptr)})
      EXPECT_EQ(seekers[k]->FindMatch(context), seekers[k]->FindMatchByWalk(context)) << k;
    EXPECT_EQ(seekers[k]->FindMatch(entity), expected[k]) << k;
  }
  // The searches above have already run, so an index that kept the old name "Parts" would miss
  // this one.
  images[1]->SetName("parts");
  EXPECT_EQ(seekers[1]->FindMatch(entity), images[1]) << "a rename is seen by the next search";
  EXPECT_EQ(seekers[1]->FindMatch(entity), seekers[1]->FindMatchByWalk(entity));
}

TEST_F(SynonymTest, CreateStoresTheIdThenWritesPublicAndThePhysicalProperties) {
  CFVSynonym* synonym = Synonym("S1");
  const int32_t yes = 1;
  ASSERT_EQ(synonym->SetProperty("Public", NRV_DT_INTEGER, 4, const_cast<int32_t*>(&yes)), 0);
  ASSERT_EQ(synonym->SetPhysicalProp(kGenerateAsUserType, 3, -1), 0);
  ASSERT_EQ(synonym->SetPhysicalProp(kTableTrigger, "t", -1), 0);
  // Scripts the value for the out parameter, which the create call logs as "out:0". The synonym
  // must take over 1234, because the later writes name it by that id.
  server->OnCall("nrv_synonym_create").Outputs({"1234"});
  EXPECT_EQ(synonym->ServerCreate(), 0) << LastMessage();
  EXPECT_EQ(synonym->GetId(), 1234u);
  EXPECT_EQ(synonym->GetVersion(), 1u);
  // The order is fixed: the create comes first because it yields the id, then the public flag as
  // property 12, then the physical properties. The number 3 and the text "t" travel in different
  // argument places, with NULL in the place not used.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_synonym_create(9, S1, 77, out:0)",
                                   "call nrv_object_num_prop_update(9, 1234, 12, 1)",
                                   "call nrv_object_phys_prop_update(9, 1234, 7, 0, 0, NULL, 3, NULL, 0)",
                                   "call nrv_object_phys_prop_update(9, 1234, 6, 0, 0, NULL, NULL, t, 0)"));
  // No display list is set, so the writes go to the server and the factory is not asked for any
  // update.
  EXPECT_TRUE(recorder.made.empty());

  // Deleting it, and a synonym never stored (no call).
  server->ClearLog();
  EXPECT_EQ(synonym->ServerDelete(), 0);
  // "NEW" has id 0. Its delete succeeds without a call, which is why a single delete line is
  // expected below.
  EXPECT_EQ(Synonym("NEW")->ServerDelete(), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_synonym_delete(9, 1234)"));
}

TEST_F(SynonymTest, NoCreateBeforeTheTableIsStoredAndNothingAfterAFailure) {
  // The table without an id, and an entity without a table.
  table->SetId(0);
  CFVSynonym* early = Synonym("EARLY");
  CFVSynonym* loose = Synonym("LOOSE", Entity("NO_TABLE"));
  for (CFVSynonym* synonym : {early, loose}) {
    CMessage::ClearEventLog();
    EXPECT_EQ(synonym->ServerCreate(), 32);
    EXPECT_EQ(LastMessage(), std::string("32 Attempt to define synonym ") + synonym->GetName() +
                                 " before table has been stored in the repository");
    EXPECT_EQ(synonym->GetId(), 0u);
  }
  EXPECT_THAT(Calls(), IsEmpty());

  // A failed create is answered unchanged; neither "Public" nor a physical property follows.
  table->SetId(77);
  // Gives the create something it would write later, so that the missing physical line in both
  // logs below means the sequence was cut short.
  ASSERT_EQ(early->SetPhysicalProp(kGenerateAsUserType, 3, -1), 0);
  server->OnCall("nrv_synonym_create").Fail(20007, "NRV020007: not allowed");
  EXPECT_EQ(early->ServerCreate(), 19);
  EXPECT_EQ(early->GetId(), 0u);
  EXPECT_EQ(early->GetVersion(), 0u);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_synonym_create(9, EARLY, 77, out:0)"));
  // A failed "Public" write stops the physical properties.
  server->ClearLog();
  server->OnCall("nrv_synonym_create").Outputs({"50"});
  server->OnCall("nrv_object_num_prop_update").Fail(20008, "NRV020008: bad");
  // The id is still 0 after the failed create, so the same object can be tried again. The flag was
  // never set, yet its write is expected with value 0: the public property is sent whatever its
  // value.
  EXPECT_EQ(early->ServerCreate(), 19);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_synonym_create(9, EARLY, 77, out:0)",
                                   "call nrv_object_num_prop_update(9, 50, 12, 0)"));
}

TEST_F(SynonymTest, ReviewModeCallsNothingAndAsksTheFactoryForEachUpdate) {
  CFVSynonym* stored = Synonym("S", entity, 60);
  CFVSynonym* tableless = Synonym("LOOSE", Entity("NO_TABLE"));
  ASSERT_EQ(stored->SetPhysicalProp(kGenerateAsUserType, 3, -1), 0);
  CFVDisplayList lines;
  // Setting this pointer is what switches the writers from calling the server to asking the
  // factory for updates.
  CFVObject::m_pDisplayUpdateScript = &lines;
  EXPECT_EQ(stored->ServerCreate(), 0);
  EXPECT_EQ(tableless->ServerCreate(), 0) << "no table: the line names it \"[unnamed]\"";
  EXPECT_EQ(stored->ServerSetProperty("Public"), 0);
  EXPECT_EQ(stored->ServerDelete(), 0);
  EXPECT_EQ(tableless->ServerDelete(), 0) << "a synonym never stored still gets its line";
  CFVObject::m_pDisplayUpdateScript = nullptr;
  // The list holds plain pointers and the test owns the rows, so they are deleted here, after the
  // static no longer refers to the list.
  for (CFVUpdateDisplay* row : lines) delete row;
  // Checks the whole log and not just Calls(), so traffic of any kind would fail the test.
  EXPECT_THAT(server->Summary(), IsEmpty());
  // A create expands to the object, its public flag and its physical properties. S has one
  // physical property and yields three entries, while LOOSE has none and yields two. The lone
  // property entry comes from ServerSetProperty.
  EXPECT_THAT(recorder.made, ElementsAre("create S", "property S self Public", "physical S self 7",
                                         "create LOOSE", "property LOOSE self Public", "property S self Public",
                                         "delete S", "delete LOOSE"));
  EXPECT_EQ(stored->GetId(), 60u);
  EXPECT_EQ(tableless->GetId(), 0u);
  // Slots of the event log may be null, hence the test. Any message present fails, including the
  // one about a table not yet stored, which the ordinary path would log for LOOSE.
  for (CMessage* m : CMessage::m_EventLog)
    if (m != nullptr) ADD_FAILURE() << m->GetMessageText();
}

TEST_F(SynonymTest, CreatedAfterItsTable) {
  CFVSynonym* synonym = Synonym("S");
  // The create call needs the table's stored id, so a synonym has to sort after its table. With no
  // entity to lead to a table, a fixed 3 is expected instead.
  EXPECT_GT(synonym->GetCreateOrder(), table->GetCreateOrder());
  CFVSynonym* loose = recorder.CreateSynonym("LOOSE", nullptr, 0);
  EXPECT_EQ(loose->GetCreateOrder(), 3);
}

TEST_F(SynonymTest, OmittedWithItsEntity) {
  CFVSynonym* synonym = Synonym("S");
  EXPECT_EQ(synonym->IsOmitted(), 0);
  // The flag is set on the entity, never on the synonym, so the answer has to be looked up through
  // the context. With no context it is 0.
  entity->SetFlag(CFVEntity::kOmitted, 1);
  EXPECT_EQ(synonym->IsOmitted(), 1);
  CFVSynonym* loose = recorder.CreateSynonym("LOOSE", nullptr, 0);
  EXPECT_EQ(loose->IsOmitted(), 0);
  loose->Drop();
}

}  // namespace
