// Child diagrams over a scripted server and in-memory windows: which entities a marking keeps
// and why (chosen, pulled in up or down, brought back by a migrated key), the links from a
// child's objects to the parent's (the same answers as a walk of the parent per object), and
// the making of a child: what it asks of the server, what it reads from the window, and what is
// left after each failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../scripts/drive_fixture.h"
#include "core/identity_index.h"
#include "platform/ui.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/attribute.h"
#include "zovev/message.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/subject_area.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using drive_test::kWindow;

class ChildDiagramTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    library = factory.CreateLibrary("LIB", nullptr, 9000);
    ASSERT_NE(library, nullptr);
    library->SetAccessId(41);
    ui.boxes.clear();
  }
  void TearDown() override {
    library->SetAccessId(0);
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }

  CFVDiagram* Diagram(const char* name, uint32_t id) { return factory.CreateDiagram(name, library, id); }
  static CFVEntity* Entity(CFVDiagram* in, const char* name, uint32_t id = 0, bool visible = true) {
    CFVEntity* entity = CFVObject::m_pClassFactory->CreateEntity(name, in, id);
    entity->SetVisible(visible ? 1 : 0);
    return entity;
  }
  static CFVAttribute* Attribute(CFVEntity* entity, const char* name, uint32_t id = 0) {
    CFVAttribute* attribute = CFVObject::m_pClassFactory->CreateAttribute(name, entity, id);
    attribute->SetPrimary(1);
    return attribute;
  }
  // A complete subtype relationship of super to sub discriminated by the attribute of that name;
  // answers what setting the discriminator answers.
  static int CompleteSubtype(CFVEntity* super, CFVEntity* sub, const char* discriminator) {
    CFVSubtypeRelationship* subtype = CFVObject::m_pClassFactory->CreateSubtypeRelationship(super, sub, 0);
    subtype->SetType(CFVRepository::m_nCompleteRelType);
    subtype->SetDiscriminatorName(discriminator);
    return subtype->SetDiscriminator();
  }
  // An identifying relationship that carries each of the parent's attributes into the child.
  static CFVRelationship* Identifying(CFVEntity* parent, CFVEntity* child) {
    CFVRelationship* relationship =
        CFVObject::m_pClassFactory->CreateRelationship(parent, child, 0, CFVRepository::m_nRelationshipClass);
    relationship->SetType(CFVRepository::m_nIdRelType);
    std::vector<CFVAttribute*> keys;
    for (CFVAttribute* a = parent->GetLogicalChainAnchor(); a != nullptr; a = a->GetNextLogical()) keys.push_back(a);
    for (CFVAttribute* key : keys) {
      CFVAttribute* copy = CFVObject::m_pClassFactory->CreateAttribute(key->GetName(), child, 0);
      copy->SetCarrierRel(relationship);
      key->MakeChild(copy);
      copy->SetPrimary(1);
    }
    return relationship;
  }
  static void Release(CFVDiagram*& diagram) {
    if (diagram == nullptr) return;
    if (diagram->IsOpen()) diagram->Close(1);
    diagram->DropContents(nullptr);
    diagram->Drop();
    diagram = nullptr;
  }

  // Each entity's marks by name ("A:8"), and the entities a walk still yields.
  static std::string Marks(CFVDiagram* diagram) {
    std::map<std::string, int> marks;
    CFVIterator* iterator = diagram->GetIterator(NRV_ORDER_SKIPPED);
    for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nEntityClass); o != nullptr; o = iterator->GetNext())
      marks[o->GetName()] = static_cast<CFVEntity*>(o)->GetEntityFlags() & 0xF;
    delete iterator;
    std::string out;
    for (const auto& [name, flags] : marks) out += (out.empty() ? "" : " ") + name + ":" + std::to_string(flags);
    return out;
  }
  static std::string Kept(CFVDiagram* diagram) {
    std::vector<std::string> names;
    CFVIterator* iterator = diagram->GetIterator(0);
    for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nEntityClass); o != nullptr; o = iterator->GetNext())
      names.push_back(o->GetName());
    delete iterator;
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& box : ui.boxes) texts.push_back(box.text);
    return texts;
  }
  std::vector<std::string> Calls() const { return server->NamesOf(zovev_test::ScriptedServer::Op::Call); }

  drive_test::DriveFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  platform::RecordingUi ui;
};

