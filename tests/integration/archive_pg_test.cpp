// Archives against the repository database. The "Delta-Archive Get" queries over a snapshot of
// the fixture's full diagram (and over its snapshot library) answer the columns of their plain
// forms, one row for each row the plain form answers for the source, every object named by its
// source's id negated. A snapshot made by `norva snapshot` opens with `norva show --archive` and
// shows what it froze after its source was changed and saved; the archive opened by the client
// equals the source as it was and pairs with the live source; a snapshot library opens alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "host/archive_show.h"
#include "host/show_command.h"
#include "host/snapshot_command.h"
#include "host/strings.h"
#include "pg_library_fixture.h"
#include "platform/strings.h"
#include "rowset/rtm.h"
#include "test_env.h"
#include "values.h"
#include "zovev/archive.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/repository.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// One cell of each row of a result, by column name ("NULL" for a null cell).
std::vector<std::string> Cells(const zovev_test::TableTexts& result, const std::string& column) {
  std::vector<std::string> out;
  const auto at = std::find(result.columns.begin(), result.columns.end(), column);
  if (at == result.columns.end()) return out;
  const size_t index = static_cast<size_t>(at - result.columns.begin());
  for (const std::string& row : result.rows) {
    std::vector<std::string> cells;
    std::stringstream in(row);
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
    if (!row.empty() && row.back() == '|') cells.push_back("");
    out.push_back(index < cells.size() ? cells[index] : "");
  }
  return out;
}

// The rows of a result in their order, as "cell|cell|...", with the cells of the named columns
// passed through map.
std::vector<std::string> RowsMapped(const zovev_test::TableTexts& result, const std::vector<std::string>& columns,
                                    const std::function<std::string(const std::string&)>& map) {
  std::vector<std::vector<std::string>> cells;
  for (const std::string& column : result.columns) cells.push_back(Cells(result, column));
  std::vector<std::string> out(result.rows.size());
  for (size_t r = 0; r < out.size(); ++r)
    for (size_t c = 0; c < cells.size(); ++c) {
      const bool mapped = std::find(columns.begin(), columns.end(), result.columns[c]) != columns.end();
      out[r] += (c == 0 ? "" : "|") + (mapped ? map(cells[c][r]) : cells[c][r]);
    }
  return out;
}

