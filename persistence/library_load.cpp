// The loads that every container shares: its domains and its physical objects.
#include <cstdint>
#include <string>

#include "dbi/server_proc.h"
#include "rowset/rtm.h"
#include "zovev/class_factory.h"
#include "zovev/domain.h"
#include "zovev/iterator.h"
#include "zovev/object.h"
#include "zovev/object_open.h"
#include "zovev/physical_obj.h"
#include "zovev/repository.h"

namespace {

constexpr NRVRC kLoadFailed = 42;

// Columns of a domain row, in the order of the work area's column slots.
enum DomainColumn {
  kDomainId, kDomainVersion, kParentDomainId, kDomainName, kDataTypeId, kMaximumLength, kPrecision,
  kNullsAllowed, kFieldName, kDomainParentOccurrence, kDomainParentRelationship, kDataTypeOverride,
  kDomainColumnCount
};
const char* const kDomainColumns[kDomainColumnCount] = {
    "Domain_Id",     "Version",        "Parent_Domain_Id", "Object_Name",
    "DataType_Id",   "Maximum_Length", "Precision",        "Nulls_Allowed",
    "Field_Name",    "Parent_Container_Occurrence", "Parent_Container_Relationship", "DataType_Override"};

// Columns of a physical-object row.
enum PhysicalColumn {
  kObjectId, kObjectVersion, kObjectName, kTypeId, kSystemId, kParentOccurrence, kParentRelationship,
  kPhysicalColumnCount
};
const char* const kPhysicalColumns[kPhysicalColumnCount] = {
    "Physical_Object_Id", "Version", "Object_Name", "Physical_Object_Type_Id", "System_Id",
    "Parent_Container_Occurrence", "Parent_Container_Relationship"};

std::string ScriptName(CFVObject* object) {
  std::string name;
  if (object != nullptr) object->GetScriptName(name, 0, 1);
  return name;
}

// The object as a domain; null when it is of another class.
CFVDomain* AsDomain(CFVObject* object) {
  if (object == nullptr || object->GetClass() != static_cast<int16_t>(CFVRepository::m_nDomainClass)) return nullptr;
  return dynamic_cast<CFVDomain*>(object);
}

// The object as a physical object; null when it is of another class.
CFVPhysicalObj* AsPhysicalObj(CFVObject* object) {
  if (object == nullptr || object->GetClass() != static_cast<int16_t>(CFVRepository::m_nPhysicalObjClass))
    return nullptr;
  return dynamic_cast<CFVPhysicalObj*>(object);
}

CFVObject* FindInMap(const CFVIdMap* map, uint32_t id) {
  if (map == nullptr) return nullptr;
  auto found = map->find(id);
  return found != map->end() ? found->second : nullptr;
}

// Whether making parent the parent of domain would close a chain into a loop: domain is parent
// itself or one of its ancestors. Existing chains end, since every link is made by SetParent.
bool ClosesLoop(const CFVDomain* domain, const CFVDomain* parent) {
  for (const CFVDomain* d = parent; d != nullptr; d = d->GetParent())
    if (d == domain) return true;
  return false;
}

// A whole row set freed on every way out of its reader.
class OwnedRowSet {
 public:
  OwnedRowSet() = default;
  ~OwnedRowSet() {
    if (handle != 0) RtmDeleteTable(static_cast<RTM_HANDLE>(handle));
  }
  OwnedRowSet(const OwnedRowSet&) = delete;
  OwnedRowSet& operator=(const OwnedRowSet&) = delete;
  int16_t handle = 0;
};

int64_t CellInt(int column, RTM_ROW row) { return RtmIsNull(column, row) ? 0 : RtmGetValue(column, row).lValue; }

const char* CellText(int column, RTM_ROW row) {
  if (RtmIsNull(column, row)) return "";
  const char* text = RtmGetValue(column, row).pszValue;
  return text != nullptr ? text : "";
}

// The factory's operation for a type id, tested in the order of the repository's type ids; any
// other type makes a plain physical object.
CFVPhysicalObj* MakePhysicalObj(CFVClassFactory* factory, uint16_t type, const char* name, uint16_t systemId,
                                CFVObject* container, uint32_t id) {
  if (factory == nullptr) return nullptr;
  if (type != 0) {
    if (type == CFVRepository::m_nTriggerTemplateType)
      return factory->CreateUserTriggerTemplate(name, systemId, type, container, id);
    if (type == CFVRepository::m_nPrePostTemplateType)
      return factory->CreatePrePostTemplate(name, systemId, type, container, id);
    if (type == CFVRepository::m_nStoredProcTemplateType)
      return factory->CreateStoredProcTemplate(name, systemId, type, container, id);
    if (type == CFVRepository::m_nValidationRuleType)
      return factory->CreateValidationRule(name, systemId, container, id);
    if (type == CFVRepository::m_nValidValueType) return factory->CreateValidValue(name, systemId, container, id);
    if (type == CFVRepository::m_nDefaultType) return factory->CreateDefault(name, systemId, container, id);
    if (type == CFVRepository::m_nEditStyleType) return factory->CreateEditStyle(name, systemId, container, id);
    if (type == CFVRepository::m_nDisplayFormatType)
      return factory->CreateDisplayFormat(name, systemId, container, id);
    if (type == CFVRepository::m_nTableTriggerType)
      return factory->CreateTableTrigger(name, systemId, type, container, id);
  }
  return factory->CreatePhysicalObj(name, systemId, type, container, id);
}

}  // namespace

