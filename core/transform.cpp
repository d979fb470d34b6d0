// The generic transformation of an object into another: with a script it describes, as updates,
// what turns this object into the target (name, display features, physical properties, profile
// assignments, text properties); without one it copies the target's state into this object.
// Also the shared step for a property whose value is another object.
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

namespace {

bool Passes(const char* restriction, const char* name) {
  return restriction == nullptr || (name != nullptr && std::strcmp(restriction, name) == 0);
}

const char* NameOf(CFVObject* object) {
  const char* name = object != nullptr ? object->GetName() : nullptr;
  return name != nullptr ? name : "";
}

void Put(CFVUpdateScript* script, CFVUpdate* update) {
  if (update != nullptr) script->Insert(update);
}

// The features of an object grouped by feature and property id, each group in index order, so
// that a lookup finds the first feature FindFeature would find without scanning all of them.
class FeatureFinder {
 public:
  explicit FeatureFinder(CFVObject* object) : m_pObject(object) {
    const int count = object->GetFeatureCount();
    if (count <= kScanLimit) return;
    m_Groups.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) m_Groups[Key(object->GetFeatureId(i), object->GetFeaturePropId(i))].push_back(i);
  }
  int Find(uint16_t featureId, uint16_t propertyId, CFVObject* display) const {
    if (m_Groups.empty()) return m_pObject->FindFeature(featureId, propertyId, display);
    auto group = m_Groups.find(Key(featureId, propertyId));
    if (group == m_Groups.end()) return -1;
    for (int i : group->second) {
      CFVObject* own = m_pObject->GetFeatureStoredDisplay(i);
      if (display == nullptr ? own == nullptr
                             : own != nullptr && (own == display || display->CompareIdentity(own) == NRVCOMP_IDENTICAL))
        return i;
    }
    return -1;
  }

 private:
  static constexpr int kScanLimit = 8;
  static uint32_t Key(uint16_t featureId, uint16_t propertyId) { return (uint32_t{featureId} << 16) | propertyId; }
  CFVObject* m_pObject;
  std::unordered_map<uint32_t, std::vector<int>> m_Groups;
};

void TransformFeatures(CFVObject* self, CFVObject* target, CFVUpdateScript* script) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  const FeatureFinder inTarget(target);
  const int count = self->GetFeatureCount();
  for (int i = 0; i < count; ++i) {
    const uint16_t featureId = self->GetFeatureId(i);
    const uint16_t propertyId = self->GetFeaturePropId(i);
    CFVObject* display = self->GetFeatureStoredDisplay(i);
    const int k = inTarget.Find(featureId, propertyId, display);
    if (k < 0)
      Put(script, factory->CreateDoSetFeature(self, nullptr, featureId, propertyId, display));
    else if (self->CompareFeature(target, featureId, propertyId, display) != NRVCOMP_IDENTICAL)
      Put(script, factory->CreateDoSetFeature(self, target, featureId, propertyId, display));
  }
  const FeatureFinder inSelf(self);
  const int theirs = target->GetFeatureCount();
  for (int k = 0; k < theirs; ++k) {
    const uint16_t featureId = target->GetFeatureId(k);
    const uint16_t propertyId = target->GetFeaturePropId(k);
    CFVObject* display = target->GetFeatureStoredDisplay(k);
    if (inSelf.Find(featureId, propertyId, display) < 0)
      Put(script, factory->CreateDoSetFeature(self, target, featureId, propertyId, display));
  }
}

const char* PhysicalPropName(uint16_t id) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  return repository != nullptr ? repository->GetPhysicalPropName(id) : nullptr;
}

void TransformPhysicalPropsInto(CFVObject* self, CFVObject* target, const char* property, CFVUpdateScript* script) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  const int count = self->GetPhysicalPropCount();
  for (int i = 0; i < count; ++i) {
    const uint16_t id = self->GetPhysicalPropId(i);
    if (!Passes(property, PhysicalPropName(id))) continue;
    if (target->FindPhysicalProp(id) < 0)
      Put(script, factory->CreateDoSetPhysicalProp(self, nullptr, id));
    else if (self->ComparePhysicalProp(target, id) != NRVCOMP_IDENTICAL)
      Put(script, factory->CreateDoSetPhysicalProp(self, target, id));
  }
  const int theirs = target->GetPhysicalPropCount();
  for (int k = 0; k < theirs; ++k) {
    const uint16_t id = target->GetPhysicalPropId(k);
    if (!Passes(property, PhysicalPropName(id))) continue;
    if (self->FindPhysicalProp(id) < 0) Put(script, factory->CreateDoSetPhysicalProp(self, target, id));
  }
}