// What an archive answers for an id of its source: the id negated; no object stays none.
std::vector<std::string> Negated(std::vector<std::string> ids) {
  for (std::string& id : ids)
    if (id != "NULL" && id != "0" && !id.empty()) id = id[0] == '-' ? id.substr(1) : "-" + id;
  std::sort(ids.begin(), ids.end());
  return ids;
}
std::vector<std::string> Sorted(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

class ArchiveQueriesPg : public zovev_test::PgLibraryTest {
 protected:
  // Runs SQL on the client's connection (whose accesses the attribute order needs).
  zovev_test::TableTexts RunSql(const std::string& sql) {
    int16_t table = 0;
    zovev_test::TableTexts out;
    const NRVRC rc = CFVObject::ServerExecuteQuery("Test", sql.c_str(), &table, 10, 0, repository, nullptr, nullptr,
                                                   nullptr);
    EXPECT_TRUE(rc == 0 || rc == NRV_DBI_NO_ROWS) << sql << "\n" << Boxes();
    const auto rows = static_cast<RTM_HANDLE>(table);
    if (rows == 0) return out;
    out = zovev_test::ReadTable(rows);
    RtmDeleteTable(rows);
    return out;
  }
  // The stored text of the named query with its keywords answered.
  std::string Text(const std::string& name, uint32_t container, const std::string& classId) {
    const zovev_test::PgAnswer text = Query(own, "SELECT \"Text\" FROM \"nrv_Query\" WHERE \"Name\" = $1", {name});
    EXPECT_EQ(text.rows.size(), 1u) << name;
    if (text.rows.size() != 1) return "";
    std::string sql = text.At(0, 0);
    Replace(sql, "%Access_Id", "0");
    Replace(sql, "%Object_Id", std::to_string(container));
    Replace(sql, "%Repository_Class_Id", classId.empty() ? "0" : "nrv_class_id('" + classId + "')");
    EXPECT_EQ(sql.find('%'), std::string::npos) << name;
    return sql;
  }
  static void Replace(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  }
  // The snapshot of the full diagram, with its library and the snapshot library's id.
  void Freeze(const char* description = nullptr) {
    ASSERT_EQ(library->Open(0), 0) << Boxes();
    source = Allocate(kFullDiagram);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->Open(0), 0) << Boxes();
    snapshot = static_cast<uint32_t>(source->Snapshot("Frozen Full", description));
    ASSERT_NE(snapshot, 0u) << Boxes();
    home = static_cast<uint32_t>(std::stoul(
        One("SELECT \"Container_Id\" FROM \"nrv_Object\" WHERE \"Object_Id\" = $1", {std::to_string(snapshot)})));
    ASSERT_NE(home, kLibrary);
  }

  // Opens the snapshot library and then the snapshot as the client's archives.
  void OpenArchives() {
    CFVObject* made = nullptr;
    SNAPSHOT_INFO libraryInfo;
    ASSERT_EQ(repository->Allocate(home, repository, made, &libraryInfo), 0) << Boxes();
    archiveLibrary = dynamic_cast<CFVLibraryArchive*>(made);
    ASSERT_NE(archiveLibrary, nullptr);
    ASSERT_EQ(archiveLibrary->Open(0), 0) << Boxes();
    SNAPSHOT_INFO diagramInfo;
    made = nullptr;
    ASSERT_EQ(repository->Allocate(snapshot, archiveLibrary, made, &diagramInfo), 0) << Boxes();
    archive = dynamic_cast<CFVDiagramArchive*>(made);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(archive->Open(0), 0) << Boxes();
  }
  // The archives are closed and taken off their contexts before the library goes, the diagram's
  // first.
  void TearDown() override {
    for (CFVObject* object : {static_cast<CFVObject*>(archive), static_cast<CFVObject*>(archiveLibrary)}) {
      if (object == nullptr) continue;
      if (object->IsOpen()) object->Close(0);
      object->DropFromContextChain();
    }
    PgLibraryTest::TearDown();
  }
  // The domains of a container's walk.
  static std::vector<CFVDomain*> Domains(CFVObject* container) {
    std::vector<CFVDomain*> out;
    CFVIterator* walk = container->GetIterator(0);
    for (CFVObject* o = walk->GetFirst(CFVRepository::m_nDomainClass); o != nullptr; o = walk->GetNext())
      if (auto* domain = dynamic_cast<CFVDomain*>(o)) out.push_back(domain);
    delete walk;
    return out;
  }

  CFVDiagram* source = nullptr;
  uint32_t snapshot = 0, home = 0;
  CFVLibraryArchive* archiveLibrary = nullptr;
  CFVDiagramArchive* archive = nullptr;
};

