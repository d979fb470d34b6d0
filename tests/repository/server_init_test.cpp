// Server initialisation and exit over the scripted connection: the order of the steps, norva.ini,
// the install and version checks with their codes and messages, the login query.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "platform/config.h"
#include "platform/format.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "platform/ui.h"
#include "scripted_server.h"
#include "server_init_strings.h"
#include "test_env.h"
#include "zovev/message.h"
#include "zovev/object.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Runs ServerInit and the checks behind it against a scripted server and compares the return code
// with the traces left: the server's log, status texts, message boxes, logged numbers and the user
// entry in norva.ini. A test first scripts answers by command number, then calls ServerInit, which
// connects, checks the repository, writes the login name back and queries the login. The CFVObject
// state is static and outlives a test, so the tear-down ends the connection and resets what
// ServerExit keeps. A second ServerInit without an exit in between takes the path for a connection
// in use.
std::vector<std::string> g_status;
void RecordStatus(const char* text) { g_status.emplace_back(text); }

// Answer that Prompt gives; an empty string makes it return 0. It is global because the callback
// is a plain function that gets nothing but the buffer.
std::string g_promptAnswer;
int g_promptCalls = 0;
// Stands in for the question after a master name. It returns 1 with the name in the buffer, or 0
// with the buffer untouched, and counts both kinds of call.
int Prompt(char* buffer) {
  ++g_promptCalls;
  if (g_promptAnswer.empty()) return 0;
  // 32 is the size this function takes the caller's buffer to have, terminator included.
  platform::CopyBounded(buffer, 32, g_promptAnswer.c_str());
  return 1;
}

class ServerInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_status.clear();
    g_promptAnswer.clear();
    g_promptCalls = 0;
    ResetLog();
    platform::SetHostStringTable(zovev_test::ServerInitStrings());
  }
  // ServerExit comes first, while the scripted server still exists, because closing the connection
  // is logged there. The installing flag and the master name are reset by hand since the exit
  // keeps them.
  void TearDown() override {
    CFVObject::ServerExit();
    CFVObject::SetIsInstalling(0);
    CFVObject::SetQEXMasterDB(nullptr);
    ResetLog();
    platform::SetHostStringTable({});
  }
  static void ResetLog() {
    CMessage::ClearEventLog();
    CMessage::m_EventLog.clear();
    CMessage::m_nFirstEvent = 0;
  }
  // The answers of a server whose repository is installed and accepts this client.
  void ScriptInstalled(const char* clientVersion = "210") {
    // Command 1 asks for the repository in the master database, 2 for the administration objects,
    // 14 for the client version and 0 for the login. A count of 1 means present.
    server.OnCommand(1).Rows({{"1"}});
    server.OnCommand(2).Rows({{"1"}});
    server.OnCommand(14).Rows({{clientVersion}});
    // Two rows of login id and owner flag, so that a test can see which row is taken.
    server.OnCommand(0).Rows({{"3", "0"}, {"7", "1"}});
  }
  std::string IniUser() const {
    char buffer[64] = "";
    platform::GetProfileString("qex", "user", "<none>", buffer, sizeof buffer, "norva.ini");
    return buffer;
  }
  void WriteIni(const std::string& content) {
    // ASSERT_TRUE needs a void function and leaves only this helper when it fails; the calling
    // test goes on.
    ASSERT_TRUE(zovev_test::WriteFile(dir.Path() + "/norva.ini", content));
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& b : ui.boxes) out.push_back(b.text);
    return out;
  }
  static std::vector<int32_t> LoggedNumbers() {
    std::vector<int32_t> out;
    for (const CMessage* m : CMessage::m_EventLog)
      if (m) out.push_back(m->GetMessageNo());
    return out;
  }

  // ServerInit finds norva.ini in this folder, so the tests read and write a file of their own.
  zovev_test::ScopedNorvaDir dir;
  platform::RecordingUi ui;
  zovev_test::ScriptedServer server{NRV_DBMS_174, "Scripted174"};
};

