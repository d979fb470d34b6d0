// Open marks, the base close, locks, versions and the server open and close of one object, over
// the scripted connection; also the transfer of the event log to the server's message log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "platform/format.h"
#include "platform/ui.h"
#include "scripted_server.h"
#include "zovev/iterator.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

constexpr uint16_t kThingClass = 611;
constexpr uint16_t kShelfClass = 612;

// Counts Thing destructor runs, so a test can check that an object was deleted without touching
// its memory.
int g_deleted = 0;

// Gives the object's use back instead of deleting it.
struct Dropper {
  // Drop releases one use, so an object that something else still holds, such as its own open
  // mark, outlives the pointer.
  void operator()(CFVObject* object) const { object->Drop(); }
};

class Thing : public CFVObject {
 public:
  static CFVObject* m_pFirst;
  // The class chain is joined here and not left to the base constructor, because virtual calls
  // made while the base is being built do not reach Thing's overrides.
  Thing(const char* name, CFVObject* context, uint32_t id) : CFVObject(kThingClass, name, context, id) {
    JoinClassChain();
  }
  ~Thing() override { ++g_deleted; }
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  const char* GetClassName() override { return "Thing"; }
  // Sets lock bits as if the locks were held, without a server call.
  void SetLockBits(uint16_t bits) { SetFlag(bits, 1); }
  void SetMode(uint16_t mode) { m_nAccessMode = mode; }
  // A close that fails on demand, to stop the close of its container.
  NRVRC Close(uint16_t mode) override {
    // The name is recorded before the failure check, so a refused close is listed too. It also has
    // to be read before the base Close, which can delete this object.
    closed.push_back(GetName());
    if (failClose) return failClose;
    return CFVObject::Close(mode);
  }
  NRVRC failClose = 0;
  // Static, so the names outlive the things that were closed.
  static std::vector<std::string> closed;
};
CFVObject* Thing::m_pFirst = nullptr;
std::vector<std::string> Thing::closed;

class Shelf;

// Walks a shelf's things in chain order.
class ShelfIterator : public CFVIterator {
 public:
  ShelfIterator(CFVObject* shelf, uint16_t order) : CFVIterator(shelf, order) {}
  // Defined after Shelf because it reads Shelf's chain head, while Shelf's GetIterator needs this
  // class to be complete.
  CFVObject* GetNext() override;
};

// A container that GetContainer finds (its class name is "Library").
class Shelf : public CFVObject {
 public:
  Shelf(const char* name, uint32_t id) : CFVObject(kShelfClass, name, nullptr, id) {}
  // Null means that the shelf keeps no chain for the class. The id arrives signed and is cast back
  // to unsigned, so ids above 32767 would compare correctly as well.
  CFVObject** GetContextChainAnchor(int16_t cls) override {
    return static_cast<uint16_t>(cls) == kThingClass ? &m_pThings : nullptr;
  }
  const char* GetClassName() override { return "Library"; }
  CFVIterator* GetIterator(uint16_t order) override { return new ShelfIterator(this, order); }
  CFVObject* m_pThings = nullptr;
};

// A null m_pCurrent means "start at the chain head", so the first call returns the first thing,
// and a call after the end would start over. Each further step reads the link of the current
// thing, which must therefore still exist. The order passed to the constructor is not used here.
CFVObject* ShelfIterator::GetNext() {
  if (m_pObject == nullptr) return nullptr;
  m_pCurrent = m_pCurrent != nullptr ? m_pCurrent->GetNextInContext() : static_cast<Shelf*>(m_pObject)->m_pThings;
  return m_pCurrent;
}

// A repository whose lock question is answered by the test.
class TestRepository : public CFVRepository {
 public:
  TestRepository() : CFVRepository("Repo") {}
  using CFVRepository::LockedBy;
  int32_t LockedBy(uint32_t objectId, char* userName) override {
    askedFor = objectId;
    // The buffer must hold kLockedByNameLength characters plus the terminator. A null buffer is
    // allowed when the caller wants just the returned number.
    if (userName != nullptr) platform::CopyBounded(userName, kLockedByNameLength + 1, "erin");
    return 77;
  }
  uint32_t askedFor = 0;
};

class OpenStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_deleted = 0;
    Thing::closed.clear();
    CMessage::ClearEventLog();
    repo = new TestRepository();
    // The session id is the first argument of the open and message log calls checked below.
    repo->SetSessionId(11);
    // These ids are what the lock and unlock calls send as lock type. They are separate from the
    // flag bits kept in the object: "Edit" is type 2 on the server but bit 0x10 here.
    repo->SetLockTypeId("Design", 1);
    repo->SetLockTypeId("Edit", 2);
    repo->SetLockTypeId("AntiEdit", 4);
    CFVObject::m_pCurrentRepository = repo;
    CFVObject::m_CurrentServer = new CFVServerProc(server.Type());
    CFVObject::m_CurrentServer->Init(&CFVObject::ServerMessageHandler, &CFVObject::ServerErrorHandler);
    CFVObject::m_CurrentServer->Connect("u", "", "srv");
    // Drops the traffic of connecting, so that a test sees its own calls alone.
    server.ClearLog();
  }
  void TearDown() override {
    // Cleared before the repository is dropped, so the static pointer does not refer to a deleted
    // object.
    CFVObject::m_pCurrentRepository = nullptr;
    CFVObject::ServerExit();
    repo->Drop();
    CMessage::ClearEventLog();
  }
  // The calls sent, without the commits that follow them.
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (const std::string& line : server.Summary())
      if (line.rfind("call ", 0) == 0) out.push_back(line);
    return out;
  }
  // A thing open on the server with access id 99.
  Thing* OpenThing(CFVObject* context = nullptr, uint32_t id = 5) {
    // The thing comes back with two uses, the maker's and the open mark's, so a test ends with
    // Close and then Drop. The scripted outputs are version, access mode and access id: version 3
    // is sent and 4 comes back.
    auto* thing = new Thing("t", context, id);
    thing->SetVersion(3);
    server.OnCall("nrv_object_open").Outputs({"4", "2", "99"});
    EXPECT_EQ(thing->ServerOpen(0), 0);
    server.ClearLog();
    return thing;
  }

  zovev_test::ScriptedServer server{NRV_DBMS_174, "Scripted174"};
  platform::RecordingUi ui;
  TestRepository* repo = nullptr;
};

TEST_F(OpenStateTest, OpenMarksTakeOneUse) {
  auto* thing = new Thing("t", nullptr, 5);
  ASSERT_EQ(thing->GetUseCount(), 1u);
  EXPECT_EQ(thing->MarkOpen(3), 0);
  // A second MarkOpen replaces the mode but takes no further use. In the same way a second
  // MarkClosed returns 0 and releases nothing.
  EXPECT_EQ(thing->MarkOpen(4), 0);
  EXPECT_EQ(thing->GetUseCount(), 2u);
  EXPECT_EQ(thing->GetOpenMode(), 4);
  EXPECT_EQ(thing->IsOpen(), 1);
  EXPECT_EQ(thing->MarkClosed(), 0);
  EXPECT_EQ(thing->MarkClosed(), 0);
  EXPECT_EQ(thing->GetUseCount(), 1u);
  EXPECT_EQ(thing->IsOpen(), 0);

  // Every other use gone while open: the object lives on (with the warning) until the close's
  // drop deletes it, once.
  thing->MarkOpen(0);
  thing->Drop();
  // The first Drop gives back the maker's use. This one would bring the count to 0 while the thing
  // is open, so it is refused with a warning and the open mark's use remains.
  thing->Drop();
  EXPECT_EQ(g_deleted, 0);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_THAT(ui.boxes[0].text, HasSubstr("Use count set to 0 for open Thing"));
  // Releases the last use and deletes the thing; the pointer must not be used after this.
  thing->MarkClosed();
  EXPECT_EQ(g_deleted, 1);
}

