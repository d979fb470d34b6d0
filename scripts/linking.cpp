// Linking related updates of a script: the lookups on an object's update chain, the base rule
// every class follows, the sequence rule of columns and index members, the rules of the model
// classes, and the test for updates a merge may not carry.
//
// A rule links two updates with the script's LinkParentChild (the parent first); a side that is
// not found is no link. The rules run while the script's updates are threaded onto their
// objects' chains, so a chain holds the updates of the script in list order.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "link_index.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/column.h"
#include "zovev/decoration.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/iterator.h"
#include "zovev/object.h"
#include "zovev/physical_obj.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/table.h"
#include "zovev/repository.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

namespace {

// The property name of a set-property update; "" for any other kind.
std::string SetPropertyName(CFVUpdate* update) {
  std::string name;
  if (update != nullptr && update->GetUpdateClass() == CFVRepository::m_nDoSetProperty) update->GetPropertyName(name);
  return name;
}

// The name must not be empty: an update of another kind yields "" and would then count as a match.
bool SetsProperty(CFVUpdate* update, const char* name) { return SetPropertyName(update) == name; }

bool IsCreateDelete(CFVUpdate* update) {
  const uint16_t kind = update->GetUpdateClass();
  return kind == CFVRepository::m_nDoCreate || kind == CFVRepository::m_nDoDelete;
}

bool IsMemberUpdate(CFVUpdate* update) {
  const uint16_t kind = update->GetUpdateClass();
  return kind == CFVRepository::m_nDoAddMember || kind == CFVRepository::m_nDoRemoveMember;
}

// The kinds a create or delete gathers below it when they have no parent yet.
bool IsGatheredKind(CFVUpdate* update) {
  const uint16_t kind = update->GetUpdateClass();
  return kind == CFVRepository::m_nDoSetProperty || kind == CFVRepository::m_nDoSetFeature ||
         kind == CFVRepository::m_nDoSetPhysicalProp || kind == CFVRepository::m_nDoSetPermission ||
         kind == CFVRepository::m_nDoAddMember || kind == CFVRepository::m_nDoRemoveMember;
}

// Accepts null on either side, so the rules can pass the result of a lookup straight in without
// testing it.
void Link(CFVUpdateScript* script, CFVUpdate* parent, CFVUpdate* child) {
  if (script != nullptr && parent != nullptr && child != nullptr) script->LinkParentChild(parent, child);
}

CFVUpdate* CreateDeleteOf(CFVObject* object) { return object != nullptr ? object->FindCreateDeleteUpdate() : nullptr; }

CFVUpdate* PropUpdateOf(CFVObject* object, const char* name) {
  return object != nullptr ? object->FindPropUpdate(name) : nullptr;
}

}  // namespace

// ---- Lookups on the update chain ----

CFVUpdate* CFVObject::FindUpdate(CFVUpdate* update) {
  // Matches by operation and not by pointer, so an update of one object can be used to look for
  // its counterpart on another object's chain, as the domain rule does with the parent attribute's
  // domain.
  if (update == nullptr) return nullptr;
  for (CFVUpdate* u = GetFirstUpdate(); u != nullptr; u = u->GetNextInObjectUpdateChain())
    if (u->CompareOperation(update) == NRVCOMP_IDENTICAL) return u;
  return nullptr;
}

CFVUpdate* CFVObject::FindCreateDeleteUpdate() {
  // The first hit decides: with a create followed by a delete on the chain, the rules that ask
  // here link to the create only.
  for (CFVUpdate* u = GetFirstUpdate(); u != nullptr; u = u->GetNextInObjectUpdateChain())
    if (IsCreateDelete(u)) return u;
  return nullptr;
}

CFVUpdate* CFVObject::FindPropUpdate(const char* name) {
  if (name == nullptr) return nullptr;
  for (CFVUpdate* u = GetFirstUpdate(); u != nullptr; u = u->GetNextInObjectUpdateChain())
    if (SetsProperty(u, name)) return u;
  return nullptr;
}

CFVUpdate* CFVObject::FindPropUpdate(unsigned short id) {
  // The id form spares building a name for each update. The attribute rule uses it to find the
  // parent's change of the very property that its own update sets.
  for (CFVUpdate* u = GetFirstUpdate(); u != nullptr; u = u->GetNextInObjectUpdateChain())
    if (u->GetUpdateClass() == CFVRepository::m_nDoSetProperty && u->GetPropertyId() == id) return u;
  return nullptr;
}

