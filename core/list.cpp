// CFVList: members on one context chain, their walk and their release.
#include "zovev/list.h"

#include "zovev/class_factory.h"
#include "zovev/iterator.h"

CFVList::CFVList(const char* typeName, CFVObject* container)
    : CFVObject(static_cast<uint16_t>(NRV_CLASS_LIST), nullptr, container, 0),
      m_strTypeName(typeName != nullptr ? typeName : "") {
  AddObject(this, sizeof(CFVList));
}

CFVList::CFVList(const char* typeName, const char* name, CFVObject* container)
    : CFVObject(static_cast<uint16_t>(NRV_CLASS_LIST), name, container, 0),
      m_strTypeName(typeName != nullptr ? typeName : "") {
  AddObject(this, sizeof(CFVList));
}

CFVList::~CFVList() {
  // The release walk of a list yields nothing, so the members leave its chain here.
  while (m_pFirstMember != nullptr) {
    CFVObject* member = m_pFirstMember;
    member->DropFromContextChain();
    // A member whose chain link could not be found would stay first for ever.
    if (m_pFirstMember == member) m_pFirstMember = member->GetNextInContext();
  }
  DeleteObject(this, sizeof(CFVList));
}

void CFVList::SetEmpty() {
  while (m_pFirstMember != nullptr) {
    CFVObject* member = m_pFirstMember;
    // Held across the close and the release, so the close cannot free it under us.
    member->Use();
    if (member->IsOpen()) member->Close(0);
    member->DropFromContextChain();
    if (m_pFirstMember == member) m_pFirstMember = member->GetNextInContext();
    member->Drop();
  }
}

uint16_t CFVList::EnforcePermissions(CFVUpdateScript*) { return 0; }

void CFVList::CreateRepository(const char*) {}

NRVRC CFVList::Close(uint16_t) {
  SetEmpty();
  return MarkClosed();
}

NRVRC CFVList::IncrementVersion(CFVObject*) { return NRVRC_OK; }
NRVRC CFVList::Lock(CFVObject*, const char*) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVList::Unlock(CFVObject*, const char*) { return NRVRC_NOT_SUPPORTED; }

CFVObject** CFVList::GetContextChainAnchor(int16_t) { return &m_pFirstMember; }

CFVIterator* CFVList::GetIterator(uint16_t order) {
  if (m_pClassFactory == nullptr) return nullptr;
  return m_pClassFactory->CreateListIterator(this, order);
}

int CFVList::GetSize() {
  int size = 0;
  for (CFVObject* member = m_pFirstMember; member != nullptr; member = member->GetNextInContext()) ++size;
  return size;
}

CFVObject* CFVList::GetAt(uint32_t index) {
  uint32_t i = 0;
  for (CFVObject* member = m_pFirstMember; member != nullptr; member = member->GetNextInContext(), ++i)
    if (i == index) return member;
  return nullptr;
}

// ---- Filling, copying and appending (to be completed) ----

NRVRC CFVList::Open(uint16_t mode) { return MarkOpen(mode); }

CFVObject* CFVList::Copy(CFVObject*, NRV_COPY_FLAGS) { return nullptr; }
NRVRC CFVList::CopyTo(CFVList*, NRV_COPY_FLAGS) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVList::Append(CFVList* list) { return list == nullptr ? NRVRC_INTERNAL : NRVRC_NOT_SUPPORTED; }
NRVRC CFVList::OpenObjectTree(int) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVList::ListObjects(RTM_HANDLE, int) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVList::BuildObjectList(RTM_HANDLE) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVList::AddObjectChildren(CFVAddObjInfo&, CFVObject*) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVList::ListRepositories(uint16_t) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVList::ListUsers() { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVList::ListPermProfiles() { return NRVRC_NOT_SUPPORTED; }
