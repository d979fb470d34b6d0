// The lookup index (see lookup_index.h).
#include "lookup_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zovev/iterator.h"

namespace {

// What a scope indexes: a chain by id, by name or by position, or a container's walk by id or
// by name.
enum Facet : uintptr_t { kChainId = 0, kChainName = 1, kChainPosition = 2, kWalkId = 3, kWalkName = 4 };

// Bits of an object's lookup flags.
enum : uint8_t {
  kInContextScope = 0x1,  // it may be in a chain scope of its context chain
  kInClassScope = 0x2,    // ... of its class chain
  kInWalkScope = 0x4,     // ... in a walk scope of a container above it
  kHasWalkScope = 0x8,    // a walk scope is keyed by it
  kJoinedWalk = 0x10,     // it joined a chain that a held walk scope read (see Scope::joined)
};

bool IsWalk(Facet facet) { return facet == kWalkId || facet == kWalkName; }

uint64_t NameHash(const char* name) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != '\0'; ++c)
    hash = (hash ^ *c) * 1099511628211ull;
  return hash ^ (hash >> 31);
}

// An object in a bucket: its rank (higher is earlier in the walk) and its handle.
// The handle comes first, so that a lookup by key reads the key and the answer from one cache
// line of its node.
struct Entry {
  uint32_t handle = 0;
  int64_t rank = 0;
  CFVObject* object = nullptr;
  Entry() = default;
  Entry(int64_t r, CFVObject* o, uint32_t h) : handle(h), rank(r), object(o) {}
};

// The objects of one key: the earliest in first, the others in more by ascending rank, so that
// an object entering at the head of a chain (the highest rank) costs no move of the others.
// The others of a bucket, which most keys have none of: a pointer until there is one.
class MoreEntries {
 public:
  using Vector = std::vector<Entry>;
  MoreEntries() = default;
  MoreEntries(MoreEntries&&) noexcept = default;
  MoreEntries& operator=(MoreEntries&&) noexcept = default;
  bool empty() const { return m_p == nullptr || m_p->empty(); }
  void clear() { m_p.reset(); }
  void push_back(const Entry& e) { Get().push_back(e); }
  Entry& back() { return m_p->back(); }
  void pop_back() {
    m_p->pop_back();
    if (m_p->empty()) m_p.reset();
  }
  Vector::iterator begin() { return Get().begin(); }
  Vector::iterator end() { return Get().end(); }
  Vector::const_reverse_iterator rbegin() const { return m_p != nullptr ? m_p->crbegin() : Empty().crbegin(); }
  Vector::const_reverse_iterator rend() const { return m_p != nullptr ? m_p->crend() : Empty().crend(); }
  void erase(Vector::iterator at) { m_p->erase(at); }
  void insert(Vector::iterator at, const Entry& e) { m_p->insert(at, e); }
  template <typename F>
  void EraseIf(const F& f) {
    if (m_p != nullptr) std::erase_if(*m_p, f);
  }

 private:
  static const Vector& Empty() {
    static const Vector none;
    return none;
  }
  Vector& Get() {
    if (m_p == nullptr) m_p = std::make_unique<Vector>();
    return *m_p;
  }
  std::unique_ptr<Vector> m_p;
};

struct Bucket {
  Entry first;
  MoreEntries more;
};

constexpr size_t kMaxDepth = 64;

// The buckets by key: a chained hash table whose nodes stay where they were made (removed ones
// are reused), so a table built by one walk is read in the walk's order. Keys that differ only
// in their low bits (ids given out one after the other) fall in neighbouring heads; the high
// bits are folded in so that keys of other ranges spread.
class Buckets {
 public:
  Bucket* Find(uint64_t key) {
    if (m_Heads.empty()) return nullptr;
    for (uint32_t at = m_Heads[Home(key)]; at != 0;) {
      Node& node = m_Nodes[at - 1];
      if (node.key == key) return &node.bucket;
      at = node.next;
    }
    return nullptr;
  }
  // Starts reading the head of key's chain and its first node.
  void Prefetch(uint64_t key) const {
    if (m_Heads.empty()) return;
    const uint32_t at = m_Heads[Home(key)];
    if (at != 0) __builtin_prefetch(&m_Nodes[at - 1]);
  }
  // The bucket of key, made with first when missing; second tells whether it was made.
  std::pair<Bucket*, bool> TryEmplace(uint64_t key, const Entry& first) {
    if (Bucket* found = Find(key)) return {found, false};
    if ((m_nUsed + 1) * 2 > m_Heads.size()) Rehash(m_Heads.empty() ? 16 : m_Heads.size() * 2);
    uint32_t at;
    if (m_nFree != 0) {
      at = m_nFree;
      m_nFree = m_Nodes[at - 1].next;
    } else {
      m_Nodes.emplace_back();
      at = static_cast<uint32_t>(m_Nodes.size());
    }
    Node& node = m_Nodes[at - 1];
    node.key = key;
    node.bucket.first = first;
    node.bucket.more.clear();
    uint32_t& head = m_Heads[Home(key)];
    node.next = head;
    head = at;
    ++m_nUsed;
    return {&node.bucket, true};
  }
  void Erase(uint64_t key) {
    if (m_Heads.empty()) return;
    for (uint32_t* link = &m_Heads[Home(key)]; *link != 0; link = &m_Nodes[*link - 1].next) {
      Node& node = m_Nodes[*link - 1];
      if (node.key != key) continue;
      const uint32_t at = *link;
      *link = node.next;
      node.bucket.more = {};
      node.bucket.first = Entry{};
      node.next = m_nFree;
      m_nFree = at;
      --m_nUsed;
      return;
    }
  }
  void Reserve(size_t keys) {
    size_t size = 16;
    while (size < keys * 2) size *= 2;
    if (size > m_Heads.size()) Rehash(size);
    m_Nodes.reserve(keys);
  }
  // Every key whose bucket answers true to f (which may change the bucket).
  template <typename F>
  std::vector<uint64_t> KeysWhere(const F& f) {
    std::vector<uint64_t> keys;
    for (uint32_t h = 0; h < m_Heads.size(); ++h)
      for (uint32_t at = m_Heads[h]; at != 0; at = m_Nodes[at - 1].next)
        if (f(m_Nodes[at - 1].bucket)) keys.push_back(m_Nodes[at - 1].key);
    return keys;
  }

