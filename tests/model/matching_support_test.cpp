// Unmatching objects from their images, resetting client handles, duplicate counts and renaming
// so that a name no longer clashes.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../scripts/dup_names.h"
#include "physical_fixture.h"
#include "zovev/att_group.h"
#include "zovev/domain.h"
#include "zovev/table.h"

namespace model_test {
namespace {

// Two diagrams stand in one library: the inherited one holds the objects under test, other holds
// their images. The tests pair objects across the two by SetImage and then look at both ends of
// the pair.
class MatchingSupportTest : public PhysicalFixture {
 protected:
  void SetUp() override {
    PhysicalFixture::SetUp();
    other = factory.CreateDiagram("D2", library, 0);
    ASSERT_NE(other, nullptr);
  }
  // An entity with one attribute and a twin table with one twin column, in the diagram.
  struct Logical {
    CFVEntity* entity;
    CFVAttribute* attribute;
    CFVTable* table;
    CFVColumn* column;
  };
  // Four ids are used up from firstId: 10 gives entity 10, attribute 11, table 12 and column 13.
  // Called with the same firstId for both diagrams, it gives pairs whose ids agree, so further
  // objects in a test take ids from 20 on.
  Logical MakeLogical(CFVDiagram* in, uint32_t firstId) {
    Logical l{};
    l.entity = factory.CreateEntity("E", in, firstId);
    l.attribute = Attribute(l.entity, "A", false, firstId + 1);
    l.table = factory.CreateTable("E", in, firstId + 2, CFVRepository::m_nTableClass);
    // The twin link is what lets a call on the entity reach the table; the column gets its
    // attribute through the Column call below.
    l.table->SetTwin(l.entity);
    l.column = Column(l.table, l.attribute, nullptr, "A", firstId + 3);
    return l;
  }
  // The images are set object by object, so a test that needs only some of the pairs matched sets
  // those itself instead of calling this.
  static void Match(const Logical& a, const Logical& b) {
    a.entity->SetImage(b.entity);
    a.attribute->SetImage(b.attribute);
    a.table->SetImage(b.table);
    a.column->SetImage(b.column);
  }
  // The caller has to hand in the former image, since after Unmatch the object no longer gives it
  // through GetImage. The option passed to Unmatch is expected back from GetWord, and the id is
  // expected to be zero, on the object's side only.
  static void ExpectUnmatched(CFVObject* object, CFVObject* formerImage, uint16_t option) {
    SCOPED_TRACE(object->GetName());
    EXPECT_EQ(object->GetImage(), nullptr);
    EXPECT_EQ(formerImage->GetImage(), nullptr);
    EXPECT_EQ(object->GetUnmatchedImage(), formerImage);
    EXPECT_EQ(object->GetWord(), option);
    EXPECT_EQ(object->GetId(), 0u);
  }

