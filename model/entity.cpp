// The entity: construction, flags, its relationship queries, naming and identity, and its
// iterator.
#include "zovev/entity.h"

#include <strings.h>

#include <cstring>

#include "script_insert.h"
#include "zovev/nrv_item.h"
#include "platform/strings.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/diagram.h"
#include "zovev/relationship.h"
#include "zovev/repository.h"
#include "zovev/table.h"

// Keeps an entity's attributes, relationships, attribute groups and synonyms on four context
// chains and answers questions about the entity by walking them, either directly or through an
// iterator that its caller deletes. The entity's twin is its table, and naming, physical
// comparison and the omitted flag go through that twin. MigrateDuplicateKey is the one operation
// here that builds new objects, adding an attribute, domain and column to the child of a
// relationship. The class ids used throughout are 0 until the system tables are loaded, so the
// lookups treat 0 as no class.
CFVObject* CFVEntity::m_pFirst = nullptr;
uint16_t CFVEntity::m_nMergeOption = 0;

namespace {
// The constant exists for its initializer, which ties the class name to the chain head during
// static initialization.
const bool g_EntityChainRegistered = CFVObject::SetClassChainAnchor("Entity", &CFVEntity::m_pFirst);

// The constructor and DropFromContextChain both ask here, so the diagram's entity count goes up
// and down under the same condition. With a diagram class id of 0 the answer is null whatever the
// context is.
CFVDiagram* DiagramContext(CFVObject* context) {
  if (context == nullptr || CFVRepository::m_nDiagramClass == 0 ||
      static_cast<uint16_t>(context->GetClass()) != CFVRepository::m_nDiagramClass)
    return nullptr;
  return dynamic_cast<CFVDiagram*>(context);
}
}  // namespace

CFVEntity::CFVEntity(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nEntityClass, name, context, id) {
  JoinClassChain();
  if (CFVDiagram* diagram = DiagramContext(context)) diagram->IncrementEntityCount();
  AddObject(this, sizeof(CFVEntity));
}

CFVEntity::~CFVEntity() { DeleteObject(this, sizeof(CFVEntity)); }

// Gives the address of the chain head, so the caller can change the head as well as read it. An id
// of 0 goes straight to the base, because class ids that are not yet loaded are also 0 and would
// match the attribute chain.
CFVObject** CFVEntity::GetContextChainAnchor(int16_t classId) {
  const auto id = static_cast<uint16_t>(classId);
  if (id != 0) {
    if (id == CFVRepository::m_nAttributeClass) return &m_pFirstAttribute;
    if (id == CFVRepository::m_nRelationshipClass) return &m_pFirstRelationship;
    if (id == CFVRepository::m_nAttGroupClass) return &m_pFirstAttGroup;
    if (id == CFVRepository::m_nSynonymClass) return &m_pFirstSynonym;
  }
  return CFVObject::GetContextChainAnchor(classId);
}

// Undoes the count made in the constructor. The diagram is reached through the context, so this
// happens before the base call takes the entity off its chain.
void CFVEntity::DropFromContextChain() {
  if (CFVDiagram* diagram = DiagramContext(GetContext())) diagram->DecrementEntityCount();
  CFVObject::DropFromContextChain();
}

// The caller owns the iterator and must delete it. Without a class factory there is none, which
// callers have to check for.
CFVIterator* CFVEntity::GetIterator(uint16_t order) {
  return m_pClassFactory != nullptr ? m_pClassFactory->CreateEntityIterator(this, order) : nullptr;
}

// ---- Flags and visibility ----

void CFVEntity::SetFlag(uint16_t flags, int on) {
  // The argument is a mask: the bits it names change together and the others stay. With 0x7
  // stored, switching 0x5 off leaves 0x2.
  if (on)
    m_nEntityFlags = static_cast<uint16_t>(m_nEntityFlags | flags);
  else
    m_nEntityFlags = static_cast<uint16_t>(m_nEntityFlags & ~flags);
  // Exactly the omitted bit is mirrored to the table twin's flag.
  if (flags & 0x1)
    if (auto* table = dynamic_cast<CFVTable*>(GetTwin())) table->SetFlag(0x1, on);
}

NRVRC CFVEntity::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* other = dynamic_cast<CFVEntity*>(target);
  // The derived and visible states are taken only by a whole direct copy, without a script or a
  // single named property. In every case the base call below still gets the same arguments.
  if (script == nullptr && property == nullptr && other != nullptr && other != this) {
    if (IsDerived() != other->IsDerived()) SetFlag(kDerived, other->IsDerived());
    if (IsVisible() != other->IsVisible()) SetVisible(other->IsVisible());
  }
  return CFVObject::TransformTo(target, property, script);
}

