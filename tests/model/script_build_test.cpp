// Building a script from a stored image of a diagram and an edited one: the exact updates (kinds,
// orders, "to" objects) for each kind of change, identical images, the options of the build,
// and the links the build itself makes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../scripts/script_text.h"
#include "model_fixture.h"
#include "zovev/att_group.h"
#include "zovev/diagram.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/index.h"
#include "zovev/message.h"
#include "zovev/table.h"
#include "zovev/text_block.h"
#include "zovev/iterator.h"
#include "zovev/update_script.h"

using namespace model_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

namespace {

class ScriptBuildTest : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    edited = factory.CreateDiagram("D", library, 0);
    ASSERT_NE(edited, nullptr);
  }
  // One image: entities E (A, B, key group KG of A) and G (X), domain DOM.
  struct Image {
    CFVEntity* e = nullptr;
    CFVEntity* g = nullptr;
    CFVAttribute* a = nullptr;
    CFVAttribute* b = nullptr;
    CFVAttribute* x = nullptr;
    CFVAttGroup* kg = nullptr;
    CFVDomain* dom = nullptr;
  };
  Image Make(CFVDiagram* d, bool whole = true) {
    Image image;
    image.e = Entity("E", 1, d);
    image.a = Attribute(image.e, "A", true, 11);
    image.b = Attribute(image.e, "B", false, 12);
    if (whole) {
      image.g = Entity("G", 2, d);
      image.x = Attribute(image.g, "X", false, 21);
    }
    image.kg = factory.CreateAttGroup("KG", 0, image.e, 31);
    image.kg->Enroll(image.a);
    if (whole) image.dom = factory.CreateDomain("DOM", d, 5);
    return image;
  }
  std::vector<std::string> Build(int noDeletes = 0, int clearNewIds = 0) {
    script = std::make_unique<CFVUpdateScript>(diagram);
    EXPECT_EQ(script->Build(diagram, edited, noDeletes, 0, clearNewIds), NRVRC_OK);
    return update_test::Describe(*script);
  }
  void TearDown() override {
    script.reset();
    ModelFixture::TearDown();
  }

  // The objects of one class a container's walk yields, in its order.
  static std::vector<CFVObject*> Walk(CFVObject* container, uint16_t order, int16_t classId) {
    std::vector<CFVObject*> objects;
    CFVIterator* iterator = container->GetIterator(order);
    if (iterator == nullptr) return objects;
    for (CFVObject* o = iterator->GetFirst(classId); o != nullptr; o = iterator->GetNext()) objects.push_back(o);
    delete iterator;
    return objects;
  }
  // The walk of every candidate, as the build matches: each stored object takes the first free
  // candidate that its comparison and second look accept, linked and given the missing id and
  // the client handle at once. Gives, per stored object in walk order, its match's place in the
  // edited image's walk (-1 for none); inMatchedContext, when given, whether its context had a
  // match at its turn.
  static std::vector<int> WalkMatches(CFVDiagram* pre, CFVDiagram* post, std::vector<bool>* inMatchedContext = nullptr) {
    const std::vector<CFVObject*> posts = Walk(post, 0x40, 0);
    for (CFVObject* c : posts) c->SetImage(nullptr);
    std::vector<int> found;
    for (CFVObject* q : Walk(pre, 0x40, 0)) {
      q->SetImage(nullptr);
      CFVObject* contextImage = q->GetContext() != nullptr ? q->GetContext()->GetImage() : nullptr;
      if (inMatchedContext != nullptr) inMatchedContext->push_back(contextImage != nullptr);
      int at = -1;
      for (CFVObject* c : contextImage != nullptr ? Walk(contextImage, 0, q->GetClass()) : Walk(post, 0x40, q->GetClass())) {
        if (c->GetImage() != nullptr) continue;
        NRVCOMP r = c->Compare(q, 1);
        if (r == NRVCOMP_IDENTICAL || r == NRVCOMP_MODIFIED) r = c->PostCompareVerify(q, r);
        if (r != NRVCOMP_IDENTICAL && r != NRVCOMP_MODIFIED) continue;
        const uintptr_t handle = c->GetClientHandle();
        q->SetImage(c);
        if (q->GetId() != 0 && c->GetId() == 0) c->SetId(q->GetId());
        else if (q->GetId() == 0 && c->GetId() != 0) q->SetId(c->GetId());
        if (handle != 0) q->SetClientHandle(handle);
        at = static_cast<int>(std::find(posts.begin(), posts.end(), c) - posts.begin());
        break;
      }
      found.push_back(at);
    }
    return found;
  }
  // The matches the build makes, in the same terms as WalkMatches.
  static std::vector<int> BuiltMatches(CFVDiagram* pre, CFVDiagram* post) {
    CFVUpdateScript built(pre);
    built.Build(pre, post, 0, 0, 0);
    const std::vector<CFVObject*> posts = Walk(post, 0x40, 0);
    std::vector<int> found;
    for (CFVObject* q : Walk(pre, 0x40, 0)) {
      CFVObject* c = q->GetImage();
      found.push_back(c == nullptr ? -1 : static_cast<int>(std::find(posts.begin(), posts.end(), c) - posts.begin()));
    }
    return found;
  }
  // The same two images twice, one pair for the walk and one for the build: fill draws on random,
  // rewound to the same start for each pair.
  template <typename Fill>
  std::array<std::array<CFVDiagram*, 2>, 2> TwinImages(std::mt19937& random, Fill fill) {
    std::array<std::array<CFVDiagram*, 2>, 2> images{};
    const std::mt19937 start = random;
    for (auto& pair : images) {
      random = start;
      pair[0] = factory.CreateDiagram("PRE", library, 0);
      pair[1] = factory.CreateDiagram("POST", library, 0);
      fill(pair[0]);
      fill(pair[1]);
    }
    return images;
  }

  CFVDiagram* edited = nullptr;
  std::unique_ptr<CFVUpdateScript> script;
};

