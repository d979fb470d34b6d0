// Building a script from two images of one container: matching object by object, the creates
// and deletes of what has no match, the transformations of the changed pairs and the links
// between related updates; the sibling link, the cancelling of deletes a cancelled change still
// needs, the converse script of a two-way comparison and the pairing of two scripts' rows.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/identity_index.h"
#include "dup_names.h"
#include "match_keys.h"
#include "zovev/class_factory.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/iterator.h"
#include "zovev/message.h"
#include "zovev/repository.h"
#include "zovev/timer.h"
#include "zovev/update_script.h"

namespace {

// The objects a container's walk of that order yields, in walk order.
std::vector<CFVObject*> Contents(CFVObject* container, uint16_t order) {
  std::vector<CFVObject*> objects;
  if (container == nullptr) return objects;
  CFVIterator* iterator = container->GetIterator(order);
  if (iterator == nullptr) return objects;
  for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext())
    objects.push_back(object);
  delete iterator;
  return objects;
}

bool Matches(CFVObject* candidate, CFVObject* seeker, NRVCOMP& result) {
  if (candidate == nullptr || candidate == seeker || candidate->GetImage() != nullptr) return false;
  NRVCOMP r = candidate->Compare(seeker, 1);
  if (r != NRVCOMP_IDENTICAL && r != NRVCOMP_MODIFIED) return false;
  r = candidate->PostCompareVerify(seeker, r);
  if (r != NRVCOMP_IDENTICAL && r != NRVCOMP_MODIFIED) return false;
  result = r;
  return true;
}

bool Inside(CFVObject* object, CFVObject* container) {
  for (CFVObject* p = object->GetContext(); p != nullptr; p = p->GetContext())
    if (p == container) return true;
  return false;
}

// The matching of one build: the post-image's objects with their walk positions, so that the
// candidates the identity index finds are tried in walk order, as a walk would try them.
class Matcher {
 public:
  explicit Matcher(CFVObject* post, const std::vector<CFVObject*>& objects)
      : m_pPost(post), m_After(objects), m_Positions(objects) {}

  // q's match and the result of the comparison that took it; null when none.
  CFVObject* Find(CFVObject* q, NRVCOMP& result) {
    CFVObject* context = q->GetContext();
    CFVObject* contextImage = context != nullptr ? context->GetImage() : nullptr;
    if (q->GetIdentityKeys() != NRV_IDENTITY_WALK) {
      m_Candidates.clear();
      CFVObject** head = contextImage != nullptr ? contextImage->GetContextChainAnchor(q->GetClass()) : nullptr;
      if (head != nullptr) {
        if (ShortChain(head, q->GetClass())) return FirstInWalkOrder(q, nullptr, result);
        CFVIdentityIndex::Candidates(head, contextImage, CFVIdentityIndex::kContextChain, q, m_Candidates);
        return FirstInWalkOrder(q, nullptr, result);
      }
      head = q->GetClassChainAnchor();
      if (head != nullptr) {
        CFVIdentityIndex::Candidates(head, nullptr, CFVIdentityIndex::kClassChain, q, m_Candidates);
        return FirstInWalkOrder(q, contextImage, result);
      }
    }
    if (match_keys::Keyed(q)) return FindByKeys(q, contextImage, result);
    // A class found only by comparing every object is walked.
    CFVIterator* iterator = contextImage != nullptr ? contextImage->GetIterator(0) : m_pPost->GetIterator(0x40);
    if (iterator == nullptr) return nullptr;
    CFVObject* found = nullptr;
    for (CFVObject* c = iterator->GetFirst(q->GetClass()); c != nullptr; c = iterator->GetNext())
      if (Matches(c, q, result)) {
        found = c;
        break;
      }
    delete iterator;
    return found;
  }

