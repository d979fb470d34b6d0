// The diagram's attribute phase and attribute-group phase, and the diagram's report of a foreign
// key whose parent attribute was not loaded.
#include <cstdint>

#include "persistence/open_steps.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/object_open.h"
#include "zovev/relationship.h"
#include "zovev/repository.h"

using persistence::Live;

namespace {

constexpr int32_t kColumnsMissing = 34;
constexpr NRVRC kParentAttMissing = 15;

// Columns of an attribute row, in the order of the work area's column slots.
enum AttributeColumn {
  kAttId, kAttVersion, kAttName, kAttEntityId, kAttSuccessorId, kAttIsPrimaryKey, kAttRelationshipId,
  kAttParentAttId, kAttBaseAttId, kAttParentOccurrence, kAttParentRelationship, kAttDomainId, kAttColumnCount
};
const char* const kAttributeColumns[kAttColumnCount] = {
    "Attribute_Id",      "Version",          "Object_Name",       "Entity_Id",
    "Successor_Attribute_Id", "Is_Primary_Key", "Relationship_Id", "Parent_Attribute_Id",
    "Base_Attribute_Id", "Parent_Container_Occurrence", "Parent_Container_Relationship", "Domain_Id"};

// Columns of an attribute-group row (one row per member).
enum GroupColumn {
  kGroupId, kGroupVersion, kGroupName, kGroupTypeId, kGroupAttId, kGroupParentOccurrence,
  kGroupParentRelationship, kGroupContainerId, kGroupColumnCount
};
const char* const kGroupColumns[kGroupColumnCount] = {
    "Group_Id",     "Version",   "Object_Name", "Att_Group_Type_Id", "Attribute_Id", "Parent_Container_Occurrence",
    "Parent_Container_Relationship", "Container_Id"};

// At the first row of a result: resolves the loader's columns and reports, once, a result that
// lacks one. Answers whether the row is to be read.
bool ColumnsReady(OBJECT_OPEN_WORKAREA* work, unsigned long row, const char* const* names, int count,
                  const char* format) {
  if (work->hRowSet != 0) return work->bColumnsMissing == 0;
  if (OpenResolveColumns(work, row, names, count)) return true;
  CFVObject* container = work->pContainer;
  CFVObject::ReportError(kColumnsMissing, 16, format, OpenClassNameOf(container), OpenNameOf(container));
  return false;
}

void Enter(OBJECT_OPEN_WORKAREA* work, uint32_t id, CFVObject* object) {
  if (work->pIdMap != nullptr && id != 0) (*work->pIdMap)[id] = object;
}

// The pending group is done: a temporary of a refresh hands its values and members to the
// existing group and goes; a group of its own entity is complete and keeps its map entry. The
// pending state is forgotten either way.
void CommitPendingGroup(OBJECT_OPEN_WORKAREA* work) {
  CFVAttGroup* pending = Live<CFVAttGroup>(work->hPending, CFVRepository::m_nAttGroupClass);
  CFVAttGroup* existing = Live<CFVAttGroup>(work->hExisting, CFVRepository::m_nAttGroupClass);
  if (pending != nullptr) {
    if (existing != nullptr && existing != pending) {
      existing->TransformTo(pending, nullptr, nullptr);
      existing->SetVersion(work->nVersion);
      existing->ClearProperties();
      // Its release takes it off the lists of the members it enrolled.
      if (work->bOwnsPending) pending->Drop();
    } else {
      Enter(work, work->nLastKey, pending);
    }
  } else if (work->bOwnsPending) {
    if (CFVObject* left = CFVObject::LiveObject(work->hPending)) left->Drop();
  }
  work->hPending = 0;
  work->bOwnsPending = 0;
  work->hExisting = 0;
  work->nLastKey = 0;
  work->nVersion = 0;
  work->nContainerId = 0;
}

}  // namespace

NRVRC CFVDiagram::QueryAttributes(OBJECT_OPEN_WORKAREA* work) {
  // The diagram records no domain use: a map given here would be left empty and then let no
  // domain load.
  work->pDomainUseMap = nullptr;
  return OpenRunQuery(work->bRefresh ? "Diagram Get Modified Attributes" : "Diagram Get Attributes", work,
                      LoadAttributeRow);
}

NRVRC CFVDiagram::QueryAttributeGroups(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery(work->bRefresh ? "Diagram Get Modified Attributes Groups" : "Diagram Get Attribute Groups",
                      work, LoadAttGroupRow);
}

NRVRC CFVDiagram::HandleMissingParentAtt(CFVAttribute* attribute, CFVIdMap*) {
  ReportError(kParentAttMissing, 16, "Invalid parent attribute specified for foreign key '%s' in '%s'",
              OpenNameOf(attribute), OpenNameOf(attribute != nullptr ? attribute->GetContext() : nullptr));
  return kParentAttMissing;
}

