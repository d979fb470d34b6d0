// The client object: its default answers and refusals with their messages, and the object
// operations that drive the window through it (features, physical properties, create and delete).
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "event_log.h"
#include "platform/ui.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/client_object.h"
#include "zovev/iterator.h"
#include "zovev/list.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace {

// Model objects are tied to a client object and the results are read from the outside: return
// codes, message boxes in the recording UI, entries in the event log and, with the scripted
// client, the list of window calls. A plain client shows the built-in answers. The scripted one
// hands out chosen codes, so a test can see how far an operation such as WindowSetFeatures gets
// before it stops. The link between object and client has two sides and both must be set before an
// operation can run through it. The fixture loads the seeded tables because the expected messages
// contain names found there.
class Shown : public CFVObject {
 public:
  explicit Shown(const char* name) : CFVObject(730, name, nullptr, 1) {}
  // The refusal messages print this next to the object name, as in "Entity 'CUSTOMER'".
  const char* GetClassName() override { return "Entity"; }
};

// A host client object whose window answers from a script and records what it was asked.
class HostClient : public CFVClientObject {
 public:
  // The answer comes from createAnswer and not from the queue, so a create result can be chosen
  // without shifting the answers meant for the property calls after it.
  NRVRC WindowCreate(NRV_WINDOW) override {
    calls.push_back("create");
    return createAnswer;
  }
  NRVRC WindowSetFeature(NRV_WINDOW, int index) override {
    calls.push_back("feature " + std::to_string(index));
    return Next();
  }
  // The record keeps all three numbers in call order: property 3 at index 1 with value index -1
  // becomes "prop 3 1 -1".
  NRVRC WindowSetPhysicalProp(NRV_WINDOW, uint16_t property, int index, int valueIndex) override {
    calls.push_back("prop " + std::to_string(property) + " " + std::to_string(index) + " " +
                    std::to_string(valueIndex));
    return Next();
  }
  // Takes the answers in order, one per feature or property call. An empty queue answers 0, so a
  // script needs to reach only as far as the failure under test.
  NRVRC Next() {
    if (answers.empty()) return 0;
    NRVRC rc = answers.front();
    answers.pop_front();
    return rc;
  }
  // Unlike the queued answers, this one stays in force until a test changes it.
  NRVRC createAnswer = 0;
  std::deque<NRVRC> answers;
  std::vector<std::string> calls;
};

class ClientObjectTest : public ::testing::Test {
 protected:
  // The log is cleared first so that entries from an earlier test cannot be counted here.
  void SetUp() override {
    CMessage::ClearEventLog();
    repository = new CFVRepository("REPO");
    zovev_test::LoadSeededSystemTables(*repository);
    object = new Shown("CUSTOMER");
  }
  // The object is unlinked before it is dropped, because a client declared in a test body is
  // already destroyed by now. The static repository pointer is cleared before the repository goes,
  // so it never refers to a dropped one.
  void TearDown() override {
    object->SetClientObject(nullptr);
    object->Drop();
    CFVObject::m_pCurrentRepository = nullptr;
    repository->Drop();
    CMessage::ClearEventLog();
  }
  // Links both sides, as the host does.
  void Attach(CFVClientObject* client) {
    client->SetFVObject(object);
    object->SetClientObject(client);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& box : ui.boxes) out.push_back(box.text);
    return out;
  }
  platform::RecordingUi ui;
  CFVRepository* repository = nullptr;
  Shown* object = nullptr;
};