  // c just took a new id: a candidate whose keys are read through it gains the key.
  void IdGiven(CFVObject* c) {
    if (auto held = m_HeldBy.find(c); held != m_HeldBy.end()) {
      const uint64_t gained = match_keys::ContextLinkKey(c->GetId());
      for (auto [list, position] : held->second) {
        std::vector<uint32_t>& positions = list->gained[gained];
        positions.insert(std::upper_bound(positions.begin(), positions.end(), position), position);
      }
      m_HeldBy.erase(held);
    }
    CFVObject* dependent = nullptr;
    uint64_t key = 0;
    if (m_Lists.empty() || !match_keys::KeyGained(c, &dependent, &key)) return;
    for (auto& [where, list] : m_Lists) {
      if (where.classId != dependent->GetClass() || list.objects.size() <= kWalked) continue;
      if (list.positions.empty())
        for (uint32_t position = 0; position < list.objects.size(); ++position)
          list.positions.emplace(list.objects[position], position);
      if (auto at = list.positions.find(dependent); at != list.positions.end()) {
        std::vector<uint32_t>& gained = list.gained[key];
        gained.insert(std::upper_bound(gained.begin(), gained.end(), at->second), at->second);
      }
    }
  }

 private:
  // A list this short is tried whole, in walk order, without keys.
  static constexpr size_t kWalked = 16;

  // The walk positions of the post-image's objects: an open-addressing table, since every
  // search through the identity index looks up each of its candidates.
  class PositionTable {
   public:
    explicit PositionTable(const std::vector<CFVObject*>& objects) {
      size_t size = 16;
      while (size < objects.size() * 2) size *= 2;
      m_Slots.assign(size, {nullptr, 0});
      m_nMask = size - 1;
      for (size_t i = 0; i < objects.size(); ++i) {
        size_t at = Hash(objects[i]) & m_nMask;
        while (m_Slots[at].first != nullptr && m_Slots[at].first != objects[i]) at = (at + 1) & m_nMask;
        if (m_Slots[at].first == nullptr) m_Slots[at] = {objects[i], i};  // the first position stays
      }
    }
    // The object's position; false when it is not in the post-image.
    bool Find(const CFVObject* object, size_t& position) const {
      if (object == nullptr) return false;
      for (size_t at = Hash(object) & m_nMask;; at = (at + 1) & m_nMask) {
        if (m_Slots[at].first == object) {
          position = m_Slots[at].second;
          return true;
        }
        if (m_Slots[at].first == nullptr) return false;
      }
    }

   private:
    static size_t Hash(const CFVObject* object) {
      return static_cast<size_t>((reinterpret_cast<uintptr_t>(object) >> 4) * 0x9E3779B97F4A7C15ull >> 16);
    }
    std::vector<std::pair<const CFVObject*, size_t>> m_Slots;
    size_t m_nMask = 0;
  };

  // The candidates that one walk of a container yields for one class, in walk order, with their
  // keys (for a list longer than kWalked): made at the first search there, once per build.
  struct KeyedList {
    bool walked = false;  // false: the container yields no walk
    std::vector<CFVObject*> objects;
    std::vector<std::pair<uint64_t, uint32_t>> entries;  // (key, position), sorted
    // Keys that candidates gained after the list was made, and the positions they need.
    std::unordered_map<uint64_t, std::vector<uint32_t>> gained;
    std::unordered_map<CFVObject*, uint32_t> positions;
    // Per key looked up: its entries, from the first that may still be free.
    std::unordered_map<uint64_t, std::pair<size_t, size_t>> runs;
  };
  struct ListKey {
    CFVObject* container;
    int16_t classId;
    bool operator==(const ListKey&) const = default;
  };
  struct ListKeyHash {
    size_t operator()(const ListKey& k) const {
      return std::hash<const void*>()(k.container) ^ (static_cast<size_t>(static_cast<uint16_t>(k.classId)) << 1);
    }
  };

  KeyedList& ListOf(CFVObject* contextImage, int16_t classId) {
    auto [at, made] = m_Lists.try_emplace(ListKey{contextImage, classId});
    KeyedList& list = at->second;
    if (!made) return list;
    if (contextImage == nullptr) {
      // The post-image's walk is the one the build made already: its objects, by class.
      if (!m_bByClass) {
        m_bByClass = true;
        if (CFVIterator* iterator = m_pPost->GetIterator(0x40)) {
          m_bPostWalks = true;
          delete iterator;
        }
        for (CFVObject* c : m_After) m_PostByClass[c->GetClass()].push_back(c);
      }
      if (!m_bPostWalks) return list;
      list.walked = true;
      if (auto found = m_PostByClass.find(classId); found != m_PostByClass.end()) list.objects = std::move(found->second);
    } else {
      CFVIterator* iterator = contextImage->GetIterator(0);
      if (iterator == nullptr) return list;
      list.walked = true;
      for (CFVObject* c = iterator->GetFirst(static_cast<uint16_t>(classId)); c != nullptr; c = iterator->GetNext())
        if (c->GetClass() == classId) list.objects.push_back(c);
      delete iterator;
    }
    if (list.objects.size() <= kWalked) return list;
    for (uint32_t position = 0; position < list.objects.size(); ++position) {
      match_keys::Keys(list.objects[position], false, m_Keys);
      for (uint64_t key : m_Keys) list.entries.emplace_back(key, position);
      if (CFVObject* context = match_keys::KeyContext(list.objects[position]))
        m_HeldBy[context].emplace_back(&list, position);
    }
    std::sort(list.entries.begin(), list.entries.end());
    return list;
  }

