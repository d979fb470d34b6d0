// The generic writers against a scripted server: the base create and delete, the name and text
// properties through the base property write, text properties in chunks, display features with
// the kinds of value they hold and their clears, physical-property clears, profile assignments,
// the first failure ending a write, and review mode, where no call is made and the factory is
// asked for each line's update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"
#include "zovev/user.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The class every object under test belongs to unless a case needs another one. The number is also
// what a create sends as its second parameter, and review texts render the class as "Permission
// Profile".
constexpr int16_t kProfileClass = 19;
constexpr int16_t kEntityClass = 4;
constexpr uint16_t kDefinition = 2;  // a text property of every class
constexpr uint16_t kOwner = 11;      // a text property of tables
// Feature ids and property ids are separate number ranges that overlap: 2 is both kDefinition and
// kColor1. In a recorded "2/11" the position tells them apart, the feature before the slash and
// the property after it.
constexpr uint16_t kFont = 1, kColor1 = 2, kRectangle = 4;
constexpr uint16_t kTrigger = 6, kUserType = 7;  // physical properties: a text, a number

// A bare object to call the generic writers on, with nothing added except the two overrides the
// tests steer: where contained objects hang, and which sub-object the container reports.
class Node : public CFVObject {
 public:
  Node(int16_t classId, const char* name, CFVObject* context, uint32_t id) : CFVObject(classId, name, context, id) {}
  uint32_t GetSubObjectId() override { return subObject; }
  // Holds objects of its own class in its context, as a diagram holds its contents.
  CFVObject** GetContextChainAnchor(int16_t classId) override {
    // Only a request for the node's own class gets the local chain; other classes fall through to
    // the base. This is what lets "C" hold "E", since both are of class 19.
    return classId == GetClass() ? &contents : CFVObject::GetContextChainAnchor(classId);
  }
  // Zero by default. A test sets it on the container to see the last argument of a feature update
  // change from 0 to 1.
  uint32_t subObject = 0;
  CFVObject* contents = nullptr;
};

// Stands in for the real factory so that review mode can be observed. Each override notes who was
// asked for what and returns null, so the writers under test have to cope with getting no update
// object. Ordinary writes must leave the list empty.
class RecordingFactory : public CFVClassFactory {
 public:
  CFVUpdate* CreateDoSetProperty(CFVObject* object, CFVObject* to, const char* name) override {
    made.push_back("property " + Who(object, to) + name);
    return nullptr;
  }
  CFVUpdate* CreateDoSetFeature(CFVObject* object, CFVObject* to, uint16_t feature, uint16_t property,
                                CFVObject* display) override {
    // Reads as "feature E self 4/0 in Display1"; the part from " in " on is left out when no
    // display is passed, so a lost display shows up as a shorter entry.
    made.push_back("feature " + Who(object, to) + std::to_string(feature) + "/" + std::to_string(property) +
                   (display != nullptr ? std::string(" in ") + display->GetName() : std::string()));
    return nullptr;
  }
  CFVUpdate* CreateDoCreate(CFVObject* object) override {
    made.push_back(std::string("create ") + object->GetName());
    return nullptr;
  }
  CFVUpdate* CreateDoDelete(CFVObject* object) override {
    made.push_back(std::string("delete ") + object->GetName());
    return nullptr;
  }
  CFVUpdate* CreateDoSetPhysicalProp(CFVObject* object, CFVObject* to, uint16_t id) override {
    made.push_back("physical " + Who(object, to) + std::to_string(id));
    return nullptr;
  }
  CFVUpdate* CreateDoSetProfileAssign(CFVObject* object, CFVObject* to, uint32_t user, uint32_t profile) override {
    // The two handles are turned into names at the moment of the call, so the entry stays readable
    // after the user or profile has been dropped.
    made.push_back("profile " + Who(object, to) + Named(user) + "/" + Named(profile));
    return nullptr;
  }
  static std::string Named(uint32_t handle) {
    // Handle 0 is not looked up at all. It gives "0", and so does a handle whose object is gone,
    // so an entry alone cannot tell those two apart.
    CFVObject* o = handle != 0 ? CFVObject::LiveObject(handle) : nullptr;
    return o != nullptr ? o->GetName() : "0";
  }
  static std::string Who(CFVObject* object, CFVObject* to) {
    // Tells a set from a clear: the setters pass the object itself as target (" self "), the
    // clears pass null (" none "). " other " would reveal a writer that handed over the wrong
    // object.
    return std::string(object->GetName()) + (to == object ? " self " : to == nullptr ? " none " : " other ");
  }
  std::vector<std::string> made;
};