// ---- The base rule ----

void CFVObject::FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) {
  // The class rules call this one last, after adding their own links. That order matters to the
  // gathering step below, which leaves alone what already has a parent.
  if (update == nullptr || script == nullptr) return;
  const uint16_t kind = update->GetUpdateClass();
  const bool createDelete = IsCreateDelete(update);

  // A create or delete follows its context's.
  if (createDelete && GetContext() != nullptr) Link(script, CreateDeleteOf(GetContext()), update);

  // A physical property that refers to objects beside its holder follows their creates and
  // deletes. A holder that no longer has the property refers to nothing.
  if (kind == CFVRepository::m_nDoSetPhysicalProp) {
    auto* physical = dynamic_cast<CFVDoSetPhysicalProp*>(update);
    // The values are read from the object the property is set to, when the update names one, since
    // this object may hold different values or lack the property. FindPhysicalProp gives a
    // negative entry for a property that is not there, and then nothing is linked.
    CFVObject* holder = update->GetTo() != nullptr ? update->GetTo() : this;
    const int entry = physical != nullptr ? holder->FindPhysicalProp(physical->GetPropId()) : -1;
    if (entry >= 0 && holder->GetContext() != nullptr) {
      const int count = holder->GetPhysicalPropValueCount(entry);
      for (int j = 0; j < count; ++j) {
        if (holder->GetPhysicalPropType(entry, j) != PHYSPROP_TYPE_OBJECT) continue;
        auto* value = static_cast<CFVObject*>(holder->GetPhysicalPropValue(entry, j).pValue);
        if (value == nullptr || value->GetContext() == nullptr) continue;
        // Only a value whose container is of the same class as the holder's container counts. One
        // object-typed value out of three yields at most one link; the other two are passed over
        // by the type test.
        if (value->GetContext()->GetClass() == holder->GetContext()->GetClass())
          Link(script, CreateDeleteOf(value), update);
      }
    }
  }

  // The object's other changes go below its create or delete, unless something holds them.
  if (createDelete) {
    // The parent count is read as it stands now, so the outcome depends on which rules have run. A
    // property change already held by another update stays there, while one still without a parent
    // is put under this create or delete and may gain further parents when its own rule runs.
    for (CFVUpdate* v = GetFirstUpdate(); v != nullptr; v = v->GetNextInObjectUpdateChain())
      if (v != update && IsGatheredKind(v) && v->GetParentCount() == 0) Link(script, update, v);
  }

  // A physical object follows its logical twin's create or delete.
  if (createDelete && IsPhysical()) {
    // The consent is asked of the twin, not of this object. Without it the two creates or deletes
    // get no link from this step.
    CFVObject* twin = GetTwin();
    if (twin != nullptr && twin->ICanLinkTwin()) Link(script, CreateDeleteOf(twin), update);
  }

  auto* member = dynamic_cast<CFVMemberUpdate*>(update);
  // Adding or removing a member waits for the member's own create or delete, whichever its chain
  // holds first.
  if (member != nullptr && IsMemberUpdate(update)) Link(script, CreateDeleteOf(member->GetMember()), update);

  if (kind == CFVRepository::m_nDoSetFeature) {
    if (auto* feature = dynamic_cast<CFVDoSetFeature*>(update)) {
      Link(script, CreateDeleteOf(feature->GetStoredDisplay()), update);
      // A feature update without a target of its own describes the object it is threaded on.
      CFVObject* target = feature->GetTarget() != nullptr ? feature->GetTarget() : update->GetObject();
      std::string name;
      update->GetPropertyName(name);
      if (target != nullptr && (name == "Font" || name == "Color1" || name == "Color2")) {
        // A font or color feature can name a decoration of the diagram, and then the decoration's
        // create or delete has to come first. The feature's type is tested before the value is
        // read as a string, because only a string feature carries a name there.
        const int i = target->FindFeature(feature->GetFeatureId(), feature->GetPropId(), nullptr);
        auto* diagram = dynamic_cast<CFVDiagram*>(target->GetDiagram());
        if (i >= 0 && diagram != nullptr && target->GetFeatureType(i) == FEATURE_TYPE_STRING) {
          const char* decorationName = target->GetFeatureValue(i).pszValue;
          if (decorationName != nullptr)
            Link(script, CreateDeleteOf(diagram->FindDecoration(decorationName, DECOR_CLASS_ANY)), update);
        }
      }
    }
  }

  // A member's features shown in this container follow the member's arrival or leaving.
  if (member != nullptr && IsMemberUpdate(update) && member->GetMember() != nullptr) {
    // This walks the member's chain, not this object's. A member shown in two containers has its
    // features linked only where the display belongs to this one, so leaving one diagram does not
    // pull along the features shown in the other.
    for (CFVUpdate* v = member->GetMember()->GetFirstUpdate(); v != nullptr; v = v->GetNextInObjectUpdateChain()) {
      auto* feature = dynamic_cast<CFVDoSetFeature*>(v);
      if (feature == nullptr || v->GetUpdateClass() != CFVRepository::m_nDoSetFeature) continue;
      CFVObject* display = feature->GetStoredDisplay();
      if (display != nullptr && display->GetContext() == this) Link(script, update, v);
    }
  }

  if (kind == CFVRepository::m_nDoSetProfileAssignment) {
    if (auto* assignment = dynamic_cast<CFVDoSetProfileAssign*>(update)) {
      // User and profile are held as handles, with 0 for none. Each is resolved on its own, so an
      // assignment can end up below the creates or deletes of both.
      if (assignment->GetUser() != 0) Link(script, CreateDeleteOf(LiveObject(assignment->GetUser())), update);
      if (assignment->GetProfile() != 0) Link(script, CreateDeleteOf(LiveObject(assignment->GetProfile())), update);
    }
  }
}

