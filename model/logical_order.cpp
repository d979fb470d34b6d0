// The logical order of an entity's attributes: the chain from the entity's head through each
// attribute's next link, its rebuild from stored successors, and the unification of attributes.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <numeric>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "logical_walk.h"
#include "zovev/attribute.h"
#include "zovev/entity.h"
#include "zovev/repository.h"

namespace {

using model_order::LogicalWalk;

// Names that unification and the order's runs compare: an unnamed attribute shares its name with
// none.
bool SameName(const CFVAttribute* a, const CFVAttribute* b) {
  const char* x = a->GetName();
  const char* y = b->GetName();
  return x != nullptr && y != nullptr && *x != '\0' && std::strcmp(x, y) == 0;
}

const char* NameOf(const CFVObject* object) {
  const char* name = object != nullptr ? object->GetName() : nullptr;
  return name != nullptr ? name : "";
}

// Links attribute in after previous (null: at the head), in front of next.
void LinkAfter(CFVEntity* entity, CFVAttribute* previous, CFVAttribute* attribute, CFVAttribute* next) {
  attribute->SetNextLogical(next);
  if (previous != nullptr)
    previous->SetNextLogical(attribute);
  else
    entity->SetLogicalChainAnchor(attribute);
}

// The attributes on the entity's attribute chain, in chain order.
std::vector<CFVAttribute*> ChainAttributes(CFVEntity* entity) {
  std::vector<CFVAttribute*> chain;
  CFVObject** head = entity->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nAttributeClass));
  if (head == nullptr || CFVRepository::m_nAttributeClass == 0) return chain;
  for (CFVObject* object = *head; object != nullptr; object = object->GetNextInContext())
    if (auto* attribute = dynamic_cast<CFVAttribute*>(object)) chain.push_back(attribute);
  return chain;
}

}  // namespace

// ---- The attribute's side ----

CFVAttribute* CFVAttribute::LastLogical(CFVEntity* entity) {
  CFVAttribute* head = entity->GetLogicalChainAnchor();
  if (head == nullptr) return nullptr;
  // The hint stands last when it ends the order and is the head or is linked to by an attribute
  // of the entity: every change of the order keeps the back links, and an attribute taken off
  // the order is unlinked on both sides.
  CFVAttribute* hint = entity->GetLastLogicalHint();
  if (hint != nullptr && hint->GetEntity() == entity && hint->GetNextLogical() == nullptr) {
    if (hint == head) return hint;
    CFVAttribute* previous = hint->m_PrevLogicalHint.Get();
    if (previous != nullptr && previous != hint && previous->GetEntity() == entity &&
        previous->GetNextLogical() == hint)
      return hint;
  }
  CFVAttribute* last = head;
  for (LogicalWalk walk(entity); walk.Current() != nullptr; walk.Next()) last = walk.Current();
  entity->SetLastLogicalHint(last);
  return last;
}

void CFVAttribute::AppendAttributeToChain() {
  CFVEntity* entity = GetEntity();
  if (entity == nullptr) return;
  CFVAttribute* last = LastLogical(entity);
  if (last == nullptr)
    entity->SetLogicalChainAnchor(this);
  else
    last->SetNextLogical(this);
  entity->SetLastLogicalHint(this);
}

CFVAttribute* CFVAttribute::GetPrevLogical() const {
  CFVEntity* entity = GetEntity();
  if (entity == nullptr) return nullptr;
  for (LogicalWalk walk(entity); walk.Current() != nullptr; walk.Next())
    if (walk.Current() == this) return walk.Previous();
  return nullptr;
}

void CFVAttribute::UnchainLogical() {
  CFVEntity* entity = GetEntity();
  if (entity == nullptr) return;
  // The head, or the attribute that links here, unlink it without a walk along the order.
  CFVAttribute* hint = m_PrevLogicalHint.Get();
  if (entity->GetLogicalChainAnchor() == this || (hint != nullptr && hint != this && hint->GetEntity() == entity &&
                                                  hint->GetNextLogical() == this)) {
    if (entity->GetLogicalChainAnchor() == this)
      entity->SetLogicalChainAnchor(GetNextLogical());
    else
      hint->SetNextLogical(GetNextLogical());
    SetNextLogical(nullptr);
    return;
  }
  for (LogicalWalk walk(entity); walk.Current() != nullptr; walk.Next()) {
    if (walk.Current() != this) continue;
    if (CFVAttribute* previous = walk.Previous())
      previous->SetNextLogical(GetNextLogical());
    else
      entity->SetLogicalChainAnchor(GetNextLogical());
    SetNextLogical(nullptr);
    return;
  }
}

