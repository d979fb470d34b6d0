// The attribute: construction and unlinking, the migration tree, key flags, properties,
// identity, modification, naming, omission and create order.
#include "zovev/attribute.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "create_order.h"
#include "logical_walk.h"
#include "platform/strings.h"
#include "property_values.h"
#include "zovev/att_group.h"
#include "zovev/class_factory.h"
#include "zovev/column.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/message.h"
#include "zovev/migrator.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

CFVObject* CFVAttribute::m_pFirst = nullptr;

namespace {
const bool g_AttributeChainRegistered = CFVObject::SetClassChainAnchor("Attribute", &CFVAttribute::m_pFirst);

// The attributes met on a walk along links that stored rows set, which may run into a loop.
// Short walks (the usual ones) stay in the small array, which allocates nothing.
class Met {
 public:
  // False when the attribute was met already.
  bool Add(const CFVAttribute* attribute) {
    if (m_Set.empty()) {
      if (std::find(m_Few.begin(), m_Few.begin() + m_nFew, attribute) != m_Few.begin() + m_nFew) return false;
      if (m_nFew < kFew) {
        m_Few[m_nFew++] = attribute;
        return true;
      }
      m_Set.insert(m_Few.begin(), m_Few.end());
    }
    return m_Set.insert(attribute).second;
  }

 private:
  static constexpr size_t kFew = 16;
  std::array<const CFVAttribute*, kFew> m_Few{};
  size_t m_nFew = 0;
  std::unordered_set<const CFVAttribute*> m_Set;
};

const char* NameOf(CFVObject* object) {
  const char* name = object != nullptr ? object->GetName() : nullptr;
  return name != nullptr ? name : "";
}

// Shows, then logs a message of number 2 (severity 16).
template <typename... Args>
void ShowMissing(const char* format, Args... args) {
  CMessage* message = new CMessage(format, 2, 16, args...);
  message->Display(0);
  message->Log();
}
}  // namespace

CFVAttribute::CFVAttribute(const char* name, CFVEntity* entity, uint32_t id)
    : CFVObject(CFVRepository::m_nAttributeClass, name, entity, id) {
  // Migrated attributes can be the same without sharing an id or a name.
  SetIdentityKeys(NRV_IDENTITY_WALK);
  JoinClassChain();
  if (entity != nullptr) AppendAttributeToChain();
  AddObject(this, sizeof(CFVAttribute));
}

CFVAttribute::CFVAttribute(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nAttributeClass, name, context, id) {
  SetIdentityKeys(NRV_IDENTITY_WALK);
  JoinClassChain();
  AddObject(this, sizeof(CFVAttribute));
}

CFVAttribute::~CFVAttribute() {
  Clear();
  DeleteObject(this, sizeof(CFVAttribute));
}

CFVEntity* CFVAttribute::GetEntity() const {
  CFVObject* context = GetContext();
  if (context == nullptr || CFVRepository::m_nEntityClass == 0 ||
      static_cast<uint16_t>(context->GetClass()) != CFVRepository::m_nEntityClass)
    return nullptr;
  return dynamic_cast<CFVEntity*>(context);
}

void CFVAttribute::MakeChild(CFVAttribute* child) {
  if (child == nullptr) return;
  child->SetParentAttribute(this);
  CFVAttribute* last = GetFirstChild();
  if (last == nullptr) {
    SetFirstChild(child);
    return;
  }
  while (last->GetNextSibling() != nullptr) last = last->GetNextSibling();
  last->SetNextSibling(child);
}

// ---- Unlinking ----

