// `norva report` and `norva log` against a real repository. A diagram saved by the second login
// and then edited by the first gives change-control rows with the stored objects' creators,
// updaters and dates, each object read once; the security report lists the profiles'
// permissions and the library-manager report the libraries and diagrams; the saved definitions
// keep the one named last current. The log lists a save's entries by object with descriptions
// and the second login's entries by user; two appends to an archive file report each entry once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbi/driver.h"
#include "dbi/forwarding_driver.h"
#include "dbi/server_type.h"
#include "host/command_line.h"
#include "host/strings.h"
#include "pg_library_fixture.h"
#include "platform/strings.h"
#include "reports/log_archive.h"
#include "test_env.h"
#include "zovev/object.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using nlohmann::json;

// The ids that "Object Get Info" was run for, in order.
std::vector<std::string> g_infoIds;

// Notes the id of each "Object Get Info" text the connection sends.
void NoteInfo(const std::string& sql) {
  const std::string mark = "WHERE o.\"Object_Id\" = ";
  if (sql.find("AS \"Updated By\"") == std::string::npos) return;
  const size_t at = sql.find(mark);
  if (at == std::string::npos) return;
  size_t end = at + mark.size();
  while (end < sql.size() && sql[end] >= '0' && sql[end] <= '9') ++end;
  g_infoIds.push_back(sql.substr(at + mark.size(), end - at - mark.size()));
}

class CountingDriver : public dbi::ForwardingDriver {
 public:
  CountingDriver() : ForwardingDriver(dbi::MakePgDriver()) {}
  NRVRC ExecuteText(const std::string& sql, std::vector<dbi::Result>& results) override {
    NoteInfo(sql);
    return Inner().ExecuteText(sql, results);
  }
  NRVRC StreamText(const std::string& sql, dbi::RowSink& sink, std::vector<dbi::Result>& results) override {
    NoteInfo(sql);
    return Inner().StreamText(sql, sink, results);
  }
  NRVRC QueueSend(std::vector<dbi::Statement> statements) override {
    for (const dbi::Statement& s : statements)
      if (s.kind == dbi::Statement::Kind::Text) NoteInfo(s.text);
    return Inner().QueueSend(std::move(statements));
  }
};

// A CSV text (CRLF or LF lines, RFC 4180 quoting) as rows of cells.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += '"', ++i;
      else if (c == '"') quoted = false;
      else cell += c;
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      row.push_back(cell), cell.clear();
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(cell), cell.clear();
      rows.push_back(row), row.clear();
    } else {
      cell += c;
      any = true;
    }
  }
  if (!cell.empty() || !row.empty()) row.push_back(cell), rows.push_back(row);
  (void)any;
  return rows;
}

// A CSV report: its rows as maps from the heading's names.
struct Csv {
  std::vector<std::string> heading;
  std::vector<std::map<std::string, std::string>> rows;
};
Csv ReadCsv(const std::string& text) {
  Csv csv;
  std::vector<std::vector<std::string>> lines = ParseCsv(text);
  // Status lines of the connect come first; the heading is the first line with commas.
  size_t first = 0;
  while (first < lines.size() && lines[first].size() < 2) ++first;
  if (first == lines.size()) return csv;
  csv.heading = lines[first];
  for (size_t i = first + 1; i < lines.size(); ++i) {
    if (lines[i].size() != csv.heading.size()) continue;
    std::map<std::string, std::string> row;
    for (size_t c = 0; c < csv.heading.size(); ++c) row[csv.heading[c]] = lines[i][c];
    csv.rows.push_back(row);
  }
  return csv;
}

const char* const kLibraryName = "Fixture Library";
const char* const kSaved = "Reported";

