// Inner working of the row-set library, shared by its sources: the text arena, column cells,
// tables and the handle tables that name tables and rows. Not part of the library's interface.
//
// A table keeps its cells column by column: each column holds one value per row (integers in
// arrays of their width with a set flag, texts and dates as pointers that are null for NULL),
// for the table's first rows only; the cells of later rows are NULL, so adding a row or a column
// touches no other cell. Texts and dates live in the table's arena.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rowset/rtm.h"

namespace rtm_detail {

// Storage for the texts and dates of one table. Slots are cut from chunks that never move, so a
// text or date stays where it is until its own slot is freed. A freed slot waits in a list by
// size and is reused, a larger one split, before the arena grows; once no slot is in use the
// arena starts over in its last chunk. Long texts get blocks of their own, freed with them.
class Arena {
 public:
  Arena() = default;
  ~Arena() { Clear(); }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // A copy of len bytes of text, terminated; its length is kept just before it.
  char* NewText(const char* s, uint32_t len);
  // Writes the text over old (null for none): in old's place when it needs the same slot, else
  // in a new slot with old freed after the copy, so s may point into old. Answers the text.
  char* PutText(char* old, const char* s, uint32_t len);
  void FreeText(char* p);
  NRV_TM* NewDate(const NRV_TM& t);
  void FreeDate(NRV_TM* t);
  // Frees every slot and block at once.
  void Clear();

  static uint32_t TextLength(const char* p) {
    uint32_t n;
    std::memcpy(&n, p - 4, 4);
    return n;
  }

  // Bytes taken from the heap, and the bytes of freed slots waiting for reuse.
  size_t held() const { return held_; }
  size_t idle() const { return idle_; }

 private:
  static constexpr uint32_t kUnit = 8;
  static constexpr uint32_t kSmallUnits = 64;  // slots up to 512 bytes come from chunks
  static constexpr size_t kFirstChunk = 64;  // small: many tables hold a text or two
  static constexpr size_t kLastChunk = 256 << 10;

  static uint32_t TextUnits(uint32_t len) { return static_cast<uint32_t>((4ull + len + 1 + kUnit - 1) / kUnit); }
  static constexpr uint32_t kDateUnits = (4 + sizeof(NRV_TM) + kUnit - 1) / kUnit;

  char* Take(uint32_t units);
  void Give(char* slot, uint32_t units);
  void Grow(size_t need);
  char* NewBlock(uint32_t len);
  void FreeBlock(char* p);
  void StartOver();

  struct Block {
    Block* prev;
    Block* next;
    uint32_t pad;
    uint32_t len;  // the text follows
  };
  static_assert(sizeof(Block) == 24);

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<size_t> chunkSizes_;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::unique_ptr<char*[]> free_;  // kSmallUnits list heads, made when a slot is first freed
  uint64_t nonEmpty_ = 0;  // bit u - 1: the list of u-unit slots holds one
  Block* blocks_ = nullptr;
  size_t inUse_ = 0;  // slots handed out
  size_t held_ = 0;
  size_t idle_ = 0;
};

// The cells of one column for the table's first size() rows; the cells of later rows are NULL.
struct Cells {
  int type = RTM_SHORT;
  std::vector<int64_t> longs;   // RTM_LONG
  std::vector<int16_t> shorts;  // RTM_SHORT
  std::vector<uint8_t> set;     // integer columns: 1 where the cell holds a value
  std::vector<void*> ptrs;      // RTM_STRING (char*) and RTM_DATE (NRV_TM*): null for NULL

  bool pointers() const { return type == RTM_STRING || type == RTM_DATE; }
  size_t size() const { return pointers() ? ptrs.size() : set.size(); }
};

enum CellKind : uint8_t { kNull = 0, kInt = 1, kText = 2, kDate = 3 };

// A cell's value as read: borrowed text or date, never owned.
struct CellView {
  CellKind kind = kNull;
  int64_t n = 0;
  const char* s = nullptr;
  uint32_t len = 0;
  const NRV_TM* t = nullptr;