// ---- The sequence rule ----

void CFVObject::FindAndLinkSequenceUpdates(CFVUpdate* update, CFVUpdateScript* script) {
  // Columns and index members call this for each of their updates, so the test for the property
  // sits here and the other kinds fall through without touching the index.
  if (update == nullptr || script == nullptr || !SetsProperty(update, "Sequence Number")) return;
  // The image's sequence is preferred, just as the index does for the siblings. Both sides of the
  // comparisons below are therefore measured in the same way.
  CFVObject* mine = GetImage() != nullptr ? GetImage() : this;
  const int sequence = mine->GetSequence();
  CFVLinkIndex& index = script->GetLinkIndex();

  // Every sibling deleted at or before this place: each sibling's first delete.
  if (CFVObject* context = GetContext()) {
    const CFVLinkIndex::Siblings& siblings = index.Of(context, GetClass());
    std::vector<size_t> before;
    // The list ascends, so the first larger sequence ends the search. With sequence 3 and deletes
    // at 1, 3 and 5, the first two are taken and 5 stops the loop.
    for (size_t at : siblings.deletesBySequence) {
      if (siblings.members[at].sequence > sequence) break;
      if (siblings.members[at].object != this) before.push_back(at);
    }
    // Links are made in walk order, not in sequence order. If the deletes taken are positions 4
    // and then 2 of the member list, sorting makes 2 link before 4.
    std::sort(before.begin(), before.end());
    for (size_t at : before) Link(script, siblings.members[at].firstDelete, update);

    // In the other image of the container, the first sibling created or deleted decides.
    if (CFVObject* contextImage = context->GetImage()) {
      const CFVLinkIndex::Siblings& others = index.Of(contextImage, GetClass());
      // The loop ends after the first entry that is not this object, whether or not it was linked.
      // With sequence 2 and a first sibling at 4 there is no link, and no later sibling is tried
      // in its place.
      for (size_t at : others.firstCreateDeletes) {
        const CFVLinkIndex::Sibling& other = others.members[at];
        if (other.object == this) continue;
        if (sequence >= other.sequence) Link(script, other.firstCreateDelete, update);
        break;
      }
    }
  }
}

// ---- Merging ----

int CFVObject::UpdateIsUnmergeable(CFVUpdate*) { return 0; }

int CFVDiagram::UpdateIsUnmergeable(CFVUpdate* update) {
  // The general rule is asked first, so a restriction added there holds for diagrams as well.
  // Beyond it, a diagram refuses only a change of its DBMS property.
  if (CFVObject::UpdateIsUnmergeable(update)) return 1;
  return SetsProperty(update, "DBMS") ? 1 : 0;
}

// ---- Relationships ----

