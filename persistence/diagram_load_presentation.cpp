// The diagram's presentation phases: subject areas, stored displays, reports and display
// features with the fonts and colours they name.
#include <string>

#include "rowset/rtm.h"
#include "zovev/class_factory.h"
#include "zovev/decoration.h"
#include "zovev/diagram.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"

namespace {

// Turns query results into subject areas, stored displays, object features and decorations, one
// row callback at a time. A loader resolves its columns at the first row, then finds or makes the
// object each row names. What has to last between rows sits in the OBJECT_OPEN_WORKAREA: the last
// key, handles of the pending, existing and owner objects, and the id map. On a refresh, a subject
// area or stored display already in the map stays and takes its values from a temporary, which is
// then dropped. Stored displays look up subject areas, and features look up stored displays, so
// the earlier kind has to be findable by id first.
constexpr int32_t kLoadNumber = 34;

// At the first row of a result: resolves the loader's columns and reports a result that lacks one
// (once; its rows are skipped). Answers whether the row is to be read.
bool ColumnsReady(OBJECT_OPEN_WORKAREA* work, unsigned long row, const char* const* names, int count,
                  const char* format) {
  // Once hRowSet is set, later rows take their answer from bColumnsMissing, so the columns are not
  // resolved again and the error is not repeated.
  if (work->hRowSet != 0) return work->bColumnsMissing == 0;
  if (OpenResolveColumns(work, row, names, count)) return true;
  CFVObject::ReportError(kLoadNumber, 16, format, OpenNameOf(work->pContainer));
  return false;
}

CFVSubjectArea* AsSubjectArea(CFVObject* object) {
  return OpenAs<CFVSubjectArea>(object, CFVRepository::m_nSubjectAreaClass);
}

CFVStoredDisplay* AsStoredDisplay(CFVObject* object) {
  return OpenAs<CFVStoredDisplay>(object, CFVRepository::m_nStoredDisplayClass);
}

// A null map, an unknown id and a null entry all come back as null, so callers on a refresh treat
// each of them as a new object.
CFVObject* FindInMap(const CFVIdMap* map, uint32_t id) {
  if (map == nullptr) return nullptr;
  auto found = map->find(id);
  return found != map->end() ? found->second : nullptr;
}

void ReportMissing(OBJECT_OPEN_WORKAREA* work, const char* objectClass, const char* objectName, uint32_t id,
                   const char* missingClass) {
  // The container does the reporting, so without one the missing object goes unreported.
  if (work->pContainer != nullptr)
    work->pContainer->HandleMissingObject(objectClass, objectName, work->pContainer, id, missingClass);
}

// ---- Subject areas ----

enum SubjectAreaColumn { kSaId, kSaVersion, kSaName, kSaMember, kSaOccurrence, kSaRelationship, kSaContainer, kSaCount };
// The order must match SubjectAreaColumn, because the loader reads each cell by its enum value as
// the slot.
const char* const kSubjectAreaColumns[kSaCount] = {"Subject_Area_Id", "Version", "Object_Name", "Member_Id",
                                                   "Parent_Container_Occurrence", "Parent_Container_Relationship",
                                                   "Container_Id"};

// Ends the pending subject area. A new one is complete already (at the end of the result it is
// entered in the map again); a temporary of a refresh brings its existing subject area up to date
// and goes. At the end of the result the temporary hands over what lies in it; before the next
// subject area it hands over its permissions.
void CommitSubjectArea(OBJECT_OPEN_WORKAREA* work, bool atEnd) {
  CFVObject* held = CFVObject::LiveObject(work->hPending);
  // bOwnsPending is read before it is cleared below; it tells a temporary of a refresh from a new
  // subject area that already belongs to the diagram.
  const bool temporary = work->bOwnsPending != 0;
  CFVSubjectArea* existing = AsSubjectArea(CFVObject::LiveObject(work->hExisting));
  // Cleared ahead of the early returns, so whichever way the commit ends, nothing is left pending
  // and a second call finds nothing to do.
  work->hPending = 0;
  work->bOwnsPending = 0;
  work->hExisting = 0;
  CFVSubjectArea* pending = AsSubjectArea(held);
  if (pending == nullptr) return;
  if (!temporary) {
    // nLastKey is still the id of the pending subject area here, since the loader sets both for
    // the same row and clears the pending handle before it moves to another id.
    if (atEnd && work->pIdMap != nullptr) (*work->pIdMap)[work->nLastKey] = pending;
    return;
  }
  if (existing != nullptr) {
    existing->TransformTo(pending, nullptr, nullptr);
    // nVersion was saved when the temporary was made, because the row that triggers this commit
    // may belong to the next subject area or be the end of the result.
    existing->SetVersion(work->nVersion);
    existing->ClearProperties();
    if (atEnd) {
      pending->AssignTo(existing);
    } else {
      existing->SetIsPermissionClass(pending->IsPermissionClass());
      // The permission table is copied so that the existing subject area does not share one with
      // the temporary dropped just below; 0 stands for no table.
      existing->SetPermissions(pending->GetPermissions() != 0 ? RtmCopyTable(0, pending->GetPermissions()) : 0);
    }
  }
  // Comes last, since everything above still reads from the temporary.
  pending->Drop();
}

}  // namespace

