// Running a script on the scripted server: the exact calls and their order, the question about
// another active script, the progress, the failure paths and what they give back in memory, the
// edit locks around a run and the stored image brought up to date afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "persistence/write_steps.h"
#include "platform/strings.h"
#include "repository/call_queue.h"
#include "update_fixture.h"

namespace update_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The status hook is a plain function pointer and cannot carry the fixture, so the fixture
// publishes its `status` vector here in SetUp and clears it in TearDown. While this is null,
// RecordStatus keeps nothing.
std::vector<std::string>* g_status = nullptr;
// Texts that do not begin with '%' are dropped, so the progress test can compare the whole list
// exactly.
void RecordStatus(const char* text) {
  if (g_status != nullptr && text != nullptr && text[0] == '%') g_status->push_back(text);
}

// An object whose writers call the server (so they show in its log in order) the way the
// library's writers do: a create sends its id in and out and takes the answer as its id and
// version 1; a library-level create opens its object with an edit lock.
class Writer : public Node {
 public:
  // Keeps a reference to the log of its own, so that Copy can hand the same log to the writers it
  // makes and their lines land in one sequence.
  Writer(std::vector<std::string>& log, const char* name, uint32_t id, CFVObject* context = nullptr)
      : Node(log, name, 10, context, id), m_out(log) {}
  NRVRC ServerCreate() override {
    int32_t id = persistence::CreateId(this);
    NRVRC rc = persistence::StoreCreated(
        this, ServerCall("w_create", nullptr, 1, NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER, &id, 4), id);
    if (rc != 0) return rc;
    // With this flag the create also takes an access id, an open mark and an edit lock. The
    // failure test turns it on so that it can check each of them is given back.
    if (opensOnCreate) {
      SetAccessId(55);
      MarkOpen(0x104);
      rc = Lock(nullptr, "Edit");
    }
    return rc;
  }
  NRVRC ServerDelete() override { return Write("w_delete"); }
  NRVRC ServerSetProperty(const char*) override { return Write("w_set"); }
  // The returned pointer is not the caller's to delete: the copy belongs to this writer's `copies`
  // and lives until that is cleared. It keeps the name and id of its source, so only `isCopy`
  // tells the two apart in the log.
  CFVObject* Copy(CFVObject* context, NRV_COPY_FLAGS) override {
    copies.push_back(std::make_unique<Writer>(m_out, GetName(), GetId(), context));
    copies.back()->isCopy = true;
    m_out.push_back(std::string(GetName()) + ".Copy");
    return copies.back().get();
  }
  // Only logs the call and changes neither object. The "copy of " prefix shows whether a copy or
  // its source was transformed.
  NRVRC TransformTo(CFVObject* target, const char*, CFVUpdateScript*) override {
    m_out.push_back(std::string(isCopy ? "copy of " : "") + GetName() + ".TransformTo(" +
                    target->GetName() + ")");
    return 0;
  }
  unsigned int Drop() override {
    m_out.push_back(std::string(GetName()) + ".Drop");
    return Node::Drop();
  }
  bool opensOnCreate = false;
  bool isCopy = false;
  std::vector<std::unique_ptr<Writer>> copies;

 private:
  // The id is passed as input only and the call has no output. In a run such a call may wait in
  // the queue, so an answer of 0 here does not yet mean that the server accepted it.
  NRVRC Write(const char* procedure) {
    int32_t id = static_cast<int32_t>(GetId());
    return ServerCall(procedure, nullptr, 1, NRV_PARAM_NUMBER, &id, 4);
  }
  std::vector<std::string>& m_out;
};

