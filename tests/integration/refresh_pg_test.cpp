// The refresh drive against a real repository: another connection stores a change while the
// fixture's diagram is open, and the refresh shows it in the window (plain: the server's version;
// merging: with the user's own change played on top), answers 0 with no window change when
// nothing changed, rebuilds the window when only the library changed, and puts back what the
// window showed when the user abandons the review. No refresh leaves a server access behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../scripts/drive_fixture.h"
#include "pg_library_fixture.h"
#include "platform/strings.h"
#include "zovev/diagram.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using drive_test::kWindow;

class RefreshPg : public zovev_test::PgLibraryTest {
 protected:
  using Edit = std::function<void(CFVObject*)>;

  void SetUp() override {
    PgLibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CFVObject::m_pClassFactory = &drives;
    platform::SetHostStringTable({{24099, "refresh title"},
                                  {24108, "no server change of %s %s"},
                                  {25200, "shorten both?"},
                                  {25201, "shorten?"}});
    drives.Attach(library, "library");
    // The owner may rename the diagram's entities (the merge plays only permitted changes).
    const std::string user = One("SELECT \"User_Id\"::text FROM \"nrv_User\" WHERE \"Login_Name\" = session_user");
    ASSERT_FALSE(user.empty());
    Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES "
        "(900, 19, 'Renamers', 1)");
    Sql("INSERT INTO \"nrv_Permission_Profile\" (\"Profile_Id\") VALUES (900)");
    Sql("INSERT INTO \"nrv_Permission\" (\"Profile_Id\", \"Target_Class_Id\", \"Context_Class_Id\", \"Action_Id\", "
        "\"Granted\") VALUES (900, 4, 3, 6, 1)");
    Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") VALUES (900, " + user +
        ", " + std::to_string(kFullDiagram) + ")");
    ASSERT_EQ(library->Open(0), 0) << Boxes();
    diagram = Allocate(kFullDiagram);
    ASSERT_NE(diagram, nullptr);
    ASSERT_EQ(diagram->Open(0), 0) << Boxes();
    diagram->SetWindow(kWindow);
    accesses = Accesses();
    drives.log.clear();
    ui.boxes.clear();
  }
  void TearDown() override {
    platform::SetHostStringTable({});
    PgLibraryTest::TearDown();
  }

  // The window shows what the server held at the open, with the user's edits: the images load
  // from the server, give their accesses back (the window holds none), and the other user's
  // change is taken back by `undo`.
  void Window(Edit libraryUndo, Edit diagramEdits) {
    drives.libraryRoles = {"window library", "server library"};
    drives.diagramRoles = {"window diagram", "server diagram"};
    drives.fills["window library"] = [libraryUndo](CFVObject* image) {
      const NRVRC rc = image->Open(0);
      if (rc == NRVRC_OK && libraryUndo) libraryUndo(image);
      return rc;
    };
    drives.fills["window diagram"] = [this, diagramEdits](CFVObject* image) {
      const NRVRC rc = image->Open(0);
      image->ServerClose(0);
      CFVObject* home = image->GetLibrary();
      if (home != library) home->ServerClose(0);
      if (rc == NRVRC_OK && diagramEdits) diagramEdits(image);
      return rc;
    };
  }
  static Edit Rename(uint32_t id, const char* name, Edit more = nullptr) {
    return [id, name, more](CFVObject* image) {
      CFVObject* found = Find(image, id);
      EXPECT_NE(found, nullptr) << "object " << id;
      if (found != nullptr) found->SetName(name);
      if (more) more(image);
    };
  }
  static CFVObject* Find(CFVObject* container, uint32_t id) {
    CFVIterator* iterator = container->GetIterator(0);
    if (iterator == nullptr) return nullptr;
    CFVObject* found = nullptr;
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr && found == nullptr; o = iterator->GetNext())
      if (o->GetId() == id) found = o;
    delete iterator;
    return found;
  }
  // The accesses of the client's session on the server.
  std::string Accesses() {
    return One("SELECT count(*) FROM \"nrv_Access\" WHERE \"Session_Id\" = $1",
               {std::to_string(repository->GetSessionId())});
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // The lines each review showed, joined.
  static std::string Shown(const drive_test::Reviewer& reviewer) {
    std::string all;
    for (const auto& lines : reviewer.lines)
      for (const std::string& line : lines) all += line + "\n";
    return all;
  }

  drive_test::DriveFactory drives;
  CFVDiagram* diagram = nullptr;
  std::string accesses;
};

