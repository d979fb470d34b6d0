// The comparison of two stored diagrams over a scripted server: what it asks of the server in
// which order, what each review gets, which callbacks the host sees, the messages, and that every
// path ends with everything it loaded closed and dropped and the first diagram's lock released by
// its close.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "drive_fixture.h"
#include "platform/strings.h"
#include "platform/ui.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/archive.h"
#include "zovev/domain.h"
#include "zovev/message.h"

using ::testing::IsEmpty;

namespace {

using drive_test::Entities;
using drive_test::Fails;
using drive_test::Fill;
using drive_test::kWindow;

// A library or diagram that opens on the scripted server and is then filled by the test, in
// place of the loaders' queries.
template <class Base>
class Stored : public drive_test::Ruled<Base> {
 public:
  Stored(const char* name, CFVObject* context, uint32_t id, const drive_test::PermissionRule& rule,
         const std::map<uint32_t, Fill>& contents)
      : drive_test::Ruled<Base>(name, context, id, rule), m_contents(contents) {}
  NRVRC Open(uint16_t mode) override {
    const NRVRC rc = this->ServerOpen(mode);
    if (rc != NRVRC_OK) return rc;
    auto fill = m_contents.find(this->GetId());
    return fill != m_contents.end() && fill->second ? fill->second(this) : NRVRC_OK;
  }

 private:
  const std::map<uint32_t, Fill>& m_contents;
};

// A factory whose libraries and diagrams (plain, diff and archive forms) open as Stored ones,
// labelled by role in the order made.
class DiffFactory : public drive_test::DriveFactory {
 public:
  // What each object (by id) holds once opened.
  std::map<uint32_t, Fill> contents;

  CFVLibrary* CreateLibrary(const char* name, CFVObject* context, uint32_t id) override {
    return Attach(new Stored<CFVLibrary>(name, context, id, permissions, contents), Role(libraryRoles, "library"));
  }
  CFVLibraryArchive* CreateLibraryArchive(const char* name, CFVObject* context, uint32_t id) override {
    return Attach(new Stored<CFVLibraryArchive>(name, context, id, permissions, contents),
                  Role(libraryRoles, "library"));
  }
  CFVDiagram* CreateDiagram(const char* name, CFVObject* context, uint32_t id) override {
    return Attach(new Stored<CFVDiagram>(name, context, id, permissions, contents), Role(diagramRoles, "diagram"));
  }
  CFVDiffDiagram* CreateDiffDiagram(const char* name, CFVObject* context, uint32_t id) override {
    return Attach(new Stored<CFVDiffDiagram>(name, context, id, permissions, contents),
                  Role(diagramRoles, "diagram"));
  }
  // A domain's client plays the window's changes of it.
  CFVDomain* CreateDomain(const char* name, CFVObject* context, uint32_t id) override {
    return Attach(CFVClassFactory::CreateDomain(name, context, id), std::string("domain ") + name);
  }
  CFVDiffDiagramArchive* CreateDiffDiagramArchive(const char* name, CFVObject* context, uint32_t id) override {
    return Attach(new Stored<CFVDiffDiagramArchive>(name, context, id, permissions, contents),
                  Role(diagramRoles, "diagram"));
  }

 private:
  static std::string Role(std::deque<std::string>& roles, const char* plain) {
    if (roles.empty()) return plain;
    std::string role = roles.front();
    roles.pop_front();
    return role;
  }
};

// The host's side of the comparison: what its window, close and question callbacks were called
// with, and what they answer.
struct Host {
  NRV_WINDOW window = kWindow;
  int answer = 1;
  std::vector<std::string> calls;

