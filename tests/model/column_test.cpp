// Columns: transformation without a script (by image, by id, within one diagram), script names
// and their fallbacks, the "Domain" and "Parent Domain" handles, sequences, create orders and
// identity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "domain_column_fixture.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/table.h"
#include "zovev/update_script.h"

namespace {

using ColumnTest = model_test::PhysicalModelFixture;

TEST_F(ColumnTest, TransformWithoutScriptTakesTheDomainByImageOrById) {
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  CFVTable* storedTable = Table("T");
  CFVTable* editedTable = Table("T", edited);
  CFVDomain* stored = DeepDomain("D", diagram, 30);
  CFVDomain* storedImage = DeepDomain("D", edited);
  stored->SetImage(storedImage);
  CFVColumn* theirs = Column("C", storedTable, stored);
  theirs->SetSequence(4);

  // Another diagram: the image of the other's domain.
  CFVDomain* before = DeepDomain("OLD", edited);
  CFVColumn* byImage = Column("C", editedTable, before);
  // Read after the column has taken this domain, so the count already includes that use. The
  // transform must give back exactly one use when it swaps the domain.
  const unsigned int beforeUses = before->GetUseCount();
  EXPECT_EQ(byImage->IsModified(theirs), 1);
  EXPECT_EQ(byImage->TransformTo(theirs, nullptr, nullptr), NRVRC_OK);
  EXPECT_EQ(byImage->GetDomain(), storedImage);
  EXPECT_EQ(before->GetUseCount(), beforeUses - 1);
  EXPECT_EQ(byImage->GetSequence(), 4);

  // A column without domain and no image: the object of the domain's id there.
  stored->SetImage(nullptr);
  // Both ends are cleared so that the lookup by image finds nothing and the one by id has to
  // answer.
  storedImage->SetImage(nullptr);
  // Shares id 30 with the stored domain. storedImage also lies in the edited diagram under the
  // name "D", so getting sameId back shows that the id decides and not the name.
  CFVDomain* sameId = DeepDomain("D", edited, 30);
  CFVColumn* bare = Column("C", editedTable, nullptr);
  EXPECT_EQ(bare->GetDomain(), nullptr);
  EXPECT_EQ(bare->IsModified(theirs), 1);
  EXPECT_EQ(bare->TransformTo(theirs, nullptr, nullptr), NRVRC_OK);
  EXPECT_EQ(bare->GetDomain(), sameId);

  // Only the sequence is named: the domain stays.
  CFVColumn* sequenceOnly = Column("C", editedTable, before);
  // Naming a property limits the transform to it. The sequence goes from its default to 4, while
  // the domain, which differs too, is not touched.
  EXPECT_EQ(sequenceOnly->TransformTo(theirs, "Sequence Number", nullptr), NRVRC_OK);
  EXPECT_EQ(sequenceOnly->GetDomain(), before);
  EXPECT_EQ(sequenceOnly->GetSequence(), 4);

  // The same diagram and library: a different domain is left as it is.
  CFVDomain* other = DeepDomain("OTHER", diagram);
  CFVColumn* neighbour = Column("N", storedTable, other);
  // The call reports success although the domains still differ, so a caller cannot take NRVRC_OK
  // to mean that the columns are now equal. IsModified still returns 1 afterwards.
  EXPECT_EQ(neighbour->TransformTo(theirs, nullptr, nullptr), NRVRC_OK);
  EXPECT_EQ(neighbour->GetDomain(), other);
  EXPECT_EQ(neighbour->IsModified(theirs), 1);
}

TEST_F(ColumnTest, ScriptNamesFallBackToTheDomainTheAttributeAndUnnamed) {
  struct Case {
    const char* what;
    const char* column;
    const char* field;  // null: no domain
    const char* attribute;  // null: no attribute
    const char* text;  // after the table's script name and "."
  };
  // Each of the first four rows empties one more source, so the expected name moves down the
  // chain: column name, the domain's field name, attribute name, then the fixed text. An empty
  // string counts as missing, and the last row shows that a null domain and a null attribute end
  // in the same text.
  const Case cases[] = {
      {"own name", "COL", "FLD", "ATT", "{\\bCOL\\}"},
      {"field name", "", "FLD", "ATT", "{\\bFLD\\}"},
      {"attribute", "", "", "ATT", "{\\bATT\\}"},
      {"nothing", "", "", "", "{\\b[unnamed]\\}"},
      {"no domain, no attribute", "", nullptr, nullptr, "{\\b[unnamed]\\}"},
  };
  CFVTable* table = Table("T");
  CFVEntity* entity = Entity("E");
  for (const Case& c : cases) {
    CFVDomain* domain = c.field != nullptr ? Domain("D", diagram) : nullptr;
    if (domain != nullptr) domain->SetFieldName(c.field);
    CFVColumn* column = domain != nullptr ? Column(c.column, table, domain)
                                          : Column(c.column, table, nullptr);
    if (c.attribute != nullptr) Twin(column, Attribute(entity, c.attribute));
    std::string text;
    std::string tableName;
    // Taken with the same flags as the column's name, so the expected prefix has the table's own
    // markup whatever that is.
    table->GetScriptName(tableName, 1, 0);
    column->GetScriptName(text, 1, 0);
    EXPECT_EQ(text, tableName + "." + c.text) << c.what;
  }
  CFVColumn* plain = Column("C", table, Domain("D", diagram));
  std::string text;
  // With the flags swapped the markup goes away and the class name comes first, followed by a
  // space, the plain table name and ".C".
  plain->GetScriptName(text, 0, 1);
  std::string tableName;
  table->GetScriptName(tableName, 0, 0);
  EXPECT_EQ(text, std::string(plain->GetClassName()) + " " + tableName + ".C");
}

TEST_F(ColumnTest, DomainReferencesAreHandles) {
  CFVTable* table = Table("T");
  CFVDomain* start = Domain("START", diagram);
  CFVDomain* good = Domain("GOOD", diagram);
  CFVDomain* gone = factory.CreateDomain("GONE", nullptr, 0);
  // The handle has to be read before Drop, because the object must not be used afterwards.
  const uint32_t stale = gone->GetHandle();
  gone->Drop();
  // An assertion that stops the test, since the stale row below means nothing if this handle still
  // resolves to an object.
  ASSERT_EQ(CFVObject::LiveObject(stale), nullptr);
  const uint32_t tableHandle = table->GetHandle();
  struct Case {
    const char* what;
    NRV_DATATYPE type;
    uint16_t size;
    bool nullBuffer;
    uint32_t handle;
    NRVRC rc;
    CFVDomain* after;
  };
  // Only a four-byte integer that is zero or the handle of a live domain is accepted. Zero clears
  // the reference and counts as success, while a rejected value leaves START in place. In the last
  // row the null buffer is what fails, as its zero handle is never passed.
  const std::vector<Case> cases = {
      {"good handle", NRV_DT_INTEGER, 4, false, good->GetHandle(), NRVRC_OK, good},
      {"none", NRV_DT_INTEGER, 4, false, 0, NRVRC_OK, nullptr},
      {"stale handle", NRV_DT_INTEGER, 4, false, stale, NRVRC_BAD_VALUE, start},
      {"another class", NRV_DT_INTEGER, 4, false, tableHandle, NRVRC_BAD_VALUE, start},
      {"wrong type", NRV_DT_STRING, 4, false, good->GetHandle(), NRVRC_BAD_VALUE, start},
      {"width 3", NRV_DT_INTEGER, 3, false, good->GetHandle(), NRVRC_BAD_VALUE, start},
      {"null buffer", NRV_DT_INTEGER, 4, true, 0, NRVRC_BAD_VALUE, start},
  };
  // The same rows run against two classes: "Domain" on a column and "Parent Domain" on a domain.
  // Both properties must follow the same rules for handles.
  for (const char* property : {"Domain", "Parent Domain"}) {
    const bool isColumn = std::strcmp(property, "Domain") == 0;
    for (const Case& c : cases) {
      // A fresh object for each row, so that every row starts from START and a reference changed
      // by one row cannot hide a failure in the next.
      CFVColumn* column = isColumn ? Column("C", table, start) : nullptr;
      CFVDomain* child = isColumn ? nullptr : Domain("CHILD", diagram, start);
      CFVObject* object = isColumn ? static_cast<CFVObject*>(column) : child;
      // Reads the reference through the typed getter, which checks the effect of SetProperty
      // without relying on GetProperty. Just one of the two pointers is set, and isColumn picks
      // it.
      auto current = [&] { return isColumn ? column->GetDomain() : child->GetParent(); };
      uint32_t value = c.handle;
      const unsigned events = CMessage::EventCount();
      EXPECT_EQ(object->SetProperty(property, c.type, c.size, c.nullBuffer ? nullptr : &value), c.rc)
          << property << ": " << c.what;
      EXPECT_EQ(current(), c.after) << property << ": " << c.what;
      // A rejected value raises exactly one message and an accepted one raises none, so the user
      // hears of each failure once.
      EXPECT_EQ(CMessage::EventCount(), events + (c.rc == NRVRC_OK ? 0u : 1u)) << property << ": " << c.what;
      // Starts with a value that is not expected back, so a getter that returns NRVRC_OK without
      // writing is caught, also where the right answer is 0.
      uint32_t read = 0xDEAD;
      EXPECT_EQ(object->GetProperty(property, NRV_DT_INTEGER, 4, &read), NRVRC_OK);
      EXPECT_EQ(read, c.after != nullptr ? c.after->GetHandle() : 0u) << property << ": " << c.what;
    }
  }
}

TEST_F(ColumnTest, SequencesCreateOrdersAndLastNames) {
  CFVTable* table = Table("T");
  CFVColumn* column = Column("C", table, Domain("D", diagram));
  EXPECT_EQ(column->GetSequence(), -1);
  // The sequence is kept in 16 signed bits and wraps without an error. 32767 is the last value
  // that survives, 32768 turns into -32768, and 70000 becomes 70000 - 65536 = 4464.
  for (auto [value, kept] : std::vector<std::pair<int, int>>{{5, 5}, {32767, 32767}, {32768, -32768}, {70000, 4464}}) {
    column->SetSequence(value);
    EXPECT_EQ(column->GetSequence(), kept) << value;
  }
  EXPECT_EQ(column->GetLastColName(), nullptr);
  column->SetLastColName("OLD");
  // Null does not erase the last name; the earlier "OLD" stays.
  column->SetLastColName(nullptr);
  EXPECT_STREQ(column->GetLastColName(), "OLD");

  CFVDomain* root = Domain("R", diagram);
  CFVDomain* a = Domain("A", diagram, root);
  CFVDomain* b = Domain("B", diagram, a);
  CFVDomain* c = Domain("C", diagram, b);
  struct Case {
    CFVDomain* domain;
    uint16_t order;
  };
  // The order grows with the depth of the domain, so that a column's domain comes later than its
  // parents. No domain, the root R and its child A all give 511; B, one level below A, gives 512,
  // and C gives 513.
  for (const Case& k : {Case{nullptr, 511}, Case{root, 511}, Case{a, 511}, Case{b, 512}, Case{c, 513}}) {
    CFVColumn* made = k.domain != nullptr ? Column("X", table, k.domain)
                                          : Column("X", table, nullptr);
    EXPECT_EQ(made->GetCreateOrder(), k.order) << (k.domain != nullptr ? k.domain->GetName() : "none");
  }
}

TEST_F(ColumnTest, IdentityFollowsTheAttributes) {
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  CFVTable* stored = Table("T");
  CFVTable* copy = Table("T", edited);
  CFVEntity* storedEntity = Entity("E");
  CFVEntity* editedEntity = Entity("E", 0, edited);
  CFVDomain* domain = Domain("D", diagram);
  // The names are set against the attributes on purpose: a and b have different names but
  // attributes both called "A", while a and c share the name "X" but have attributes "A" and "Z".
  CFVColumn* a = Column("X", stored, domain);
  CFVColumn* b = Column("Y", copy, domain);
  CFVColumn* c = Column("X", copy, domain);
  Twin(a, Attribute(storedEntity, "A"));
  Twin(b, Attribute(editedEntity, "A"));
  Twin(c, Attribute(editedEntity, "Z"));
  EXPECT_EQ(a->CompareIdentity(b), a->GetAttribute()->CompareIdentity(b->GetAttribute()));
  EXPECT_EQ(a->CompareIdentity(c), NRVCOMP_DIFFERENT) << "the attributes differ, whatever the names";
  // A match found by comparison is not final. It is turned down while the two attributes are not
  // linked as images, and the same call accepts it once line by line nothing but that link has
  // been added.
  EXPECT_EQ(a->PostCompareVerify(b, NRVCOMP_IDENTICAL), NRVCOMP_DIFFERENT);
  b->GetAttribute()->SetImage(a->GetAttribute());
  EXPECT_EQ(a->PostCompareVerify(b, NRVCOMP_IDENTICAL), NRVCOMP_IDENTICAL);
  // Stored ids decide first.
  CFVColumn* d = Column("X", stored, domain, 8);
  CFVColumn* e = Column("X", copy, domain, 9);
  EXPECT_EQ(d->CompareIdentity(e), NRVCOMP_DIFFERENT);
  // The index agrees with the walk.
  for (CFVColumn* seeker : {b, c, e})
    for (CFVObject* context : {static_cast<CFVObject*>(stored), static_cast<CFVObject*>(nullptr)})
      EXPECT_EQ(seeker->FindMatch(context), seeker->FindMatchByWalk(context)) << seeker->GetName();
}

TEST_F(ColumnTest, AnUnifiedColumnShowsItsRepresentativesItem) {
  CFVTable* table = Table("T");
  CFVEntity* entity = Entity("E");
  CFVAttribute* representative = Attribute(entity, "K");
  CFVAttribute* unified = Attribute(entity, "K");
  CFVColumn* shown = Column("K", table, nullptr);
  CFVColumn* folded = Column("K2", table, nullptr);
  CFVColumn* alone = Column("X", table, nullptr);
  Twin(representative, shown);
  Twin(unified, folded);
  int item = 0, own = 0;
  shown->SetNrvItem(&item);
  // Having an attribute of the same name as another is not enough; without the unification the
  // column has no item to borrow.
  EXPECT_EQ(folded->GetNrvItem(), nullptr) << "not unified";
  unified->SetUnify(CFVAttribute::kUnified);
  unified->SetUnificationTarget(representative);
  // The lookup goes from the folded column to its attribute, on to the unification target, and
  // from there to that attribute's column, whose item is returned.
  EXPECT_EQ(folded->GetNrvItem(), &item);
  folded->SetNrvItem(&own);
  EXPECT_EQ(folded->GetNrvItem(), &own) << "its own item first";
  // Without an attribute there is no path to another column, and the result is null.
  EXPECT_EQ(alone->GetNrvItem(), nullptr);
}

TEST_F(ColumnTest, WithAScriptNothingIsChanged) {
  CFVTable* table = Table("T");
  CFVDomain* mine = DeepDomain("M", diagram);
  CFVColumn* column = Column("C", table, mine);
  CFVColumn* other = Column("O", table, DeepDomain("O", diagram));
  other->SetSequence(7);
  CFVUpdateScript script(diagram);
  // Passing a script turns the transform into a recording: the differences, domain M against O and
  // sequence -1 against 7, become entries and the column itself stays as it was.
  EXPECT_EQ(column->TransformTo(other, nullptr, &script), NRVRC_OK);
  EXPECT_EQ(script.GetCount(), 2u) << "the domain's and the sequence's updates";
  EXPECT_EQ(column->TransformToFromDBMS(other, "Data Length", &script), NRVRC_OK);
  EXPECT_EQ(column->GetSequence(), -1);
  EXPECT_EQ(column->GetDomain(), mine);
}

TEST_F(ColumnTest, AgainstTheDatabaseTheAttributeGetsALocalDomain) {
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  CFVDomain* shared = Domain("S", diagram);
  shared->SetDomainType(CFVDomain::kShared);
  CFVDomain* theirDomain = Domain("S", edited);
  theirDomain->SetDataLength(30);
  CFVTable* table = Table("T");
  CFVColumn* mine = Column("C", table, shared);
  CFVAttribute* attribute = Attribute(Entity("E"), "A");
  // The link is needed before the transform, because the new local domain is hung on the column's
  // attribute.
  Twin(mine, attribute);
  CFVColumn* theirs = Column("C", Table("T", edited), theirDomain);
  // A shared domain may serve other columns, so the length of 30 is not written to it. It goes to
  // a new domain that is local to the attribute, has the shared one as parent and the other side's
  // domain as image.
  EXPECT_EQ(mine->TransformToFromDBMS(theirs, "Data Length", nullptr), NRVRC_OK);
  CFVDomain* local = attribute->GetLocalDomain();
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(mine->GetDomain(), shared) << "the column keeps its shared domain";
  EXPECT_EQ(local->GetParent(), shared);
  EXPECT_EQ(local->GetLocalTo(), attribute);
  EXPECT_EQ(local->GetImage(), theirDomain);
  EXPECT_EQ(local->GetDataLength(nullptr), 30);
  // Without a domain on either side nothing happens.
  CFVColumn* bare = Column("B", table, nullptr);
  EXPECT_EQ(bare->TransformToFromDBMS(theirs, "Data Length", nullptr), NRVRC_OK);
}

}  // namespace

