// Snapshots against the repository database: a diagram of a library without domains or physical
// objects, saved by the client, is frozen twice (the second snapshot library name "" again, where
// there is one); the rows of a snapshot carry the snapshot mark and link to the objects they were
// copied from under "Snapshot", and a diagram opened on a snapshot's id loads none of them. A
// library with domains gets a snapshot library whose domains link to the library's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diagram_gen.h"
#include "pg_library_fixture.h"
#include "pg_model_fixture.h"
#include "zovev/attribute.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace {

using zovev_test::PgModelTest;

constexpr uint32_t kGeneratedLibrary = 600;
constexpr uint32_t kGeneratedDiagram = 610;
constexpr uint32_t kGeneratedBase = 20000;

class SnapshotPgTest : public PgModelTest {
 protected:
  const char* RepositoryName() const override { return "snapshot_repo"; }
  std::vector<std::string> SeedRows() const override { return {}; }

  void SetUp() override {
    InstallRepository();
    if (IsSkipped() || HasFatalFailure()) return;
    repository = new CFVRepository(RepositoryName());
    ASSERT_EQ(repository->Open(1, owner.name.c_str(), owner.password.c_str(), nullptr), 0) << Boxes();
  }
  void TearDown() override {
    for (CFVObject* o : opened) {
      if (o->IsOpen()) o->Close(0);
      o->DropFromContextChain();
    }
    PgModelTest::TearDown();
  }

  // A stored container of that id, made in context and opened with its contents as a host does.
  template <typename T>
  T* Opened(T* object) {
    opened.insert(opened.begin(), object);
    EXPECT_EQ(object->Open(0), 0) << Boxes();
    return object;
  }

  std::string One(const std::string& sql) {
    const zovev_test::PgAnswer answer = Query(own, sql);
    EXPECT_TRUE(answer.ok) << sql << ": " << answer.message;
    return answer.First();
  }
  // "id|parent|relationship|snapshot" of each object of the container, its own row first.
  std::vector<std::string> Rows(unsigned long container) {
    const zovev_test::PgAnswer answer =
        Query(own, "SELECT \"Object_Id\" || '|' || \"Parent_Container_Occurrence\" || '|' || "
                   "\"Parent_Container_Relationship\" || '|' || \"Is_Snapshot\" FROM \"nrv_Object\" "
                   "WHERE \"Object_Id\" = ANY (nrv_contents(" + std::to_string(container) + ")) "
                   "ORDER BY \"Object_Id\" <> " + std::to_string(container) + ", \"Object_Id\"");
    EXPECT_TRUE(answer.ok) << answer.message;
    return answer.Column(0);
  }
  static size_t Count(CFVObject* container) {
    size_t n = 0;
    if (CFVIterator* it = container->GetIterator(0x20)) {
      for (CFVObject* o = it->GetFirst(0); o != nullptr; o = it->GetNext()) ++n;
      delete it;
    }
    return n;
  }

  std::vector<CFVObject*> opened;
};