  bool null() const { return kind == kNull; }
  static CellView Int(int64_t v) {
    CellView c;
    c.kind = kInt;
    c.n = v;
    return c;
  }
  static CellView Text(const char* s, uint32_t len) {
    CellView c;
    c.kind = kText;
    c.s = s;
    c.len = len;
    return c;
  }
  static CellView Date(const NRV_TM* t) {
    CellView c;
    c.kind = kDate;
    c.t = t;
    return c;
  }
};

// A caller's value read by the column's type.
CellView ViewOfValue(int type, RTM_VAL v);

struct Column {
  std::string name;
  int type = RTM_SHORT;
  bool marked = false;
};

// Bytes on their way to a file.
class OutBuffer {
 public:
  // Room for n more bytes at the end; Advance keeps what was written there.
  char* Room(size_t n) {
    if (cap_ - len_ < n) Grow(n);
    return data_.get() + len_;
  }
  void Advance(size_t n) { len_ += n; }
  void Append(const void* p, size_t n) {
    std::memcpy(Room(n), p, n);
    len_ += n;
  }
  const char* data() const { return data_.get(); }
  char* data() { return data_.get(); }
  size_t size() const { return len_; }
  void Clear() { len_ = 0; }

 private:
  void Grow(size_t n) {
    const size_t cap = std::max(len_ + n, cap_ ? cap_ * 2 : size_t{4096});
    std::unique_ptr<char[]> d(new char[cap]);
    if (len_) std::memcpy(d.get(), data_.get(), len_);
    data_ = std::move(d);
    cap_ = cap;
  }
  std::unique_ptr<char[]> data_;
  size_t len_ = 0, cap_ = 0;
};

// The state of a row stream being written: its records wait in a buffer and go out a buffer at
// a time.
struct Stream {
  std::FILE* file = nullptr;
  uint32_t columns = 0;  // the column count the head announced
  uint32_t rows = 0;
  uint32_t crc = 0;
  OutBuffer pending;
  bool failed = false;
};

struct Table {
  RTM_HANDLE handle = 0;
  std::string name;
  std::vector<Column> cols;
  std::vector<Cells> cells;  // one per column
  std::vector<RTM_ROW> rows;  // by position
  Arena arena;
  std::unique_ptr<Stream> stream;
  // The view row, read through its reader; 0 when none.
  RTM_ROW viewRow = 0;
  const RtmRowReader* viewReader = nullptr;

  bool HasColumn(int c) const { return c >= 0 && static_cast<size_t>(c) < cols.size(); }
  uint32_t count() const { return static_cast<uint32_t>(rows.size()); }
  CellView Get(int column, uint32_t pos) const;
  // A cell of the view row, read through its reader.
  CellView ViewCell(int column) const;
  // Stores the view row's cells, so that it is an ordinary row; nothing when there is none.
  void Settle();
  // Writes a cell converted to the column's type: integers to integer columns (a short column
  // keeps 16 bits), texts to text columns, dates to date columns, anything else NULL. Texts and
  // dates are copied; the value may be the text or date of the cell it replaces.
  void Put(int column, uint32_t pos, const CellView& v);
  // The same for a value already of the column's type.
  void PutNull(Cells& c, uint32_t pos);
  void PutInt(Cells& c, uint32_t pos, int64_t v);
  void PutText(Cells& c, uint32_t pos, const char* s, uint32_t len);
  void PutDate(Cells& c, uint32_t pos, const NRV_TM& t);
  // Replaces the columns; only while the table has no rows.
  void SetColumns(std::vector<Column> columns);
};

// Handle tables.
Table* LookupTable(RTM_HANDLE h);
// The row's table, and its position in *pos; null for an unknown row.
Table* LookupRow(RTM_ROW h, uint32_t* pos);
// The heap bytes the process-wide row-handle table holds (its slots and the queue of freed ones),
// and the bytes of the one slot each live row takes there.
size_t RowHandleBytes();
constexpr size_t kRowHandleSlotBytes = 8;
// A new empty table, null when every table handle is taken.
Table* NewTable(const char* name);
void FreeTable(Table* t);
// A new last row's handle, 0 when every row handle is taken.
RTM_ROW AppendRow(Table* t);
// Removes the row at pos and renumbers the rows after it.
void RemoveRow(Table* t, uint32_t pos);
int AddColumn(Table* t, int type, const char* name);

// Equality of a cell with a value of the same column type; NULL equals nothing.
bool CellsEqual(const CellView& a, const CellView& b, bool ignoreCase);
// Orders cells of one column: NULL first, then by value.
int CompareCells(const CellView& a, const CellView& b);

// CRC-32 (IEEE), continued from crc.
uint32_t Crc32(uint32_t crc, const void* data, size_t len);

}  // namespace rtm_detail
