// The generic transformation of an object into another: with a script it describes, as updates,
// what turns this object into the target (name, display features, physical properties, profile
// assignments, text properties); without one it copies the target's state into this object.
// Also the shared step for a property whose value is another object.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"
#include "features_internal.h"

namespace {

bool Passes(const char* restriction, const char* name) {
  return restriction == nullptr || (name != nullptr && std::strcmp(restriction, name) == 0);
}

const char* NameOf(CFVObject* object) {
  const char* name = object != nullptr ? object->GetName() : nullptr;
  return name != nullptr ? name : "";
}

// Finds an object's features as FindFeature does; an object with many features is looked up
// through its groups rather than by a scan of all of them.
class FeatureFinder {
 public:
  explicit FeatureFinder(CFVObject* object) : m_pObject(object) {
    if (object->GetFeatureCount() > feature_detail::kFeatureScanLimit) m_Groups.emplace(object);
  }
  int Find(uint16_t featureId, uint16_t propertyId, CFVObject* display) const {
    return m_Groups ? m_Groups->Find(featureId, propertyId, display) : m_pObject->FindFeature(featureId, propertyId, display);
  }

 private:
  CFVObject* m_pObject;
  std::optional<feature_detail::FeatureGroups> m_Groups;
};

void TransformFeatures(CFVObject* self, CFVObject* target, CFVUpdateScript* script) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  const FeatureFinder inSelf(self), inTarget(target);
  const int count = self->GetFeatureCount();
  for (int i = 0; i < count; ++i) {
    const uint16_t featureId = self->GetFeatureId(i);
    const uint16_t propertyId = self->GetFeaturePropId(i);
    CFVObject* display = self->GetFeatureStoredDisplay(i);
    const int k = inTarget.Find(featureId, propertyId, display);
    if (k < 0) {
      script->Insert(factory->CreateDoSetFeature(self, nullptr, featureId, propertyId, display));
      continue;
    }
    // The feature this object holds under that key, which need not be feature i itself.
    const int mine = inSelf.Find(featureId, propertyId, display);
    if (mine < 0 || feature_detail::CompareFeatureValues(self, mine, target, k, featureId) != NRVCOMP_IDENTICAL)
      script->Insert(factory->CreateDoSetFeature(self, target, featureId, propertyId, display));
  }
  const int theirs = target->GetFeatureCount();
  for (int k = 0; k < theirs; ++k) {
    const uint16_t featureId = target->GetFeatureId(k);
    const uint16_t propertyId = target->GetFeaturePropId(k);
    CFVObject* display = target->GetFeatureStoredDisplay(k);
    if (inSelf.Find(featureId, propertyId, display) < 0)
      script->Insert(factory->CreateDoSetFeature(self, target, featureId, propertyId, display));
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
      script->Insert(factory->CreateDoSetPhysicalProp(self, nullptr, id));
    else if (self->ComparePhysicalProp(target, id) != NRVCOMP_IDENTICAL)
      script->Insert(factory->CreateDoSetPhysicalProp(self, target, id));
  }
  const int theirs = target->GetPhysicalPropCount();
  for (int k = 0; k < theirs; ++k) {
    const uint16_t id = target->GetPhysicalPropId(k);
    if (!Passes(property, PhysicalPropName(id))) continue;
    if (self->FindPhysicalProp(id) < 0) script->Insert(factory->CreateDoSetPhysicalProp(self, target, id));
  }
}

// The values of one physical property, read out so that the store can be rebuilt.
struct PhysicalValue {
  PHYSPROP_TYPE type;
  int32_t number;
  std::string text;
  CFVObject* object;
};
using PhysicalValues = std::vector<PhysicalValue>;

PhysicalValues ValuesOf(CFVObject* object, int i) {
  PhysicalValues values;
  const int count = object->GetPhysicalPropValueCount(i);
  for (int j = 0; j < count; ++j) {
    const PHYSPROP_TYPE type = object->GetPhysicalPropType(i, j);
    const RTM_VAL value = object->GetPhysicalPropValue(i, j);
    PhysicalValue entry{type, 0, std::string(), nullptr};
    if (type == PHYSPROP_TYPE_NUMBER) entry.number = static_cast<int32_t>(value.lValue);
    else if (type == PHYSPROP_TYPE_STRING) entry.text = value.pszValue != nullptr ? value.pszValue : "";
    else if (type == PHYSPROP_TYPE_OBJECT) entry.object = static_cast<CFVObject*>(value.pValue);
    else continue;
    values.push_back(std::move(entry));
  }
  return values;
}

void StoreValues(CFVObject* object, uint16_t id, const PhysicalValues& values) {
  for (const PhysicalValue& value : values) {
    if (value.type == PHYSPROP_TYPE_NUMBER) object->SetPhysicalProp(id, value.number, -1);
    else if (value.type == PHYSPROP_TYPE_STRING) object->SetPhysicalProp(id, value.text.c_str(), -1);
    else object->SetPhysicalProp(id, value.object, -1);
  }
}