// One side of the profile-assignment merge: the object's rows in ascending "UserId", deleted
// rows (a null "UserId") passed over. Each side reads its own row set's columns.
class AssignmentCursor {
 public:
  explicit AssignmentCursor(RTM_HANDLE table) {
    if (table == 0) return;
    m_nUserId = RtmGetColumnIndex(table, "UserId");
    m_nProfileId = RtmGetColumnIndex(table, "ProfileId");
    m_nUserHandle = RtmGetColumnIndex(table, "UserHandle");
    m_nProfileHandle = RtmGetColumnIndex(table, "ProfileHandle");
    if (m_nUserId < 0) return;
    m_Cursor = RtmOpenCursor(table);
    if (m_Cursor != 0) RtmSortCursor(m_Cursor, m_nUserId);
    Advance();
  }
  ~AssignmentCursor() {
    if (m_Cursor != 0) RtmCloseCursor(m_Cursor);
  }
  AssignmentCursor(const AssignmentCursor&) = delete;
  AssignmentCursor& operator=(const AssignmentCursor&) = delete;

  bool Done() const { return m_Row == 0; }
  RTM_ROW Row() const { return m_Row; }
  void Advance() {
    m_Row = m_Cursor != 0 ? RtmCursorNext(m_Cursor) : 0;
    while (m_Row != 0 && RtmIsNull(m_nUserId, m_Row)) m_Row = RtmCursorNext(m_Cursor);
  }
  uint32_t UserId() const { return Cell(m_nUserId); }
  uint32_t ProfileId() const { return Cell(m_nProfileId); }
  NRV_HANDLE UserHandle() const { return Cell(m_nUserHandle); }
  NRV_HANDLE ProfileHandle() const { return Cell(m_nProfileHandle); }

 private:
  uint32_t Cell(int column) const {
    if (column < 0 || m_Row == 0 || RtmIsNull(column, m_Row)) return 0;
    return static_cast<uint32_t>(RtmGetValue(column, m_Row).lValue);
  }
  RTM_CURSOR m_Cursor = 0;
  RTM_ROW m_Row = 0;
  int m_nUserId = -1, m_nProfileId = -1, m_nUserHandle = -1, m_nProfileHandle = -1;
};

void TransformProfileAssignments(CFVObject* self, CFVObject* target, CFVUpdateScript* script) {
  if (self->GetProfileAssignments() == 0 && target->GetProfileAssignments() == 0) return;
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  // Both cursors hold their rows as they were when sorted, so the copy may change this
  // object's row set while walking it.
  AssignmentCursor mine(self->GetProfileAssignments());
  AssignmentCursor theirs(target->GetProfileAssignments());
  while (!mine.Done() || !theirs.Done()) {
    if (!mine.Done() && !theirs.Done() && mine.UserId() == theirs.UserId()) {
      if (mine.ProfileId() != theirs.ProfileId()) {
        RTM_ROW row = mine.Row();
        if (script != nullptr)
          Put(script, factory->CreateDoSetProfileAssign(self, target, mine.UserHandle(), theirs.ProfileHandle()));
        else
          self->SetProfileAssignment(row, mine.UserHandle(), theirs.ProfileHandle());
      }
      mine.Advance();
      theirs.Advance();
    } else if (!mine.Done() && (theirs.Done() || mine.UserId() < theirs.UserId())) {
      RTM_ROW row = mine.Row();
      if (script != nullptr)
        Put(script, factory->CreateDoSetProfileAssign(self, nullptr, mine.UserHandle(), mine.ProfileHandle()));
      else
        self->SetProfileAssignment(row, mine.UserHandle(), 0);
      mine.Advance();
    } else {
      if (script != nullptr)
        Put(script, factory->CreateDoSetProfileAssign(self, target, theirs.UserHandle(), theirs.ProfileHandle()));
      else
        self->SetProfileAssignment(theirs.UserHandle(), theirs.ProfileHandle());
      theirs.Advance();
    }
  }
}

