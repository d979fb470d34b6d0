// The writers of attributes and key groups on a real repository holding the fixture's full
// diagram: new attributes between stored ones, a migrated key and a key group, written one
// update at a time, leave successor ids that follow each entity's logical order and come back
// identical through the diagram open; deletes leave no row naming a missing object; the
// procedures refuse bad references, and another connection passing the owner's access.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "pg_library_fixture.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Answer = zovev_test::PgAnswer;

// What the attribute and group tables hold, for a check that a refused call changed nothing.
const char* const kAttributeDigest =
    "SELECT md5(coalesce(string_agg(t, '|' ORDER BY t), '')) FROM ("
    " SELECT concat_ws(',', 'o', \"Object_Id\", \"Object_Name\", \"Twin_Id\") t FROM \"nrv_Object\""
    " UNION ALL SELECT concat_ws(',', 'a', \"Attribute_Id\", \"Entity_Id\", \"Is_Primary_Key\", \"Is_Foreign_Key\","
    "   \"Successor_Attribute_Id\") FROM \"nrv_Attribute\""
    " UNION ALL SELECT concat_ws(',', 'f', \"Attribute_Id\", \"Relationship_Id\", \"Parent_Attribute_Id\","
    "   \"Base_Attribute_Id\") FROM \"nrv_Foreign_Key\""
    " UNION ALL SELECT concat_ws(',', 'g', \"Group_Id\", \"Att_Group_Type_Id\", \"Entity_Id\") FROM \"nrv_Attribute_Group\""
    " UNION ALL SELECT concat_ws(',', 'm', \"Group_Id\", \"Attribute_Id\", \"Member_Order\")"
    "   FROM \"nrv_Attribute_Group_Member\") x";

