// The sibling index of the linking rules, and the script's hold on it.
#include "link_index.h"

#include <algorithm>

#include "zovev/iterator.h"
#include "zovev/object.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

// Creates the script's index on first request and fills it piece by piece: a rule's question about
// a context and class, or about a diagram, walks that set once, and later questions read the kept
// answer. Nothing is refreshed in between, so a change to update chains, images or sequences shows
// only after ResetLinkIndex, which also ends the life of references into the index.
CFVLinkIndex& CFVUpdateScript::GetLinkIndex() {
  if (!m_pLinkIndex) m_pLinkIndex = std::make_unique<CFVLinkIndex>();
  return *m_pLinkIndex;
}

void CFVUpdateScript::ResetLinkIndex() { m_pLinkIndex.reset(); }

const CFVLinkIndex::Siblings& CFVLinkIndex::Of(CFVObject* context, int16_t classId) {
  static const Siblings kNone;
  if (context == nullptr) return kNone;
  const ContextKey key{context, classId};
  auto found = m_Siblings.find(key);
  if (found != m_Siblings.end()) return found->second;
  // The entry is made before the walk, so a context without an iterator is kept as an empty set.
  // References to unordered_map values survive later insertions, so a rule may hold the sets of
  // two contexts at once.
  Siblings& set = m_Siblings[key];
  CFVIterator* iterator = context->GetIterator(NRV_ORDER_RELEASE);
  if (iterator == nullptr) return set;
  for (CFVObject* object = iterator->GetFirst(static_cast<uint16_t>(classId)); object != nullptr;
       object = iterator->GetNext()) {
    if (object->GetClass() != classId) continue;
    Sibling sibling;
    sibling.object = object;
    for (CFVUpdate* u = object->GetFirstUpdate(); u != nullptr; u = u->GetNextInObjectUpdateChain()) {
      const bool isDelete = u->IsDelete() != 0;
      // For a chain with a create and then a delete, firstCreateDelete is the create and
      // firstDelete the delete: the member enters deletesBySequence but not deleted.
      if (sibling.firstCreateDelete == nullptr && (isDelete || u->IsCreate())) sibling.firstCreateDelete = u;
      if (isDelete) {
        sibling.firstDelete = u;
        break;
      }
    }
    CFVObject* seen = object->GetImage() != nullptr ? object->GetImage() : object;
    sibling.sequence = seen->GetSequence();
    const size_t at = set.members.size();
    if (sibling.firstDelete != nullptr) set.deletesBySequence.push_back(at);
    if (sibling.firstCreateDelete != nullptr) {
      if (sibling.firstCreateDelete->IsDelete()) set.deleted.push_back(at);
      // Two are enough, because the sequence rule skips at most one entry, the object it runs for.
      if (set.firstCreateDeletes.size() < 2) set.firstCreateDeletes.push_back(at);
    }
    set.members.push_back(sibling);
  }
  delete iterator;
  std::stable_sort(set.deletesBySequence.begin(), set.deletesBySequence.end(),
                   [&set](size_t a, size_t b) { return set.members[a].sequence < set.members[b].sequence; });
  return set;
}

const std::vector<CFVSubtypeRelationship*>& CFVLinkIndex::Subtypes(CFVObject* diagram, CFVAttribute* discriminator,
                                                                    CFVEntity* parent) {
  static const std::vector<CFVSubtypeRelationship*> kNone;
  if (diagram == nullptr) return kNone;
  auto made = m_Subtypes.find(diagram);
  if (made == m_Subtypes.end()) {
    // One walk groups the diagram's subtype relationships under their keys. The map is kept even
    // when it stays empty, so the walk is not repeated.
    made = m_Subtypes.emplace(diagram, SubtypeMap{}).first;
    if (CFVIterator* iterator = diagram->GetIterator(NRV_ORDER_RELEASE)) {
      const uint16_t relationshipClass = CFVRepository::m_nRelationshipClass;
      for (CFVObject* object = iterator->GetFirst(relationshipClass); object != nullptr;
           object = iterator->GetNext()) {
        auto* relationship = dynamic_cast<CFVSubtypeRelationship*>(object);
        if (relationship == nullptr || !relationship->IsSubtype()) continue;
        made->second[{relationship->GetDiscriminatorAttr(), relationship->GetParent()}].push_back(relationship);
      }
      delete iterator;
    }
  }
  auto found = made->second.find({discriminator, parent});
  return found != made->second.end() ? found->second : kNone;
}