TEST_F(SnapshotPgTest, DiagramOfALibraryWithoutDomainsIsFrozenTwiceMarkedAndLinkedToItsSource) {
  // The client stores a library without domains and a diagram of two entities in it.
  CFVLibrary* plain = factory.CreateLibrary("Plain", nullptr, 0);
  ASSERT_EQ(plain->ServerCreate(), 0) << Boxes();
  const uint32_t libraryId = plain->GetId();
  plain->DropFromContextChain();
  {
    CFVLibrary* writing = Opened(factory.CreateLibrary("Plain", nullptr, libraryId));
    CFVDiagram* saved = factory.CreateDiagram("Model", writing, 0);
    opened.insert(opened.begin(), saved);
    ASSERT_EQ(saved->ServerCreate(), 0) << Boxes();
    ASSERT_EQ(saved->ServerOpen(0), 0) << Boxes();
    CFVEntity* customer = factory.CreateEntity("Customer", saved, 0);
    factory.CreateAttribute("Name", customer, 0);
    factory.CreateEntity("Order", saved, 0);
    ASSERT_EQ(saved->ServerBulkSave(), 0) << Boxes();
  }
  const uint32_t diagramId = static_cast<uint32_t>(std::stoul(
      One("SELECT \"Object_Id\" FROM \"nrv_Object\" WHERE \"Object_Name\" = 'Model' AND \"Container_Id\" = " +
          std::to_string(libraryId))));
  const std::vector<std::string> sourceRows = Rows(diagramId);
  ASSERT_EQ(sourceRows.size(), 4u);

  // A host opens the library and the diagram and takes two snapshots.
  CFVLibrary* library = Opened(factory.CreateLibrary("Plain", nullptr, libraryId));
  CFVDiagram* source = Opened(factory.CreateDiagram("Model", library, diagramId));
  ASSERT_EQ(Count(source), 3u);
  std::vector<uint32_t> before;
  for (const std::string& row : sourceRows) before.push_back(static_cast<uint32_t>(std::stoul(row)));

  const unsigned long first = source->Snapshot("Frozen", "as it was");
  ASSERT_NE(first, 0u) << Boxes();
  const unsigned long second = source->Snapshot("Frozen again", nullptr);
  ASSERT_NE(second, 0u) << Boxes();
  EXPECT_NE(first, second);

  const std::string snapshotRel = One(
      "SELECT \"Macro_Relationship_Id\" FROM \"nrv_Macro_Relationship\" WHERE \"Macro_Relationship_Name\" = 'Snapshot'");
  for (unsigned long snapshot : {first, second}) {
    SCOPED_TRACE(snapshot);
    // Without a snapshot library the snapshot lies in the library itself.
    EXPECT_EQ(One("SELECT \"Container_Id\" FROM \"nrv_Object\" WHERE \"Object_Id\" = " + std::to_string(snapshot)),
              std::to_string(libraryId));
    const std::vector<std::string> rows = Rows(snapshot);
    ASSERT_EQ(rows.size(), sourceRows.size());
    // The container links to the diagram; each object to the object it was copied from.
    EXPECT_EQ(rows[0], std::to_string(snapshot) + "|" + std::to_string(diagramId) + "|" + snapshotRel + "|1");
    std::vector<std::string> parents;
    for (size_t i = 1; i < rows.size(); ++i) {
      const std::string& row = rows[i];
      EXPECT_EQ(row.substr(row.find('|', row.find('|') + 1)), "|" + snapshotRel + "|1") << row;
      parents.push_back(row.substr(row.find('|') + 1, row.find('|', row.find('|') + 1) - row.find('|') - 1));
    }
    std::sort(parents.begin(), parents.end());
    std::vector<std::string> expected;
    for (size_t i = 1; i < before.size(); ++i) expected.push_back(std::to_string(before[i]));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(parents, expected);
  }
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object_Text_Value\" v JOIN \"nrv_Object\" o ON o.\"Object_Id\" = "
                "v.\"Object_Id\" WHERE o.\"Object_Id\" = " + std::to_string(first)),
            "1");
  // The source is untouched, in memory and on the server.
  EXPECT_EQ(Rows(diagramId), sourceRows);
  EXPECT_EQ(Count(source), 3u);
  EXPECT_EQ(source->GetId(), diagramId);

  // The plain queries pass the snapshots by: a diagram opened on a snapshot's id loads nothing.
  CFVDiagram* asPlain = Opened(factory.CreateDiagram("Frozen", library, static_cast<uint32_t>(first)));
  EXPECT_EQ(Count(asPlain), 0u);
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Class_Id\" = nrv_class_id('Library') AND \"Object_Name\" = ''"),
            "0");
}

