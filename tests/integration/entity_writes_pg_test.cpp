// The writers of entities and relationships on a real repository: what they store one write at a
// time comes back equal through the diagram open, deletes leave no row naming a missing object,
// and every new procedure refuses another connection passing the owner's access and a user
// without the permission.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstring>
#include <string>
#include <vector>

#include "pg_library_fixture.h"
#include "zovev/attribute.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/table.h"

using ::testing::IsEmpty;

namespace {

using Answer = zovev_test::PgAnswer;

// The tests write through client objects or plain SQL, then check the stored rows with a query,
// and some close the diagram and open it again to compare. Objects are found again by id after
// each open, which is why Member and Id serve nearly every test.
class EntityWritesPg : public zovev_test::PgLibraryTest {
 protected:
  // Query parameters are passed as text, so an id has to become a decimal string first.
  static std::string Id(uint32_t id) { return std::to_string(id); }
  // The object of the walk of a container (of one class, or all) with the id, or null.
  static CFVObject* Member(CFVObject* of, uint32_t id, uint16_t classId = 0) {
    // The walk stops at the first match. The iterator has to be deleted here on both outcomes,
    // while the object found is handed back as the container's own and is not the caller's to
    // delete.
    CFVObject* found = nullptr;
    if (CFVIterator* iterator = of->GetIterator(0)) {
      for (CFVObject* o = iterator->GetFirst(classId); o != nullptr && found == nullptr; o = iterator->GetNext())
        if (o->GetId() == id) found = o;
      delete iterator;
    }
    return found;
  }
  // A stored diagram of the library, opened in full.
  CFVDiagram* OpenDiagram(uint32_t id) {
    // A failed Allocate gives null, but a failed Open only records a test failure and still
    // returns the diagram. A caller's null check therefore does not prove that the open worked.
    CFVDiagram* opened = Allocate(id);
    if (opened == nullptr) return nullptr;
    EXPECT_EQ(opened->Open(0), 0) << Boxes();
    return opened;
  }
  static void SetText(CFVObject* o, const char* property, const char* text) {
    // The length leaves out the terminating zero and is cut to 16 bits, so this fits only texts of
    // up to 65535 bytes. The const_cast is there because the call takes a pointer to non-const
    // data.
    o->SetProperty(property, NRV_DT_STRING, static_cast<uint16_t>(std::strlen(text)), const_cast<char*>(text));
  }
};

// Two entities go through the same steps: one keeps every default and the other has its flags,
// twin and texts set. The plain one shows that the values read back come from the setters and not
// from the create itself.
TEST_F(EntityWritesPg, AnEntityIsStoredWithItsFlagsAndTwinAndComesBackThroughTheOpen) {
  ASSERT_EQ(library->Open(0), 0) << Boxes();
  CFVDiagram* fixture = OpenDiagram(kDiagram);
  ASSERT_NE(fixture, nullptr);
  // The stored table has no entity yet, so the open left it out: the client makes it by id.
  CFVObject* table = factory.CreateTable("T1", fixture, kTable, CFVRepository::m_nTableClass);
  ASSERT_NE(table, nullptr);

  // Id 0 marks an object the repository does not know yet. ServerCreate gives it its real id,
  // which is checked below to be kFirstFreeId or higher.
  CFVEntity* plain = factory.CreateEntity("Plain", fixture, 0);
  CFVEntity* flagged = factory.CreateEntity("Flagged", fixture, 0);
  flagged->SetTwin(table);
  flagged->SetVisible(0);
  // One call sets both bits, yet they are stored in separate columns: the query below expects 8 in
  // Is_Upstream and 1 in Is_Derived.
  flagged->SetFlag(CFVEntity::kReachedUp | CFVEntity::kDerived, 1);
  // The text is 308 characters long, 300 of q and 8 of the tail. The string object has to outlive
  // the reopening, because the same value is compared with what comes back.
  const std::string query = std::string(300, 'q') + " FROM T1";
  flagged->SetTextProp(flagged->GetPropertyId("Query"), NRV_DT_TEXTPTR, 0, query.c_str());
  flagged->SetTextProp(flagged->GetPropertyId("Icon"), NRV_DT_TEXTPTR, 0, "star");
  ASSERT_EQ(plain->ServerCreate(), 0) << Boxes();
  ASSERT_EQ(flagged->ServerCreate(), 0) << Boxes();
  EXPECT_GE(plain->GetId(), kFirstFreeId);
  EXPECT_EQ(flagged->GetVersion(), 1u);
  // The five parts are hidden, upstream, derived, the entity's twin and the table's twin. The last
  // comes from the subselect on $2: SetTwin was called on the entity only, but the create has to
  // write the link on both rows.
  EXPECT_EQ(One("SELECT concat_ws('|', e.\"Is_Hidden\", e.\"Is_Upstream\", e.\"Is_Derived\", o.\"Twin_Id\", "
                "(SELECT \"Twin_Id\" FROM \"nrv_Object\" WHERE \"Object_Id\" = $2)) FROM \"nrv_Entity\" e "
                "JOIN \"nrv_Object\" o ON o.\"Object_Id\" = e.\"Entity_Id\" WHERE e.\"Entity_Id\" = $1",
                {Id(flagged->GetId()), Id(kTable)}),
            "1|8|1|" + Id(kTable) + "|" + Id(flagged->GetId()));
  // concat_ws skips nulls, so four zeros also prove that none of the four columns was left null.
  EXPECT_EQ(One("SELECT concat_ws('|', e.\"Is_Hidden\", e.\"Is_Upstream\", e.\"Is_Derived\", o.\"Twin_Id\") "
                "FROM \"nrv_Entity\" e JOIN \"nrv_Object\" o ON o.\"Object_Id\" = e.\"Entity_Id\" "
                "WHERE e.\"Entity_Id\" = $1",
                {Id(plain->GetId())}),
            "0|0|0|0");

  // Only the ids are carried over the close; the objects of the closed diagram are not used again.
  const uint32_t plainId = plain->GetId(), flaggedId = flagged->GetId();
  fixture->Close(0);
  CFVDiagram* fresh = OpenDiagram(kDiagram);
  ASSERT_NE(fresh, nullptr);
  auto* plainBack = dynamic_cast<CFVEntity*>(Member(fresh, plainId));
  auto* flaggedBack = dynamic_cast<CFVEntity*>(Member(fresh, flaggedId));
  ASSERT_NE(plainBack, nullptr);
  ASSERT_NE(flaggedBack, nullptr);
  EXPECT_STREQ(plainBack->GetName(), "Plain");
  EXPECT_TRUE(plainBack->IsVisible());
  EXPECT_FALSE(plainBack->IsDerived());
  EXPECT_EQ(plainBack->GetTwin(), nullptr);
  EXPECT_STREQ(flaggedBack->GetName(), "Flagged");
  EXPECT_FALSE(flaggedBack->IsVisible());
  EXPECT_TRUE(flaggedBack->IsDerived());
  // The first open left the table out because no entity named it. Now that the twin is stored, the
  // open has to bring the table in and link it to the entity.
  ASSERT_NE(flaggedBack->GetTwin(), nullptr);
  EXPECT_EQ(flaggedBack->GetTwin()->GetId(), static_cast<uint32_t>(kTable)) << "the table names the entity";
  const std::vector<std::pair<const char*, std::string>> texts = {{"Query", query}, {"Icon", "star"}};
  for (const auto& [property, text] : texts) {
    // The size passed is that of the pointer, not of the text. A property without a value leaves
    // the pointer null, and the replacement text then makes the comparison fail instead of
    // building a string from null.
    const char* back = nullptr;
    flaggedBack->GetTextProp(flaggedBack->GetPropertyId(property), NRV_DT_TEXTPTR, sizeof back, &back);
    EXPECT_EQ(back != nullptr ? back : "(none)", text) << property;
  }
}


// The work spans three opens: the first stores the entities and the discriminator, the second
// stores the relationships between the entities read back, and the third reads the relationships
// themselves. No step can lean on client state left by the one before.
TEST_F(EntityWritesPg, BothRelationshipFormsWrittenOneStepAtATimeComeBackThroughTheOpen) {
  ASSERT_EQ(library->Open(0), 0) << Boxes();
  CFVDiagram* first = OpenDiagram(kDiagram);
  ASSERT_NE(first, nullptr);
  CFVEntity* parent = factory.CreateEntity("Parent", first, 0);
  CFVEntity* child = factory.CreateEntity("Child", first, 0);
  ASSERT_EQ(parent->ServerCreate(), 0) << Boxes();
  ASSERT_EQ(child->ServerCreate(), 0) << Boxes();
  const uint32_t parentId = parent->GetId(), childId = child->GetId();
  // The discriminator: an attribute of the parent.
  CFVAttribute* discriminator = factory.CreateAttribute("Kind", parent, 0);
  ASSERT_EQ(discriminator->ServerCreate(), 0) << Boxes();
  const uint32_t kindId = discriminator->GetId();
  first->Close(0);

  CFVDiagram* second = OpenDiagram(kDiagram);
  ASSERT_NE(second, nullptr);
  auto* p = dynamic_cast<CFVEntity*>(Member(second, parentId));
  auto* c = dynamic_cast<CFVEntity*>(Member(second, childId));
  ASSERT_NE(p, nullptr);
  ASSERT_NE(c, nullptr);
  auto* kind = dynamic_cast<CFVAttribute*>(Member(second, kindId, CFVRepository::m_nAttributeClass));
  ASSERT_NE(kind, nullptr);

  CFVDependencyRelationship* owns = factory.CreateDependencyRelationship(p, c, 0);
  owns->SetType(CFVRepository::m_nNonIdRelType);
  owns->SetParentPhrase("owns");
  owns->SetChildPhrase("is owned by");
  // Neighbouring values differ, so a rule stored or read one place off would show when the rules
  // are compared after the last open.
  const uint16_t rules[CFVRelationship::kRuleCount] = {2, 1, 3, 2, 4, 5};
  for (int i = 0; i < CFVRelationship::kRuleCount; ++i) owns->SetRule(static_cast<CFVRelationship::Rule>(i), rules[i]);
  SetText(owns, "Child Cardinality", "P");
  int32_t nulls = 1;
  owns->SetProperty("Nulls Allowed", NRV_DT_INTEGER, sizeof nulls, &nulls);
  owns->SetTextProp(owns->GetPropertyId("Definition"), NRV_DT_TEXTPTR, 0, "Who owns what");
  ASSERT_EQ(owns->ServerCreate(), 0) << Boxes();

  CFVSubtypeRelationship* kindOf = factory.CreateSubtypeRelationship(p, c, 0);
  kindOf->SetType(CFVRepository::m_nCompleteRelType);
  kindOf->SetRule(CFVRelationship::kParentDelete, 3);
  // The order matters: the id is set first, and SetDiscriminator then works from it. It answers 1
  // when it succeeds, unlike the server calls, which answer 0.
  kindOf->SetDiscriminatorId(kindId);
  ASSERT_EQ(kindOf->SetDiscriminator(), 1);
  ASSERT_EQ(kindOf->ServerCreate(), 0) << Boxes();
  EXPECT_EQ(owns->GetVersion(), 1u);

  // Then one property at a time.
  owns->SetRule(CFVRelationship::kChildDelete, 3);
  // Each change takes two steps: the setter alters the client object, and ServerSetProperty then
  // sends the one property it names. Without the second step the row would keep its old value.
  ASSERT_EQ(owns->ServerSetProperty("Child Delete Rule"), 0) << Boxes();
  owns->SetChildPhrase("belongs to");
  ASSERT_EQ(owns->ServerSetProperty("Child-Parent Verb Phrase"), 0) << Boxes();
  owns->SetType(CFVRepository::m_nIdRelType);
  // This moves between two types of the dependency form. A type of the other form is refused, as
  // the next test shows with type 3 on relationship 9111.
  ASSERT_EQ(owns->ServerSetProperty("Type"), 0) << Boxes();
  const uint32_t ownsId = owns->GetId(), kindOfId = kindOf->GetId();
  // The ends are compared inside the SQL, and PostgreSQL writes a true comparison as t, so the
  // expected text needs no ids of its own.
  EXPECT_EQ(One("SELECT concat_ws('|', \"Relationship_Type_Id\", \"Parent_Id\" = $2, \"Child_Id\" = $3, "
                "\"Child_Delete_Rule\") FROM \"nrv_Relationship\" WHERE \"Relationship_Id\" = $1",
                {Id(ownsId), Id(parentId), Id(childId)}),
            std::to_string(CFVRepository::m_nIdRelType) + "|t|t|3");
  // The parts are the dependency rows of the first relationship (1), the discriminator stored for
  // the subtype, and the dependency rows of the subtype (0).
  EXPECT_EQ(One("SELECT concat_ws('|', (SELECT count(*) FROM \"nrv_Dependency_Relationship\" WHERE "
                "\"Relationship_Id\" = $2), (SELECT \"Discriminator_Id\" FROM \"nrv_Subtype_Relationship\" WHERE "
                "\"Relationship_Id\" = $1), (SELECT count(*) FROM \"nrv_Dependency_Relationship\" WHERE "
                "\"Relationship_Id\" = $1))",
                {Id(kindOfId), Id(ownsId)}),
            "1|" + Id(kindId) + "|0")
      << "each form has its own row";
  second->Close(0);

  CFVDiagram* third = OpenDiagram(kDiagram);
  ASSERT_NE(third, nullptr);
  auto* ownsBack = dynamic_cast<CFVDependencyRelationship*>(Member(third, ownsId, CFVRepository::m_nRelationshipClass));
  auto* kindOfBack =
      dynamic_cast<CFVSubtypeRelationship*>(Member(third, kindOfId, CFVRepository::m_nRelationshipClass));
  ASSERT_NE(ownsBack, nullptr);
  ASSERT_NE(kindOfBack, nullptr);
  EXPECT_EQ(ownsBack->GetType(), CFVRepository::m_nIdRelType);
  EXPECT_EQ(ownsBack->GetParentPhrase(), "owns");
  EXPECT_EQ(ownsBack->GetChildPhrase(), "belongs to");
  // The child delete rule is expected to be 3, from the later single write, whatever the array
  // holds in that place. The other rules must still have the values given at the create.
  for (int i = 0; i < CFVRelationship::kRuleCount; ++i)
    EXPECT_EQ(ownsBack->GetRule(static_cast<CFVRelationship::Rule>(i)),
              i == CFVRelationship::kChildDelete ? 3 : rules[i])
        << i;
  EXPECT_EQ(ownsBack->GetChildCardinality(), "P");
  EXPECT_EQ(ownsBack->AreNullsAllowed(), 1);
  const char* definition = nullptr;
  ownsBack->GetTextProp(ownsBack->GetPropertyId("Definition"), NRV_DT_TEXTPTR, sizeof definition, &definition);
  EXPECT_STREQ(definition, "Who owns what");
  // The ends are compared by id, since this open made new entity objects.
  ASSERT_NE(ownsBack->GetParent(), nullptr);
  EXPECT_EQ(ownsBack->GetParent()->GetId(), parentId);
  ASSERT_NE(ownsBack->GetChild(), nullptr);
  EXPECT_EQ(ownsBack->GetChild()->GetId(), childId);
  EXPECT_EQ(kindOfBack->GetType(), CFVRepository::m_nCompleteRelType);
  EXPECT_EQ(kindOfBack->GetRule(CFVRelationship::kParentDelete), 3);
  // Only an id is stored for the discriminator, so a non-null attribute here shows that the open
  // found the object it names.
  ASSERT_NE(kindOfBack->GetDiscriminatorAttr(), nullptr);
  EXPECT_EQ(kindOfBack->GetDiscriminatorAttr()->GetId(), kindId);
  EXPECT_THAT(Dangling(), IsEmpty());
  EXPECT_THAT(ContainerParents(), IsEmpty());
}

// What the server refuses of a relationship and its properties writes nothing.
TEST_F(EntityWritesPg, RelationshipsOutsideTheirRulesAreRefused) {
  // These calls go to the procedures directly, so the refusals are the server's and not the
  // client's. Accesses are nested: the session opens library 9000, and that access is passed on to
  // open diagram 9100.
  const std::string session = Query(writer, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(session.empty());
  const std::string lib =
      Query(writer, "SELECT p_access_id FROM nrv_object_open($1, 9000, 0, 0, 1, 0)", {session}).First();
  const std::string access =
      Query(writer, "SELECT p_access_id FROM nrv_object_open($1, 9100, $2, 0, 1, 0)", {session, lib}).First();
  ASSERT_FALSE(access.empty());
  // Sorting by text keeps the digest independent of the order in which rows are read. Relationship
  // rows count in full, objects by their id alone.
  auto rows = [&] {
    return One("SELECT md5(string_agg(t::text, ',' ORDER BY t::text)) FROM (SELECT r::text FROM \"nrv_Relationship\" r "
               "UNION ALL SELECT d::text FROM \"nrv_Dependency_Relationship\" d UNION ALL SELECT s::text FROM "
               "\"nrv_Subtype_Relationship\" s UNION ALL SELECT o.\"Object_Id\"::text FROM \"nrv_Object\" o) t");
  };
  const std::string stored = rows();
  struct Case {
    const char* what;
    std::string sql;
  };
  // Relationship 9111 is a dependency and 9112 a subtype, so the same property can be right for
  // one and refused for the other. In each statement $1 is the diagram's access; the string
  // updates also need the session, which is spliced into the text.
  const std::vector<Case> cases = {
      {"an unknown type", "SELECT * FROM nrv_relationship_create($1, 'x', 99::smallint, 9101, 9102, 0)"},
      {"type 0", "SELECT * FROM nrv_relationship_create($1, 'x', 0::smallint, 9101, 9102, 0)"},
      {"a parent that is no entity", "SELECT * FROM nrv_relationship_create($1, 'x', 1::smallint, 9120, 9102, 0)"},
      {"a child of another diagram", "SELECT * FROM nrv_relationship_create($1, 'x', 1::smallint, 9101, 9051, 0)"},
      {"a phrase of 129 characters",
       "SELECT * FROM nrv_relationship_create($1, repeat('p', 129), 1::smallint, 9101, 9102, 0)"},
      {"a type of the other form", "SELECT nrv_object_num_prop_update($1, 9111, 100::smallint, 3)"},
      {"a rule beyond 16 bits", "SELECT nrv_object_num_prop_update($1, 9111, 4::smallint, 70000)"},
      {"nulls of a subtype", "SELECT nrv_object_num_prop_update($1, 9112, 102::smallint, 1)"},
      {"a discriminator of a dependency", "SELECT nrv_object_num_prop_update($1, 9111, 101::smallint, 9120)"},
      {"a discriminator of the child", "SELECT nrv_object_num_prop_update($1, 9112, 101::smallint, 9127)"},
      {"a cardinality of 8 characters",
       "SELECT nrv_object_string_prop_update(" + session + ", $1, 9111, 7::smallint, 'ZZZZZZZZ')"},
      {"a cardinality of a subtype",
       "SELECT nrv_object_string_prop_update(" + session + ", $1, 9112, 7::smallint, 'P')"},
      {"the parent of a relationship", "SELECT nrv_entity_delete($1, 9101)"},
      {"an entity delete of a relationship", "SELECT nrv_entity_delete($1, 9111)"},
      {"a relationship delete of an entity", "SELECT nrv_relationship_delete($1, 9102)"},
  };
  // All the cases share code 20008, which is distinct from the 20002 and 20007 of the access and
  // permission test below.
  for (const Case& c : cases) EXPECT_TRUE(Refused(Query(writer, c.sql, {access}), "20008")) << c.what;
  EXPECT_EQ(rows(), stored);

  // A relationship of an entity to itself is one whose child the entity is: it goes with it.
  const std::string self =
      Query(writer, "SELECT p_object_id FROM nrv_entity_create($1, 'Self', 0, 0::smallint, 0::smallint, "
                    "0::smallint, 0)",
            {access})
          .First();
  ASSERT_FALSE(self.empty());
  const std::string loop =
      Query(writer, "SELECT p_object_id FROM nrv_relationship_create($1, 'manages', 2::smallint, $2, $2, 0)",
            {access, self})
          .First();
  ASSERT_FALSE(loop.empty());
  // Deleting 9101 was refused above because it is a parent. Self is a parent too, but of itself,
  // so the delete goes through and takes the relationship along.
  EXPECT_TRUE(Query(writer, "SELECT nrv_entity_delete($1, $2)", {access, self}).ok);
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" IN ($1, $2)", {self, loop}), "0");
  // The digest matches the one taken before Self was made, so the delete undid both creates and
  // touched no other relationship or object id.
  EXPECT_EQ(rows(), stored);
}