class GenericWritesTest : public zovev_test::ScriptedServerTest {
 protected:
  // The connection comes first, then the repository, then the container and the object inside it.
  // The object gets no access id of its own, yet its calls are expected to carry the 9 set on the
  // repository and the container.
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    repository->SetAccessId(9);
    container = new Node(kProfileClass, "C", repository, 30);
    container->SetAccessId(9);
    object = new Node(kProfileClass, "E", container, 31);
  }
  void TearDown() override {
    // The script pointer is static and points at a list on a test's stack. Clearing it first keeps
    // a test that ended early from leaving review mode on, with a dangling list, for the release
    // below and for later tests.
    CFVObject::m_pDisplayUpdateScript = nullptr;
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    // The summary also holds lines of other kinds, so only those that begin with "call " are kept.
    // Tests that must prove complete silence compare the whole summary instead.
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // Read at the time of use, since the session number comes from the repository and is not a
  // constant the expectations could spell out.
  std::string Session() const { return std::to_string(repository->GetSessionId()); }
  // Each call with every parameter's flags and size: "name(flags/size=value, ...)".
  std::vector<std::string> TypedCalls() const {
    std::vector<std::string> lines;
    // Works on the recorded operations and not on the summary, because the summary lines show
    // values only and would hide a wrong type or width.
    for (const auto& op : server->OpsOf(zovev_test::ScriptedServer::Op::Call)) {
      std::string line = op.name + "(";
      for (size_t i = 0; i < op.params.size(); ++i) {
        const auto& p = op.params[i];
        char flags[16];
        // Only the low 16 bits are printed, in hex, so the text has at most four digits and fits
        // the buffer. The in-out id shows as 8001.
        std::snprintf(flags, sizeof flags, "%x", static_cast<unsigned>(p.flags & 0xFFFF));
        // A parameter without a value prints NULL, while an empty text prints nothing after the
        // equals sign, so the two stay distinct in the comparison.
        line += (i != 0 ? ", " : "") + std::string(flags) + "/" + std::to_string(p.size) + "=" +
                (p.value ? *p.value : std::string("NULL"));
      }
      lines.push_back(line + ")");
    }
    return lines;
  }
  // Fits only the fixture's own object, as access id 9 and object id 31 are written in. The last
  // argument is 0 for the chunk that replaces the stored text and -1 for one that is appended.
  std::string TextCall(int property, const std::string& chunk, int append) const {
    return "call nrv_object_text_prop_update(" + Session() + ", 9, 31, " + std::to_string(property) + ", " + chunk +
           ", " + std::to_string(append) + ")";
  }
  // Number and text are separate slots, and the caller writes "NULL" for the one not sent. Unlike
  // the text call this one starts with the access id and has no session, so the helper can be
  // static.
  static std::string FeatureCall(int feature, int property, int display, const char* number, const std::string& text,
                                 int sub = 0) {
    return "call nrv_object_feature_update(9, 31, " + std::to_string(feature) + ", " + std::to_string(property) +
           ", " + std::to_string(display) + ", " + number + ", " + text + ", " + std::to_string(sub) + ")";
  }
  void SetText(uint16_t id, const std::string& text) {
    object->SetTextProp(id, NRV_DT_TEXTPTR, 0, text.c_str());
  }
  // The event log is static and keeps growing until it is cleared, so a test that expects an exact
  // list must clear it before the step it checks. Null entries are skipped.
  std::vector<int32_t> LoggedNumbers() const {
    std::vector<int32_t> numbers;
    for (CMessage* m : CMessage::m_EventLog)
      if (m != nullptr) numbers.push_back(m->GetMessageNo());
    return numbers;
  }

  platform::RecordingUi ui;
  // The fixture's members outlive TearDown, so the factory the repository was made with still
  // exists while the repository is released.
  RecordingFactory factory;
  CFVRepository* repository = nullptr;
  Node* container = nullptr;
  Node* object = nullptr;
};