TEST_F(SnapshotPgTest, LibraryWithDomainsGetsASnapshotLibraryEachTime) {
  ASSERT_TRUE(zovev_bench::GenerateLibrary(own, kGeneratedLibrary));
  ASSERT_TRUE(zovev_bench::GenerateDiagram(own, kGeneratedLibrary, kGeneratedDiagram, kGeneratedBase, 2));
  Sql("SELECT setval('\"nrv_Object_Id_Seq\"', greatest(5000000, (SELECT last_value FROM \"nrv_Object_Id_Seq\")))");
  // Containers saved many times: a snapshot is stored whatever versions its sources have reached.
  Sql("UPDATE \"nrv_Object\" SET \"Version\" = 7 WHERE \"Object_Id\" IN (" + std::to_string(kGeneratedLibrary) + ", " +
      std::to_string(kGeneratedDiagram) + ")");
  CFVLibrary* library = Opened(factory.CreateLibrary("Bench Library", nullptr, kGeneratedLibrary));
  CFVDiagram* source = Opened(factory.CreateDiagram("D", library, kGeneratedDiagram));
  const size_t held = Count(source);

  std::vector<unsigned long> snapshots;
  for (const char* name : {"First", "Second"}) {
    const unsigned long id = source->Snapshot(name, nullptr);
    ASSERT_NE(id, 0u) << name << ": " << Boxes();
    snapshots.push_back(id);
  }

  const std::string snapshotRel = One(
      "SELECT \"Macro_Relationship_Id\" FROM \"nrv_Macro_Relationship\" WHERE \"Macro_Relationship_Name\" = 'Snapshot'");
  for (unsigned long id : snapshots) {
    SCOPED_TRACE(id);
    // The snapshot lies in a library named "" that links to the library; its domains link to
    // the library's under "Snapshot", and the snapshot's columns use them.
    const std::string home = One("SELECT \"Container_Id\" FROM \"nrv_Object\" WHERE \"Object_Id\" = " + std::to_string(id));
    EXPECT_NE(home, std::to_string(kGeneratedLibrary));
    EXPECT_EQ(One("SELECT \"Object_Name\" || '|' || \"Parent_Container_Occurrence\" || '|' || "
                  "\"Parent_Container_Relationship\" || '|' || \"Is_Snapshot\" FROM \"nrv_Object\" WHERE \"Object_Id\" = " +
                  home),
              "|" + std::to_string(kGeneratedLibrary) + "|" + snapshotRel + "|1");
    EXPECT_EQ(One("SELECT string_agg(\"Parent_Container_Occurrence\" || ':' || \"Parent_Container_Relationship\" || ':' "
                  "|| \"Is_Snapshot\", ',' ORDER BY \"Parent_Container_Occurrence\") FROM \"nrv_Object\" "
                  "WHERE \"Container_Id\" = " + home + " AND \"Class_Id\" = nrv_class_id('Domain')"),
              std::to_string(kGeneratedLibrary + 1) + ":" + snapshotRel + ":1," + std::to_string(kGeneratedLibrary + 2) +
                  ":" + snapshotRel + ":1," + std::to_string(kGeneratedLibrary + 3) + ":" + snapshotRel + ":1," +
                  std::to_string(kGeneratedLibrary + 4) + ":" + snapshotRel + ":1");
    EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Column\" c JOIN \"nrv_Object\" o ON o.\"Object_Id\" = c.\"Column_Id\" "
                  "JOIN \"nrv_Object\" d ON d.\"Object_Id\" = c.\"Domain_Id\" "
                  "WHERE o.\"Container_Id\" = " + std::to_string(id) + " AND d.\"Container_Id\" = " +
                  std::to_string(kGeneratedLibrary)),
              "0");
  }
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Class_Id\" = nrv_class_id('Library') AND \"Object_Name\" = ''"),
            "2");
  // The library and the diagram keep what they held, under their own ids.
  EXPECT_EQ(Count(source), held);
  EXPECT_EQ(library->GetId(), kGeneratedLibrary);
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Container_Id\" = " + std::to_string(kGeneratedLibrary) +
                " AND \"Is_Snapshot\" = 0 AND \"Class_Id\" = nrv_class_id('Domain')"),
            "4");
}

