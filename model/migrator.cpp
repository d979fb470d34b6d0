// The key-migration walker: depth-first walks of migration trees and of the entities that keys
// migrate between.
#include "zovev/migrator.h"

#include "zovev/attribute.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/model_stamp.h"
#include "zovev/relationship.h"
#include "zovev/repository.h"

CFVMigrator::CFVMigrator()
    : CFVObject(0, nullptr, nullptr, 0),
      m_nEntityClass(CFVRepository::m_nEntityClass),
      m_nAttributeClass(CFVRepository::m_nAttributeClass),
      m_nRelationshipClass(CFVRepository::m_nRelationshipClass) {
  AddObject(this, sizeof(CFVMigrator));
}

CFVMigrator::~CFVMigrator() {
  FreeLevels();
  // Deleted by its owner directly, not released through Drop.
  SetReleased();
  DeleteObject(this, sizeof(CFVMigrator));
}

void CFVMigrator::FreeLevels() {
  for (Level& level : m_Levels) delete level.iterator;
  m_Levels.clear();
  m_OnPath.clear();
}

void CFVMigrator::Reset() {
  // A walk left unfinished would otherwise go on below its old levels.
  FreeLevels();
  m_bStopBelow = 0;
  m_bSkipAbove = 0;
  m_Met.clear();
  // The index of relationships by parent stays: it is taken anew when the model has changed
  // since, or when a walk starts in another diagram.
  m_bEnded = false;
  if (CFVObject* start = m_Start.Get()) m_Met.insert(start);
}

CFVObject* CFVMigrator::End() {
  FreeLevels();
  m_bStopBelow = 0;
  m_bSkipAbove = 0;
  m_Current.Clear();
  m_bEnded = true;
  return nullptr;
}

void CFVMigrator::Abandon() {
  End();
  m_bEnded = false;
  m_nMode = 0;
  m_Start.Clear();
}

void CFVMigrator::SkipBeyondCurrent() {
  if (m_nMode != m_nEntityClass || m_Current.Get() == nullptr) return;
  m_bStopBelow = 1;
  m_bSkipAbove = 1;
}

void CFVMigrator::StartAt(CFVAttribute* attribute) {
  m_nMode = m_nAttributeClass;
  m_Start.Set(attribute);
  m_Current.Set(attribute);
  m_bSkipMarked = 0;
  Reset();
}

void CFVMigrator::StartAt(CFVEntity* entity, int skipMarked) {
  m_nMode = m_nEntityClass;
  m_Start.Set(entity);
  m_Current.Set(entity);
  m_bSkipMarked = skipMarked != 0 ? 1 : 0;
  Reset();
}

CFVObject* CFVMigrator::GetFirst() {
  CFVObject* start = m_Start.Get();
  m_Current.Set(start);
  Reset();
  return start;
}

CFVObject* CFVMigrator::GetNext(NRV_MIGRATION_SENSE sense) {
  if (m_nMode == 0) return nullptr;
  CFVObject* start = m_Start.Get();
  if (start == nullptr) return End();  // the start has gone
  if (m_Current.Get() == nullptr) {
    // The previous call ended the walk: it starts again. A current object that went during the
    // walk ends it instead.
    if (!m_bEnded) return End();
    Reset();
    m_Current.Set(start);
    return start;
  }
  if (sense != NRV_MIGRATE_DOWN && sense != NRV_MIGRATE_UP) return nullptr;
  if (m_nMode == m_nAttributeClass) return NextAttribute(sense);
  if (m_nMode == m_nEntityClass) return NextEntity(sense);
  return nullptr;
}

// ---- The attribute walk ----

CFVObject* CFVMigrator::NextAttribute(NRV_MIGRATION_SENSE sense) {
  auto* current = dynamic_cast<CFVAttribute*>(m_Current.Get());
  auto* start = dynamic_cast<CFVAttribute*>(m_Start.Get());
  if (current == nullptr || start == nullptr) return End();
  CFVAttribute* next = nullptr;
  if (sense == NRV_MIGRATE_UP) {
    next = current->GetParentAttribute();
  } else {
    next = current->GetFirstChild();
    // The climb stays below the start, so the start's own siblings are never visited. Every
    // attribute on a sound climb was met on the way down: more steps than that means the parent
    // links form a cycle.
    size_t steps = 0;
    for (CFVAttribute* a = current; next == nullptr && a != nullptr && a != start; a = a->GetParentAttribute()) {
      if (++steps > m_Met.size()) break;
      next = a->GetNextSibling();
    }
  }
  // Links from stored rows may form a cycle: an attribute met before ends the walk.
  if (next == nullptr || !m_Met.insert(next).second) return End();
  m_Current.Set(next);
  return next;
}

// ---- The entity walk ----

bool CFVMigrator::IndexDiagram() {
  CFVObject* start = m_Start.Get();
  CFVObject* diagram = start != nullptr ? start->GetDiagram() : nullptr;
  // A walk under way keeps the index it started with (its levels stand at places in it).
  if (m_bIndexed && diagram == m_pIndexedDiagram && (m_nIndexStamp == CFVModelStamp::Current() || !m_Levels.empty()))
    return true;
  m_ByParent.clear();
  m_pIndexedDiagram = nullptr;
  m_bIndexed = false;
  CFVIterator* iterator = diagram != nullptr ? diagram->GetIterator(0) : nullptr;
  if (iterator == nullptr) return false;
  for (CFVObject* object = iterator->GetFirst(m_nRelationshipClass); object != nullptr; object = iterator->GetNext())
    if (auto* relationship = dynamic_cast<CFVRelationship*>(object); relationship != nullptr)
      if (CFVEntity* parent = relationship->GetParent())
        m_ByParent[parent].emplace_back(relationship);
  delete iterator;
  m_pIndexedDiagram = diagram;
  m_bIndexed = true;
  m_nIndexStamp = CFVModelStamp::Current();
  return true;
}