NRVRC CFVDiagram::QuerySubjectAreas(OBJECT_OPEN_WORKAREA* work) {
  // Both queries feed the same row loader, which tells the two cases apart by bRefresh.
  return OpenRunQuery(work->bRefresh ? "Diagram Get Modified Subject Areas" : "Diagram Get Subject Areas", work,
                      LoadSubjectAreaRow);
}

// A subject area spans consecutive rows, one per member. With rows (7, member 11), (7, member 12),
// (9, member 13) and then row 0, the first makes 7 and adds 11, the second adds 12, the third
// commits 7 before making 9, and row 0 commits 9.
int CFVDiagram::LoadSubjectAreaRow(unsigned long row, void* context) {
  auto* work = static_cast<OBJECT_OPEN_WORKAREA*>(context);
  if (work == nullptr || work->pContainer == nullptr) return 0;
  if (row == 0) {
    if (work->bColumnsMissing == 0) CommitSubjectArea(work, true);
    return 0;
  }
  // Taken before the columns are resolved, while hRowSet still shows that no row came before. It
  // makes the first row start a subject area even if its id happens to equal the initial nLastKey.
  const bool first = work->hRowSet == 0;
  if (!ColumnsReady(work, row, kSubjectAreaColumns, kSaCount, "Error retrieving subject areas in diagram %s")) return 0;
  CFVObject* diagram = work->pContainer;

  const auto id = static_cast<uint32_t>(OpenCellInt(work, kSaId, row));
  const auto version = static_cast<uint32_t>(OpenCellInt(work, kSaVersion, row));
  const char* name = OpenTextOr(OpenCellText(work, kSaName, row), "");
  const auto memberId = static_cast<uint32_t>(OpenCellInt(work, kSaMember, row));
  const auto occurrence = static_cast<uint32_t>(OpenCellInt(work, kSaOccurrence, row));
  const auto relationship = static_cast<uint16_t>(OpenCellInt(work, kSaRelationship, row));
  const auto containerId = static_cast<uint32_t>(OpenCellInt(work, kSaContainer, row));

  if (first || id != work->nLastKey) {
    // A new subject area: the pending one is complete.
    CommitSubjectArea(work, false);
    // These are overwritten only after the commit above, which still needs the previous subject
    // area's key and version.
    work->nLastKey = id;
    work->nVersion = version;
    work->nContainerId = containerId;
    CFVSubjectArea* existing = nullptr;
    if (work->bRefresh) {
      if (CFVObject* found = FindInMap(work->pIdMap, id); found != nullptr) {
        existing = AsSubjectArea(found);
        if (existing == nullptr) {
          // The id names an object of another class: nothing is made under it, and the rest of
          // its rows pass by with nothing pending.
          ReportMissing(work, "Subject Area", name, id, "Subject Area");
          return 0;
        }
      }
    }
    // A temporary gets no diagram as its context, so the diagram does not hold a second subject
    // area with the same id during a refresh.
    CFVSubjectArea* made =
        m_pClassFactory != nullptr
            ? m_pClassFactory->CreateSubjectArea(name, existing != nullptr ? nullptr : diagram, id)
            : nullptr;
    if (made == nullptr) return 0;
    // The work area keeps handles rather than pointers, and each row turns them back into live
    // objects, so an object that has gone in between shows up as null.
    work->hPending = made->GetHandle();
    work->bOwnsPending = existing != nullptr ? 1 : 0;
    work->hExisting = existing != nullptr ? existing->GetHandle() : 0;
    made->SetVersion(version);
    made->SetParent(occurrence, relationship);
    // Only a new subject area is entered. On a refresh the map goes on naming the existing one,
    // which outlives the temporary.
    if (existing == nullptr && work->pIdMap != nullptr) (*work->pIdMap)[id] = made;
  } else if (containerId != work->nContainerId) {
    // The same subject area from another container.
    return 0;
  }

  CFVSubjectArea* pending = AsSubjectArea(CFVObject::LiveObject(work->hPending));
  // A member id of 0 means the row carries no member; the subject area has been made all the same,
  // so an empty one still loads.
  if (pending == nullptr || memberId == 0) return 0;
  CFVObject* member = OpenFindObject(work, memberId);
  // A missing member costs only its own row; the subject area and its other members stay.
  if (member == nullptr) {
    ReportMissing(work, pending->GetClassName(), pending->GetName(), memberId, "Member");
    return 0;
  }
  pending->AddMember(member);
  return 0;
}