// Each test starts from the opened library and the opened full diagram, with the diagram's objects
// held by id and three of them typed for direct use. The pointers for the new attributes and the
// key group stay null until WriteModel has run, so a test that uses them has to call it first.
// Links shows what the tables hold and Walk what the loaded objects hold; the tests compare both
// because either can be right while the other is not.
class AttributeWritesPg : public zovev_test::PgLibraryTest {
 protected:
  void SetUp() override {
    PgLibraryTest::SetUp();
    // A skip or a fatal assertion in the base SetUp returns from that function alone, so it has to
    // be asked about here; otherwise the opens below would run without a prepared repository.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(library->Open(0), 0) << Boxes();
    full = Allocate(kFullDiagram);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->Open(0), 0) << Boxes();
    // The map is filled once, after the open, so objects that a test makes later are not in it and
    // are reached through their own pointers.
    objects = Members(full);
    // An id missing from the map yields a null pointer, and so does an object of another class
    // after the cast. The assertions below therefore catch a changed fixture before a test uses
    // it.
    customer = dynamic_cast<CFVEntity*>(objects[9101]);
    orders = dynamic_cast<CFVEntity*>(objects[9102]);
    places = dynamic_cast<CFVRelationship*>(objects[9111]);
    ASSERT_NE(customer, nullptr);
    ASSERT_NE(orders, nullptr);
    ASSERT_NE(places, nullptr);
  }
  // Gives null for an id that is not in the diagram or is no attribute. The subscript adds an
  // entry for an unknown id, which is why this cannot be const.
  CFVAttribute* Att(uint32_t id) { return dynamic_cast<CFVAttribute*>(objects[id]); }
  // Returns the first column of the answer in row order, so the query needs its own ORDER BY where
  // the order matters. A failed query is recorded as a test failure without ending the test.
  std::vector<std::string> Column(const std::string& sql, const std::vector<std::string>& params = {}) {
    const Answer a = Query(own, sql, params);
    EXPECT_TRUE(a.ok) << sql << ": " << a.message;
    std::vector<std::string> out;
    for (size_t r = 0; r < a.rows.size(); ++r) out.push_back(a.At(r, 0));
    return out;
  }
  // The stored successor links of an entity, "id>successor" by id.
  std::vector<std::string> Links(uint32_t entity) {
    // Sorted by id and not by chain, so a broken or looping chain is still listed in full. For a
    // chain 9124, 9123 the result is "9123>0", "9124>9123".
    return Column("SELECT \"Attribute_Id\" || '>' || \"Successor_Attribute_Id\" FROM \"nrv_Attribute\" "
                  "WHERE \"Entity_Id\" = $1 ORDER BY \"Attribute_Id\"",
                  {std::to_string(entity)});
  }
  // The stored successor walk of an entity from the attribute that no other one names.
  std::vector<std::string> Walk(CFVEntity* entity) {
    std::vector<std::string> names;
    // The bound of 32 ends the walk if the links form a loop; the overlong result then fails the
    // comparison instead of hanging the test. An entity without an anchor gives an empty list.
    for (CFVAttribute* a = entity->GetLogicalChainAnchor(); a != nullptr && names.size() < 32; a = a->GetNextLogical())
      names.push_back(std::to_string(a->GetId()));
    return names;
  }
  static std::string Id(const CFVObject* o) { return std::to_string(o->GetId()); }

  // Customer gets two new attributes between its key 9120 and the stored 9122; Orders a key
  // migrated from 9122 through 9111 at its end, and a key group of it and 9123. Each is written
  // alone, in logical order.
  void WriteModel() {
    nick = factory.CreateAttribute("NICKNAME", customer, 0);
    alias = factory.CreateAttribute("ALIAS", customer, 0);
    // Each call puts the attribute directly before 9122. From 9120, 9122, 9121 the first gives
    // 9120, nick, 9122, 9121 and the second 9120, nick, alias, 9122, 9121, so the order of these
    // two calls decides that nick precedes alias.
    ASSERT_EQ(nick->OrderLogical(Att(9122)), 1);
    ASSERT_EQ(alias->OrderLogical(Att(9122)), 1);
    // Not ordered explicitly, so it stays at the end of Orders: 9124, 9123, region.
    region = factory.CreateAttribute("REGION", orders, 0);
    // The migrated key needs three references: the relationship that carries it, the parent
    // attribute and the base attribute. They end up together in one foreign key row, expected as
    // 9111, 9122, 9122.
    region->SetCarrierRel(places);
    Att(9122)->MakeChild(region);
    region->SetBaseAttribute(Att(9122));
    group = factory.CreateAttGroup("Order AK", orders, "Alternate Key");
    // The order of enrolment is the member order the first test expects back: 9123, then region.
    group->Enroll(Att(9123));
    group->Enroll(region);
    // The sequence matters. When nick is written, alias has no id yet, so the stored link from
    // nick to alias can come about only when alias is written. The group comes after region
    // because its member row needs region's id.
    for (CFVObject* o : std::vector<CFVObject*>{nick, alias, region, group}) {
      ASSERT_EQ(o->ServerCreate(), 0) << o->GetName() << ": " << Boxes();
      ASSERT_NE(o->GetId(), 0u);
    }
  }

  // Objects of the full diagram by id, as they were at SetUp.
  Objects objects;
  CFVDiagram* full = nullptr;
  // A second instance of the same diagram, set by the tests that read the stored state back and
  // compare it with what they hold in memory.
  CFVDiagram* fresh = nullptr;
  CFVEntity* customer = nullptr;
  CFVEntity* orders = nullptr;
  CFVRelationship* places = nullptr;
  CFVAttribute* nick = nullptr;
  CFVAttribute* alias = nullptr;
  CFVAttribute* region = nullptr;
  CFVAttGroup* group = nullptr;
};