namespace {

// Two domains right below a root are the same by their place in the tree when they lie in two
// libraries; two stored ones of one library are two domains, and a column moved from one to the
// other is modified and gets its "Domain" update.
TEST_F(ColumnTest, SiblingDomainsBelowARootDifferWithinOneLibraryOnly) {
  CFVLibrary* other = factory.CreateLibrary("OTHER", nullptr, 0);
  CFVTable* storedTable = Table("T");
  CFVTable* editedTable = Table("T", factory.CreateDiagram("EDITED", library, 0));
  CFVTable* elsewhereTable = Table("T", factory.CreateDiagram("ELSEWHERE", other, 0));
  CFVDomain* root = Domain("ROOT", library, nullptr, 9001);
  CFVDomain* otherRoot = Domain("ROOT", other, nullptr, 9801);
  // All rows are compared with domain A, id 9010. B has its own stored id, 9011, in the same
  // library and so is another domain. N has id 0, so there is no second stored id and its place
  // below ROOT decides. Z differs in name and id, but lies in another library, where the place
  // decides again.
  const struct {
    const char* what;
    CFVDomain* theirs;
    CFVTable* table;
    int modified;
  } cases[] = {
      {"the same domain", Domain("A", library, root, 9010), editedTable, 0},
      {"its sibling in the library", Domain("B", library, root, 9011), editedTable, 1},
      {"a new sibling", Domain("N", library, root, 0), editedTable, 0},
      {"its place in another library", Domain("Z", other, otherRoot, 9811), elsewhereTable, 0},
  };
  CFVColumn* stored = Column("C", storedTable, cases[0].theirs);
  for (const auto& c : cases) {
    CFVColumn* edited = Column("C", c.table, c.theirs);
    EXPECT_EQ(stored->IsModified(edited), c.modified) << c.what;
    CFVUpdateScript script(diagram);
    EXPECT_EQ(stored->TransformTo(edited, nullptr, &script), NRVRC_OK);
    // The expected flag doubles as the expected count: a changed domain gives one update, and an
    // unchanged one gives none.
    EXPECT_EQ(script.GetCount(), static_cast<uint32_t>(c.modified)) << c.what;
    // Taken out before the next round, so that the edited table does not gather several columns
    // named "C".
    edited->DropFromContextChain();
  }
  // Dropped last, when the column that used its domain Z has already been removed.
  other->Drop();
}

}  // namespace
