// The archive and diff forms of libraries and diagrams against a scripted server: which subject
// areas and attribute groups go into an archive, what allocating like each form makes, the named
// queries each load runs (refresh included) and the keywords they are expanded with, the ids an
// archive refers to other objects by, and the open of an archived diagram whose rows name objects
// it does not hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "event_log.h"
#include "project_queries.h"
#include "open_row_layouts.h"
#include "rowset/rtm.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/archive.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"
#include "zovev/sub_diagram.h"
#include "zovev/subject_area.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using zovev_test::ProjectQueryKey;

namespace {

using dbi::Column;
using dbi::ColumnKind;
using zovev_test::kAttributeColumns;
using zovev_test::kDependencyColumns;
using zovev_test::kEntityColumns;
using Row = std::vector<dbi::Cell>;

// The stored archive library and diagram, and the sources they were frozen from.
constexpr uint32_t kSourceLibrary = 500;
constexpr uint32_t kSourceDiagram = 501;
// The two archive containers have ordinary positive ids of their own. What ties them to their
// sources is the parent set in SetUp: 900 is placed under 500 and 901 under 501. The archive
// queries are expanded with that parent id, not with the archive's own, so Ran is given 500 or 501
// and never 900 or 901.
constexpr uint32_t kArchiveLibrary = 900;
constexpr uint32_t kArchiveDiagram = 901;

// The archive's ids are the negatives of the sources' ids.
uint32_t Neg(uint32_t id) { return static_cast<uint32_t>(-static_cast<int32_t>(id)); }
// The same negative as signed decimal text, the form the scripted rows carry. For 601 this gives
// "-601", while Neg(601) is 4294966695, the unsigned value an object's id is compared with. The id
// is widened to 64 bits before the negation, so ids above the signed 32-bit range negate without
// overflow.
std::string NegText(uint32_t id) { return std::to_string(-static_cast<int64_t>(id)); }

// The names must match the names in the repository's query list to the letter, since
// AddArchiveQueries compares them whole. Ran recognises an archive query by the common start
// "Delta-Archive", so a new name has to keep that start for its keywords to be checked.
const char* const kArchiveQueries[] = {
    "Delta-Archive Get Entities",          "Delta-Archive Get Text Blocks",
    "Delta-Archive Get Dependency Relationships", "Delta-Archive Get Subtype Relationships",
    "Delta-Archive Get Domains",           "Delta-Archive Get Physical Objects",
    "Delta-Archive Get Attributes",        "Delta-Archive Get Attribute Groups",
    "Delta-Archive Get Tables",            "Delta-Archive Get Synonyms",
    "Delta-Archive Get Columns",           "Delta-Archive Get Indexes",
    "Delta-Archive Get Subject Areas",     "Delta-Archive Get Stored Displays",
    "Delta-Archive Get Member Text Properties", "Delta-Archive Get Object Physical Properties",
    "Delta-Archive Get Member Physical Properties", "Delta-Archive Get Member Features",
    "Delta-Archive Get Reports",           "Delta-Archive Get Modified Reports"};

// Gives the repository's query list a stand-in text for each archive query, so that the log shows
// what its keywords were answered with: the parent occurrence, and for the entities also the
// parent diagram.
void AddArchiveQueries(CFVRepository& repository) {
  // ASSERT_NE can be used only in a function that returns void, which is why this helper returns
  // nothing. When it fails it leaves this function alone; SetUp itself carries on.
  const RTM_HANDLE list = repository.GetSystemTable("Query List");
  ASSERT_NE(list, 0);
  const int nameAt = RtmGetColumnIndex(list, "Name");
  const int textAt = RtmGetColumnIndex(list, "Text");
  for (const char* name : kArchiveQueries) {
    // The text is the query's recognisable key followed by its keywords. Once the keywords are
    // expanded for an archive of diagram 501, the entities query ends in " 501 501" and the others
    // in " 501", which is the tail that Ran compares.
    const std::string text = ProjectQueryKey(name) + (std::string(name) == "Delta-Archive Get Entities"
                                                          ? " %Parent_Diagram_Id %Parent_Object_Id"
                                                          : " %Parent_Object_Id");
    RTM_ROW row = 0;
    // Zero means both the end of the list and "not found yet", so the walk stops at the first row
    // with this name. The null test comes before the value is read, because pszValue is turned
    // into a std::string, which must not be built from a null pointer.
    for (RTM_ROW r = RtmGetRow(list, 0); r != 0 && row == 0; r = RtmGetNextRow(list, r))
      if (!RtmIsNull(nameAt, r) && std::string(RtmGetValue(nameAt, r).pszValue) == name) row = r;
    // A name the list lacks gets a new row, and one it already has keeps its row and has only its
    // text replaced below. The list therefore does not gain a second row for the same name.
    if (row == 0) {
      row = RtmAddRow(list);
      RtmSetValue(list, row, nameAt, RTM_VAL(name));
    }
    RtmSetValue(list, row, textAt, RTM_VAL(text.c_str()));
  }
}

// Cells are matched to columns by position, so the order here and the order of the twelve cells in
// DomainRow have to change together.
const std::vector<Column> kDomainColumns = {
    {"Domain_Id", ColumnKind::Integer},     {"Version", ColumnKind::Integer},
    {"Parent_Domain_Id", ColumnKind::Integer}, {"Object_Name", ColumnKind::Text},
    {"DataType_Id", ColumnKind::Short},     {"Maximum_Length", ColumnKind::Short},
    {"Precision", ColumnKind::Short},       {"Nulls_Allowed", ColumnKind::Short},
    {"Field_Name", ColumnKind::Text},       {"Parent_Container_Occurrence", ColumnKind::Integer},
    {"Parent_Container_Relationship", ColumnKind::Short}, {"DataType_Override", ColumnKind::Text}};

// Archived rows: the id is the negative of the source's, which is the row's parent occurrence.
Row EntityRow(uint32_t source, const char* name) {
  // EntityRow(601, "E") gives the cells "-601", "1", "E", "0", "0", "601", "2". The negative id
  // comes first and the source's own id is next to last, so an object loaded from the row has id
  // Neg(601) and parent id 601.
  return {NegText(source), "1", name, "0", "0", std::to_string(source), "2"};
}
// An attribute row: its source id, name, entity and successor (0: none) by source id, and for a
// foreign key the source ids of its carrier and parent (also its base).
Row AttributeRow(uint32_t source, const char* name, uint32_t entity, uint32_t successor, uint32_t rel = 0,
                 uint32_t parent = 0, uint32_t domain = 0) {
  // Zero stands for "no such object" and becomes an empty cell. Without the test NegText(0) would
  // give the text "0", which is a value and not an absent one.
  auto id = [](uint32_t s) { return s != 0 ? dbi::Cell(NegText(s)) : dbi::Cell(); };
  // For example AttributeRow(622, "K", 602, 0, 700, 698) gives "-622", "1", "K", "-602", an empty
  // successor, "0", "-700", "-698", "-698", "622", "2", "0". The parent id is written twice, as
  // parent and as base. A missing domain is the text "0" and not an empty cell, unlike the other
  // missing ids.
  return {NegText(source), "1", name, NegText(entity), id(successor), rel != 0 ? "0" : "1", id(rel), id(parent),
          id(parent), std::to_string(source), "2", domain != 0 ? dbi::Cell(NegText(domain)) : dbi::Cell("0")};
}
Row DependencyRow(uint32_t source, uint32_t parent, uint32_t child) {
  // DependencyRow(700, 601, 602) starts with "-700", "1", "1", "-601", "-602". Both ends are named
  // by their archive ids, so they resolve only against entities whose rows were loaded under those
  // same negative ids.
  return {NegText(source), "1", "1", NegText(parent), NegText(child), "1", "has", "of", "0", "0", "0", "0", "0",
          "0", "1", std::to_string(source), "2"};
}
Row DomainRow(uint32_t source, const char* name) {
  // The third cell, the parent domain, and the last, the data type override, are left empty, so a
  // row made here depends on no other domain having been loaded.
  return {NegText(source), "1", dbi::Cell(), name, "1", "10", "0", "1", dbi::Cell(), std::to_string(source), "2",
          dbi::Cell()};
}

// What an object was made as, most derived form first.
std::string Kind(CFVObject* object) {
  // A dynamic_cast also succeeds for the bases of an object's class, so the first match decides
  // the answer. A new derived form has to be tested above the form it derives from, or it would be
  // reported under its base's name.
  if (object == nullptr) return "none";
  if (dynamic_cast<CFVDiffDiagramArchive*>(object)) return "diff diagram archive";
  if (dynamic_cast<CFVDiagramArchive*>(object)) return "diagram archive";
  if (dynamic_cast<CFVDiffDiagram*>(object)) return "diff diagram";
  if (dynamic_cast<CFVSubDiagram*>(object)) return "sub-diagram";
  if (dynamic_cast<CFVDiagram*>(object)) return "diagram";
  if (dynamic_cast<CFVLibraryArchive*>(object)) return "library archive";
  if (dynamic_cast<CFVLibrary*>(object)) return "library";
  if (dynamic_cast<CFVEntity*>(object)) return "entity";
  return "other";
}

// The fixture keeps a seeded repository that holds library archive 900, which in turn holds
// diagram archive 901, both placed under their sources by the "Snapshot" relationship. Tests hold
// plain pointers into this tree and make further objects in it; TearDown releases the repository
// at the end. Each test scripts its rows, runs a load or an open, then reads the server's summary,
// the message log and the objects that were made.
class ArchiveTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    // The connection comes before everything that scripts answers, because ScriptServer and Rows
    // write straight to the server that Connect puts in place.
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    zovev_test::AddProjectQueries(*repository);
    // This follows AddProjectQueries so that its texts are the last ones written: for a name that
    // is already in the list it overwrites the text, and the keyword tails that Ran checks are
    // then certain to be there.
    AddArchiveQueries(*repository);
    repository->SetAccessId(9);
    snapshot = repository->GetMacroRelationshipId("Snapshot");
    // The relationship id is what makes the archives count as snapshots, so it must be a real one.
    // With zero the objects below would be placed under no relationship and the tests would be
    // exercising another form.
    ASSERT_NE(snapshot, 0);
    libraryArchive = factory.CreateLibraryArchive("LA", repository, kArchiveLibrary);
    libraryArchive->SetParent(kSourceLibrary, snapshot);
    libraryArchive->SetAccessId(70);
    archive = factory.CreateDiagramArchive("DA", libraryArchive, kArchiveDiagram);
    archive->SetParent(kSourceDiagram, snapshot);
    // The handle is kept beside the pointer so that TearDown can ask whether the archive still
    // lives before it touches the pointer.
    archiveHandle = archive->GetHandle();
    ScriptServer();
    // Building the tree may log messages of its own. Clearing them last means that a test that
    // expects an empty log judges only what it did itself.
    CMessage::ClearEventLog();
  }
  void TearDown() override {
    // The liveness test has to come first, since calling IsOpen on an archive that has been
    // dropped would read released memory. An archive left open is closed while the repository and
    // the scripted server are still there.
    if (CFVObject::LiveObject(archiveHandle) != nullptr && archive->IsOpen()) archive->Close(1);
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }

  // The answers every open needs: the server open, no permissions, the diagram's properties and
  // an access status that holds no lock; changed says whether the diagram changed since.
  void ScriptServer(const char* changed = "0") {
    server->OnCall("nrv_object_open").Outputs({"4", "1", "72"}).Repeat();
    server->OnSql(zovev_test::SessionQuerySql("Object Has Permissions"))
        .Result({{"Count", ColumnKind::Integer}}, {{"0"}})
        .Repeat();
    server->OnSql(ProjectQueryKey("Diagram Get Properties"))
        .Result({{"DBMS_Id", ColumnKind::Short},
                 {"Client_Id", ColumnKind::Short},
                 {"Entity_Count", ColumnKind::Integer},
                 {"Relationship_Count", ColumnKind::Integer},
                 {"Attribute_Count", ColumnKind::Integer},
                 {"Physical_Property_Count", ColumnKind::Integer},
                 {"Feature_Count", ColumnKind::Integer}},
                {{"2", "0", "0", "0", "0", "0", "0"}})
        .Repeat();
    // The default "0" serves the first opens. The tests that refresh pass "1" through Rescript, so
    // that the status tells the open there is something to load again.
    server->OnCall("nrv_access_status").Outputs({"0", changed, "4"}).Repeat();
  }
  // A new scripted server, for the open that follows.
  void Rescript(const char* changed = "0") {
    // Answers belong to the server they were scripted on, so rows given earlier do not carry over
    // and a test calls Rows again after this, not before. The new server also starts with an empty
    // log, so Ran then lists the queries of the next open alone.
    Connect();
    ScriptServer(changed);
    CMessage::ClearEventLog();
  }
  // Answers one named query with rows, each cell matched to its column by position. The answer is
  // returned so that a caller can refine it further. A test scripts just the queries whose rows
  // matter to it; the opens here succeed with the remaining archive queries left without rows.
  zovev_test::ScriptedAnswer& Rows(const std::string& query, std::vector<Column> columns, std::vector<Row> rows) {
    return server->OnSql(ProjectQueryKey(query)).Result(std::move(columns), std::move(rows));
  }

  // The named queries run, in order; every archive query must have been expanded with the
  // parent occurrence of the container it ran for (parent).
  std::vector<std::string> Ran(uint32_t parent) const {
    std::vector<std::string> out;
    // The prefix ends with the opening quote, so the name runs from its end to the next quote. For
    // "sql select project query 'Delta-Archive Get Tables' 501" the name is "Delta-Archive Get
    // Tables" and what follows the closing quote is " 501".
    const std::string project = "sql select project query '";
    for (const std::string& line : server->Summary()) {
      if (line.rfind(project, 0) != 0) continue;
      const size_t end = line.find('\'', project.size());
      const std::string name = line.substr(project.size(), end - project.size());
      // Queries with " List" in their names are left out, so the expected sequences name the loads
      // of the container and not the lists fetched along the way.
      if (name.find(" List") != std::string::npos) continue;
      if (name.rfind("Delta-Archive", 0) == 0) {
        const std::string p = std::to_string(parent);
        const std::string keywords = line.substr(end + 1);
        // The entities query carries both keywords and so shows the parent twice; the other
        // archive queries show it once. A mismatch is recorded as a failure without stopping the
        // walk, so the name still goes into the answer and the order can be compared too.
        EXPECT_EQ(keywords, name == "Delta-Archive Get Entities" ? " " + p + " " + p : " " + p) << line;
      }
      out.push_back(name);
    }
    return out;
  }
  // The same with runs of one name (the member queries, once per class) counted once.
  std::vector<std::string> RanOnce(uint32_t parent) const {
    std::vector<std::string> out;
    // Only neighbouring repeats are merged. A run A, A, B, A becomes A, B, A, so a query that
    // comes back later in an open still shows up and fails the comparison of the order.
    for (const std::string& name : Ran(parent))
      if (out.empty() || out.back() != name) out.push_back(name);
    return out;
  }
  static std::vector<std::string> Logged() {
    std::vector<std::string> out;
    for (CMessage* m : zovev_test::LoggedMessages())
      out.push_back(std::to_string(m->GetMessageNo()) + " " + m->GetMessageText());
    return out;
  }
  // The names of an entity's attributes in its logical order.
  static std::vector<std::string> Order(CFVEntity* entity) {
    std::vector<std::string> out;
    // The walk starts at the first attribute and follows the successor links. It stops after 20
    // names, so that a chain that loops back on itself gives a wrong list and a failed comparison
    // instead of a test that never ends. A null entity gives an empty list.
    for (CFVAttribute* a = entity != nullptr ? entity->GetNthAttribute(0) : nullptr; a != nullptr && out.size() < 20;
         a = a->GetNextLogical())
      out.push_back(a->GetName());
    return out;
  }
  // The archive's object of a class and name in its walk.
  template <class T>
  T* Held(uint16_t classId, const char* name) const {
    CFVIterator* iterator = archive->GetIterator(0);
    T* found = nullptr;
    // The walk ends at the first object of that name that is also a T; if there is none the answer
    // is null, which callers have to check. The iterator belongs to the caller, hence the delete
    // after the loop. Names are read without a null test, so this suits classes whose objects are
    // named.
    for (CFVObject* o = iterator->GetFirst(classId); o != nullptr && found == nullptr; o = iterator->GetNext())
      if (std::string(o->GetName()) == name) found = dynamic_cast<T*>(o);
    delete iterator;
    return found;
  }
  std::vector<std::string> HeldNames(uint16_t classId) const {
    std::vector<std::string> out;
    CFVIterator* iterator = archive->GetIterator(0);
    // The names come in the order of the iterator's walk, which the tests do not rely on: they
    // compare them without regard to order.
    for (CFVObject* o = iterator->GetFirst(classId); o != nullptr; o = iterator->GetNext()) out.push_back(o->GetName());
    delete iterator;
    return out;
  }

  // The repository is made with this factory, so the factory has to outlive it. It does, because
  // TearDown releases the repository while the fixture's members still exist.
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  uint16_t snapshot = 0;
  CFVLibraryArchive* libraryArchive = nullptr;
  CFVDiagramArchive* archive = nullptr;
  uint32_t archiveHandle = 0;
};

