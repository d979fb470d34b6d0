// The server writes of attributes: the create with its key migration (carrier relationship,
// parent and base attribute) and its place in the entity's logical order, the attribute's
// properties, the delete, and the general writer of properties whose value is another object.
//
// The logical order reaches the server as each attribute's successor id: the first stored
// attribute after it. A create makes the stored attribute before it name it, so the chain stays
// whole whatever mix of stored and new attributes the entity holds.
//
// While a script is rendered for review the writers call nothing: each hands its change line and
// the update it stands for to AddToScript, and the steps after a create still run.
#include <cstring>
#include <string>
#include <unordered_set>

#include "dbi/server_proc.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"

namespace {

constexpr int32_t kNumber = NRV_PARAM_NUMBER;
constexpr int32_t kText = NRV_PARAM_TEXT;
constexpr int32_t kInOutNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;
// The refusal of a write whose context is not stored yet.
constexpr NRVRC kNotStored = 32;

CFVClassFactory* Factory() { return CFVObject::m_pClassFactory; }

int32_t IdOf(const CFVObject* object) { return object != nullptr ? static_cast<int32_t>(object->GetId()) : 0; }

std::string ScriptName(CFVObject* object, int withClass = 1) {
  std::string name;
  if (object != nullptr) object->GetScriptName(name, 1, withClass);
  return name;
}

// The id "Successor" stores for attribute: its next attribute's, or without one the successor
// its diagram recorded as not loaded; while that is 0, the first stored attribute further on.
int32_t SuccessorId(CFVAttribute* attribute) {
  CFVAttribute* next = attribute->GetNextLogical();
  int32_t id = 0;
  if (next != nullptr) {
    id = IdOf(next);
  } else if (auto* diagram = dynamic_cast<CFVDiagram*>(attribute->GetDiagram()); diagram != nullptr) {
    id = static_cast<int32_t>(diagram->GetDanglingSuccessorId(attribute));
  }
  // A chain linked into a loop ends where it comes back.
  std::unordered_set<CFVAttribute*> seen{attribute};
  for (CFVAttribute* a = next; id == 0 && a != nullptr && seen.insert(a).second;) {
    a = a->GetNextLogical();
    if (a != nullptr) id = IdOf(a);
  }
  return id;
}

// The first attribute after attribute in logical order that is stored; null when none is.
CFVAttribute* FirstStoredAfter(CFVAttribute* attribute) {
  std::unordered_set<CFVAttribute*> seen{attribute};
  for (CFVAttribute* a = attribute->GetNextLogical(); a != nullptr && seen.insert(a).second; a = a->GetNextLogical())
    if (a->GetId() != 0) return a;
  return nullptr;
}

}  // namespace

// ---- Attributes ----

NRVRC CFVAttribute::ServerCreate() {
  CFVEntity* entity = GetEntity();
  CFVRelationship* carrier = GetCarrierRel();
  CFVAttribute* parent = GetParentAttribute();
  CFVAttribute* base = GetBaseAttribute();
  const bool review = IsReviewMode() != 0;
  bool sentSuccessor = false;

  if (review) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoCreate(this) : nullptr, NRVUPDATE_CREATE, "Create %s",
                ScriptName(this).c_str());
    if (carrier != nullptr) {
      AddToScript(nullptr, NRVUPDATE_NOTE, "Migrated from %s via %s", ScriptName(parent).c_str(),
                  ScriptName(carrier).c_str());
      if (base != nullptr) AddToScript(nullptr, NRVUPDATE_NOTE, "Base attribute is %s", ScriptName(base, 0).c_str());
    }
  } else {
    if (IdOf(entity) == 0) {
      ReportError(kNotStored, 16, "Attempt to define attribute %s before entity has been stored in the repository",
                  GetName() != nullptr ? GetName() : "");
      return kNotStored;
    }
    int32_t accessId = GetUpdateAccessId();
    std::string name = GetName() != nullptr ? GetName() : "";
    int32_t entityId = IdOf(entity);
    int32_t carrierId = IdOf(carrier);
    int32_t parentId = IdOf(parent);
    int32_t baseId = IdOf(base);
    int32_t twinId = IdOf(GetTwin());
    int16_t primary = static_cast<int16_t>(IsPrimaryKey());
    int32_t successorId = IdOf(GetNextLogical());
    sentSuccessor = successorId != 0;
    auto objectId = static_cast<int32_t>(GetId());
    const NRVRC rc = ServerCall("nrv_attribute_create", nullptr, 10, kNumber, &accessId, 4, kText, name.data(),
                                static_cast<int32_t>(name.size()), kNumber, &entityId, 4, kNumber, &carrierId, 4,
                                kNumber, &parentId, 4, kNumber, &baseId, 4, kNumber, &twinId, 4, kNumber, &primary,
                                2, kNumber, &successorId, 4, kInOutNumber, &objectId, 4);
    if (rc != NRVRC_OK) return rc;
    SetId(static_cast<uint32_t>(objectId));
    SetVersion(1);
  }

  NRVRC rc = ServerSetFeatures();
  for (const char* text : {"Definition", "Note"})
    if (rc == NRVRC_OK && HasTextProp(text)) rc = ServerSetProperty(text);
  // A subtype relationship stored before its discriminator (relationships are created before
  // attributes) wrote 0 for it: it names the stored attribute now.
  if (!review)
    for (const CFVLink<CFVSubtypeRelationship>& link : m_DiscriminatorOf) {
      CFVSubtypeRelationship* relationship = link.Get();
      if (rc == NRVRC_OK && relationship != nullptr && relationship->GetId() != 0 &&
          relationship->GetDiscriminatorAttr() == this)
        rc = relationship->ServerSetProperty("Discriminator");
    }
  if (rc != NRVRC_OK) return rc;

  // The stored attribute before this one names it as its successor now, also when this one was
  // sent a successor of its own: otherwise the link from it to this one would be lost.
  if (CFVAttribute* previous = GetPrevLogical(); previous != nullptr && previous->GetId() != 0)
    return review ? ServerSetProperty("Successor") : previous->ServerSetProperty("Successor");
  // First of the stored ones: this one names the stored attribute that follows further on.
  if (!sentSuccessor && FirstStoredAfter(this) != nullptr) return ServerSetProperty("Successor");
  return NRVRC_OK;
}

