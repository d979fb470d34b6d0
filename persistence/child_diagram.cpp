// Child diagrams: a part of a diagram shown in its window stored as a diagram of its own, each
// object linked to the object of the parent it came from.
//
// The marking chooses the entities of the sub-diagram (a subject area's, or the visible ones),
// pulls in what they depend on through key migration and skips everything left out. The parent
// search links each object of the child to the first object of the parent, in the parent's walk,
// that compares as the same object; it looks the candidates up by id and parent id instead
// of walking the parent once per object.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/client_object.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/migrator.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"
#include "zovev/update_script.h"

#include "core/identity_index.h"
#include "scripts/drive_steps.h"

namespace {

constexpr NRVRC kInvalidMacroRelationship = 38;
constexpr NRVRC kInvalidSubdiagram = 44;
constexpr NRVRC kUnsavedParent = 48;
constexpr NRVRC kMultipleChildren = 49;
constexpr int kSeverity = 16;

// Open on the server only, with a design lock.
constexpr uint16_t kOpenServerDesign = 0x84;

const char* Text(const char* text) { return text != nullptr ? text : ""; }

uint64_t NumberKey(int16_t classId, uint32_t number) {
  return (static_cast<uint64_t>(static_cast<uint16_t>(classId)) << 32) | number;
}

// The walk of a container for a select, in walk order.
std::vector<CFVObject*> Walk(CFVObject* container, uint16_t order, int select) {
  std::vector<CFVObject*> objects;
  CFVIterator* iterator = container != nullptr ? container->GetIterator(order) : nullptr;
  if (iterator == nullptr) return objects;
  for (CFVObject* object = iterator->GetFirst(select); object != nullptr; object = iterator->GetNext())
    objects.push_back(object);
  delete iterator;
  return objects;
}

// The parent diagram's objects in walk order with the keys of their identity. Two objects that
// both have ids compare as the same only through an id link (an id or parent id of one equal to
// an id or parent id of the other) for every class where CFVIdentityIndex::IdsDecideIdentity
// says so; an object without id may be taken by any comparison. So a child object with an id is
// tried against the parent objects sharing such a link and those without id; one without id, and
// any of a class whose ids do not decide, against every parent object of its class. The
// candidates are tried in walk order, which is what a walk of the parent per object would meet
// first.
class ParentIndex {
 public:
  explicit ParentIndex(const std::vector<CFVObject*>& objects) : m_Objects(objects) {
    for (uint32_t pos = 0; pos < objects.size(); ++pos) {
      CFVObject* p = objects[pos];
      const int16_t classId = p->GetClass();
      m_ByClass[classId].push_back(pos);
      if (p->GetId() == 0) m_NoId[classId].push_back(pos);
      if (p->GetId() != 0) m_Links[NumberKey(classId, p->GetId())].push_back(pos);
      if (p->GetParentId() != 0 && p->GetParentId() != p->GetId())
        m_Links[NumberKey(classId, p->GetParentId())].push_back(pos);
    }
  }

  // The first parent object of c's class, in walk order, that c takes for itself (identical or
  // modified); null when none.
  CFVObject* FirstMatch(CFVObject* c) {
    const int16_t classId = c->GetClass();
    const bool everyOne = c->GetId() == 0 || !CFVIdentityIndex::IdsDecideIdentity(classId);
    if (everyOne) {
      auto all = m_ByClass.find(classId);
      if (all == m_ByClass.end()) return nullptr;
      for (uint32_t pos : all->second)
        if (Takes(c, m_Objects[pos])) return m_Objects[pos];
      return nullptr;
    }
    m_Positions.clear();
    Add(m_Links, NumberKey(classId, c->GetId()));
    if (c->GetParentId() != 0 && c->GetParentId() != c->GetId()) Add(m_Links, NumberKey(classId, c->GetParentId()));
    if (auto noId = m_NoId.find(classId); noId != m_NoId.end())
      m_Positions.insert(m_Positions.end(), noId->second.begin(), noId->second.end());
    std::sort(m_Positions.begin(), m_Positions.end());
    m_Positions.erase(std::unique(m_Positions.begin(), m_Positions.end()), m_Positions.end());
    for (uint32_t pos : m_Positions)
      if (Takes(c, m_Objects[pos])) return m_Objects[pos];
    return nullptr;
  }