TEST_F(ServerInitTest, StepsInOrderAndLoginWrittenBack) {
  ScriptInstalled();
  ASSERT_EQ(CFVObject::ServerInit(&RecordStatus, "srv", "alice", "s3cret", " \tmaster\r\n", server.Type(), nullptr),
            0);
  // The order matters: each check runs only after the one before it has passed, and the login
  // query comes last.
  EXPECT_THAT(server.Summary(),
              ElementsAre("connect alice@srv", "cmd 1 master", "cmd 2 master", "cmd 14 master", "cmd 0"));
  // The log entry of a connect holds user, password and server in this order. Summary leaves the
  // password out, so it is checked here.
  EXPECT_EQ(server.Log()[0].texts[1], "s3cret");
  EXPECT_EQ(CFVObject::m_nLoginId, 7);  // the last row wins
  EXPECT_EQ(CFVObject::m_bIsDBO, 1);
  EXPECT_NE(CFVObject::m_CurrentServer, nullptr);
  EXPECT_EQ(CFVObject::m_DisplayStatus, &RecordStatus);
  EXPECT_STREQ(CFVObject::GetQEXMasterDB(), "master");
  EXPECT_EQ(std::string(CFVObject::GetIniFileName()), dir.Path() + "/norva.ini");
  EXPECT_THAT(g_status, ElementsAre("Connecting to server srv"));
  EXPECT_EQ(IniUser(), "alice");
  // The password goes nowhere but to the server.
  EXPECT_THAT(zovev_test::ReadFile(dir.Path() + "/norva.ini"), Not(HasSubstr("s3cret")));
  EXPECT_THAT(Boxes(), IsEmpty());
  EXPECT_THAT(LoggedNumbers(), IsEmpty());

  // The exit ends the connection and forgets the login, not the file or the master name.
  EXPECT_EQ(CFVObject::ServerExit(), 0);
  EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);
  EXPECT_EQ(CFVObject::m_QueryServer, nullptr);
  EXPECT_EQ(CFVObject::m_DisplayStatus, nullptr);
  EXPECT_EQ(CFVObject::m_nLoginId, -1);
  EXPECT_EQ(CFVObject::m_bIsDBO, 0);
  EXPECT_STREQ(CFVObject::GetQEXMasterDB(), "master");
  EXPECT_EQ(std::string(CFVObject::GetIniFileName()), dir.Path() + "/norva.ini");
  // The exit closes the connection on the server as well as dropping the pointer.
  EXPECT_THAT(server.Summary().back(), "close");
}

// The limit is 31 characters. A name of 32 still logs in and ServerInit answers 0, but the file
// keeps its old user and a status text says so. With 31 characters the name is written and no such
// text appears.
TEST_F(ServerInitTest, ALoginNameTheFileCannotKeepIsNotWrittenBack) {
  WriteIni("[qex]\nuser=bob\n");
  const std::string longName(32, 'n');
  ScriptInstalled();
  ASSERT_EQ(CFVObject::ServerInit(&RecordStatus, "srv", longName.c_str(), "", "master", server.Type(), nullptr), 0);
  EXPECT_EQ(IniUser(), "bob") << "a name cut to 31 characters would log in as another role";
  EXPECT_THAT(g_status, ElementsAre("Connecting to server srv",
                                    "The user name is longer than 31 characters and is not kept in " +
                                        dir.Path() + "/norva.ini"));
  // Needed to make the next call a fresh initialisation; otherwise it would reconnect the
  // connection in use.
  CFVObject::ServerExit();
  // 31 characters fit.
  g_status.clear();
  const std::string fits(31, 'f');
  ScriptInstalled();
  ASSERT_EQ(CFVObject::ServerInit(&RecordStatus, "srv", fits.c_str(), "", "master", server.Type(), nullptr), 0);
  EXPECT_EQ(IniUser(), fits);
  EXPECT_THAT(g_status, ElementsAre("Connecting to server srv"));
}