  // The first candidate in walk order among those sharing a key with q (every one when q's keys
  // do not narrow them) that takes q.
  CFVObject* FindByKeys(CFVObject* q, CFVObject* contextImage, NRVCOMP& result) {
    KeyedList& list = ListOf(contextImage, q->GetClass());
    if (!list.walked) return nullptr;
    if (list.objects.size() <= kWalked || !match_keys::Keys(q, true, m_Keys)) {
      for (CFVObject* c : list.objects)
        if (Matches(c, q, result)) return c;
      return nullptr;
    }
    // The runs of positions under q's keys, each in walk order, merged: the lowest position next.
    // A run's leading candidates that are taken stay taken for the rest of the matching, so the
    // run starts after them from then on.
    m_Runs.clear();
    for (uint64_t key : m_Keys) {
      auto [run, made] = list.runs.try_emplace(key, 0, 0);
      if (made) {
        auto [first, last] = std::equal_range(list.entries.begin(), list.entries.end(), key, ByKey());
        run->second = {static_cast<size_t>(first - list.entries.begin()), static_cast<size_t>(last - list.entries.begin())};
      }
      auto& [begin, end] = run->second;
      while (begin < end && list.objects[list.entries[begin].second]->GetImage() != nullptr) ++begin;
      if (begin < end) m_Runs.push_back({&list.entries[begin], nullptr, end - begin});
      if (!list.gained.empty())
        if (auto more = list.gained.find(key); more != list.gained.end() && !more->second.empty())
          m_Runs.push_back({nullptr, more->second.data(), more->second.size()});
    }
    int64_t last = -1;
    for (;;) {
      Run* next = nullptr;
      for (Run& run : m_Runs)
        if (run.left != 0 && (next == nullptr || run.At() < next->At())) next = &run;
      if (next == nullptr) return nullptr;
      const uint32_t position = next->At();
      next->Advance();
      if (static_cast<int64_t>(position) == last) continue;  // under more than one key
      last = position;
      if (Matches(list.objects[position], q, result)) return list.objects[position];
    }
  }

  struct ByKey {
    bool operator()(const std::pair<uint64_t, uint32_t>& entry, uint64_t key) const { return entry.first < key; }
    bool operator()(uint64_t key, const std::pair<uint64_t, uint32_t>& entry) const { return key < entry.first; }
  };

  // A run of candidate positions in walk order: those of a key's entries, or of a key gained
  // later.
  struct Run {
    const std::pair<uint64_t, uint32_t>* entry;  // null: a gained key's positions
    const uint32_t* position;
    size_t left;
    uint32_t At() const { return entry != nullptr ? entry->second : *position; }
    void Advance() {
      if (entry != nullptr)
        ++entry;
      else
        ++position;
      --left;
    }
  };

  // A context chain short enough to try whole: its objects of the class become the candidates,
  // which then hold every one the identity index could find there.
  bool ShortChain(CFVObject** head, int16_t classId) {
    m_Candidates.clear();
    size_t length = 0;
    for (CFVObject* p = *head; p != nullptr; p = p->GetNextInContext()) {
      if (++length > kWalked) return false;
      if (p->GetClass() == classId) m_Candidates.push_back({p, 0});
    }
    return true;
  }

