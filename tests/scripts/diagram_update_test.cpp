// The diagram's save drive over a scripted server and in-memory images: which way each save
// takes, what it asks of the server, which window calls it makes in which order, what the review
// callback gets, what the diagram holds afterwards, and that every image and script the drive
// makes is released on every path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drive_fixture.h"
#include "platform/strings.h"
#include "platform/ui.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/subject_area.h"
#include "zovev/table.h"

using ::testing::IsEmpty;

namespace {

using drive_test::kWindow;

// A client that also records the ids written into the window.
class SaveClient : public drive_test::DriveClient {
 public:
  SaveClient(drive_test::DriveFactory& factory, const std::string& label)
      : DriveClient(factory, label), m_factory(factory) {}
  void SetObjectIdsInWindow() override { m_factory.log.push_back(Label() + ".SetObjectIdsInWindow"); }
  NRVRC RetrieveFromWindow(NRV_WINDOW window, int flag) override {
    flags.push_back(Label() + " " + std::to_string(flag));
    return DriveClient::RetrieveFromWindow(window, flag);
  }
  // Records the ids of the entities shown as well.
  NRVRC Show(NRV_WINDOW window, int a, int b, int c) override {
    std::string ids = Label() + ":";
    if (CFVObject* object = GetFVObject()) {
      CFVIterator* iterator = object->GetIterator(0);
      for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nEntityClass); o != nullptr; o = iterator->GetNext())
        ids += " " + std::string(o->GetName()) + "#" + std::to_string(o->GetId());
      delete iterator;
    }
    shown.push_back(ids);
    return DriveClient::Show(window, a, b, c);
  }
  // The read flag of each window read, by label, in all clients of the test.
  static std::vector<std::string> flags;
  // What each Show showed, with ids, in all clients of the test.
  static std::vector<std::string> shown;

 private:
  drive_test::DriveFactory& m_factory;
};

std::vector<std::string> SaveClient::flags;
std::vector<std::string> SaveClient::shown;

// A factory whose diagrams have recording clients, and whose next diagram or single script can be
// refused (noScript "diagram" or "single").
class SaveFactory : public drive_test::DriveFactory {
 public:
  std::string noScript;

  CFVDiagram* CreateDiagram(const char* name, CFVObject* context, uint32_t id) override {
    if (Refused("diagram")) return nullptr;
    CFVDiagram* diagram = DriveFactory::CreateDiagram(name, context, id);
    if (diagram == nullptr) return nullptr;
    m_clients.push_back(std::make_unique<SaveClient>(*this, LabelOf(diagram)));
    m_clients.back()->SetFVObject(diagram);
    diagram->SetClientObject(m_clients.back().get());
    return diagram;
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
  std::vector<std::unique_ptr<SaveClient>> m_clients;
};

using drive_test::Entities;
using drive_test::Fails;
using drive_test::Fill;

class DiagramUpdateTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    repository->CacheActionIds();
    factory.permissions.decide = true;
    platform::SetHostStringTable({{24100, "review title"},
                                  {24101, "merge title"},
                                  {24106, "two-way title"},
                                  {25200, "shorten both?"},
                                  {25201, "shorten?"}});
    library = factory.CreateLibrary("LIB", nullptr, 9000);
    ASSERT_NE(library, nullptr);
    diagram = factory.CreateDiagram("D", library, 9050);
    ASSERT_NE(diagram, nullptr);
    library->SetAccessId(41);
    diagram->SetAccessId(42);
    ui.boxes.clear();
  }
  void TearDown() override {
    diagram->Close(1);
    library->SetDeferredDeletes(nullptr);
    library->SetAccessId(0);
    diagram->SetAccessId(0);
    zovev_test::ReleaseSeededRepository(repository);
    platform::SetHostStringTable({});
    ScriptedServerTest::TearDown();
  }

  // The diagram as the host holds it: open, stored, bound to the window, with entities A and B.
  void Loaded(uint16_t status = 0x2, bool holds = true) {
    diagram->Unlock(nullptr, nullptr);
    diagram->Close(1);
    diagram->DropContents(nullptr);
    if (holds) {
      factory.CreateEntity("A", diagram, 1);
      factory.CreateEntity("B", diagram, 2);
    }
    diagram->MarkOpen(4);
    diagram->SetStatus(status);
    diagram->SetWindow(kWindow);
  }
  // Clears what the last save recorded.
  void Fresh() {
    server->ClearLog();
    factory.log.clear();
    ui.boxes.clear();
    factory.answers.clear();
    factory.showAnswers.clear();
  }
  std::vector<std::string> Calls() const { return server->NamesOf(zovev_test::ScriptedServer::Op::Call); }
  // The server's queries, in order.
  std::vector<std::string> Queries() const { return server->NamesOf(zovev_test::ScriptedServer::Op::Sql); }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& box : ui.boxes) texts.push_back(box.text);
    return texts;
  }
  // The answers of a script run that goes through.
  void CleanRun() {
    server->OnCall("nrv_repository_active_script").Outputs({""});
    server->OnCall("nrv_start_script").Outputs({"42"});
  }

  platform::RecordingUi ui;
  SaveFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
};

