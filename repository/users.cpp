// CFVUser and CFVPermProfile: construction and their operations.
#include "zovev/user.h"

#include "zovev/repository.h"

CFVObject* CFVUser::m_pFirst = nullptr;
CFVObject* CFVPermProfile::m_pFirst = nullptr;

namespace {

const bool g_UserChainRegistered = CFVObject::SetClassChainAnchor("User", &CFVUser::m_pFirst);
const bool g_ProfileChainRegistered =
    CFVObject::SetClassChainAnchor("Permission Profile", &CFVPermProfile::m_pFirst);

CFVObject* ContextOrRepository(CFVObject* context) {
  return context != nullptr ? context : static_cast<CFVObject*>(CFVObject::m_pCurrentRepository);
}

}  // namespace

// ---- CFVUser ----

CFVUser::CFVUser(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nUserClass, name, ContextOrRepository(context), id) {
  (void)g_UserChainRegistered;
  JoinClassChain();
  AddObject(this, sizeof(CFVUser));
}

CFVUser::~CFVUser() {
  Close(0);
  DeleteObject(this, sizeof(CFVUser));
}

NRVRC CFVUser::PostAllocate() { return NRVRC_OK; }
NRVRC CFVUser::Refresh(NRV_WINDOW window, NRV_REVIEW_CALLBACK review, int merge) {
  return CFVObject::Refresh(window, review, merge);
}
NRVRC CFVUser::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  return CFVObject::TransformTo(target, property, script);
}
int CFVUser::IsModified(CFVObject* other) { return CFVObject::IsModified(other); }
NRVRC CFVUser::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  return CFVObject::SetProperty(name, type, size, value);
}
NRVRC CFVUser::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  return CFVObject::GetProperty(name, type, size, buffer);
}
NRVRC CFVUser::ServerCreate() { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVUser::ServerDelete() { return NRVRC_NOT_SUPPORTED; }

// ---- CFVPermProfile ----

CFVPermProfile::CFVPermProfile(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nPermProfileClass, name, ContextOrRepository(context), id) {
  (void)g_ProfileChainRegistered;
  JoinClassChain();
  AddObject(this, sizeof(CFVPermProfile));
}

CFVPermProfile::~CFVPermProfile() {
  Close(0);
  DeleteObject(this, sizeof(CFVPermProfile));
}

NRVRC CFVPermProfile::Refresh(NRV_WINDOW window, NRV_REVIEW_CALLBACK review, int merge) {
  return CFVObject::Refresh(window, review, merge);
}
NRVRC CFVPermProfile::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  return CFVObject::TransformTo(target, property, script);
}
NRVCOMP CFVPermProfile::CompareIdentity(CFVObject* other) { return CFVObject::CompareIdentity(other); }
int CFVPermProfile::IsModified(CFVObject* other) { return CFVObject::IsModified(other); }
NRVRC CFVPermProfile::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  return CFVObject::SetProperty(name, type, size, value);
}
NRVRC CFVPermProfile::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  return CFVObject::GetProperty(name, type, size, buffer);
}
NRVRC CFVPermProfile::ServerCreate() { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVPermProfile::ServerDelete() { return NRVRC_NOT_SUPPORTED; }
const char* CFVPermProfile::CompareGrantedPermissions(CFVPermProfile*, RTM_CURSOR*) { return nullptr; }
