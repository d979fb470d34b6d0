// The diagram's physical-model phases: tables, synonyms, columns and indexes with their members.
#include <cstdint>
#include <string>

#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/column.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/object_open.h"
#include "zovev/relationship.h"
#include "zovev/repository.h"
#include "zovev/synonym.h"
#include "zovev/table.h"

namespace {

constexpr NRVRC kLoadFailed = 34;

enum TableColumn { kTableId, kTableVersion, kTableName, kTableTwinId, kTableParentOcc, kTableParentRel, kTableColumns };
const char* const kTableNames[kTableColumns] = {"Table_Id", "Version", "Object_Name", "Twin_Id",
                                                "Parent_Container_Occurrence", "Parent_Container_Relationship"};

enum SynonymColumn {
  kSynonymId, kSynonymVersion, kSynonymName, kSynonymTableId, kSynonymPublic, kSynonymParentOcc, kSynonymParentRel,
  kSynonymColumns
};
const char* const kSynonymNames[kSynonymColumns] = {"Synonym_Id", "Version", "Object_Name", "Table_Id", "Is_Public",
                                                    "Parent_Container_Occurrence", "Parent_Container_Relationship"};

enum ColumnColumn {
  kColumnId, kColumnVersion, kColumnName, kColumnTwinId, kColumnTableId, kColumnDomainId, kColumnSequence,
  kColumnParentOcc, kColumnParentRel, kColumnColumns
};
const char* const kColumnNames[kColumnColumns] = {"Column_Id", "Version", "Object_Name", "Twin_Id", "Table_Id",
                                                  "Domain_Id", "Sequence_Number", "Parent_Container_Occurrence",
                                                  "Parent_Container_Relationship"};

// The index result's names with blanks are its column names as they stand.
enum IndexColumn {
  kIndexId, kIndexVersion, kIndexName, kIndexTypeId, kIndexTwinId, kIndexUnique, kIndexClustered, kIndexSortOrder,
  kIndexGenerated, kMemberId, kMemberVersion, kMemberColumnId, kMemberSequence, kMemberSortOrder, kIndexParentId,
  kIndexParentRel, kMemberParentId, kMemberParentRel, kIndexContainerId, kIndexColumns
};
const char* const kIndexNames[kIndexColumns] = {
    "Index_Id",          "Index Version",    "Object_Name",       "Index_Type_Id",    "Twin_Id",
    "Is_Unique",         "Is_Clustered",     "Index Sort Order",  "Is_Generated",     "Member_Id",
    "Member Version",    "Column_Id",        "Sequence_Number",   "Column Sort Order", "Index Parent Id",
    "Index Parent Rel",  "Member Parent Id", "Member Parent Rel", "Index Container Id"};

CFVClassFactory* Factory() { return CFVObject::m_pClassFactory; }

// The id's object in the open as the class asked for; null when missing or of another class.
template <class T>
T* Find(OBJECT_OPEN_WORKAREA* work, uint32_t id, uint16_t classId) {
  return OpenAs<T>(OpenFindObject(work, id), classId);
}

// On refresh, the object the open holds under the row's own id. An object of another class there
// is reported like a missing one and the row is skipped (refused), so that neither it nor its map
// entry is touched.
template <class T>
T* FindExisting(OBJECT_OPEN_WORKAREA* work, uint32_t id, uint16_t classId, const char* className, const char* name,
                bool& refused) {
  refused = false;
  if (!work->bRefresh || work->pIdMap == nullptr) return nullptr;
  auto found = work->pIdMap->find(id);
  if (found == work->pIdMap->end() || found->second == nullptr) return nullptr;
  T* existing = OpenAs<T>(found->second, classId);
  if (existing == nullptr) {
    work->pContainer->HandleMissingObject(className, name, work->pContainer, id, className);
    refused = true;
  }
  return existing;
}

uint32_t U32(OBJECT_OPEN_WORKAREA* work, int slot, unsigned long row) {
  return static_cast<uint32_t>(OpenCellInt(work, slot, row));
}
uint16_t U16(OBJECT_OPEN_WORKAREA* work, int slot, unsigned long row) {
  return static_cast<uint16_t>(OpenCellInt(work, slot, row));
}
const char* Text(OBJECT_OPEN_WORKAREA* work, int slot, unsigned long row) {
  const char* text = OpenCellText(work, slot, row);
  return text != nullptr ? text : "";
}

// Resolves the loader's columns at the first row; the message of a result that lacks one is
// reported once, and no row of that result is loaded.
bool Resolve(OBJECT_OPEN_WORKAREA* work, unsigned long row, const char* const* names, int count,
             const char* message) {
  const bool first = work->hRowSet == 0;
  if (OpenResolveColumns(work, row, names, count)) return true;
  if (first) CFVObject::ReportError(kLoadFailed, 16, message, work->pContainer->GetName());
  return false;
}

// A 32-bit and a 16-bit integer property.
void SetInt32(CFVObject* object, const char* name, int64_t value) {
  auto v = static_cast<int32_t>(value);
  object->SetProperty(name, NRV_DT_INTEGER, 4, &v);
}
void SetInt16(CFVObject* object, const char* name, int64_t value) {
  auto v = static_cast<int16_t>(value);
  object->SetProperty(name, NRV_DT_INTEGER, 2, &v);
}

// An existing object takes the temporary's values and version; its properties are read again
// by the later phases. The temporary is deleted and nothing touches it afterwards.
void UpdateFromTemporary(CFVObject* existing, CFVObject* temporary, uint32_t version) {
  existing->TransformTo(temporary, nullptr, nullptr);
  existing->SetVersion(version);
  existing->ClearProperties();
  temporary->Drop();
}

// The first object of the index's own member chain.
CFVObject* FirstMember(CFVIndex* index) {
  CFVObject** head = index->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nIndexMemberClass));
  return head != nullptr ? *head : nullptr;
}