 private:
  struct Node {
    uint64_t key = 0;
    Bucket bucket{};
    uint32_t next = 0;  // the next node of the head's chain, or of the free list; 0 for none
  };
  size_t Home(uint64_t key) const {
    return static_cast<size_t>(key ^ (key >> m_nShift) ^ (key >> 2 * m_nShift) ^ (key >> 48)) & m_nMask;
  }
  void Rehash(size_t size) {
    m_Heads.assign(size, 0);
    m_nMask = size - 1;
    m_nShift = static_cast<unsigned>(std::countr_zero(size));
    // Every live node is linked again under its new head.
    std::vector<bool> free(m_Nodes.size(), false);
    for (uint32_t at = m_nFree; at != 0; at = m_Nodes[at - 1].next) free[at - 1] = true;
    for (uint32_t i = static_cast<uint32_t>(m_Nodes.size()); i-- > 0;) {
      if (free[i]) continue;
      uint32_t& head = m_Heads[Home(m_Nodes[i].key)];
      m_Nodes[i].next = head;
      head = i + 1;
    }
  }
  std::vector<uint32_t> m_Heads;
  std::vector<Node> m_Nodes;
  size_t m_nMask = 0;
  unsigned m_nShift = 4;
  size_t m_nUsed = 0;
  uint32_t m_nFree = 0;
};

}  // namespace

struct CFVLookupIndex::Scope {
  Facet facet = kChainId;
  uintptr_t key = 0;
  void* where = nullptr;        // the chain head, or the container of a walk
  CFVObject* owner = nullptr;   // the container (null for a class chain)
  uint32_t ownerHandle = 0;
  bool classChain = false;
  bool built = false;
  bool unindexable = false;     // a walk that yields objects from outside the container
  uint64_t paid = 0;            // steps walked since the scope was dropped
  uint64_t lastSize = 0;        // its size when it was dropped
  int64_t top = 0;
  size_t members = 0;
  Buckets buckets;
  // The members without a key (id 0, or an empty name), which no lookup finds, by their rank:
  // the rank they keep when they are given a key.
  std::unordered_map<CFVObject*, int64_t> unkeyed;
  std::vector<CFVObject*> reversed;  // by position: the tail first
  bool positionsValid = false;
  std::vector<CFVObject**> anchors;  // the chains a walk read
  // A walk scope held through one object's passing visit: the object joined a chain the walk
  // read, and the scope is as it was once the object leaves that chain again with nothing else
  // changed (a temporary made in a container and dropped, as a refresh's loaders do). It answers
  // nothing meanwhile: a lookup, or any other change to the chains it read, drops it.
  CFVObject* joined = nullptr;
  CFVObject** joinedHead = nullptr;
};

// Access to the object fields the index reads.
struct LookupAccess {
  static std::vector<CFVObject**>*& Anchors() { return CFVLookupIndex::s_pAnchors; }
  static size_t& ScopeCount() { return CFVLookupIndex::s_nScopes; }
  static uint8_t& Flags(CFVObject* object) { return object->m_nLookupFlags; }
  static CFVObject* Context(CFVObject* object) { return object->m_pContext; }
  static CFVObject** ClassHead(CFVObject* object) { return object->m_ppClassChainHead; }
  static bool Valid(const CFVObject* object) { return object->IsValid(); }
};

