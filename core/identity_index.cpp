// The identity index behind FindMatch (see identity_index.h).
#include "identity_index.h"

#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The name of an object without an id and that of one with an id are kept apart: a stored
// object's search needs only the names of unstored ones, since two ids decide the base rule.
enum KeyKind : uint64_t { kIdKey = 0, kParentKey = 1, kUnstoredNameKey = 2, kStoredNameKey = 3 };
constexpr int kKeyKinds = 4;
constexpr uint64_t kValueMask = (uint64_t{1} << 46) - 1;

uint64_t MakeKey(KeyKind kind, int16_t classId, uint64_t value) {
  return (static_cast<uint64_t>(kind) << 62) | (static_cast<uint64_t>(static_cast<uint16_t>(classId)) << 46) |
         (value & kValueMask);
}

// A hash of the folded name, so that names equal under any case rule share a key.
uint64_t NameHash(const char* name) {
  uint64_t hash = 14695981039346656037ull;
  for (const char* c = name != nullptr ? name : ""; *c != '\0'; ++c)
    hash = (hash ^ CFVIdentityIndex::FoldNameByte(static_cast<unsigned char>(*c))) * 1099511628211ull;
  return hash ^ (hash >> 29);
}

}  // namespace

// One key of one object in one chain's index: a node of the bucket's list.
struct IdentityNode {
  IdentityNode* prev = nullptr;
  IdentityNode* next = nullptr;
  uint64_t key = 0;
  CFVObject* object = nullptr;
};

struct CFVIdentityMembership {
  CFVIdentityIndex::Scope* scope = nullptr;
  int64_t rank = 0;
  CFVIdentityMembership* prevMember = nullptr;  // the scope's list of its members
  CFVIdentityMembership* nextMember = nullptr;
  CFVObject* object = nullptr;
  IdentityNode nodes[3];
  uint8_t count = 0;
};

namespace {

// Memberships come from blocks that are kept for reuse, so building an index of a long chain
// costs no allocation per object and lays the entries out in chain order.
class MembershipPool {
 public:
  CFVIdentityMembership* Take() {
    if (m_Free.empty()) Grow();
    void* storage = m_Free.back();
    m_Free.pop_back();
    return new (storage) CFVIdentityMembership();
  }
  void Give(CFVIdentityMembership* membership) {
    membership->~CFVIdentityMembership();
    m_Free.push_back(membership);
  }

 private:
  static constexpr size_t kBlock = 4096;
  void Grow() {
    // Raw storage: each membership is made when it is taken. Handed out in address order.
    m_Blocks.push_back(std::make_unique_for_overwrite<unsigned char[]>(kBlock * sizeof(CFVIdentityMembership)));
    unsigned char* block = m_Blocks.back().get();
    for (size_t k = kBlock; k-- > 0;) m_Free.push_back(block + k * sizeof(CFVIdentityMembership));
  }
  std::vector<std::unique_ptr<unsigned char[]>> m_Blocks;
  std::vector<void*> m_Free;
};

// Never destroyed, like the scopes.
MembershipPool& Pool() {
  static auto* pool = new MembershipPool;
  return *pool;
}

}  // namespace

