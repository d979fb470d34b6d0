// `norva connect`: where the server, user, password and master come from, what is refused, and
// the whole command over the scripted connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/connect.h"
#include "host/strings.h"
#include "platform/ui.h"
#include "scripted_server.h"
#include "test_env.h"
#include "zovev/message.h"
#include "zovev/object.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Checks how the connect settings are gathered and then what the whole command does with them.
// ReadPasswordFile and ResolveConnect are tried alone on files written to the test's own
// configuration folder. RunConnect then runs against a scripted server, which answers numbered
// commands with queued rows and logs what was sent. The connection state lives in statics of the
// library, so each test must clear it at its end, and the recorded message boxes must be cleared
// between the runs of a loop.
class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override { host::RegisterHostStrings(); }
  // CFVObject and CMessage keep the current server, the master name and the event log in statics
  // that outlive the fixture. Without this reset a connection or a master name left by one test
  // would be found by the next.
  void TearDown() override {
    CFVObject::ServerExit();
    CFVObject::SetQEXMasterDB(nullptr);
    CMessage::ClearEventLog();
    platform::SetHostStringTable({});
  }
  // Tests call this again with the same name to replace a file between cases. A failed write is
  // reported with EXPECT, so the test goes on but counts as failed.
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = dir.Path() + "/" + name;
    EXPECT_TRUE(zovev_test::WriteFile(path, content));
    return path;
  }

  // Configuration is looked up in this folder: a norva.ini or norva-host.ini written here is the
  // one the code under test reads.
  zovev_test::ScopedNorvaDir dir;
  platform::RecordingUi ui;
};

TEST_F(ConnectTest, ReadsThePasswordFilesFirstLine) {
  // The second value is the expected password, or std::nullopt for a file that must be refused.
  // The length 11 keeps the bytes behind the NUL, which a plain string literal would drop, and the
  // last case is one byte over kMaxPasswordFile.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"s3cret\nsecond line\n", "s3cret"},
      {"crlf\r\n", "crlf"},
      {"no line end", "no line end"},
      {"", ""},
      {"", ""},
      {std::string("nul\0inside\n", 11), std::nullopt},
      {std::string(host::kMaxPasswordFile + 1, 'x'), std::nullopt},
  };
  for (const auto& [content, expected] : cases) {
    std::string path = Write("pw", content);
    // Starting from "old" shows that an empty file sets the password to "" instead of leaving the
    // earlier value in place.
    std::string password = "old", error;
    bool ok = host::ReadPasswordFile(path, password, error);
    ASSERT_EQ(ok, expected.has_value()) << content.substr(0, 20) << ": " << error;
    if (ok) {
      EXPECT_EQ(password, *expected);
    } else {
      // The oversized file is nothing but x, so a run of them in the message would mean that the
      // file's content was quoted.
      EXPECT_THAT(error, Not(HasSubstr("xxxx")));
    }
  }
  std::string password, error;
  EXPECT_FALSE(host::ReadPasswordFile(dir.Path() + "/missing", password, error));
  EXPECT_THAT(error, HasSubstr("missing"));
  // The folder itself exists but is a directory, which has to be told apart from the missing file
  // above.
  EXPECT_FALSE(host::ReadPasswordFile(dir.Path(), password, error));
  EXPECT_THAT(error, HasSubstr("not a regular file"));
}

