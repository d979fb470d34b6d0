// The command line of `norva`: a word that names no command, the forms of --grant, and the
// exit codes of a refused command line.
#include <CLI/Error.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host_fixture.h"

using ::testing::HasSubstr;

namespace {

class CommandLineTest : public host_test::HostFixture {
 protected:
  // Runs norva with the words; the exit code, with what went to out and err.
  int Run(std::vector<std::string> words) {
    words.insert(words.begin(), "norva");
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    out.str("");
    err.str("");
    return host::RunCommandLine(static_cast<int>(argv.size()), argv.data(), out, err, false);
  }

  std::ostringstream out, err;
};

constexpr const char* kCommands =
    "the commands are connect, install, upgrade, remove, open, model, users, profiles, repositories, objects, show, "
    "diff, save, child, library, diagram, rename, session, refresh, review, snapshot"
    ", tree"
    ", compare"
    ", report, log, log-archive"
    "\n";

TEST_F(CommandLineTest, AWordThatNamesNoCommandIsNamedAndTheCommandsAreListed) {
  const int missing = static_cast<int>(CLI::ExitCodes::RequiredError);
  EXPECT_EQ(Run({"bogus"}), missing);
  EXPECT_EQ(err.str(), std::string("norva: there is no command bogus; ") + kCommands +
                           "Run with --help for more information.\n");
  EXPECT_EQ(Run({}), missing);
  EXPECT_EQ(err.str(), std::string("norva: a command is required; ") + kCommands +
                           "Run with --help for more information.\n");
  EXPECT_EQ(Run({"--bogus"}), missing);
  EXPECT_THAT(err.str(), HasSubstr("norva: a command comes first, not --bogus; "));
  // A long word is cut in the message.
  EXPECT_EQ(Run({std::string(5000, 'w')}), missing);
  EXPECT_THAT(err.str(), HasSubstr("there is no command " + std::string(64, 'w') + "... (5000 characters); "));
  // Help is no error.
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_THAT(out.str(), HasSubstr("profiles"));
  EXPECT_EQ(err.str(), "");
  // A wrong command line of a command keeps CLI11's own code and message.
  EXPECT_EQ(Run({"connect", "--bogus"}), static_cast<int>(CLI::ExitCodes::ExtrasError));
  EXPECT_THAT(err.str(), HasSubstr("--bogus"));
  EXPECT_EQ(Run({"show", "demo_repo"}), missing);
  // A password on the command line is refused before anything is done.
  EXPECT_EQ(Run({"connect", "--password", "x"}), 2);
  EXPECT_THAT(err.str(), HasSubstr("the password is never taken on the command line"));
  EXPECT_THAT(server.Summary(), testing::IsEmpty());
}

TEST_F(CommandLineTest, GrantTakesSeveralTypesAsTheHelpShows) {
  EXPECT_EQ(Run({"profiles", "--help"}), 0);
  EXPECT_THAT(out.str(), HasSubstr("--grant TYPE ..."));
  // Both forms reach the command (which then refuses the over-long name before connecting).
  const std::string longName(300, 'p');
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"profiles", "demo_repo", "--add", longName, "--grant", "Create Library", "Delete Library"},
        std::vector<std::string>{"profiles", "demo_repo", "--add", longName, "--grant", "Create Library", "--grant",
                                 "Delete Library"},
        std::vector<std::string>{"profiles", "--add", longName, "--grant", "Create Library", "--master", "m",
                                 "demo_repo"}}) {
    EXPECT_EQ(Run(words), 1) << err.str();
    EXPECT_THAT(err.str(), HasSubstr("norva profiles: the profile name "));
    EXPECT_THAT(err.str(), HasSubstr("must be 1 to 128 bytes long; nothing was made\n"));
  }
  EXPECT_THAT(server.Summary(), testing::IsEmpty());
  // --grant needs --add.
  EXPECT_EQ(Run({"profiles", "demo_repo", "--grant", "Create Library"}), static_cast<int>(CLI::ExitCodes::RequiresError));
}

}  // namespace

// The review choices of a save mean nothing without its review, and a merge needs a diagram: such
// a command line is refused by CLI11 before the model file is read.
TEST_F(CommandLineTest, SaveRefusesChoicesThatMakeNoSenseTogether) {
  const int needs = static_cast<int>(CLI::ExitCodes::RequiresError);
  const int excludes = static_cast<int>(CLI::ExitCodes::ExcludesError);
  const std::string missing = dir.Path() + "/no-such-model.json";
  struct Case {
    std::vector<std::string> options;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {{"D", "--cancel", "1"}, needs, "--cancel requires --review"},
      {{"D", "--no"}, needs, "--no requires --review"},
      {{"D", "--merge", "5", "--two-way"}, excludes, "--merge excludes --two-way"},
      {{"--two-way"}, needs, "--two-way requires DIAGRAM"},
      {{"--no-deferred"}, needs, "--no-deferred requires DIAGRAM"},
      {{"D", "--review", "--cancel", "1,x"}, 2, "--cancel: 'x' is not a row number"},
      // A sound command line goes on to the file.
      {{"D", "--review", "--cancel", "1,2", "--merge", "7", "--no-deferred"}, 2, "no-such-model.json"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"save", "demo_repo", "L"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    words.insert(words.end(), {"--model", missing});
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Run(words), c.code);
    EXPECT_THAT(err.str(), HasSubstr(c.message));
  }
}

TEST_F(CommandLineTest, CompareRefusesIdsAndRowListsBeforeConnecting) {
  struct Case {
    std::vector<std::string> words;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {{"5", "5"}, 2, "ID1 and ID2 name the same diagram"},
      {{"0", "5"}, static_cast<int>(CLI::ExitCodes::ValidationError), "ID1"},
      {{"5", "x"}, static_cast<int>(CLI::ExitCodes::ValidationError), "ID2"},
      {{"5", "6", "--cancel", "1,,2"}, 2, "--cancel: '' is not a row number"},
      {{"5", "6", "--cancel-library", "0"}, 2, "--cancel-library: '0' is not a row number"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"compare", "demo_repo"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Run(words), c.code);
    EXPECT_THAT(err.str(), HasSubstr(c.message));
    EXPECT_THAT(server.Summary(), testing::IsEmpty());
  }
}