void CFVAttribute::Clear() {
  // Out of the parent's children.
  if (CFVAttribute* parent = GetParentAttribute()) {
    CFVAttribute* next = GetNextSibling();
    if (parent->GetFirstChild() != this) {
      Met met;
      for (CFVAttribute* sibling = parent->GetFirstChild(); sibling != nullptr && met.Add(sibling);
           sibling = sibling->GetNextSibling()) {
        if (sibling->GetNextSibling() == this) {
          sibling->SetNextSibling(next);
          break;
        }
      }
    } else {
      // The first of the following siblings that still has a parent attribute.
      Met met;
      CFVAttribute* first = next;
      while (first != nullptr && first->GetParentAttribute() == nullptr && met.Add(first)) first = first->GetNextSibling();
      if (first != nullptr && first->GetParentAttribute() == nullptr) first = nullptr;
      parent->SetFirstChild(first);
    }
    SetParentAttribute(nullptr);
    SetNextSibling(nullptr);
  }
  // The children become attributes of their own. Descendants further down that name this one as
  // their base read it as gone once it is (the links are read through the handle table).
  {
    Met met;
    CFVAttribute* child = GetFirstChild();
    while (child != nullptr && met.Add(child)) {
      CFVAttribute* next = child->GetNextSibling();
      child->SetCarrierRel(nullptr);
      child->SetParentAttribute(nullptr);
      child->SetBaseAttribute(nullptr);
      child->SetNextSibling(nullptr);
      child = next;
    }
    SetFirstChild(nullptr);
  }
  // Each group's Remove takes the group out of this attribute's array too.
  while (!m_AttGroups.empty()) {
    CFVAttGroup* group = m_AttGroups.front();
    group->Remove(this);
    // A group that no longer lists this attribute leaves the array all the same.
    if (!m_AttGroups.empty() && m_AttGroups.front() == group) m_AttGroups.erase(m_AttGroups.begin());
  }
  if (CFVDomain* local = m_pLocalDomain) local->SetLocalTo(nullptr);
  m_pLocalDomain = nullptr;
  UnchainLogical();
  SetCarrierRel(nullptr);
  SetBaseAttribute(nullptr);
  m_nPendingParentAttId = 0;
  m_nPendingBaseAttId = 0;
  m_nKeyFlags = 0;
  CFVObject::Clear();
}

CFVDomain* CFVAttribute::GetDomain() const {
  auto* column = dynamic_cast<CFVColumn*>(GetTwin());
  return column != nullptr ? column->GetDomain() : nullptr;
}

void CFVAttribute::DropFromContextChain() {
  if (CFVEntity* entity = GetEntity()) {
    CFVAttribute* hint = m_PrevLogicalHint.Get();
    if (entity->GetLogicalChainAnchor() == this) {
      entity->SetLogicalChainAnchor(GetNextLogical());
    } else if (hint != nullptr && hint->GetContext() == entity && hint->GetNextLogical() == this) {
      // The attribute that links here: an entity's attributes leave one by one without a walk.
      hint->SetNextLogical(GetNextLogical());
    } else {
      for (model_order::LogicalWalk walk(entity); walk.Current() != nullptr; walk.Next()) {
        if (walk.Current() != this) continue;
        if (CFVAttribute* previous = walk.Previous()) previous->SetNextLogical(GetNextLogical());
        break;
      }
    }
  }
  CFVObject::DropFromContextChain();
}

unsigned int CFVAttribute::Use() { return CFVObject::Use(); }

// ---- The migration tree ----

CFVAttribute* CFVAttribute::GetOwner() {
  if (!IsForeignKey()) return this;
  Met met;
  met.Add(this);
  CFVAttribute* current = this;
  for (;;) {
    CFVAttribute* next = current->GetBaseAttribute();
    if (next == nullptr) next = current->GetParentAttribute();
    // Links from stored rows may run in a loop: the climb stops before an attribute met already.
    if (next == nullptr || !met.Add(next)) return current;
    current = next;
  }
}

void CFVAttribute::DestroyWithChildren(CFVIdMap* idMap) {
  // The attribute, then its migrated descendants depth first; each is held until its turn.
  std::vector<CFVAttribute*> work;
  Met met;
  auto take = [&](CFVObject* object) {
    auto* attribute = dynamic_cast<CFVAttribute*>(object);
    if (attribute == nullptr || !met.Add(attribute)) return false;
    if (idMap != nullptr) idMap->erase(attribute->GetId());
    attribute->Use();
    work.push_back(attribute);
    return true;
  };
  CFVMigrator* walker = m_pClassFactory != nullptr ? m_pClassFactory->CreateMigrator() : new CFVMigrator();
  if (walker == nullptr) return;
  walker->StartAt(this);
  CFVObject* object = walker->GetFirst();
  while (object != nullptr) {
    CFVObject* next = walker->GetNext(NRV_MIGRATE_DOWN);
    // A tree whose links run in a loop ends at the attribute met again.
    if (!take(object)) break;
    object = next;
  }
  delete walker;
  // Descendants before their ancestors, this attribute last.
  for (auto it = work.rbegin(); it != work.rend(); ++it) {
    (*it)->DropFromContextChain();
    (*it)->Drop();
  }
}

