// The attribute's updates with a script: the key flag, the three references and the place in the
// entity's logical order, where a successor known only by id passes to the target's diagram.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../scripts/script_text.h"
#include "model_fixture.h"
#include "zovev/att_group.h"
#include "zovev/diagram.h"
#include "zovev/update_script.h"

using namespace model_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class AttributeTransformTest : public ModelFixture {};

TEST_F(AttributeTransformTest, TheSuccessorStepAndItsDanglingId) {
  CFVDiagram* edited = factory.CreateDiagram("D2", library, 0);
  CFVEntity* mine = Entity("F", 1);
  CFVEntity* theirs = Entity("F", 1, edited);
  CFVAttribute* k = Attribute(mine, "K", false, 11);
  CFVAttribute* l = Attribute(mine, "L", false, 12);
  CFVAttribute* m = Attribute(mine, "M", false, 13);
  CFVAttribute* k2 = Attribute(theirs, "K", false, 11);  // the last of its entity
  ASSERT_EQ(k->GetNextLogical(), l);
  ASSERT_EQ(k2->GetNextLogical(), nullptr);
  diagram->SetDanglingSuccessorId(m, 99);  // L knows none; M's successor was not loaded

  CFVUpdateScript script(diagram);
  EXPECT_EQ(k->TransformTo(k2, nullptr, &script), NRVRC_OK);
  EXPECT_THAT(update_test::Describe(script), ElementsAre("2001 set K Successor -> K"));
  EXPECT_EQ(edited->GetDanglingSuccessorId(k2), 99u);
  EXPECT_EQ(k->GetNextLogical(), l) << "nothing is written with a script";

  // Equal successors, a restriction to another property, and one context: no update.
  CFVAttribute* l2 = Attribute(theirs, "L", false, 12);
  ASSERT_EQ(k2->GetNextLogical(), l2);
  CFVAttribute* sibling = Attribute(mine, "K", false, 0);
  for (auto [from, to, property] : {std::tuple<CFVAttribute*, CFVAttribute*, const char*>{k, k2, nullptr},
                                    {k, k2, "Is Primary Key"}, {sibling, k, nullptr}}) {
    CFVUpdateScript quiet(diagram);
    EXPECT_EQ(from->TransformTo(to, property, &quiet), NRVRC_OK);
    std::vector<std::string> successors;
    for (const std::string& line : update_test::Describe(quiet))
      if (line.find("Successor") != std::string::npos) successors.push_back(line);
    EXPECT_THAT(successors, IsEmpty()) << from->GetName() << " " << (property != nullptr ? property : "");
  }
}

// A group that loses neighbouring members and gains one: with a script one remove per lost
// member (carrying this group's attribute) and one add (carrying the target's); the copy removes
// every lost member, none passed over when its neighbour goes.
TEST_F(AttributeTransformTest, AGroupGainsAndLosesMembers) {
  CFVDiagram* edited = factory.CreateDiagram("D2", library, 0);
  CFVEntity* mine = Entity("E", 1);
  CFVEntity* theirs = Entity("E", 1, edited);
  std::vector<CFVAttribute*> a, b;
  for (const char* name : {"A", "B", "C", "D"}) {
    a.push_back(Attribute(mine, name));
    b.push_back(Attribute(theirs, name));
  }
  CFVAttGroup* group = factory.CreateAttGroup("AK", 0, mine, 7);
  for (int i : {0, 1, 2}) group->Enroll(a[static_cast<size_t>(i)]);
  CFVAttGroup* target = factory.CreateAttGroup("AK", 0, theirs, 7);
  for (int i : {2, 3}) target->Enroll(b[static_cast<size_t>(i)]);

  CFVUpdateScript script(diagram);
  EXPECT_EQ(group->TransformTo(target, nullptr, &script), NRVRC_OK);
  std::vector<std::string> lines;
  CFVUpdatePosition position = script.GetHeadPosition();
  while (CFVUpdate* update = script.GetNext(position)) {
    auto* member = dynamic_cast<CFVMemberUpdate*>(update);
    ASSERT_NE(member, nullptr);
    lines.push_back(std::string(dynamic_cast<CFVDoAddMember*>(update) != nullptr ? "add " : "remove ") +
                    member->GetMember()->GetName() + "@" +
                    member->GetMember()->GetContext()->GetDiagram()->GetName());
  }
  EXPECT_THAT(lines, ::testing::UnorderedElementsAre("remove A@D", "remove B@D", "add D@D2"));
  EXPECT_EQ(group->GetSize(), 3) << "nothing is written with a script";

  EXPECT_EQ(group->TransformTo(target, nullptr, nullptr), NRVRC_OK);
  std::vector<std::string> members;
  for (CFVAttribute* member : group->GetMembers()) members.push_back(member->GetName());
  EXPECT_THAT(members, ElementsAre("C", "D"));
}

}  // namespace