constexpr const char* kRead = "diagram.RetrieveFromWindow";
constexpr const char* kIds = "diagram.SetObjectIdsInWindow";

}  // namespace


namespace {

// New entities E1..En beside A and B.
Fill Grown(int n) {
  return [n](CFVObject* image) {
    CFVClassFactory* f = CFVObject::m_pClassFactory;
    f->CreateEntity("A", image, 1);
    f->CreateEntity("B", image, 2);
    for (int i = 1; i <= n; ++i) f->CreateEntity(("E" + std::to_string(i)).c_str(), image, 0);
    return NRVRC_OK;
  };
}

// The entities of a diagram as "NAME#ID", in its walk.
std::string Contents(CFVObject* diagram) {
  std::string out;
  CFVIterator* iterator = diagram->GetIterator(0);
  for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nEntityClass); o != nullptr; o = iterator->GetNext())
    out += (out.empty() ? "" : ",") + std::string(o->GetName()) + "#" + std::to_string(o->GetId());
  delete iterator;
  return out;
}

// The handles of a diagram's entities.
std::vector<uint32_t> EntityHandles(CFVObject* diagram) {
  std::vector<uint32_t> handles;
  CFVIterator* iterator = diagram->GetIterator(0);
  for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nEntityClass); o != nullptr; o = iterator->GetNext())
    handles.push_back(o->GetHandle());
  delete iterator;
  return handles;
}

const std::vector<std::string> kRun = {"nrv_repository_active_script", "nrv_start_script", "nrv_increment_version",
                                       "nrv_object_string_prop_update", "nrv_commit_script", "nrv_access_status"};