  CFVObject* FirstInWalkOrder(CFVObject* q, CFVObject* within, NRVCOMP& result) {
    m_Ordered.clear();
    for (const CFVIdentityIndex::Candidate& candidate : m_Candidates) {
      size_t position = 0;
      if (!m_Positions.Find(candidate.object, position)) continue;  // not in the post-image
      if (within != nullptr && !Inside(candidate.object, within)) continue;
      m_Ordered.emplace_back(position, candidate.object);
    }
    std::sort(m_Ordered.begin(), m_Ordered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    CFVObject* last = nullptr;
    for (const auto& [position, object] : m_Ordered) {
      if (object == last) continue;  // found under more than one key
      last = object;
      if (Matches(object, q, result)) return object;
    }
    return nullptr;
  }

  CFVObject* m_pPost;
  const std::vector<CFVObject*>& m_After;
  bool m_bByClass = false;    // m_PostByClass made
  bool m_bPostWalks = false;  // the post-image yields a walk
  std::unordered_map<int16_t, std::vector<CFVObject*>> m_PostByClass;
  // Entities without id and the listed candidates they hold, whose keys they read.
  std::unordered_map<CFVObject*, std::vector<std::pair<KeyedList*, uint32_t>>> m_HeldBy;
  PositionTable m_Positions;
  std::vector<CFVIdentityIndex::Candidate> m_Candidates;
  std::vector<std::pair<size_t, CFVObject*>> m_Ordered;
  std::unordered_map<ListKey, KeyedList, ListKeyHash> m_Lists;
  std::vector<uint64_t> m_Keys;
  std::vector<Run> m_Runs;
};

bool IsKind(CFVUpdate* update, uint16_t action) { return update != nullptr && update->GetUpdateClass() == action; }

}  // namespace

NRVRC CFVUpdateScript::Build(CFVObject* pre, CFVObject* post, int noDeletes, int historical, int clearNewIds) {
  if (pre == nullptr || post == nullptr) return NRVRC_OK;
  CFVTimer timer(1, 10);
  SetPreImage(pre);
  SetPostImage(post);
  SetHistorical(historical);
  const std::vector<CFVObject*> before = Contents(pre, 0x40);
  const std::vector<CFVObject*> after = Contents(post, 0x40);
  for (CFVObject* c : after) c->SetImage(nullptr);

  Matcher matcher(post, after);
  for (CFVObject* q : before) {
    q->SetImage(nullptr);
    NRVCOMP result = NRVCOMP_DIFFERENT;
    CFVObject* c = matcher.Find(q, result);
    if (c == nullptr) continue;
    // Read while c has no image: afterwards its handle would answer q's own.
    const uintptr_t handle = c->GetClientHandle();
    q->SetImage(c);
    q->SetCompareState(result);
    c->SetCompareState(result);
    if (q->GetId() != 0 && c->GetId() == 0) {
      c->SetId(q->GetId());
      matcher.IdGiven(c);
    } else if (q->GetId() == 0 && c->GetId() != 0)
      q->SetId(c->GetId());
    if (q->GetVersion() != 0 && c->GetVersion() == 0)
      c->SetVersion(q->GetVersion());
    else if (q->GetVersion() == 0 && c->GetVersion() != 0)
      q->SetVersion(c->GetVersion());
    if (handle != 0) q->SetClientHandle(handle);
    if (c->CopyPermissionsOnUpdate()) c->CopyPermissions(q);
  }

  {
    // The merge options rename and unmatch objects: their duplicate counts share one index of
    // names per container.
    CFVDupNameScope names;
    ApplyMergeOptions();
  }

  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  if (factory != nullptr) {
    for (CFVObject* c : after) {
      if (c->GetImage() != nullptr) continue;
      if (clearNewIds) c->SetId(0);
      Insert(factory->CreateDoCreate(c));
    }
    if (noDeletes == 0)
      for (CFVObject* q : before) {
        if (q->GetImage() != nullptr || q->IsIncomplete()) continue;
        CFVObject* context = q->GetContext();
        if (q->IsAutoDelete() && (context == nullptr || context->GetImage() == nullptr)) continue;
        Insert(factory->CreateDoDelete(q));
      }
  }

  if (pre->Compare(post, 1) == NRVCOMP_MODIFIED) pre->TransformTo(post, nullptr, this);
  for (CFVObject* c : after)
    if (CFVObject* image = c->GetImage(); image != nullptr && c->GetCompareState() == NRVCOMP_MODIFIED)
      image->TransformTo(c, nullptr, this);

  LinkUpdates();
  if (CFVObject::m_pCurrentRepository != nullptr)
    CFVObject::m_pCurrentRepository->ShowTiming(timer, pre, "Delta", 0, 1, 1);
  return NRVRC_OK;
}