TEST_F(ServerInitTest, SettingsFromTheIniFile) {
  // No server anywhere: 6, no connection, but the hook is set.
  EXPECT_EQ(CFVObject::ServerInit(&RecordStatus, nullptr, "u", "p", "m", server.Type(), nullptr), 6);
  EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);
  EXPECT_EQ(CFVObject::m_DisplayStatus, &RecordStatus);
  EXPECT_THAT(server.Log(), IsEmpty());
  // An entry without a value counts like a missing one and gives 6 again.
  WriteIni("[qex]\nserver=\nuser=x\n");
  EXPECT_EQ(CFVObject::ServerInit(nullptr, nullptr, "u", "p", "m", server.Type(), nullptr), 6);

  // Server, user and server type from the file; the password is then empty. Values are cut to
  // 31 and 127 characters.
  const std::string longServer(40, 's');
  // Section and type name differ in case from "qex" and "Scripted174", and there are blanks around
  // the first equals sign; the lookup has to accept all of this. The 40 characters of the server
  // name arrive as 31.
  WriteIni("[QEX]\nserver = " + longServer + "\nuser=bob\nservertype=scripted174\n");
  ScriptInstalled();
  ASSERT_EQ(CFVObject::ServerInit(&RecordStatus, nullptr, nullptr, "ignored", "m", nullptr, nullptr), 0);
  ASSERT_FALSE(server.Log().empty());
  // The password argument "ignored" is replaced by an empty one, because the user was taken from
  // the file.
  EXPECT_EQ(server.Log()[0].texts, (std::vector<std::string>{"bob", "", std::string(31, 's')}));
  EXPECT_EQ(CFVObject::m_CurrentServer->GetDbmsSql(), server.Type());
  EXPECT_EQ(IniUser(), "bob");

  // After the exit a new initialisation reads the file again.
  CFVObject::ServerExit();
  // Makes index 0 of the summary the new connect and not the earlier one.
  server.ClearLog();
  WriteIni("[qex]\nserver=other\nuser=carol\nservertype=Scripted174\n");
  ScriptInstalled();
  ASSERT_EQ(CFVObject::ServerInit(nullptr, nullptr, nullptr, nullptr, "m", nullptr, nullptr), 0);
  EXPECT_EQ(server.Summary()[0], "connect carol@other");
}

