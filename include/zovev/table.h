// CFVTable: the physical table of a diagram, the twin of one entity. It holds the table's columns
// and indexes on its context chains, a flag word kept in step with its entity's omitted bit, the
// owner and previous-name texts the host keeps with it, the host's column map and table id, and
// the rule that picks its primary-key index and writes that index's order back into the
// entity's attributes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "zovev/iterator.h"
#include "zovev/object.h"

class CFVTable : public CFVObject {
 public:
  enum TableFlag : uint16_t {
    kOmitted = 0x1,  // kept equal to the twin entity's omitted bit
  };

  static CFVObject* m_pFirst;  // the table class chain, newest first

  // The class id is the creator's (a diagram's tables carry CFVRepository::m_nTableClass).
  CFVTable(const char* name, CFVObject* context, uint32_t id, uint16_t classId);
  ~CFVTable() override;

  // ---- Overrides of the object's operations ----
  // The twin entity's image becomes the other table's twin, then the table's image the other.
  void SetImageFromDBMS(CFVObject* image) override;
  // "Column Order": a sequence update per column with an image; any other name: TransformTo.
  NRVRC TransformToFromDBMS(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  // The base answer, else the twin entities' (2 read as 3); undecided without both twins.
  NRVCOMP CompareIdentity(CFVObject* other) override;
  // 1 for null or when exactly one is derived; else 3 for names equal without regard to case.
  NRVCOMP ComparePhysicalIdentity(CFVObject* other) override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  // The column chain and the index chain.
  CFVObject** GetContextChainAnchor(int16_t classId) override;
  CFVIterator* GetIterator(uint16_t order) override;
  // A derived table is named as a "Database View".
  void GetScriptName(std::string& out, int bold, int withClass) override;
  // Flag 0x1, or a twin entity that is not visible.
  int IsOmitted() override;
  int IsPhysical() override { return 1; }
  uint16_t GetCreateOrder() override { return 510; }
  uint16_t GetRows() override { return 2; }
  // The create (with its twin entity or none), its texts when held and its physical
  // properties; the delete. Properties go through the base writer.
  NRVRC ServerCreate() override;
  NRVRC ServerDelete() override;

  // ---- Flags and the host's values ----
  uint16_t GetFlag() const { return m_nTableFlags; }
  void SetFlag(uint16_t flags, int on);
  // The twin entity's derived flag; 0 without a twin.
  int IsDerived();
  // The twin entity (null when none or when the twin is not an entity).
  CFVEntity* GetEntity() const;
  int32_t GetTableId() const { return m_nTableId; }
  void SetTableId(long id) { m_nTableId = static_cast<int32_t>(id); }

  // ---- The column map, filled by the host ----
  // Enters column under name (null removes the entry). The map keeps handles, not uses: a
  // column that has gone reads as none.
  void MapColumn(const char* name, CFVColumn* column);
  // The live column stored under exactly that name; null when none.
  CFVColumn* FindColumn(const char* name);
  // The number of entries in the column map.
  int GetColumnCount() const { return static_cast<int>(m_ColumnMap.size()); }
  int HasAnyColumns() const { return m_pFirstColumn != nullptr ? 1 : 0; }
  // The first column in chain order named name without regard to case that is shown in the
  // host (it, or its twin attribute, has a client handle); null when none.
  CFVColumn* AlreadyHasColumnInModel(const char* name);

  // ---- Owner and previous name ----
  // Null when none.
  const char* GetOwner() const { return m_bHasOwner ? m_strOwner.c_str() : nullptr; }
  // Stores, replaces or (null) deletes the owner, then SetProperty("Owner", 2, ...) in every case.
  void SetOwner(const char* owner);
  const char* GetLastTblName() const { return m_pLastName ? m_pLastName->c_str() : nullptr; }
  // A null text changes nothing.
  void SetLastTblName(const char* name);

  // ---- Indexes ----
  // The first index of type "Primary Key"; null when none.
  CFVIndex* GetPKIndex();
  // The first index named exactly name; null when none.
  CFVIndex* GetNamedAKIndex(const char* name);
  // Lets a unique index that holds exactly the entity's key columns replace a primary-key index
  // named "PK".
  void DeterminePKIndex();
  // Sets each key attribute's logical position from the primary-key index's member sequences.
  void UpdateLogicalOrderUsingPKIndex();
  // Makes one table trigger per row of a host row set of the trigger layout
  // (CFVDiagram::GetRtmTriggers) and appends each to the table's "Table Trigger" property; 2 with
  // a message and no trigger when the property is undefined or a column is missing.
  NRVRC SetDefaultTriggers(short rowSet);

  // Writes the container's objects of this class into their repository table(s) in the open
  // bulk-copy run (bulk_populate.cpp).
  static NRVRC ServerPopulate(CFVIterator* container);

 private:
  uint16_t m_nTableFlags = 0;
  std::unordered_map<std::string, uint32_t> m_ColumnMap;  // name to column handle
  int32_t m_nTableId = 0;
  uint8_t m_nSpare = 0;
  bool m_bHasOwner = false;
  std::string m_strOwner;
  CFVObject* m_pFirstColumn = nullptr;
  CFVObject* m_pFirstIndex = nullptr;
  std::unique_ptr<std::string> m_pLastName;  // null until a last name is set (rare)
};

// The table's walk: its columns, then each index followed by its members; skipped objects are
// passed over unless order bit 8 is set (a skipped index's members are still walked).
class CFVTableIterator : public CFVIterator {
 public:
  CFVTableIterator(CFVTable* table, uint16_t order);
  ~CFVTableIterator() override;

  void Initialize(int select) override;
  int Yields(uint16_t classId) override;
  void SetOrder(uint16_t order) override;
  CFVObject* Get() override;
  const char* GetClassName() override { return "Table Iterator"; }

 private:
  CFVObject** StageAnchor(int stage) const override;
  CFVIterator* m_pIndexIterator = nullptr;  // owned; pointed at each index in turn
};