int CFVAttribute::OrderLogical(CFVAttribute* before) {
  if (before != nullptr && GetNextLogical() == before) return 1;
  CFVEntity* entity = GetEntity();
  if (before != nullptr && (entity == nullptr || before->GetContext() != entity)) {
    const char* entityName = NameOf(entity != nullptr ? entity : GetContext());
    ReportError(0, 16,
                "Internal error: attempt to insert attribute '%s' before '%s' in the logical chain of '%s'; '%s' is "
                "not on the logical chain of '%s'",
                NameOf(this), NameOf(before), entityName, NameOf(before), entityName);
    return 0;
  }
  if (entity == nullptr) return 0;
  // In front of itself is where it stands already.
  if (before == this) {
    for (LogicalWalk walk(entity); walk.Current() != nullptr; walk.Next())
      if (walk.Current() == this) return 1;
  } else if (before != nullptr) {
    // before is looked for first, so that a failure leaves the attribute where it was.
    bool found = false;
    for (LogicalWalk walk(entity); walk.Current() != nullptr && !found; walk.Next()) found = walk.Current() == before;
    if (found) {
      UnchainLogical();
      for (LogicalWalk walk(entity); walk.Current() != nullptr; walk.Next()) {
        if (walk.Current() != before) continue;
        LinkAfter(entity, walk.Previous(), this, before);
        return 1;
      }
    }
  } else {
    UnchainLogical();
    LinkAfter(entity, LastLogical(entity), this, nullptr);
    entity->SetLastLogicalHint(this);
    return 1;
  }
  ReportError(0, 16, "Internal error: attribute '%s' does not appear in the logical-order chain of entity '%s'",
              NameOf(before), NameOf(entity));
  return 0;
}

int CFVAttribute::GetSequence() {
  CFVEntity* entity = GetEntity();
  if (entity == nullptr) return -1;
  int position = 0;
  for (LogicalWalk walk(entity); walk.Current() != nullptr; walk.Next(), ++position)
    if (walk.Current() == this) return position;
  return -1;
}

int CFVAttribute::GetLowestSequence() {
  CFVEntity* entity = GetEntity();
  if (entity == nullptr) return -1;
  const char* name = GetName();
  const bool named = name != nullptr && *name != '\0';
  int position = 0;
  for (LogicalWalk walk(entity); walk.Current() != nullptr; walk.Next(), ++position) {
    CFVAttribute* attribute = walk.Current();
    if (attribute == this) return position;
    const char* other = attribute->GetName();
    if (named && other != nullptr && strcasecmp(name, other) == 0) return position;
  }
  return -1;
}

void CFVAttribute::SetSequence(int16_t position) {
  if (GetSequence() == position) return;
  CFVEntity* entity = GetEntity();
  if (entity == nullptr) return;
  UnchainLogical();
  // A run of adjacent attributes of one name (compared exactly) counts as one position.
  int count = 0;
  CFVAttribute* previous = nullptr;
  CFVAttribute* current = entity->GetLogicalChainAnchor();
  for (LogicalWalk walk(entity); count < position && walk.Current() != nullptr;) {
    CFVAttribute* attribute = walk.Current();
    walk.Next();
    CFVAttribute* next = walk.Current();
    if (next == nullptr || !SameName(attribute, next)) ++count;
    previous = attribute;
    current = next;
  }
  LinkAfter(entity, previous, this, current);
}

int CFVAttribute::IsUnified(CFVAttribute* other) {
  if (other == nullptr) return 0;
  CFVAttribute* mine = GetBaseAttribute();
  CFVAttribute* theirs = other->GetBaseAttribute();
  if (mine != nullptr && theirs != nullptr) return mine == theirs || SameName(this, other) ? 1 : 0;
  if (mine != nullptr) return mine == other ? 1 : 0;
  if (theirs != nullptr) return theirs == this ? 1 : 0;
  return SameName(this, other) ? 1 : 0;
}