// Visibility is stored inverted, as a hidden bit, so a cleared bit means visible.
void CFVEntity::SetVisible(int on) {
  if (on)
    m_nNrvFlags &= ~kNrvHidden;
  else
    m_nNrvFlags |= kNrvHidden;
}

// ---- Relationships ----

int CFVEntity::IsChild() {
  // A relationship counts when this entity is its child and its parent is a different, existing
  // entity. One that joins the entity to itself does not make it a child.
  for (CFVObject* object = m_pFirstRelationship; object != nullptr; object = object->GetNextInContext()) {
    auto* relationship = dynamic_cast<CFVRelationship*>(object);
    if (relationship == nullptr) continue;
    CFVEntity* parent = relationship->GetParent();
    if (relationship->GetChild() == this && parent != nullptr && parent != this) return 1;
  }
  return 0;
}

// Derived wins over everything and gives 17. Otherwise the first identifying relationship gives 6,
// and without one, or without an iterator, the answer is 1.
uint16_t CFVEntity::GetType() {
  if (IsDerived()) return 17;
  uint16_t type = 1;
  if (CFVIterator* iterator = GetIterator(0)) {
    for (CFVObject* object = iterator->GetFirst(CFVRepository::m_nRelationshipClass); object != nullptr;
         object = iterator->GetNext()) {
      auto* relationship = dynamic_cast<CFVRelationship*>(object);
      if (relationship != nullptr && relationship->IsIdentifying()) {
        type = 6;
        // Leaves the loop rather than the method, so that the iterator is still deleted below.
        break;
      }
    }
    delete iterator;
  }
  return type;
}

int CFVEntity::IsManyToManyAssoc() {
  for (CFVObject* object = m_pFirstRelationship; object != nullptr; object = object->GetNextInContext()) {
    auto* relationship = dynamic_cast<CFVRelationship*>(object);
    if (relationship != nullptr && relationship->GetManyToManyAssoc() == this) return 1;
  }
  return 0;
}

// The first match in chain order is returned, without regard to case. Relationships that have no
// alias are passed over.
CFVRelationship* CFVEntity::FindRelWithAlias(const char* alias) {
  if (alias == nullptr) return nullptr;
  for (CFVObject* object = m_pFirstRelationship; object != nullptr; object = object->GetNextInContext()) {
    auto* relationship = dynamic_cast<CFVRelationship*>(object);
    if (relationship == nullptr) continue;
    const char* own = relationship->GetViewAlias();
    if (own != nullptr && strcasecmp(own, alias) == 0) return relationship;
  }
  return nullptr;
}

// Counts the attributes that name this relationship as their carrier. A null relationship
// therefore counts the attributes that have no carrier.
uint16_t CFVEntity::GetRelationMembersCount(CFVRelationship* relationship) {
  uint16_t count = 0;
  for (CFVObject* object = m_pFirstAttribute; object != nullptr; object = object->GetNextInContext()) {
    auto* attribute = dynamic_cast<CFVAttribute*>(object);
    if (attribute != nullptr && attribute->GetCarrierRel() == relationship) ++count;
  }
  return count;
}

CFVObject* CFVEntity::FindRelationshipColumn(CFVRelationship* relationship, const char* name) {
  if (name == nullptr) return nullptr;
  for (CFVObject* object = m_pFirstAttribute; object != nullptr; object = object->GetNextInContext()) {
    auto* attribute = dynamic_cast<CFVAttribute*>(object);
    if (attribute == nullptr || attribute->GetCarrierRel() != relationship) continue;
    // The name is compared with that of the column, the attribute's twin, which can differ from
    // the attribute's own name. An attribute without a column cannot match.
    CFVObject* column = attribute->GetTwin();
    if (column != nullptr && strcasecmp(column->GetName(), name) == 0) return column;
  }
  return nullptr;
}