bool CFVMigrator::PushLevel(CFVObject* container, CFVEntity* entity) {
  CFVIterator* iterator = nullptr;
  if (container != nullptr) {
    iterator = container->GetIterator(0);
    if (iterator == nullptr) return false;
  } else if (!IndexDiagram()) {
    return false;
  }
  Level level;
  level.iterator = iterator;
  level.entity.Set(entity);
  level.entityHandle = entity != nullptr ? entity->GetHandle() : 0;
  m_Levels.push_back(level);
  ++m_OnPath[level.entityHandle];
  return true;
}

void CFVMigrator::PopLevel() {
  const NRV_HANDLE entity = m_Levels.back().entityHandle;
  delete m_Levels.back().iterator;
  m_Levels.pop_back();
  auto found = m_OnPath.find(entity);
  if (found != m_OnPath.end() && --found->second == 0) m_OnPath.erase(found);
}

bool CFVMigrator::OnPath(const CFVEntity* entity) const {
  // By handle: an entity that went is never taken for one made since.
  return entity != nullptr && m_OnPath.count(entity->GetHandle()) != 0;
}

CFVObject* CFVMigrator::NextEntity(NRV_MIGRATION_SENSE sense) {
  auto* current = dynamic_cast<CFVEntity*>(m_Current.Get());
  if (current == nullptr) return End();
  bool fresh = false;  // whether the top level was pushed by this call and is yet to be started
  if (sense == NRV_MIGRATE_DOWN) {
    if (m_bStopBelow == 0) {
      if (!PushLevel(nullptr, current)) return End();
      fresh = true;
    } else {
      // Reached through a non-identifying relationship: nothing below it is walked; the scan
      // goes on among the relationships of its parent.
      m_bStopBelow = 0;
    }
    m_bSkipAbove = 0;
  } else if (m_bSkipAbove != 0) {
    // The current entity's parents are not walked: the scan goes on at its child's level.
    m_bSkipAbove = 0;
    m_bStopBelow = 0;
  } else {
    if (!PushLevel(current, current)) return End();
    fresh = true;
  }
  CFVEntity* next = nullptr;
  while (next == nullptr && !m_Levels.empty()) {
    Level& top = m_Levels.back();
    CFVEntity* entity = top.entity.Get();
    CFVRelationship* relationship = nullptr;
    bool exhausted = entity == nullptr;
    if (!exhausted && top.iterator == nullptr) {
      // Down: the entity's own relationships of the index; one that went is passed over.
      auto found = m_ByParent.find(entity);
      if (found == m_ByParent.end() || top.position >= found->second.size()) {
        exhausted = true;
      } else {
        relationship = found->second[top.position++].Get();
        // The diagram's walk would no longer meet a relationship that went, or whose child left
        // the diagram or was skipped since.
        CFVEntity* child = relationship != nullptr ? relationship->GetChild() : nullptr;
        if (child == nullptr || child->GetContext() != m_pIndexedDiagram || child->IsSkipped() ||
            relationship->IsSkipped())
          continue;
      }
    } else if (!exhausted) {
      CFVObject* object = fresh ? top.iterator->GetFirst(m_nRelationshipClass) : top.iterator->GetNext();
      fresh = false;
      exhausted = object == nullptr;
      relationship = dynamic_cast<CFVRelationship*>(object);
      if (!exhausted && relationship == nullptr) continue;
    }
    fresh = false;
    if (exhausted) {
      PopLevel();
      continue;
    }
    if (!relationship->IsMigrating()) continue;
    if (sense == NRV_MIGRATE_DOWN) {
      CFVEntity* child = relationship->GetChild();
      if (relationship->GetParent() != entity || child == nullptr) continue;
      if (m_bSkipMarked && child->IsFlagged(CFVEntity::kIncluded | CFVEntity::kReachedDown)) continue;
      // A cycle of migrating relationships would otherwise push levels without end.
      if (OnPath(child)) continue;
      if (!relationship->IsIdentifying()) m_bStopBelow = 1;
      next = child;
    } else {
      CFVEntity* parent = relationship->GetParent();
      if (parent == nullptr || relationship->GetChild() != entity) continue;
      const bool recursive = relationship->IsRecursive() != 0;
      const bool firstLevel = m_Levels.size() == 1;
      if (!firstLevel && recursive && !relationship->IsIdentifying()) continue;
      if (m_bSkipMarked && parent->IsFlagged(CFVEntity::kIncluded | CFVEntity::kReachedUp)) continue;
      // The start's own recursive relationship is followed once, at the first level; any other
      // entity already on the path is not entered again.
      if (!(firstLevel && recursive) && OnPath(parent)) continue;
      next = parent;
    }
  }
  if (next == nullptr) return End();
  m_Current.Set(next);
  return next;
}
