// The command line of `norva show --subject-area`: what it is refused with before connecting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host_fixture.h"

using ::testing::HasSubstr;

namespace {

// Runs host::RunCommandLine in the test process with option sets that must be refused, and checks
// status 2, the message on err and an empty out. Run puts the program name first and clears both
// streams, so a case sees the output of its own call.
class SubDiagramShowLineTest : public host_test::HostFixture {
 protected:
  int Run(std::vector<std::string> words) {
    // The name goes in before argv is filled, because inserting moves the strings that the
    // pointers refer to. words is a copy that lives until the call returns.
    words.insert(words.begin(), "norva");
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    out.str("");
    err.str("");
    return host::RunCommandLine(static_cast<int>(argv.size()), argv.data(), out, err, false);
  }
  std::ostringstream out, err;
};

TEST_F(SubDiagramShowLineTest, TheAreaNeedsADiagramAndPrintsNoModel) {
  struct Case {
    std::vector<std::string> words;
    const char* message;
  };
  const Case cases[] = {
      {{"show", "demo_repo", "L", "--subject-area", "S"}, "norva show: --subject-area needs a DIAGRAM\n"},
      {{"show", "demo_repo", "L", "D", "--subject-area", "S", "--model-out", dir.Path() + "/m.json"},
       "norva show: --subject-area and --model-out cannot be combined\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Run(c.words), 2);
    EXPECT_THAT(err.str(), HasSubstr(c.message));
    EXPECT_EQ(out.str(), "");
  }
}

}  // namespace