  static Host*& Current() {
    static Host* current = nullptr;
    return current;
  }
  Host() { Current() = this; }
  ~Host() { Current() = nullptr; }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static std::string Labels(uint32_t repository, uint32_t library, uint32_t diagram) {
    using drive_test::DriveFactory;
    return DriveFactory::LabelOf(CFVObject::Deref(repository, NRV_ANY_CLASS)) + "," +
           DriveFactory::LabelOf(CFVObject::Deref(library, NRV_ANY_CLASS)) + "," +
           DriveFactory::LabelOf(CFVObject::Deref(diagram, NRV_ANY_CLASS));
  }
  static NRV_WINDOW Window(uint32_t repository, uint32_t library, uint32_t diagram) {
    Current()->calls.push_back("window(" + Labels(repository, library, diagram) + ")");
    return Current()->window;
  }
  static void Close(uint32_t repository, uint32_t library, uint32_t diagram) {
    Current()->calls.push_back("close(" + Labels(repository, library, diagram) + ")");
  }
  static int Question(uint32_t diagram) {
    Current()->calls.push_back("question(" + drive_test::DriveFactory::LabelOf(CFVObject::Deref(diagram, NRV_ANY_CLASS)) +
                               ")");
    return Current()->answer;
  }
};

using Strings = std::vector<std::string>;

constexpr const char* kFind = "nrv_object_find";
constexpr const char* kOpen = "nrv_object_open";
constexpr const char* kClose = "nrv_object_close";
constexpr const char* kLock = "nrv_object_lock";
constexpr const char* kUnlock = "nrv_object_unlock";
constexpr const char* kLockedBy = "nrv_object_locked_by";

constexpr uint32_t kLib1 = 9000, kLib2 = 9100, kD1 = 9050, kD2 = 9060;
constexpr int kUser = 5;

// A domain by name and id, and the id of the domain it was made from (0 for none).
Fill Domain(const char* name, uint32_t id, uint32_t parent = 0) {
  return [name, id, parent](CFVObject* library) {
    CFVObject* domain = CFVObject::m_pClassFactory->CreateDomain(name, library, id);
    if (domain == nullptr) return NRVRC_INTERNAL;
    if (parent != 0) domain->SetParent(parent, 0);
    return NRVRC_OK;
  };
}

class DiagramDiffTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    repository->CacheActionIds();
    factory.permissions.decide = true;
    platform::SetHostStringTable({{24034, "open %s %s|%s %s"},
                                  {24035, "compare %s %s with %s"},
                                  {24036, "compare the libraries of %s %s"},
                                  {24037, "no difference of %s %s and %s"},
                                  {24039, "open %s %s"},
                                  {24040, "snapshot %s %s"},
                                  {24041, "locked %s %s by %s"},
                                  {24104, "diff title"}});
    ui.boxes.clear();
  }
  void TearDown() override {
    zovev_test::ReleaseSeededRepository(repository);
    platform::SetHostStringTable({});
    ScriptedServerTest::TearDown();
  }

  // The answers of the finds of a comparison of D1 with D2: the drive's two, then those of the
  // allocations (the libraries, the second only when it is another, then the diagrams).
  struct Place {
    uint32_t library = kLib1;
    uint16_t rel = 0, snapshot = 0;
  };
  void Finds(const Place& first, const Place& second, int failAt = -1) {
    auto diagram = [](const char* name, const Place& p) {
      return std::vector<dbi::Cell>{name,
                                    std::to_string(CFVRepository::m_nDiagramClass),
                                    "0",
                                    std::to_string(p.library),
                                    p.rel != 0 ? "1" : "0",
                                    std::to_string(p.rel),
                                    std::to_string(p.snapshot)};
    };
    auto library = [](const char* name) {
      return std::vector<dbi::Cell>{name, std::to_string(CFVRepository::m_nLibraryClass), "0", "1", "0", "0", "0"};
    };
    std::vector<std::vector<dbi::Cell>> answers = {diagram("D1", first), diagram("D2", second), library("LIB")};
    if (second.library != first.library) answers.push_back(library("LIB2"));
    answers.push_back(diagram("D1", first));
    answers.push_back(diagram("D2", second));
    for (size_t i = 0; i < answers.size(); ++i)
      if (static_cast<int>(i) == failAt)
        server->OnCall(kFind).Fail(20003, "NRV020003: Object does not exist");
      else
        server->OnCall(kFind).Outputs(answers[i]);
  }
  // The opens' answers: version 4, access ids from 61 on.
  void Opens(int count, int failAt = -1) {
    for (int i = 0; i < count; ++i)
      if (i == failAt)
        server->OnCall(kOpen).Fail(20003, "NRV020003: Object does not exist");
      else
        server->OnCall(kOpen).Outputs({"4", "2", std::to_string(61 + i)});
  }
  // A merge of D2 (A2, B2) into D1 (A, B) in one library, keeping the rename of A: the window
  // reads back A and B2, and the library's domain renamed.
  void MergeSetUp(drive_test::Reviewer& reviewer) {
    factory.libraryRoles = {"first library", "library image"};
    factory.diagramRoles = {"first diagram", "second diagram", "diagram image"};
    factory.contents = {{kD1, Entities({{"A", 1}, {"B", 2}})},
                        {kD2, Entities({{"A2", 1}, {"B2", 2}})},
                        {kLib1, Domain("DOM", 9001)}};
    // Each read records the access the image holds meanwhile.
    auto reading = [this](Fill fill) {
      return [this, fill](CFVObject* image) {
        readAccesses.push_back(image->GetAccessId());
        return fill(image);
      };
    };
    factory.fills = {{"library image", reading(Domain("DOM2", 9001))},
                     {"diagram image", reading(Entities({{"A", 1}, {"B2", 2}}))}};
    readAccesses.clear();
    reviewer.cancel = "B2";
  }
  // The access of each window image while it read the window.
  std::vector<NRV_ACCESS_ID> readAccesses;

  // A new scripted server (no answer of the last case left over) and nothing recorded.
  void Fresh() {
    Connect();
    factory.log.clear();
    factory.libraryRoles.clear();
    factory.diagramRoles.clear();
    factory.fills.clear();
    factory.answers.clear();
    factory.showAnswers.clear();
    ui.boxes.clear();
    CMessage::ClearEventLog();
  }
  NRVRC Diff(drive_test::Reviewer* reviewer) {
    return CFVDiagram::Diff(kD1, kD2, reviewer != nullptr ? &drive_test::Reviewer::Callback : nullptr, &Host::Window,
                            &Host::Close, &Host::Question, &user);
  }

  std::vector<std::string> Calls() const { return server->NamesOf(zovev_test::ScriptedServer::Op::Call); }
  // The ids of the objects closed on the server, in order.
  std::vector<std::string> Closed() const {
    std::vector<std::string> ids;
    for (const auto& op : server->OpsOf(zovev_test::ScriptedServer::Op::Call))
      if (op.name == kClose && op.params.size() == 2) ids.push_back(op.params[1].value.value_or(""));
    return ids;
  }
  // Whether the object's close on the server came right after an unlock of its access.
  bool UnlockedBeforeClose(uint32_t id) const {
    const auto ops = server->OpsOf(zovev_test::ScriptedServer::Op::Call);
    for (size_t i = 1; i < ops.size(); ++i)
      if (ops[i].name == kClose && ops[i].params.size() == 2 && ops[i].params[1].value == std::to_string(id))
        return ops[i - 1].name == kUnlock && ops[i - 1].params[0].value == ops[i].params[0].value;
    return false;
  }
  // The server's steps from the first lock on.
  Strings FromTheLock() const {
    const Strings all = server->Summary();
    auto lock = std::find_if(all.begin(), all.end(),
                             [](const std::string& step) { return step.rfind("call nrv_object_lock(", 0) == 0; });
    return Strings(lock, all.end());
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& box : ui.boxes) texts.push_back(box.text);
    return texts;
  }
  static std::vector<std::string> Logged() {
    std::vector<std::string> texts;
    for (CMessage* message : CMessage::m_EventLog)
      if (message != nullptr) texts.push_back(message->GetMessageText());
    return texts;
  }

  int user = kUser;
  platform::RecordingUi ui;
  DiffFactory factory;
  CFVRepository* repository = nullptr;
};


