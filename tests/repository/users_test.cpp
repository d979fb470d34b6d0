// Users and permission profiles against a scripted server: the log-in of the repository open and
// the log-out of its close, the link of a user to its row of the user list, the properties,
// comparison and transformation of both classes, and their server writes with their review
// forms.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "system_tables_fixture.h"
#include "test_env.h"
#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/repository.h"
#include "zovev/update.h"
#include "zovev/user.h"
#include "zovev/update_script.h"

using testing::ElementsAre;
using testing::IsEmpty;
using zovev_test::ScriptedServer;
using zovev_test::SessionQuerySql;

namespace {

// Drives users and permission profiles through a repository whose server is scripted, so a test
// can check both the state of an object and the exact calls the server received. The fixture
// connects and scripts the system tables and the session; OpenRepository then opens "REPO" and
// clears the logs. Test objects come from Allocate and are released with Drop, which is also why
// the repository pointer has a deleter of its own. Review mode and transformations with a script
// ask the class factory for updates, and the recording factory writes those requests down.
struct Dropper {
  void operator()(CFVObject* object) const { object->Drop(); }
};
using RepositoryPtr = std::unique_ptr<CFVRepository, Dropper>;

const char kDate[] = "2024-03-04 05:06:07";

// A factory that records the updates asked of it (and answers none, as the base does).
class RecordingFactory : public CFVClassFactory {
 public:
  CFVUpdate* CreateDoCreate(CFVObject* object) override {
    made.push_back("create " + Name(object));
    return nullptr;
  }
  CFVUpdate* CreateDoDelete(CFVObject* object) override {
    made.push_back("delete " + Name(object));
    return nullptr;
  }
  // The handle is compared with the target's and not recorded, so expected texts don't depend on
  // its value. Without a target the matching handle is 0.
  CFVUpdate* CreateDoSetProfileAssign(CFVObject* object, CFVObject* to, uint32_t user, uint32_t profile) override {
    made.push_back("assign " + Name(object) + " to " + Name(to) + " user " + std::to_string(user) +
                   (profile == (to != nullptr ? to->GetHandle() : 0) ? " profile to" : " profile ?"));
    return nullptr;
  }
  CFVUpdate* CreateDoSetPermission(CFVObject* object, CFVObject* to, const char* type, int granted) override {
    made.push_back("permission " + Name(object) + " to " + Name(to) + " " + type + " " + std::to_string(granted));
    return nullptr;
  }
  std::vector<std::string> made;

 private:
  static std::string Name(CFVObject* object) { return object != nullptr ? object->GetName() : "null"; }
};

// A profile's permission rows as the repository reads them, granted as given.
RTM_HANDLE PermissionRows(std::vector<std::pair<const char*, int>> rows) {
  RTM_HANDLE table = RtmCreateTable("Permissions", 4, 8);
  for (const char* name : {"ActionId", "ContextClassId", "TargetClassId", "Granted"})
    RtmAddColumn(table, RTM_LONG, name);
  for (const char* name : {"ActionName", "PermissionTypeName", "ContextClassName", "TargetClassName"})
    RtmAddColumn(table, RTM_STRING, name);
  for (const auto& [type, granted] : rows) {
    const RTM_ROW row = RtmAddRow(table);
    // Columns count from 0 in the order added: four numbers, then four texts. So 3 is "Granted"
    // and 5 is "PermissionTypeName"; the other six stay unset.
    RtmSetValue(table, row, 3, RTM_VAL(granted));
    RtmSetValue(table, row, 5, RTM_VAL(type));
  }
  return table;
}

class UsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMessage::ClearEventLog();
    // The factory and server pointers are global to the program, so they are set for each test and
    // taken back in TearDown, before the members they point to are gone.
    CFVObject::m_pClassFactory = &factory;
    ASSERT_EQ(zovev_test::ConnectCurrent(connection, CFVObject::ServerMessageHandler,
                                         CFVObject::ServerErrorHandler),
              0);
    zovev_test::ScriptSystemTableLoad(server);
    // Repeat keeps this answer for later opens too: session 42, the first argument of calls such
    // as nrv_object_open.
    server.OnCall("nrv_repository_open").Outputs({"42"}).Repeat();
  }
  void TearDown() override {
    CFVObject::m_pDisplayUpdateScript = nullptr;
    // Objects go first, then the session is closed while the connection is still current, then the
    // repository is dropped. Clearing the server pointers any earlier would leave Close without a
    // connection. A session id of 0 skips the close.
    for (CFVObject* object : owned) object->Drop();
    if (repository != nullptr && repository->GetSessionId() != 0) repository->Close(0);
    repository.reset();
    CFVObject::m_pCurrentRepository = nullptr;
    CFVObject::m_CurrentServer = nullptr;
    CFVObject::m_QueryServer = nullptr;
    CFVObject::m_pClassFactory = nullptr;
    CMessage::ClearEventLog();
  }
  // The session status of a live session; userLoggedIn is its fifth output.
  void ScriptLiveSession(const char* userLoggedIn) {
    server.OnCall("nrv_session_status").Outputs({"1", kDate, kDate, "0", userLoggedIn, "0"}).Repeat();
  }
  // Opens the repository REPO; the log of the server starts empty afterwards.
  void OpenRepository() {
    ScriptLiveSession("0");
    repository.reset(new CFVRepository("REPO"));
    ASSERT_EQ(repository->Open(1, nullptr, nullptr, nullptr), 0) << LastMessage();
    server.ClearLog();
    CMessage::ClearEventLog();
  }
  // The calls of the named procedures, in order, as the server's summary shows them.
  std::vector<std::string> Calls(std::vector<std::string> names) const {
    std::vector<std::string> out;
    // The bracket belongs to the prefix so that a name doesn't match a longer procedure name
    // starting the same way. The result follows the server's order, whatever the order of names.
    for (const std::string& line : server.Summary())
      for (const std::string& name : names)
        if (line.rfind("call " + name + "(", 0) == 0) out.push_back(line);
    return out;
  }
  // The SQL texts run, in order.
  std::vector<std::string> SqlTexts() const {
    std::vector<std::string> out;
    for (const ScriptedServer::Op& op : server.OpsOf(ScriptedServer::Op::Sql)) out.push_back(op.name);
    return out;
  }
  std::vector<std::string> AllCalls() const {
    std::vector<std::string> out;
    for (const std::string& line : server.Summary())
      if (line.rfind("call ", 0) == 0) out.push_back(line);
    return out;
  }
  static std::string LastMessage() {
    CMessage* m = CMessage::LastEvent();
    return m != nullptr ? m->GetMessageText() : "";
  }
  static int LastNumber() {
    CMessage* m = CMessage::LastEvent();
    return m != nullptr ? static_cast<int>(m->GetMessageNo()) : 0;
  }
  // A user or profile allocated in the repository by class, released at the end.
  CFVObject* Allocate(uint16_t cls, const char* name, uint32_t id, NRVRC* rc = nullptr) {
    CFVObject* object = nullptr;
    const NRVRC answer = repository->Allocate(cls, 0, name, repository.get(), id, 0, object, nullptr);
    if (rc != nullptr) *rc = answer;
    // An object can come back along with an error code, as for the id conflict in the user-list
    // test, so what has to be dropped is decided by the pointer, not by the code.
    if (object != nullptr) owned.push_back(object);
    return object;
  }
  CFVUser* User(const char* name, uint32_t id = 0, NRVRC* rc = nullptr) {
    return dynamic_cast<CFVUser*>(Allocate(CFVRepository::m_nUserClass, name, id, rc));
  }
  CFVPermProfile* Profile(const char* name, uint32_t id = 0) {
    return dynamic_cast<CFVPermProfile*>(Allocate(CFVRepository::m_nPermProfileClass, name, id));
  }
  zovev_test::ScopedNorvaDir dir;
  platform::RecordingUi ui;
  RecordingFactory factory;
  // Declaration order matters: the connection is made from server.Type(), so the server has to
  // exist first, and members are destroyed in reverse, which keeps the server alive until the
  // connection is gone.
  ScriptedServer server;
  CFVServerProc connection{server.Type()};
  RepositoryPtr repository;
  std::vector<CFVObject*> owned;
};