TEST_F(ScriptBuildTest, IdenticalImagesGiveAnEmptyScript) {
  Image stored = Make(diagram);
  Image now = Make(edited);
  repository->SetTiming(1);
  CMessage::ClearEventLog();
  EXPECT_THAT(Build(), IsEmpty());
  // The build still reports its time.
  // The log keeps the entries a clear emptied: the one message is the last event.
  ASSERT_NE(CMessage::LastEvent(), nullptr);
  EXPECT_THAT(CMessage::LastEvent()->GetMessageText(), ::testing::StartsWith("[Diagram D] Delta: "));
  EXPECT_EQ(std::count_if(CMessage::m_EventLog.begin(), CMessage::m_EventLog.end(),
                          [](const CMessage* m) { return m != nullptr; }),
            1);
  // Every object found its match.
  for (auto [mine, theirs] : {std::pair<CFVObject*, CFVObject*>{stored.e, now.e}, {stored.x, now.x},
                              {stored.kg, now.kg}, {stored.dom, now.dom}}) {
    EXPECT_EQ(mine->GetImage(), theirs) << mine->GetName();
    EXPECT_EQ(mine->GetCompareState(), NRVCOMP_IDENTICAL) << mine->GetName();
  }
}

// A renamed entity, a moved attribute, a key group that gains one member and loses another, a
// dropped domain, a deleted entity with its attribute and a new entity with its attribute.
TEST_F(ScriptBuildTest, EachChangeGivesItsUpdates) {
  Image stored = Make(diagram);
  Image now = Make(edited, false);
  now.e->SetName("E2");
  now.kg->Enroll(now.b);
  now.kg->Remove(now.a);
  now.b->OrderLogical(now.a);  // B, A
  CFVEntity* h = Entity("H", 77, edited);
  Attribute(h, "Y", false, 78);
  CFVEntity* partial = Entity("Z", 9);  // loaded only in part: never deleted
  partial->SetIncomplete(1);
  EXPECT_THAT(Build(), UnorderedElementsAreArray(std::vector<std::string>{
                           "492 delete DOM", "990 remove KG A", "1003 create H", "1005 create Y", "1011 add KG B",
                           "2001 set E Name -> E2", "2001 set B Successor -> B", "2001 set A Successor -> A",
                           "998 delete G", "996 delete X"}));
  EXPECT_EQ(stored.e->GetImage(), now.e);
  EXPECT_EQ(stored.a->GetImage(), now.a);
  EXPECT_EQ(stored.e->GetCompareState(), NRVCOMP_MODIFIED);
  EXPECT_EQ(stored.x->GetImage(), nullptr);
  EXPECT_EQ(h->GetId(), 77u);

  // Without deletes, and with the new objects' ids cleared.
  EXPECT_THAT(Build(1, 1), UnorderedElementsAreArray(std::vector<std::string>{
                               "990 remove KG A", "1003 create H", "1005 create Y", "1011 add KG B",
                               "2001 set E Name -> E2", "2001 set B Successor -> B", "2001 set A Successor -> A"}));
  EXPECT_EQ(h->GetId(), 0u);
}