 private:
  static bool Takes(CFVObject* c, CFVObject* p) {
    const NRVCOMP result = c->Compare(p, 0);
    return result == NRVCOMP_IDENTICAL || result == NRVCOMP_MODIFIED;
  }
  void Add(const std::unordered_map<uint64_t, std::vector<uint32_t>>& map, uint64_t key) {
    if (auto found = map.find(key); found != map.end())
      m_Positions.insert(m_Positions.end(), found->second.begin(), found->second.end());
  }

  const std::vector<CFVObject*>& m_Objects;
  std::unordered_map<int16_t, std::vector<uint32_t>> m_ByClass;
  std::unordered_map<int16_t, std::vector<uint32_t>> m_NoId;
  std::unordered_map<uint64_t, std::vector<uint32_t>> m_Links;
  std::vector<uint32_t> m_Positions;
};

void ReportBadSubdiagram(CFVEntity* entity) {
  CFVObject::ReportError(kInvalidSubdiagram, kSeverity, "Invalid subdiagram. Include entity %s", Text(entity->GetName()));
}

}  // namespace

CFVSubjectArea* CFVDiagram::GetSubjectAreaByName(const char* name) {
  char mainName[kNameLimit + 1];
  if (name == nullptr) {
    GetFullSubjectName(mainName, sizeof mainName);
    name = mainName;
  }
  CFVIterator* iterator = GetIterator(0);
  if (iterator == nullptr) return nullptr;
  CFVSubjectArea* found = nullptr;
  for (CFVObject* object = iterator->GetFirst(CFVRepository::m_nSubjectAreaClass); object != nullptr;
       object = iterator->GetNext()) {
    auto* area = dynamic_cast<CFVSubjectArea*>(object);
    if (area != nullptr && std::strcmp(area->GetName(), name) == 0) {
      found = area;
      break;
    }
  }
  delete iterator;
  return found;
}

