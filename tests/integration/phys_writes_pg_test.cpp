// Tables, columns, indexes and index members written one at a time into the fixture's full
// diagram on a real repository: the diagram open reads back what was written (twins both ways,
// domains, sequences, index types, flags and members), each delete leaves no row naming a
// missing object, and every procedure refuses another connection passing the owner's access and
// a user without the permission.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <map>
#include <string>
#include <vector>

#include "pg_library_fixture.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/column.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/relationship.h"
#include "zovev/repository.h"
#include "zovev/table.h"

using ::testing::ElementsAre;

namespace {

using Answer = zovev_test::PgAnswer;

// Objects of the fixture's full diagram.
constexpr uint32_t kPerson = 9105, kEmployee = 9106, kPersonType = 9125, kPersonId = 9126, kEmployeeId = 9127;
// These ids must match the rows the fixture stores; the SQL texts below also write some of them as
// plain numbers, such as 9150 for the customer table.
constexpr uint32_t kSubtype = 9112, kCustomerAk = 9143, kCustomerTable = 9150, kCustomerName = 9153,
                   kRegion = 9154, kNameDomain = 9145;

// Opens the library and then its full diagram before each test, and keeps the diagram's objects by
// id. Tests change objects through the client classes or call the procedures in SQL, then read the
// tables directly to see what the server stored.
class PhysWritesPg : public zovev_test::PgLibraryTest {
 protected:
  void SetUp() override {
    PgLibraryTest::SetUp();
    // A skip or a failed assertion in the base SetUp returns from that function only, so without
    // this test the code below would go on with no library to open.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(library->Open(0), 0) << Boxes();
    full = Allocate(kFullDiagram);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->Open(0), 0) << Boxes();
    // Taken once, straight after the open: objects a test creates later are not in this map and
    // are reached through their own pointers.
    loaded = Members(full);
  }
  // The count test keeps a lookup of an unknown id from adding an empty entry to the map. A
  // missing object or one of another class records a failure but does not stop the test, and the
  // result is then null.
  template <class T>
  T* Loaded(uint32_t id) {
    auto* o = dynamic_cast<T*>(loaded.count(id) != 0 ? loaded[id] : nullptr);
    EXPECT_NE(o, nullptr) << "object " << id;
    return o;
  }
  // Reads the stored row, not the client object, so it shows what the server did to the twin. A
  // result of "0" means that the object has no twin.
  std::string TwinOf(uint32_t id) {
    return One("SELECT \"Twin_Id\" FROM \"nrv_Object\" WHERE \"Object_Id\" = $1", {std::to_string(id)});
  }
  // What the open read of an index: type, twin, flags, generated, then each member's column,
  // sequence and sort order.
  static std::string Describe(CFVIndex* index) {
    // A missing twin is written as 0, so that indexes with and without a twin can be compared as
    // plain text.
    std::string s = std::to_string(index->GetType()) + " twin " +
                    std::to_string(index->GetTwin() != nullptr ? index->GetTwin()->GetId() : 0) + " c" +
                    std::to_string(index->IsClustered()) + " u" + std::to_string(index->IsUnique()) + " s" +
                    std::to_string(index->GetSortOrder()) + " g" + std::to_string(index->GetGenerated());
    std::vector<std::string> members;
    // The members appear in the iterator's order, so two descriptions are equal only if both
    // indexes list their members in the same order. The caller owns the iterator and deletes it.
    if (CFVIterator* iterator = index->GetIterator(0)) {
      for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
        if (auto* m = dynamic_cast<CFVIndexMember*>(o))
          s += " [" + std::to_string(m->GetColumn()->GetId()) + " " + std::to_string(m->GetSequence()) + " " +
               std::to_string(m->GetSortOrder()) + "]";
      delete iterator;
    }
    return s;
  }