// Checks the stored rows first, then writes single properties, and last opens the diagram a second
// time and compares it with the instance that did the writing. The property writes come before
// that open so that the comparison covers them too.
TEST_F(AttributeWritesPg, WrittenOneAtATimeTheyComeBackIdenticalWithTheSuccessorsInLogicalOrder) {
  WriteModel();
  // The stored links, not only a reopen: a loader's walk could hide a broken one.
  EXPECT_THAT(Links(9101), ElementsAre("9120>" + Id(nick), "9121>0", "9122>9121", Id(nick) + ">" + Id(alias),
                                       Id(alias) + ">9122"));
  // Read as a chain this is 9124, 9123, region, end: writing region has moved the end of the chain
  // from 9123 to it.
  EXPECT_THAT(Links(9102), ElementsAre("9123>" + Id(region), "9124>9123", Id(region) + ">0"));
  // The last value comes from the attribute's own row: having a carrier relationship goes with a
  // foreign key flag of 1. The test of a key created before its relationship shows the other case,
  // carrier 0 and flag 0.
  EXPECT_EQ(One("SELECT concat_ws(',', f.\"Relationship_Id\", f.\"Parent_Attribute_Id\", f.\"Base_Attribute_Id\", "
                "a.\"Is_Foreign_Key\") FROM \"nrv_Foreign_Key\" f JOIN \"nrv_Attribute\" a USING (\"Attribute_Id\") "
                "WHERE f.\"Attribute_Id\" = $1",
                {Id(region)}),
            "9111,9122,9122,1");
  EXPECT_EQ(One("SELECT concat_ws(',', \"Att_Group_Type_Id\", \"Entity_Id\") FROM \"nrv_Attribute_Group\" "
                "WHERE \"Group_Id\" = $1",
                {Id(group)}),
            "3,9102");
  const std::string members = "SELECT string_agg(\"Attribute_Id\" || ':' || \"Member_Order\", ',' ORDER BY "
                              "\"Member_Order\") FROM \"nrv_Attribute_Group_Member\" WHERE \"Group_Id\" = $1";
  // Taken before the second enrolment and including the Member_Order values, so the comparison
  // also notices a member that keeps its rank but is given a new number.
  const std::string before = One(members, {Id(group)});
  // Enrolled twice: one row, its place kept.
  ASSERT_EQ(group->ServerAddMember(Att(9123)), 0) << Boxes();
  EXPECT_EQ(One(members, {Id(group)}), before);
  EXPECT_EQ(One("SELECT string_agg(\"Attribute_Id\"::text, ',' ORDER BY \"Member_Order\") FROM "
                "\"nrv_Attribute_Group_Member\" WHERE \"Group_Id\" = $1",
                {Id(group)}),
            "9123," + Id(region));

  // Properties: the key flag, a successor, and the reference cleared and set back.
  region->SetPrimary(1);
  // The call names the property and passes no value; what is written is the object's current
  // state, so SetPrimary has to come first.
  ASSERT_EQ(region->ServerSetProperty("Is Primary Key"), 0) << Boxes();
  ASSERT_EQ(region->ServerSetProperty("Base Attribute"), 0) << Boxes();
  EXPECT_EQ(One("SELECT \"Is_Primary_Key\" FROM \"nrv_Attribute\" WHERE \"Attribute_Id\" = $1", {Id(region)}), "1");

  // The diagram open reads back what was written.
  fresh = Allocate(kFullDiagram);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(fresh->Open(0), 0) << Boxes();
  // The first instance is still open and holds the objects as they were built in memory, so this
  // compares what was meant to be written with what a load makes of the rows.
  EXPECT_EQ(full->Compare(fresh, 3), NRVCOMP_IDENTICAL);
  const Objects mine = Members(full), theirs = Members(fresh);
  for (CFVObject* o : std::vector<CFVObject*>{nick, alias, region, group}) {
    // Looked up by id because the two instances hold separate objects; their pointers can't be
    // compared.
    auto twin = theirs.find(o->GetId());
    ASSERT_NE(twin, theirs.end()) << o->GetName();
    EXPECT_EQ(o->Compare(twin->second, 3), NRVCOMP_IDENTICAL) << o->GetName();
    EXPECT_EQ(o->IsModified(twin->second), 0) << o->GetName();
  }
  auto* freshCustomer = dynamic_cast<CFVEntity*>(theirs.at(9101));
  auto* freshOrders = dynamic_cast<CFVEntity*>(theirs.at(9102));
  // Equal walks alone would also pass if both instances had the same wrong order, so the next line
  // pins Customer's order to concrete ids.
  EXPECT_EQ(Walk(freshCustomer), Walk(customer));
  EXPECT_THAT(Walk(customer), ElementsAre("9120", Id(nick), Id(alias), "9122", "9121"));
  EXPECT_EQ(Walk(freshOrders), Walk(orders));
  auto* freshRegion = dynamic_cast<CFVAttribute*>(theirs.at(region->GetId()));
  ASSERT_NE(freshRegion, nullptr);
  ASSERT_NE(freshRegion->GetCarrierRel(), nullptr);
  EXPECT_EQ(freshRegion->GetCarrierRel()->GetId(), 9111u);
  ASSERT_NE(freshRegion->GetParentAttribute(), nullptr);
  EXPECT_EQ(freshRegion->GetParentAttribute()->GetId(), 9122u);
  ASSERT_NE(freshRegion->GetBaseAttribute(), nullptr);
  EXPECT_EQ(freshRegion->GetBaseAttribute()->GetId(), 9122u);
  // The key was created without the flag being set; it was turned on by the later property write,
  // so this shows that write surviving a reload.
  EXPECT_EQ(freshRegion->IsPrimaryKey(), 1);
  EXPECT_THAT(ContainerParents(), IsEmpty());
}

