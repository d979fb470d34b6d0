// The iterator framework (chain walks, descent, marked mode, order bits), the repository iterator
// and the list iterator.
#include "zovev/iterator.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "zovev/class_factory.h"
#include "zovev/list.h"
#include "zovev/repository.h"
#include "lookup_index.h"

// ---- The framework ----

namespace {
// Whether the object of a kept pointer and handle is still alive (never reads a freed object).
bool IsAlive(const CFVObject* object, uint32_t handle) {
  return object != nullptr && CFVObject::LiveObject(handle) == object;
}
}  // namespace

CFVIterator::CFVIterator(CFVObject* object, uint16_t order)
    : CFVObject(static_cast<uint16_t>(NRV_CLASS_ITERATOR), nullptr, nullptr, 0), m_nOrder(order) {
  // The marks take their room at the first one (Mark): most iterators mark nothing.
  CFVIterator::IterateOver(object);
  AddObject(this, sizeof(CFVIterator));
}

CFVIterator::~CFVIterator() {
  CFVIterator::IterateOver(nullptr);
  DeleteObject(this, sizeof(CFVIterator));
  SetReleased();
}

void CFVIterator::Initialize(int select) {
  m_nSelect = select;
  m_pCurrent = nullptr;
  m_pNext = nullptr;
  m_nNextHandle = 0;
  m_ppChainAnchor = nullptr;
  m_pActiveIterator = nullptr;
  m_pChainIterator = nullptr;
  m_nMarkedPosition = -1;
  m_nIterFlags &= static_cast<uint16_t>(~(kMarked | kChain | kDescend | kNothing));
  if (select == -1) m_nIterFlags |= kMarked;
}

void CFVIterator::IterateOver(CFVObject* object) {
  // The new object is held before the old one is given back, so pointing the iterator at the
  // object it already walks never frees it in between.
  if (object != nullptr) object->Use();
  CFVObject* old = (m_nIterFlags & kHeld) ? m_pObject : nullptr;
  m_pObject = object;
  if (object != nullptr)
    m_nIterFlags |= kHeld;
  else
    m_nIterFlags &= static_cast<uint16_t>(~kHeld);
  if (old != nullptr) old->Drop();
  Initialize(m_nSelect);
}

int CFVIterator::Yields(uint16_t) { return 0; }

CFVObject* CFVIterator::Get() { return nullptr; }

void CFVIterator::SetOrder(uint16_t order) { m_nOrder = order; }

bool CFVIterator::IsSelected(CFVObject* object) const {
  return m_nSelect <= 0 || static_cast<uint16_t>(object->GetClass()) == static_cast<uint16_t>(m_nSelect);
}

CFVObject* CFVIterator::GetFirst(int select) {
  Initialize(select);
  if (m_nIterFlags & kNothing) return m_pCurrent = nullptr;
  return GetNext();
}

CFVObject* CFVIterator::GetNext() {
  CFVObject* object = nullptr;
  if (m_nIterFlags & kMarked) {
    object = GetMarked();
  } else if (!Get(object)) {
    do {
      object = Get();
    } while (object != nullptr && !IsSelected(object));
  }
  m_pCurrent = object;
  return object;
}

int CFVIterator::GetCount(int select) {
  int count = 0;
  for (CFVObject* object = GetFirst(select); object != nullptr; object = GetNext()) ++count;
  return count;
}

void CFVIterator::Mark() {
  // A current object released since it was yielded is not marked.
  if (!IsValidObject(m_pCurrent)) return;
  if (m_Marked.size() == m_Marked.capacity()) m_Marked.reserve(m_Marked.size() + kMarkGrowth);
  m_Marked.push_back({m_pCurrent, m_pCurrent->GetHandle()});
}

CFVObject* CFVIterator::GetMarked() {
  for (;;) {
    ++m_nMarkedPosition;
    if (m_nMarkedPosition >= static_cast<int>(m_Marked.size())) {
      m_nMarkedPosition = -1;
      return nullptr;
    }
    const MarkedEntry& entry = m_Marked[static_cast<size_t>(m_nMarkedPosition)];
    if (IsAlive(entry.object, entry.handle)) return entry.object;
  }
}

void CFVIterator::SetChainWalk(CFVObject** anchor, CFVIterator* subIterator) {
  m_ppChainAnchor = anchor;
  CFVLookupIndex::NoteAnchor(anchor);
  SetNext(anchor != nullptr ? *anchor : nullptr);
  m_nIterFlags |= kChain;
  m_pChainIterator = subIterator;
  if (subIterator != nullptr) {
    subIterator->SetSelect(m_nSelect);
    m_nIterFlags |= kDescend;
  }
}

void CFVIterator::SetNext(CFVObject* next) {
  m_pNext = next;
  m_nNextHandle = next != nullptr ? next->GetHandle() : 0;
}

CFVObject* CFVIterator::TakeNext() {
  CFVObject* next = m_pNext;
  if (!IsAlive(next, m_nNextHandle)) return nullptr;
  return next;
}

