// The permission writers and the server's permission question against a scripted server: the
// exact calls, the first failure ending a walk, the access id used, and review mode, where no
// call is made and the set-permission updates are made instead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Sets permission rows on a profile and compares what its writers send with the text lines the
// scripted server logs. The profile has id 31 and access id 5 under a repository with access id 9,
// so the first number of a logged writer call tells which object supplied the access id. While the
// static display script pointer is set, the writers go to the recording factory instead, and that
// pointer has to be cleared again before the list it points to goes away.
constexpr int16_t kPermProfileClass = 19;

// A plain object of any class.
class Node : public CFVObject {
 public:
  Node(int16_t classId, const char* name, CFVObject* context, uint32_t id) : CFVObject(classId, name, context, id) {}
};

// Records the set-permission updates the writers make in review mode.
class RecordingFactory : public CFVClassFactory {
 public:
  // The defaulted comparison lets ElementsAre match whole records; the two objects are compared by
  // address, not by name.
  struct Made {
    CFVObject* object;
    CFVObject* to;
    std::string permissionType;
    int granted;
    bool operator==(const Made&) const = default;
  };
  CFVUpdate* CreateDoSetPermission(CFVObject* object, CFVObject* to, const char* permissionType,
                                   int granted) override {
    // A null name is stored as "(null)", since building a std::string from a null pointer is
    // undefined. The null update returned below does not stop the writers: they still answer
    // NRVRC_OK in review mode.
    made.push_back({object, to, permissionType != nullptr ? permissionType : "(null)", granted});
    return nullptr;
  }
  std::vector<Made> made;
};

class PermissionWritesTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    // The repository is built with the recording factory, which is how updates made by objects
    // under it end up in the made list.
    repository = zovev_test::MakeSeededRepository(factory);
    repository->SetAccessId(9);
    profile = new Node(kPermProfileClass, "P", repository, 31);
    profile->SetAccessId(5);
  }
  void TearDown() override {
    // The pointer is static and would outlive the test, leaving the next one in review mode with a
    // pointer to a dead local list.
    CFVObject::m_pDisplayUpdateScript = nullptr;
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }
  // Keeps just the stored procedure calls, in the order they were logged; rfind from position 0
  // tests for the prefix.
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // The order matters: the walks are expected to send Create, Delete, Modify. A failed ASSERT here
  // leaves only this helper, so the calling test would carry on.
  void GiveRows() {
    ASSERT_EQ(profile->SetPermission("Create User", 1), NRVRC_OK);
    ASSERT_EQ(profile->SetPermission("Delete User", 0), NRVRC_OK);
    ASSERT_EQ(profile->SetPermission("Modify User", 1), NRVRC_OK);
  }

  platform::RecordingUi ui;
  // Built before SetUp passes it to the repository and destroyed after TearDown has released that
  // repository.
  RecordingFactory factory;
  CFVRepository* repository = nullptr;
  CFVObject* profile = nullptr;
};

TEST_F(PermissionWritesTest, EachWriterMakesItsCall) {
  EXPECT_EQ(profile->ServerSetPermission("Create User", 1), NRVRC_OK);
  EXPECT_EQ(profile->ServerSetPermission("Delete User", 0), NRVRC_OK);
  EXPECT_EQ(profile->ServerClearPermission("Modify User"), NRVRC_OK);
  // The arguments are access id, object id and permission name, then the granted flag for an
  // update; a clear has no flag.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_permission_update(5, 31, Create User, 1)",
                                   "call nrv_permission_update(5, 31, Delete User, 0)",
                                   "call nrv_permission_clear(5, 31, Modify User)"));
  // A failed call answers 19.
  server->OnCall("nrv_permission_clear").Fail(20007, "NRV020007: not allowed");
  EXPECT_EQ(profile->ServerClearPermission("Modify User"), 19);
  EXPECT_TRUE(factory.made.empty());
}

TEST_F(PermissionWritesTest, AccessIdOfTheObjectOrUpItsContexts) {
  // Access id 0 counts as none, so the search moves up to the repository and the call carries its
  // 9.
  profile->SetAccessId(0);
  EXPECT_EQ(profile->ServerSetPermission("Create User", 1), NRVRC_OK);
  // Nowhere: the message, and the call still made with access id 0.
  auto* loose = new Node(kPermProfileClass, "Q", nullptr, 32);
  EXPECT_EQ(loose->ServerClearPermission("Create User"), NRVRC_OK);
  // With no context above it, this node is dropped by the test itself.
  loose->Drop();
  EXPECT_THAT(Calls(), ElementsAre("call nrv_permission_update(9, 31, Create User, 1)",
                                   "call nrv_permission_clear(0, 32, Create User)"));
  // The missing access id shows only in the event log, because the writer still answered NRVRC_OK.
  // The assertion guards the dereferences that follow.
  ASSERT_NE(CMessage::LastEvent(), nullptr);
  EXPECT_EQ(CMessage::LastEvent()->GetMessageNo(), 2);
  EXPECT_STREQ(CMessage::LastEvent()->GetMessageText(),
               "Internal error. No valid access id for Permission Profile 'Q'");
}