// ---- Marking ----

// A -> B -> C and P -> M -> Q by identifying relationships, and D alone. Visible: as the case
// says. With a subject area, it holds the case's entities and every entity is visible.
TEST_F(ChildDiagramTest, MarkingKeepsTheChosenEntitiesAndWhatTheirKeysNeed) {
  struct Case {
    const char* what;
    std::vector<std::string> chosen;
    bool area;
    NRVRC rc;
    std::string marks;  // the entity marks afterwards
    std::string kept;   // the entities not skipped
    const char* box;    // the message shown, "" for none
  };
  const Case cases[] = {
      {"a child pulls in its parent and its own child", {"B"}, false, 0,
       "A:8 B:2 C:4 D:1 M:1 P:1 Q:1", "A,B,C", ""},
      {"the same through a subject area", {"B"}, true, 0, "A:8 B:2 C:4 D:1 M:1 P:1 Q:1", "A,B,C", ""},
      {"an entity needed both ways must be chosen", {"P", "Q"}, false, 44, "", "",
       "Invalid subdiagram. Include entity M"},
      {"choosing it as well is enough", {"P", "M", "Q"}, false, 0, "A:1 B:1 C:1 D:1 M:14 P:10 Q:6", "M,P,Q", ""},
      {"every entity visible: the whole diagram", {"A", "B", "C", "D", "M", "P", "Q"}, false, 0,
       "A:2 B:2 C:2 D:2 M:2 P:2 Q:2", "A,B,C,D,M,P,Q", ""},
      {"nothing visible", {}, false, 44, "", "", "Invalid subdiagram; there are no visible entities"},
      {"an empty subject area", {}, true, 44, "", "", "Invalid subdiagram; there are no visible entities"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFVDiagram* child = Diagram("CH", 0);
    std::map<std::string, CFVEntity*> e;
    for (const char* name : {"A", "B", "C", "D", "P", "M", "Q"}) {
      const bool chosen = std::find(c.chosen.begin(), c.chosen.end(), name) != c.chosen.end();
      e[name] = Entity(child, name, 0, c.area || chosen);
      Attribute(e[name], (std::string(name) + "_ID").c_str());
    }
    Identifying(e["A"], e["B"]);
    Identifying(e["B"], e["C"]);
    Identifying(e["P"], e["M"]);
    Identifying(e["M"], e["Q"]);
    CFVSubjectArea* area = nullptr;
    if (c.area) {
      area = factory.CreateSubjectArea("S", child, 0);
      for (const std::string& name : c.chosen) area->AddMember(e[name]);
    }
    ui.boxes.clear();
    EXPECT_EQ(child->MarkSubdiagram(area), c.rc);
    if (c.rc == 0) {
      if (!c.marks.empty()) {
        EXPECT_EQ(Marks(child), c.marks);
      }
      EXPECT_EQ(Kept(child), c.kept);
      // Subject areas stay only with the whole diagram.
      EXPECT_EQ(child->GetSubjectAreaByName("S") != nullptr, c.area && c.kept == "A,B,C,D,M,P,Q");
    }
    if (*c.box != '\0') {
      EXPECT_THAT(Boxes(), ElementsAre(c.box));
    } else {
      EXPECT_THAT(Boxes(), IsEmpty());
    }
    // What a marking skips it keeps no longer once marked again without it: with every entity
    // visible the whole diagram is kept.
    for (const auto& [name, entity] : e) entity->SetVisible(1);
    EXPECT_EQ(child->MarkSubdiagram(nullptr), 0);
    EXPECT_EQ(Kept(child), "A,B,C,D,M,P,Q");
    Release(child);
  }
}

// A subtype's discriminator kept with its entities (each reached from the other through the
// subtype) takes its key from an entity of no relationship of theirs: that entity comes back,
// without a reach mark.
TEST_F(ChildDiagramTest, AMigratedKeyBringsAnOmittedEntityBack) {
  CFVDiagram* child = Diagram("CH", 0);
  CFVEntity* super = Entity(child, "SUPER");
  CFVEntity* sub = Entity(child, "SUB");
  CFVEntity* origin = Entity(child, "ORIGIN", 0, false);
  Entity(child, "OTHER", 0, false);
  CFVAttribute* source = Attribute(origin, "KIND");
  CFVAttribute* kind = Attribute(super, "KIND");
  source->MakeChild(kind);
  ASSERT_EQ(CompleteSubtype(super, sub, "KIND"), 1);

  EXPECT_EQ(child->MarkSubdiagram(nullptr), 0);
  EXPECT_EQ(Marks(child), "ORIGIN:0 OTHER:1 SUB:6 SUPER:10");
  EXPECT_EQ(Kept(child), "ORIGIN,SUB,SUPER");
  EXPECT_EQ(kind->IsSkipped(), 0);
  EXPECT_EQ(source->IsSkipped(), 0);
  Release(child);
}

// The discriminator's key comes from ORIGIN, whose own key comes from ORIGIN2, both omitted and
// ORIGIN walked before SUPER: every entity the key comes through is brought back.
TEST_F(ChildDiagramTest, AMigratedKeyBringsBackEveryEntityItComesThrough) {
  CFVDiagram* child = Diagram("CH", 0);
  CFVEntity* origin = Entity(child, "ORIGIN", 0, false);
  CFVEntity* super = Entity(child, "SUPER");
  CFVEntity* sub = Entity(child, "SUB");
  CFVEntity* origin2 = Entity(child, "ORIGIN2", 0, false);
  Entity(child, "OTHER", 0, false);
  CFVAttribute* first = Attribute(origin2, "KIND");
  CFVAttribute* source = Attribute(origin, "KIND");
  first->MakeChild(source);
  CFVAttribute* kind = Attribute(super, "KIND");
  source->MakeChild(kind);
  ASSERT_EQ(CompleteSubtype(super, sub, "KIND"), 1);

  EXPECT_EQ(child->MarkSubdiagram(nullptr), 0);
  EXPECT_EQ(Marks(child), "ORIGIN:0 ORIGIN2:0 OTHER:1 SUB:6 SUPER:10");
  EXPECT_EQ(Kept(child), "ORIGIN,ORIGIN2,SUB,SUPER");
  EXPECT_EQ(first->IsSkipped(), 0);
  EXPECT_EQ(source->IsSkipped(), 0);
  Release(child);
}

TEST_F(ChildDiagramTest, SubjectAreasAreFoundByTheirExactName) {
  CFVDiagram* diagram = Diagram("D", 0);
  CFVSubjectArea* sales = factory.CreateSubjectArea("Sales", diagram, 0);
  CFVSubjectArea* main = factory.CreateSubjectArea("<Main Subject Area>", diagram, 0);
  EXPECT_EQ(diagram->GetSubjectAreaByName("Sales"), sales);
  EXPECT_EQ(diagram->GetSubjectAreaByName("sales"), nullptr);
  EXPECT_EQ(diagram->GetSubjectAreaByName(nullptr), main);
  EXPECT_EQ(diagram->GetSubjectAreaByName("Nonesuch"), nullptr);
  Release(diagram);
}

// ---- Parent links ----

// The first parent object of the class, in the parent's walk, that the child object takes for
// itself, linked as the search goes: what the index must answer as well.
std::vector<CFVObject*> ParentsByWalk(CFVDiagram* child, CFVDiagram* parent) {
  CFVIterator* all = parent->GetIterator(0);
  for (CFVObject* p = all->GetFirst(0); p != nullptr; p = all->GetNext()) p->SetImage(nullptr);
  std::vector<CFVObject*> found;
  CFVIterator* children = child->GetIterator(0);
  for (CFVObject* c = children->GetFirst(0); c != nullptr; c = children->GetNext()) {
    CFVObject* match = nullptr;
    for (CFVObject* p = all->GetFirst(c->GetClass()); p != nullptr; p = all->GetNext()) {
      if (p->GetClass() != c->GetClass()) continue;
      const NRVCOMP r = c->Compare(p, 0);
      if (r == NRVCOMP_IDENTICAL || r == NRVCOMP_MODIFIED) {
        match = p;
        break;
      }
    }
    found.push_back(match);
    if (match != nullptr) match->SetImage(c);
  }
  delete children;
  delete all;
  return found;
}

TEST_F(ChildDiagramTest, ParentLinksGiveTheSameAnswersAsAWalk) {
  CFVDiagram* parent = Diagram("D", 9050);
  CFVDiagram* child = Diagram("CH", 0);
  // Stored objects, a renamed one, two of one name (one without id), and a new one on each side.
  const struct {
    const char* name;
    uint32_t id;
  } stored[] = {{"A", 1}, {"B", 2}, {"B", 0}, {"C", 3}, {"E", 5}};
  for (const auto& s : stored) {
    CFVEntity* p = Entity(parent, s.name, s.id);
    Attribute(p, (std::string(s.name) + "_K").c_str(), s.id != 0 ? 100 + s.id : 0);
  }
  const struct {
    const char* name;
    uint32_t id;
  } shown[] = {{"A", 1}, {"B2", 2}, {"c", 0}, {"E", 5}, {"F", 0}};
  for (const auto& s : shown) {
    CFVEntity* c = Entity(child, s.name, s.id);
    Attribute(c, (std::string(s.name) + "_K").c_str(), s.id != 0 ? 100 + s.id : 0);
  }
  const std::vector<CFVObject*> expected = ParentsByWalk(child, parent);
  CFVIterator* children = child->GetIterator(0);
  for (CFVObject* c = children->GetFirst(0); c != nullptr; c = children->GetNext()) c->SetParent(0, 0);

  EXPECT_EQ(child->FindParents(parent), 48);
  size_t i = 0;
  int linked = 0;
  for (CFVObject* c = children->GetFirst(0); c != nullptr; c = children->GetNext(), ++i) {
    ASSERT_LT(i, expected.size());
    SCOPED_TRACE(std::string(c->GetClassName()) + " " + c->GetName());
    EXPECT_EQ(c->GetParentId(), expected[i] != nullptr ? expected[i]->GetId() : 0u);
    if (expected[i] != nullptr) {
      EXPECT_EQ(expected[i]->GetImage(), c);
      ++linked;
    }
  }
  delete children;
  EXPECT_GE(linked, 6);  // the stored entities and attributes at least
  Release(child);
  Release(parent);
}

// Links by parent id on either side: a parent object whose parent id is a child object's id,
// and a child object whose parent id is a parent object's id, each under another name (the
// walks meet the objects last made first).
TEST_F(ChildDiagramTest, ParentLinksFollowParentIdsOnEitherSide) {
  CFVDiagram* parent = Diagram("D", 9050);
  CFVDiagram* child = Diagram("CH", 0);
  Entity(parent, "A", 1);
  Entity(parent, "B", 2);
  Entity(parent, "G", 7)->SetParent(30, 0);
  Entity(child, "A", 1);
  Entity(child, "X", 30);
  Entity(child, "Z", 40)->SetParent(2, 0);
  const std::vector<CFVObject*> expected = ParentsByWalk(child, parent);

  EXPECT_EQ(child->FindParents(parent), 0) << testing::PrintToString(Boxes());
  std::vector<uint32_t> links, walked;
  CFVIterator* children = child->GetIterator(0);
  for (CFVObject* c = children->GetFirst(0); c != nullptr; c = children->GetNext()) links.push_back(c->GetParentId());
  delete children;
  for (CFVObject* p : expected) walked.push_back(p != nullptr ? p->GetId() : 0);
  EXPECT_THAT(links, ElementsAre(2u, 7u, 1u));
  EXPECT_EQ(links, walked);
  Release(child);
  Release(parent);
}

// The parent search takes a child object with an id only through an id link where the class's
// ids decide: two objects of such a class with other ids and the same name are not the same.
TEST_F(ChildDiagramTest, IdsDecideIdentityWhereTheParentSearchReliesOnIt) {
  CFVDiagram* left = Diagram("L", 9050);
  CFVDiagram* right = Diagram("R", 9051);
  CFVEntity* leftEntity = Entity(left, "E", 1);
  CFVEntity* rightEntity = Entity(right, "E", 2);
  const std::vector<std::pair<CFVObject*, CFVObject*>> pairs = {
      {leftEntity, rightEntity},
      {Attribute(leftEntity, "K", 3), Attribute(rightEntity, "K", 4)},
      {factory.CreateSubjectArea("S", left, 5), factory.CreateSubjectArea("S", right, 6)},
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(a->GetClassName());
    EXPECT_TRUE(CFVIdentityIndex::IdsDecideIdentity(a->GetClass()));
    EXPECT_NE(a->Compare(b, 0), NRVCOMP_IDENTICAL);
    EXPECT_NE(b->Compare(a, 0), NRVCOMP_IDENTICAL);
  }
  EXPECT_FALSE(CFVIdentityIndex::IdsDecideIdentity(static_cast<int16_t>(CFVRepository::m_nDomainClass)));
  Release(left);
  Release(right);
}

// A child object that matches nothing in the parent but came with a parent link of its own (read
// from a parent that is a child itself) is not linked by the search: it is reported.
TEST_F(ChildDiagramTest, AnOldParentLinkIsNoLink) {
  CFVDiagram* parent = Diagram("D", 9050);
  CFVDiagram* child = Diagram("CH", 0);
  Entity(parent, "A", 1);
  Entity(child, "A", 1);
  Entity(child, "N", 0)->SetParent(77, 0);
  EXPECT_EQ(child->FindParents(parent), 48);
  EXPECT_THAT(Boxes(), ElementsAre("CH cannot be saved as a child diagram because there are unsaved changes to the "
                                   "parent D: Entity N does not appear on the server. "));
  Release(child);
  Release(parent);
}

TEST_F(ChildDiagramTest, UnsavedAndDoubleLinksAreReported) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, uint32_t>> parent, child;
    NRVRC rc;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"every object stored", {{"A", 1}, {"B", 2}}, {{"A", 1}, {"B", 2}}, 0, {}},
      {"a new entity in the window",
       {{"A", 1}},
       {{"A", 1}, {"N", 0}},
       48,
       {"CH cannot be saved as a child diagram because there are unsaved changes to the parent D: Entity N does not "
        "appear on the server. "}},
      {"a new entity in the parent",
       {{"A", 1}, {"N", 0}},
       {{"A", 1}, {"N", 0}},
       48,
       {"CH cannot be saved as a child diagram because there are unsaved changes to the parent D: Entity N does not "
        "appear on the server. "}},
      {"two children of one parent object",
       {{"A", 1}},
       {{"A", 1}, {"A", 0}},
       49,
       {"Internal error linking CH to D. Multiple children found for Entity 'A'."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFVDiagram* parent = Diagram("D", 9050);
    CFVDiagram* child = Diagram("CH", 0);
    for (const auto& [name, id] : c.parent) Entity(parent, name, id);
    for (const auto& [name, id] : c.child) Entity(child, name, id);
    ui.boxes.clear();
    EXPECT_EQ(child->FindParents(parent), c.rc);
    EXPECT_EQ(Boxes(), c.boxes);
    Release(child);
    Release(parent);
  }
}