  // The writes go through the first diagram; the second is a separate copy opened after them, so
  // what it holds was read from the repository.
  CFVDiagram* full = nullptr;
  CFVDiagram* fresh = nullptr;
  Objects loaded;
};

// Builds two tables with columns, indexes and members in the client, writes each object by its own
// call, and updates some properties. A second open of the diagram is then compared with the client
// objects, and the deletes run from a single member up to whole tables, checking after each step
// what went with the deleted object.
TEST_F(PhysWritesPg, WrittenOneAtATimeTheDiagramOpenReadsBackWhatWasWrittenAndDeletesLeaveNoDanglingRow) {
  auto* person = Loaded<CFVEntity>(kPerson);
  auto* employee = Loaded<CFVEntity>(kEmployee);
  auto* subtype = Loaded<CFVRelationship>(kSubtype);
  auto* akGroup = Loaded<CFVAttGroup>(kCustomerAk);
  auto* customer = Loaded<CFVTable>(kCustomerTable);
  auto* nameDomain = Loaded<CFVDomain>(kNameDomain);
  CFVDomain* domainA = nullptr;
  // This domain is looked up among the library's own objects, as the map filled at set-up covers
  // the diagram only.
  if (CFVIterator* iterator = library->GetIterator(0)) {
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
      if (o->GetId() == kDomainA) domainA = dynamic_cast<CFVDomain*>(o);
    delete iterator;
  }
  // Loaded only records a failure and goes on, so the pointers are tested together here before one
  // of them is used.
  ASSERT_TRUE(person && employee && subtype && akGroup && customer && nameDomain && domainA);
  // The fixture must start without dangling rows; otherwise a later check could not tell its rows
  // from those left by a write or delete.
  ASSERT_TRUE(Dangling().empty());

  // Both sides of the twin are set in the client before anything is sent; the test calls
  // ServerCreate on the table afterwards, and that one call must store both sides.
  auto makeTable = [&](CFVEntity* entity, const char* name) {
    CFVTable* table = factory.CreateTable(name, full, 0, CFVRepository::m_nTableClass);
    table->SetTwin(entity);
    entity->SetTwin(table);
    return table;
  };
  auto makeColumn = [&](CFVTable* table, uint32_t attributeId, CFVDomain* domain, const char* name, int sequence) {
    CFVColumn* column = factory.CreateColumn(name, table, domain, 0, CFVRepository::m_nColumnClass);
    auto* attribute = Loaded<CFVAttribute>(attributeId);
    column->SetTwin(attribute);
    attribute->SetTwin(column);
    column->SetSequence(sequence);
    return column;
  };
  // The type is given by name and turned into the repository's id. A null twin is allowed and
  // leaves the index without one, as for the primary key and the inversion entry.
  auto makeIndex = [&](CFVTable* table, const char* name, const char* type, CFVObject* twin) {
    CFVIndex* index = factory.CreateIndex(name, table, 0);
    index->SetType(repository->GetIndexTypeId(type));
    if (twin != nullptr) {
      index->SetTwin(twin);
      twin->SetTwin(index);
    }
    return index;
  };
  auto makeMember = [&](CFVIndex* index, CFVColumn* column, int16_t sequence, int descending) {
    CFVIndexMember* member = factory.CreateIndexMember(index, column, 0);
    member->SetSequence(sequence);
    member->SetSortOrder(descending);
    return member;
  };

  // In script order: tables, columns, indexes, members, each written alone.
  CFVTable* personTable = makeTable(person, "PERSON");
  // Set before the create, so the owner has to be stored by the create itself; no property update
  // follows for it.
  personTable->SetOwner("dbo");
  ASSERT_EQ(personTable->ServerCreate(), 0) << Boxes();
  CFVTable* employeeTable = makeTable(employee, "EMPLOYEE");
  ASSERT_EQ(employeeTable->ServerCreate(), 0) << Boxes();
  CFVColumn* personTypeCol = makeColumn(personTable, kPersonType, domainA, "PERSON_TYPE", -1);
  CFVColumn* personIdCol = makeColumn(personTable, kPersonId, nameDomain, "PERSON_ID", 1);
  CFVColumn* employeeIdCol = makeColumn(employeeTable, kEmployeeId, domainA, "PERSON_ID", 1);
  // The tables are stored by now, which the columns need because their rows name them. PERSON_TYPE
  // is written with the library's domain first and moved to another one below.
  for (CFVColumn* column : {personTypeCol, personIdCol, employeeIdCol}) ASSERT_EQ(column->ServerCreate(), 0) << Boxes();
  CFVIndex* pk = makeIndex(personTable, "XPKPERSON", "Primary Key", nullptr);
  pk->SetClustered(1);
  pk->SetUnique(1);
  CFVIndex* fk = makeIndex(employeeTable, "XFKEMP", "Foreign Key", subtype);
  CFVIndex* ak = makeIndex(customer, "XAKCUST", "Alternate Key", akGroup);
  ak->SetUnique(1);
  CFVIndex* ie = makeIndex(personTable, "XIEPERSON", "Inversion", nullptr);
  for (CFVIndex* index : {pk, fk, ak, ie}) ASSERT_EQ(index->ServerCreate(), 0) << Boxes();
  // Later steps pick members by position: 0 belongs to the primary key, 1 to the foreign key, 2
  // and 3 to the alternate key, and 4 to the inversion entry.
  std::vector<CFVIndexMember*> members = {makeMember(pk, personIdCol, 1, 0), makeMember(fk, employeeIdCol, 1, 1),
                                          makeMember(ak, Loaded<CFVColumn>(kRegion), 1, 0),
                                          makeMember(ak, Loaded<CFVColumn>(kCustomerName), 2, 1),
                                          makeMember(ie, personTypeCol, 1, 0)};
  for (CFVIndexMember* member : members) ASSERT_EQ(member->ServerCreate(), 0) << Boxes();

  // Then properties, one update each.
  personTypeCol->SetDomain(nameDomain);
  // The call names the property but passes no value: it sends what the object holds, so the setter
  // has to come first.
  ASSERT_EQ(personTypeCol->ServerSetProperty("Domain"), 0) << Boxes();
  // Both values are changed before either is sent, and each needs its own call, since an update
  // names one property.
  ie->SetSortOrder(1);
  ie->SetGenerated(7);
  ASSERT_EQ(ie->ServerSetProperty("Sort Order"), 0) << Boxes();
  ASSERT_EQ(ie->ServerSetProperty("Generated"), 0) << Boxes();
  members[4]->SetSequence(3);
  members[4]->SetSortOrder(1);
  ASSERT_EQ(members[4]->ServerSetProperty("Sequence Number"), 0) << Boxes();
  ASSERT_EQ(members[4]->ServerSetProperty("Sort Order"), 0) << Boxes();
  EXPECT_TRUE(Dangling().empty());
  EXPECT_THAT(ContainerParents(), ElementsAre());

  // Both sides of each twin name each other; the sequence never set is kept as -1.
  EXPECT_EQ(TwinOf(kPerson), std::to_string(personTable->GetId()));
  EXPECT_EQ(TwinOf(kPersonType), std::to_string(personTypeCol->GetId()));
  EXPECT_EQ(TwinOf(kSubtype), std::to_string(fk->GetId()));
  EXPECT_EQ(TwinOf(kCustomerAk), std::to_string(ak->GetId()));
  EXPECT_EQ(One("SELECT \"Sequence_Number\" FROM \"nrv_Column\" WHERE \"Column_Id\" = $1",
                {std::to_string(personTypeCol->GetId())}),
            "-1");

  // Reopened: the same tables, columns, indexes and members.
  fresh = Allocate(kFullDiagram);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(fresh->Open(0), 0) << Boxes();
  Objects read = Members(fresh);
  // Finds the copy of a written object by its id, or null if the open did not bring it back; the
  // casts below turn null into null, and the assertions catch it.
  auto readAs = [&](CFVObject* written) {
    return read.count(written->GetId()) != 0 ? read[written->GetId()] : nullptr;
  };
  for (CFVTable* table : {personTable, employeeTable}) {
    auto* back = dynamic_cast<CFVTable*>(readAs(table));
    ASSERT_NE(back, nullptr) << table->GetName();
    EXPECT_STREQ(back->GetName(), table->GetName());
    ASSERT_NE(back->GetTwin(), nullptr);
    // Compared by id, because the two diagrams hold different client objects for the same row.
    EXPECT_EQ(back->GetTwin()->GetId(), table->GetTwin()->GetId());
  }
  // All text values of the table are joined into one string, so a second stored text would show up
  // after a comma and fail the comparison.
  EXPECT_EQ(One("SELECT string_agg(concat_ws(':', \"Property_Id\", \"Value\"), ',') FROM \"nrv_Object_Text_Value\" "
                "WHERE \"Object_Id\" = $1",
                {std::to_string(personTable->GetId())}),
            "11:dbo")
      << "the one text the table holds";
  const char* owner = nullptr;
  // With this type the call stores a pointer to the text, not the characters, hence the size of a
  // pointer as the buffer length.
  EXPECT_EQ(readAs(personTable)->GetTextProp(11, NRV_DT_TEXTPTR, sizeof owner, &owner), 1);
  EXPECT_STREQ(owner, "dbo");
  for (CFVColumn* column : {personTypeCol, personIdCol, employeeIdCol}) {
    auto* back = dynamic_cast<CFVColumn*>(readAs(column));
    ASSERT_NE(back, nullptr) << column->GetName();
    EXPECT_STREQ(back->GetName(), column->GetName());
    EXPECT_EQ(back->GetTable()->GetId(), column->GetTable()->GetId());
    // For PERSON_TYPE this is the domain set by the later update, so the check covers the property
    // call as well as the create.
    EXPECT_EQ(back->GetDomain()->GetId(), column->GetDomain()->GetId());
    EXPECT_EQ(back->GetAttribute()->GetId(), column->GetTwin()->GetId());
    EXPECT_EQ(back->GetSequence(), column->GetSequence());
  }
  for (CFVIndex* index : {pk, fk, ak, ie}) {
    auto* back = dynamic_cast<CFVIndex*>(readAs(index));
    ASSERT_NE(back, nullptr) << index->GetName();
    EXPECT_STREQ(back->GetName(), index->GetName());
    EXPECT_EQ(back->GetTable()->GetId(), index->GetTable()->GetId());
    EXPECT_EQ(Describe(back), Describe(index));
  }
  // Flags do not read back as the 1 that was set: clustered answers 2 and unique answers 4. The
  // first 17 characters end just after the sort order and leave out the generated value.
  EXPECT_EQ(Describe(pk).substr(0, 17), "1 twin 0 c2 u4 s0");

  // Deletes, each leaving no row that names a missing object.
  const std::string objects = "SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" = ANY ($1::integer[])";
  // Builds an array literal for the query above: ids 5 and 7 give {5,7}, with a comma only once
  // something follows the brace. It is called after the deletes, so the client objects must still
  // exist when their rows are gone.
  auto ids = [](std::vector<CFVObject*> of) {
    std::string s = "{";
    for (CFVObject* o : of) s += (s.size() > 1 ? "," : "") + std::to_string(o->GetId());
    return s + "}";
  };
  // The smallest object goes first, so each later delete still has dependents of its own to take
  // along; a table deleted first would leave nothing to test in the steps for its columns and
  // indexes.
  ASSERT_EQ(members[3]->ServerDelete(), 0) << Boxes();
  EXPECT_EQ(One(objects, {ids({members[3]})}), "0");
  EXPECT_TRUE(Dangling().empty());
  // Only member 2 is left in this index, as member 3 was deleted on its own above.
  ASSERT_EQ(ak->ServerDelete(), 0) << Boxes();
  EXPECT_EQ(One(objects, {ids({ak, members[2]})}), "0") << "the index takes its members";
  // The key group outlives the index, so its side of the twin has to be reset to 0 and not left
  // naming a deleted row.
  EXPECT_EQ(TwinOf(kCustomerAk), "0");
  EXPECT_TRUE(Dangling().empty());
  // Member 4 belongs to the inversion index, not to the column, so it is reached here through the
  // column it names.
  ASSERT_EQ(personTypeCol->ServerDelete(), 0) << Boxes();
  EXPECT_EQ(One(objects, {ids({personTypeCol, members[4]})}), "0") << "the column takes the members naming it";
  EXPECT_EQ(TwinOf(kPersonType), "0");
  EXPECT_TRUE(Dangling().empty());
  ASSERT_EQ(personTable->ServerDelete(), 0) << Boxes();
  EXPECT_EQ(One(objects, {ids({personTable, personIdCol, pk, ie, members[0]})}), "0")
      << "the table takes its columns, indexes and members";
  EXPECT_EQ(TwinOf(kPerson), "0");
  EXPECT_EQ(TwinOf(kPersonId), "0");
  EXPECT_TRUE(Dangling().empty());
  // This table came with the fixture and was not made by the test, so the delete also meets rows
  // that the procedures under test did not write.
  ASSERT_EQ(customer->ServerDelete(), 0) << Boxes();
  // The query counts the whole table without a filter, so it relies on the fixture having no
  // synonyms besides those of this table.
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Synonym\""), "0") << "the table's synonym goes with it";
  EXPECT_THAT(Dangling(), ElementsAre());
}

