// The sub-diagram: a diagram opened through one of its subject areas. Its open reads the entities
// of the whole diagram with the subject area's membership in "Is_Hidden", cuts the entity graph
// down to the area's entities and those they take keys from or give keys to, and then loads only
// what the remaining entities need. The subject area is held from the open to the close.
#include "zovev/sub_diagram.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "persistence/open_steps.h"
#include "rowset/rtm.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/iterator.h"
#include "zovev/migrator.h"
#include "zovev/object_open.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"

using persistence::HandlesOf;
using persistence::Live;
using persistence::RemoveFromDiagram;
using persistence::Unmap;

namespace {

constexpr uint16_t kSubDiagramBits = CFVEntity::kIncluded | CFVEntity::kReachedDown | CFVEntity::kReachedUp;

// The entity the walk answered; the walker answers entities only.
CFVEntity* AsEntity(CFVObject* object) { return dynamic_cast<CFVEntity*>(object); }

// The entities dropped by an extraction. Each is held with a use until the extraction ends, so
// that a relationship naming one as its parent, or a walk reaching it, never reads a freed entity.
class DroppedEntities {
 public:
  explicit DroppedEntities(CFVIdMap* idMap) : m_pIdMap(idMap) {}
  ~DroppedEntities() {
    for (CFVEntity* entity : m_Held) entity->Drop();
  }
  DroppedEntities(const DroppedEntities&) = delete;
  DroppedEntities& operator=(const DroppedEntities&) = delete;

  void Drop(CFVEntity* entity) {
    if (entity == nullptr || entity->GetContext() == nullptr) return;
    entity->Use();
    m_Held.push_back(entity);
    Unmap(entity, m_pIdMap);
    entity->DropContents(m_pIdMap);
    entity->DropFromContextChain();
  }

 private:
  CFVIdMap* m_pIdMap;
  std::vector<CFVEntity*> m_Held;
};

// The entities a relationship that migrates keys makes parents of entity (its own recursive
// relationship aside).
std::vector<CFVEntity*> KeyParents(CFVEntity* entity) {
  std::vector<CFVEntity*> out;
  const uint16_t relationshipClass = CFVRepository::m_nRelationshipClass;
  for (uint32_t handle : HandlesOf(entity, relationshipClass)) {
    CFVRelationship* relationship = Live<CFVRelationship>(handle, relationshipClass);
    if (relationship == nullptr || !relationship->IsMigrating() || relationship->GetChild() != entity) continue;
    CFVEntity* parent = relationship->GetParent();
    if (parent != nullptr && parent != entity) out.push_back(parent);
  }
  return out;
}

// Whether the relationships that migrate keys form no cycle among the entities, an entity's own
// recursive relationship aside: one depth-first pass.
bool KeysFormNoCycle(const std::vector<uint32_t>& entities) {
  enum : uint8_t { kOnStack = 1, kDone = 2 };
  std::unordered_map<const CFVEntity*, uint8_t> state;
  struct Frame {
    CFVEntity* entity;
    std::vector<CFVEntity*> parents;
    size_t next;
  };
  std::vector<Frame> stack;
  for (uint32_t handle : entities) {
    CFVEntity* root = Live<CFVEntity>(handle, CFVRepository::m_nEntityClass);
    if (root == nullptr || state[root] != 0) continue;
    state[root] = kOnStack;
    stack.push_back({root, KeyParents(root), 0});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.parents.size()) {
        state[top.entity] = kDone;
        stack.pop_back();
        continue;
      }
      CFVEntity* parent = top.parents[top.next++];
      uint8_t& seen = state[parent];
      if (seen == kOnStack) return false;
      if (seen == kDone) continue;
      seen = kOnStack;
      stack.push_back({parent, KeyParents(parent), 0});
    }
  }
  return true;
}

}  // namespace

CFVSubDiagram::CFVSubDiagram(const char* name, CFVObject* context, uint32_t id, uint32_t subjectAreaId)
    : CFVDiagram(name, context, id), m_nSubjectAreaId(subjectAreaId) {}