// Commits the pending index: an existing one takes the temporary's values, version and members.
// Its old members go with the hand-over, so their ids leave the map first (an id that a new
// member took stays with the new member); then the new members are entered. Only the two
// indexes' own member chains are walked. Afterwards nothing is pending.
void CommitIndex(OBJECT_OPEN_WORKAREA* work) {
  CFVObject* pendingObject = work->hPending != 0 ? CFVObject::LiveObject(work->hPending) : nullptr;
  CFVObject* existingObject = work->hExisting != 0 ? CFVObject::LiveObject(work->hExisting) : nullptr;
  auto* pending = OpenAs<CFVIndex>(pendingObject, CFVRepository::m_nIndexClass);
  auto* existing = OpenAs<CFVIndex>(existingObject, CFVRepository::m_nIndexClass);
  if (work->bOwnsPending && pending != nullptr) {
    if (existing != nullptr && existing != pending) {
      existing->TransformTo(pending, nullptr, nullptr);
      existing->SetVersion(work->nVersion);
      existing->ClearProperties();
      if (CFVIdMap* map = work->pIdMap) {
        for (CFVObject* old = FirstMember(existing); old != nullptr; old = old->GetNextInContext()) {
          auto entry = map->find(old->GetId());
          if (entry != map->end() && entry->second == old) map->erase(entry);
        }
        for (CFVObject* member = FirstMember(pending); member != nullptr; member = member->GetNextInContext())
          (*map)[member->GetId()] = member;
      }
      pending->AssignTo(existing);
    }
    // A temporary without an index to hand over to goes with its members, which never entered
    // the map.
    pending->Drop();
  }
  work->hPending = 0;
  work->bOwnsPending = 0;
  work->hExisting = 0;
  work->nVersion = 0;
  work->nContainerId = 0;
  work->nWord = 0;
  work->nLastKey = 0;
}

}  // namespace

// ---- Query operations ----

NRVRC CFVDiagram::QueryTables(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery(work->bRefresh ? "Diagram Get Modified Tables" : "Diagram Get Tables", work, LoadTableRow);
}

NRVRC CFVDiagram::QuerySynonyms(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery(work->bRefresh ? "Diagram Get Modified Synonyms" : "Diagram Get Synonyms", work,
                      LoadSynonymRow);
}

NRVRC CFVDiagram::QueryColumns(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery(work->bRefresh ? "Diagram Get Modified Columns" : "Diagram Get Columns", work, LoadColumnRow);
}

NRVRC CFVDiagram::QueryIndexes(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery(work->bRefresh ? "Diagram Get Modified Indexes" : "Diagram Get Indexes", work, LoadIndexRow);
}

// ---- Tables ----