// ---- Making a child ----

class CreateChildTest : public ChildDiagramTest {
 protected:
  void SetUp() override {
    ChildDiagramTest::SetUp();
    factory.diagramRoles = {"parent"};
    parent = Diagram("D", 9050);
    parent->SetAccessId(42);
    Attribute(Entity(parent, "A", 1), "A_K", 11);
    Attribute(Entity(parent, "B", 2), "B_K", 12);
    parent->SetWindow(kWindow);
    factory.fills["child"] = StoredFill();
    factory.log.clear();
    server->ClearLog();
  }
  void TearDown() override {
    Release(child);
    parent->SetAccessId(0);
    Release(parent);
    ChildDiagramTest::TearDown();
  }
  // The window shows the parent as stored.
  static std::function<NRVRC(CFVObject*)> StoredFill() {
    return [](CFVObject* image) {
      auto* diagram = static_cast<CFVDiagram*>(image);
      Attribute(Entity(diagram, "A", 1), "A_K", 11);
      Attribute(Entity(diagram, "B", 2), "B_K", 12);
      return NRVRC_OK;
    };
  }
  // Everything the child still holds, skipped objects included, by name.
  static std::string Held(CFVDiagram* diagram) {
    std::vector<std::string> names;
    CFVIterator* iterator = diagram->GetIterator(NRV_ORDER_SKIPPED);
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) names.emplace_back(o->GetName());
    delete iterator;
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
  }
  // The server's answers of a child stored as 700 under access 43.
  void ScriptStore() {
    server->OnCall("nrv_diagram_create").Outputs({"700"});
    server->OnCall("nrv_object_open").Outputs({"1", "1", "43"});
    server->OnCall("nrv_object_get_id").Outputs({"5000"}).Repeat();
  }
  size_t LiveDiagrams() const {
    size_t n = 0;
    for (CFVObject* d = CFVDiagram::m_pFirst; d != nullptr; d = d->GetNextInClass()) ++n;
    return n;
  }

  CFVDiagram* parent = nullptr;
  CFVDiagram* child = nullptr;
};