// A renamed diagram: the build's own transformation of the two images gives the one rename.
TEST_F(ScriptBuildTest, ARenamedDiagramGivesOneRename) {
  diagram->SetId(500);
  edited->SetId(500);  // the edited image carries the stored diagram's id
  Make(diagram);
  Make(edited);
  edited->SetName("D2");
  EXPECT_THAT(Build(), ElementsAre("2001 set D Name -> D2"));
  EXPECT_STREQ(diagram->GetName(), "D");
}

// The matches of the build, found through the identity index, are those of walking every
// candidate in walk order: random images of entities and attributes whose ids and names
// (case aside) often coincide.
TEST_F(ScriptBuildTest, MatchingAnswersAsTheWalkOfEveryCandidate) {
  std::mt19937 random(33);
  const char* names[] = {"A", "a", "B", "b", "C", "D"};
  auto fill = [&](CFVDiagram* d) {
    const int entities = 3 + static_cast<int>(random() % 6);
    for (int i = 0; i < entities; ++i) {
      const uint32_t id = random() % 3 == 0 ? 0 : 1 + random() % 6;
      CFVEntity* entity = Entity(names[random() % 6], id, d);
      const int attributes = static_cast<int>(random() % 4);
      for (int k = 0; k < attributes; ++k)
        Attribute(entity, names[random() % 6], random() % 2 == 0, random() % 2 == 0 ? 0 : 100 + random() % 4);
    }
  };
  int matched = 0, unmatched = 0;
  for (int round = 0; round < 60; ++round) {
    const auto images = TwinImages(random, fill);
    const std::vector<int> expected = WalkMatches(images[0][0], images[0][1]);
    const std::vector<int> got = BuiltMatches(images[1][0], images[1][1]);
    ASSERT_EQ(got, expected) << "round " << round;
    matched += static_cast<int>(std::count_if(got.begin(), got.end(), [](int i) { return i >= 0; }));
    unmatched += static_cast<int>(std::count(got.begin(), got.end(), -1));
  }
  EXPECT_GT(matched, 100);
  EXPECT_GT(unmatched, 100);
}