NRVRC CFVDiagram::MarkSubdiagram(CFVSubjectArea* subjectArea) {
  DontSkip();
  CFVMigrator* migrator = m_pClassFactory != nullptr ? m_pClassFactory->CreateMigrator() : nullptr;
  if (migrator == nullptr) {
    ReportError(NRVRC_INTERNAL, kSeverity, "Internal error. No key-migration walker for diagram %s", Text(GetName()));
    return NRVRC_INTERNAL;
  }
  NRVRC rc = NRVRC_OK;

  // The choice. A subject area built from the window holds the shown diagram's entities, not
  // the child's: each such member stands for the child's entity that matches it.
  std::unordered_set<CFVObject*> counterparts;
  if (subjectArea != nullptr)
    for (CFVObject* member : subjectArea->GetMembers())
      if (member->GetDiagram() != this)
        if (CFVObject* entity = member->FindMatch(this)) counterparts.insert(entity);
  std::vector<CFVEntity*> chosen;
  size_t omitted = 0;
  for (CFVObject* object : Walk(this, 0, CFVRepository::m_nEntityClass)) {
    auto* entity = dynamic_cast<CFVEntity*>(object);
    if (entity == nullptr) continue;
    const bool in = subjectArea != nullptr ? subjectArea->ContainsObject(entity) || counterparts.count(entity) != 0
                                           : entity->IsVisible() != 0;
    // Marks of an earlier marking do not count: the reach of this one starts from nothing.
    entity->SetFlag(CFVEntity::kReachedDown | CFVEntity::kReachedUp, 0);
    entity->SetFlag(CFVEntity::kIncluded, in ? 1 : 0);
    entity->SetFlag(CFVEntity::kOmitted, in ? 0 : 1);
    if (in)
      chosen.push_back(entity);
    else
      ++omitted;
  }

  if (omitted == 0) {
    delete migrator;
    return NRVRC_OK;  // the child is the whole diagram
  }
  if (chosen.empty()) {
    ReportError(kInvalidSubdiagram, kSeverity, "Invalid subdiagram; there are no visible entities");
    delete migrator;
    return kInvalidSubdiagram;
  }

  // Closure over key migration: parents of chosen entities are reached upwards, children
  // downwards; one reached both ways without being chosen is an error.
  for (CFVEntity* start : chosen) {
    migrator->StartAt(start, 0);
    for (CFVObject* next = migrator->GetNext(NRV_MIGRATE_UP); next != nullptr;
         next = migrator->GetNext(NRV_MIGRATE_UP)) {
      auto* entity = dynamic_cast<CFVEntity*>(next);
      if (entity == nullptr) continue;
      if (entity->GetFlag(CFVEntity::kReachedDown) && !entity->GetFlag(CFVEntity::kIncluded)) {
        ReportBadSubdiagram(entity);
        rc = kInvalidSubdiagram;
        break;
      }
      entity->SetFlag(CFVEntity::kOmitted, 0);
      entity->SetFlag(CFVEntity::kReachedUp, 1);
    }
    if (rc != NRVRC_OK) break;
    migrator->StartAt(start, 0);
    for (CFVObject* next = migrator->GetNext(NRV_MIGRATE_DOWN); next != nullptr;
         next = migrator->GetNext(NRV_MIGRATE_DOWN)) {
      auto* entity = dynamic_cast<CFVEntity*>(next);
      if (entity == nullptr) continue;
      if (entity->GetFlag(CFVEntity::kReachedUp) && !entity->GetFlag(CFVEntity::kIncluded)) {
        ReportBadSubdiagram(entity);
        rc = kInvalidSubdiagram;
        break;
      }
      entity->SetFlag(CFVEntity::kOmitted, 0);
      entity->SetFlag(CFVEntity::kReachedDown, 1);
    }
    if (rc != NRVRC_OK) break;
  }

  // Attribute closure: an attribute kept whose key migrates from an omitted entity brings that
  // entity back, until a pass changes nothing.
  for (bool changed = rc == NRVRC_OK; changed;) {
    changed = false;
    for (CFVObject* object : Walk(this, 0, CFVRepository::m_nAttributeClass)) {
      auto* attribute = dynamic_cast<CFVAttribute*>(object);
      if (attribute == nullptr || attribute->IsOmitted()) continue;
      migrator->StartAt(attribute);
      for (CFVObject* next = migrator->GetNext(NRV_MIGRATE_UP); next != nullptr;
           next = migrator->GetNext(NRV_MIGRATE_UP)) {
        auto* entity = dynamic_cast<CFVEntity*>(next->GetContext());
        if (entity != nullptr && entity->IsOmitted()) {
          entity->SetFlag(CFVEntity::kOmitted, 0);
          changed = true;
        }
      }
    }
  }
  migrator->Abandon();

  if (rc == NRVRC_OK)
    for (CFVObject* object : Walk(this, 0, 0))
      if (object->IsOmitted()) object->Skip();
  delete migrator;
  return rc;
}

