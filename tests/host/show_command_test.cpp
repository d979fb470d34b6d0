// `norva show` over the scripted connection: how the library's and the diagram's names reach the
// server, the exit code and message when nothing has the name, and a diagram printed under its
// library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/connect.h"
#include "host/show_command.h"
#include "host_fixture.h"
#include "project_queries.h"
#include "platform/ui.h"
#include "system_tables_fixture.h"

using ::testing::HasSubstr;

namespace {

class ShowCommandTest : public host_test::OpenRepositoryFixture {
 protected:
  // The SQL of the first search that the command sent whose text holds part; "" when none went.
  std::string SearchSql(const std::string& part = "\"Object_Name\" =") const {
    for (const auto& op : server.Log())
      if (op.kind == zovev_test::ScriptedServer::Op::Sql && op.name.find(part) != std::string::npos) return op.name;
    return "";
  }
  // The library search finds the library 9000, whose open (and that of any diagram) loads
  // nothing: every query of the project's file answers no rows.
  void ScriptLibrary() {
    std::vector<std::pair<std::string, std::string>> queries;
    for (const std::string& name : zovev_test::ProjectQueryNames())
      queries.emplace_back(name, zovev_test::ProjectQueryStandIn(name));
    zovev_test::ScriptSystemTableLoad(server, "2024-01-02 03:04:05", queries);
    server.OnSql(kLibrarySearch).Result({{"Object_Id", dbi::ColumnKind::Integer}}, {{"9000"}});
    server.OnCall("nrv_object_find").Outputs({"Fixture Library", "2", "0", "0", "0", "0", "0"});
    server.OnSql(zovev_test::ProjectQueryKey("Library Get Properties"))
        .Result({{"Default_DBMS_Id", dbi::ColumnKind::Short}, {"Physical_Property_Count", dbi::ColumnKind::Integer}},
                {{"2", "0"}});
  }