int CFVDiagram::LoadTableRow(unsigned long row, void* context) {
  auto* work = static_cast<OBJECT_OPEN_WORKAREA*>(context);
  if (row == 0 || work == nullptr || work->pContainer == nullptr) return 0;
  if (!Resolve(work, row, kTableNames, kTableColumns, "Error retrieving table in diagram %s")) return 0;
  CFVObject* container = work->pContainer;

  const uint32_t id = U32(work, kTableId, row);
  if (id == work->nLastKey) return 0;
  work->nLastKey = id;
  const char* name = Text(work, kTableName, row);

  bool refused = false;
  CFVTable* existing = FindExisting<CFVTable>(work, id, CFVRepository::m_nTableClass, "Table", name, refused);
  if (refused) return 0;

  // A new table needs its twin entity; an existing one keeps its own.
  CFVEntity* entity = nullptr;
  if (existing == nullptr) {
    const uint32_t twinId = U32(work, kTableTwinId, row);
    entity = Find<CFVEntity>(work, twinId, CFVRepository::m_nEntityClass);
    if (entity == nullptr) {
      container->HandleMissingObject("Table", name, container, twinId, "Entity");
      return 0;
    }
  }

  CFVClassFactory* factory = Factory();
  CFVTable* table = factory != nullptr ? factory->CreateTable(name, existing != nullptr ? nullptr : container, id,
                                                              CFVRepository::m_nTableClass)
                                       : nullptr;
  if (table == nullptr) return 0;
  const uint32_t version = U32(work, kTableVersion, row);
  if (existing != nullptr) {
    UpdateFromTemporary(existing, table, version);
    return 0;
  }
  if (work->pIdMap != nullptr) (*work->pIdMap)[id] = table;
  table->SetTwin(entity);
  table->SetVersion(version);
  table->SetParent(U32(work, kTableParentOcc, row), U16(work, kTableParentRel, row));
  return 0;
}

// ---- Synonyms ----

int CFVDiagram::LoadSynonymRow(unsigned long row, void* context) {
  auto* work = static_cast<OBJECT_OPEN_WORKAREA*>(context);
  if (row == 0 || work == nullptr || work->pContainer == nullptr) return 0;
  if (!Resolve(work, row, kSynonymNames, kSynonymColumns, "Error retrieving synonyms in diagram %s")) return 0;
  CFVObject* container = work->pContainer;

  const uint32_t id = U32(work, kSynonymId, row);
  if (id == work->nLastKey) return 0;
  work->nLastKey = id;
  const char* name = Text(work, kSynonymName, row);

  bool refused = false;
  CFVSynonym* existing =
      FindExisting<CFVSynonym>(work, id, CFVRepository::m_nSynonymClass, "Synonym", name, refused);
  if (refused) return 0;

  // A new synonym lives in the context of its table's twin entity, or in none.
  CFVObject* synonymContext = nullptr;
  if (existing == nullptr) {
    const uint32_t tableId = U32(work, kSynonymTableId, row);
    CFVTable* table = Find<CFVTable>(work, tableId, CFVRepository::m_nTableClass);
    if (table == nullptr) {
      container->HandleMissingObject("Synonym", name, container, tableId, "Table");
      return 0;
    }
    synonymContext = OpenAs<CFVEntity>(table->GetTwin(), CFVRepository::m_nEntityClass);
  }

  CFVClassFactory* factory = Factory();
  CFVSynonym* synonym = factory != nullptr ? factory->CreateSynonym(name, synonymContext, id) : nullptr;
  if (synonym == nullptr) return 0;
  SetInt32(synonym, "Public", OpenCellInt(work, kSynonymPublic, row));
  const uint32_t version = U32(work, kSynonymVersion, row);
  if (existing != nullptr) {
    UpdateFromTemporary(existing, synonym, version);
    return 0;
  }
  if (work->pIdMap != nullptr) (*work->pIdMap)[id] = synonym;
  synonym->SetVersion(version);
  synonym->SetParent(U32(work, kSynonymParentOcc, row), U16(work, kSynonymParentRel, row));
  return 0;
}

// ---- Columns ----