// The steps build on each other in one open diagram, so their order matters: each later check
// counts on the deletes before it.
TEST_F(EntityWritesPg, DeletesTakeWhatLiesInTheObjectAndLeaveNoRowNamingIt) {
  ASSERT_EQ(library->Open(0), 0) << Boxes();
  CFVDiagram* full = OpenDiagram(kFullDiagram);
  ASSERT_NE(full, nullptr);
  ASSERT_THAT(Dangling(), IsEmpty()) << "the fixture itself";
  // The diagram is walked afresh at each call, so no pointer is kept across a delete.
  auto entity = [&](uint32_t id) { return Member(full, id, CFVRepository::m_nEntityClass); };

  // Customer is the parent of the relationship to Order: refused, and nothing goes.
  ASSERT_NE(entity(9101), nullptr);
  // The refusal reaches the caller as return value 19, and its reason, with the id of the
  // relationship in the way, as a message box.
  EXPECT_EQ(entity(9101)->ServerDelete(), 19);
  EXPECT_THAT(Boxes(), ::testing::HasSubstr("parent of relationship 9111"));
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" = 9101"), "1");

  // Order goes with its attributes, foreign key, key groups and the relationship to it.
  ASSERT_NE(entity(9102), nullptr);
  ASSERT_EQ(entity(9102)->ServerDelete(), 0) << Boxes();
  // Of the seven ids asked for, six must be gone: the entity, its relationship, two attributes and
  // two key groups. Only table 9151 is left.
  EXPECT_EQ(One("SELECT string_agg(\"Object_Id\"::text, ',' ORDER BY \"Object_Id\") FROM \"nrv_Object\" WHERE "
                "\"Object_Id\" IN (9102, 9111, 9123, 9124, 9141, 9142, 9151)"),
            "9151")
      << "the table stays";
  // The table outlives its entity, so its twin has to go back to 0 or it would name a deleted
  // object.
  EXPECT_EQ(One("SELECT \"Twin_Id\" FROM \"nrv_Object\" WHERE \"Object_Id\" = 9151"), "0");
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Deleted\" WHERE \"Table_Name\" = 'nrv_Object' "
                "AND \"Object_Id\" IN (9102, 9111, 9124)"),
            "3")
      << "each deletion is logged";
  EXPECT_THAT(Dangling(), IsEmpty());

  // The subtype relationship: the foreign key it carried keeps no carrier; then its parent may go,
  // and the foreign key keeps no parent or base attribute.
  CFVObject* subtype = Member(full, 9112, CFVRepository::m_nRelationshipClass);
  ASSERT_NE(subtype, nullptr);
  // This has to come before the delete of 9105, which is the parent in this relationship and would
  // be refused just as Customer was.
  ASSERT_EQ(subtype->ServerDelete(), 0) << Boxes();
  // The foreign key row itself stays. Its relationship becomes 0, but its parent attribute 9126 is
  // kept because the parent entity still exists at this point.
  EXPECT_EQ(One("SELECT concat_ws('|', \"Relationship_Id\", \"Parent_Attribute_Id\") FROM \"nrv_Foreign_Key\" "
                "WHERE \"Attribute_Id\" = 9127"),
            "0|9126");
  ASSERT_EQ(entity(9105)->ServerDelete(), 0) << Boxes();
  EXPECT_EQ(One("SELECT concat_ws('|', \"Relationship_Id\", \"Parent_Attribute_Id\", \"Base_Attribute_Id\") FROM "
                "\"nrv_Foreign_Key\" WHERE \"Attribute_Id\" = 9127"),
            "0|0|0");
  EXPECT_THAT(Dangling(), IsEmpty());
}