// ---- The log-in of the open and the log-out of the close ----

TEST_F(UsersTest, OpenLogsTheUserInAndCloseLogsItOut) {
  // The session reports the user logged in already (another access) or not: the user's open asks
  // for a new access in the first case.
  struct Case {
    const char* loggedIn;
    const char* open;
  } cases[] = {
      {"0", "call nrv_object_open(42, 7, 0, out:0, out:1, out:0)"},
      {"1", "call nrv_object_open(42, 7, 0, out:0, out:1, out:-1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loggedIn);
    server.ClearLog();
    server.OnCall("nrv_session_status").Outputs({"1", kDate, kDate, "0", c.loggedIn, "0"});
    // The outputs feed IsDBO, IsAdmin and IsGlimmet in that order, so the 1 in the middle makes
    // IsAdmin true and leaves the other two at 0.
    server.OnCall("nrv_get_user_type").Outputs({"0", "1", "0"});
    RepositoryPtr opened(new CFVRepository("REPO"));
    ASSERT_EQ(opened->Open(1, nullptr, nullptr, nullptr), 0) << LastMessage();
    // The order is fixed: the user's type is read, then the user is opened, then locked with
    // access 70, which the open handed out. The last output argument of the open is the one that
    // differs between the cases, 0 or -1.
    EXPECT_THAT(Calls({"nrv_get_user_type", "nrv_object_open", "nrv_object_lock", "nrv_object_unlock",
                       "nrv_object_close"}),
                ElementsAre("call nrv_get_user_type(7, out:0, out:0, out:0)", c.open,
                            "call nrv_object_lock(70, 0, 1, 1)"))
        << "the lock type id of \"Anti-edit\"";
    CFVUser* user = opened->GetLoggedInUser();
    ASSERT_NE(user, nullptr);
    EXPECT_STREQ(user->GetName(), "tester");
    EXPECT_EQ(user->GetId(), 7u);
    EXPECT_EQ(user->GetLoginId(), 10);
    EXPECT_STREQ(user->GetLoginName(), "tester");
    EXPECT_EQ(user->IsAdmin(), 1);
    EXPECT_EQ(user->IsDBO(), 0);
    EXPECT_TRUE(user->IsOpen());
    EXPECT_EQ(user->IsLocked("AntiEdit"), 0) << "no local lock flag";
    EXPECT_EQ(user->GetAccessId(), 70);
    EXPECT_NE(opened->GetRepositoryFlags() & CFVRepository::kFlagUserLoggedIn, 0);
    EXPECT_EQ(opened->GetFirstUser(), user);

    server.ClearLog();
    EXPECT_EQ(opened->Close(0), 0);
    // The user's access is closed before the session it was opened in. The filter also asks for
    // nrv_object_unlock, so the list shows that the lock isn't released by a call of its own.
    EXPECT_THAT(Calls({"nrv_object_unlock", "nrv_object_close", "nrv_repository_close"}),
                ElementsAre("call nrv_object_close(70, 7)", "call nrv_repository_close(42)"));
    EXPECT_EQ(opened->GetLoggedInUser(), nullptr);
    EXPECT_EQ(opened->GetFirstUser(), nullptr) << "the user was dropped";
    EXPECT_EQ(opened->GetRepositoryFlags() & CFVRepository::kFlagUserLoggedIn, 0);
  }
}

TEST_F(UsersTest, OpenFailsAtTheUsersOpenOrLock) {
  // The login is no user the server lets open; then the lock is refused.
  // The first open takes the fixture's access 70.
  server.OnCall("nrv_object_lock").Fail(20004, "NRV020004: locked");
  server.OnCall("nrv_object_open").Fail(20003, "NRV020003: unknown object");
  ScriptLiveSession("0");
  // The order of the steps follows the scripted answers: the first round's open succeeds and uses
  // up access 70, and its lock fails; the second round's open meets the failure. Swapped, the
  // names would no longer fit what happens.
  for (const char* step : {"lock", "open"}) {
    SCOPED_TRACE(step);
    server.ClearLog();
    RepositoryPtr opened(new CFVRepository("REPO"));
    EXPECT_NE(opened->Open(1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(opened->GetLoggedInUser(), nullptr);
    EXPECT_EQ(opened->GetRepositoryFlags() & CFVRepository::kFlagUserLoggedIn, 0);
    EXPECT_EQ(opened->GetFirstUser(), nullptr) << "the user that could not log in is not kept";
    EXPECT_FALSE(opened->CFVObject::IsOpen());
    if (std::string(step) == "lock") {
      EXPECT_THAT(Calls({"nrv_object_close"}), ElementsAre("call nrv_object_close(70, 7)"))
          << "the user's access is given back";
    }
    opened->Close(0);
  }
}

TEST_F(UsersTest, OpenWithAnotherLoginNameLogsInAgain) {
  OpenRepository();
  // The logged-in user's login name: nothing is closed.
  EXPECT_EQ(repository->Open(1, "tester", "pw", nullptr), 0);
  EXPECT_THAT(Calls({"nrv_repository_close", "nrv_repository_open"}), IsEmpty());
  EXPECT_NE(repository->GetLoggedInUser(), nullptr);
  EXPECT_EQ(CFVObject::m_CurrentServer, &connection);

  // Another login name: the repository is closed and the connection ended (deleted) before a
  // new one is made from norva.ini, which names no server here.
  CFVServerProc* ended = new CFVServerProc(server.Type());
  // Made current in place of the fixture's connection because the reopen deletes the current one.
  // That is why it is on the heap: the fixture's member must not be deleted.
  ASSERT_EQ(zovev_test::ConnectCurrent(*ended, CFVObject::ServerMessageHandler, CFVObject::ServerErrorHandler), 0);
  server.ClearLog();
  // The failure comes after the old session and connection are gone, and nothing is rolled back:
  // afterwards there is neither a current server nor a logged-in user.
  EXPECT_NE(repository->Open(1, "someone", "pw", server.Type()), 0);
  EXPECT_THAT(Calls({"nrv_object_close", "nrv_repository_close", "nrv_repository_open"}),
              ElementsAre("call nrv_object_close(70, 7)", "call nrv_repository_close(42)"));
  EXPECT_EQ(server.OpsOf(ScriptedServer::Op::Close).size(), 1u) << "the old connection was closed";
  EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);
  EXPECT_EQ(repository->GetLoggedInUser(), nullptr);
}

// ---- Users ----

TEST_F(UsersTest, AllocationLinksTheUserToItsRowOfTheUserList) {
  OpenRepository();
  // The list is loaded when the repository has none.
  repository->UnloadUsers();
  server.OnCall("nrv_get_user_type").Outputs({"1", "0", "1"});
  NRVRC rc = -1;
  // Id 0 leaves the id open, so the row found by name supplies 7 along with login id 10.
  CFVUser* user = User("tester", 0, &rc);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(repository->GetUserList(), 0);
  EXPECT_EQ(user->GetId(), 7u);
  EXPECT_EQ(user->GetLoginId(), 10);
  EXPECT_STREQ(user->GetLoginName(), "tester");
  EXPECT_EQ(user->IsDBO(), 1);
  EXPECT_EQ(user->IsAdmin(), 0);
  EXPECT_EQ(user->IsGlimmet(), 1);
  // The list itself is read with SQL, which AllCalls leaves out, so the type query is the single
  // call.
  EXPECT_THAT(AllCalls(), ElementsAre("call nrv_get_user_type(7, out:0, out:0, out:0)"));

  // Four outcomes of the link: an id that agrees with the row; one that conflicts, which keeps 8,
  // still takes login 10 and skips the type query; a name without a row, which is no error and
  // leaves login -1; and a refused type query, which answers 19.
  struct Case {
    const char* name;
    uint32_t id;
    const char* typeAnswer;  // null: the call is not made
    NRVRC rc;
    int32_t login;
    int dbo;
    const char* message;
  } cases[] = {
      {"tester", 7, "1", 0, 10, 1, ""},
      {"tester", 8, nullptr, 2, 10, 0, "Error accessing user tester. Two different object ids found, 7 and 8"},
      {"nobody", 0, nullptr, 0, -1, 0, ""},
      {"tester", 0, "fail", 19, 10, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.id));
    server.ClearLog();
    CMessage::ClearEventLog();
    // The refused call also carries outputs of 1. The flags are still expected to be 0, so the
    // outputs of a failed call must not be taken over.
    if (c.typeAnswer != nullptr && std::string(c.typeAnswer) == "fail")
      server.OnCall("nrv_get_user_type").Outputs({"1", "1", "1"}).Fail(20001, "NRV020001: no session");
    else if (c.typeAnswer != nullptr)
      server.OnCall("nrv_get_user_type").Outputs({c.typeAnswer, "0", "0"});
    CFVUser* u = User(c.name, c.id, &rc);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(u->GetLoginId(), c.login);
    EXPECT_EQ(u->IsDBO(), c.dbo);
    EXPECT_EQ(u->IsAdmin() + u->IsGlimmet(), 0);
    EXPECT_EQ(Calls({"nrv_get_user_type"}).size(), c.typeAnswer != nullptr ? 1u : 0u);
    // An empty message means that the text isn't checked, not that nothing was logged.
    if (*c.message != '\0') {
      EXPECT_EQ(LastMessage(), c.message);
      EXPECT_EQ(LastNumber(), 2);
      EXPECT_EQ(u->GetId(), c.id) << "the id stays";
    }
  }
}

TEST_F(UsersTest, UserProperties) {
  OpenRepository();
  CFVUser* user = User("tester");
  int32_t number = 0;
  ASSERT_EQ(user->GetProperty("Server Id", NRV_DT_INTEGER, 4, &number), 0);
  EXPECT_EQ(number, 10);
  int32_t login = 1234;
  ASSERT_EQ(user->SetProperty("Server Id", NRV_DT_INTEGER, 4, &login), 0);
  EXPECT_EQ(user->GetLoginId(), 1234);
  // A name given without its zero is read within the given size.
  char name[8] = {'a', 'b', 'c', 'x', 'x', 'x', 'x', 'x'};
  ASSERT_EQ(user->SetProperty("Server Name", NRV_DT_STRING, 3, name), 0);
  EXPECT_STREQ(user->GetLoginName(), "abc");
  char big[8];
  // Three characters and the closing zero need exactly 4 bytes; the table below shows that 3 is
  // refused with 29.
  ASSERT_EQ(user->GetProperty("Server Name", NRV_DT_STRING, 4, big), 0);
  EXPECT_STREQ(big, "abc");
  number = 9;
  ASSERT_EQ(user->GetProperty("Is Glimmet", NRV_DT_INTEGER, 4, &number), 0);
  EXPECT_EQ(number, 0);

  // A wrong type gives 28 and a short buffer 29, and the same number is logged with the message.
  // Reads and writes word the type error differently, so the texts can't be shared.
  struct Case {
    bool get;
    const char* property;
    NRV_DATATYPE type;
    uint16_t size;
    NRVRC rc;
    const char* message;
  } cases[] = {
      {true, "Server Name", NRV_DT_INTEGER, 4, 28, "Bad type specified for 'Server Name' property of user tester"},
      {true, "Is DBO", NRV_DT_STRING, 4, 28, "Bad type specified for 'Is DBO' property of user tester"},
      {true, "Server Id", NRV_DT_STRING, 4, 28, "Bad type specified for 'Server Id' property of user tester"},
      {true, "Server Name", NRV_DT_STRING, 3, 29, "Buffer too small to hold value for 'Server Name' property of user tester"},
      {false, "Server Id", NRV_DT_STRING, 4, 28, "Bad type specified for user 'Server Id' property"},
      {false, "Server Name", NRV_DT_INTEGER, 4, 28, "Bad type specified for user 'Server Name' property"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.get ? "get " : "set ") + c.property);
    CMessage::ClearEventLog();
    ui.boxes.clear();
    // Prefilled so that the zeros written by a refused read can be seen; the comparison covers
    // just the size that was passed.
    char buffer[4] = {'z', 'z', 'z', 'z'};
    const NRVRC rc = c.get ? user->GetProperty(c.property, c.type, c.size, buffer)
                           : user->SetProperty(c.property, c.type, c.size, buffer);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(LastMessage(), c.message);
    EXPECT_EQ(LastNumber(), c.rc);
    EXPECT_EQ(ui.boxes.size(), 1u) << "shown too";
    if (c.get) {
      EXPECT_EQ(std::string(buffer, c.size), std::string(c.size, '\0')) << "zero-filled over the size";
    }
  }
  EXPECT_STREQ(user->GetLoginName(), "abc") << "a refused set changes nothing";
  EXPECT_EQ(user->GetLoginId(), 1234);
  // Other names are the base's.
  char objectName[16];
  EXPECT_EQ(user->GetProperty("Name", NRV_DT_STRING, sizeof objectName, objectName), 0);
  EXPECT_STREQ(objectName, "tester");
}