// When the child already has another attribute of the same name, makes a copy of that one, carried
// by the relationship and made a child of the given attribute. Without such a namesake nothing
// changes. The new column is scripted only when both scripts are given.
void CFVEntity::MigrateDuplicateKey(CFVRelationship* relationship, CFVAttribute* attribute,
                                    CFVUpdateScript* firstScript, CFVUpdateScript* secondScript) {
  if (relationship == nullptr || attribute == nullptr || m_pClassFactory == nullptr) return;
  CFVEntity* child = relationship->GetChild();
  const char* name = attribute->GetName();
  if (child == nullptr || name == nullptr || *name == '\0') return;
  CFVAttribute* same = nullptr;
  for (CFVObject* object = child->m_pFirstAttribute; object != nullptr; object = object->GetNextInContext()) {
    auto* candidate = dynamic_cast<CFVAttribute*>(object);
    // Names are compared with regard to case here. The given attribute is excluded because it may
    // itself be on the child's chain, as it is when both ends are one entity.
    if (candidate != nullptr && candidate != attribute && std::strcmp(candidate->GetName(), name) == 0) {
      same = candidate;
      break;
    }
  }
  if (same == nullptr) return;
  // The copy needs the existing attribute's column and domain, and a table to put its column in.
  auto* sameColumn = dynamic_cast<CFVColumn*>(same->GetTwin());
  CFVDomain* sameDomain = sameColumn != nullptr ? sameColumn->GetDomain() : nullptr;
  auto* table = dynamic_cast<CFVTable*>(child->GetTwin());
  // All that the copy depends on is checked before the first object is created, so this return
  // leaves the model as it was.
  if (sameDomain == nullptr || table == nullptr) return;

  CFVAttribute* copy = m_pClassFactory->CreateAttribute(same->GetName(), child, 0);
  if (copy == nullptr) return;
  // The new domain sits beside the existing one: it has the same context and the same parent, but
  // is local to the copy.
  CFVDomain* local = m_pClassFactory->CreateDomain(nullptr, sameDomain->GetContext(), 0);
  if (local != nullptr) {
    local->SetDomainType(CFVDomain::kLocal);
    local->SetParent(sameDomain->GetParent());
    local->SetLocalTo(copy);
  }
  CFVColumn* column =
      m_pClassFactory->CreateColumn(sameColumn->GetName(), table, local, 0, CFVRepository::m_nColumnClass);
  if (column != nullptr) {
    copy->SetTwin(column);
    column->SetTwin(copy);
  }
  if (local != nullptr) local->SetFieldName(sameColumn->GetName());

  copy->TransformTo(same, nullptr, nullptr);
  // Cleared after the whole copy, so that no link brought over from the existing attribute
  // remains. The links that belong to the copy are made below.
  copy->SetCarrierRel(nullptr);
  copy->SetParentAttribute(nullptr);
  if (column != nullptr) column->TransformTo(sameColumn, nullptr, nullptr);
  if (CFVDomain* copyDomain = copy->GetDomain()) copyDomain->TransformTo(sameDomain, nullptr, nullptr);

  copy->SetCarrierRel(relationship);
  attribute->MakeChild(copy);
  // The id type is checked against 0 first, since an id not yet loaded would otherwise equal a
  // relationship type of 0 and make the copy primary.
  const uint16_t idType = CFVRepository::m_nIdRelType;
  copy->SetPrimary(idType != 0 && relationship->GetType() == idType ? 1 : 0);

  // The schema creates of the new column (with its attribute and domain) are made only while the
  // host's item of the table is linked to one that asks for them.
  if (firstScript == nullptr || secondScript == nullptr || column == nullptr) return;
  // This is the table of the entity the method is called on, not the child's table that received
  // the column.
  CFVObject* ownTable = GetTwin();
  void* item = ownTable != nullptr ? ownTable->GetNrvItem() : nullptr;
  NRV_ITEM* linked = item != nullptr ? NrvItemGetLinkedItem(item) : nullptr;
  if (linked == nullptr || NrvItemGetWord8(linked) != 0 || NrvItemGetWord20(linked) != 1) return;
  column->GenerateScriptActions(firstScript, secondScript);
}

// ---- Naming and identity ----

void CFVEntity::GetScriptName(std::string& out, int bold, int withClass) {
  // Only derived entities and many-to-many associations are named here, by their table first and
  // their own name second. The class word is added for derived ones alone.
  const int derived = IsDerived();
  if (!derived && !IsManyToManyAssoc()) {
    CFVObject::GetScriptName(out, bold, withClass);
    return;
  }
  out.clear();
  if (withClass && derived) {
    out += platform::LoadString(4001, "View");
    out += ' ';
  }
  if (bold) out += "{\\b";
  // A view is named by its table.
  CFVObject* table = GetTwin();
  const char* name = GetName();
  if (table != nullptr)
    out += table->GetName();
  else if (name != nullptr && *name != '\0')
    out += name;
  else
    out += "[unnamed]";
  if (bold) out += "\\}";
}