void CFVRelationship::FindAndLinkEndPointFeatureUpdates(CFVEntity* entity, CFVUpdate* update,
                                                        CFVUpdateScript* script) {
  auto* feature = dynamic_cast<CFVDoSetFeature*>(update);
  if (entity == nullptr || feature == nullptr) return;
  const uint16_t kind = update->GetUpdateClass();
  // The entity's feature change goes above the relationship's when both are of the same kind and
  // concern the same stored display. There is no early exit, so several matching changes of the
  // entity all become parents.
  for (CFVUpdate* v = entity->GetFirstUpdate(); v != nullptr; v = v->GetNextInObjectUpdateChain()) {
    if (v->GetUpdateClass() != kind) continue;
    auto* theirs = dynamic_cast<CFVDoSetFeature*>(v);
    if (theirs != nullptr && theirs->GetStoredDisplay() == feature->GetStoredDisplay()) Link(script, v, update);
  }
}

void CFVRelationship::FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) {
  // The overrides repeat this test because they read the update before the base rule gets to make
  // its own.
  if (update == nullptr || script == nullptr) return;
  const uint16_t kind = update->GetUpdateClass();
  const bool createDelete = IsCreateDelete(update);

  if (kind == CFVRepository::m_nDoSetFeature) {
    // A missing child needs no test here, as the called method returns on a null entity.
    FindAndLinkEndPointFeatureUpdates(GetChild(), update, script);
    if (m_pParent != nullptr) FindAndLinkEndPointFeatureUpdates(m_pParent, update, script);
  }

  if (createDelete && m_pParent != nullptr) Link(script, CreateDeleteOf(m_pParent), update);

  const std::string name = SetPropertyName(update);
  if (name == "Type" || name == "Nulls Allowed") {
    // The list holds "Nulls Allowed" but not "Type", which gives the order its direction: a type
    // change goes above the nulls change, and both go above the six referential rules. A nulls
    // change never puts a type change below itself.
    static const char* const kRules[] = {"Nulls Allowed",     "Parent Update Rule", "Child Update Rule",
                                         "Parent Delete Rule", "Child Delete Rule", "Parent Insert Rule",
                                         "Child Insert Rule"};
    for (CFVUpdate* v = GetFirstUpdate(); v != nullptr; v = v->GetNextInObjectUpdateChain()) {
      if (v == update) continue;
      const std::string theirs = SetPropertyName(v);
      for (const char* rule : kRules)
        if (theirs == rule) {
          Link(script, update, v);
          break;
        }
    }
  }

  if (GetType() == CFVRepository::m_nManyManyRelType) {
    bool setsAssoc = false;
    if (kind == CFVRepository::m_nDoSetPhysicalProp && m_pCurrentRepository != nullptr) {
      auto* physical = dynamic_cast<CFVDoSetPhysicalProp*>(update);
      // The property of the connection's system, else the generic one the association is read from.
      uint16_t assocId = m_pCurrentRepository->GetPhysicalPropId("Many To Many Assoc", -1);
      // An id of 0 means the property was not found, so it is never compared: a property with id 0
      // must not pass for the association.
      if (assocId == 0) assocId = m_pCurrentRepository->GetPhysicalPropId("Many To Many Assoc", 0);
      setsAssoc = physical != nullptr && assocId != 0 && physical->GetPropId() == assocId;
    }
    if (createDelete || setsAssoc) {
      // Here the relationship's update is the parent, and the association's create or delete waits
      // for it.
      Link(script, update, CreateDeleteOf(GetManyToManyAssoc()));
      // The base rule is left out for this property, since it puts the create or delete of a
      // referred object above the property change, which could ask for this same link the other
      // way round. A create or delete still goes on to the base rule.
      if (setsAssoc) return;
    }
  }
  CFVObject::FindAndLinkRelatedUpdates(update, script);
}

void CFVSubtypeRelationship::FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) {
  if (update == nullptr || script == nullptr) return;
  CFVAttribute* discriminator = m_pDiscriminator;
  // When this side has no discriminator, the image's is used, so that a relationship losing its
  // discriminator still follows that attribute's create or delete.
  if (discriminator == nullptr) {
    if (auto* image = dynamic_cast<CFVSubtypeRelationship*>(GetImage())) discriminator = image->m_pDiscriminator;
  }

  if (SetsProperty(update, "Discriminator")) {
    const uint16_t kind = update->GetUpdateClass();
    const uint16_t propertyId = update->GetPropertyId();
    // Subtype relationships sharing discriminator and parent change together. The index supplies
    // just that group, and changes of the same property on its other members are put above this
    // one.
    const auto& siblings = script->GetLinkIndex().Subtypes(GetDiagram(), m_pDiscriminator, m_pParent);
    for (CFVSubtypeRelationship* other : siblings) {
      if (other == this) continue;
      for (CFVUpdate* v = other->GetFirstUpdate(); v != nullptr; v = v->GetNextInObjectUpdateChain())
        if (v->GetUpdateClass() == kind && v->GetPropertyId() == propertyId) Link(script, v, update);
    }
    Link(script, CreateDeleteOf(discriminator), update);
  }

  // The relationship rule below links only to the parent entity, so the tie to the discriminator
  // attribute has to be made here.
  if (IsCreateDelete(update)) Link(script, CreateDeleteOf(discriminator), update);
  CFVRelationship::FindAndLinkRelatedUpdates(update, script);
}