TEST_F(UsersTest, UserComparisonAndTransformation) {
  OpenRepository();
  CFVUser* a = User("pat");
  CFVUser* b = User("pat");
  // IsModified is asked from a's side. A login id of -1 on either side takes it out of the
  // comparison, so -1 against 5 is no change while 4 against 5 is.
  struct Case {
    const char* nameA;
    int32_t loginA;
    const char* nameB;
    int32_t loginB;
    int modified;
  } cases[] = {
      {"pat", -1, "pat", 5, 0},  // an unknown login id is not compared
      {"pat", 5, "pat", -1, 0},
      {"pat", 4, "pat", 5, 1},
      {"pat", 5, "pat", 5, 0},
      {"pat", 5, "Pat", 5, 1},  // server names compare exactly
  };
  for (const Case& c : cases) {
    a->SetLoginName(c.nameA);
    a->SetLoginId(c.loginA);
    b->SetLoginName(c.nameB);
    b->SetLoginId(c.loginB);
    EXPECT_EQ(a->IsModified(b), c.modified) << c.nameA << c.loginA << " " << c.nameB << c.loginB;
  }

  // The target's login fields and two of its flags are taken at once without a script.
  server.OnCall("nrv_get_user_type").Outputs({"1", "1", "1"});
  // The source has all three type flags set, login id 10 and the name "tester", so each field
  // taken over shows against the "pat", 5 and 0 that a holds by now.
  CFVUser* source = User("tester");
  ASSERT_EQ(source->IsGlimmet(), 1);
  CFVUser* scripted = User("pat");
  scripted->SetLoginName("pat");
  CFVUpdateScript script(nullptr);
  scripted->TransformTo(source, nullptr, &script);
  EXPECT_STREQ(scripted->GetLoginName(), "pat") << "with a script nothing is taken";
  EXPECT_EQ(a->TransformTo(source, nullptr, nullptr), 0);
  EXPECT_STREQ(a->GetLoginName(), "tester");
  EXPECT_EQ(a->GetLoginId(), 10);
  EXPECT_EQ(a->IsDBO(), 1);
  EXPECT_EQ(a->IsAdmin(), 1);
  // The one flag of the three that isn't carried over, though the source has it set.
  EXPECT_EQ(a->IsGlimmet(), 0);
  EXPECT_STREQ(a->GetName(), "tester") << "the base transformation ran";
}