// Who a snapshot's writes may reach. An archive "Snapshot" link of a library marks the objects
// lying directly in it, never its diagrams (their locks and permissions are their own), and a
// re-link without the flag unmarks them again; a bulk save's parent may lie in a container the
// connection has open itself, not in an unopened diagram of a library it has open.
TEST_F(SnapshotPgTest, ArchiveLinkOfALibraryMarksItsOwnObjectsOnlyAndItsRelinkUnmarksThem) {
  ASSERT_TRUE(zovev_bench::GenerateLibrary(own, kGeneratedLibrary));
  ASSERT_TRUE(zovev_bench::GenerateDiagram(own, kGeneratedLibrary, kGeneratedDiagram, kGeneratedBase, 2));
  Sql("SELECT setval('\"nrv_Object_Id_Seq\"', greatest(5000000, (SELECT last_value FROM \"nrv_Object_Id_Seq\")))");
  const std::string snapshotRel = One(
      "SELECT \"Macro_Relationship_Id\" FROM \"nrv_Macro_Relationship\" WHERE \"Macro_Relationship_Name\" = 'Snapshot'");
  // An object of the diagram derives from a domain under another relationship: it must keep it.
  Sql("UPDATE \"nrv_Object\" SET \"Parent_Container_Occurrence\" = " + std::to_string(kGeneratedLibrary + 1) +
      ", \"Parent_Container_Relationship\" = (SELECT min(\"Macro_Relationship_Id\") FROM \"nrv_Macro_Relationship\" "
      "WHERE \"Macro_Relationship_Name\" <> 'Snapshot') WHERE \"Object_Id\" = (SELECT min(\"Object_Id\") FROM "
      "\"nrv_Object\" WHERE \"Container_Id\" = " + std::to_string(kGeneratedDiagram) + ")");
  const std::vector<std::string> diagramRows = Rows(kGeneratedDiagram);
  ASSERT_GT(diagramRows.size(), 2u);
  CFVLibrary* other = factory.CreateLibrary("Source", nullptr, 0);
  ASSERT_EQ(other->ServerCreate(), 0) << Boxes();
  const uint32_t sourceId = other->GetId();
  other->DropFromContextChain();

  CFVLibrary* library = Opened(factory.CreateLibrary("Bench Library", nullptr, kGeneratedLibrary));
  const std::string lib = std::to_string(kGeneratedLibrary);
  const std::string marks = "SELECT string_agg(\"Is_Snapshot\"::text, '' ORDER BY \"Object_Id\") FROM \"nrv_Object\" "
                            "WHERE \"Object_Id\" = " + lib + " OR (\"Container_Id\" = " + lib +
                            " AND \"Class_Id\" = nrv_class_id('Domain'))";
  struct Step {
    int archive;
    const char* marks;
  };
  for (const Step& step : {Step{1, "11111"}, Step{0, "00000"}}) {
    SCOPED_TRACE(step.archive);
    library->SetParent(sourceId, static_cast<uint16_t>(std::stoul(snapshotRel)));
    library->SetVersion(static_cast<uint32_t>(
        std::stoul(One("SELECT coalesce(\"Version\", 1) FROM \"nrv_Object\" WHERE \"Object_Id\" = " + lib))));
    ASSERT_EQ(library->ServerSetChild(step.archive), 0) << Boxes();
    EXPECT_EQ(One(marks), step.marks);
    // The diagram, its own row included, is as it was.
    EXPECT_EQ(Rows(kGeneratedDiagram), diagramRows);
  }
}