TEST_F(CreateChildTest, UnknownRelationshipFailsBeforeAnythingIsRead) {
  factory.diagramRoles = {"child"};
  const size_t before = LiveDiagrams();
  EXPECT_EQ(parent->CreateChild(nullptr, "CH", "Nonesuch", child), 38);
  EXPECT_EQ(child, nullptr);
  EXPECT_THAT(Boxes(), ElementsAre("Invalid macro relationship 'Nonesuch'"));
  EXPECT_THAT(factory.log, IsEmpty());
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_EQ(LiveDiagrams(), before);
  EXPECT_EQ(parent->GetWindow(), kWindow);
}

// A diagram whose allocation of a similar one yields nothing (the allocation reported why).
class BarrenDiagram : public CFVDiagram {
 public:
  using CFVDiagram::CFVDiagram;
  CFVObject* AllocateSimilar(uint16_t, uint16_t, const char*, CFVObject*, uint32_t, uint32_t) override {
    return nullptr;
  }
};

TEST_F(CreateChildTest, AnAllocationThatYieldsNothingReadsNothing) {
  auto* barren = factory.Attach(new BarrenDiagram("BARREN", library, 9051), "barren");
  barren->SetWindow(kWindow);
  factory.log.clear();
  CFVDiagram* made = reinterpret_cast<CFVDiagram*>(0x1);
  EXPECT_EQ(barren->CreateChild(nullptr, "CH", "", made), 2);
  EXPECT_EQ(made, nullptr);
  EXPECT_THAT(factory.log, IsEmpty());
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_EQ(barren->GetWindow(), kWindow);
  CFVDiagram* gone = barren;
  Release(gone);
}