TEST_F(UsersTest, UserServerWrites) {
  OpenRepository();
  CFVUser* user = User("newbie");
  user->SetLoginName("newbie_login");
  // The create is refused: the user keeps id 0 and stays closed.
  server.OnCall("nrv_user_create").Outputs({"31", "32"}).Fail(20007, "NRV020007: not allowed");
  // 19 is the answer to a refused server call. The refused call supplies 31 and 32 as well, so id
  // 0 shows that its outputs weren't taken over.
  EXPECT_EQ(user->ServerCreate(), 19);
  EXPECT_EQ(user->GetId(), 0u);
  EXPECT_FALSE(user->IsOpen());

  server.OnCall("nrv_user_create").Outputs({"31", "32"});
  // The first output becomes the object id and the second the access id. The user comes out open,
  // in mode 2 and at version 1, without a separate open call.
  EXPECT_EQ(user->ServerCreate(), 0);
  EXPECT_EQ(user->GetId(), 31u);
  EXPECT_EQ(user->GetAccessId(), 32);
  EXPECT_EQ(user->GetVersion(), 1u);
  EXPECT_TRUE(user->IsOpen());
  EXPECT_EQ(user->GetOpenMode(), 2);
  EXPECT_EQ(user->ServerDelete(), 0);
  // The create sends the object's name and the login id, still -1 for this user; the login name
  // set above isn't among the arguments. The delete goes by id and name.
  EXPECT_THAT(AllCalls(), ElementsAre("call nrv_user_create(42, -1, newbie, out:0, out:0)",
                                      "call nrv_user_create(42, -1, newbie, out:0, out:0)",
                                      "call nrv_user_delete(31, newbie)"));

  // Review mode: no call, the factory's update for each line.
  server.ClearLog();
  // Setting m_pDisplayUpdateScript is what turns on review mode. It points to a local list, so it
  // is put back to null before the list goes away, and the rows left in the list are deleted by
  // hand.
  CFVDisplayList display;
  CFVObject::m_pDisplayUpdateScript = &display;
  CFVUser* reviewed = User("shown");
  EXPECT_EQ(reviewed->ServerCreate(), 0);
  EXPECT_EQ(reviewed->ServerDelete(), 0);
  CFVObject::m_pDisplayUpdateScript = nullptr;
  for (CFVUpdateDisplay* row : display) delete row;
  EXPECT_THAT(AllCalls(), IsEmpty());
  EXPECT_THAT(factory.made, ElementsAre("create shown", "delete shown"));
  EXPECT_EQ(reviewed->GetId(), 0u);
  EXPECT_FALSE(reviewed->IsOpen());
}

