// The physical-property writers against a scripted server: the cutting of long texts, the exact
// calls per kind of value, the first failure ending a write, and review mode, where no call is
// made and the set-physical-property update is made instead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/repository.h"
#include "zovev/text_chunks.h"
#include "zovev/update_script.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Checks the text cutter by itself, then the writers that depend on it. Values are stored on an
// object with id 31, and the server writers turn each number or reference into one call and each
// text into one call per chunk. Those calls are compared as logged text with lines built by Call.
// In review mode the recording factory receives one entry per property written instead.
constexpr int16_t kProfileClass = 19;  // an object the repository holds
constexpr uint16_t kTrigger = 6;  // text
constexpr uint16_t kUserType = 7;  // number
constexpr uint16_t kDefault = 8;   // object reference

class Node : public CFVObject {
 public:
  Node(int16_t classId, const char* name, CFVObject* context, uint32_t id) : CFVObject(classId, name, context, id) {}
};

class RecordingFactory : public CFVClassFactory {
 public:
  // Keeps the holder's name, whether the second object is the holder itself, and the property id,
  // but no value.
  CFVUpdate* CreateDoSetPhysicalProp(CFVObject* object, CFVObject* to, uint16_t id) override {
    made.push_back(std::string(object->GetName()) + (to == object ? " self " : " other ") + std::to_string(id));
    return nullptr;
  }
  std::vector<std::string> made;
};

// The lengths of the chunks of a text.
std::vector<size_t> Lengths(const std::string& text) {
  std::vector<size_t> lengths;
  // The chunks are views that own no characters, so only their lengths leave this function.
  for (std::string_view chunk : SplitTextChunks(text.c_str())) lengths.push_back(chunk.size());
  return lengths;
}

TEST(TextChunks, CutsAtTheLastNonBlankSoNoChunkEndsInABlank) {
  const std::string x250(250, 'x');
  struct Case {
    const char* what;
    std::string text;
    std::vector<size_t> lengths;
  };
  // A text of up to 250 characters stays whole, even with a blank at its end. For 246 x, four
  // blanks and y, the first 250 characters end in blanks, so the cut moves back to 246 and the
  // four blanks open the next chunk of 5. If the first 250 are all blanks there is nothing to move
  // back to, and the cut stays at 250.
  const Case cases[] = {
      {"empty: one empty chunk", "", {0}},
      {"short", "abc ", {4}},
      {"exactly 250, ending in a blank", std::string(249, 'x') + " ", {250}},
      {"251 without blanks", x250 + "y", {250, 1}},
      {"251, blanks at the cut", std::string(246, 'x') + "    " + "y", {246, 5}},
      {"a blank just after the cut", x250 + " y", {250, 2}},
      {"long run without blanks", std::string(600, 'x'), {250, 250, 100}},
      {"words", [] {
         // Gives 500 characters. Number 250 is a blank, so the first chunk stops at 249 and the
         // second starts with that blank. Its 250 characters then end in the d of the last word,
         // leaving one blank for the third.
         std::string t;
         for (int i = 0; i < 100; ++i) t += "word ";
         return t;
       }(), {249, 250, 1}},
      {"blanks only, longer than a chunk", std::string(300, ' '), {250, 50}},
      {"250 leading blanks, then words", std::string(250, ' ') + "ab cd", {250, 5}},
      {"250 leading blanks, then more than a chunk", std::string(250, ' ') + std::string(260, 'z'), {250, 250, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Lengths(c.text), c.lengths);
    const std::vector<std::string_view> chunks = SplitTextChunks(c.text.c_str());
    std::string joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
      joined += chunks[i];
      // A chunk with any non-blank never ends in a blank; a run of blanks that fills a whole
      // chunk is cut where the chunk is full.
      if (i + 1 < chunks.size() && chunks[i].find_first_not_of(' ') != std::string_view::npos) {
        EXPECT_NE(chunks[i].back(), ' ') << "chunk " << i;
      }
    }
    // Joining the chunks has to give back the text exactly: blanks at a cut move to the next chunk
    // and are not dropped.
    EXPECT_EQ(joined, c.text);
  }
  // Empty and null texts give one chunk, not none, which is why an empty value still makes a call
  // in the tests below.
  EXPECT_EQ(Lengths(std::string()), std::vector<size_t>{0});
  EXPECT_EQ(SplitTextChunks(nullptr).size(), 1u);
}

class PhysicalPropWritesTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    repository->SetAccessId(9);
    object = new Node(kProfileClass, "E", repository, 31);
    // Call has this 9 and the object's id 31 written into its text, so changing either here breaks
    // the expected lines.
    object->SetAccessId(9);
    referent = new Node(kProfileClass, "R", repository, 44);
  }
  void TearDown() override {
    CFVObject::m_pDisplayUpdateScript = nullptr;
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // Builds the expected log line. Of reference, number and text, the two that do not apply are
  // passed as "NULL"; Call(7, 0, 0, "NULL", "12", "NULL") ends in "7, 0, 0, NULL, 12, NULL, 0)".
  static std::string Call(int property, int value, int chunk, const char* reference, const char* number,
                          const std::string& text) {
    return "call nrv_object_phys_prop_update(9, 31, " + std::to_string(property) + ", " + std::to_string(value) +
           ", " + std::to_string(chunk) + ", " + reference + ", " + number + ", " + text + ", 0)";
  }

  platform::RecordingUi ui;
  RecordingFactory factory;
  CFVRepository* repository = nullptr;
  CFVObject* object = nullptr;
  CFVObject* referent = nullptr;
};