// Each row scripts the server up to the step that should fail and names the steps expected until
// then. A refused command gives a code without a message, while a failure on the server also
// brings a box and log entry with its number. A prompted name goes straight on to command 2
// without command 1 being repeated, and while installing command 14 is not sent.
TEST_F(ServerInitTest, FailureCodesMessagesAndCleanUp) {
  struct Case {
    const char* what;
    const char* master;
    int installing;
    const char* promptAnswer;     // null: no prompt given; "": the prompt answers 0
    std::vector<const char*> script;  // "connect-fails", "cmdN:V" a one-row answer, "cmdN:refuse", "cmdN:fail"
    NRVRC rc;
    std::vector<std::string> boxes;
    std::vector<int32_t> logged;  // numbers of the logged messages
    // The name is written after the checks but before the login query, so a failing login query
    // gives 19 and still leaves "dave" in the file.
    bool userWritten;
    std::vector<std::string> steps;  // the summary, without the connect and close
  };
  const Case cases[] = {
      {"connect fails", "m", 0, nullptr, {"connect-fails"}, 7,
       {"Scripted174 error 30001, severity 16:\n\nno route"}, {30001}, false, {}},
      {"master lacks the repository", "m", 0, nullptr, {"cmd1:0"}, 63,
       {"Master database m on server srv holds no repository"}, {63}, false, {"cmd 1 m"}},
      {"no master name", nullptr, 0, nullptr, {}, 63, {"No master database given"}, {63}, false, {}},
      {"installing, prompt answers 0, name given", "m", 1, "", {"cmd1:0"}, 63,
       {"Master database m on server srv holds no repository"}, {63}, false, {"cmd 1 m"}},
      {"installing, prompt answers 0, no name", "  ", 1, "", {}, 63, {"No master database given"}, {63}, false, {}},
      {"the check is refused", "m", 0, nullptr, {"cmd1:refuse"}, 19, {}, {}, false, {"cmd 1 m"}},
      {"the check fails on the server", "m", 0, nullptr, {"cmd1:fail"}, 19,
       {"Scripted174 error 5000, severity 16:\n\nbroken"}, {5000}, false, {"cmd 1 m"}},
      {"administration objects missing", "m", 0, nullptr, {"cmd1:1", "cmd2:0"}, 52,
       {"The administration objects are missing"}, {52}, false, {"cmd 1 m", "cmd 2 m"}},
      {"client version 209", "m", 0, nullptr, {"cmd1:1", "cmd2:1", "cmd14:209"}, 76,
       {"This client version is not accepted"}, {76}, false, {"cmd 1 m", "cmd 2 m", "cmd 14 m"}},
      {"client version refused", "m", 0, nullptr, {"cmd1:1", "cmd2:1", "cmd14:refuse"}, 76,
       {"This client version is not accepted"}, {76}, false, {"cmd 1 m", "cmd 2 m", "cmd 14 m"}},
      {"client version 209 while installing", "m", 1, nullptr, {"cmd1:1", "cmd2:1", "cmd14:209", "cmd0:5"}, 0, {},
       {}, true, {"cmd 1 m", "cmd 2 m", "cmd 0"}},
      {"installing, prompted name", "m", 1, "asked", {"cmd1:0", "cmd2:1", "cmd0:5"}, 0, {}, {}, true,
       {"cmd 1 m", "cmd 2 asked", "cmd 0"}},
      {"login query refused", "m", 0, nullptr, {"cmd1:1", "cmd2:1", "cmd14:210", "cmd0:refuse"}, 19, {}, {}, true,
       {"cmd 1 m", "cmd 2 m", "cmd 14 m", "cmd 0"}},
      {"login query fails", "m", 0, nullptr, {"cmd1:1", "cmd2:1", "cmd14:210", "cmd0:fail"}, 19,
       {"Scripted174 error 5000, severity 16:\n\nbroken"}, {5000}, true,
       {"cmd 1 m", "cmd 2 m", "cmd 14 m", "cmd 0"}},
      {"login query without rows", "m", 0, nullptr, {"cmd1:1", "cmd2:1", "cmd14:210"}, 0, {}, {}, true,
       {"cmd 1 m", "cmd 2 m", "cmd 14 m", "cmd 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for each row, so that unused answers of one row cannot reach the next.
    zovev_test::ScriptedServer s{NRV_DBMS_174, "Scripted174"};
    ResetLog();
    ui.boxes.clear();
    // Without this the name written by an earlier successful row would still be found.
    std::remove((dir.Path() + "/norva.ini").c_str());
    for (const std::string item : c.script) {
      // This item has no colon, so it must be handled before the split below.
      if (item == "connect-fails") {
        s.FailConnect("no route");
        continue;
      }
      // For "cmd14:209" the colon is at index 5, so two characters from index 3 give the number 14
      // and the rest gives the answer "209".
      size_t colon = item.find(':');
      int number = std::stoi(item.substr(3, colon - 3));
      std::string answer = item.substr(colon + 1);
      if (answer == "refuse")
        s.OnCommand(number).Refuse();
      else if (answer == "fail")
        s.OnCommand(number).Fail(5000, "broken");
      else
        s.OnCommand(number).Rows({{answer, "0"}});
    }
    CFVObject::SetIsInstalling(c.installing);
    // A null answer and an empty one look the same here; the difference lies in whether &Prompt or
    // null is passed to ServerInit.
    g_promptAnswer = c.promptAnswer ? c.promptAnswer : "";
    g_promptCalls = 0;
    EXPECT_EQ(CFVObject::ServerInit(nullptr, "srv", "dave", "pw", c.master, s.Type(), c.promptAnswer ? &Prompt : nullptr),
              c.rc);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(LoggedNumbers(), c.logged);
    EXPECT_EQ(IniUser(), c.userWritten ? "dave" : "<none>");
    std::vector<std::string> steps;
    // rfind with position 0 tests for the prefix, which drops the connect line whatever user and
    // server it names.
    for (const std::string& line : s.Summary())
      if (line.rfind("connect", 0) != 0 && line != "close") steps.push_back(line);
    EXPECT_EQ(steps, c.steps);
    // A failed initialisation leaves no connection behind.
    EXPECT_EQ(CFVObject::m_CurrentServer != nullptr, c.rc == 0);
    // After a successful install the prompted name has replaced the given one as master name.
    if (c.rc == 0 && c.installing && c.promptAnswer && *c.promptAnswer) {
      EXPECT_STREQ(CFVObject::GetQEXMasterDB(), c.promptAnswer);
    }
    // The prompt is asked only while installing, when the master database lacks the repository.
    const bool asked = c.promptAnswer && c.installing && (c.rc == 63 || *c.promptAnswer);
    EXPECT_EQ(g_promptCalls, asked ? 1 : 0);
    // Closes the connection while s still exists and makes the next row a fresh initialisation.
    CFVObject::ServerExit();
    CFVObject::SetIsInstalling(0);
  }
}

// A type without a driver factory gives 7, the same code as a failed connect, but before the
// status text about connecting is sent.
TEST_F(ServerInitTest, ConnectionWithoutDriverIsRefusedByInit) {
  NRV_SERVER_TYPE broken = *server.Type();
  broken.name = "NoDriver";
  broken.makeDriver = nullptr;
  EXPECT_EQ(CFVObject::ServerInit(&RecordStatus, "srv", "u", "p", "m", &broken, nullptr), 7);
  EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);
  EXPECT_THAT(g_status, IsEmpty());
}

// A second ServerInit without an exit closes the same connection object and opens it again. A null
// server name is not looked up in the file this time but arrives as an empty text, hence "bob@"
// with nothing behind it.
TEST_F(ServerInitTest, ConnectionInUseIsConnectedAgain) {
  ScriptInstalled();
  ASSERT_EQ(CFVObject::ServerInit(&RecordStatus, "srv", "alice", "pw", "m", server.Type(), nullptr), 0);
  CFVServerProc* first = CFVObject::m_CurrentServer;
  const std::string iniPath = CFVObject::GetIniFileName();
  server.ClearLog();
  g_status.clear();

  // The hook, the file and the type stay; the given texts go to the connection as they are and
  // every check runs again.
  ScriptInstalled();
  // Offered as a different type to show that it is ignored: its log stays empty.
  zovev_test::ScriptedServer other{NRV_DBMS_172, "Other"};
  ASSERT_EQ(CFVObject::ServerInit(nullptr, nullptr, "bob", "pw2", "m2", other.Type(), nullptr), 0);
  EXPECT_EQ(CFVObject::m_CurrentServer, first);
  EXPECT_EQ(CFVObject::m_DisplayStatus, &RecordStatus);
  EXPECT_EQ(std::string(CFVObject::GetIniFileName()), iniPath);
  EXPECT_THAT(g_status, ElementsAre("Connecting to server "));
  EXPECT_THAT(server.Summary(),
              ElementsAre("close", "connect bob@", "cmd 1 m2", "cmd 2 m2", "cmd 14 m2", "cmd 0"));
  EXPECT_THAT(other.Log(), IsEmpty());
  EXPECT_EQ(IniUser(), "bob");

  // A failure on a connection that was in use keeps it.
  server.OnCommand(1).Rows({{"0"}});
  // Here 63 leaves the pointer in place, whereas a first initialisation with this code would have
  // removed the connection.
  EXPECT_EQ(CFVObject::ServerInit(nullptr, "srv", "bob", "pw2", "m3", nullptr, nullptr), 63);
  EXPECT_EQ(CFVObject::m_CurrentServer, first);
}

TEST_F(ServerInitTest, InstallingRunsTheBatchFileForMissingAdministrationObjects) {
  // A query folder of the test's own with a batch file for the scripted type.
  const std::string folder = dir.Path() + "/queries";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // The runner replaces %1 by the master name and %2 by the client version, and GO ends a batch.
  // The file therefore yields two statements, which are steps 3 and 4 below.
  ASSERT_TRUE(zovev_test::WriteFile(folder + "/norvains.scr", "CREATE SCHEMA \"%1\"\nGO\nVERSION '%2'\nGO\n"));
  WriteIni("[qex]\nQueryPath=" + folder + "\n");
  CFVObject::SetIsInstalling(1);
  server.OnCommand(1).Rows({{"1"}});
  // A count of 0 would end in 52 without the installing flag; with it the batch file is run.
  server.OnCommand(2).Rows({{"0"}});
  server.OnCommand(0).Rows({{"4", "1"}});
  ASSERT_EQ(CFVObject::ServerInit(&RecordStatus, "srv", "alice", "pw", "adm", server.Type(), nullptr), 0);
  std::vector<std::string> steps = server.Summary();
  // Stops the test before the indexing below could go past the end.
  ASSERT_GE(steps.size(), 5u);
  EXPECT_EQ(steps[1], "cmd 1 adm");
  EXPECT_EQ(steps[2], "cmd 2 adm");
  EXPECT_THAT(steps[3], HasSubstr("CREATE SCHEMA \"adm\""));
  EXPECT_THAT(steps[4], HasSubstr("VERSION '210'"));
  EXPECT_EQ(steps.back(), "cmd 0");
  EXPECT_THAT(g_status, testing::Contains("Installing the administration objects on srv"));

  // Without the file the install fails with the runner's code and nothing is left connected.
  CFVObject::ServerExit();
  std::remove((folder + "/norvains.scr").c_str());
  server.OnCommand(1).Rows({{"1"}});
  server.OnCommand(2).Rows({{"0"}});
  // ServerExit has left the installing flag set, so the missing file is reached and gives 75.
  EXPECT_EQ(CFVObject::ServerInit(nullptr, "srv", "alice", "pw", "adm", server.Type(), nullptr), 75);
  EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);
}

