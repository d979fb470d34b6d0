// The generic transformation of one object into another: the updates it inserts into a script
// (name, display features, physical properties, profile assignments, text properties) and the
// copy it makes without a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "script_text.h"
#include "update_fixture.h"

namespace update_test {
namespace {

constexpr uint16_t kDefinition = 2;  // text properties of every class
constexpr uint16_t kNote = 3;
constexpr uint16_t kFillFactor = 1;  // physical properties
constexpr uint16_t kOwner = 3;
constexpr uint16_t kFont = 1;  // display features
constexpr uint16_t kColor = 2;

class TransformTest : public UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    mine = MakeNode("E", 2, 10);
    theirs = MakeNode("E", 2, 10);
    alice = MakeNode("alice", 1, 101);
    bob = MakeNode("bob", 1, 102);
    carol = MakeNode("carol", 1, 103);
    reader = MakeNode("reader", 1, 201);
    writer = MakeNode("writer", 1, 202);
  }
  void TearDown() override {
    script.reset();
    UpdateFixture::TearDown();
  }
  static void Text(CFVObject* object, uint16_t id, const char* text) {
    object->SetTextProp(id, NRV_DT_TEXTPTR, 0, text);
  }
  static void Assign(CFVObject* object, CFVObject* user, CFVObject* profile) {
    object->SetProfileAssignment(user->GetHandle(), profile->GetHandle());
  }
  std::vector<std::string> Transform(const char* property) {
    script = std::make_unique<CFVUpdateScript>(nullptr);
    EXPECT_EQ(mine->TransformTo(theirs, property, script.get()), NRVRC_OK);
    return Describe(*script);
  }

  Node* mine = nullptr;
  Node* theirs = nullptr;
  Node *alice = nullptr, *bob = nullptr, *carol = nullptr, *reader = nullptr, *writer = nullptr;
  std::unique_ptr<CFVUpdateScript> script;
};

TEST_F(TransformTest, EqualObjectsGiveNoUpdateAndNothingIsWrittenToEither) {
  Text(mine, kNote, "n");
  Text(theirs, kNote, "n");
  mine->SetFeature(kFont, 0, nullptr, 7, 0);
  theirs->SetFeature(kFont, 0, nullptr, 7, 0);
  mine->SetPhysicalProp(kOwner, "dbo", -1);
  theirs->SetPhysicalProp(kOwner, "dbo", -1);
  Assign(mine, alice, reader);
  Assign(theirs, alice, reader);
  EXPECT_TRUE(Transform(nullptr).empty());

  theirs->SetName("F");
  Text(theirs, kNote, "changed");
  EXPECT_EQ(Transform(nullptr).size(), 2u);
  EXPECT_STREQ(mine->GetName(), "E");
  char buffer[16] = {};
  mine->GetTextProp(kNote, NRV_DT_STRING, sizeof buffer, buffer);
  EXPECT_STREQ(buffer, "n");
}

