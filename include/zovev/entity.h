// CFVEntity: a logical entity of a diagram. It is the context of its attributes, of the
// relationships whose child it is, of its attribute groups and of its synonyms; it heads the
// logical order of its attributes and is the twin of its physical table. Besides the state of
// every object it keeps the library's entity flag word and the host's client-tool flag word (of
// which the library reads and writes only the hidden bit).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "zovev/iterator.h"
#include "zovev/model_stamp.h"
#include "zovev/object.h"
#include "zovev/object_link.h"

class CFVEntity : public CFVObject {
 public:
  // The entity flag word.
  enum EntityFlag : uint16_t {
    kOmitted = 0x1,          // left out of the sub-diagram
    kIncluded = 0x2,         // included in the sub-diagram
    kReachedDown = 0x4,      // reached downwards from an included entity
    kReachedUp = 0x8,        // reached upwards from an included entity
    kDerived = 0x10,         // a view
    kScriptCreate = 0x80,    // stored for the script and loading code
    kFlag100 = 0x100,
    kFlag200 = 0x200,
  };
  // The client-tool flag word's bit that the library gives meaning to.
  static constexpr uint32_t kNrvHidden = 0x4;
  static constexpr int kFeatureCacheSize = 5;

  static CFVObject* m_pFirst;        // the entity class chain, newest first
  static uint16_t m_nMergeOption;    // the merge option in force for entities

  // In a diagram the diagram's entity count rises.
  CFVEntity(const char* name, CFVObject* context, uint32_t id);
  ~CFVEntity() override;

  // ---- Overrides of the object's operations ----
  // 17 derived, 6 with an identifying relationship, else 1.
  uint16_t GetType() override;
  // Without a script the entity also takes the other's derived bit and hidden state (the rest of
  // both flag words belongs to the sub-diagram and the host); then the object's own.
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  NRVCOMP CompareIdentity(CFVObject* other) override;
  NRVCOMP ComparePhysicalIdentity(CFVObject* other) override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  CFVObject** GetContextChainAnchor(int16_t classId) override;
  // In a diagram the diagram's entity count falls.
  void DropFromContextChain() override;
  int GetFeatureCacheSize() override { return kFeatureCacheSize; }
  FEATURE* GetFeatureCache() override { return m_Features; }
  CFVIterator* GetIterator(uint16_t order) override;
  void GetScriptName(std::string& out, int bold, int withClass) override;
  int IsOmitted() override { return (m_nEntityFlags & kOmitted) != 0; }
  uint16_t GetCreateOrder() override { return 3; }
  uint16_t GetRows() override { return 2; }
  uint16_t GetCurrentMergeOption() override { return m_nMergeOption; }
  // The create (its subject areas, features and texts follow) and the delete on the server.
  NRVRC ServerCreate() override;
  NRVRC ServerDelete() override;

  // ---- Flags and visibility ----
  // The flag word ANDed with flags.
  uint16_t IsFlagged(uint16_t flags) const { return static_cast<uint16_t>(m_nEntityFlags & flags); }
  // 1 when every one of flags is set.
  int GetFlag(uint16_t flags) const { return (m_nEntityFlags & flags) == flags ? 1 : 0; }
  // Sets or clears flags. Exactly kOmitted is mirrored to the table twin's flag once tables
  // exist.
  void SetFlag(uint16_t flags, int on);
  int IsDerived() const { return (m_nEntityFlags & kDerived) != 0; }
  int IsVisible() const { return (m_nNrvFlags & kNrvHidden) == 0; }
  void SetVisible(int on);
  uint32_t GetNrvFlags() const { return m_nNrvFlags; }
  void SetNrvFlags(uint32_t flags) { m_nNrvFlags = flags; }
  uint16_t GetEntityFlags() const { return m_nEntityFlags; }