  static constexpr const char* kLibrarySearch = "SELECT o.\"Object_Id\" FROM \"nrv_Object\" o WHERE o.\"Class_Id\" = 2 ";
  static constexpr const char* kDiagramSearch = "SELECT o.\"Object_Id\" FROM \"nrv_Object\" o WHERE o.\"Class_Id\" = 3 ";
};

TEST_F(ShowCommandTest, TheNameIsComparedAsTheTextItIsAndAMissingLibraryExitsOne) {
  struct Case {
    std::string name, literal;
  };
  const Case cases[] = {
      {"Fixture Library", "'Fixture Library'"},
      {"O'Brien'; DROP TABLE \"nrv_Object\"; --", "'O''Brien''; DROP TABLE \"nrv_Object\"; --'"},
      {"12", "'12'"},             // not a number
      {"'Quoted'", "'''Quoted'''"},  // not a literal standing as it is
      {"a\\b", "E'a\\\\b'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zovev_test::ScriptSystemTableLoad(server);
    server.OnSql("SELECT o.\"Object_Id\"").NoRows();
    server.ClearLog();
    std::ostringstream out, err;
    EXPECT_EQ(host::RunShow({.repository = {.repository = "demo_repo"}, .library = c.name}, out, err, false), 1);
    EXPECT_EQ(err.str(), "norva show: the repository has no library " + c.name + "\n");
    EXPECT_THAT(SearchSql(), HasSubstr("\"Object_Name\" = " + c.literal + " AND"));
  }

  // A name whose literal does not fit the keyword's value is refused, never cut to another name.
  zovev_test::ScriptSystemTableLoad(server);
  server.ClearLog();
  const std::string longName(100, '\'');
  std::ostringstream out, err;
  EXPECT_EQ(host::RunShow({.repository = {.repository = "demo_repo"}, .library = longName}, out, err, false), 1);
  EXPECT_EQ(err.str(), "norva show: the library name " + longName + " is too long\n");
  EXPECT_EQ(SearchSql(), "");
}

TEST_F(ShowCommandTest, TheDiagramIsSearchedInTheLibraryAsTheTextItIsAndAMissingOneExitsOne) {
  struct Case {
    std::string name, literal;
  };
  const Case cases[] = {
      {"Fixture Diagram", "'Fixture Diagram'"},
      {"x' OR 'a' = 'a", "'x'' OR ''a'' = ''a'"},
      {"9050", "'9050'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptLibrary();
    server.OnSql(kDiagramSearch).NoRows();
    server.ClearLog();
    std::ostringstream out, err;
    EXPECT_EQ(host::RunShow({.repository = {.repository = "demo_repo"}, .library = "Fixture Library", .diagram = c.name},
                            out, err, false),
              1);
    EXPECT_EQ(err.str(), "norva show: the library Fixture Library has no diagram " + c.name + "\n");
    EXPECT_THAT(SearchSql("\"Container_Id\""),
                HasSubstr("\"Container_Id\" = 9000 AND o.\"Object_Name\" = " + c.literal + " AND"));
    // Nothing was printed, and the library was still closed.
    EXPECT_EQ(Printed(out), "");
    EXPECT_THAT(server.Summary(), testing::Contains(HasSubstr("call nrv_object_close(")));
  }

  // A name whose literal does not fit the keyword's value is refused before any search.
  ScriptLibrary();
  server.ClearLog();
  const std::string longName(100, '\'');
  std::ostringstream out, err;
  EXPECT_EQ(host::RunShow({.repository = {.repository = "demo_repo"}, .library = "Fixture Library", .diagram = longName},
                          out, err, false),
            1);
  EXPECT_EQ(err.str(), "norva show: the diagram name " + longName + " is too long\n");
  EXPECT_EQ(SearchSql("\"Container_Id\""), "");
}

TEST_F(ShowCommandTest, AFoundDiagramIsOpenedAndPrintedUnderItsLibrary) {
  ScriptLibrary();
  server.OnSql(kDiagramSearch).Result({{"Object_Id", dbi::ColumnKind::Integer}}, {{"9050"}});
  server.OnCall("nrv_object_find").Outputs({"Fixture Diagram", "3", "0", "0", "0", "0", "0"});
  server.OnSql(zovev_test::ProjectQueryKey("Diagram Get Properties"))
      .Result({{"DBMS_Id", dbi::ColumnKind::Short}, {"Client_Id", dbi::ColumnKind::Short},
               {"Entity_Count", dbi::ColumnKind::Integer}, {"Relationship_Count", dbi::ColumnKind::Integer},
               {"Attribute_Count", dbi::ColumnKind::Integer}, {"Physical_Property_Count", dbi::ColumnKind::Integer},
               {"Feature_Count", dbi::ColumnKind::Integer}},
              {{"2", "0", "0", "0", "0", "0", "0"}});
  std::ostringstream out, err;
  ASSERT_EQ(host::RunShow({.repository = {.repository = "demo_repo"}, .library = "Fixture Library",
                           .diagram = "Fixture Diagram"},
                          out, err, false),
            0)
      << err.str();
  EXPECT_EQ(Printed(out),
            "Library Fixture Library id 9000 version 1 DBMS 2\n"
            "  Diagram Fixture Diagram id 9050 version 1 DBMS 2\n");
  // The diagram is allocated and opened inside the library, and closed before it.
  std::vector<std::string> calls;
  for (const std::string& line : server.Summary())
    if (line.rfind("call nrv_object_", 0) == 0 &&
        (line.find("9000") != std::string::npos || line.find("9050") != std::string::npos))
      calls.push_back(line.substr(0, line.find(", out:")));
  EXPECT_THAT(calls, testing::ElementsAre("call nrv_object_find(9000", "call nrv_object_open(42, 9000, 0",
                                          "call nrv_object_find(9050", "call nrv_object_open(42, 9050, 70",
                                          "call nrv_object_close(70, 9050)", "call nrv_object_close(70, 9000)"));
}

TEST_F(ShowCommandTest, TimingPrintsEachLapOnceAsATimingLine) {
  ScriptLibrary();
  std::ostringstream out, err;
  ASSERT_EQ(host::RunShow({.repository = {.repository = "demo_repo"}, .library = "Fixture Library", .timing = true},
                          out, err, false),
            0)
      << err.str();
  const std::string printed = Printed(out);
  const std::string lap = "[Library Fixture Library] Load library from server: ";
  // The open's lap is a timing line, and nowhere else: not on the status line, in no box.
  size_t count = 0;
  for (size_t at = printed.find(lap); at != std::string::npos; at = printed.find(lap, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << printed;
  EXPECT_THAT(printed, testing::ContainsRegex("\ntiming \\[Library Fixture Library\\] Load library from server: "
                                              "[0-9]+\\.[0-9]{3} secs #objs: [0-9]+\n"));
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxes.front().text;
  // Every line about a lap is a timing line.
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" secs") != std::string::npos) {
      EXPECT_EQ(line.rfind("timing ", 0), 0u) << line;
    }
  }

  // The box hook in place before is back afterwards.
  platform::MessageBox(0, "after", "norva", platform::MB_OK);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "after");
}

TEST_F(ShowCommandTest, AVeryLongNameIsShownByItsFirstCharactersAndItsLength) {
  const std::string longName = std::string(4999, 'n') + "z";
  const std::string shown = std::string(64, 'n') + "... (5000 characters)";
  for (const bool diagram : {false, true}) {
    SCOPED_TRACE(diagram ? "diagram" : "library");
    ScriptLibrary();
    std::ostringstream out, err;
    const host::ShowOptions options{.repository = {.repository = "demo_repo"},
                                    .library = diagram ? "Fixture Library" : longName,
                                    .diagram = diagram ? std::optional<std::string>(longName) : std::nullopt};
    EXPECT_EQ(host::RunShow(options, out, err, false), 1);
    EXPECT_EQ(err.str(), std::string("norva show: the ") + (diagram ? "diagram" : "library") + " name " + shown +
                             " is too long\n");
  }
  // A name of several bytes per character is cut between characters.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(host::Shown(wide), wide.substr(0, 128) + "... (200 characters)");
  EXPECT_EQ(host::Shown(std::string(128, 'x')), std::string(128, 'x'));
}

}  // namespace
