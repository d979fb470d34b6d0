// The system-table cache file: its name, a round trip, and the files that must never load
// (another stamp, no stamp, another repository, a damaged file).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui.h"
#include "system_tables_fixture.h"
#include "test_env.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace {

// Opens the cache-file operations to the test.
class CacheRepository : public CFVRepository {
 public:
  using CFVRepository::CFVRepository;
  using CFVRepository::GetSystemTableFileName;
  using CFVRepository::LoadSystemTablesFromFile;
  using CFVRepository::SaveSystemTablesToFile;
};
struct Dropper {
  void operator()(CFVObject* object) const { object->Drop(); }
};
using CachePtr = std::unique_ptr<CacheRepository, Dropper>;
CachePtr Make(const char* name) { return CachePtr(new CacheRepository(name)); }

NRV_TM Stamp(int day) {
  NRV_TM t;
  t.tm_year = 124;
  t.tm_mon = 1;
  t.tm_mday = day;
  t.tm_hour = 10;
  t.tm_isdst = -1;
  return t;
}

// The 21 lists that the file serves, by name.
const char* const kServed[] = {
    "Class List", "Permission Type List", "Property List", "Physical Property List",
    "Feature List", "Property Feature List", "Datatype List", "Physical Datatype List",
    "Physical Object Type List", "Macro Relationship List", "Trace Event List", "DBMS List",
    "Client List", "Lock Type List", "Relationship Type List", "Attribute Group Type List",
    "Index Type List", "RI Rule List", "Action List", "Action Grouping", "Merge Option List"};

class CacheFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writer = Make("REPO");
    zovev_test::LoadSeededSystemTables(*writer);
  }
  void TearDown() override {
    writer.reset();
    CFVObject::m_pCurrentRepository = nullptr;
    CMessage::ClearEventLog();
  }
  std::string FileOf(const char* name) {
    auto r = Make(name);
    std::string file;
    r->GetSystemTableFileName(file);
    return file;
  }
  static bool NoListLoaded(CFVRepository& r) {
    for (const char* name : kServed)
      if (r.GetSystemTable(name) != 0) return false;
    return true;
  }

  zovev_test::ScopedNorvaDir dir;
  platform::RecordingUi ui;
  CachePtr writer;
};

TEST_F(CacheFileTest, FileNames) {
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"REPO", "REPO.fst"},
      {"EIGHTCHR", "EIGHTCHR.fst"},
      {"REPOSITORY", "REPOSIT~.fst"},
      {"../../etc/x", "______e~.fst"},  // nothing leaves the configuration directory
      {"a/b", "a_b.fst"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileOf(c.name), dir.Path() + "/" + c.file) << c.name;
  EXPECT_EQ(FileOf("REPOSITORY_A"), FileOf("REPOSITORY_B")) << "long names share a file name";
}

TEST_F(CacheFileTest, RoundTripKeepsTheListsButNotFontsAndColours) {
  NRV_TM stamp = Stamp(3);
  ASSERT_EQ(writer->SaveSystemTablesToFile(stamp), 0);
  auto reader = Make("REPO");
  ASSERT_EQ(reader->LoadSystemTablesFromFile(stamp), 0);
  for (const char* name : kServed) {
    ASSERT_NE(reader->GetSystemTable(name), 0) << name;
    EXPECT_EQ(RtmGetRowCount(reader->GetSystemTable(name)), RtmGetRowCount(writer->GetSystemTable(name)))
        << name;
  }
  EXPECT_EQ(reader->GetFontTable(), 0);
  EXPECT_EQ(reader->GetColorTable(), 0);
  EXPECT_EQ(reader->GetQueryList(), 0);
}

TEST_F(CacheFileTest, AMissingOptionalListStaysMissing) {
  writer->AdoptSystemTable("DBMS List", 0);
  NRV_TM stamp = Stamp(3);
  ASSERT_EQ(writer->SaveSystemTablesToFile(stamp), 0);
  auto reader = Make("REPO");
  ASSERT_EQ(reader->LoadSystemTablesFromFile(stamp), 0);
  EXPECT_EQ(reader->GetSystemTable("DBMS List"), 0);
  EXPECT_NE(reader->GetSystemTable("Client List"), 0);
}

TEST_F(CacheFileTest, FilesThatMustNotLoad) {
  NRV_TM stamp = Stamp(3);
  ASSERT_EQ(writer->SaveSystemTablesToFile(stamp), 0);

  // Another stamp.
  NRV_TM later = Stamp(4);
  auto reader = Make("REPO");
  EXPECT_EQ(reader->LoadSystemTablesFromFile(later), 64);
  // No stamp from the server: an all-zero date never matches, and no file is written with it.
  NRV_TM none{};
  EXPECT_EQ(reader->LoadSystemTablesFromFile(none), 64);
  EXPECT_EQ(writer->SaveSystemTablesToFile(none), 64);
  EXPECT_EQ(reader->LoadSystemTablesFromFile(stamp), 0) << "the file was left as it was";
  EXPECT_TRUE(NoListLoaded(*Make("REPO")));

  // Another repository whose name gives the same file name.
  auto a = Make("REPOSITORY_A");
  zovev_test::LoadSeededSystemTables(*a);
  ASSERT_EQ(a->SaveSystemTablesToFile(stamp), 0);
  auto b = Make("REPOSITORY_B");
  EXPECT_EQ(b->LoadSystemTablesFromFile(stamp), 64);
  EXPECT_TRUE(NoListLoaded(*b));
  auto a2 = Make("REPOSITORY_A");
  EXPECT_EQ(a2->LoadSystemTablesFromFile(stamp), 0);
}