class ExecutionTest : public UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    platform::SetHostStringTable({{24032, "%s is held by %s."}, {24033, "Script %s is active on %s. Go on?"}});
    g_status = &status;
    m_savedStatus = CFVObject::m_DisplayStatus;
    CFVObject::m_DisplayStatus = RecordStatus;
    // `container` and `pre` are two objects with the same id, 500, and the same access id, 77; the
    // second is handed to the script as its pre-image. The container starts at version 7, apart
    // from the 3 that MakeWriter gives by default and the 8 a good run answers, so a test can tell
    // which version an object ended with.
    container = MakeWriter("Lib", 500);
    container->SetAccessId(77);
    container->SetVersion(7);
    pre = MakeWriter("Pre", 500);
    pre->SetAccessId(77);
    script = std::make_unique<CFVUpdateScript>(container);
    script->SetPreImage(pre);
  }
  // The script goes first, while the objects its updates point at still exist. The old status hook
  // is put back before `g_status` is cleared.
  void TearDown() override {
    script.reset();
    for (auto& w : writers) w->copies.clear();
    writers.clear();
    CFVObject::m_DisplayStatus = m_savedStatus;
    g_status = nullptr;
    platform::SetHostStringTable({});
    UpdateFixture::TearDown();
  }

  // An object the test owns: one use is the test's, so no close or drop deletes it.
  Writer* MakeWriter(const char* name, uint32_t id, uint32_t version = 3) {
    writers.push_back(std::make_unique<Writer>(log, name, id));
    writers.back()->Use();
    writers.back()->SetVersion(version);
    return writers.back().get();
  }
  CFVUpdate* Create(Writer* w) { return Add(new CFVDoCreate(w)); }
  // The writer stands for both the state before and the state after, which is enough for tests
  // that only look at server calls. The pre-image test builds this update itself with two
  // different objects.
  CFVUpdate* Set(Writer* w) { return Add(new CFVDoSetProperty(w, w, "Name")); }
  CFVUpdate* Delete(Writer* w) { return Add(new CFVDoDelete(w)); }
  // Hands back the pointer it was given, so that a test can cancel the update after it has joined
  // the script. Nothing in the test deletes it.
  CFVUpdate* Add(CFVUpdate* update) {
    script->Insert(update);
    return update;
  }
  // The answers of a run that goes through: no active script, script id 42, the container's
  // version 8 once it has run.
  void ScriptCleanRun() {
    server->OnCall("nrv_repository_active_script").Outputs({""});
    server->OnCall("nrv_start_script").Outputs({"42"});
    // The third output is the container's new version. A test whose script holds a create must
    // also answer `nrv_object_get_id` and `w_create`, which are not given here.
    server->OnCall("nrv_access_status").Outputs({"0", "0", "8"});
  }
  // Matches the start of a log line only. "commit" therefore finds the transaction's own commit
  // and not "call nrv_commit_script(...", and "rollback" is told from "call
  // nrv_rollback_script(..." in the same way.
  bool Logged(const std::string& op) const {
    for (const std::string& line : server->Summary())
      if (line.rfind(op, 0) == 0) return true;
    return false;
  }

  std::vector<std::string> status;
  std::vector<std::unique_ptr<Writer>> writers;
  Writer* container = nullptr;
  Writer* pre = nullptr;
  std::unique_ptr<CFVUpdateScript> script;

 private:
  void (*m_savedStatus)(const char*) = nullptr;
};