Strings operator+(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Strings kFinds = {kFind, kFind, kFind, kFind, kFind};
const Strings kFindsTwo = kFinds + Strings{kFind};
const Strings kOpens = {kOpen, kOpen, kOpen};
const Strings kOpensTwo = kOpens + Strings{kOpen};
// The end: the second diagram, the first diagram and the library closed.
const Strings kEnd = {kClose, kClose, kClose};
// Also the second library, after the second diagram.
const Strings kEndTwo = {kClose, kClose, kClose, kClose};
// The first diagram's "Design" lock released by its close.
const Strings kLockedEnd = {kClose, kUnlock, kClose, kClose};

const char* const kTitle = "diff title";
std::string DiffReview(const char* object, int rows, const char* apply = "apply") {
  return std::string(object) + " | " + std::to_string(rows) + " rows | null | plain of " + object +
         " | null | user | " + kTitle + " | 1 | 0 | 0 | " + apply;
}

// Each way a comparison ends before or at the merge: the result, the server's calls, the
// reviews, the host's callbacks, the boxes and the messages logged, and what is closed.
TEST_F(DiagramDiffTest, EachEdgeOfAComparisonWithItsLocksAndItsEnd) {
  const Strings opened = {"open Library LIB| REPO", "open Diagram D1|Library LIB", "open Diagram D2| "};
  const Strings compared = opened + Strings{"compare Diagram D1 with D2"};
  const Strings comparedTwo = opened + Strings{"compare the libraries of Diagram D1", "compare Diagram D1 with D2"};
  const std::string noDifference = "no difference of Diagram D1 and D2";
  const Place one, two{kLib2}, snapshot{kLib1, 2, 1};
  const Fill changed = Entities({{"A2", 1}, {"B2", 2}});
  const Fill same = Entities({{"A", 1}, {"B", 2}});
  struct Case {
    const char* name;
    Place second = {};
    Fill d2;
    NRVRC rc = 0;
    Strings calls, reviews, host, boxes, logged;
    std::deque<NRVURC> answers = {};
    const char* cancel = "";
    Place first = {};
    Fill lib2 = nullptr;
    bool noReview = false, hostHolds = false, lockedByOther = false;
    NRV_WINDOW window = kWindow;
    int question = 1;
    Strings windowLog = {};
  };
  const Strings choose = {kLockedBy};
  const std::vector<Case> cases = {
      {"identical, one library", one, same, 0, kFinds + choose + kOpens + kEnd, {}, {}, {noDifference},
       compared + Strings{noDifference}},
      {"identical, two libraries", two, same, 0, kFindsTwo + choose + kOpensTwo + kEndTwo, {}, {}, {noDifference},
       comparedTwo + Strings{noDifference}},
      {"nothing cancelled, one library", one, changed, 0, kFinds + choose + kOpens + kEnd,
       {DiffReview("first diagram", 2)}, {}, {}, compared},
      {"nothing cancelled, two libraries", two, changed, 0, kFindsTwo + choose + kOpensTwo + kEndTwo,
       {DiffReview("first library", 1), DiffReview("first diagram", 2)}, {}, {}, comparedTwo, {}, "", {},
       Domain("OLD", 9101)},
      {"the library review abandoned", two, changed, 0, kFindsTwo + choose + kOpensTwo + kEndTwo,
       {DiffReview("first library", 1)}, {}, {}, Strings(opened) + Strings{"compare the libraries of Diagram D1"},
       {1}, "DOM", {}, Domain("OLD", 9101)},
      {"the diagram review abandoned", one, changed, 0, kFinds + choose + kOpens + kEnd,
       {DiffReview("first diagram", 2)}, {}, {}, compared, {1}, "B2"},
      {"no review callback", one, changed, 0, kFinds + choose + kOpens + kEnd, {}, {}, {}, compared, {}, "", {},
       nullptr, true},
      {"the host holds the first diagram", one, changed, 0, kFinds + kOpens + kEnd,
       {DiffReview("first diagram", 2, "other")}, {}, {"open Diagram D1"}, compared + Strings{"open Diagram D1"}, {},
       "B2", {}, nullptr, false, true},
      {"the first diagram is a snapshot", one, changed, 0, kFinds + kOpens + kEnd,
       {DiffReview("first diagram", 2, "other")}, {}, {"snapshot Diagram D1"},
       compared + Strings{"snapshot Diagram D1"}, {}, "B2", snapshot},
      {"the first diagram is locked by another", one, changed, 0, kFinds + choose + kOpens + choose + kEnd,
       {DiffReview("first diagram", 2, "other")}, {}, {"locked Diagram D1 by ann"},
       compared + Strings{"locked Diagram D1 by ann"}, {}, "B2", {}, nullptr, false, false, true},
      // The merge is asked for; the window and the question decide.
      {"the window callback gives none", one, changed, 0, kFinds + choose + kOpens + Strings{kLock} + kLockedEnd,
       {DiffReview("first diagram", 2)}, {"window(REPO,first library,first diagram)"}, {}, compared, {}, "B2", {},
       nullptr, false, false, false, 0},
      {"the question answers 2", one, changed, 1, kFinds + choose + kOpens + Strings{kLock} + kLockedEnd,
       {DiffReview("first diagram", 2)},
       {"window(REPO,first library,first diagram)", "question(first diagram)",
        "close(REPO,first library,first diagram)"},
       {}, compared, {}, "B2", {}, nullptr, false, false, false, kWindow, 2,
       {"second diagram.Show(B2,A2)", "entity A.WindowSetProperty(A2 Name)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const bool twoLibraries = c.second.library != c.first.library;
    factory.libraryRoles = twoLibraries ? std::deque<std::string>{"first library", "second library"}
                                        : std::deque<std::string>{"first library"};
    factory.diagramRoles = {"first diagram", "second diagram"};
    factory.contents = {{kD1, same}, {kD2, c.d2}, {kLib1, Domain("DOM", 9001)}, {kLib2, c.lib2}};
    if (c.lib2 == nullptr) factory.contents[kLib2] = Domain("DOM", 9001);
    CFVDiagram* held = nullptr;
    if (c.hostHolds) {
      factory.diagramRoles.push_front("held diagram");
      held = factory.CreateDiagram("D1", nullptr, kD1);
      factory.CreateEntity("A", held, 1);
      held->SetWindow(99);
    }
    Finds(c.first, c.second);
    Opens(twoLibraries ? 4 : 3);
    if (c.lockedByOther) server->OnCall(kLockedBy).Outputs({"7", "ann"}).Repeat();
    drive_test::Reviewer reviewer;
    reviewer.answers = c.answers;
    reviewer.cancel = c.cancel;
    Host host;
    host.window = c.window;
    host.answer = c.question;
    const size_t handles = CFVObject::HandleCount();

    EXPECT_EQ(Diff(c.noReview ? nullptr : &reviewer), c.rc);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(reviewer.calls, c.reviews);
    EXPECT_EQ(host.calls, c.host);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(Logged(), c.logged);
    EXPECT_EQ(factory.log, c.windowLog);
    // What was opened is closed: the second diagram (and library) first, the first library last.
    const Strings closed = twoLibraries ? Strings{"9060", "9100", "9050", "9000"} : Strings{"9060", "9050", "9000"};
    EXPECT_EQ(Closed(), closed);
    EXPECT_EQ(CFVObject::HandleCount(), handles);
    if (held != nullptr) {
      // The host's diagram is not touched.
      EXPECT_EQ(drive_test::EntityNames(held), "A");
      EXPECT_EQ(held->GetWindow(), 99u);
      held->DropContents(nullptr);
      held->Drop();
      EXPECT_EQ(CFVObject::ObjectFromId("Diagram", kD1, nullptr), 0u);
    }
  }
}

// An id that names no diagram ends the drive before anything is loaded, with its message.
TEST_F(DiagramDiffTest, AnIdThatNamesNoDiagramEndsBeforeAnythingIsLoaded) {
  struct Case {
    const char* name;
    std::function<void(zovev_test::ScriptedServer&)> script;
    NRVRC rc;
    Strings calls;
    std::string box;
  };
  const std::string diagramClass = std::to_string(CFVRepository::m_nDiagramClass);
  const std::string libraryClass = std::to_string(CFVRepository::m_nLibraryClass);
  const Case cases[] = {
      {"the first is not found",
       [](zovev_test::ScriptedServer& s) { s.OnCall(kFind).Fail(20003, "NRV020003: Object does not exist"); },
       19, {kFind}, "Error locating diagram 9050"},
      {"the first is no diagram",
       [&](zovev_test::ScriptedServer& s) { s.OnCall(kFind).Outputs({"LIB", libraryClass, "0", "1", "0", "0", "0"}); },
       NRVRC_NOT_FOUND, {kFind}, "Error locating diagram 9050"},
      {"the second is not found",
       [&](zovev_test::ScriptedServer& s) {
         s.OnCall(kFind).Outputs({"D1", diagramClass, "0", "9000", "0", "0", "0"});
         s.OnCall(kFind).Outputs({"", "0", "0", "0", "0", "0", "0"});
       },
       NRVRC_NOT_FOUND, {kFind, kFind}, "Error locating diagram 9060"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.script(*server);
    drive_test::Reviewer reviewer;
    Host host;
    const size_t handles = CFVObject::HandleCount();
    EXPECT_EQ(Diff(&reviewer), c.rc);
    EXPECT_EQ(Calls(), c.calls);
    // After what the server's refusal itself reported.
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back(), c.box);
    ASSERT_FALSE(Logged().empty());
    EXPECT_EQ(Logged().back(), c.box);
    EXPECT_THAT(reviewer.calls, IsEmpty());
    EXPECT_THAT(host.calls, IsEmpty());
    EXPECT_EQ(CFVObject::HandleCount(), handles);
  }
}


// A failure at each step of a comparison that goes for the merge ends the drive with its result
// after the same end: everything opened closed (the first diagram's lock by its close), the host's
// window closed when it gave one, every object and script released.
TEST_F(DiagramDiffTest, EveryFailureEndsWithTheSameEnd) {
  struct Case {
    const char* name;
    int findFails = -1, openFails = -1;
    std::function<void()> script;
    NRVRC rc;
    Strings closed;
    bool locked, window;
  };
  const Strings all = {"9060", "9050", "9000"};
  const auto none = [] {};
  const std::vector<Case> cases = {
      {"the first library is not found", 2, -1, none, 19, {}, false, false},
      {"the second diagram is not found", 4, -1, none, 19, {}, false, false},
      {"the first library does not open", -1, 0, none, 42, {}, false, false},
      {"the first diagram does not open", -1, 1, none, 42, {"9000"}, false, false},
      {"the second diagram does not open", -1, 2, none, 42, {"9050", "9000"}, false, false},
      {"the lock is refused",
       -1, -1, [this] { server->OnCall(kLock).Fail(20004, "NRV020004: locked"); }, 19, all, false,
       false},
      {"the window does not show the second diagram", -1, -1,
       [this] { factory.showAnswers = {{"second diagram", 7}}; }, 7, all, true, true},
      {"a kept difference does not reach the window", -1, -1,
       [this] { factory.answers = {{"entity A.WindowSetProperty(A2 Name)", 7}}; }, 7, all, true,
       true},
      {"the window's library cannot be read", -1, -1,
       [this] { factory.fills["library image"] = Fails(9); }, 9, all, true, true},
      // The library's save went through: its domain was unlocked and closed at once.
      {"the window's diagram cannot be read", -1, -1,
       [this] { factory.fills["diagram image"] = Fails(9); }, 9, Strings{"9001"} + all, true, true},
      // The domain the failed save locked is closed, its lock with it, by the library's close.
      {"the library's save fails on the server", -1, -1,
       [this] { server->OnCall("nrv_start_script").Fail(20001, "NRV020001: refused"); }, 19,
       {"9060", "9050", "9001", "9000"}, true, true},
      // The library's save stays stored.
      {"the diagram's save fails on the server", -1, -1,
       [this] {
         server->OnCall("nrv_start_script").Outputs({"42"});
         server->OnCall("nrv_start_script").Fail(20001, "NRV020001: refused");
       },
       19, Strings{"9001"} + all, true, true},
      {"the domain cannot be locked", -1, -1,
       [this] { server->OnCall(kLock).Outputs({}); server->OnCall(kLock).Fail(20004, "NRV020004: locked"); }, 17,
       {"9060", "9050", "9001", "9000"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    drive_test::Reviewer reviewer;
    MergeSetUp(reviewer);
    Finds({}, {}, c.findFails);
    // The three loads, then the domain that the library's save locks.
    Opens(4, c.openFails);
    server->OnCall("nrv_repository_active_script").Outputs({""}).Repeat();
    c.script();
    Host host;
    const size_t handles = CFVObject::HandleCount();

    EXPECT_EQ(Diff(&reviewer), c.rc);
    EXPECT_EQ(Closed(), c.closed);
    // The "Design" lock goes with the first diagram's close: its unlock comes right before it.
    EXPECT_EQ(UnlockedBeforeClose(kD1), c.locked);
    EXPECT_EQ(!host.calls.empty() && host.calls.back() == "close(REPO,first library,first diagram)", c.window);
    EXPECT_EQ(CFVObject::HandleCount(), handles);
  }
}

// The merge saved: the library's save under "Edit" locks, then the diagram's, each a transaction
// of its own and each reviewed as a save; a save review abandoned writes nothing more, and the
// lock of the library's save goes with the library's close.
TEST_F(DiagramDiffTest, TheMergeIsSavedLibraryFirstThenTheDiagram) {
  const Strings locks = {"call nrv_object_lock(62, 0, 4, 2)", "call nrv_object_open(0, 9001, 61, out:0, out:2, out:0)",
                         "call nrv_object_locked_by(9001, out:0, out:)", "call nrv_object_lock(64, 0, 4, 3)"};
  const Strings librarySave = {"call nrv_repository_active_script(out:)",
                               "call nrv_start_script(61, 9000, out:0)",
                               "begin",
                               "call nrv_increment_version(61, 9000)",
                               "call nrv_object_string_prop_update(0, 64, 9001, 1, DOM2)",
                               "call nrv_commit_script(61, 9000, 42)",
                               "commit",
                               "call nrv_access_status(61, out:0, out:0, out:4)",
                               "call nrv_object_unlock(64, 0, 3, out:4)",
                               "call nrv_object_close(64, 9001)"};
  // The rename of A was kept in the window, that of B cancelled: B is stored as B2.
  const Strings diagramSave = {"call nrv_repository_active_script(out:)",
                               "call nrv_start_script(62, 9050, out:0)",
                               "begin",
                               "call nrv_increment_version(62, 9050)",
                               "call nrv_object_string_prop_update(0, 62, 2, 1, B2)",
                               "call nrv_commit_script(62, 9050, 42)",
                               "commit",
                               "call nrv_access_status(62, out:0, out:0, out:4)"};
  const Strings end = {"call nrv_object_close(63, 9060)", "call nrv_object_unlock(62, 0, 0, out:4)",
                       "call nrv_object_close(62, 9050)", "call nrv_object_close(61, 9000)"};
  const Strings endWithDomain = {"call nrv_object_close(63, 9060)", "call nrv_object_unlock(62, 0, 0, out:4)",
                                 "call nrv_object_close(62, 9050)", "call nrv_object_unlock(64, 0, 0, out:4)",
                                 "call nrv_object_close(64, 9001)", "call nrv_object_close(61, 9000)"};
  const std::string diffReview = DiffReview("first diagram", 2);
  const std::string libraryReview = "library image | 1 rows | null | plain of first library | null | user | null | 0 | 0 | 0 | null";
  const std::string diagramReview = "diagram image | 1 rows | null | plain of first diagram | null | user | null | 0 | 0 | 0 | null";
  const Strings reads = {"second diagram.Show(B2,A2)", "entity A.WindowSetProperty(A2 Name)",
                         "library image.RetrieveFromWindow"};
  struct Case {
    const char* name;
    std::deque<NRVURC> answers;
    Strings steps, reviews, log;
    // The second diagram in a library of its own, whose domain was made from the first's.
    bool twoLibraries = false;
  };
  const std::vector<Case> cases = {
      {"saved", {0, 0, 0}, locks + librarySave + diagramSave + end, {diffReview, libraryReview, diagramReview},
       reads + Strings{"diagram image.RetrieveFromWindow"}},
      {"the library's save review abandoned", {0, 1}, locks + endWithDomain, {diffReview, libraryReview}, reads},
      {"the diagram's save review abandoned", {0, 0, 1}, locks + librarySave + end,
       {diffReview, libraryReview, diagramReview}, reads + Strings{"diagram image.RetrieveFromWindow"}},
      // The second library opens before the second diagram; the domain's access is the fifth.
      {"two libraries, the library's difference kept", {0, 0, 0, 0},
       Strings{"call nrv_object_lock(62, 0, 4, 2)", "call nrv_object_open(0, 9001, 61, out:0, out:2, out:0)",
               "call nrv_object_locked_by(9001, out:0, out:)", "call nrv_object_lock(65, 0, 4, 3)",
               "call nrv_repository_active_script(out:)", "call nrv_start_script(61, 9000, out:0)", "begin",
               "call nrv_increment_version(61, 9000)", "call nrv_object_string_prop_update(0, 65, 9001, 1, OLD)",
               "call nrv_commit_script(61, 9000, 42)", "commit", "call nrv_access_status(61, out:0, out:0, out:4)",
               "call nrv_object_unlock(65, 0, 3, out:4)", "call nrv_object_close(65, 9001)"} +
           diagramSave +
           Strings{"call nrv_object_close(64, 9060)", "call nrv_object_close(63, 9100)",
                   "call nrv_object_unlock(62, 0, 0, out:4)", "call nrv_object_close(62, 9050)",
                   "call nrv_object_close(61, 9000)"},
       {DiffReview("first library", 1), diffReview, libraryReview, diagramReview},
       {"second diagram.Show(B2,A2)", "domain DOM.WindowSetProperty(OLD Name)", "entity A.WindowSetProperty(A2 Name)",
        "library image.RetrieveFromWindow", "diagram image.RetrieveFromWindow"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    drive_test::Reviewer reviewer;
    MergeSetUp(reviewer);
    reviewer.answers = c.answers;
    if (c.twoLibraries) {
      factory.libraryRoles = {"first library", "second library", "library image"};
      factory.contents[kLib2] = Domain("OLD", 9101, 9001);
      // The window shows the kept rename.
      factory.fills["library image"] = [this](CFVObject* image) {
        readAccesses.push_back(image->GetAccessId());
        return Domain("OLD", 9001)(image);
      };
    }
    Finds({}, c.twoLibraries ? Place{kLib2} : Place{});
    Opens(c.twoLibraries ? 5 : 4);
    server->OnCall("nrv_repository_active_script").Outputs({""}).Repeat();
    server->OnCall("nrv_start_script").Outputs({"42"}).Repeat();
    Host host;
    const size_t handles = CFVObject::HandleCount();

    EXPECT_EQ(Diff(&reviewer), NRVRC_OK);
    EXPECT_EQ(FromTheLock(), c.steps);
    EXPECT_EQ(reviewer.calls, c.reviews);
    EXPECT_EQ(factory.log, c.log);
    EXPECT_EQ(host.calls, (Strings{"window(REPO,first library,first diagram)", "question(first diagram)",
                                   "close(REPO,first library,first diagram)"}));
    EXPECT_THAT(Boxes(), IsEmpty());
    // The images read the window without the first objects' accesses, which a read closing the
    // image on the server would close; they get them for their saves only.
    const auto readCount = std::count_if(c.log.begin(), c.log.end(), [](const std::string& step) {
      return step.find(".RetrieveFromWindow") != std::string::npos;
    });
    EXPECT_EQ(readAccesses, std::vector<NRV_ACCESS_ID>(static_cast<size_t>(readCount), 0));
    EXPECT_EQ(CFVObject::HandleCount(), handles);
  }
}

}  // namespace
