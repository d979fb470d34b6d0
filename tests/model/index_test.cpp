// Indexes and index members: key-group ties, group names, host row sets, member counts,
// comparisons, pseudo-properties, transformations and script names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "physical_fixture.h"
#include "rowset/rtm.h"
#include "zovev/att_group.h"
#include "zovev/client_object.h"
#include "zovev/update_script.h"

namespace model_test {
namespace {

// A host item that shows a relationship with a host relationship id.
class RelItem : public CFVClientObject {
 public:
  // The id is fixed for the item's lifetime. It is the number matched against a foreign key's
  // group name, so an item with 12 answers for "IF12".
  explicit RelItem(int32_t id) : m_nId(id) {}
  int32_t GetNrvRelId() override { return m_nId; }

 private:
  int32_t m_nId;
};

// Prepares one entity with a key attribute A and a plain attribute B, and a table with a column
// for each. The tests add their own indexes to that table. Columns made from an attribute lead
// back to it, which the key lists and key checks below rely on.
class IndexTest : public PhysicalFixture {
 protected:
  // The order follows the dependencies: attributes need the entity, the table needs the entity,
  // and a column needs both its table and its attribute.
  void SetUp() override {
    PhysicalFixture::SetUp();
    entity = Entity("E");
    a = Attribute(entity, "A", true);
    b = Attribute(entity, "B");
    table = Table(entity, "E");
    ca = Column(table, a);
    cb = Column(table, b);
  }
  // Copies the texts before clearing, so that the next call returns just the messages shown since
  // this one.
  std::vector<std::string> TakeBoxes() {
    std::vector<std::string> texts = Boxes();
    ui.boxes.clear();
    return texts;
  }
  // Turns a cell into text so that one comparison serves strings, numbers and nulls. An unknown
  // column or row gives "(missing)", which cannot be confused with a null cell.
  static std::string Cell(RTM_HANDLE rows, const char* column, uint32_t row = 0) {
    const int k = RtmGetColumnIndex(rows, column);
    const RTM_ROW r = RtmGetRow(rows, row);
    if (k < 0 || r == 0) return "(missing)";
    // The null test comes before the value is read, so a null is not reported as an empty string
    // or a number. Columns that are not strings are read as long integers.
    if (RtmIsNull(k, r)) return "(null)";
    if (RtmGetColumnType(rows, k) == RTM_STRING) return RtmGetValue(k, r).pszValue;
    return std::to_string(RtmGetValue(k, r).lValue);
  }