TEST_F(ExecutionTest, ARunMakesItsCallsInOrderAndStampsTheContainersVersion) {
  // Id 0 marks an object the server does not know yet; the run has to reserve an id for it before
  // its create can be sent.
  Writer* created = MakeWriter("New", 0, 0);
  Writer* changed = MakeWriter("Old", 600);
  Writer* gone = MakeWriter("Gone", 601);
  Create(created);
  Set(changed);
  Delete(gone);
  ScriptCleanRun();
  server->OnCall("nrv_object_get_id").FanOut({"900"});
  server->OnCall("w_create").Outputs({"900"});

  ASSERT_EQ(script->ServerExecute(), 0);
  // The updates went in as create, set, delete but run as delete 601, create 900, set 600. The
  // question about an active script and the start of the record come before the transaction
  // begins, while the record's commit lies inside it. The version is asked for only after the
  // commit, and the 7 sent is the container's old one.
  EXPECT_THAT(server->Summary(),
              ElementsAre("call nrv_repository_active_script(out:)", "call nrv_start_script(77, 500, out:0)", "begin",
                          "call nrv_object_get_id(1, out:0)", "call nrv_increment_version(77, 500)",
                          "call w_delete(601)", "call w_create(out:900)", "call w_set(600)",
                          "call nrv_commit_script(77, 500, 42)", "commit", "call nrv_access_status(77, out:0, out:0, out:7)"));
  EXPECT_EQ(script->GetScriptId(), 42u);
  EXPECT_EQ(script->GetExecuteCount(), 3u);
  EXPECT_EQ(created->GetId(), 900u);
  EXPECT_EQ(container->GetVersion(), 8u);
  // All three objects take the container's new version 8, the deleted one included.
  for (Writer* w : {created, changed, gone}) EXPECT_EQ(w->GetVersion(), 8u) << w->GetName();
  EXPECT_FALSE(repository->IsReservingIds());
}

TEST_F(ExecutionTest, AnotherActiveScriptIsAskedAboutOnlyWhenItHasAName) {
  struct Case {
    const char* active;
    std::vector<int> answers;
    NRVRC expected;
    const char* box;  // null: no question
  };
  // Blanks around the name do not count: six spaces are no name and raise no question, while "
  // bob/Lib   " is asked about as "bob/Lib". Answering No ends the run with 1, and Yes lets it go
  // on to 0.
  const Case cases[] = {
      {"", {}, 0, nullptr},
      {"      ", {}, 0, nullptr},
      {"  bob/Lib   ", {platform::IDNO}, 1, "Script bob/Lib is active on Repository 'Seeded'. Go on?"},
      {"bob/Lib", {platform::IDYES}, 0, "Script bob/Lib is active on Repository 'Seeded'. Go on?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.active);
    Connect();
    ui.boxes.clear();
    ui.answers.assign(c.answers.begin(), c.answers.end());
    script = std::make_unique<CFVUpdateScript>(container);
    Set(MakeWriter("Old", 600));
    server->OnCall("nrv_repository_active_script").Outputs({c.active});
    const NRVRC rc = script->ServerExecute();
    EXPECT_EQ(rc, c.expected);
    if (c.box == nullptr) {
      EXPECT_TRUE(ui.boxes.empty());
    } else {
      // An assertion that stops the test, because the lines after it read the first box.
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].style, platform::MB_YESNO | platform::MB_ICONQUESTION);
      EXPECT_EQ(ui.boxes[0].owner, 0u);
      EXPECT_THAT(ui.boxes[0].text, HasSubstr("Script bob/Lib is active on"));
    }
    // A declined run starts nothing and rolls nothing back.
    EXPECT_EQ(Logged("call nrv_start_script"), rc == 0);
    EXPECT_FALSE(Logged("rollback"));
    EXPECT_FALSE(Logged("call nrv_rollback_script"));
  }
}

TEST_F(ExecutionTest, AScriptWhollyCancelledCallsNothingAndReportsNoTiming) {
  repository->SetTiming(1);
  Set(MakeWriter("A", 600))->SecurityCancel();
  Set(MakeWriter("B", 601))->SecurityCancel();
  // Empties the event log so that the messages checked below can only come from this run.
  CMessage::ClearEventLog();
  EXPECT_EQ(script->ServerExecute(), 0);
  EXPECT_TRUE(server->Summary().empty());
  EXPECT_TRUE(Messages().empty());

  // With one left to run, the timing is reported.
  Set(MakeWriter("C", 602));
  ScriptCleanRun();
  ASSERT_EQ(script->ServerExecute(), 0);
  EXPECT_THAT(Messages(), ::testing::Contains(HasSubstr("Server execute: ")));
  // The two cancelled updates are still in the script but are not counted, and the earlier run
  // added nothing, so the count is 1.
  EXPECT_EQ(script->GetExecuteCount(), 1u);
}