// The names cover a plain keyword list, a quoted value with a blank and an escaped quote, a
// password in front of the host and one among the URL parameters. Status texts and message box
// must hide it in each form.
TEST_F(ServerInitTest, PasswordInTheServerNameIsNeverShown) {
  const char* servers[] = {
      "host=db port=5 password=s3cret dbname=x",
      "host=db password = 's3 cr\\'et' dbname=x",
      "postgresql://alice:s3cret@db:5/x",
      "postgresql://alice@db/x?sslmode=off&password=s3cret",
  };
  for (const char* name : servers) {
    SCOPED_TRACE(name);
    zovev_test::ScriptedServer s{NRV_DBMS_174, "Scripted174"};
    // Lets the first check fail, because its message names the server and so has to be masked too.
    s.OnCommand(1).Rows({{"0"}});
    g_status.clear();
    ResetLog();
    ui.boxes.clear();
    EXPECT_EQ(CFVObject::ServerInit(&RecordStatus, name, "alice", "pw", "m", s.Type(), nullptr), 63);
    ASSERT_EQ(g_status.size(), 2u);
    EXPECT_THAT(g_status[0], HasSubstr("Connecting to server "));
    // The host must stay readable; blanking the whole name would not do.
    EXPECT_THAT(g_status[0], HasSubstr("db"));
    // Looks for the first two characters only, so a password cut at its blank or quote is noticed
    // too.
    for (const std::string& text : g_status) EXPECT_THAT(text, Not(HasSubstr("s3")));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_THAT(Boxes()[0], Not(HasSubstr("s3")));
    EXPECT_EQ(s.Log()[0].texts[2], name);  // the connection itself gets the whole text
    CFVObject::ServerExit();
  }
}