// Attributes and relationships, found through their ids, take the matches of walking every
// candidate in walk order, whether their context was matched or not: random images, large
// enough that the candidates are found through keys as well as tried whole, whose entities
// often find no match, with ids, parent ids and names that coincide now and then,
// foreign keys carried by the relationships, and relationships sharing client handles.
TEST_F(ScriptBuildTest, AttributesAndRelationshipsMatchAsTheWalkOfEveryCandidate) {
  std::mt19937 random(3302);
  const char* names[] = {"A", "a", "B", "C"};
  const char* phrases[] = {"has", "owns"};
  auto id = [&](uint32_t base, uint32_t spread) {
    return random() % 3 == 0 ? 0u : base + static_cast<uint32_t>(random() % spread);
  };
  auto fill = [&](CFVDiagram* d) {
    std::vector<CFVEntity*> entities;
    for (int i = 0, n = 3 + static_cast<int>(random() % 10); i < n; ++i) {
      CFVEntity* entity = Entity(names[random() % 4], id(1, 5), d);
      entities.push_back(entity);
      for (int k = 0, m = static_cast<int>(random() % 4); k < m; ++k) {
        CFVAttribute* attribute = Attribute(entity, names[random() % 4], random() % 2 == 0, id(100, 5));
        if (random() % 4 == 0) attribute->SetParentId(100 + static_cast<uint32_t>(random() % 5));
      }
    }
    for (int i = 0, n = 3 + static_cast<int>(random() % 16); i < n; ++i) {
      CFVEntity* parent = entities[random() % entities.size()];
      CFVEntity* child = entities[random() % entities.size()];
      if (parent == child) continue;
      const uint32_t relationshipId = id(200, 3);
      CFVRelationship* relationship = random() % 3 == 0
                                          ? static_cast<CFVRelationship*>(Subtype(parent, child, nullptr, relationshipId))
                                          : Dependency(parent, child, random() % 2 == 0, phrases[random() % 2], relationshipId);
      if (random() % 4 == 0) relationship->SetParentId(200 + static_cast<uint32_t>(random() % 3));
      if (random() % 4 == 0) relationship->SetClientHandle(0x100 + random() % 3);
      if (random() % 2 == 0) Migrate(relationship, random() % 2 == 0 ? 0 : 300 + 10 * static_cast<uint32_t>(random() % 3));
    }
  };
  const int16_t attributeClass = static_cast<int16_t>(CFVRepository::m_nAttributeClass);
  const int16_t relationshipClass = static_cast<int16_t>(CFVRepository::m_nRelationshipClass);
  // Matched and unmatched seekers of both classes, with and without a matched context.
  std::map<std::pair<int16_t, bool>, std::pair<int, int>> seen;
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const auto images = TwinImages(random, fill);
    std::vector<bool> inMatchedContext;
    const std::vector<int> expected = WalkMatches(images[0][0], images[0][1], &inMatchedContext);
    const std::vector<int> got = BuiltMatches(images[1][0], images[1][1]);
    const std::vector<CFVObject*> builtPres = Walk(images[1][0], 0x40, 0);
    ASSERT_EQ(got, expected);
    for (size_t i = 0; i < builtPres.size(); ++i) {
      auto& [matched, unmatched] = seen[{builtPres[i]->GetClass(), inMatchedContext[i]}];
      ++(got[i] >= 0 ? matched : unmatched);
    }
  }
  for (int16_t cls : {attributeClass, relationshipClass})
    for (bool matchedContext : {false, true}) {
      const auto [matched, unmatched] = seen[{cls, matchedContext}];
      EXPECT_GT(matched, 10) << "class " << cls << (matchedContext ? " in" : " outside") << " a matched context";
      EXPECT_GT(unmatched, 10) << "class " << cls << (matchedContext ? " in" : " outside") << " a matched context";
    }
}

// A new attribute is found through its entity's id once the entity takes one in the build: an
// entity without match whose id is the one its namesake gave the new entity finds its attribute
// there, among enough candidates to be looked up by key.
TEST_F(ScriptBuildTest, ANewAttributeIsFoundThroughTheIdItsEntityTakes) {
  // The walk yields the newest entity first: P and its X, then Q, then R and its A.
  CFVEntity* sameId = Entity("R", 7);
  CFVAttribute* seeker = Attribute(sameId, "A", false, 50);
  Entity("Q", 7);
  CFVEntity* unmatched = Entity("P", 1);
  Attribute(unmatched, "X", false, 40);  // searched first, among every attribute of the edited image
  CFVEntity* fresh = Entity("Q", 0, edited);
  CFVAttribute* found = Attribute(fresh, "A", false, 0);
  CFVEntity* filler = Entity("S", 9, edited);
  for (int k = 0; k < 20; ++k) Attribute(filler, ("F" + std::to_string(k)).c_str(), false, 100 + static_cast<uint32_t>(k));
  Build();
  EXPECT_EQ(fresh->GetId(), 7u);
  EXPECT_EQ(seeker->GetImage(), found);
}

// A new attribute of a stored entity is found from an entity without id of the same name, whose
// namesake was taken by id, among enough candidates to be looked up by key.
TEST_F(ScriptBuildTest, ANewAttributeOfAStoredEntityIsFoundByItsEntitysName) {
  // The walk yields the newest entity first: Z, then Q and its A.
  CFVEntity* unstored = Entity("Q", 0);
  CFVAttribute* seeker = Attribute(unstored, "A", false, 50);
  Entity("Z", 5);
  CFVEntity* stored = Entity("Q", 5, edited);
  CFVAttribute* found = Attribute(stored, "A", false, 0);
  CFVEntity* filler = Entity("S", 9, edited);
  for (int k = 0; k < 20; ++k) Attribute(filler, ("F" + std::to_string(k)).c_str(), false, 100 + static_cast<uint32_t>(k));
  Build();
  EXPECT_EQ(unstored->GetImage(), nullptr);
  EXPECT_EQ(seeker->GetImage(), found);
}