TEST_F(OpenStateTest, LockFlagsAndIsLocked) {
  // Names match without regard to case. Null stands for design and edit together, 0x8 | 0x10 =
  // 0x18, and an unknown name, such as the hyphenated "Anti-edit", gives 0.
  const std::pair<const char*, uint16_t> flags[] = {
      {"Design", 0x8}, {"design", 0x8}, {"EDIT", 0x10}, {"AntiDesign", 0x20}, {"antiedit", 0x40},
      {nullptr, 0x18}, {"Anti-edit", 0}, {"", 0}, {"Other", 0},
  };
  for (const auto& [name, bits] : flags) EXPECT_EQ(CFVObject::GetLockFlags(name), bits) << (name ? name : "null");

  struct Case {
    uint16_t held;
    const char* asked;
    int locked;
  };
  // Null and "" both ask for a design or edit lock, so a held anti-edit lock (0x40) does not count
  // for them. Note the difference from GetLockFlags, where "" gives 0.
  const Case cases[] = {
      {0x10, nullptr, 1}, {0x10, "", 1},      {0x40, nullptr, 0},     {0x40, "AntiEdit", 1}, {0x8, "Edit", 0},
      {0x8, "design", 1}, {0x40, "Anti-edit", 0}, {0, nullptr, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Thing, Dropper> thing(new Thing("t", nullptr, 1));
    thing->SetLockBits(c.held);
    EXPECT_EQ(thing->IsLocked(c.asked), c.locked) << c.held << " " << (c.asked ? c.asked : "null");
  }
}

TEST_F(OpenStateTest, LockAndUnlockCallsFlagsAndAccessMode) {
  Thing* thing = OpenThing();
  // With a context its id and version go into the call, 30 and 8. Without one the call carries 0
  // and the thing's own version, 4 after the open.
  std::unique_ptr<Shelf, Dropper> context(new Shelf("ctx", 30));
  context->SetVersion(8);

  EXPECT_EQ(thing->Lock(nullptr, "Edit"), 0);
  EXPECT_EQ(thing->GetAccessMode(), 3);
  EXPECT_EQ(thing->Lock(nullptr, "edit"), 0);  // held already: nothing sent
  EXPECT_EQ(thing->Lock(context.get(), "Design"), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_object_lock(99, 0, 4, 2)", "call nrv_object_lock(99, 30, 8, 1)"));
  EXPECT_EQ(thing->GetFlags() & 0x18, 0x18);

  // A refused lock changes nothing.
  server.ClearLog();
  // A value that a granted lock would not leave behind, so the check below can tell that the
  // refused lock did not touch the mode.
  thing->SetMode(1);
  server.OnCall("nrv_object_lock").Fail(20001, "NRV020001: locked by someone");
  EXPECT_EQ(thing->Lock(nullptr, "AntiEdit"), 19);
  EXPECT_EQ(thing->IsLocked("AntiEdit"), 0);
  EXPECT_EQ(thing->GetAccessMode(), 1);
  // A name outside the four goes to the server every time and sets no bit; the design and edit
  // locks held make the access mode 3 again.
  EXPECT_EQ(thing->Lock(nullptr, "Anti-edit"), 0);
  EXPECT_EQ(thing->Lock(nullptr, "Anti-edit"), 0);
  // One refused "AntiEdit" and two "Anti-edit" calls. The unknown name has no lock type id, so 0
  // is sent for it, and with no bit to remember it the second request is sent again.
  EXPECT_EQ(Calls().size(), 3u);
  EXPECT_EQ(Calls()[1], "call nrv_object_lock(99, 0, 4, 0)");

  // Unlock sends the version as an output and writes the returned one into the object.
  server.ClearLog();
  server.OnCall("nrv_object_unlock").Outputs({"9"});
  EXPECT_EQ(thing->Unlock(context.get(), "Design"), 0);
  EXPECT_EQ(thing->GetVersion(), 9u);
  EXPECT_EQ(thing->IsLocked("Design"), 0);
  EXPECT_EQ(thing->IsLocked("Edit"), 1);
  EXPECT_EQ(thing->GetAccessMode(), 3);  // an edit lock is still held
  server.OnCall("nrv_object_unlock").Fail(20002, "NRV020002: not locked");
  // The bit is cleared after the server agrees, so a refused unlock still counts as held.
  EXPECT_EQ(thing->Unlock(nullptr, "Edit"), 19);
  EXPECT_EQ(thing->IsLocked("Edit"), 1);
  EXPECT_EQ(thing->Unlock(nullptr, "Anti-edit"), 0);  // never held: nothing sent
  // A null name releases every lock at once and is sent as lock type 0.
  EXPECT_EQ(thing->Unlock(nullptr, nullptr), 0);
  EXPECT_EQ(thing->IsLocked(nullptr), 0);
  EXPECT_EQ(thing->GetAccessMode(), 2);
  // The first call sends version 4, and its reply of 9 is stored, so the later calls send 9.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_object_unlock(99, 30, 1, out:4)", "call nrv_object_unlock(99, 0, 2, out:9)",
                                   "call nrv_object_unlock(99, 0, 0, out:9)"));

  // Without an access id nothing is sent and the bits are cleared.
  server.ClearLog();
  std::unique_ptr<Thing, Dropper> loose(new Thing("l", nullptr, 6));
  // The bits are set locally because the thing was never opened and has no access id to lock
  // under.
  loose->SetLockBits(0x18);
  EXPECT_EQ(loose->Unlock(nullptr, nullptr), 0);
  EXPECT_EQ(loose->GetFlags() & 0x18, 0);
  EXPECT_EQ(loose->GetAccessMode(), 2);
  EXPECT_THAT(Calls(), IsEmpty());

  thing->Close(0);
  thing->Drop();
}