namespace {

using Scope = CFVLookupIndex::Scope;

// Never destroyed, like the handle table.
std::unordered_map<uintptr_t, Scope*>& Scopes() {
  static auto* scopes = new std::unordered_map<uintptr_t, Scope*>;
  return *scopes;
}
// The walk scopes that read a chain, by its head.
std::unordered_map<CFVObject**, std::vector<Scope*>>& Readers() {
  static auto* readers = new std::unordered_map<CFVObject**, std::vector<Scope*>>;
  return *readers;
}

// The walk scopes held through an object's visit (Scope::joined).
std::vector<Scope*>& Held() {
  static auto* held = new std::vector<Scope*>;
  return *held;
}

// Whether a built scope answers; a held one is dropped first (its object is still visiting).
void Drop(Scope* scope);
bool Settled(Scope* scope) {
  if (scope->joined != nullptr) Drop(scope);
  return scope->built;
}

// The two scopes found last, to spare a lookup in a loop over one container (or two in turn).
Scope* g_pLast = nullptr;
Scope* g_pBefore = nullptr;
size_t g_nBuilt = 0;
size_t g_nChainScopes = 0;  // registered scopes of chains, so that chain operations pass over none

uintptr_t KeyOf(const void* where, Facet facet) { return reinterpret_cast<uintptr_t>(where) | facet; }

inline __attribute__((always_inline)) Scope* Find(const void* where, Facet facet) {
  const uintptr_t key = KeyOf(where, facet);
  if (g_pLast != nullptr && g_pLast->key == key) return g_pLast;
  if (g_pBefore != nullptr && g_pBefore->key == key) {
    std::swap(g_pLast, g_pBefore);
    return g_pLast;
  }
  auto& scopes = Scopes();
  auto found = scopes.find(key);
  if (found == scopes.end()) return nullptr;
  g_pBefore = g_pLast;
  g_pLast = found->second;
  return found->second;
}

uint64_t KeyOfObject(Facet facet, CFVObject* object, bool& indexed) {
  if (facet == kChainId || facet == kWalkId) {
    indexed = object->GetId() != 0;
    return object->GetId();
  }
  const char* name = object->GetName();
  indexed = name != nullptr && *name != '\0';
  return indexed ? NameHash(name) : 0;
}

void AddEntry(Scope* scope, CFVObject* object, int64_t rank) {
  bool indexed = false;
  const uint64_t key = KeyOfObject(scope->facet, object, indexed);
  if (!indexed) {
    scope->unkeyed[object] = rank;
    return;
  }
  const Entry entry{rank, object, object->GetHandle()};
  auto [at, made] = scope->buckets.TryEmplace(key, entry);
  if (made) return;
  Bucket& bucket = *at;
  if (rank > bucket.first.rank) {
    bucket.more.push_back(bucket.first);
    bucket.first = entry;
    return;
  }
  auto place = std::lower_bound(bucket.more.begin(), bucket.more.end(), rank,
                                [](const Entry& e, int64_t r) { return e.rank < r; });
  bucket.more.insert(place, entry);
}

// Takes the object out of the bucket of its present keys; answers its rank, or false when it
// was not there.
bool RemoveEntry(Scope* scope, CFVObject* object, int64_t* rank) {
  bool indexed = false;
  const uint64_t key = KeyOfObject(scope->facet, object, indexed);
  if (!indexed) {
    auto at = scope->unkeyed.find(object);
    if (at == scope->unkeyed.end()) return false;
    if (rank != nullptr) *rank = at->second;
    scope->unkeyed.erase(at);
    return true;
  }
  Bucket* at = scope->buckets.Find(key);
  if (at == nullptr) return false;
  Bucket& bucket = *at;
  if (bucket.first.object == object) {
    if (rank != nullptr) *rank = bucket.first.rank;
    if (bucket.more.empty()) {
      scope->buckets.Erase(key);
    } else {
      bucket.first = bucket.more.back();
      bucket.more.pop_back();
    }
    return true;
  }
  for (auto e = bucket.more.begin(); e != bucket.more.end(); ++e) {
    if (e->object == object) {
      if (rank != nullptr) *rank = e->rank;
      bucket.more.erase(e);
      return true;
    }
  }
  return false;
}

void Unregister(Scope* scope);

// Indexes the objects of a walk in its order (the first ranks 0, each later one lower), so that
// the table's nodes lie in the walk's order. A later object of a key already seen goes to the
// end of the bucket's others, which are put in ascending order at the end.
void Fill(Scope* scope, const std::vector<CFVObject*>& objects) {
  scope->buckets.Reserve(objects.size());
  std::vector<uint64_t> repeated;
  for (size_t i = 0; i < objects.size(); ++i) {
    CFVObject* object = objects[i];
    const int64_t rank = -static_cast<int64_t>(i);
    bool indexed = false;
    const uint64_t key = KeyOfObject(scope->facet, object, indexed);
    if (!indexed) {
      scope->unkeyed[object] = rank;
      continue;
    }
    auto [bucket, made] = scope->buckets.TryEmplace(key, Entry{rank, object, object->GetHandle()});
    if (made) continue;
    if (bucket->more.empty()) repeated.push_back(key);
    bucket->more.push_back(Entry{rank, object, object->GetHandle()});
  }
  for (uint64_t key : repeated) {
    MoreEntries& more = scope->buckets.Find(key)->more;
    std::reverse(more.begin(), more.end());
  }
}

// Frees what a built scope holds; it stays registered, unbuilt, with what a rebuild needs.
void Drop(Scope* scope) {
  if (scope->joined != nullptr) {
    scope->joined = nullptr;
    scope->joinedHead = nullptr;
    std::erase(Held(), scope);
  }
  if (!scope->built) return;
  if (IsWalk(scope->facet)) {
    auto& readers = Readers();
    for (CFVObject** anchor : scope->anchors) {
      auto found = readers.find(anchor);
      if (found == readers.end()) continue;
      std::erase(found->second, scope);
      if (found->second.empty()) readers.erase(found);
    }
    scope->anchors.clear();
    scope->anchors.shrink_to_fit();
  }
  scope->lastSize = scope->members;
  scope->paid = 0;
  scope->built = false;
  scope->members = 0;
  scope->top = 0;
  scope->buckets = {};
  scope->unkeyed = {};
  scope->reversed = {};
  scope->positionsValid = false;
  --g_nBuilt;
}

void Unregister(Scope* scope) {
  Drop(scope);
  if (g_pLast == scope) g_pLast = nullptr;
  if (g_pBefore == scope) g_pBefore = nullptr;
  auto& scopes = Scopes();
  auto found = scopes.find(scope->key);
  if (found != scopes.end() && found->second == scope) scopes.erase(found);
  --LookupAccess::ScopeCount();
  if (!IsWalk(scope->facet)) --g_nChainScopes;
  delete scope;
}

Scope* Make(void* where, Facet facet, CFVObject* owner, bool classChain) {
  auto* scope = new Scope;
  scope->facet = facet;
  scope->key = KeyOf(where, facet);
  scope->where = where;
  scope->owner = owner;
  scope->ownerHandle = owner != nullptr ? owner->GetHandle() : 0;
  scope->classChain = classChain;
  Scopes()[scope->key] = scope;
  ++LookupAccess::ScopeCount();
  if (!IsWalk(facet)) ++g_nChainScopes;
  g_pBefore = g_pLast;
  g_pLast = scope;
  if (IsWalk(facet)) LookupAccess::Flags(owner) |= kHasWalkScope;
  return scope;
}

// The scope of a chain or walk, or null; a scope left by a container that went is dropped.
Scope* Lookup(void* where, Facet facet, CFVObject* owner) {
  Scope* scope = Find(where, facet);
  if (scope != nullptr && (scope->owner != owner || CFVObject::LiveObject(scope->ownerHandle) != owner)) {
    Unregister(scope);
    scope = nullptr;
  }
  return scope;
}

CFVObject* Next(CFVObject* object, bool classChain) {
  return classChain ? object->GetNextInClass() : object->GetNextInContext();
}

void BuildChain(Scope* scope) {
  CFVObject** head = static_cast<CFVObject**>(scope->where);
  std::vector<CFVObject*> members;
  for (CFVObject* object = *head; object != nullptr; object = Next(object, scope->classChain))
    members.push_back(object);
  const uint8_t bit = scope->classChain ? kInClassScope : kInContextScope;
  if (scope->facet == kChainPosition) {
    scope->reversed.assign(members.rbegin(), members.rend());
    scope->positionsValid = true;
  } else {
    Fill(scope, members);
    for (CFVObject* member : members) LookupAccess::Flags(member) |= bit;
  }
  scope->members = members.size();
  scope->top = 0;
  scope->built = true;
  ++g_nBuilt;
}

bool Below(CFVObject* object, CFVObject* container) {
  size_t depth = 0;
  for (CFVObject* up = LookupAccess::Context(object); up != nullptr && depth < kMaxDepth;
       up = LookupAccess::Context(up), ++depth)
    if (up == container) return true;
  return false;
}

void BuildWalk(Scope* scope) {
  CFVObject* container = scope->owner;
  std::vector<CFVObject*> yielded;
  std::vector<CFVObject**> anchors;
  // The chains the iterators start to read are noted (an inner build keeps its own list).
  std::vector<CFVObject**>* outer = LookupAccess::Anchors();
  LookupAccess::Anchors() = &anchors;
  if (CFVIterator* iterator = container->GetIterator(0)) {
    for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext())
      yielded.push_back(object);
    delete iterator;
  }
  LookupAccess::Anchors() = outer;
  bool inside = true;
  for (CFVObject* object : yielded) {
    if (!Below(object, container)) inside = false;
    if (CFVObject* context = LookupAccess::Context(object))
      anchors.push_back(context->GetContextChainAnchor(object->GetClass()));
  }
  if (!inside) {
    // Its key changes could not be found from the objects: it is walked.
    scope->unindexable = true;
    return;
  }
  std::sort(anchors.begin(), anchors.end());
  anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
  std::erase(anchors, nullptr);
  Fill(scope, yielded);
  for (CFVObject* object : yielded) LookupAccess::Flags(object) |= kInWalkScope;
  auto& readers = Readers();
  for (CFVObject** anchor : anchors) readers[anchor].push_back(scope);
  scope->anchors = std::move(anchors);
  scope->members = yielded.size();
  scope->built = true;
  ++g_nBuilt;
}

