// CFVAttGroup: an attribute group (key group) of an entity: a named, typed set of its attributes,
// such as its primary key, an alternate key, an inversion entry or a foreign key. The type is an
// id of the current repository's attribute-group type list.
//
// Membership stands on both sides: the group's member array and each member's group array. Only
// Enroll and Remove change it, always both sides together; the group's destructor removes every
// member, and an attribute's Clear leaves every group it is in.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "zovev/iterator.h"
#include "zovev/object.h"

class CFVAttGroup : public CFVObject {
 public:
  static CFVObject* m_pFirst;       // the attribute-group class chain, newest first
  static uint16_t m_nMergeOption;   // the merge option in force for attribute groups

  // In an entity, typed by the name of the type (0 when the list does not hold it), without id.
  CFVAttGroup(const char* name, CFVEntity* entity, const char* groupTypeName);
  // In a context, with a type id and an object id (allocation makes groups this way).
  CFVAttGroup(const char* name, uint16_t typeId, CFVObject* context, uint32_t id);
  ~CFVAttGroup() override;

  // ---- Overrides of the object's operations ----
  uint16_t GetType() override { return m_nType; }
  // Without a script the group takes the other group's members (their equivalents in this
  // group's entity) and then its generic values; with a script, not supported yet.
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  // Another type or another name (exactly) is another group, even with the same id.
  NRVCOMP CompareIdentity(CFVObject* other) override;
  // Member counts, then each member's counterpart by identity (order aside), then the base rule.
  int IsModified(CFVObject* other) override;
  int ICanLinkTwin() override { return 0; }
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  CFVIterator* GetIterator(uint16_t order) override;
  // "ENTITY.GROUP", with the class name first when asked.
  void GetScriptName(std::string& out, int bold, int withClass) override;
  int GetSize() override { return static_cast<int>(m_Members.size()); }
  // The member at index; null outside 0 to GetSize() - 1.
  CFVObject* GetAt(uint32_t index) override;
  int IsOwned() override { return 1; }
  // The entity is omitted, or every member is (a group without members too).
  int IsOmitted() override;
  // Archived when the base rule says so, or when a member has no image.
  int ShouldBeArchived() override;
  // After all its members: the largest of 6 and each member's order plus 1.
  uint16_t GetCreateOrder() override;
  uint16_t GetRows() override { return static_cast<uint16_t>(m_Members.size() + 2); }
  uint16_t GetCurrentMergeOption() override { return m_nMergeOption; }
  // Appends a duplicate number (no separator), then renames the twin index.
  void Rename() override;
  // ---- Server writes ----
  // The create, its "Type", then each member in the group's order.
  NRVRC ServerCreate() override;
  // Refused with 32 while the group or the attribute is unstored.
  NRVRC ServerAddMember(CFVObject* attribute) override;
  // Nothing is written for an unstored group or attribute.
  NRVRC ServerRemoveMember(CFVObject* attribute) override;
  // "Type"; any other name goes to the base writer.
  NRVRC ServerSetProperty(const char* name) override;
  NRVRC ServerDelete() override;

  // ---- Membership ----
  // Appends attribute to the members and the group to its groups; nothing for a member.
  void Enroll(CFVAttribute* attribute);
  // Takes attribute out of the members (the later ones move up) and the group out of its
  // groups; nothing for an attribute that is not a member.
  void Remove(CFVAttribute* attribute);
  // The member at i, null outside the array.
  CFVAttribute* GetMember(int i) const;
  const std::vector<CFVAttribute*>& GetMembers() const { return m_Members; }
  int IsMember(const CFVAttribute* attribute) const;

  void SetType(uint16_t type) { m_nType = type; }
  // The entity (the context when it is one); null otherwise.
  CFVEntity* GetEntity() const;
  static CFVObject* GetFirstInClass() { return m_pFirst; }

  // Writes the container's objects of this class into their repository table(s) in the open
  // bulk-copy run (bulk_populate.cpp).
  static NRVRC ServerPopulate(CFVIterator* container);

 private:
  uint16_t m_nType = 0;
  std::vector<CFVAttribute*> m_Members;  // in enrolment order, no attribute twice
};

// The walk over a group's members by position. Only the attribute class (or everything) may be
// selected; with order bit 0x10 it yields nothing.
class CFVAttGroupIterator : public CFVIterator {
 public:
  CFVAttGroupIterator(CFVAttGroup* group, uint16_t order);
  ~CFVAttGroupIterator() override;

  void Initialize(int select) override;
  int Yields(uint16_t classId) override;
  CFVObject* Get() override;
  const char* GetClassName() override { return "Att Group Iterator"; }

 private:
  int m_nPosition = -1;  // the position of the member yielded last
};
