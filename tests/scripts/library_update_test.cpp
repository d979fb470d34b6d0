// The save drives of a library and of a list over a scripted server and in-memory images: the
// path each save takes, the calls it makes to the server (the "Edit" locks above all), what the
// review gets, the window calls of the replays, the status word, the deferred-deletes script it
// leaves, and that every image and script it makes is released on every path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "drive_fixture.h"
#include "platform/strings.h"
#include "platform/ui.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/domain.h"
#include "zovev/list.h"
#include "zovev/message.h"
#include "zovev/subject_area_list.h"

using ::testing::IsEmpty;

namespace {

using drive_test::Fails;
using drive_test::kWindow;

// A factory whose first script of a kind ("single", "parallel", "update") can be refused.
class LibraryFactory : public drive_test::DriveFactory {
 public:
  std::string noScript;

  CFVUpdateScript* CreateUpdateScript(CFVObject* container) override {
    return Refused("update") ? nullptr : DriveFactory::CreateUpdateScript(container);
  }
  CFVParallelScript* CreateParallelScript(CFVObject* container) override {
    return Refused("parallel") ? nullptr : DriveFactory::CreateParallelScript(container);
  }
  CFVSingleScript* CreateSingleScript(CFVObject* container) override {
    return Refused("single") ? nullptr : DriveFactory::CreateSingleScript(container);
  }

 private:
  bool Refused(const char* kind) {
    if (noScript != kind) return false;
    noScript.clear();
    return true;
  }
};

class LibraryUpdateTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    repository->CacheActionIds();
    factory.permissions.decide = true;
    platform::SetHostStringTable({{24100, "review title"},
                                  {24101, "parallel title"},
                                  {24106, "two-way title"},
                                  {25200, "shorten both?"},
                                  {25201, "shorten?"}});
    library = factory.CreateLibrary("LIB", nullptr, 9000);
    ASSERT_NE(library, nullptr);
    library->SetAccessId(41);
    ui.boxes.clear();
  }
  void TearDown() override {
    library->SetDeferredDeletes(nullptr);
    library->SetAccessId(0);
    zovev_test::ReleaseSeededRepository(repository);
    platform::SetHostStringTable({});
    ScriptedServerTest::TearDown();
  }

  // A case's libraries dropped with what they hold: the saved one (its deferred deletes and
  // access let go first) and the other of a merge when there is one.
  static void DropCase(CFVLibrary* lib, CFVLibrary* other) {
    lib->SetDeferredDeletes(nullptr);
    lib->SetAccessId(0);
    lib->DropContents(nullptr);
    lib->Drop();
    if (other != nullptr) {
      other->DropContents(nullptr);
      other->Drop();
    }
  }

  // A domain tree in image: the root "R" and its child "M" (matched by their places), and leaves
  // below "M" by name and id (matched by id). Each domain's client is labelled by prefix and name.
  static NRVRC Tree(CFVObject* image, const std::vector<std::pair<const char*, uint32_t>>& leaves,
                    const std::string& prefix) {
    auto& factory = *static_cast<drive_test::DriveFactory*>(CFVObject::m_pClassFactory);
    auto make = [&](const char* name, uint32_t id, CFVDomain* parent) -> CFVDomain* {
      CFVDomain* domain = factory.Attach(factory.CreateDomain(name, image, id), prefix + name);
      if (domain != nullptr && parent != nullptr) domain->SetParent(parent);
      return domain;
    };
    CFVDomain* root = make("R", 9001, nullptr);
    CFVDomain* mid = make("M", 9002, root);
    if (root == nullptr || mid == nullptr) return NRVRC_INTERNAL;
    for (const auto& [name, id] : leaves)
      if (make(name, id, mid) == nullptr) return NRVRC_INTERNAL;
    return NRVRC_OK;
  }
  void Store(std::vector<std::pair<const char*, uint32_t>> leaves) { ASSERT_EQ(Tree(library, leaves, ""), 0); }
  // A window library fill of the tree with these leaves.
  static std::function<NRVRC(CFVObject*)> Window(std::vector<std::pair<const char*, uint32_t>> leaves) {
    return [leaves](CFVObject* image) { return Tree(image, leaves, "window "); };
  }
  // Each object the locking opens gets the next access id from 61 on; none is held by another.
  void AnswerLocks(int objects) {
    for (int i = 0; i < objects; ++i) server->OnCall("nrv_object_open").Outputs({"3", "1", std::to_string(61 + i)});
    server->OnCall("nrv_object_locked_by").Outputs({"0", ""}).Repeat();
  }
  // The server's log, the lock traffic only.
  std::vector<std::string> LockCalls() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      for (const char* name : {"call nrv_object_open(", "call nrv_object_lock(", "call nrv_object_unlock(",
                               "call nrv_object_close("})
        if (line.rfind(name, 0) == 0) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> Calls() const { return server->NamesOf(zovev_test::ScriptedServer::Op::Call); }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& box : ui.boxes) texts.push_back(box.text);
    return texts;
  }

  platform::RecordingUi ui;
  LibraryFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
};