class ReportsHostPg : public zovev_test::PgLibraryTest {
 protected:
  void SetUp() override {
    m_type = *ExtFindServerTypeByNdx(0);
    m_type.name = "Counting PostgreSQL";
    m_type.makeDriver = [] { return std::unique_ptr<dbi::Driver>(new CountingDriver()); };
    ExtRegisterServerType(&m_type);
    g_infoIds.clear();
    InstallRepository();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string ini = dir->Path() + "/norva.ini";
    ASSERT_TRUE(zovev_test::WriteFile(ini, zovev_test::ReadFile(ini) + "servertype=Counting PostgreSQL\n"));
    writer = ConnectAs(owner);
    ASSERT_NE(writer, nullptr);
    // Both logins may make, delete and change what the saves touch.
    Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES "
        "(9900, 19, 'Savers', 1)");
    Sql("INSERT INTO \"nrv_Permission_Profile\" (\"Profile_Id\") VALUES (9900)");
    Sql("INSERT INTO \"nrv_Permission\" (\"Profile_Id\", \"Target_Class_Id\", \"Context_Class_Id\", \"Action_Id\", "
        "\"Granted\") SELECT 9900, c.target, c.context, a, 1 FROM (VALUES (4, 3), (5, 4), (10, 4), (7, 3), (8, 3), "
        "(9, 8), (12, 8), (13, 12), (17, 3), (6, 2), (16, 2), (3, 2), (2, 1)) c(target, context), generate_series(2, 8) a");
    Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") SELECT 9900, "
        "\"User_Id\", 0 FROM \"nrv_User\" WHERE \"Login_Name\" IN ('" + owner.name + "', '" + other.name + "')");
    ownerPassword = std::make_unique<zovev_test::ScopedEnv>("ZOVEV_REPORT_OWNER_PASSWORD", owner.password);
    otherPassword = std::make_unique<zovev_test::ScopedEnv>("ZOVEV_REPORT_OTHER_PASSWORD", other.password);
    CFVObject::m_pClassFactory = nullptr;
    modelFile = dir->Path() + "/model.json";
  }
  void TearDown() override {
    platform::SetHostStringTable({});
    PgLibraryTest::TearDown();
    ExtUnregisterServerType(&m_type);
  }

  // `norva WORDS...` as the login (the owner unless second), with the repository, master and
  // password added; the exit code, with what went to out and err.
  int Norva(std::vector<std::string> words, bool second = false) {
    const bool log = words.front() == "log";
    words.insert(words.begin(), "norva");
    for (const std::string& w : {std::string(log ? "--login" : "--user"), second ? other.name : owner.name,
                                 std::string("--master"), std::string(kMaster), std::string("--password-env"),
                                 std::string(second ? "ZOVEV_REPORT_OTHER_PASSWORD" : "ZOVEV_REPORT_OWNER_PASSWORD")})
      words.push_back(w);
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    std::ostringstream o, e;
    const int code = host::RunCommandLine(static_cast<int>(argv.size()), argv.data(), o, e, false);
    out = o.str();
    err = e.str() + Boxes();
    return code;
  }

  // The diagram made and saved by the second login from a model of two entities.
  void SaveAsSecond() {
    ASSERT_EQ(Norva({"diagram", "create", RepositoryName(), kLibraryName, kSaved}, true), 0) << err;
    json model = {{"diagram", kSaved},
                  {"entities",
                   {{{"name", "Customer"}, {"attributes", {{{"name", "Customer Id"}, {"key", true}}}}},
                    {{"name", "Order"}, {"attributes", {{{"name", "Order Id"}, {"key", true}}}}}}}};
    ASSERT_TRUE(zovev_test::WriteFile(modelFile, model.dump(2)));
    ASSERT_EQ(Norva({"save", RepositoryName(), kLibraryName, kSaved, "--model", modelFile}, true), 0) << err;
  }

  NRV_SERVER_TYPE m_type{};
  std::unique_ptr<zovev_test::ScopedEnv> ownerPassword, otherPassword;
  std::string modelFile, out, err;
};