  CFVEntity* entity = nullptr;
  CFVAttribute *a = nullptr, *b = nullptr;
  CFVTable* table = nullptr;
  CFVColumn *ca = nullptr, *cb = nullptr;
};

TEST_F(IndexTest, FindTwinTiesTheIndexToItsKeyGroupOrRelationship) {
  CFVEntity* parent = Entity("P");
  // Both relationships run from P to E, so E is the child, the end whose table carries the foreign
  // key.
  CFVRelationship* r12 = Relationship(parent, entity, false);
  CFVRelationship* r0 = Relationship(parent, entity, false);
  Relationship(parent, entity, false);  // no host item: passed over
  // The items live on the stack, so the relationships must let go of them before the test returns.
  RelItem item12(12), item0(0);
  r12->SetClientObject(&item12);
  r0->SetClientObject(&item0);
  // The lower-case name checks that the group's prefix is recognised without regard to case.
  CFVAttGroup* ie2 = factory.CreateAttGroup("ie2", entity, "Inversion Entry");
  CFVAttGroup* a1 = factory.CreateAttGroup("A1", entity, "Alternate Key");
  // The expected type is given apart from the result, because a failed search can still have
  // changed it.
  struct Case {
    const char* name;
    const char* type;  // the type afterwards
    CFVObject* twin;
    NRVRC rc;
    const char* box;  // null: none
  };
  // The prefix sets the type and the digits select the relationship. "IF12X" reads as 12 with the
  // tail ignored, and "IF" without digits reads as 0. "A2" and "IF13" find no twin but still set
  // the type, whereas the unknown prefix in "B1" leaves the index an inversion. An empty name
  // means the primary key, which needs no twin.
  const Case cases[] = {
      {"", "Primary Key", nullptr, NRVRC_OK, nullptr},
      {"ie2", "Inversion", ie2, NRVRC_OK, nullptr},
      {"A1", "Alternate Key", a1, NRVRC_OK, nullptr},
      {"A2", "Alternate Key", nullptr, NRVRC_INTERNAL, "Internal error. Attribute group 'A2' not found for entity 'E'"},
      {"IF12X", "Foreign Key", r12, NRVRC_OK, nullptr},
      {"IF", "Foreign Key", r0, NRVRC_OK, nullptr},
      {"IF13", "Foreign Key", nullptr, NRVRC_INTERNAL,
       "Internal error. No relationship found corresponding to 'IF13' attribute group in entity 'E'"},
      {"B1", "Inversion", nullptr, NRVRC_INTERNAL, "Unknown attribute-group type 'B1' found in entity 'E'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as an inversion, so a changed type can only come from `FindTwin`.
    CFVIndex* index = Index(table, "X", "Inversion");
    EXPECT_EQ(index->FindTwin(entity, c.name), c.rc);
    EXPECT_EQ(index->GetType(), IndexType(c.type));
    EXPECT_EQ(index->GetTwin(), c.twin);
    EXPECT_EQ(TakeBoxes(), c.box != nullptr ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    if (c.rc == NRVRC_OK) {
      // The group name gives the name back ("IF" reads as relationship 0).
      std::string group;
      // What comes back is the normal form of the name: the empty name as "PK", "IF12X" as "IF12"
      // and "IF" as "IF0".
      index->GetGroupName(group);
      EXPECT_EQ(group, c.name[0] == '\0' ? "PK" : std::strcmp(c.name, "IF12X") == 0 ? "IF12"
                                                 : std::strcmp(c.name, "IF") == 0    ? "IF0"
                                                                                     : c.name);
    }
    index->DropFromContextChain();
  }
  // Undoes the ties to the two local items while they still exist.
  for (CFVRelationship* r : {r12, r0}) r->SetClientObject(nullptr);
}

// Without a twin there is no relationship to ask for a number, so a foreign key falls back to 0.
// An alternate key has no such fallback and gives an empty name.
TEST_F(IndexTest, GroupNameWithoutTwinOrHostItem) {
  CFVIndex* fk = Index(table, "XIF", "Foreign Key");
  CFVIndex* ak = Index(table, "XAK", "Alternate Key");
  // The old content shows that the call replaces the string and does not append to it.
  std::string name = "stale";
  fk->GetGroupName(name);
  EXPECT_EQ(name, "IF0");
  ak->GetGroupName(name);
  EXPECT_EQ(name, "");
}

TEST_F(IndexTest, RowSetsDescribeTheIndexAndItsShownMembers) {
  CFVIndex* index = Index(table, "XPK", "Primary Key", true);
  // Flags are reported by their raw values and not as 1: clustered reads as 2 and unique as 4 in
  // the row below.
  index->SetClustered(1);
  index->SetGenerated(3);
  CFVIndexMember* ma = Member(index, ca, 1);
  CFVIndexMember* mb = Member(index, cb, 2);
  mb->SetSortOrder(1);
  Member(index, nullptr, 3);  // no column: no row
  const uint16_t comment = index->GetPropertyId("Comment");
  ASSERT_NE(comment, 0);
  index->SetTextProp(comment, NRV_DT_STRING, 4, "note");
  // The key list identifies a member by the handle of the attribute behind its column. The handles
  // 101 and 102 tell which member a row belongs to.
  a->SetClientHandle(101);
  b->SetClientHandle(102);

  RTM_HANDLE rows = 0, keys = 0;
  // The null last argument asks for the whole key list, and the two addresses receive one new row
  // set each.
  index->GetRtms(0, &rows, &keys, nullptr);
  EXPECT_TRUE(TakeBoxes().empty());
  ASSERT_NE(rows, 0);
  EXPECT_STREQ(RtmGetTableName(rows), "Index");
  EXPECT_EQ(RtmGetRowCount(rows), 1u);
  EXPECT_EQ(RtmGetColumnCount(rows), 17);
  // "Columns" is 3 because it counts the member without a column too, while the key list below has
  // rows for just two members.
  const std::pair<const char*, const char*> expected[] = {
      {"AttGroup Name", "PK"}, {"Name", "XPK"},     {"Columns", "3"},           {"Unique", "4"},
      {"Sort Order", "0"},     {"Clustered", "2"},  {"Key Expression", "(null)"}, {"Generated", "3"},
      {"Comment", "note"},     {"Logical Only", "0"}, {"Note", "(null)"},
  };
  for (const auto& [column, value] : expected) EXPECT_EQ(Cell(rows, column), value) << column;
  ASSERT_NE(keys, 0);
  EXPECT_STREQ(RtmGetTableName(keys), "Key List");
  ASSERT_EQ(RtmGetRowCount(keys), 2u);
  // The members in the iterator's order, newest first.
  EXPECT_EQ(Cell(keys, "EA Nv1 Handle", 0), "102");
  EXPECT_EQ(Cell(keys, "Position", 0), "2");
  EXPECT_EQ(Cell(keys, "Sort Order", 0), "1");
  EXPECT_EQ(Cell(keys, "EA Nv1 Handle", 1), "101");
  // The caller owns the row sets. They are deleted before `keys` is used again, since the next
  // call overwrites the handle.
  RtmDeleteTable(rows);
  RtmDeleteTable(keys);

  // With a member, that member alone.
  index->GetRtms(0, nullptr, &keys, ma);
  // A null address for the index rows is accepted, and just the key list is made.
  ASSERT_EQ(RtmGetRowCount(keys), 1u);
  EXPECT_EQ(Cell(keys, "EA Nv1 Handle"), "101");
  RtmDeleteTable(keys);
}

// The size is a count kept by the index as members come and go, so each way of gaining or losing a
// member has to keep it right.
TEST_F(IndexTest, MemberCountFollowsTheMembersThroughMakeDestroyAndAssign) {
  CFVIndex* source = Index(table, "XS", "Inversion");
  CFVIndex* target = Index(table, "XT", "Inversion");
  Member(source, ca, 1);
  CFVIndexMember* second = Member(source, cb, 2);
  Member(source, nullptr, 3);  // made by class id, counted too
  Member(target, ca, 1);
  EXPECT_EQ(source->GetSize(), 3);
  EXPECT_EQ(target->GetSize(), 1);
  // Removing a member from its chain takes it off the count at once, from 3 to 2.
  second->DropFromContextChain();
  EXPECT_EQ(source->GetSize(), 2);

  // The count moves with the chain; the target's own member goes.
  source->AssignTo(target);
  // The source's two remaining members move over, and the target's single old one is replaced, not
  // added to: 2 and not 3.
  EXPECT_EQ(source->GetSize(), 0);
  EXPECT_EQ(target->GetSize(), 2);
  EXPECT_EQ(Walk(source, 0, 0).size(), 0u);
  EXPECT_EQ(Walk(target, 0, 0).size(), 2u);
  CFVObject* moved = *target->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nIndexMemberClass));
  // A member remembers which index counts it. This must follow the move, or destroying the member
  // would lower the count of the source.
  EXPECT_EQ(static_cast<CFVIndexMember*>(moved)->GetCountedIn(), target);
  EXPECT_EQ(moved->GetContext(), target);
  // Destroying every moved member brings the target to 0, never below, and leaves the source at 0.
  target->DropContents(nullptr);
  EXPECT_EQ(target->GetSize(), 0);
  EXPECT_EQ(source->GetSize(), 0);
}

// Compares an index of the model with one from another diagram. A foreign key and an inversion
// count as the same thing physically, while other differences in type do not.
TEST_F(IndexTest, PhysicalIdentityAcceptsAForeignKeyAgainstAnInversion) {
  struct Case {
    const char* label;
    const char* type1;
    const char* type2;
    CFVColumn* second;  // the other index's member column
    NRVCOMP expected;
  };
  const Case cases[] = {
      {"foreign key vs inversion", "Foreign Key", "Inversion", nullptr, NRVCOMP_IDENTICAL},
      {"inversion vs foreign key", "Inversion", "Foreign Key", nullptr, NRVCOMP_IDENTICAL},
      {"primary vs alternate key", "Primary Key", "Alternate Key", nullptr, NRVCOMP_DIFFERENT},
      {"same type, other column", "Inversion", "Inversion", cb, NRVCOMP_DIFFERENT},
  };
  CFVDiagram* other = factory.CreateDiagram("DB", library, 0);
  CFVTable* dbTable = factory.CreateTable("E", other, 0, CFVRepository::m_nTableClass);
  // This column has no attribute behind it, so the two columns can be matched just by name.
  CFVColumn* dbA = Column(dbTable, nullptr, nullptr, "a");  // names compare without regard to case
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CFVIndex* mine = Index(table, "X1", c.type1);
    Member(mine, ca, 1);
    CFVIndex* theirs = Index(dbTable, "X2", c.type2);
    // A null in the table means the matching column "a". The last case puts in B, so the types
    // agree and the columns do not.
    Member(theirs, c.second != nullptr ? c.second : dbA, 1);
    EXPECT_EQ(mine->ComparePhysicalIdentity(theirs), c.expected);
    // Member counts differ: different.
    CFVIndex* empty = Index(dbTable, "X3", c.type2);
    // One member against none: the count alone settles it, whatever the types are.
    EXPECT_EQ(mine->ComparePhysicalIdentity(empty), NRVCOMP_DIFFERENT);
    // Members go before their index, and both tables are empty again for the next case.
    for (CFVIndex* x : {mine, theirs, empty}) {
      x->DropContents(nullptr);
      x->DropFromContextChain();
    }
  }
}

// Identity here means standing for the same logical thing, which is looser than the physical
// comparison: index names and member positions are ignored.
TEST_F(IndexTest, IdentityRestsOnTypeAndTwinAndMembersOnTheirColumns) {
  CFVIndex* x1 = Index(table, "X1", "Inversion");
  CFVIndex* x2 = Index(table, "OTHER", "Inversion");
  CFVIndex* ak = Index(table, "X1", "Alternate Key");
  EXPECT_EQ(x1->CompareIdentity(x2), NRVCOMP_IDENTICAL) << "names play no part";
  // The reverse of the check above: the same name with another type is still different.
  EXPECT_EQ(x1->CompareIdentity(ak), NRVCOMP_DIFFERENT);
  x1->SetTwin(factory.CreateAttGroup("IE1", entity, "Inversion Entry"));
  EXPECT_EQ(x1->CompareIdentity(x2), NRVCOMP_DIFFERENT) << "exactly one twin";

  CFVIndexMember* m1 = Member(x2, ca, 1);
  CFVIndexMember* m2 = Member(x2, ca, 5);
  // Columns of different stored ids differ.
  CFVColumn* stored1 = Column(table, nullptr, nullptr, "S1", 501);
  CFVColumn* stored2 = Column(table, nullptr, nullptr, "S2", 502);
  // Both members have position 1, so only the stored ids 501 and 502 of their columns can set them
  // apart.
  CFVIndexMember* m3 = Member(x2, stored1, 1);
  CFVIndexMember* m4 = Member(x2, stored2, 1);
  CFVIndexMember* bare = Member(x2, nullptr, 1);
  EXPECT_EQ(m1->CompareIdentity(m2), NRVCOMP_IDENTICAL) << "whatever their sequences";
  EXPECT_EQ(m3->CompareIdentity(m4), NRVCOMP_DIFFERENT);
  // Checked in both directions, as the missing column can be on either side of the comparison.
  EXPECT_EQ(bare->CompareIdentity(m1), NRVCOMP_DIFFERENT);
  EXPECT_EQ(m1->CompareIdentity(bare), NRVCOMP_DIFFERENT);
}

// Writes by property name with good and bad types, sizes and pointers, then reads back. A refused
// write must leave the earlier value in place and show one message.
TEST_F(IndexTest, PseudoPropertiesRefuseWhatCannotBeRead) {
  CFVIndex* index = Index(table, "X", "Inversion");
  CFVIndexMember* member = Member(index, ca, 2);
  const int32_t one = 1;
  const int16_t seven = 7;
  const char desc[] = "Desc";
  const char asc[] = "ASC";
  struct Case {
    CFVObject* object;
    const char* name;
    NRV_DATATYPE type;
    uint16_t size;
    const void* value;
    NRVRC rc;
    int32_t read;  // what a 4-byte read answers afterwards
  };
  // The rows share one index and one member, so a row's starting value is what the rows before it
  // left. Integers of 2 and 4 bytes are accepted, 3 and 0 are not. A flag turns a non-zero value
  // into its own bit, so 7 reads back as 4 for "Unique", while "Generated" keeps the 7. Sort words
  // are read without regard to case.
  const Case cases[] = {
      {index, "Clustered", NRV_DT_INTEGER, 4, &one, NRVRC_OK, 2},
      {index, "Clustered", NRV_DT_INTEGER, 3, &one, NRVRC_BAD_VALUE, 2},
      {index, "Unique", NRV_DT_INTEGER, 4, nullptr, NRVRC_BAD_VALUE, 0},
      {index, "Unique", NRV_DT_STRING, 4, "1", NRVRC_BAD_VALUE, 0},
      {index, "Unique", NRV_DT_INTEGER, 2, &seven, NRVRC_OK, 4},
      {index, "Generated", NRV_DT_INTEGER, 2, &seven, NRVRC_OK, 7},
      {index, "Generated", NRV_DT_INTEGER, 0, &seven, NRVRC_BAD_VALUE, 7},
      {index, "Sort Order", NRV_DT_STRING, sizeof desc, desc, NRVRC_OK, 1},
      {index, "Sort Order", NRV_DT_STRING, sizeof asc, asc, NRVRC_OK, 0},
      {index, "Sort Order", NRV_DT_DATETIME, 4, &one, NRVRC_BAD_VALUE, 0},
      {member, "Sequence Number", NRV_DT_INTEGER, 2, &seven, NRVRC_OK, 7},
      {member, "Sequence Number", NRV_DT_INTEGER, 4, nullptr, NRVRC_BAD_VALUE, 7},
      {member, "Sequence Number", NRV_DT_INTEGER, 3, &one, NRVRC_BAD_VALUE, 7},
      {member, "Sort Order", NRV_DT_STRING, sizeof desc, desc, NRVRC_OK, 1},
      {member, "Sort Order", NRV_DT_TEXTPTR, 8, desc, NRVRC_BAD_VALUE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object->GetClassName()) + " " + c.name + " type " + std::to_string(c.type) +
                 " size " + std::to_string(c.size));
    EXPECT_EQ(c.object->SetProperty(c.name, c.type, c.size, const_cast<void*>(c.value)), c.rc);
    const std::vector<std::string> boxes = TakeBoxes();
    // The message says "Index" for members as well, followed by the name of the object that
    // refused the value.
    if (c.rc == NRVRC_BAD_VALUE)
      EXPECT_EQ(boxes, std::vector<std::string>{std::string("Bad value for Index ") + c.object->GetName() + " '" +
                                                c.name + "' property"});
    else
      EXPECT_TRUE(boxes.empty());
    // Starts at -1, a value no case expects, so a read that wrote nothing would be noticed.
    int32_t read = -1;
    EXPECT_EQ(c.object->GetProperty(c.name, NRV_DT_INTEGER, 4, &read), NRVRC_OK);
    EXPECT_EQ(read, c.read);
  }
  // A read of another type is refused and zeroes the buffer.
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(index->GetProperty("Clustered", NRV_DT_STRING, sizeof buffer, buffer), NRVRC_BAD_VALUE);
  // The length is given on both sides, because a comparison that stops at the first zero byte
  // would look at one byte of the four.
  EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0'));
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"Bad value for 'Clustered' property"});
}

