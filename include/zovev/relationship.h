// CFVRelationship: a relationship between a parent and a child entity. The child is its context
// (the relationship stands on the child's relationship chain); the relationship holds a use on
// its parent. Keys migrate from the parent into the child, and the migrated attributes name the
// relationship as their carrier. The dependency and subtype forms derive from it; every
// relationship of the three classes stands on the one relationship class chain.
#pragma once
#include <cstdint>
#include <string>

#include "zovev/object.h"

class CFVRelationship : public CFVObject {
 public:
  static CFVObject* m_pFirst;  // every live relationship of all three classes, newest first

  // The indexes of the six referential-integrity rule codes, in their fixed order.
  enum Rule : int {
    kParentUpdate = 0,
    kParentInsert,
    kParentDelete,
    kChildUpdate,
    kChildInsert,
    kChildDelete,
    kRuleCount
  };
  static constexpr int kFeatureCacheSize = 6;

  // With a parent (a use is taken on it) and the child as context.
  CFVRelationship(CFVEntity* parent, CFVEntity* child, uint32_t id, uint16_t classId);
  // Without a parent, in a context (allocation makes relationships this way).
  CFVRelationship(CFVObject* context, uint32_t id, uint16_t classId);
  ~CFVRelationship() override;

  // ---- Overrides of the object's operations ----
  uint16_t GetType() override { return m_nType; }
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  NRVCOMP CompareIdentity(CFVObject* other) override;
  // NRVCOMP_PHYSICAL (4) when the other's child names another relationship by this one's alias.
  NRVCOMP ComparePhysicalIdentity(CFVObject* other) override;
  int IsModified(CFVObject* other) override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  int GetFeatureCacheSize() override { return kFeatureCacheSize; }
  FEATURE* GetFeatureCache() override { return m_Features; }
  NRVRC SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) override;
  NRVRC GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) override;
  // The object's name when it has one, else the parent-child verb phrase. Not an override: the
  // object's own operations (change test, copy of the name, matching) see the stored name, so two
  // relationships that differ only in their phrases keep one name there.
  using CFVObject::GetName;
  const char* GetName();
  void GetScriptName(std::string& out, int bold, int withClass) override;
  uint16_t GetSubclassId() override { return m_nType; }
  int IsOwned() override { return 1; }
  int IsOmitted() override;
  uint16_t GetCreateOrder() override { return 4; }
  uint16_t GetRows() override { return 3; }
  void FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) override;
  // The create (refused while parent or child is unstored; the rules, texts, features and
  // physical properties follow), the type, phrase and rule properties, and the delete.
  NRVRC ServerCreate() override;
  NRVRC ServerSetProperty(const char* name) override;
  NRVRC ServerDelete() override;
  // Links the entity's set-feature updates of the kind and stored display of update above it.
  void FindAndLinkEndPointFeatureUpdates(CFVEntity* entity, CFVUpdate* update, CFVUpdateScript* script);

  // ---- Operations added after the object's ----
  virtual int IsSubtype() { return 0; }
  // The dependency form derives its type from the keys it carries; nothing here.
  virtual void DetermineRelType() {}

  // ---- Accessors ----
  CFVEntity* GetParent() const { return m_pParent; }
  CFVEntity* GetChild() const;
  void SetType(uint16_t type) { m_nType = type; }
  // The current repository's name of the type; "" when the list has no such id.
  const char* GetTypeName() const;
  const std::string& GetParentPhrase() const { return m_strParentPhrase; }
  const std::string& GetChildPhrase() const { return m_strChildPhrase; }
  void SetParentPhrase(const char* text) { m_strParentPhrase = text != nullptr ? text : ""; }
  void SetChildPhrase(const char* text) { m_strChildPhrase = text != nullptr ? text : ""; }
  const std::string& GetDefinition() const { return m_strDefinition; }
  void SetDefinition(const char* text) { m_strDefinition = text != nullptr ? text : ""; }
  uint16_t GetRule(Rule rule) const { return m_nRules[rule]; }
  void SetRule(Rule rule, uint16_t code) { m_nRules[rule] = code; }
  uint16_t GetParentUpdate() const { return m_nRules[kParentUpdate]; }
  uint16_t GetParentInsert() const { return m_nRules[kParentInsert]; }
  uint16_t GetParentDelete() const { return m_nRules[kParentDelete]; }
  uint16_t GetChildUpdate() const { return m_nRules[kChildUpdate]; }
  uint16_t GetChildInsert() const { return m_nRules[kChildInsert]; }
  uint16_t GetChildDelete() const { return m_nRules[kChildDelete]; }
  uint32_t GetNrvRelId() const { return m_nNrvRelId; }
  void SetNrvRelId(uint32_t id) { m_nNrvRelId = id; }
  int32_t IsVisited() const { return m_bVisited; }
  void SetVisited(int32_t mark) { m_bVisited = mark; }

  // ---- Type predicates ----
  // Identifying type, a subtype relationship, or the derived type.
  int IsIdentifying();
  // Non-identifying or identifying: the relationship carries keys into its child.
  int IsMigrating();
  // The child entity is derived (0 without a child).
  int IsDerived() const;
  // Parent and child are one entity.
  int IsRecursive() const;

  // ---- Physical side ----
  // The entity the "Many To Many Assoc" physical property names; null without it.
  CFVEntity* GetManyToManyAssoc();
  // The "Physical Name" text; null when there is none.
  const char* GetViewAlias();

  // Writes the container's objects of this class into their repository table(s) in the open
  // bulk-copy run (bulk_populate.cpp). The count is set to the rows written to the class table.
  static NRVRC ServerPopulate(CFVIterator* container, unsigned long& relationships);

 protected:
  CFVEntity* m_pParent = nullptr;  // holds a use
  uint16_t m_nType = 0;
  std::string m_strParentPhrase;
  std::string m_strChildPhrase;
  uint32_t m_nNrvRelId = 0;
  uint16_t m_nRules[kRuleCount] = {};
  std::string m_strDefinition;
  FEATURE m_Features[kFeatureCacheSize];
  int32_t m_bVisited = 0;
};