TEST_F(SnapshotPgTest, BulkSaveParentInAnUnopenedDiagramOfAnOpenLibraryIsRefused) {
  ASSERT_TRUE(zovev_bench::GenerateLibrary(own, kGeneratedLibrary));
  ASSERT_TRUE(zovev_bench::GenerateDiagram(own, kGeneratedLibrary, kGeneratedDiagram, kGeneratedBase, 2));
  Sql("SELECT setval('\"nrv_Object_Id_Seq\"', greatest(5000000, (SELECT last_value FROM \"nrv_Object_Id_Seq\")))");
  const std::string hidden = One("SELECT min(\"Object_Id\") FROM \"nrv_Object\" WHERE \"Container_Id\" = " +
                                 std::to_string(kGeneratedDiagram) + " AND \"Class_Id\" = nrv_class_id('Entity')");
  const auto snapshotRel = static_cast<uint16_t>(std::stoul(One(
      "SELECT \"Macro_Relationship_Id\" FROM \"nrv_Macro_Relationship\" WHERE \"Macro_Relationship_Name\" = 'Snapshot'")));
  // The diagram's library is open here; the diagram itself is not.
  CFVLibrary* library = Opened(factory.CreateLibrary("Bench Library", nullptr, kGeneratedLibrary));
  CFVLibrary* plain = factory.CreateLibrary("Elsewhere", nullptr, 0);
  ASSERT_EQ(plain->ServerCreate(), 0) << Boxes();
  const uint32_t elsewhereId = plain->GetId();
  plain->DropFromContextChain();
  CFVLibrary* elsewhere = Opened(factory.CreateLibrary("Elsewhere", nullptr, elsewhereId));

  struct Case {
    const char* name;
    bool openDiagram;
    bool stored;
  };
  for (const Case& c : {Case{"unopened", false, false}, Case{"opened", true, true}}) {
    SCOPED_TRACE(c.name);
    if (c.openDiagram) Opened(factory.CreateDiagram("D", library, kGeneratedDiagram));
    CFVDiagram* saved = factory.CreateDiagram(c.name, elsewhere, 0);
    opened.insert(opened.begin(), saved);
    ASSERT_EQ(saved->ServerCreate(), 0) << Boxes();
    ASSERT_EQ(saved->ServerOpen(0), 0) << Boxes();
    CFVEntity* copy = factory.CreateEntity("Copy", saved, 0);
    copy->SetParent(static_cast<uint32_t>(std::stoul(hidden)), snapshotRel);
    EXPECT_EQ(saved->ServerBulkSave() == 0, c.stored) << Boxes();
    if (!c.stored) {
      EXPECT_THAT(Boxes(), testing::HasSubstr("Parent_Container_Occurrence " + hidden));
    }
    EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Name\" = 'Copy' AND "
                  "\"Parent_Container_Occurrence\" = " + hidden),
              c.stored ? "1" : "0");
  }
}

// The fixture's diagram holding an object of every kind, in the fixture's library with its
// domains (one the parent of another) and physical objects: everything is copied, and nothing of
// the copies is left dangling.
class SnapshotFixturePgTest : public zovev_test::PgLibraryTest {};

TEST_F(SnapshotFixturePgTest, DiagramOfEveryKindIsFrozenWithNothingDangling) {
  ASSERT_EQ(library->Open(0), 0) << Boxes();
  CFVDiagram* full = Allocate(kFullDiagram);
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(full->Open(0), 0) << Boxes();
  const size_t held = Members(full).size();

  const unsigned long id = full->Snapshot("Frozen Full", "every kind");
  ASSERT_NE(id, 0u) << Boxes();

  EXPECT_EQ(Members(full).size(), held);
  EXPECT_EQ(full->GetId(), kFullDiagram);
  EXPECT_EQ(Dangling(), std::vector<std::string>{});
  const std::string home = One("SELECT \"Container_Id\" FROM \"nrv_Object\" WHERE \"Object_Id\" = $1", {std::to_string(id)});
  // The copy of domain B (parent A) has the copy of A as its parent.
  EXPECT_EQ(One("SELECT p.\"Parent_Container_Occurrence\" FROM \"nrv_Domain\" d "
                "JOIN \"nrv_Object\" o ON o.\"Object_Id\" = d.\"Domain_Id\" "
                "JOIN \"nrv_Object\" p ON p.\"Object_Id\" = d.\"Parent_Domain_Id\" "
                "WHERE o.\"Container_Id\" = $1 AND o.\"Parent_Container_Occurrence\" = $2",
                {home, std::to_string(kDomainB)}),
            std::to_string(kDomainA));
  // Every object of the snapshot is marked and names the object it was copied from.
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" o WHERE o.\"Object_Id\" = ANY (nrv_contents($1)) "
                "AND (o.\"Is_Snapshot\" <> 1 OR o.\"Parent_Container_Occurrence\" = 0)",
                {std::to_string(id)}),
            "0");
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" o WHERE o.\"Object_Id\" = ANY (nrv_contents($1))",
                {std::to_string(id)}),
            std::to_string(held + 1));
}

}  // namespace