CFVSubDiagram::~CFVSubDiagram() {
  // Normally given back by the close; a sub-diagram released while holding it gives it back here.
  ReleaseSubjectArea();
}

// ---- Open and close ----

NRVRC CFVSubDiagram::Open(uint16_t mode) {
  // The sub-diagram is held while it may close itself below.
  Use();
  NRVRC rc = CFVDiagram::Open(mode);
  if (rc != NRVRC_OK) {
    Drop();
    return rc;
  }
  // An open again without the refresh bit keeps the subject area already held.
  if (m_pSubjectArea != nullptr && !(mode & NRV_OPEN_REFRESH)) {
    rc = m_pSubjectArea->Open(mode);
  } else {
    // A refresh reads the subject area anew: the one held so far is closed and given back first.
    ReleaseSubjectArea();
    CFVObject* allocated = nullptr;
    rc = m_pCurrentRepository != nullptr
             ? m_pCurrentRepository->Allocate(CFVRepository::m_nSubjectAreaClass, 0, "", nullptr, m_nSubjectAreaId, 0,
                                              allocated, nullptr)
             : NRVRC_INTERNAL;
    auto* area = dynamic_cast<CFVSubjectArea*>(allocated);
    if (rc == NRVRC_OK && area == nullptr) rc = NRVRC_INTERNAL;
    if (allocated != nullptr && area == nullptr) allocated->Drop();
    m_pSubjectArea = area;
    if (rc == NRVRC_OK) rc = m_pSubjectArea->Open(mode);
  }
  if (rc != NRVRC_OK) {
    // A failed open leaves nothing open: the subject area is given back whatever the close of
    // the diagram answers.
    ReleaseSubjectArea();
    CFVDiagram::Close(0);
  }
  Drop();
  return rc;
}

NRVRC CFVSubDiagram::ReleaseSubjectArea() {
  CFVSubjectArea* area = m_pSubjectArea;
  m_pSubjectArea = nullptr;
  if (area == nullptr) return NRVRC_OK;
  const NRVRC rc = area->Close(0);
  area->Drop();
  return rc;
}

NRVRC CFVSubDiagram::Close(uint16_t mode) {
  // The diagram's close may give up the last use of the sub-diagram: it is held until done.
  Use();
  NRVRC rc = CFVDiagram::Close(mode);
  if (rc == NRVRC_OK) rc = ReleaseSubjectArea();
  Drop();
  return rc;
}

// ---- Query operations ----

NRVRC CFVSubDiagram::QueryEntities(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery(work->bRefresh ? "Sub-Diagram Get Modified Entities" : "Sub-Diagram Get Entities", work,
                      LoadEntityRow);
}

NRVRC CFVSubDiagram::QueryTextBlocks(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery(work->bRefresh ? "Sub-Diagram Get Modified Text Blocks" : "Sub-Diagram Get Text Blocks", work,
                      LoadTextBlockRow);
}

NRVRC CFVSubDiagram::QueryAttributes(OBJECT_OPEN_WORKAREA* work) {
  // The domain-use map stays as the open placed it: the loader records the domains the loaded
  // attributes use, and only those load.
  return OpenRunQuery(work->bRefresh ? "Sub-Diagram Get Modified Attributes" : "Sub-Diagram Get Attributes", work,
                      LoadAttributeRow);
}

NRVRC CFVSubDiagram::QuerySubjectAreas(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery(work->bRefresh ? "Sub-Diagram Get Modified Subject Areas" : "Sub-Diagram Get Subject Areas",
                      work, LoadSubjectAreaRow);
}

NRVRC CFVSubDiagram::QueryStoredDisplays(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery(
      work->bRefresh ? "Sub-Diagram Get Modified Stored Displays" : "Sub-Diagram Get Stored Displays", work,
      LoadStoredDisplayRow);
}

NRVRC CFVSubDiagram::QueryIndexes(OBJECT_OPEN_WORKAREA* work) {
  const NRVRC rc = CFVDiagram::QueryIndexes(work);
  if (rc != NRVRC_OK) return rc;
  // An index all of whose columns were left out has no members and leaves the sub-diagram.
  for (uint32_t handle : HandlesOf(this, CFVRepository::m_nIndexClass)) {
    CFVIndex* index = Live<CFVIndex>(handle, CFVRepository::m_nIndexClass);
    if (index == nullptr || index->GetSize() != 0) continue;
    RemoveFromDiagram(index, work->pIdMap);
  }
  return NRVRC_OK;
}