void CFVUpdateScript::LinkUpdates() {
  for (CFVUpdate* update : m_Updates)
    if (CFVObject* object = update->GetObject()) object->ClearFirstUpdate();
  for (auto it = m_Updates.rbegin(); it != m_Updates.rend(); ++it)
    if (CFVObject* object = (*it)->GetObject()) object->AddToObjectUpdateChain(*it);
  // The rules' sibling index is taken from these chains and the model as it is now.
  ResetLinkIndex();
  for (CFVUpdate* update : m_Updates)
    if (CFVObject* object = update->GetObject()) object->FindAndLinkRelatedUpdates(update, this);

  // The first change of a library-level object gathers its other parentless changes.
  for (CFVUpdate* update : m_Updates) {
    CFVObject* object = update->GetObject();
    if (object == nullptr) continue;
    if (update->IsCreate() || update->IsDelete()) {
      object->ClearFirstUpdate();
      continue;
    }
    CFVObject* context = object->GetContext();
    if (context == nullptr || context->GetClass() != static_cast<int16_t>(CFVRepository::m_nLibraryClass) ||
        object->GetClass() == static_cast<int16_t>(CFVRepository::m_nDiagramClass))
      continue;
    for (CFVUpdate* other = object->GetFirstUpdate(); other != nullptr; other = other->GetNextInObjectUpdateChain()) {
      if (other == update || other->GetParentCount() != 0) continue;
      if (IsKind(other, CFVRepository::m_nDoSetProperty) || IsKind(other, CFVRepository::m_nDoSetFeature) ||
          IsKind(other, CFVRepository::m_nDoSetPhysicalProp) || IsKind(other, CFVRepository::m_nDoSetPermission) ||
          IsKind(other, CFVRepository::m_nDoAddMember) || IsKind(other, CFVRepository::m_nDoRemoveMember))
        LinkParentChild(update, other);
    }
    object->ClearFirstUpdate();
  }
  for (CFVUpdate* update : m_Updates)
    if (CFVObject* object = update->GetObject()) object->ClearFirstUpdate();
}

void CFVUpdateScript::MakeSibling(CFVUpdate* update, CFVUpdate* sibling) {
  if (update == nullptr || sibling == nullptr) return;
  const std::vector<CFVUpdate*> parents = sibling->Parents();
  for (CFVUpdate* parent : parents) LinkParentChild(parent, update);
}

NRVRC CFVUpdateScript::RemoveCancelledDeletes(CFVUpdateScript* other) {
  if (other == nullptr) return NRVRC_OK;
  // The first delete of each object (by the object and by its image), as Find answers it.
  std::unordered_map<CFVObject*, CFVUpdate*> deletes;
  for (CFVUpdate* update : m_Updates) {
    if (!IsKind(update, CFVRepository::m_nDoDelete)) continue;
    if (CFVObject* object = update->GetObject()) {
      deletes.emplace(object, update);
      if (CFVObject* image = object->GetImage()) deletes.emplace(image, update);
    }
  }
  auto keep = [&](CFVObject* referred) {
    if (referred == nullptr) return;
    auto found = deletes.find(referred);
    if (found != deletes.end()) found->second->UserCancel();
  };
  std::vector<CFVObject*> referred;
  for (CFVUpdate* update : other->m_Updates) {
    if (update == nullptr || !update->IsCancelled()) continue;
    CFVObject* object = update->GetObject();
    if (object == nullptr) continue;
    referred.clear();
    if (IsKind(update, CFVRepository::m_nDoSetProperty)) {
      std::string name;
      update->GetPropertyName(name);
      if (auto* column = dynamic_cast<CFVColumn*>(object); column != nullptr && name == "Domain")
        referred.push_back(column->GetDomain());
      else if (auto* domain = dynamic_cast<CFVDomain*>(object); domain != nullptr && name == "Parent Domain")
        referred.push_back(domain->GetParent());
    } else if (auto* physical = dynamic_cast<CFVDoSetPhysicalProp*>(update)) {
      // An object that no longer holds the property refers to nothing through it.
      const int i = object->FindPhysicalProp(physical->GetPropId());
      if (i >= 0) {
        const int count = object->GetPhysicalPropValueCount(i);
        for (int j = 0; j < count; ++j) {
          if (object->GetPhysicalPropType(i, j) != 1) continue;
          if (auto* value = static_cast<CFVObject*>(object->GetPhysicalPropValue(i, j).pValue)) referred.push_back(value);
        }
      }
    }
    for (CFVObject* r : referred) keep(r);
  }
  return NRVRC_OK;
}

