// The system-table cache file: its name, a round trip, and the files that must never load
// (another stamp, no stamp, another repository, a damaged file).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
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

}  // namespace