TEST_F(GenericWritesTest, PropertyWriteSendsTheNameOrTheTextOrRefuses) {
  EXPECT_EQ(object->ServerSetProperty("Name"), 0);
  // The name travels through a procedure of its own, as property 1 with the value "E", and not
  // through the chunked text call.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_object_string_prop_update(" + Session() + ", 9, 31, 1, E)"));

  // A text property of every class goes through the text writer.
  server->ClearLog();
  SetText(kDefinition, "about E");
  EXPECT_EQ(object->ServerSetProperty("Definition"), 0);
  EXPECT_THAT(Calls(), ElementsAre(TextCall(kDefinition, "about E", 0)));

  // Neither a text property of the class nor the name: 27 and its message, nothing written. A
  // text property of another class is as unknown here as a made-up name.
  server->ClearLog();
  for (const char* name : {"Owner", "Public", "No Such Property"}) {
    SCOPED_TRACE(name);
    // Cleared on each turn, so the single 27 expected below belongs to this name and not to an
    // earlier one.
    CMessage::ClearEventLog();
    EXPECT_EQ(object->ServerSetProperty(name), NRVRC_UNKNOWN_PROPERTY);
    EXPECT_THAT(LoggedNumbers(), ElementsAre(27));
  }
  EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(GenericWritesTest, TextPropertyGoesInChunksTheFirstReplacingTheRestAppending) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> chunks;
  };
  const std::string x250(250, 'x');
  // A chunk holds at most 250 characters, and the cut moves back so that no chunk ends in blanks
  // when more follows: 247 x's, three blanks and "y" split after 247, and the blanks lead the
  // second chunk. With 250 blanks in front there is no earlier place to cut, so they go as one
  // full chunk.
  const Case cases[] = {
      {"no value: one empty chunk", "", {""}},
      {"exactly 250", x250, {x250}},
      {"251", x250 + "y", {x250, "y"}},
      {"251, blanks at the cut", std::string(247, 'x') + "   y", {std::string(247, 'x'), "   y"}},
      {"250 leading blanks: the blanks whole, then the rest", std::string(250, ' ') + "abc",
       {std::string(250, ' '), "abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    SetText(kDefinition, c.text);
    EXPECT_EQ(object->ServerSetTextProp(kDefinition), 0);
    std::vector<std::string> expected;
    // The first chunk carries 0 and each later one -1. An empty text still expects one call,
    // because that call is what replaces the old value on the server.
    for (size_t i = 0; i < c.chunks.size(); ++i) expected.push_back(TextCall(kDefinition, c.chunks[i], i == 0 ? 0 : -1));
    EXPECT_EQ(Calls(), expected);
  }
}

TEST_F(GenericWritesTest, AFailedChunkEndsTheWriteAndKeepsTheText) {
  // 501 characters make three chunks of 250, 250 and 1, so a failure on the second leaves one
  // chunk that must not be sent.
  const std::string text = std::string(250, 'a') + std::string(250, 'b') + "c";
  SetText(kDefinition, text);
  // Scripted answers are used up in order: this plain one lets the first chunk succeed, and the
  // next line fails the second.
  server->OnCall("nrv_object_text_prop_update");
  server->OnCall("nrv_object_text_prop_update").Fail(20008, "NRV020008: bad");
  // The server's error 20008 comes back as 19, the code these tests expect for any refused call,
  // whatever its server number.
  EXPECT_EQ(object->ServerSetTextProp(kDefinition), 19);
  EXPECT_THAT(Calls(), ElementsAre(TextCall(kDefinition, std::string(250, 'a'), 0),
                                   TextCall(kDefinition, std::string(250, 'b'), -1)));
  // The property is read back through a pointer after the failure. The whole text of 501
  // characters must still be there, so the write can be tried again from the start.
  const char* kept = nullptr;
  ASSERT_EQ(object->GetTextProp(kDefinition, NRV_DT_TEXTPTR, sizeof kept, &kept), 1);
  EXPECT_EQ(std::string(kept), text);
}

TEST_F(GenericWritesTest, FeaturesAreSentWithTheirKindOfValue) {
  Node* display = new Node(kProfileClass, "Display1", container, 77);
  // A result below 0 would mean the feature was not stored. The value's own type, number or text,
  // decides later which of the two value slots is filled.
  ASSERT_GE(object->SetFeature(kColor1, 0, nullptr, 12, 0), 0);
  ASSERT_GE(object->SetFeature(kFont, kOwner, nullptr, "Arial", 0), 0);
  ASSERT_GE(object->SetFeature(kRectangle, 0, display, "1, 2, 3, 4", 0), 0);
  // Font is now held twice, once for property 11 and once for property 0, and both are sent: a
  // feature is identified by its id together with its property. The empty text is sent as an empty
  // text and not as NULL.
  ASSERT_GE(object->SetFeature(kFont, 0, nullptr, "", 0), 0);

  EXPECT_EQ(object->ServerSetFeatures(), 0);
  EXPECT_THAT(Calls(), ElementsAre(FeatureCall(kColor1, 0, 0, "12", "NULL"), FeatureCall(kFont, kOwner, 0, "NULL", "Arial"),
                                   FeatureCall(kRectangle, 0, 77, "NULL", "1, 2, 3, 4"),
                                   FeatureCall(kFont, 0, 0, "NULL", "")));

  // A feature the object does not hold is sent with neither value; in a sub-diagram the last
  // argument says so.
  server->ClearLog();
  // Any sub-object other than 0 counts as a sub-diagram: 5 here gives the final argument 1, not 5.
  // The object holds Color1 only for property 0, so asking for it with property 11 finds no value.
  container->subObject = 5;
  EXPECT_EQ(object->ServerSetFeature(kColor1, kOwner, nullptr), 0);
  EXPECT_THAT(Calls(), ElementsAre(FeatureCall(kColor1, kOwner, 0, "NULL", "NULL", 1)));

  // An object without features writes nothing.
  server->ClearLog();
  EXPECT_EQ(display->ServerSetFeatures(), 0);
  EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(GenericWritesTest, TheFirstFailedFeatureEndsTheWalk) {
  ASSERT_GE(object->SetFeature(kColor1, 0, nullptr, 1, 0), 0);
  ASSERT_GE(object->SetFeature(kColor1, kDefinition, nullptr, 2, 0), 0);
  ASSERT_GE(object->SetFeature(kFont, 0, nullptr, "Arial", 0), 0);
  // The first update passes and the second fails, so the font, third in the order they were set,
  // must not appear among the calls.
  server->OnCall("nrv_object_feature_update");
  server->OnCall("nrv_object_feature_update").Fail(20008, "NRV020008: bad");
  EXPECT_EQ(object->ServerSetFeatures(), 19);
  EXPECT_THAT(Calls(), ElementsAre(FeatureCall(kColor1, 0, 0, "1", "NULL"), FeatureCall(kColor1, kDefinition, 0, "2", "NULL")));
}

TEST_F(GenericWritesTest, ReviewModeCallsNothingAndAsksTheFactoryForEachUpdate) {
  Node* display = new Node(kProfileClass, "Display1", container, 77);
  ASSERT_GE(object->SetFeature(kColor1, 0, nullptr, 12, 0), 0);
  ASSERT_GE(object->SetFeature(kRectangle, 0, display, "1, 2, 3, 4", 0), 0);
  // Written to the server this would take three chunks. In review mode the factory is asked once
  // for the property, however long the text is.
  SetText(kDefinition, std::string(600, 'x'));
  Node* renamed = new Node(kProfileClass, "NEW", container, 32);
  Node* image = new Node(kProfileClass, "OLD", container, 32);
  // Both nodes carry id 32, the image under the name "OLD". The factory must be asked with the
  // renamed object, so the entry reads NEW.
  renamed->SetImage(image);

  CFVDisplayList lines;
  // Setting the pointer is what switches review mode on; the same writer calls then add rows to
  // this list and send nothing.
  CFVObject::m_pDisplayUpdateScript = &lines;
  EXPECT_EQ(object->ServerSetProperty("Name"), 0);
  EXPECT_EQ(renamed->ServerSetProperty("Name"), 0);
  EXPECT_EQ(object->ServerSetProperty("Definition"), 0);
  EXPECT_EQ(object->ServerSetFeatures(), 0);
  EXPECT_EQ(object->ServerSetFeature(kFont, kOwner, nullptr), 0);
  EXPECT_EQ(object->ServerSetProperty("No Such Property"), NRVRC_UNKNOWN_PROPERTY);
  CFVObject::m_pDisplayUpdateScript = nullptr;
  // The list holds plain pointers, so the test has to delete the rows itself.
  for (CFVUpdateDisplay* row : lines) delete row;

  EXPECT_THAT(server->Summary(), IsEmpty());
  EXPECT_THAT(factory.made, ElementsAre("property E self Name", "property NEW self Name", "property E self Definition",
                                        "feature E self 2/0", "feature E self 4/0 in Display1", "feature E self 1/11"));
  // Review mode still checks the property name: the unknown one logs its 27 and adds no entry to
  // the factory's list.
  EXPECT_THAT(LoggedNumbers(), ElementsAre(27));
}

// Every generic writer's exact call: the procedure, each parameter's flags (1 number, 2 text,
// 8001 the in-out id) and width, and the values, NULL where none is sent.
TEST_F(GenericWritesTest, EachWriterMakesItsExactCall) {
  Node* twin = new Node(kProfileClass, "T", container, 40);
  Node* display = new Node(kProfileClass, "Display1", container, 77);
  CFVUser* user = factory.CreateUser("ann", repository, 60);
  CFVPermProfile* profile = factory.CreatePermProfile("Editors", repository, 70);
  // Id 0 marks an object the server does not know yet. One such node is created and another is
  // deleted, and the delete must then make no call.
  Node* fresh = new Node(kProfileClass, "NEW", container, 0);
  Node* unstored = new Node(kProfileClass, "X", container, 0);
  // The twin's id, 40, is the fourth parameter of the create. Without a twin that place holds 0,
  // as the next test shows.
  fresh->SetTwin(twin);
  struct Case {
    const char* what;
    std::function<NRVRC()> write;
    std::vector<std::string> calls;
  };
  // Read "1/4=9" as a number of four bytes with value 9, and "2/3=NEW" as a text of three
  // characters. Handles never reach the server: the assignment sends the ids 60 and 70 of the user
  // and the profile. The cases after the delete go on using the same object, whose id 31 the
  // delete leaves in place.
  const Case cases[] = {
      {"create: access, class, name, twin, the id in and out", [&] { return fresh->ServerCreate(); },
       {"nrv_object_create(1/4=9, 1/2=19, 2/3=NEW, 1/4=40, 8001/4=0)"}},
      {"delete", [&] { return object->ServerDelete(); }, {"nrv_object_delete(1/4=9, 1/4=31)"}},
      {"delete of an object never stored: nothing", [&] { return unstored->ServerDelete(); }, {}},
      {"feature clear", [&] { return object->ServerClearFeature(kColor1, kOwner, nullptr); },
       {"nrv_object_feature_clear(1/4=9, 1/4=31, 1/2=2, 1/2=11, 1/4=0)"}},
      {"feature clear in a stored display", [&] { return object->ServerClearFeature(kRectangle, 0, display); },
       {"nrv_object_feature_clear(1/4=9, 1/4=31, 1/2=4, 1/2=0, 1/4=77)"}},
      {"physical property clear", [&] { return object->ServerClearPhysicalProp(kTrigger); },
       {"nrv_object_phys_prop_clear(1/4=9, 1/4=31, 1/2=6)"}},
      {"profile assignment: no session, the object, user and profile",
       [&] { return object->ServerSetProfileAssignment(user->GetHandle(), profile->GetHandle()); },
       {"nrv_object_prof_assign_update(1/4=31, 1/4=60, 1/4=70)"}},
      {"default profile: object 0 and user 0",
       [&] { return object->ServerSetProfileAssignment(0, profile->GetHandle()); },
       {"nrv_object_prof_assign_update(1/4=0, 1/4=0, 1/4=70)"}},
      {"profile assignment clear", [&] { return object->ServerClearProfileAssignment(user->GetHandle()); },
       {"nrv_object_prof_assign_clear(1/4=31, 1/4=60)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    EXPECT_EQ(c.write(), 0);
    EXPECT_EQ(TypedCalls(), c.calls);
  }
  user->Drop();
  profile->Drop();
}

TEST_F(GenericWritesTest, CreateTakesTheServersIdAndVersionOneThenWritesFeaturesAndPhysicalProperties) {
  Node* fresh = new Node(kProfileClass, "NEW", container, 0);
  // A version other than 1, so that the reset by the create can be seen.
  fresh->SetVersion(7);
  ASSERT_GE(fresh->SetFeature(kColor1, 0, nullptr, 12, 0), 0);
  ASSERT_EQ(fresh->SetPhysicalProp(kUserType, 5, -1), 0);
  // The scripted output is the id the server hands back. The feature and property calls below
  // carry 1234, so the create must store the id before it writes anything that refers to the
  // object.
  server->OnCall("nrv_object_create").Outputs({"1234"});
  EXPECT_EQ(fresh->ServerCreate(), 0);
  EXPECT_EQ(fresh->GetId(), 1234u);
  EXPECT_EQ(fresh->GetVersion(), 1u);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_object_create(9, 19, NEW, 0, out:0)",
                                   "call nrv_object_feature_update(9, 1234, 2, 0, 0, 12, NULL, 0)",
                                   "call nrv_object_phys_prop_update(9, 1234, 7, 0, 0, NULL, 5, NULL, 0)"));

  // An id reserved beforehand goes in; the first failing step ends the create with its code and
  // writes nothing after it.
  struct Case {
    const char* failing;
    size_t calls;
  };
  // The number is the position of the failing step, create, then feature, then physical property.
  // The node keeps both values between turns, so each turn has all three steps to go through.
  for (const Case& c : {Case{"nrv_object_create", 1}, Case{"nrv_object_feature_update", 2},
                        Case{"nrv_object_phys_prop_update", 3}}) {
    SCOPED_TRACE(c.failing);
    server->ClearLog();
    fresh->SetId(5000);
    fresh->SetVersion(7);
    // A success is queued only when a later step is to fail. Queued ahead of the failing create it
    // would be used up first and the failure would come too late.
    if (std::string(c.failing) != "nrv_object_create") server->OnCall("nrv_object_create").Outputs({"5000"});
    server->OnCall(c.failing).Fail(20007, "NRV020007: not allowed");
    EXPECT_EQ(fresh->ServerCreate(), 19);
    EXPECT_EQ(Calls().size(), c.calls);
    EXPECT_EQ(Calls().front(), "call nrv_object_create(9, 19, NEW, 0, out:5000)");
    // The version becomes 1 as soon as the create call succeeds, and a later failure does not take
    // it back. Only a failed create leaves the 7.
    EXPECT_EQ(fresh->GetVersion(), std::string(c.failing) == "nrv_object_create" ? 7u : 1u);
  }
}

// A profile handle that names no permission profile, a user handle that names no object any
// more, or a clear whose handle names no user, answers 2 and writes nothing, in review mode too;
// the plural writer stops there.
TEST_F(GenericWritesTest, HandlesOfTheWrongKindAnswerTwoAndWriteNothing) {
  CFVUser* user = factory.CreateUser("ann", repository, 60);
  CFVPermProfile* profile = factory.CreatePermProfile("Editors", repository, 70);
  Node* stranger = new Node(kEntityClass, "S", nullptr, 80);
  // The handle is read before the object is dropped, because afterwards nothing is left to ask for
  // it.
  const uint32_t gone = [&] {
    Node* n = new Node(kProfileClass, "GONE", container, 81);
    const uint32_t h = n->GetHandle();
    n->Drop();
    return h;
  }();
  struct Case {
    const char* what;
    std::function<NRVRC()> write;
  };
  // User handle 0 is a valid request for the default profile, so a gone user must not be treated
  // as 0, or an assignment for one user would change the default for all. A clear has no such
  // meaning for 0 and refuses it.
  const Case cases[] = {
      {"profile handle 0", [&] { return object->ServerSetProfileAssignment(user->GetHandle(), 0); }},
      {"profile handle of a user", [&] { return object->ServerSetProfileAssignment(user->GetHandle(), user->GetHandle()); }},
      {"profile handle of another class", [&] { return object->ServerSetProfileAssignment(0, stranger->GetHandle()); }},
      {"profile handle of a gone object", [&] { return object->ServerSetProfileAssignment(user->GetHandle(), gone); }},
      {"user handle of a gone object: not the default profile",
       [&] { return object->ServerSetProfileAssignment(gone, profile->GetHandle()); }},
      {"clear with handle 0", [&] { return object->ServerClearProfileAssignment(0); }},
      {"clear with a profile's handle", [&] { return object->ServerClearProfileAssignment(profile->GetHandle()); }},
      {"clear with a gone handle", [&] { return object->ServerClearProfileAssignment(gone); }},
  };
  CFVDisplayList lines;
  for (bool review : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (review ? " (review)" : ""));
      CMessage::ClearEventLog();
      CFVObject::m_pDisplayUpdateScript = review ? &lines : nullptr;
      EXPECT_EQ(c.write(), NRVRC_INTERNAL);
      CFVObject::m_pDisplayUpdateScript = nullptr;
      // Only the presence of message 2 is required, so other messages logged along with it do not
      // fail the case.
      EXPECT_THAT(LoggedNumbers(), testing::Contains(2));
    }
  }
  EXPECT_THAT(lines, IsEmpty());
  EXPECT_THAT(factory.made, IsEmpty());
  EXPECT_THAT(Calls(), IsEmpty());

  // The rows in order; the first refused one ends the walk.
  object->SetProfileAssignment(user->GetHandle(), profile->GetHandle());
  CFVUser* second = factory.CreateUser("bob", repository, 61);
  object->SetProfileAssignment(second->GetHandle(), profile->GetHandle());
  // Each stored assignment makes one call, in the order they were set: user 60, then user 61.
  EXPECT_EQ(object->ServerSetProfileAssignments(), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_object_prof_assign_update(31, 60, 70)",
                                   "call nrv_object_prof_assign_update(31, 61, 70)"));
  server->ClearLog();
  server->OnCall("nrv_object_prof_assign_update").Fail(20007, "NRV020007: not allowed");
  EXPECT_EQ(object->ServerSetProfileAssignments(), 19);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_object_prof_assign_update(31, 60, 70)"));
  server->ClearLog();
  // An object without assignments succeeds without a call, even one that has no context.
  EXPECT_EQ(stranger->ServerSetProfileAssignments(), 0);
  EXPECT_THAT(Calls(), IsEmpty());
  user->Drop();
  second->Drop();
  profile->Drop();
  stranger->Drop();
}