int CFVAttribute::IsElderUnified(CFVAttribute* other) {
  if (other == nullptr) return 1;
  const int mine = IsPrimaryKey();
  const int theirs = other->IsPrimaryKey();
  if (mine && !theirs) return 1;
  if (theirs && !mine) return 0;
  if (GetId() != 0 && other->GetId() != 0) return GetId() <= other->GetId() ? 1 : 0;
  if (GetId() != 0) return 1;
  if (other->GetId() != 0) return 0;
  if (other == this) return 1;
  // other stands after this one on the attribute chain.
  size_t steps = 0;
  for (CFVObject* object = GetNextInContext(); object != nullptr && steps <= CFVObject::m_nObjects;
       object = object->GetNextInContext(), ++steps)
    if (object == other) return 1;
  return 0;
}

// ---- The entity's side ----

CFVAttribute* CFVEntity::GetNthAttribute(int n) const {
  if (n < 0) return nullptr;
  CFVAttribute* attribute = m_pFirstLogical;
  for (int i = 0; i < n && attribute != nullptr; ++i) attribute = attribute->GetNextLogical();
  return attribute;
}

void CFVEntity::SortAttributesByLogicalOrder(CFVIdMap* idMap) {
  const std::vector<CFVAttribute*> chain = ChainAttributes(this);
  std::unordered_set<CFVAttribute*> predecessors;
  predecessors.reserve(chain.size());
  for (CFVAttribute* attribute : chain) {
    const uint32_t successorId = attribute->GetWord();
    if (successorId == 0) {
      attribute->SetNextLogical(nullptr);
    } else if (idMap != nullptr) {
      // Only an attribute of this entity can follow one of its attributes; anything else named
      // by the id counts as not found, and the link keeps its value.
      auto found = idMap->find(successorId);
      if (found != idMap->end() && found->second != nullptr && found->second->GetContext() == this &&
          static_cast<uint16_t>(found->second->GetClass()) == CFVRepository::m_nAttributeClass) {
        if (auto* successor = dynamic_cast<CFVAttribute*>(found->second)) attribute->SetNextLogical(successor);
      }
    }
    if (CFVAttribute* next = attribute->GetNextLogical()) predecessors.insert(next);
  }
  for (CFVAttribute* attribute : chain) {
    if (predecessors.count(attribute) == 0) {
      SetLogicalChainAnchor(attribute);
      break;
    }
  }
  // Along the links from the head; a link back to an attribute met already, or out of this
  // entity, ends the order there.
  std::unordered_set<CFVAttribute*> visited;
  visited.reserve(chain.size());
  CFVAttribute* last = nullptr;
  if (m_pFirstLogical != nullptr && m_pFirstLogical->GetContext() == this) {
    CFVAttribute* attribute = m_pFirstLogical;
    while (attribute != nullptr) {
      visited.insert(attribute);
      last = attribute;
      CFVAttribute* next = attribute->GetNextLogical();
      if (next != nullptr && (visited.count(next) != 0 || next->GetContext() != this)) {
        attribute->SetNextLogical(nullptr);
        next = nullptr;
      }
      attribute = next;
    }
  }
  for (CFVAttribute* attribute : chain) {
    if (visited.count(attribute) != 0) continue;
    attribute->SetNextLogical(nullptr);
    if (last != nullptr)
      last->SetNextLogical(attribute);
    else
      SetLogicalChainAnchor(attribute);
    last = attribute;
  }
}