// ---- Attributes ----

void CFVAttribute::FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) {
  if (update == nullptr || script == nullptr) return;
  const bool createDelete = IsCreateDelete(update);
  const std::string name = SetPropertyName(update);
  CFVAttribute* parent = GetParentAttribute();

  // A migrated attribute comes and goes after its parent's create, delete or key change.
  if (createDelete && parent != nullptr) {
    // Only the first match on the parent's chain is linked. With a key change followed by a
    // delete, the key change becomes the parent and the delete is left to its own rules. The value
    // stored in isKey is not used; the call's result alone says whether it is a key change.
    for (CFVUpdate* v = parent->GetFirstUpdate(); v != nullptr; v = v->GetNextInObjectUpdateChain()) {
      int isKey = 0;
      if (IsCreateDelete(v) || v->IsUpdatePrimaryKey(isKey)) {
        Link(script, v, update);
        break;
      }
    }
  }

  if (name == "Carrier Rel") {
    // The relationship and parent attribute come from the image, so the change waits for the
    // create or delete of what the other side refers to. Without an image this part is skipped,
    // but the attribute's own base and parent changes still go below.
    if (auto* image = dynamic_cast<CFVAttribute*>(GetImage())) {
      Link(script, CreateDeleteOf(image->GetCarrierRel()), update);
      Link(script, CreateDeleteOf(image->GetParentAttribute()), update);
    }
    for (CFVUpdate* v = GetFirstUpdate(); v != nullptr; v = v->GetNextInObjectUpdateChain()) {
      const std::string theirs = SetPropertyName(v);
      if (v != update && (theirs == "Base Attribute" || theirs == "Parent Attribute")) Link(script, update, v);
    }
  }

  if (name == "Base Attribute") {
    // Together with the name rule below this gives a fixed order down a chain of migrated
    // attributes: the parent's base change, then this attribute's name, then its base change.
    Link(script, FindPropUpdate("Name"), update);
    if (parent != nullptr) Link(script, parent->FindPropUpdate("Base Attribute"), update);
  }

  if (name == "Name" && parent != nullptr) {
    Link(script, parent->FindPropUpdate("Base Attribute"), update);
    // The update's own property id is passed, so this finds the parent's name change and lets a
    // rename travel from parent to child.
    Link(script, parent->FindPropUpdate(update->GetPropertyId()), update);
  }

  if (CFVRelationship* carrier = GetCarrierRel()) {
    const uint16_t kind = update->GetUpdateClass();
    for (CFVUpdate* v = carrier->GetFirstUpdate(); v != nullptr; v = v->GetNextInObjectUpdateChain()) {
      // The kinds must agree: a create follows the relationship's create and a delete its delete,
      // but a delete is not tied to a create. A change of the relationship's type goes above the
      // key change, as the type can decide whether the attribute belongs to the key.
      if (createDelete && v->GetUpdateClass() == kind) Link(script, v, update);
      if (name == "Is Primary Key" && SetPropertyName(v) == "Type") Link(script, v, update);
    }
  }

  if (name == "Successor") {
    CFVAttribute* next = GetNextLogical();
    auto* target = dynamic_cast<CFVAttribute*>(update->GetTo());
    CFVAttribute* targetNext = target != nullptr ? target->GetNextLogical() : nullptr;
    // If the neighbour on the target side has this side's neighbour as its image, both stand for
    // the same attribute, and the target's is dropped from the search.
    if (targetNext != nullptr && next != nullptr && targetNext->GetImage() == next) targetNext = nullptr;
    CFVUpdate* follow = CreateDeleteOf(targetNext);
    // The new neighbour's create or delete is preferred. Failing that, the present neighbour
    // counts only when it is being deleted. Moving from before B to before C follows C's create if
    // there is one, else B's delete; a create of B gives no link.
    if (follow == nullptr) {
      follow = CreateDeleteOf(next);
      if (follow != nullptr && !follow->IsDelete()) follow = nullptr;
    }
    Link(script, follow, update);
    // A key change comes before the move, whatever was found for the neighbours.
    Link(script, FindPropUpdate("Is Primary Key"), update);
  }

  CFVObject::FindAndLinkRelatedUpdates(update, script);
}

