// Named queries against a real repository: a query file loaded into "nrv_Query", then run by
// name with keywords, a host keyword answer and a column alias.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "pg_connection.h"
#include "pg_env.h"
#include "platform/ui.h"
#include "rowset/rtm.h"
#include "test_env.h"
#include "values.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/query_file.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;

namespace {

// Integration tests that load query files into a scratch PostgreSQL repository and check what is
// stored and what comes back when a query is run by name. The fixture connects, installs the
// repository through the server batch files and points CQueryFile at a temporary folder. Each test
// then writes .pgs files there and loads them with ServerLoadQueries. Results are checked through
// SQL counts, digests or rowset columns. The library works on static server pointers, so the
// fixture sets them before installing and clears them afterwards.
constexpr const char* kMaster = "nrv_master";
constexpr const char* kRepository = "qrepo";

// A repository whose query list is read straight from its query table.
class QueryRepository : public CFVRepository {
 public:
  explicit QueryRepository(const char* name) : CFVRepository(name) {}
  // Running a query by name needs this list, so call it after loading a file. The new handle
  // replaces m_hQueryList whatever the return code is, and the table held before is deleted first
  // so that repeated calls do not leak rowsets.
  NRVRC ReadQueryList() {
    int16_t table = 0;
    NRVRC rc = ServerExecuteQueryText(
        ExtGetAppServerCommand(m_CurrentServer->GetDbmsSql(), 10), "Query List", &table, 200,
        nullptr, nullptr, nullptr);
    if (m_hQueryList != 0) RtmDeleteTable(m_hQueryList);
    m_hQueryList = static_cast<RTM_HANDLE>(table);
    return rc;
  }
};

std::vector<std::string> Texts(RTM_HANDLE table, const char* column) {
  return zovev_test::ColumnTexts(table, column);
}

// The host's answer for %Label: a text with quotes that must not change the statement.
const char* g_label = "";
// A plain function cannot capture the test's label, so the text arrives through g_label. Every
// keyword gets the return value 1, but only %Label has its buffer written; snprintf cuts the text
// to the given size.
int LabelCallback(uint32_t, const char* keyword, char* buffer, int size) {
  if (std::string(keyword) == "%Label") std::snprintf(buffer, static_cast<size_t>(size), "%s", g_label);
  return 1;
}

class NamedQueryPg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zovev_test::ClusterAvailable()) GTEST_SKIP() << "no test cluster";
    db = std::make_unique<zovev_test::ScratchDatabase>();
    CMessage::ClearEventLog();
    ASSERT_EQ(zovev_test::ConnectToScratch(main, *db), 0);
    // Must come before Install(): the batch file calls are static and name no server, so they rely
    // on this pointer.
    CFVObject::m_CurrentServer = &main;
    Install();
    folder = norvaDir.Path() + "/queries";
    std::filesystem::create_directories(folder);
    CQueryFile::SetAppInstance(folder.c_str());
  }
  // GoogleTest also runs this after a skipped SetUp. The static pointers outlive the fixture, so
  // they must not keep the address of its member main.
  void TearDown() override {
    CQueryFile::SetAppInstance(nullptr);
    CFVObject::m_CurrentServer = nullptr;
    CFVObject::m_QueryServer = nullptr;
    CMessage::ClearEventLog();
  }

  // The repository's schema, tables and procedures from the server folder.
  void Install() {
    ASSERT_EQ(CFVObject::ServerExecuteBatchFile("norvains", kMaster, "210"), 0);
    ASSERT_EQ(CFVObject::ServerExecuteBatchFile("norvarp", kRepository, kMaster, "210", "PUBLIC"), 0);
    ASSERT_EQ(CFVObject::ServerExecuteBatchFile("norvadb", kRepository, "", "PUBLIC"), 0);
    ASSERT_EQ(main.ExecuteCommand(12, kRepository, kMaster), 0);
    // Reads the command's results to the end before the same connection is used for the next batch
    // file.
    while (main.GetResults() != NRV_DBI_END) {
    }
    ASSERT_EQ(CFVObject::ServerExecuteBatchFile("norvatbl"), 0);
    ASSERT_EQ(CFVObject::ServerExecuteBatchFile("norvasp1", "PUBLIC"), 0);
    ASSERT_EQ(CFVObject::ServerExecuteBatchFile("norvasp", "PUBLIC"), 0);
  }
  // Every stored query, by name, with a digest of its text and author.
  std::string Snapshot() {
    // Sorting by name makes two snapshots comparable as plain strings, and coalesce turns the NULL
    // that string_agg gives for an empty table into an empty string.
    std::string all;
    EXPECT_EQ(CFVObject::ServerExecuteStringQuery(
                  "Snapshot",
                  "SELECT coalesce(string_agg(\"Name\" || ':' || md5(\"Text\" || \"Author\"), ',' ORDER BY \"Name\"), '') "
                  "FROM \"nrv_Query\"",
                  &all, 0, &repository, nullptr),
              0);
    return all;
  }
  long Count(const std::string& where) {
    // Starts at -1 so that a query that fails without setting it cannot pass for a count of zero.
    long n = -1;
    const std::string sql = "SELECT count(*)::integer FROM \"nrv_Query\" WHERE " + where;
    EXPECT_EQ(CFVObject::ServerExecuteIntegerQuery("Count", sql.c_str(), &n, 0, &repository, nullptr), 0);
    return n;
  }

  platform::RecordingUi ui;
  zovev_test::ScopedNorvaDir norvaDir;
  // Members are destroyed in reverse order, so main, the connection, goes before the database it
  // is connected to.
  std::unique_ptr<zovev_test::ScratchDatabase> db;
  CFVServerProc main;
  std::string folder;
  QueryRepository repository{kRepository};
};