// A match takes the missing id and version from either side, and the stored object takes the
// client handle of its match.
TEST_F(ScriptBuildTest, AMatchSharesIdsVersionsAndTheClientHandle) {
  CFVEntity* storedOnly = Entity("S", 5);
  storedOnly->SetVersion(3);
  CFVEntity* editedOnly = Entity("T", 0);
  editedOnly->SetClientHandle(0x44);
  CFVEntity* s = Entity("S", 0, edited);
  s->SetClientHandle(0x55);
  CFVEntity* t = Entity("T", 6, edited);
  t->SetVersion(4);
  EXPECT_THAT(Build(), IsEmpty());
  EXPECT_EQ(storedOnly->GetImage(), s);
  EXPECT_EQ(s->GetId(), 5u);
  EXPECT_EQ(s->GetVersion(), 3u);
  EXPECT_EQ(storedOnly->GetClientHandle(), 0x55u);
  EXPECT_EQ(editedOnly->GetImage(), t);
  EXPECT_EQ(editedOnly->GetId(), 6u);
  EXPECT_EQ(editedOnly->GetVersion(), 4u);
  EXPECT_EQ(editedOnly->GetClientHandle(), 0x44u) << "a match without a handle leaves the stored one's";
}

// A new member of an index on stored columns is one create of the member.
TEST_F(ScriptBuildTest, ANewIndexMemberIsCreated) {
  auto make = [&](CFVDiagram* d, bool second) {
    CFVTable* table = factory.CreateTable("T", d, 50, CFVRepository::m_nTableClass);
    CFVColumn* ca = factory.CreateColumn("CA", table, 51, CFVRepository::m_nColumnClass);
    CFVColumn* cb = factory.CreateColumn("CB", table, 52, CFVRepository::m_nColumnClass);
    CFVIndex* index = factory.CreateIndex("X", table, 61);
    factory.CreateIndexMember(index, ca, 71);
    if (second) factory.CreateIndexMember(index, cb, 0);
  };
  make(diagram, false);
  make(edited, true);
  const std::vector<std::string> lines = Build();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_THAT(lines[0], ::testing::EndsWith(" create "));  // a member has no name of its own
  CFVUpdatePosition position = script->GetHeadPosition();
  CFVUpdate* create = script->GetNext(position);
  auto* member = dynamic_cast<CFVIndexMember*>(create->GetObject());
  ASSERT_NE(member, nullptr);
  EXPECT_STREQ(member->GetColumn()->GetName(), "CB");
  EXPECT_EQ(create->GetOrder(), 1000 + member->GetCreateOrder());
}