void CFVUpdateScript::Build2WayConflicts(CFVUpdateScript* source) {
  SetHistorical(1);
  Set2WayConflicts(1);
  if (source != nullptr) {
    // Read before inserting: this script may never be the source itself.
    const std::vector<CFVUpdate*> updates(source->m_Updates.begin(), source->m_Updates.end());
    for (CFVUpdate* update : updates) {
      CFVUpdate* converse = update->AllocateConverse();
      if (converse == nullptr) continue;
      Insert(converse);
      update->SetConverse(converse);
      converse->SetConverse(update);
      // Conflicts are not resolved yet: the update and its converse both stay as they are.
    }
  }
  LinkUpdates();
}

void CFVUpdateScript::MakeParallel(CFVUpdateScript* other, CFVDisplayList* rows, CFVDisplayList* otherRows) {
  // The first row of each update in either list, and the rows that already stand as a
  // converse row in this list: indexes made once, so pairing reads no list again.
  auto firstRows = [](CFVDisplayList* list) {
    std::unordered_map<CFVUpdate*, CFVUpdateDisplay*> first;
    if (list != nullptr)
      for (CFVUpdateDisplay* row : *list)
        if (row != nullptr && row->GetUpdate() != nullptr) first.emplace(row->GetUpdate(), row);
    return first;
  };
  const auto ownRows = firstRows(rows);
  const auto theirRows = firstRows(otherRows);
  std::unordered_set<CFVUpdateDisplay*> taken;
  if (rows != nullptr)
    for (CFVUpdateDisplay* row : *rows)
      if (row != nullptr && row->GetConverseDisplay() != nullptr) taken.insert(row->GetConverseDisplay());
  // The rows of the other list that carry an internal update, in list order, grouped by the
  // class of that update's object: a conflict needs the two objects to compare identical, which
  // objects of different classes never do, so an update looks only at its own class's rows.
  std::unordered_map<int16_t, std::vector<CFVUpdateDisplay*>> details;
  if (otherRows != nullptr)
    for (CFVUpdateDisplay* row : *otherRows) {
      CFVUpdate* internal = row != nullptr ? row->GetInternalUpdate() : nullptr;
      CFVObject* object = internal != nullptr ? internal->GetObject() : nullptr;
      if (object != nullptr) details[object->GetClass()].push_back(row);
    }

  for (CFVUpdate* update : m_Updates) {
    CFVUpdateDisplay* otherRow = nullptr;
    if (update->GetConverse() == nullptr) {
      if (update->IsCreate() || update->IsDelete()) continue;
      if (otherRows != nullptr) {
        CFVObject* object = update->GetObject();
        auto group = object != nullptr ? details.find(object->GetClass()) : details.end();
        if (group != details.end())
          for (CFVUpdateDisplay* row : group->second)
            if (row->GetConverseDisplay() == nullptr &&
                update->ConflictsWith(row->GetInternalUpdate()) == NRVCOMP_IDENTICAL) {
              otherRow = row;
              break;
            }
        if (otherRow == nullptr) continue;
        update->SetConverse(otherRow->GetUpdate());
        otherRow->GetInternalUpdate()->SetConverse(update);
        if (!update->IsCancelled()) update->AutoCancel();
      }
    } else {
      auto found = theirRows.find(update->GetConverse());
      if (found != theirRows.end()) otherRow = found->second;
    }
    auto own = ownRows.find(update);
    if (own == ownRows.end() || (update->GetConverse() != nullptr && otherRow == nullptr)) {
      CMessage* message = new CMessage("Internal error. Unable to match entries in update scripts", 2, 16);
      message->Display(0);
      message->Log();
      continue;
    }
    if (otherRow == nullptr || taken.count(otherRow) != 0) continue;
    own->second->SetConverseDisplay(otherRow);
    otherRow->SetConverseDisplay(own->second);
    taken.insert(otherRow);
  }
  ApplyReviewCallback(rows, this, otherRows, other);
}
