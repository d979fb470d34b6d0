// Inner working of the row-set library, shared by its sources: cells, columns, rows, tables and
// the handle tables that name them. Not part of the library's interface.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "rowset/rtm.h"

namespace rtm_detail {

enum CellKind : uint8_t { kNull = 0, kInt = 1, kText = 2, kDate = 3 };

// One cell: NULL, an integer, an owned text or an owned date. Move-only.
class Cell {
 public:
  Cell() : kind_(kNull), len_(0) { u_.n = 0; }
  ~Cell() { Release(); }
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;
  Cell(Cell&& o) noexcept : kind_(o.kind_), len_(o.len_), u_(o.u_) {
    o.kind_ = kNull;
    o.len_ = 0;
    o.u_.n = 0;
  }
  Cell& operator=(Cell&& o) noexcept {
    if (this != &o) {
      Release();
      kind_ = o.kind_;
      len_ = o.len_;
      u_ = o.u_;
      o.kind_ = kNull;
      o.len_ = 0;
      o.u_.n = 0;
    }
    return *this;
  }

  static Cell Int(int64_t v);
  // Copies len bytes of text and adds the terminator.
  static Cell Text(const char* s, uint32_t len);
  static Cell Date(const NRV_TM& t);
  // A copy that owns its own text or date.
  Cell Clone() const;

  CellKind kind() const { return static_cast<CellKind>(kind_); }
  bool null() const { return kind_ == kNull; }
  int64_t n() const { return u_.n; }
  const char* s() const { return u_.s; }
  const NRV_TM* t() const { return u_.t; }
  uint32_t text_len() const { return len_; }

 private:
  void Release();
  uint8_t kind_;
  uint32_t len_;
  union {
    int64_t n;
    char* s;
    NRV_TM* t;
  } u_;
};

// Converts a cell to a column type: integers go to integer columns (cut to 16 bits for a short
// column), texts to text columns, dates to date columns; anything else gives NULL.
Cell ConvertCell(const Cell& c, int type);
// Builds a cell from a caller's value, read by the column's type.
Cell CellFromValue(int type, RTM_VAL v);

struct Column {
  std::string name;
  int type = RTM_SHORT;
  bool marked = false;
};

struct Table;

struct Row {
  RTM_ROW handle = 0;
  uint32_t pos = 0;
  Table* table = nullptr;
  std::vector<Cell> cells;  // may be shorter than the column count: missing cells are NULL

  const Cell& At(int column) const;
  void Set(int column, Cell&& c);
};

// The state of a row stream being written.
struct Stream {
  std::FILE* file = nullptr;
  uint32_t columns = 0;  // the column count the head announced
  uint32_t rows = 0;
  uint32_t crc = 0;
  bool failed = false;
};

struct Table {
  RTM_HANDLE handle = 0;
  std::string name;
  std::vector<Column> cols;
  std::vector<Row*> rows;  // owned; rows come from a pool so a table's rows lie close together
  std::unique_ptr<Stream> stream;

  bool HasColumn(int c) const { return c >= 0 && static_cast<size_t>(c) < cols.size(); }
};

// Handle tables.
Table* LookupTable(RTM_HANDLE h);
Row* LookupRow(RTM_ROW h);
// A new empty table, null when every table handle is taken.
Table* NewTable(const char* name);
void FreeTable(Table* t);
// A new last row, null when every row handle is taken.
Row* AppendRow(Table* t);
// Removes the row at pos and renumbers the rows after it.
void RemoveRow(Table* t, uint32_t pos);
int AddColumn(Table* t, int type, const char* name);

// Equality of a cell with a value cell of the same column type; NULL equals nothing.
bool CellsEqual(const Cell& a, const Cell& b, bool ignoreCase);
// Orders cells of one column: NULL first, then by value.
int CompareCells(const Cell& a, const Cell& b);

// CRC-32 (IEEE), continued from crc.
uint32_t Crc32(uint32_t crc, const void* data, size_t len);

}  // namespace rtm_detail