// The ways of a save: the first save by bulk copy, nothing to do, the direct run and the window
// path, each with what it asks of the server and the window, what is reviewed and asked, and what
// the diagram holds afterwards (its stored image again, or the model saved).
TEST_F(DiagramUpdateTest, EachWayOfASave) {
  enum Deferred { kNoScript, kEmptyScript };
  enum Other { kNone, kSameAsStored, kEmptyDiagram, kMore };
  struct Case {
    const char* name;
    uint16_t status;
    bool holds;  // the diagram holds A and B before the save
    int retrieve;
    Deferred deferred;
    Other other;
    bool review;
    Fill window, windowImage;
    std::deque<NRVURC> answers;
    NRVRC rc;
    std::vector<std::string> log, calls, reviews, boxes, flags;
    const char* contents;
    bool storedBack;  // the diagram holds the very objects it held before
    const char* refused = "";  // the object whose changes the user may not make
    bool mergeToTarget = false;
    const char* failing = "";   // the server call that fails
    const char* noScript = "";  // what the factory cannot make (see SaveFactory)
    bool ints = false;          // the last three ints given as 1, 2, 3
    std::vector<std::string> shown = {};  // when given, what each Show showed, with ids
  };
  const std::string single0 = "diagram | 0 rows | null | single of diagram | null | null | review title | 0 | 0 | 0 | apply";
  const std::string single1 = "diagram | 1 rows | null | single of diagram | null | null | review title | 0 | 0 | 0 | apply";
  const std::string message1 = "diagram | 1 rows | null | single of diagram | null | null | review title | 0 | 0 | 0 | other";
  const std::string twoWay =
      "diagram | 1 rows | 0 rows | parallel of diagram | parallel of diagram | null | two-way title | 1 | 0 | 0 | apply";
  const std::string refused1 =
      "diagram | 1 rows | null | single of diagram | null | null | review title | 0 | 4 | 0 | apply";
  const std::string merge =
      "diagram | 1 rows | 1 rows | parallel of diagram | parallel of diagram | null | merge title | 1 | 0 | 0 | apply";
  const std::string replay =
      "window image | 1 rows | null | single of diagram | null | null | review title | 0 | 0 | 0 | null";
  const auto unchanged = Entities({{"A", 1}, {"B", 2}});
  const auto renamed = Entities({{"A", 1}, {"B2", 2}});
  const std::vector<std::string> bulk = {"nrv_object_lock", "nrv_object_num_prop_update", "nrv_object_num_prop_update",
                                         "nrv_object_get_id", "nrv_sys_info", "nrv_access_status",
                                         "nrv_diagram_post_load"};
  const std::vector<std::string> windowPath = {kRead, "diagram.WindowSetEmpty", "stored image.Show(B,A)"};
  auto then = [&](std::vector<std::string> more) {
    std::vector<std::string> all = windowPath;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const std::vector<Case> cases = {
      {"never stored, read with 1 whatever the flag", 0, false, 0, kEmptyScript, kNone, true, Entities({{"A", 7}}),
       nullptr, {}, 0, {kRead, kIds}, bulk, {}, {}, {"diagram 1"}, "A#900", false},
      {"never stored, retrieve flag 1", 0, false, 1, kNoScript, kNone, true, Entities({{"A", 7}}), nullptr, {}, 0,
       {kRead, kIds}, bulk, {}, {}, {"diagram 1"}, "A#900", false},
      {"stored, but empty and without parent", 0x2, false, 0, kNoScript, kNone, true, Entities({{"A", 7}}), nullptr,
       {}, 0, {kRead, kIds}, bulk, {}, {}, {"diagram 1"}, "A#900", false},
      {"unchanged, the deferred deletes all played", 0x2, true, 0, kEmptyScript, kNone, true, unchanged, nullptr, {},
       0, {kRead, kIds}, {}, {single0}, {}, {"diagram 0"}, "B#2,A#1", false},
      {"unchanged, no deferred-deletes script", 0x2, true, 0, kNoScript, kNone, true, unchanged, nullptr, {}, 0,
       then({kIds}), {}, {single0}, {}, {"diagram 0"}, "B#2,A#1", true},
      {"a rename, run directly", 0x2, true, 0, kEmptyScript, kNone, true, renamed, nullptr, {}, 0, {kRead, kIds}, kRun,
       {single1}, {}, {"diagram 0"}, "B2#2,A#1", false},
      {"the review cancels", 0x2, true, 0, kEmptyScript, kNone, true, renamed, nullptr, {1}, 1, {kRead}, {}, {single1},
       {}, {"diagram 0"}, "B#2,A#1", true},
      {"review choices not applied (0x10)", 0x12, true, 0, kEmptyScript, kNone, true, renamed, nullptr, {}, 0,
       {kRead, kIds}, kRun, {message1}, {}, {"diagram 0"}, "B2#2,A#1", false},
      {"999 updates: no question", 0x2, true, 0, kEmptyScript, kNone, true, Grown(999), nullptr, {1}, 1, {kRead}, {},
       {"diagram | 999 rows | null | single of diagram | null | null | review title | 0 | 0 | 0 | apply"}, {},
       {"diagram 0"}, "B#2,A#1", true},
      {"1000 updates: the question", 0x2, true, 0, kEmptyScript, kNone, true, Grown(1000), nullptr, {1}, 1, {kRead},
       {}, {"diagram | 1000 rows | null | single of diagram | null | null | review title | 0 | 0 | 0 | apply"},
       {"shorten?"}, {"diagram 0"}, "B#2,A#1", true},
      {"a rename through the window, no review", 0x2, true, 0, kNoScript, kNone, false, renamed, renamed, {}, 0,
       then({"entity B2.WindowSetProperty(B Name)", "stored image.WindowRefresh", "window image.RetrieveFromWindow",
             kIds}),
       kRun, {}, {}, {"diagram 0", "window image 0"}, "B2#2,A#1", false},
      {"two-way, merge-to-target off", 0x2, true, 0, kEmptyScript, kEmptyDiagram, true,
       Entities({{"A", 0}, {"C", 0}}), nullptr, {}, 0,
       then({"entity C.WindowCreate", "stored image.WindowRefresh", kIds}), {}, {twoWay}, {}, {"diagram 0"},
       "B#2,A#1", true},
      {"an other diagram without differences: plain, through the window", 0x2, true, 0, kEmptyScript, kSameAsStored,
       true, renamed, renamed, {}, 0,
       then({"entity B2.WindowSetProperty(B Name)", "stored image.WindowRefresh", "window image.RetrieveFromWindow",
             kIds}),
       kRun, {single1}, {}, {"diagram 0", "window image 0"}, "B2#2,A#1", false},
      {"a parallel merge: both reviewed, then the replay", 0x2, true, 0, kEmptyScript, kMore, true, renamed, renamed,
       {}, 0,
       then({"entity B2.WindowSetProperty(B Name)", "stored image.WindowRefresh", "window image.RetrieveFromWindow",
             kIds}),
       kRun, {merge, replay}, {}, {"diagram 0", "window image 0"}, "B2#2,A#1", false},
      // A change cancelled for security sends even a plain save through the window, which then
      // shows what is stored: nothing to run.
      {"a change refused for security", 0x2, true, 0, kEmptyScript, kNone, true, renamed, unchanged, {}, 0,
       then({"stored image.WindowRefresh", "window image.RetrieveFromWindow", kIds}), {}, {refused1}, {},
       {"diagram 0", "window image 0"}, "B#2,A#1", false, "B"},
      {"two-way, merge-to-target on", 0x2, true, 0, kEmptyScript, kEmptyDiagram, true, Entities({{"A", 0}, {"C", 0}}),
       Entities({{"A", 1}, {"B", 2}, {"C", 0}}), {}, 0,
       then({"entity C.WindowCreate", "stored image.WindowRefresh", "window image.RetrieveFromWindow", kIds}),
       {"nrv_repository_active_script", "nrv_start_script", "nrv_object_get_id", "nrv_increment_version",
        "nrv_entity_create", "nrv_commit_script", "nrv_access_status"},
       {twoWay, replay}, {}, {"diagram 0", "window image 0"}, "C#900,B#2,A#1", false, "", true},
      // Failures before anything was written come back unchanged; the diagram holds its stored
      // image again.
      {"never stored, the window cannot be read", 0, false, 0, kEmptyScript, kNone, true, Fails(9), nullptr, {}, 9,
       {kRead}, {}, {}, {}, {"diagram 1"}, "", true},
      {"the window cannot be read", 0x2, true, 0, kEmptyScript, kNone, true, Fails(9), nullptr, {}, 9, {kRead}, {}, {},
       {}, {"diagram 0"}, "B#2,A#1", true},
      {"never stored, the bulk copy fails", 0, false, 0, kEmptyScript, kNone, true, nullptr, nullptr, {}, 19, {kRead},
       {"nrv_object_lock"}, {}, {" refused"}, {"diagram 1"}, "", true, "", false, "nrv_object_lock"},
      {"the main script cannot be made", 0x2, true, 0, kEmptyScript, kNone, true, renamed, nullptr, {}, 2, {kRead}, {},
       {}, {}, {"diagram 0"}, "B#2,A#1", true, "", false, "", "single"},
      {"the stored image cannot be made", 0x2, true, 0, kEmptyScript, kNone, true, renamed, nullptr, {}, 2, {}, {}, {},
       {"Internal error. 'Allocate' function called for Diagram 'D'. Allocate is not supported for objects of class "
        "Diagram",
        "Internal error. The stored image of diagram D cannot be made"},
       {}, "B#2,A#1", true, "", false, "",
       "diagram"},
      // The replay of a merge is reviewed as well; cancelled there, the window shows the user's
      // model again.
      {"a parallel merge whose replay review cancels", 0x2, true, 0, kEmptyScript, kMore, true, renamed, renamed, {0, 1},
       1,
       then({"entity B2.WindowSetProperty(B Name)", "stored image.WindowRefresh", "window image.RetrieveFromWindow",
             "diagram.WindowSetEmpty", "diagram.Show(B2,A)"}),
       {}, {merge, replay}, {}, {"diagram 0", "window image 0"}, "B#2,A#1", true},
      // Abbreviated, a merge shows the conflicting rows only: none of the new entities.
      {"a merge of 1000 updates: the question for two scripts", 0x2, true, 0, kEmptyScript, kMore, true, Grown(1000),
       nullptr, {1}, 1, {kRead}, {},
       {"diagram | 0 rows | 1 rows | parallel of diagram | parallel of diagram | null | merge title | 1 | 0 | 0 | apply"},
       {"shorten both?"}, {"diagram 0"}, "B#2,A#1", true},
      {"the last three ints have no effect", 0x2, true, 0, kEmptyScript, kNone, true, renamed, nullptr, {}, 0,
       {kRead, kIds}, kRun, {single1}, {}, {"diagram 0"}, "B2#2,A#1", false, "", false, "", "", true},
      // The window shows the user's merge again, with the ids a two-way merge reads as 0.
      {"two-way, merge-to-target on, the run fails", 0x2, true, 1, kEmptyScript, kEmptyDiagram, false,
       Entities({{"A", 1}, {"C", 0}}), Entities({{"A", 1}, {"B", 2}, {"C", 0}}), {}, 1,
       then({"entity C.WindowCreate", "stored image.WindowRefresh", "window image.RetrieveFromWindow",
             "diagram.WindowSetEmpty", "diagram.Show(C,A)"}),
       {"nrv_repository_active_script", "nrv_start_script", "nrv_object_get_id", "nrv_increment_version",
        "nrv_entity_create", "nrv_rollback_script"},
       {}, {" refused"}, {"diagram 1", "window image 0"}, "B#2,A#1", true, "", true, "nrv_increment_version", "",
       false,
       {"stored image: B#2 A#1", "diagram: C#0 A#0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded(c.status, c.holds);
    const std::vector<uint32_t> before = EntityHandles(diagram);
    Fresh();
    library->SetDeferredDeletes(c.deferred == kEmptyScript ? new CFVUpdateScript(library) : nullptr);
    CFVDiagram* other = nullptr;
    if (c.other != kNone) {
      factory.diagramRoles = {"other"};
      other = factory.CreateDiagram("O", library, 0);
      if (c.other == kSameAsStored) unchanged(other);
      if (c.other == kMore) Entities({{"A", 1}, {"B", 2}, {"C", 3}})(other);
    }
    factory.permissions.refused = c.refused;
    repository->SetMergeToTarget(c.mergeToTarget ? 1 : 0);
    factory.diagramRoles = {"stored image", "window image"};
    factory.fills = {{"diagram", c.window}, {"window image", c.windowImage}};
    CleanRun();
    server->OnCall("nrv_object_get_id").Outputs({"900"});
    server->OnCall("nrv_entity_create").Outputs({"900"});
    drive_test::Reviewer reviewer;
    reviewer.answers = c.answers;
    // Answered yes, the question abbreviates the rows the review gets.
    int abbreviated = -1;
    reviewer.inspect = [&](CFVUpdateScript* script) { abbreviated = script->GetAbbreviateDisplayFlag(); };
    SaveClient::flags.clear();
    SaveClient::shown.clear();
    if (*c.failing != '\0') server->OnCall(c.failing).Fail(20001, "NRV020001: refused");
    const size_t handles = CFVObject::HandleCount();
    const uint16_t openMode = diagram->GetOpenMode();
    factory.noScript = c.noScript;

    EXPECT_EQ(diagram->Update(kWindow, other != nullptr ? other->GetHandle() : 0,
                              c.review ? &drive_test::Reviewer::Callback : nullptr, c.retrieve, c.ints ? 1 : 0,
                              c.ints ? 2 : 0, c.ints ? 3 : 0),
              c.rc);
    factory.noScript.clear();
    // Every save ends by reading the repository's font and colour tables again, a failed one too.
    const std::vector<std::string> queries = Queries();
    ASSERT_GE(queries.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(queries.end() - 2, queries.end()),
              (std::vector<std::string>{"select seeded list 18;", "select seeded list 19;"}));
    EXPECT_EQ(factory.log, c.log);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(reviewer.calls, c.reviews);
    EXPECT_EQ(Boxes(), c.boxes);
    if (!c.reviews.empty()) {
      EXPECT_EQ(abbreviated, c.boxes.empty() ? 0 : 1);
    }
    EXPECT_EQ(SaveClient::flags, c.flags);
    if (!c.shown.empty()) {
      EXPECT_EQ(SaveClient::shown, c.shown);
    }
    EXPECT_EQ(Contents(diagram), c.contents);
    if (c.storedBack) {
      EXPECT_EQ(EntityHandles(diagram), before);
    }
    EXPECT_EQ(diagram->GetStatus() & 0x2, c.status & 0x2 || c.rc == 0 ? 0x2 : 0);
    EXPECT_EQ(diagram->GetWindow(), kWindow);
    EXPECT_TRUE(diagram->IsOpen());
    EXPECT_EQ(diagram->GetOpenMode(), openMode);
    // Nothing the save made is left but the model it kept in place of the stored image.
    const bool kept = !c.storedBack && c.rc == 0;
    EXPECT_EQ(CFVObject::HandleCount(), handles + (kept ? EntityHandles(diagram).size() : 0) - (kept ? before.size() : 0));
    if (other != nullptr) {
      other->DropContents(nullptr);
      other->Drop();
    }
  }
}

// A save that fails once the window was read: the diagram holds its stored image again, the window
// shows the user's model again when the path had emptied it, ids reach the window only after a
// success, and nothing the save made is left.
TEST_F(DiagramUpdateTest, AFailedSaveGivesBackTheStoredImage) {
  const auto renamed = Entities({{"A", 1}, {"B2", 2}});
  const std::vector<std::string> shown = {kRead, "diagram.WindowSetEmpty", "stored image.Show(B,A)"};
  const std::vector<std::string> restored = {"diagram.WindowSetEmpty", "diagram.Show(B2,A)"};
  auto path = [&](std::vector<std::string> middle) {
    std::vector<std::string> all = shown;
    all.insert(all.end(), middle.begin(), middle.end());
    all.insert(all.end(), restored.begin(), restored.end());
    return all;
  };
  const std::vector<std::string> replayed = {"entity B2.WindowSetProperty(B Name)", "stored image.WindowRefresh",
                                             "window image.RetrieveFromWindow"};
  const std::vector<std::string> rolledBack = {"nrv_repository_active_script", "nrv_start_script",
                                               "nrv_increment_version", "nrv_object_string_prop_update",
                                               "nrv_rollback_script"};
  struct Case {
    const char* name;
    bool direct;  // the library's deferred deletes are all played
    bool runFails;
    Fill windowImage;
    std::map<std::string, NRVRC> windowAnswers, showAnswers;
    std::vector<std::string> log, calls;
  };
  const std::vector<Case> cases = {
      {"the direct run fails", true, true, nullptr, {}, {}, {kRead}, rolledBack},
      {"the stored image cannot be shown", false, false, nullptr, {}, {{"stored image", 7}}, path({}), {}},
      {"the replay into the window fails", false, false, nullptr, {{"entity B2.WindowSetProperty(B Name)", 7}}, {},
       path({"entity B2.WindowSetProperty(B Name)"}), {}},
      {"the window cannot be read back", false, false, Fails(9), {}, {}, path(replayed), {}},
      {"the run of what the window shows fails", false, true, renamed, {}, {}, path(replayed), rolledBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded();
    const std::vector<uint32_t> before = EntityHandles(diagram);
    Fresh();
    library->SetDeferredDeletes(c.direct ? new CFVUpdateScript(library) : nullptr);
    factory.diagramRoles = {"stored image", "window image"};
    factory.fills = {{"diagram", renamed}, {"window image", c.windowImage}};
    factory.answers = c.windowAnswers;
    factory.showAnswers = c.showAnswers;
    CleanRun();
    if (c.runFails) server->OnCall("nrv_object_string_prop_update").Fail(20001, "NRV020001: refused");
    const size_t handles = CFVObject::HandleCount();

    EXPECT_EQ(diagram->Update(kWindow, 0, nullptr, 0, 0, 0, 0), NRVRC_CANCELLED);
    EXPECT_EQ(factory.log, c.log);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(Contents(diagram), "B#2,A#1");
    EXPECT_EQ(EntityHandles(diagram), before);
    EXPECT_EQ(diagram->GetWindow(), kWindow);
    EXPECT_TRUE(diagram->IsOpen());
    EXPECT_EQ(CFVObject::HandleCount(), handles);
  }
}

// The deletes a library save left for the diagram are trimmed by the changes the user cancelled
// and played into the window before the diagram's own changes: a domain that a cancelled change
// still refers to is kept, the others go. The script stays with the library.
TEST_F(DiagramUpdateTest, TheLibrarysDeferredDeletesAreTrimmedAndPlayedIntoTheWindow) {
  CFVDomain* keep = factory.Attach(factory.CreateDomain("KEEP", library, 9101), "domain KEEP");
  CFVDomain* gone = factory.Attach(factory.CreateDomain("GONE", library, 9102), "domain GONE");
  CFVDomain* other = factory.CreateDomain("OTHER", library, 9103);
  ASSERT_NE(keep, nullptr);
  ASSERT_NE(gone, nullptr);
  ASSERT_NE(other, nullptr);
  // The diagram's column T.COL has the domain KEEP; the window gives it OTHER, or still KEEP.
  auto model = [](CFVDomain* domain) {
    return [domain](CFVObject* image) {
      CFVClassFactory* f = CFVObject::m_pClassFactory;
      f->CreateEntity("A", image, 1);
      CFVTable* table = f->CreateTable("T", image, 30, CFVRepository::m_nTableClass);
      f->CreateColumn("COL", table, domain, 31, CFVRepository::m_nColumnClass);
      return NRVRC_OK;
    };
  };
  struct Case {
    const char* name;
    const char* cancel;  // rows the user cancels
    bool failingRun;
    NRVRC rc;
    std::vector<std::string> log;
    bool keepDeleteCancelled;
  };
  const std::vector<std::string> played = {kRead, "diagram.WindowSetEmpty", "stored image.Show(A)"};
  auto then = [&](std::vector<std::string> more) {
    std::vector<std::string> all = played;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const std::vector<Case> cases = {
      {"the change of domain cancelled", "COL", false, 0,
       then({"domain GONE.WindowDelete", "stored image.WindowRefresh", "window image.RetrieveFromWindow", kIds}), true},
      {"nothing cancelled", "", false, 0,
       then({"domain KEEP.WindowDelete", "domain GONE.WindowDelete", "stored image.WindowRefresh",
             "window image.RetrieveFromWindow", kIds}),
       false},
      // The library's deletes stand: after the window was restored they are played again.
      {"the run fails", "COL", true, 1,
       then({"domain GONE.WindowDelete", "stored image.WindowRefresh", "window image.RetrieveFromWindow",
             "diagram.WindowSetEmpty",
             "diagram.Show(A)", "domain GONE.WindowDelete"}),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    diagram->Close(1);
    diagram->DropContents(nullptr);
    model(keep)(diagram);
    diagram->MarkOpen(4);
    diagram->SetStatus(0x2);
    diagram->SetWindow(kWindow);
    Fresh();
    auto* deferred = new CFVUpdateScript(library);
    CFVUpdate* deleteKeep = factory.CreateDoDelete(keep);
    CFVUpdate* deleteGone = factory.CreateDoDelete(gone);
    deferred->Insert(deleteKeep);
    deferred->Insert(deleteGone);
    library->SetDeferredDeletes(deferred);
    factory.diagramRoles = {"stored image", "window image"};
    const bool cancelled = *c.cancel != '\0';
    factory.fills = {{"diagram", model(other)}, {"window image", model(cancelled ? keep : other)}};
    CleanRun();
    // A run only follows a change that was kept; a failing one is asked for the change.
    if (c.failingRun) {
      factory.fills["window image"] = model(other);
      server->OnCall("nrv_object_num_prop_update").Fail(20001, "NRV020001: refused");
    }
    drive_test::Reviewer reviewer;
    reviewer.cancel = c.cancel;
    const size_t handles = CFVObject::HandleCount();

    EXPECT_EQ(diagram->Update(kWindow, 0, &drive_test::Reviewer::Callback, 0, 0, 0, 0), c.rc);
    EXPECT_EQ(factory.log, c.log);
    // What the window shows after a cancelled change is what is stored: nothing to run.
    EXPECT_EQ(Calls().empty(), cancelled && !c.failingRun);
    EXPECT_EQ(library->GetDeferredDeletes(), deferred);
    EXPECT_EQ(deleteKeep->IsCancelledByUser() != 0, c.keepDeleteCancelled);
    EXPECT_FALSE(deleteGone->IsCancelled());
    EXPECT_EQ(CFVObject::HandleCount(), handles);
  }
}

// A merge needs another diagram: a handle that leads to none, or to the diagram itself, is refused
// before the window is read, and the diagram keeps what it holds.
TEST_F(DiagramUpdateTest, AnOtherHandleThatLeadsToNoDiagramIsRefusedBeforeAnythingMoves) {
  Loaded();
  const std::vector<uint32_t> before = EntityHandles(diagram);
  struct Case {
    const char* name;
    uint32_t handle;
    const char* box;
  };
  const Case cases[] = {
      {"a handle of nothing", 0x7ffffff0u, "Dereferencing object handle returned null object pointer"},
      {"the library's handle", library->GetHandle(), "Internal error. Diagram D cannot be merged with Library 'LIB'"},
      // The window's model would be merged with the stored image it replaces.
      {"the diagram's own handle", diagram->GetHandle(), "Internal error. Diagram D cannot be merged with itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const size_t handles = CFVObject::HandleCount();
    EXPECT_EQ(diagram->Update(kWindow, c.handle, &drive_test::Reviewer::Callback, 0, 0, 0, 0), NRVRC_INTERNAL);
    EXPECT_THAT(factory.log, IsEmpty());
    EXPECT_THAT(server->Log(), IsEmpty());
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    EXPECT_EQ(EntityHandles(diagram), before);
    EXPECT_EQ(diagram->GetWindow(), kWindow);
    EXPECT_EQ(CFVObject::HandleCount(), handles);
  }
}

// A first save names the main subject area when no subject area bears the main subject area's
// name, in the window as well; a child diagram keeps the name its area has.
TEST_F(DiagramUpdateTest, TheFirstSaveNamesTheMainSubjectArea) {
  struct Case {
    const char* name;
    uint32_t childId;
    const char* areaName;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"a diagram of its own", 0, "<Main Subject Area>",
       {kRead, "main area.WindowSetProperty(null Name)", "diagram.WindowRefresh", kIds}},
      {"a child diagram", 77, "S", {kRead, kIds}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded(0, false);
    diagram->SetChildDiagramId(c.childId);
    Fresh();
    CFVSubjectArea* area = nullptr;
    factory.fills = {{"diagram", [&](CFVObject* image) {
                        CFVObject::m_pClassFactory->CreateEntity("A", image, 7);
                        area = factory.Attach(CFVObject::m_pClassFactory->CreateSubjectArea("S", image, 5), "main area");
                        static_cast<CFVDiagram*>(image)->SetMainSubjectAreaMember(area);
                        return NRVRC_OK;
                      }}};
    server->OnCall("nrv_object_get_id").Outputs({"900"});

    EXPECT_EQ(diagram->Update(kWindow, 0, nullptr, 0, 0, 0, 0), NRVRC_OK);
    EXPECT_EQ(factory.log, c.log);
    ASSERT_NE(area, nullptr);
    EXPECT_STREQ(area->GetName(), c.areaName);
    EXPECT_EQ(diagram->GetStatus() & 0x2, 0x2);
  }
}

}  // namespace
