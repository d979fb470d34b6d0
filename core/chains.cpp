// Class chains, context chains, use counts and the navigation up the context chain.
#include <cstring>
#include <typeinfo>
#include <vector>

#include "zovev/iterator.h"
#include "zovev/model_stamp.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "identity_index.h"
#include "lookup_index.h"

namespace {

// The class names that name a class chain head. The heads are statics of their classes, which
// register them here; the table itself needs no dynamic initialisation.
struct ClassChainEntry {
  const char* name;
  const char* sharedWith;  // a name whose head this one shares, or null
  CFVObject** head;
};

ClassChainEntry g_ClassChains[] = {
    {"Ferrovast", nullptr, nullptr},      {"Library", nullptr, nullptr},
    {"Diagram", nullptr, nullptr},        {"Entity", nullptr, nullptr},
    {"Domain", nullptr, nullptr},         {"Relationship", nullptr, nullptr},
    {"Attribute", nullptr, nullptr},      {"Table", nullptr, nullptr},
    {"Column", nullptr, nullptr},         {"Attribute Group", nullptr, nullptr},
    {"Index", nullptr, nullptr},          {"Index Member", nullptr, nullptr},
    {"Default", "Physical Object", nullptr}, {"User", nullptr, nullptr},
    {"Text Block", nullptr, nullptr},     {"Physical Object", nullptr, nullptr},
    {"Subject Area", nullptr, nullptr},   {"Stored Display", nullptr, nullptr},
    {"Permission Profile", nullptr, nullptr}, {"Report", nullptr, nullptr},
};

ClassChainEntry* FindClassChain(const char* className) {
  if (className == nullptr) return nullptr;
  for (ClassChainEntry& entry : g_ClassChains) {
    if (std::strcmp(entry.name, className) == 0) {
      if (entry.sharedWith != nullptr) return FindClassChain(entry.sharedWith);
      return &entry;
    }
  }
  return nullptr;
}

// Collects what a container's walk yields, holding a use of each, so that dropping one object
// (and with it its own contents) never frees an object that is still to be visited.
std::vector<CFVObject*> CollectHeld(CFVObject* container, uint16_t order) {
  std::vector<CFVObject*> held;
  CFVIterator* iterator = container->GetIterator(order);
  if (iterator == nullptr) return held;
  for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext()) {
    object->Use();
    held.push_back(object);
  }
  delete iterator;
  return held;
}

// Takes each collected object off its context chain and gives back the use the collection took,
// object by object: an object is released with its last use only once it is off its chain, and
// releasing it (with its own contents) never frees another collected object, which holds its own
// use until its turn.
void DropHeld(std::vector<CFVObject*>& held, CFVIdMap* idMap) {
  for (CFVObject* object : held) {
    if (idMap != nullptr) idMap->erase(object->GetId());
    object->DropFromContextChain();
    object->Drop();
  }
  held.clear();
}

}  // namespace

CFVObject** CFVObject::GetClassChainAnchor(const char* className) {
  ClassChainEntry* entry = FindClassChain(className);
  return entry != nullptr ? entry->head : nullptr;
}

bool CFVObject::SetClassChainAnchor(const char* className, CFVObject** anchor) {
  ClassChainEntry* entry = FindClassChain(className);
  if (entry == nullptr) return false;
  entry->head = anchor;
  return true;
}

void CFVObject::JoinClassChain() {
  CFVObject** head = GetClassChainAnchor();
  if (head == nullptr) return;
  m_pNextInClass = *head;
  m_pPrevInClass = nullptr;
  if (*head != nullptr) (*head)->m_pPrevInClass = this;
  *head = this;
  m_ppClassChainHead = head;
  CFVIdentityIndex::Joined(this, head, CFVIdentityIndex::kClassChain);
  CFVLookupIndex::Joined(this, head, true);
}

void CFVObject::SetIdentityKeys(uint8_t keys) {
  if (m_nIdentityKeys == keys) return;
  m_nIdentityKeys = keys;
  if (IsIndexed()) CFVIdentityIndex::KeysChanged(this);
}

void CFVObject::SetNextInContext(CFVObject* next) {
  CFVModelStamp::Touch();
  m_pNextInContext = next;
  if (next != nullptr) next->m_pPrevInContext = this;
  if (m_pContext != nullptr) {
    CFVObject** head = m_pContext->GetContextChainAnchor(m_nClass);
    CFVIdentityIndex::ChainRelinked(head);
    CFVLookupIndex::ChainRelinked(head);
  }
}

