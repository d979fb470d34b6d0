// `norva report`: the host's walk of the display rows for the change-control report, the review
// callbacks without a report in progress, and the command line refused before connecting.
#include <CLI/Error.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbi/report_engine.h"
#include "host/command_line.h"
#include "host/report_command.h"
#include "host_fixture.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::unique_ptr<CFVUpdateDisplay> Row(const char* text) {
  return std::make_unique<CFVUpdateDisplay>(1, text, NRVUPDATE_CHANGE, nullptr, 0, 1, NRV_UPDATE_ACTIVE, 0, nullptr, 0);
}

// The rows the walk hands out, each with its second item, until the flag is cleared.
std::vector<std::pair<uint64_t, uint64_t>> Walk(QEXREPCBPARAM& block, size_t limit = 20) {
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  block.rowAvailable = 1;
  while (seen.size() < limit) {
    host::DisplayRowsNextRow(&block);
    if (block.rowAvailable == 0) break;
    seen.emplace_back(block.currentItem, block.secondItem);
  }
  return seen;
}

uint64_t At(const std::unique_ptr<CFVUpdateDisplay>& row) { return reinterpret_cast<uint64_t>(row.get()); }

TEST(ReportCommandTest, TheWalkHandsOutEachRowWithItsConverseAndStartsAgainAfterAReset) {
  auto a = Row("a"), b = Row("b"), c = Row("c"), other = Row("other");
  a->SetConverseDisplay(other.get());
  c->SetConverseDisplay(a.get());
  // A null entry is passed over.
  CFVDisplayList rows{a.get(), nullptr, b.get(), c.get()};
  host::DisplayRowsWalk walk(&rows);
  QEXREPCBPARAM block;
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {{At(a), At(other)}, {At(b), 0}, {At(c), At(a)}};
  EXPECT_EQ(Walk(block), expected);
  EXPECT_EQ(block.currentItem, 0u);
  EXPECT_EQ(block.secondItem, 0u);
  // A reset clears the items: the next walk is the whole list again.
  block.currentItem = block.secondItem = 0;
  EXPECT_EQ(Walk(block), expected);
  // A walk broken off after one row and reset starts from the first row too.
  block.currentItem = 0;
  block.rowAvailable = 1;
  host::DisplayRowsNextRow(&block);
  EXPECT_EQ(block.currentItem, At(a));
  block.currentItem = block.secondItem = 0;
  EXPECT_EQ(Walk(block), expected);
}

TEST(ReportCommandTest, WalksWithoutRowsEndAtOnce) {
  QEXREPCBPARAM block;
  block.currentItem = 99;
  EXPECT_TRUE(Walk(block).empty());  // no walk in place
  EXPECT_EQ(block.currentItem, 0u);
  for (CFVDisplayList* rows : {static_cast<CFVDisplayList*>(nullptr), new CFVDisplayList{nullptr, nullptr}}) {
    host::DisplayRowsWalk walk(rows);
    EXPECT_TRUE(Walk(block).empty());
    delete rows;
  }
  // A walk made while another lives takes its place; once it ends, no walk is in place.
  auto a = Row("a"), b = Row("b");
  CFVDisplayList outer{a.get()}, inner{b.get()};
  host::DisplayRowsWalk first(&outer);
  {
    host::DisplayRowsWalk second(&inner);
    EXPECT_EQ(Walk(block), (std::vector<std::pair<uint64_t, uint64_t>>{{At(b), 0}}));
  }
  EXPECT_TRUE(Walk(block).empty());
}

TEST(ReportCommandTest, TheReviewCallbacksAbandonWithoutAReportInProgress) {
  CFVDisplayList rows;
  EXPECT_EQ(host::ChangeReportReview(0, &rows, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr), 1);
  EXPECT_EQ(host::MergeReportReview(0, &rows, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr), 1);
}

class ReportCommandLineTest : public host_test::HostFixture {
 protected:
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

TEST_F(ReportCommandLineTest, ReportsRefuseWhatTheyCannotTakeBeforeConnecting) {
  const int required = static_cast<int>(CLI::ExitCodes::RequiredError);
  struct Case {
    std::vector<std::string> words;
    int code;
    const char* message;
  };
  for (const Case& c : {Case{{"report"}, required, "norva report: a report is required; the reports are changes, "
                                                   "security, library, merge\n"},
                        Case{{"report", "bogus", "REPO"}, required, "norva report: there is no report bogus; the reports"},
                        Case{{"report", "--csv"}, required, "norva report: a report is required"},
                        Case{{"report", "changes", "REPO", "LIB"}, required, "DIAGRAM"},
                        Case{{"report", "changes", "REPO", "LIB", "DIA"}, required, "--model"},
                        Case{{"report", "merge", "REPO", "LIB", "DIA"}, required, "--model"},
                        Case{{"report", "security"}, required, "REPO"},
                        Case{{"report", "library", "REPO", "--definition", ""}, 2, "--definition needs a name"},
                        Case{{"report", "security", "REPO", "--password", "x"}, 2, "never taken on the command line"},
                        // The model file is read before anything connects.
                        // The drive's messages are passed on under this command's name.
                        Case{{"report", "changes", "REPO", "LIB", "DIA", "--model", "/nonexistent/m.json"}, 2,
                             "norva report: /nonexistent/m.json"},
                        Case{{"report", "merge", "REPO", "LIB", "DIA", "--model", "/nonexistent/m.json"}, 2,
                             "norva report: /nonexistent/m.json"}}) {
    EXPECT_EQ(Run(c.words), c.code) << c.words.front() << ' ' << c.words.size();
    EXPECT_THAT(err.str() + out.str(), HasSubstr(c.message));
    EXPECT_THAT(err.str(), Not(HasSubstr("norva diff:")));
    EXPECT_THAT(err.str(), Not(HasSubstr("norva save:")));
  }
}

}  // namespace
