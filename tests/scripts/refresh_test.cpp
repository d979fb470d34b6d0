// The refresh and review drives over a scripted server and in-memory images: what each path
// asks of the server, which window calls it makes in which order, what the review callback gets,
// the notices, and that every image a drive makes is released on every path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "drive_fixture.h"
#include "platform/strings.h"
#include "platform/ui.h"
#include "project_queries.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/domain.h"
#include "zovev/message.h"

using ::testing::IsEmpty;

namespace {

using drive_test::Entities;
using drive_test::Fails;
using drive_test::kWindow;

class DriveTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    repository->CacheActionIds();
    // The user may make every change but those of the objects the test refuses.
    factory.permissions.decide = true;
    platform::SetHostStringTable({{24099, "refresh title"},
                                  {24100, "review title"},
                                  {24108, "no server change of %s %s"},
                                  {24111, "no change of %s %s"},
                                  {25200, "shorten both?"},
                                  {25201, "shorten?"}});
    library = factory.CreateLibrary("LIB", nullptr, 9000);
    ASSERT_NE(library, nullptr);
    diagram = factory.CreateDiagram("D", library, 9050);
    ASSERT_NE(diagram, nullptr);
    factory.CreateEntity("A", diagram, 1);
    factory.CreateEntity("B", diagram, 2);
    library->SetAccessId(41);
    diagram->SetAccessId(42);
    diagram->SetWindow(kWindow);
    ui.boxes.clear();
  }
  void TearDown() override {
    library->SetAccessId(0);
    diagram->SetAccessId(0);
    zovev_test::ReleaseSeededRepository(repository);
    platform::SetHostStringTable({});
    ScriptedServerTest::TearDown();
  }

  std::vector<std::string> Calls() const { return server->NamesOf(zovev_test::ScriptedServer::Op::Call); }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& box : ui.boxes) texts.push_back(box.text);
    return texts;
  }

  platform::RecordingUi ui;
  drive_test::DriveFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
};

constexpr const char* kStatus = "nrv_access_status";
constexpr const char* kOpen = "nrv_object_open";