TEST_F(EntityWritesPg, EveryNewProcedureRefusesAnotherConnectionsAccessAndAUserWithoutThePermission) {
  ASSERT_EQ(library->Open(0), 0) << Boxes();
  CFVDiagram* full = OpenDiagram(kFullDiagram);
  ASSERT_NE(full, nullptr);
  PGconn* stranger = ConnectAs(other);
  ASSERT_NE(stranger, nullptr);
  const std::string session = Query(stranger, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(session.empty());
  // Unlike the digest in the test of refused relationships, this one takes whole object and entity
  // rows, so a change to any of their columns would show as well.
  auto rows = [&] {
    return One("SELECT md5(string_agg(t, ',' ORDER BY t)) FROM (SELECT o::text AS t FROM \"nrv_Object\" o "
               "UNION ALL SELECT e::text FROM \"nrv_Entity\" e UNION ALL SELECT r::text FROM \"nrv_Relationship\" r "
               "UNION ALL SELECT d::text FROM \"nrv_Dependency_Relationship\" d UNION ALL SELECT s::text FROM "
               "\"nrv_Subtype_Relationship\" s) x");
  };
  const std::string stored = rows();
  // The calls name stored objects and keep to the rules, so it is the access or the permission
  // that stops them and not their arguments.
  const std::vector<std::string> calls = {
      "SELECT * FROM nrv_entity_create($1, 'E', 0, 0::smallint, 0::smallint, 0::smallint, 0)",
      "SELECT nrv_entity_delete($1, 9102)",
      "SELECT * FROM nrv_relationship_create($1, 'x', 1::smallint, 9101, 9102, 0)",
      "SELECT nrv_relationship_delete($1, 9111)",
      "SELECT nrv_object_num_prop_update($1, 9111, 4::smallint, 3)",
      "SELECT nrv_object_num_prop_update($1, 9112, 101::smallint, 0)",
      "SELECT nrv_object_string_prop_update(" + session + ", $1, 9111, 103::smallint, 'x')",
      "SELECT nrv_object_string_prop_update(" + session + ", $1, 9111, 7::smallint, 'P')",
  };
  // Passing the owner's access.
  for (const std::string& sql : calls)
    EXPECT_TRUE(Refused(Query(stranger, sql, {Id(full->GetAccessId())}), "20002")) << sql;
  EXPECT_EQ(rows(), stored);

  // With an access of its own, the other user lacks every permission there.
  const std::string theirs =
      Query(stranger, "SELECT p_access_id FROM nrv_object_open($1, 9000, 0, 0, 1, 0)", {session}).First();
  ASSERT_FALSE(theirs.empty());
  // Opening is allowed to the other user, which gives an access that belongs to its own
  // connection. The same calls then get past the ownership check and fail on the permission, with
  // 20007 in place of 20002.
  const std::string diagramAccess =
      Query(stranger, "SELECT p_access_id FROM nrv_object_open($1, 9100, $2, 0, 1, 0)", {session, theirs}).First();
  ASSERT_FALSE(diagramAccess.empty());
  for (const std::string& sql : calls) EXPECT_TRUE(Refused(Query(stranger, sql, {diagramAccess}), "20007")) << sql;
  EXPECT_EQ(rows(), stored);
}

}  // namespace