TEST_F(UsersTest, RefreshReloadsTheListAndOpensAgain) {
  OpenRepository();
  CFVUser* user = repository->GetLoggedInUser();
  ASSERT_NE(user, nullptr);
  // The open again takes the fixture's access 70; the one after it is refused.
  server.OnCall("nrv_object_open").Fail(20003, "NRV020003: gone");
  EXPECT_EQ(user->Refresh(0, nullptr, 0), 0);
  // An open user is closed before it is opened again, and the lock taken at log-in is asked for
  // anew, so a refreshed user ends up in the same state as after the repository's open.
  EXPECT_THAT(Calls({"nrv_object_close", "nrv_object_open", "nrv_object_lock"}),
              ElementsAre("call nrv_object_close(70, 7)", "call nrv_object_open(42, 7, 0, out:1, out:2, out:0)",
                          "call nrv_object_lock(70, 0, 1, 1)"));
  EXPECT_NE(repository->GetUserList(), 0);
  // The user list read again, then the open reads the user's own properties.
  EXPECT_THAT(SqlTexts(), ElementsAre(SessionQuerySql("Repository Get Users"),
                                      SessionQuerySql("Object Get Physical Properties"),
                                      SessionQuerySql("Object Get Text Properties")));
  EXPECT_TRUE(user->IsOpen());

  // A failed open is answered, and the repository's user survives it.
  server.ClearLog();
  // This open fails, so no lock is asked for. The repository goes on pointing to the user, which
  // therefore must not be dropped on this path.
  EXPECT_NE(user->Refresh(0, nullptr, 0), 0);
  EXPECT_THAT(Calls({"nrv_object_lock"}), IsEmpty());
  EXPECT_EQ(repository->GetLoggedInUser(), user);
  EXPECT_EQ(repository->GetFirstUser(), user);
}