// Copies the target's physical properties of the given name into this object and leaves its
// others as they are, in their order; a property the target lacks is removed. The copied object
// values are then mapped to this image's objects.
NRVRC CopyNamedPhysicalProps(CFVObject* self, CFVObject* target, const char* property, int keep) {
  std::vector<std::pair<uint16_t, PhysicalValues>> kept;
  std::vector<uint16_t> copied;
  bool removed = false;
  const int count = self->GetPhysicalPropCount();
  for (int i = 0; i < count; ++i) {
    const uint16_t id = self->GetPhysicalPropId(i);
    if (!Passes(property, PhysicalPropName(id))) {
      kept.emplace_back(id, ValuesOf(self, i));
      continue;
    }
    const int k = target->FindPhysicalProp(id);
    if (k < 0) {
      removed = true;
      continue;
    }
    kept.emplace_back(id, ValuesOf(target, k));
    copied.push_back(id);
  }
  const int theirs = target->GetPhysicalPropCount();
  for (int k = 0; k < theirs; ++k) {
    const uint16_t id = target->GetPhysicalPropId(k);
    if (!Passes(property, PhysicalPropName(id)) || self->FindPhysicalProp(id) >= 0) continue;
    kept.emplace_back(id, ValuesOf(target, k));
    copied.push_back(id);
  }
  if (copied.empty() && !removed) return NRVRC_OK;
  self->ClearPhysicalProps();
  for (const auto& [id, values] : kept) StoreValues(self, id, values);
  for (uint16_t id : copied)
    if (const NRVRC rc = self->TransformPhysicalProps(keep, id); rc != NRVRC_OK) return rc;
  return NRVRC_OK;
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
          script->Insert(factory->CreateDoSetProfileAssign(self, target, mine.UserHandle(), theirs.ProfileHandle()));
        else
          self->SetProfileAssignment(row, mine.UserHandle(), theirs.ProfileHandle());
      }
      mine.Advance();
      theirs.Advance();
    } else if (!mine.Done() && (theirs.Done() || mine.UserId() < theirs.UserId())) {
      RTM_ROW row = mine.Row();
      if (script != nullptr)
        script->Insert(factory->CreateDoSetProfileAssign(self, nullptr, mine.UserHandle(), mine.ProfileHandle()));
      else
        self->SetProfileAssignment(row, mine.UserHandle(), 0);
      mine.Advance();
    } else {
      if (script != nullptr)
        script->Insert(factory->CreateDoSetProfileAssign(self, target, theirs.UserHandle(), theirs.ProfileHandle()));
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
      script->Insert(factory->CreateDoSetProperty(self, target, name));
  }
  const int theirs = target->GetTextPropIdArraySize();
  for (int k = 0; k < theirs; ++k) {
    const uint16_t id = target->GetTextPropIdArray(k);
    const char* name = CFVObject::GetPropertyName(id);
    if (name == nullptr || *name == '\0' || !Passes(property, name)) continue;
    if (self->GetTextProp(id, 0, 0, nullptr) == 0) script->Insert(factory->CreateDoSetProperty(self, target, name));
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
    if (renamed && Passes(property, "Name")) script->Insert(m_pClassFactory->CreateDoSetProperty(this, target, "Name"));
    // Display features and profile assignments are never restricted by the property name.
    TransformFeatures(this, target, script);
    TransformPhysicalPropsInto(this, target, property, script);
    TransformProfileAssignments(this, target, script);
    TransformTextProps(this, target, property, script);
    return NRVRC_OK;
  }
  if (renamed && Passes(property, "Name")) SetName(target->GetName());
  CopyFeaturesFrom(target);
  // References keep their objects only when both images share the diagram and the library.
  const int keep = GetDiagram() == target->GetDiagram() && GetLibrary() == target->GetLibrary();
  NRVRC rc = NRVRC_OK;
  if (all) {
    CopyPhysicalPropsFrom(target);
    rc = TransformPhysicalProps(keep);
  } else {
    rc = CopyNamedPhysicalProps(this, target, property, keep);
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
    if (m_pClassFactory != nullptr) script->Insert(m_pClassFactory->CreateDoSetProperty(this, target, property));
    return;
  }
  if (reference == nullptr) return;
  CFVObject* value = nullptr;
  if (targetReference != nullptr) {
    if (GetContext() == target->GetContext()) {
      value = targetReference;
    } else {
      // The match is sought in this object's context; a reference that stands in another
      // container than the target (an attribute of another entity, a relationship of the
      // diagram) is sought in that container's equivalent in this object's diagram.
      CFVObject* context = GetContext();
      CFVObject* referenceContext = targetReference->GetContext();
      if (referenceContext != nullptr && referenceContext != target->GetContext()) {
        CFVObject* diagram = GetDiagram();
        if (referenceContext == target->GetDiagram())
          context = diagram;
        else
          context = diagram != nullptr ? referenceContext->FindMatch(diagram) : nullptr;
      }
      value = context != nullptr ? targetReference->FindMatch(context) : nullptr;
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