// Whether a lookup in an unbuilt scope should build it: the first time, and after a drop once
// the walks made since have cost about as much as a build.
bool ShouldBuild(const Scope* scope) { return !scope->unindexable && scope->paid >= scope->lastSize; }

const Entry* FirstMatch(Scope* scope, uint64_t key, const char* name) {
  const Bucket* at = scope->buckets.Find(key);
  if (at == nullptr) return nullptr;
  const Bucket& bucket = *at;
  if (name == nullptr) return &bucket.first;
  if (std::strcmp(bucket.first.object->GetName(), name) == 0) return &bucket.first;
  for (auto e = bucket.more.rbegin(); e != bucket.more.rend(); ++e)
    if (std::strcmp(e->object->GetName(), name) == 0) return &*e;
  return nullptr;
}

// ---- The walks ----

template <typename Match>
uint32_t WalkChain(CFVObject** head, bool classChain, const Match& match, uint64_t* steps) {
  uint64_t n = 0;
  uint32_t found = 0;
  for (CFVObject* object = *head; object != nullptr; object = Next(object, classChain)) {
    ++n;
    if (match(object)) {
      found = object->GetHandle();
      break;
    }
  }
  if (steps != nullptr) *steps += n;
  return found;
}

template <typename Match>
uint32_t WalkContainer(CFVObject* container, const Match& match, uint64_t* steps) {
  CFVIterator* iterator = container->GetIterator(0);
  if (iterator == nullptr) return 0;
  uint64_t n = 0;
  uint32_t found = 0;
  for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext()) {
    ++n;
    if (match(object)) {
      found = object->GetHandle();
      break;
    }
  }
  delete iterator;
  if (steps != nullptr) *steps += n;
  return found;
}