TEST_F(ReportsHostPg, ChangesShowTheEditsRowsWithTheStoredObjectsCreatorsAndEachObjectIsReadOnce) {
  SaveAsSecond();
  if (HasFatalFailure()) return;
  json model = json::parse(zovev_test::ReadFile(modelFile));
  for (json& e : model["entities"])
    if (e["name"] == "Customer") e["name"] = "Client";
  model["entities"].push_back({{"name", "Invoice"}, {"attributes", {{{"name", "Invoice Id"}, {"key", true}}}}});
  ASSERT_TRUE(zovev_test::WriteFile(modelFile, model.dump(2)));
  // The first save was a bulk copy: the objects have a creator, and no updater yet.
  const std::string stored = One("SELECT coalesce(\"Created_By\", '') || '|' || coalesce(\"Updated_By\", '') "
                                 "FROM \"nrv_Object\" WHERE \"Object_Name\" = 'Customer' AND \"Class_Id\" = (SELECT \"Class_Id\" FROM \"nrv_Class\" WHERE \"Class_Name\" = 'Entity') AND \"Container_Id\" = (SELECT \"Object_Id\" FROM \"nrv_Object\" WHERE \"Object_Name\" = 'Reported')");
  EXPECT_EQ(stored.substr(0, stored.find('|')), other.name);

  g_infoIds.clear();
  ASSERT_EQ(Norva({"report", "changes", RepositoryName(), kLibraryName, kSaved, "--model", modelFile, "--csv"}), 0)
      << err;
  const Csv csv = ReadCsv(out);
  for (const char* column : {"Action", "Object Class", "Object Name", "Change", "Created By", "Updated By", "Created",
                             "Updated", "Owner Name"})
    EXPECT_THAT(csv.heading, Contains(column)) << out;
  bool rename = false, create = false;
  for (const auto& row : csv.rows) {
    if (row.at("Change").find("Customer name to Client") != std::string::npos) {
      rename = true;
      EXPECT_EQ(row.at("Created By") + "|" + row.at("Updated By"), stored);
      EXPECT_FALSE(row.at("Created").empty());
    }
    if (row.at("Change").find("Create Entity Invoice") != std::string::npos) {
      create = true;
      // Not stored yet: nobody made it.
      EXPECT_EQ(row.at("Created By"), "");
    }
  }
  EXPECT_TRUE(rename) << out;
  EXPECT_TRUE(create) << out;
  // Every object's information was read at most once in the run, and some was read.
  EXPECT_THAT(g_infoIds, Not(IsEmpty()));
  std::set<std::string> distinct(g_infoIds.begin(), g_infoIds.end());
  EXPECT_EQ(distinct.size(), g_infoIds.size()) << ::testing::PrintToString(g_infoIds);
  // Nothing was written.
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Name\" IN ('Client', 'Invoice')"), "0");
}

TEST_F(ReportsHostPg, SecurityListsTheProfilesPermissionsAndLibraryTheLibrariesAndDiagrams) {
  // The second login holds every built-in profile on the repository.
  Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") SELECT p.\"Profile_Id\", "
      "u.\"User_Id\", 0 FROM \"nrv_Permission_Profile\" p, \"nrv_User\" u WHERE p.\"Profile_Id\" <> 9900 AND "
      "u.\"Login_Name\" = '" + other.name + "' ON CONFLICT DO NOTHING");
  ASSERT_EQ(Norva({"report", "security", RepositoryName(), "--csv"}), 0) << err;
  const Csv security = ReadCsv(out);
  ASSERT_THAT(security.heading, Not(IsEmpty())) << out;
  // Each profile has one row per assignment and granted permission.
  std::map<std::string, size_t> rows;
  for (const auto& row : security.rows) ++rows[row.at("Profile")];
  const std::string counts = One(
      "SELECT string_agg(name || '=' || n, '|' ORDER BY name) FROM (SELECT o.\"Object_Name\" AS name, count(*) AS n "
      "FROM \"nrv_Profile_Assignment\" a JOIN \"nrv_Object\" o ON o.\"Object_Id\" = a.\"Profile_Id\" "
      "JOIN \"nrv_Permission\" m ON m.\"Profile_Id\" = a.\"Profile_Id\" AND m.\"Granted\" <> 0 GROUP BY 1) t");
  std::map<std::string, size_t> expected;
  for (size_t at = 0; at < counts.size();) {
    const size_t bar = std::min(counts.find('|', at), counts.size());
    const std::string item = counts.substr(at, bar - at);
    const size_t eq = item.rfind('=');
    expected[item.substr(0, eq)] = std::stoul(item.substr(eq + 1));
    at = bar + 1;
  }
  EXPECT_EQ(rows, expected) << out;
  // The built-in profiles are among them, beside the test's own.
  EXPECT_GE(rows.size(), 2u) << out;
  EXPECT_EQ(rows.count("Savers"), 1u);

  ASSERT_EQ(Norva({"report", "library", RepositoryName(), "--csv"}), 0) << err;
  const Csv libraries = ReadCsv(out);
  std::set<std::string> listed;
  for (const auto& row : libraries.rows) listed.insert(row.at("Object Class") + " " + row.at("Object Name"));
  EXPECT_THAT(listed, Contains("Library Fixture Library")) << out;
  EXPECT_THAT(listed, Contains("Diagram Full Diagram")) << out;
}