TEST_F(ClientObjectTest, DefaultAnswersWithoutMessages) {
  CFVClassFactory factory;
  CFVClientObject* client = factory.CreateClientObject();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->GetFVObject(), nullptr);
  Attach(client);
  const NRV_WINDOW w = 42;
  // Starts at a value other than 0, so that the 0 expected below proves WindowModifySASD wrote to
  // it.
  int changed = 7;
  int32_t id = 0;
  int16_t table = 0;
  CFVSubjectArea* area = nullptr;
  struct Case {
    const char* what;
    NRVRC rc;
    NRVRC expected;
  };
  // The calls run while this table is built, so all of them are over before the first comparison.
  // Adding a member, removing one and Show answer 5 where the others answer 0.
  const Case cases[] = {
      {"WindowSetTextUdps", client->WindowSetTextUdps(w, "Note"), 0},
      {"RetrieveUdpsFromWindow", client->RetrieveUdpsFromWindow(w), 0},
      {"SetPhysicalProps", client->SetPhysicalProps(3), 0},
      {"WindowRefresh", client->WindowRefresh(w, 1, 2, 3, 4), 0},
      {"RetrievePhysicalPropsFromWindow", client->RetrievePhysicalPropsFromWindow(w, 1, 2), 0},
      {"WindowCreate", client->WindowCreate(w), 0},
      {"PostWindowCreate", client->PostWindowCreate(w), 0},
      {"WindowSetObjectId", client->WindowSetObjectId(w), 0},
      {"WindowSetProperty", client->WindowSetProperty(w, object, "Name", 0), 0},
      {"WindowAddMember", client->WindowAddMember(w, object), 5},
      {"WindowRemoveMember", client->WindowRemoveMember(w, object), 5},
      {"WindowClearFeature", client->WindowClearFeature(w, 0), 0},
      {"WindowModifySASD", client->WindowModifySASD(w, 1, changed, 2), 0},
      {"RetrieveFromWindow", client->RetrieveFromWindow(w, 0), 0},
      {"Show", client->Show(w, 1, 2, 3), 5},
      {"LoadIntoWindow", client->LoadIntoWindow(w, 1, 2, 3), 0},
      {"GetNrvRelId", client->GetNrvRelId(), 0},
      {"RetrieveSubjectAreaByName", client->RetrieveSubjectAreaByName(w, "Main", area), 0},
      {"HandleNrvEvent", client->HandleNrvEvent(1, nullptr, nullptr, 2, 3, nullptr), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rc, c.expected) << c.what;
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(client->WindowGetUdpHandle(w, 1), nullptr);
  client->WindowGetSASDHandles(w, 1, id, table);
  client->WindowGetDisplayFeatures(w);
  client->WindowSetEmpty(w, 1);
  client->SetObjectIdsInWindow();
  client->LoadSubObjects();
  // Even the calls that answered 5 must do so silently, unlike the refusals in the next test.
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(zovev_test::LoggedMessages().empty());
  // The object lets go of the client before the delete, so it is not left with a pointer to freed
  // memory.
  object->SetClientObject(nullptr);
  delete client;
}

TEST_F(ClientObjectTest, RefusalsShowAndLogTheirMessages) {
  CFVClientObject client;
  Attach(&client);
  object->SetFeature(uint16_t{2}, 0, nullptr, int32_t{5}, 0);  // "Color1"
  // Physical property 2 is "Tablespace" in the seeded list.
  struct Case {
    const char* what;
    NRVRC rc;
    NRVRC expected;
    int32_t number;
    std::string text;
  };
  // Initialisers run from top to bottom, so box i belongs to case i. WindowSetFeature stands
  // apart: it shows its refusal but returns 0 and logs number 0, while the others return and log
  // 5. Its second argument is the feature index, and index 0 is the "Color1" set above.
  const Case cases[] = {
      {"WindowSetFeature", client.WindowSetFeature(1, 0), 0, 0,
       "Attempt to set 'Color1' feature for Entity 'CUSTOMER' in edit window. Modifying feature 'Color1' is not "
       "supported"},
      {"WindowRetrieveStoredDisplay", client.WindowRetrieveStoredDisplay(1, 0, nullptr), 5, 5,
       "Attempt to retrieve features for Entity 'CUSTOMER' from stored display. Not supported for Entity objects"},
      {"WindowSetPhysicalProp", client.WindowSetPhysicalProp(1, 2, 0, -1), 5, 5,
       "Internal error. Attempt to set physical property Tablespace in current diagram. Not supported"},
      {"WindowClearPhysicalProp", client.WindowClearPhysicalProp(1, 2, 0), 5, 5,
       "Internal error. Attempt to clear physical property Tablespace in current diagram. Not supported"},
      {"WindowRetrieveSASD", client.WindowRetrieveSASD(1, nullptr), 5, 5,
       "Attempt to retrieve features for Entity 'CUSTOMER' from edit window. Not supported for Entity objects"},
  };
  // This must be an assertion that ends the test, since the loop indexes the boxes by case.
  ASSERT_EQ(ui.boxes.size(), std::size(cases));
  const auto messages = zovev_test::LoggedMessages();
  ASSERT_GE(messages.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.rc, c.expected);
    EXPECT_EQ(ui.boxes[i].text, c.text);
    // The log may hold earlier entries, so the cases are matched with its tail: with 5 cases and 7
    // messages, case 0 is entry 2.
    CMessage* logged = messages[messages.size() - std::size(cases) + i];
    ASSERT_NE(logged, nullptr);
    EXPECT_EQ(logged->GetMessageText(), c.text);
    EXPECT_EQ(logged->GetMessageNo(), c.number);
    EXPECT_EQ(logged->GetSeverity(), 16);
  }
  object->SetClientObject(nullptr);
}