TEST_F(CreateChildTest, FailuresLeaveNoChildBehind) {
  constexpr NRVRC kCallFailed = 19;  // what a server call that failed answers
  struct Case {
    const char* what;
    std::function<void()> arrange;
    NRVRC rc;
    bool deleted;  // the child made on the server is deleted there again
  };
  const Case cases[] = {
      {"the window read fails", [this] { factory.fills["child"] = [](CFVObject*) { return 7; }; },
       7, false},
      {"the parent has unsaved objects",
       [this] {
         factory.fills["child"] = [](CFVObject* image) {
           CFVObject::m_pClassFactory->CreateEntity("A", image, 1);
           CFVObject::m_pClassFactory->CreateEntity("NEW", image, 0);
           return NRVRC_OK;
         };
       },
       48, false},
      {"a child read with the parent's id fails before it is created",
       [this] {
         factory.fills["child"] = [](CFVObject* image) {
           image->SetId(9050);
           CFVObject::m_pClassFactory->CreateEntity("A", image, 1);
           CFVObject::m_pClassFactory->CreateEntity("NEW", image, 0);
           return NRVRC_OK;
         };
       },
       48, false},
      {"the create fails", [this] { server->OnCall("nrv_diagram_create").Fail(20001, "no"); }, kCallFailed,
       false},
      {"the bulk save fails",
       [this] {
         ScriptStore();
         server->OnCall("nrv_diagram_post_load").Fail(20002, "full");
       },
       kCallFailed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect();  // a fresh script
    factory.diagramRoles = {"child"};
    factory.fills["child"] = StoredFill();
    c.arrange();
    const size_t before = LiveDiagrams();
    const NRVRC rc = parent->CreateChild(nullptr, "CH", "", child);
    EXPECT_EQ(rc, c.rc) << testing::PrintToString(Boxes());
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(LiveDiagrams(), before);
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "nrv_diagram_delete"), c.deleted ? 1 : 0)
        << testing::PrintToString(calls);
    EXPECT_EQ(parent->GetWindow(), kWindow);
    EXPECT_THAT(factory.log, Not(Contains("child.Show(A,B)")));
    factory.log.clear();
    ui.boxes.clear();
  }
}