TEST_F(ReportsHostPg, MergeListsTheMergedDiagramsObjectsWithTheirMergeOptionsAndWritesNothing) {
  SaveAsSecond();
  if (HasFatalFailure()) return;
  json model = json::parse(zovev_test::ReadFile(modelFile));
  for (json& e : model["entities"])
    if (e["name"] == "Customer") e["name"] = "Client";
  ASSERT_TRUE(zovev_test::WriteFile(modelFile, model.dump(2)));
  const std::string before = One("SELECT count(*) || '|' || max(\"Version\") FROM \"nrv_Object\"");
  ASSERT_EQ(Norva({"report", "merge", RepositoryName(), kLibraryName, kSaved, "--model", modelFile, "--csv"}), 0)
      << err;
  const Csv csv = ReadCsv(out);
  for (const char* column : {"Object Class", "Object Name", "Owner Name", "Merge Option", "Matched Name"})
    EXPECT_THAT(csv.heading, Contains(column)) << out;
  std::set<std::string> names;
  for (const auto& row : csv.rows) names.insert(row.at("Object Name"));
  EXPECT_THAT(names, Contains("Client")) << out;
  EXPECT_THAT(names, Contains("Order")) << out;
  EXPECT_EQ(One("SELECT count(*) || '|' || max(\"Version\") FROM \"nrv_Object\""), before);
  // The model file is left as it was.
  EXPECT_EQ(json::parse(zovev_test::ReadFile(modelFile)), model);

  // A model that adds a domain to the library would have the library saved before the merge:
  // refused, and nothing is written.
  model["domains"] = json::array({{{"name", "Reported Domain"}}});
  ASSERT_TRUE(zovev_test::WriteFile(modelFile, model.dump(2)));
  EXPECT_EQ(Norva({"report", "merge", RepositoryName(), kLibraryName, kSaved, "--model", modelFile}), 1);
  EXPECT_THAT(err, HasSubstr("norva report: the model changes the library's own objects"));
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Name\" = 'Reported Domain'"), "0");
  EXPECT_EQ(One("SELECT count(*) || '|' || max(\"Version\") FROM \"nrv_Object\""), before);
}

TEST_F(ReportsHostPg, TheDefinitionNamedLastIsCurrentAndTheOneBeforeMovesToSlotOne) {
  ASSERT_EQ(Norva({"report", "library", RepositoryName(), "--definition", "A"}), 0) << err;
  ASSERT_EQ(Norva({"report", "library", RepositoryName(), "--definition", "B"}), 0) << err;
  const std::string profile = zovev_test::ReadFile(dir->Path() + "/norva-host.ini");
  EXPECT_THAT(profile, HasSubstr("QEX Library Manager Report Name0=B\n"));
  EXPECT_THAT(profile, HasSubstr("QEX Library Manager Report Name1=A\n"));
}