NRVRC CFVDiagram::FindParents(CFVDiagram* parent) {
  if (parent == nullptr) {
    ReportError(NRVRC_INTERNAL, kSeverity, "Internal error. No parent diagram for %s", Text(GetName()));
    return NRVRC_INTERNAL;
  }
  const std::vector<CFVObject*> parents = Walk(parent, 0, 0);
  for (CFVObject* p : parents) p->SetImage(nullptr);
  ParentIndex index(parents);
  const std::vector<CFVObject*> children = Walk(this, 0, 0);
  NRVRC rc = NRVRC_OK;
  // Whether each child object was linked here: one may come with a parent id of its own (read
  // from a parent that is itself a child or a copy), which links it to no object of this parent.
  std::vector<bool> linked(children.size(), false);
  for (size_t i = 0; i < children.size(); ++i) {
    CFVObject* c = children[i];
    CFVObject* p = index.FirstMatch(c);
    if (p == nullptr) continue;
    if (p->GetImage() != nullptr) {
      rc = kMultipleChildren;
      ReportError(kMultipleChildren, kSeverity, "Internal error linking %s to %s. Multiple children found for %s '%s'.",
                  Text(GetName()), Text(parent->GetName()), Text(p->GetClassName()), Text(p->GetName()));
    }
    c->SetParent(p->GetId(), 0);
    linked[i] = p->GetId() != 0;
    p->SetImage(c);
  }
  for (size_t i = 0; i < children.size(); ++i) {
    if (linked[i]) continue;
    CFVObject* c = children[i];
    std::string name;
    c->GetScriptName(name, 0, 1);
    ReportError(kUnsavedParent, kSeverity,
                "%s cannot be saved as a child diagram because there are unsaved changes to the parent %s: %s does "
                "not appear on the server. ",
                Text(GetName()), Text(parent->GetName()), name.c_str());
    return kUnsavedParent;
  }
  return rc;
}

namespace {

// The subject area the window built for a child: the drive's own, given back on every path.
// When it has to be created on the server it is created in the parent diagram and handed back
// to no context after.
struct BuiltArea {
  CFVSubjectArea* area = nullptr;
  ~BuiltArea() {
    if (area != nullptr) area->Drop();
  }
};

// The child's subject area on the server: the stored counterpart of the built one brought up to
// what the window shows, or the built one created. Its id, through id.
NRVRC StoreSubjectArea(CFVDiagram* parent, CFVSubjectArea* built, uint32_t& id) {
  CFVObject* stored = built->FindMatch(parent);
  if (stored == nullptr) {
    // A free-standing area is written under the parent's access and belongs to no chain.
    const bool lent = built->GetContext() == nullptr;
    if (lent) built->SetContext(parent);
    const NRVRC rc = built->ServerCreate();
    if (lent) built->SetContext(nullptr);
    if (rc != NRVRC_OK) return rc;
    id = built->GetId();
    return NRVRC_OK;
  }
  CFVSingleScript* script = CFVObject::m_pClassFactory->CreateSingleScript(parent);
  if (script == nullptr) return NRVRC_INTERNAL;
  // The stored area takes the window's: its members and properties. The target is the built
  // area, not the parent diagram: with the diagram as target the area would be renamed after the
  // diagram and take its properties, a wrong result.
  NRVRC rc = stored->TransformTo(built, nullptr, script);
  if (rc == NRVRC_OK && !script->IsEmpty()) rc = script->ServerExecute();
  delete script;
  if (rc != NRVRC_OK) return rc;
  id = stored->GetId();
  return NRVRC_OK;
}

}  // namespace