  // ---- Relationships (those whose child this entity is, in chain order) ----
  // 1 when a relationship has another entity as parent.
  int IsChild();
  int IsManyToManyAssoc();
  // The first relationship whose view alias equals alias without regard to case; null for none.
  CFVRelationship* FindRelWithAlias(const char* alias);
  // The number of this entity's attributes carried by relationship.
  uint16_t GetRelationMembersCount(CFVRelationship* relationship);
  // The column twin, named name without regard to case, of an attribute carried by relationship;
  // attributes without a twin are passed over.
  CFVObject* FindRelationshipColumn(CFVRelationship* relationship, const char* name);
  // When relationship migrates attribute into a child that already has an attribute D of its
  // name, makes a copy of D carried by relationship as attribute's migration child, with a new
  // column (of the child's table) under a new local domain. Nothing is made when no child
  // attribute bears the name, D has no column or its column no domain, or the child no table.
  // With both scripts, and the table's host item linked to one whose word 8 is 0 and word 20 is
  // 1, the new column's script actions are generated into them.
  void MigrateDuplicateKey(CFVRelationship* relationship, CFVAttribute* attribute, CFVUpdateScript* firstScript,
                           CFVUpdateScript* secondScript);

  // ---- Attribute groups ----
  // The first group of the type named whose name is name exactly (any name for null); null for
  // none.
  CFVAttGroup* FindAttGroup(const char* name, const char* groupTypeName);
  // FindAttGroup, else a new group of that name and type in this entity.
  CFVAttGroup* GetAttGroup(const char* name, const char* groupTypeName);
  // The number to give the next group of the type named: the groups of that type plus 1.
  uint16_t FindNextAttGroupId(const char* groupTypeName);
  // 1 unless the name is "IF" (any case) and a number that no relationship of the entity has as
  // its host relationship id.
  int AttGrpIsValid(const char* groupName);

  // ---- Logical order and unification of the attributes ----
  // The link that holds the first attribute of the logical order.
  CFVAttribute* GetLogicalChainAnchor() const { return m_pFirstLogical; }
  void SetLogicalChainAnchor(CFVAttribute* first) {
    CFVModelStamp::Touch();
    m_pFirstLogical = first;
  }
  // The attribute last put at the end of the order, so that appending needs no walk along it;
  // the attributes check it before they trust it.
  CFVAttribute* GetLastLogicalHint() const { return m_LastLogicalHint.Get(); }
  void SetLastLogicalHint(CFVAttribute* last) { m_LastLogicalHint.Set(last); }
  // The attribute n steps from the head; null for n below 0 or beyond the order.
  CFVAttribute* GetNthAttribute(int n) const;
  // Rebuilds the order from the successor ids the loader left in each attribute's word.
  void SortAttributesByLogicalOrder(CFVIdMap* idMap);
  void UnifyAttributes();
  // Puts attribute into list after the attributes unified with it that are its elders.
  static void InsertUnified(std::vector<CFVAttribute*>& list, CFVAttribute* attribute);
  void ConsolidateUnifiedAttributes();

  // Writes the container's objects of this class into their repository table(s) in the open
  // bulk-copy run (bulk_populate.cpp). The count is set to the rows written to the class table.
  static NRVRC ServerPopulate(CFVIterator* container, unsigned long& entities);

 private:
  uint16_t m_nEntityFlags = 0;
  uint32_t m_nNrvFlags = 0;
  FEATURE m_Features[kFeatureCacheSize];
  CFVObject* m_pFirstAttribute = nullptr;
  CFVObject* m_pFirstRelationship = nullptr;
  CFVObject* m_pFirstAttGroup = nullptr;
  // The head of the logical order. Every attribute leaves the order before it goes (its Clear
  // and DropFromContextChain take it off), so the head never outlives its attribute.
  CFVAttribute* m_pFirstLogical = nullptr;
  CFVLink<CFVAttribute> m_LastLogicalHint;
  CFVObject* m_pFirstSynonym = nullptr;
};

// The entity's walk: its attributes, relationships, attribute groups and synonyms; skipped
// objects are passed over unless order bit 8 is set.
class CFVEntityIterator : public CFVIterator {
 public:
  CFVEntityIterator(CFVEntity* entity, uint16_t order);
  ~CFVEntityIterator() override;

  void Initialize(int select) override;
  int Yields(uint16_t classId) override;
  CFVObject* Get() override;
  const char* GetClassName() override { return "Entity Iterator"; }

 private:
  CFVObject** StageAnchor(int stage) const override;
};