CFVObject* CFVIterator::NextInStages(int stages) {
  for (;;) {
    if (m_nStage >= stages) {
      ResetStages();
      return nullptr;
    }
    if (!m_bStageStarted) {
      CFVObject** anchor = StageAnchor(m_nStage);
      CFVLookupIndex::NoteAnchor(anchor);
      SetNext(anchor != nullptr ? *anchor : nullptr);
      m_bStageStarted = true;
    }
    if (CFVObject* object = TakeNext()) {
      SetNext(object->GetNextInContext());
      return object;
    }
    ++m_nStage;
    m_bStageStarted = false;
  }
}

int CFVIterator::Get(CFVObject*& object) {
  object = nullptr;
  if ((m_nIterFlags & kNothing) || m_pObject == nullptr) return 1;
  if (!(m_nIterFlags & kChain)) return 0;
  object = ChainStep();
  return 1;
}

CFVObject* CFVIterator::ChainStep() {
  const bool descend = (m_nIterFlags & kDescend) != 0 && m_pChainIterator != nullptr;
  for (;;) {
    if (descend && m_pChainIterator->IsActive()) {
      if (CFVObject* object = m_pChainIterator->GetNext()) return object;
      // Gives back the use that kept the container alive while its contents were walked.
      m_pChainIterator->IterateOver(nullptr);
    }
    CFVObject* candidate = TakeNext();
    if (candidate == nullptr) {
      SetNext(m_ppChainAnchor != nullptr ? *m_ppChainAnchor : nullptr);
      return nullptr;
    }
    SetNext(candidate->GetNextInContext());
    if (candidate->IsSkipped() && !WithSkipped()) continue;
    if (!descend) return candidate;
    // The sub-iterator holds a use of the candidate while it walks it.
    m_pChainIterator->IterateOver(candidate);
  }
}

// ---- The repository iterator ----

namespace {

// The chain stage of a class the repository holds itself; -1 for any other class.
int StageOfClass(int classId) {
  if (classId <= 0) return -1;
  auto id = static_cast<uint16_t>(classId);
  if (id == CFVRepository::m_nLibraryClass) return 0;
  if (id == CFVRepository::m_nUserClass) return 1;
  if (id == CFVRepository::m_nPermProfileClass) return 2;
  if (id == CFVRepository::m_nPhysicalObjClass) return 3;
  return -1;
}

uint16_t ClassOfStage(int stage) {
  switch (stage) {
    case 0: return CFVRepository::m_nLibraryClass;
    case 1: return CFVRepository::m_nUserClass;
    case 2: return CFVRepository::m_nPermProfileClass;
    case 3: return CFVRepository::m_nPhysicalObjClass;
    default: return 0;
  }
}

}  // namespace

CFVRepositoryIterator::CFVRepositoryIterator(CFVRepository* repository, uint16_t order)
    : CFVIterator(repository, order) {
  AddObject(this, sizeof(CFVRepositoryIterator));
  CFVRepositoryIterator::Initialize(m_nSelect);
}

CFVRepositoryIterator::~CFVRepositoryIterator() {
  delete m_pLibraryIterator;
  m_pLibraryIterator = nullptr;
  m_pActiveIterator = nullptr;
  m_pChainIterator = nullptr;
  DeleteObject(this, sizeof(CFVRepositoryIterator));
}

CFVObject** CFVRepositoryIterator::StageAnchor(int stage) const {
  if (m_pObject == nullptr) return nullptr;
  uint16_t classId = ClassOfStage(stage);
  // Until the system tables are loaded the class ids are 0, which names no chain.
  if (classId == 0) return nullptr;
  return m_pObject->GetContextChainAnchor(static_cast<int16_t>(classId));
}

CFVIterator* CFVRepositoryIterator::LibraryIterator(CFVObject* library, int select) {
  if (m_pLibraryIterator == nullptr) {
    // The library class makes the iterator its contents need; one serves every library.
    CFVObject** anchor = StageAnchor(0);
    CFVObject* first = library != nullptr ? library : (anchor != nullptr ? *anchor : nullptr);
    if (first == nullptr) return nullptr;
    m_pLibraryIterator = first->GetIterator(m_nOrder);
    if (m_pLibraryIterator == nullptr) return nullptr;
  }
  m_pLibraryIterator->SetSelect(select);
  m_pLibraryIterator->IterateOver(library);
  return m_pLibraryIterator;
}

void CFVRepositoryIterator::Initialize(int select) {
  CFVIterator::Initialize(select);
  ResetStages();
  if (m_pLibraryIterator != nullptr) m_pLibraryIterator->IterateOver(nullptr);
  if (select <= 0 || m_pObject == nullptr) return;
  int stage = StageOfClass(select);
  if (stage >= 0) {
    SetChainWalk(StageAnchor(stage));
    return;
  }
  CFVIterator* libraries = LibraryIterator(nullptr, select);
  if (libraries != nullptr && libraries->Yields(static_cast<uint16_t>(select))) {
    SetChainWalk(StageAnchor(0), libraries);
    return;
  }
  SetNothing();
}