struct ById {
  uint32_t id;
  bool operator()(CFVObject* object) const { return object->GetId() == id; }
};
struct ByName {
  const char* name;
  bool operator()(CFVObject* object) const { return std::strcmp(object->GetName(), name) == 0; }
};

// The scope to answer from, built when it should be; null when the walk answers.
Scope* Ready(void* where, Facet facet, CFVObject* owner, bool classChain, bool empty) {
  Scope* scope = Lookup(where, facet, owner);
  if (scope != nullptr && Settled(scope)) return scope;
  if (empty) return nullptr;
  if (scope == nullptr) scope = Make(where, facet, owner, classChain);
  if (!ShouldBuild(scope)) return nullptr;
  if (IsWalk(facet))
    BuildWalk(scope);
  else
    BuildChain(scope);
  return scope->built ? scope : nullptr;
}

uint32_t ChainLookup(CFVObject** head, CFVObject* owner, Facet facet, uint32_t id, const char* name) {
  const bool classChain = owner == nullptr;
  const bool unkeyed = name != nullptr ? *name == '\0' : id == 0;
  if (unkeyed || !CFVLookupIndex::IsIndexing()) {
    if (name != nullptr) return WalkChain(head, classChain, ByName{name}, nullptr);
    return WalkChain(head, classChain, ById{id}, nullptr);
  }
  Scope* scope = Ready(head, facet, owner, classChain, *head == nullptr);
  if (scope == nullptr) {
    Scope* unbuilt = Find(head, facet);
    uint64_t steps = 0;
    const uint32_t found = name != nullptr ? WalkChain(head, classChain, ByName{name}, &steps)
                                           : WalkChain(head, classChain, ById{id}, &steps);
    if (unbuilt != nullptr) unbuilt->paid += steps;
    return found;
  }
  const Entry* entry = FirstMatch(scope, name != nullptr ? NameHash(name) : id, name);
  return entry != nullptr ? entry->handle : 0;
}

uint32_t WalkLookup(CFVObject* container, Facet facet, uint32_t id, const char* name) {
  const bool unkeyed = name != nullptr ? *name == '\0' : id == 0;
  if (unkeyed || !CFVLookupIndex::IsIndexing()) {
    if (name != nullptr) return WalkContainer(container, ByName{name}, nullptr);
    return WalkContainer(container, ById{id}, nullptr);
  }
  Scope* scope = Ready(container, facet, container, false, false);
  if (scope == nullptr) {
    Scope* unbuilt = Find(container, facet);
    uint64_t steps = 0;
    const uint32_t found = name != nullptr ? WalkContainer(container, ByName{name}, &steps)
                                           : WalkContainer(container, ById{id}, &steps);
    if (unbuilt != nullptr) unbuilt->paid += steps;
    return found;
  }
  const Entry* entry = FirstMatch(scope, name != nullptr ? NameHash(name) : id, name);
  return entry != nullptr ? entry->handle : 0;
}