int CFVDiagram::LoadAttributeRow(unsigned long row, void* context) {
  auto* work = static_cast<OBJECT_OPEN_WORKAREA*>(context);
  // Nothing is held across rows but the entity looked up last and the repeat id.
  if (row == 0 || work == nullptr || work->pContainer == nullptr) return 0;
  CFVObject* container = work->pContainer;
  if (!ColumnsReady(work, row, kAttributeColumns, kAttColumnCount, "Error retrieving attributes in %s %s")) return 0;

  const auto id = static_cast<uint32_t>(OpenCellInt(work, kAttId, row));
  if (id == work->nLastKey) return 0;
  work->nLastKey = id;
  const char* name = OpenTextOr(OpenCellText(work, kAttName, row));
  const auto version = static_cast<uint32_t>(OpenCellInt(work, kAttVersion, row));
  const auto entityId = static_cast<uint32_t>(OpenCellInt(work, kAttEntityId, row));
  const auto occurrence = static_cast<uint32_t>(OpenCellInt(work, kAttParentOccurrence, row));
  const auto parentRelationship = static_cast<uint16_t>(OpenCellInt(work, kAttParentRelationship, row));
  const auto isPrimaryKey = static_cast<int16_t>(OpenCellInt(work, kAttIsPrimaryKey, row));
  const auto relationshipId = static_cast<uint32_t>(OpenCellInt(work, kAttRelationshipId, row));
  const auto domainId = static_cast<uint32_t>(OpenCellInt(work, kAttDomainId, row));

  // Consecutive attributes of one entity take one lookup; a failed lookup keeps the entity
  // remembered before.
  CFVEntity* entity = nullptr;
  if (entityId != 0 && entityId == work->nOwnerId)
    entity = Live<CFVEntity>(work->hOwner, CFVRepository::m_nEntityClass);
  if (entity == nullptr) {
    entity = OpenAs<CFVEntity>(OpenFindObject(work, entityId), CFVRepository::m_nEntityClass);
    if (entity == nullptr) {
      container->HandleMissingObject("Attribute", name, container, entityId, "Entity");
      return 0;
    }
    work->nOwnerId = entityId;
    work->hOwner = entity->GetHandle();
  }

  // Entities that a sub-diagram shows for their keys only keep their key attributes.
  const bool reachedUp = entity->IsFlagged(CFVEntity::kReachedUp) != 0;
  const bool reachedDown = entity->IsFlagged(CFVEntity::kReachedDown) != 0;
  if (reachedUp && relationshipId == 0 && isPrimaryKey == 0 && !entity->IsFlagged(CFVEntity::kFlag100)) return 0;
  if (reachedDown && !reachedUp && relationshipId == 0) return 0;

  // The carrier of a migrated key. An id of 0 names no relationship, as a null does.
  CFVRelationship* carrier = nullptr;
  if (relationshipId != 0) {
    carrier = OpenAs<CFVRelationship>(OpenFindObject(work, relationshipId), CFVRepository::m_nRelationshipClass);
    if (carrier == nullptr) {
      container->HandleMissingObject("Attribute", name, entity, relationshipId, "Relationship");
      return 0;
    }
  }

  CFVAttribute* attribute = nullptr;
  if (work->bRefresh && work->pIdMap != nullptr) {
    auto held = work->pIdMap->find(id);
    if (held != work->pIdMap->end())
      attribute = OpenAs<CFVAttribute>(held->second, CFVRepository::m_nAttributeClass);
  }
  if (attribute != nullptr) {
    // Updated in place: out of its trees, groups, domain and order, renamed, last in its
    // entity's order; its version and parent link stay.
    attribute->Clear();
    attribute->SetName(name);
    attribute->OrderLogical(nullptr);
  } else {
    attribute = m_pClassFactory != nullptr ? m_pClassFactory->CreateAttribute(name, entity, id) : nullptr;
    if (attribute == nullptr) return 0;
    attribute->SetVersion(version);
    attribute->SetParent(occurrence, parentRelationship);
    Enter(work, id, attribute);
  }

  if (work->pDomainUseMap != nullptr && domainId != 0) work->pDomainUseMap->try_emplace(domainId, id);

  int16_t primary = isPrimaryKey;
  attribute->SetProperty("Is Primary Key", NRV_DT_INTEGER, sizeof primary, &primary);

  if (carrier != nullptr) {
    attribute->SetCarrierRel(carrier);
    attribute->SetPendingParentAttId(static_cast<uint32_t>(OpenCellInt(work, kAttParentAttId, row)));
    attribute->SetPendingBaseAttId(static_cast<uint32_t>(OpenCellInt(work, kAttBaseAttId, row)));
  }
  // The open rebuilds the logical order from the successor ids.
  attribute->SetWord(static_cast<uint32_t>(OpenCellInt(work, kAttSuccessorId, row)));
  if (work->pReloaded != nullptr) work->pReloaded->push_back(attribute->GetHandle());
  return 0;
}

