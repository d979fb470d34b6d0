// The key-migration walker: depth-first walks of migration trees and of the entities that keys
// migrate between.
#include "zovev/migrator.h"

#include "zovev/attribute.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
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
}

void CFVMigrator::Reset() {
  // A walk left unfinished would otherwise go on below its old levels.
  FreeLevels();
  m_bStopBelow = 0;
  m_Met.clear();
  m_bEnded = false;
  if (CFVObject* start = m_Start.Get()) m_Met.insert(start);
}

CFVObject* CFVMigrator::End() {
  FreeLevels();
  m_bStopBelow = 0;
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

bool CFVMigrator::PushLevel(CFVObject* container, CFVEntity* entity) {
  CFVIterator* iterator = container->GetIterator(0);
  if (iterator == nullptr) return false;
  Level level;
  level.iterator = iterator;
  level.entity.Set(entity);
  m_Levels.push_back(level);
  return true;
}

void CFVMigrator::PopLevel() {
  delete m_Levels.back().iterator;
  m_Levels.pop_back();
}

bool CFVMigrator::OnPath(const CFVEntity* entity) const {
  for (const Level& level : m_Levels)
    if (level.entity.Get() == entity) return true;
  return false;
}

CFVObject* CFVMigrator::NextEntity(NRV_MIGRATION_SENSE sense) {
  auto* current = dynamic_cast<CFVEntity*>(m_Current.Get());
  if (current == nullptr) return End();
  bool fresh = false;  // whether the top level was pushed by this call and is yet to be started
  if (sense == NRV_MIGRATE_DOWN) {
    if (m_bStopBelow == 0) {
      CFVObject* diagram = m_Start.Get()->GetDiagram();
      if (diagram == nullptr || !PushLevel(diagram, current)) return End();
      fresh = true;
    } else {
      // Reached through a non-identifying relationship: nothing below it is walked; the scan
      // goes on among the relationships of its parent.
      m_bStopBelow = 0;
    }
  } else {
    if (!PushLevel(current, current)) return End();
    fresh = true;
  }
  CFVEntity* next = nullptr;
  while (next == nullptr && !m_Levels.empty()) {
    Level& top = m_Levels.back();
    CFVObject* object = fresh ? top.iterator->GetFirst(m_nRelationshipClass) : top.iterator->GetNext();
    fresh = false;
    CFVEntity* entity = top.entity.Get();
    if (object == nullptr || entity == nullptr) {
      PopLevel();
      continue;
    }
    auto* relationship = dynamic_cast<CFVRelationship*>(object);
    if (relationship == nullptr || !relationship->IsMigrating()) continue;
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