// Runs a series of deletes on one model, each starting from what the previous one left. After each
// it checks the object row, the deletion log, the successor links of the entity concerned, and
// that no reference points to a missing object.
TEST_F(AttributeWritesPg, DeletesRelinkTheOrderAndLeaveNoRowNamingAMissingObject) {
  WriteModel();
  // A key group without members names its entity only.
  CFVAttGroup* empty = factory.CreateAttGroup("Empty AK", orders, "Alternate Key");
  ASSERT_EQ(empty->ServerCreate(), 0) << Boxes();
  // Establishes that the model is consistent before the first delete, so a later finding belongs
  // to the step that reports it.
  EXPECT_THAT(Dangling(), IsEmpty());
  struct Step {
    const char* what;
    // A function, so that the object is looked up when its step runs; the expected links below are
    // built at that time as well.
    std::function<CFVObject*()> deleted;
    uint32_t entity;
    std::function<std::vector<std::string>()> links;
  };
  // The order of the steps is part of the test. Customer starts as 9120, nick, alias, 9122, 9121.
  // Without alias, nick names 9122; without 9122 it names 9121; without 9121 it ends the chain
  // with 0; without 9120 it is alone and becomes the first. A delete in the middle thus hands its
  // successor to its predecessor. Moving or dropping a step changes the links the later ones
  // expect.
  const std::vector<Step> steps = {
      {"a new attribute between others", [&] { return static_cast<CFVObject*>(alias); }, 9101,
       [&] { return std::vector<std::string>{"9120>" + Id(nick), "9121>0", "9122>9121", Id(nick) + ">9122"}; }},
      {"a stored parent and base of a key, member of a group, twin of a column",
       [&] { return static_cast<CFVObject*>(Att(9122)); }, 9101,
       [&] { return std::vector<std::string>{"9120>" + Id(nick), "9121>0", Id(nick) + ">9121"}; }},
      {"the last attribute", [&] { return static_cast<CFVObject*>(Att(9121)); }, 9101,
       [&] { return std::vector<std::string>{"9120>" + Id(nick), Id(nick) + ">0"}; }},
      {"the first attribute, parent of a stored key", [&] { return static_cast<CFVObject*>(Att(9120)); }, 9101,
       [&] { return std::vector<std::string>{Id(nick) + ">0"}; }},
      {"a discriminator", [&] { return static_cast<CFVObject*>(Att(9125)); }, 9105,
       [&] { return std::vector<std::string>{"9126>0"}; }},
      {"a key group", [&] { return static_cast<CFVObject*>(group); }, 9102,
       [&] { return std::vector<std::string>{"9123>" + Id(region), "9124>9123", Id(region) + ">0"}; }},
      {"an entity with its attributes and key groups, the empty one too",
       [&] { return static_cast<CFVObject*>(orders); }, 9102, [&] { return std::vector<std::string>{}; }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    CFVObject* gone = s.deleted();
    ASSERT_NE(gone, nullptr);
    // Copied before the delete, so that the checks after it do not need the deleted object.
    const std::string id = Id(gone);
    // Region's parent and base 9122 went in an earlier step, while its carrier 9111 is still
    // stored, hence 9111,0,0. It has to be read now, because deleting Orders takes region with it.
    if (gone == orders) {
      EXPECT_EQ(One("SELECT concat_ws(',', \"Relationship_Id\", \"Parent_Attribute_Id\", \"Base_Attribute_Id\") "
                    "FROM \"nrv_Foreign_Key\" WHERE \"Attribute_Id\" = $1",
                    {Id(region)}),
                "9111,0,0")
          << "the key no longer names its deleted parent and base";
    }
    ASSERT_EQ(gone->ServerDelete(), 0) << Boxes();
    EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" = $1", {id}), "0");
    EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Deleted\" WHERE \"Object_Id\" = $1 AND \"Table_Name\" = 'nrv_Object'",
                  {id}),
              "1")
        << "the deletion is logged";
    // For the last step the list is empty: no attribute row may still name Orders as its entity.
    EXPECT_THAT(Links(s.entity), ElementsAreArray(s.links()));
    EXPECT_THAT(Dangling(), IsEmpty());
  }
  // The empty group has no member row that could lead to it, so its removal shows that an entity's
  // groups are found by their entity.
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" = $1", {Id(empty)}), "0");
  // Here and in the next check the referring row outlives the object it named: the reference is
  // set to 0 and the row stays.
  EXPECT_EQ(One("SELECT \"Discriminator_Id\" FROM \"nrv_Subtype_Relationship\" WHERE \"Relationship_Id\" = 9112"), "0");
  EXPECT_EQ(One("SELECT \"Twin_Id\" FROM \"nrv_Object\" WHERE \"Object_Id\" = 9154"), "0");
}

