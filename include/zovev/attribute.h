// CFVAttribute: an attribute of an entity, owned by it or migrated into it as a foreign key
// through a carrier relationship from an attribute of the parent entity. Every attribute migrated
// from a given one hangs in that one's list of children, so that the attributes of a diagram form
// migration trees, which the key-migration walker walks. An attribute also keeps the attribute
// its key descends from (its base), its key groups, key flags, local domain, its place in its
// entity's logical order and what unification left on it. Its physical counterpart is its twin
// column.
//
// None of the links to other attributes or to the carrier holds a use: each is read through the
// handle table (CFVLink), so a link whose object has gone reads as null.
#pragma once
#include "zovev/sparse_vector.h"
#include <cstdint>
#include <string>
#include <vector>

#include "zovev/model_stamp.h"
#include "zovev/object.h"
#include "zovev/object_link.h"
#include "zovev/relationship.h"

class CFVAttribute : public CFVObject {
 public:
  // The key-flag word.
  enum KeyFlag : uint16_t {
    kPrimaryKey = 0x1,
    kAssocFKNotImported = 0x2,
    kNuked = 0x4,
    kNoColumnName = 0x8,  // the column name is not used
    kAlreadyInModel = 0x10,
  };
  // Unify states.
  static constexpr int32_t kUnifyUnvisited = -1;
  static constexpr int32_t kUnifyNone = 0;  // not unified, or the representative
  static constexpr int32_t kUnified = 1;

  static CFVObject* m_pFirst;  // the attribute class chain, newest first

  // In an entity, appended at the end of its logical order.
  CFVAttribute(const char* name, CFVEntity* entity, uint32_t id);
  // In a context, on no logical order until it is placed.
  CFVAttribute(const char* name, CFVObject* context, uint32_t id);
  ~CFVAttribute() override;

