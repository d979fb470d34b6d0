// `norva install`, `norva remove` and `norva open`: the names they accept, the removal, and the
// whole open over the scripted connection, from the server and then from the cache file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/class_factory.h"
#include "host/list_commands.h"
#include "host/repository_commands.h"
#include "host_fixture.h"
#include "system_tables_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using RepositoryCommandsTest = host_test::HostFixture;

TEST_F(RepositoryCommandsTest, ChecksTheNamesBeforeConnecting) {
  const std::pair<std::string, bool> repositories[] = {
      {"demo_repo", true},          {"_r1", true},         {std::string(63, 'r'), true},
      {"", false},                  {"1repo", false},      {std::string(64, 'r'), false},
      {"repo;idx;OWNER", false},    {"a-b", false},        {"x\"; DROP SCHEMA s; --", false},
      {"caf\xc3\xa9", false},
  };
  for (const auto& [name, ok] : repositories) {
    std::string error;
    EXPECT_EQ(host::CheckRepositoryName(name, error), ok) << name;
    if (!ok) {
      EXPECT_THAT(error, HasSubstr("must be 1 to 63"));
    }
  }
  const std::pair<std::string, bool> tablespaces[] = {
      {"", true},          {"idx", true},      {"1idx", true}, {std::string(63, 't'), true},
      {std::string(64, 't'), false}, {"idx space", false}, {"idx\"x", false},
  };
  for (const auto& [name, ok] : tablespaces) {
    std::string error;
    EXPECT_EQ(host::CheckIndexTablespace(name, error), ok) << name;
    if (!ok) {
      EXPECT_THAT(error, HasSubstr("at most 63"));
    }
  }

  // Refused names and options never reach the server.
  struct Case {
    host::RepositoryOptions options;
    const char* reason;
  };
  const Case cases[] = {
      {{.repository = "a;b"}, "the repository name 'a;b'"},
      {{.repository = "repo", .indexTablespace = "x y"}, "the index tablespace 'x y'"},
      {{.connect = {.master = "a-b"}, .repository = "repo"}, "the master name 'a-b'"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(host::RunInstall(c.options, out, err, false), 1);
    EXPECT_THAT(err.str(), HasSubstr(std::string("norva install: ") + c.reason));
    if (!c.options.indexTablespace) {
      std::ostringstream out2, err2;
      EXPECT_EQ(host::RunOpen(c.options, out2, err2, false), 1);
      EXPECT_THAT(err2.str(), HasSubstr(std::string("norva open: ") + c.reason));
    }
  }
  EXPECT_TRUE(server.Log().empty());
}

TEST_F(RepositoryCommandsTest, OpensFromTheServerThenFromTheCacheFile) {
  ScriptLogin();
  zovev_test::ScriptSystemTableLoad(server);
  server.OnCall("nrv_repository_open").Outputs({"42"}).Repeat();
  host::HostClassFactory factory;
  CFVObject::m_pClassFactory = &factory;

  const char* sources[] = {"from the server", "from the cache file"};
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    server.ClearLog();
    std::ostringstream out, err;
    ASSERT_EQ(host::RunOpen({.repository = "demo_repo"}, out, err, false), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_THAT(out.str(), HasSubstr("session id: 42\nsystem tables: " + std::string(source) + "\n"));
    // Every list is reported, with the rows the server seeded.
    for (size_t i = 0; i < host::kReportedListCount; ++i)
      EXPECT_THAT(out.str(), HasSubstr(std::string("  ") + host::kReportedLists[i] + " "));
    const size_t classes = zovev_test::FindSeededList("Class List")->rows.size();
    EXPECT_THAT(out.str(), testing::ContainsRegex("  Class List +" + std::to_string(classes) + " rows\n"));
    EXPECT_THAT(out.str(), HasSubstr("\nclosed\n"));
    // The session was closed on the server and the connection ended.
    auto summary = server.Summary();
    EXPECT_THAT(summary, testing::Contains(HasSubstr("call nrv_repository_close(42")));
    EXPECT_EQ(summary.back(), "close");
    EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);
    EXPECT_EQ(CFVObject::m_pCurrentRepository, nullptr);
  }
  EXPECT_EQ(factory.RepositoriesMade(), 2u);
}