// ---- Stored displays ----

namespace {

enum StoredDisplayColumn { kSdId, kSdVersion, kSdName, kSdSubjectArea, kSdOccurrence, kSdRelationship, kSdCount };
const char* const kStoredDisplayColumns[kSdCount] = {"Stored_Display_Id", "Version", "Object_Name", "Subject_Area_Id",
                                                     "Parent_Container_Occurrence", "Parent_Container_Relationship"};

}  // namespace

NRVRC CFVDiagram::QueryStoredDisplays(OBJECT_OPEN_WORKAREA* work) {
  return OpenRunQuery(work->bRefresh ? "Diagram Get Modified Stored Displays" : "Diagram Get Stored Displays", work,
                      LoadStoredDisplayRow);
}

// Each row is complete in itself, so nothing is pending between rows and row 0 needs no work.
int CFVDiagram::LoadStoredDisplayRow(unsigned long row, void* context) {
  auto* work = static_cast<OBJECT_OPEN_WORKAREA*>(context);
  if (row == 0 || work == nullptr || work->pContainer == nullptr) return 0;
  if (!ColumnsReady(work, row, kStoredDisplayColumns, kSdCount, "Error retrieving stored displays in diagram %s"))
    return 0;
  CFVObject* diagram = work->pContainer;

  const auto id = static_cast<uint32_t>(OpenCellInt(work, kSdId, row));
  if (id == work->nLastKey) return 0;
  // Recorded before the checks below, so when a stored display is refused, further consecutive
  // rows with its id are skipped without another report.
  work->nLastKey = id;
  const auto version = static_cast<uint32_t>(OpenCellInt(work, kSdVersion, row));
  const char* name = OpenTextOr(OpenCellText(work, kSdName, row), "");
  const auto subjectAreaId = static_cast<uint32_t>(OpenCellInt(work, kSdSubjectArea, row));
  const auto occurrence = static_cast<uint32_t>(OpenCellInt(work, kSdOccurrence, row));
  const auto relationship = static_cast<uint16_t>(OpenCellInt(work, kSdRelationship, row));

  CFVSubjectArea* subjectArea = nullptr;
  // Consecutive stored displays of one subject area share a lookup: if 5 and 6 both name area 7,
  // the row for 5 finds it and the row for 6 reuses hOwner.
  if (subjectAreaId != 0 && subjectAreaId == work->nOwnerId)
    subjectArea = AsSubjectArea(CFVObject::LiveObject(work->hOwner));
  if (subjectArea == nullptr) {
    // The remembered owner is forgotten before the lookup, so a failed one cannot leave an id
    // paired with another subject area's handle.
    work->nOwnerId = 0;
    work->hOwner = 0;
    subjectArea = AsSubjectArea(OpenFindObject(work, subjectAreaId));
    if (subjectArea == nullptr) {
      ReportError(kLoadNumber, 16, "Invalid subject area id %ld for stored display %s in diagram %s",
                  static_cast<long>(subjectAreaId), name, OpenNameOf(diagram));
      return 0;
    }
    work->nOwnerId = subjectAreaId;
    work->hOwner = subjectArea->GetHandle();
  }

  CFVStoredDisplay* existing = nullptr;
  if (work->bRefresh) {
    if (CFVObject* found = FindInMap(work->pIdMap, id); found != nullptr) {
      existing = AsStoredDisplay(found);
      if (existing == nullptr) {
        ReportMissing(work, "Stored Display", name, id, "Stored Display");
        return 0;
      }
    }
  }
  CFVStoredDisplay* made =
      m_pClassFactory != nullptr
          ? m_pClassFactory->CreateStoredDisplay(name, existing != nullptr ? nullptr : subjectArea, id)
          : nullptr;
  if (made == nullptr) return 0;
  if (existing != nullptr) {
    // The loaded stored display keeps its place and its map entry; the temporary goes.
    existing->TransformTo(made, nullptr, nullptr);
    // The version comes straight from this row, since the update is finished here and not at a
    // later commit.
    existing->SetVersion(version);
    existing->ClearProperties();
    made->Drop();
    return 0;
  }
  if (work->pIdMap != nullptr) (*work->pIdMap)[id] = made;
  made->SetVersion(version);
  made->SetParent(occurrence, relationship);
  return 0;
}