// Tables, columns, indexes, index members, domains and text blocks, found through the keys of
// their twins and places, take the matches of walking every candidate in walk order: random
// images whose twins are kept, swapped or missing, whose entities, key groups and domains are
// renamed or moved in their tree, with ids present or not; then again after renames between
// two builds.
TEST_F(ScriptBuildTest, TwinsAndPlacesMatchAsTheWalkOfEveryCandidate) {
  std::mt19937 random(3301);
  const char* names[] = {"A", "a", "B", "C"};
  const char* contents[] = {nullptr, "", "note", "Note"};
  const uint16_t inversion = repository->GetIndexTypeId("Inversion");
  const uint16_t alternate = repository->GetIndexTypeId("Alternate Key");
  const uint16_t indexTypes[] = {inversion, alternate};
  // The edited image has the stored one's shape, its names, ids, twins, parents and contents
  // changed now and then by a second generator.
  std::mt19937 noise(17);
  bool editing = false;
  auto changed = [&] { return editing && noise() % 4 == 0; };
  auto name = [&] {
    const char* n = names[random() % 4];
    return changed() ? names[noise() % 4] : n;
  };
  auto id = [&](uint32_t base) {
    uint32_t value = random() % 3 == 0 ? 0u : base + static_cast<uint32_t>(random() % 4);
    if (changed()) value = noise() % 3 == 0 ? 0u : base + static_cast<uint32_t>(noise() % 4);
    return value;
  };
  // One of the objects, or none now and then.
  auto pick = [&](const auto& objects) {
    using Object = std::decay_t<decltype(objects[0])>;
    const size_t size = objects.size();
    Object chosen = size == 0 || random() % 5 == 0 ? Object{} : objects[random() % size];
    if (changed()) chosen = size == 0 || noise() % 3 == 0 ? Object{} : objects[noise() % size];
    return chosen;
  };
  auto fill = [&](CFVDiagram* d, std::vector<CFVObject*>& touched) {
    std::vector<CFVEntity*> entities;
    std::vector<CFVAttribute*> attributes;
    std::vector<CFVAttGroup*> groups;
    std::vector<CFVDomain*> domains;
    for (int i = 0, n = 2 + static_cast<int>(random() % 4); i < n; ++i) {
      CFVEntity* entity = Entity(name(), id(1), d);
      entities.push_back(entity);
      touched.push_back(entity);
      for (int k = 0, m = static_cast<int>(random() % 3); k < m; ++k)
        attributes.push_back(Attribute(entity, name(), random() % 2 == 0, id(100)));
      if (random() % 2 == 0) {
        CFVAttGroup* group =
            factory.CreateAttGroup(name(), entity, random() % 2 == 0 ? "Inversion Entry" : "Alternate Key");
        groups.push_back(group);
        touched.push_back(group);
      }
    }
    for (int i = 0, n = 2 + static_cast<int>(random() % 4); i < n; ++i) {
      CFVDomain* domain = factory.CreateDomain(name(), d, id(200));
      if (CFVDomain* parent = pick(domains)) domain->SetParent(parent);
      if (random() % 3 == 0)
        if (CFVAttribute* owner = pick(attributes)) domain->SetLocalTo(owner);
      domains.push_back(domain);
      touched.push_back(domain);
    }
    for (int i = 0, n = 1 + static_cast<int>(random() % 3); i < n; ++i) {
      CFVTable* table = factory.CreateTable(name(), d, id(300), CFVRepository::m_nTableClass);
      if (CFVEntity* twin = pick(entities)) table->SetTwin(twin);
      std::vector<CFVColumn*> columns;
      for (int k = 0, m = static_cast<int>(random() % 4); k < m; ++k) {
        CFVColumn* column = factory.CreateColumn(name(), table, pick(domains), id(400), CFVRepository::m_nColumnClass);
        if (CFVAttribute* twin = pick(attributes)) column->SetTwin(twin);
        columns.push_back(column);
      }
      // Columns without an attribute, which only an id link matches.
      for (int k = 0, m = static_cast<int>(random() % 4); k < m; ++k)
        columns.push_back(factory.CreateColumn(name(), table, pick(domains), id(400), CFVRepository::m_nColumnClass));
      for (int k = 0, m = static_cast<int>(random() % 3); k < m; ++k) {
        CFVIndex* index = factory.CreateIndex(name(), table, id(500));
        index->SetType(indexTypes[random() % 2]);
        if (CFVAttGroup* twin = pick(groups)) index->SetTwin(twin);
        for (int j = 0, members = static_cast<int>(random() % 3); j < members; ++j)
          factory.CreateIndexMember(index, pick(columns), id(600));
      }
    }
    for (int i = 0, n = static_cast<int>(random() % 4); i < n; ++i) {
      CFVTextBlock* block = factory.CreateTextBlock(d, id(700));
      const char* text = contents[random() % 4];
      if (changed()) text = contents[noise() % 4];
      if (text != nullptr) block->SetTextProp(block->GetPropertyId("Contents"), NRV_DT_TEXTPTR, 0, text);
      if (random() % 2 == 0) block->SetFeature(2, 0, nullptr, static_cast<int32_t>(random() % 2) + (changed() ? 5 : 0), 0);
    }
  };
  const std::vector<uint16_t> keyed = {CFVRepository::m_nTableClass,  CFVRepository::m_nColumnClass,
                                       CFVRepository::m_nIndexClass,  CFVRepository::m_nIndexMemberClass,
                                       CFVRepository::m_nDomainClass, CFVRepository::m_nTextBlockClass};
  std::map<uint16_t, int> matched, unmatched;
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    // The same two images twice: one for the walk, one for the build.
    CFVDiagram* images[2][2];
    std::vector<CFVObject*> touched[2][2];
    const std::mt19937 start = random;
    const std::mt19937 startNoise = noise;
    for (int k = 0; k < 2; ++k) {
      noise = startNoise;
      for (int side = 0; side < 2; ++side) {
        random = start;
        editing = side == 1;
        images[k][side] = factory.CreateDiagram(side == 0 ? "PRE" : "POST", library, 0);
        fill(images[k][side], touched[k][side]);
      }
    }
    editing = false;
    const std::mt19937 afterFill = random;
    for (int pass = 0; pass < 2; ++pass) {
      const std::vector<int> expected = WalkMatches(images[0][0], images[0][1]);
      ASSERT_EQ(BuiltMatches(images[1][0], images[1][1]), expected) << "pass " << pass;
      const std::vector<CFVObject*> pres = Walk(images[1][0], 0x40, 0);
      for (size_t i = 0; i < pres.size(); ++i) {
        const auto cls = static_cast<uint16_t>(pres[i]->GetClass());
        if (std::find(keyed.begin(), keyed.end(), cls) != keyed.end()) ++(expected[i] >= 0 ? matched : unmatched)[cls];
      }
      // Renames between the builds, the same in both pairs: entities (the tables' twins), key
      // groups (the indexes' twins) and domains.
      const std::mt19937 renames = afterFill;
      for (int k = 0; k < 2; ++k) {
        random = renames;
        for (int side = 0; side < 2; ++side)
          for (CFVObject* object : touched[k][side])
            if (random() % 3 == 0) object->SetName(name());
      }
    }
  }
  for (uint16_t cls : keyed) {
    EXPECT_GT(matched[cls], 20) << "class " << cls << " matched";
    EXPECT_GT(unmatched[cls], 20) << "class " << cls << " left unmatched";
  }
}

