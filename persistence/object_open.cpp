// The base open of an object, the loads of physical and text properties with their per-class
// member queries, and the row loaders of those two loads.
#include <optional>
#include <string>

#include "zovev/object.h"
#include "zovev/object_open.h"
#include "zovev/physical_obj.h"
#include "zovev/repository.h"
#include "zovev/table.h"
#include "zovev/timer.h"

namespace {

constexpr int kPropertyNumber = 42;

void ReportLap(CFVTimer* timer, CFVObject* container, const std::string& label) {
  if (timer != nullptr && CFVObject::m_pCurrentRepository != nullptr)
    CFVObject::m_pCurrentRepository->ShowTiming(*timer, container, label.c_str(), 1, 0, 1);
}

std::string ScriptNameOf(CFVObject* object) {
  std::string out;
  if (object != nullptr) object->GetScriptName(out, 0, 1);
  return out;
}

// At the first row of a result: resolves the loader's columns and reports a result that lacks
// one. Answers whether the row is to be read.
bool ColumnsReady(OBJECT_OPEN_WORKAREA* work, unsigned long row, const char* const* names, int count,
                  const char* format) {
  if (work->hRowSet != 0) return work->bColumnsMissing == 0;
  if (OpenResolveColumns(work, row, names, count)) return true;
  CFVObject* container = work->pContainer;
  CFVObject::ReportError(kPropertyNumber, 16, format, OpenClassNameOf(container), OpenNameOf(container));
  return false;
}

// The object of a property row: the container, the id map or ObjectFromId; a miss is reported
// through the container.
CFVObject* FindRowObject(OBJECT_OPEN_WORKAREA* work, uint32_t id, const char* objectClass) {
  CFVObject* object = OpenFindObject(work, id);
  if (object == nullptr && work->pContainer != nullptr)
    work->pContainer->HandleMissingObject(objectClass, "", work->pContainer, id, "Object");
  return object;
}

// A physical property's referenced object by id, seen from the object that holds the value;
// one of another class than the property's value class counts as missing.
CFVObject* FindReferent(CFVObject* holder, uint32_t id, uint16_t valueClass) {
  CFVObject* referent = CFVObject::LiveObject(holder->ReferenceObjFromId(id));
  if (referent == nullptr) return nullptr;
  if (valueClass != 0 && static_cast<uint16_t>(referent->GetClass()) != valueClass) return nullptr;
  return referent;
}

// The running text of the work area goes to its object; an empty text stores nothing.
void StoreRunningText(OBJECT_OPEN_WORKAREA* work) {
  CFVObject* object = work->CurrentObject();
  if (object != nullptr && work->bHasText && !work->strText.empty())
    object->SetTextProp(static_cast<uint16_t>(work->nPropertyId), NRV_DT_TEXTPTR, 0, work->strText.c_str());
}

}  // namespace

int OpenPhysicalPropClass(uint16_t classId) {
  return classId == CFVRepository::m_nPhysicalObjClass || classId == CFVRepository::m_nDomainClass ||
                 classId == CFVRepository::m_nIndexClass || classId == CFVRepository::m_nRelationshipClass ||
                 classId == CFVRepository::m_nSynonymClass || classId == CFVRepository::m_nTableClass
             ? 1
             : 0;
}

int OpenClassAboveDiagram(uint16_t classId) { return classId > CFVRepository::m_nDiagramClass ? 1 : 0; }

int OpenHasMemberQueries(const CFVObject* object) {
  if (object == nullptr) return 0;
  const uint16_t classId = static_cast<uint16_t>(object->GetClass());
  return classId == CFVRepository::m_nDiagramClass || classId == CFVRepository::m_nLibraryClass ? 1 : 0;
}

NRVRC OpenRunMemberQueries(OBJECT_OPEN_WORKAREA* work, const char* memberQuery, NRV_ROW_CALLBACK loader,
                           NRV_CLASS_SELECTOR selected, CFVTimer* timer, const char* lapPrefix) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  if (repository == nullptr) return NRVRC_OK;
  const RTM_HANDLE classes = repository->GetClassTable();
  if (classes == 0) return NRVRC_OK;
  const int idColumn = RtmGetColumnIndex(classes, "Class_Id");
  const int nameColumn = RtmGetColumnIndex(classes, "Class_Name");
  if (idColumn < 0) return NRVRC_OK;
  NRVRC rc = NRVRC_OK;
  for (RTM_ROW row = RtmGetRow(classes, 0); row != 0; row = RtmGetNextRow(classes, row)) {
    if (RtmIsNull(idColumn, row)) continue;
    const uint16_t classId = static_cast<uint16_t>(RtmGetValue(idColumn, row).lValue);
    work->Restart();
    repository->SetQueryClassId(classId);
    if (selected != nullptr && !selected(classId)) continue;
    rc = OpenRunQuery(memberQuery, work, loader);
    if (timer != nullptr) {
      const char* className =
          nameColumn >= 0 && !RtmIsNull(nameColumn, row) ? RtmGetValue(nameColumn, row).pszValue : nullptr;
      ReportLap(timer, work->pContainer, std::string(lapPrefix != nullptr ? lapPrefix : "") +
                                             (className != nullptr ? className : ""));
    }
    if (rc != NRVRC_OK) return rc;
  }
  return rc;
}

