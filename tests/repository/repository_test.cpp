// The repository object: its name parts, the open and close against a scripted server, the
// session status, sessions, the lock question and the query connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ui.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "system_tables_fixture.h"
#include "test_env.h"
#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/repository.h"

using testing::Contains;
using testing::HasSubstr;
using zovev_test::ScriptedServer;

namespace {

// Repositories are released with Drop, as the host does.
struct Dropper {
  // A unique_ptr does not call its deleter for a null pointer, so no test is needed here.
  void operator()(CFVObject* object) const { object->Drop(); }
};
using RepositoryPtr = std::unique_ptr<CFVRepository, Dropper>;
// The owner returned here drops the repository even when a failed ASSERT leaves the test early.
RepositoryPtr Make(const char* name) { return RepositoryPtr(new CFVRepository(name)); }

const char kDate[] = "2024-03-04 05:06:07";

// Joins a class factory, a scripted server and a connection into what Open needs. The library
// keeps its current repository, servers and factory in static members, so each test must set them
// up and clear them again.
class RepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMessage::ClearEventLog();
    CFVObject::m_pClassFactory = &factory;
    // Makes the connection the current one and installs the library's own handlers, so that server
    // errors end up in the event log read by LastMessage.
    ASSERT_EQ(zovev_test::ConnectCurrent(connection, CFVObject::ServerMessageHandler,
                                         CFVObject::ServerErrorHandler),
              0);
    // Open loads the system tables, so their answers have to be in place before a test opens a
    // repository.
    zovev_test::ScriptSystemTableLoad(server);
  }
  // Runs before the fixture's members are destroyed. Clearing the static pointers here keeps them
  // from pointing at a dead connection or factory.
  void TearDown() override {
    CFVObject::m_pCurrentRepository = nullptr;
    CFVObject::m_CurrentServer = nullptr;
    CFVObject::m_QueryServer = nullptr;
    CFVObject::m_pClassFactory = nullptr;
    CMessage::ClearEventLog();
  }
  // The session status of a live session (the second date present).
  void ScriptLiveSession(const char* user = "0") {
    // The user goes into the fifth place; "1" there leads to the logged-in flag after Open. The
    // answer repeats because the status is asked for more than once in a test.
    server.OnCall("nrv_session_status").Outputs({"1", kDate, kDate, "0", user, "0"}).Repeat();
  }
  // Matches any part of a log line, so a bare procedure name is enough. It searches everything
  // since the last ClearLog, which is why a check for absence clears the log first.
  bool Sent(const std::string& line) const {
    auto summary = server.Summary();
    return std::any_of(summary.begin(), summary.end(),
                       [&](const std::string& s) { return s.find(line) != std::string::npos; });
  }
  // Gives an empty text when nothing was logged, so it can be used in a failure message at any
  // time.
  static std::string LastMessage() {
    CMessage* m = CMessage::LastEvent();
    return m != nullptr ? m->GetMessageText() : "";
  }

  zovev_test::ScopedNorvaDir dir;
  platform::RecordingUi ui;
  CFVClassFactory factory;
  ScriptedServer server;
  // Declared after server because its initializer asks server for the type; it is therefore also
  // destroyed before server.
  CFVServerProc connection{server.Type()};
};

// The name is split at its first two semicolons and the remainder stays whole: "MART;IDX;A;B"
// gives the setting "A;B". A missing third part becomes "PUBLIC", an empty second part stays
// empty, and a null name counts as an empty one.
TEST(RepositoryName, PartsOfTheConstructionName) {
  struct Case {
    const char* given;
    const char* name;
    const char* index;
    const char* setting;
  } cases[] = {
      {"MART", "MART", "", "PUBLIC"},         {"MART;IDX", "MART", "IDX", "PUBLIC"},
      {"MART;IDX;OWN", "MART", "IDX", "OWN"}, {"MART;;OWN", "MART", "", "OWN"},
      {"MART;IDX;A;B", "MART", "IDX", "A;B"}, {nullptr, "", "", "PUBLIC"},
  };
  for (const Case& c : cases) {
    auto repository = Make(c.given);
    EXPECT_STREQ(repository->GetName(), c.name) << (c.given ? c.given : "null");
    EXPECT_STREQ(repository->GetIndexTablespace(), c.index);
    EXPECT_STREQ(repository->GetInstallSetting(), c.setting);
    EXPECT_EQ(repository->GetClass(), 1) << "class id is the constant 1";
  }
  // The boundary lies at 10000, which is itself included.
  EXPECT_EQ(CFVRepository::IsTextUdp(9999), 0);
  EXPECT_EQ(CFVRepository::IsTextUdp(10000), 1);
}