// Calls the procedures in SQL with a valid access and one bad argument or more each, which must
// give error 20008 every time and leave the stored rows as they were.
TEST_F(PhysWritesPg, ServerRefusesBadReferencesAndWritesNothing) {
  // An access of a session of the owner's SQL connection.
  const std::string session = One("SELECT p_session_id FROM nrv_repository_open(0)");
  // The opens are nested: the session opens library 9000, and the access that returns is passed on
  // to open diagram 9100 inside it.
  const std::string lib = One("SELECT p_access_id FROM nrv_object_open($1, 9000, 0, 0, 1, 0)", {session});
  const std::string access = One("SELECT p_access_id FROM nrv_object_open($1, 9100, $2, 0, 1, 0)", {session, lib});
  ASSERT_FALSE(access.empty());
  // Puts the row counts and the twins into one string. The counts show an object left behind by a
  // refused create, and the twin list, ordered by object id so that it is stable, shows a twin
  // changed on an existing object.
  auto rows = [&] {
    return One("SELECT concat_ws('|', (SELECT count(*) FROM \"nrv_Object\"), (SELECT count(*) FROM \"nrv_Column\"), "
               "(SELECT count(*) FROM \"nrv_Index\"), (SELECT count(*) FROM \"nrv_Index_Member\"), "
               "(SELECT string_agg(\"Twin_Id\"::text, ',' ORDER BY \"Object_Id\") FROM \"nrv_Object\"))");
  };
  const std::string stored = rows();
  for (const std::string& sql : std::vector<std::string>{
           // A table without a name; an entity twin that is an attribute; a table of another
           // diagram's class.
           "SELECT * FROM nrv_table_create($1, '', 0, 0)",
           "SELECT * FROM nrv_table_create($1, 'T', 9125, 0)",
           "SELECT * FROM nrv_column_create($1, 'C', 9101, 9001, 0, 1::smallint, 0)",
           // A domain of no reach: a physical object is no domain.
           "SELECT * FROM nrv_column_create($1, 'C', 9150, 9019, 0, 1::smallint, 0)",
           "SELECT * FROM nrv_column_create($1, 'C', 9150, 0, 0, 1::smallint, 0)",
           // An unknown index type; a foreign key whose twin is a key group; a key whose twin is a
           // relationship.
           "SELECT * FROM nrv_index_create($1, 'X', 9::smallint, 9150, 0, 0)",
           "SELECT * FROM nrv_index_create($1, 'X', 2::smallint, 9150, 9143, 0)",
           "SELECT * FROM nrv_index_create($1, 'X', 3::smallint, 9150, 9111, 0)",
           // A column of another table than the index's; a sort order that is no flag.
           "SELECT * FROM nrv_index_member_create($1, 9160, 9155, 2::smallint, 0::smallint, 0)",
           "SELECT * FROM nrv_index_member_create($1, 9160, 9153, 2::smallint, 5::smallint, 0)",
           // "Domain" of no reach; a sequence beyond 16 bits; a member's sort order that is no flag.
           "SELECT nrv_object_num_prop_update($1, 9152, 24::smallint, 9019)",
           "SELECT nrv_object_num_prop_update($1, 9152, 23::smallint, 70000)",
           "SELECT nrv_object_num_prop_update($1, 9161, 21::smallint, 2)",
           // Objects of the wrong class for each delete.
           "SELECT nrv_table_delete($1, 9152)", "SELECT nrv_column_delete($1, 9150)",
           "SELECT nrv_index_delete($1, 9161)", "SELECT nrv_index_member_delete($1, 9160)"}) {
    // The expectation does not stop the loop, so every statement is tried and a failure prints the
    // one it belongs to.
    EXPECT_TRUE(Refused(Query(own, sql, {access}), "20008")) << sql;
  }
  EXPECT_EQ(rows(), stored);
}

