// `norva snapshot` and `snapshot` of `norva session` over the scripted connection: names and
// descriptions refused before anything is sent, and the session's word checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/session_command.h"
#include "host/snapshot_command.h"
#include "host_fixture.h"
#include "system_tables_fixture.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Checks at which stage a snapshot request is turned down and with what message. RunSnapshot is
// given bad names and descriptions and must return 2 with the scripted server's log still empty.
// RunSession reads its commands from a stream instead, prints each refusal to its output and
// carries on with the next line.
class SnapshotCommandTest : public host_test::OpenRepositoryFixture {};

TEST_F(SnapshotCommandTest, BadNamesAndDescriptionsAreRefusedBeforeConnecting) {
  struct Case {
    std::string name;
    std::optional<std::string> description;
    const char* error;
  };
  // The names sit just outside the range of 1 to 128 bytes, and the description is one byte over
  // its limit. The explicit length 3 keeps the NUL inside the name; without it the string would
  // end at a and be a valid name.
  const std::vector<Case> cases = {
      {"", std::nullopt, "norva snapshot: the snapshot name  must be 1 to 128 bytes long; nothing was made\n"},
      {std::string(129, 'n'), std::nullopt, "must be 1 to 128 bytes long; nothing was made\n"},
      {"S", std::string(host::kSnapshotDescriptionLimit + 1, 'd'), "norva snapshot: the description is too long"},
      {std::string("a\0b", 3), std::nullopt, "may not hold a NUL character\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::ostringstream out, err;
    EXPECT_EQ(host::RunSnapshot({.repository = {.repository = "demo_repo"},
                                 .library = "L",
                                 .diagram = "D",
                                 .name = c.name,
                                 .description = c.description},
                                out, err, false),
              2);
    EXPECT_THAT(err.str(), HasSubstr(c.error));
    EXPECT_EQ(out.str(), "");
    EXPECT_THAT(server.Summary(), IsEmpty());
  }
  // The longest description is taken.
  std::string error;
  EXPECT_TRUE(host::CheckSnapshotWords("S", std::string(host::kSnapshotDescriptionLimit, 'd'), error)) << error;
}

TEST_F(SnapshotCommandTest, SessionSnapshotChecksItsWordsAndNeedsAnOpenDiagram) {
  zovev_test::ScriptSystemTableLoad(server);
  // The first three lines fail on their words: no name, an option without its text, an unknown
  // option. The last three are well formed and fail for want of a diagram, even the one with the
  // empty name, so that check comes before the one on the name's length.
  std::istringstream in(
      "snapshot\n"
      "snapshot S --description\n"
      "snapshot S --what text\n"
      "snapshot \"\"\n"
      "snapshot S\n"
      "snapshot S --description \"a text\"\n");
  std::ostringstream out, err;
  // Refused commands do not change the session's exit code, which stays 0 at the end of the input.
  EXPECT_EQ(host::RunSession({.repository = "demo_repo"}, in, out, err, false), 0) << err.str();
  const std::string printed = Printed(out);
  EXPECT_THAT(printed, HasSubstr("error 2: snapshot takes NAME [--description TEXT]\n"
                                 "error 2: snapshot takes NAME [--description TEXT]\n"
                                 "error 2: snapshot takes NAME [--description TEXT]\n"
                                 "error 2: no diagram is open\n"
                                 "error 2: no diagram is open\n"
                                 "error 2: no diagram is open\n"));
}

}  // namespace