TEST_F(ConnectTest, ResolvesOptionsFilesAndDefaults) {
  Write("norva.ini", "[qex]\nserver=inihost\nuser=alice\n");
  const std::string passwordFile = Write("pw", "from-file\n");
  zovev_test::ScopedEnv env("NORVA_TEST_PW", std::string("from-env"));

  struct Case {
    const char* what;
    host::ConnectOptions options;
    const char* profile;  // norva-host.ini, null for none
    // std::nullopt means the setting stays unset and is left to norva.ini. A password given
    // without a user is the exception: alice is then filled in from norva.ini, while the server
    // still stays unset.
    std::optional<std::string> server, user;
    std::string password, master;
  };
  const Case cases[] = {
      {"nothing given: the library reads norva.ini", {}, nullptr, std::nullopt, std::nullopt, "", "norva_master"},
      {"options pass through", {.server = "h:5432/db", .user = "bob", .master = "m1"}, nullptr, "h:5432/db",
       "bob", "", "m1"},
      {"a password without --user takes norva.ini's user", {.passwordFile = passwordFile}, nullptr,
       std::nullopt, "alice", "from-file", "norva_master"},
      {"password from the environment", {.user = "bob", .passwordEnv = "NORVA_TEST_PW"}, nullptr, std::nullopt,
       "bob", "from-env", "norva_master"},
      {"master from the host profile", {}, "[connect]\nmaster = team_master\n", std::nullopt, std::nullopt, "",
       "team_master"},
      {"--master wins over the profile", {.master = " cli_master "}, "[connect]\nmaster=team_master\n",
       std::nullopt, std::nullopt, "", "cli_master"},
      {"a host name that merely holds the word", {.server = "password.example.com:5432/db"}, nullptr,
       "password.example.com:5432/db", std::nullopt, "", "norva_master"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one folder, so a profile left by an earlier case has to go. Otherwise the
    // last case would take a master from it instead of the default norva_master.
    if (c.profile) Write("norva-host.ini", c.profile);
    else std::remove((dir.Path() + "/norva-host.ini").c_str());
    host::ConnectSettings s;
    std::string error;
    ASSERT_TRUE(host::ResolveConnect(c.options, s, error)) << error;
    EXPECT_EQ(s.server, c.server);
    EXPECT_EQ(s.user, c.user);
    EXPECT_EQ(s.password, c.password);
    EXPECT_EQ(s.master, c.master);
  }
}

TEST_F(ConnectTest, RefusesUnusableOptionsClearly) {
  const std::string passwordFile = Write("pw", "pw\n");
  // Takes the variable out of the environment for this test, so the case does not depend on where
  // the tests are run.
  zovev_test::ScopedEnv unset("NORVA_TEST_UNSET", std::nullopt);
  // A password in the server text has to be noticed in each of its spellings: a key in capitals
  // with spaces around the equals sign, a key behind a quoted value, an unclosed quote, the user
  // part of a URL, and %70assword, where %70 is the letter p. A master name of 32 letters is one
  // over the limit of 31.
  const std::pair<host::ConnectOptions, const char*> cases[] = {
      {{.passwordFile = passwordFile, .passwordEnv = "HOME"}, "not both"},
      {{.passwordFile = dir.Path() + "/none"}, "cannot read the password file"},
      {{.passwordEnv = "NORVA_TEST_UNSET"}, "is not set"},
      {{.passwordEnv = ""}, "is not set"},
      {{.server = ""}, "--server is empty"},
      {{.server = "host=h password=x"}, "must not carry a password"},
      {{.server = "host=h PASSWORD = x"}, "must not carry a password"},
      {{.server = "postgresql://u:x@h/db"}, "must not carry a password"},
      {{.server = "postgresql://h/db?%70assword=x"}, "must not carry a password"},
      {{.server = "host=h options='-c a=1' password=x"}, "must not carry a password"},
      {{.server = "host=h password='x"}, "must not carry a password"},
      {{.user = " "}, "--user is empty"},
      {{.master = ""}, "--master is empty"},
      {{.master = "1abc"}, "must be 1 to 31"},
      {{.master = "a-b"}, "must be 1 to 31"},
      {{.master = "x\"; DROP SCHEMA public; --"}, "must be 1 to 31"},
      {{.master = std::string(32, 'm')}, "must be 1 to 31"},
  };
  for (const auto& [options, reason] : cases) {
    host::ConnectSettings s;
    std::string error;
    EXPECT_FALSE(host::ResolveConnect(options, s, error)) << reason;
    EXPECT_THAT(error, HasSubstr(reason));
    // The URL case contains u:x@h, so this text in a message would mean that the refusal repeats
    // the password.
    EXPECT_THAT(error, Not(HasSubstr("x@h")));
  }
  // A refused command line never reaches the server.
  std::ostringstream out, err;
  EXPECT_EQ(host::RunConnect({.master = "a-b"}, out, err, false), 1);
  EXPECT_THAT(err.str(), HasSubstr("norva connect: the master name 'a-b'"));
  // A null current server shows that the refusal left no connection behind.
  EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);

  // No server anywhere: code 6 with a hint where to give one.
  std::ostringstream out6, err6;
  // This test has written no norva.ini, so neither the options nor the configuration name a
  // server.
  EXPECT_EQ(host::RunConnect({}, out6, err6, false), 1);
  EXPECT_THAT(err6.str(), HasSubstr("failed with code 6\nnorva connect: no server was given"));
}