constexpr uint32_t kCustomer = 9101, kOrder = 9102, kDomainA = 9001;
const std::string kRefreshTitle = "refresh title";

TEST_F(RefreshPg, AnUnchangedDiagramAnswersZeroWithNoWindowChange) {
  for (int merge : {0, 1}) {
    SCOPED_TRACE(merge);
    Window(nullptr, nullptr);
    drive_test::Reviewer reviewer;
    EXPECT_EQ(diagram->Refresh(kWindow, &drive_test::Reviewer::Callback, merge), 0) << Boxes();
    EXPECT_THAT(drives.log, IsEmpty());
    EXPECT_THAT(reviewer.calls, IsEmpty());
    EXPECT_THAT(Boxes(), IsEmpty());
    EXPECT_EQ(diagram->GetWindow(), kWindow);
    EXPECT_EQ(Accesses(), accesses);
  }
}

// Another user writes a row of the diagram without changing it: the diagram is reported changed,
// but nothing differs, so the window stays as it is and the notice says so.
TEST_F(RefreshPg, AWriteThatChangesNothingLeavesTheWindowWithANotice) {
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Customer' WHERE \"Object_Id\" = 9101");
  Window(nullptr, nullptr);
  drive_test::Reviewer reviewer;
  EXPECT_EQ(diagram->Refresh(kWindow, &drive_test::Reviewer::Callback, 1), 0) << Boxes();
  EXPECT_THAT(reviewer.calls, IsEmpty());
  EXPECT_THAT(drives.log, ElementsAre("window diagram.RetrieveFromWindow"));
  // The images' loads show the fixture's own messages first.
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back().text, std::string("no server change of Diagram ") + diagram->GetName());
  EXPECT_EQ(Count(Boxes(), "no server change"), 1u);
  EXPECT_EQ(Accesses(), accesses);
}