int CFVRepositoryIterator::Yields(uint16_t classId) {
  if (classId == 0) return 0;
  if (StageOfClass(classId) >= 0) return 1;
  // A library iterator answers without its object, so one in use is asked as it stands.
  CFVIterator* libraries = m_pLibraryIterator != nullptr ? m_pLibraryIterator : LibraryIterator(nullptr, 0);
  return libraries != nullptr && libraries->Yields(classId) ? 1 : 0;
}

void CFVRepositoryIterator::SetOrder(uint16_t order) {
  CFVIterator::SetOrder(order);
  if (m_pLibraryIterator != nullptr) m_pLibraryIterator->SetOrder(order);
}

CFVObject* CFVRepositoryIterator::Get() {
  for (;;) {
    // The contents of the library yielded (or passed over) last.
    if (m_pActiveIterator != nullptr) {
      if (CFVObject* object = m_pActiveIterator->GetNext()) return object;
      m_pActiveIterator->IterateOver(nullptr);
      m_pActiveIterator = nullptr;
    }
    CFVObject* candidate = NextInStages(4);
    if (candidate == nullptr) return nullptr;
    const bool skipped = candidate->IsSkipped() && !WithSkipped();
    if (m_nStage == 0) {
      // A skipped library is passed over, but its contents are still walked.
      if (CFVIterator* contents = LibraryIterator(candidate, 0)) m_pActiveIterator = contents;
    }
    if (!skipped) return candidate;
  }
}

// ---- The list iterator ----

namespace {

// The sort key of a member: its name folded to lower case (names compare without regard to
// case), or its class name as it stands (class names compare exactly).
std::string KeyOf(CFVObject* member, bool byName) {
  const char* key = byName ? member->GetName() : member->GetClassName();
  std::string text = key != nullptr ? key : "";
  if (byName)
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return text;
}

}  // namespace

CFVListIterator::CFVListIterator(CFVList* list, uint16_t order) : CFVIterator(list, order) {
  AddObject(this, sizeof(CFVListIterator));
  CFVListIterator::Initialize(m_nSelect);
}

CFVListIterator::~CFVListIterator() { DeleteObject(this, sizeof(CFVListIterator)); }

void CFVListIterator::Initialize(int select) {
  CFVIterator::Initialize(select);
  m_nPosition = -1;
  m_pCursor = nullptr;
  m_nCursorHandle = 0;
  m_Sorted.clear();
  m_nSortedNext = 0;
}

bool CFVListIterator::StillListed(CFVObject* member, uint32_t handle) const {
  return member != nullptr && LiveObject(handle) == member && member->GetContext() == m_pObject;
}

CFVObject* CFVListIterator::Get() {
  if (m_pObject == nullptr || (m_nOrder & NRV_ORDER_RELEASE)) return nullptr;
  const int order = m_nOrder & NRV_ORDER_LIST_MASK;
  if (order == NRV_ORDER_LIST_CHAIN) return GetInListOrder();
  if (order == NRV_ORDER_LIST_BY_NAME || order == NRV_ORDER_LIST_BY_CLASS)
    return GetSorted(order == NRV_ORDER_LIST_BY_NAME);
  return nullptr;
}

CFVObject* CFVListIterator::GetInListOrder() {
  CFVObject** anchor = m_pObject->GetContextChainAnchor(0);
  CFVObject* member = nullptr;
  if (m_nPosition < 0) {
    member = anchor != nullptr ? *anchor : nullptr;
  } else if (StillListed(m_pCursor, m_nCursorHandle)) {
    member = m_pCursor->GetNextInContext();
  } else {
    // The member yielded last left the list: the walk goes on at the next position.
    int i = 0;
    for (member = anchor != nullptr ? *anchor : nullptr; member != nullptr && i <= m_nPosition; ++i)
      member = member->GetNextInContext();
  }
  if (member == nullptr) {
    m_nPosition = -1;
    m_pCursor = nullptr;
    m_nCursorHandle = 0;
    return nullptr;
  }
  ++m_nPosition;
  m_pCursor = member;
  m_nCursorHandle = member->GetHandle();
  return member;
}

CFVObject* CFVListIterator::GetSorted(bool byName) {
  if (m_nPosition < 0) {
    // Sorted by key, equal keys in list order.
    m_Sorted.clear();
    m_nSortedNext = 0;
    CFVObject** anchor = m_pObject->GetContextChainAnchor(0);
    for (CFVObject* member = anchor != nullptr ? *anchor : nullptr; member != nullptr;
         member = member->GetNextInContext())
      m_Sorted.push_back({KeyOf(member, byName), member, member->GetHandle()});
    std::stable_sort(m_Sorted.begin(), m_Sorted.end(),
                     [](const SortedMember& a, const SortedMember& b) { return a.key < b.key; });
  }
  while (m_nSortedNext < m_Sorted.size()) {
    const SortedMember& entry = m_Sorted[m_nSortedNext++];
    if (!StillListed(entry.object, entry.handle)) continue;  // released or taken off since the start
    m_nPosition = static_cast<int>(m_nSortedNext - 1);
    return entry.object;
  }
  m_nPosition = -1;
  m_Sorted.clear();
  m_nSortedNext = 0;
  return nullptr;
}