TEST_F(PermissionWritesTest, EveryRowIsWrittenUntilTheFirstFailure) {
  // Without rows nothing is written.
  EXPECT_EQ(profile->ServerSetPermissions(), NRVRC_OK);
  EXPECT_THAT(Calls(), IsEmpty());

  GiveRows();
  EXPECT_EQ(profile->ServerSetPermissions(), NRVRC_OK);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_permission_update(5, 31, Create User, 1)",
                                   "call nrv_permission_update(5, 31, Delete User, 0)",
                                   "call nrv_permission_update(5, 31, Modify User, 1)"));

  server->ClearLog();
  // Scripted answers are used up in order: the first update succeeds and the second fails. So
  // Create User goes through, Delete User ends the walk with 19, and Modify User is never sent.
  server->OnCall("nrv_permission_update");
  server->OnCall("nrv_permission_update").Fail(20007, "NRV020007: not allowed");
  EXPECT_EQ(profile->ServerSetPermissions(), 19);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_permission_update(5, 31, Create User, 1)",
                                   "call nrv_permission_update(5, 31, Delete User, 0)"));
}

TEST_F(PermissionWritesTest, TheServersPermissionQuestion) {
  struct Case {
    const char* what;
    std::vector<dbi::Cell> granted;  // empty: the call fails
    NRVRC expected;
  };
  // The answer is a return code, not a boolean: 0 means granted, 1 not granted and 19 a failed
  // call, so a caller that tests it for true gets the opposite meaning.
  const Case cases[] = {
      {"granted", {"1"}, 0},
      {"any other non-zero value grants", {"-1"}, 0},
      {"not granted is no error", {"0"}, 1},
      {"a failed call", {}, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Connects again for each case, as each expects exactly one call in its log.
    Connect();
    if (c.granted.empty())
      server->OnCall("nrv_check_permission").Fail(20001, "NRV020001: no session");
    else
      server->OnCall("nrv_check_permission").Outputs(c.granted);
    EXPECT_EQ(profile->ServerHasPermission(14, 2), c.expected);
    // The first argument is 0 even though the profile's access id is 5. The out argument reads 0
    // whatever the server answers, so the log does not show the result.
    EXPECT_THAT(Calls(), ElementsAre("call nrv_check_permission(0, 31, 14, 2, out:0)"));
  }
}

TEST_F(PermissionWritesTest, ReviewModeCallsNothingAndMakesTheUpdates) {
  GiveRows();
  CFVDisplayList lines;
  // A non-null pointer is what switches the writers to review mode.
  CFVObject::m_pDisplayUpdateScript = &lines;
  EXPECT_EQ(profile->ServerSetPermission("Create Permission Profile", 1), NRVRC_OK);
  EXPECT_EQ(profile->ServerSetPermission("Delete Permission Profile", 0), NRVRC_OK);
  EXPECT_EQ(profile->ServerClearPermission("Modify Permission Profile"), NRVRC_OK);
  EXPECT_EQ(profile->ServerSetPermissions(), NRVRC_OK);
  CFVObject::m_pDisplayUpdateScript = nullptr;
  std::vector<std::string> texts;
  // The texts are copied out first because each row is deleted here by the test.
  for (CFVUpdateDisplay* row : lines) {
    texts.push_back(row->GetText());
    delete row;
  }

  // Checks the whole summary rather than Calls(), so a query would fail the test too.
  EXPECT_THAT(server->Summary(), IsEmpty());
  // Four writer calls make six updates, since the last one walks the three rows from GiveRows. A
  // clear and a revoke both carry granted 0; what tells them apart is the null second object of
  // the clear.
  EXPECT_THAT(factory.made, ElementsAre(RecordingFactory::Made{profile, profile, "Create Permission Profile", 1},
                                        RecordingFactory::Made{profile, profile, "Delete Permission Profile", 0},
                                        RecordingFactory::Made{profile, nullptr, "Modify Permission Profile", 0},
                                        RecordingFactory::Made{profile, profile, "Create User", 1},
                                        RecordingFactory::Made{profile, profile, "Delete User", 0},
                                        RecordingFactory::Made{profile, profile, "Modify User", 1}));
  // One line each, and no access id was asked for.
  EXPECT_THAT(texts, ElementsAre("Grant Permission Profile {\\bP\\} permission {\\bCreate Permission Profile\\}",
                                 "Revoke Permission Profile {\\bP\\} permission {\\bDelete Permission Profile\\}",
                                 "Clear Permission Profile {\\bP\\} permission {\\bModify Permission Profile\\}",
                                 "Grant Permission Profile {\\bP\\} permission {\\bCreate User\\}",
                                 "Revoke Permission Profile {\\bP\\} permission {\\bDelete User\\}",
                                 "Grant Permission Profile {\\bP\\} permission {\\bModify User\\}"));
  // The log can hold null entries, which are passed over; any real message fails the test.
  for (CMessage* m : CMessage::m_EventLog)
    if (m != nullptr) ADD_FAILURE() << m->GetMessageText();
}

}  // namespace