constexpr int kOldKept = -2;  // the deferred-deletes script of the last save is still there
constexpr int kNone = -1;     // the library holds no deferred-deletes script

using Leaves = std::vector<std::pair<const char*, uint32_t>>;
const Leaves kStored = {{"A", 9101}, {"B", 9102}, {"C", 9103}};

// Each path of a save: what it answers, the server calls it makes (locks and execution), what
// the review gets, the window calls, the status word and the deferred-deletes script it leaves;
// the window library is gone afterwards.
TEST_F(LibraryUpdateTest, EachPathOfASave) {
  enum Other { kNoOther, kEmptyOther, kSameOther, kChangedOther };
  struct Case {
    const char* name;
    Leaves stored;
    Leaves window;
    Other other;
    int retrieve, deferred, pullFirst;
    std::deque<NRVURC> answers;
    const char* cancel;
    NRVRC rc;
    std::vector<std::string> calls, reviews, log;
    uint16_t status;
    int deferredCount;
    bool mergeToTarget = false;
    const char* refused = "";  // the object whose changes the user may not make
    std::function<void(zovev_test::ScriptedServer&)> script = nullptr;
    std::vector<std::string> boxes = {};
  };
  const std::string plainReview = "library | 0 rows | null | single of library | null | null | review title | 0 | 0 | 0 | apply";
  const std::string oneRow = "library | 1 rows | null | single of library | null | null | review title | 0 | 0 | 0 | apply";
  const std::string twoWayReview = "library | 1 rows | 1 rows | parallel of library | parallel of library | null | two-way title | 1 | 0 | 0 | apply";
  const std::vector<std::string> read = {"window library.RetrieveFromWindow"};
  // The calls of a save that locks B, runs the writer and ends with the unlock.
  const auto locked = [](std::vector<std::string> run) {
    std::vector<std::string> calls = {"nrv_object_open", "nrv_object_locked_by", "nrv_object_lock"};
    if (!run.empty()) {
      calls.insert(calls.end(), {"nrv_repository_active_script", "nrv_start_script", "nrv_increment_version"});
      calls.insert(calls.end(), run.begin(), run.end());
      calls.insert(calls.end(), {"nrv_commit_script", "nrv_access_status"});
    }
    calls.insert(calls.end(), {"nrv_object_unlock", "nrv_object_close"});
    return calls;
  };
  const auto withDependencies = [](std::vector<std::string> calls) {
    calls.insert(calls.begin(), "nrv_domain_dependencies");
    return calls;
  };
  const std::vector<std::string> rename = locked({"nrv_object_string_prop_update"});
  const Leaves renamed = {{"A", 9101}, {"B2", 9102}, {"C", 9103}};
  const Leaves withoutB = {{"A", 9101}, {"C", 9103}};
  Leaves grown = kStored;
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("N" + std::to_string(i));
  for (const std::string& name : names) grown.emplace_back(name.c_str(), 0);
  const std::string parallel = "parallel of library | parallel of library | null | parallel title | 1 | 0 | 0 | apply";
  const auto dependent = [](zovev_test::ScriptedServer& s) { s.OnCall("nrv_domain_dependencies").Outputs({"1"}); };
  const std::vector<Case> cases = {
      {"an empty library is written whole", {}, {}, kNoOther, 0, 1, 0, {}, "", 0,
       {"nrv_check_permission", "nrv_verify_auto_archive", "nrv_object_text_prop_update", "nrv_library_post_load"}, {},
       {"library.RetrieveFromWindow"}, 1, kOldKept},
      // The deferred flag always leaves a script, an empty one when nothing was deleted.
      {"unchanged, deferred", kStored, kStored, kNoOther, 0, 1, 0, {}, "", 0, {}, {plainReview}, read, 1, 0},
      {"unchanged, not deferred", kStored, kStored, kNoOther, 0, 0, 0, {}, "", 0, {}, {plainReview}, read, 1, kNone},
      {"a rename, deferred", kStored, renamed, kNoOther, 0, 1, 0, {}, "", 0, rename, {oneRow}, read, 1, 0},
      // Without the deferred flag the property changes of the library's objects stay out.
      {"a rename, not deferred", kStored, renamed, kNoOther, 0, 0, 0, {}, "", 0, {}, {plainReview}, read, 1, kNone},
      {"a delete, deferred", kStored, withoutB, kNoOther, 0, 1, 0, {}, "", 0, {}, {plainReview}, read, 1, 1},
      {"a delete, not deferred", kStored, withoutB, kNoOther, 0, 0, 0, {}, "", 0,
       withDependencies(locked({"nrv_domain_delete"})), {oneRow}, read, 1, kNone},
      {"cancelled in the review", kStored, renamed, kNoOther, 0, 1, 0, {1}, "", 1, locked({}), {oneRow}, read, 0, 0},
      // The window is brought back in line with the library: B, whose delete was cancelled,
      // shows again.
      {"a cancelled delete, not deferred", kStored, withoutB, kNoOther, 0, 0, 0, {}, "B", 0,
       withDependencies(locked({})), {oneRow}, {"window library.RetrieveFromWindow", "B.WindowCreate"}, 3, kNone},
      {"a cancelled rename, deferred", kStored, renamed, kNoOther, 0, 1, 0, {}, "B2", 0, locked({}), {oneRow}, read, 3, 0},
      // In two-way mode the rename stays, and with merge-to-target off nothing is written.
      {"two-way", kStored, renamed, kEmptyOther, 1, 0, 0, {}, "", 0, locked({}), {twoWayReview}, read, 1, kNone},
      {"two-way, merging to the target", kStored, renamed, kEmptyOther, 1, 0, 0, {}, "", 0, rename, {twoWayReview}, read, 1,
       kNone, true},
      // Nothing done in the other library: a plain single save.
      {"parallel against an unchanged copy", kStored, renamed, kSameOther, 0, 1, 0, {}, "", 0, rename, {oneRow}, read, 1, 0},
      // B, stored but not in the window, is played into the window first: nothing to save.
      {"pull first", kStored, withoutB, kNoOther, 0, 1, 1, {}, "", 0, {}, {plainReview},
       {"window library.RetrieveFromWindow", "B.WindowCreate"}, 1, 0},
      // The other library renamed C: a real merge, reviewed side by side.
      {"parallel, a rename, deferred", kStored, renamed, kChangedOther, 0, 1, 0, {}, "", 0, rename,
       {"library | 1 rows | 1 rows | " + parallel},
       read, 1, 0},
      {"parallel, a delete, deferred", kStored, withoutB, kChangedOther, 0, 1, 0, {}, "", 0, {},
       {"library | 0 rows | 1 rows | " + parallel},
       read, 1, 1},
      {"parallel, a delete, not deferred", kStored, withoutB, kChangedOther, 0, 0, 0, {}, "", 0,
       withDependencies(locked({"nrv_domain_delete"})), {"library | 1 rows | 1 rows | " + parallel}, read, 1, kNone},
      // The review is told what security cancelled and that objects still depend on a delete.
      {"a rename refused for security", kStored, renamed, kNoOther, 0, 1, 0, {}, "", 0, locked({}),
       {"library | 1 rows | null | single of library | null | null | review title | 0 | 4 | 0 | apply"}, read, 3, 0,
       false, "LIB"},
      {"a delete with a dependent", kStored, withoutB, kNoOther, 0, 0, 0, {}, "", 0, withDependencies(locked({})),
       {"library | 1 rows | null | single of library | null | null | review title | 0 | 0 | 1 | apply"},
       {"window library.RetrieveFromWindow", "B.WindowCreate"}, 3, kNone, false, "", dependent},
      {"1000 new leaves: the question", kStored, grown, kNoOther, 0, 1, 0, {1}, "", 1, {},
       {"library | 8000 rows | null | single of library | null | null | review title | 0 | 0 | 0 | apply"}, read, 0, 0,
       false, "", nullptr, {"shorten?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFVLibrary* lib = factory.CreateLibrary("LIB", nullptr, 9000);
    lib->SetAccessId(41);
    if (!c.stored.empty()) {
      ASSERT_EQ(Tree(lib, c.stored, ""), 0);
    }
    // The last save's deferred deletes, told apart by a mark of their own.
    auto* old = new CFVUpdateScript(lib);
    old->SetScriptId(4242);
    lib->SetDeferredDeletes(old);
    lib->SetStatus(CFVLibrary::kStatusCancelled);
    CFVLibrary* other = nullptr;
    if (c.other != kNoOther) {
      other = factory.CreateLibrary("OTHER", nullptr, 9500);
      if (c.other == kSameOther) {
        ASSERT_EQ(Tree(other, c.stored, "other "), 0);
      }
      if (c.other == kChangedOther) {
        ASSERT_EQ(Tree(other, {{"A", 9101}, {"B", 9102}, {"C2", 9103}}, "other "), 0);
      }
    }
    NRV_HANDLE windowLibrary = 0;
    factory.log.clear();
    factory.libraryRoles = {"window library"};
    const auto fill = Window(c.window);
    factory.fills = {{"window library", [&](CFVObject* image) {
                        windowLibrary = image->GetHandle();
                        return fill(image);
                      }}};
    Connect();
    ui.boxes.clear();
    if (c.script) c.script(*server);
    AnswerLocks(3);
    server->OnCall("nrv_check_permission").Outputs({"1"}).Repeat();
    factory.permissions.refused = c.refused;
    drive_test::Reviewer reviewer;
    reviewer.answers = c.answers;
    reviewer.cancel = c.cancel;

    repository->SetMergeToTarget(c.mergeToTarget ? 1 : 0);
    const size_t handles = CFVObject::HandleCount();

    EXPECT_EQ(lib->Update(kWindow, other != nullptr ? other->GetHandle() : 0, &drive_test::Reviewer::Callback,
                          c.retrieve, c.deferred, c.pullFirst, 0),
              c.rc);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(reviewer.calls, c.reviews);
    EXPECT_EQ(factory.log, c.log);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(lib->GetStatus(), c.status);
    CFVUpdateScript* deferred = lib->GetDeferredDeletes();
    const int deferredCount =
        deferred == nullptr ? kNone : deferred->GetScriptId() == 4242 ? kOldKept : static_cast<int>(deferred->GetCount());
    EXPECT_EQ(deferredCount, c.deferredCount);
    // The window library was made on every path, and is gone.
    EXPECT_THAT(factory.libraryRoles, IsEmpty());
    EXPECT_EQ(CFVObject::LiveObject(windowLibrary), nullptr);
    // A first save changes nothing in memory: the unread window library went as it came.
    if (c.stored.empty()) {
      EXPECT_EQ(CFVObject::HandleCount(), handles);
    }

    factory.permissions.refused.clear();
    DropCase(lib, other);
  }
}

// Every position a save can fail at, once and after the locks: what it answers, and that each
// "Edit" lock taken is released again, also when the locking or the run failed.
TEST_F(LibraryUpdateTest, EveryFailureReleasesTheLocksTaken) {
  platform::SetHostStringTable({{24032, "%s is held by %s."}, {24100, "review title"}});
  struct Case {
    const char* name;
    std::function<void(zovev_test::ScriptedServer&)> script;
    std::function<NRVRC(CFVObject*)> fill;
    std::deque<NRVURC> answers;
    const char* cancel;
    std::map<std::string, NRVRC> windowAnswers;
    NRVRC rc;
    std::vector<std::string> locks, boxes;
    uint16_t status;
    int deferred = 0, pullFirst = 0;
    Leaves stored = kStored;  // none: a first save
    bool otherChanged = false;  // a merge with another library that renamed C
    const char* noScript = "";  // the kind of script that cannot be made
    bool lastDeferred = false;  // the last save left deferred deletes
    int deferredAfter = kNone;
  };
  // The script deletes C, then B; the locking opens and locks them in that order.
  const std::vector<std::string> lockC = {"call nrv_object_open(0, 9103, 41, out:0, out:2, out:0)",
                                          "call nrv_object_lock(61, 0, 3, 3)"};
  const std::vector<std::string> openB = {"call nrv_object_open(0, 9102, 41, out:0, out:2, out:0)"};
  const std::vector<std::string> lockB = {"call nrv_object_lock(62, 0, 3, 3)"};
  const std::vector<std::string> unlockC = {"call nrv_object_unlock(61, 0, 3, out:3)", "call nrv_object_close(61, 9103)"};
  const std::vector<std::string> unlockB = {"call nrv_object_unlock(62, 0, 3, out:3)", "call nrv_object_close(62, 9102)"};
  // A delete that ran closes its object, which gives up every lock of it at once.
  const std::vector<std::string> closeC = {"call nrv_object_unlock(61, 0, 0, out:0)", "call nrv_object_close(61, 9103)"};
  const std::vector<std::string> closeB = {"call nrv_object_unlock(62, 0, 0, out:0)", "call nrv_object_close(62, 9102)"};
  const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const std::vector<std::string> lockedAndReleased = join({lockC, openB, lockB, unlockC, unlockB});
  const std::vector<Case> cases = {
      {"the window library cannot be read", nullptr, Fails(7), {}, "", {}, 7, {}, {}, 0},
      // B was opened but not locked: it is closed again.
      {"B is held by another user", [](auto& s) {
         s.OnCall("nrv_object_locked_by").Outputs({"0", ""});
         s.OnCall("nrv_object_locked_by").Outputs({"5", "carol"});
       }, nullptr, {}, "", {}, 17, join({lockC, openB, unlockC, {"call nrv_object_close(62, 9102)"}}),
       {"Domain B is held by carol."}, 0},
      {"B does not open", [](auto& s) {
         s.OnCall("nrv_object_open").Outputs({"3", "1", "61"});
         s.OnCall("nrv_object_open").Fail(20003, "NRV020003: Object does not exist");
       }, nullptr, {}, "", {}, 17, join({lockC, openB, unlockC}), {" Object does not exist"}, 0},
      {"cancelled in the review", nullptr, nullptr, {1}, "", {}, 1, lockedAndReleased, {}, 0},
      {"the run does not start", [](auto& s) { s.OnCall("nrv_start_script").Fail(20001, "NRV20001: refused"); },
       nullptr, {}, "", {}, 19, lockedAndReleased, {"refused"}, 0},
      {"a delete fails in the run", [](auto& s) { s.OnCall("nrv_domain_delete").Fail(20001, "NRV20001: locked"); },
       nullptr, {}, "", {}, 19, lockedAndReleased, {"locked"}, 0},
      {"saved", nullptr, nullptr, {}, "", {}, 0, join({lockC, openB, lockB, closeC, closeB}), {}, 1},
      // The run committed: the save is stored and its locks released; only the window lags behind.
      {"the window's restore fails after the run", nullptr, nullptr, {}, "C", {{"C.WindowCreate", 7}}, 1,
       join({lockC, openB, lockB, closeB, unlockC}),
       {"Library LIB was saved, but the window could not be brought in line with it (7)"}, 3},
      // Failures before the locks answer their own result and lock nothing.
      {"the first save's bulk copy fails",
       [](auto& s) {
         s.OnCall("nrv_check_permission").Outputs({"1"}).Repeat();
         s.OnCall("nrv_object_text_prop_update").Fail(20001, "NRV20001: refused");
       },
       nullptr, {}, "", {}, 19, {}, {"refused"}, 0, 0, 0, {}},
      {"the pulled changes cannot be played into the window", nullptr, nullptr, {}, "", {{"C.WindowCreate", 7}}, 7, {},
       {}, 0, 0, 1},
      {"the second script cannot be made", nullptr, nullptr, {}, "", {}, 2, {}, {}, 0, 0, 0, kStored, true,
       "parallel"},
      // The main script was not built: the last save's deferred deletes stand.
      {"the main script cannot be made", nullptr, nullptr, {}, "", {}, 2, {}, {}, 0, 1, 0, kStored, false, "single",
       true, kOldKept},
      // Without a script to defer them to, the deletes must not run on the server.
      {"the deferred deletes cannot be made", nullptr, nullptr, {}, "", {}, 2, {},
       {"Internal error. The deferred deletes of library LIB cannot be made"}, 0, 1, 0, kStored, false, "update", true,
       kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFVLibrary* lib = factory.CreateLibrary("LIB", nullptr, 9000);
    lib->SetAccessId(41);
    if (!c.stored.empty()) {
      ASSERT_EQ(Tree(lib, c.stored, ""), 0);
    }
    if (c.lastDeferred) {
      auto* old = new CFVUpdateScript(lib);
      old->SetScriptId(4242);
      lib->SetDeferredDeletes(old);
    }
    CFVLibrary* other = nullptr;
    if (c.otherChanged) {
      other = factory.CreateLibrary("OTHER", nullptr, 9500);
      ASSERT_EQ(Tree(other, {{"A", 9101}, {"B", 9102}, {"C2", 9103}}, "other "), 0);
    }
    factory.log.clear();
    factory.libraryRoles = {"window library"};
    NRV_HANDLE windowLibrary = 0;
    const auto fill = c.fill ? c.fill : Window({{"A", 9101}});
    factory.fills = {{"window library", [&](CFVObject* image) {
                        windowLibrary = image->GetHandle();
                        return fill(image);
                      }}};
    factory.answers = c.windowAnswers;
    Connect();
    ui.boxes.clear();
    if (c.script) c.script(*server);
    AnswerLocks(2);
    drive_test::Reviewer reviewer;
    reviewer.answers = c.answers;
    reviewer.cancel = c.cancel;
    factory.noScript = c.noScript;

    EXPECT_EQ(lib->Update(kWindow, other != nullptr ? other->GetHandle() : 0, &drive_test::Reviewer::Callback, 0,
                          c.deferred, c.pullFirst, 0),
              c.rc);
    factory.noScript.clear();
    EXPECT_EQ(LockCalls(), c.locks);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(lib->GetStatus(), c.status);
    // No object of the library is left locked.
    CFVIterator* iterator = lib->GetIterator(0);
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
      EXPECT_EQ(o->IsLocked("Edit"), 0) << o->GetName();
    delete iterator;
    // A first save does not read the window library.
    EXPECT_EQ(windowLibrary != 0u, !c.stored.empty());
    EXPECT_EQ(CFVObject::LiveObject(windowLibrary), nullptr);
    EXPECT_THAT(factory.libraryRoles, IsEmpty());
    CFVUpdateScript* deferred = lib->GetDeferredDeletes();
    const int deferredAfter =
        deferred == nullptr ? kNone : deferred->GetScriptId() == 4242 ? kOldKept : static_cast<int>(deferred->GetCount());
    EXPECT_EQ(deferredAfter, c.deferredAfter);

    DropCase(lib, other);
  }
}

// A handle that names no object of the right class fails with 2 before anything moves: no window
// library is made, nothing is asked of the server or the window, and the library's status and
// deferred deletes stay as they were.
TEST_F(LibraryUpdateTest, AHandleThatDoesNotDereferenceFailsBeforeAnythingMoves) {
  Store(kStored);
  auto* old = new CFVUpdateScript(library);
  old->SetScriptId(4242);
  library->SetDeferredDeletes(old);
  library->SetStatus(CFVLibrary::kStatusSaved | CFVLibrary::kStatusCancelled);
  CFVList* list = factory.CreateList("Subject Area", repository);
  CFVList* otherList = factory.CreateList("Subject Area", repository);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(otherList, nullptr);
  constexpr uint32_t kNoObject = 0x7FFFFFF0;
  struct Case {
    const char* name;
    std::function<NRVRC()> save;
    const char* box;  // the one message: the dereference's, or the drive's for an object of another class
  };
  const char* const kNull = "Dereferencing object handle returned null object pointer";
  const std::vector<Case> cases = {
      {"library against no object",
       [&] { return library->Update(kWindow, kNoObject, &drive_test::Reviewer::Callback, 0, 1, 1, 0); }, kNull},
      {"library against a list",
       [&] { return library->Update(kWindow, otherList->GetHandle(), &drive_test::Reviewer::Callback, 0, 1, 0, 0); },
       "Internal error. Library LIB cannot be merged with List ''"},
      {"list against handle 0", [&] { return list->Update(kWindow, 0, &drive_test::Reviewer::Callback, 0, 0, 0, 0); },
       "Invalid object handle 0x0"},
      {"list against no object",
       [&] { return list->Update(kWindow, kNoObject, &drive_test::Reviewer::Callback, 0, 0, 0, 0); }, kNull},
      {"list against a library",
       [&] { return list->Update(kWindow, library->GetHandle(), &drive_test::Reviewer::Callback, 0, 0, 0, 0); },
       "Internal error. List '' cannot be saved against Library 'LIB'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    ui.boxes.clear();
    factory.log.clear();
    factory.libraryRoles = {"window library"};
    drive_test::Reviewer reviewer;
    const size_t handles = CFVObject::HandleCount();

    EXPECT_EQ(c.save(), NRVRC_INTERNAL);
    EXPECT_THAT(server->Summary(), IsEmpty());
    EXPECT_THAT(factory.log, IsEmpty());
    EXPECT_THAT(reviewer.calls, IsEmpty());
    EXPECT_EQ(factory.libraryRoles.size(), 1u);
    EXPECT_EQ(CFVObject::HandleCount(), handles);
    EXPECT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    EXPECT_EQ(library->GetStatus(), CFVLibrary::kStatusSaved | CFVLibrary::kStatusCancelled);
    ASSERT_NE(library->GetDeferredDeletes(), nullptr);
    EXPECT_EQ(library->GetDeferredDeletes()->GetScriptId(), 4242u);
  }
  list->Drop();
  otherList->Drop();
}

// Whether the deferred deletes leave something for the next diagram save to do: only an update
// that is not cancelled counts.
TEST_F(LibraryUpdateTest, DeletesToProcessCountsOnlyUpdatesNotCancelled) {
  Store(kStored);
  std::vector<CFVObject*> leaves;
  for (const char* name : {"A", "B"}) leaves.push_back(library->FindNamedDomain(name));
  ASSERT_NE(leaves[0], nullptr);
  ASSERT_NE(leaves[1], nullptr);
  enum Cancel { kActive, kByUser, kForSecurity };
  struct Case {
    const char* name;
    bool script;
    std::vector<Cancel> deletes;
    int expected;
  };
  const Case cases[] = {
      {"no script", false, {}, 0},
      {"an empty script", true, {}, 0},
      {"one delete", true, {kActive}, 1},
      {"every delete cancelled", true, {kByUser, kForSecurity}, 0},
      {"one of two cancelled", true, {kForSecurity, kActive}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFVUpdateScript* script = nullptr;
    if (c.script) {
      script = new CFVUpdateScript(library);
      for (size_t i = 0; i < c.deletes.size(); ++i) {
        auto* update = new CFVDoDelete(leaves[i]);
        script->Insert(update);
        if (c.deletes[i] == kByUser) update->CancelWithChildren(nullptr, CFVUpdate::kUserCancelled);
        if (c.deletes[i] == kForSecurity) update->SecurityCancel();
      }
    }
    library->SetDeferredDeletes(script);
    EXPECT_EQ(library->DeletesToProcess(), c.expected);
  }
}

// The list's save: a plain list cancels nothing for security, a subject-area list has the
// script's permission checks applied; the review gets the list's script, and a cancel answers 1
// without a server call.
TEST_F(LibraryUpdateTest, AListSaveReviewsItsScriptWithTheListsPermissionChecks) {
  struct Case {
    const char* name;
    bool subjectAreas;
    bool member;
    std::deque<NRVURC> answers;
    NRVRC rc;
    std::string review;  // none: the review is not called
    int cancelled;  // the updates cancelled when the review saw them
    std::vector<std::string> calls = {};
    const char* noScript = "";  // the kind of script that cannot be made
  };
  const std::vector<Case> cases = {
      {"unchanged", false, false, {}, 0, "list | 0 rows | null | single of list | null | null | review title | 0 | 0 | 0 | apply", 0},
      {"plain list", false, true, {1}, 1, "list | 8 rows | null | single of list | null | null | review title | 0 | 0 | 0 | apply", 0},
      {"subject-area list", true, true, {1}, 1, "list | 8 rows | null | single of list | null | null | review title | 0 | 1 | 0 | apply", 1},
      {"saved", false, true, {}, 0, "list | 8 rows | null | single of list | null | null | review title | 0 | 0 | 0 | apply", 0,
       {"nrv_repository_active_script", "nrv_start_script", "nrv_object_get_id", "nrv_global_domain_create",
        "nrv_commit_script", "nrv_access_status"}},
      // Without its script nothing is reviewed or asked of the server.
      {"the script cannot be made", false, true, {}, 2, "", -1, {}, "single"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    CFVList* list = c.subjectAreas ? factory.CreateSubjectAreaList("Subject Area", repository)
                                   : factory.CreateList("Subject Area", repository);
    CFVList* other = factory.CreateList("Subject Area", repository);
    ASSERT_NE(list, nullptr);
    factory.Attach(list, "list");
    if (c.member) {
      // A new member: its create and the property rows it sets.
      ASSERT_NE(factory.CreateDomain("X", list, 0), nullptr);
    }
    drive_test::Reviewer reviewer;
    reviewer.answers = c.answers;
    int cancelled = -1;
    reviewer.inspect = [&](CFVUpdateScript* script) { cancelled = static_cast<int>(script->GetCancelCount()); };
    server->OnCall("nrv_repository_active_script").Outputs({""});
    server->OnCall("nrv_start_script").Outputs({"42"});
    server->OnCall("nrv_object_get_id").Outputs({"900"});
    server->OnCall("nrv_global_domain_create").Outputs({"900"});
    factory.noScript = c.noScript;

    EXPECT_EQ(list->Update(kWindow, other->GetHandle(), &drive_test::Reviewer::Callback, 0, 0, 0, 0), c.rc);
    factory.noScript.clear();
    EXPECT_EQ(reviewer.calls, c.review.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.review});
    EXPECT_EQ(cancelled, c.cancelled);
    EXPECT_EQ(Calls(), c.calls);
    list->SetEmpty();
    list->Drop();
    other->Drop();
  }
}

}  // namespace