// Each step, unrestricted and restricted by a property name: features and profile assignments
// are never restricted.
TEST_F(TransformTest, EachStepGivesItsUpdatesUnderTheRestriction) {
  theirs->SetName("F");
  // Features: one changed, one lost, one gained.
  mine->SetFeature(kFont, 0, nullptr, 7, 0);
  theirs->SetFeature(kFont, 0, nullptr, 8, 0);
  mine->SetFeature(kColor, 0, nullptr, 1, 0);
  theirs->SetFeature(kColor, kNote, nullptr, 1, 0);
  // Physical properties: one changed, one lost, one gained.
  mine->SetPhysicalProp(kOwner, "dbo", -1);
  theirs->SetPhysicalProp(kOwner, "sys", -1);
  mine->SetPhysicalProp(kFillFactor, 80, -1);
  theirs->SetPhysicalProp(16, 1, -1);
  // Text properties: one changed, one gained.
  Text(mine, kDefinition, "old");
  Text(theirs, kDefinition, "new");
  Text(theirs, kNote, "added");
  // One assignment changed.
  Assign(mine, alice, reader);
  Assign(theirs, alice, writer);

  const std::vector<std::string> features = {"1003 feature E 1/0 -> F", "997 feature E 2/0 -> -",
                                             "1003 feature E 2/3 -> F"};
  const std::string assign = "1003 assign E alice:writer -> F";
  struct Case {
    const char* property;
    std::vector<std::string> expected;  // the features' and the assignment's updates come on top
  } cases[] = {
      {nullptr,
       {"2001 set E Name -> F", "2001 set E Definition -> F", "2001 set E Note -> F", "4001 physical E 3 -> F",
        "4001 physical E 1 -> -", "4001 physical E 16 -> F"}},
      {"Name", {"2001 set E Name -> F"}},
      {"Owner", {"4001 physical E 3 -> F"}},
      {"Note", {"2001 set E Note -> F"}},
      {"Datatype", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected = c.expected;
    expected.insert(expected.end(), features.begin(), features.end());
    expected.push_back(assign);
    std::vector<std::string> got = Transform(c.property);
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << (c.property != nullptr ? c.property : "(all)");
  }
}

// The merge of profile assignments by user id: same profile, changed profile, only on this side
// (a clear of this side's handles), only on the target's side (a set with the target's handles);
// and the copy leaves this object with the target's assignments, also under a restriction.
TEST_F(TransformTest, ProfileAssignmentsMergeByUserId) {
  Assign(mine, alice, reader);   // the same on both sides
  Assign(theirs, alice, reader);
  Assign(mine, bob, reader);     // changed
  Assign(theirs, bob, writer);
  Assign(mine, carol, writer);   // only here
  Node* dave = MakeNode("dave", 1, 99);
  Assign(theirs, dave, writer);  // only there, with the lowest user id
  EXPECT_EQ(Transform(nullptr),
            (std::vector<std::string>{"997 assign E carol:writer -> -", "1003 assign E dave:writer -> E",
                                      "1003 assign E bob:writer -> E"}));

  for (const char* property : {static_cast<const char*>(nullptr), "Definition"}) {
    Node* copy = MakeNode("E", 2, 10);
    Assign(copy, alice, reader);
    Assign(copy, bob, reader);
    Assign(copy, carol, writer);
    EXPECT_EQ(copy->TransformTo(theirs, property, nullptr), NRVRC_OK);
    EXPECT_EQ(copy->GetProfileAssignment(alice->GetHandle()), reader->GetHandle());
    EXPECT_EQ(copy->GetProfileAssignment(bob->GetHandle()), writer->GetHandle());
    EXPECT_EQ(copy->GetProfileAssignment(carol->GetHandle()), 0u);
    EXPECT_EQ(copy->GetProfileAssignment(dave->GetHandle()), writer->GetHandle());
    EXPECT_EQ(copy->CompareProfileAssignments(theirs), NRVCOMP_IDENTICAL);
  }
  // Neither side with assignments: nothing.
  Node* plain = MakeNode("P", 2, 11);
  Node* other = MakeNode("P", 2, 11);
  script = std::make_unique<CFVUpdateScript>(nullptr);
  EXPECT_EQ(plain->TransformTo(other, nullptr, script.get()), NRVRC_OK);
  EXPECT_TRUE(script->IsEmpty());
}

// Without a script a restriction still takes the target's display features.
TEST_F(TransformTest, CopyUnderARestrictionTakesFeaturesAndTheNamedPropertyOnly) {
  theirs->SetName("F");
  theirs->SetFeature(kFont, 0, nullptr, 8, 0);
  Text(theirs, kNote, "note");
  Text(theirs, kDefinition, "definition");
  EXPECT_EQ(mine->TransformTo(theirs, "Note", nullptr), NRVRC_OK);
  EXPECT_STREQ(mine->GetName(), "E");
  EXPECT_EQ(mine->CompareFeatures(theirs), NRVCOMP_IDENTICAL);
  EXPECT_EQ(mine->GetTextProp(kNote, 0, 0, nullptr), 1);
  EXPECT_EQ(mine->GetTextProp(kDefinition, 0, 0, nullptr), 0);
  EXPECT_EQ(mine->TransformTo(theirs, nullptr, nullptr), NRVRC_OK);
  EXPECT_STREQ(mine->GetName(), "F");
  EXPECT_EQ(mine->CompareTextProps(theirs), NRVCOMP_IDENTICAL);
}

// A feature whose stored display is gone matches no feature: a feature without a display on
// the other side is cleared, with few features (found by scans) and with many (found through
// their groups) alike.
TEST_F(TransformTest, AFeatureOfAGoneDisplayMatchesNone) {
  for (const int filler : {0, 12}) {
    mine = MakeNode("E", 2, 10);
    theirs = MakeNode("E", 2, 10);
    for (int k = 0; k < filler; ++k) {
      const auto property = static_cast<uint16_t>(100 + k);
      mine->SetFeature(kFont, property, nullptr, k, 0);
      theirs->SetFeature(kFont, property, nullptr, k, 0);
    }
    auto* view = new Node(log, "V", 1);
    mine->SetFeature(kColor, 0, nullptr, 1, 0);
    theirs->SetFeature(kColor, 0, view, 1, 0);
    view->Drop();
    EXPECT_EQ(Transform(nullptr), std::vector<std::string>{"997 feature E 2/0 -> -"}) << filler << " more features";
  }
}

// Without a script, the name of a physical property copies that property alone: changed,
// gained or lost; the other properties keep their values and their order.
TEST_F(TransformTest, CopyUnderAPhysicalPropertyNameTakesThatPropertyOnly) {
  auto owner = [](CFVObject* object) {
    const int i = object->FindPhysicalProp(kOwner);
    return i < 0 ? std::string("(none)") : std::string(object->GetPhysicalPropValue(i, 0).pszValue);
  };
  auto ids = [](CFVObject* object) {
    std::vector<uint16_t> list;
    for (int i = 0; i < object->GetPhysicalPropCount(); ++i) list.push_back(object->GetPhysicalPropId(i));
    return list;
  };
  auto fillFactor = [](CFVObject* object) {
    const int i = object->FindPhysicalProp(kFillFactor);
    return i < 0 ? -1 : static_cast<int>(object->GetPhysicalPropValue(i, 0).lValue);
  };
  struct Case {
    const char* what;
    const char* theirOwner;  // null: the target lacks it
    const char* myOwner;
    std::string expected;
    std::vector<uint16_t> order;
  } cases[] = {
      {"changed", "sys", "dbo", "sys", {kOwner, kFillFactor}},
      {"gained", "sys", nullptr, "sys", {kFillFactor, kOwner}},
      {"lost", nullptr, "dbo", "(none)", {kFillFactor}},
  };
  for (const Case& c : cases) {
    Node* copy = MakeNode("E", 2, 10);
    Node* target = MakeNode("E", 2, 10);
    if (c.myOwner != nullptr) copy->SetPhysicalProp(kOwner, c.myOwner, -1);
    copy->SetPhysicalProp(kFillFactor, 80, -1);
    if (c.theirOwner != nullptr) target->SetPhysicalProp(kOwner, c.theirOwner, -1);
    target->SetPhysicalProp(kFillFactor, 90, -1);
    Text(target, kNote, "note");
    EXPECT_EQ(copy->TransformTo(target, "Owner", nullptr), NRVRC_OK) << c.what;
    EXPECT_EQ(owner(copy), c.expected) << c.what;
    EXPECT_EQ(fillFactor(copy), 80) << c.what;
    EXPECT_EQ(ids(copy), c.order) << c.what;
    EXPECT_EQ(copy->GetTextProp(kNote, 0, 0, nullptr), 0) << c.what;
  }
}

}  // namespace
}  // namespace update_test