  // ---- Overrides of the object's operations ----
  // Unlinks the attribute from its migration tree, key groups, local domain and logical order.
  void Clear() override;
  // Without a script: the key bit, the carrier, parent and base (mapped to their equivalents),
  // the logical successor, then the generic part. With a script the updates come with the
  // update scripts.
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  unsigned int Use() override;
  NRVCOMP CompareIdentity(CFVObject* other) override;
  int IsModified(CFVObject* other) override;
  // The position in the entity's logical order; -1 when the attribute is not on it.
  int GetSequence() override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  // Takes the attribute off its entity's logical order, then off the context chain.
  void DropFromContextChain() override;
  NRVRC SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) override;
  NRVRC GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) override;
  void GetScriptName(std::string& out, int bold, int withClass) override;
  int IsOwned() override { return 1; }
  int IsOmitted() override;
  uint16_t GetCreateOrder() override;
  uint16_t GetRows() override { return IsForeignKey() ? 3 : 2; }
  void FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) override;
  // ---- Server writes ----
  // The create (refused with 32 while the entity is unstored), its features and texts, then the
  // successor links of its neighbours in the logical order.
  NRVRC ServerCreate() override;
  // "Is Primary Key", "Carrier Rel", "Parent Attribute", "Base Attribute" and "Successor"; any
  // other name goes to the base writer.
  NRVRC ServerSetProperty(const char* name) override;
  NRVRC ServerDelete() override;

  // ---- Migration tree ----
  // Makes child the last of this attribute's children.
  void MakeChild(CFVAttribute* child);
  CFVRelationship* GetCarrierRel() const { return m_Carrier.Get(); }
  void SetCarrierRel(CFVRelationship* relationship) { m_Carrier.Set(relationship); }
  CFVAttribute* GetParentAttribute() const { return m_ParentAttribute.Get(); }
  void SetParentAttribute(CFVAttribute* attribute) {
    CFVModelStamp::Touch();
    m_ParentAttribute.Set(attribute);
  }
  CFVAttribute* GetBaseAttribute() const { return m_BaseAttribute.Get(); }
  void SetBaseAttribute(CFVAttribute* attribute) { m_BaseAttribute.Set(attribute); }
  CFVAttribute* GetNextSibling() const { return m_NextSibling.Get(); }
  void SetNextSibling(CFVAttribute* attribute) { m_NextSibling.Set(attribute); }
  CFVAttribute* GetFirstChild() const { return m_FirstChild.Get(); }
  void SetFirstChild(CFVAttribute* attribute) { m_FirstChild.Set(attribute); }
  int IsForeignKey() const { return m_Carrier.IsSet() ? 1 : 0; }
  // The ids of the parent and base attribute as a loaded row gave them, kept until the open
  // resolves them to objects (0: none pending). Clear forgets them.
  uint32_t GetPendingParentAttId() const { return m_nPendingParentAttId; }
  void SetPendingParentAttId(uint32_t id) { m_nPendingParentAttId = id; }
  uint32_t GetPendingBaseAttId() const { return m_nPendingBaseAttId; }
  void SetPendingBaseAttId(uint32_t id) { m_nPendingBaseAttId = id; }
  // The owned attribute at the root of the key: climbs base, else parent links.
  CFVAttribute* GetOwner();
  // Drops the attribute and every attribute migrated from it (descendants first), removing
  // their ids from idMap.
  void DestroyWithChildren(CFVIdMap* idMap);
  // The entity (the context when it is one); null otherwise.
  CFVEntity* GetEntity() const;
  // The attribute's entity is derived.
  int IsDerived() const;

  // ---- Key flags ----
  int IsPrimaryKey() const { return (m_nKeyFlags & kPrimaryKey) != 0 ? 1 : 0; }
  void SetPrimary(int on) { SetKeyFlag(kPrimaryKey, on); }
  int IsAssocFKNotImported() const { return m_nKeyFlags & kAssocFKNotImported; }
  void SetAssocFKNotImported(int on) { SetKeyFlag(kAssocFKNotImported, on); }
  int AttWasNuked() const { return m_nKeyFlags & kNuked; }
  void SetNukedFlag(int on) { SetKeyFlag(kNuked, on); }
  int GetUseColumnName() const { return (m_nKeyFlags & kNoColumnName) == 0 ? 1 : 0; }
  void SetUseColumnName(int on) { SetKeyFlag(kNoColumnName, !on); }
  int GetAttAlreadyInModel() const { return (m_nKeyFlags & kAlreadyInModel) != 0 ? 1 : 0; }
  void SetAttAlreadyInModel(int on) { SetKeyFlag(kAlreadyInModel, on); }
  uint16_t GetKeyFlags() const { return m_nKeyFlags; }

  // ---- Unification ----
  int32_t GetUnify() const { return m_nUnify; }
  void SetUnify(int32_t state) { m_nUnify = state; }
  CFVAttribute* GetUnificationTarget() const { return m_UnificationTarget.Get(); }
  void SetUnificationTarget(CFVAttribute* target) { m_UnificationTarget.Set(target); }
  // Whether other belongs with this attribute (same base attribute, or same name exactly).
  int IsUnified(CFVAttribute* other);
  // Whether this attribute stands before other among unified attributes.
  int IsElderUnified(CFVAttribute* other);

  // ---- Logical order ----
  CFVAttribute* GetNextLogical() const { return m_NextLogical.Get(); }
  void SetNextLogical(CFVAttribute* next) {
    CFVModelStamp::Touch();
    m_NextLogical.Set(next);
    if (next != nullptr) next->m_PrevLogicalHint.Set(this);
  }
  // The attribute whose next link is this one; null for the head or off the order.
  CFVAttribute* GetPrevLogical() const;
  // Links this attribute behind the last of its entity's order.
  void AppendAttributeToChain();
  // Takes the attribute off its entity's order; nothing when it is not on it.
  void UnchainLogical();
  // Moves the attribute in front of before (null: to the end); 1, or 0 after an internal error.
  int OrderLogical(CFVAttribute* before);
  // The position of the first attribute of the order that is this one or bears its name
  // without regard to case; -1 off the order.
  int GetLowestSequence();
  // Puts the attribute at position, a run of adjacent attributes of one name counting as one.
  void SetSequence(int16_t position);

  // ---- Key groups, domain, client handle ----
  CFVAttGroup* GetAttGroup(int i) const;
  int GetAttGroupArraySize() const { return static_cast<int>(m_AttGroups.size()); }
  // Enrolment and removal belong to the key groups, which keep this array in step.
  CFVPointerVector<CFVAttGroup>& AttGroupArray() { return m_AttGroups; }
  CFVDomain* GetLocalDomain() const { return m_pLocalDomain; }
  // The domain of the column twin; null without a twin or when the column has no domain.
  CFVDomain* GetDomain() const;
  void SetLocalDomain(CFVDomain* domain) { m_pLocalDomain = domain; }
  static CFVObject* GetFirstInClass() { return m_pFirst; }
  // The subtype relationships that hold a use on this attribute as their discriminator, kept by
  // them as they take and give back that use, so that omission needs no walk of the diagram.
  void AddDiscriminatorUse(CFVSubtypeRelationship* relationship);
  void RemoveDiscriminatorUse(CFVSubtypeRelationship* relationship);
  // The client handle of the first attribute of the entity named exactly as this one that has
  // one (this one included); 0 when none.
  uintptr_t FindClientHandle();

  // Writes the container's objects of this class into their repository table(s) in the open
  // bulk-copy run (bulk_populate.cpp). The count is set to the rows written to the class table.
  static NRVRC ServerPopulate(CFVIterator* container, unsigned long& attributes);

 private:
  // Whether a subtype relationship of the attribute's diagram that is not omitted uses it as its
  // discriminator.
  bool IsDiscriminatorOfKeptSubtype();
  // The last attribute of entity's order: the entity's hint when it still stands last, else
  // found by a walk from the head.
  static CFVAttribute* LastLogical(CFVEntity* entity);
  void SetKeyFlag(uint16_t flag, int on) {
    if (on) m_nKeyFlags |= flag; else m_nKeyFlags = static_cast<uint16_t>(m_nKeyFlags & ~flag);
  }

  // Fields ordered by size, so that no padding falls between them.
  uint16_t m_nKeyFlags = 0;
  CFVLink<CFVRelationship> m_Carrier;
  CFVLink<CFVAttribute> m_ParentAttribute;
  CFVLink<CFVAttribute> m_BaseAttribute;
  CFVLink<CFVAttribute> m_NextSibling;
  CFVLink<CFVAttribute> m_FirstChild;
  CFVLink<CFVAttribute> m_UnificationTarget;
  CFVLink<CFVAttribute> m_NextLogical;
  // The attribute that last linked to this one: its predecessor while that still links here, so
  // that an attribute leaves its entity without a walk along the order.
  CFVLink<CFVAttribute> m_PrevLogicalHint;
  uint32_t m_nPendingParentAttId = 0;
  uint32_t m_nPendingBaseAttId = 0;
  int32_t m_nUnify = kUnifyUnvisited;
  CFVDomain* m_pLocalDomain = nullptr;  // kept by the domain that is local to the attribute
  CFVPointerVector<CFVAttGroup> m_AttGroups;  // most attributes are in one group or none
  // Read through the handle table: a relationship that has gone reads as null.
  CFVSparseVector<CFVLink<CFVSubtypeRelationship>> m_DiscriminatorOf;  // rare: one pointer while empty
};
