// The shared step of a property whose value is another object: with a script one set-property
// update when the references differ in identity; without one the reference becomes the target's
// or its match in this object's context, or none with its message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.h"
#include "zovev/update_script.h"

using namespace model_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Runs TransformReferenceProp twice per case, first with a script and then without, on a reference
// held in a local variable. The script pass may only record an update, so the same variable serves
// the second pass unchanged. Texts turns the event log into strings for checking the message of a
// reference that has no match.
class ReferencePropTest : public ModelFixture {
 protected:
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (CMessage* m : CMessage::m_EventLog)
      if (m != nullptr) texts.push_back(std::to_string(m->GetMessageNo()) + ": " + m->GetMessageText());
    return texts;
  }
};

TEST_F(ReferencePropTest, TheReferenceFollowsTheTarget) {
  CFVDiagram* edited = factory.CreateDiagram("D2", library, 0);
  CFVEntity* self = Entity("S", 1);
  CFVEntity* target = Entity("S", 1, edited);
  // R exists with the same id and name in both diagrams, so here and there are equal in identity.
  // Q exists only in D2 and can have no match in D.
  CFVEntity* here = Entity("R", 2);
  CFVEntity* there = Entity("R", 2, edited);
  CFVEntity* elsewhere = Entity("Q", 3, edited);
  CFVEntity* sibling = Entity("S2", 4);  // shares self's context
  struct Case {
    const char* what;
    CFVObject* object;
    CFVObject* mine;
    CFVObject* theirs;
    size_t updates;      // with a script
    CFVObject* copied;   // without one
    bool reported;
  } cases[] = {
      {"both none", self, nullptr, nullptr, 0, nullptr, false},
      {"equal identity", self, here, there, 0, here, false},
      {"gained", self, nullptr, there, 1, here, false},
      {"lost", self, here, nullptr, 1, nullptr, false},
      {"changed, no equivalent here", self, here, elsewhere, 1, nullptr, true},
      {"same context", sibling, nullptr, here, 1, here, false},
  };
  for (const Case& c : cases) {
    // In the last case both objects lie in D, so the target's reference can be taken as it is,
    // without looking for a match.
    CFVObject* other = c.object == sibling ? static_cast<CFVObject*>(self) : target;
    CFVUpdateScript script(diagram);
    CFVObject* reference = c.mine;
    c.object->TransformReferenceProp(other, &reference, c.theirs, "Ref", &script);
    EXPECT_EQ(script.GetCount(), c.updates) << c.what;
    EXPECT_EQ(reference, c.mine) << c.what << ": a script changes nothing";
    if (c.updates == 1) {
      CFVUpdatePosition position = script.GetHeadPosition();
      CFVUpdate* update = script.GetNext(position);
      std::string name;
      update->GetPropertyName(name);
      EXPECT_EQ(name, "Ref") << c.what;
      EXPECT_EQ(update->GetTo(), other) << c.what;
      EXPECT_EQ(update->GetObject(), c.object) << c.what;
    }
    // Clears what the script pass may have logged, so the texts below come from the copying call
    // alone. The expected message names the property, the object not found, its owner and the
    // diagram searched.
    CMessage::ClearEventLog();
    c.object->TransformReferenceProp(other, &reference, c.theirs, "Ref", nullptr);
    EXPECT_EQ(reference, c.copied) << c.what;
    if (c.reported)
      EXPECT_THAT(Texts(), ElementsAre("2: Ref Q of Entity D2.S doesn't exist in diagram D")) << c.what;
    else
      EXPECT_THAT(Texts(), IsEmpty()) << c.what;
  }
}

}  // namespace