int CFVAttribute::IsDerived() const {
  CFVEntity* entity = GetEntity();
  return entity != nullptr && entity->IsDerived() ? 1 : 0;
}

// ---- Properties ----

NRVRC CFVAttribute::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  if (name != nullptr && std::strcmp(name, "Is Primary Key") == 0) {
    // Only an integer of 1, 2 or 4 bytes is a value; anything else changes nothing.
    if (type != NRV_DT_INTEGER || value == nullptr || (size != 1 && size != 2 && size != 4))
      return model_props::Refuse(NRVRC_BAD_VALUE, name, nullptr, 0);
    SetPrimary(IntegerFromPropertyBuffer(type, size, value) != 0);
    return NRVRC_OK;
  }
  return CFVObject::SetProperty(name, type, size, value);
}

NRVRC CFVAttribute::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  if (name != nullptr && std::strcmp(name, "Is Primary Key") == 0) {
    if (buffer != nullptr) {
      if (size > 0) std::memset(buffer, 0, size);
      IntegerToPropertyBuffer(static_cast<uint32_t>(IsPrimaryKey()), type, size, buffer);
    }
    return NRVRC_OK;
  }
  return CFVObject::GetProperty(name, type, size, buffer);
}

// ---- Identity and modification ----

namespace {

// The pairs a recursion along parent links is working on (parent links from stored rows may
// run in a loop): a pair met again inside its own step is not followed a second time. One stack
// per kind of step.
template <int Kind>
struct InProgress {
  InProgress(const CFVObject* a, const CFVObject* b) { Stack().emplace_back(a, b); }
  ~InProgress() { Stack().pop_back(); }
  InProgress(const InProgress&) = delete;
  InProgress& operator=(const InProgress&) = delete;
  static bool Under(const CFVObject* a, const CFVObject* b) {
    const auto& stack = Stack();
    return std::find(stack.begin(), stack.end(), std::make_pair(a, b)) != stack.end();
  }
  static std::vector<std::pair<const CFVObject*, const CFVObject*>>& Stack() {
    static std::vector<std::pair<const CFVObject*, const CFVObject*>> stack;
    return stack;
  }
};
// Two parent attributes compared inside their children's comparison; an attribute asked whether
// it is omitted through its child.
using Comparing = InProgress<0>;
using Omitting = InProgress<1>;

bool Recursive(CFVRelationship* relationship) { return relationship != nullptr && relationship->IsRecursive(); }

}  // namespace

NRVCOMP CFVAttribute::CompareIdentity(CFVObject* other) {
  const NRVCOMP base = CFVObject::CompareIdentity(other);
  if (base != NRVCOMP_UNDECIDED) return base;
  auto* b = dynamic_cast<CFVAttribute*>(other);
  if (b == nullptr) return NRVCOMP_DIFFERENT;
  if (IsDerived() != b->IsDerived()) return NRVCOMP_DIFFERENT;
  const bool sameName = std::strcmp(GetName(), b->GetName()) == 0;
  if (IsForeignKey()) {
    if (!b->IsForeignKey() && !Recursive(GetCarrierRel()) && !IsDerived() && sameName) return NRVCOMP_IDENTICAL;
    CFVRelationship* theirs = b->GetCarrierRel();
    if (theirs == nullptr || GetCarrierRel()->Compare(theirs, 0) == NRVCOMP_DIFFERENT) return NRVCOMP_DIFFERENT;
    CFVAttribute* mine = GetParentAttribute();
    CFVAttribute* their = b->GetParentAttribute();
    // Two foreign keys without parent attributes are the same; one without is not.
    if (mine == nullptr || their == nullptr) return mine == their ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
    if (Comparing::Under(mine, their)) return NRVCOMP_IDENTICAL;
    Comparing guard(mine, their);
    return mine->CompareIdentity(their) == NRVCOMP_DIFFERENT ? NRVCOMP_DIFFERENT : NRVCOMP_IDENTICAL;
  }
  if (b->IsForeignKey())
    return !IsDerived() && sameName && !Recursive(b->GetCarrierRel()) ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
  // Attributes of derived entities compare the field names of their local domains (none reads as
  // an empty field name); every other attribute its name.
  if (IsDerived()) {
    const char* mineField = m_pLocalDomain != nullptr ? m_pLocalDomain->GetFieldName() : "";
    const char* theirField = b->m_pLocalDomain != nullptr ? b->m_pLocalDomain->GetFieldName() : "";
    if (std::strcmp(mineField, theirField) != 0) return NRVCOMP_DIFFERENT;
  } else if (!sameName) {
    return NRVCOMP_DIFFERENT;
  }
  CFVObject* mine = GetContext();
  CFVObject* theirs = b->GetContext();
  if (mine == nullptr || theirs == nullptr) return mine == theirs ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
  return mine->Compare(theirs, 0);
}