// Drops the walk scopes that read the chain at head.
void DropReaders(CFVObject** head) {
  auto& readers = Readers();
  if (readers.empty() || head == nullptr) return;
  auto found = readers.find(head);
  if (found == readers.end()) return;
  // Drop edits the list: take it first.
  std::vector<Scope*> scopes = std::move(found->second);
  readers.erase(found);
  for (Scope* scope : scopes) Drop(scope);
}

// An object joined the chain at head: the walk scopes that read it are held through its visit,
// or dropped when one is held already.
void HoldReaders(CFVObject** head, CFVObject* object) {
  auto& readers = Readers();
  if (readers.empty() || head == nullptr) return;
  auto found = readers.find(head);
  if (found == readers.end()) return;
  std::vector<Scope*> drop;
  for (Scope* scope : found->second) {
    if (scope->joined == nullptr && scope->built) {
      scope->joined = object;
      scope->joinedHead = head;
      Held().push_back(scope);
      LookupAccess::Flags(object) |= kJoinedWalk;
    } else {
      drop.push_back(scope);
    }
  }
  for (Scope* scope : drop) Drop(scope);
}

// An object left the chain at head: the walk scopes held through its visit there stand again;
// the others that read the chain are dropped.
void ReleaseReaders(CFVObject** head, CFVObject* object) {
  auto& readers = Readers();
  if (readers.empty() || head == nullptr) return;
  auto found = readers.find(head);
  if (found == readers.end()) return;
  std::vector<Scope*> drop;
  for (Scope* scope : found->second) {
    if (scope->joined == object && scope->joinedHead == head) {
      scope->joined = nullptr;
      scope->joinedHead = nullptr;
      std::erase(Held(), scope);
    } else {
      drop.push_back(scope);
    }
  }
  for (Scope* scope : drop) Drop(scope);
}

// Drops the walk scopes held through the visit of an object that goes.
void DropHeldBy(CFVObject* object) {
  std::vector<Scope*> drop;
  for (Scope* scope : Held())
    if (scope->joined == object) drop.push_back(scope);
  for (Scope* scope : drop) Drop(scope);
}

// Drops the chain scopes of the chain at head.
void DropChain(CFVObject** head) {
  if (head == nullptr || g_nChainScopes == 0) return;
  for (Facet facet : {kChainId, kChainName, kChainPosition})
    if (Scope* scope = Find(head, facet)) Unregister(scope);
}

CFVObject** ContextHead(CFVObject* object) {
  CFVObject* context = LookupAccess::Context(object);
  return context != nullptr ? context->GetContextChainAnchor(object->GetClass()) : nullptr;
}

}  // namespace

// ---- Lookups ----

uint32_t CFVLookupIndex::ChainById(CFVObject** head, CFVObject* owner, uint32_t id) {
  if (head == nullptr) return 0;
  return ChainLookup(head, owner, kChainId, id, nullptr);
}

uint32_t CFVLookupIndex::ChainByName(CFVObject** head, CFVObject* owner, const char* name) {
  if (head == nullptr || name == nullptr) return 0;
  return ChainLookup(head, owner, kChainName, 0, name);
}

uint32_t CFVLookupIndex::WalkById(CFVObject* container, uint32_t id) {
  if (container == nullptr) return 0;
  return WalkLookup(container, kWalkId, id, nullptr);
}

uint32_t CFVLookupIndex::WalkByName(CFVObject* container, const char* name) {
  if (container == nullptr || name == nullptr) return 0;
  return WalkLookup(container, kWalkName, 0, name);
}

int CFVLookupIndex::ChainSize(CFVObject** head, CFVObject* owner) {
  if (head == nullptr) return 0;
  if (s_bIndexing && *head != nullptr) {
    if (Scope* scope = Ready(head, kChainPosition, owner, false, false)) return static_cast<int>(scope->members);
  }
  int size = 0;
  for (CFVObject* member = *head; member != nullptr; member = member->GetNextInContext()) ++size;
  return size;
}

CFVObject* CFVLookupIndex::ChainAt(CFVObject** head, CFVObject* owner, uint32_t index) {
  if (head == nullptr) return nullptr;
  auto walk = [&](uint64_t* steps) -> CFVObject* {
    uint32_t i = 0;
    for (CFVObject* member = *head; member != nullptr; member = member->GetNextInContext(), ++i) {
      if (steps != nullptr) ++*steps;
      if (i == index) return member;
    }
    return nullptr;
  };
  if (!s_bIndexing || *head == nullptr) return walk(nullptr);
  Scope* scope = Ready(head, kChainPosition, owner, false, false);
  if (scope != nullptr && !scope->positionsValid) {
    // Kept built for its size; the positions come back once walks have paid for them.
    if (scope->paid >= scope->members) {
      std::vector<CFVObject*> members;
      members.reserve(scope->members);
      for (CFVObject* member = *head; member != nullptr; member = member->GetNextInContext())
        members.push_back(member);
      scope->reversed.assign(members.rbegin(), members.rend());
      scope->positionsValid = true;
      scope->paid = 0;
    } else {
      uint64_t steps = 0;
      CFVObject* found = walk(&steps);
      scope->paid += steps;
      return found;
    }
  }
  if (scope == nullptr) {
    Scope* unbuilt = Find(head, kChainPosition);
    uint64_t steps = 0;
    CFVObject* found = walk(&steps);
    if (unbuilt != nullptr) unbuilt->paid += steps;
    return found;
  }
  if (index >= scope->reversed.size()) return nullptr;
  return scope->reversed[scope->reversed.size() - 1 - index];
}