NRVCOMP CFVEntity::CompareIdentity(CFVObject* other) {
  NRVCOMP result = CFVObject::CompareIdentity(other);
  // Two entities shown as different items in the host are different even when their ids agree.
  if ((result == NRVCOMP_IDENTICAL || result == NRVCOMP_UNDECIDED) && other != nullptr) {
    // A handle of 0 decides nothing: handles 5 and 7 make the entities different, while 5 and 0
    // leave the result as it was.
    const uintptr_t own = GetClientHandle();
    const uintptr_t theirs = other->GetClientHandle();
    if (own != 0 && theirs != 0 && theirs != own) result = NRVCOMP_DIFFERENT;
  }
  // Names settle only what the base left undecided, and here their case matters.
  if (result == NRVCOMP_UNDECIDED)
    result = std::strcmp(GetName(), other->GetName()) == 0 ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
  return result;
}

// Both entities need a table. An undecided answer from the tables counts as different.
NRVCOMP CFVEntity::ComparePhysicalIdentity(CFVObject* other) {
  auto* entity = dynamic_cast<CFVEntity*>(other);
  CFVObject* table = GetTwin();
  CFVObject* otherTable = entity != nullptr ? entity->GetTwin() : nullptr;
  if (table == nullptr || otherTable == nullptr) return NRVCOMP_DIFFERENT;
  // The tables decide (derived flags, then names without regard to case).
  return table->ComparePhysicalIdentity(otherTable) == NRVCOMP_IDENTICAL ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
}

// ---- The entity iterator ----

namespace {

// Must agree with the cases in EntityStageClass: a case at or beyond this number is never reached
// by the walk.
constexpr int kEntityStages = 4;

// The class of each stage of the walk over everything, in its order.
uint16_t EntityStageClass(int stage) {
  switch (stage) {
    case 0: return CFVRepository::m_nAttributeClass;
    case 1: return CFVRepository::m_nRelationshipClass;
    case 2: return CFVRepository::m_nAttGroupClass;
    case 3: return CFVRepository::m_nSynonymClass;
    default: return 0;
  }
}

// Turns a class id back into its stage, for example 3 for the synonym class, or -1 when the entity
// has no such chain. Initialize and Yields both rely on it, so they accept the same classes.
int EntityStageOf(int classId) {
  if (classId <= 0) return -1;
  for (int stage = 0; stage < kEntityStages; ++stage)
    if (EntityStageClass(stage) != 0 && EntityStageClass(stage) == static_cast<uint16_t>(classId)) return stage;
  return -1;
}

}  // namespace

CFVEntityIterator::CFVEntityIterator(CFVEntity* entity, uint16_t order) : CFVIterator(entity, order) {
  AddObject(this, sizeof(CFVEntityIterator));
  // A virtual call made while the base constructor runs cannot reach this class, so its own set-up
  // is run here.
  CFVEntityIterator::Initialize(m_nSelect);
}

CFVEntityIterator::~CFVEntityIterator() { DeleteObject(this, sizeof(CFVEntityIterator)); }

CFVObject** CFVEntityIterator::StageAnchor(int stage) const {
  const uint16_t classId = EntityStageClass(stage);
  // Until the system tables are loaded the class ids are 0, which names no chain.
  if (m_pObject == nullptr || classId == 0) return nullptr;
  return m_pObject->GetContextChainAnchor(static_cast<int16_t>(classId));
}

// A positive class id selects one chain and 0 selects all four in turn. An unknown class gets
// stage -1, which has class 0 and so no anchor, and the walk yields nothing.
void CFVEntityIterator::Initialize(int select) {
  CFVIterator::Initialize(select);
  // A reused iterator must start again at the first chain instead of where its last walk stopped.
  ResetStages();
  if (select <= 0 || m_pObject == nullptr) return;
  CFVObject** anchor = StageAnchor(EntityStageOf(select));
  if (anchor != nullptr)
    SetChainWalk(anchor);
  else
    SetNothing();
}

int CFVEntityIterator::Yields(uint16_t classId) { return EntityStageOf(classId) >= 0 ? 1 : 0; }

CFVObject* CFVEntityIterator::Get() {
  for (;;) {
    // Asked again after each skipped object, so even a whole chain of them does not end the walk;
    // only a null from here does.
    CFVObject* candidate = NextInStages(kEntityStages);
    if (candidate == nullptr) return nullptr;
    if (candidate->IsSkipped() && !WithSkipped()) continue;
    return candidate;
  }
}
