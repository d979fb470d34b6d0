// The model classes' own transformations into a script: the updates each class makes for its
// own properties (kinds, objects, property names and "to" objects), what it leaves to the copy
// without a script, the transformations against a database system, and the schema creates of a
// migrated duplicate key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "physical_fixture.h"
#include "zovev/decoration.h"
#include "zovev/nrv_item.h"
#include "zovev/physical_obj.h"
#include "zovev/subject_area.h"
#include "zovev/synonym.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

namespace model_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One line per update of the script, in script order: kind, object, property or member, and
// where the update's "to" object points ("to target", "to none" or the object's name).
std::vector<std::string> Lines(CFVUpdateScript& script, CFVObject* target) {
  // The tests compare these lines instead of the update objects, so one expected list checks the
  // kind, the object and the order together.
  std::vector<std::string> lines;
  // An unnamed object (a relationship, an index member) by its class name.
  auto name = [](CFVObject* o) {
    // An empty name falls back to the class name. That is why a new local domain without a name
    // appears as "Domain" in the expected lines.
    if (o == nullptr) return std::string("null");
    return std::string(*o->GetName() != '\0' ? o->GetName() : o->GetClassName());
  };
  // None is tested before the target. A caller that passes a null target therefore gets the names
  // of the "to" objects and still sees " to none" where there is none.
  auto to = [&](CFVObject* o) {
    return o == nullptr ? std::string(" to none") : o == target ? std::string(" to target") : " to " + name(o);
  };
  CFVUpdatePosition at = script.GetHeadPosition();
  while (at) {
    CFVUpdate* update = script.GetNext(at);
    std::string line;
    // Tested ahead of CFVDoCreate so that an update answering to both casts is listed as the
    // database system's create.
    if (dynamic_cast<CFVDBMSDoCreate*>(update) != nullptr) {
      line = "dbms-create " + name(update->GetObject());
    } else if (dynamic_cast<CFVDoCreate*>(update) != nullptr) {
      line = "create " + name(update->GetObject());
    } else if (auto* set = dynamic_cast<CFVDoSetProperty*>(update)) {
      std::string property;
      set->GetPropertyName(property);
      line = "set " + name(update->GetObject()) + " " + property + to(set->GetTo());
    } else if (auto* add = dynamic_cast<CFVDoAddMember*>(update)) {
      line = "add " + name(update->GetObject()) + " " + name(add->GetMember());
    } else if (auto* remove = dynamic_cast<CFVDoRemoveMember*>(update)) {
      line = "remove " + name(update->GetObject()) + " " + name(remove->GetMember());
    } else if (auto* physical = dynamic_cast<CFVDoSetPhysicalProp*>(update)) {
      line = "physical " + name(update->GetObject()) + " " + std::to_string(physical->GetPropId()) +
             to(physical->GetTo());
    } else {
      // An update of an unexpected kind still yields a line, so it makes the comparison fail
      // instead of dropping out of sight.
      line = "other " + name(update->GetObject());
    }
    lines.push_back(line);
  }
  return lines;
}

class ClassTransformTest : public PhysicalFixture {
 protected:
  void SetUp() override {
    PhysicalFixture::SetUp();
    // The second diagram holds the edited counterparts, while the inherited diagram holds the
    // stored side. It has the same name, so a comparison of the two finds no difference in "Name".
    edited = factory.CreateDiagram("D", library, 0);
    ASSERT_NE(edited, nullptr);
  }
  CFVDiagram* edited = nullptr;
};

// A pair of objects of one class: the stored one and its edited counterpart.
struct Pair {
  CFVObject* mine;
  CFVObject* theirs;
};