TEST_F(ReportsHostPg, TheLogListsASavesEntriesByObjectAndTheSecondLoginsByUser) {
  SaveAsSecond();
  if (HasFatalFailure()) return;
  // A bulk copy traces one entry for the whole save; the second save goes through a script,
  // which traces each object's changes.
  json model = json::parse(zovev_test::ReadFile(modelFile));
  for (json& e : model["entities"])
    if (e["name"] == "Customer") e["name"] = "Client";
  ASSERT_TRUE(zovev_test::WriteFile(modelFile, model.dump(2)));
  ASSERT_EQ(Norva({"save", RepositoryName(), kLibraryName, kSaved, "--model", modelFile}, true), 0) << err;
  const std::string customer =
      One("SELECT \"Object_Id\" FROM \"nrv_Object\" WHERE \"Object_Name\" = 'Client' AND \"Class_Id\" = (SELECT \"Class_Id\" FROM \"nrv_Class\" WHERE \"Class_Name\" = 'Entity') AND \"Container_Id\" = (SELECT \"Object_Id\" FROM \"nrv_Object\" WHERE \"Object_Name\" = 'Reported')");
  ASSERT_EQ(Norva({"log", RepositoryName(), "--by-object", "--object", customer, "--csv"}), 0) << err;
  const Csv byObject = ReadCsv(out);
  ASSERT_THAT(byObject.rows, Not(IsEmpty())) << out << err;
  std::set<std::string> objectEvents;
  for (const auto& row : byObject.rows) {
    EXPECT_EQ(row.at("~#-1Object Id"), customer);
    objectEvents.insert(row.at("Event"));
    if (row.at("Event") == "Update property") {
      EXPECT_THAT(row.at("Description"), HasSubstr("Client"));
    }
  }
  EXPECT_THAT(objectEvents, Contains("Update property")) << out;
  // The text form leaves out the "~" columns.
  ASSERT_EQ(Norva({"log", RepositoryName(), "--by-object", "--object", customer}), 0) << err;
  EXPECT_THAT(out, HasSubstr("Description"));
  EXPECT_THAT(out, Not(HasSubstr("~")));

  ASSERT_EQ(Norva({"log", RepositoryName(), "--by-user", "--user", other.name, "--csv"}), 0) << err;
  const Csv byUser = ReadCsv(out);
  ASSERT_THAT(byUser.rows, Not(IsEmpty())) << out;
  std::set<std::string> events;
  for (const auto& row : byUser.rows) {
    EXPECT_EQ(row.at("User"), other.name);
    events.insert(row.at("Event"));
  }
  EXPECT_THAT(events, Contains("Session Start"));
  EXPECT_THAT(events, Contains("Bulk save"));

  // A name the repository lacks is refused.
  EXPECT_EQ(Norva({"log", RepositoryName(), "--user", "nobody_at_all"}), 2);
  EXPECT_THAT(err, HasSubstr("no user \"nobody_at_all\""));
  EXPECT_EQ(Norva({"log", RepositoryName(), "--event", "No such event"}), 2);
  EXPECT_THAT(err, HasSubstr("no trace event \"No such event\""));
}