int CFVAttribute::IsModified(CFVObject* other) {
  if (CFVObject::IsModified(other)) return 1;
  auto* b = dynamic_cast<CFVAttribute*>(other);
  if (b == nullptr) return 1;
  if (std::strcmp(GetName(), b->GetName()) != 0) return 1;
  if (IsPrimaryKey() != b->IsPrimaryKey()) return 1;
  auto differ = [](CFVObject* x, CFVObject* y) {
    if (x == nullptr || y == nullptr) return x != y;
    return x->CompareIdentity(y) != NRVCOMP_IDENTICAL;
  };
  if (differ(GetCarrierRel(), b->GetCarrierRel())) return 1;
  if (differ(GetParentAttribute(), b->GetParentAttribute())) return 1;
  if (differ(GetBaseAttribute(), b->GetBaseAttribute())) return 1;
  return differ(GetNextLogical(), b->GetNextLogical()) ? 1 : 0;
}

// ---- Transformation ----

namespace {

bool Names(const char* property, const char* name) { return property == nullptr || std::strcmp(property, name) == 0; }

}  // namespace

// The attribute's updates with a script: its key flag, its three references and its place in
// the entity's logical order, then the generic steps.
static NRVRC TransformAttributeInto(CFVAttribute* self, CFVAttribute* other, const char* property,
                                    CFVUpdateScript* script) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  if (factory == nullptr) return NRVRC_INTERNAL;
  if (Names(property, "Is Primary Key") && self->IsPrimaryKey() != other->IsPrimaryKey())
    script->Insert(factory->CreateDoSetProperty(self, other, "Is Primary Key"));
  struct Reference {
    const char* name;
    CFVObject* mine;
    CFVObject* theirs;
  } references[] = {{"Carrier Rel", self->GetCarrierRel(), other->GetCarrierRel()},
                    {"Parent Attribute", self->GetParentAttribute(), other->GetParentAttribute()},
                    {"Base Attribute", self->GetBaseAttribute(), other->GetBaseAttribute()}};
  for (Reference& reference : references)
    if (Names(property, reference.name))
      self->TransformReferenceProp(other, &reference.mine, reference.theirs, reference.name, script);
  if (Names(property, "Successor") && self->GetContext() != other->GetContext()) {
    CFVAttribute* mine = self->GetNextLogical();
    CFVAttribute* theirs = other->GetNextLogical();
    const bool differ = (mine == nullptr) != (theirs == nullptr) ||
                        (mine != nullptr && mine->Compare(theirs, 0) == NRVCOMP_DIFFERENT);
    if (differ) {
      // The target ends its entity here: a successor this image knows only by id is kept for it.
      auto* diagram = dynamic_cast<CFVDiagram*>(self->GetDiagram());
      auto* targetDiagram = dynamic_cast<CFVDiagram*>(other->GetDiagram());
      if (mine != nullptr && theirs == nullptr && diagram != nullptr && targetDiagram != nullptr) {
        for (CFVAttribute* next = mine; next != nullptr; next = next->GetNextLogical()) {
          if (const uint32_t id = diagram->GetDanglingSuccessorId(next); id != 0) {
            targetDiagram->SetDanglingSuccessorId(other, id);
            break;
          }
          if (next->GetNextLogical() == mine) break;  // a ring ends the walk
        }
      }
      script->Insert(factory->CreateDoSetProperty(self, other, "Successor"));
    }
  }
  return self->CFVObject::TransformTo(other, property, script);
}