// ---- Permission profiles ----

TEST_F(UsersTest, ProfileProperties) {
  OpenRepository();
  CFVPermProfile* profile = Profile("Readers");
  int32_t one = 1;
  EXPECT_EQ(profile->SetProperty("isdefault", NRV_DT_INTEGER, 4, &one), 0);
  EXPECT_EQ(profile->IsDefault(), 1);
  int32_t value = 0;
  EXPECT_EQ(profile->GetProperty("ISDEFAULT", NRV_DT_INTEGER, 4, &value), 0);
  EXPECT_EQ(value, 1);
  // Any other name is a permission type: none here.
  value = 7;
  // Even "Name" goes to the permission types here, and not to the object's name as it does for
  // users. A type without a row reads as 0.
  EXPECT_EQ(profile->GetProperty("Name", NRV_DT_INTEGER, 4, &value), 0);
  EXPECT_EQ(value, 0);
  char text[4] = {'q', 'q', 'q', 'q'};
  // Reading and writing treat a wrong type differently: the read answers 0 and leaves the buffer
  // alone, the write answers 28 and logs a message.
  EXPECT_EQ(profile->GetProperty("IsDefault", NRV_DT_STRING, 4, text), 0);
  EXPECT_EQ(std::string(text, 4), "qqqq") << "only numbers are written";
  EXPECT_EQ(profile->SetProperty("IsDefault", NRV_DT_STRING, 4, text), 28);
  EXPECT_EQ(LastMessage(), "Bad type specified for permission profile 'IsDefault' property");
  EXPECT_EQ(profile->IsDefault(), 1);
}

TEST_F(UsersTest, ProfilePermissionPropertiesReadAndWriteTheRows) {
  OpenRepository();
  CFVPermProfile* profile = Profile("Writers");
  profile->SetPermissions(PermissionRows({{"Create Library", 1}, {"Delete Library", 0}}));
  int32_t value = 0;
  EXPECT_EQ(profile->GetProperty("Create Library", NRV_DT_INTEGER, 4, &value), 0);
  EXPECT_EQ(value, 1);
  int32_t zero = 0, one = 1;
  EXPECT_EQ(profile->SetProperty("Create Library", NRV_DT_INTEGER, 4, &zero), 0);
  EXPECT_EQ(profile->GetPermission("Create Library"), 0);
  EXPECT_EQ(profile->SetProperty("Delete Library", NRV_DT_INTEGER, 4, &one), 0);
  EXPECT_EQ(profile->GetPermission("Delete Library"), 1);
  CMessage::ClearEventLog();
  EXPECT_EQ(profile->SetProperty("No Such Type", NRV_DT_INTEGER, 4, &one), 59) << "the code is answered";
  EXPECT_EQ(LastMessage(), "Bad permission type 'No Such Type'");
}

TEST_F(UsersTest, GrantedPermissionsAreComparedRowByRow) {
  OpenRepository();
  CFVPermProfile* mine = Profile("Mine");
  CFVPermProfile* none = Profile("None");
  EXPECT_EQ(mine->CompareGrantedPermissions(none, nullptr), nullptr) << "no rows";
  mine->SetPermissions(PermissionRows({{"Create Library", 1}, {"Delete Library", 0}, {"Create Diagram", 1}}));
  // Answers the first type that this profile grants and the other doesn't. Without a cursor each
  // call starts from the first row, so repeating it can't reach the second difference.
  EXPECT_STREQ(mine->CompareGrantedPermissions(none, nullptr), "Create Library");
  EXPECT_STREQ(mine->CompareGrantedPermissions(none, nullptr), "Create Library") << "a cursor of its own each time";
  // With a caller's cursor the search continues after the last hit: "Create Library", then "Create
  // Diagram", with the ungranted "Delete Library" passed over, then null. The caller opens the
  // cursor and closes it.
  RTM_CURSOR cursor = RtmOpenCursor(mine->GetPermissions());
  EXPECT_STREQ(mine->CompareGrantedPermissions(none, &cursor), "Create Library");
  EXPECT_STREQ(mine->CompareGrantedPermissions(none, &cursor), "Create Diagram");
  EXPECT_EQ(mine->CompareGrantedPermissions(none, &cursor), nullptr);
  RtmCloseCursor(cursor);
  EXPECT_EQ(none->CompareGrantedPermissions(mine, nullptr), nullptr);
  // One comparison sees just what its own side grants, so "None" against "Mine" finds nothing.
  // IsModified has to look in both directions to notice that the other side has more.
  EXPECT_EQ(mine->IsModified(none), 1);
  EXPECT_EQ(none->IsModified(mine), 1) << "both ways";

  // Given the same name, so that a difference can come from the rows and the default flag alone.
  CFVPermProfile* other = Profile("Mine");
  other->SetPermissions(PermissionRows({{"Create Library", 1}, {"Delete Library", 1}}));
  EXPECT_STREQ(mine->CompareGrantedPermissions(other, nullptr), "Create Diagram");
  // The other profile has no row for this type; setting the permission is enough to make it count
  // as granted.
  other->SetPermission("Create Diagram", 1);
  EXPECT_EQ(mine->CompareGrantedPermissions(other, nullptr), nullptr);
  EXPECT_EQ(mine->IsModified(other), 1) << "the other grants one more";
  other->SetPermission("Delete Library", 0);
  EXPECT_EQ(mine->IsModified(other), 0);
  other->SetDefault(1);
  EXPECT_EQ(mine->IsModified(other), 1);
}