NRVRC CFVAttribute::ServerSetProperty(const char* name) {
  if (name == nullptr) return CFVObject::ServerSetProperty(name);
  if (std::strcmp(name, "Carrier Rel") == 0) return ServerSetReferenceProp(GetCarrierRel(), name);
  if (std::strcmp(name, "Parent Attribute") == 0) return ServerSetReferenceProp(GetParentAttribute(), name);
  if (std::strcmp(name, "Base Attribute") == 0) return ServerSetReferenceProp(GetBaseAttribute(), name);
  const bool primary = std::strcmp(name, "Is Primary Key") == 0;
  if (!primary && std::strcmp(name, "Successor") != 0) return CFVObject::ServerSetProperty(name);

  auto propertyId = static_cast<int16_t>(GetPropertyId(name));
  const std::string self = ScriptName(this);
  if (IsReviewMode()) {
    CFVUpdate* update = Factory() != nullptr ? Factory()->CreateDoSetProperty(this, this, name) : nullptr;
    if (primary) {
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s 'Is Primary Key' property to %d", self.c_str(), IsPrimaryKey());
    } else if (CFVAttribute* next = GetNextLogical(); next != nullptr) {
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s 'Successor' property to %s", self.c_str(),
                  ScriptName(next, 0).c_str());
    } else {
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s 'Successor' property to 0", self.c_str());
    }
    return NRVRC_OK;
  }

  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  if (primary) {
    auto value = static_cast<int16_t>(IsPrimaryKey());
    return ServerCall("nrv_object_num_prop_update", nullptr, 4, kNumber, &accessId, 4, kNumber, &objectId, 4,
                      kNumber, &propertyId, 2, kNumber, &value, 2);
  }
  int32_t successor = SuccessorId(this);
  return ServerCall("nrv_object_num_prop_update", nullptr, 4, kNumber, &accessId, 4, kNumber, &objectId, 4, kNumber,
                    &propertyId, 2, kNumber, &successor, 4);
}

NRVRC CFVAttribute::ServerDelete() {
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoDelete(this) : nullptr, NRVUPDATE_DELETE, "Delete %s",
                ScriptName(this).c_str());
    return NRVRC_OK;
  }
  if (GetId() == 0) return NRVRC_OK;
  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  return ServerCall("nrv_attribute_delete", nullptr, 2, kNumber, &accessId, 4, kNumber, &objectId, 4);
}

// ---- Reference properties ----

NRVRC CFVObject::ServerSetReferenceProp(CFVObject* referenced, const char* name) {
  int32_t value = IdOf(referenced);
  auto propertyId = static_cast<int16_t>(GetPropertyId(name));
  const std::string self = ScriptName(this);
  const char* property = name != nullptr ? name : "";
  if (IsReviewMode()) {
    CFVUpdate* update = Factory() != nullptr ? Factory()->CreateDoSetProperty(this, this, name) : nullptr;
    if (referenced != nullptr)
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s '%s' property to %s", self.c_str(), property,
                  ScriptName(referenced).c_str());
    else
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s '%s' property to 0", self.c_str(), property);
    return NRVRC_OK;
  }
  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  return ServerCall("nrv_object_num_prop_update", nullptr, 4, kNumber, &accessId, 4, kNumber, &objectId, 4, kNumber,
                    &propertyId, 2, kNumber, &value, 4);
}