NRVRC CFVAttribute::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* other = dynamic_cast<CFVAttribute*>(target);
  if (other == nullptr || other == this) return CFVObject::TransformTo(target, property, script);
  if (script != nullptr) return TransformAttributeInto(this, other, property, script);
  if (Names(property, "Is Primary Key") && IsPrimaryKey() != other->IsPrimaryKey()) SetPrimary(other->IsPrimaryKey());
  // The references go through the shared step; a setter runs only when its reference changes,
  // and a match of another kind than the reference's stands for none.
  auto copied = [this, other](CFVObject* mine, CFVObject* theirs, const char* name) {
    CFVObject* value = mine;
    TransformReferenceProp(other, &value, theirs, name, nullptr);
    return value;
  };
  if (Names(property, "Carrier Rel")) {
    CFVRelationship* mine = GetCarrierRel();
    CFVObject* value = copied(mine, other->GetCarrierRel(), "Carrier Rel");
    if (value != mine) SetCarrierRel(dynamic_cast<CFVRelationship*>(value));
  }
  if (Names(property, "Parent Attribute")) {
    CFVAttribute* mine = GetParentAttribute();
    CFVObject* value = copied(mine, other->GetParentAttribute(), "Parent Attribute");
    if (value != mine) SetParentAttribute(dynamic_cast<CFVAttribute*>(value));
  }
  if (Names(property, "Base Attribute")) {
    CFVAttribute* mine = GetBaseAttribute();
    CFVObject* value = copied(mine, other->GetBaseAttribute(), "Base Attribute");
    if (value != mine) SetBaseAttribute(dynamic_cast<CFVAttribute*>(value));
  }
  if (Names(property, "Successor") && GetContext() != other->GetContext()) {
    CFVAttribute* mine = GetNextLogical();
    CFVAttribute* theirs = other->GetNextLogical();
    const bool differ = (mine == nullptr) != (theirs == nullptr) ||
                        (mine != nullptr && mine->Compare(theirs, 0) == NRVCOMP_DIFFERENT);
    if (differ) {
      CFVAttribute* successor = nullptr;
      if (theirs != nullptr) {
        successor = GetContext() != nullptr ? dynamic_cast<CFVAttribute*>(theirs->FindMatch(GetContext())) : nullptr;
        if (successor == nullptr)
          ShowMissing("Successor %s of attribute %s.%s in diagram %s has no equivalent in diagram %s", NameOf(theirs),
                      NameOf(other->GetContext()), NameOf(other), NameOf(other->GetDiagram()), NameOf(GetDiagram()));
      }
      OrderLogical(successor);
    }
  }
  return CFVObject::TransformTo(target, property, script);
}

CFVObject* CFVAttribute::Copy(CFVObject* context, NRV_COPY_FLAGS flags) {
  CFVObject* copy = AllocateSimilar(static_cast<uint16_t>(GetClass()), GetSubclassId(), GetName(), context, GetId(),
                                    GetSubObjectId());
  if (copy == nullptr) return nullptr;
  // Allocated in a context, the attribute is on no order yet (a factory may have put it at the
  // end already); a successor transform can only place an attribute that is on one.
  auto* attribute = dynamic_cast<CFVAttribute*>(copy);
  CFVEntity* entity = attribute != nullptr ? attribute->GetEntity() : nullptr;
  if (entity != nullptr && LastLogical(entity) != attribute) attribute->AppendAttributeToChain();
  return PostCopy(copy, flags);
}

// ---- Naming, omission, create order, client handle ----

void CFVAttribute::GetScriptName(std::string& out, int bold, int withClass) {
  out.clear();
  const int derived = IsDerived();
  if (withClass) {
    if (derived) {
      out += platform::LoadString(4001, "View");
      out += ' ';
    }
    out += GetClassName();
    out += ' ';
  }
  if (!derived) {
    std::string entityName;
    if (CFVEntity* entity = GetEntity()) entity->GetScriptName(entityName, bold, 0);
    if (bold) out += "{\\b";
    out += entityName;
    out += '.';
    out += GetName();
    if (bold) out += "\\}";
    return;
  }
  if (CFVObject* column = GetTwin()) {
    std::string columnName;
    column->GetScriptName(columnName, bold, 0);
    out += columnName;
    return;
  }
  out += platform::LoadString(4003, "[unnamed]");
}