// Each path of the refresh that the status answers and a failing step reach without loading
// anything: what it answers, asks and does to the window, with every image released.
TEST_F(DriveTest, RefreshPathsBeforeAnythingIsLoaded) {
  struct Case {
    const char* name;
    int merge;
    const char* libraryChanged;  // status answer: "0", "1" or "fail"
    const char* diagramChanged;  // "0", "1", "fail" or "" (not asked)
    NRVRC windowLibraryRead, windowDiagramRead;
    bool openFails;
    NRVRC rc;
    std::vector<std::string> calls, log;
    bool unbound;  // the diagram has left the window
  };
  const std::vector<std::string> both = {kStatus, kStatus};
  const std::vector<Case> cases = {
      {"unchanged", 0, "0", "0", 0, 0, false, 0, both, {}, false},
      {"unchanged, merging", 1, "0", "0", 0, 0, false, 0, both, {}, false},
      {"the library's status fails", 0, "fail", "", 0, 0, false, 19, {kStatus}, {}, false},
      {"the diagram's status fails", 1, "0", "fail", 0, 0, false, 19, both, {}, false},
      {"the window's library cannot be read", 1, "1", "", 7, 0, false, 7, {kStatus},
       {"window library.RetrieveFromWindow"}, false},
      {"the server's library does not open", 0, "1", "", 0, 0, true, 42, {kStatus, kOpen},
       {"window library.RetrieveFromWindow"}, false},
      {"the window's diagram cannot be read", 0, "0", "1", 0, 7, false, 7, both,
       {"window diagram.RetrieveFromWindow"}, true},
      // Past the read, a failure shows the window what it read.
      {"the server's diagram does not open", 1, "0", "1", 0, 0, true, 1, {kStatus, kStatus, kOpen},
       {"window diagram.RetrieveFromWindow", "diagram.WindowSetEmpty", "window diagram.Show(B2,A)"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->ClearLog();
    factory.log.clear();
    ui.boxes.clear();
    diagram->SetWindow(kWindow);
    factory.libraryRoles = {"window library", "server library"};
    factory.diagramRoles = {"window diagram", "server diagram"};
    factory.fills = {{"window library", Fails(c.windowLibraryRead)},
                     {"window diagram", c.windowDiagramRead != 0 ? Fails(c.windowDiagramRead)
                                                                 : Entities({{"A", 1}, {"B2", 2}})}};
    for (const char* status : {c.libraryChanged, c.diagramChanged}) {
      if (std::string(status) == "fail")
        server->OnCall(kStatus).Fail(20004, "NRV020004: no access");
      else if (*status != '\0')
        server->OnCall(kStatus).Outputs({"0", status, "1"});
    }
    if (c.openFails) server->OnCall(kOpen).Fail(20003, "NRV020003: Object does not exist");
    drive_test::Reviewer reviewer;
    const size_t handles = CFVObject::HandleCount();

    EXPECT_EQ(diagram->Refresh(kWindow, &drive_test::Reviewer::Callback, c.merge), c.rc);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(factory.log, c.log);
    EXPECT_THAT(reviewer.calls, IsEmpty());
    EXPECT_EQ(diagram->GetWindow(), c.unbound ? 0u : kWindow);
    EXPECT_EQ(CFVObject::HandleCount(), handles);
    if (c.rc == 0) {
      EXPECT_THAT(Boxes(), IsEmpty());
    }
  }
}

// The library's refresh once its window and server images are made: a review abandoned in either
// mode, or a server library that does not open, hands back no image, script or change and
// releases everything it made.
TEST_F(DriveTest, ALibraryRefreshFailingAfterItsImagesHandsBackNothing) {
  auto domain = [](CFVObject* image) {
    return CFVObject::m_pClassFactory->CreateDomain("DOM", image, 0) != nullptr ? NRVRC_OK : NRVRC_INTERNAL;
  };
  struct Case {
    const char* name;
    int merge;
    bool openFails;
    NRVRC rc;
    size_t reviews;
  };
  const Case cases[] = {
      {"the review of what others stored abandoned", 0, false, NRVRC_CANCELLED, 1},
      {"the merge review abandoned", 1, false, NRVRC_CANCELLED, 1},
      {"the server's library does not open", 1, true, 42, 0},
  };
  // Stored in the library but not on the server: a change of others in merge mode.
  ASSERT_NE(factory.CreateDomain("OLD", library, 9001), nullptr);
  // The server's library opens with nothing in it.
  zovev_test::AddProjectQueries(*repository);
  server->OnSql(zovev_test::SessionQuerySql("Object Has Permissions"))
      .Result({{"Count", dbi::ColumnKind::Integer}}, {{"0"}})
      .Repeat();
  server->OnSql(zovev_test::ProjectQueryKey("Library Get Properties"))
      .Result({{"Default_DBMS_Id", dbi::ColumnKind::Short}, {"Physical_Property_Count", dbi::ColumnKind::Integer}},
              {{"7", "0"}})
      .Repeat();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    factory.libraryRoles = {"window library", "server library"};
    factory.fills = {{"window library", domain}};
    server->OnCall(kStatus).Outputs({"0", "1", "1"});
    if (c.openFails)
      server->OnCall(kOpen).Fail(20003, "NRV020003: Object does not exist");
    else
      server->OnCall(kOpen).Outputs({"4", "1", "71"});
    drive_test::Reviewer reviewer;
    reviewer.answers = {1};
    const size_t handles = CFVObject::HandleCount();
    // Outputs the drive must overwrite.
    CFVLibrary* serverLibrary = library;
    CFVLibrary* windowLibrary = library;
    CFVUpdateScript* script = reinterpret_cast<CFVUpdateScript*>(library);
    int modified = -1;

    EXPECT_EQ(library->Refresh(kWindow, &drive_test::Reviewer::Callback, &serverLibrary, &windowLibrary, &script,
                               &modified, c.merge),
              c.rc);
    EXPECT_EQ(reviewer.calls.size(), c.reviews);
    EXPECT_EQ(serverLibrary, nullptr);
    EXPECT_EQ(windowLibrary, nullptr);
    EXPECT_EQ(script, nullptr);
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(CFVObject::HandleCount(), handles);
  }
}

// The review: what it shows, the notice when nothing changed, and the window rebuilt only when
// an update ends up cancelled, with the kept changes only; every image released.
TEST_F(DriveTest, ReviewShowsTheUnsavedChangesAndRebuildsTheWindowOnlyForCancelledOnes) {
  auto domain = [](CFVObject* image) {
    return CFVObject::m_pClassFactory->CreateDomain("DOM", image, 0) != nullptr ? NRVRC_OK : NRVRC_INTERNAL;
  };
  const std::string libraryReview = "library | 8 rows | null | plain of library | null | null | review title | 0 | 0 | 0 | apply";
  const std::string diagramReview1 = "diagram | 1 rows | null | plain of diagram | null | null | review title | 0 | 0 | 0 | apply";
  const std::string diagramReview2 = "diagram | 2 rows | null | plain of diagram | null | null | review title | 0 | 0 | 0 | apply";
  const std::string diagramRefused = "diagram | 2 rows | null | plain of diagram | null | null | review title | 0 | 4 | 0 | apply";
  const std::vector<std::string> reads = {"window library.RetrieveFromWindow", "window diagram.RetrieveFromWindow"};
  auto plus = [&](std::vector<std::string> more) {
    std::vector<std::string> all = reads;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  struct Case {
    const char* name;
    std::function<NRVRC(CFVObject*)> libraryFill, diagramFill;
    std::deque<NRVURC> answers;
    const char* cancel;
    NRVRC rc;
    std::vector<std::string> reviews, log, boxes;
    const char* refused = "";
    std::map<std::string, NRVRC> windowAnswers = {};
  };
  const std::vector<Case> cases = {
      {"no unsaved change", nullptr, Entities({{"A", 1}, {"B", 2}}), {}, "", 0, {}, reads, {"no change of Diagram D"}},
      {"nothing cancelled", nullptr, Entities({{"A", 1}, {"B2", 2}}), {}, "", 0, {diagramReview1}, reads, {}},
      {"abandoned", nullptr, Entities({{"A", 1}, {"B2", 2}}), {1}, "B2", 0, {diagramReview1}, reads, {}},
      {"the library first", domain, Entities({{"A", 1}, {"B", 2}}), {}, "", 0, {libraryReview}, reads, {}},
      {"the library's review abandoned", domain, Entities({{"A", 1}, {"B2", 2}}), {1}, "", 0, {libraryReview},
       {"window library.RetrieveFromWindow"}, {}},
      {"a cancelled row", nullptr, Entities({{"A2", 1}, {"B2", 2}}), {}, "B2", 0, {diagramReview2},
       plus({"diagram.WindowSetEmpty", "diagram.Show(B,A)", "entity A2.WindowSetProperty(A Name)"}), {}, ""},
      {"cancelled for security alone", nullptr, Entities({{"A2", 1}, {"B2", 2}}), {}, "", 0, {diagramRefused},
       plus({"diagram.WindowSetEmpty", "diagram.Show(B,A)", "entity B2.WindowSetProperty(B Name)"}), {}, "A"},
      // A failing replay is the answer, with the window back to what it showed.
      {"the replay of the kept changes fails", nullptr, Entities({{"A2", 1}, {"B2", 2}}), {}, "B2", 7,
       {diagramReview2},
       plus({"diagram.WindowSetEmpty", "diagram.Show(B,A)", "entity A2.WindowSetProperty(A Name)",
             "diagram.WindowSetEmpty", "window diagram.Show(B2,A2)"}),
       {}, "", {{"entity A2.WindowSetProperty(A Name)", 7}}},
      {"the window's diagram cannot be read", nullptr, Fails(7), {}, "", 7, {}, reads, {}},
      {"the window's library cannot be read", Fails(9), Entities({{"A", 1}}), {}, "", 9, {},
       {"window library.RetrieveFromWindow"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    factory.log.clear();
    ui.boxes.clear();
    factory.libraryRoles = {"window library"};
    factory.diagramRoles = {"window diagram"};
    factory.fills = {{"window library", c.libraryFill}, {"window diagram", c.diagramFill}};
    factory.permissions.refused = c.refused;
    factory.answers = c.windowAnswers;
    drive_test::Reviewer reviewer;
    reviewer.answers = c.answers;
    reviewer.cancel = c.cancel;
    const size_t handles = CFVObject::HandleCount();

    EXPECT_EQ(diagram->Review(kWindow, &drive_test::Reviewer::Callback), c.rc);
    EXPECT_EQ(reviewer.calls, c.reviews);
    EXPECT_EQ(factory.log, c.log);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(CFVObject::HandleCount(), handles);
    EXPECT_THAT(Calls(), IsEmpty());
  }
}

// An image without a client object cannot read the window: the drive stops there, releasing
// what it made, with a message.
TEST_F(DriveTest, AWindowImageWithoutAClientObjectIsRefused) {
  CFVClassFactory plain;
  CFVObject::m_pClassFactory = &plain;
  const size_t handles = CFVObject::HandleCount();
  EXPECT_EQ(diagram->Review(kWindow, nullptr), NRVRC_NOT_SUPPORTED);
  CFVObject::m_pClassFactory = &factory;
  EXPECT_EQ(CFVObject::HandleCount(), handles);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Library 'LIB' has no client object to read the window from");
  EXPECT_THAT(factory.log, IsEmpty());
}

}  // namespace