NRVRC CFVObject::Open(uint16_t mode) {
  // An object open with its access holds what an open loads: only a refresh reads it again, in
  // place of what it holds, so that no value is loaded twice.
  const bool loaded = IsOpen() && m_nAccessId != 0;
  NRVRC rc = ServerOpen(mode);
  if (rc != NRVRC_OK) return rc;
  if (mode & NRV_OPEN_NO_CONTENTS) return NRVRC_OK;
  if (loaded) {
    if (!(mode & NRV_OPEN_REFRESH)) return NRVRC_OK;
    ClearPhysicalProps();
    ClearTextProps();
  }
  rc = LoadPhysicalProps(nullptr, 0);
  if (rc != NRVRC_OK) return rc;
  return LoadTextProps(nullptr, 0);
}

NRVRC CFVObject::LoadPhysicalProps(CFVIdMap* map, int refresh) {
  OBJECT_OPEN_WORKAREA work;
  work.pContainer = this;
  work.pIdMap = map;
  work.bRefresh = refresh;
  // Referents of values are looked up in the open's map, never by walking the container.
  std::optional<CFVOpenScope> scope;
  if (map != nullptr) scope.emplace(this, map);
  return QueryPhysicalProps(&work);
}

NRVRC CFVObject::LoadTextProps(CFVIdMap* map, int refresh) {
  OBJECT_OPEN_WORKAREA work;
  work.pContainer = this;
  work.pIdMap = map;
  work.bRefresh = refresh;
  return QueryTextProps(&work);
}

NRVRC CFVObject::QueryPhysicalProps(OBJECT_OPEN_WORKAREA* work) {
  if (work->bRefresh)
    return QueryPhysicalProps(work, "Object Get Modified Physical Properties",
                              "Object Get Modified Member Physical Properties");
  return QueryPhysicalProps(work, "Object Get Physical Properties", "Object Get Member Physical Properties");
}

NRVRC CFVObject::QueryTextProps(OBJECT_OPEN_WORKAREA* work) {
  return QueryTextProps(work, work->bRefresh ? "Object Get Modified Member Text Properties"
                                             : "Object Get Member Text Properties");
}

NRVRC CFVObject::QueryPhysicalProps(OBJECT_OPEN_WORKAREA* work, const char* objectQuery, const char* memberQuery) {
  CFVTimer timer(1, 10);
  CFVTimer* laps = work->bRefresh ? nullptr : &timer;
  const NRVRC rc = OpenRunQuery(objectQuery, work, LoadPhysicalPropRow);
  ReportLap(laps, this, "Load object phys props");
  if (rc != NRVRC_OK || !OpenHasMemberQueries(this)) return rc;
  return OpenRunMemberQueries(work, memberQuery, LoadPhysicalPropRow,
                              work->bRefresh ? OpenClassAboveDiagram : OpenPhysicalPropClass, laps,
                              "Load Member Phys Props Class: ");
}

NRVRC CFVObject::QueryTextProps(OBJECT_OPEN_WORKAREA* work, const char* memberQuery) {
  CFVTimer timer(1, 10);
  CFVTimer* laps = work->bRefresh ? nullptr : &timer;
  const NRVRC rc = OpenRunQuery(work->bRefresh ? "Object Get Modified Text Properties" : "Object Get Text Properties",
                                  work, LoadTextPropRow);
  ReportLap(laps, this, "Load object text props");
  if (rc != NRVRC_OK || !OpenHasMemberQueries(this)) return rc;
  return OpenRunMemberQueries(work, memberQuery, LoadTextPropRow, OpenClassAboveDiagram, laps,
                              "Load Member Text Props Class: ");
}