// Without a script the values are copied into the object. With one, the differences are recorded
// as updates and the object stays as it was.
TEST_F(IndexTest, TransformWithoutScriptCopiesTheValuesAndWithOneChangesNothing) {
  CFVIndex* mine = Index(table, "X", "Inversion");
  CFVIndex* theirs = Index(table, "X", "Inversion", true);
  theirs->SetClustered(1);
  theirs->SetGenerated(9);
  // Differs in three values at this point: unique, clustered and generated. The next steps take
  // them over, first one by name and then the others.
  EXPECT_EQ(mine->IsModified(theirs), 1);
  EXPECT_EQ(mine->TransformTo(theirs, "Unique", nullptr), NRVRC_OK);
  EXPECT_NE(mine->IsUnique(), 0);
  EXPECT_EQ(mine->IsClustered(), 0) << "only the property named";
  EXPECT_EQ(mine->TransformTo(theirs, nullptr, nullptr), NRVRC_OK);
  EXPECT_NE(mine->IsClustered(), 0);
  EXPECT_EQ(mine->GetGenerated(), 9);
  EXPECT_EQ(mine->IsModified(theirs), 0);

  // From a database system: a property by name is transformed, the member order only scripted.
  theirs->SetUnique(0);
  // The member order exists just as a script step, so without a script the call succeeds and
  // changes nothing.
  EXPECT_EQ(mine->TransformToFromDBMS(theirs, "Index Member Order", nullptr), NRVRC_OK);
  EXPECT_NE(mine->IsUnique(), 0);
  EXPECT_EQ(mine->TransformToFromDBMS(theirs, "Unique", nullptr), NRVRC_OK);
  EXPECT_EQ(mine->IsUnique(), 0);

  CFVIndexMember* m1 = Member(mine, ca, 1);
  // Differs from the first member in both position and sort order, to show that a named property
  // takes just its own value.
  CFVIndexMember* m2 = Member(theirs, ca, 4);
  m2->SetSortOrder(1);
  EXPECT_EQ(m1->TransformTo(m2, "Sort Order", nullptr), NRVRC_OK);
  EXPECT_EQ(m1->GetSortOrder(), 1);
  EXPECT_EQ(m1->GetSequence(), 1) << "Sort Order alone takes no sequence";
  CFVUpdateScript updates(nullptr);
  CFVUpdateScript* script = &updates;
  theirs->SetSortOrder(1);
  // A null property name means all properties, but the sort order is the single one that still
  // differs, so one update is recorded.
  EXPECT_EQ(mine->TransformTo(theirs, nullptr, script), NRVRC_OK);
  EXPECT_EQ(mine->GetSortOrder(), 0);
  EXPECT_EQ(mine->TransformToFromDBMS(theirs, "Sort Order", script), NRVRC_OK);
  EXPECT_EQ(mine->GetSortOrder(), 0);
  // The sort orders were made equal above, so only the position differs (1 against 4) and one
  // update is added.
  EXPECT_EQ(m1->TransformTo(m2, nullptr, script), NRVRC_OK);
  EXPECT_EQ(m1->GetSequence(), 1);
  // The two index calls recorded the same difference twice, since the first did not change the
  // index: 1 + 1 + 1 = 3.
  EXPECT_EQ(updates.GetCount(), 3u) << "the index's sort order twice and the member's sequence";
}