  CFVDiagram* other = nullptr;
};

TEST_F(MatchingSupportTest, UnmatchingALogicalObjectTakesItsContentsAndItsTwinAlong) {
  Logical mine = MakeLogical(diagram, 10);
  Logical theirs = MakeLogical(other, 10);
  Match(mine, theirs);
  // Called on the entity alone, yet the 3 must turn up on all four objects: the attribute is
  // reached as content, the table as twin and the column through either of them.
  mine.entity->Unmatch(3);
  ExpectUnmatched(mine.entity, theirs.entity, 3);
  ExpectUnmatched(mine.attribute, theirs.attribute, 3);
  ExpectUnmatched(mine.table, theirs.table, 3);
  ExpectUnmatched(mine.column, theirs.column, 3);
  // The other side keeps its ids.
  EXPECT_EQ(theirs.entity->GetId(), 10u);
}

TEST_F(MatchingSupportTest, APhysicalObjectLeavesItsTwinAndAnObjectWithoutImageIsLeftAlone) {
  Logical mine = MakeLogical(diagram, 10);
  Logical theirs = MakeLogical(other, 10);
  Match(mine, theirs);
  // The same pairs as in the test before, but started from the table. The column goes along as its
  // content, while the link back to the entity is not followed, so entity and attribute stay
  // matched.
  mine.table->Unmatch(2);
  ExpectUnmatched(mine.table, theirs.table, 2);
  ExpectUnmatched(mine.column, theirs.column, 2);
  EXPECT_EQ(mine.entity->GetImage(), theirs.entity);
  EXPECT_EQ(mine.attribute->GetImage(), theirs.attribute);

  CFVEntity* lone = factory.CreateEntity("L", diagram, 40);
  // 7 differs from the option 2 below, so a write to the word would show, just as the id 40 would
  // show a reset to zero.
  lone->SetWord(7);
  lone->Unmatch(2);
  EXPECT_EQ(lone->GetId(), 40u);
  EXPECT_EQ(lone->GetWord(), 7u);
  EXPECT_EQ(lone->GetUnmatchedImage(), nullptr);
}

TEST_F(MatchingSupportTest, AColumnTakesItsLocalDomainAlongButNeverASharedOne) {
  Logical mine = MakeLogical(diagram, 10);
  Logical theirs = MakeLogical(other, 10);
  CFVDomain* local = Domain("LOCAL", diagram, 20);
  local->SetDomainType(CFVDomain::kLocal);
  // The domain is tied to the attribute under the column, and its image lies in the other diagram,
  // so both ends of the pair can be checked after the column's Unmatch.
  local->SetLocalTo(mine.attribute);
  CFVDomain* localImage = Domain("LOCAL", other, 20);
  local->SetImage(localImage);
  mine.column->SetDomain(local);
  // Match is not called here: only the column and its domain have images, so nothing but the
  // column's own Unmatch can account for the domain losing its image.
  mine.column->SetImage(theirs.column);
  mine.column->Unmatch(2);
  ExpectUnmatched(mine.column, theirs.column, 2);
  ExpectUnmatched(local, localImage, 2);

  CFVColumn* second = Column(mine.table, nullptr, nullptr, "B", 30);
  CFVColumn* secondImage = Column(theirs.table, nullptr, nullptr, "B", 30);
  CFVDomain* shared = Domain("SHARED", library, 21);
  CFVDomain* sharedImage = Domain("SHARED2", library, 21);
  shared->SetImage(sharedImage);
  // The set-up repeats the local case except for the domain's type and its place in the library.
  // The column must still lose its own image, while the pair of shared domains stays whole.
  second->SetDomain(shared);
  second->SetImage(secondImage);
  second->Unmatch(2);
  ExpectUnmatched(second, secondImage, 2);
  EXPECT_EQ(shared->GetImage(), sharedImage);
}

TEST_F(MatchingSupportTest, ASharedDomainIsUnmatchedOnlyTwoLevelsDown) {
  CFVDomain* root = Domain("ROOT");
  CFVDomain* middle = Domain("MID");
  CFVDomain* deep = Domain("DEEP");
  CFVDomain* local = Domain("LOC");
  ASSERT_EQ(middle->SetParent(root), NRVRC_OK);
  ASSERT_EQ(deep->SetParent(middle), NRVRC_OK);
  local->SetDomainType(CFVDomain::kLocal);
  // Counted in parents, root is at level 0, middle at 1 and deep at 2, and only deep is let go.
  // The local domain has no parent set and is let go all the same, so its type decides before its
  // depth does.
  struct Case {
    CFVDomain* domain;
    bool unmatched;
  } cases[] = {{root, false}, {middle, false}, {deep, true}, {local, true}};
  // Each domain gets its image just before its own Unmatch. While root and middle are tried the
  // domains below them have no image yet, so no case can settle the result of a later one.
  for (const Case& c : cases) {
    CFVDomain* image = Domain(c.domain->GetName(), other);
    c.domain->SetImage(image);
    c.domain->Unmatch(2);
    EXPECT_EQ(c.domain->GetImage() == nullptr, c.unmatched) << c.domain->GetName();
  }
}

TEST_F(MatchingSupportTest, AClientHandleSharedWithTheImageIsTakenFromTheImage) {
  CFVEntity* a = factory.CreateEntity("A", diagram, 1);
  CFVEntity* aImage = factory.CreateEntity("A", other, 1);
  a->SetImage(aImage);
  a->SetClientHandle(77);  // both sides
  CFVEntity* b = factory.CreateEntity("B", diagram, 2);
  CFVEntity* bImage = factory.CreateEntity("B", other, 2);
  // The handles are set before the two are matched, because a handle set on a matched object
  // reaches its image as well, as with 77 above. That leaves 5 and 6 different, and Unmatch must
  // then clear neither.
  b->SetClientHandle(5);
  bImage->SetClientHandle(6);
  b->SetImage(bImage);
  a->Unmatch(2);
  b->Unmatch(2);
  EXPECT_EQ(a->GetClientHandle(), 77u);
  EXPECT_EQ(aImage->GetClientHandle(), 0u);
  EXPECT_EQ(b->GetClientHandle(), 5u);
  EXPECT_EQ(bImage->GetClientHandle(), 6u);
}

TEST_F(MatchingSupportTest, ResetClientHandlesClearsTheObjectItsTwinAndItsContents) {
  Logical mine = MakeLogical(diagram, 10);
  const std::vector<CFVObject*> all = {mine.entity, mine.attribute, mine.table, mine.column};
  uintptr_t handle = 100;
  // The handles run from 100 to 103, so none is zero before the reset and a zero afterwards can
  // only come from it.
  for (CFVObject* o : all) o->SetClientHandle(handle++);
  mine.entity->ResetClientHandles();
  for (CFVObject* o : all) EXPECT_EQ(o->GetClientHandle(), 0u) << o->GetClassName();
}

// A library's walk stops at its diagrams and a twin holds more than the twins of the object's
// contents: both are still followed, and nothing beside the object is touched.
TEST_F(MatchingSupportTest, ResetClientHandlesFollowsEveryWalkDownToTheTwinsContents) {
  Logical mine = MakeLogical(diagram, 10);
  // As no key group has this index as twin, a walk over the entity's contents and their twins
  // would miss it. It is reached only by going from the entity to its table and then through the
  // table's own contents.
  CFVIndex* index = Index(mine.table, "E_X", "Primary Key");  // the twin of no key group
  CFVEntity* beside = Entity("F");
  const std::vector<CFVObject*> entityReach = {mine.entity, mine.attribute, mine.table, mine.column, index};
  auto give = [](const std::vector<CFVObject*>& objects) {
    uintptr_t handle = 100;
    for (CFVObject* o : objects) o->SetClientHandle(handle++);
  };
  give(entityReach);
  // These two bound the reset: an entity next to the start and the diagram above it must keep 7
  // and 8.
  beside->SetClientHandle(7);
  diagram->SetClientHandle(8);
  mine.entity->ResetClientHandles();
  for (CFVObject* o : entityReach) EXPECT_EQ(o->GetClientHandle(), 0u) << o->GetName();
  EXPECT_EQ(beside->GetClientHandle(), 7u);
  EXPECT_EQ(diagram->GetClientHandle(), 8u);

  // Started from the library, the same call must also clear what it left alone before, and the
  // library itself. The handles are given anew because the first reset has already zeroed part of
  // the list.
  std::vector<CFVObject*> libraryReach = entityReach;
  libraryReach.insert(libraryReach.end(), {beside, diagram, other, library});
  give(libraryReach);
  library->ResetClientHandles();
  for (CFVObject* o : libraryReach) EXPECT_EQ(o->GetClientHandle(), 0u) << o->GetName();
}

// The first number tried grows with the names that begin alike on either side: alone gives 2, one
// more name gives 3. If that name is taken the number goes up, so a sibling X/3 first raises the
// start to 3 and then, being in the way, pushes it to 4.
TEST_F(MatchingSupportTest, RenameAppendsTheFirstFreeDuplicateNumber) {
  const std::string n127(127, 'n');
  const std::string n128(128, 'n');
  // The suffix must fit into 128 bytes, so a long name is cut to 126 before "/2" is added; even
  // 127 characters lose one. A cut may not split a UTF-8 character: with 125 letters and a
  // three-byte character, 126 bytes would end in a lone lead byte, so the whole character goes and
  // the result has 127 bytes.
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> siblings;       // beside the object in its diagram
    std::vector<std::string> imageSiblings;  // beside its image in the other diagram
    bool table;
    std::string expected;
  } cases[] = {
      {"alone", "X", {}, {}, false, "X/2"},
      {"one name beginning alike", "X", {"XY"}, {}, false, "X/3"},
      {"one beside the image", "X", {}, {"X1"}, false, "X/3"},
      {"a physical object", "X", {}, {}, true, "X_2"},
      {"the number taken", "X", {"X/3"}, {}, false, "X/4"},
      {"taken in another case", "X", {"x/2"}, {}, false, "X/3"},
      {"taken beside the image", "X", {}, {"X/3"}, false, "X/4"},
      {"127 characters", n127, {}, {}, false, n127.substr(0, 126) + "/2"},
      {"128 characters", n128, {}, {}, false, n128.substr(0, 126) + "/2"},
      {"128 characters taken", n128, {n128.substr(0, 126) + "/2"}, {}, false, n128.substr(0, 126) + "/3"},
      {"128 bytes ending in a three-byte character", std::string(125, 'n') + "\xE2\x82\xAC", {}, {}, false,
       std::string(125, 'n') + "/2"},
      {"a physical name cut inside a two-byte character", std::string(125, 'n') + "\xC3\xA9!", {}, {}, true,
       std::string(125, 'n') + "_2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets fresh diagrams, since names left over from an earlier case would raise the
    // counts.
    CFVDiagram* mine = factory.CreateDiagram("M", library, 0);
    CFVDiagram* theirs = factory.CreateDiagram("T", library, 0);
    // Siblings are of the same kind as the object, tables beside a table and entities beside an
    // entity.
    auto make = [&](const std::string& name, CFVDiagram* in) -> CFVObject* {
      if (c.table) return factory.CreateTable(name.c_str(), in, 0, CFVRepository::m_nTableClass);
      return factory.CreateEntity(name.c_str(), in, 0);
    };
    CFVObject* object = make(c.name, mine);
    CFVObject* image = make(c.name, theirs);
    object->SetImage(image);
    for (const std::string& s : c.siblings) make(s, mine);
    for (const std::string& s : c.imageSiblings) make(s, theirs);
    object->Rename();
    EXPECT_EQ(object->GetName(), c.expected);
    EXPECT_LE(object->GetNameLength(), CFVObject::kNameLimit);
    EXPECT_EQ(std::string(image->GetName()), c.name) << "the image keeps its name";
  }
}

TEST_F(MatchingSupportTest, AKeyGroupTakesANumberAndRenamesItsIndex) {
  CFVEntity* entity = Entity("E");
  CFVAttribute* attribute = Attribute(entity, "A", true);
  CFVAttGroup* group = factory.CreateAttGroup("K", entity, "Primary Key");
  ASSERT_NE(group, nullptr);
  group->Enroll(attribute);
  CFVTable* table = Table(entity, "E");
  CFVIndex* index = Index(table, "E_PK", "Primary Key");
  // Rename finds the index through this link. The group takes its number without a separator, K2,
  // while the index, a physical object, takes it with an underscore.
  group->SetTwin(index);
  EXPECT_EQ(group->GetDupCount(2, 1), 2);
  group->Rename();
  EXPECT_STREQ(group->GetName(), "K2");
  EXPECT_STREQ(index->GetName(), "E_PK_2");
}

// Inside a scope the duplicate counts and renames read an index of names per container: the
// same names and counts as the walks, through renames, names set by hand and new objects in the
// object's container and in its image's; between outside changes each container is read once.
TEST_F(MatchingSupportTest, RenamesInAScopeGiveTheWalksNames) {
  // The pool is chosen to collide: names differing only in case, names that already look renamed,
  // and long names that become equal once cut for a suffix.
  const std::string n128(128, 'n');
  const std::string pool[] = {"X", "X/2", "x/3", "XY", "X1", "Y", "y/2", n128, n128.substr(0, 126) + "/2",
                              std::string(127, 'n')};
  std::mt19937 random(110);
  struct World {
    CFVDiagram* mine;
    CFVDiagram* theirs;
    std::vector<CFVObject*> objects;  // in mine, each with an image in theirs or none
    std::vector<CFVObject*> images;
  };
  auto make = [&](World& world, const std::string& name, bool withImage) {
    CFVObject* object = factory.CreateEntity(name.c_str(), world.mine, 0);
    world.objects.push_back(object);
    if (withImage) {
      CFVObject* image = factory.CreateEntity(name.c_str(), world.theirs, 0);
      object->SetImage(image);
      world.images.push_back(image);
    }
  };
  // Both worlds go through the same steps, so the walks serve as the expected result for the
  // scope.
  World worlds[2];  // the first renamed inside a scope, the second by the walks
  for (World& world : worlds) {
    world.mine = factory.CreateDiagram("M", library, 0);
    world.theirs = factory.CreateDiagram("T", library, 0);
  }
  // The generator is copied and put back before each world is filled, and again before each runs
  // its steps, so both draw the same numbers. Without that the two lists of results could not be
  // compared.
  const std::mt19937 start = random;
  for (World& world : worlds) {
    random = start;
    for (int i = 0; i < 30; ++i) make(world, pool[random() % 10], random() % 2 == 0);
  }
  const std::mt19937 steps = random;
  size_t outsideChanges = 0;
  std::vector<std::vector<std::string>> seen(2);
  for (int w = 0; w < 2; ++w) {
    World& world = worlds[w];
    random = steps;
    // The scope exists only during the first world's steps and ends with that turn of the loop, so
    // the second world's renames cannot read from it.
    std::unique_ptr<CFVDupNameScope> scope = w == 0 ? std::make_unique<CFVDupNameScope>() : nullptr;
    for (int step = 0; step < 300; ++step) {
      CFVObject* object = world.objects[random() % world.objects.size()];
      switch (random() % 8) {
        case 0:  // a name set by hand, beside the object or beside its image
          if (w == 0) ++outsideChanges;
          if (random() % 2 == 0 || world.images.empty())
            object->SetName(pool[random() % 10].c_str());
          else
            world.images[random() % world.images.size()]->SetName(pool[random() % 10].c_str());
          break;
        case 1:  // a new object
          if (w == 0) ++outsideChanges;
          make(world, pool[random() % 10], random() % 2 == 0);
          break;
        case 2: {  // a count over a part of the name
          // Lengths run from -1 to 128, which takes in a negative length, zero and lengths beyond
          // the end of the short names.
          const int length = static_cast<int>(random() % 130) - 1;
          seen[w].push_back(std::to_string(object->GetDupCount(2, length)));
          break;
        }
        default:
          // Five of the eight draws end here. A rename is not counted as an outside change, so the
          // indexes have to follow it without being read again.
          object->Rename();
          seen[w].push_back(object->GetName());
          break;
      }
    }
    if (scope != nullptr) {
      // Two containers, mine and theirs, may each be read once at the start and once after each
      // outside change: 10 changes allow 22 reads. An index dropped at every rename would go over
      // this.
      EXPECT_LE(scope->Made(), 2 * (outsideChanges + 1)) << "each container read once between outside changes";
    }
  }
  EXPECT_EQ(seen[0], seen[1]);
  // Six draws in eight record a result, about 225 of 300 steps, so this keeps the comparison from
  // passing on nearly empty lists.
  EXPECT_GT(seen[0].size(), 200u);
}

}  // namespace
}  // namespace model_test