TEST_F(UsersTest, ProfileIdentityIsTheBaseAndTheName) {
  OpenRepository();
  // A match needs both the id and the exact name. The same id 5 with another name is different,
  // and so is "readers" in lower case.
  struct Case {
    const char* nameA;
    uint32_t idA;
    const char* nameB;
    uint32_t idB;
    NRVCOMP result;
  } cases[] = {
      {"Readers", 0, "Readers", 0, NRVCOMP_IDENTICAL}, {"Readers", 0, "readers", 0, NRVCOMP_DIFFERENT},
      {"Readers", 5, "Readers", 6, NRVCOMP_DIFFERENT}, {"Readers", 5, "Renamed", 5, NRVCOMP_DIFFERENT},
      {"Readers", 5, "Readers", 5, NRVCOMP_IDENTICAL},
  };
  for (const Case& c : cases) {
    CFVPermProfile* a = Profile(c.nameA, c.idA);
    CFVPermProfile* b = Profile(c.nameB, c.idB);
    EXPECT_EQ(a->CompareIdentity(b), c.result) << c.nameA << c.idA << " " << c.nameB << c.idB;
  }
  EXPECT_EQ(Profile("Readers")->CompareIdentity(User("Readers")), NRVCOMP_DIFFERENT);
}

TEST_F(UsersTest, ProfileTransformationWithAScriptMakesTheUpdates) {
  OpenRepository();
  CFVUpdateScript script(nullptr);
  auto* asScript = &script;
  CFVPermProfile* stored = Profile("Stored");
  stored->SetPermissions(PermissionRows({{"Create Library", 1}, {"Delete Library", 0}}));
  CFVPermProfile* edited = Profile("Edited");
  edited->SetPermissions(PermissionRows({{"Create Diagram", 1}}));
  edited->SetDefault(1);
  stored->TransformTo(edited, nullptr, asScript);
  // "Create Library" is granted here but not in the target: a revoke, with null as the target and
  // 0. "Create Diagram" is the reverse: a grant towards the target. "Delete Library" is granted on
  // neither side and makes no update. The new default is an assignment with user 0.
  EXPECT_THAT(factory.made, ElementsAre("permission Stored to null Create Library 0",
                                        "permission Stored to Edited Create Diagram 1",
                                        "assign Stored to Edited user 0 profile to"));
  EXPECT_EQ(stored->IsDefault(), 0) << "becoming the default is the update's";

  // Stopping being the default is made at once, with no update.
  factory.made.clear();
  CFVPermProfile* plain = Profile("Plain");
  edited->TransformTo(plain, nullptr, asScript);
  EXPECT_EQ(edited->IsDefault(), 0);
  EXPECT_THAT(factory.made, ElementsAre("permission Edited to null Create Diagram 0"));
}

TEST_F(UsersTest, ProfileTransformationPutsEveryUpdateItMakesIntoTheScript) {
  OpenRepository();
  // The plain factory makes real updates: each must end in the script (the script frees them).
  CFVClassFactory plain;
  // The recording factory answers null, so it can't show where real updates end up.
  CFVObject::m_pClassFactory = &plain;
  CFVPermProfile* stored = Profile("Stored");
  stored->SetPermissions(PermissionRows({{"Create Library", 1}, {"Delete Library", 0}}));
  CFVPermProfile* edited = Profile("Edited");
  edited->SetPermissions(PermissionRows({{"Create Diagram", 1}}));
  edited->SetDefault(1);
  {
    // The block ends the script, and with it its updates, while the profiles they refer to still
    // exist.
    CFVUpdateScript script(nullptr);
    EXPECT_EQ(stored->TransformTo(edited, nullptr, &script), NRVRC_OK);
    std::vector<std::string> lines;
    CFVUpdatePosition at = script.GetHeadPosition();
    while (at) {
      CFVUpdate* update = script.GetNext(at);
      EXPECT_EQ(update->GetScript(), &script);
      if (auto* permission = dynamic_cast<CFVDoSetPermission*>(update)) {
        lines.push_back(std::string("permission ") + permission->GetPermission() + " " +
                        std::to_string(permission->GetGranted()) +
                        (permission->GetToObject() == edited ? " to target" : " to none"));
      } else if (auto* assign = dynamic_cast<CFVDoSetProfileAssign*>(update)) {
        lines.push_back("assign user " + std::to_string(assign->GetUser()) +
                        (assign->GetProfile() == edited->GetHandle() ? " profile target" : " profile ?"));
      } else if (auto* set = dynamic_cast<CFVDoSetProperty*>(update)) {
        std::string name;
        set->GetPropertyName(name);
        lines.push_back("set " + name);
      } else {
        // Gives an update of another kind a line of its own, so that an unexpected one fails the
        // comparison instead of going unnoticed.
        lines.push_back("other");
      }
    }
    std::sort(lines.begin(), lines.end());
    // The profile's own three, and the generic part's name.
    EXPECT_THAT(lines, ElementsAre("assign user 0 profile target", "permission Create Diagram 1 to target",
                                   "permission Create Library 0 to none", "set Name"));
    EXPECT_EQ(stored->GetPermission("Create Library"), 1) << "with a script nothing is revoked";
    EXPECT_EQ(stored->IsDefault(), 0);
  }
  // The plain factory is a local of this test, and TearDown still drops objects afterwards, so the
  // global pointer must not be left on it.
  CFVObject::m_pClassFactory = &factory;
}