TEST_F(OpenStateTest, ServerOpenModes) {
  struct Case {
    uint16_t mode;
    bool inShelf;
    std::string openCall;
    uint32_t version;                 // afterwards
    std::vector<std::string> then;    // calls after the open
  };
  // The call carries session 11, object 5, the container's access id (44 or 0), the version, the
  // wanted access mode and an access id. Bit 0x2 asks for mode 2 instead of 1, 0x10 sends -1 as
  // access id, and 0x8 keeps version 3 although the server returns 4. Bit 0x80 adds a design lock
  // and 0x100 an edit lock; with both set, 0x180, the design lock alone is requested.
  const Case cases[] = {
      {0x0, false, "call nrv_object_open(11, 5, 0, out:3, out:1, out:0)", 4, {}},
      {0x0, true, "call nrv_object_open(11, 5, 44, out:3, out:1, out:0)", 4, {}},
      {0x2, false, "call nrv_object_open(11, 5, 0, out:3, out:2, out:0)", 4, {}},
      {0x10, false, "call nrv_object_open(11, 5, 0, out:3, out:1, out:-1)", 4, {}},
      {0x8, false, "call nrv_object_open(11, 5, 0, out:3, out:1, out:0)", 3, {}},
      {0x80, false, "call nrv_object_open(11, 5, 0, out:3, out:1, out:0)", 4, {"call nrv_object_lock(99, 0, 4, 1)"}},
      {0x100, false, "call nrv_object_open(11, 5, 0, out:3, out:1, out:0)", 4, {"call nrv_object_lock(99, 0, 4, 2)"}},
      {0x180, false, "call nrv_object_open(11, 5, 0, out:3, out:1, out:0)", 4, {"call nrv_object_lock(99, 0, 4, 1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    server.ClearLog();
    auto* shelf = new Shelf("s", 40);
    shelf->SetAccessId(44);
    auto* thing = new Thing("t", c.inShelf ? shelf : nullptr, 5);
    thing->SetVersion(3);
    // The same reply serves every case, so differences in the result come from the mode bits.
    server.OnCall("nrv_object_open").Outputs({"4", "2", "99"});
    EXPECT_EQ(thing->ServerOpen(c.mode), 0);
    std::vector<std::string> expected{c.openCall};
    expected.insert(expected.end(), c.then.begin(), c.then.end());
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(thing->GetAccessId(), 99);
    // The server grants mode 2; a lock taken during the open raises it to 3.
    EXPECT_EQ(thing->GetAccessMode(), c.then.empty() ? 2 : 3);
    EXPECT_EQ(thing->GetVersion(), c.version);
    EXPECT_EQ(thing->IsOpen(), 1);
    EXPECT_EQ(thing->GetOpenMode(), c.mode);
    // Open with an access id already: nothing is sent.
    server.ClearLog();
    EXPECT_EQ(thing->ServerOpen(c.mode), 0);
    EXPECT_THAT(Calls(), IsEmpty());
    thing->Close(0);
    thing->Drop();
    shelf->Drop();
  }
  // One deletion per case: opening twice and closing once leaves no use behind.
  EXPECT_EQ(g_deleted, 8);
}

TEST_F(OpenStateTest, ServerOpenFailures) {
  struct Case {
    const char* what;
    bool failOpen;
    const char* accessBack;
    bool failLock;
    NRVRC rc;
    std::vector<std::string> calls;
  };
  // A call that succeeds but returns access id 0 counts as a failed open and gives 42, as a
  // refused call does. A refused lock gives the lock's own code, 19, after the access just
  // obtained has been closed again.
  const Case cases[] = {
      {"open refused", true, "99", false, 42, {"call nrv_object_open(11, 5, 0, out:3, out:1, out:0)"}},
      {"no access id back", false, "0", false, 42, {"call nrv_object_open(11, 5, 0, out:3, out:1, out:0)"}},
      {"lock refused", false, "99", true, 19,
       {"call nrv_object_open(11, 5, 0, out:3, out:1, out:0)", "call nrv_object_lock(99, 0, 4, 1)",
        "call nrv_object_close(99, 5)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.ClearLog();
    std::unique_ptr<Thing, Dropper> held(new Thing("t", nullptr, 5));
    Thing& thing = *held;
    thing.SetVersion(3);
    if (c.failOpen)
      server.OnCall("nrv_object_open").Fail(20005, "NRV020005: no access");
    else
      server.OnCall("nrv_object_open").Outputs({"4", "2", c.accessBack});
    if (c.failLock) server.OnCall("nrv_object_lock").Fail(20001, "NRV020001: locked");
    EXPECT_EQ(thing.ServerOpen(0x80), c.rc);
    EXPECT_EQ(Calls(), c.calls);
    // Whichever step failed, the thing ends as it began: not open, without access id, and with the
    // maker's use alone.
    EXPECT_EQ(thing.IsOpen(), 0);
    EXPECT_EQ(thing.GetAccessId(), 0);
    EXPECT_EQ(thing.GetUseCount(), 1u);
  }
}

TEST_F(OpenStateTest, ServerCloseReleasesLocksThenAccess) {
  Thing* thing = OpenThing();
  thing->SetLockBits(0x8);
  // A nonzero argument keeps the access: nothing is sent, and the lock bit and access id remain.
  EXPECT_EQ(thing->ServerClose(1), 0);  // the access stays
  EXPECT_THAT(Calls(), IsEmpty());

  server.OnCall("nrv_object_unlock").Fail(20002, "NRV020002: no");
  // The refused unlock stops the close, so nrv_object_close is not sent yet.
  EXPECT_EQ(thing->ServerClose(0), 19);
  server.OnCall("nrv_object_close").Fail(20003, "NRV020003: no");
  // This time the unlock succeeds and the close is refused. The access id survives for a retry,
  // and since the locks are gone the next attempt sends the close alone.
  EXPECT_EQ(thing->ServerClose(0), 19);
  EXPECT_EQ(thing->GetAccessId(), 99);
  EXPECT_EQ(thing->ServerClose(0), 0);
  EXPECT_EQ(thing->GetAccessId(), 0);
  EXPECT_EQ(thing->ServerClose(0), 0);  // no access id: nothing sent
  EXPECT_THAT(Calls(), ElementsAre("call nrv_object_unlock(99, 0, 0, out:4)", "call nrv_object_unlock(99, 0, 0, out:4)",
                                   "call nrv_object_close(99, 5)", "call nrv_object_close(99, 5)"));
  EXPECT_EQ(thing->IsOpen(), 1);  // ServerClose leaves the open mark alone
  thing->MarkClosed();
  thing->Drop();
}

TEST_F(OpenStateTest, CloseClosesContentsThenTheContainer) {
  auto* shelf = new Shelf("s", 40);
  // The ids are set by hand, so the shelf counts as open on the server without any call being
  // sent.
  shelf->SetAccessId(44);
  shelf->MarkOpen(0);
  OpenThing(shelf, 5)->SetName("a");
  Thing* b = OpenThing(shelf, 6);
  b->SetName("b");
  // The chain holds b first, then a.
  b->failClose = 19;
  // The failure of b ends the close before a or the shelf is reached: the shelf stays open and the
  // server hears nothing.
  EXPECT_EQ(shelf->Close(0), 19);
  EXPECT_THAT(Thing::closed, ElementsAre("b"));
  EXPECT_EQ(shelf->IsOpen(), 1);
  EXPECT_THAT(Calls(), IsEmpty());

  b->failClose = 0;
  Thing::closed.clear();
  EXPECT_EQ(shelf->Close(0), 0);
  EXPECT_THAT(Thing::closed, ElementsAre("b", "a"));
  // Contents are closed before the container they were opened under. Both things got access id 99
  // from the script, so the object ids 6 and 5 tell the calls apart.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_object_close(99, 6)", "call nrv_object_close(99, 5)",
                                   "call nrv_object_close(44, 40)"));
  // The contents were released with the close: nothing else held them.
  EXPECT_EQ(g_deleted, 2);
  EXPECT_EQ(shelf->IsOpen(), 0);
  EXPECT_EQ(shelf->Close(0), 0);  // not open: nothing happens
  shelf->Drop();
}

TEST_F(OpenStateTest, CloseMarksClosedEvenWhenTheServerCloseFails) {
  Thing* thing = OpenThing();
  // A third use beside the maker's and the open mark's. The close releases one, so the count below
  // is 2 and the thing is still there to be checked.
  thing->Use();
  server.OnCall("nrv_object_close").Fail(20003, "NRV020003: gone");
  // The server's failure is returned, but the local open mark and its use are given up all the
  // same.
  EXPECT_EQ(thing->Close(0), 19);
  EXPECT_EQ(thing->IsOpen(), 0);
  EXPECT_EQ(thing->GetUseCount(), 2u);
  thing->Drop();

  // An object held only by its open state is deleted by its close.
  Thing* last = OpenThing();
  last->Drop();
  EXPECT_EQ(g_deleted, 0);
  // Giving up the open mark deletes the object inside its own Close, so Close must not touch a
  // member after that point.
  EXPECT_EQ(last->Close(0), 0);
  EXPECT_EQ(g_deleted, 1);
  thing->Drop();
  EXPECT_EQ(g_deleted, 2);
}

TEST_F(OpenStateTest, ChangeQuestionAndVersions) {
  std::unique_ptr<Thing, Dropper> closed(new Thing("c", nullptr, 8));
  // A value the call would not produce, so the check below shows that a refused request leaves the
  // output untouched.
  int changed = -5;
  EXPECT_EQ(closed->ServerIsModified(&changed), 2);
  EXPECT_EQ(changed, -5);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Internal error. Access status request issued for closed Thing c");
  ASSERT_NE(CMessage::LastEvent(), nullptr);
  EXPECT_EQ(CMessage::LastEvent()->GetMessageNo(), 2);
  EXPECT_EQ(CMessage::LastEvent()->GetSeverity(), 16);

  Thing* thing = OpenThing();
  server.OnCall("nrv_access_status").Outputs({"3", "1", "12"});
  EXPECT_EQ(thing->ServerIsModified(&changed), 0);
  EXPECT_EQ(changed, 1);
  // The question reports whether there was a change; the server's version 12 is not taken over
  // into the object.
  EXPECT_EQ(thing->GetVersion(), 4u);  // not stored
  server.OnCall("nrv_access_status").Fail(20004, "NRV020004: no access");
  EXPECT_EQ(thing->ServerIsModified(&changed), 19);
  // A request that reached the server and failed resets the output to 0, unlike the refusal for a
  // closed object, which left -5.
  EXPECT_EQ(changed, 0);
  server.OnCall("nrv_access_status").Outputs({"0", "0", "15"});
  EXPECT_EQ(thing->ServerIsModified(nullptr), 0);

  server.OnCall("nrv_access_status").Outputs({"0", "0", "21"});
  // Uses the same server call as the change question, but sends the current version, 4, and stores
  // the one returned, 21.
  EXPECT_EQ(thing->UpdateVersion(), 0);
  EXPECT_EQ(thing->GetVersion(), 21u);

  // Raises the version on the server only: the object keeps 21 until UpdateVersion is called.
  EXPECT_EQ(thing->IncrementVersion(nullptr), 0);
  EXPECT_EQ(thing->GetVersion(), 21u);
  // Written under the container's access when the object has none.
  auto* shelf = new Shelf("s", 40);
  shelf->SetAccessId(44);
  // This thing was never opened, so the call carries the shelf's access id 44 with the thing's own
  // object id 9.
  auto* inShelf = new Thing("i", shelf, 9);
  EXPECT_EQ(inShelf->IncrementVersion(nullptr), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_access_status(99, out:0, out:0, out:0)",
                                   "call nrv_access_status(99, out:0, out:0, out:0)",
                                   "call nrv_access_status(99, out:0, out:0, out:0)",
                                   "call nrv_access_status(99, out:0, out:0, out:4)",
                                   "call nrv_increment_version(99, 5)", "call nrv_increment_version(44, 9)"));
  thing->Close(0);
  thing->Drop();
  inShelf->Drop();
  shelf->Drop();
}

TEST_F(OpenStateTest, LockedByAsksTheCurrentRepository) {
  std::unique_ptr<Thing, Dropper> thing(new Thing("t", nullptr, 5));
  char user[CFVRepository::kLockedByNameLength + 1] = "x";
  EXPECT_EQ(thing->LockedBy(user), 77);
  EXPECT_EQ(repo->askedFor, 5u);
  EXPECT_STREQ(user, "erin");
  // Without a repository the answer is 0 and the caller's buffer is emptied, so the name "erin"
  // from the earlier call does not linger.
  CFVObject::m_pCurrentRepository = nullptr;
  EXPECT_EQ(thing->LockedBy(user), 0);
  EXPECT_STREQ(user, "");
  EXPECT_EQ(thing->LockedBy(nullptr), 0);
}

TEST_F(OpenStateTest, ServerLogSendsUnmarkedMessagesOfTheActiveSession) {
  CMessage::ClearEventLog();
  // Clearing the log does not rewind the serials, so the starting serial depends on what ran
  // before and has to be read here.
  const uint32_t first = CMessage::GetNextSerial();
  auto* a = new CMessage("first %s", 35, 16, "one");
  a->Log();
  auto* b = new CMessage("second", 0, 8);
  b->Log();
  b->SetLoggedToServer(1);
  // The string overload takes the text as it is, so its quotes and "%s" must reach the server
  // unchanged.
  auto* c = new CMessage(std::string("third 'quoted' %s"), 7, 0);
  c->Log();

  repo->SetSessionId(0);
  // Session 0 means that no session is active: the result is 0 and nothing gets marked, so the
  // same messages can go out once the id is set again.
  EXPECT_EQ(CMessage::ServerLogFrom(first), 0);
  EXPECT_THAT(Calls(), IsEmpty());

  repo->SetSessionId(11);
  EXPECT_EQ(CMessage::ServerLogFrom(first), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_message_log(11, 35, 16, first one)",
                                   "call nrv_message_log(11, 7, 0, third 'quoted' %s)"));
  const auto params = server.OpsOf(zovev_test::ScriptedServer::Op::Call)[0].params;
  ASSERT_EQ(params.size(), 4u);
  // The length of "first one", 5 + 1 + 3 = 9, without a terminator.
  EXPECT_EQ(params[3].size, 9);
  EXPECT_EQ(a->IsLoggedToServer(), 1);
  EXPECT_EQ(c->IsLoggedToServer(), 1);

  // A failing call stops the transfer; the message stays unmarked for the next one.
  server.ClearLog();
  auto* d = new CMessage("fourth", 1, 16);
  d->Log();
  // The failing call logs a message of its own, so the fourth one is looked up by serial
  // afterwards and not through the pointer.
  const uint32_t dSerial = d->GetSerial();
  server.OnCall("nrv_message_log").Refuse();
  EXPECT_EQ(CMessage::ServerLogFrom(first), 19);
  ASSERT_NE(CMessage::Find(dSerial), nullptr);
  EXPECT_EQ(CMessage::Find(dSerial)->IsLoggedToServer(), 0);
  server.ClearLog();
  // The failure's message was logged after the fourth and has a higher serial, so a pass starting
  // at the fourth sends both.
  EXPECT_EQ(CMessage::ServerLogFrom(dSerial), 0);
  EXPECT_EQ(Calls().size(), 2u);  // the fourth and the failure's own message
}

}  // namespace