// The heads of the buckets: an open-addressing table (linear probing, backward-shift removal)
// from key to the first node of the key's list, so a search costs one probe and no node of a
// general hash map.
class BucketHeads {
 public:
  // The head slot of key, made (empty) when missing.
  IdentityNode*& Slot(uint64_t key) {
    if ((m_nUsed + 1) * 2 > m_Entries.size()) Grow();
    size_t i = Home(key);
    while (m_Entries[i].head != nullptr && m_Entries[i].key != key) i = (i + 1) & m_nMask;
    if (m_Entries[i].head == nullptr) {
      m_Entries[i].key = key;
      ++m_nUsed;
    }
    return m_Entries[i].head;
  }
  IdentityNode* Find(uint64_t key) const {
    if (m_Entries.empty()) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & m_nMask) {
      const Entry& entry = m_Entries[i];
      if (entry.head == nullptr) return nullptr;
      if (entry.key == key) return entry.head;
    }
  }
  // Sets the head of a present key; a null head removes the key.
  void Set(uint64_t key, IdentityNode* head) {
    size_t i = Home(key);
    while (m_Entries[i].key != key || m_Entries[i].head == nullptr) i = (i + 1) & m_nMask;
    if (head != nullptr) {
      m_Entries[i].head = head;
      return;
    }
    // Backward shift: later entries of the probe run move into the hole when their home allows.
    --m_nUsed;
    size_t hole = i;
    for (size_t j = (i + 1) & m_nMask; m_Entries[j].head != nullptr; j = (j + 1) & m_nMask) {
      const size_t home = Home(m_Entries[j].key);
      if (((j - home) & m_nMask) >= ((j - hole) & m_nMask)) {
        m_Entries[hole] = m_Entries[j];
        hole = j;
      }
    }
    m_Entries[hole] = Entry{};
  }
  void Prefetch(uint64_t key) const {
    if (!m_Entries.empty()) __builtin_prefetch(&m_Entries[Home(key)]);
  }
  void Reserve(size_t keys) {
    size_t size = 16;
    while (size < keys * 2) size *= 2;
    if (size > m_Entries.size()) Rehash(size);
  }

 private:
  struct Entry {
    uint64_t key = 0;
    IdentityNode* head = nullptr;  // null: the entry is free
  };
  size_t Home(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & m_nMask; }
  void Grow() { Rehash(m_Entries.empty() ? 16 : m_Entries.size() * 2); }
  void Rehash(size_t size) {
    std::vector<Entry> old = std::move(m_Entries);
    m_Entries.assign(size, Entry{});
    m_nMask = size - 1;
    for (const Entry& entry : old) {
      if (entry.head == nullptr) continue;
      size_t i = Home(entry.key);
      while (m_Entries[i].head != nullptr) i = (i + 1) & m_nMask;
      m_Entries[i] = entry;
    }
  }

  std::vector<Entry> m_Entries;
  size_t m_nMask = 0;
  size_t m_nUsed = 0;
};

struct CFVIdentityIndex::Scope {
  CFVObject** head = nullptr;
  CFVObject* owner = nullptr;  // the container of a context chain; null for a class chain
  uint32_t ownerHandle = 0;
  Chain chain = kContextChain;
  int64_t top = 0;             // the rank of the newest member
  size_t members = 0;
  size_t keys[kKeyKinds] = {0, 0, 0, 0};  // nodes of each kind, so empty kinds are not looked up
  Membership* firstMember = nullptr;
  BucketHeads buckets;
};

namespace {

// Never destroyed, like the handle table: objects released during static destruction still
// leave their indexes safely.
std::unordered_map<CFVObject**, CFVIdentityIndex::Scope*>& Scopes() {
  static auto* scopes = new std::unordered_map<CFVObject**, CFVIdentityIndex::Scope*>;
  return *scopes;
}

CFVIdentityIndex::Scope* FindScope(CFVObject** head) {
  if (head == nullptr) return nullptr;
  auto& scopes = Scopes();
  auto found = scopes.find(head);
  return found != scopes.end() ? found->second : nullptr;
}

}  // namespace

void CFVIdentityIndex::AddNodes(Scope* scope, Membership& membership, CFVObject* object) {
  membership.count = 0;
  if (object->m_nIdentityKeys == NRV_IDENTITY_WALK) return;
  uint64_t keys[3];
  KeyKind kinds[3];
  uint8_t count = 0;
  auto add = [&](KeyKind kind, uint64_t value) {
    kinds[count] = kind;
    keys[count++] = MakeKey(kind, object->m_nClass, value);
  };
  if (object->m_nId != 0) add(kIdKey, object->m_nId);
  if (object->m_nParentId != 0) add(kParentKey, object->m_nParentId);
  if (object->m_nIdentityKeys == NRV_IDENTITY_BY_ID_OR_NAME)
    add(object->m_nId != 0 ? kStoredNameKey : kUnstoredNameKey, NameHash(object->m_strName.c_str()));
  for (uint8_t k = 0; k < count; ++k) {
    ++scope->keys[kinds[k]];
    IdentityNode& node = membership.nodes[k];
    node.key = keys[k];
    node.object = object;
    node.prev = nullptr;
    IdentityNode*& first = scope->buckets.Slot(keys[k]);
    node.next = first;
    if (first != nullptr) first->prev = &node;
    first = &node;
  }
  membership.count = count;
}

