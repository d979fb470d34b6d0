// CFVIndex and CFVIndexMember: an index of a table and its members, one per indexed column. An
// index has an index type from the repository's list and is tied, as its twin, to the logical
// object it implements: the key group of an alternate key or inversion entry, the relationship of
// a foreign key (a primary-key index has no twin). The index counts its members; each member
// holds one use of its column.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <string>

#include "zovev/iterator.h"
#include "zovev/object.h"

class CFVIndex : public CFVObject {
 public:
  // Flag bits, read as they stand (IsClustered answers 2 or 0, IsUnique 4 or 0).
  static constexpr uint8_t kDescending = 0x1;
  static constexpr uint8_t kClustered = 0x2;
  static constexpr uint8_t kUnique = 0x4;

  static CFVObject* m_pFirst;  // the index class chain, newest first

  CFVIndex(const char* name, CFVObject* context, uint32_t id);
  ~CFVIndex() override;

  // ---- Overrides of the object's operations ----
  uint16_t GetType() override { return m_nIndexType; }
  void SetImageFromDBMS(CFVObject* image) override;
  // "Index Member Order": a sequence update per member with an image; any other name:
  // TransformTo.
  NRVRC TransformToFromDBMS(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  // "Clustered", "Unique", "Sort Order", "Generated", then the generic part.
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  // The target lets go of its members and takes this index's chain and count.
  void AssignTo(CFVObject* target) override;
  // Type and twin decide; names play no part.
  NRVCOMP CompareIdentity(CFVObject* other) override;
  // Against a database system: member counts, types (a foreign key matches an inversion) and
  // member columns by sequence.
  NRVCOMP ComparePhysicalIdentity(CFVObject* other) override;
  int IsModified(CFVObject* other) override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  // The member chain.
  CFVObject** GetContextChainAnchor(int16_t classId) override;
  CFVIterator* GetIterator(uint16_t order) override;
  // "Clustered", "Unique", "Generated" and "Sort Order" (28 for a value that cannot be read).
  NRVRC SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) override;
  NRVRC GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) override;
  // The name, else the twin's, else "[Unnamed]".
  void GetScriptName(std::string& out, int bold, int withClass) override;
  int GetSize() override { return m_nMemberCount; }
  int IsOwned() override { return 1; }
  // The table omitted, or no member's column shown.
  int IsOmitted() override;
  int IsPhysical() override { return 1; }
  uint16_t GetCreateOrder() override { return 512; }
  uint16_t GetRows() override { return 2; }
  // The create (refused while the table is not stored), "Clustered" and "Unique", the texts and
  // the physical properties; "Clustered", "Unique", "Sort Order", "Generated" (any other
  // property: the base writer); the delete.
  NRVRC ServerCreate() override;
  NRVRC ServerSetProperty(const char* name) override;
  NRVRC ServerDelete() override;

  // ---- Its own values ----
  void SetType(uint16_t type) { m_nIndexType = type; }
  int16_t GetGenerated() const { return m_nGenerated; }
  void SetGenerated(int16_t value) { m_nGenerated = value; }
  int IsClustered() const { return m_nFlags & kClustered; }
  void SetClustered(int on) { SetBit(kClustered, on); }
  int IsUnique() const { return m_nFlags & kUnique; }
  void SetUnique(int on) { SetBit(kUnique, on); }
  int GetSortOrder() const { return m_nFlags & kDescending; }
  void SetSortOrder(int on) { SetBit(kDescending, on); }
  // The table (context) as a table; null when none.
  CFVTable* GetTable() const;
  // Moves the member count; each member counts in its index from its construction until it
  // leaves the chain or goes (CFVIndexMember::SetCountedIn).
  void AddMemberCount(int delta) { m_nMemberCount = static_cast<int16_t>(m_nMemberCount + delta); }

  // ---- Members ----
  // A walk over the attributes behind the index (by its type).
  CFVIterator* GetAttIterator(uint16_t order);
  // The first member with that sequence; null when none.
  CFVIndexMember* GetMemberWithSequence(int16_t sequence);
  // The first member of each sequence in the members' chain, as GetMemberWithSequence answers
  // them, in one walk: for a caller that asks for many sequences.
  std::unordered_map<int16_t, CFVIndexMember*> MembersBySequence();
  // The first member (in the iterator's order) whose column is column; null when none.
  CFVIndexMember* FindMember(CFVColumn* column);
  // Whether a member's column is named name without regard to case.
  int HasColumnMember(const char* name);
  // False as soon as a member's column has an attribute outside the primary key.
  int HasAllPKMembers();

  // ---- Key groups and the host's row sets ----
  // Sets the type and the twin from the host's key-group name: 0, or 2 with its message.
  NRVRC FindTwin(CFVEntity* entity, const char* groupName);
  // The key-group name back: "PK", "IF<n>" or the twin group's name.
  void GetGroupName(std::string& out);
  // A one-row "Index" row set and a "Key List" row set of the members (or of member alone); the
  // caller owns both. Either pointer may be null.
  void GetRtms(NRV_WINDOW window, RTM_HANDLE* indexRows, RTM_HANDLE* keyRows, CFVIndexMember* member);

  // Writes the container's objects of this class into their repository table(s) in the open
  // bulk-copy run (bulk_populate.cpp).
  static NRVRC ServerPopulate(CFVIterator* container);

 private:
  void SetBit(uint8_t bit, int on) {
    m_nFlags = static_cast<uint8_t>(on != 0 ? (m_nFlags | bit) : (m_nFlags & ~bit));
  }

  uint16_t m_nIndexType = 0;
  int16_t m_nMemberCount = 0;
  int16_t m_nGenerated = 0;
  uint8_t m_nFlags = 0;
  CFVObject* m_pFirstMember = nullptr;
};