// A create given a twin that another object names takes the twin over: the other object no
// longer names it, so no two objects claim one twin.
TEST_F(PhysWritesPg, ACreateTakesOverATwinThatNamedAnotherObject) {
  const std::string session = One("SELECT p_session_id FROM nrv_repository_open(0)");
  const std::string lib = One("SELECT p_access_id FROM nrv_object_open($1, 9000, 0, 0, 1, 0)", {session});
  const std::string access = One("SELECT p_access_id FROM nrv_object_open($1, 9100, $2, 0, 1, 0)", {session, lib});
  ASSERT_FALSE(access.empty());
  // The twin is the object that the new one claims, and the former partner is the object that
  // names this twin before the create.
  struct Case {
    const char* what;
    std::string create;
    uint32_t twin, formerPartner;
  };
  // Each case uses a twin and a partner of its own, so a takeover does not spoil the starting
  // point of the next case.
  const std::vector<Case> cases = {
      {"a table of the entity of another table", "SELECT p_object_id FROM nrv_table_create($1, 'T2', 9101, 0)", 9101,
       kCustomerTable},
      {"a column of the attribute of another column",
       "SELECT p_object_id FROM nrv_column_create($1, 'C2', 9150, 9001, 9122, 1::smallint, 0)", 9122, kRegion},
      {"an index of the key group of another index",
       "SELECT p_object_id FROM nrv_index_create($1, 'X2', 3::smallint, 9150, 9140, 0)", 9140, 9160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Checks the starting point first; without it, a former partner that never had a twin would
    // pass the last check below.
    ASSERT_EQ(TwinOf(c.formerPartner), std::to_string(c.twin));
    const std::string made = One(c.create, {access});
    // An empty answer means that the create failed, and it must stop the test here because
    // std::stoul throws on an empty string.
    ASSERT_FALSE(made.empty());
    // In the first case entity 9101 was the twin of table 9150. Afterwards 9101 and the new table
    // name each other, and 9150 holds 0.
    EXPECT_EQ(TwinOf(c.twin), made);
    EXPECT_EQ(TwinOf(std::stoul(made)), std::to_string(c.twin));
    EXPECT_EQ(TwinOf(c.formerPartner), "0");
  }
  EXPECT_THAT(Dangling(), ElementsAre());
}

// Runs one list of calls twice from another user's connection, first with the owner's access and
// then with an access of its own, and expects a different error for each while the stored rows
// stay the same.
TEST_F(PhysWritesPg, EveryProcedureRefusesAnotherConnectionsAccessAndAUserWithoutThePermission) {
  const std::string access = std::to_string(full->GetAccessId());
  // The calls include property updates, which change no row count, so this string also holds the
  // columns' domains and sequences and the indexes' clustered and sort order values.
  auto rows = [&] {
    return One("SELECT concat_ws('|', (SELECT count(*) FROM \"nrv_Object\"), (SELECT count(*) FROM \"nrv_Column\"), "
               "(SELECT count(*) FROM \"nrv_Index\"), (SELECT count(*) FROM \"nrv_Index_Member\"), "
               "(SELECT string_agg(concat_ws(',', \"Domain_Id\", \"Sequence_Number\"), ';' ORDER BY \"Column_Id\") "
               "FROM \"nrv_Column\"), (SELECT string_agg(concat_ws(',', \"Is_Clustered\", \"Sort_Order\"), ';' "
               "ORDER BY \"Index_Id\") FROM \"nrv_Index\"))");
  };
  const std::string stored = rows();
  // The access is the only parameter and the other arguments are fixed in the text, so the two
  // passes differ in nothing but the access.
  const std::vector<std::string> calls = {
      "SELECT * FROM nrv_table_create($1, 'T', 9105, 0)",
      "SELECT nrv_table_delete($1, 9151)",
      "SELECT * FROM nrv_column_create($1, 'C', 9150, 9001, 0, 1::smallint, 0)",
      "SELECT nrv_column_delete($1, 9154)",
      "SELECT * FROM nrv_index_create($1, 'X', 4::smallint, 9150, 0, 0)",
      "SELECT nrv_index_delete($1, 9165)",
      "SELECT * FROM nrv_index_member_create($1, 9165, 9154, 1::smallint, 0::smallint, 0)",
      "SELECT nrv_index_member_delete($1, 9161)",
      "SELECT nrv_object_num_prop_update($1, 9152, 24::smallint, 9145)",
      "SELECT nrv_object_num_prop_update($1, 9152, 23::smallint, 5)",
      "SELECT nrv_object_num_prop_update($1, 9160, 17::smallint, 0)",
      "SELECT nrv_object_num_prop_update($1, 9161, 21::smallint, 1)"};

  PGconn* stranger = ConnectAs(other);
  ASSERT_NE(stranger, nullptr);
  // The other connection opens its own session first, so error 20002 below is about the access it
  // passes and not about a missing session.
  const std::string session = Query(stranger, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(session.empty());
  for (const std::string& sql : calls) EXPECT_TRUE(Refused(Query(stranger, sql, {access}), "20002")) << sql;
  EXPECT_EQ(rows(), stored);

  // With accesses of its own, the other user lacks every permission here.
  const std::string lib =
      Query(stranger, "SELECT p_access_id FROM nrv_object_open($1, 9000, 0, 0, 1, 0)", {session}).First();
  // The other user can open the library and the diagram, so the refusals below come from the
  // procedures and not from a failed open.
  ASSERT_FALSE(lib.empty());
  const std::string theirs =
      Query(stranger, "SELECT p_access_id FROM nrv_object_open($1, 9100, $2, 0, 1, 0)", {session, lib}).First();
  ASSERT_FALSE(theirs.empty());
  for (const std::string& sql : calls) EXPECT_TRUE(Refused(Query(stranger, sql, {theirs}), "20007")) << sql;
  EXPECT_EQ(rows(), stored);
}

}  // namespace