int CFVDiagram::LoadColumnRow(unsigned long row, void* context) {
  auto* work = static_cast<OBJECT_OPEN_WORKAREA*>(context);
  if (row == 0 || work == nullptr || work->pContainer == nullptr) return 0;
  if (!Resolve(work, row, kColumnNames, kColumnColumns, "Error retrieving columns in diagram %s")) return 0;
  CFVObject* container = work->pContainer;

  const uint32_t id = U32(work, kColumnId, row);
  if (id == work->nLastKey) return 0;
  work->nLastKey = id;
  const char* name = Text(work, kColumnName, row);

  // Consecutive columns of one table take one lookup.
  const uint32_t tableId = U32(work, kColumnTableId, row);
  CFVTable* table = nullptr;
  if (tableId == work->nOwnerId && work->hOwner != 0)
    table = OpenAs<CFVTable>(CFVObject::LiveObject(work->hOwner), CFVRepository::m_nTableClass);
  if (table == nullptr) {
    work->nOwnerId = 0;
    work->hOwner = 0;
    table = Find<CFVTable>(work, tableId, CFVRepository::m_nTableClass);
    if (table == nullptr) {
      container->HandleMissingObject("Column", name, container, tableId, "Table");
      return 0;
    }
    work->nOwnerId = tableId;
    work->hOwner = table->GetHandle();
  }

  bool refused = false;
  CFVColumn* existing = FindExisting<CFVColumn>(work, id, CFVRepository::m_nColumnClass, "Column", name, refused);
  if (refused) return 0;

  const uint32_t domainId = U32(work, kColumnDomainId, row);
  CFVDomain* domain = Find<CFVDomain>(work, domainId, CFVRepository::m_nDomainClass);
  if (domain == nullptr) {
    container->HandleMissingObject("Column", name, table, domainId, "Domain");
    return 0;
  }
  const uint32_t twinId = U32(work, kColumnTwinId, row);
  CFVAttribute* attribute = Find<CFVAttribute>(work, twinId, CFVRepository::m_nAttributeClass);
  if (attribute == nullptr) {
    container->HandleMissingObject("Column", name, table, twinId, "Attribute");
    return 0;
  }

  CFVClassFactory* factory = Factory();
  CFVColumn* column = factory != nullptr ? factory->CreateColumn(name, existing != nullptr ? nullptr : table, domain,
                                                                 id, CFVRepository::m_nColumnClass)
                                         : nullptr;
  if (column == nullptr) return 0;
  column->SetSequence(static_cast<int>(OpenCellInt(work, kColumnSequence, row)));
  // The previous owner attribute of a local domain loses it.
  if (domain->IsLocal()) domain->SetLocalTo(attribute);

  const uint32_t version = U32(work, kColumnVersion, row);
  if (existing != nullptr) {
    UpdateFromTemporary(existing, column, version);
    return 0;
  }
  if (work->pIdMap != nullptr) (*work->pIdMap)[id] = column;
  column->SetVersion(version);
  column->SetTwin(attribute);
  column->SetParent(U32(work, kColumnParentOcc, row), U16(work, kColumnParentRel, row));
  return 0;
}

// ---- Indexes ----

