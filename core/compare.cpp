// Comparison and copying: the base identity rule, the change test over the property stores, the
// search for the matching object of another image, the copy of an object into another container,
// the move of a loaded content into another object, and the emptiness test of a container.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zovev/iterator.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "identity_index.h"

// ---- Identity and change ----

NRVCOMP CFVObject::Compare(CFVObject* other, int checkModified) {
  const NRVCOMP result = CompareIdentity(other);
  if (result == NRVCOMP_IDENTICAL && checkModified && IsModified(other)) return NRVCOMP_MODIFIED;
  return result;
}

NRVCOMP CFVObject::CompareIdentity(CFVObject* other) {
  if (other == nullptr || other->m_nClass != m_nClass) return NRVCOMP_DIFFERENT;
  // A copy and the object it was copied from share the parent id link.
  if (m_nId != 0 && m_nId == other->m_nParentId) return NRVCOMP_IDENTICAL;
  if (m_nParentId != 0 && m_nParentId == other->m_nId) return NRVCOMP_IDENTICAL;
  if (m_nParentId != 0 && m_nParentId == other->m_nParentId) return NRVCOMP_IDENTICAL;
  if (m_nId != 0 && other->m_nId != 0) return m_nId == other->m_nId ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
  // An owned object is different from one whose container is different.
  if (IsOwned() && m_pContext != nullptr && m_pContext->Compare(other->m_pContext, 0) == NRVCOMP_DIFFERENT)
    return NRVCOMP_DIFFERENT;
  return NRVCOMP_UNDECIDED;
}

bool CFVIdentityIndex::IdsDecideIdentity(int16_t classId) {
  return static_cast<uint16_t>(classId) != CFVRepository::m_nDomainClass;
}

NRVCOMP CFVObject::PostCompareVerify(CFVObject*, NRVCOMP result) { return result; }

NRVCOMP CFVObject::ComparePhysicalIdentity(CFVObject*) { return NRVCOMP_DIFFERENT; }

int CFVObject::IsModified(CFVObject* other) {
  if (other == nullptr) return 1;
  if (std::strcmp(GetName(), other->GetName()) != 0) return 1;
  if (CompareFeatures(other) != NRVCOMP_IDENTICAL) return 1;
  if (CompareTextProps(other) != NRVCOMP_IDENTICAL) return 1;
  if (ComparePhysicalProps(other) != NRVCOMP_IDENTICAL) return 1;
  if (CompareProfileAssignments(other) != NRVCOMP_IDENTICAL) return 1;
  return 0;
}

// ---- Matching ----

namespace {

// The first confirmed candidate in chain order (highest rank first), null when none is.
template <typename Confirm>
CFVObject* FirstConfirmed(std::vector<CFVIdentityIndex::Candidate>& candidates, Confirm confirm) {
  std::sort(candidates.begin(), candidates.end(),
            [](const CFVIdentityIndex::Candidate& a, const CFVIdentityIndex::Candidate& b) { return a.rank > b.rank; });
  CFVObject* last = nullptr;
  for (const CFVIdentityIndex::Candidate& candidate : candidates) {
    if (candidate.object == last) continue;  // found under more than one key
    last = candidate.object;
    if (confirm(candidate.object)) return candidate.object;
  }
  return nullptr;
}

}  // namespace

CFVObject* CFVObject::FindMatch(CFVObject* context) {
  if (m_nIdentityKeys == NRV_IDENTITY_WALK) return FindMatchByWalk(context);
  // One buffer serves every search; a search made from inside a comparison gets its own.
  static std::vector<CFVIdentityIndex::Candidate> shared;
  static int depth = 0;
  struct Depth {
    explicit Depth(int& d) : count(d) { ++count; }
    ~Depth() { --count; }
    int& count;
  } inSearch(depth);
  std::vector<CFVIdentityIndex::Candidate> own;
  std::vector<CFVIdentityIndex::Candidate>& candidates = depth == 1 ? shared : own;
  if (context != nullptr) {
    CFVObject** head = context->GetContextChainAnchor(m_nClass);
    if (head != nullptr) {
      CFVIdentityIndex::Candidates(head, context, CFVIdentityIndex::kContextChain, this, candidates);
      return FirstConfirmed(candidates, [this](CFVObject* p) { return p != this && Compare(p, 0) == NRVCOMP_IDENTICAL; });
    }
    // A container that holds the class only through its contents is walked with its iterator.
    if (CFVIterator* iterator = context->GetIterator(0)) {
      delete iterator;
      return FindMatchByWalk(context);
    }
  }
  CFVObject** head = GetClassChainAnchor();
  if (head == nullptr) return nullptr;
  CFVIdentityIndex::Candidates(head, nullptr, CFVIdentityIndex::kClassChain, this, candidates);
  const char* contextClass = context != nullptr ? context->GetClassName() : nullptr;
  return FirstConfirmed(candidates, [&](CFVObject* p) {
    if (p == this) return false;
    if (context != nullptr && p->GetContext(contextClass) != context) return false;
    return p->Compare(this, 0) == NRVCOMP_IDENTICAL;
  });
}

