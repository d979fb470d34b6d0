// CFVSynonym: a named synonym of a table. It lives in the context of an entity; the table it
// stands for is that entity's twin. It has one property of its own, "Public", and writes itself
// to the server (or, while a script is rendered for review, adds change lines instead).
#pragma once
#include <cstdint>
#include <string>

#include "zovev/object.h"

class CFVSynonym : public CFVObject {
 public:
  static CFVObject* m_pFirst;  // the synonym class chain, newest first

  CFVSynonym(const char* name, CFVObject* context, uint32_t id);
  ~CFVSynonym() override;

  // ---- Overrides of the object's operations ----
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  // The base answer, else the exact names.
  NRVCOMP CompareIdentity(CFVObject* other) override;
  int IsModified(CFVObject* other) override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  // "Public" (28 for a value that cannot be read).
  NRVRC SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) override;
  NRVRC GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) override;
  // nrv_synonym_create (32 while the table is not stored), then "Public" and the physical
  // properties.
  NRVRC ServerCreate() override;
  // "Public" through nrv_object_num_prop_update; other names as the base writes them.
  NRVRC ServerSetProperty(const char* name) override;
  // nrv_synonym_delete; nothing for a synonym never stored.
  NRVRC ServerDelete() override;
  int IsOwned() override { return 1; }
  // The context entity's answer.
  int IsOmitted() override;
  int IsPhysical() override { return 1; }
  // After its table's create (its create needs the table stored); 3 without a table.
  uint16_t GetCreateOrder() override;
  uint16_t GetRows() override { return 2; }

  int32_t IsPublic() const { return m_nPublic; }
  // The table behind the synonym: the twin of its entity; null when none.
  CFVTable* GetTable() const;

  // Writes the container's objects of this class into their repository table(s) in the open
  // bulk-copy run (bulk_populate.cpp).
  static NRVRC ServerPopulate(CFVIterator* container);

 private:
  int32_t m_nPublic = 0;
};