// ---- Reports ----

NRVRC CFVDiagram::QueryReports(int16_t* table, int refresh, uint32_t) {
  // Unlike the other queries here, this one takes no work area and names no row loader; the
  // caller's table is handed to the server call.
  return ServerExecuteQuery(refresh ? "Diagram Get Modified Reports" : "Diagram Get Reports", nullptr, table, 5,
                            GetHandle(), nullptr, nullptr, nullptr, nullptr);
}

// ---- Display features ----

namespace {

enum FeatureColumn { kFtObject, kFtFeature, kFtProperty, kFtStoredDisplay, kFtString, kFtInt, kFtContainer, kFtCount };
const char* const kFeatureColumns[kFtCount] = {"Object_Id",    "Feature_Id", "Property_Id", "Stored_Display_Id",
                                               "String_Value", "Int_Value",  "Container_Id"};

// Slots of the work area's nFeatureId, filled at the first feature row and compared with every
// later one.
enum { kFontFeature, kColor1Feature, kColor2Feature };

// A font named by a feature that the decoration table lacks: made from the repository's font list
// and appended; a name the list does not hold is reported.
void AddFontDecoration(CFVDiagram* diagram, const char* name) {
  // Makes the call repeatable: many features may name the same font, and only the first adds it.
  if (diagram->FindDecoration(name, DECOR_CLASS_FONT) != nullptr) return;
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  // Without a repository the result is 0 as well, so past the check below the repository is known
  // to be non-null.
  const RTM_ROW found = repository != nullptr ? repository->FindFont(name) : 0;
  if (found == 0) {
    CFVObject::ReportError(kLoadNumber, 16, "Error retrieving display features: '%s' is not a valid font name", name);
    return;
  }
  std::string fontName;
  LOGFONT font;
  int32_t points = 0;
  CFVFont::ParseRow(repository->GetFontTable(), found, fontName, font, points);
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  CFVFont* made = factory != nullptr ? factory->CreateFVFont(fontName.c_str(), static_cast<unsigned int>(points), &font)
                                     : nullptr;
  if (made != nullptr) diagram->AddDecor(made);
}

// The same for a colour.
void AddColorDecoration(CFVDiagram* diagram, const char* name) {
  // Looked up under the colour class, so a font of the same name does not count as a match.
  if (diagram->FindDecoration(name, DECOR_CLASS_COLOR) != nullptr) return;
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  const RTM_ROW found = repository != nullptr ? repository->FindColor(name) : 0;
  if (found == 0) {
    CFVObject::ReportError(kLoadNumber, 16, "Error retrieving display features: '%s' is not a valid color name",
                           name);
    return;
  }
  std::string colorName;
  uint32_t value = 0;
  CFVColor::ParseRow(repository->GetColorTable(), found, colorName, value);
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  CFVColor* made = factory != nullptr ? factory->CreateFVColor(colorName.c_str(), value) : nullptr;
  if (made != nullptr) diagram->AddDecor(made);
}

}  // namespace

// Adds up to four decorations: each of the two inherit names once as a font and once as a colour,
// with index -1 or -2. Those already in the diagram are skipped, so it can run again on a refresh.
NRVRC CFVDiagram::AddInheritedDecor() {
  CFVClassFactory* factory = m_pClassFactory;
  if (factory == nullptr) return NRVRC_OK;
  struct Inherited {
    const char* name;
    int32_t index;
  };
  const Inherited names[] = {{CFVDecoration::m_pszInheritPK, -1}, {CFVDecoration::m_pszInheritRel, -2}};
  for (const Inherited& inherited : names) {
    if (FindDecoration(inherited.name, DECOR_CLASS_FONT) != nullptr) continue;
    if (CFVFont* font = factory->CreateFVFont(inherited.name, 0, nullptr); font != nullptr) {
      // Set before AddDecor, so the decoration already carries its negative index when the diagram
      // receives it.
      font->SetIndex(inherited.index);
      AddDecor(font);
    }
  }
  for (const Inherited& inherited : names) {
    if (FindDecoration(inherited.name, DECOR_CLASS_COLOR) != nullptr) continue;
    if (CFVColor* color = factory->CreateFVColor(inherited.name, 0); color != nullptr) {
      color->SetIndex(inherited.index);
      AddDecor(color);
    }
  }
  return NRVRC_OK;
}