namespace {

// A chain is unlinked through the back links when they agree with it: the object is first and
// the head names it, or its predecessor links to it. Otherwise (a chain changed by hand) the
// chain is walked from the head, its back links are mended on the way, and the object is
// unlinked when it is found. Next and Prev name the links of one kind of chain.
bool UnlinkFrom(CFVObject* self, CFVObject** head, CFVObject* CFVObject::*next, CFVObject* CFVObject::*prev) {
  CFVObject* before = self->*prev;
  bool linked = before == nullptr ? *head == self : before->*next == self;
  if (!linked) {
    before = nullptr;
    for (CFVObject* object = *head; object != nullptr; before = object, object = object->*next) {
      object->*prev = before;
      if (object == self) {
        linked = true;
        break;
      }
    }
    if (!linked) return false;
  }
  if (before != nullptr)
    before->*next = self->*next;
  else
    *head = self->*next;
  if (self->*next != nullptr) (self->*next)->*prev = before;
  self->*next = nullptr;
  self->*prev = nullptr;
  return true;
}

}  // namespace

bool CFVObject::UnlinkFromContextChain(CFVObject** head) {
  CFVModelStamp::Touch();
  return UnlinkFrom(this, head, &CFVObject::m_pNextInContext, &CFVObject::m_pPrevInContext);
}

bool CFVObject::UnlinkFromClassChain(CFVObject** head) {
  CFVModelStamp::Touch();
  return UnlinkFrom(this, head, &CFVObject::m_pNextInClass, &CFVObject::m_pPrevInClass);
}

// ---- Use counts ----

unsigned int CFVObject::Use() { return ++m_nUseCount; }

unsigned int CFVObject::Drop() {
  uint32_t count = m_nUseCount > 0 ? m_nUseCount - 1 : 0;
  if (count != 0) {
    m_nUseCount = count;
    return count;
  }
  if (m_nFlags & NRV_FLAG_OPEN) {
    // An open object is never deleted here; closing it gives up the open state's use.
    ReportError(0, 8, "Use count set to 0 for open %s '%s'. Ignored", GetClassName(), NameOrUnnamed().c_str());
    return m_nUseCount;
  }
  if (m_nFlags & NRV_FLAG_RELEASED) {
    // The nested drop of an object already being released.
    m_nUseCount = 0;
    return 0;
  }
  m_nUseCount = 0;
  m_nFlags |= NRV_FLAG_RELEASED;
  Unchain();
  delete this;
  return 0;
}

void CFVObject::SetContext(CFVObject* context) {
  CFVObject* old = m_pContext;
  if (old != context) CFVModelStamp::Touch();
  // A change of context outside the chain operations comes with a chain moved by hand (a
  // container handing its contents to another): the indexes of both chains are read anew.
  if (old != context) {
    CFVIdentityIndex::ContextChanged(this, old, context);
    CFVLookupIndex::ContextChanged(this, old, context);
  }
  // The new context's use is taken first, so a context that is set again is never freed between.
  if (context != nullptr) context->Use();
  m_pContext = context;
  if (old != nullptr) old->Drop();
}

// ---- Context chains ----

int CFVObject::AddToContextChain(CFVObject* object) {
  if (object == nullptr) return 0;
  if (object->m_pContext != nullptr) {
    ReportError(0, 16,
                "Internal error: attempt to add '%s' to the context chain of '%s' when it is already on the "
                "context chain of '%s'",
                object->GetName(), GetName(), object->m_pContext->GetName());
    return 0;
  }
  CFVObject** head = GetContextChainAnchor(object->m_nClass);
  if (head == nullptr) {
    ReportError(0, 16,
                "Internal error: attempt to add '%s' to the context chain of '%s'. Objects of class %s do not "
                "serve as contexts for objects of class %s",
                object->GetName(), GetName(), GetClassName(), object->GetClassName());
    return 0;
  }
  CFVModelStamp::Touch();
  object->m_pNextInContext = *head;
  object->m_pPrevInContext = nullptr;
  if (*head != nullptr) (*head)->m_pPrevInContext = object;
  *head = object;
  // The context is set here rather than by SetContext, which takes any other change of context
  // for a chain moved by hand.
  Use();
  object->m_pContext = this;
  object->Use();
  CFVIdentityIndex::Joined(object, head, CFVIdentityIndex::kContextChain);
  CFVLookupIndex::Joined(object, head, false);
  return 1;
}

void CFVObject::DropFromContextChain() {
  if (m_pContext == nullptr) return;
  CFVObject** head = m_pContext->GetContextChainAnchor(m_nClass);
  if (head == nullptr) return;
  if (UnlinkFromContextChain(head)) {
    if (IsIndexed()) CFVIdentityIndex::Left(this, CFVIdentityIndex::kContextChain);
    CFVLookupIndex::Left(this, head, false);
    CFVObject* context = m_pContext;
    m_pContext = nullptr;
    context->Drop();
    Drop();
    return;
  }
  ReportError(0, 16, "Internal error: %s '%s' does not appear in the context chain of %s '%s'", GetClassName(),
              GetName(), m_pContext->GetClassName(), m_pContext->GetName());
}

void CFVObject::DropContents(CFVIdMap* idMap) {
  std::vector<CFVObject*> held = CollectHeld(this, NRV_ORDER_RELEASE | NRV_ORDER_SKIPPED);
  CFVIdentityIndex::ReleasingContents(this, held);
  DropHeld(held, idMap);
}