// Blanks, tabs and line ends go at both ends but stay inside, as in "a b". A name of 300
// characters is cut to 255. The empty name follows "a b" in the table, so it also shows that a
// blank name clears the stored one.
TEST_F(ServerInitTest, MasterNameIsTrimmedAndBounded) {
  struct Case {
    const char* given;
    const char* stored;  // null: GetQEXMasterDB answers null
  };
  const std::string longName(300, 'a');
  const std::string cut(255, 'a');
  const Case cases[] = {
      {" \t\r\nmaster \t\r\n", "master"}, {"a b", "a b"}, {"", nullptr}, {nullptr, nullptr}, {" \t\n", nullptr},
      {longName.c_str(), cut.c_str()},
  };
  for (const Case& c : cases) {
    CFVObject::SetQEXMasterDB(c.given);
    if (c.stored)
      EXPECT_STREQ(CFVObject::GetQEXMasterDB(), c.stored);
    else
      EXPECT_EQ(CFVObject::GetQEXMasterDB(), nullptr);
  }
}

TEST_F(ServerInitTest, CountChecksAndVersionQuestions) {
  // The exit of the tear-down deletes the connection.
  CFVObject::m_CurrentServer = new CFVServerProc(server.Type());
  CFVServerProc& connection = *CFVObject::m_CurrentServer;
  // Init hands over the handlers and has to come before Connect.
  ASSERT_EQ(connection.Init(&CFVObject::ServerMessageHandler, &CFVObject::ServerErrorHandler), 0);
  ASSERT_EQ(connection.Connect("u", "", "srv"), 0);
  CFVObject::SetQEXMasterDB("m");

  // The last row decides: 0 then 2 counts as installed, 2 then 0 does not. The checks themselves
  // answer 73 for a zero count; ServerInit turns this into 63 or 52.
  server.OnCommand(1).Rows({{"0"}, {"2"}});
  EXPECT_EQ(CFVObject::ServerCheckMasterInstall(), 0);
  server.OnCommand(1).Rows({{"2"}, {"0"}});
  EXPECT_EQ(CFVObject::ServerCheckMasterInstall(), 73);
  server.OnCommand(2).NoRows();
  EXPECT_EQ(CFVObject::ServerCheckInstall(), 73);
  // The code of a refused command is passed on unchanged.
  server.OnCommand(2).Refuse(69);
  EXPECT_EQ(CFVObject::ServerCheckInstall(), 69);
  // The failure outweighs the row with 1 that follows it.
  server.OnCommand(2).Fail(5000, "gone").Rows({{"1"}});
  EXPECT_EQ(CFVObject::ServerCheckInstall(), 19);

  struct VersionCase {
    std::vector<std::vector<zovev_test::Cell>> rows;  // empty: refused
    // Holds 16 bits, so 70000 does not fit. The expected answer is 0 and not the wrapped value
    // 4464.
    uint16_t compatible;
    uint32_t server;
  };
  // The last row wins here as well, so 209 followed by "210 (current)" gives 210. The server
  // version takes the first digits found anywhere, 15 from "PostgreSQL 15.4", while the client
  // version accepts a number only at the start of the text and gives 0.
  const VersionCase versions[] = {
      {{{"209"}, {"210 (current)"}}, 210, 210},
      {{{"PostgreSQL 15.4 on x86_64"}}, 0, 15},
      {{{"no digits"}}, 0, 0},
      {{{"70000"}}, 0, 70000},
      {{}, 0, 0},
  };
  for (const VersionCase& v : versions) {
    if (v.rows.empty()) {
      // Both questions are scripted alike: 14 answers the client version, 4 the server version.
      server.OnCommand(14).Refuse();
      server.OnCommand(4).Refuse();
    } else {
      server.OnCommand(14).Rows(v.rows);
      server.OnCommand(4).Rows(v.rows);
    }
    EXPECT_EQ(CFVObject::ServerGetCompatibleClientVersion("m"), v.compatible);
    EXPECT_EQ(CFVObject::ServerCheckVersion(), v.server);
  }
  // No row gives 0, like a refusal or a text without digits.
  server.OnCommand(4).NoRows();
  EXPECT_EQ(CFVObject::ServerCheckVersion(), 0u);
}

}  // namespace