// The base client's refusal returns 0, so the object goes on to its second feature and two boxes
// appear. The scripted 7 on the first feature ends the loop and becomes the result, so "feature 1"
// is never sent.
TEST_F(ClientObjectTest, WindowSetFeaturesGoesOnPastTheDefaultRefusalAndStopsAtAFailure) {
  object->SetFeature(uint16_t{1}, 0, nullptr, int32_t{1}, 0);  // "Font"
  object->SetFeature(uint16_t{2}, 0, nullptr, "red", 0);       // "Color1"
  EXPECT_EQ(object->WindowSetFeatures(1), 0) << "no client object: nothing to drive";
  CFVClientObject base;
  Attach(&base);
  EXPECT_EQ(object->WindowSetFeatures(1), 0);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_NE(ui.boxes[0].text.find("'Font' feature"), std::string::npos);
  EXPECT_NE(ui.boxes[1].text.find("'Color1' feature"), std::string::npos);
  HostClient host;
  Attach(&host);
  host.answers = {7};
  EXPECT_EQ(object->WindowSetFeatures(1), 7);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"feature 0"}));
}

TEST_F(ClientObjectTest, WindowSetPhysicalPropsPassesOver79AndStopsAtOtherFailures) {
  HostClient host;
  Attach(&host);
  EXPECT_EQ(object->WindowSetPhysicalProps(1), 0);
  EXPECT_TRUE(host.calls.empty()) << "no physical properties: nothing sent";
  for (uint16_t id : {uint16_t{1}, uint16_t{3}, uint16_t{4}, uint16_t{5}})
    ASSERT_EQ(object->SetPhysicalProp(id, int32_t{10}, -1), 0);
  // Properties 1, 3, 4 and 5 sit at indexes 0 to 3. The first answer is passed over, the second is
  // success and 19 on the third stops the loop, so property 5 is never sent.
  host.answers = {NRVRC_WINDOW_NOT_APPLIED, 0, 19};
  EXPECT_EQ(object->WindowSetPhysicalProps(1), 19);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"prop 1 0 -1", "prop 3 1 -1", "prop 4 2 -1"}));
}

TEST_F(ClientObjectTest, CreateFromDbmsWritesPhysicalPropsAlsoAfter79AndDeleteClearsHandles) {
  HostClient host;
  Attach(&host);
  ASSERT_EQ(object->SetPhysicalProp(uint16_t{1}, int32_t{10}, -1), 0);
  struct Case {
    NRVRC create;
    NRVRC expected;
    std::vector<std::string> calls;
  };
  // A window that did not apply the create still gets its physical properties and the result
  // becomes 0. Any other failure, here 3, is returned at once with no property sent.
  const Case cases[] = {
      {0, 0, {"create", "prop 1 0 -1"}},
      {NRVRC_WINDOW_NOT_APPLIED, 0, {"create", "prop 1 0 -1"}},
      {3, 3, {"create"}},
  };
  for (const Case& c : cases) {
    // Without this the calls of the earlier cases would be compared again.
    host.calls.clear();
    host.createAnswer = c.create;
    EXPECT_EQ(host.WindowCreateFromDBMS(1), c.expected) << c.create;
    EXPECT_EQ(host.calls, c.calls) << c.create;
  }
  // Delete: the object and its image are left without a client handle.
  Shown* image = new Shown("CUSTOMER");
  object->SetImage(image);
  // Only the object is given the handle, yet the image reads 0x77 too: the setter passes it on
  // through the image link. The delete below has to clear both sides.
  object->SetClientHandle(0x77);
  EXPECT_EQ(image->GetClientHandle(), 0x77u);
  EXPECT_EQ(host.WindowDeleteFromDBMS(1), 0);
  EXPECT_EQ(object->GetClientHandle(), 0u);
  EXPECT_EQ(image->GetClientHandle(), 0u);
  object->SetImage(nullptr);
  image->Drop();
}

TEST_F(ClientObjectTest, ClearClientHandlesWithContents) {
  CFVClassFactory factory;
  CFVClassFactory* saved = CFVObject::m_pClassFactory;
  // The static pointer refers to a local factory from here on, so the saved one must be put back
  // before the test ends.
  CFVObject::m_pClassFactory = &factory;
  CFVList* list = factory.CreateList("Things", nullptr);
  // Having the list as its context is what places this object among the contents to be cleared.
  CFVObject* inside = new CFVObject(731, "inside", list, 2);
  inside->SetClientHandle(5);
  list->SetClientHandle(6);
  list->ClearClientHandlesWithContents();
  EXPECT_EQ(inside->GetClientHandle(), 0u);
  EXPECT_EQ(list->GetClientHandle(), 0u);
  // The list is emptied and dropped while the local factory is still installed.
  list->SetEmpty();
  list->Drop();
  CFVObject::m_pClassFactory = saved;
}

}  // namespace