// The rule is the same for subject areas (over their members) and attribute groups (over their
// member attributes): the object itself, and else every member, must have an image.
TEST_F(ArchiveTest, SubjectAreasAndGroupsAreArchivedUnlessTheyAndEveryMemberHaveImages) {
  // The two diagrams play the two sides of a comparison: the objects under test are made in live
  // and their images in stored. They can share a name and an id because the test sets the images
  // by hand and does not look either diagram up.
  CFVDiagram* live = factory.CreateDiagram("D", libraryArchive, kSourceDiagram);
  CFVDiagram* stored = factory.CreateDiagram("D", libraryArchive, kSourceDiagram);
  struct Case {
    const char* what;
    bool imaged;           // the subject area or group has an image
    NRVCOMP state;         // its comparison result with that image
    std::vector<bool> members;  // which members have images
    int archived;
  };
  // Nothing is archived only when three things hold together: the object has an image, the
  // comparison found it identical and each member has an image. An empty member list meets the
  // last condition, so "identical, no members" gives 0, while a single member without an image
  // turns the same case into 1.
  const std::vector<Case> cases = {
      {"no image at all", false, NRVCOMP_IDENTICAL, {false, false}, 1},
      {"no image of its own, members imaged", false, NRVCOMP_IDENTICAL, {true, true}, 1},
      {"identical, every member imaged", true, NRVCOMP_IDENTICAL, {true, true}, 0},
      {"identical, one member without an image", true, NRVCOMP_IDENTICAL, {true, false}, 1},
      {"identical, no members", true, NRVCOMP_IDENTICAL, {}, 0},
      {"modified, every member imaged", true, NRVCOMP_MODIFIED, {true, true}, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases build in the same two diagrams, so the running number keeps their names apart: the
    // second case makes "E2", "S2", "G2" and the member entities "2M0" and "2M1".
    const std::string tag = std::to_string(++n);
    CFVEntity* entity = factory.CreateEntity(("E" + tag).c_str(), live, 0);
    CFVEntity* entityImage = factory.CreateEntity(("E" + tag).c_str(), stored, 0);
    entity->SetImage(entityImage);
    CFVSubjectArea* area = factory.CreateSubjectArea(("S" + tag).c_str(), live, 0);
    CFVAttGroup* group = factory.CreateAttGroup(("G" + tag).c_str(), 0, entity, 0);
    for (size_t m = 0; m < c.members.size(); ++m) {
      const std::string name = "M" + std::to_string(m);
      CFVEntity* member = factory.CreateEntity((tag + name).c_str(), live, 0);
      CFVAttribute* attribute = factory.CreateAttribute(name.c_str(), entity, 0);
      area->AddMember(member);
      group->Enroll(attribute);
      // The entity in the subject area and the attribute in the group get their images together,
      // so both containers see the same pattern. With {true, false}, member 0 has an image on each
      // side and member 1 has none on either.
      if (c.members[m]) {
        member->SetImage(factory.CreateEntity((tag + name).c_str(), stored, 0));
        attribute->SetImage(factory.CreateAttribute(name.c_str(), entityImage, 0));
      }
    }
    // The state in the table is applied only together with an image. In the first two cases it is
    // therefore not used, and the missing image alone decides the result.
    if (c.imaged) {
      area->SetImage(factory.CreateSubjectArea(("S" + tag).c_str(), stored, 0));
      group->SetImage(factory.CreateAttGroup(("G" + tag).c_str(), 0, entityImage, 0));
      area->SetCompareState(c.state);
      group->SetCompareState(c.state);
    }
    EXPECT_EQ(area->ShouldBeArchived(), c.archived) << "subject area";
    EXPECT_EQ(group->ShouldBeArchived(), c.archived) << "attribute group";
  }
}

TEST_F(ArchiveTest, AllocatingLikeAFormMakesThatFormAgain) {
  const uint16_t independent = repository->GetMacroRelationshipId("Independent");
  ASSERT_NE(independent, 0);
  CFVDiffDiagram* diff = factory.CreateDiffDiagram("DD", libraryArchive, 902);
  diff->SetParent(kSourceDiagram, snapshot);
  // This one is given no parent on purpose. It shows that a diff diagram makes diff diagrams
  // whatever it is placed under, while for the two archive classes the relationship decides.
  CFVDiffDiagram* diffUnplaced = factory.CreateDiffDiagram("DD0", libraryArchive, 903);
  CFVDiffDiagramArchive* diffArchive = factory.CreateDiffDiagramArchive("DDA", libraryArchive, 904);
  diffArchive->SetParent(kSourceDiagram, snapshot);
  CFVDiagramArchive* independentArchive = factory.CreateDiagramArchive("IA", libraryArchive, 905);
  independentArchive->SetParent(kSourceDiagram, independent);
  CFVDiffDiagramArchive* independentDiff = factory.CreateDiffDiagramArchive("ID", libraryArchive, 906);
  independentDiff->SetParent(kSourceDiagram, independent);
  CFVDiagram* plain = factory.CreateDiagram("P", libraryArchive, 907);
  plain->SetParent(kSourceDiagram, snapshot);

  const uint16_t library = CFVRepository::m_nLibraryClass;
  const uint16_t diagram = CFVRepository::m_nDiagramClass;
  const uint16_t entity = CFVRepository::m_nEntityClass;
  struct Case {
    const char* what;
    CFVObject* like;
    uint16_t classId;
    const char* made;
  };
  // The object asked decides the form and the class id decides the kind of object. Forms exist
  // only for libraries and diagrams, so an entity comes out plain from every row. A diff diagram
  // passes its form on to diagrams but makes an ordinary library, since being a diff alone does
  // not make it an archive.
  const std::vector<Case> cases = {
      {"library archive, a library", libraryArchive, library, "library archive"},
      {"library archive, a diagram", libraryArchive, diagram, "diagram archive"},
      {"library archive, an entity", libraryArchive, entity, "entity"},
      {"diagram archive, a diagram", archive, diagram, "diagram archive"},
      {"diagram archive, a library", archive, library, "library archive"},
      {"diff diagram, a diagram", diff, diagram, "diff diagram"},
      {"diff diagram, a library", diff, library, "library"},
      {"diff diagram under no relationship, a diagram", diffUnplaced, diagram, "diff diagram"},
      {"diff diagram archive, a diagram", diffArchive, diagram, "diff diagram archive"},
      {"diff diagram archive, a library", diffArchive, library, "library archive"},
      {"diff diagram archive, an entity", diffArchive, entity, "entity"},
      // The snapshot flag counts only under the "Snapshot" relationship.
      {"diagram archive under another relationship, a diagram", independentArchive, diagram, "diagram"},
      {"diff diagram archive under another relationship, a diagram", independentDiff, diagram, "diff diagram"},
      {"plain diagram, a diagram", plain, diagram, "diagram"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Libraries live in the repository, diagrams in a library, entities in a diagram.
    CFVObject* context = c.classId == library   ? static_cast<CFVObject*>(repository)
                         : c.classId == diagram ? static_cast<CFVObject*>(libraryArchive)
                                                : static_cast<CFVObject*>(archive);
    // The name, context and id are passed through whatever form is chosen, and the checks below
    // hold each made object to them.
    CFVObject* made =
        c.like->AllocateSimilar(c.classId, CFVRepository::m_nSubjectAreaClass, "NEW", context, 4242, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Kind(made), c.made);
    EXPECT_EQ(made->GetName(), std::string("NEW"));
    EXPECT_EQ(made->GetContext(), context);
    EXPECT_EQ(made->GetId(), 4242u);
    // The cases reuse the name "NEW" and the id 4242, often in the same context, so each object is
    // dropped before the next one is made.
    made->Drop();
  }
  EXPECT_THAT(Logged(), IsEmpty());

  // A class the repository does not allocate: null from every form, with the repository's report.
  // So for an object the repository made but could not finish (a user whose id is not the one
  // of its row): it is released again, and nothing stays behind in the context.
  server->OnSql(zovev_test::SessionQuerySql("Repository Get Users"))
      .Result({{"Object_Name", ColumnKind::Text},
               {"User_Id", ColumnKind::Integer},
               {"Server_User_Id", ColumnKind::Integer},
               {"Server_Name", ColumnKind::Text}},
              {{"tester", "7", "10", "tester"}})
      .Repeat();
  for (CFVObject* like : std::initializer_list<CFVObject*>{libraryArchive, archive, diff, diffArchive}) {
    SCOPED_TRACE(Kind(like));
    CMessage::ClearEventLog();
    EXPECT_EQ(like->AllocateSimilar(0, 0, "X", libraryArchive, 1, 0), nullptr);
    EXPECT_EQ(Logged().size(), 1u);
    CMessage::ClearEventLog();
    // The count of live objects is taken just before the failing call. Finding it unchanged
    // afterwards shows that the half-made user was released, which the null answer alone would not
    // show.
    const uint32_t objects = CFVObject::m_nObjects;
    EXPECT_EQ(like->AllocateSimilar(CFVRepository::m_nUserClass, 0, "tester", repository, 8, 0), nullptr);
    EXPECT_EQ(CFVObject::m_nObjects, objects);
    EXPECT_THAT(Logged(), ElementsAre("2 Error accessing user tester. Two different object ids found, 7 and 8"));
  }
}

TEST_F(ArchiveTest, EachLoadRunsItsArchiveQueryForTheArchive) {
  CFVDiffDiagramArchive* diffArchive = factory.CreateDiffDiagramArchive("DDA", libraryArchive, 904);
  diffArchive->SetParent(kSourceDiagram, snapshot);
  CFVDiffDiagram* diff = factory.CreateDiffDiagram("DD", libraryArchive, 902);

  using Operation = std::function<NRVRC(CFVObject*, OBJECT_OPEN_WORKAREA*)>;
  // Turns a load member of CFVObject into the common call shape of the table. The same member is
  // run on archives and on a diff diagram, so any difference in the queries comes from the class
  // of the container and not from the call.
  auto phase = [](NRVRC (CFVObject::*operation)(OBJECT_OPEN_WORKAREA*)) {
    return Operation([operation](CFVObject* o, OBJECT_OPEN_WORKAREA* w) { return (o->*operation)(w); });
  };
  // This load hands back a table through an out parameter instead of filling the work area, so it
  // needs a wrapper of its own. The table is the caller's to delete, and zero means that none was
  // made.
  auto physicalObjects = Operation([](CFVObject* o, OBJECT_OPEN_WORKAREA* w) {
    int16_t table = 0;
    const NRVRC rc = o->QueryPhysicalObjects(&table, w->bRefresh);
    if (table != 0) RtmDeleteTable(static_cast<RTM_HANDLE>(table));
    return rc;
  });
  auto reports = Operation([](CFVObject* o, OBJECT_OPEN_WORKAREA* w) {
    int16_t table = 0;
    const NRVRC rc = o->QueryReports(&table, w->bRefresh, 5);
    if (table != 0) RtmDeleteTable(static_cast<RTM_HANDLE>(table));
    return rc;
  });
  const std::string textMembers = "Delta-Archive Get Member Text Properties";
  const std::vector<std::string> physical = {"Delta-Archive Get Object Physical Properties",
                                             "Delta-Archive Get Member Physical Properties"};
  struct Case {
    const char* what;
    CFVObject* container;
    Operation operation;
    std::vector<std::string> plain;    // the queries of a first load
    std::vector<std::string> refresh;  // and of a refresh
  };
  auto same = [](const char* name) { return std::vector<std::string>{name}; };
  // For most loads a refresh repeats the same archive query. The exceptions are the container's
  // own text properties and features and the reports, which change to a "Modified" query, while
  // the member queries beside them stay as they were. The empty lists for library entities mean
  // that no query at all may run.
  const std::vector<Case> cases = {
      {"library domains", libraryArchive, phase(&CFVObject::QueryDomains), same("Delta-Archive Get Domains"),
       same("Delta-Archive Get Domains")},
      {"library physical objects", libraryArchive, physicalObjects, same("Delta-Archive Get Physical Objects"),
       same("Delta-Archive Get Physical Objects")},
      {"library text properties", libraryArchive, phase(&CFVObject::QueryTextProps),
       {"Object Get Text Properties", textMembers}, {"Object Get Modified Text Properties", textMembers}},
      {"library physical properties", libraryArchive, phase(&CFVObject::QueryPhysicalProps), physical, physical},
      {"a library archive has no entities", libraryArchive, phase(&CFVObject::QueryEntities), {}, {}},
      {"entities", archive, phase(&CFVObject::QueryEntities), same("Delta-Archive Get Entities"),
       same("Delta-Archive Get Entities")},
      {"text blocks", archive, phase(&CFVObject::QueryTextBlocks), same("Delta-Archive Get Text Blocks"),
       same("Delta-Archive Get Text Blocks")},
      {"dependencies", archive, phase(&CFVObject::QueryDependencies),
       same("Delta-Archive Get Dependency Relationships"), same("Delta-Archive Get Dependency Relationships")},
      {"subtypes", archive, phase(&CFVObject::QuerySubtypes), same("Delta-Archive Get Subtype Relationships"),
       same("Delta-Archive Get Subtype Relationships")},
      {"diagram domains", archive, phase(&CFVObject::QueryDomains), same("Delta-Archive Get Domains"),
       same("Delta-Archive Get Domains")},
      {"diagram physical objects", archive, physicalObjects, same("Delta-Archive Get Physical Objects"),
       same("Delta-Archive Get Physical Objects")},
      {"attributes", archive, phase(&CFVObject::QueryAttributes), same("Delta-Archive Get Attributes"),
       same("Delta-Archive Get Attributes")},
      {"attribute groups", archive, phase(&CFVObject::QueryAttributeGroups), same("Delta-Archive Get Attribute Groups"),
       same("Delta-Archive Get Attribute Groups")},
      {"tables", archive, phase(&CFVObject::QueryTables), same("Delta-Archive Get Tables"),
       same("Delta-Archive Get Tables")},
      {"synonyms", archive, phase(&CFVObject::QuerySynonyms), same("Delta-Archive Get Synonyms"),
       same("Delta-Archive Get Synonyms")},
      {"columns", archive, phase(&CFVObject::QueryColumns), same("Delta-Archive Get Columns"),
       same("Delta-Archive Get Columns")},
      {"indexes", archive, phase(&CFVObject::QueryIndexes), same("Delta-Archive Get Indexes"),
       same("Delta-Archive Get Indexes")},
      {"subject areas", archive, phase(&CFVObject::QuerySubjectAreas), same("Delta-Archive Get Subject Areas"),
       same("Delta-Archive Get Subject Areas")},
      {"stored displays", archive, phase(&CFVObject::QueryStoredDisplays), same("Delta-Archive Get Stored Displays"),
       same("Delta-Archive Get Stored Displays")},
      {"diagram text properties", archive, phase(&CFVObject::QueryTextProps),
       {"Object Get Text Properties", textMembers}, {"Object Get Modified Text Properties", textMembers}},
      {"diagram physical properties", archive, phase(&CFVObject::QueryPhysicalProps), physical, physical},
      {"features", archive, phase(&CFVObject::QueryFeatures),
       {"Diagram Get Features", "Delta-Archive Get Member Features"},
       {"Diagram Get Modified Features", "Delta-Archive Get Member Features"}},
      {"reports", archive, reports, same("Delta-Archive Get Reports"), same("Delta-Archive Get Modified Reports")},
      {"a diff diagram archive loads as an archive", diffArchive, phase(&CFVObject::QueryEntities),
       same("Delta-Archive Get Entities"), same("Delta-Archive Get Entities")},
      {"a diff diagram loads as a diagram", diff, phase(&CFVObject::QueryEntities), same("Diagram Get Entities"),
       same("Diagram Get Modified Entities")},
  };
  CFVIdMap map;
  for (const Case& c : cases) {
    for (int refresh : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (refresh ? ", refresh" : ""));
      // The log is emptied and a fresh work area made for each run, so neither the queries nor the
      // state of an earlier load can leak into this comparison. The id map is shared and starts
      // empty.
      server->ClearLog();
      OBJECT_OPEN_WORKAREA work;
      work.pContainer = c.container;
      work.pIdMap = &map;
      work.bRefresh = refresh;
      c.operation(c.container, &work);
      // The parent is 500 for the library archive and 501 for the diagram archives. The diff
      // diagram has no parent set here, which does not matter, because Ran compares the parent for
      // archive queries only and this container runs none.
      EXPECT_THAT(RanOnce(c.container->GetParentId()), ElementsAreArray(refresh ? c.refresh : c.plain));
    }
  }
  EXPECT_THAT(Logged(), IsEmpty());
}

TEST_F(ArchiveTest, ArchivesAnswerTheirParentAsParentKeywords) {
  CFVDiffDiagramArchive* diffArchive = factory.CreateDiffDiagramArchive("DDA", libraryArchive, 904);
  diffArchive->SetParent(kSourceDiagram, snapshot);
  CFVDiagram* plain = factory.CreateDiagram("P", libraryArchive, 907);
  plain->SetParent(kSourceDiagram, snapshot);
  // Beyond the signed range: the id is written unsigned.
  archive->SetParent(3000000000u, snapshot);
  struct Case {
    const char* what;
    CFVObject* object;
    QUERY_PARAMETER keyword;
    int answered;
    const char* text;
  };
  // Both kinds of archive answer the parent object, but only a diagram archive answers the parent
  // diagram. The plain diagram has a parent as well and still answers nothing, so the archive form
  // decides and not the placing. Read as signed, 3000000000 would come out as -1294967296.
  const std::vector<Case> cases = {
      {"library archive, parent object", libraryArchive, QP_PARENT_OBJECT_ID, 1, "500"},
      {"library archive, parent diagram", libraryArchive, QP_PARENT_DIAGRAM_ID, 0, ""},
      {"library archive, its own id", libraryArchive, QP_LIBRARY_ID, 1, "900"},
      {"diagram archive, parent object", archive, QP_PARENT_OBJECT_ID, 1, "3000000000"},
      {"diagram archive, parent diagram", archive, QP_PARENT_DIAGRAM_ID, 1, "3000000000"},
      {"diagram archive, its own id", archive, QP_DIAGRAM_ID, 1, "901"},
      {"diff diagram archive, parent diagram", diffArchive, QP_PARENT_DIAGRAM_ID, 1, "501"},
      {"plain diagram, parent object", plain, QP_PARENT_OBJECT_ID, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(c.object->Eval(c.keyword, out, c.object->GetId()), c.answered);
    // The text is compared only when the keyword was answered. An unanswered keyword makes no
    // promise here about what the string holds.
    if (c.answered) {
      EXPECT_EQ(out, c.text);
    }
  }
}

TEST_F(ArchiveTest, ArchivesReferToObjectsByNegativeIdsAndPassOverWhatTheyLack) {
  CFVDiffDiagram* diff = factory.CreateDiffDiagram("DD", libraryArchive, 902);
  CFVDiffDiagramArchive* diffArchive = factory.CreateDiffDiagramArchive("DDA", libraryArchive, 904);
  CFVDiagram* plain = factory.CreateDiagram("P", libraryArchive, 907);
  CFVEntity* placed = factory.CreateEntity("E", archive, Neg(77));
  placed->SetParent(77, snapshot);
  CFVEntity* unplaced = factory.CreateEntity("F", archive, 88);

  struct Reference {
    const char* what;
    CFVObject* container;
    CFVObject* other;
    int32_t id;
  };
  // An archive's reference is the negative of the object's parent id, or of its own id when it has
  // no parent: -77 for placed and -88 for unplaced. The other diagrams use the object's own id as
  // it stands. For placed both rules come to -77, so it is 88 against -88 that tells them apart.
  for (const Reference& c : std::vector<Reference>{
           {"diagram archive, an object with a parent", archive, placed, -77},
           {"diagram archive, an object without one", archive, unplaced, -88},
           {"library archive, an object with a parent", libraryArchive, placed, -77},
           {"library archive, an object without one", libraryArchive, unplaced, -88},
           {"diff diagram archive", diffArchive, placed, -77},
           {"no object", archive, nullptr, 0},
           {"a diff diagram refers by id", diff, placed, static_cast<int32_t>(Neg(77))},
           {"a plain diagram refers by id", plain, unplaced, 88}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.container->GetReferenceId(c.other), c.id);
  }
  EXPECT_EQ(libraryArchive->IsArchive(), 1);
  EXPECT_EQ(archive->IsArchive(), 1);
  EXPECT_EQ(diffArchive->IsArchive(), 1);
  EXPECT_EQ(diff->IsArchive(), 0);

  // A row whose id the open holds already is discarded by an archive only.
  CFVIdMap map{{Neg(77), placed}};
  // Only an id that the map holds counts as a duplicate: Neg(77) is there and Neg(78) is not. A
  // null map is allowed and means that nothing has been loaded yet. The plain diagram answers 0
  // even for the id that is held.
  EXPECT_EQ(archive->DiscardDuplicateObject(Neg(77), &map), 1);
  EXPECT_EQ(archive->DiscardDuplicateObject(Neg(78), &map), 0);
  EXPECT_EQ(archive->DiscardDuplicateObject(Neg(77), nullptr), 0);
  EXPECT_EQ(plain->DiscardDuplicateObject(Neg(77), &map), 0);

  // A missing object is passed over in silence by an archive; a plain diagram reports it.
  CMessage::ClearEventLog();
  // Zero tells the open to skip the row and go on. The plain diagram's 15 is an error code, the
  // same one that the open of an archive returns for a missing parent key in the last test.
  EXPECT_EQ(archive->HandleMissingObject("Attribute", "A", archive, Neg(602), "Entity"), 0);
  EXPECT_EQ(diffArchive->HandleMissingObject("Attribute", "A", archive, Neg(602), "Entity"), 0);
  EXPECT_THAT(Logged(), IsEmpty());
  EXPECT_EQ(plain->HandleMissingObject("Attribute", "A", plain, 602, "Entity"), 15);
  EXPECT_EQ(Logged().size(), 1u);

  // The successor kept for an attribute is looked up under the id the archive refers to it by
  // and answered as the id of the object it stands for.
  CFVAttribute* loose = factory.CreateAttribute("A", unplaced, Neg(611));
  CFVAttribute* madeParent = factory.CreateAttribute("B", unplaced, 612);
  madeParent->SetParent(612, snapshot);
  CFVAttribute* none = factory.CreateAttribute("C", unplaced, Neg(613));
  // Both successors are found again because the lookup comes back to the attribute's own id. The
  // first attribute has no parent, so negating Neg(611) for the reference and once more for the
  // lookup gives Neg(611) again; the second has 612 both as its id and as its parent. The stored
  // Neg(699) is answered with its sign turned, as 699.
  archive->SetDanglingSuccessorId(loose, Neg(699));
  archive->SetDanglingSuccessorId(madeParent, Neg(698));
  EXPECT_EQ(archive->GetDanglingSuccessorId(loose), 699u);
  EXPECT_EQ(archive->GetDanglingSuccessorId(madeParent), 698u);
  // Zero is the answer both for an attribute with no successor kept and for no attribute at all,
  // so a caller needs no null test of its own.
  EXPECT_EQ(archive->GetDanglingSuccessorId(none), 0u);
  EXPECT_EQ(archive->GetDanglingSuccessorId(nullptr), 0u);
  // An attribute as the archive's open loads it: the negative of its source's id as its own, the
  // source as its parent. The open keeps its successor under its own id; the lookup goes by the
  // reference, the source's id, and so finds none there.
  CFVAttribute* loaded = factory.CreateAttribute("D", unplaced, Neg(614));
  loaded->SetParent(614, snapshot);
  archive->SetDanglingSuccessorId(loaded, Neg(697));
  EXPECT_EQ(archive->GetReferenceId(loaded), -614);
  EXPECT_EQ(archive->GetDanglingSuccessorId(loaded), 0u);
  plain->SetDanglingSuccessorId(loose, Neg(699));
  // A plain diagram keeps and answers by the attribute's own id and does not turn the sign, so the
  // value comes back exactly as it was stored.
  EXPECT_EQ(plain->GetDanglingSuccessorId(loose), Neg(699));
}

// The attribute phase restores the logical order from the successor ids, whatever order the
// rows came in, and records no domain use, so that every domain of the archive loads.
TEST_F(ArchiveTest, TheAttributePhaseSortsTheOrderAndRecordsNoDomainUse) {
  // Only the attribute phase runs here, so the entity that an earlier phase would have loaded is
  // made by hand and entered in the map under -601, the id by which the rows name it.
  CFVEntity* entity = factory.CreateEntity("E", archive, Neg(601));
  CFVIdMap map{{Neg(601), entity}};
  Rows("Delta-Archive Get Attributes", kAttributeColumns,
       {AttributeRow(613, "C", 601, 0, 0, 0, 31), AttributeRow(611, "A", 601, 612, 0, 0, 32),
        AttributeRow(612, "B", 601, 613)});
  // The map starts with one entry so that finding it empty afterwards proves it was cleared. The
  // rows for C and A name domains 31 and 32, which a phase that recorded domain use would have
  // entered.
  CFVDomainUseMap domainUse{{Neg(33), Neg(611)}};
  OBJECT_OPEN_WORKAREA work;
  work.pContainer = archive;
  work.pIdMap = &map;
  work.pDomainUseMap = &domainUse;
  EXPECT_EQ(archive->QueryAttributes(&work), 0);
  // The pointer in the work area is reset as well as the map emptied, so the domain phase that
  // follows in an open has no list of used domains to narrow its rows by.
  EXPECT_EQ(work.pDomainUseMap, nullptr);
  EXPECT_THAT(domainUse, IsEmpty());
  // The rows arrive as C, A, B. A names 612 as its successor, B names 613 and C names none, so
  // following the links from the attribute that nobody names gives A, B, C.
  EXPECT_THAT(Order(entity), ElementsAre("A", "B", "C"));
  EXPECT_THAT(Logged(), IsEmpty());
}

// The opens of an archived diagram (first and refresh) and of an archived library: every phase
// through its archive query, in the order of the open.
TEST_F(ArchiveTest, ArchivesOpenThroughTheirQueriesInTheOpensOrder) {
  // The sequence is the contract of the open. Entities come before the relationships and
  // attributes that refer to them, and attributes before the attribute groups. The same list
  // serves both opens, with the names that differ on a refresh chosen in place.
  auto loads = [](bool refresh) {
    std::vector<std::string> out = {"Diagram Get Properties",
                                    "Delta-Archive Get Entities",
                                    "Delta-Archive Get Text Blocks",
                                    "Delta-Archive Get Dependency Relationships",
                                    "Delta-Archive Get Subtype Relationships",
                                    "Delta-Archive Get Attributes",
                                    "Delta-Archive Get Domains",
                                    "Delta-Archive Get Attribute Groups",
                                    "Delta-Archive Get Tables",
                                    "Delta-Archive Get Synonyms",
                                    "Delta-Archive Get Columns",
                                    "Delta-Archive Get Indexes",
                                    "Delta-Archive Get Subject Areas",
                                    "Delta-Archive Get Stored Displays",
                                    "Delta-Archive Get Physical Objects",
                                    refresh ? "Delta-Archive Get Modified Reports" : "Delta-Archive Get Reports",
                                    refresh ? "Object Get Modified Text Properties" : "Object Get Text Properties",
                                    "Delta-Archive Get Member Text Properties",
                                    "Delta-Archive Get Object Physical Properties",
                                    "Delta-Archive Get Member Physical Properties",
                                    refresh ? "Diagram Get Modified Features" : "Diagram Get Features",
                                    "Delta-Archive Get Member Features"};
    // Deleted objects are asked for only on a refresh, after every other load, since a first open
    // has nothing in memory that could have been deleted.
    if (refresh) out.push_back("Diagram Get Deleted");
    return out;
  };
  ASSERT_EQ(archive->Open(0), 0);
  EXPECT_THAT(RanOnce(kSourceDiagram), ElementsAreArray(loads(false)));
  EXPECT_THAT(Logged(), IsEmpty());

  // The archive is left open here, because a refresh brings an open diagram up to date. It is
  // closed only after the second sequence has been checked and before the library archive gets its
  // own server.
  Rescript("1");
  ASSERT_EQ(archive->Open(NRV_OPEN_REFRESH), 0);
  EXPECT_THAT(RanOnce(kSourceDiagram), ElementsAreArray(loads(true)));
  EXPECT_THAT(Logged(), IsEmpty());
  archive->Close(0);

  // The library archive: its domains, physical objects and properties.
  Rescript();
  server->OnSql(ProjectQueryKey("Library Get Properties"))
      .Result({{"Default_DBMS_Id", ColumnKind::Short}, {"Physical_Property_Count", ColumnKind::Integer}}, {{"2", "0"}});
  ASSERT_EQ(libraryArchive->Open(0), 0);
  // A library archive runs far fewer phases: nothing about entities, attributes or tables, and the
  // parent in its keywords is 500, the source library, not the 501 of the diagram.
  EXPECT_THAT(RanOnce(kSourceLibrary),
              ElementsAre("Library Get Properties", "Delta-Archive Get Domains", "Delta-Archive Get Physical Objects",
                          "Object Get Text Properties", "Delta-Archive Get Member Text Properties",
                          "Delta-Archive Get Object Physical Properties",
                          "Delta-Archive Get Member Physical Properties"));
  EXPECT_THAT(Logged(), IsEmpty());
  libraryArchive->Close(0);
}

// A refresh of an archive keeps the logical order of the attributes it reloads and of those it
// does not.
TEST_F(ArchiveTest, ARefreshKeepsTheLogicalOrder) {
  // Two entities with their own chains: A, B, C in 601 and Y, Z in 602. In both the last
  // attribute's row comes before the row of the one that names it, so row order alone would give
  // the wrong result.
  const std::vector<Row> attributes = {AttributeRow(613, "C", 601, 0), AttributeRow(611, "A", 601, 612),
                                       AttributeRow(612, "B", 601, 613), AttributeRow(622, "Z", 602, 0),
                                       AttributeRow(621, "Y", 602, 622)};
  Rows("Delta-Archive Get Entities", kEntityColumns, {EntityRow(601, "E"), EntityRow(602, "F")});
  Rows("Delta-Archive Get Attributes", kAttributeColumns, attributes);
  ASSERT_EQ(archive->Open(0), 0);
  // The two pointers are taken once and used across all three refreshes. That works because a
  // refresh updates the entities already held instead of making new ones.
  CFVEntity* e = Held<CFVEntity>(CFVRepository::m_nEntityClass, "E");
  CFVEntity* f = Held<CFVEntity>(CFVRepository::m_nEntityClass, "F");
  ASSERT_TRUE(e != nullptr && f != nullptr);
  ASSERT_THAT(Order(e), ElementsAre("A", "B", "C"));
  ASSERT_THAT(Order(f), ElementsAre("Y", "Z"));

  struct Case {
    const char* what;
    std::vector<Row> reloaded;
  };
  // Each refresh builds on the state the one before it left. Rows 3 and 4 are Z and Y, so the
  // second case reloads the attributes of F alone and E has to keep its order without any rows.
  for (const Case& c : {Case{"every attribute reloaded", attributes},
                        Case{"one entity's reloaded", {attributes[3], attributes[4]}},
                        Case{"nothing reloaded", {}}}) {
    SCOPED_TRACE(c.what);
    Rescript("1");
    // The rows are scripted after Rescript because it puts a new server in place. The entities are
    // not scripted again, so the refresh brings attribute rows for entities that are already in
    // memory.
    Rows("Delta-Archive Get Attributes", kAttributeColumns, c.reloaded);
    ASSERT_EQ(archive->Open(NRV_OPEN_REFRESH), 0);
    EXPECT_THAT(Logged(), IsEmpty());
    EXPECT_THAT(Order(e), ElementsAre("A", "B", "C"));
    EXPECT_THAT(Order(f), ElementsAre("Y", "Z"));
  }
}

// A delta holds only what changed: rows that name an entity, a relationship end or a base
// attribute the delta lacks are passed over without a message and the open succeeds, with every
// domain of the archive. A foreign key whose parent attribute is missing still fails the open.
TEST_F(ArchiveTest, AnArchiveOpensOverWhatItsDeltaLacksButNotOverAMissingParentKey) {
  Rows("Delta-Archive Get Entities", kEntityColumns, {EntityRow(601, "P"), EntityRow(603, "Q")});
  // The child entity 602 is not in the delta.
  Rows("Delta-Archive Get Dependency Relationships", kDependencyColumns, {DependencyRow(700, 601, 602)});
  // "Lost" belongs to entity 602, which has no row above, so it is skipped. X names domain 31 and
  // no row names 32, yet both domains are expected below, since an archive does not limit its
  // domains to those in use.
  Rows("Delta-Archive Get Attributes", kAttributeColumns,
       {AttributeRow(612, "Y", 601, 0), AttributeRow(611, "X", 601, 612, 0, 0, 31),
        AttributeRow(621, "Lost", 602, 0)});
  Rows("Delta-Archive Get Domains", kDomainColumns, {DomainRow(31, "Used"), DomainRow(32, "Unused")});
  ASSERT_EQ(archive->Open(0), 0);
  EXPECT_THAT(Logged(), IsEmpty());
  EXPECT_TRUE(archive->IsOpen());
  EXPECT_THAT(HeldNames(CFVRepository::m_nEntityClass), UnorderedElementsAre("P", "Q"));
  // Relationship 700 joins 601 to the absent 602. One missing end is enough for the whole row to
  // be passed over, so no half-connected relationship is left in the diagram.
  EXPECT_THAT(HeldNames(CFVRepository::m_nRelationshipClass), IsEmpty());
  EXPECT_THAT(HeldNames(CFVRepository::m_nDomainClass), UnorderedElementsAre("Used", "Unused"));
  CFVEntity* p = Held<CFVEntity>(CFVRepository::m_nEntityClass, "P");
  ASSERT_NE(p, nullptr);
  // The loaded entity carries both ids: the archive's negative one as its own and the source's 601
  // as its parent. GetReferenceId relies on that parent to refer back to the source.
  EXPECT_EQ(p->GetId(), Neg(601));
  EXPECT_EQ(p->GetParentId(), 601u);
  EXPECT_THAT(Order(p), ElementsAre("X", "Y"));
  archive->Close(0);

  Rescript();
  Rows("Delta-Archive Get Entities", kEntityColumns, {EntityRow(601, "P"), EntityRow(602, "C")});
  Rows("Delta-Archive Get Dependency Relationships", kDependencyColumns, {DependencyRow(700, 601, 602)});
  // Both entities and the relationship are present this time, so the row for K gets as far as its
  // parent attribute, -698, which no row supplies. A foreign key cannot be built without its
  // parent, so here the archive does not pass over the gap.
  Rows("Delta-Archive Get Attributes", kAttributeColumns, {AttributeRow(622, "K", 602, 0, 700, 698)});
  EXPECT_EQ(archive->Open(0), 15);
  EXPECT_THAT(Logged(), ElementsAre("15 Invalid parent attribute specified for foreign key 'K' in 'C'"));
  // The failed open leaves the archive closed, so TearDown finds nothing to close and goes
  // straight on to release the repository.
  EXPECT_FALSE(archive->IsOpen());
}

}  // namespace