void CFVEntity::UnifyAttributes() {
  const std::vector<CFVAttribute*> chain = ChainAttributes(this);
  for (CFVAttribute* attribute : chain) {
    attribute->SetUnify(CFVAttribute::kUnifyUnvisited);
    attribute->SetUnificationTarget(nullptr);
  }
  // The positions in the logical order (-1 off the order, as GetSequence answers), taken once
  // and only when some name is borne twice.
  std::unordered_map<const CFVAttribute*, int> positions;
  bool positionsTaken = false;
  auto positionOf = [&](const CFVAttribute* attribute) {
    if (!positionsTaken) {
      positionsTaken = true;
      positions.reserve(chain.size());
      int position = 0;
      for (model_order::LogicalWalk walk(this); walk.Current() != nullptr; walk.Next(), ++position)
        positions.emplace(walk.Current(), position);
    }
    auto found = positions.find(attribute);
    return found != positions.end() ? found->second : -1;
  };
  // The groups of one exact name, each in chain order: the named attributes sorted by name,
  // stably, so that one group's members stand together in chain order.
  std::vector<std::pair<std::string_view, CFVAttribute*>> named;
  named.reserve(chain.size());
  for (CFVAttribute* attribute : chain) {
    const char* name = attribute->GetName();
    if (name == nullptr || *name == '\0') {
      attribute->SetUnify(CFVAttribute::kUnifyNone);
      continue;
    }
    named.emplace_back(std::string_view(name), attribute);
  }
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t begin = 0, end = 0; begin < named.size(); begin = end) {
    for (end = begin + 1; end < named.size() && named[end].first == named[begin].first;) ++end;
    CFVAttribute* first = named[begin].second;
    if (end - begin == 1) {
      first->SetUnificationTarget(first);
      first->SetUnify(CFVAttribute::kUnifyNone);
      continue;
    }
    // Primary-key members win; among equals the one earlier in the logical order; on a tie the
    // one met first.
    CFVAttribute* best = nullptr;
    int bestPosition = 0;
    for (size_t k = begin; k < end; ++k) {
      CFVAttribute* candidate = named[k].second;
      const int position = positionOf(candidate);
      bool better = best == nullptr;
      if (!better && candidate->IsPrimaryKey() && !best->IsPrimaryKey()) better = true;
      if (!better && candidate->IsPrimaryKey() == best->IsPrimaryKey() && position < bestPosition) better = true;
      if (better) {
        best = candidate;
        bestPosition = position;
      }
    }
    first->SetUnificationTarget(best);
    first->SetUnify(best == first ? CFVAttribute::kUnifyNone : CFVAttribute::kUnified);
    for (size_t k = begin + 1; k < end; ++k) {
      CFVAttribute* member = named[k].second;
      if (member == best) {
        member->SetUnificationTarget(nullptr);
        member->SetUnify(CFVAttribute::kUnifyNone);
      } else {
        member->SetUnificationTarget(best);
        member->SetUnify(CFVAttribute::kUnified);
      }
    }
  }
}

void CFVEntity::InsertUnified(std::vector<CFVAttribute*>& list, CFVAttribute* attribute) {
  if (attribute == nullptr) return;
  int previous = 0;
  for (auto it = list.begin(); it != list.end(); ++it) {
    const int unified = attribute->IsUnified(*it);
    if ((previous == 1 && unified == 0) || (unified == 1 && attribute->IsElderUnified(*it) == 1)) {
      list.insert(it, attribute);
      return;
    }
    previous = unified;
  }
  list.push_back(attribute);
}