TEST_F(CreateChildTest, ASnapshotChildIsLeftWithoutADesignLock) {
  for (const char* relationship : {"Snapshot", ""}) {
    SCOPED_TRACE(relationship);
    Connect();  // a fresh script
    factory.diagramRoles = {"child"};
    ScriptStore();
    ASSERT_EQ(parent->CreateChild(nullptr, "CH", relationship, child), 0)
        << testing::PrintToString(Boxes()) << testing::PrintToString(Calls());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetId(), 700u);
    EXPECT_EQ(child->GetParentId(), 9050u);
    EXPECT_EQ(child->GetParentRelId(), *relationship != '\0' ? 2 : 0);
    EXPECT_EQ(child->IsLocked("Design"), *relationship != '\0' ? 0 : 1);
    const std::vector<std::string> calls = Calls();
    // The open takes a design lock, given back after the parent link; only a plain child takes it again.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "nrv_object_lock"), std::string(relationship) == "Snapshot" ? 1 : 2)
        << testing::PrintToString(calls);
    EXPECT_THAT(calls, Contains("nrv_link_parent_child"));
    // The window passes to the child; each of its objects stands for the parent's.
    EXPECT_EQ(parent->GetWindow(), 0);
    EXPECT_THAT(factory.log, ElementsAre("child.RetrieveFromWindow", "parent.WindowSetEmpty", "child.Show(B,A)"));
    CFVIterator* objects = child->GetIterator(0);
    const std::map<std::string, uint32_t> parents = {{"A", 1}, {"B", 2}, {"A_K", 11}, {"B_K", 12}};
    for (CFVObject* o = objects->GetFirst(0); o != nullptr; o = objects->GetNext())
      EXPECT_EQ(o->GetParentId(), parents.at(o->GetName())) << o->GetName();
    delete objects;
    Release(child);
    parent->SetWindow(kWindow);
    factory.log.clear();
  }
}