void TransformTextProps(CFVObject* self, CFVObject* target, const char* property, CFVUpdateScript* script) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  const int count = self->GetTextPropIdArraySize();
  for (int i = 0; i < count; ++i) {
    const char* name = CFVObject::GetPropertyName(self->GetTextPropIdArray(i));
    if (name == nullptr || *name == '\0' || !Passes(property, name)) continue;
    if (self->CompareTextProp(target, name) != NRVCOMP_IDENTICAL)
      Put(script, factory->CreateDoSetProperty(self, target, name));
  }
  const int theirs = target->GetTextPropIdArraySize();
  for (int k = 0; k < theirs; ++k) {
    const uint16_t id = target->GetTextPropIdArray(k);
    const char* name = CFVObject::GetPropertyName(id);
    if (name == nullptr || *name == '\0' || !Passes(property, name)) continue;
    if (self->GetTextProp(id, 0, 0, nullptr) == 0) Put(script, factory->CreateDoSetProperty(self, target, name));
  }
}

}  // namespace

NRVRC CFVObject::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  if (target == nullptr) return NRVRC_INTERNAL;
  if (target == this) return NRVRC_OK;
  const bool all = property == nullptr;
  const bool renamed = std::strcmp(GetName(), target->GetName()) != 0;
  if (script != nullptr) {
    if (m_pClassFactory == nullptr) return NRVRC_INTERNAL;
    if (renamed && Passes(property, "Name")) Put(script, m_pClassFactory->CreateDoSetProperty(this, target, "Name"));
    // Display features and profile assignments are never restricted by the property name.
    TransformFeatures(this, target, script);
    TransformPhysicalPropsInto(this, target, property, script);
    TransformProfileAssignments(this, target, script);
    TransformTextProps(this, target, property, script);
    return NRVRC_OK;
  }
  if (renamed && Passes(property, "Name")) SetName(target->GetName());
  CopyFeaturesFrom(target);
  NRVRC rc = NRVRC_OK;
  if (all) {
    CopyPhysicalPropsFrom(target);
    // References keep their objects only when both images share the diagram and the library.
    const int keep = GetDiagram() == target->GetDiagram() && GetLibrary() == target->GetLibrary();
    rc = TransformPhysicalProps(keep);
  }
  TransformProfileAssignments(this, target, nullptr);
  if (all) {
    m_TextPropIds = target->m_TextPropIds;
    m_TextPropValues = target->m_TextPropValues;
  } else if (const uint16_t id = GetPropertyId(property); id != 0) {
    // One text property by name.
    const char* value = nullptr;
    target->GetTextProp(id, NRV_DT_TEXTPTR, sizeof value, &value);
    SetTextProp(id, NRV_DT_TEXTPTR, sizeof value, value);
  }
  return rc;
}

void CFVObject::TransformReferenceProp(CFVObject* target, CFVObject** reference, CFVObject* targetReference,
                                       const char* property, CFVUpdateScript* script) {
  CFVObject* mine = reference != nullptr ? *reference : nullptr;
  if (mine == nullptr && targetReference == nullptr) return;
  if (mine != nullptr && targetReference != nullptr && mine->CompareIdentity(targetReference) != NRVCOMP_DIFFERENT)
    return;
  if (script != nullptr) {
    if (m_pClassFactory != nullptr) Put(script, m_pClassFactory->CreateDoSetProperty(this, target, property));
    return;
  }
  if (reference == nullptr) return;
  CFVObject* value = nullptr;
  if (targetReference != nullptr) {
    if (GetContext() == target->GetContext()) {
      value = targetReference;
    } else {
      value = targetReference->FindMatch(GetContext());
      if (value == nullptr) {
        CMessage* message = new CMessage("%s %s of %s %s.%s doesn't exist in diagram %s", 2, 16, property != nullptr ? property : "",
                                         NameOf(targetReference), target->GetClassName(), NameOf(target->GetContext()),
                                         NameOf(target), NameOf(GetDiagram()));
        message->Display(0);
        message->Log();
      }
    }
  }
  *reference = value;
}
