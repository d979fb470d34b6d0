// `norva show REPO --archive ID` over the scripted connection: the command lines it takes and
// refuses before connecting, and the search of the archive, whose id reaches the server as a
// literal, with the exit code and message when nothing is an archive of that id.
#include <CLI/Error.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/show_command.h"
#include "host_fixture.h"
#include "system_tables_fixture.h"

using ::testing::HasSubstr;

namespace {

class ArchiveShowTest : public host_test::OpenRepositoryFixture {
 protected:
  int Run(std::vector<std::string> words) {
    words.insert(words.begin(), "norva");
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    out.str("");
    err.str("");
    return host::RunCommandLine(static_cast<int>(argv.size()), argv.data(), out, err, false);
  }
  std::string ArchiveSearch() const {
    for (const auto& op : server.Log())
      if (op.kind == zovev_test::ScriptedServer::Op::Sql && op.name.find("\"Is_Snapshot\" = 1") != std::string::npos)
        return op.name;
    return "";
  }

  std::ostringstream out, err;
};

TEST_F(ArchiveShowTest, CommandLinesWithoutWhatToShowOrWithTwoThingsToShowAreRefusedBeforeConnecting) {
  struct Case {
    std::vector<std::string> words;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {{"show", "demo_repo"}, static_cast<int>(CLI::ExitCodes::RequiredError), "LIBRARY is required (or --archive ID)"},
      {{"show", "demo_repo", "Lib", "--archive", "12"}, static_cast<int>(CLI::ExitCodes::ExcludesError), "--archive"},
      {{"show", "demo_repo", "--archive", "12", "--model-out", "m.json"},
       static_cast<int>(CLI::ExitCodes::ExcludesError), "--archive"},
      // The archive's open has no laps to print.
      {{"show", "demo_repo", "--archive", "12", "--timing"}, static_cast<int>(CLI::ExitCodes::ExcludesError),
       "--timing"},
      {{"show", "demo_repo", "--archive", "twelve"}, static_cast<int>(CLI::ExitCodes::ConversionError), "twelve"},
      {{"show", "demo_repo", "--archive", "-3"}, static_cast<int>(CLI::ExitCodes::ConversionError), "-3"},
      {{"show", "demo_repo", "--archive", "4294967296"}, static_cast<int>(CLI::ExitCodes::ConversionError),
       "4294967296"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    server.ClearLog();
    EXPECT_EQ(Run(c.words), c.code) << err.str();
    EXPECT_THAT(err.str(), HasSubstr(c.message));
    EXPECT_EQ(ArchiveSearch(), "");
  }
}

TEST_F(ArchiveShowTest, TheIdIsSearchedAsALiteralAndAnIdOfNoArchiveExitsOne) {
  zovev_test::ScriptSystemTableLoad(server);
  server.OnSql("SELECT CASE WHEN o.\"Class_Id\"").NoRows();
  server.ClearLog();
  EXPECT_EQ(Run({"show", "demo_repo", "--archive", "9316"}), 1);
  EXPECT_EQ(err.str(), "norva show: the repository has no archive 9316\n");
  // Only snapshot rows of a library or a diagram are archives.
  EXPECT_THAT(ArchiveSearch(),
              HasSubstr("o.\"Object_Id\" = '9316' AND o.\"Is_Snapshot\" = 1 AND o.\"Class_Id\" IN (2, 3)"));
}

}  // namespace