namespace {

// The order that inserting every attribute with InsertUnified gives, computed in n log n when
// unification groups the attributes, that is when every two attributes unified with a third are
// unified with each other too: then each group stands together at the place of its first member,
// its members sorted elder first (of equal standing, the one inserted later first). Answers
// false, computing nothing, when the attributes do not group so.
bool GroupedOrder(CFVEntity* entity, const std::vector<CFVAttribute*>& order, std::vector<CFVAttribute*>& out) {
  const size_t n = order.size();
  std::unordered_map<const CFVAttribute*, size_t> index;
  index.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (!index.emplace(order[i], i).second) return false;

  std::vector<size_t> parent(n);
  std::iota(parent.begin(), parent.end(), size_t{0});
  auto find = [&parent](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  auto unite = [&](size_t a, size_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  };
  // Every pair that IsUnified joins shares one of these keys.
  std::unordered_map<const CFVAttribute*, size_t> byBase;
  std::unordered_map<std::string_view, size_t> byNameWithBase;
  std::unordered_map<std::string_view, size_t> byNameWithoutBase;
  for (size_t i = 0; i < n; ++i) {
    CFVAttribute* attribute = order[i];
    const char* name = attribute->GetName();
    const bool named = name != nullptr && *name != '\0';
    CFVAttribute* base = attribute->GetBaseAttribute();
    if (base != nullptr) {
      if (auto [it, fresh] = byBase.emplace(base, i); !fresh) unite(it->second, i);
      if (named)
        if (auto [it, fresh] = byNameWithBase.emplace(name, i); !fresh) unite(it->second, i);
      auto found = index.find(base);
      if (found != index.end() && base->GetBaseAttribute() == nullptr) unite(found->second, i);
    } else if (named) {
      if (auto [it, fresh] = byNameWithoutBase.emplace(name, i); !fresh) unite(it->second, i);
    }
  }
  // Each group must be unified throughout: without base attributes all of one name; with them
  // all of one base or all of one name; mixed, one attribute without base that is the base of
  // all the others.
  std::vector<std::vector<size_t>> members(n);
  for (size_t i = 0; i < n; ++i) members[find(i)].push_back(i);
  for (size_t root = 0; root < n; ++root) {
    const std::vector<size_t>& group = members[root];
    if (group.size() < 2) continue;
    std::vector<CFVAttribute*> withBase;
    std::vector<CFVAttribute*> withoutBase;
    for (size_t i : group) (order[i]->GetBaseAttribute() != nullptr ? withBase : withoutBase).push_back(order[i]);
    bool whole = true;
    if (withBase.empty()) {
      for (CFVAttribute* a : withoutBase) whole = whole && SameName(a, withoutBase.front());
    } else if (withoutBase.empty()) {
      bool oneBase = true;
      bool oneName = true;
      for (CFVAttribute* a : withBase) {
        oneBase = oneBase && a->GetBaseAttribute() == withBase.front()->GetBaseAttribute();
        oneName = oneName && SameName(a, withBase.front());
      }
      whole = oneBase || oneName;
    } else {
      whole = withoutBase.size() == 1;
      for (CFVAttribute* a : withBase) whole = whole && a->GetBaseAttribute() == withoutBase.front();
    }
    if (!whole) return false;
  }
  // Elder first: primary-key members, then by id (those with one first), then by place on the
  // attribute chain.
  std::unordered_map<const CFVAttribute*, size_t> chainPlace;
  {
    const std::vector<CFVAttribute*> chain = ChainAttributes(entity);
    chainPlace.reserve(chain.size());
    for (size_t i = 0; i < chain.size(); ++i) chainPlace.emplace(chain[i], i);
  }
  auto key = [&](size_t i) {
    CFVAttribute* a = order[i];
    auto place = chainPlace.find(a);
    const uint64_t rank = a->GetId() != 0 ? a->GetId() : (place != chainPlace.end() ? place->second : SIZE_MAX);
    return std::make_tuple(a->IsPrimaryKey() ? 0 : 1, a->GetId() != 0 ? 0 : 1, rank, n - i);
  };
  out.clear();
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (find(i) != i) continue;  // a group is placed at its first member
    std::vector<size_t>& group = members[i];
    std::sort(group.begin(), group.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
    for (size_t member : group) out.push_back(order[member]);
  }
  return true;
}

}  // namespace

void CFVEntity::ConsolidateUnifiedAttributes() {
  std::vector<CFVAttribute*> order;
  std::unordered_set<CFVAttribute*> met;
  for (model_order::LogicalWalk walk(this); walk.Current() != nullptr; walk.Next()) {
    if (!met.insert(walk.Current()).second) break;
    order.push_back(walk.Current());
  }
  if (order.empty()) return;
  std::vector<CFVAttribute*> list;
  if (!GroupedOrder(this, order, list)) {
    // Unification that does not group the attributes is followed insertion by insertion.
    list.clear();
    for (CFVAttribute* attribute : order) InsertUnified(list, attribute);
  }
  SetLogicalChainAnchor(list.front());
  for (size_t i = 0; i + 1 < list.size(); ++i) list[i]->SetNextLogical(list[i + 1]);
  list.back()->SetNextLogical(nullptr);
}