// Another user renames Customer (to Client 1, 2, ... before each refresh); the user has renamed
// Order to Purchase in the window.
TEST_F(RefreshPg, TheWindowShowsTheServersChangeAndMergingKeepsTheUsersOwn) {
  struct Case {
    const char* name;
    int merge;
    NRVURC answer;
    NRVRC rc;
    std::vector<std::string> reviews;
    std::vector<std::string> log;
  };
  const std::string plainReview = "diagram | 1 rows | null | plain of diagram | null | null | " + kRefreshTitle +
                                  " | 1 | 0 | 0 | null";
  const std::string mergeReview = "diagram | 1 rows | 1 rows | plain of diagram | plain of diagram | null | " +
                                  kRefreshTitle + " | 1 | 0 | 0 | apply";
  auto server = [](int n) {
    return "server diagram.Show(Employee,Person,Customer View,Note Keeper,Order,Client " + std::to_string(n) + ")";
  };
  const std::vector<Case> cases = {
      {"plain", 0, 0, 0, {plainReview},
       {"window diagram.RetrieveFromWindow", "diagram.WindowSetEmpty", server(1)}},
      {"merging", 1, 0, 0, {mergeReview},
       {"window diagram.RetrieveFromWindow", "diagram.WindowSetEmpty", server(2),
        "entity Order.WindowSetProperty(Order Name)"}},
      {"abandoned", 1, 1, 1, {mergeReview},
       {"window diagram.RetrieveFromWindow", "diagram.WindowSetEmpty",
        "window diagram.Show(Employee,Person,Customer View,Note Keeper,Purchase,Customer)"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Client " + std::to_string(++n) + "' WHERE \"Object_Id\" = 9101");
    drives.log.clear();
    ui.boxes.clear();
    diagram->SetWindow(kWindow);
    Window(nullptr, Rename(kCustomer, "Customer", Rename(kOrder, "Purchase")));
    drive_test::Reviewer reviewer;
    reviewer.answers = {c.answer};
    EXPECT_EQ(diagram->Refresh(kWindow, &drive_test::Reviewer::Callback, c.merge), c.rc) << Boxes();
    EXPECT_EQ(reviewer.calls, c.reviews);
    EXPECT_THAT(Shown(reviewer), HasSubstr("Client " + std::to_string(n)));
    if (c.merge != 0) {
      EXPECT_THAT(Shown(reviewer), HasSubstr("Purchase"));
    }
    EXPECT_EQ(drives.log, c.log);
    EXPECT_EQ(diagram->GetWindow(), 0u);
    // The stored image is kept, and every access the refresh opened is closed again.
    EXPECT_STREQ(Find(diagram, kCustomer)->GetName(), "Customer");
    EXPECT_EQ(Accesses(), accesses);
  }
}

// Another user renames domain A of the library (to A1, A2 before each refresh); the diagram's own
// rows are unchanged, and the window is still rebuilt from the server's version, merging with
// the user's own rename of Order in the window played on top.
TEST_F(RefreshPg, ALibraryChangeAloneRebuildsTheWindow) {
  struct Case {
    const char* name;
    int merge;
    std::string review;
    std::vector<std::string> log;
  };
  const std::vector<std::string> rebuilt = {
      "window library.RetrieveFromWindow", "window diagram.RetrieveFromWindow", "diagram.WindowSetEmpty",
      "server diagram.Show(Employee,Person,Customer View,Note Keeper,Order,Customer)"};
  std::vector<std::string> merged = rebuilt;
  merged.push_back("entity Order.WindowSetProperty(Order Name)");
  const std::vector<Case> cases = {
      {"plain", 0, "library | 1 rows | null | single of library | null | null | " + kRefreshTitle + " | 1 | 0 | 0 | null",
       rebuilt},
      {"merging", 1,
       // The window's A merely undoes the server's rename: it is no change of the user's.
       "library | 0 rows | 1 rows | parallel of library | parallel of library | null | " + kRefreshTitle +
           " | 1 | 0 | 0 | apply",
       merged},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'A" + std::to_string(++n) + "' WHERE \"Object_Id\" = 9001");
    drives.log.clear();
    diagram->SetWindow(kWindow);
    Window(Rename(kDomainA, "A"), Rename(kOrder, "Purchase"));
    drive_test::Reviewer reviewer;
    EXPECT_EQ(diagram->Refresh(kWindow, &drive_test::Reviewer::Callback, c.merge), 0) << Boxes();
    EXPECT_THAT(reviewer.calls, ElementsAre(c.review));
    EXPECT_THAT(Shown(reviewer), HasSubstr("A" + std::to_string(n)));
    EXPECT_EQ(drives.log, c.log);
    EXPECT_EQ(Accesses(), accesses);
  }
}

// A library script of a thousand updates or more asks first whether to shorten its rows: the
// window's library holds a thousand domains the server's lacks (deletes in the plain review,
// creates in the merge script).
TEST_F(RefreshPg, ALargeLibraryReviewAsksWhetherToShortenItsRows) {
  auto thousand = [](CFVObject* image) {
    for (int i = 0; i < 1000; ++i)
      CFVObject::m_pClassFactory->CreateDomain(("Extra " + std::to_string(i)).c_str(), image, 0);
  };
  struct Case {
    int merge;
    int answer;
    const char* question;
    int abbreviated;
  };
  int n = 0;
  for (const Case& c : {Case{0, platform::IDYES, "shorten?", 1}, Case{1, platform::IDNO, "shorten both?", 0}}) {
    SCOPED_TRACE(c.merge);
    Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'A" + std::to_string(++n) + "' WHERE \"Object_Id\" = 9001");
    ui.boxes.clear();
    ui.answers = {c.answer};
    Window(Rename(kDomainA, "A", thousand), nullptr);
    drive_test::Reviewer reviewer;
    int abbreviated = -1;
    reviewer.inspect = [&](CFVUpdateScript* script) { abbreviated = script->GetAbbreviateDisplayFlag(); };
    diagram->SetWindow(kWindow);
    EXPECT_EQ(diagram->Refresh(kWindow, &drive_test::Reviewer::Callback, c.merge), 0) << Boxes();
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes[0].text, c.question);
    EXPECT_EQ(ui.boxes[0].style, platform::MB_YESNO | platform::MB_ICONQUESTION);
    EXPECT_EQ(abbreviated, c.abbreviated);
    EXPECT_EQ(Accesses(), accesses);
  }
}

}  // namespace
