// Comparison and copying: the base identity rule, the change test over every property store,
// the matching object of another image through each search, image links, copies into another
// container, the move of content into another object and the emptiness of a container.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "props_fixture.h"
#include "zovev/object.h"

namespace {

using props_test::Bag;
using props_test::Folder;
using props_test::kThingClass;
using props_test::PropsFixture;
using props_test::Release;
using props_test::Thing;

class CompareTest : public PropsFixture {};

TEST_F(CompareTest, BaseIdentityRule) {
  Folder* left = new Folder("left", nullptr);
  Folder* right = new Folder("right", nullptr);
  left->SetId(1);
  right->SetId(2);
  auto make = [](const char* name, CFVObject* context, uint32_t id, uint32_t parent = 0) {
    Thing* t = new Thing(name, context, id);
    t->SetParentId(parent);
    return t;
  };
  Thing* a = make("a", left, 10);
  Thing* same = make("a2", right, 10);
  Thing* otherId = make("b", right, 11);
  Thing* unstored = make("u", right, 0);
  Thing* copyOfA = make("c", right, 0, 10);     // a copy made from a
  Thing* sibling = make("s", right, 0, 10);     // another copy of a
  Thing* parentOf = make("p", right, 20);
  Thing* child = make("ch", left, 0, 20);
  Thing* owned = make("o", left, 0);
  owned->m_bOwned = 1;
  Thing* unrelatedClass = new Thing("x", nullptr, 10, 5);

  struct Case {
    const char* what;
    CFVObject* self;
    CFVObject* other;
    NRVCOMP want;
  };
  const Case cases[] = {
      {"null", a, nullptr, NRVCOMP_DIFFERENT},
      {"other class", a, unrelatedClass, NRVCOMP_DIFFERENT},
      {"same ids", a, same, NRVCOMP_IDENTICAL},
      {"different ids", a, otherId, NRVCOMP_DIFFERENT},
      {"one id 0, no parents", a, unstored, NRVCOMP_UNDECIDED},
      {"id equals other's parent", a, copyOfA, NRVCOMP_IDENTICAL},
      {"parent equals other's id", copyOfA, a, NRVCOMP_IDENTICAL},
      {"equal parents", copyOfA, sibling, NRVCOMP_IDENTICAL},
      {"parent equals id across", child, parentOf, NRVCOMP_IDENTICAL},
      // Owned: contexts that compare as different make the objects different.
      {"owned, contexts differ", owned, unstored, NRVCOMP_DIFFERENT},
      {"not owned, contexts differ", unstored, owned, NRVCOMP_UNDECIDED},
  };
  for (const Case& c : cases) EXPECT_EQ(c.self->CompareIdentity(c.other), c.want) << c.what;

  // Same identity but another name: modified only when asked.
  EXPECT_EQ(a->Compare(same, 0), NRVCOMP_IDENTICAL);
  EXPECT_EQ(a->Compare(same, 1), NRVCOMP_MODIFIED);
  same->SetName("a");
  EXPECT_EQ(a->Compare(same, 1), NRVCOMP_IDENTICAL);
  EXPECT_EQ(a->Compare(otherId, 1), NRVCOMP_DIFFERENT);

  // Text properties in another order are the same; one more is a change.
  a->SetTextProp(2, NRV_DT_STRING, 4, "one");
  a->SetTextProp(3, NRV_DT_STRING, 4, "two");
  same->SetTextProp(3, NRV_DT_STRING, 4, "two");
  same->SetTextProp(2, NRV_DT_STRING, 4, "one");
  EXPECT_EQ(a->IsModified(same), 0);
  same->SetTextProp(4, NRV_DT_STRING, 6, "three");
  EXPECT_EQ(a->IsModified(same), 1);
  EXPECT_EQ(a->IsModified(nullptr), 1);

  unrelatedClass->Drop();
  Release(left);
  Release(right);
}

TEST_F(CompareTest, FindMatchThroughEachSearch) {
  // Stored image: a bag with a folder of things; edited image likewise.
  Bag* storedBag = new Bag("stored", nullptr);
  Folder* storedFolder = new Folder("f", storedBag);
  Thing* storedA = new Thing("a", storedFolder, 21);
  Thing* storedB = new Thing("b", storedFolder, 22);
  Bag* editedBag = new Bag("edited", nullptr);
  Folder* editedFolder = new Folder("f", editedBag);
  Thing* editedA = new Thing("a", editedFolder, 21);
  Thing* loose = new Thing("loose", nullptr, 22);  // matches b by id, but in no container

  // 1. The context's chain for the class.
  EXPECT_EQ(editedA->FindMatch(storedFolder), storedA);
  EXPECT_EQ(storedB->FindMatch(editedFolder), nullptr) << "no other search follows the chain";
  // 2. The context's iterator, when it keeps no chain for the class.
  EXPECT_EQ(editedA->FindMatch(storedBag), storedA);
  EXPECT_EQ(loose->FindMatch(storedBag), storedB);
  EXPECT_EQ(storedB->FindMatch(editedBag), nullptr);
  // 3. The class chain; with a context, only objects that have it above them.
  struct NoWalk : Bag {
    using Bag::Bag;
    CFVIterator* GetIterator(uint16_t) override { return nullptr; }
  };
  NoWalk* noWalk = new NoWalk("nowalk", nullptr);
  EXPECT_EQ(storedB->FindMatch(nullptr), loose);
  EXPECT_EQ(editedA->FindMatch(nullptr), storedA) << "never the object itself";
  EXPECT_EQ(loose->FindMatch(noWalk), nullptr) << "nothing has that container above it";
  // An object never matches itself, even as the only candidate.
  Thing* alone = new Thing("alone", nullptr, 99);
  EXPECT_EQ(alone->FindMatch(nullptr), nullptr);

  alone->Drop();
  noWalk->Drop();
  loose->Drop();
  Release(editedBag);
  Release(storedBag);
}

TEST_F(CompareTest, SetImageLinksBothWays) {
  Thing* a = new Thing("a", nullptr, 1);
  Thing* b = new Thing("b", nullptr, 1);
  Thing* c = new Thing("c", nullptr, 1);
  c->SetImage(b);
  EXPECT_EQ(c->GetImage(), b);
  EXPECT_EQ(b->GetImage(), c);
  a->SetImage(b);
  EXPECT_EQ(a->GetImage(), b);
  EXPECT_EQ(b->GetImage(), a);
  EXPECT_EQ(c->GetImage(), nullptr) << "b's old image is unlinked";
  a->SetImageFromDBMS(c);
  EXPECT_EQ(a->GetImage(), c);
  EXPECT_EQ(c->GetImage(), a);
  EXPECT_EQ(b->GetImage(), nullptr) << "a's old image is unlinked";
  a->SetImage(nullptr);
  EXPECT_EQ(c->GetImage(), nullptr);
  // A released object leaves no link behind.
  b->SetImage(c);
  c->Drop();
  EXPECT_EQ(b->GetImage(), nullptr);
  a->Drop();
  b->Drop();
}

TEST_F(CompareTest, CopyIntoAnotherContainer) {
  Folder* source = new Folder("source", nullptr);
  Folder* target = new Folder("target", nullptr);
  Thing* original = new Thing("orig", source, 31);
  original->SetVersion(4);
  original->SetWord(0x77);
  original->SetParent(8, 2);
  original->SetAccessModeForTest(2);
  original->SetTextProp(2, NRV_DT_STRING, 6, "hello");
  original->SetPhysicalProp(1, int32_t{90}, -1);
  original->SetFeature(4, 0, nullptr, "1, 2, 3, 4", 0);

  CFVObject* copy = original->Copy(target, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(target->m_pThings, copy);
  EXPECT_EQ(copy->GetContext(), target);
  EXPECT_STREQ(copy->GetName(), "orig");
  EXPECT_EQ(copy->GetId(), 31u);
  EXPECT_EQ(copy->GetVersion(), 4u);
  EXPECT_EQ(copy->GetWord(), 0x77u);
  EXPECT_EQ(copy->GetAccessMode(), 0) << "only a copy into a list takes the access mode";
  EXPECT_EQ(copy->GetParentId(), 0u);
  EXPECT_EQ(original->Compare(copy, 1), NRVCOMP_IDENTICAL) << "every property store was copied";

  // Bit 4: name, id and version, but no properties.
  CFVObject* bare = original->Copy(target, NRV_COPY_NO_PROPERTIES);
  ASSERT_NE(bare, nullptr);
  EXPECT_STREQ(bare->GetName(), "orig");
  EXPECT_EQ(bare->GetVersion(), 4u);
  EXPECT_EQ(bare->GetTextPropIdArraySize(), 0);
  EXPECT_EQ(bare->GetPhysicalPropCount(), 0);
  EXPECT_EQ(original->Compare(bare, 1), NRVCOMP_MODIFIED);

  // Into a list: the copy also stands for the original on the server.
  Folder* list = new Folder("list", nullptr, static_cast<uint16_t>(NRV_CLASS_LIST));
  CFVObject* listed = original->Copy(list, 0);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->GetAccessMode(), 2);
  EXPECT_EQ(listed->GetParentId(), 8u);
  EXPECT_EQ(listed->GetParentRelId(), 2);

  // A copy that cannot take the values is dropped and nothing is left in the container.
  original->m_nFailTransform = 5;
  const size_t live = CFVObject::HandleCount();
  Folder* empty = new Folder("empty", nullptr);
  EXPECT_EQ(original->Copy(empty, 0), nullptr);
  EXPECT_EQ(empty->m_pThings, nullptr);
  EXPECT_EQ(CFVObject::HandleCount(), live + 1);
  empty->Drop();

  Release(list);
  Release(target);
  Release(source);
}

TEST_F(CompareTest, AssignToMovesTextPropertiesAndContents) {
  Folder* loaded = new Folder("loaded", nullptr);
  Folder* image = new Folder("image", nullptr);
  Thing* moved = new Thing("m", loaded, 41);
  loaded->SetTextProp(2, NRV_DT_STRING, 4, "new");
  image->SetTextProp(3, NRV_DT_STRING, 4, "old");
  // The contents are handed over with the chain head; the contexts then follow.
  image->m_pThings = loaded->m_pThings;
  loaded->m_pThings = nullptr;
  const uint32_t loadedUses = loaded->GetUseCount();
  const uint32_t imageUses = image->GetUseCount();

  loaded->AssignTo(image);
  EXPECT_EQ(image->GetTextPropIdArraySize(), 1);
  EXPECT_EQ(image->GetTextPropIdArray(0), 2);
  EXPECT_STREQ(image->GetTextPropValueArray(0), "new");
  EXPECT_EQ(loaded->GetTextPropIdArraySize(), 0);
  EXPECT_EQ(moved->GetContext(), image);
  EXPECT_EQ(loaded->GetUseCount(), loadedUses - 1);
  EXPECT_EQ(image->GetUseCount(), imageUses + 1);
  loaded->Drop();
  Release(image);
}

// A display feature is content too, whether the object keeps it in its first block or in a row.
TEST_F(CompareTest, IsEmptyCountsFeatures) {
  Folder* folder = new Folder("f", nullptr);
  folder->SetFeature(1, 0, nullptr, 5, 0);
  EXPECT_EQ(folder->IsEmpty(), 0);
  for (uint16_t f = 2; f <= 4; ++f) folder->SetFeature(f, 0, nullptr, 5, 0);
  EXPECT_EQ(folder->IsEmpty(), 0);
  folder->ClearProperties();
  EXPECT_EQ(folder->IsEmpty(), 1);
  Release(folder);
}

TEST_F(CompareTest, IsEmptyLooksAtContentsAndStores) {
  Folder* folder = new Folder("f", nullptr);
  EXPECT_EQ(folder->IsEmpty(), 1);
  folder->SetTextProp(4, NRV_DT_STRING, 5, "desc");   // "Description"
  folder->SetTextProp(6, NRV_DT_STRING, 2, "Y");      // "Auto-Archive"
  EXPECT_EQ(folder->IsEmpty(), 1);
  folder->SetTextProp(3, NRV_DT_STRING, 5, "note");   // "Note"
  EXPECT_EQ(folder->IsEmpty(), 0);
  folder->SetTextProp(3, NRV_DT_STRING, 1, "");
  folder->SetPhysicalProp(1, int32_t{1}, -1);
  EXPECT_EQ(folder->IsEmpty(), 0);
  folder->ClearPhysicalProps();
  EXPECT_EQ(folder->IsEmpty(), 1);
  Thing* content = new Thing("t", folder, 1);
  EXPECT_EQ(folder->IsEmpty(), 0);
  (void)content;
  Thing* noWalk = new Thing("nw", nullptr, 2);
  noWalk->SetTextProp(3, NRV_DT_STRING, 5, "note");
  EXPECT_EQ(noWalk->IsEmpty(), 1) << "an object without an iterator holds nothing";
  noWalk->Drop();
  Release(folder);
}

// Two images of the same model: matched and compared with every property store; one property of
// each kind changed on the edited side makes exactly that object modified.
TEST_F(CompareTest, TwoImagesMatchAndOneChangePerStoreMarksExactlyThatObject) {
  Thing* storedUser = new Thing("user", nullptr, 500, 14);
  Thing* editedUser = new Thing("user", nullptr, 500, 14);
  Thing* storedProfile = new Thing("reader", nullptr, 600, 19);
  Thing* editedProfile = new Thing("reader", nullptr, 600, 19);
  Thing* editedOtherProfile = new Thing("writer", nullptr, 601, 19);

  struct Image {
    Bag* bag;
    Folder* folder;
    std::vector<Thing*> things;
  };
  // The edited side sets its multi-valued physical property in the other order.
  auto build = [](const char* name, Thing* user, Thing* profile, bool reversed) {
    Image image{new Bag(name, nullptr), nullptr, {}};
    image.folder = new Folder("model", image.bag);
    for (uint32_t i = 0; i < 5; ++i) {
      const std::string thingName = "thing" + std::to_string(i);
      Thing* t = new Thing(thingName.c_str(), image.folder, 101 + i);
      t->SetFeature(4, 0, nullptr, "0, 0, 10, 10", 0);          // "Rectangle"
      t->SetFeature(2, 0, nullptr, int32_t{7}, 0);              // "Color1"
      t->SetPhysicalProp(1, int32_t{90}, -1);                    // "Fill Factor"
      t->SetPhysicalProp(3, reversed ? "second" : "first", -1);  // "Owner", two values
      t->SetPhysicalProp(3, reversed ? "first" : "second", -1);
      t->SetTextProp(2, NRV_DT_STRING, 11, "definition");
      t->SetTextProp(3, NRV_DT_STRING, 5, "note");
      t->SetProfileAssignment(user->GetHandle(), profile->GetHandle());
      image.things.push_back(t);
    }
    return image;
  };
  Image stored = build("stored", storedUser, storedProfile, false);
  Image edited = build("edited", editedUser, editedProfile, true);

  // Matching pairs each edited object with its stored counterpart; all of them are identical.
  for (size_t i = 0; i < edited.things.size(); ++i) {
    CFVObject* match = edited.things[i]->FindMatch(stored.folder);
    ASSERT_EQ(match, stored.things[i]) << i;
    edited.things[i]->SetImage(match);
    EXPECT_EQ(stored.things[i]->GetImage(), edited.things[i]);
    EXPECT_EQ(edited.things[i]->Compare(match, 1), NRVCOMP_IDENTICAL) << i;
  }

  // One change per store, each on its own object; the last object stays untouched.
  edited.things[0]->SetFeature(4, 0, nullptr, "0, 0, 12, 10", 0);
  edited.things[1]->SetPhysicalProp(3, "third", 1);
  edited.things[2]->SetTextProp(3, NRV_DT_STRING, 8, "changed");
  edited.things[3]->SetProfileAssignment(editedUser->GetHandle(), editedOtherProfile->GetHandle());
  for (size_t i = 0; i < edited.things.size(); ++i) {
    Thing* e = edited.things[i];
    const NRVCOMP want = i < 4 ? NRVCOMP_MODIFIED : NRVCOMP_IDENTICAL;
    EXPECT_EQ(e->Compare(e->GetImage(), 1), want) << "object " << i;
    EXPECT_EQ(e->GetImage()->Compare(e, 1), want) << "object " << i << ", the other way";
    EXPECT_EQ(e->Compare(e->GetImage(), 0), NRVCOMP_IDENTICAL) << "identity is unchanged";
  }
  // The containers themselves hold nothing that differs.
  EXPECT_EQ(edited.folder->IsModified(stored.folder), 0);

  Release(edited.bag);
  Release(stored.bag);
  for (Thing* t : {storedUser, editedUser, storedProfile, editedProfile, editedOtherProfile}) t->Drop();
}

}  // namespace