int CFVDiagram::LoadAttGroupRow(unsigned long row, void* context) {
  auto* work = static_cast<OBJECT_OPEN_WORKAREA*>(context);
  if (work == nullptr) return 0;
  if (row == 0) {
    CommitPendingGroup(work);
    return 0;
  }
  CFVObject* container = work->pContainer;
  if (container == nullptr) return 0;
  if (work->hRowSet == 0) {
    // A fresh result: nothing is pending.
    work->nLastKey = 0;
    work->nContainerId = 0;
  }
  if (!ColumnsReady(work, row, kGroupColumns, kGroupColumnCount, "Error retrieving attribute groups in %s %s"))
    return 0;

  const auto groupId = static_cast<uint32_t>(OpenCellInt(work, kGroupId, row));
  const auto version = static_cast<uint32_t>(OpenCellInt(work, kGroupVersion, row));
  const char* name = OpenTextOr(OpenCellText(work, kGroupName, row));
  const auto typeId = static_cast<uint16_t>(OpenCellInt(work, kGroupTypeId, row));
  const auto attributeId = static_cast<uint32_t>(OpenCellInt(work, kGroupAttId, row));
  const auto occurrence = static_cast<uint32_t>(OpenCellInt(work, kGroupParentOccurrence, row));
  const auto parentRelationship = static_cast<uint16_t>(OpenCellInt(work, kGroupParentRelationship, row));
  const auto containerId = static_cast<uint32_t>(OpenCellInt(work, kGroupContainerId, row));

  CFVAttribute* member = OpenAs<CFVAttribute>(OpenFindObject(work, attributeId), CFVRepository::m_nAttributeClass);
  CFVAttGroup* group = nullptr;
  if (groupId != work->nLastKey || work->hPending == 0) {
    // A new group starts; the one before is done, even when this row is refused.
    CommitPendingGroup(work);
    CFVAttGroup* existing = nullptr;
    if (work->bRefresh && work->pIdMap != nullptr) {
      auto held = work->pIdMap->find(groupId);
      if (held != work->pIdMap->end())
        existing = OpenAs<CFVAttGroup>(held->second, CFVRepository::m_nAttGroupClass);
    }
    CFVEntity* entity = member != nullptr ? member->GetEntity() : nullptr;
    if (entity == nullptr) {
      // Not started: the next row that names the group starts it again.
      container->HandleMissingObject("Attribute Group", name, container, attributeId, "Attribute");
      return 0;
    }
    const char* typeName =
        CFVObject::m_pCurrentRepository != nullptr ? CFVObject::m_pCurrentRepository->GetAttGroupTypeName(typeId) : "";
    typeName = OpenTextOr(typeName);
    bool temporary = false;
    if (existing == nullptr) {
      group = entity->GetAttGroup(name, typeName);
      if (group == nullptr) return 0;
      group->SetId(groupId);
      Enter(work, groupId, group);
    } else {
      group = m_pClassFactory != nullptr
                  ? m_pClassFactory->CreateAttGroup(name, static_cast<CFVEntity*>(nullptr), typeName)
                  : nullptr;
      if (group == nullptr) return 0;
      temporary = true;
    }
    work->nLastKey = groupId;
    work->hPending = group->GetHandle();
    work->bOwnsPending = temporary ? 1 : 0;
    work->hExisting = existing != nullptr ? existing->GetHandle() : 0;
    work->nVersion = version;
    work->nContainerId = containerId;
    group->SetVersion(version);
    group->SetParent(occurrence, parentRelationship);
  } else {
    // Only the members of the container the group's first row came from.
    if (containerId != work->nContainerId) return 0;
    group = Live<CFVAttGroup>(work->hPending, CFVRepository::m_nAttGroupClass);
    if (group == nullptr) return 0;
  }

  if (member != nullptr) {
    group->Enroll(member);
    return 0;
  }
  // A temporary has no entity of its own: the existing group's entity owns the report.
  CFVObject* owner = group->GetContext();
  if (owner == nullptr) {
    if (CFVAttGroup* existing = Live<CFVAttGroup>(work->hExisting, CFVRepository::m_nAttGroupClass))
      owner = existing->GetContext();
  }
  container->HandleMissingObject(group->GetClassName(), group->GetName(), owner, attributeId, "Attribute");
  container->SetIncomplete(group);
  return 0;
}
