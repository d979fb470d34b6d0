// Conflicts between two scripts, their reconciliation and reversal, the cancels for dependents and
// unmergeable changes, the filters that take updates out of a script, and the merge options of a
// two-way merge script.
#include <algorithm>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "core/identity_index.h"
#include "zovev/class_factory.h"
#include "zovev/domain.h"
#include "zovev/iterator.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

#include "walker.h"

namespace {

using scripts::Walker;

bool ContextIs(CFVUpdate* update, uint16_t classId) {
  CFVObject* object = update->GetObject();
  CFVObject* context = object != nullptr ? object->GetContext() : nullptr;
  return context != nullptr && context->GetClass() == static_cast<int16_t>(classId);
}

// The class, then the name folded as the identity index folds it, so that names equal under any
// case rule share a key.
std::string FoldedName(int16_t classId, const char* name) {
  std::string key(reinterpret_cast<const char*>(&classId), sizeof classId);
  for (const char* c = name != nullptr ? name : ""; *c != '\0'; ++c)
    key.push_back(static_cast<char>(CFVIdentityIndex::FoldNameByte(static_cast<unsigned char>(*c))));
  return key;
}

uint64_t NumberKey(int16_t classId, uint32_t number) {
  return (static_cast<uint64_t>(static_cast<uint16_t>(classId)) << 32) | number;
}

// The updates of another script that an update may conflict with, found without comparing it
// with every one of them. What an update's conflict test needs to answer "identical":
//  - the library's updates answer it only when their objects compare identical, and (except
//    deletes and member changes, which may pair with any kind) only with an update of their own
//    kind or a delete;
//  - objects compare identical only within a class; every class but the domain keeps the base
//    rule's "different" for two objects that both have ids and share no id or parent id;
//  - a class keyed by id (or id or name) answers "identical" only through shared ids and parent
//    ids, or (by id or name) for equal names, case aside, where one of the two has no id.
// The candidates are the updates so reached, taken in list order: the conflict test then runs
// on exactly the pairs of the plain double loop that can answer "identical", in the same order.
class ConflictIndex {
 public:
  explicit ConflictIndex(const std::vector<CFVUpdate*>& others) : m_Others(others) {
    for (uint32_t pos = 0; pos < others.size(); ++pos) {
      CFVUpdate* v = others[pos];
      CFVObject* object = v->GetObject();
      if (object == nullptr) continue;
      const int16_t classId = object->GetClass();
      const uint16_t kind = v->GetUpdateClass();
      const bool noId = object->GetId() == 0;
      ClassBucket& bucket = m_Classes[classId];
      bucket.all.push_back(pos);
      bucket.byKind[kind].all.push_back(pos);
      if (noId) {
        bucket.noId.push_back(pos);
        bucket.byKind[kind].noId.push_back(pos);
      }
      const uint32_t id = object->GetId();
      const uint32_t parentId = object->GetParentId();
      if (id != 0) m_Numbers[NumberKey(classId, id)].push_back(pos);
      if (parentId != 0 && parentId != id) m_Numbers[NumberKey(classId, parentId)].push_back(pos);
      (noId ? m_NamesNoId : m_NamesWithId)[FoldedName(classId, object->GetName())].push_back(pos);
    }
  }