TEST_F(PhysicalPropWritesTest, EachKindOfValueMakesItsCalls) {
  // Together 253 characters: the cut at 250 would fall after the four blanks, so it moves back to
  // 246 and the tail goes out as a second chunk of 7.
  const std::string head(246, 'a'), tail = "    bcd";
  ASSERT_EQ(object->SetPhysicalProp(kUserType, 12, -1), 0);
  ASSERT_EQ(object->SetPhysicalProp(kDefault, referent, -1), 0);
  // The cast selects the object overload. A null reference is sent as "0", not as "NULL", which
  // marks an argument that does not apply.
  ASSERT_EQ(object->SetPhysicalProp(kDefault, static_cast<CFVObject*>(nullptr), -1), 0);
  ASSERT_EQ(object->SetPhysicalProp(kTrigger, (head + tail).c_str(), -1), 0);
  ASSERT_EQ(object->SetPhysicalProp(kTrigger, "", -1), 0);

  EXPECT_EQ(object->ServerSetPhysicalProps(), 0);
  // Properties go out in the order they were first set (7, 8, 6), not by id. Index -1 appended the
  // second values, so they carry value index 1, and the chunk index starts again at 0 for each
  // value.
  EXPECT_THAT(Calls(), ElementsAre(Call(7, 0, 0, "NULL", "12", "NULL"), Call(8, 0, 0, "44", "NULL", "NULL"),
                                   Call(8, 1, 0, "0", "NULL", "NULL"), Call(6, 0, 0, "NULL", "NULL", head),
                                   Call(6, 0, 1, "NULL", "NULL", tail), Call(6, 1, 0, "NULL", "NULL", "")));
  // The text is kept as it was.
  EXPECT_EQ(std::string(object->GetPhysicalPropValue(object->FindPhysicalProp(kTrigger), 0).pszValue), head + tail);

  // One property by id (the index looked up), and nothing at all for an object without any.
  server->ClearLog();
  EXPECT_EQ(object->ServerSetPhysicalProp(kUserType, -1), 0);
  EXPECT_EQ(referent->ServerSetPhysicalProps(), 0);
  EXPECT_THAT(Calls(), ElementsAre(Call(7, 0, 0, "NULL", "12", "NULL")));
}

TEST_F(PhysicalPropWritesTest, TheFirstFailureEndsTheWrite) {
  ASSERT_EQ(object->SetPhysicalProp(kTrigger, (std::string(250, 'a') + "b").c_str(), -1), 0);
  ASSERT_EQ(object->SetPhysicalProp(kTrigger, "second", -1), 0);
  ASSERT_EQ(object->SetPhysicalProp(kUserType, 1, -1), 0);
  // The first chunk is accepted and the second refused, so neither the value "second" nor property
  // 7 is sent.
  server->OnCall("nrv_object_phys_prop_update");
  server->OnCall("nrv_object_phys_prop_update").Fail(20008, "NRV020008: bad");
  EXPECT_EQ(object->ServerSetPhysicalProps(), 19);
  EXPECT_THAT(Calls(), ElementsAre(Call(6, 0, 0, "NULL", "NULL", std::string(250, 'a')),
                                   Call(6, 0, 1, "NULL", "NULL", "b")));
}

TEST_F(PhysicalPropWritesTest, ReviewModeCallsNothingAndMakesTheUpdate) {
  ASSERT_EQ(object->SetPhysicalProp(kUserType, 1, -1), 0);
  ASSERT_EQ(object->SetPhysicalProp(kTrigger, "t", -1), 0);
  CFVDisplayList lines;
  CFVObject::m_pDisplayUpdateScript = &lines;
  EXPECT_EQ(object->ServerSetPhysicalProps(), 0);
  EXPECT_EQ(object->ServerSetPhysicalProp(kTrigger, -1), 0);
  // Review mode ends before the rows are deleted, so nothing can add to the list meanwhile.
  CFVObject::m_pDisplayUpdateScript = nullptr;
  for (CFVUpdateDisplay* row : lines) delete row;
  EXPECT_THAT(server->Summary(), IsEmpty());
  // Two entries come from writing all properties and the third from writing the trigger text
  // alone.
  EXPECT_THAT(factory.made, ElementsAre("E self 7", "E self 6", "E self 6"));
  for (CMessage* m : CMessage::m_EventLog)
    if (m != nullptr) ADD_FAILURE() << m->GetMessageText();
}

}  // namespace
