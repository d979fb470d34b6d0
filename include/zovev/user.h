// CFVUser and CFVPermProfile: a repository user (a login of the database server known to the
// repository) and a permission profile (a named set of granted permission types that can be
// assigned to users on an object). Both live in the repository's context, are listed and
// allocated through the repository's user and profile lists, take part in the compare-and-save
// cycle and are written to the server by their own stored procedures.
#pragma once
#include <cstdint>
#include <string>

#include "zovev/object.h"

class CFVUser : public CFVObject {
 public:
  static CFVObject* m_pFirst;  // the user class chain, newest first

  // Without a context the user's context is the current repository.
  CFVUser(const char* name, CFVObject* context, uint32_t id);
  ~CFVUser() override;

  NRVRC PostAllocate() override;
  NRVRC Refresh(NRV_WINDOW window, NRV_REVIEW_CALLBACK review, int merge) override;
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  int IsModified(CFVObject* other) override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  NRVRC SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) override;
  NRVRC GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) override;
  NRVRC ServerCreate() override;
  NRVRC ServerDelete() override;

  int32_t GetLoginId() const { return m_nLoginId; }
  void SetLoginId(int32_t id) { m_nLoginId = id; }
  // The user's login name on the database server.
  const char* GetLoginName() const { return m_strServerName.c_str(); }
  void SetLoginName(const char* name) { m_strServerName = name != nullptr ? name : ""; }
  int IsDBO() const { return m_bIsDBO; }
  int IsAdmin() const { return m_bIsAdmin; }
  int IsGlimmet() const { return m_bIsGlimmet; }

 private:
  std::string m_strServerName;
  int32_t m_nLoginId = -1;  // -1 until known
  int32_t m_bIsDBO = 0;
  int32_t m_bIsAdmin = 0;
  int32_t m_bIsGlimmet = 0;
};

class CFVPermProfile : public CFVObject {
 public:
  static CFVObject* m_pFirst;  // the profile class chain, newest first

  // Without a context the profile's context is the current repository.
  CFVPermProfile(const char* name, CFVObject* context, uint32_t id);
  ~CFVPermProfile() override;

  NRVRC Refresh(NRV_WINDOW window, NRV_REVIEW_CALLBACK review, int merge) override;
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  NRVCOMP CompareIdentity(CFVObject* other) override;
  int IsModified(CFVObject* other) override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  // A script build does not copy the stored image's permissions into a profile: they are its
  // content.
  int CopyPermissionsOnUpdate() override { return 0; }
  NRVRC SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) override;
  NRVRC GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) override;
  NRVRC ServerCreate() override;
  NRVRC ServerDelete() override;

  // The type name of the first permission that this profile grants and other does not, or null.
  // With a cursor the walk goes on from where the cursor stands, so repeated calls with one
  // cursor find each such permission once; without one a cursor of its own is used and closed.
  const char* CompareGrantedPermissions(CFVPermProfile* other, RTM_CURSOR* cursor);

  int IsDefault() const { return m_bIsDefault; }
  void SetDefault(int on) { m_bIsDefault = on != 0 ? 1 : 0; }
  const std::string& GetSecondText() const { return m_strSecondText; }
  int32_t GetNumber() const { return m_nNumber; }

 private:
  std::string m_strSecondText;  // passed to the server at create; nothing sets it
  int32_t m_nNumber = 0;        // passed with it; nothing sets it
  int32_t m_bIsDefault = 0;
  std::string m_strFoundType;   // what CompareGrantedPermissions answers points into
};