// A script name falls back in steps: the index's own name, then its twin's, then a fixed
// placeholder. A member's name is built from its index and its column.
TEST_F(IndexTest, ScriptNamesAndCreateOrders) {
  CFVIndex* named = Index(table, "X1", "Inversion");
  CFVIndex* unnamed = Index(table, "", "Inversion");
  CFVIndex* byTwin = Index(table, "", "Alternate Key");
  byTwin->SetTwin(factory.CreateAttGroup("AK1", entity, "Alternate Key"));
  std::string out;
  named->GetScriptName(out, 1, 0);
  // The second argument asks for bold marks, which enclose the whole name.
  EXPECT_EQ(out, "{\\bX1\\}");
  unnamed->GetScriptName(out, 0, 0);
  EXPECT_EQ(out, "[Unnamed]");
  byTwin->GetScriptName(out, 0, 0);
  EXPECT_EQ(out, "AK1");

  CFVIndexMember* member = Member(named, ca, 1);
  CFVIndexMember* bare = Member(named, nullptr, 2);
  member->GetScriptName(out, 1, 0);
  // The marks go once around index and column together, not around each part.
  EXPECT_EQ(out, "{\\bX1.A\\}");
  bare->GetScriptName(out, 0, 0);
  EXPECT_EQ(out, "X1.[unnamed]");
  // A member has to be created after its column. Its order is therefore above the column's, and
  // 513 is the value when there is no column.
  EXPECT_EQ(bare->GetCreateOrder(), 513);
  EXPECT_GE(member->GetCreateOrder(), 513);
  EXPECT_GT(member->GetCreateOrder(), ca->GetCreateOrder());
}