// ---- Columns ----

void CFVColumn::FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) {
  if (update == nullptr || script == nullptr) return;
  // A new column whose twin stands where a deleted column's did comes after that delete.
  CFVObject* table = GetContext();
  // Deleted columns are looked for in the table's other image, so a table without one has nothing
  // to search.
  CFVObject* tableImage = table != nullptr ? table->GetImage() : nullptr;
  CFVObject* twin = GetTwin();
  if (update->IsCreate() && tableImage != nullptr && twin != nullptr) {
    const CFVLinkIndex::Siblings& columns = script->GetLinkIndex().Of(tableImage, GetClass());
    // The list holds only columns whose first create or delete is a delete, so firstCreateDelete
    // is that delete here. A column created first and deleted later is not considered.
    for (size_t at : columns.deleted) {
      const CFVLinkIndex::Sibling& other = columns.members[at];
      CFVObject* otherTwin = other.object->GetTwin();
      // The twins are compared by identity, because the two columns belong to different images of
      // the table and their twins need not be the same object.
      if (otherTwin != nullptr && twin->CompareIdentity(otherTwin) == NRVCOMP_IDENTICAL)
        Link(script, other.firstCreateDelete, update);
    }
  }
  // The sequence links are made before the base rule runs.
  FindAndLinkSequenceUpdates(update, script);
  CFVObject::FindAndLinkRelatedUpdates(update, script);
}

// ---- Index members ----

void CFVIndexMember::FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) {
  if (update == nullptr || script == nullptr) return;
  if (IsCreateDelete(update)) {
    CFVIndex* index = GetIndex();
    CFVColumn* column = m_pColumn;
    // The member's column comes first; the member comes before its index's create or delete.
    Link(script, CreateDeleteOf(column), update);
    // An index with no create or delete of its own leaves this link out, and the member is then
    // held only by its column and the links that follow.
    Link(script, update, CreateDeleteOf(index));

    auto* attribute = column != nullptr ? dynamic_cast<CFVAttribute*>(column->GetTwin()) : nullptr;
    if (index != nullptr && attribute != nullptr && m_pCurrentRepository != nullptr &&
        index->GetType() == m_pCurrentRepository->GetIndexTypeId("Primary Key")) {
      CFVUpdate* key = attribute->FindPropUpdate("Is Primary Key");
      auto* keyTarget = key != nullptr ? dynamic_cast<CFVAttribute*>(key->GetTo()) : nullptr;
      if (keyTarget != nullptr) {
        // A member leaves the primary key index after its attribute leaves the key, and joins
        // after it enters. The target of the key change tells which way it goes: if the target is
        // no longer a key, only a delete is linked; if it is one, only a create.
        if (!keyTarget->IsPrimaryKey() && update->IsDelete()) Link(script, key, update);
        if (keyTarget->IsPrimaryKey() && update->IsCreate()) Link(script, key, update);
      }
      Link(script, attribute->FindPropUpdate("Base Attribute"), update);
    }

    CFVObject* group = index != nullptr ? index->GetTwin() : nullptr;
    if (group != nullptr && static_cast<uint16_t>(group->GetClass()) == CFVRepository::m_nAttGroupClass) {
      CFVUpdate* groupUpdate = CreateDeleteOf(group);
      CFVUpdate* indexUpdate = CreateDeleteOf(index);
      // The index goes above the group, the reverse of the base rule's step that puts a physical
      // object below its twin. The resulting order is the member first, then the index, then the
      // key group.
      if (groupUpdate != nullptr && indexUpdate != nullptr) Link(script, indexUpdate, groupUpdate);
      CFVObject* columnTwin = column != nullptr ? column->GetTwin() : nullptr;
      // The group's own add or remove of the same attribute also waits for this member. The
      // attribute is matched as the column's twin, so a column without one links nothing here.
      for (CFVUpdate* v = group->GetFirstUpdate(); v != nullptr; v = v->GetNextInObjectUpdateChain()) {
        auto* member = dynamic_cast<CFVMemberUpdate*>(v);
        if (member != nullptr && IsMemberUpdate(v) && columnTwin != nullptr && member->GetMember() == columnTwin)
          Link(script, update, v);
      }
    }
  }
  FindAndLinkSequenceUpdates(update, script);
  CFVObject::FindAndLinkRelatedUpdates(update, script);
}

