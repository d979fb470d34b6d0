// `norva library`, `norva diagram` and `norva rename` over the scripted connection: what a
// create prints, a refusal of the permission question (exit 47, its message printed and shown,
// nothing written), a failure of the server (its code, exit 1), and names refused before
// connecting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/container_commands.h"
#include "host_fixture.h"
#include "system_tables_fixture.h"

using ::testing::HasSubstr;

namespace {

using ContainerCommandsTest = host_test::OpenRepositoryFixture;

TEST_F(ContainerCommandsTest, LibraryCreatePrintsItsIdAndVersionOrItsRefusal) {
  struct Case {
    const char* what;
    const char* granted;  // the permission question's answer
    bool serverRefuses;
    int exit;
    const char* printed;
    const char* error;
  };
  const Case cases[] = {
      {"created", "1", false, 0, "library Sales id 600 version 1\n", ""},
      {"the user may not", "0", false, host::kRefusedExit, "You are not allowed to create Library Sales.\n",
       "norva library: creating the library Sales was refused: the user lacks the permission\n"},
      {"the server refuses", "1", true, 1,
       " A library named Sales exists already\nError executing stored procedure 'nrv_library_create'\n",
       "norva library: creating the library Sales failed with code 19\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.ClearLog();
    ui.boxes.clear();
    zovev_test::ScriptSystemTableLoad(server);
    server.OnCall("nrv_check_permission").Outputs({c.granted});
    // The refused create is never sent, so it is given no answer.
    if (c.serverRefuses)
      server.OnCall("nrv_library_create").Fail(20008, "NRV020008: A library named Sales exists already");
    else if (c.exit == 0)
      server.OnCall("nrv_library_create").Outputs({"600"});
    std::ostringstream out, err;
    EXPECT_EQ(host::RunLibrary({.repository = {.repository = "demo_repo"}, .create = true, .name = "Sales"}, out, err,
                               false),
              c.exit);
    EXPECT_EQ(Printed(out), c.printed);
    EXPECT_EQ(err.str(), c.error);
    int creates = 0;
    for (const std::string& line : server.Summary())
      if (line.rfind("call nrv_library_create(", 0) == 0) ++creates;
    EXPECT_EQ(creates, c.exit == host::kRefusedExit ? 0 : 1) << "a refused create is not sent";
    if (c.exit == host::kRefusedExit) {
      ASSERT_FALSE(ui.boxes.empty());
      EXPECT_EQ(ui.boxes.back().text, "You are not allowed to create Library Sales.");
    }
  }
}

TEST_F(ContainerCommandsTest, NamesObjectsCannotKeepAreRefusedBeforeConnecting) {
  const std::string longName(129, 'n');
  const host::RepositoryOptions repo = {.repository = "demo_repo"};
  std::ostringstream out, err;
  EXPECT_EQ(host::RunLibrary({.repository = repo, .create = true, .name = ""}, out, err, false), 1);
  EXPECT_EQ(host::RunDiagram({.repository = repo, .create = true, .library = "L", .name = longName}, out, err, false),
            1);
  EXPECT_EQ(host::RunRename({.repository = repo, .id = 500, .name = longName}, out, err, false), 1);
  EXPECT_THAT(err.str(),
              HasSubstr("norva library: the library name  must be 1 to 128 bytes long; nothing was written\n"));
  EXPECT_THAT(err.str(), HasSubstr("norva diagram: the diagram name nnnn"));
  EXPECT_THAT(err.str(), HasSubstr("norva rename: the new name nnnn"));
  EXPECT_THAT(server.Summary(), testing::IsEmpty());
  EXPECT_EQ(out.str(), "");
}

}  // namespace