// Calls the stored procedures directly, past the client classes, in three rounds: bad values with
// a valid access, good access ids from the wrong connection, and a user's own access without
// permissions. Each round expects its own error numbers and an unchanged digest of the attribute
// and group tables.
TEST_F(AttributeWritesPg, BadReferencesAndAnotherConnectionsAccessAreRefusedAndWriteNothing) {
  WriteModel();
  // Taken before the diagram is closed; from there on the test works with these ids and no longer
  // with the objects.
  const std::string nickId = Id(nick), regionId = Id(region), groupId = Id(group);
  // The client lets the diagram go; a session of the owner's second connection writes there.
  full->Close(0);
  const std::string session = Query(writer, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(session.empty());
  // The container is the access id of the enclosing object, with "0" for a library, which has
  // none.
  auto open = [&](uint32_t object, const std::string& container) {
    return Query(writer, "SELECT p_access_id FROM nrv_object_open($1, $2, $3, 0, 1, 0)",
                 {session, std::to_string(object), container})
        .First();
  };
  // The inner call runs first: the library's access is the container needed to open the diagram.
  const std::string access = open(kFullDiagram, open(kLibrary, "0"));
  ASSERT_FALSE(access.empty());
  // The rules hold for a well-formed call first.
  ASSERT_TRUE(Query(writer, "SELECT nrv_object_num_prop_update($1, $2, 124::smallint, 9122)", {access, nickId}).ok);
  // A relationship into Orders from another parent than Customer, whose attribute region migrates.
  const std::string fromPerson =
      Query(writer, "SELECT p_object_id FROM nrv_relationship_create($1, 'holds', 1::smallint, 9105, 9102, 0)",
            {access})
          .First();
  // This id feeds the case of a carrier from another entity than the parent attribute's. With an
  // empty one that call would fail for a different reason and prove nothing.
  ASSERT_FALSE(fromPerson.empty());

  // Taken after the successful update and the new relationship, so that any later difference comes
  // from a call that should have been refused.
  const std::string digest = One(kAttributeDigest);
  struct Case {
    const char* what;
    std::string sql;
    std::vector<std::string> params;
    // The error number expected. In the cases below 20003 stands for an entity that is absent, and
    // 20008 for values that break a rule although the objects may exist.
    const char* number;
  };
  // As the cases show, $4 is the carrier, $5 the parent attribute, $7 the twin, $8 the key flag
  // and $9 the successor; 0 stands for no reference.
  const std::string create = "SELECT nrv_attribute_create($1, $2, $3, $4, $5, $6, $7, $8::smallint, $9, 0)";
  // Property numbers used here: 120 key flag, 121 carrier, 122 parent attribute, 123 base
  // attribute, 124 successor, 130 group type. The loop cases rest on region already having 9122 as
  // parent and base: naming region as the parent of 9122 would give 9122, region, 9122. The
  // carrier cases rest on region's parent 9122 being in Customer, while the new relationship
  // starts at 9105.
  const std::vector<Case> cases = {
      {"a group of no entity", "SELECT nrv_att_group_create($1, 'G', 0, 0, 0)", {access}, "20003"},
      {"a group of an entity unknown", "SELECT nrv_att_group_create($1, 'G', 8999, 0, 0)", {access}, "20003"},
      {"a group of an attribute", "SELECT nrv_att_group_create($1, 'G', 9121, 0, 0)", {access}, "20008"},
      {"a group twinned with a column", "SELECT nrv_att_group_create($1, 'G', 9102, 9152, 0)", {access}, "20008"},
      {"an attribute of no entity", create, {access, "X", "0", "0", "0", "0", "0", "0", "0"}, "20003"},
      {"an attribute without a name", create, {access, "", "9102", "0", "0", "0", "0", "0", "0"}, "20008"},
      {"a carrier whose child is another entity", create, {access, "X", "9101", "9111", "0", "0", "0", "0", "0"},
       "20008"},
      {"a parent attribute of the child entity", create, {access, "X", "9102", "9111", "9123", "0", "0", "0", "0"},
       "20008"},
      {"a successor in another entity", create, {access, "X", "9102", "0", "0", "0", "0", "0", "9121"}, "20008"},
      {"a twin that is no column", create, {access, "X", "9102", "0", "0", "0", "9150", "0", "0"}, "20008"},
      {"a key flag of 2", create, {access, "X", "9102", "0", "0", "0", "0", "2", "0"}, "20008"},
      {"a member of another entity", "SELECT nrv_att_group_enroll($1, $2, 9121, 9102)", {access, groupId}, "20008"},
      {"a member with another entity sent", "SELECT nrv_att_group_enroll($1, $2, 9124, 9101)", {access, groupId},
       "20008"},
      {"a removal with another entity sent", "SELECT nrv_att_group_remove($1, $2, 9123, 9101)", {access, groupId},
       "20008"},
      {"a parent attribute closing a migration loop", "SELECT nrv_object_num_prop_update($1, 9122, 122::smallint, $2)",
       {access, regionId}, "20008"},
      {"a base attribute closing a migration loop", "SELECT nrv_object_num_prop_update($1, 9122, 123::smallint, $2)",
       {access, regionId}, "20008"},
      {"a parent attribute of the child entity of the stored carrier",
       "SELECT nrv_object_num_prop_update($1, $2, 122::smallint, 9123)", {access, regionId}, "20008"},
      {"a carrier from another entity than the stored parent attribute's",
       "SELECT nrv_object_num_prop_update($1, $2, 121::smallint, $3)", {access, regionId, fromPerson}, "20008"},
      {"a parent attribute that is the attribute itself",
       "SELECT nrv_object_num_prop_update($1, $2, 122::smallint, $2)", {access, regionId}, "20008"},
      {"a carrier of another entity", "SELECT nrv_object_num_prop_update($1, $2, 121::smallint, 9111)",
       {access, nickId}, "20008"},
      {"a carrier that is no relationship", "SELECT nrv_object_num_prop_update($1, $2, 121::smallint, 9101)",
       {access, regionId}, "20008"},
      {"a successor in another entity", "SELECT nrv_object_num_prop_update($1, $2, 124::smallint, 9123)",
       {access, nickId}, "20008"},
      {"a successor that is the attribute itself", "SELECT nrv_object_num_prop_update($1, $2, 124::smallint, $2)",
       {access, nickId}, "20008"},
      {"a key flag of 2", "SELECT nrv_object_num_prop_update($1, $2, 120::smallint, 2)", {access, nickId}, "20008"},
      {"a key group type unknown", "SELECT nrv_object_num_prop_update($1, $2, 130::smallint, 99)", {access, groupId},
       "20008"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Refused(Query(writer, c.sql, c.params), c.number));
  }
  // Compared once after the loop, so a difference tells that some case wrote, not which one.
  EXPECT_EQ(One(kAttributeDigest), digest);

  // Another connection, with a session of its own, passing the writer's access.
  PGconn* stranger = ConnectAs(other);
  ASSERT_NE(stranger, nullptr);
  // The stranger gets a session of its own, so the refusals below are about whose access is passed
  // and not about a missing session.
  ASSERT_FALSE(Query(stranger, "SELECT p_session_id FROM nrv_repository_open(0)").First().empty());
  // Every entry has the access as its first parameter; the last loop relies on that when it puts
  // in another one.
  const std::vector<std::pair<std::string, std::vector<std::string>>> calls = {
      {create, {access, "X", "9102", "0", "0", "0", "0", "0", "0"}},
      {"SELECT nrv_attribute_delete($1, $2)", {access, nickId}},
      {"SELECT nrv_att_group_create($1, 'G', 9102, 0, 0)", {access}},
      {"SELECT nrv_att_group_enroll($1, $2, 9124, 9102)", {access, groupId}},
      {"SELECT nrv_att_group_remove($1, $2, 9123, 9102)", {access, groupId}},
      {"SELECT nrv_att_group_delete($1, $2)", {access, groupId}},
      {"SELECT nrv_object_num_prop_update($1, $2, 120::smallint, 1)", {access, nickId}},
      {"SELECT nrv_object_num_prop_update($1, $2, 121::smallint, 0)", {access, regionId}},
      {"SELECT nrv_object_num_prop_update($1, $2, 124::smallint, 0)", {access, nickId}},
      {"SELECT nrv_object_num_prop_update($1, $2, 130::smallint, 1)", {access, groupId}},
  };
  for (const auto& [sql, params] : calls) {
    SCOPED_TRACE(sql);
    EXPECT_TRUE(Refused(Query(stranger, sql, params), "20002"));
  }
  EXPECT_EQ(One(kAttributeDigest), digest);

  // With accesses of its own, the other user lacks every permission here.
  const std::string theirSession = Query(stranger, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  const std::string theirLibrary =
      Query(stranger, "SELECT p_access_id FROM nrv_object_open($1, $2, 0, 0, 1, 0)",
            {theirSession, std::to_string(kLibrary)})
          .First();
  const std::string theirs = Query(stranger, "SELECT p_access_id FROM nrv_object_open($1, $2, $3, 0, 1, 0)",
                                   {theirSession, std::to_string(kFullDiagram), theirLibrary})
                                 .First();
  // Opening the library and the diagram succeeds for this user, so the refusals that follow come
  // from the writing calls themselves. The number changes from 20002 to 20007 accordingly.
  ASSERT_FALSE(theirs.empty());
  // Bound by value, so replacing the first parameter changes a copy and leaves the shared list as
  // it is.
  for (auto [sql, params] : calls) {
    SCOPED_TRACE(sql);
    params[0] = theirs;
    EXPECT_TRUE(Refused(Query(stranger, sql, params), "20007"));
  }
  EXPECT_EQ(One(kAttributeDigest), digest);
}

// A key migrated along a relationship that is not stored yet: the attribute's create sends no
// carrier but its stored parent attribute, and the carrier written once the relationship is stored
// is checked against that parent.
TEST_F(AttributeWritesPg, AKeyCreatedBeforeItsRelationshipTakesItsCarrierOnceTheRelationshipIsStored) {
  CFVDependencyRelationship* bills = factory.CreateDependencyRelationship(customer, orders, 0);
  bills->SetType(CFVRepository::m_nNonIdRelType);
  bills->SetParentPhrase("bills");
  CFVAttribute* billed = factory.CreateAttribute("BILLED_CUSTOMER", orders, 0);
  // At this point the relationship exists in memory only and has no stored id that the attribute's
  // row could name.
  billed->SetCarrierRel(bills);
  Att(9120)->MakeChild(billed);
  billed->SetBaseAttribute(Att(9120));
  const std::string key = "SELECT concat_ws(',', f.\"Relationship_Id\", f.\"Parent_Attribute_Id\", "
                          "f.\"Base_Attribute_Id\", a.\"Is_Foreign_Key\") FROM \"nrv_Foreign_Key\" f "
                          "JOIN \"nrv_Attribute\" a USING (\"Attribute_Id\") WHERE f.\"Attribute_Id\" = $1";
  ASSERT_EQ(billed->ServerCreate(), 0) << Boxes();
  // Parent and base are stored at once; the carrier is 0, and the foreign key flag stays 0 with
  // it.
  EXPECT_EQ(One(key, {Id(billed)}), "0,9120,9120,0");
  ASSERT_EQ(bills->ServerCreate(), 0) << Boxes();
  // Has to follow the relationship's create, which gives it the id to be written. The same write
  // turns the foreign key flag to 1.
  ASSERT_EQ(billed->ServerSetProperty("Carrier Rel"), 0) << Boxes();
  EXPECT_EQ(One(key, {Id(billed)}), Id(bills) + ",9120,9120,1");
  EXPECT_THAT(Dangling(), IsEmpty());

  fresh = Allocate(kFullDiagram);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(fresh->Open(0), 0) << Boxes();
  const Objects theirs = Members(fresh);
  ASSERT_EQ(theirs.count(billed->GetId()), 1u);
  auto* back = dynamic_cast<CFVAttribute*>(theirs.at(billed->GetId()));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->GetCarrierRel(), nullptr);
  // Compared by id, since the reopened diagram has its own relationship object.
  EXPECT_EQ(back->GetCarrierRel()->GetId(), bills->GetId());
  ASSERT_NE(back->GetParentAttribute(), nullptr);
  EXPECT_EQ(back->GetParentAttribute()->GetId(), 9120u);
}

// A reorder writes its successors one at a time in no set order, so the stored chain may close a
// loop until its last write: the server takes each write.
TEST_F(AttributeWritesPg, AReorderMayLeaveTheSuccessorsInALoopUntilItsLastWrite) {
  // The test drives the server directly over the writer connection, with the library opened before
  // the diagram because its access is the container.
  full->Close(0);
  const std::string session = Query(writer, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(session.empty());
  const std::string lib = Query(writer, "SELECT p_access_id FROM nrv_object_open($1, $2, 0, 0, 1, 0)",
                                {session, std::to_string(kLibrary)})
                              .First();
  const std::string access = Query(writer, "SELECT p_access_id FROM nrv_object_open($1, $2, $3, 0, 1, 0)",
                                   {session, std::to_string(kFullDiagram), lib})
                                 .First();
  ASSERT_FALSE(access.empty());
  // Orders is 9124, 9123; the swap names 9124 after 9123 first, then ends the chain at 9124.
  const std::string set = "SELECT nrv_object_num_prop_update($1, $2, 124::smallint, $3)";
  ASSERT_TRUE(Query(writer, set, {access, "9123", "9124"}).ok);
  // Both rows now name each other: 9123, 9124, 9123 and so on. The listing by id can show this
  // state, which has no first attribute to start a walk from.
  EXPECT_THAT(Links(9102), ElementsAre("9123>9124", "9124>9123"));
  // Ending the chain at 9124 breaks the loop and leaves the swapped order 9123, 9124. A server
  // that refused loops on each write would have stopped the swap at its first step.
  ASSERT_TRUE(Query(writer, set, {access, "9124", "0"}).ok);
  EXPECT_THAT(Links(9102), ElementsAre("9123>9124", "9124>0"));
}

}  // namespace