// ---- Domains ----

NRVRC CFVObject::QueryDomains(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery(work->bRefresh ? "Get Modified Domains" : "Get Domains", work, LoadDomainRow);
}

NRVRC CFVObject::LoadDomains(CFVIdMap* map, CFVDomainUseMap* domainUse, int refresh) {
  OBJECT_OPEN_WORKAREA work;
  work.pContainer = this;
  work.pIdMap = map;
  work.bRefresh = refresh;
  work.pDomainUseMap = domainUse;
  const NRVRC queried = QueryDomains(&work);

  // Link each domain that a row gave a parent id. After a failure the remaining parked ids are
  // still cleared, so that no later load takes them for its own.
  CFVIterator* iterator = GetIterator(0);
  if (iterator == nullptr) return queried;
  NRVRC result = queried;
  for (CFVObject* object = iterator->GetFirst(CFVRepository::m_nDomainClass); object != nullptr;
       object = iterator->GetNext()) {
    CFVDomain* domain = AsDomain(object);
    if (domain == nullptr || domain->GetWord() == 0) continue;
    const uint32_t parentId = domain->GetWord();
    domain->SetWord(0);
    if (result != NRVRC_OK) continue;
    CFVDomain* parent = AsDomain(FindInMap(map, parentId));
    if (parent == nullptr) {
      ReportError(kLoadFailed, 16, "Internal error opening %s. Parent domain %ld of %s not loaded",
                  ScriptName(this).c_str(), static_cast<long>(parentId), ScriptName(domain).c_str());
      result = kLoadFailed;
    } else if (ClosesLoop(domain, parent)) {
      ReportError(kLoadFailed, 16, "Internal error opening %s. Parent domain %ld of %s makes a loop of parent domains",
                  ScriptName(this).c_str(), static_cast<long>(parentId), ScriptName(domain).c_str());
      result = kLoadFailed;
    } else {
      domain->SetParent(parent);
    }
  }

  // A library's domains are typed by their depth in the tree.
  if (result == NRVRC_OK && GetClass() == static_cast<int16_t>(CFVRepository::m_nLibraryClass)) {
    for (CFVObject* object = iterator->GetFirst(CFVRepository::m_nDomainClass); object != nullptr;
         object = iterator->GetNext()) {
      CFVDomain* domain = AsDomain(object);
      if (domain == nullptr) continue;
      const CFVDomain* parent = domain->GetParent();
      domain->SetDomainType(parent == nullptr ? 4 : parent->GetParent() == nullptr ? 3 : 1);
    }
  }
  delete iterator;
  return result;
}

int CFVObject::LoadDomainRow(unsigned long row, void* context) {
  auto* work = static_cast<OBJECT_OPEN_WORKAREA*>(context);
  if (row == 0 || work == nullptr || work->pContainer == nullptr) return 0;
  CFVObject* container = work->pContainer;
  const bool first = work->hRowSet == 0;
  if (!OpenResolveColumns(work, row, kDomainColumns, kDomainColumnCount)) {
    if (first) ReportError(kLoadFailed, 16, "Error retrieving domains in %s", ScriptName(container).c_str());
    return 0;
  }
  if (first) work->nLastKey = 0;

  const auto id = static_cast<uint32_t>(OpenCellInt(work, kDomainId, row));
  if (id == work->nLastKey) return 0;
  work->nLastKey = id;

  // Only the domains that a loaded attribute uses, when the open recorded their use.
  if (work->pDomainUseMap != nullptr) {
    auto use = work->pDomainUseMap->find(id);
    if (use == work->pDomainUseMap->end() || FindInMap(work->pIdMap, use->second) == nullptr) return 0;
  }

  const char* name = OpenCellText(work, kDomainName, row);
  if (name == nullptr) name = "";
  CFVDomain* domain = nullptr;
  if (work->bRefresh) {
    if (CFVObject* held = FindInMap(work->pIdMap, id); held != nullptr) {
      domain = AsDomain(held);
      if (domain == nullptr) {
        // An id that the open holds for an object of another class: nothing is made under it.
        ReportError(kLoadFailed, 16, "Error retrieving domains in %s. Object %lu is a %s, not a domain",
                    ScriptName(container).c_str(), static_cast<unsigned long>(id), held->GetClassName());
        return 0;
      }
      // Clear keeps the field name; a null cell must leave none, as in a fresh load.
      domain->Clear();
      domain->SetName(name);
      domain->SetFieldName("");
    }
  }
  if (domain == nullptr) {
    domain = m_pClassFactory != nullptr ? m_pClassFactory->CreateDomain(name, container, id) : nullptr;
    if (domain == nullptr) return 0;
    if (work->pIdMap != nullptr) (*work->pIdMap)[id] = domain;
  }

  domain->SetVersion(static_cast<uint32_t>(OpenCellInt(work, kDomainVersion, row)));
  if (!OpenCellIsNull(work, kDataTypeId, row))
    domain->SetDataType(static_cast<int16_t>(OpenCellInt(work, kDataTypeId, row)));
  if (!OpenCellIsNull(work, kMaximumLength, row))
    domain->SetDataLength(static_cast<int16_t>(OpenCellInt(work, kMaximumLength, row)));
  if (!OpenCellIsNull(work, kNullsAllowed, row))
    domain->SetNullsAllowed(static_cast<uint16_t>(OpenCellInt(work, kNullsAllowed, row)));
  if (!OpenCellIsNull(work, kFieldName, row)) domain->SetFieldName(OpenCellText(work, kFieldName, row));
  if (!OpenCellIsNull(work, kDataTypeOverride, row))
    domain->SetDataTypeOverride(OpenCellText(work, kDataTypeOverride, row));
  if (OpenCellIsNull(work, kPrecision, row))
    domain->SetPrecisionNull();
  else
    domain->SetPrecision(static_cast<int16_t>(OpenCellInt(work, kPrecision, row)));
  domain->SetParent(static_cast<uint32_t>(OpenCellInt(work, kDomainParentOccurrence, row)),
                    static_cast<uint16_t>(OpenCellInt(work, kDomainParentRelationship, row)));
  // The parent is linked once every domain of the result is loaded.
  domain->SetWord(static_cast<uint32_t>(OpenCellInt(work, kParentDomainId, row)));
  return 0;
}