int CFVObject::LoadPhysicalPropRow(unsigned long row, void* context) {
  auto* work = static_cast<OBJECT_OPEN_WORKAREA*>(context);
  if (row == 0 || work == nullptr) return 0;
  enum { kObject, kProperty, kSequence, kInt, kString, kValueObject, kContainer, kCount };
  static const char* const kNames[kCount] = {"Object_Id",    "Physical_Property_Id", "Value_Sequence_Number",
                                             "Int_Value",    "String_Value",         "Value_Object_Id",
                                             "Container_Id"};
  if (!ColumnsReady(work, row, kNames, kCount, "Error retrieving physical properties in %s '%s'")) return 0;

  const uint32_t objectId = static_cast<uint32_t>(OpenCellInt(work, kObject, row));
  const uint32_t containerId = static_cast<uint32_t>(OpenCellInt(work, kContainer, row));
  CFVObject* object = work->CurrentObject();
  if (object != nullptr && object->GetId() == objectId) {
    // A further value of the same object, from the container its first row came from.
    if (containerId != work->nContainerId) return 0;
  } else {
    work->SetCurrentObject(nullptr);
    object = FindRowObject(work, objectId, "Physical Property");
    if (object == nullptr) return 0;
    work->SetCurrentObject(object);
    work->nLastKey = objectId;
    work->nContainerId = containerId;
  }

  const uint16_t propertyId = static_cast<uint16_t>(OpenCellInt(work, kProperty, row));
  const char* propertyName = nullptr;
  uint16_t systemId = 0, valueClass = 0;
  int isNumber = 0, isString = 0, isObject = 0;
  if (m_pCurrentRepository == nullptr ||
      !m_pCurrentRepository->GetPhysicalPropInfo(propertyId, propertyName, systemId, isNumber, isString, isObject,
                                                 valueClass)) {
    ReportError(kPropertyNumber, 16, "Invalid physical property %d retrieved for %s '%s'", static_cast<int>(propertyId),
                OpenClassNameOf(object), OpenNameOf(object));
    return 0;
  }
  auto reportNull = [&] {
    ReportError(kPropertyNumber, 16, "Null value found for physical property %s of %s",
                propertyName != nullptr ? propertyName : "", ScriptNameOf(object).c_str());
  };

  if (isNumber) {
    if (OpenCellIsNull(work, kInt, row)) {
      reportNull();
      return 0;
    }
    object->SetPhysicalProp(propertyId, static_cast<int32_t>(OpenCellInt(work, kInt, row)), -1);
  } else if (isString) {
    const char* text = OpenCellText(work, kString, row);
    if (text == nullptr) text = "";
    if (OpenCellInt(work, kSequence, row) == 0)
      object->SetPhysicalProp(propertyId, text, -1);
    else
      object->AppendPhysicalProp(propertyId, text, -1);
  } else if (isObject) {
    if (OpenCellIsNull(work, kValueObject, row)) {
      reportNull();
      return 0;
    }
    const uint32_t valueId = static_cast<uint32_t>(OpenCellInt(work, kValueObject, row));
    if (valueId == 0) {
      object->SetPhysicalProp(propertyId, static_cast<CFVObject*>(nullptr), -1);
      return 0;
    }
    CFVObject* referent = FindReferent(object, valueId, valueClass);
    if (referent == nullptr) {
      if (work->pContainer != nullptr)
        work->pContainer->HandleMissingObject("Physical Property", "", work->pContainer, valueId, "Object");
      return 0;
    }
    object->SetPhysicalProp(propertyId, referent, -1);
    if (valueClass == CFVRepository::m_nPhysicalObjClass) {
      // The two links a physical value makes back to the object holding it.
      if (auto* validValue = dynamic_cast<CFVValidValue*>(referent)) {
        if (auto* rule = dynamic_cast<CFVValidationRule*>(object)) validValue->SetValidationRule(rule);
      } else if (auto* trigger = dynamic_cast<CFVTableTrigger*>(referent)) {
        if (auto* table = dynamic_cast<CFVTable*>(object)) trigger->SetTable(table);
      }
    }
  }
  return 0;
}

int CFVObject::LoadTextPropRow(unsigned long row, void* context) {
  auto* work = static_cast<OBJECT_OPEN_WORKAREA*>(context);
  if (work == nullptr) return 0;
  if (row == 0) {
    // The end of the result: the last running text is stored and the holder freed.
    StoreRunningText(work);
    work->bHasText = 0;
    std::string().swap(work->strText);
    return 0;
  }
  enum { kObject, kProperty, kSequence, kValue, kContainer, kCount };
  static const char* const kNames[kCount] = {"Object_Id", "Property_Id", "Sequence_Number", "Value", "Container_Id"};
  const bool first = work->hRowSet == 0;
  if (!ColumnsReady(work, row, kNames, kCount, "Error retrieving text properties in %s %s")) return 0;
  if (first) {
    work->bHasText = 1;
    work->strText.clear();
  }

  const uint32_t objectId = static_cast<uint32_t>(OpenCellInt(work, kObject, row));
  const uint32_t propertyId = static_cast<uint16_t>(OpenCellInt(work, kProperty, row));
  const uint32_t containerId = static_cast<uint32_t>(OpenCellInt(work, kContainer, row));
  const char* value = OpenCellText(work, kValue, row);
  if (!first && objectId == work->nLastKey && propertyId == work->nPropertyId) {
    // A further piece of the running text, from the container its first piece came from.
    if (containerId == work->nContainerId && value != nullptr) work->strText += value;
    return 0;
  }

  StoreRunningText(work);
  work->strText.clear();
  // The new text is remembered even when its object is missing, so that its further pieces are
  // passed over instead of being reported again or stored on the previous object.
  work->SetCurrentObject(FindRowObject(work, objectId, "Text Property"));
  work->nLastKey = objectId;
  work->nPropertyId = propertyId;
  work->nContainerId = containerId;
  if (work->CurrentObject() != nullptr && value != nullptr) work->strText = value;
  return 0;
}
