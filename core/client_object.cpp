// The client object's default bodies, and the object operations that drive the window through
// an object's client object.
#include "zovev/client_object.h"
#include "zovev/diagram.h"

#include "zovev/iterator.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

// Covers two cases, a null object and an object whose class name is null, and gives an empty
// string for both. The result can then be passed straight to a %s in the error messages below.
const char* ClassNameOf(CFVObject* object) {
  const char* name = object != nullptr ? object->GetClassName() : nullptr;
  return name != nullptr ? name : "";
}

const char* NameOf(CFVObject* object) {
  const char* name = object != nullptr ? object->GetName() : nullptr;
  return name != nullptr ? name : "";
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

NRVRC CFVClientObject::WindowSetTextUdps(NRV_WINDOW, const char*) { return NRVRC_OK; }
NRVRC CFVClientObject::RetrieveUdpsFromWindow(NRV_WINDOW) { return NRVRC_OK; }
NRVRC CFVClientObject::SetPhysicalProps(int16_t) { return NRVRC_OK; }
NRVRC CFVClientObject::WindowRefresh(NRV_WINDOW, int, int, int, int) { return NRVRC_OK; }

// Creation runs first, and physical properties follow if it succeeded or reported that it wasn't
// applied. The second result then replaces the first, so a not-applied creation followed by
// successful properties returns NRVRC_OK. Other failures skip the properties and are returned as
// they are.
NRVRC CFVClientObject::WindowCreateFromDBMS(NRV_WINDOW window) {
  NRVRC rc = WindowCreate(window);
  if ((rc == NRVRC_OK || rc == NRVRC_WINDOW_NOT_APPLIED) && m_pFVObject != nullptr)
    rc = m_pFVObject->WindowSetPhysicalProps(window);
  return rc;
}

NRVRC CFVClientObject::WindowDeleteFromDBMS(NRV_WINDOW window) { return WindowDelete(window); }
NRVRC CFVClientObject::RetrievePhysicalPropsFromWindow(NRV_WINDOW, int32_t, int) { return NRVRC_OK; }

// The diagram bound to the window records inserted objects itself once diagrams keep windows.
NRVRC CFVClientObject::WindowCreate(NRV_WINDOW window) {
  // The diagram shown in the window records the object as the one last created there.
  if (m_pFVObject != nullptr)
    if (CFVDiagram* diagram = CFVDiagram::DiagramFromWindow(window)) diagram->SetInserted(m_pFVObject);
  // Success is also returned when no object is attached or no diagram is found for the window; in
  // those cases nothing is recorded.
  return NRVRC_OK;
}

NRVRC CFVClientObject::PostWindowCreate(NRV_WINDOW) { return NRVRC_OK; }
NRVRC CFVClientObject::WindowSetObjectId(NRV_WINDOW) { return NRVRC_OK; }

// The object and the integer are ignored here. The property name travels on to WindowSetTextUdps,
// whose result is returned.
NRVRC CFVClientObject::WindowSetProperty(NRV_WINDOW window, CFVObject*, const char* name, int) {
  return WindowSetTextUdps(window, name);
}

void* CFVClientObject::WindowGetUdpHandle(NRV_WINDOW, int) { return nullptr; }

// Resets the object's client handle to 0, so the object no longer refers to the deleted window
// item. WindowDeleteFromDBMS goes through this same call.
NRVRC CFVClientObject::WindowDelete(NRV_WINDOW) {
  if (m_pFVObject != nullptr) m_pFVObject->SetClientHandle(0);
  return NRVRC_OK;
}

NRVRC CFVClientObject::WindowAddMember(NRV_WINDOW, CFVObject*) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVClientObject::WindowRemoveMember(NRV_WINDOW, CFVObject*) { return NRVRC_NOT_SUPPORTED; }

// The message is reported with code 0 and the method returns NRVRC_OK, so the loop in
// WindowSetFeatures carries on. An object with three features handled here produces three messages
// and still ends with success.
NRVRC CFVClientObject::WindowSetFeature(NRV_WINDOW, int featureIndex) {
  const char* feature = nullptr;
  if (m_pFVObject != nullptr && CFVObject::m_pCurrentRepository != nullptr)
    feature = CFVObject::m_pCurrentRepository->GetFeatureName(m_pFVObject->GetFeatureId(featureIndex));
  CFVObject::ReportError(0, 16,
                         "Attempt to set '%s' feature for %s '%s' in edit window. Modifying feature '%s' is not "
                         "supported",
                         OrEmpty(feature), ClassNameOf(m_pFVObject), NameOf(m_pFVObject), OrEmpty(feature));
  return NRVRC_OK;
}

NRVRC CFVClientObject::WindowClearFeature(NRV_WINDOW, int) { return NRVRC_OK; }

NRVRC CFVClientObject::WindowRetrieveStoredDisplay(NRV_WINDOW, int32_t, CFVStoredDisplay*) {
  CFVObject::ReportError(NRVRC_NOT_SUPPORTED, 16,
                         "Attempt to retrieve features for %s '%s' from stored display. Not supported for %s objects",
                         ClassNameOf(m_pFVObject), NameOf(m_pFVObject), ClassNameOf(m_pFVObject));
  return NRVRC_NOT_SUPPORTED;
}

namespace {
// Without a current repository there is nowhere to look the number up, so the message shows an
// empty name instead of failing.
const char* PhysicalPropName(uint16_t property) {
  if (CFVObject::m_pCurrentRepository == nullptr) return "";
  return OrEmpty(CFVObject::m_pCurrentRepository->GetPhysicalPropName(property));
}
}  // namespace

// Returning NRVRC_NOT_SUPPORTED makes WindowSetPhysicalProps stop at the first property handled by
// this body.
NRVRC CFVClientObject::WindowSetPhysicalProp(NRV_WINDOW, uint16_t property, int, int) {
  CFVObject::ReportError(NRVRC_NOT_SUPPORTED, 16,
                         "Internal error. Attempt to set physical property %s in current diagram. Not supported",
                         PhysicalPropName(property));
  return NRVRC_NOT_SUPPORTED;
}

NRVRC CFVClientObject::WindowClearPhysicalProp(NRV_WINDOW, uint16_t property, int) {
  CFVObject::ReportError(NRVRC_NOT_SUPPORTED, 16,
                         "Internal error. Attempt to clear physical property %s in current diagram. Not supported",
                         PhysicalPropName(property));
  return NRVRC_NOT_SUPPORTED;
}

// Writes 0 to changed so that the caller reads a definite value after this default.
NRVRC CFVClientObject::WindowModifySASD(NRV_WINDOW, int, int& changed, int) {
  changed = 0;
  return NRVRC_OK;
}

NRVRC CFVClientObject::WindowRetrieveSASD(NRV_WINDOW, CFVSubjectArea*) {
  CFVObject::ReportError(NRVRC_NOT_SUPPORTED, 16,
                         "Attempt to retrieve features for %s '%s' from edit window. Not supported for %s objects",
                         ClassNameOf(m_pFVObject), NameOf(m_pFVObject), ClassNameOf(m_pFVObject));
  return NRVRC_NOT_SUPPORTED;
}

// Leaves both reference arguments untouched, so callers must set them beforehand.
void CFVClientObject::WindowGetSASDHandles(NRV_WINDOW, int, int32_t&, int16_t&) {}
void CFVClientObject::WindowGetDisplayFeatures(NRV_WINDOW) {}
NRVRC CFVClientObject::RetrieveFromWindow(NRV_WINDOW, int) { return NRVRC_OK; }
NRVRC CFVClientObject::Show(NRV_WINDOW, int, int, int) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVClientObject::LoadIntoWindow(NRV_WINDOW, uint16_t, int, int) { return NRVRC_OK; }
int32_t CFVClientObject::GetNrvRelId() { return 0; }
void CFVClientObject::WindowSetEmpty(NRV_WINDOW, int) {}
void CFVClientObject::SetObjectIdsInWindow() {}
// Returns success without assigning the output pointer. A caller should initialise it to null and
// test it as well as the return code.
NRVRC CFVClientObject::RetrieveSubjectAreaByName(NRV_WINDOW, const char*, CFVSubjectArea*&) { return NRVRC_OK; }
void CFVClientObject::LoadSubObjects() {}
int32_t CFVClientObject::HandleNrvEvent(NRVEVENT, void*, void*, uint16_t, uint32_t, void*) { return 0; }

// ---- The object's side ----

NRVRC CFVObject::WindowSetFeatures(NRV_WINDOW window) {
  if (GetClientObject() == nullptr) return NRVRC_OK;
  const int count = GetFeatureCount();
  for (int i = 0; i < count; ++i) {
    NRVRC rc = GetClientObject()->WindowSetFeature(window, i);
    if (rc != NRVRC_OK) return rc;
  }
  return NRVRC_OK;
}

NRVRC CFVObject::WindowSetPhysicalProps(NRV_WINDOW window) {
  const int count = GetPhysicalPropCount();
  if (count == 0 || GetClientObject() == nullptr) return NRVRC_OK;
  for (int i = 0; i < count; ++i) {
    NRVRC rc = GetClientObject()->WindowSetPhysicalProp(window, GetPhysicalPropId(i), i, -1);
    // Unlike WindowSetFeatures, a not-applied result doesn't end the loop. With the results OK,
    // not applied, OK, all three properties are visited and the method returns NRVRC_OK.
    if (rc != NRVRC_OK && rc != NRVRC_WINDOW_NOT_APPLIED) return rc;
  }
  return NRVRC_OK;
}

// Clears the contents before the object itself. A missing iterator is accepted, and then just the
// object's own handles are cleared. Contained objects get the plain ClearClientHandles call, so
// how deep this reaches depends on what the iterator delivers.
void CFVObject::ClearClientHandlesWithContents() {
  if (CFVIterator* iterator = GetIterator(NRV_ORDER_NO_DIAGRAMS)) {
    for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext())
      object->ClearClientHandles();
    // This method owns the iterator it obtained and must release it once the walk has ended.
    delete iterator;
  }
  ClearClientHandles();
}