void CFVObject::Unchain() {
  DropFromContextChain();
  std::vector<CFVObject*> held = CollectHeld(this, NRV_ORDER_RELEASE | NRV_ORDER_SKIPPED);
  CFVIdentityIndex::ReleasingContents(this, held);
  DropHeld(held, nullptr);

  CFVObject** head = m_ppClassChainHead != nullptr ? m_ppClassChainHead : GetClassChainAnchor();
  if (head == nullptr) return;
  if (IsIndexed()) CFVIdentityIndex::Left(this, CFVIdentityIndex::kClassChain);
  if (UnlinkFromClassChain(head)) {
    CFVLookupIndex::Left(this, head, true);
    m_ppClassChainHead = nullptr;
    return;
  }
  ReportError(0, 16, "Internal error: %s '%s' does not appear on class chain", GetClassName(), GetName());
}

CFVObject* CFVObject::GetPrevInContext() {
  if (m_pContext == nullptr) return nullptr;
  CFVObject** head = m_pContext->GetContextChainAnchor(m_nClass);
  if (head == nullptr) return nullptr;
  if (m_pPrevInContext == nullptr ? *head == this : m_pPrevInContext->m_pNextInContext == this)
    return m_pPrevInContext;
  CFVObject* previous = nullptr;
  for (CFVObject* object = *head; object != nullptr; object = object->m_pNextInContext) {
    object->m_pPrevInContext = previous;
    if (object == this) return previous;
    previous = object;
  }
  return nullptr;
}

// ---- Navigation ----

CFVObject* CFVObject::GetContext(const char* className) const {
  if (className == nullptr) return m_pContext;
  for (CFVObject* context = m_pContext; context != nullptr; context = context->m_pContext) {
    const char* name = context->GetClassName();
    if (name != nullptr && std::strcmp(name, className) == 0) return context;
  }
  return nullptr;
}

CFVObject* CFVObject::GetContext(unsigned short classId) const {
  if (classId == 0) return m_pContext;
  for (CFVObject* context = m_pContext; context != nullptr; context = context->m_pContext)
    if (static_cast<uint16_t>(context->m_nClass) == classId) return context;
  return nullptr;
}

CFVObject* CFVObject::GetContainer() const {
  CFVObject* container = GetContext("Diagram");
  return container != nullptr ? container : GetContext("Library");
}

CFVObject* CFVObject::GetLogicalContext(unsigned short classId) {
  if (classId == 0) return m_pContext;
  if (static_cast<uint16_t>(m_nClass) == classId) return this;
  CFVObject* object = m_pContext;
  // A twin cycle can be walked only once per object; a bound keeps a broken model from looping.
  for (size_t steps = 0; object != nullptr && steps < 1u << 20; ++steps) {
    if (static_cast<uint16_t>(object->m_nClass) == classId) return object;
    CFVObject* twin = object->IsPhysical() ? object->GetTwin() : nullptr;
    object = twin != nullptr ? twin : object->m_pContext;
  }
  return nullptr;
}

CFVObject* CFVObject::GetLibrary() {
  for (CFVObject* object = this; object != nullptr; object = object->m_pContext)
    if (static_cast<uint16_t>(object->m_nClass) == CFVRepository::m_nLibraryClass) return object;
  return nullptr;
}

CFVObject* CFVObject::GetDiagram() {
  for (CFVObject* object = this; object != nullptr; object = object->m_pContext)
    if (static_cast<uint16_t>(object->m_nClass) == CFVRepository::m_nDiagramClass) return object;
  return nullptr;
}

namespace {

// The class chain that the class name of an object names, kept per class id for the type of
// object that asked: the name depends only on the type, the class id and the current
// repository's class list, so the name and the chain are looked up again when one of those
// differs.
struct ClassHeadMemo {
  const std::type_info* type = nullptr;
  int16_t classId = 0;
  const CFVRepository* repository = nullptr;
  RTM_HANDLE classes = 0;
  CFVObject** head = nullptr;
};
ClassHeadMemo g_ClassHeads[64];

}  // namespace

uint32_t CFVObject::GetParent() {
  if (m_nParentId == 0) return 0;
  ClassHeadMemo& memo = g_ClassHeads[static_cast<uint16_t>(m_nClass) % 64];
  const std::type_info* type = &typeid(*this);
  const RTM_HANDLE classes = m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetClassTable() : 0;
  if (memo.type != type || memo.classId != m_nClass || memo.repository != m_pCurrentRepository ||
      memo.classes != classes) {
    memo = ClassHeadMemo{type, m_nClass, m_pCurrentRepository, classes, GetClassChainAnchor(GetClassName())};
  }
  CFVObject** head = memo.head;
  if (head == nullptr) return 0;
  return CFVLookupIndex::ChainById(head, nullptr, m_nParentId);
}

void CFVObject::MakeParent(CFVObject* other) {
  if (other != nullptr) SetName(other->GetName());
  CFVIterator* iterator = GetIterator(0);
  if (iterator == nullptr) return;
  for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext())
    if (object->m_nParentId != 0) object->SetId(object->m_nParentId);
  delete iterator;
}