NRVRC CFVDiagram::CreateChild(const char* subjectAreaName, const char* childName, const char* macroRelationship,
                              CFVDiagram*& child) {
  child = nullptr;
  const NRV_WINDOW window = GetWindow();
  CFVObject* library = GetContext();
  CFVClientObject* client = GetClientObject();

  uint16_t relationshipId = 0;
  const char* relationship = Text(macroRelationship);
  if (*relationship != '\0') {
    relationshipId = m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetMacroRelationshipId(relationship) : 0;
    if (relationshipId == 0) {
      ReportError(kInvalidMacroRelationship, kSeverity, "Invalid macro relationship '%s'", relationship);
      return kInvalidMacroRelationship;
    }
  }
  if (m_pClassFactory == nullptr) {
    ReportError(NRVRC_INTERNAL, kSeverity, "Internal error. No class factory to make a child of %s", Text(GetName()));
    return NRVRC_INTERNAL;
  }
  if (client == nullptr) {
    ReportError(NRVRC_NOT_SUPPORTED, kSeverity, "%s '%s' has no client object to read the window from",
                Text(GetClassName()), Text(GetName()));
    return NRVRC_NOT_SUPPORTED;
  }

  BuiltArea built;
  if (subjectAreaName != nullptr && *subjectAreaName != '\0') {
    const NRVRC rc = client->RetrieveSubjectAreaByName(window, subjectAreaName, built.area);
    if (rc != NRVRC_OK) return rc;
    if (built.area == nullptr) {
      ReportError(NRVRC_NOT_FOUND, kSeverity, "Subject area '%s' not found in diagram %s", subjectAreaName,
                  Text(GetName()));
      return NRVRC_NOT_FOUND;
    }
  }

  CFVObject* made = AllocateSimilar(static_cast<uint16_t>(GetClass()), CFVRepository::m_nSubjectAreaClass,
                                    Text(childName), library, 0, GetSubObjectId());
  auto* c = dynamic_cast<CFVDiagram*>(made);
  if (c == nullptr) {
    // The allocation reported its own failure; nothing is read into a child that is not there.
    if (made != nullptr) made->Drop();
    return NRVRC_INTERNAL;
  }
  child = c;

  NRVRC rc = drive_steps::ReadWindow(c, window);
  if (rc == NRVRC_OK) rc = c->MarkSubdiagram(built.area);
  if (rc == NRVRC_OK) rc = c->FindParents(this);
  if (rc == NRVRC_OK && built.area != nullptr) {
    uint32_t areaId = 0;
    rc = StoreSubjectArea(this, built.area, areaId);
    if (rc == NRVRC_OK) SetChildDiagramId(areaId);
  }
  // Only a child created here is deleted again on failure: its id may have come with what was
  // read into it (an assignment from the parent gives the parent's).
  bool created = false;
  if (rc == NRVRC_OK) {
    rc = c->ServerCreate();
    created = rc == NRVRC_OK;
  }
  if (rc == NRVRC_OK) rc = c->Open(kOpenServerDesign);
  if (rc == NRVRC_OK) {
    c->SetParent(GetId(), relationshipId);
    rc = c->ServerBulkSave();
  }
  if (rc == NRVRC_OK) rc = c->ServerSetChild();
  if (rc == NRVRC_OK) rc = c->Unlock(nullptr, nullptr);
  if (rc == NRVRC_OK && std::strcmp(relationship, "Snapshot") != 0) rc = c->Lock(nullptr, "Design");

  if (rc != NRVRC_OK) {
    if (created) c->ServerDelete();
    if (c->IsOpen()) c->Close(0);
    // What was read from the window is released with the child (a close of an opened diagram
    // has released it already).
    c->DropContents(nullptr);
    c->Drop();
    child = nullptr;
    return rc;
  }

  // Cut down to the sub-diagram: every object loses its client handle and the skipped ones go,
  // each looked up again by handle and contents before their containers, so that none is
  // touched after it is gone.
  std::vector<NRV_HANDLE> skipped;
  if (CFVIterator* iterator = c->GetIterator(NRV_ORDER_SKIPPED)) {
    for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext()) {
      object->SetClientHandle(0);
      if (object->IsSkipped()) skipped.push_back(object->GetHandle());
    }
    delete iterator;
  }
  for (auto handle = skipped.rbegin(); handle != skipped.rend(); ++handle)
    if (CFVObject* object = LiveObject(*handle)) object->Drop();

  // The window passes to the child.
  SetWindow(0);
  client->WindowSetEmpty(window, 0);
  drive_steps::ShowInWindow(c, window);
  return NRVRC_OK;
}