TEST_F(RepositoryCommandsTest, AFailedOpenGivesItsCodeAndStillDisconnects) {
  ScriptLogin();
  server.OnCommand(12).Refuse();  // the repository's schema cannot be made current
  std::ostringstream out, err;
  EXPECT_EQ(host::RunOpen({.repository = "missing"}, out, err, false), 1);
  EXPECT_EQ(err.str(), "norva open: opening the repository missing failed with code 8\n");
  EXPECT_THAT(out.str(), Not(HasSubstr("session id")));
  EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);
  EXPECT_EQ(CFVObject::m_pCurrentRepository, nullptr);
}

// A login that is no user of the repository is refused its session: every opening command says
// so, and how an administrator adds it, instead of a bare code; any other refusal keeps its code.
TEST_F(RepositoryCommandsTest, ALoginThatIsNoUserIsToldHowToBecomeOne) {
  ScriptLogin();
  zovev_test::ScriptSystemTableLoad(server);
  host::HostClassFactory factory;
  CFVObject::m_pClassFactory = &factory;
  struct Case {
    uint32_t number;
    std::string expected;
  };
  const Case cases[] = {
      {20011, "norva open: the login alice is not a user of the repository demo_repo; an administrator adds it with "
              "`norva users demo_repo --add alice`\n"},
      {20001, "norva open: opening the repository demo_repo failed with code 19\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    server.OnCall("nrv_repository_open").Fail(c.number, "NRV0" + std::to_string(c.number) + ": refused");
    std::ostringstream out, err;
    EXPECT_EQ(host::RunOpen({.repository = "demo_repo"}, out, err, false), 1);
    EXPECT_EQ(err.str(), c.expected);
    EXPECT_THAT(out.str(), Not(HasSubstr("session id")));
    EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);
  }
  // The users command opens alike.
  server.OnCall("nrv_repository_open").Fail(20011, "NRV020011: refused");
  std::ostringstream out, err;
  EXPECT_EQ(host::RunUsers({.repository = {.repository = "demo_repo"}}, out, err, false), 1);
  EXPECT_THAT(err.str(), HasSubstr("norva users: the login alice is not a user of the repository demo_repo"));
}

}  // namespace

namespace {

// `norva remove` without --yes only says what it would remove and sends nothing; with it, the
// removal runs on the server and its refusal is reported with its code.
TEST_F(RepositoryCommandsTest, RemoveOnlyWithYes) {
  ScriptLogin();
  ASSERT_TRUE(zovev_test::WriteFile(dir.Path() + "/norvadr.scr", "file norvadr %1 %2\n"));
  struct Case {
    const char* repository;
    bool yes, refused;
    int exit;
    const char* printed;
  };
  const Case cases[] = {
      {"demo_repo", false, false, 0, "norva remove would remove the repository demo_repo"},
      {"demo_repo", true, false, 0, "repository demo_repo removed from master schema"},
      {"public", true, true, 1, "norva remove: removing the repository public failed with code 19; nothing was removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.repository) + (c.yes ? " --yes" : ""));
    server.ClearLog();
    if (c.yes) server.OnCommand(13).Rows({{c.repository}});
    if (c.refused) server.OnSql("file norvadr").Fail(20010, "NRV20010: not a repository");
    std::ostringstream out, err;
    EXPECT_EQ(host::RunRemove({.repository = {.repository = c.repository}, .yes = c.yes}, out, err, false), c.exit);
    EXPECT_THAT(out.str() + err.str(), HasSubstr(c.printed));
    bool dropped = false;
    for (const std::string& line : server.Summary())
      dropped = dropped || line.rfind(std::string("sql file norvadr ") + c.repository + " ", 0) == 0;
    EXPECT_EQ(dropped, c.yes);
    if (!c.yes) {
      EXPECT_TRUE(server.Log().empty());
    }
  }
}

}  // namespace
