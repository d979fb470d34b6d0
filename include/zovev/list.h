// CFVList: a repository object that gathers other objects for the host. Its members sit on its
// one context chain, whatever their class, and it holds one use of each. Lists are not stored on
// the server.
//
// This is the part of the list that walking and holding members needs; filling a list from the
// server, copying and appending come with the rest of the list's operations.
#pragma once
#include <cstdint>
#include <string>

#include "zovev/object.h"

class CFVList : public CFVObject {
 public:
  // typeName says what the list holds ("Ferrovast", "User", "Permission Profile" or anything else);
  // the list's context is container.
  CFVList(const char* typeName, CFVObject* container);
  CFVList(const char* typeName, const char* name, CFVObject* container);
  ~CFVList() override;

  // ---- Operations added after the object's own, in their fixed order ----
  // Closes each open member and takes every member off the list.
  virtual void SetEmpty();

 private:
  virtual uint16_t EnforcePermissions(CFVUpdateScript* script);

 protected:
  // Called once for each repository name found on the server; the host's subclass receives them.
  virtual void CreateRepository(const char* name);

 public:
  NRVRC Close(uint16_t mode) override;
  NRVRC IncrementVersion(CFVObject* other) override;
  NRVRC Lock(CFVObject* context, const char* lockType) override;
  NRVRC Unlock(CFVObject* context, const char* lockType) override;
  NRVRC ServerCreate() override { return NRVRC_NOT_SUPPORTED; }
  NRVRC ServerDelete() override { return NRVRC_NOT_SUPPORTED; }
  int IsServerObject() override { return 0; }
  const char* GetClassName() override { return "List"; }
  CFVObject** GetContextChainAnchor(int16_t classId) override;
  CFVIterator* GetIterator(uint16_t order) override;
  int GetSize() override;
  CFVObject* GetAt(uint32_t index) override;

  const std::string& GetTypeName() const { return m_strTypeName; }
  CFVObject* GetFirstMember() const { return m_pFirstMember; }
  void SetContainerObject(CFVObject* object) { m_pContainerObject = object; }
  CFVObject* GetContainerObject() const { return m_pContainerObject; }

 private:
  CFVObject* m_pFirstMember = nullptr;
  std::string m_strTypeName;
  CFVObject* m_pContainerObject = nullptr;  // for the host's use; not held
};