CFVObject* CFVObject::FindMatchByWalk(CFVObject* context) {
  if (context != nullptr) {
    CFVObject** head = context->GetContextChainAnchor(m_nClass);
    if (head != nullptr) {
      for (CFVObject* p = *head; p != nullptr; p = p->m_pNextInContext)
        if (p != this && Compare(p, 0) == NRVCOMP_IDENTICAL) return p;
      return nullptr;
    }
    CFVIterator* iterator = context->GetIterator(0);
    if (iterator != nullptr) {
      CFVObject* found = nullptr;
      for (CFVObject* p = iterator->GetFirst(m_nClass); p != nullptr; p = iterator->GetNext()) {
        if (p != this && p->Compare(this, 0) == NRVCOMP_IDENTICAL) {
          found = p;
          break;
        }
      }
      delete iterator;
      return found;
    }
  }
  CFVObject** head = GetClassChainAnchor();
  if (head == nullptr) return nullptr;
  const char* contextClass = context != nullptr ? context->GetClassName() : nullptr;
  for (CFVObject* p = *head; p != nullptr; p = p->m_pNextInClass) {
    if (p == this) continue;
    if (context != nullptr && p->GetContext(contextClass) != context) continue;
    if (p->Compare(this, 0) == NRVCOMP_IDENTICAL) return p;
  }
  return nullptr;
}

void CFVObject::SetImageFromDBMS(CFVObject* image) { SetImage(image); }

// ---- Copying ----

CFVObject* CFVObject::Copy(CFVObject* context, NRV_COPY_FLAGS flags) {
  CFVObject* copy = AllocateSimilar(static_cast<uint16_t>(GetClass()), GetSubclassId(), GetName(), context, GetId(),
                                    GetSubObjectId());
  if (copy == nullptr) return nullptr;
  return PostCopy(copy, flags);
}

CFVObject* CFVObject::PostCopy(CFVObject* copy, NRV_COPY_FLAGS flags) {
  if (copy == nullptr) return nullptr;
  copy->m_nVersion = m_nVersion;
  NRVRC rc = NRVRC_OK;
  if (!(flags & NRV_COPY_NO_PROPERTIES)) rc = copy->TransformTo(this, nullptr, nullptr);
  copy->m_nWord = m_nWord;
  // A copy into a list stands for this object on the server.
  if (copy->m_pContext != nullptr && copy->m_pContext->IsInternalClass()) {
    copy->m_nAccessMode = m_nAccessMode;
    copy->SetParent(m_nParentId, m_nParentRelId);
  }
  if (rc != NRVRC_OK) {
    copy->Drop();
    return nullptr;
  }
  return copy;
}

void CFVObject::AssignTo(CFVObject* target) {
  if (target == nullptr || target == this) return;
  target->m_TextPropIds.clear();
  target->m_TextPropValues.clear();
  const size_t count = m_TextPropIds.size();
  for (size_t i = 0; i < count; ++i) {
    target->m_TextPropIds.push_back(m_TextPropIds[i]);
    target->m_TextPropValues.push_back(i < m_TextPropValues.size() ? m_TextPropValues[i] : std::string());
  }
  m_TextPropIds.clear();
  m_TextPropValues.clear();
  CFVIterator* iterator = target->GetIterator(NRV_ORDER_RELEASE);
  if (iterator == nullptr) return;
  // Moving the last content's use away must not free this object while it is still walked.
  Use();
  for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext())
    if (object->m_pContext == this) object->SetContext(target);
  delete iterator;
  Drop();
}

int CFVObject::IsEmpty() {
  CFVIterator* iterator = GetIterator(0);
  if (iterator == nullptr) return 1;
  const bool holdsObjects = iterator->GetFirst(0) != nullptr;
  delete iterator;
  if (holdsObjects) return 0;
  if ((m_hOverflowFeatures != 0 && RtmGetRowCount(m_hOverflowFeatures) != 0) || GetPhysicalPropCount() != 0) return 0;
  // Features in the base cache stand where a class without a cache keeps its overflow rows.
  if (m_nFeatureCount != 0 && m_pExtra && m_pExtra->pFeatures) return 0;
  const uint16_t description = GetPropertyId("Description");
  const uint16_t autoArchive = GetPropertyId("Auto-Archive");
  for (uint16_t id : m_TextPropIds)
    if (id != description && id != autoArchive) return 0;
  return 1;
}