// Bringing the stored image up to date after a run: each created object's copy goes into its
// context's place in the stored image (an attribute and a key group of a stored entity, a column
// of a stored table, a new entity with its attribute), so that the stored image then builds no
// create or delete against the edited one.
TEST_F(ScriptBuildTest, UpdatingTheStoredImagePlacesEachCreatedObjectInItsContext) {
  auto fill = [&](CFVDiagram* d) {
    CFVTable* table = factory.CreateTable("T", d, 50, CFVRepository::m_nTableClass);
    factory.CreateColumn("CA", table, 51, CFVRepository::m_nColumnClass);
    return table;
  };
  Image stored = Make(diagram);
  fill(diagram);
  Image now = Make(edited);
  CFVTable* table = fill(edited);
  CFVAttribute* c = Attribute(now.e, "C", false, 0);
  CFVAttGroup* kg2 = factory.CreateAttGroup("KG2", 0, now.e, 0);
  kg2->Enroll(c);
  kg2->Enroll(now.a);
  CFVColumn* cb = factory.CreateColumn("CB", table, 0, CFVRepository::m_nColumnClass);
  CFVEntity* h = Entity("H", 0, edited);
  CFVAttribute* y = Attribute(h, "Y", false, 0);
  EXPECT_THAT(Build(), UnorderedElementsAreArray(std::vector<std::string>{
                           "1003 create H", "1005 create Y", "1007 create C", "1008 create KG2", "1511 create CB",
                           "2001 set B Successor -> B"}));
  // The ids the run gave the new objects.
  uint32_t id = 900;
  for (CFVObject* o : std::initializer_list<CFVObject*>{c, kg2, cb, h, y}) o->SetId(++id);

  ASSERT_EQ(script->UpdatePreImage(), NRVRC_OK);
  const std::pair<CFVObject*, CFVObject*> placed[] = {
      {c, stored.e}, {kg2, stored.e}, {cb, nullptr}, {h, diagram}, {y, nullptr}};
  for (auto [created, context] : placed) {
    SCOPED_TRACE(created->GetName());
    std::vector<CFVObject*> copies;
    for (CFVObject* o : Walk(diagram, 0x40, created->GetClass()))
      if (o->GetId() == created->GetId()) copies.push_back(o);
    ASSERT_EQ(copies.size(), 1u);
    ASSERT_NE(copies[0]->GetContext(), nullptr);
    if (context != nullptr) {
      EXPECT_EQ(copies[0]->GetContext(), context);
    }
    EXPECT_STREQ(copies[0]->GetContext()->GetName(), created->GetContext()->GetName());
    EXPECT_EQ(copies[0]->GetImage(), nullptr);
  }
  // Every object of the edited image has its match in the stored one: no create or delete is left.
  for (const std::string& line : Build()) {
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr(" create "))) << line;
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr(" delete "))) << line;
  }
}

}  // namespace