// ---- Physical objects ----

NRVRC CFVObject::QueryPhysicalObjects(int16_t* table, int refresh) {
  return ServerExecuteQuery(refresh ? "Get Modified Physical Objects" : "Get Physical Objects", nullptr, table, 700,
                            GetHandle(), m_pCurrentRepository, nullptr, nullptr, nullptr);
}

NRVRC CFVObject::LoadPhysicalObjects(CFVIdMap& map, int refresh) {
  OwnedRowSet rows;
  const NRVRC rc = QueryPhysicalObjects(&rows.handle, refresh);
  // A result without rows loads nothing and is no failure.
  if (rc == NRV_DBI_NO_ROWS) return NRVRC_OK;
  if (rc != NRVRC_OK) return rc;
  const auto table = static_cast<RTM_HANDLE>(rows.handle);
  if (table == 0 || RtmGetRowCount(table) == 0) return NRVRC_OK;

  int column[kPhysicalColumnCount];
  for (int i = 0; i < kPhysicalColumnCount; ++i) {
    column[i] = RtmGetColumnIndex(table, kPhysicalColumns[i]);
    if (column[i] < 0) {
      ReportError(kLoadFailed, 16, "Error retrieving physical objects in %s", ScriptName(this).c_str());
      return kLoadFailed;
    }
  }

  uint32_t lastId = 0;
  for (RTM_ROW row = RtmGetRow(table, 0); row != 0; row = RtmGetNextRow(table, row)) {
    const auto id = static_cast<uint32_t>(CellInt(column[kObjectId], row));
    if (id == lastId) continue;
    lastId = id;

    CFVPhysicalObj* existing = nullptr;
    if (refresh) {
      if (CFVObject* held = FindInMap(&map, id); held != nullptr) {
        existing = AsPhysicalObj(held);
        if (existing == nullptr) {
          // An id that the open holds for an object of another class: nothing is made under it.
          ReportError(kLoadFailed, 16,
                      "Error retrieving physical objects in %s. Object %lu is a %s, not a physical object",
                      ScriptName(this).c_str(), static_cast<unsigned long>(id), held->GetClassName());
          continue;
        }
      }
    }

    const auto type = static_cast<uint16_t>(CellInt(column[kTypeId], row));
    CFVPhysicalObj* made =
        MakePhysicalObj(m_pClassFactory, type, CellText(column[kObjectName], row),
                        static_cast<uint16_t>(CellInt(column[kSystemId], row)), this, id);
    if (made == nullptr) continue;
    const auto version = static_cast<uint32_t>(CellInt(column[kObjectVersion], row));
    const auto occurrence = static_cast<uint32_t>(CellInt(column[kParentOccurrence], row));
    const auto relationship = static_cast<uint16_t>(CellInt(column[kParentRelationship], row));
    if (existing != nullptr) {
      // The object keeps its place and takes the fresh values; its properties are read again.
      existing->TransformTo(made, nullptr, nullptr);
      existing->SetVersion(version);
      existing->ClearProperties();
      made->Drop();
      existing->SetParent(occurrence, relationship);
    } else {
      map[id] = made;
      made->SetParent(occurrence, relationship);
      made->SetVersion(version);
    }
  }
  return NRVRC_OK;
}