TEST_F(ClassTransformTest, EachClassScriptsItsOwnDifferencesAndTheCopyTakesThem) {
  CFVEntity* parent = Entity("P");
  CFVEntity* child = Entity("C");
  CFVEntity* theirParent = Entity("P", 0, edited);
  CFVEntity* theirChild = Entity("C", 0, edited);
  // The entities are linked as images in both directions, so relationships between them have
  // matching ends and differ in what the cases set.
  parent->SetImage(theirParent);
  child->SetImage(theirChild);
  theirParent->SetImage(parent);
  theirChild->SetImage(child);

  // Each of these functions makes a fresh pair that differs in chosen properties alone. Those
  // differences are exactly the updates expected later, so an extra setting here needs an extra
  // line there.
  auto relationships = [&] {
    CFVRelationship* mine = Relationship(parent, child, true, "owns");
    CFVRelationship* theirs = Relationship(theirParent, theirChild, false, "has");
    // The type, the verb phrase and this rule are the three differences; the other properties stay
    // equal and give no update.
    theirs->SetRule(CFVRelationship::kChildDelete, 3);
    return Pair{mine, theirs};
  };
  auto dependencies = [&] {
    CFVDependencyRelationship* mine = Dependency(parent, child, true);
    CFVDependencyRelationship* theirs = Dependency(theirParent, theirChild, true);
    int32_t one = 1;
    theirs->SetProperty("Nulls Allowed", NRV_DT_INTEGER, 4, &one);
    // The size 4 covers the three characters of ZOM and the terminating zero.
    theirs->SetProperty("Child Cardinality", NRV_DT_STRING, 4, const_cast<char*>("ZOM"));
    theirs->SetChildPhrase("is kept by");
    return Pair{mine, theirs};
  };
  auto synonyms = [&] {
    CFVSynonym* mine = factory.CreateSynonym("S", parent, 0);
    CFVSynonym* theirs = factory.CreateSynonym("S", theirParent, 0);
    int32_t yes = 1;
    theirs->SetProperty("Public", NRV_DT_INTEGER, 4, &yes);
    return Pair{mine, theirs};
  };
  auto domains = [&] {
    CFVDomain* mine = Domain("DOM", diagram);
    CFVDomain* theirs = Domain("DOM", edited);
    theirs->SetDataLength(30);
    theirs->SetNullsAllowed(1);
    theirs->SetFieldName("FLD");
    return Pair{mine, theirs};
  };
  auto indexes = [&] {
    CFVTable* table = Table(child, "C");
    CFVTable* theirTable = factory.CreateTable("C", edited, 0, CFVRepository::m_nTableClass);
    CFVIndex* mine = Index(table, "X", "Inversion");
    CFVIndex* theirs = Index(theirTable, "X", "Inversion");
    // Clustered and Generated are the differences scripted. The two indexes share name and type,
    // so neither is listed.
    theirs->SetClustered(1);
    theirs->SetGenerated(4);
    return Pair{mine, theirs};
  };
  auto members = [&] {
    CFVTable* table = Table(child, "C");
    CFVColumn* column = Column(table, nullptr, nullptr, "K");
    // Both members refer to the same column, through two indexes of one table, so the column makes
    // no difference and the sequences 1 and 2 do.
    CFVIndexMember* mine = Member(Index(table, "X", "Inversion"), column, 1);
    CFVIndexMember* theirs = Member(Index(table, "X", "Inversion"), column, 2);
    theirs->SetSortOrder(1);
    return Pair{mine, theirs};
  };

  // A null property asks for the whole object, a name for that property alone.
  struct Case {
    const char* what;
    std::function<Pair()> make;
    const char* property;
    std::vector<std::string> updates;
  };
  // The order inside each list matters, since it is compared as it stands: a dependency puts its
  // cardinality and nulls before the verb phrase it shares with other relationships. The name
  // asked for and the name in the update can differ: "Null Option" yields an update called "Nulls
  // Allowed".
  const std::vector<Case> cases = {
      {"relationship: the nine properties in their order", relationships, nullptr,
       {"set Relationship Type to target", "set Relationship Parent-Child Verb Phrase to target", "set Relationship Child Delete Rule to target"}},
      {"relationship: one property by name", relationships, "Child Delete Rule",
       {"set Relationship Child Delete Rule to target"}},
      {"dependency: its own two, then the relationship's", dependencies, nullptr,
       {"set Relationship Child Cardinality to target", "set Relationship Nulls Allowed to target",
        "set Relationship Child-Parent Verb Phrase to target"}},
      {"dependency: another property makes none of its own", dependencies, "Child-Parent Verb Phrase",
       {"set Relationship Child-Parent Verb Phrase to target"}},
      {"synonym", synonyms, nullptr, {"set S Public to target"}},
      {"synonym: \"Name\" leaves the public flag", synonyms, "Name", {}},
      {"domain", domains, nullptr,
       {"set DOM Data Length to target", "set DOM Nulls Allowed to target", "set DOM Field Name to target"}},
      {"domain: \"Null Option\" names the update \"Nulls Allowed\"", domains, "Null Option",
       {"set DOM Nulls Allowed to target"}},
      {"index", indexes, nullptr, {"set X Clustered to target", "set X Generated to target"}},
      {"index member", members, nullptr,
       {"set Index Member Sequence Number to target", "set Index Member Sort Order to target"}},
      {"index member: \"Sort Order\" takes no sequence", members, "Sort Order", {"set Index Member Sort Order to target"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pair is made anew for each case because the copy at the end changes mine, and a reused
    // pair would have nothing left to script.
    const Pair pair = c.make();
    ASSERT_NE(pair.mine, nullptr);
    ASSERT_NE(pair.theirs, nullptr);
    CFVUpdateScript script(diagram);
    EXPECT_EQ(pair.mine->TransformTo(pair.theirs, c.property, &script), NRVRC_OK);
    EXPECT_THAT(Lines(script, pair.theirs), ElementsAreArray(c.updates));
    // With a script neither object changes; the copy then takes exactly what was scripted.
    EXPECT_EQ(pair.mine->IsModified(pair.theirs), 1);
    // The same call with a null script carries the values over directly instead of recording them.
    EXPECT_EQ(pair.mine->TransformTo(pair.theirs, c.property, nullptr), NRVRC_OK);
    // A second script for the same property must now be empty. This ties the two forms together:
    // whatever is scripted but not copied would turn up here again. For a named property it says
    // nothing about the others, which may still differ.
    CFVUpdateScript again(diagram);
    pair.mine->TransformTo(pair.theirs, c.property, &again);
    EXPECT_THAT(Lines(again, pair.theirs), IsEmpty()) << "after the copy";
  }
}

TEST_F(ClassTransformTest, ContainersScriptTheirIdsAndNewDecorations) {
  CFVLibrary* theirLibrary = factory.CreateLibrary("LIB", nullptr, 0);
  // The ids are handed over by address with a width of 2, so the variables have to be uint16_t for
  // the width to fit.
  uint16_t dbms = 7;
  ASSERT_EQ(theirLibrary->SetProperty("DBMS", NRV_DT_INTEGER, 2, &dbms), NRVRC_OK);
  uint16_t client = 3;
  ASSERT_EQ(edited->SetProperty("DBMS", NRV_DT_INTEGER, 2, &dbms), NRVRC_OK);
  ASSERT_EQ(edited->SetProperty("Client", NRV_DT_INTEGER, 2, &client), NRVRC_OK);
  // A font the repository does not list, and an inherited one, which is never stored.
  CFVFont* font = factory.CreateFVFont("NEWFONT", 10, nullptr);
  CFVFont* inherited = factory.CreateFVFont("Inherit PK", 10, nullptr);
  edited->AddDecor(font);
  // Both fonts are added to the edited diagram, but "Inherit PK" must not appear in any list
  // below.
  edited->AddDecor(inherited);

  struct Case {
    const char* what;
    CFVObject* mine;
    CFVObject* theirs;
    const char* property;
    std::vector<std::string> updates;
  };
  // Naming a property narrows the id updates but not the decorations: "Client" drops the DBMS
  // update and still creates the font. The library has no decorations here, so asking for its
  // "Name" leaves the script empty.
  const Case cases[] = {
      {"library", library, theirLibrary, nullptr, {"set LIB DBMS to target"}},
      {"library: another property", library, theirLibrary, "Name", {}},
      {"diagram: new decorations first", diagram, edited, nullptr,
       {"create NEWFONT", "set D DBMS to target", "set D Client to target"}},
      {"diagram: a property by name still creates the font", diagram, edited, "Client",
       {"create NEWFONT", "set D Client to target"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFVUpdateScript script(diagram);
    EXPECT_EQ(c.mine->TransformTo(c.theirs, c.property, &script), NRVRC_OK);
    std::vector<std::string> lines = Lines(script, c.theirs);
    // Both lists are sorted before they are compared, so these cases check which updates are made
    // and not in what order.
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = c.updates;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    // Checked after every case, which shows that no scripted pass has set the stored side's DBMS
    // id on the way.
    EXPECT_EQ(c.mine->GetDBMSId(), 0) << "with a script nothing is copied";
  }
  // Without a script the ids are copied; the decorations stay the repository's business.
  EXPECT_EQ(library->TransformTo(theirLibrary, nullptr, nullptr), NRVRC_OK);
  EXPECT_EQ(library->GetDBMSId(), 7);
  EXPECT_EQ(diagram->TransformTo(edited, nullptr, nullptr), NRVRC_OK);
  // After the copy the ids are equal and give no update. The font's create is still there, so a
  // copy without a script does not settle new decorations.
  CFVUpdateScript script(diagram);
  diagram->TransformTo(edited, nullptr, &script);
  EXPECT_THAT(Lines(script, edited), ElementsAre("create NEWFONT"));
}

TEST_F(ClassTransformTest, AColumnScriptsItsDomainAndSequenceOnly) {
  CFVTable* table = Table(Entity("E"), "E");
  CFVTable* theirTable = factory.CreateTable("E", edited, 0, CFVRepository::m_nTableClass);
  // Domains below a root of their own, where their names decide that they differ.
  auto deep = [&](const char* name, CFVObject* in) {
    CFVDomain* mid = Domain("MID", in);
    mid->SetParent(Domain("ROOT", in));
    CFVDomain* domain = Domain(name, in);
    domain->SetParent(mid);
    return domain;
  };
  CFVDomain* mine = deep("M", diagram);
  CFVDomain* theirs = deep("T", edited);
  CFVColumn* column = Column(table, nullptr, mine, "C");
  // The counterpart carries another name, so an update for "Name" would show up if the column ever
  // made one. The expected lists hold none, even when "Name" is asked for.
  CFVColumn* other = Column(theirTable, nullptr, theirs, "RENAMED");
  other->SetSequence(4);
  struct Case {
    const char* property;
    std::vector<std::string> updates;
  };
  const Case cases[] = {
      {nullptr, {"set C Domain to target", "set C Sequence Number to target"}},
      {"Sequence Number", {"set C Sequence Number to target"}},
      {"Domain", {"set C Domain to target"}},
      {"Name", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property != nullptr ? c.property : "(all)");
    CFVUpdateScript script(diagram);
    // The column answers for itself and never hands on to the generic part (no "Name").
    EXPECT_EQ(column->TransformTo(other, c.property, &script), NRVRC_OK);
    EXPECT_THAT(Lines(script, other), ElementsAreArray(c.updates));
    EXPECT_EQ(column->GetDomain(), mine);
    // -1 is the sequence of a column that has not been given one; the counterpart's 4 must not
    // have been copied.
    EXPECT_EQ(column->GetSequence(), -1);
  }
}

TEST_F(ClassTransformTest, ADomainAskedForTheDatatypeScriptsItUnasked) {
  CFVDomain* mine = Domain("DOM", diagram);
  // Nothing is set on either domain, so the two do not differ. The update comes from the request
  // for "Datatype" alone, without a comparison.
  CFVDomain* same = Domain("DOM", edited);
  CFVUpdateScript script(diagram);
  EXPECT_EQ(mine->TransformTo(same, "Datatype", &script), NRVRC_OK);
  EXPECT_THAT(Lines(script, same), ElementsAre("set DOM Data Type to target"));
}

// Without a script "Datatype" takes the data type that its script form updates, and nothing else.
TEST_F(ClassTransformTest, ADomainCopyingTheDatatypeTakesTheDataTypeAlone) {
  CFVDomain* mine = Domain("DOM", diagram);
  CFVDomain* theirs = Domain("RENAMED", edited);
  // Type, length and name all differ from the other domain, so each value left alone below is a
  // real check and not a match by chance.
  mine->SetDataType(3);
  mine->SetDataLength(8);
  theirs->SetDataType(7);
  theirs->SetDataLength(20);
  EXPECT_EQ(mine->TransformTo(theirs, "Datatype", nullptr), NRVRC_OK);
  EXPECT_EQ(mine->GetDataType(nullptr), 7);
  // The length stays at 8 although the other side has 20, and the name stays too; taking the data
  // type brings neither along.
  EXPECT_EQ(mine->GetDataLength(nullptr), 8);
  EXPECT_STREQ(mine->GetName(), "DOM");
  EXPECT_EQ(mine->IsModified(theirs), 1) << "only the data type was taken";
}

TEST_F(ClassTransformTest, AgainstADatabaseSystemTheOrdersAreScriptedWholeAndTheRestTransformed) {
  CFVEntity* entity = Entity("E");
  CFVTable* table = Table(entity, "E");
  CFVTable* dbTable = factory.CreateTable("E", edited, 0, CFVRepository::m_nTableClass);
  CFVColumn* a = Column(table, nullptr, nullptr, "A");
  CFVColumn* b = Column(table, nullptr, nullptr, "B");
  // This column never gets an image. It must be missing from the scripted order, which therefore
  // has two updates for three columns.
  Column(table, nullptr, nullptr, "NOIMAGE");
  CFVColumn* dbA = Column(dbTable, nullptr, nullptr, "DBA");
  CFVColumn* dbB = Column(dbTable, nullptr, nullptr, "DBB");
  a->SetImage(dbA);
  b->SetImage(dbB);
  // Equal sequences are scripted too; a column without image is passed over.
  a->SetSequence(1);
  // Both sides of A hold 1. An ordinary comparison would find nothing to do here, but the order is
  // scripted whole, so A's update is expected all the same.
  dbA->SetSequence(1);
  CFVUpdateScript columns(diagram);
  EXPECT_EQ(table->TransformToFromDBMS(dbTable, "Column Order", &columns), NRVRC_OK);
  // With a null target the lines show the "to" objects by name, which proves that each column
  // points to its own image and not to the table.
  std::vector<std::string> lines = Lines(columns, nullptr);
  std::sort(lines.begin(), lines.end());
  EXPECT_THAT(lines, ElementsAre("set A Sequence Number to DBA", "set B Sequence Number to DBB"));
  EXPECT_EQ(a->GetSequence(), 1);

  // The index's member order likewise, and another name is the index's own transformation.
  CFVIndex* index = Index(table, "X", "Inversion");
  // The last argument sets this index apart as unique. The "Unique" update further down depends on
  // that difference.
  CFVIndex* dbIndex = Index(dbTable, "X", "Inversion", true);
  CFVIndexMember* ma = Member(index, a, 1);
  Member(index, b, 2);
  CFVIndexMember* dbMa = Member(dbIndex, dbA, 1);
  // The first member gets an image and the second does not, so a single update is expected, as
  // with the column that has no image.
  ma->SetImage(dbMa);
  CFVUpdateScript members(diagram);
  EXPECT_EQ(index->TransformToFromDBMS(dbIndex, "Index Member Order", &members), NRVRC_OK);
  EXPECT_EQ(Lines(members, nullptr).size(), 1u);
  // An index member has no name, so the line cannot tell which one was scripted; the object itself
  // is compared. The count is tested first, and an unexpected number of updates yields null and a
  // failed check.
  EXPECT_EQ(members.GetCount() == 1 ? members.GetAt(members.GetHeadPosition())->GetObject() : nullptr, ma);
  CFVUpdateScript unique(diagram);
  EXPECT_EQ(index->TransformToFromDBMS(dbIndex, "Unique", &unique), NRVRC_OK);
  EXPECT_THAT(Lines(unique, dbIndex), ElementsAre("set X Unique to target"));
  // The script records the change to "Unique", while the index itself stays as it was.
  EXPECT_EQ(index->IsUnique(), 0);
}

TEST_F(ClassTransformTest, AColumnAgainstADatabaseSystemCreatesTheLocalDomainItNeeds) {
  CFVAttribute* attribute = Attribute(Entity("E"), "A");
  CFVTable* table = Table(attribute->GetEntity(), "E");
  CFVDomain* shared = Domain("S", library);
  shared->SetDomainType(CFVDomain::kShared);
  CFVColumn* column = Column(table, attribute, shared, "A");
  // The link from the attribute to its column is set by hand here, after the column has been made
  // with the attribute.
  attribute->SetTwin(column);
  // The database's domain has a parent that the host does not show.
  CFVDomain* dbParent = Domain("DBPARENT", edited);
  CFVDomain* dbDomain = Domain("S", edited);
  dbDomain->SetParent(dbParent);
  dbDomain->SetDataLength(30);
  CFVColumn* dbColumn = Column(factory.CreateTable("E", edited, 0, CFVRepository::m_nTableClass), nullptr, dbDomain, "A");

  struct Case {
    const char* property;
    std::vector<std::string> updates;
  };
  // The new local domain has no name and appears as "Domain". Its create is needed for either
  // property. The length then adds a set line, while the parent adds the create of DBPARENT, which
  // the host does not show yet.
  const Case cases[] = {
      {"Data Length", {"dbms-create Domain", "set Domain Data Length to S"}},
      // Two roots are the same parent: only the parent's create.
      {"Parent Domain", {"dbms-create Domain", "dbms-create DBPARENT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    // Without this the local domain of the first case would still be on the attribute, and the
    // second case would not have to create one.
    attribute->SetLocalDomain(nullptr);
    CFVUpdateScript script(diagram);
    EXPECT_EQ(column->TransformToFromDBMS(dbColumn, c.property, &script), NRVRC_OK);
    std::vector<std::string> lines = Lines(script, nullptr);
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = c.updates;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    // The change must not reach the shared domain, since other columns may use it. It goes to a
    // local domain placed under the shared one, which has the database's domain as its image.
    EXPECT_EQ(column->GetDomain(), shared) << "the column keeps its shared domain";
    CFVDomain* local = attribute->GetLocalDomain();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->GetParent(), shared);
    EXPECT_EQ(local->GetImage(), dbDomain);
    EXPECT_EQ(local->GetDataLength(nullptr), shared->GetDataLength(nullptr)) << "with a script nothing is copied";
  }
}

// Property after property, a column keeping its shared domain makes its attribute one local
// domain: the later calls use it again and create nothing more.
TEST_F(ClassTransformTest, AColumnAgainstADatabaseSystemMakesOneLocalDomainForSeveralProperties) {
  CFVAttribute* attribute = Attribute(Entity("E"), "A");
  CFVTable* table = Table(attribute->GetEntity(), "E");
  CFVDomain* shared = Domain("S", library);
  shared->SetDomainType(CFVDomain::kShared);
  CFVColumn* column = Column(table, attribute, shared, "A");
  attribute->SetTwin(column);
  CFVDomain* dbDomain = Domain("S", edited);
  dbDomain->SetDataLength(30);
  dbDomain->SetPrecision(4);
  CFVColumn* dbColumn = Column(factory.CreateTable("E", edited, 0, CFVRepository::m_nTableClass), nullptr, dbDomain, "A");
  // One script takes both calls, so a second create for the same column would show up in it.
  CFVUpdateScript script(diagram);
  EXPECT_EQ(column->TransformToFromDBMS(dbColumn, "Data Length", &script), NRVRC_OK);
  CFVDomain* local = attribute->GetLocalDomain();
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(column->TransformToFromDBMS(dbColumn, "Precision", &script), NRVRC_OK);
  // The second property finds the local domain made by the first. Were it to make another, this
  // pointer would change and the script would hold two creates.
  EXPECT_EQ(attribute->GetLocalDomain(), local);
  EXPECT_EQ(column->GetDomain(), shared);
  // One create is followed by two sets, in the order of the calls. The create has to stand first,
  // because both sets act on the domain it makes.
  EXPECT_THAT(Lines(script, dbDomain),
              ElementsAre("dbms-create Domain", "set Domain Data Length to target", "set Domain Precision to target"));
  CFVUpdatePosition at = script.GetHeadPosition();
  // The position moves on with each GetNext and is tested each time, so a script that is too short
  // compares null with the domain and fails without reading past its end.
  EXPECT_EQ(at ? script.GetNext(at)->GetObject() : nullptr, local);
  EXPECT_EQ(at ? script.GetNext(at)->GetObject() : nullptr, local);
  EXPECT_EQ(at ? script.GetNext(at)->GetObject() : nullptr, local);
  // A local domain of the attribute under another parent is not this column's: a new one is made.
  CFVDomain* elsewhere = Domain("OTHER", library);
  // Moving the local domain under another parent breaks the tie to the column's shared domain, and
  // that tie is what allows it to be used again.
  local->SetParent(elsewhere);
  CFVUpdateScript again(diagram);
  EXPECT_EQ(column->TransformToFromDBMS(dbColumn, "Data Length", &again), NRVRC_OK);
  EXPECT_NE(attribute->GetLocalDomain(), local);
  EXPECT_EQ(attribute->GetLocalDomain()->GetParent(), shared);
  EXPECT_THAT(Lines(again, dbDomain), ElementsAre("dbms-create Domain", "set Domain Data Length to target"));
}

TEST_F(ClassTransformTest, ADomainAgainstADatabaseSystemCreatesTheObjectsItsPropertiesName) {
  CFVDomain* mine = Domain("DOM", diagram);
  CFVDomain* theirs = Domain("DOM", edited);
  theirs->SetDataLength(12);
  // No client handle is set on this default, and that marks it as not shown by the host; the
  // display format gets the handle 77 and counts as shown.
  CFVDefault* unshown = factory.CreateDefault("DEF", 0, library, 0);
  CFVDisplayFormat* shown = factory.CreateDisplayFormat("FMT", 0, library, 0);
  shown->SetClientHandle(77);
  // The ids are asked from the repository by name because the expected lines contain them. A 0
  // would mean that the name gave no property, hence the checks that follow.
  const uint16_t defaultId = repository->GetPhysicalPropId("Domain Default", 0);
  const uint16_t formatId = repository->GetPhysicalPropId("Domain Server Display Format", 0);
  ASSERT_NE(defaultId, 0);
  ASSERT_NE(formatId, 0);
  ASSERT_EQ(theirs->SetPhysicalProp(defaultId, unshown, -1), NRVRC_OK);
  ASSERT_EQ(theirs->SetPhysicalProp(formatId, shown, -1), NRVRC_OK);
  const std::string format = "physical DOM " + std::to_string(formatId) + " to target";
  struct Case {
    const char* property;
    std::vector<std::string> updates;
  };
  // The default needs two updates, its create and then the property that refers to it. The display
  // format needs the property alone. The length differs as well, but appears only when it is the
  // property asked for.
  const Case cases[] = {
      // The default the host does not show is created before the domain's own updates.
      // then the generic part's update of the property itself.
      {"Domain Default", {"dbms-create DEF", "physical DOM " + std::to_string(defaultId) + " to target"}},
      // The shown display format is not created; its property is the only update.
      {"Domain Server Display Format", {format}},
      {"Data Length", {"set DOM Data Length to target"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    CFVUpdateScript script(diagram);
    EXPECT_EQ(mine->TransformToFromDBMS(theirs, c.property, &script), NRVRC_OK);
    EXPECT_THAT(Lines(script, theirs), ElementsAreArray(c.updates));
  }
  EXPECT_EQ(mine->GetDataLength(nullptr), 0) << "with a script nothing is copied";
}

TEST_F(ClassTransformTest, ASubtypeScriptsAChangedDiscriminator) {
  CFVEntity* super = Entity("SUPER");
  CFVEntity* sub = Entity("SUB");
  // The attributes have ids 21 and 22 on both sides and are linked as images below, which lets
  // discriminators of different diagrams be compared.
  CFVAttribute* kind = Attribute(super, "KIND", false, 21);
  CFVAttribute* code = Attribute(super, "CODE", false, 22);
  CFVEntity* theirSuper = Entity("SUPER", 0, edited);
  CFVEntity* theirSub = Entity("SUB", 0, edited);
  CFVAttribute* theirKind = Attribute(theirSuper, "KIND", false, 21);
  CFVAttribute* theirCode = Attribute(theirSuper, "CODE", false, 22);
  kind->SetImage(theirKind);
  code->SetImage(theirCode);
  CFVSubtypeRelationship* mine = Subtype(super, sub);
  // The id alone is not enough: SetDiscriminator turns it into the attribute and answers 1 when
  // that worked.
  mine->SetDiscriminatorId(21);
  ASSERT_EQ(mine->SetDiscriminator(), 1);
  struct Case {
    const char* what;
    uint32_t theirs;  // the other side's discriminator id
    const char* property;
    std::vector<std::string> updates;
  };
  // With 21 the other side names the image of KIND, so nothing changed. With 22 it names CODE's
  // image, which gives the update, unless another property was asked for.
  const Case cases[] = {
      {"the same attribute on the other side", 21, nullptr, {}},
      {"another attribute", 22, nullptr, {"set Relationship Discriminator to target"}},
      {"another attribute, another property", 22, "Child Delete Rule", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own counterpart, so no discriminator is left over from the case before.
    // The stored relationship is shared and must still name KIND after each pass.
    CFVSubtypeRelationship* other = Subtype(theirSuper, theirSub);
    other->SetDiscriminatorId(c.theirs);
    ASSERT_EQ(other->SetDiscriminator(), 1);
    CFVUpdateScript script(diagram);
    EXPECT_EQ(mine->TransformTo(other, c.property, &script), NRVRC_OK);
    EXPECT_THAT(Lines(script, other), ElementsAreArray(c.updates));
    EXPECT_EQ(mine->GetDiscriminatorAttr(), kind);
  }
}

TEST_F(ClassTransformTest, ASubjectAreaScriptsItsMembershipChanges) {
  CFVEntity* kept = Entity("KEPT", 1);
  CFVEntity* left = Entity("LEFT", 2);
  CFVEntity* keptThere = Entity("KEPT", 1, edited);
  CFVEntity* came = Entity("CAME", 3);
  CFVEntity* cameThere = Entity("CAME", 3, edited);
  // This entity has id 0 but does get an image, so the missing id is what keeps it out. NOIMAGE is
  // the reverse: it has id 4 and no image.
  CFVEntity* unsaved = Entity("UNSAVED", 0, edited);
  CFVEntity* unmatched = Entity("NOIMAGE", 4, edited);
  kept->SetImage(keptThere);
  keptThere->SetImage(kept);
  came->SetImage(cameThere);
  cameThere->SetImage(came);
  unsaved->SetImage(kept);
  (void)unmatched;
  CFVSubjectArea* mine = factory.CreateSubjectArea("SA", diagram, 0);
  // KEPT is in both areas and needs no update. LEFT has no counterpart among the other area's
  // members and gives the remove.
  mine->AddMember(kept);
  mine->AddMember(left);
  CFVSubjectArea* theirs = factory.CreateSubjectArea("SA", edited, 0);
  for (CFVObject* m : std::vector<CFVObject*>{keptThere, cameThere, unsaved, unmatched}) theirs->AddMember(m);

  CFVUpdateScript script(diagram);
  EXPECT_EQ(mine->TransformTo(theirs, nullptr, &script), NRVRC_OK);
  std::vector<std::string> lines = Lines(script, theirs);
  std::sort(lines.begin(), lines.end());
  // The add carries the target's member; an unsaved member and one without image are passed over.
  EXPECT_THAT(lines, ElementsAre("add SA CAME", "remove SA LEFT"));
  CFVUpdatePosition at = script.GetHeadPosition();
  while (at) {
    auto* add = dynamic_cast<CFVDoAddMember*>(script.GetNext(at));
    if (add != nullptr) {
      // CAME exists in both diagrams under the same name, so the text line cannot tell which one
      // is meant. The pointer shows that the add holds the edited side's entity.
      EXPECT_EQ(add->GetMember(), cameThere);
    }
  }
  // Neither the remove of LEFT nor the add of CAME has been carried out; the area still has its
  // old members.
  EXPECT_EQ(mine->ContainsObject(left), 1) << "with a script the members stay";
  EXPECT_EQ(mine->ContainsObject(came), 0);
}

// A column whose schema creates are recorded, made by a factory that hands it out.
class RecordingColumn : public CFVColumn {
 public:
  // Keeps a reference to the list of the factory that makes it, so GenerateScriptActions may be
  // called only while that factory exists.
  RecordingColumn(const char* name, CFVTable* table, CFVDomain* domain, uint32_t id, uint16_t classId,
                  std::vector<std::pair<CFVUpdateScript*, CFVUpdateScript*>>& calls)
      : CFVColumn(name, table, domain, id, classId), m_Calls(calls) {}
  // Notes which two scripts it was given and does not call the base method, so no creates enter
  // the scripts and the test sees nothing but the call itself.
  void GenerateScriptActions(CFVUpdateScript* script, CFVUpdateScript* other) override {
    m_Calls.emplace_back(script, other);
  }

 private:
  std::vector<std::pair<CFVUpdateScript*, CFVUpdateScript*>>& m_Calls;
};

class ColumnRecordingFactory : public CFVClassFactory {
 public:
  using CFVClassFactory::CreateColumn;
  // Replaces the overload that takes a domain. The using line above keeps the base's other
  // CreateColumn overloads callable on this class, which this declaration would otherwise hide.
  CFVColumn* CreateColumn(const char* name, CFVTable* table, CFVDomain* domain, uint32_t id,
                          uint16_t classId) override {
    return new RecordingColumn(name, table, domain, id, classId, calls);
  }
  std::vector<std::pair<CFVUpdateScript*, CFVUpdateScript*>> calls;
};

TEST_F(ClassTransformTest, AMigratedDuplicateKeyGeneratesItsColumnsCreatesOnlyWhenTheHostAsks) {
  ColumnRecordingFactory recorder;
  // The factory pointer is shared by the whole model, so columns that the migration makes through
  // it are recording ones.
  CFVObject::m_pClassFactory = &recorder;
  CFVUpdateScript first(diagram);
  CFVUpdateScript second(diagram);
  // word8 and word20 are values for the item linked to the table's item; generated tells whether
  // the one recorded call is expected.
  struct Case {
    const char* what;
    bool linked;
    uintptr_t word8;
    uintptr_t word20;
    bool scripts;
    bool generated;
  };
  // The first case meets every condition: a linked item, word 8 at 0, word 20 at 1, and both
  // scripts given. Each of the others breaks exactly one of them and must record nothing.
  const Case cases[] = {
      {"asked", true, 0, 1, true, true},          {"no linked item", false, 0, 1, true, false},
      {"word 8 set", true, 1, 1, true, false},    {"word 20 not 1", true, 0, 2, true, false},
      {"without the scripts", true, 0, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The list belongs to the factory and outlives a case, so it is emptied to keep the count of
    // one meaningful.
    recorder.calls.clear();
    CFVEntity* parent = Entity("P");
    CFVAttribute* key = Attribute(parent, "K", true);
    CFVEntity* child = Entity("C");
    // The child already has an attribute with the key's name, which is what makes the migrated key
    // a duplicate.
    CFVAttribute* same = Attribute(child, "K");
    CFVTable* table = Table(child, "C");
    child->SetTwin(table);
    CFVColumn* sameColumn = Column(table, same, Domain("DOM", diagram), "K");
    same->SetTwin(sameColumn);
    NRV_ITEM item, linked;
    linked.nWord8 = c.word8;
    linked.nWord20 = c.word20;
    if (c.linked) item.pLinkedItem = &linked;
    // The table is given the address of an item that lives only for this pass, so the link is
    // taken away again before the pass ends.
    table->SetNrvItem(&item);
    CFVRelationship* relationship = Relationship(parent, child, true);
    child->MigrateDuplicateKey(relationship, key, c.scripts ? &first : nullptr, c.scripts ? &second : nullptr);
    if (c.generated) {
      ASSERT_EQ(recorder.calls.size(), 1u);
      // The order is checked as well: the scripts must arrive in the same places in which they
      // were handed to the migration.
      EXPECT_EQ(recorder.calls[0].first, &first);
      EXPECT_EQ(recorder.calls[0].second, &second);
    } else {
      EXPECT_THAT(recorder.calls, IsEmpty());
    }
    table->SetNrvItem(nullptr);
  }
  // The recording factory is local to this test; the shared pointer has to go back to the
  // fixture's factory before it goes out of scope.
  CFVObject::m_pClassFactory = &factory;
}

TEST_F(ClassTransformTest, AMigratedDuplicateKeyPutsItsNewObjectsCreatesIntoTheScripts) {
  CFVUpdateScript first(diagram);
  CFVUpdateScript second(diagram);
  CFVEntity* parent = Entity("P");
  CFVAttribute* key = Attribute(parent, "K", true);
  CFVEntity* child = Entity("C");
  CFVAttribute* same = Attribute(child, "K");
  CFVTable* table = Table(child, "C");
  child->SetTwin(table);
  CFVDomain* root = Domain("ROOT", library);
  CFVDomain* shared = Domain("DOM", library);
  // The shared domain needs a parent here, because that parent's create is what the second script
  // is expected to hold.
  shared->SetParent(root);
  CFVColumn* sameColumn = Column(table, same, shared, "K");
  same->SetTwin(sameColumn);
  NRV_ITEM item, linked;
  // Sets the linked item so that the host asks for the creates, as in the "asked" case of the test
  // before.
  linked.nWord20 = 1;
  item.pLinkedItem = &linked;
  table->SetNrvItem(&item);
  child->MigrateDuplicateKey(Relationship(parent, child, true), key, &first, &second);
  table->SetNrvItem(nullptr);
  // The new attribute, its column and the column's new local domain (a copy of the shared
  // domain, named as it is) in the first script; the local domain's parent in the second.
  std::vector<std::string> lines = Lines(first, nullptr);
  std::sort(lines.begin(), lines.end());
  // The two K lines are the new attribute and its column, which share the key's name; Lines does
  // not tell their classes apart.
  EXPECT_THAT(lines, ElementsAre("dbms-create DOM", "dbms-create K", "dbms-create K"));
  EXPECT_THAT(Lines(second, nullptr), ElementsAre("dbms-create ROOT"));
  CFVAttribute* copy = nullptr;
  // Walks the child's attributes in logical order and keeps the one that is not the old K, which
  // must be the migrated one.
  for (CFVAttribute* a = child->GetLogicalChainAnchor(); a != nullptr; a = a->GetNextLogical())
    if (a != same) copy = a;
  ASSERT_NE(copy, nullptr);
  CFVDomain* local = copy->GetLocalDomain();
  ASSERT_NE(local, nullptr);
  EXPECT_NE(local, shared);
  // The local domain and the shared one are both called DOM, so the line "dbms-create DOM" fits
  // either. Collecting the objects themselves shows that the create is for the copy and that the
  // shared domain has none in this script.
  std::vector<CFVObject*> created;
  for (CFVUpdatePosition at = first.GetHeadPosition(); at;) created.push_back(first.GetNext(at)->GetObject());
  EXPECT_THAT(created, ::testing::Contains(local)) << "the create is the local domain's";
  EXPECT_THAT(created, ::testing::Not(::testing::Contains(shared)));
}

}  // namespace
}  // namespace model_test