void CFVIdentityIndex::RemoveNodes(Scope* scope, Membership& membership) {
  for (uint8_t k = 0; k < membership.count; ++k) {
    IdentityNode& node = membership.nodes[k];
    --scope->keys[node.key >> 62];
    if (node.prev != nullptr) {
      node.prev->next = node.next;
    } else {
      scope->buckets.Set(node.key, node.next);
    }
    if (node.next != nullptr) node.next->prev = node.prev;
    node.prev = node.next = nullptr;
  }
  membership.count = 0;
}

void CFVIdentityIndex::AddMember(Scope* scope, CFVObject* object, int64_t rank) {
  // An entry left from a chain the object was moved off by hand goes first.
  if (object->m_pIdentity[scope->chain] != nullptr) RemoveMember(object, scope->chain);
  Membership*& slot = object->m_pIdentity[scope->chain];
  slot = Pool().Take();
  Membership& membership = *slot;
  membership.scope = scope;
  membership.rank = rank;
  membership.object = object;
  membership.prevMember = nullptr;
  membership.nextMember = scope->firstMember;
  if (scope->firstMember != nullptr) scope->firstMember->prevMember = &membership;
  scope->firstMember = &membership;
  ++scope->members;
  AddNodes(scope, membership, object);
}

void CFVIdentityIndex::RemoveMember(CFVObject* object, Chain chain) {
  Membership* membership = object->m_pIdentity[chain];
  if (membership == nullptr) return;
  Scope* scope = membership->scope;
  RemoveNodes(scope, *membership);
  if (membership->prevMember != nullptr)
    membership->prevMember->nextMember = membership->nextMember;
  else
    scope->firstMember = membership->nextMember;
  if (membership->nextMember != nullptr) membership->nextMember->prevMember = membership->prevMember;
  object->m_pIdentity[chain] = nullptr;
  Pool().Give(membership);
  if (--scope->members == 0) DestroyScope(scope);
}

void CFVIdentityIndex::DestroyScope(Scope* scope) {
  while (scope->firstMember != nullptr) {
    Membership* membership = scope->firstMember;
    CFVObject* object = membership->object;
    scope->firstMember = membership->nextMember;
    // The nodes die with the buckets; the member only forgets the scope.
    object->m_pIdentity[scope->chain] = nullptr;
    Pool().Give(membership);
  }
  auto& scopes = Scopes();
  auto found = scopes.find(scope->head);
  if (found != scopes.end() && found->second == scope) scopes.erase(found);
  delete scope;
}

CFVIdentityIndex::Scope* CFVIdentityIndex::Build(CFVObject** head, CFVObject* owner, Chain chain) {
  auto* scope = new Scope;
  scope->head = head;
  scope->owner = owner;
  scope->ownerHandle = owner != nullptr ? owner->GetHandle() : 0;
  scope->chain = chain;
  Scopes()[head] = scope;
  std::vector<CFVObject*> members;
  for (CFVObject* object = *head; object != nullptr;
       object = chain == kContextChain ? object->m_pNextInContext : object->m_pNextInClass)
    members.push_back(object);
  scope->buckets.Reserve(2 * members.size());
  // The head ranks 0, each later object one lower; objects pushed later rank above the head. A
  // long chain waits on memory, so the objects and the buckets of those a little further on
  // are fetched ahead.
  const size_t count = members.size();
  for (size_t i = 0; i < count; ++i) {
    if (i + 16 < count) __builtin_prefetch(members[i + 16]);
    if (i + 8 < count) {
      const CFVObject* ahead = members[i + 8];
      if (ahead->m_nId != 0) scope->buckets.Prefetch(MakeKey(kIdKey, ahead->m_nClass, ahead->m_nId));
      if (ahead->m_nIdentityKeys == NRV_IDENTITY_BY_ID_OR_NAME)
        scope->buckets.Prefetch(MakeKey(ahead->m_nId != 0 ? kStoredNameKey : kUnstoredNameKey, ahead->m_nClass,
                                        NameHash(ahead->m_strName.c_str())));
    }
    AddMember(scope, members[i], -static_cast<int64_t>(i));
  }
  return scope;
}