int CFVDiagram::LoadFeatureRow(unsigned long row, void* context) {
  auto* work = static_cast<OBJECT_OPEN_WORKAREA*>(context);
  if (row == 0 || work == nullptr || work->pContainer == nullptr) return 0;
  const bool first = work->hRowSet == 0;
  if (!ColumnsReady(work, row, kFeatureColumns, kFtCount, "Error retrieving display features in diagram %s"))
    return 0;
  // Null when the container is not a diagram; features are still set on their objects then, but no
  // decorations are made.
  auto* diagram = dynamic_cast<CFVDiagram*>(work->pContainer);
  if (first) {
    CFVRepository* repository = m_pCurrentRepository;
    // The ids are looked up by name once per result; without a repository all three slots are 0.
    work->nFeatureId[kFontFeature] = repository != nullptr ? repository->GetFeatureId("Font") : 0;
    work->nFeatureId[kColor1Feature] = repository != nullptr ? repository->GetFeatureId("Color1") : 0;
    work->nFeatureId[kColor2Feature] = repository != nullptr ? repository->GetFeatureId("Color2") : 0;
    if (diagram != nullptr) diagram->AddInheritedDecor();
  }

  const auto objectId = static_cast<uint32_t>(OpenCellInt(work, kFtObject, row));
  const auto containerId = static_cast<uint32_t>(OpenCellInt(work, kFtContainer, row));
  CFVObject* object = work->CurrentObject();
  if (object != nullptr && object->GetId() == objectId) {
    // A further feature of the current object, from the container its first row came from.
    if (containerId != work->nContainerId) return 0;
  } else {
    // If object 8 is missing, its first row reports it and leaves no current object; the next row
    // for 8 matches nLastKey and ends here in silence.
    if (object == nullptr && !first && objectId == work->nLastKey) return 0;  // a missing one, reported already
    // Dropped before the lookup, so a missing object cannot leave its rows to the previous one.
    work->SetCurrentObject(nullptr);
    work->nLastKey = objectId;
    object = OpenFindObject(work, objectId);
    if (object == nullptr) {
      ReportMissing(work, "Feature", "", objectId, "Object");
      return 0;
    }
    work->SetCurrentObject(object);
    work->nContainerId = containerId;
  }

  CFVObject* storedDisplay = nullptr;
  if (const auto storedDisplayId = static_cast<uint32_t>(OpenCellInt(work, kFtStoredDisplay, row));
      storedDisplayId != 0) {
    // A display id of 0 leaves storedDisplay null and the feature is set without one; an id that
    // cannot be found skips the row instead.
    storedDisplay = AsStoredDisplay(OpenFindObject(work, storedDisplayId));
    if (storedDisplay == nullptr) {
      ReportMissing(work, "Feature", "", storedDisplayId, "Stored Display");
      return 0;
    }
  }

  const auto featureId = static_cast<uint16_t>(OpenCellInt(work, kFtFeature, row));
  const auto propertyId = static_cast<uint16_t>(OpenCellInt(work, kFtProperty, row));
  const char* text = OpenCellText(work, kFtString, row);
  // The integer wins when both values are present, and with neither nothing is set. A text beside
  // an integer still counts below: a font feature with 12 and a name stores 12 and then adds the
  // font of that name.
  if (!OpenCellIsNull(work, kFtInt, row))
    object->SetFeature(featureId, propertyId, storedDisplay, static_cast<int32_t>(OpenCellInt(work, kFtInt, row)),
                       work->bRefresh);
  else if (text != nullptr)
    object->SetFeature(featureId, propertyId, storedDisplay, text, work->bRefresh);

  // A font or colour feature names a decoration; without a name there is none to make.
  if (diagram == nullptr || text == nullptr || featureId == 0) return 0;
  // A feature id of 0 was turned away above; it would otherwise match these slots when no
  // repository filled them.
  if (featureId == work->nFeatureId[kFontFeature])
    AddFontDecoration(diagram, text);
  else if (featureId == work->nFeatureId[kColor1Feature] || featureId == work->nFeatureId[kColor2Feature])
    AddColorDecoration(diagram, text);
  return 0;
}