// The whole command, the server type named by norva.ini.
class RunConnectTest : public ConnectTest {
 protected:
  // The base SetUp registers the host's strings first. The servertype written here has to match
  // the name under which the scripted server is registered below, and QueryPath points to the
  // test's folder so that a batch file written there is the one an install runs.
  void SetUp() override {
    ConnectTest::SetUp();
    Write("norva.ini", "[qex]\nserver=srv\nuser=alice\nservertype=ScriptedHost\nQueryPath=" + dir.Path() + "\n");
  }
  zovev_test::ScriptedServer server{NRV_DBMS_174, "ScriptedHost"};
};

TEST_F(RunConnectTest, PrintsTheLoginAndEndsTheConnection) {
  const std::string passwordFile = Write("pw", "s3cret\n");
  // The answers follow the order of the questions: 1 asks for the master schema, 2 for the
  // administration objects, 14 for the version, 0 for the login id and the owner flag, and 4 for
  // the server's version text, of which 15.6 is printed as 15.
  server.OnCommand(1).Rows({{"1"}});
  server.OnCommand(2).Rows({{"1"}});
  server.OnCommand(14).Rows({{"210"}});
  server.OnCommand(0).Rows({{"7", "1"}});
  server.OnCommand(4).Rows({{"PostgreSQL 15.6 on x86_64"}});
  std::ostringstream out, err;
  ASSERT_EQ(host::RunConnect({.passwordFile = passwordFile}, out, err, false), 0) << err.str();
  EXPECT_EQ(out.str(), "Connecting to server srv\nlogin id: 7\ndatabase owner: yes\nserver version: 15\n");
  EXPECT_EQ(err.str(), "");

  const auto connects = server.OpsOf(zovev_test::ScriptedServer::Op::Connect);
  ASSERT_EQ(connects.size(), 1u);
  // The texts of a connect are the user, the password and the server, in this order. The summary
  // line below shows only alice@srv.
  EXPECT_EQ(connects[0].texts, (std::vector<std::string>{"alice", "s3cret", "srv"}));
  EXPECT_THAT(server.Summary(), testing::ElementsAre("connect alice@srv", "cmd 1 norva_master", "cmd 2 norva_master",
                                                     "cmd 14 norva_master", "cmd 0", "cmd 4", "close"));
  EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);
  EXPECT_EQ(CFVObject::IsInstalling(), 0);
  // The password reaches no file of the configuration folder.
  EXPECT_THAT(zovev_test::ReadFile(dir.Path() + "/norva.ini"), Not(HasSubstr("s3cret")));
}

TEST_F(RunConnectTest, InstallNamesTheMasterAndRunsTheInstallBatch) {
  // GO ends a batch, so this file is sent as two statements, with %1 replaced by the master name
  // adm and %2 by 210.
  Write("norvains.scr", "CREATE SCHEMA \"%1\"\nGO\nVERSION '%2'\nGO\n");
  server.OnCommand(1).Rows({{"0"}});  // no master schema yet
  server.OnCommand(2).Rows({{"0"}});
  server.OnCommand(0).Rows({{"3", "0"}});
  server.OnCommand(4).Rows({{"PostgreSQL 15.6"}});
  std::ostringstream out, err;
  ASSERT_EQ(host::RunConnect({.master = "adm", .install = true}, out, err, false), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("Installing the repository administration objects on server srv\n"));
  EXPECT_THAT(out.str(), HasSubstr("login id: 3\ndatabase owner: no\n"));
  std::vector<std::string> steps = server.Summary();
  // Stops the test here when fewer steps were logged, because the lines below index up to
  // steps[4].
  ASSERT_GE(steps.size(), 5u);
  EXPECT_EQ(steps[1], "cmd 1 adm");
  EXPECT_EQ(steps[2], "cmd 2 adm");
  EXPECT_THAT(steps[3], HasSubstr("CREATE SCHEMA \"adm\""));
  EXPECT_THAT(steps[4], HasSubstr("VERSION '210'"));
  EXPECT_EQ(CFVObject::IsInstalling(), 0);
}

TEST_F(RunConnectTest, FailuresGiveTheCodeAndExitOne) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, const char*>> answers;  // one-row answers of the commands asked
    NRVRC rc;
    const char* box;
  };
  // Each case breaks one check later than the one before. A 0 to command 1 ends with code 63, a 1
  // followed by a 0 to command 2 with 52, and the version 209 with 76. Only the commands reached
  // get an answer.
  const Case cases[] = {
      {"no master schema", {{1, "0"}}, 63,
       "The master database norva_master on server srv does not hold a repository installation."},
      {"administration objects missing", {{1, "1"}, {2, "0"}}, 52,
       "The repository administration objects are not installed in the master database."},
      {"client version 209", {{1, "1"}, {2, "1"}, {14, "209"}}, 76,
       "This client is not compatible with the repository installation on the server."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Boxes add up over the runs, and each case expects exactly one.
    ui.boxes.clear();
    for (const auto& [command, value] : c.answers) server.OnCommand(command).Rows({{value}});
    std::ostringstream out, err;
    EXPECT_EQ(host::RunConnect({}, out, err, false), 1);
    EXPECT_EQ(err.str(), "norva connect: the connection failed with code " + std::to_string(c.rc) + "\n");
    EXPECT_THAT(out.str(), Not(HasSubstr("login id")));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, c.box);
    EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);
  }
}