// ---- Domains ----

void CFVDomain::FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) {
  if (update == nullptr || script == nullptr) return;
  const std::string name = SetPropertyName(update);
  // These changes refine a data type, so they wait for the type itself and for the parent domain.
  // As the type in turn waits for the parent domain, the order is parent domain, data type, then
  // length or precision.
  if (name == "Data Length" || name == "Precision" || name == "Data Type Override") {
    Link(script, FindPropUpdate("Data Type"), update);
    Link(script, FindPropUpdate("Parent Domain"), update);
  }
  if (name == "Data Type") Link(script, FindPropUpdate("Parent Domain"), update);

  // The rest concerns a domain that is local to one attribute; a shared domain has no owner here
  // and gets only the base rule.
  if (CFVAttribute* owner = GetLocalTo()) {
    if (IsCreateDelete(update)) {
      CFVObject* column = owner->GetTwin();
      CFVUpdate* columnUpdate = CreateDeleteOf(column);
      CFVUpdate* domainUpdate = PropUpdateOf(column, "Domain");
      Link(script, columnUpdate, update);
      Link(script, domainUpdate, update);
      // The attribute is a fallback. If its column is created or has its domain changed, the local
      // domain hangs below that; only when the column offers neither does it follow the
      // attribute's own create or delete.
      if (columnUpdate == nullptr && domainUpdate == nullptr) Link(script, CreateDeleteOf(owner), update);
    }
    if (CFVAttribute* parent = owner->GetParentAttribute()) {
      CFVDomain* parentDomain = parent->GetDomain();
      // The same operation on the parent attribute's local domain comes first. The test against
      // this domain keeps an update from being found as its own parent when both attributes share
      // it.
      if (parentDomain != nullptr && parentDomain->IsLocal() && parentDomain != this)
        Link(script, parentDomain->FindUpdate(update), update);
    }
    if (CFVRelationship* carrier = owner->GetCarrierRel(); carrier != nullptr && name == "Nulls Allowed")
      Link(script, carrier->FindPropUpdate("Nulls Allowed"), update);
  }
  CFVObject::FindAndLinkRelatedUpdates(update, script);
}

// ---- Table triggers and valid values ----

namespace {

// The owner's create or delete of the same kind, and its changes of the list that names the
// object, go above the object's create or delete.
void LinkToOwner(CFVObject* owner, const char* listName, CFVUpdate* update, CFVUpdateScript* script) {
  if (owner == nullptr || !IsCreateDelete(update)) return;
  const uint16_t kind = update->GetUpdateClass();
  // The walk ends at the first create or delete of the same kind. For a chain of list change,
  // create, list change, the first two become parents of a create and the last is not reached. An
  // owner's create does not hold an object's delete.
  for (CFVUpdate* v = owner->GetFirstUpdate(); v != nullptr; v = v->GetNextInObjectUpdateChain()) {
    if (v->GetUpdateClass() == kind) {
      Link(script, v, update);
      break;
    }
    if (v->GetUpdateClass() == CFVRepository::m_nDoSetPhysicalProp) {
      std::string name;
      v->GetPropertyName(name);
      if (name == listName) Link(script, v, update);
    }
  }
}

}  // namespace

void CFVTableTrigger::FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) {
  if (update == nullptr || script == nullptr) return;
  // A trigger without a table gets no links from this call, but still goes through the base rule,
  // which gathers its remaining changes below its create or delete.
  LinkToOwner(GetTable(), "Table Trigger", update, script);
  CFVObject::FindAndLinkRelatedUpdates(update, script);
}

void CFVValidValue::FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) {
  if (update == nullptr || script == nullptr) return;
  // The list name is compared as a whole string with the physical property's name, so it must be
  // spelled exactly as the property is.
  LinkToOwner(GetValidationRule(), "Valid Value", update, script);
  CFVObject::FindAndLinkRelatedUpdates(update, script);
}
