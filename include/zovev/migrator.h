// CFVMigrator: the key-migration walker. It walks depth first, down or up, either the migration
// tree of an attribute (the attributes migrated from it, or the one it was migrated from) or the
// entities that keys migrate to or from through migrating relationships. Each diagram owns one;
// other users make their own through the class factory and delete it when done. It is an object
// only so that the factory can make it: it joins no chain and is deleted by its owner directly.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zovev/object.h"
#include "zovev/object_link.h"

// The direction of a walk.
using NRV_MIGRATION_SENSE = int;
enum : NRV_MIGRATION_SENSE {
  NRV_MIGRATE_DOWN = 1,  // towards migrated copies and child entities
  NRV_MIGRATE_UP = 2,    // towards the origin and parent entities
};

class CFVMigrator : public CFVObject {
 public:
  CFVMigrator();
  ~CFVMigrator() override;

  NRVRC ServerCreate() override { return NRVRC_NOT_SUPPORTED; }
  NRVRC ServerDelete() override { return NRVRC_NOT_SUPPORTED; }
  const char* GetClassName() override { return "Migrator"; }

  // An attribute walk from attribute.
  void StartAt(CFVAttribute* attribute);
  // An entity walk from entity; with skipMarked, entities already included or reached are not
  // entered. A walk left unfinished is abandoned: its levels are freed.
  void StartAt(CFVEntity* entity, int skipMarked);
  // Back to the start, which is answered; the levels of a walk left unfinished are freed.
  CFVObject* GetFirst();
  // The next object in that sense; null at the end of the walk (or with no walk started).
  CFVObject* GetNext(NRV_MIGRATION_SENSE sense);

  // Ends any walk and forgets its start (the levels hold their containers until then).
  void Abandon();
  // The entity walk does not go on beyond the entity last answered (above it when moving up,
  // below it when moving down); the scan goes on among its siblings. Walks that mark what they
  // settled use it so that no entity is walked twice.
  void SkipBeyondCurrent();

  uint16_t GetMode() const { return m_nMode; }
  size_t GetDepth() const { return m_Levels.size(); }
  int32_t GetStopBelow() const { return m_bStopBelow; }

 private:
  // One level of the entity walk: the relationships it scans (the iterator, positioned on the
  // relationship last looked at) and the entity whose relationships it looks for.
  struct Level {
    CFVIterator* iterator = nullptr;  // owned; the up walk's relationships of the entity
    CFVLink<CFVEntity> entity;
    size_t position = 0;              // the down walk: the next of the entity's relationships
    NRV_HANDLE entityHandle = 0;      // its key in m_OnPath
  };
  using Relationships = std::vector<CFVLink<CFVRelationship>>;
  // The down walk's relationships of the start's diagram by parent, each list in the order of
  // the diagram's walk over its relationships: scanning an entity's list meets exactly the
  // relationships a scan of the whole walk would accept, in the same order, without looking at
  // the others. Made when a walk first goes down, and kept for the walks after while the model
  // stamp stays and the walks start in the same diagram.
  bool IndexDiagram();

  CFVObject* NextAttribute(NRV_MIGRATION_SENSE sense);
  CFVObject* NextEntity(NRV_MIGRATION_SENSE sense);
  // Scans the top level on from its current relationship for one to follow; pops exhausted
  // levels. The entity reached, or null when no level is left.
  CFVEntity* ScanDown();
  CFVEntity* ScanUp();
  // A level over container's relationships (the up walk) or, without a container, over the
  // entity's relationships in the index (the down walk).
  bool PushLevel(CFVObject* container, CFVEntity* entity);
  void PopLevel();
  // Whether entity is on the path from the start to the level under scan.
  bool OnPath(const CFVEntity* entity) const;
  // Forgets the walk under way: its levels, the stop-below flag and the attributes met.
  void Reset();
  void FreeLevels();
  // Ends the walk: the levels are freed and the next call starts again from the start.
  CFVObject* End();

  uint16_t m_nMode = 0;  // the class id of the walk under way; 0 for none
  uint16_t m_nEntityClass = 0;
  uint16_t m_nAttributeClass = 0;
  uint16_t m_nRelationshipClass = 0;
  CFVLink<CFVObject> m_Start;
  CFVLink<CFVObject> m_Current;
  // Whether the current object was cleared by the end of a walk (so the next call starts again),
  // as against one that has gone during the walk.
  bool m_bEnded = false;
  // The entity walk's levels, from the start's. Their entities are the walk's current path: an
  // entity on it is not entered again, so that a cycle of relationships ends.
  std::vector<Level> m_Levels;
  int32_t m_bStopBelow = 0;
  int32_t m_bSkipAbove = 0;  // the up walk: the current entity's parents are not scanned
  int32_t m_bSkipMarked = 0;
  // The attribute walk: the attributes met since the walk started, so that links forming a
  // cycle end the walk instead of repeating it.
  std::unordered_set<const CFVObject*> m_Met;
  std::unordered_map<const CFVEntity*, Relationships> m_ByParent;
  // How many levels of the walk hold each entity of the current path.
  std::unordered_map<NRV_HANDLE, int> m_OnPath;
  const CFVObject* m_pIndexedDiagram = nullptr;  // compared only, never followed
  bool m_bIndexed = false;
  uint64_t m_nIndexStamp = 0;  // the model stamp the index was taken at
};