TEST_F(CacheFileTest, DamagedFilesAreNotUsedAndLeaveNothingBehind) {
  NRV_TM stamp = Stamp(3);
  ASSERT_EQ(writer->SaveSystemTablesToFile(stamp), 0);
  std::string file;
  writer->GetSystemTableFileName(file);
  const std::string good = zovev_test::ReadFile(file);
  ASSERT_GT(good.size(), 100u);

  struct Case {
    const char* what;
    std::string content;
    NRVRC code;
  } cases[] = {
      {"empty", "", 64},
      {"short head", good.substr(0, 6), 64},
      {"other magic", "XXXX" + good.substr(4), 64},
      {"cut after the head", good.substr(0, 14), 67},
      {"cut in a row set", good.substr(0, good.size() / 2), 67},
      {"last byte missing", good.substr(0, good.size() - 1), 67},
      {"trailing bytes", good + "junk", 67},
      {"bytes changed in a row set", good.substr(0, 40) + std::string(16, '\xff') + good.substr(56), 67},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(zovev_test::WriteFile(file, c.content));
    auto reader = Make("REPO");
    EXPECT_EQ(reader->LoadSystemTablesFromFile(stamp), c.code) << c.what;
    EXPECT_TRUE(NoListLoaded(*reader)) << c.what;
  }
}

// Files whose checksums are all sound but whose lists are not the server's: a column of another
// type, a column the server's list lacks, a key column missing. Each is ignored as a damaged
// file is; a list that only lacks columns the lookups do not need still loads.
TEST_F(CacheFileTest, ListsOfAnotherShapeAreNotUsed) {
  using zovev_test::SeededList;
  using dbi::ColumnKind;
  // The seeded list of that name with one column changed (kind), added (new name) or dropped.
  auto changed = [](const char* list, const char* column, std::optional<ColumnKind> kind,
                    const char* renamed = nullptr) {
    SeededList out = *zovev_test::FindSeededList(list);
    for (size_t i = 0; i < out.columns.size(); ++i) {
      if (out.columns[i].name != column) continue;
      if (renamed != nullptr) out.columns[i].name = renamed;
      if (kind) {
        out.columns[i].kind = *kind;
      } else {
        out.columns.erase(out.columns.begin() + static_cast<std::ptrdiff_t>(i));
        for (auto& row : out.rows) row.erase(row.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    return out;
  };
  const struct {
    const char* what;
    SeededList list;
    bool loads;
  } cases[] = {
      {"a name column typed as a date", changed("Class List", "Class_Name", ColumnKind::Date), false},
      {"an id column typed as a text", changed("Class List", "Class_Id", ColumnKind::Text), false},
      {"an id typed as a long", changed("Action List", "Action_Id", ColumnKind::Integer), false},
      {"a number typed as a text", changed("Property Feature List", "Int_Value", ColumnKind::Text), false},
      {"a column the server's list lacks", changed("DBMS List", "DBMS_Name", ColumnKind::Text, "DBMS_Note"), false},
      {"a key column missing", changed("Lock Type List", "Lock_Type_Name", std::nullopt), false},
      {"an optional column missing", changed("Property List", "Is_Text", std::nullopt), true},
  };
  NRV_TM stamp = Stamp(3);
  for (const auto& c : cases) {
    auto bad = Make("REPO");
    zovev_test::LoadSeededSystemTables(*bad);
    ASSERT_EQ(bad->AdoptSystemTable(c.list.name.c_str(), zovev_test::MakeTable(c.list)), 0);
    ASSERT_EQ(bad->SaveSystemTablesToFile(stamp), 0) << c.what;
    auto reader = Make("REPO");
    EXPECT_EQ(reader->LoadSystemTablesFromFile(stamp), c.loads ? 0 : 67) << c.what;
    EXPECT_EQ(NoListLoaded(*reader), !c.loads) << c.what;
  }
  // The writer's own lists load again once written.
  ASSERT_EQ(writer->SaveSystemTablesToFile(stamp), 0);
  EXPECT_EQ(Make("REPO")->LoadSystemTablesFromFile(stamp), 0);
}

// A file its owner made read-only is not replaced and the write answers no; a replaced file
// keeps the mode it had.
TEST_F(CacheFileTest, TheFileKeepsItsOwnersMode) {
  NRV_TM stamp = Stamp(3), later = Stamp(4), latest = Stamp(5);
  std::string file;
  writer->GetSystemTableFileName(file);
  ASSERT_EQ(writer->SaveSystemTablesToFile(stamp), 0);
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  ASSERT_EQ(writer->SaveSystemTablesToFile(later), 0);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  const std::string before = zovev_test::ReadFile(file);
  EXPECT_EQ(writer->SaveSystemTablesToFile(latest), 64);
  EXPECT_EQ(zovev_test::ReadFile(file), before);
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  // The stale file is not used either, and nothing is left beside it.
  EXPECT_EQ(Make("REPO")->LoadSystemTablesFromFile(latest), 64);
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 1u);
}

}  // namespace