TEST_F(NamedQueryPg, QueryFileLoadedThenRunByNameWithKeywordsAndAlias) {
  // A section header has five fields parted by four bars. The first section leaves its two class
  // fields empty and mixes \r\n with \n line ends; the second names both classes. The checks below
  // show how each of these is stored.
  ASSERT_TRUE(zovev_test::WriteFile(
      folder + "/qtest.pgs",
      "Test queries\n"
      "[||Query Test Objects|Queries of this test|Tester]\n"
      "SELECT \"Name\" AS %$0Query_Name$, \"Class_Id\", %Repository_Object_Id AS \"Arg\",\r\n"
      "       %Label AS \"Label\"\n"
      "  FROM \"nrv_Query\" WHERE \"Name\" LIKE 'Query Test%' ORDER BY \"Name\"\n"
      "[Entity|Attribute|Query Test Entity|An entity query|System Queries]\n"
      "SELECT 1\n"));
  ASSERT_EQ(repository.ServerLoadQueries("qtest"), 0);
  // Loading again replaces the queries of the same names.
  ASSERT_EQ(repository.ServerLoadQueries("qtest"), 0);
  EXPECT_EQ(Count("\"Name\" LIKE 'Query Test%'"), 2);
  // The header's Entity and Attribute are stored as class ids 4 and 5.
  EXPECT_EQ(Count("\"Name\" = 'Query Test Entity' AND \"Is_System\" = 1 AND \"Class_Id\" = 4 AND "
                  "\"Output_Class_Id\" = 5 AND \"Author\" = 'System Queries'"),
            1);
  EXPECT_EQ(Count("\"Name\" = 'Query Test Objects' AND \"Text\" LIKE '%\r%'"), 0);

  ASSERT_EQ(repository.ReadQueryList(), 0);
  // Pasted in unquoted, the first label would end the literal early and the second would drop the
  // table. Both must come back unchanged in each row.
  for (const char* label : {"it's", "x'); DROP TABLE \"nrv_Query\"; --"}) {
    g_label = label;
    int16_t table = 0;
    // The 4242 passed here is what %Repository_Object_Id yields in the Arg column, while %Label is
    // answered by the callback.
    ASSERT_EQ(CFVObject::ServerExecuteQuery("Query Test Objects", nullptr, &table, 10, 4242,
                                            &repository, LabelCallback, nullptr, nullptr),
              0)
        << label;
    ASSERT_NE(table, 0);
    EXPECT_THAT(Texts(table, "Query_Name"), ElementsAre("Query Test Entity", "Query Test Objects"));
    // Rows are sorted by name, so the entity query with class 4 comes first; the section with
    // empty class fields is stored as 0.
    EXPECT_THAT(Texts(table, "Class_Id"), ElementsAre("4", "0"));
    EXPECT_THAT(Texts(table, "Arg"), ElementsAre("4242", "4242"));
    EXPECT_THAT(Texts(table, "Label"), ElementsAre(label, label));
    RtmDeleteTable(table);
  }
  EXPECT_GT(Count("TRUE"), 0);  // the table is still there

  // Starts nonzero so that the check below proves the failing call resets the handle to 0.
  int16_t table = 3;
  EXPECT_EQ(CFVObject::ServerExecuteQuery("Query Test Missing", nullptr, &table, 1, 0, &repository,
                                          nullptr, nullptr, nullptr),
            20);
  EXPECT_EQ(table, 0);
  EXPECT_STREQ(CMessage::LastEvent()->GetMessageText(), "Query 'Query Test Missing' unknown");
}