TEST_F(ExecutionTest, ProgressOfThirtyTwoUpdatesAndASecondRunGoesOnCounting) {
  for (int i = 0; i < 32; ++i) Set(MakeWriter("W", 600 + i));
  ScriptCleanRun();
  ASSERT_EQ(script->ServerExecute(), 0);
  // The percentages fit a report after every sixteen updates: 16 of 32 gives %50 and 32 of 32
  // gives %100. The %0 and %100 after them appear in the first run only.
  EXPECT_THAT(status, ElementsAre("%50", "%100", "%0", "%100"));
  EXPECT_EQ(script->GetExecuteCount(), 32u);

  status.clear();
  ScriptCleanRun();
  ASSERT_EQ(script->ServerExecute(), 0);
  EXPECT_EQ(script->GetExecuteCount(), 64u);
  // The count is carried over from the first run while the total stays at 32, so the second run
  // reports 48/32 as %150 and 64/32 as %200.
  EXPECT_THAT(status, ElementsAre("%150", "%200"));
}

// Each step of a run failing in turn: the transaction and the record are rolled back, nothing
// is committed, the versions stay, and the ids, accesses and locks the run took are given back,
// so the same script then runs.
TEST_F(ExecutionTest, EveryFailingStepRollsBackAndGivesBackWhatTheRunTook) {
  struct Case {
    const char* what;
    std::function<void(zovev_test::ScriptedServer&)> fail;
    NRVRC rc;
    // Updates whose answers were good before the failure. They run as delete, create, set, so a
    // failing `w_set` leaves 2 and a wrong answer to `w_create` leaves 1.
    uint32_t executed;
    bool rollback;  // a transaction was open when the step failed
  };
  // The rows follow the order of a run's steps. A refusal by the server or the connection comes
  // back as 19, and an id that differs from the one sent comes back as 2.
  const Case cases[] = {
      {"start of the record", [](auto& s) { s.OnCall("nrv_start_script").Fail(20001, "NRV20001: refused"); }, 19, 0, false},
      {"begin", [](auto& s) { s.FailNext(zovev_test::ScriptedServer::Op::Begin); }, 19, 0, false},
      {"reservation", [](auto& s) { s.OnCall("nrv_object_get_id").Fail(20009, "NRV20009: no ids"); }, 19, 0, true},
      {"stored image's version", [](auto& s) { s.OnCall("nrv_increment_version").Fail(20001, "NRV20001: no"); }, 19, 0, true},
      {"third writer", [](auto& s) { s.OnCall("w_set").Fail(20001, "NRV20001: locked"); }, 19, 2, true},
      {"id answered other than sent", [](auto& s) { s.OnCall("w_create").Outputs({"777"}); }, 2, 1, true},
      {"record's commit", [](auto& s) { s.OnCall("nrv_commit_script").Fail(20001, "NRV20001: gone"); }, 19, 3, true},
      // A failed commit ends the transaction itself.
      {"commit", [](auto& s) { s.FailNext(zovev_test::ScriptedServer::Op::Commit); }, 19, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect();
    container->SetVersion(7);
    script = std::make_unique<CFVUpdateScript>(container);
    script->SetPreImage(pre);
    Writer* created = MakeWriter("New", 0, 0);
    created->opensOnCreate = true;
    Writer* changed = MakeWriter("Old", 600);
    Writer* other = MakeWriter("Other", 601);
    Create(created);
    Set(changed);
    Delete(other);
    // Must come before the good answers below, since answers to the same procedure are used in the
    // order given. In the wrong-id row `w_create` then meets 777 first and not 900.
    c.fail(*server);
    server->OnCall("nrv_repository_active_script").Outputs({""});
    server->OnCall("nrv_start_script").Outputs({"42"});
    server->OnCall("nrv_object_get_id").FanOut({"900"});
    server->OnCall("w_create").Outputs({"900"});

    EXPECT_EQ(script->ServerExecute(), c.rc);
    EXPECT_EQ(script->GetExecuteCount(), c.executed);
    // The failed commit is still logged as an operation, so that row is the only one where the
    // line appears.
    EXPECT_EQ(Logged("commit"), std::string(c.what) == "commit");
    EXPECT_EQ(Logged("rollback"), c.rollback);
    // Expected in every row, even when the record's start or the begin failed. The prefix stops
    // before the script id, because a start that failed gave none.
    EXPECT_TRUE(Logged("call nrv_rollback_script(77, 500, "));
    EXPECT_FALSE(Logged("call nrv_access_status"));
    EXPECT_FALSE(repository->IsReservingIds());
    EXPECT_EQ(created->GetId(), 0u);
    EXPECT_EQ(created->GetVersion(), 0u);
    EXPECT_EQ(created->GetAccessId(), 0);
    EXPECT_EQ(created->IsOpen(), 0);
    EXPECT_EQ(created->IsLocked("Edit"), 0);
    // The set may already have been confirmed, as in the rows that fail at a commit, yet its
    // object keeps version 3.
    EXPECT_EQ(changed->GetVersion(), 3u);
    EXPECT_EQ(container->GetVersion(), 7u);

    // The same script runs once the failure is gone; its create is sent again.
    Connect();
    ScriptCleanRun();
    server->OnCall("nrv_object_get_id").FanOut({"901"});
    server->OnCall("w_create").Outputs({"901"});
    ASSERT_EQ(script->ServerExecute(), 0);
    // The create has to send the newly reserved 901. Had the 900 of the failed run stayed on the
    // object, it would be sent again here.
    EXPECT_TRUE(Logged("call w_create(out:901)"));
    EXPECT_EQ(created->GetId(), 901u);
    // Updates confirmed in the failed run stay in the count: the row with the failing third writer
    // ends at 2 + 3 = 5.
    EXPECT_EQ(script->GetExecuteCount(), c.executed + 3);
    script->UnlockUpdatedObjects();
  }
}

TEST_F(ExecutionTest, AFailingWriterStopsTheRunBeforeTheUpdatesAfterIt) {
  Writer* a = MakeWriter("A", 600);
  Writer* b = MakeWriter("B", 601);
  Writer* c = MakeWriter("C", 602);
  Set(a);
  Set(b);
  Set(c);
  ScriptCleanRun();
  // The first `w_set` answer is a plain success for A, so the failure on the next line falls to B.
  server->OnCall("w_set");
  server->OnCall("w_set").Fail(20001, "NRV20001: locked");
  EXPECT_EQ(script->ServerExecute(), 19);
  EXPECT_TRUE(Logged("call w_set(601)"));
  // C's call went out in the same pipeline; its answer is discarded and the rollback undoes it.
  EXPECT_EQ(script->GetExecuteCount(), 1u);
  EXPECT_TRUE(Logged("rollback"));
  // A's change was confirmed, but it was rolled back with the rest, so A stays at version 3 as
  // well.
  for (Writer* w : {a, b, c}) EXPECT_EQ(w->GetVersion(), 3u);
}

TEST_F(ExecutionTest, LockingReportsAForeignLockOnceLocksTheRestAndUnlockingReleasesAll) {
  Writer* created = MakeWriter("New", 0, 0);
  Writer* a = MakeWriter("A", 600);
  Writer* held = MakeWriter("Held", 601);
  Writer* gone = MakeWriter("Gone", 602);
  Create(created);
  Set(a);
  Set(held);
  Delete(gone);
  // The third output of each open is the access id. Opens follow list order with the delete first,
  // so Gone gets 61, A gets 62 and Held gets 63.
  server->OnCall("nrv_object_open").Outputs({"3", "1", "61"});
  server->OnCall("nrv_object_open").Outputs({"3", "1", "62"});
  server->OnCall("nrv_object_open").Outputs({"3", "1", "63"});
  // In list order: the delete of Gone, then A, then Held.
  server->OnCall("nrv_object_locked_by").Outputs({"0", ""});
  server->OnCall("nrv_object_locked_by").Outputs({"0", ""});
  server->OnCall("nrv_object_locked_by").Outputs({"5", "carol"});

  EXPECT_EQ(script->LockUpdatedObjects(), 17);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Entity Held is held by carol.");
  EXPECT_THAT(Messages(), ::testing::Contains("17: Entity Held is held by carol."));
  // An object still to be created has nothing on the server to lock, so it is not even opened.
  EXPECT_EQ(created->IsOpen(), 0);
  EXPECT_EQ(a->IsLocked("Edit"), 1);
  EXPECT_EQ(held->IsLocked("Edit"), 0);
  EXPECT_EQ(gone->IsLocked("Edit"), 1);

  // Drops the calls made while locking, so the check for an unlock below can only match what the
  // unlocking sent.
  server->ClearLog();
  EXPECT_EQ(script->UnlockUpdatedObjects(), 0);
  for (Writer* w : {a, held, gone}) {
    EXPECT_EQ(w->IsLocked("Edit"), 0) << w->GetName();
    // Held was opened but never locked, and it has to be closed all the same.
    EXPECT_EQ(w->IsOpen(), 0) << w->GetName();
  }
  // The delete's lock is released too.
  EXPECT_TRUE(Logged("call nrv_object_unlock(61"));
}

TEST_F(ExecutionTest, UpdatePreImageCopiesCreatesDropsDeletesAndTransformsChangesInThreePasses) {
  Writer* created = MakeWriter("New", 900);
  Writer* changed = MakeWriter("Old", 600);
  Writer* to = MakeWriter("OldAfter", 600);
  Writer* gone = MakeWriter("Gone", 601);
  Create(created);
  // The states before and after are separate objects here, so the log shows which one is
  // transformed into which.
  Add(new CFVDoSetProperty(changed, to, "Name"));
  Delete(gone);
  Set(MakeWriter("Cancelled", 602))->SecurityCancel();
  RecordingClient* client = Attach(created);

  log.clear();
  EXPECT_EQ(script->UpdatePreImage(), 0);
  EXPECT_THAT(created->copies.size(), 1u);
  Writer* copy = created->copies[0].get();
  // The delete comes first although it was inserted last, then the create's copy, then the
  // transforms. The new copy is itself transformed to its source in that last pass. The cancelled
  // update leaves no line at all.
  EXPECT_THAT(log, ElementsAre("Gone.Drop", "New.Copy", "Old.TransformTo(OldAfter)", "copy of New.TransformTo(New)"));
  // Neither object may keep a link to the other once the update is over, while the copy does take
  // on the client of its source.
  EXPECT_EQ(copy->GetImage(), nullptr);
  EXPECT_EQ(created->GetImage(), nullptr);
  EXPECT_EQ(copy->GetClientObject(), client);
}

// The queue of a run: what goes out when, and what a failing answer does to the calls after it.
class RunQueueTest : public zovev_test::ScriptedServerTest {
 protected:
  // The queue is begun directly on an open transaction, without a script, so these tests decide
  // themselves when tags change and when answers are read. Clearing the log removes the begin,
  // leaving only the calls of the test.
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    ASSERT_EQ(connection->StartTransaction(), 0);
    server->ClearLog();
    call_queue::Begin(connection.get());
  }
  // The queue is ended while its connection is still there, and only then is the transaction
  // rolled back.
  void TearDown() override {
    call_queue::End();
    connection->Rollback();
    ScriptedServerTest::TearDown();
  }
  // A queued call goes out after this function has returned and its `value` is gone, yet the log
  // is expected to show the number that was passed.
  static NRVRC Plain(const char* procedure, int32_t value) {
    return CFVObject::ServerCall(procedure, nullptr, 1, NRV_PARAM_NUMBER, &value, 4);
  }
  // `id` goes both ways. A nonzero value is the id to create with and the answer must repeat it; 0
  // asks the server for one, which is written back.
  static NRVRC Create(const char* procedure, int32_t& id) {
    return CFVObject::ServerCall(procedure, nullptr, 1, NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER, &id, 4);
  }
  size_t Sent() const { return server->OpsOf(zovev_test::ScriptedServer::Op::Call).size(); }
};