class CFVIndexMember : public CFVObject {
 public:
  static constexpr uint8_t kDescending = 0x1;

  static CFVObject* m_pFirst;  // the index-member class chain, newest first

  // A member of index on column (which receives one use; it must not be null).
  CFVIndexMember(CFVIndex* index, CFVColumn* column, uint32_t id);
  // A member without column, as made by class id; it counts in its context index.
  CFVIndexMember(CFVObject* context, uint32_t id);
  ~CFVIndexMember() override;

  // ---- Overrides of the object's operations ----
  // "Sequence Number", "Sort Order", then the generic part.
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  // The base answer 1 is final; else 1 only when the columns differ (1 without a column).
  NRVCOMP CompareIdentity(CFVObject* other) override;
  int IsModified(CFVObject* other) override;
  int GetSequence() override { return m_nSequence; }
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  // "Sequence Number" and "Sort Order" (28 for a value that cannot be read).
  NRVRC SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) override;
  NRVRC GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) override;
  // INDEX.COLUMN.
  void GetScriptName(std::string& out, int bold, int withClass) override;
  int IsOwned() override { return 1; }
  int IsOmitted() override;
  int IsPhysical() override { return 1; }
  // The larger of the column's create order plus 1 and 513 (513 without a column).
  void FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) override;
  uint16_t GetCreateOrder() override;
  uint16_t GetRows() override { return 2; }
  // The create (refused while the index or the column is not stored); "Sequence Number" and
  // "Sort Order" (any other property: the base writer); the delete.
  NRVRC ServerCreate() override;
  NRVRC ServerSetProperty(const char* name) override;
  NRVRC ServerDelete() override;

  // ---- Its own values ----
  // The index (context) as an index; null when none.
  CFVIndex* GetIndex() const;
  CFVColumn* GetColumn() const { return m_pColumn; }
  int GetSortOrder() const { return m_nFlags & kDescending; }
  void SetSortOrder(int on) {
    m_nFlags = static_cast<uint8_t>(on != 0 ? (m_nFlags | kDescending) : (m_nFlags & ~kDescending));
  }
  void SetSequence(int16_t sequence) { m_nSequence = sequence; }

  // The member is counted out of its index when it leaves the index's chain (or goes).
  void DropFromContextChain() override;
  // The index whose count includes this member; null when none. AssignTo re-points it.
  CFVIndex* GetCountedIn() const;
  void SetCountedIn(CFVIndex* index);

  // Writes the container's objects of this class into their repository table(s) in the open
  // bulk-copy run (bulk_populate.cpp).
  static NRVRC ServerPopulate(CFVIterator* container);

 private:
  CFVColumn* m_pColumn = nullptr;  // holds one use
  int16_t m_nSequence = 0;
  uint8_t m_nFlags = 0;
  uint32_t m_nCountedIn = 0;  // handle of the index whose count includes this member
};

// The index's walk: its members; skipped ones are passed over unless order bit 8 is set.
class CFVIndexIterator : public CFVIterator {
 public:
  CFVIndexIterator(CFVIndex* index, uint16_t order);
  ~CFVIndexIterator() override;

  void Initialize(int select) override;
  int Yields(uint16_t classId) override;
  CFVObject* Get() override;
  const char* GetClassName() override { return "Index Iterator"; }
};

// The attributes behind an index: those of the primary key of the table's entity, the foreign
// keys the index's relationship carries into its child, or every member of its key group. Only
// the attribute class may be selected.
class CFVIndexAttIterator : public CFVIterator {
 public:
  CFVIndexAttIterator(CFVIndex* index, uint16_t order);
  ~CFVIndexAttIterator() override;

  void Initialize(int select) override;
  int Yields(uint16_t classId) override;
  CFVObject* Get() override;
  const char* GetClassName() override { return "Index Att Iterator"; }

 private:
  CFVIterator* m_pSubIterator = nullptr;  // owned; chosen by the index's type at the first walk
  bool m_bSubIteratorMade = false;
  int m_nKind = 0;  // 0 nothing, 1 primary key, 2 foreign key, 3 key group
};