  // The positions of the updates of the other script to test against u, ascending.
  void Candidates(CFVUpdate* u, std::vector<uint32_t>& out) {
    out.clear();
    if (!IsLibraryUpdate(u)) {
      for (uint32_t pos = 0; pos < m_Others.size(); ++pos) out.push_back(pos);
      return;
    }
    CFVObject* object = u->GetObject();
    if (object == nullptr) return;
    const int16_t classId = object->GetClass();
    auto found = m_Classes.find(classId);
    if (found == m_Classes.end()) return;
    ClassBucket& bucket = found->second;
    const bool anyKind = u->IsDelete() || IsMemberUpdate(u);
    const uint16_t kind = u->GetUpdateClass();
    const uint32_t id = object->GetId();
    const uint8_t keys = object->GetIdentityKeys();
    const bool walks = keys == NRV_IDENTITY_WALK;

    if (dynamic_cast<CFVDomain*>(object) != nullptr || (walks && id == 0)) {
      // Compared with every update of the class.
      AddClass(bucket, anyKind, kind, false, out);
    } else {
      AddNumbers(classId, id, out);
      AddNumbers(classId, object->GetParentId(), out);
      if (walks) {
        AddClass(bucket, anyKind, kind, true, out);
      } else if (keys == NRV_IDENTITY_BY_ID_OR_NAME) {
        const std::string name = FoldedName(classId, object->GetName());
        AddList(m_NamesNoId, name, out);
        if (id == 0) AddList(m_NamesWithId, name, out);
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

 private:
  struct Positions {
    std::vector<uint32_t> all;
    std::vector<uint32_t> noId;
  };
  struct ClassBucket {
    std::vector<uint32_t> all;
    std::vector<uint32_t> noId;
    std::unordered_map<uint16_t, Positions> byKind;
  };

  // Whether the update's conflict test is the library's own (a host's subclass may answer
  // otherwise, and is tested against every update).
  static bool IsLibraryUpdate(CFVUpdate* u) {
    const std::type_info& type = typeid(*u);
    return type == typeid(CFVDoCreate) || type == typeid(CFVDBMSDoCreate) || type == typeid(CFVDoDelete) ||
           type == typeid(CFVDBMSDoDelete) || type == typeid(CFVDoAddMember) || type == typeid(CFVDoRemoveMember) ||
           type == typeid(CFVDoSetProperty) || type == typeid(CFVDoSetFeature) ||
           type == typeid(CFVDoSetPhysicalProp) || type == typeid(CFVDoSetProfileAssign) ||
           type == typeid(CFVDoSetPermission);
  }
  static bool IsMemberUpdate(CFVUpdate* u) {
    const std::type_info& type = typeid(*u);
    return type == typeid(CFVDoAddMember) || type == typeid(CFVDoRemoveMember);
  }

  void AddClass(ClassBucket& bucket, bool anyKind, uint16_t kind, bool noIdOnly, std::vector<uint32_t>& out) {
    if (anyKind) {
      const std::vector<uint32_t>& list = noIdOnly ? bucket.noId : bucket.all;
      out.insert(out.end(), list.begin(), list.end());
      return;
    }
    AddKind(bucket, kind, noIdOnly, out);
    if (kind != CFVRepository::m_nDoDelete) AddKind(bucket, CFVRepository::m_nDoDelete, noIdOnly, out);
  }
  static void AddKind(ClassBucket& bucket, uint16_t kind, bool noIdOnly, std::vector<uint32_t>& out) {
    auto found = bucket.byKind.find(kind);
    if (found == bucket.byKind.end()) return;
    const std::vector<uint32_t>& list = noIdOnly ? found->second.noId : found->second.all;
    out.insert(out.end(), list.begin(), list.end());
  }
  void AddNumbers(int16_t classId, uint32_t number, std::vector<uint32_t>& out) {
    if (number == 0) return;
    auto found = m_Numbers.find(NumberKey(classId, number));
    if (found != m_Numbers.end()) out.insert(out.end(), found->second.begin(), found->second.end());
  }
  static void AddList(std::unordered_map<std::string, std::vector<uint32_t>>& names, const std::string& key,
                      std::vector<uint32_t>& out) {
    auto found = names.find(key);
    if (found != names.end()) out.insert(out.end(), found->second.begin(), found->second.end());
  }

  const std::vector<CFVUpdate*>& m_Others;
  std::unordered_map<int16_t, ClassBucket> m_Classes;
  std::unordered_map<uint64_t, std::vector<uint32_t>> m_Numbers;
  std::unordered_map<std::string, std::vector<uint32_t>> m_NamesNoId;
  std::unordered_map<std::string, std::vector<uint32_t>> m_NamesWithId;
};

std::vector<CFVUpdate*> ListOf(CFVUpdateScript* script) {
  std::vector<CFVUpdate*> updates;
  updates.reserve(script->GetCount());
  for (CFVUpdatePosition pos = script->GetHeadPosition(); pos;) updates.push_back(script->GetNext(pos));
  return updates;
}

}  // namespace

// ---- Conflicts ----

void CFVUpdateScript::FindConflicts(CFVUpdateScript* other) {
  for (CFVUpdate* u : m_Updates) u->SetConverse(nullptr);
  if (other == nullptr) return;
  const std::vector<CFVUpdate*> others = ListOf(other);
  for (CFVUpdate* v : others) v->SetConverse(nullptr);
  ConflictIndex index(others);
  std::vector<uint32_t> candidates;
  for (CFVUpdate* u : m_Updates) {
    index.Candidates(u, candidates);
    for (uint32_t pos : candidates) {
      CFVUpdate* v = others[pos];
      if (u->ConflictsWith(v) != NRVCOMP_IDENTICAL) continue;
      // The earlier partner keeps u as its converse.
      u->SetConverse(v);
      v->SetConverse(u);
    }
  }
}

void CFVUpdateScript::ResolveConflict(CFVUpdateScript*, CFVUpdate* first, CFVUpdate* second) {
  if (first != nullptr && first->CanBeCancelled()) {
    first->AutoCancel();
  } else if (second != nullptr && second->CanBeCancelled()) {
    second->AutoCancel();
  }
}

void CFVUpdateScript::Reconcile(CFVUpdateScript* other) {
  for (CFVUpdate* u : m_Updates) u->ClearFlags(CFVUpdate::kAutoCancelled);
  if (other != nullptr)
    for (CFVUpdate* v : other->m_Updates) v->ClearFlags(CFVUpdate::kAutoCancelled);
  for (CFVUpdate* u : m_Updates) {
    CFVUpdate* converse = u->GetConverse();
    if (converse == nullptr) continue;
    // A historical script's partner goes first: the other side's update.
    if (IsHistorical())
      ResolveConflict(this, converse, u);
    else
      ResolveConflict(other, u, converse);
  }
}

void CFVUpdateScript::ReverseReconciler() {
  Walker walker;
  for (CFVUpdate* root : m_Updates) {
    if (root->GetParentCount() != 0 || (root->GetFlags() & CFVUpdate::kAutoCancelled) == 0) continue;
    walker->StartAt(root, NRV_MIGRATE_DOWN);
    for (CFVUpdate* u = walker->GetNext(); u != nullptr; u = walker->GetNext()) {
      if ((u->GetFlags() & CFVUpdate::kAutoCancelled) == 0) continue;
      u->UserRetain();
      if (CFVUpdate* converse = u->GetConverse()) converse->UserCancel();
    }
  }
}

void CFVUpdateScript::ForceServerCancel(CFVUpdateScript*) {
  for (CFVUpdate* u : m_Updates) {
    CFVUpdate* converse = u->GetConverse();
    if (converse == nullptr || u->IsCancelled() || converse->IsCancelled() || !converse->CanBeCancelled()) continue;
    converse->SetFlags(CFVUpdate::kAutoCancelled);
  }
}

// ---- Cancels ----

void CFVUpdateScript::CancelUnmergeableUpdates() {
  for (CFVUpdate* u : m_Updates) {
    if (u->IsCancelled() || u->GetConverse() != nullptr) continue;
    CFVObject* object = u->GetObject();
    if (object != nullptr && object->UpdateIsUnmergeable(u) != 0) PermissionCancel(u);
  }
}

int CFVUpdateScript::CheckDependentObjects() {
  int found = 0;
  for (CFVUpdate* u : m_Updates) {
    if (!u->IsDelete() || u->CheckDependentObjects() == 0) continue;
    found = 1;
    if (!u->IsCancelledBySecurity()) PermissionCancel(u);
  }
  return found;
}

// ---- Removals ----

void CFVUpdateScript::RemoveUndos(CFVUpdateScript* other) {
  if (IsHistorical()) return;
  Walker walker;
  // Which trees undo what other did.
  for (CFVUpdatePosition pos = GetTailPosition(); pos;) {
    CFVUpdate* u = GetPrev(pos);
    if (u->GetConverse() == nullptr || !u->IsCancelled() || u->GetParentCount() != 0) continue;
    bool undo = true;
    if (u->IsDelete()) {
      undo = u->IsUndo(other) != 0;
    } else {
      walker->StartAt(u, NRV_MIGRATE_DOWN);
      for (CFVUpdate* below = walker->GetNext(); below != nullptr && undo; below = walker->GetNext())
        undo = below->IsUndo(other) != 0;
    }
    if (undo) u->CancelWithChildren(walker.Get(), CFVUpdate::kKilled);
  }
  // Every revival first: an update that another parent keeps alive is kept with all below it,
  // wherever its children stand in the list.
  for (CFVUpdatePosition pos = GetTailPosition(); pos;) {
    CFVUpdate* u = GetPrev(pos);
    if (u->GetParentCount() < 2 || !u->IsKilled()) continue;
    bool kept = false;
    for (CFVUpdate* parent : u->Parents()) kept = kept || !parent->IsKilled();
    if (!kept) continue;
    walker->StartAt(u, NRV_MIGRATE_DOWN);
    for (CFVUpdate* below = walker->GetNext(); below != nullptr; below = walker->GetNext())
      below->ClearFlags(CFVUpdate::kKilled);
  }
  // Then the removal of what is still killed.
  for (CFVUpdatePosition pos = GetTailPosition(); pos;) {
    const CFVUpdatePosition at = pos;
    CFVUpdate* u = GetPrev(pos);
    if (!u->IsKilled()) continue;
    RemoveAt(at);
    u->Unlink();
    delete u;
  }
}

void CFVUpdateScript::RemoveFocusChanges() {
  for (CFVUpdatePosition pos = GetTailPosition(); pos;) {
    const CFVUpdatePosition at = pos;
    CFVUpdate* u = GetPrev(pos);
    if (u->GetUpdateClass() != CFVRepository::m_nDoSetFeature) continue;
    CFVObject* object = u->GetObject();
    if (object == nullptr) continue;
    const int16_t classId = object->GetClass();
    if (classId != static_cast<int16_t>(CFVRepository::m_nStoredDisplayClass) &&
        classId != static_cast<int16_t>(CFVRepository::m_nDiagramClass))
      continue;
    RemoveAt(at);
    u->Unlink();
    delete u;
  }
}

void CFVUpdateScript::RemoveSASDChanges() {
  for (CFVUpdatePosition pos = GetTailPosition(); pos;) {
    const CFVUpdatePosition at = pos;
    CFVUpdate* u = GetPrev(pos);
    const uint16_t kind = u->GetUpdateClass();
    auto* feature = dynamic_cast<CFVDoSetFeature*>(u);
    const bool clear = kind == CFVRepository::m_nDoSetFeature && feature != nullptr && feature->GetTarget() == nullptr;
    if (!clear && kind != CFVRepository::m_nDoRemoveMember) continue;
    RemoveAt(at);
    u->Unlink();
    delete u;
  }
}

void CFVUpdateScript::MoveDeletes(CFVUpdateScript* source) {
  if (source == nullptr || source == this) return;
  for (CFVUpdatePosition pos = source->GetHeadPosition(); pos;) {
    const CFVUpdatePosition at = pos;
    CFVUpdate* u = source->GetNext(pos);
    if (!u->IsDelete() || !ContextIs(u, CFVRepository::m_nLibraryClass)) continue;
    source->RemoveAt(at);
    // At the head, outside the order; the update belongs to this script from now on.
    m_Updates.push_front(u);
    m_HeadUpdates.insert(u);
    u->SetScript(this);
  }
}

void CFVUpdateScript::RemoveLibraryDoSetProperty() {
  for (CFVUpdatePosition pos = GetHeadPosition(); pos;) {
    const CFVUpdatePosition at = pos;
    CFVUpdate* u = GetNext(pos);
    const uint16_t kind = u->GetUpdateClass();
    if (kind != CFVRepository::m_nDoSetProperty && kind != CFVRepository::m_nDoSetPhysicalProp) continue;
    if (!ContextIs(u, CFVRepository::m_nLibraryClass)) continue;
    RemoveAt(at);
    m_SetAside.push_back(u);
  }
}

// ---- Merge options ----

void CFV2WayMergeScript::ApplyMergeOptions() {
  CFVObject* post = GetPostImage();
  CFVIterator* iterator = post != nullptr ? post->GetIterator(0) : nullptr;
  if (iterator == nullptr) return;
  for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext()) {
    object->SetUnmatchedImage(nullptr);
    object->SetWord(0);
  }
  for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext()) {
    if (object->GetImage() == nullptr) continue;
    const uint16_t option = object->GetCurrentMergeOption();
    if (option == CFVRepository::m_nRename) {
      object->Rename();
      object->Unmatch(option);
    } else if (option == CFVRepository::m_nIgnore) {
      object->Unmatch(option);
    } else {
      object->SetWord(CFVRepository::m_nLink);
    }
  }
  delete iterator;
}