TEST_F(RunQueueTest, CallsWhoseAnswerNobodyReadsWaitUntilACallThatReadsOne) {
  int32_t id = 900;
  server->OnCall("x_create").Outputs({"900"});
  call_queue::SetTag(1);
  // The 0 from these two calls only says that they were queued; nothing has been sent when `Sent`
  // is checked below.
  EXPECT_EQ(Plain("p_set", 1), 0);
  EXPECT_EQ(Create("x_create", id), 0);
  // A create sending no id reads its answer, as does any other output.
  int32_t fresh = 0;
  server->OnCall("y_create").Outputs({"5"});
  EXPECT_EQ(Sent(), 0u);
  call_queue::SetTag(2);
  EXPECT_EQ(Create("y_create", fresh), 0);
  EXPECT_EQ(fresh, 5);
  // The waiting calls go out ahead of the one that needs its answer, in the order they were made.
  EXPECT_THAT(server->Summary(), ElementsAre("call p_set(1)", "call x_create(out:900)", "call y_create(out:0)"));
  // Confirmation follows tags and not calls: tag 1 covers two answered calls, and tag 2 is not
  // counted although its call has been answered, as it is still the current tag.
  EXPECT_EQ(call_queue::Confirmed(), 1u);

  // A thousand queued calls go out without waiting for more.
  for (int i = 0; i < 999; ++i) Plain("p_set", i);
  // The 3 calls from above are all that were sent while 999 wait. The thousandth sends the whole
  // batch, which makes 3 + 1000 = 1003.
  EXPECT_EQ(Sent(), 3u);
  Plain("p_set", 999);
  EXPECT_EQ(Sent(), 1003u);
}