// An index is left out when nothing of it would be shown. Members without a column do not count
// towards that, although such a member is not itself omitted.
TEST_F(IndexTest, OmittedWithItsTableOrWhenNoMemberColumnIsShown) {
  CFVIndex* index = Index(table, "X", "Inversion");
  EXPECT_EQ(index->IsOmitted(), 1) << "no members";
  CFVIndexMember* bare = Member(index, nullptr, 1);
  EXPECT_EQ(index->IsOmitted(), 1) << "members without column are passed over";
  Member(index, ca, 2);
  EXPECT_EQ(index->IsOmitted(), 0);
  EXPECT_EQ(bare->IsOmitted(), 0);
  // The table's flag outweighs the members: the index was shown a moment ago and is now omitted
  // together with its member.
  table->SetFlag(CFVTable::kOmitted, 1);
  EXPECT_EQ(index->IsOmitted(), 1);
  EXPECT_EQ(bare->IsOmitted(), 1);
}

// The lookups must cope with a member that has no column, so one is present while they run.
TEST_F(IndexTest, MemberLookups) {
  CFVIndex* index = Index(table, "X", "Inversion");
  CFVIndexMember* ma = Member(index, ca, 1);
  Member(index, nullptr, 2);
  EXPECT_EQ(index->GetMemberWithSequence(1), ma);
  EXPECT_EQ(index->GetMemberWithSequence(3), nullptr);
  EXPECT_EQ(index->FindMember(ca), ma);
  EXPECT_EQ(index->FindMember(cb), nullptr);
  // The column is named "A", so the match ignores case. B exists in the table but is not in this
  // index, which is why the next lookup gives 0.
  EXPECT_EQ(index->HasColumnMember("a"), 1);
  EXPECT_EQ(index->HasColumnMember("B"), 0);
  // A belongs to the primary key, and the member without a column does not spoil the answer.
  // Adding B, which is outside the key, turns it to 0.
  EXPECT_EQ(index->HasAllPKMembers(), 1);
  Member(index, cb, 3);
  EXPECT_EQ(index->HasAllPKMembers(), 0);
}

}  // namespace
}  // namespace model_test
