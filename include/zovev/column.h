// CFVColumn: a column of a table, the twin of one attribute, with the domain that gives it its
// data type (the column holds one use of it), its position in the table and the name it had when
// it was last generated.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "zovev/object.h"

class CFVColumn : public CFVObject {
 public:
  static CFVObject* m_pFirst;  // the column class chain, newest first

  // A column of table with domain (which receives one use; it must not be null).
  CFVColumn(const char* name, CFVTable* table, CFVDomain* domain, uint32_t id, uint16_t classId);
  // A column without domain, as made by class id.
  CFVColumn(const char* name, CFVObject* context, uint32_t id, uint16_t classId);
  ~CFVColumn() override;

  // ---- Overrides of the object's operations ----
  // The twin attribute's image becomes the other column's attribute, then the column's image
  // the other column.
  void SetImageFromDBMS(CFVObject* image) override;
  // Against a database system: gives the attribute a local domain under a shared one and
  // transforms that domain.
  NRVRC TransformToFromDBMS(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  // The domain and the sequence only; never the generic part.
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  // The base answer 1 is final; else the attributes' comparison when both have one.
  NRVCOMP CompareIdentity(CFVObject* other) override;
  NRVCOMP PostCompareVerify(CFVObject* other, NRVCOMP result) override;
  // The domains (by identity) and the sequences; nothing else.
  int IsModified(CFVObject* other) override;
  int GetSequence() override { return m_nSequence; }
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  // The pseudo-property "Domain": a domain's handle (0 none).
  NRVRC SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) override;
  NRVRC GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) override;
  // TABLE.COLUMN, the column named by its name, its domain's field name or its attribute.
  void GetScriptName(std::string& out, int bold, int withClass) override;
  int IsOwned() override { return 1; }
  // The table omitted, else the attribute's answer; 0 without either.
  int IsOmitted() override;
  int IsPhysical() override { return 1; }
  // The larger of the domain's create order plus 1 and 511 (511 without a domain).
  uint16_t GetCreateOrder() override;
  uint16_t GetRows() override { return 2; }
  void FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) override;
  // A domain local to an attribute is unmatched first, then the column as every object is.
  void Unmatch(uint16_t option) override;
  // Its own client-tool item, else that of the column of its attribute's unification
  // representative.
  void* GetNrvItem() override;
  // The create, refused while the table or domain is not stored; "Domain" and "Sequence
  // Number" (any other property: the base writer); the delete.
  NRVRC ServerCreate() override;
  NRVRC ServerSetProperty(const char* name) override;
  NRVRC ServerDelete() override;

  // ---- Its own values ----
  CFVDomain* GetDomain() const { return m_pDomain; }
  // Moves the column's use from the old domain to domain (null: none).
  void SetDomain(CFVDomain* domain);
  // The table (context) as a table; null when none.
  CFVTable* GetTable() const;
  // The twin attribute; null when none.
  CFVAttribute* GetAttribute() const;
  // The value is cut to 16 bits.
  void SetSequence(int sequence) { m_nSequence = static_cast<int16_t>(sequence); }
  const char* GetLastColName() const { return m_pLastName ? m_pLastName->c_str() : nullptr; }
  // A null text changes nothing.
  void SetLastColName(const char* name);
  // The table's derived flag; 0 without a table.
  int IsDerived();

  // Writes the container's objects of this class into their repository table(s) in the open
  // bulk-copy run (bulk_populate.cpp).
  static NRVRC ServerPopulate(CFVIterator* container);

 private:
  friend class CFVDomain;  // links the column into its domain's users

  uint8_t m_nSpare = 0;
  int16_t m_nSequence = -1;
  CFVDomain* m_pDomain = nullptr;  // holds one use
  // The neighbours among the users of m_pDomain.
  CFVColumn* m_pNextUser = nullptr;
  CFVColumn* m_pPrevUser = nullptr;
  std::unique_ptr<std::string> m_pLastName;  // null until a last name is set (rare)
};
