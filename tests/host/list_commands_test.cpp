// `norva users`, `norva profiles`, `norva repositories` and `norva objects` over the scripted
// connection: what each prints, and that a failure prints its code and exits 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/list_commands.h"
#include "host_fixture.h"
#include "system_tables_fixture.h"

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using zovev_test::SessionQuerySql;

namespace {

using ListCommandsTest = host_test::OpenRepositoryFixture;

// The regular expression has to match the whole output, so a second user line or stray text after
// the first would fail. The ASSERT streams stderr so that a failed run shows its own message.
TEST_F(ListCommandsTest, UsersPrintsOneLinePerUser) {
  zovev_test::ScriptSystemTableLoad(server);
  std::ostringstream out, err;
  ASSERT_EQ(host::RunUsers({.repository = {.repository = "demo_repo"}}, out, err, false), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  EXPECT_THAT(Printed(out), MatchesRegex("user tester: login [^,\n]*, login id -?[0-9]+, dbo (yes|no), administrator (yes|no)\n"));

  // A user to delete that is not there: its name, exit 1, and the repository still closed.
  std::ostringstream out2, err2;
  // The second run connects again, which works because the fixture's connect answers repeat. With
  // remove set, the command looks the name up and must end with exit 1 when it finds none.
  EXPECT_EQ(host::RunUsers({.repository = {.repository = "demo_repo"}, .remove = "nobody"}, out2, err2, false), 1);
  EXPECT_EQ(err2.str(), "norva users: no user nobody\n");
  // 42 is the id the fixture scripts as the output of nrv_repository_open, so the close has to
  // pass on the id that the open handed out.
  EXPECT_THAT(server.Summary(), testing::Contains(HasSubstr("call nrv_repository_close(42")));
}

// Two profiles are scripted with the same permission rows, so both output lines list the same
// types. They differ only in name and in the "(default)" mark, which comes from IsDefault being 1
// for Readers and 0 for Writers.
TEST_F(ListCommandsTest, ProfilesPrintTheirGrantedTypesAndTheDefault) {
  const std::vector<dbi::Column> permissionColumns = {
      {"ActionId", dbi::ColumnKind::Integer},        {"ContextClassId", dbi::ColumnKind::Integer},
      {"TargetClassId", dbi::ColumnKind::Integer},   {"Granted", dbi::ColumnKind::Integer},
      {"ActionName", dbi::ColumnKind::Text},         {"PermissionTypeName", dbi::ColumnKind::Text},
      {"ContextClassName", dbi::ColumnKind::Text},   {"TargetClassName", dbi::ColumnKind::Text}};
  server.OnSql(SessionQuerySql("Server Get Permission Profiles"))
      .Result({{"ProfileName", dbi::ColumnKind::Text},
               {"ProfileId", dbi::ColumnKind::Integer},
               {"IsDefault", dbi::ColumnKind::Integer}},
              {{"Readers", "21", "1"}, {"Writers", "22", "0"}});
  // Cells follow the order of permissionColumns, so the fourth is Granted. "Delete Library" has 0
  // there and must be missing from the output, while the other two have 1 and are joined with a
  // comma.
  const std::vector<std::vector<zovev_test::Cell>> permissions = {
      {"2", "1", "2", "1", "Create", "Create Library", "Ferrovast", "Library"},
      {"3", "1", "2", "0", "Delete", "Delete Library", "Ferrovast", "Library"},
      {"2", "2", "3", "1", "Create", "Create Diagram", "Library", "Diagram"}};
  // One read per profile.
  for (int i = 0; i < 2; ++i)
    server.OnSql(SessionQuerySql("Server Get Profile Permissions")).Result(permissionColumns, permissions);
  zovev_test::ScriptSystemTableLoad(server);
  std::ostringstream out, err;
  ASSERT_EQ(host::RunProfiles({.repository = {.repository = "demo_repo"}}, out, err, false), 0) << err.str();
  EXPECT_EQ(Printed(out), "profile Readers (default): Create Library, Create Diagram\nprofile Writers: Create Library, Create Diagram\n");
}

// The query for the profiles fails while the rest of the connection is answered. The pattern
// accepts any number as the code, so the test does not tie the printed code to the scripted 208.
TEST_F(ListCommandsTest, AFailedListPrintsItsCode) {
  server.OnSql(SessionQuerySql("Server Get Permission Profiles")).Fail(208, "relation does not exist");
  zovev_test::ScriptSystemTableLoad(server);
  std::ostringstream out, err;
  EXPECT_EQ(host::RunProfiles({.repository = {.repository = "demo_repo"}}, out, err, false), 1);
  EXPECT_THAT(err.str(), MatchesRegex("norva profiles: listing the profiles failed with code [0-9]+\n"));
}

TEST_F(ListCommandsTest, RepositoriesOfTheServer) {
  // The command text is cut at its first '%', so the script matches without knowing what gets
  // formatted in there. Without a '%', find returns npos and substr keeps the whole text.
  const std::string command9 = ExtGetAppServerCommand(server.Type(), 9);
  server.OnSql(command9.substr(0, command9.find('%')))
      .Result({{"Repository_Name", dbi::ColumnKind::Text}}, {{"demo_repo"}, {"other"}});
  std::ostringstream out, err;
  ASSERT_EQ(host::RunRepositories({}, out, err, false), 0) << err.str();
  EXPECT_EQ(Printed(out), "repository demo_repo\nrepository other\n");
  // The command must also take down the connection it made; a server left as the current one would
  // leak into whatever runs next.
  EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);
}

TEST_F(ListCommandsTest, ObjectsPrintsTheTreeByDepth) {
  // Main arrives last but has Container_Id 10, the Object_Id of LibA, so it must print under LibA
  // and before LibB. Each level indents by two more spaces. The rows carry only class ids, so the
  // names Library and Diagram have to come from elsewhere.
  server.OnSql(SessionQuerySql("Server Get Permission Objects"))
      .Result({{"Class_Id", dbi::ColumnKind::Integer},
               {"Object_Id", dbi::ColumnKind::Integer},
               {"Container_Id", dbi::ColumnKind::Integer},
               {"Parent_Container_Occurrence", dbi::ColumnKind::Integer},
               {"Object_Name", dbi::ColumnKind::Text},
               {"Parent_Container_Relationship", dbi::ColumnKind::Integer},
               {"Access_Mode", dbi::ColumnKind::Integer}},
              {{"2", "10", "0", "0", "LibA", "1", "0"},
               {"2", "11", "0", "0", "LibB", "1", "0"},
               {"3", "20", "10", "0", "Main", "1", "0"}});
  zovev_test::ScriptSystemTableLoad(server);
  // These answers do not repeat and stand in the order of the printed tree, LibA, Main, LibB, not
  // in the order of the rows above. Changing the order in which the tree is walked means
  // reordering them.
  server.OnCall("nrv_object_find").Outputs({"LibA", "2", "0", "0", "0", "0", "0"});
  server.OnCall("nrv_object_find").Outputs({"Main", "3", "0", "0", "10", "1", "0"});
  server.OnCall("nrv_object_find").Outputs({"LibB", "2", "0", "0", "0", "0", "0"});
  std::ostringstream out, err;
  ASSERT_EQ(host::RunObjects({.repository = "demo_repo"}, out, err, false), 0) << err.str();
  EXPECT_EQ(Printed(out), "Ferrovast demo_repo\n  Library LibA\n    Diagram Main\n  Library LibB\n");
}

TEST_F(ListCommandsTest, ANameLongerThanObjectsKeepIsRefusedAndNothingIsMade) {
  // 300 characters is far over the limit of 128, and the message must shorten the name: its first
  // 64 characters, then the real length in brackets. The grant passed along is not mentioned, as
  // the name alone causes the refusal.
  const std::string longName(300, 'p');
  const std::string shown = std::string(64, 'p') + "... (300 characters)";
  std::ostringstream out, err;
  EXPECT_EQ(host::RunProfiles({.repository = {.repository = "demo_repo"}, .add = longName, .grants = {"Create Library"}},
                              out, err, false),
            1);
  EXPECT_EQ(err.str(), "norva profiles: the profile name " + shown + " must be 1 to 128 bytes long; nothing was made\n");
  std::ostringstream out2, err2;
  // 129 is the first length over the limit, so this run pins the upper bound itself.
  EXPECT_EQ(host::RunUsers({.repository = {.repository = "demo_repo"}, .add = std::string(129, 'u')}, out2, err2, false),
            1);
  EXPECT_THAT(err2.str(), HasSubstr("norva users: the user name uuuu"));
  EXPECT_THAT(err2.str(), HasSubstr("must be 1 to 128 bytes long; nothing was made\n"));
  // Refused before connecting: the server saw nothing.
  EXPECT_THAT(server.Summary(), testing::IsEmpty());
  // Even the connect's status line is absent from stdout, which fits a refusal made before any
  // connection.
  EXPECT_EQ(out.str() + out2.str(), "");
}

}  // namespace