TEST_F(ArchiveQueriesPg, EachDeltaArchiveQueryAnswersItsPlainFormsColumnsWithTheSourcesIdsNegated) {
  Freeze();
  if (HasFatalFailure()) return;
  enum Over { kDiagramOver, kLibraryOver };
  struct Pair {
    const char* archive;
    const char* plain;
    Over over;
    const char* classId;                 // for a member query
    bool ownIdFirst;                     // the first column names the row's object
    std::vector<std::string> references;  // columns naming other objects of the archive
  };
  const std::vector<Pair> pairs = {
      {"Entities", "Diagram Get Entities", kDiagramOver, "", true, {}},
      {"Text Blocks", "Diagram Get Text Blocks", kDiagramOver, "", true, {}},
      {"Dependency Relationships", "Diagram Get Dependency Relationships", kDiagramOver, "", true,
       {"Parent_Id", "Child_Id"}},
      {"Subtype Relationships", "Diagram Get Subtype Relationships", kDiagramOver, "", true,
       {"Parent_Id", "Child_Id", "Discriminator_Id"}},
      {"Domains", "Get Domains", kLibraryOver, "", true, {"Parent_Domain_Id"}},
      {"Domains", "Get Domains", kDiagramOver, "", true, {"Parent_Domain_Id"}},
      {"Physical Objects", "Get Physical Objects", kLibraryOver, "", true, {}},
      {"Attributes", "Diagram Get Attributes", kDiagramOver, "", true,
       {"Entity_Id", "Successor_Attribute_Id", "Relationship_Id", "Parent_Attribute_Id", "Base_Attribute_Id",
        "Domain_Id"}},
      {"Attribute Groups", "Diagram Get Attribute Groups", kDiagramOver, "", true, {"Attribute_Id"}},
      {"Tables", "Diagram Get Tables", kDiagramOver, "", true, {"Twin_Id"}},
      {"Synonyms", "Diagram Get Synonyms", kDiagramOver, "", true, {"Table_Id"}},
      {"Columns", "Diagram Get Columns", kDiagramOver, "", true, {"Twin_Id", "Table_Id", "Domain_Id"}},
      {"Indexes", "Diagram Get Indexes", kDiagramOver, "", true, {"Twin_Id", "Member_Id", "Column_Id"}},
      {"Subject Areas", "Diagram Get Subject Areas", kDiagramOver, "", true, {"Member_Id"}},
      {"Stored Displays", "Diagram Get Stored Displays", kDiagramOver, "", true, {"Subject_Area_Id"}},
      {"Member Text Properties", "Object Get Member Text Properties", kDiagramOver, "Entity", true, {}},
      {"Member Text Properties", "Object Get Member Text Properties", kLibraryOver, "Domain", true, {}},
      {"Object Physical Properties", "Object Get Physical Properties", kDiagramOver, "", false, {"Value_Object_Id"}},
      {"Member Physical Properties", "Object Get Member Physical Properties", kDiagramOver, "Table", true,
       {"Value_Object_Id"}},
      {"Member Physical Properties", "Object Get Member Physical Properties", kLibraryOver, "Domain", true,
       {"Value_Object_Id"}},
      {"Member Features", "Diagram Get Member Features", kDiagramOver, "Entity", true, {"Stored_Display_Id"}},
      {"Reports", "Diagram Get Reports", kDiagramOver, "", true, {}},
  };
  // The snapshot's ids and the sources they name.
  std::map<std::string, std::string> sourceOf;
  const zovev_test::PgAnswer copies =
      Query(own, "SELECT \"Object_Id\", \"Parent_Container_Occurrence\" FROM \"nrv_Object\" "
                 "WHERE \"Container_Id\" IN ($1, $2) AND \"Is_Snapshot\" = 1",
            {std::to_string(snapshot), std::to_string(home)});
  ASSERT_TRUE(copies.ok) << copies.message;
  for (const auto& row : copies.rows) sourceOf[row[0]] = row[1];
  // What the archive names an id of the snapshot by: its source's id negated; none stays none
  // (0 and NULL alike).
  auto archiveIds = [&](std::vector<std::string> ids) {
    for (std::string& id : ids) {
      if (id == "0") id = "NULL";
      const auto found = sourceOf.find(id);
      if (found != sourceOf.end()) id = "-" + found->second;
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  auto archiveId = [&](const std::string& id) { return archiveIds({id}).front(); };
  auto noneAlikeId = [](const std::string& id) { return id == "0" ? std::string("NULL") : id; };
  auto noneAlike = [](std::vector<std::string> ids) {
    for (std::string& id : ids)
      if (id == "0") id = "NULL";
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  size_t rows = 0;
  for (const Pair& pair : pairs) {
    const std::string archiveName = std::string("Delta-Archive Get ") + pair.archive;
    SCOPED_TRACE(archiveName + " over the " + (pair.over == kDiagramOver ? "diagram" : "library"));
    const uint32_t live = pair.over == kDiagramOver ? kFullDiagram : kLibrary;
    const uint32_t frozen = pair.over == kDiagramOver ? snapshot : home;
    const std::string plainSql = Text(pair.plain, live, pair.classId);
    const std::string archiveSql = Text(archiveName, frozen, pair.classId);
    // The columns, in order, even where no row comes back.
    const zovev_test::PgAnswer plainColumns = Query(own, plainSql + " LIMIT 0");
    const zovev_test::PgAnswer archiveColumns = Query(own, archiveSql + " LIMIT 0");
    ASSERT_TRUE(plainColumns.ok && archiveColumns.ok) << plainColumns.message << archiveColumns.message;
    EXPECT_EQ(archiveColumns.columns, plainColumns.columns);

    // The plain form turned to the snapshot's rows, which keep their own ids (the attribute
    // order of the plain form walks live rows only: the archive's client orders by successors).
    std::string onCopies = Text(pair.plain, frozen, pair.classId);
    Replace(onCopies, "\"Is_Snapshot\" = 0", "\"Is_Snapshot\" = 1");
    Replace(onCopies,
            "JOIN nrv_attribute_order(" + std::to_string(frozen) + ") w ON w.\"Attribute_Id\" = o.\"Object_Id\"", "");
    Replace(onCopies, " w.\"Walk\" NULLS LAST, w.\"Position\",", "");
    const zovev_test::TableTexts plain = RunSql(onCopies);
    const zovev_test::TableTexts archived = RunSql(archiveSql);
    ASSERT_EQ(archived.rows.size(), plain.rows.size());
    rows += plain.rows.size();
    if (plain.rows.empty()) continue;
    const std::string& first = plain.columns[0];
    if (pair.ownIdFirst)
      EXPECT_EQ(Sorted(Cells(archived, first)), archiveIds(Cells(plain, first))) << first;
    else
      EXPECT_EQ(Sorted(Cells(archived, first)), std::vector<std::string>(plain.rows.size(), std::to_string(frozen)));
    for (const std::string& column : pair.references)
      EXPECT_EQ(noneAlike(Cells(archived, column)), archiveIds(Cells(plain, column))) << column;
    // Row by row in the same order, each cell in its place: the loaders rely on the order (index
    // and group members, columns by table). Attributes and subject areas are ordered otherwise.
    if (std::string(pair.archive) != "Attributes" && std::string(pair.archive) != "Subject Areas") {
      std::vector<std::string> ids = pair.references;
      if (pair.ownIdFirst) ids.push_back(first);
      EXPECT_EQ(RowsMapped(archived, ids, noneAlikeId), RowsMapped(plain, ids, archiveId));
    }
    // Each object names its source and "Snapshot".
    if (std::find(plain.columns.begin(), plain.columns.end(), "Parent_Container_Occurrence") != plain.columns.end() &&
        pair.ownIdFirst) {
      EXPECT_EQ(Negated(Cells(archived, "Parent_Container_Occurrence")), Sorted(Cells(archived, first)));
      const std::string rel = std::to_string(repository->GetMacroRelationshipId("Snapshot"));
      for (const std::string& cell : Cells(archived, "Parent_Container_Relationship")) EXPECT_EQ(cell, rel);
    }
  }
  // The entities are the source's, named by its ids negated.
  EXPECT_EQ(Sorted(Cells(RunSql(Text("Delta-Archive Get Entities", snapshot, "")), "Entity_Id")),
            Negated(Cells(RunSql(Text("Diagram Get Entities", kFullDiagram, "")), "Entity_Id")));
  // The fixture holds something of nearly every kind.
  EXPECT_GT(rows, 50u);

  // The refresh form of the reports answers the same columns.
  const zovev_test::PgAnswer plainModified =
      Query(own, Text("Diagram Get Modified Reports", kFullDiagram, "") + " LIMIT 0");
  const zovev_test::PgAnswer archiveModified =
      Query(own, Text("Delta-Archive Get Modified Reports", snapshot, "") + " LIMIT 0");
  EXPECT_EQ(archiveModified.columns, plainModified.columns);
  // Nothing of the source is read: its own rows carry no snapshot mark.
  EXPECT_TRUE(RunSql(Text("Delta-Archive Get Entities", kFullDiagram, "")).rows.empty());
}

// The archive opened by the client, with its archive library, equals the source as it was and
// pairs with the live source by the source's ids, before and after a change of the source.
TEST_F(ArchiveQueriesPg, ArchiveOpensWithItsLibraryEqualToTheSourceAndPairsWithIt) {
  Freeze();
  if (HasFatalFailure()) return;
  const Objects before = Members(source);
  ASSERT_GT(before.size(), 20u);

  CFVObject* made = nullptr;
  SNAPSHOT_INFO libraryInfo;
  ASSERT_EQ(repository->Allocate(home, repository, made, &libraryInfo), 0) << Boxes();
  // Closed and taken off their contexts however the test ends, the archive first.
  struct Held {
    CFVObject* object = nullptr;
    ~Held() {
      if (object == nullptr) return;
      if (object->IsOpen()) object->Close(0);
      object->DropFromContextChain();
    }
  } heldLibrary{made}, heldArchive;
  auto* archiveLibrary = dynamic_cast<CFVLibraryArchive*>(made);
  ASSERT_NE(archiveLibrary, nullptr);
  ASSERT_EQ(archiveLibrary->Open(0), 0) << Boxes();
  SNAPSHOT_INFO diagramInfo;
  made = nullptr;
  ASSERT_EQ(repository->Allocate(snapshot, archiveLibrary, made, &diagramInfo), 0) << Boxes();
  heldArchive.object = made;
  auto* archive = dynamic_cast<CFVDiagramArchive*>(made);
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(archive->Open(0), 0) << Boxes();

  const Objects frozen = Members(archive);
  EXPECT_EQ(frozen.size(), before.size());
  size_t paired = 0;
  for (const auto& [id, object] : frozen) {
    SCOPED_TRACE(object->GetName() != nullptr ? object->GetName() : "");
    // Named by its source's id negated, with the source as its parent.
    EXPECT_EQ(static_cast<int32_t>(id), -static_cast<int32_t>(object->GetParentId()));
    const auto match = before.find(object->GetParentId());
    ASSERT_NE(match, before.end());
    EXPECT_EQ(object->CompareIdentity(match->second), 3);
    EXPECT_EQ(object->Compare(match->second, 1), 3);
    ++paired;
  }
  EXPECT_EQ(paired, before.size());

  // Another client renames an entity; the source opened again pairs with the archive still, the
  // renamed entity as modified and everything else as identical.
  Sql("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Patron' WHERE \"Object_Id\" = 9101");
  ASSERT_EQ(source->Close(0), 0) << Boxes();
  ASSERT_EQ(source->Open(0), 0) << Boxes();
  const Objects after = Members(source);
  std::vector<std::string> modified;
  for (const auto& [id, object] : frozen) {
    const auto match = after.find(object->GetParentId());
    ASSERT_NE(match, after.end());
    EXPECT_EQ(object->CompareIdentity(match->second), 3);
    if (object->Compare(match->second, 1) != 3) modified.push_back(object->GetName());
  }
  EXPECT_EQ(modified, std::vector<std::string>{"Customer"});
}

// The snapshot's copies of the domains hold the cells of their sources, NULL where the source
// has NULL (the fixture's domain N is NULL throughout), and the archived domains compare
// identical to the live ones.
TEST_F(ArchiveQueriesPg, SnapshotDomainsKeepTheSourcesCellsAndCompareIdenticalToThem) {
  Freeze();
  if (HasFatalFailure()) return;
  // The cells of a domain row; a parent by the source's id, none being NULL (a stored 0 too).
  auto cells = [](const std::string& d, const std::string& parent) {
    std::string out = "concat_ws('|'";
    for (const char* column :
         {"DataType_Id", "Maximum_Length", "Data_Precision", "Nulls_Allowed", "Field_Name", "DataType_Override"})
      out += ", COALESCE(" + d + ".\"" + column + "\"::text, 'NULL')";
    return out + ", COALESCE(" + parent + "::text, 'NULL'))";
  };
  const zovev_test::PgAnswer rows = Query(
      own, "SELECT s.\"Domain_Id\", " + cells("s", "NULLIF(s.\"Parent_Domain_Id\", 0)") + ", " +
               cells("d", "p.\"Parent_Container_Occurrence\"") +
               " FROM \"nrv_Object\" c JOIN \"nrv_Domain\" d ON d.\"Domain_Id\" = c.\"Object_Id\""
               " JOIN \"nrv_Domain\" s ON s.\"Domain_Id\" = c.\"Parent_Container_Occurrence\""
               " LEFT JOIN \"nrv_Object\" p ON p.\"Object_Id\" = d.\"Parent_Domain_Id\""
               " WHERE c.\"Container_Id\" IN ($1, $2) AND c.\"Is_Snapshot\" = 1 ORDER BY 1",
      {std::to_string(snapshot), std::to_string(home)});
  ASSERT_TRUE(rows.ok) << rows.message;
  std::vector<std::string> sources;
  for (const auto& row : rows.rows) {
    sources.push_back(row[0]);
    EXPECT_EQ(row[2], row[1]) << "the copy of domain " << row[0];
  }
  EXPECT_THAT(sources, ::testing::IsSupersetOf({std::to_string(kDomainA), std::to_string(kDomainB),
                                                std::to_string(kDomainC), std::to_string(kDomainNulls)}));
  EXPECT_EQ(One("SELECT " + cells("d", "d.\"Parent_Domain_Id\"") +
                " FROM \"nrv_Object\" c JOIN \"nrv_Domain\" d ON d.\"Domain_Id\" = c.\"Object_Id\""
                " WHERE c.\"Container_Id\" = $1 AND c.\"Parent_Container_Occurrence\" = $2",
                {std::to_string(home), std::to_string(kDomainNulls)}),
            "NULL|NULL|NULL|NULL|NULL|NULL|NULL");

  OpenArchives();
  if (HasFatalFailure()) return;
  std::map<uint32_t, CFVDomain*> live;
  for (CFVDomain* domain : Domains(library)) live[domain->GetId()] = domain;
  size_t compared = 0;
  for (CFVDomain* frozen : Domains(archiveLibrary)) {
    SCOPED_TRACE(frozen->GetName());
    const auto match = live.find(frozen->GetParentId());
    ASSERT_NE(match, live.end());
    EXPECT_EQ(frozen->CompareIdentity(match->second), 3);
    EXPECT_EQ(frozen->Compare(match->second, 1), 3);
    ++compared;
  }
  EXPECT_EQ(compared, live.size());
}

// A snapshot's own description is read when it opens as an archive.
TEST_F(ArchiveQueriesPg, ArchiveReadsItsOwnDescription) {
  Freeze("Frozen before the audit");
  if (HasFatalFailure()) return;
  OpenArchives();
  if (HasFatalFailure()) return;
  const char* text = nullptr;
  ASSERT_EQ(archive->GetTextProp(archive->GetPropertyId("Description"), NRV_DT_TEXTPTR, sizeof text, &text), 1);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Frozen before the audit");
}

// `norva snapshot`, a change saved into the source, then `norva show --archive`, as a host does.
class ArchiveShowPg : public zovev_test::PgLibraryTest {
 protected:
  void SetUp() override {
    // The repository and its rows only: the host's commands connect on their own.
    InstallRepository();
    if (IsSkipped() || HasFatalFailure()) return;
    password = std::make_unique<zovev_test::ScopedEnv>("ZOVEV_ARCHIVE_TEST_PASSWORD", owner.password);
    CFVObject::m_pClassFactory = nullptr;
    host::RegisterHostStrings();
  }
  void TearDown() override {
    platform::SetHostStringTable({});
    PgLibraryTest::TearDown();
  }
  host::RepositoryOptions Repository() const {
    host::RepositoryOptions options;
    options.repository = RepositoryName();
    options.connect.user = owner.name;
    options.connect.master = kMaster;
    options.connect.passwordEnv = "ZOVEV_ARCHIVE_TEST_PASSWORD";
    return options;
  }
  // What `norva show` printed, or "" after a failure.
  std::string Show(std::optional<uint32_t> archive, const char* diagram = "Full Diagram") {
    host::ShowOptions show{.repository = Repository(), .library = archive ? "" : "Fixture Library"};
    if (!archive && diagram != nullptr) show.diagram = diagram;
    show.archive = archive;
    std::ostringstream out, err;
    EXPECT_EQ(host::RunShow(show, out, err, false), 0) << err.str();
    return out.str();
  }
  // The lines of what was printed for the containers' members, each with its numbers (ids,
  // versions) blanked, in sorted order: an archive names its objects by other ids than its
  // source, and lists them in another order. Left out: the connection line, the messages of
  // the open, and the containers' own lines with their properties and features (a snapshot
  // library takes none of its library's; the archive's own are read by the plain object
  // queries, which pass snapshot rows by).
  static std::vector<std::string> Shape(const std::string& printed) {
    std::vector<std::string> lines;
    std::stringstream in(printed);
    bool ofContainer = false;
    for (std::string line; std::getline(in, line);) {
      const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
      if (line.rfind("Connecting to server", 0) == 0 || line.rfind("Bad ", 0) == 0 ||
          line.rfind("Error ", 0) == 0)
        continue;
      const bool property = text.rfind("physical ", 0) == 0 || text.rfind("text ", 0) == 0 ||
                            text.rfind("feature ", 0) == 0;
      if (!property) ofContainer = text.rfind("Library ", 0) == 0 || text.rfind("Diagram ", 0) == 0;
      if (ofContainer) continue;
      std::string shape;
      for (size_t i = 0; i < line.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(line[i]))) {
          if (shape.empty() || shape.back() != '#') shape += '#';
        } else {
          shape += line[i];
        }
      }
      lines.push_back(shape);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  // The lines one shape has and the other lacks, each marked with the side holding it.
  static std::vector<std::string> Differences(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> onlyA, onlyB, out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
    for (const std::string& line : onlyA) out.push_back("< " + line);
    for (const std::string& line : onlyB) out.push_back("> " + line);
    return out;
  }

  std::unique_ptr<zovev_test::ScopedEnv> password;
};

TEST_F(ArchiveShowPg, SnapshotShowsWhatItFrozeAfterItsSourceWasChangedAndSaved) {
  const std::string before = Show(std::nullopt);
  ASSERT_THAT(before, HasSubstr("Customer"));

  host::SnapshotOptions take{.repository = Repository(), .library = "Fixture Library", .diagram = "Full Diagram",
                             .name = "Full Diagram"};
  std::ostringstream out, err;
  ASSERT_EQ(host::RunSnapshot(take, out, err, false), 0) << err.str();
  ASSERT_NE(out.str().rfind("\nsnapshot "), std::string::npos) << out.str();
  const auto id = static_cast<uint32_t>(std::stoul(out.str().substr(out.str().rfind("\nsnapshot ") + 10)));

  // Another client's change written straight to the rows: an entity renamed, the entity's and
  // the diagram's versions moved on.
  Sql("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Patron', \"Version\" = \"Version\" + 1 WHERE \"Object_Id\" = 9101");
  Sql("UPDATE \"nrv_Object\" SET \"Version\" = \"Version\" + 1 WHERE \"Object_Id\" = " + std::to_string(kFullDiagram));
  const std::string changed = Show(std::nullopt);
  ASSERT_THAT(changed, HasSubstr("Patron"));

  const std::string archived = Show(id);
  EXPECT_THAT(archived, Not(HasSubstr("Patron")));
  EXPECT_THAT(archived, HasSubstr("Entity Customer "));
  // Everything it froze, and only that: the source's print as it was.
  EXPECT_EQ(Differences(Shape(archived), Shape(before)), std::vector<std::string>{});
  // The source itself now differs just where the entity was renamed.
  const std::vector<std::string> moved = Differences(Shape(changed), Shape(before));
  EXPECT_FALSE(moved.empty());
  for (const std::string& line : moved) EXPECT_THAT(line, HasSubstr(line[0] == '<' ? "Patron" : "Customer"));

  // The snapshot library alone: the library's domains and physical objects as they were.
  const std::string home =
      One("SELECT \"Container_Id\" FROM \"nrv_Object\" WHERE \"Object_Id\" = $1", {std::to_string(id)});
  const std::string library = Show(static_cast<uint32_t>(std::stoul(home)));
  const std::string plainLibrary = [&] {
    host::ShowOptions show{.repository = Repository(), .library = "Fixture Library"};
    std::ostringstream o, e;
    EXPECT_EQ(host::RunShow(show, o, e, false), 0) << e.str();
    return o.str();
  }();
  EXPECT_THAT(library, HasSubstr("Domain "));
  EXPECT_EQ(Differences(Shape(library), Shape(plainLibrary)), std::vector<std::string>{});
}

TEST_F(ArchiveShowPg, AnIdThatNamesNoArchiveIsAnError) {
  // The source diagram itself, the live library and an id nothing has.
  for (uint32_t id : {kFullDiagram, kLibrary, 987654u}) {
    SCOPED_TRACE(id);
    host::ShowOptions show{.repository = Repository(), .archive = id};
    std::ostringstream out, err;
    EXPECT_EQ(host::RunShow(show, out, err, false), 1);
    EXPECT_THAT(err.str(), HasSubstr("norva show: the repository has no archive " + std::to_string(id)));
  }
}

}  // namespace