void CFVAttribute::AddDiscriminatorUse(CFVSubtypeRelationship* relationship) {
  if (relationship == nullptr) return;
  // Links whose relationship has gone are let go on the way.
  m_DiscriminatorOf.EraseIf([](const CFVLink<CFVSubtypeRelationship>& link) { return !link.IsSet(); });
  m_DiscriminatorOf.push_back(CFVLink<CFVSubtypeRelationship>(relationship));
}

void CFVAttribute::RemoveDiscriminatorUse(CFVSubtypeRelationship* relationship) {
  m_DiscriminatorOf.EraseIf([relationship](const CFVLink<CFVSubtypeRelationship>& link) {
    CFVSubtypeRelationship* held = link.Get();
    return held == nullptr || held == relationship;
  });
}

bool CFVAttribute::IsDiscriminatorOfKeptSubtype() {
  // The relationships the walk of the attribute's diagram would yield: those of its entities
  // (the relationships' children) that are not skipped.
  CFVObject* diagram = GetDiagram();
  if (diagram == nullptr) return false;
  const uint32_t handle = GetHandle();
  for (const CFVLink<CFVSubtypeRelationship>& link : m_DiscriminatorOf) {
    CFVSubtypeRelationship* relationship = link.Get();
    if (relationship == nullptr || relationship->IsSkipped() || !relationship->IsSubtype()) continue;
    CFVEntity* child = relationship->GetChild();
    if (child == nullptr || child->GetContext() != diagram) continue;
    if (relationship->GetDiscriminator() == handle && !relationship->IsOmitted()) return true;
  }
  return false;
}

int CFVAttribute::IsOmitted() {
  CFVEntity* entity = GetEntity();
  if (entity != nullptr && entity->IsOmitted()) return 1;
  // The discriminator of a subtype relationship that is not omitted is not omitted either. Every
  // such relationship holds a use on it, and is found in the attribute's own list.
  if (GetUseCount() > 1 && IsDiscriminatorOfKeptSubtype()) return 0;
  CFVRelationship* carrier = GetCarrierRel();
  if (carrier != nullptr && carrier->IsOmitted()) return 1;
  CFVAttribute* parent = GetParentAttribute();
  if (parent != nullptr && !Omitting::Under(this, parent)) {
    // Parent links from stored rows may run in a loop; an attribute met again is not omitted.
    Omitting guard(this, parent);
    if (parent->IsOmitted()) return 1;
  }
  if (carrier != nullptr && parent != nullptr) return 0;
  if (entity != nullptr && !entity->IsVisible()) {
    if (entity->IsFlagged(CFVEntity::kReachedDown) && !IsForeignKey()) return 1;
    if (entity->IsFlagged(CFVEntity::kReachedUp) && !IsPrimaryKey()) return 1;
  }
  return 0;
}

namespace {

// Create orders that no loop decided, and each entity's predecessors in its logical order, kept
// while the model stays as it was: every attribute of a model asked in turn costs one walk.
model_order::StampedOrders g_CreateOrders;
model_order::StampedMemo<std::unordered_map<const CFVAttribute*, CFVAttribute*>> g_Predecessors;

}  // namespace