TEST_F(ReportsHostPg, TwoAppendsToAnArchiveFileReportEachEntryOnce) {
  SaveAsSecond();
  if (HasFatalFailure()) return;
  const std::string file = dir->Path() + "/log.qex";
  ASSERT_EQ(Norva({"log-archive", RepositoryName(), file}), 0) << err;
  EXPECT_THAT(out, HasSubstr("appended "));
  // More entries: another save by the second login, then the second append.
  ASSERT_EQ(Norva({"rename", RepositoryName(),
                   One("SELECT \"Object_Id\" FROM \"nrv_Object\" WHERE \"Object_Name\" = 'Order' AND \"Class_Id\" = (SELECT \"Class_Id\" FROM \"nrv_Class\" WHERE \"Class_Name\" = 'Entity') AND \"Container_Id\" = (SELECT \"Object_Id\" FROM \"nrv_Object\" WHERE \"Object_Name\" = 'Reported')"),
                   "Purchase"},
                  true),
            0)
      << err;
  ASSERT_EQ(Norva({"log-archive", RepositoryName(), file}), 0) << err;

  std::array<unsigned char, kArchiveHeaderSize> bytes{};
  {
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
  }
  ARCHIVE_HEADER header;
  ASSERT_TRUE(ArchiveDecodeHeader(bytes, header));
  const std::string traced = One("SELECT count(*) FROM \"nrv_Trace\" WHERE \"Sequence\" <= " +
                                 std::to_string(header.lastSequence));
  EXPECT_EQ(std::to_string(header.entryCount), traced);
  EXPECT_EQ(One("SELECT min(\"Sequence\") FROM \"nrv_Trace\""), std::to_string(header.firstSequence));

  ASSERT_EQ(Norva({"log", RepositoryName(), "--archive", file, "--csv"}), 0) << err;
  const Csv archived = ReadCsv(out);
  EXPECT_EQ(std::to_string(archived.rows.size()), traced) << out;
  // Each entry once: no two rows alike in time, session, event, object and description beyond
  // what the server holds alike.
  std::multiset<std::string> rows;
  for (const auto& row : archived.rows)
    rows.insert(row.at("Trace_Time") + "|" + row.at("Session") + "|" + row.at("Event") + "|" +
                row.at("~#-1Object Id") + "|" + row.at("Description"));
  const std::string sameOnServer = One(
      "SELECT coalesce(sum(n - 1), 0) FROM (SELECT count(*) AS n FROM \"nrv_Trace\" WHERE \"Sequence\" <= " +
      std::to_string(header.lastSequence) +
      " GROUP BY \"Trace_Time\", \"Session_Id\", \"Event_Id\", \"Object_Id\", \"Tag_1\", \"Tag_2\", \"Value\") t");
  std::set<std::string> distinct(rows.begin(), rows.end());
  EXPECT_LE(rows.size() - distinct.size(), static_cast<size_t>(std::stoul(sameOnServer)));
}

TEST_F(ReportsHostPg, AnAppendToAFileThatIsNoArchiveFailsAndLeavesTheFileAsItWas) {
  const std::string file = dir->Path() + "/notes.txt";
  const std::string text = std::string(2 * kArchiveHeaderSize, 'x');
  ASSERT_TRUE(zovev_test::WriteFile(file, text));
  EXPECT_EQ(Norva({"log-archive", RepositoryName(), file}), 1);
  EXPECT_THAT(err, HasSubstr("norva log-archive: nothing was appended to " + file));
  EXPECT_THAT(out, Not(HasSubstr("appended ")));
  EXPECT_EQ(zovev_test::ReadFile(file), text);
}

TEST_F(ReportsHostPg, AnArchiveReportFindsAUserByTheArchivesOwnList) {
  SaveAsSecond();
  if (HasFatalFailure()) return;
  const std::string file = dir->Path() + "/log.qex";
  ASSERT_EQ(Norva({"log-archive", RepositoryName(), file}), 0) << err;
  // The second login's user object renamed since the append: the repository's list no longer
  // has the name, the archive's still does.
  Sql("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'renamed_since' WHERE \"Object_Id\" = (SELECT \"User_Id\" FROM "
      "\"nrv_User\" WHERE \"Login_Name\" = '" + other.name + "')");
  EXPECT_EQ(Norva({"log", RepositoryName(), "--by-user", "--user", other.name}), 2);
  EXPECT_THAT(err, HasSubstr("no user \"" + other.name + "\""));
  ASSERT_EQ(Norva({"log", RepositoryName(), "--archive", file, "--by-user", "--user", other.name, "--csv"}), 0) << err;
  const Csv archived = ReadCsv(out);
  ASSERT_THAT(archived.rows, Not(IsEmpty())) << out;
  for (const auto& row : archived.rows) EXPECT_EQ(row.at("User"), other.name);
  // A name neither list has is still refused, by the report's own filter.
  EXPECT_EQ(Norva({"log", RepositoryName(), "--archive", file, "--user", "nobody_at_all"}), 2);
  EXPECT_THAT(err, HasSubstr("no user \"nobody_at_all\""));
}

}  // namespace