namespace {

// The built walk scope of a live container that may answer now, or null. A walk scope goes with
// its container (Forget), so one that is found names a live container: the container is never
// read before that is known.
Scope* SettledWalk(CFVObject* container, Facet facet) {
  Scope* scope = Find(container, facet);
  if (scope == nullptr || !Settled(scope) || scope->owner != container || !LookupAccess::Valid(container))
    return nullptr;
  return scope;
}

}  // namespace

bool CFVLookupIndex::TryWalk(CFVObject* container, uint32_t id, const char* name, uint32_t* found) {
  if (!s_bIndexing || s_nScopes == 0) return false;
  if (name != nullptr ? *name == '\0' : id == 0) return false;
  Scope* scope = SettledWalk(container, name != nullptr ? kWalkName : kWalkId);
  if (scope == nullptr) return false;
  if (name == nullptr) {
    const Bucket* bucket = scope->buckets.Find(id);
    *found = bucket != nullptr ? bucket->first.handle : 0;
    return true;
  }
  const Entry* entry = FirstMatch(scope, NameHash(name), name);
  *found = entry != nullptr ? entry->handle : 0;
  return true;
}

bool CFVLookupIndex::TryWalkEither(CFVObject* first, CFVObject* second, uint32_t id, uint32_t* found) {
  if (!s_bIndexing || s_nScopes == 0 || id == 0) return false;
  Scope* a = first != nullptr ? SettledWalk(first, kWalkId) : nullptr;
  Scope* b = second != nullptr ? SettledWalk(second, kWalkId) : nullptr;
  if ((first != nullptr && a == nullptr) || (second != nullptr && b == nullptr)) return false;
  // The second's bucket is asked for before the first is read, so that both reads overlap.
  if (b != nullptr) b->buckets.Prefetch(id);
  if (a != nullptr) {
    const Bucket* bucket = a->buckets.Find(id);
    if (bucket != nullptr && bucket->first.handle != 0) {
      *found = bucket->first.handle;
      return true;
    }
  }
  const Bucket* bucket = b != nullptr ? b->buckets.Find(id) : nullptr;
  *found = bucket != nullptr ? bucket->first.handle : 0;
  return true;
}

bool CFVLookupIndex::TryWalkLast(CFVObject* container, uint32_t id, uint32_t* found) {
  if (!s_bIndexing || s_nScopes == 0 || id == 0) return false;
  Scope* scope = SettledWalk(container, kWalkId);
  if (scope == nullptr) return false;
  Bucket* bucket = scope->buckets.Find(id);
  if (bucket == nullptr) {
    *found = 0;
  } else {
    // The others are by ascending rank: the first of them is the latest in the walk.
    *found = bucket->more.empty() ? bucket->first.handle : bucket->more.begin()->handle;
  }
  return true;
}

uint32_t CFVLookupIndex::WalkChainById(CFVObject** head, uint32_t id, bool classChain) {
  return head != nullptr ? WalkChain(head, classChain, ById{id}, nullptr) : 0;
}

uint32_t CFVLookupIndex::WalkChainByName(CFVObject** head, const char* name, bool classChain) {
  return head != nullptr && name != nullptr ? WalkChain(head, classChain, ByName{name}, nullptr) : 0;
}

uint32_t CFVLookupIndex::WalkContainerById(CFVObject* container, uint32_t id) {
  return container != nullptr ? WalkContainer(container, ById{id}, nullptr) : 0;
}

uint32_t CFVLookupIndex::WalkContainerByName(CFVObject* container, const char* name) {
  return container != nullptr && name != nullptr ? WalkContainer(container, ByName{name}, nullptr) : 0;
}

size_t CFVLookupIndex::BuiltScopes() { return g_nBuilt; }

// ---- Hooks ----

void CFVLookupIndex::JoinedSlow(CFVObject* object, CFVObject** head, bool classChain) {
  if (!classChain) HoldReaders(head, object);
  if (g_nChainScopes == 0) return;
  CFVObject* owner = classChain ? nullptr : LookupAccess::Context(object);
  for (Facet facet : {kChainId, kChainName, kChainPosition}) {
    Scope* scope = Find(head, facet);
    if (scope == nullptr) continue;
    if (scope->owner != owner || CFVObject::LiveObject(scope->ownerHandle) != owner) {
      // The scope of a container that went, whose chain head now lies in another one.
      Unregister(scope);
      continue;
    }
    if (!scope->built) continue;
    ++scope->members;
    ++scope->top;
    if (facet == kChainPosition) {
      if (scope->positionsValid) scope->reversed.push_back(object);
    } else {
      AddEntry(scope, object, scope->top);
      LookupAccess::Flags(object) |= classChain ? kInClassScope : kInContextScope;
    }
  }
}