int CFVDiagram::LoadIndexRow(unsigned long row, void* context) {
  auto* work = static_cast<OBJECT_OPEN_WORKAREA*>(context);
  if (work == nullptr || work->pContainer == nullptr) return 0;
  if (row == 0) {
    CommitIndex(work);
    return 0;
  }
  if (!Resolve(work, row, kIndexNames, kIndexColumns, "Error retrieving indexes in diagram %s")) return 0;
  CFVObject* container = work->pContainer;

  const uint32_t indexId = U32(work, kIndexId, row);
  const uint32_t containerId = U32(work, kIndexContainerId, row);

  if (indexId != work->nLastKey || work->hPending == 0) {
    // A new index: the pending one is done, whatever becomes of this row.
    CommitIndex(work);
    const char* name = Text(work, kIndexName, row);

    bool refused = false;
    CFVIndex* existing = FindExisting<CFVIndex>(work, indexId, CFVRepository::m_nIndexClass, "Index", name, refused);
    if (refused) return 0;

    // The first member's column gives the table; an index without one does not start.
    const uint32_t columnId = U32(work, kMemberColumnId, row);
    CFVColumn* firstColumn = Find<CFVColumn>(work, columnId, CFVRepository::m_nColumnClass);
    CFVTable* table = firstColumn != nullptr ? OpenAs<CFVTable>(firstColumn->GetContext(), CFVRepository::m_nTableClass)
                                             : nullptr;
    if (table == nullptr) {
      container->HandleMissingObject("Index", name, container, columnId, "Column");
      return 0;
    }
    // The twin is a key group, or the relationship of a foreign key.
    const uint32_t twinId = U32(work, kIndexTwinId, row);
    CFVObject* twin = nullptr;
    if (twinId != 0) {
      CFVObject* found = OpenFindObject(work, twinId);
      twin = OpenAs<CFVAttGroup>(found, CFVRepository::m_nAttGroupClass);
      if (twin == nullptr) twin = OpenAs<CFVRelationship>(found, CFVRepository::m_nRelationshipClass);
      if (twin == nullptr) {
        container->HandleMissingObject("Index", name, table, twinId, "Twin");
        return 0;
      }
    }

    CFVClassFactory* factory = Factory();
    CFVIndex* index = factory != nullptr ? factory->CreateIndex(name, existing != nullptr ? nullptr : table, indexId)
                                         : nullptr;
    if (index == nullptr) return 0;
    const uint32_t version = U32(work, kIndexVersion, row);
    index->SetVersion(version);
    index->SetParent(U32(work, kIndexParentId, row), U16(work, kIndexParentRel, row));
    if (existing == nullptr && work->pIdMap != nullptr) (*work->pIdMap)[indexId] = index;

    work->nLastKey = indexId;
    work->hPending = index->GetHandle();
    work->bOwnsPending = existing != nullptr ? 1 : 0;
    work->hExisting = existing != nullptr ? existing->GetHandle() : 0;
    work->nVersion = version;
    work->nContainerId = containerId;
    work->nWord = 0;
    index->SetType(U16(work, kIndexTypeId, row));
    if (twin != nullptr) {
      // Until the commit hands the twin over, it keeps naming the existing index it named, so
      // that a result that ends early leaves the link as it was.
      CFVObject* before = twin->GetTwin();
      index->SetTwin(twin);
      if (existing != nullptr && before == existing) existing->SetTwin(twin);
    }
    SetInt32(index, "Unique", OpenCellInt(work, kIndexUnique, row));
    SetInt32(index, "Clustered", OpenCellInt(work, kIndexClustered, row));
    SetInt16(index, "Sort Order", OpenCellInt(work, kIndexSortOrder, row));
    SetInt32(index, "Generated", OpenCellInt(work, kIndexGenerated, row));
  } else if (containerId != work->nContainerId) {
    // Rows of the pending index from another container are not its own.
    return 0;
  }

  auto* pending = OpenAs<CFVIndex>(CFVObject::LiveObject(work->hPending), CFVRepository::m_nIndexClass);
  if (pending == nullptr) return 0;
  const uint32_t memberId = U32(work, kMemberId, row);
  if (memberId == work->nWord) return 0;
  work->nWord = memberId;

  // A report names the index that stays: the existing one on refresh.
  CFVIndex* owner = pending;
  if (work->hExisting != 0) {
    if (auto* existing = OpenAs<CFVIndex>(CFVObject::LiveObject(work->hExisting), CFVRepository::m_nIndexClass))
      owner = existing;
  }
  const uint32_t columnId = U32(work, kMemberColumnId, row);
  CFVColumn* column = Find<CFVColumn>(work, columnId, CFVRepository::m_nColumnClass);
  if (column == nullptr) {
    container->HandleMissingObject("IndexMember", "", owner, columnId, "Column");
    container->SetIncomplete(owner);
    return 0;
  }
  CFVClassFactory* factory = Factory();
  CFVIndexMember* member = factory != nullptr ? factory->CreateIndexMember(pending, column, memberId) : nullptr;
  if (member == nullptr) return 0;
  member->SetParent(U32(work, kMemberParentId, row), U16(work, kMemberParentRel, row));
  member->SetVersion(U32(work, kMemberVersion, row));
  // A temporary's members enter the map when the commit hands them over.
  if (!work->bOwnsPending && work->pIdMap != nullptr) (*work->pIdMap)[memberId] = member;
  SetInt16(member, "Sequence Number", OpenCellInt(work, kMemberSequence, row));
  SetInt16(member, "Sort Order", OpenCellInt(work, kMemberSortOrder, row));
  return 0;
}