void CFVIdentityIndex::Lookup(Scope* scope, uint64_t key, Chain chain, std::vector<Candidate>& out) {
  if (scope->keys[key >> 62] == 0) return;
  for (IdentityNode* node = scope->buckets.Find(key); node != nullptr; node = node->next)
    out.push_back({node->object, node->object->m_pIdentity[chain]->rank});
}

// ---- Hooks ----

void CFVIdentityIndex::Joined(CFVObject* object, CFVObject** head, Chain chain) {
  Scope* scope = FindScope(head);
  if (scope == nullptr) return;
  if (chain == kContextChain && (scope->owner != object->m_pContext ||
                                 CFVObject::LiveObject(scope->ownerHandle) != scope->owner)) {
    // The index of a container that went, whose chain head now lies in another one.
    DestroyScope(scope);
    return;
  }
  AddMember(scope, object, ++scope->top);
}

void CFVIdentityIndex::Left(CFVObject* object, Chain chain) { RemoveMember(object, chain); }

void CFVIdentityIndex::KeysChanged(CFVObject* object) {
  for (Membership* membership : object->m_pIdentity) {
    if (membership == nullptr) continue;
    RemoveNodes(membership->scope, *membership);
    AddNodes(membership->scope, *membership, object);
  }
}

void CFVIdentityIndex::ContextChanged(CFVObject* object, CFVObject*, CFVObject* newContext) {
  if (object->m_pIdentity[kContextChain] != nullptr) DestroyScope(object->m_pIdentity[kContextChain]->scope);
  if (newContext != nullptr && !Scopes().empty()) {
    if (Scope* scope = FindScope(newContext->GetContextChainAnchor(object->m_nClass))) DestroyScope(scope);
  }
}

void CFVIdentityIndex::ChainRelinked(CFVObject** head) {
  if (Scope* scope = FindScope(head)) DestroyScope(scope);
}

void CFVIdentityIndex::Forget(CFVObject* object) {
  RemoveMember(object, kContextChain);
  RemoveMember(object, kClassChain);
}

void CFVIdentityIndex::ReleasingContents(CFVObject* container, const std::vector<CFVObject*>& contents) {
  if (Scopes().empty()) return;
  for (CFVObject* object : contents) {
    Membership* membership = object->m_pIdentity[kContextChain];
    if (membership != nullptr && membership->scope->owner == container) DestroyScope(membership->scope);
  }
}

void CFVIdentityIndex::Candidates(CFVObject** head, CFVObject* owner, Chain chain, CFVObject* seeker,
                                  std::vector<Candidate>& out) {
  out.clear();
  if (head == nullptr) return;
  Scope* scope = FindScope(head);
  if (scope != nullptr && chain == kContextChain &&
      (scope->owner != owner || CFVObject::LiveObject(scope->ownerHandle) != owner)) {
    DestroyScope(scope);
    scope = nullptr;
  }
  if (scope == nullptr) {
    if (*head == nullptr) return;
    scope = Build(head, owner, chain);
  }
  const int16_t classId = seeker->m_nClass;
  const uint32_t ids[2] = {seeker->m_nId, seeker->m_nParentId};
  for (uint32_t id : ids) {
    if (id == 0) continue;
    Lookup(scope, MakeKey(kIdKey, classId, id), chain, out);
    Lookup(scope, MakeKey(kParentKey, classId, id), chain, out);
  }
  if (seeker->m_nIdentityKeys == NRV_IDENTITY_BY_ID_OR_NAME) {
    const uint64_t name = NameHash(seeker->m_strName.c_str());
    Lookup(scope, MakeKey(kUnstoredNameKey, classId, name), chain, out);
    if (seeker->m_nId == 0) Lookup(scope, MakeKey(kStoredNameKey, classId, name), chain, out);
  }
}