uint16_t CFVAttribute::GetCreateOrder() {
  // The order of an attribute is one more than that of its parent attribute (5 without one),
  // and at least one more than that of its predecessor in the logical order. Provisional 5 ends
  // a loop through parents or predecessors. The predecessors of each entity met are taken in one
  // walk along its order, and the computation keeps its own stack.
  //
  // An answer that met a provisional value (or one that did) depends on where the computation
  // started: it is kept for this call only. Any other answer is the same from every start and
  // is kept in the memo for the calls after.
  if (const uint16_t* kept = g_CreateOrders.Find(this)) return *kept;
  auto predecessorOf = [](const CFVAttribute* attribute) -> CFVAttribute* {
    CFVEntity* entity = attribute->GetEntity();
    if (entity == nullptr) return nullptr;
    const auto* map = g_Predecessors.Find(entity);
    if (map == nullptr) {
      std::unordered_map<const CFVAttribute*, CFVAttribute*> fresh;
      for (model_order::LogicalWalk walk(entity); walk.Current() != nullptr; walk.Next())
        fresh.try_emplace(walk.Current(), walk.Previous());
      g_Predecessors.Put(entity, std::move(fresh));
      map = g_Predecessors.Find(entity);
      if (map == nullptr) return nullptr;
    }
    auto found = map->find(attribute);
    return found != map->end() ? found->second : nullptr;
  };
  // The usual case, an attribute asked for after its parent and its predecessor: both orders
  // are kept, and the answer is taken from them as the walk below would take it.
  if (const CFVAttribute* parent = GetParentAttribute(); parent != this) {
    const uint16_t* parentKept = parent != nullptr ? g_CreateOrders.Find(parent) : nullptr;
    if (parent == nullptr || parentKept != nullptr) {
      const uint16_t parentOrder = parentKept != nullptr ? *parentKept : 0;
      const CFVAttribute* previous = predecessorOf(this);
      const uint16_t* previousKept = previous != nullptr && previous != this ? g_CreateOrders.Find(previous) : nullptr;
      if (previous == nullptr || previousKept != nullptr) {
        const uint16_t previousOrder = previousKept != nullptr ? *previousKept : 0;
        uint16_t order = parent != nullptr ? model_order::OrderAfter(this, parentOrder, 0) : uint16_t{5};
        if (previous != nullptr && order != model_order::kNoCreateOrder)
          order = model_order::OrderAfter(this, previousOrder, order);
        g_CreateOrders.Put(this, order);
        return order;
      }
    }
  }
  struct Entry {
    uint16_t order;
    bool open;     // still being computed: its value is the provisional one
    bool looped;   // it met a provisional value
  };
  std::unordered_map<const CFVAttribute*, Entry> orders;
  struct Frame {
    const CFVAttribute* attribute;
    int stage;
    uint16_t order;
    bool looped;
  };
  std::vector<Frame> stack{{this, 0, 0, false}};
  uint16_t answer = 0;        // what the frame just finished answered
  bool answerLooped = false;  // whether that answer met a provisional value
  while (!stack.empty()) {
    Frame& frame = stack.back();
    switch (frame.stage) {
      case 0: {
        if (const uint16_t* kept = g_CreateOrders.Find(frame.attribute)) {
          answer = *kept;
          answerLooped = false;
          stack.pop_back();
          continue;
        }
        auto [it, fresh] = orders.try_emplace(frame.attribute, Entry{uint16_t{5}, true, false});
        if (!fresh) {
          answer = it->second.order;
          answerLooped = it->second.open || it->second.looped;
          stack.pop_back();
          continue;
        }
        if (CFVAttribute* parent = frame.attribute->GetParentAttribute()) {
          frame.stage = 1;
          stack.push_back({parent, 0, 0, false});
          continue;
        }
        frame.order = 5;
        frame.stage = 2;
        continue;
      }
      case 1:
        frame.looped = frame.looped || answerLooped;
        frame.order = model_order::OrderAfter(const_cast<CFVAttribute*>(frame.attribute), answer, 0);
        frame.stage = 2;
        continue;
      case 2:
        if (CFVAttribute* previous = predecessorOf(frame.attribute)) {
          frame.stage = 3;
          stack.push_back({previous, 0, 0, false});
          continue;
        }
        break;
      case 3:
        frame.looped = frame.looped || answerLooped;
        // An attribute after one that has no order has none either.
        if (frame.order != model_order::kNoCreateOrder)
          frame.order = model_order::OrderAfter(const_cast<CFVAttribute*>(frame.attribute), answer, frame.order);
        break;
    }
    orders[frame.attribute] = Entry{frame.order, false, frame.looped};
    if (!frame.looped) g_CreateOrders.Put(frame.attribute, frame.order);
    answer = frame.order;
    answerLooped = frame.looped;
    stack.pop_back();
  }
  return answer;
}

uintptr_t CFVAttribute::FindClientHandle() {
  CFVEntity* entity = GetEntity();
  if (entity == nullptr) return GetClientHandle();
  const char* name = GetName();
  if (name == nullptr || *name == '\0') return 0;
  CFVObject** head = entity->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nAttributeClass));
  if (head == nullptr) return 0;
  for (CFVObject* object = *head; object != nullptr; object = object->GetNextInContext()) {
    const char* other = object->GetName();
    if (other != nullptr && std::strcmp(name, other) == 0 && object->GetClientHandle() != 0)
      return object->GetClientHandle();
  }
  return 0;
}

CFVAttGroup* CFVAttribute::GetAttGroup(int i) const {
  if (i < 0 || i >= GetAttGroupArraySize()) return nullptr;
  return m_AttGroups[static_cast<size_t>(i)];
}
