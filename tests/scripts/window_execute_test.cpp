// Playing a script into the host's window through recording client objects: declined changes
// with what depends on them, the completion of creates, the final refresh of the script's
// diagram, and failing callbacks.
#include <map>
#include <string>
#include <vector>

#include "update_fixture.h"
#include "zovev/diagram.h"
#include "zovev/library.h"

using testing::ElementsAreArray;

namespace update_test {
namespace {

// The expected log lines spell this window out as 5, so the two have to change together.
constexpr NRV_WINDOW kWindow = 5;

// The two diagrams and, in each case, the two nodes write to one shared log through their clients,
// so an expected sequence fixes the order of calls between objects as well as within one.
class WindowExecuteTest : public UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    library = factory.CreateLibrary("LIB", nullptr, 1);
    shown = factory.CreateDiagram("D", library, 2);
    other = factory.CreateDiagram("D2", library, 3);
    ASSERT_EQ(shown->SetWindow(kWindow), NRVRC_OK);
    // Never taken as the play's answer.
    shownClient.answers["WindowRefresh"] = 99;
    otherClient.answers["WindowRefresh"] = 99;
    shown->SetClientObject(&shownClient);
    other->SetClientObject(&otherClient);
  }
  void TearDown() override {
    // The clients are members of this fixture, so both diagrams let go of them before the library
    // is dropped and the fixture goes.
    shown->SetClientObject(nullptr);
    other->SetClientObject(nullptr);
    library->Drop();
    UpdateFixture::TearDown();
  }

  CFVLibrary* library = nullptr;
  CFVDiagram* shown = nullptr;
  CFVDiagram* other = nullptr;
  RecordingClient shownClient{log, "D"};
  RecordingClient otherClient{log, "D2"};
};

TEST_F(WindowExecuteTest, PlaysActiveUpdatesCompletesCreatesAndRefreshesTheScriptsDiagram) {
  enum Image { kPre, kPost, kOther };
  struct Case {
    const char* what;
    bool synch;
    Image image;
    // What the clients answer to the named calls: 0 lets the play go on, 79 declines a change, and
    // 7 and 5 are failures that WindowExecute has to return unchanged.
    NRVRC createA, propertyB, createB, postA;
    std::vector<std::string> log;
    NRVRC rc;
    // Change and completion calls that did not fail, with declined ones included and the refresh
    // left out. In the first case A's declined create, B's create, B's property and B's completion
    // make 4; when B's create fails, only A's create counts, which makes 1.
    uint32_t count;
    // Labels of the cancelled updates in script order, with a space between them.
    const char* cancelled;
  };
  const std::string refreshed = "D.WindowRefresh(5,1,0,1,0)";
  const std::vector<std::string> everyChange = {"A.WindowCreate(5)", "B.WindowCreate(5)",
                                                "A.WindowSetProperty(5,A,Name,3)", "B.WindowSetProperty(5,B,Name,3)"};
  // The lines come in by value, so everyChange stays as it is for the next case.
  auto with = [&](std::vector<std::string> lines, std::initializer_list<std::string> more) {
    lines.insert(lines.end(), more);
    return lines;
  };
  const Case cases[] = {
      {"a declined create takes its change with it; the rest is played, completed and refreshed", false, kPre, 79,
       0, 0, 0,
       {"A.WindowCreate(5)", "B.WindowCreate(5)", "B.WindowSetProperty(5,B,Name,3)", "B.PostWindowCreate(5)",
        refreshed},
       NRVRC_OK, 4, "KA PA"},
      {"a declined last change is no failure", false, kPre, 0, 79, 0, 0,
       with(everyChange, {"A.PostWindowCreate(5)", "B.PostWindowCreate(5)", refreshed}), NRVRC_OK, 6, "PB"},
      {"a synchronisation script refreshes without subject areas", true, kPre, 0, 0, 0, 0,
       with(everyChange, {"A.PostWindowCreate(5)", "B.PostWindowCreate(5)", "D.WindowRefresh(5,1,0,0,0)"}), NRVRC_OK,
       6, ""},
      {"the window's diagram as the post-image is refreshed", false, kPost, 0, 0, 0, 0,
       with(everyChange, {"A.PostWindowCreate(5)", "B.PostWindowCreate(5)", refreshed}), NRVRC_OK, 6, ""},
      {"a script of another diagram is played without a refresh", false, kOther, 0, 0, 0, 0,
       with(everyChange, {"A.PostWindowCreate(5)", "B.PostWindowCreate(5)"}), NRVRC_OK, 6, ""},
      {"a failing change stops the play where it is", false, kPre, 0, 0, 7, 0,
       {"A.WindowCreate(5)", "B.WindowCreate(5)"}, 7, 1, ""},
      {"a failing completion stops before the refresh", false, kPre, 0, 0, 0, 5,
       with(everyChange, {"A.PostWindowCreate(5)"}), 5, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node* a = MakeNode("A", 1, 11);
    Node* b = MakeNode("B", 1, 12);
    RecordingClient clientA(log, "A");
    RecordingClient clientB(log, "B");
    a->SetClientObject(&clientA);
    b->SetClientObject(&clientB);
    clientA.answers = {{"WindowCreate", c.createA}, {"PostWindowCreate", c.postA}};
    clientB.answers = {{"WindowCreate", c.createB}, {"WindowSetProperty", c.propertyB}};

    // The cast gives both branches of the conditional one pointer type.
    CFVUpdateScript* script = c.synch ? static_cast<CFVUpdateScript*>(factory.CreateSynchScript(nullptr))
                                      : factory.CreateSingleScript(nullptr);
    CFVDiagram* image = c.image == kOther ? other : shown;
    if (c.image == kPost)
      script->SetPostImage(image);
    else
      script->SetPreImage(image);
    std::map<CFVUpdate*, std::string> labels;
    auto add = [&](const char* label, CFVUpdate* update) {
      labels[update] = label;
      script->Insert(update);
      return update;
    };
    CFVUpdate* createA = add("KA", factory.CreateDoCreate(a));
    add("KB", factory.CreateDoCreate(b));
    // The link makes A's property change depend on A's create, so declining KA cancels PA too. B's
    // two updates are not linked to A's, so they are still played.
    Link(createA, add("PA", factory.CreateDoSetProperty(a, a, "Name")));
    add("PB", factory.CreateDoSetProperty(b, b, "Name"));
    // Drops whatever building the nodes and the script has logged, so that the comparison sees the
    // play alone.
    log.clear();

    EXPECT_EQ(script->WindowExecute(kWindow, 3), c.rc);
    EXPECT_THAT(log, ElementsAreArray(c.log));
    EXPECT_EQ(script->GetExecuteCount(), c.count);
    std::string cancelled;
    // GetNext moves the position on as it returns an update, hence the empty step of the loop.
    for (CFVUpdatePosition pos = script->GetHeadPosition(); pos;) {
      CFVUpdate* u = script->GetNext(pos);
      if (!u->IsCancelled()) continue;
      // Comparing under the mask shows that no other cancel flag is set, also for PA, which is
      // cancelled only through its link.
      EXPECT_EQ(u->GetFlags() & CFVUpdate::kCancelledMask, CFVUpdate::kUserCancelled) << labels[u];
      cancelled += (cancelled.empty() ? "" : " ") + labels[u];
    }
    EXPECT_EQ(cancelled, c.cancelled);
    delete script;
    // The clients are locals of this round, so the nodes must give up their pointers before it
    // ends.
    a->SetClientObject(nullptr);
    b->SetClientObject(nullptr);
  }
}

}  // namespace
}  // namespace update_test