// The parent's client builds the subject area named from the window: a free-standing area whose
// members are the parent's entities of the names it was given.
class AreaClient : public drive_test::DriveClient {
 public:
  AreaClient(drive_test::DriveFactory& factory, std::vector<std::string> members)
      : DriveClient(factory, "parent"), m_members(std::move(members)) {}
  NRVRC RetrieveSubjectAreaByName(NRV_WINDOW, const char* name, CFVSubjectArea*& out) override {
    out = CFVObject::m_pClassFactory->CreateSubjectArea(name, nullptr, 0);
    CFVIterator* iterator = GetFVObject()->GetIterator(0);
    for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nEntityClass); o != nullptr; o = iterator->GetNext())
      if (std::find(m_members.begin(), m_members.end(), o->GetName()) != m_members.end()) out->AddMember(o);
    delete iterator;
    return NRVRC_OK;
  }

 private:
  std::vector<std::string> m_members;
};

TEST_F(CreateChildTest, TheSubjectAreaBuiltFromTheWindowIsReleasedOnEveryPath) {
  AreaClient client(factory, {"A"});
  client.SetFVObject(parent);
  CFVClientObject* own = parent->GetClientObject();
  parent->SetClientObject(&client);
  auto areas = [] {
    size_t n = 0;
    for (CFVObject* a = CFVSubjectArea::m_pFirst; a != nullptr; a = a->GetNextInClass()) ++n;
    return n;
  };
  struct Case {
    const char* what;
    bool stored;   // the parent holds the area already
    bool failing;  // the window read fails
    NRVRC rc;
    uint32_t childArea;  // the parent's child subject-area id afterwards
    bool created;        // the area was created on the server
  };
  const Case cases[] = {
      {"a new area is created", false, false, 0, 800, true},
      {"a stored area is used", true, false, 0, 300, false},
      {"the window read fails", false, true, 7, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect();
    parent->SetChildDiagramId(0);
    CFVSubjectArea* stored = c.stored ? factory.CreateSubjectArea("S", parent, 300) : nullptr;
    if (stored != nullptr) {
      CFVIterator* entities = parent->GetIterator(0);
      stored->AddMember(entities->GetFirst(CFVRepository::m_nEntityClass));
      delete entities;
    }
    factory.diagramRoles = {"child"};
    factory.fills["child"] = c.failing ? std::function<NRVRC(CFVObject*)>([](CFVObject*) { return 7; }) : StoredFill();
    ScriptStore();
    server->OnCall("nrv_subject_area_create").Outputs({"800"});
    const size_t before = areas();
    EXPECT_EQ(parent->CreateChild("S", "CH", "Snapshot", child), c.rc) << testing::PrintToString(Boxes());
    EXPECT_EQ(areas(), before);
    EXPECT_EQ(parent->GetChildDiagramId(), c.childArea);
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "nrv_subject_area_create"), c.created ? 1 : 0);
    if (c.rc == 0) {
      // The child holds the area's entity only.
      ASSERT_NE(child, nullptr);
      EXPECT_EQ(Kept(child), "A");
      // What the marking left out is gone from the child, its contents with it.
      EXPECT_EQ(Held(child), "A,A_K");
      Release(child);
    }
    if (stored != nullptr) stored->Drop();
    parent->SetWindow(kWindow);
    factory.log.clear();
    ui.boxes.clear();
  }
  parent->SetClientObject(own);
}

}  // namespace