TEST_F(NamedQueryPg, SyntaxErrorKeepsEarlierQueries) {
  ASSERT_TRUE(zovev_test::WriteFile(folder + "/qbad.pgs",
                                    "[||Query Good|d|a]SELECT 1\n[||Query Bad|three bars]\nSELECT 2\n"));
  // The second header has only three bars. The load reports 43, yet the query parsed before it
  // stays stored, unlike the refused copy in AFailedLoadLeavesTheQueriesAsTheyWere, which changes
  // nothing.
  EXPECT_EQ(repository.ServerLoadQueries("qbad"), 43);
  EXPECT_EQ(Count("\"Name\" = 'Query Good'"), 1);
  EXPECT_EQ(Count("\"Name\" = 'Query Bad'"), 0);
  EXPECT_EQ(repository.ServerLoadQueries("qmissing"), 75);
}

TEST_F(NamedQueryPg, AFileReplacesTheQueriesItNamesAndKeepsTheOthers) {
  ASSERT_TRUE(zovev_test::WriteFile(folder + "/qa.pgs", "[||QL Kept|d|a]SELECT 'kept'\n[||QL Replaced|d|a]SELECT 'old'\n"));
  std::string later = "[||QL Replaced|d|b]SELECT 'new'\n[||QL Added|d|b]SELECT 'first'\n";
  for (int i = 0; i < 400; ++i)
    later += "[||QL Generated " + std::to_string(i) + "|generated|b]SELECT " + std::to_string(i) + " AS \"N\"\n";
  later += "[||QL Added|d|b]SELECT 'second'\n";
  ASSERT_TRUE(zovev_test::WriteFile(folder + "/qb.pgs", later));
  const long before = Count("TRUE");
  ASSERT_EQ(repository.ServerLoadQueries("qa"), 0);
  ASSERT_EQ(repository.ServerLoadQueries("qb"), 0);
  // File qa adds Kept and Replaced, qb adds Added and 400 generated queries: 2 + 1 + 400 = 403.
  // The second Replaced and the second Added overwrite rows and add none.
  EXPECT_EQ(Count("TRUE"), before + 403);
  EXPECT_EQ(Count("\"Name\" LIKE 'QL Generated %' AND \"Description\" = 'generated'"), 400);
  // The stored text runs from the closing bracket up to the next header, so it keeps its final
  // newline.
  EXPECT_EQ(Count("\"Name\" = 'QL Kept' AND \"Text\" = 'SELECT ''kept''\n' AND \"Author\" = 'a'"), 1);
  EXPECT_EQ(Count("\"Name\" = 'QL Replaced' AND \"Text\" = 'SELECT ''new''\n' AND \"Author\" = 'b'"), 1);
  // Of two sections of one name the later is stored.
  EXPECT_EQ(Count("\"Name\" = 'QL Added' AND \"Text\" = 'SELECT ''second''\n'"), 1);
  EXPECT_FALSE(main.isTransaction());
}