// ---- Loader hooks ----

void CFVSubDiagram::ProcessHiddenFlag(unsigned int column, unsigned long row, CFVEntity* entity) {
  if (entity == nullptr) return;
  const auto cell = static_cast<int>(column);
  const auto handle = static_cast<RTM_ROW>(row);
  if (cell < 0 || row == 0) return;
  // A null cell marks an entity outside the subject area: hidden and not included. Inside it, the
  // entity is included and keeps its visibility.
  if (RtmIsNull(cell, handle)) {
    entity->SetVisible(0);
    entity->SetFlag(CFVEntity::kIncluded, 0);
  } else {
    entity->SetFlag(CFVEntity::kIncluded, 1);
  }
}

void CFVSubDiagram::ExtractSubDiagram(CFVIdMap* idMap) {
  const uint16_t entityClass = CFVRepository::m_nEntityClass;
  const std::vector<uint32_t> entities = HandlesOf(this, entityClass);
  auto liveEntity = [entityClass](uint32_t handle) -> CFVEntity* {
    CFVEntity* entity = Live<CFVEntity>(handle, entityClass);
    return entity != nullptr && entity->GetContext() != nullptr ? entity : nullptr;
  };
  DroppedEntities dropped(idMap);
  std::unique_ptr<CFVMigrator> walker(m_pClassFactory != nullptr ? m_pClassFactory->CreateMigrator() : nullptr);
  if (walker == nullptr) walker = std::make_unique<CFVMigrator>();

  // Upstream: the ancestors of the included entities. Entities included or marked already are not
  // entered, so each ancestor is walked once over all the walks.
  for (uint32_t handle : entities) {
    CFVEntity* entity = liveEntity(handle);
    if (entity == nullptr || !entity->IsFlagged(CFVEntity::kIncluded)) continue;
    walker->StartAt(entity, 1);
    walker->GetFirst();
    for (CFVEntity* above = AsEntity(walker->GetNext(NRV_MIGRATE_UP)); above != nullptr;
         above = AsEntity(walker->GetNext(NRV_MIGRATE_UP)))
      if (!above->IsFlagged(CFVEntity::kIncluded)) above->SetFlag(CFVEntity::kReachedUp, 1);
    walker->Abandon();
  }

  // Downstream: an entity with an included ancestor. A walk that meets an included or downstream
  // entity marks every entity on its path downstream; a walk that meets none settles every entity
  // it collected as having none (those with no mark at all are dropped). Walks go no further than
  // a settled entity or one met before in the same walk, so that no entity's ancestors are walked
  // again. Without cycles, an entity whose ancestors the walk finished with none met has none
  // either, even when the walk goes on to find one elsewhere: it is settled too.
  const bool acyclic = KeysFormNoCycle(entities);
  std::unordered_set<uint32_t> settled;
  for (uint32_t handle : entities) {
    CFVEntity* entity = liveEntity(handle);
    if (entity == nullptr || entity->IsFlagged(CFVEntity::kIncluded | CFVEntity::kReachedDown) ||
        settled.count(handle) != 0)
      continue;
    std::unordered_set<uint32_t> met = {handle};
    std::vector<uint32_t> collected = {handle};
    // The walk's current path: the entities of the walker's levels, then the one answered.
    std::vector<CFVEntity*> path = {entity};
    std::vector<uint32_t> finished;  // entities whose ancestors the walk went through
    bool found = false;
    walker->StartAt(entity, 0);
    walker->GetFirst();
    for (CFVEntity* above = AsEntity(walker->GetNext(NRV_MIGRATE_UP)); above != nullptr;
         above = AsEntity(walker->GetNext(NRV_MIGRATE_UP))) {
      // The levels above the walker's depth were left: their entities' ancestors are all walked.
      const size_t depth = std::max<size_t>(walker->GetDepth(), 1);
      if (acyclic)
        for (size_t i = depth; i < path.size(); ++i) finished.push_back(path[i]->GetHandle());
      path.resize(depth);
      path.push_back(above);
      if (above->IsFlagged(CFVEntity::kIncluded | CFVEntity::kReachedDown)) {
        found = true;
        path.pop_back();
        break;
      }
      const uint32_t aboveHandle = above->GetHandle();
      if (above->GetContext() == nullptr || settled.count(aboveHandle) != 0 || !met.insert(aboveHandle).second) {
        walker->SkipBeyondCurrent();
        continue;
      }
      collected.push_back(aboveHandle);
    }
    walker->Abandon();
    if (found) {
      for (CFVEntity* below : path) below->SetFlag(CFVEntity::kReachedDown, 1);
      collected = std::move(finished);
    }
    for (uint32_t each : collected) {
      settled.insert(each);
      CFVEntity* candidate = liveEntity(each);
      if (candidate != nullptr && !candidate->IsFlagged(kSubDiagramBits)) dropped.Drop(candidate);
    }
  }

  // Sweep: whatever carries none of the marks.
  for (uint32_t handle : entities) {
    CFVEntity* entity = liveEntity(handle);
    if (entity != nullptr && !entity->IsFlagged(kSubDiagramBits)) dropped.Drop(entity);
  }

  // Relationships: one whose parent was dropped goes; a subtype relationship whose parent is
  // not included forgets its discriminator. A dropped parent is still held (by the relationship
  // and by the extraction), so its context can be read.
  const uint16_t relationshipClass = CFVRepository::m_nRelationshipClass;
  for (uint32_t handle : HandlesOf(this, relationshipClass)) {
    CFVRelationship* relationship = Live<CFVRelationship>(handle, relationshipClass);
    if (relationship == nullptr) continue;
    CFVEntity* parent = relationship->GetParent();
    if (parent == nullptr || parent->GetContext() == nullptr) {
      RemoveFromDiagram(relationship, idMap);
      continue;
    }
    if (!parent->IsFlagged(CFVEntity::kIncluded))
      if (auto* subtype = dynamic_cast<CFVSubtypeRelationship*>(relationship)) subtype->SetDiscriminatorId(0);
  }

  // Derived entities mark their parents, and the parents of included ones besides.
  for (uint32_t handle : entities) {
    CFVEntity* entity = liveEntity(handle);
    if (entity == nullptr || !entity->IsDerived()) continue;
    const int included = entity->IsFlagged(CFVEntity::kIncluded) ? 1 : 0;
    for (uint32_t relationshipHandle : HandlesOf(entity, relationshipClass)) {
      CFVRelationship* relationship = Live<CFVRelationship>(relationshipHandle, relationshipClass);
      CFVEntity* parent = relationship != nullptr ? relationship->GetParent() : nullptr;
      if (parent == nullptr || relationship->GetChild() != entity) continue;
      parent->SetFlag(CFVEntity::kFlag100, 1);  // the parent of a derived entity
      if (included) parent->SetFlag(CFVEntity::kFlag200, 1);  // and of an included one
    }
  }
}

NRVRC CFVSubDiagram::HandleMissingParentAtt(CFVAttribute* attribute, CFVIdMap* idMap) {
  // The parent lies outside the sub-diagram: the attribute goes with those migrated from it.
  if (attribute != nullptr) attribute->DestroyWithChildren(idMap);
  return NRVRC_OK;
}

NRVRC CFVSubDiagram::HandleMissingObject(const char*, const char*, CFVObject*, uint32_t, const char*) {
  // References to what the sub-diagram left out are expected: no message.
  return NRVRC_OK;
}

int CFVSubDiagram::Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId) {
  if (keyword != QP_SUBJECT_AREA_ID) return CFVDiagram::Eval(keyword, out, objectId);
  char text[24];
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(m_nSubjectAreaId));
  out = text;
  return 1;
}

void CFVSubDiagram::SetIncomplete(CFVObject* object) {
  if (object != nullptr) object->SetIncomplete(1);
}
