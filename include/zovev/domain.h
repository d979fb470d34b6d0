// CFVDomain: a named, reusable data-type description that columns refer to. Domains form trees:
// each value a domain leaves unset (data type, length, precision, nulls allowed) is inherited
// from the nearest ancestor that sets it. A library's domains are shared; a diagram's are local,
// and a local domain owned by an attribute carries that attribute's own data-type settings under
// a shared parent. The domain holds one use of its parent and one of its owner attribute.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>

#include "zovev/object.h"
#include "zovev/physical_props.h"
#include "zovev/safe_string.h"

class CFVDomain : public CFVObject {
 public:
  // Domain types.
  static constexpr uint16_t kShared = 1;
  static constexpr uint16_t kLocal = 2;
  // Unset markers.
  static constexpr int16_t kPrecisionUnset = -2;
  static constexpr uint16_t kNullsUnset = 0xFFFF;

  static CFVObject* m_pFirst;       // the domain class chain, newest first
  static uint16_t m_nMergeOption;   // the merge option in force for shared domains

  // Local (type 2) in a diagram, shared (type 1) elsewhere.
  CFVDomain(const char* name, CFVObject* context, uint32_t id);
  ~CFVDomain() override;

  // ---- Overrides of the object's operations ----
  // Releases the owner attribute and the parent, resets the data-type values (precision to 0,
  // a set value); the field name stays.
  void Clear() override;
  NRVRC TransformToFromDBMS(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  // None for an owned domain in its own context; else the base search.
  CFVObject* FindMatch(CFVObject* context) override;
  NRVCOMP CompareIdentity(CFVObject* other) override;
  NRVCOMP PostCompareVerify(CFVObject* other, NRVCOMP result) override;
  int IsModified(CFVObject* other) override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  // "78" and "89" of the domain's flag properties read 'N' and 'Y'.
  void GetPhysicalPropString(int index, std::string& out) override;
  PHYSICAL_PROP_TABLE* GetPhysicalPropCache() override { return &m_PhysicalPropCache; }
  unsigned int GetExpectedPhysicalProps() override { return kExpectedPhysicalProps; }
  unsigned int GetExpectedPhysicalPropValues() override { return kExpectedPhysicalProps; }
  using CFVObject::HasPermission;
  // A local domain is judged as a property change of its attribute.
  int HasPermission(uint16_t action, CFVUpdate* update) override;
  // 1 when the server counts columns or child domains that use it; 1 also when the question
  // failed (its message stands).
  int CheckDependentObjects() override;
  // The pseudo-property "Parent Domain": a domain's handle (0 none).
  NRVRC SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) override;
  NRVRC GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) override;
  void GetScriptName(std::string& out, int bold, int withClass) override;
  // A diagram's domain that no shown column of the diagram uses (directly or through the parent
  // chain): the domain's own users and those of the domains below it are asked, not every
  // column of the diagram.
  int IsOmitted() override;
  int IsPhysical() override { return 1; }
  // 509 for a root, the parent's plus 1 below it.
  uint16_t GetCreateOrder() override;
  uint16_t GetRows() override { return 2; }
  uint16_t GetCurrentMergeOption() override;
  // Stores an unstored parent first, then nrv_local_domain_create or nrv_global_domain_create,
  // the "Definition" text and the physical properties. A domain created in a library is opened
  // there with an edit lock. A stored domain is left as it is.
  NRVRC ServerCreate() override;
  // The seven domain properties, each with its own value as stored; others as for any object.
  NRVRC ServerSetProperty(const char* name) override;
  // nrv_domain_delete; nothing for a domain never stored.
  NRVRC ServerDelete() override;
  void FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) override;
  // Unmatched as every object is when local, or shared with a grandparent domain; a shared
  // root and a shared domain right below a root stay matched.
  void Unmatch(uint16_t option) override;

  // ---- Raw values (no inheritance) ----
  const char* GetFieldName() const { return m_strFieldName.c_str(); }
  void SetFieldName(const char* name);  // cut to 128 characters
  uint16_t GetDomainType() const { return m_nDomainType; }
  void SetDomainType(uint16_t type) { m_nDomainType = type; }
  int IsLocal() const { return m_nDomainType == kLocal ? 1 : 0; }
  void SetDataType(int16_t type) { m_nDataType = type; }
  void SetDataLength(int16_t length) { m_nDataLength = length; }
  void SetPrecision(int16_t precision) {
    m_nPrecision = precision;
    m_bPrecisionNull = 0;
  }
  // A precision read from a NULL cell: 0 (none), as a stored 0 reads, and written back NULL.
  void SetPrecisionNull() {
    m_nPrecision = 0;
    m_bPrecisionNull = 1;
  }
  void SetNullsAllowed(uint16_t nulls) { m_nNullsAllowed = nulls; }
  uint16_t GetNullsAllowed() const { return m_nNullsAllowed; }
  // The parent domain; null for a root. (It hides the object's parent-handle lookup.)
  CFVDomain* GetParent() const { return m_pParent; }
  // The owner attribute of a local domain; null for a shared one.
  CFVAttribute* GetLocalTo() const { return m_pLocalTo; }

  // ---- Inherited values ----
  // The own value when set, else the nearest ancestor's with *inherited set to 1; a null
  // inherited is allowed. Nothing set in the chain: 0 (nulls allowed: 0xFFFF).
  int16_t GetDataType(int* inherited);
  int16_t GetDataLength(int* inherited);
  int16_t GetPrecision(int* inherited);
  uint16_t AreNullsAllowed(int* inherited);

  // ---- Override, descriptor, tree and owner ----
  // The override text when set, else null.
  const char* GetDataTypeOverride() const { return m_bOverride ? m_strOverride.c_str() : nullptr; }
  // Trimmed; the flag is set exactly when the stored text is not empty.
  void SetDataTypeOverride(const char* text);
  // Splits a physical data-type text for object's DBMS into type, length, precision and rest.
  void EncodeDomainDatatype(const char* text, CFVObject* object);
  // The data-type text for the DBMS of the domain's diagram, else library; "[unknown]" without.
  void GetDescriptor(std::string& out);
  void GetDescriptor(uint16_t dbmsId, std::string& out);
  // The previous owner loses its local-domain link and this domain's use; the new owner (or
  // none) is used and given this domain as its local domain.
  void SetLocalTo(CFVAttribute* attribute);
  // Drops the old parent and uses the new one. The domain itself or one of its descendants is
  // refused (internal error 2, nothing changes), so that every parent chain ends.
  NRVRC SetParent(CFVDomain* parent);
  using CFVObject::SetParent;
  // 1 when "Generate as user datatype" is set and its first value is not 0.
  int IsUdd();

  // The columns that refer to this domain and the domains whose parent it is, kept by
  // CFVColumn::SetDomain and SetParent so that omission needs no walk of the diagram.
  // The users are linked through the columns themselves, so that adding and removing one
  // allocates nothing.
  void AddUser(CFVColumn* column);
  void RemoveUser(CFVColumn* column);

  // Writes the container's objects of this class into their repository table(s) in the open
  // bulk-copy run (bulk_populate.cpp).
  static NRVRC ServerPopulate(CFVIterator* container);

 private:
  static constexpr uint16_t kExpectedPhysicalProps = 2;

  CFVSafeString128 m_strFieldName;
  int16_t m_nDataType = -1;
  int16_t m_nDataLength = -1;
  int16_t m_nPrecision = 0;
  uint16_t m_nNullsAllowed = kNullsUnset;
  uint8_t m_bPrecisionNull = 0;  // the precision of 0 came from a NULL cell
  uint8_t m_bOverride = 0;
  CFVSafeString128 m_strOverride;
  uint16_t m_nDomainType = kShared;
  CFVAttribute* m_pLocalTo = nullptr;  // holds one use
  CFVDomain* m_pParent = nullptr;      // holds one use
  // Neither holds a use: each column and child holds one of this domain and leaves the users
  // or the set before it lets go of it.
  CFVColumn* m_pFirstUser = nullptr;
  std::unordered_set<CFVDomain*> m_Children;
  PHYSICAL_PROP_CACHE<kExpectedPhysicalProps, kExpectedPhysicalProps> m_PhysicalPropCache;
};