TEST_F(NamedQueryPg, AFailedLoadLeavesTheQueriesAsTheyWere) {
  ASSERT_TRUE(zovev_test::WriteFile(folder + "/qa.pgs", "[||QL Kept|d|a]SELECT 'kept'\n[||QL Replaced|d|a]SELECT 'old'\n"));
  ASSERT_TRUE(zovev_test::WriteFile(folder + "/qb.pgs", "[||QL Replaced|d|b]SELECT 'new'\n[||QL Added|d|b]SELECT 1\n"));
  // The second query's name is longer than the table takes: the server refuses the copy.
  ASSERT_TRUE(zovev_test::WriteFile(folder + "/qc.pgs", "[||QL Replaced|d|c]SELECT 'lost'\n[||" + std::string(129, 'n') +
                                                            "|d|c]SELECT 1\n"));
  ASSERT_EQ(repository.ServerLoadQueries("qa"), 0);
  const std::string stored = Snapshot();
  ASSERT_NE(stored, "");
  // The first section of qc is valid and would replace QL Replaced. The equal snapshot below shows
  // that it is not kept when a later row is refused.
  EXPECT_EQ(repository.ServerLoadQueries("qc"), 43);
  EXPECT_STREQ(CMessage::LastEvent()->GetMessageText(),
               "Error sending row during bulk-load of queries in repository qrepo");
  EXPECT_EQ(Snapshot(), stored);
  EXPECT_FALSE(main.isTransaction());

  // In a caller's transaction the load stays the caller's to roll back or commit.
  ASSERT_EQ(main.StartTransaction(), 0);
  ASSERT_EQ(repository.ServerLoadQueries("qb"), 0);
  EXPECT_TRUE(main.isTransaction());
  ASSERT_EQ(main.Rollback(), 0);
  // Only the caller's rollback undoes this load, which had itself succeeded.
  EXPECT_EQ(Snapshot(), stored);
  ASSERT_EQ(main.StartTransaction(), 0);
  ASSERT_EQ(repository.ServerLoadQueries("qb"), 0);
  ASSERT_EQ(main.Commit(), 0);
  EXPECT_EQ(Count("\"Name\" = 'QL Replaced' AND \"Author\" = 'b'"), 1);
  EXPECT_EQ(Count("\"Name\" IN ('QL Kept', 'QL Added')"), 2);
}

TEST_F(NamedQueryPg, TheStagingTableDoesNotGrowFromLoadToLoad) {
  // About 150 kB of rows that do not compress a load.
  std::string file;
  // A fixed seed gives the same text on every run. The unsigned arithmetic wraps by definition,
  // and the letters a to z contain no quote that could end the SQL literal around them.
  uint32_t seed = 12345;
  for (int i = 0; i < 100; ++i) {
    std::string text(1500, ' ');
    for (char& c : text) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<char>('a' + (seed >> 16) % 26);
    }
    file += "[||QL Big " + std::to_string(i) + "|d|a]SELECT '" + text + "'\n";
  }
  ASSERT_TRUE(zovev_test::WriteFile(folder + "/qbig.pgs", file));
  std::vector<long> sizes;
  for (int load = 0; load < 3; ++load) {
    ASSERT_EQ(repository.ServerLoadQueries("qbig"), 0);
    long bytes = -1;
    // pg_temp is the connection's own temporary schema, so the size must be read on the connection
    // that loaded. The total includes indexes and TOAST data, where long texts may be held.
    ASSERT_EQ(CFVObject::ServerExecuteIntegerQuery(
                  "Stage", "SELECT pg_total_relation_size('pg_temp.\"nrv_Query_Stage\"')::integer", &bytes, 0,
                  &repository, nullptr),
              0);
    sizes.push_back(bytes);
  }
  // Every load stages the same 100 queries, so rows left behind by earlier loads would make the
  // third size exceed the first.
  EXPECT_LE(sizes[2], sizes[0]) << ::testing::PrintToString(sizes);
  EXPECT_EQ(Count("\"Name\" LIKE 'QL Big %'"), 100);
}

}  // namespace