TEST_F(RunQueueTest, TheFirstFailingAnswerFailsTheRunAndLaterCallsReachNoServer) {
  struct Case {
    const char* what;
    std::function<void(zovev_test::ScriptedServer&)> script;
    NRVRC failure;
  };
  const Case cases[] = {
      {"a failing call", [](auto& s) { s.OnCall("p_two").Fail(20001, "NRV20001: no"); }, 19},
      {"an id answered other than sent", [](auto& s) { s.OnCall("p_two_create").Outputs({"8"}); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A failure stays with the queue until it is ended, so each row needs a new one; otherwise the
    // second row would start out failed.
    call_queue::End();
    call_queue::Begin(connection.get());
    server->ClearLog();
    c.script(*server);
    int32_t id = 7;
    call_queue::SetTag(1);
    Plain("p_one", 1);
    call_queue::SetTag(2);
    if (c.failure == 2)
      Create("p_two_create", id);
    else
      Plain("p_two", 2);
    call_queue::SetTag(3);
    Plain("p_three", 3);
    EXPECT_EQ(call_queue::Drain(), c.failure);
    EXPECT_EQ(call_queue::Failure(), c.failure);
    // Only tag 1 is confirmed. The call under tag 3 came after the failure and does not count,
    // whatever its own answer.
    EXPECT_EQ(call_queue::Confirmed(), 1u);
    // Taken as measured and not as a fixed number, because `p_three` may have gone out in the same
    // batch as the failing call. What matters is that `p_four` gets the failure back at once and
    // adds nothing to it.
    const size_t sent = Sent();
    EXPECT_EQ(Plain("p_four", 4), c.failure);
    EXPECT_EQ(Sent(), sent);
  }
}

}  // namespace
}  // namespace update_test