void CFVLookupIndex::LeftSlow(CFVObject* object, CFVObject** head, bool classChain) {
  if (!classChain) {
    ReleaseReaders(head, object);
    LookupAccess::Flags(object) &= static_cast<uint8_t>(~(kInWalkScope | kJoinedWalk));
  }
  LookupAccess::Flags(object) &= static_cast<uint8_t>(~(classChain ? kInClassScope : kInContextScope));
  if (g_nChainScopes == 0) return;
  for (Facet facet : {kChainId, kChainName, kChainPosition}) {
    Scope* scope = Find(head, facet);
    if (scope == nullptr || !scope->built) continue;
    if (facet == kChainPosition) {
      scope->positionsValid = false;
      scope->reversed = {};
    } else {
      RemoveEntry(scope, object, nullptr);
    }
    if (scope->members > 0) --scope->members;
    if (scope->members == 0) Unregister(scope);
  }
}

void CFVLookupIndex::KeysChangingSlow(CFVObject* object) {
  const uint8_t flags = LookupAccess::Flags(object);
  auto take = [&](Scope* scope) {
    if (scope == nullptr || !scope->built) return;
    int64_t rank = 0;
    if (RemoveEntry(scope, object, &rank)) s_Pending.push_back({scope, object, rank});
  };
  if (flags & kInContextScope) {
    if (CFVObject** head = ContextHead(object)) {
      take(Find(head, kChainId));
      take(Find(head, kChainName));
    }
  }
  if (flags & kInClassScope) {
    if (CFVObject** head = LookupAccess::ClassHead(object)) {
      take(Find(head, kChainId));
      take(Find(head, kChainName));
    }
  }
  if (flags & kInWalkScope) {
    size_t depth = 0;
    for (CFVObject* up = LookupAccess::Context(object); up != nullptr && depth < kMaxDepth;
         up = LookupAccess::Context(up), ++depth) {
      if (!(LookupAccess::Flags(up) & kHasWalkScope)) continue;
      take(Find(up, kWalkId));
      take(Find(up, kWalkName));
    }
  }
}

void CFVLookupIndex::KeysChangedSlow(CFVObject* object) {
  std::vector<PendingKey> pending;
  pending.swap(s_Pending);
  for (const PendingKey& entry : pending)
    if (entry.object == object) AddEntry(entry.scope, object, entry.rank);
}

void CFVLookupIndex::ChainRelinkedSlow(CFVObject** head) {
  DropReaders(head);
  DropChain(head);
}

void CFVLookupIndex::ContextChangedSlow(CFVObject* object, CFVObject* oldContext, CFVObject* newContext) {
  for (CFVObject* context : {oldContext, newContext}) {
    if (context == nullptr) continue;
    CFVObject** head = context->GetContextChainAnchor(object->GetClass());
    DropReaders(head);
    DropChain(head);
  }
  LookupAccess::Flags(object) &= static_cast<uint8_t>(~(kInContextScope | kInWalkScope));
}

void CFVLookupIndex::SkipChangedSlow(CFVObject* object) { DropReaders(ContextHead(object)); }

void CFVLookupIndex::ForgetSlow(CFVObject* object) {
  const uint8_t flags = LookupAccess::Flags(object);
  LookupAccess::Flags(object) = 0;
  if (s_nScopes == 0) return;
  if (flags & kJoinedWalk) DropHeldBy(object);
  if (flags & kHasWalkScope) {
    for (Facet facet : {kWalkId, kWalkName})
      if (Scope* scope = Find(object, facet)) Unregister(scope);
  }
  if (!(flags & (kInContextScope | kInClassScope | kInWalkScope))) return;
  // An object that goes without leaving its chains: every scope that may hold it lets it go.
  std::vector<Scope*> all;
  for (const auto& [key, scope] : Scopes()) all.push_back(scope);
  for (Scope* scope : all) {
    if (!scope->built) continue;
    if (scope->facet == kChainPosition) {
      Drop(scope);
      continue;
    }
    scope->unkeyed.erase(object);
    const std::vector<uint64_t> emptied = scope->buckets.KeysWhere([&](Bucket& bucket) {
      bucket.more.EraseIf([&](const Entry& e) { return e.object == object; });
      if (bucket.first.object != object) return false;
      if (bucket.more.empty()) return true;
      bucket.first = bucket.more.back();
      bucket.more.pop_back();
      return false;
    });
    for (uint64_t key : emptied) scope->buckets.Erase(key);
  }
  std::erase_if(s_Pending, [&](const PendingKey& e) { return e.object == object; });
}
