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
#include "persistence/write_steps.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"

using namespace persistence;

namespace {

// The first attribute after attribute in logical order that is stored; null when none is. A
// chain linked into a loop ends where it comes back.
CFVAttribute* FirstStoredAfter(CFVAttribute* attribute) {
  std::unordered_set<CFVAttribute*> seen{attribute};
  for (CFVAttribute* a = attribute->GetNextLogical(); a != nullptr && seen.insert(a).second; a = a->GetNextLogical())
    if (a->GetId() != 0) return a;
  return nullptr;
}

// The id "Successor" stores for attribute: the first stored attribute after it, or without a
// next attribute the successor its diagram recorded as not loaded.
int32_t SuccessorId(CFVAttribute* attribute) {
  if (attribute->GetNextLogical() != nullptr) return IdOf(FirstStoredAfter(attribute));
  auto* diagram = dynamic_cast<CFVDiagram*>(attribute->GetDiagram());
  return diagram != nullptr ? static_cast<int32_t>(diagram->GetDanglingSuccessorId(attribute)) : 0;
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
    ReviewCreate(this);
    if (carrier != nullptr) {
      AddToScript(nullptr, NRVUPDATE_NOTE, "Migrated from %s via %s", ScriptName(parent).c_str(),
                  ScriptName(carrier).c_str());
      if (base != nullptr) AddToScript(nullptr, NRVUPDATE_NOTE, "Base attribute is %s", ScriptName(base, 1, 0).c_str());
    }
  } else {
    if (IdOf(entity) == 0)
      return RefuseUnstored("Attempt to define attribute %s before entity has been stored in the repository",
                            NameOf(this));
    int32_t accessId = GetUpdateAccessId();
    std::string name = NameOf(this);
    int32_t entityId = IdOf(entity);
    int32_t carrierId = IdOf(carrier);
    int32_t parentId = IdOf(parent);
    int32_t baseId = IdOf(base);
    int32_t twinId = IdOf(GetTwin());
    int16_t primary = static_cast<int16_t>(IsPrimaryKey());
    int32_t successorId = IdOf(GetNextLogical());
    sentSuccessor = successorId != 0;
    auto objectId = CreateId(this);
    const NRVRC rc = ServerCall("nrv_attribute_create", nullptr, 10, kNumber, &accessId, 4, kText, name.data(),
                                static_cast<int32_t>(name.size()), kNumber, &entityId, 4, kNumber, &carrierId, 4,
                                kNumber, &parentId, 4, kNumber, &baseId, 4, kNumber, &twinId, 4, kNumber, &primary,
                                2, kNumber, &successorId, 4, kInOutNumber, &objectId, 4);
    if (StoreCreated(this, rc, objectId) != NRVRC_OK) return rc;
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

  const std::string self = ScriptName(this);
  if (IsReviewMode()) {
    CFVUpdate* update = MakeSetProperty(this, name);
    if (primary) {
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s 'Is Primary Key' property to %d", self.c_str(), IsPrimaryKey());
    } else if (CFVAttribute* next = GetNextLogical(); next != nullptr) {
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s 'Successor' property to %s", self.c_str(),
                  ScriptName(next, 1, 0).c_str());
    } else {
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s 'Successor' property to 0", self.c_str());
    }
    return NRVRC_OK;
  }

  if (primary) return WriteNumberProperty(this, name, IsPrimaryKey(), 2);
  return WriteNumberProperty(this, name, SuccessorId(this), 4);
}

NRVRC CFVAttribute::ServerDelete() { return DeleteStep(this, "nrv_attribute_delete"); }

// ---- Reference properties ----

NRVRC CFVObject::ServerSetReferenceProp(CFVObject* referenced, const char* name) {
  const std::string self = ScriptName(this);
  const char* property = name != nullptr ? name : "";
  if (IsReviewMode()) {
    CFVUpdate* update = MakeSetProperty(this, name);
    if (referenced != nullptr)
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s '%s' property to %s", self.c_str(), property,
                  ScriptName(referenced).c_str());
    else
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s '%s' property to 0", self.c_str(), property);
    return NRVRC_OK;
  }
  return WriteNumberProperty(this, name, IdOf(referenced), 4);
}