TEST_F(RunConnectTest, APasswordFileThatOthersMayReadIsUsedAfterAWarning) {
  // Repeat keeps each answer for the six connections below, four with a warning and two without.
  server.OnCommand(1).Rows({{"1"}}).Repeat();
  server.OnCommand(2).Rows({{"1"}}).Repeat();
  server.OnCommand(14).Rows({{"210"}}).Repeat();
  server.OnCommand(0).Rows({{"7", "1"}}).Repeat();
  server.OnCommand(4).Rows({{"PostgreSQL 15.6"}}).Repeat();
  const std::string passwordFile = Write("pw", "s3cret\n");
  // Mode 0620 gives the group no right to read, only to write, and is warned about as well.
  for (const mode_t mode : {0644, 0640, 0604, 0620}) {
    // The trace prints the mode in decimal, so 0644 shows up as 420.
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(passwordFile.c_str(), mode), 0);
    ui.boxes.clear();
    std::ostringstream out, err;
    // The warning does not stop the login: the exit code stays 0 and the login id is printed.
    ASSERT_EQ(host::RunConnect({.passwordFile = passwordFile}, out, err, false), 0) << err.str();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "norva");
    EXPECT_THAT(ui.boxes[0].text, HasSubstr("warning: the password file " + passwordFile + " has mode 0"));
    EXPECT_THAT(ui.boxes[0].text, HasSubstr("it should be 0600 or less"));
    EXPECT_THAT(out.str(), HasSubstr("login id: 7\n"));
  }
  // Mode 0600 or less: no word.
  for (const mode_t mode : {0600, 0400}) {
    ASSERT_EQ(::chmod(passwordFile.c_str(), mode), 0);
    ui.boxes.clear();
    std::ostringstream out, err;
    ASSERT_EQ(host::RunConnect({.passwordFile = passwordFile}, out, err, false), 0) << err.str();
    // The box's text is evaluated only when the check fails, and then there is at least one box to
    // read.
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes.front().text;
  }
  EXPECT_EQ(server.OpsOf(zovev_test::ScriptedServer::Op::Connect).back().texts[1], "s3cret");
}

TEST_F(RunConnectTest, AMissingQueryFolderIsNamed) {
  // No master schema yet: --install runs the administration objects' batch file from the
  // query folder.
  server.OnCommand(1).Rows({{"0"}}).Repeat();
  // Repeated because the command runs twice below, once for each kind of wrong folder.
  server.OnCommand(2).Rows({{"0"}}).Repeat();
  const std::string missing = dir.Path() + "/no-such-folder";
  Write("norva.ini", "[qex]\nserver=srv\nuser=alice\nservertype=ScriptedHost\nQueryPath=" + missing + "\n");
  std::ostringstream out, err;
  EXPECT_EQ(host::RunConnect({.install = true}, out, err, false), 1);
  EXPECT_THAT(err.str(), HasSubstr("norva connect: the connection failed with code 75\n"));
  // Besides the folder, the message names the key, the section and the file in which the path was
  // given.
  EXPECT_THAT(err.str(), HasSubstr("norva connect: the query folder " + missing + " does not exist (it is the key "
                                   "\"QueryPath\" of section [qex] in " + dir.Path() + "/norva.ini)\n"));

  // A folder that is there but lacks the file.
  Write("norva.ini", "[qex]\nserver=srv\nuser=alice\nservertype=ScriptedHost\nQueryPath=" + dir.Path() + "\n");
  // This test never writes norvains.scr, so the folder exists but the install batch is not in it.
  std::ostringstream out2, err2;
  EXPECT_EQ(host::RunConnect({.install = true}, out2, err2, false), 1);
  EXPECT_THAT(err2.str(), HasSubstr("norva connect: the query folder " + dir.Path() +
                                    " lacks a batch or query file that is needed\n"));
}

}  // namespace