TEST_F(UsersTest, ProfileTransformationWithoutAScriptGrantsAndRevokes) {
  OpenRepository();
  CFVPermProfile* stored = Profile("Stored");
  stored->SetPermissions(PermissionRows({{"Create Library", 1}, {"Delete Library", 0}}));
  CFVPermProfile* edited = Profile("Edited");
  edited->SetPermissions(PermissionRows({{"Create Diagram", 1}, {"Delete Library", 1}}));
  edited->SetDefault(1);
  // The same kinds of difference as with a script, applied directly: one revoke, two grants, the
  // default flag and the name. "Delete Library" has a row with 0 that turns to 1, while "Create
  // Diagram" has no row before.
  EXPECT_EQ(stored->TransformTo(edited, nullptr, nullptr), 0);
  EXPECT_EQ(stored->GetPermission("Create Library"), 0);
  EXPECT_EQ(stored->GetPermission("Create Diagram"), 1);
  EXPECT_EQ(stored->GetPermission("Delete Library"), 1);
  EXPECT_EQ(stored->IsDefault(), 1);
  EXPECT_STREQ(stored->GetName(), "Edited");
  EXPECT_EQ(stored->IsModified(edited), 0);
  EXPECT_THAT(factory.made, IsEmpty());
}

TEST_F(UsersTest, ProfileServerWrites) {
  OpenRepository();
  CFVPermProfile* profile = Profile("Auditors");
  server.OnCall("nrv_permission_profile_create").Outputs({"51", "52"}).Fail(20007, "NRV020007: not allowed");
  EXPECT_EQ(profile->ServerCreate(), 19);
  EXPECT_EQ(profile->GetId(), 0u);
  EXPECT_FALSE(profile->IsOpen());

  server.OnCall("nrv_permission_profile_create").Outputs({"51", "52"});
  // Unlike a user, a new profile is locked for editing straight after the create, using the access
  // id 52 from its outputs. Id 51 is then what the delete sends.
  EXPECT_EQ(profile->ServerCreate(), 0);
  EXPECT_EQ(profile->GetId(), 51u);
  EXPECT_EQ(profile->GetAccessId(), 52);
  EXPECT_EQ(profile->GetVersion(), 1u);
  EXPECT_TRUE(profile->IsOpen());
  EXPECT_EQ(profile->IsLocked("Edit"), 1);
  EXPECT_EQ(profile->ServerDelete(), 0);
  EXPECT_THAT(Calls({"nrv_permission_profile_create", "nrv_object_lock", "nrv_permission_profile_delete"}),
              ElementsAre("call nrv_permission_profile_create(42, Auditors, , 0, out:0, out:0)",
                          "call nrv_permission_profile_create(42, Auditors, , 0, out:0, out:0)",
                          "call nrv_object_lock(52, 0, 1, 3)", "call nrv_permission_profile_delete(51, Auditors)"))
      << "the lock type id of \"Edit\"";

  // A refused edit lock is answered.
  CFVPermProfile* locked = Profile("Locked");
  server.OnCall("nrv_permission_profile_create").Outputs({"53", "54"});
  server.OnCall("nrv_object_lock").Fail(20004, "NRV020004: locked");
  // The create has already succeeded when the lock is refused, so 19 comes from the lock here. A
  // caller can't take it as proof that nothing was created.
  EXPECT_EQ(locked->ServerCreate(), 19);
  EXPECT_EQ(locked->IsLocked("Edit"), 0);

  server.ClearLog();
  CFVDisplayList display;
  CFVObject::m_pDisplayUpdateScript = &display;
  CFVPermProfile* reviewed = Profile("Shown");
  EXPECT_EQ(reviewed->ServerCreate(), 0);
  EXPECT_EQ(reviewed->ServerDelete(), 0);
  CFVObject::m_pDisplayUpdateScript = nullptr;
  for (CFVUpdateDisplay* row : display) delete row;
  EXPECT_THAT(AllCalls(), IsEmpty());
  EXPECT_THAT(factory.made, ElementsAre("create Shown", "delete Shown"));
  EXPECT_FALSE(reviewed->IsOpen());
}

TEST_F(UsersTest, ProfileRefreshAnswersTheOpen) {
  OpenRepository();
  // Given an id but not yet opened, so the first refresh has nothing to close and starts with the
  // open.
  CFVPermProfile* profile = Profile("Auditors", 51);
  // The first open takes the fixture's access 70; the one after it is refused.
  server.OnCall("nrv_object_open").Fail(20003, "NRV020003: gone");
  EXPECT_EQ(profile->Refresh(0, nullptr, 0), 0);
  EXPECT_TRUE(profile->IsOpen());
  // This time the profile is open: access 70 is closed before the new open is tried, so the
  // failure leaves it closed.
  EXPECT_NE(profile->Refresh(0, nullptr, 0), 0) << "a failed open is answered";
  EXPECT_FALSE(profile->IsOpen());
  EXPECT_THAT(Calls({"nrv_object_open", "nrv_object_close"}),
              ElementsAre("call nrv_object_open(42, 51, 0, out:0, out:2, out:0)", "call nrv_object_close(70, 51)",
                          "call nrv_object_open(42, 51, 0, out:1, out:2, out:0)"));
  // The profile list read each time; the open that succeeds reads the profile's own properties.
  EXPECT_THAT(SqlTexts(), ElementsAre(SessionQuerySql("Server Get Permission Profiles"),
                                      SessionQuerySql("Object Get Physical Properties"),
                                      SessionQuerySql("Object Get Text Properties"),
                                      SessionQuerySql("Server Get Permission Profiles")));
}

}  // namespace