// In review mode the new writers call nothing; each asks the factory for its update (a clear
// without a target, a cleared assignment with profile 0), and a create's features and physical
// properties follow its own line, also for an object never stored.
TEST_F(GenericWritesTest, ReviewModeOfCreatesDeletesClearsAndAssignments) {
  CFVUser* user = factory.CreateUser("ann", repository, 60);
  CFVPermProfile* profile = factory.CreatePermProfile("Editors", repository, 70);
  Node* fresh = new Node(kProfileClass, "NEW", container, 0);
  ASSERT_GE(fresh->SetFeature(kColor1, 0, nullptr, 12, 0), 0);
  ASSERT_EQ(fresh->SetPhysicalProp(kUserType, 5, -1), 0);

  CFVDisplayList lines;
  CFVObject::m_pDisplayUpdateScript = &lines;
  EXPECT_EQ(fresh->ServerCreate(), 0);
  // With id 0 this delete makes no call in ordinary mode, but in review mode it must still ask for
  // its update, since the create before it was only listed.
  EXPECT_EQ(fresh->ServerDelete(), 0);
  EXPECT_EQ(object->ServerClearFeature(kFont, kOwner, nullptr), 0);
  EXPECT_EQ(object->ServerClearPhysicalProp(kTrigger), 0);
  EXPECT_EQ(object->ServerSetProfileAssignment(user->GetHandle(), profile->GetHandle()), 0);
  EXPECT_EQ(object->ServerSetProfileAssignment(0, profile->GetHandle()), 0);
  EXPECT_EQ(object->ServerClearProfileAssignment(user->GetHandle()), 0);
  CFVObject::m_pDisplayUpdateScript = nullptr;
  std::vector<std::string> texts;
  for (CFVUpdateDisplay* row : lines) {
    // The text is copied before the row is deleted, as the pointer from GetText need not outlive
    // its row. Rows have their text although the factory returned no update for them.
    texts.push_back(row->GetText() != nullptr ? row->GetText() : "");
    delete row;
  }

  EXPECT_THAT(server->Summary(), IsEmpty());
  // No server answered, so the create must not invent an id.
  EXPECT_EQ(fresh->GetId(), 0u);
  EXPECT_THAT(factory.made, ElementsAre("create NEW", "feature NEW self 2/0", "physical NEW self 7", "delete NEW",
                                        "feature E none 1/11", "physical E none 6", "profile E self ann/Editors",
                                        "profile E self 0/Editors", "profile E none ann/0"));
  // A feature without a property has an empty prefix; a cleared one's prefix is only the
  // property's name.
  EXPECT_THAT(texts, ElementsAre("Create Permission Profile {\\bNEW\\}",
                                 "Set Permission Profile {\\bNEW\\}  'Color1' feature to 12",
                                 "Set Permission Profile {\\bNEW\\} 'Generate as user datatype' property to 5",
                                 "Delete Permission Profile {\\bNEW\\}",
                                 "Clear Permission Profile {\\bE\\} Owner  'Font' feature",
                                 "Clear Permission Profile {\\bE\\} 'Table Trigger' property",
                                 "For Permission Profile {\\bE\\} assign User {\\bann\\} to Permission Profile "
                                 "{\\bEditors\\}",
                                 "Set default profile to {\\bEditors\\}",
                                 "Clear Permission Profile {\\bE\\} profile assignment for User {\\bann\\}"));
  user->Drop();
  profile->Drop();
}

}  // namespace