TEST_F(RepositoryTest, OpenAndCloseRunTheSessionSteps) {
  // This output becomes the session id that Close later sends back.
  server.OnCall("nrv_repository_open").Outputs({"42"});
  ScriptLiveSession("1");
  auto repository = Make("REPO");
  ASSERT_EQ(repository->Open(1, nullptr, nullptr, nullptr), 0) << LastMessage();
  EXPECT_EQ(repository->GetSessionId(), 42u);
  EXPECT_EQ(CFVObject::m_pCurrentRepository, repository.get());
  EXPECT_TRUE(repository->IsActive());
  EXPECT_NE(repository->GetRepositoryFlags() & CFVRepository::kFlagUserLoggedIn, 0);
  EXPECT_NE(repository->GetQueryList(), 0);
  EXPECT_NE(repository->GetClassTable(), 0);
  // The class numbers are static and get their values from the system tables that Open loads.
  EXPECT_EQ(CFVRepository::m_nLibraryClass, 2);
  // Command 12 makes the repository's database current; UseDB sends the same line.
  EXPECT_TRUE(Sent("cmd 12 REPO"));
  // The session id is an output that goes in as 0, hence "out:0" in the log.
  EXPECT_TRUE(Sent("call nrv_repository_open(out:0)"));

  // An open whose session the server reports active does nothing more.
  server.ClearLog();
  EXPECT_EQ(repository->Open(1, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(Sent("nrv_repository_open"));

  // Close undoes all that Open set up: session id, active state, query list, class table and the
  // current repository.
  EXPECT_EQ(repository->Close(0), 0);
  EXPECT_TRUE(Sent("call nrv_repository_close(42)"));
  EXPECT_EQ(repository->GetSessionId(), 0u);
  EXPECT_FALSE(repository->IsActive());
  EXPECT_EQ(repository->GetQueryList(), 0);
  EXPECT_EQ(repository->GetClassTable(), 0);
  EXPECT_EQ(CFVObject::m_pCurrentRepository, nullptr);
}

// Two stages can fail. Without the database the result is 8 and the session procedure is not
// called; if the procedure fails, its code 19 is passed on. Neither leaves the repository current.
TEST_F(RepositoryTest, OpenFailures) {
  // The repository database cannot be opened: 8, no session asked for.
  server.OnCommand(12).Fail(30006, "no schema");
  auto missing = Make("NOPE");
  EXPECT_EQ(missing->Open(1, nullptr, nullptr, nullptr), 8);
  EXPECT_FALSE(Sent("nrv_repository_open"));
  EXPECT_EQ(CFVObject::m_pCurrentRepository, nullptr);

  // The session procedure fails: its code, and the repository is not current.
  server.OnCall("nrv_repository_open").Fail(20001, "NRV020001: refused");
  auto refused = Make("REPO");
  EXPECT_EQ(refused->Open(1, nullptr, nullptr, nullptr), 19);
  EXPECT_EQ(CFVObject::m_pCurrentRepository, nullptr);
  EXPECT_EQ(refused->StartSession(), 0u) << "StartSession answers 0 when the open fails";
}

TEST_F(RepositoryTest, OpeningAnotherRepositoryClosesTheCurrentOne) {
  // The two answers are used in the order given, so the first repository gets session 1 and the
  // second gets session 2.
  server.OnCall("nrv_repository_open").Outputs({"1"});
  server.OnCall("nrv_repository_open").Outputs({"2"});
  ScriptLiveSession();
  auto first = Make("ONE");
  auto second = Make("TWO");
  ASSERT_EQ(first->Open(1, nullptr, nullptr, nullptr), 0);
  // There is one current repository at a time. Opening the second ends session 1 on the server and
  // resets the first object as well, although the test does not call it.
  ASSERT_EQ(second->Open(1, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(Sent("call nrv_repository_close(1)"));
  EXPECT_EQ(first->GetSessionId(), 0u);
  EXPECT_EQ(second->GetSessionId(), 2u);
  EXPECT_EQ(CFVObject::m_pCurrentRepository, second.get());
}

TEST_F(RepositoryTest, IsOpenClosesARepositoryWhoseSessionIsGone) {
  server.OnCall("nrv_repository_open").Outputs({"42"});
  ScriptLiveSession();
  auto repository = Make("REPO");
  ASSERT_EQ(repository->Open(1, nullptr, nullptr, nullptr), 0);
  // The qualified call reads the base class's open mark and skips the override, which would ask
  // the server and might close the repository.
  ASSERT_TRUE(repository->CFVObject::IsOpen());

  // The session status no longer knows the session.
  ScriptedServer other;  // keeps the scripted answers of this test apart
  server.ClearLog();
  CFVServerProc gone{other.Type()};
  ASSERT_EQ(gone.Init(nullptr, nullptr), 0);
  ASSERT_EQ(gone.Connect("u", "p", "srv"), 0);
  // A status of 0 with empty dates stands for a session the server no longer knows.
  other.OnCall("nrv_session_status").Outputs({"0", "", "", "0", "0", "0"});
  // The fixture's own server keeps repeating the live status, so the current connection is
  // switched to one with a different script.
  CFVObject::m_CurrentServer = &gone;
  // The question has a side effect: on learning that the session is gone, IsOpen closes the
  // repository, so the id, the query list and the current pointer are all reset.
  EXPECT_EQ(repository->IsOpen(), 0);
  EXPECT_EQ(repository->GetSessionId(), 0u);
  EXPECT_FALSE(repository->CFVObject::IsOpen());
  EXPECT_EQ(repository->GetQueryList(), 0);
  EXPECT_EQ(CFVObject::m_pCurrentRepository, nullptr);

  // A repository that was never opened answers 0 without asking the server.
  auto never = Make("NEVER");
  other.ClearLog();
  EXPECT_EQ(never->IsOpen(), 0);
  EXPECT_TRUE(other.OpsOf(ScriptedServer::Op::Call).empty());
}

// Ending the repository's own session is a full close, while another id just ends that session on
// the server and leaves this repository open. Before any open, session 0 gives 0.
TEST_F(RepositoryTest, EndSession) {
  server.OnCall("nrv_repository_open").Outputs({"42"});
  ScriptLiveSession();
  auto repository = Make("REPO");
  EXPECT_EQ(repository->EndSession(0), 0);
  ASSERT_EQ(repository->Open(1, nullptr, nullptr, nullptr), 0);
  server.ClearLog();
  EXPECT_EQ(repository->EndSession(77), 0);
  EXPECT_TRUE(Sent("call nrv_session_end(77)"));
  EXPECT_EQ(repository->GetSessionId(), 42u);
  EXPECT_EQ(repository->EndSession(42), 0);
  EXPECT_TRUE(Sent("call nrv_repository_close(42)"));
  EXPECT_EQ(repository->GetSessionId(), 0u);
  // The argument is passed to the server as given, even though this repository has already been
  // closed.
  EXPECT_EQ(repository->EndAllSessions(5), 0);
  EXPECT_TRUE(Sent("call nrv_end_all_sessions(5)"));
}

TEST_F(RepositoryTest, LockedByIsBoundedByTheBuffer) {
  auto repository = Make("REPO");
  char name[64];
  // Filling the buffer with x makes an untouched buffer or a missing terminator show up.
  std::memset(name, 'x', sizeof name);
  // Object id 0 is answered locally: nobody holds it, the name is emptied and no call is sent.
  EXPECT_EQ(repository->LockedBy(0, name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_TRUE(server.OpsOf(ScriptedServer::Op::Call).empty());

  const std::string longName(40, 'n');
  server.OnCall("nrv_object_locked_by").Outputs({"9", longName}).Repeat();
  std::memset(name, 'x', sizeof name);
  // The first output is the result and the second the name. Without a size argument the 40
  // characters are cut to 30.
  EXPECT_EQ(repository->LockedBy(5, name), 9);
  EXPECT_EQ(std::string(name), std::string(30, 'n')) << "at most 30 characters";
  // With a size of 4 the name keeps three characters and the terminator.
  char small[4];
  EXPECT_EQ(repository->LockedBy(5, small, sizeof small), 9);
  EXPECT_STREQ(small, "nnn");
  // The name buffer is optional; a null pointer still gives the holder's id.
  EXPECT_EQ(repository->LockedBy(5, nullptr), 9);
  EXPECT_TRUE(Sent("call nrv_object_locked_by(5, out:"));

  // A second server is needed because the first one repeats its good answer.
  ScriptedServer failing;
  CFVServerProc other{failing.Type()};
  ASSERT_EQ(zovev_test::ConnectCurrent(other), 0);
  // Outputs arrive together with an error. The error wins: the result is 0 and the name is empty,
  // not "who".
  failing.OnCall("nrv_object_locked_by").Outputs({"9", "who"}).Fail(20002, "NRV020002: no");
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(repository->LockedBy(5, name, sizeof name), 0);
  EXPECT_STREQ(name, "");
}

TEST_F(RepositoryTest, QueryConnectionChecksItsDatabase) {
  auto repository = Make("REPO");
  // The query connection cannot make the repository current: 8, and it is left unconnected so
  // that no query runs on it.
  server.OnCommand(12).Fail(30006, "no schema");
  EXPECT_EQ(repository->ConnectForQuery(), 8);
  // The failed attempt leaves a query connection object behind, but a disconnected one, so
  // existence alone does not mean it can be used.
  ASSERT_NE(repository->GetQueryServer(), nullptr);
  EXPECT_FALSE(repository->GetQueryServer()->IsConnected());
  EXPECT_THAT(LastMessage(), HasSubstr("Unable to open query connection to repository REPO"));

  // The scripted failure is used up, so the retry connects. The call after it finds the connection
  // alive and opens no other, which keeps the count below at 3.
  EXPECT_EQ(repository->ConnectForQuery(), 0);
  EXPECT_TRUE(repository->GetQueryServer()->IsConnected());
  EXPECT_EQ(repository->ConnectForQuery(), 0);
  EXPECT_EQ(server.OpsOf(ScriptedServer::Op::Connect).size(), 3u) << "main, failed, good";
  // The result tells whether there was a query connection to release: 1 the first time, 0 when
  // repeated.
  EXPECT_EQ(repository->DisconnectForQuery(), 1);
  EXPECT_EQ(repository->GetQueryServer(), nullptr);
  EXPECT_EQ(repository->DisconnectForQuery(), 0);
}

TEST_F(RepositoryTest, QueryConnectionThatCannotConnect) {
  auto repository = Make("REPO");
  server.FailConnect("refused");
  // A connection that cannot be made gives 9, in contrast to the 8 for a database that cannot be
  // opened. The message text is the same for both.
  EXPECT_EQ(repository->ConnectForQuery(), 9);
  EXPECT_THAT(LastMessage(), HasSubstr("Unable to open query connection to repository REPO"));
  EXPECT_EQ(CMessage::LastEvent()->GetMessageNo(), 7);
}

TEST_F(RepositoryTest, SchemaAndUserNames) {
  auto repository = Make("REPO");
  server.OnCommand(13).Rows({{"first"}, {"repo"}});
  EXPECT_EQ(repository->ServerGetSchemaName(), "repo") << "the last row wins";
  server.OnCommand(13).Fail(30006, "none");
  // A failure gives an empty name and not the "repo" read a moment earlier.
  EXPECT_EQ(repository->ServerGetSchemaName(), "");
  server.OnCommand(17).Rows({{"alice"}});
  EXPECT_EQ(repository->ServerGetLoggedUserName(), "alice");
  EXPECT_EQ(repository->UseDB(), 0);
  EXPECT_TRUE(Sent("cmd 12 REPO"));
}

TEST_F(RepositoryTest, CloseIsRefusedWhileALibraryIsOpen) {
  server.OnCall("nrv_repository_open").Outputs({"42"});
  ScriptLiveSession();
  auto repository = Make("REPO");
  ASSERT_EQ(repository->Open(1, nullptr, nullptr, nullptr), 0);
  // A stand-in library on the repository's libraries chain, marked open.
  struct Library : CFVObject {
    // The class number is read when the object is made, so this must happen after Open has filled
    // it in from the system tables.
    explicit Library(CFVObject* context) : CFVObject(CFVRepository::m_nLibraryClass, "LIB", context, 3) {}
    const char* GetClassName() override { return "Library"; }
  };
  // Held by a plain pointer because the repository takes it over through its libraries chain; the
  // final Close releases it, and the test must not drop it again.
  auto* library = new Library(repository.get());
  ASSERT_EQ(repository->GetFirstLibrary(), library);
  library->MarkOpen(1);
  // The refusal comes before anything is undone, so the session and the query list are still there
  // and Close can be tried again later.
  EXPECT_EQ(repository->Close(0), 35);
  EXPECT_EQ(LastMessage(), "Attempt to close repository REPO while libraries remain open");
  EXPECT_EQ(repository->GetSessionId(), 42u);
  EXPECT_NE(repository->GetQueryList(), 0);
  library->MarkClosed();
  EXPECT_EQ(repository->Close(0), 0);
  EXPECT_EQ(repository->GetFirstLibrary(), nullptr) << "the base close released the library";
}

TEST_F(RepositoryTest, IteratorWalksTheRepositoryChains) {
  auto seed = Make("SEED");
  // The class numbers are static, so loading them through one repository serves the other, which
  // is not opened.
  zovev_test::LoadSeededSystemTables(*seed);  // fills the class ids
  auto repository = Make("REPO");
  struct Member : CFVObject {
    Member(uint16_t cls, const char* name, CFVObject* context) : CFVObject(cls, name, context, 0) {}
  };
  auto* lib = new Member(CFVRepository::m_nLibraryClass, "lib", repository.get());
  auto* user = new Member(CFVRepository::m_nUserClass, "user", repository.get());
  auto* profile = new Member(CFVRepository::m_nPermProfileClass, "profile", repository.get());
  auto* skipped = new Member(CFVRepository::m_nUserClass, "skipped", repository.get());
  // A skipped object stays on its chain, but an ordinary walk passes over it.
  skipped->Skip();
  // Collects the names of one walk. A select of 0 takes all classes, another value just that
  // class. The iterator belongs to the caller and is deleted here.
  auto names = [&](uint16_t order, int select) {
    std::vector<std::string> out;
    CFVIterator* it = repository->GetIterator(order);
    for (CFVObject* o = it->GetFirst(select); o != nullptr; o = it->GetNext()) out.push_back(o->GetName());
    delete it;
    return out;
  };
  EXPECT_EQ(names(0, 0), (std::vector<std::string>{"lib", "user", "profile"}));
  // Chains are walked class by class, libraries, users, then profiles. Within the users the one
  // added last comes first, so "skipped" stands before "user".
  EXPECT_EQ(names(NRV_ORDER_SKIPPED, 0), (std::vector<std::string>{"lib", "skipped", "user", "profile"}));
  EXPECT_EQ(names(0, CFVRepository::m_nUserClass), (std::vector<std::string>{"user"}));
  EXPECT_EQ(names(0, CFVRepository::m_nEntityClass), (std::vector<std::string>{}));
  // The casts give the list one element type. The repository was not opened or closed here, so the
  // test drops the members itself.
  for (CFVObject* o : {static_cast<CFVObject*>(lib), static_cast<CFVObject*>(user),
                       static_cast<CFVObject*>(profile), static_cast<CFVObject*>(skipped)})
    o->Drop();
  // Dropping takes an object off its chain, the skipped one included, so the users chain ends up
  // empty.
  EXPECT_EQ(repository->GetFirstUser(), nullptr);
}

}  // namespace
