// The row-set library's tables: handle tables, columns, rows, cells, finding, copying, merging
// and cursors.
#include <algorithm>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>

#include "rowset/rtm_internal.h"

namespace rtm_detail {

// ---- Cells ----

static int64_t CutShort(int64_t v) {
  // Masks to the low 16 bits, then reads them as signed, so large values wrap instead of
  // saturating: 70000 & 0xFFFF is 4464, and 40000 becomes -25536.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu));
}

// A value converted to a column type: integers go to integer columns (cut to 16 bits for a short
// column), texts to text columns, dates to date columns; anything else gives NULL.
static CellView Converted(const CellView& v, int type) {
  // Returning v copies only the view. A text or date result still points at the source's bytes, so
  // it is good only as long as those are.
  switch (v.kind) {
    case kInt:
      if (type == RTM_SHORT) return CellView::Int(CutShort(v.n));
      if (type == RTM_LONG) return v;
      break;
    case kText:
      if (type == RTM_STRING) return v;
      break;
    case kDate:
      if (type == RTM_DATE) return v;
      break;
    default: break;
  }
  return CellView();
}

// The type decides which member of v is read and nothing is converted, so it must be the type of
// the column the value is meant for. A null text or date pointer gives NULL.
CellView ViewOfValue(int type, RTM_VAL v) {
  switch (type) {
    case RTM_SHORT: return CellView::Int(CutShort(v.lValue));
    case RTM_LONG: return CellView::Int(v.lValue);
    case RTM_STRING: {
      if (!v.pszValue) return CellView();
      size_t len = std::strlen(v.pszValue);
      // Cell lengths are 32-bit; a longer text becomes NULL rather than being cut.
      if (len > UINT32_MAX) return CellView();
      return CellView::Text(v.pszValue, static_cast<uint32_t>(len));
    }
    case RTM_DATE: return v.pTime ? CellView::Date(v.pTime) : CellView();
    default: return CellView();
  }
}

// The view row is answered by its reader, every other row by the stored cells. Callers get a view
// that points at the stored text or date, not a copy.
CellView Table::Get(int column, uint32_t pos) const {
  if (!HasColumn(column)) return CellView();
  if (viewRow != 0 && pos < rows.size() && rows[pos] == viewRow) return ViewCell(column);
  const Cells& c = cells[static_cast<size_t>(column)];
  // Columns grow only when a cell is stored, so one may hold fewer cells than the table has rows.
  // The missing tail reads as NULL.
  if (pos >= c.size()) return CellView();
  switch (c.type) {
    case RTM_SHORT: return c.set[pos] ? CellView::Int(c.shorts[pos]) : CellView();
    case RTM_LONG: return c.set[pos] ? CellView::Int(c.longs[pos]) : CellView();
    case RTM_STRING: {
      const char* p = static_cast<const char*>(c.ptrs[pos]);
      return p ? CellView::Text(p, Arena::TextLength(p)) : CellView();
    }
    case RTM_DATE: {
      const NRV_TM* t = static_cast<const NRV_TM*>(c.ptrs[pos]);
      return t ? CellView::Date(t) : CellView();
    }
    default: return CellView();
  }
}

// Makes room for the cell at pos: the cells up to it are NULL.
static void Extend(Cells& c, uint32_t pos, size_t capacityHint) {
  // Storing at pos 4 in a column of 2 cells gives n = 5, and cells 2 to 4 appear as NULL. The sum
  // is done in size_t so that it is not computed in 32 bits.
  const size_t n = static_cast<size_t>(pos) + 1;
  if (c.pointers()) {
    // The first growth takes the caller's hint, the row capacity, so that filling the column row
    // by row need not reallocate until that many rows are in.
    if (c.ptrs.capacity() == 0) c.ptrs.reserve(std::max(n, capacityHint));
    // Growth by one cell goes through push_back, whose cost is amortized constant; resize covers
    // larger gaps.
    if (n == c.ptrs.size() + 1) c.ptrs.push_back(nullptr);
    else c.ptrs.resize(n, nullptr);
    return;
  }
  // In an integer column, set holds one flag per cell and runs parallel to shorts or longs. Both
  // must end at the same length, or a flag would speak for a number that is not there.
  if (c.set.capacity() == 0) c.set.reserve(std::max(n, capacityHint));
  const bool one = n == c.set.size() + 1;
  if (one) c.set.push_back(0);
  else c.set.resize(n, 0);
  if (c.type == RTM_SHORT) {
    if (c.shorts.capacity() == 0) c.shorts.reserve(c.set.capacity());
    if (one) c.shorts.push_back(0);
    else c.shorts.resize(n, 0);
  } else {
    if (c.longs.capacity() == 0) c.longs.reserve(c.set.capacity());
    if (one) c.longs.push_back(0);
    else c.longs.resize(n, 0);
  }
}

// Frees the text or date a pointer cell holds.
static void FreeCell(Arena& a, const Cells& c, size_t pos) {
  // Works only on text and date columns, with pos inside the column. The freed pointer stays in
  // the cell, so the caller must overwrite or erase it at once.
  void* p = c.ptrs[pos];
  if (!p) return;
  if (c.type == RTM_STRING) a.FreeText(static_cast<char*>(p));
  else a.FreeDate(static_cast<NRV_TM*>(p));
}

// A position past the column's end already reads as NULL, so nothing is grown. A pointer cell must
// be reset after the free, or the next PutText would pass the freed text to the arena. An integer
// cell only loses its flag; the old number stays in the array, which is why readers test set
// first.
void Table::PutNull(Cells& c, uint32_t pos) {
  if (pos >= c.size()) return;
  if (c.pointers()) {
    FreeCell(arena, c, pos);
    c.ptrs[pos] = nullptr;
  } else {
    c.set[pos] = 0;
  }
}

void Table::PutInt(Cells& c, uint32_t pos, int64_t v) {
  // The capacity test sends the first cell of an unused column to Extend, which makes the initial
  // reservation; without it, pos 0 would match size 0 and skip that step.
  if (pos == c.set.size() && c.set.capacity() != 0) {  // the next row of a column being filled
    c.set.push_back(1);
    if (c.type == RTM_SHORT) c.shorts.push_back(static_cast<int16_t>(v));
    else c.longs.push_back(v);
    return;
  }
  if (pos >= c.size()) Extend(c, pos, rows.capacity());
  c.set[pos] = 1;
  if (c.type == RTM_SHORT) c.shorts[pos] = static_cast<int16_t>(v);
  else c.longs[pos] = v;
}

void Table::PutText(Cells& c, uint32_t pos, const char* s, uint32_t len) {
  // Appending has no old text to replace, so a new one is made. Otherwise the arena gets the
  // cell's current pointer, possibly null, and the pointer it returns must be stored back.
  if (pos == c.ptrs.size() && c.ptrs.capacity() != 0) {  // the next row of a column being filled
    c.ptrs.push_back(arena.NewText(s, len));
    return;
  }
  if (pos >= c.size()) Extend(c, pos, rows.capacity());
  c.ptrs[pos] = arena.PutText(static_cast<char*>(c.ptrs[pos]), s, len);
}

void Table::PutDate(Cells& c, uint32_t pos, const NRV_TM& t) {
  if (pos >= c.size()) Extend(c, pos, rows.capacity());
  // A cell that already holds a date is overwritten in place, so a pointer handed out earlier by
  // RtmGetValue then shows the new date.
  if (c.ptrs[pos]) *static_cast<NRV_TM*>(c.ptrs[pos]) = NRV_TM(t);
  else c.ptrs[pos] = arena.NewDate(t);
}

// The column index is not checked here. A value that does not fit the column's type is stored as
// NULL and so erases what was there: putting a number into a text column clears the cell. Get
// ignores stored cells for a view row, so callers settle such a row before writing to it.
void Table::Put(int column, uint32_t pos, const CellView& value) {
  Cells& c = cells[static_cast<size_t>(column)];
  const CellView v = Converted(value, c.type);
  switch (v.kind) {
    case kInt: PutInt(c, pos, v.n); break;
    case kText: PutText(c, pos, v.s, v.len); break;
    case kDate: PutDate(c, pos, *v.t); break;
    default: PutNull(c, pos); break;
  }
}

// Needs a current viewReader, so callers first make sure viewRow is set. A false answer from the
// reader means NULL, and a text's length comes from the reader rather than from a scan.
CellView Table::ViewCell(int column) const {
  const int type = cols[static_cast<size_t>(column)].type;
  RTM_VAL v;
  uint32_t len = 0;
  if (!viewReader->Cell(column, type, &v, &len)) return CellView();
  switch (type) {
    case RTM_SHORT: return CellView::Int(CutShort(v.lValue));
    case RTM_LONG: return CellView::Int(v.lValue);
    case RTM_STRING: return v.pszValue ? CellView::Text(v.pszValue, len) : CellView();
    default: return v.pTime ? CellView::Date(v.pTime) : CellView();
  }
}

// Turns the view row into an ordinary one by storing its cells, after which the reader is no
// longer used. Code that writes cells or scans the column arrays directly calls this first,
// because the view row's values are not in those arrays.
void Table::Settle() {
  if (viewRow == 0) return;
  uint32_t pos = 0;
  // If the handle no longer leads to this table, values stays empty and the call merely drops the
  // view.
  const bool live = LookupRow(viewRow, &pos) == this;
  // Every cell is read before the row stops being a view, then stored.
  std::vector<CellView> values;
  if (live)
    for (size_t c = 0; c < cols.size(); ++c) values.push_back(ViewCell(static_cast<int>(c)));
  viewRow = 0;
  viewReader = nullptr;
  // NULLs are skipped because a cell that was never stored already reads as NULL, and a column
  // without values then takes no room.
  for (size_t c = 0; c < values.size(); ++c)
    if (!values[c].null()) Put(static_cast<int>(c), pos, values[c]);
}

void Table::SetColumns(std::vector<Column> columns) {
  // Settling comes first because it reads the view through the old columns. Afterwards cells is
  // rebuilt empty with one entry per column, so cols[i] and cells[i] describe the same column and
  // existing rows read as NULL.
  Settle();
  cols = std::move(columns);
  cells.clear();
  cells.resize(cols.size());
  for (size_t i = 0; i < cols.size(); ++i) cells[i].type = cols[i].type;
}

static unsigned char Fold(unsigned char ch) {
  // Only the ASCII letters fold, whatever the locale; bytes from 0x80 up must match exactly.
  return (ch >= 'A' && ch <= 'Z') ? static_cast<unsigned char>(ch - 'A' + 'a') : ch;
}

// Both texts must be at least len bytes long; callers compare the lengths beforehand.
static bool TextEqualNoCase(const char* a, const char* b, uint32_t len) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (uint32_t i = 0; i < len; ++i)
    if (Fold(p[i]) != Fold(q[i])) return false;
  return true;
}

// Dates order and compare by their date and time; the weekday, day of the year and the
// daylight-saving flag follow from those.
static int CompareDates(const NRV_TM& a, const NRV_TM& b) {
  // The fields stand from most to least significant and the first difference decides: day 31 of
  // month 2 comes before day 1 of month 3, because the month is looked at first.
  const int32_t av[] = {a.tm_year, a.tm_mon, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec};
  const int32_t bv[] = {b.tm_year, b.tm_mon, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec};
  for (int i = 0; i < 6; ++i)
    if (av[i] != bv[i]) return av[i] < bv[i] ? -1 : 1;
  return 0;
}

static int CompareTexts(const char* a, uint32_t alen, const char* b, uint32_t blen) {
  // Compares bytes as unsigned values, and a text that is a prefix of another comes first, so "ab"
  // precedes "abc". The result is reduced to -1, 0 or 1.
  int r = std::string_view(a, alen).compare(std::string_view(b, blen));
  return r == 0 ? 0 : (r < 0 ? -1 : 1);
}

bool CellsEqual(const CellView& a, const CellView& b, bool ignoreCase) {
  // NULL equals nothing here, not even another NULL, whereas CompareCells returns 0 for two NULLs
  // so that it can serve as an ordering.
  if (a.null() || b.null() || a.kind != b.kind) return false;
  switch (a.kind) {
    case kInt: return a.n == b.n;
    case kText:
      // Equal lengths are also what keeps the byte comparisons below within both texts.
      if (a.len != b.len) return false;
      return ignoreCase ? TextEqualNoCase(a.s, b.s, a.len) : std::memcmp(a.s, b.s, a.len) == 0;
    case kDate: return CompareDates(*a.t, *b.t) == 0;
    default: return false;
  }
}

int CompareCells(const CellView& a, const CellView& b) {
  if (a.null() || b.null()) return a.null() == b.null() ? 0 : (a.null() ? -1 : 1);
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  switch (a.kind) {
    // Compared rather than subtracted: a 64-bit difference can overflow and would not fit the int
    // result.
    case kInt: return a.n == b.n ? 0 : (a.n < b.n ? -1 : 1);
    case kText: return CompareTexts(a.s, a.len, b.s, b.len);
    case kDate: return CompareDates(*a.t, *b.t);
    default: return 0;
  }
}

// ---- Handle tables ----
//
// Rows and cursors: the slot index is in the low 24 bits of the handle, the slot's generation in
// the high 8 bits, so a handle whose slot was freed (and perhaps reused) no longer resolves. Freed
// slots are reused oldest first, and only once enough of them wait, which keeps reuse of any one
// slot rare. Table handles have no room for a generation: a freed table slot is reused only
// after every other slot has been handed out, oldest freed first.

namespace {

// Handle 0x03000005 is slot 5 in generation 3. Changing this width also changes how many
// generations fit above it.
constexpr uint32_t kIndexBits = 24;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kMaxIndex = kIndexMask;

// Slot numbers: handed out in order, freed ones reused oldest first once reuseAfter wait.
class SlotNumbers {
 public:
  explicit SlotNumbers(size_t reuseAfter) : reuseAfter_(reuseAfter) {}
  // A free slot index (size is the slot count so far), 0 when none is left.
  uint32_t Next(size_t size) {
    // With reuseAfter 256, 255 waiting slots still lead to a fresh index and the 256th releases
    // the oldest. Once the index range is used up, any waiting slot is taken.
    if (!free_.empty() && (free_.size() >= reuseAfter_ || size > kMaxIndex)) {
      uint32_t idx = free_.front();
      free_.pop_front();
      return idx;
    }
    // An index equal to size means a new slot, which the caller must append itself before using
    // it.
    return size <= kMaxIndex ? static_cast<uint32_t>(size) : 0;
  }
  // Each index may be queued only once per use, or two owners would get the same slot. The Remove
  // methods ensure this by checking that the handle still resolves.
  void Freed(uint32_t idx) { free_.push_back(idx); }
  size_t waiting() const { return free_.size(); }

 private:
  std::deque<uint32_t> free_;
  size_t reuseAfter_;
};

template <typename T>
class GenTable {
 public:
  // Slot 0 is a filler that is never handed out, which leaves handle 0 free to mean "none".
  explicit GenTable(size_t reuseAfter) : numbers_(reuseAfter) { slots_.push_back({}); }

  // Registers p; 0 when every slot is taken.
  uint32_t Add(T* p) {
    uint32_t idx = numbers_.Next(slots_.size());
    if (!idx) return 0;
    if (idx == slots_.size()) slots_.push_back({});
    slots_[idx].p = p;
    return (static_cast<uint32_t>(slots_[idx].gen) << kIndexBits) | idx;
  }

  T* Get(uint32_t h) const {
    uint32_t idx = h & kIndexMask;
    if (idx == 0 || idx >= slots_.size()) return nullptr;
    const Slot& s = slots_[idx];
    if (!s.p || s.gen != static_cast<uint8_t>(h >> kIndexBits)) return nullptr;
    return s.p;
  }

  // Clears the slot but does not delete the object; that stays with the caller, as in
  // RtmCloseCursor.
  void Remove(uint32_t h) {
    if (!Get(h)) return;
    uint32_t idx = h & kIndexMask;
    slots_[idx].p = nullptr;
    // Raising the generation makes old handles fail in Get. It has eight bits and wraps from 255
    // to 0, so the delay before reuse matters as much as the count.
    ++slots_[idx].gen;
    numbers_.Freed(idx);
  }

 private:
  struct Slot {
    T* p = nullptr;
    uint8_t gen = 0;
  };
  std::vector<Slot> slots_;
  SlotNumbers numbers_;
};

// Row handles: each slot names its table and the row's position there.
class RowHandles {
 public:
  struct Slot {
    uint32_t pos = 0;
    RTM_HANDLE table = 0;  // 0: free
    uint8_t gen = 0;
  };
  // Ties the slot's size to the shared constant; adding a field or changing the order so that the
  // size differs stops the build.
  static_assert(sizeof(Slot) == kRowHandleSlotBytes);

  RowHandles() : numbers_(4096) { slots_.push_back({}); }

  RTM_ROW Add(RTM_HANDLE table, uint32_t pos) {
    uint32_t idx = numbers_.Next(slots_.size());
    if (!idx) return 0;
    if (idx == slots_.size()) slots_.push_back({});
    Slot& s = slots_[idx];
    s.pos = pos;
    s.table = table;
    return (static_cast<uint32_t>(s.gen) << kIndexBits) | idx;
  }

  // The pointer leads into slots_ and may dangle after the next Add, which can reallocate the
  // vector.
  Slot* Get(RTM_ROW h) {
    uint32_t idx = h & kIndexMask;
    if (idx == 0 || idx >= slots_.size()) return nullptr;
    Slot& s = slots_[idx];
    if (!s.table || s.gen != static_cast<uint8_t>(h >> kIndexBits)) return nullptr;
    return &s;
  }

  // Counts reserved slots rather than used ones, plus the indexes waiting for reuse.
  size_t bytes() const { return slots_.capacity() * sizeof(Slot) + numbers_.waiting() * sizeof(uint32_t); }

  // Ends only the handle. The table's own rows list is updated by RemoveRow or ReleaseRows.
  void Remove(RTM_ROW h) {
    Slot* s = Get(h);
    if (!s) return;
    s->table = 0;
    ++s->gen;
    numbers_.Freed(h & kIndexMask);
  }

 private:
  std::vector<Slot> slots_;
  SlotNumbers numbers_;
};

class TableHandles {
 public:
  TableHandles() { slots_.push_back(nullptr); }

  RTM_HANDLE Add(Table* t) {
    uint32_t idx;
    // Fresh indexes run from 1 to 65535. Only then are freed ones taken, and when none is waiting
    // the result is 0.
    if (slots_.size() <= UINT16_MAX) {
      idx = static_cast<uint32_t>(slots_.size());
      slots_.push_back(nullptr);
    } else if (!free_.empty()) {
      idx = free_.front();
      free_.pop_front();
    } else {
      return 0;
    }
    slots_[idx] = t;
    return static_cast<RTM_HANDLE>(idx);
  }

  Table* Get(RTM_HANDLE h) const { return h < slots_.size() ? slots_[h] : nullptr; }

  void Remove(RTM_HANDLE h) {
    // A second removal of the same handle stops here, so no index enters the queue twice.
    if (!Get(h)) return;
    slots_[h] = nullptr;
    free_.push_back(h);
  }

 private:
  std::vector<Table*> slots_;
  std::deque<RTM_HANDLE> free_;
};

// A snapshot of row handles, not of positions or pointers, so rows can be deleted or moved while
// the cursor is open and each handle is checked when it is reached.
struct Cursor {
  RTM_HANDLE table = 0;
  std::vector<RTM_ROW> rows;
  size_t next = 0;
};

struct State {
  TableHandles tables;
  RowHandles rows;
  GenTable<Cursor> cursors{256};
};

// Never destroyed, so tables freed by other statics' destructors at exit still find it.
State& S() {
  // Created on the first call, so constructors of statics elsewhere can already use tables before
  // main starts.
  static State* s = new State;
  return *s;
}

}  // namespace

Table* LookupTable(RTM_HANDLE h) { return h ? S().tables.Get(h) : nullptr; }

size_t RowHandleBytes() { return S().rows.bytes(); }

// The row's table and position: the lookup behind every row operation, kept where it inlines.
static inline Table* RowAt(RTM_ROW h, uint32_t* pos) {
  // pos is written only when the handle resolves, so callers must test the result before reading
  // it.
  State& st = S();
  RowHandles::Slot* s = st.rows.Get(h);
  if (!s) return nullptr;
  *pos = s->pos;
  return st.tables.Get(s->table);
}

Table* LookupRow(RTM_ROW h, uint32_t* pos) { return RowAt(h, pos); }

Table* NewTable(const char* name) {
  // The unique_ptr frees the table if no handle is left. On success ownership passes to the
  // handle, and FreeTable ends it.
  auto t = std::make_unique<Table>();
  t->name = name ? name : "";
  RTM_HANDLE h = S().tables.Add(t.get());
  if (!h) return nullptr;
  t->handle = h;
  return t.release();
}

// Frees every row and cell; the columns stay.
static void ReleaseRows(Table* t) {
  // The view is dropped without settling, since its cells would be freed at once anyway.
  t->viewRow = 0;
  t->viewReader = nullptr;
  for (RTM_ROW h : t->rows) S().rows.Remove(h);
  t->rows.clear();
  for (Cells& c : t->cells) {
    // Swapping with an empty vector gives the memory back, which clear() need not do. It also
    // brings the capacity to 0, so the next fill reserves afresh in Extend.
    std::vector<int64_t>().swap(c.longs);
    std::vector<int16_t>().swap(c.shorts);
    std::vector<uint8_t>().swap(c.set);
    std::vector<void*>().swap(c.ptrs);
  }
  t->arena.Clear();
}

void FreeTable(Table* t) {
  if (!t) return;
  // Row handles go before the table handle. A row slot stores its table's number, and one left
  // behind could later lead into another table given that number.
  ReleaseRows(t);
  S().tables.Remove(t->handle);
  delete t;
}

RTM_ROW AppendRow(Table* t) {
  // The handle gets the current count as its position, so it must be made before the push. No
  // cells are added: columns are never longer than rows, so the new row reads as NULL throughout.
  RTM_ROW h = S().rows.Add(t->handle, t->count());
  if (h) t->rows.push_back(h);
  return h;
}

void RemoveRow(Table* t, uint32_t pos) {
  if (pos >= t->rows.size()) return;
  if (t->rows[pos] == t->viewRow) {
    t->viewRow = 0;
    t->viewReader = nullptr;
  }
  for (Cells& c : t->cells) {
    // A column that ends before pos has nothing to remove. In the others the later cells move down
    // one place, in step with rows.
    if (pos >= c.size()) continue;
    if (c.pointers()) {
      FreeCell(t->arena, c, pos);
      c.ptrs.erase(c.ptrs.begin() + pos);
      continue;
    }
    c.set.erase(c.set.begin() + pos);
    if (c.type == RTM_SHORT) c.shorts.erase(c.shorts.begin() + pos);
    else c.longs.erase(c.longs.begin() + pos);
  }
  // The handle is read from rows, so it must be released before the entry is erased.
  S().rows.Remove(t->rows[pos]);
  t->rows.erase(t->rows.begin() + pos);
  // Later rows learn their new position: removing position 1 of A, B, C, D gives C 1 and D 2.
  // Deleting near the front of a large table therefore costs time for every row behind it.
  for (size_t i = pos; i < t->rows.size(); ++i) S().rows.Get(t->rows[i])->pos = static_cast<uint32_t>(i);
}

int AddColumn(Table* t, int type, const char* name) {
  if (!t || type < RTM_SHORT || type > RTM_DATE) return -1;
  // Settling first keeps the reader from being asked for a column that was added after its row.
  t->Settle();
  if (t->cols.size() >= static_cast<size_t>(INT32_MAX)) return -1;
  t->cols.push_back(Column{name ? name : "", type, false});
  // cells grows together with cols. Existing rows need no filling, since an empty column reads as
  // NULL.
  t->cells.emplace_back();
  t->cells.back().type = type;
  return static_cast<int>(t->cols.size() - 1);
}

}  // namespace rtm_detail

using namespace rtm_detail;

// ---- Tables ----

RTM_HANDLE RtmCreateTable(const char* name, uint32_t rowHint, uint32_t columnHint) {
  // The row hint works twice: the capacity it gives rows is also what the Put methods pass to
  // Extend for a column's first cells. A hint of 1,000,000 reserves 65,536, and the vectors still
  // grow beyond that.
  Table* t = NewTable(name);
  if (!t) return 0;
  // Hints only reserve room; a wild hint must not reserve a wild amount.
  t->rows.reserve(std::min<uint32_t>(rowHint, 1u << 16));
  t->cols.reserve(std::min<uint32_t>(columnHint, 256));
  t->cells.reserve(std::min<uint32_t>(columnHint, 256));
  return t->handle;
}

void RtmDeleteTable(RTM_HANDLE table) { FreeTable(LookupTable(table)); }

int RtmIsTable(RTM_HANDLE table) { return LookupTable(table) != nullptr; }

// The pointer leads into the table's own string and ends with the table.
const char* RtmGetTableName(RTM_HANDLE table) {
  Table* t = LookupTable(table);
  return t ? t->name.c_str() : nullptr;
}

uint32_t RtmGetRowCount(RTM_HANDLE table) {
  Table* t = LookupTable(table);
  return t ? t->count() : 0;
}

int RtmGetColumnCount(RTM_HANDLE table) {
  Table* t = LookupTable(table);
  return t ? static_cast<int>(t->cols.size()) : 0;
}

void RtmClearTable(RTM_HANDLE table) {
  // The table handle, name and columns survive; all earlier row handles stop resolving.
  if (Table* t = LookupTable(table)) ReleaseRows(t);
}

// The match is case-sensitive and the first of several columns with the same name wins.
static int ColumnByName(const Table* t, const char* name) {
  if (!t || !name) return -1;
  for (size_t i = 0; i < t->cols.size(); ++i)
    if (t->cols[i].name == name) return static_cast<int>(i);
  return -1;
}

// Appends the source's rows [first, last) to dst, with columns matched by name. The rows are
// added first, then filled column by column.
static bool AppendRows(Table* dst, const Table* src, uint32_t first, uint32_t last) {
  // -1 marks a source column without a counterpart, which is left out. When a table is appended to
  // itself, columns map by index, so that two columns of the same name each keep their own values.
  std::vector<int> map(src->cols.size(), -1);
  for (size_t c = 0; c < src->cols.size(); ++c)
    map[c] = dst == src ? static_cast<int>(c) : ColumnByName(dst, src->cols[c].name.c_str());
  // Taken before any row is added: with first 0 and base 10, source row 3 lands at 13.
  const uint32_t base = dst->count();
  bool ok = true;
  // Stops where the row handles ran out, so only rows that really exist are filled.
  uint32_t end = first;
  for (; end < last; ++end)
    if (!AppendRow(dst)) {
      ok = false;
      break;
    }
  for (size_t c = 0; c < map.size(); ++c) {
    if (map[c] < 0) continue;
    for (uint32_t i = first; i < end; ++i) {
      const CellView v = src->Get(static_cast<int>(c), i);
      if (!v.null()) dst->Put(map[c], base + (i - first), v);
    }
  }
  return ok;
}

RTM_HANDLE RtmCopyTable(RTM_HANDLE destination, RTM_HANDLE source) {
  Table* src = LookupTable(source);
  // Both tables are settled before copying, because AppendRows stores cells directly and must find
  // no view row in its way.
  if (src) src->Settle();
  if (Table* dst = LookupTable(destination)) dst->Settle();
  // Without a source the destination stays the result, so a caller that frees every input other
  // than the result keeps the destination's rows.
  if (!src) return LookupTable(destination) ? destination : 0;
  // An unknown destination is treated as none: the caller still gets every source row.
  if (Table* dst = LookupTable(destination)) {
    AppendRows(dst, src, 0, src->count());
    return dst->handle;
  }
  Table* t = NewTable(src->name.c_str());
  if (!t) return 0;
  // The columns are set before the rows are copied, since AppendRows matches by name and would
  // otherwise find none. Types and marks come along.
  t->SetColumns(src->cols);
  t->rows.reserve(src->rows.size());
  if (!AppendRows(t, src, 0, src->count())) {
    // A new table is all or nothing: a partly filled one is freed.
    FreeTable(t);
    return 0;
  }
  return t->handle;
}

// A key cell as bytes, for finding rows by key in a hash map; empty for NULL.
static std::string KeyBytes(const CellView& c) {
  // The leading letter keeps kinds apart and makes an empty text "s" rather than the empty key of
  // a NULL. Integers are widened to 64 bits, so 5 gives the same bytes from a short or a long
  // column. Dates use the same six fields as CompareDates, so both agree on equality.
  std::string k;
  switch (c.kind) {
    case kInt: {
      k.push_back('i');
      int64_t v = c.n;
      k.append(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    case kText:
      k.push_back('s');
      k.append(c.s, c.len);
      break;
    case kDate: {
      const NRV_TM& t = *c.t;
      const int32_t f[] = {t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
      k.push_back('d');
      k.append(reinterpret_cast<const char*>(f), sizeof f);
      break;
    }
    default: break;
  }
  return k;
}

int RtmMergeTable(RTM_HANDLE destination, RTM_HANDLE source, const char* keyColumn) {
  for (RTM_HANDLE h : {destination, source})
    if (Table* t = LookupTable(h)) t->Settle();
  Table* dst = LookupTable(destination);
  Table* src = LookupTable(source);
  int dk = ColumnByName(dst, keyColumn);
  int sk = ColumnByName(src, keyColumn);
  if (!dst || !src || dk < 0 || sk < 0) return 0;
  // Merging a table into itself changes nothing and counts as success.
  if (dst == src) return 1;
  const int keyType = dst->cols[static_cast<size_t>(dk)].type;

  std::vector<int> map(src->cols.size(), -1);
  for (size_t c = 0; c < src->cols.size(); ++c) map[c] = ColumnByName(dst, src->cols[c].name.c_str());

  // Rows are only appended here, so positions stay put.
  std::unordered_map<std::string, uint32_t> byKey;
  byKey.reserve(dst->rows.size() + src->rows.size());
  for (uint32_t i = 0; i < dst->count(); ++i) {
    std::string k = KeyBytes(dst->Get(dk, i));
    // emplace keeps the first entry, so among destination rows with equal keys the earliest
    // receives the updates. Rows with a NULL key are never matched.
    if (!k.empty()) byKey.emplace(std::move(k), i);
  }
  for (uint32_t s = 0; s < src->count(); ++s) {
    // The key is converted as it would be stored in the destination: a long 65541 against a short
    // key column becomes 5 and matches the row with 5.
    std::string k = KeyBytes(Converted(src->Get(sk, s), keyType));
    uint32_t target = 0;
    bool found = false;
    if (!k.empty()) {
      auto it = byKey.find(k);
      if (it != byKey.end()) {
        target = it->second;
        found = true;
      }
    }
    if (!found) {
      target = dst->count();
      if (!AppendRow(dst)) return 0;
      // The added row becomes findable, so two source rows with the new key 7 end up as one: the
      // first appends it and the second overwrites it. Source rows with a NULL key each get their
      // own row.
      if (!k.empty()) byKey.emplace(std::move(k), target);
    }
    // NULLs are written too, so a NULL source cell clears the destination's value. Columns the
    // source lacks keep theirs.
    for (size_t c = 0; c < map.size(); ++c)
      if (map[c] >= 0) dst->Put(map[c], target, src->Get(static_cast<int>(c), s));
  }
  return 1;
}

// ---- Columns ----

int RtmAddColumn(RTM_HANDLE table, int type, const char* name) {
  return AddColumn(LookupTable(table), type, name);
}

int RtmGetColumnIndex(RTM_HANDLE table, const char* name) { return ColumnByName(LookupTable(table), name); }

int RtmHasColumn(RTM_HANDLE table, const char* name) { return RtmGetColumnIndex(table, name) >= 0; }

int RtmGetColumnType(RTM_HANDLE table, int column) {
  Table* t = LookupTable(table);
  return t && t->HasColumn(column) ? t->cols[static_cast<size_t>(column)].type : -1;
}

const char* RtmGetColumnName(RTM_HANDLE table, int column) {
  Table* t = LookupTable(table);
  return t && t->HasColumn(column) ? t->cols[static_cast<size_t>(column)].name.c_str() : nullptr;
}

int RtmRenameColumn(RTM_HANDLE table, int column, const char* name) {
  Table* t = LookupTable(table);
  if (!t || !t->HasColumn(column) || !name) return 0;
  // Invalidates any pointer RtmGetColumnName gave out for this column.
  t->cols[static_cast<size_t>(column)].name = name;
  return 1;
}

void RtmMarkColumn(RTM_HANDLE table, int column) {
  Table* t = LookupTable(table);
  if (t && t->HasColumn(column)) t->cols[static_cast<size_t>(column)].marked = true;
}

int RtmIsColumnMarked(RTM_HANDLE table, int column) {
  Table* t = LookupTable(table);
  return t && t->HasColumn(column) && t->cols[static_cast<size_t>(column)].marked;
}

// ---- Rows ----

RTM_ROW RtmAddRow(RTM_HANDLE table) {
  Table* t = LookupTable(table);
  return t ? AppendRow(t) : 0;
}

RTM_ROW RtmAddViewRow(RTM_HANDLE table, const RtmRowReader* reader) {
  Table* t = LookupTable(table);
  // A table has at most one view row; another is refused until the first is settled or removed.
  // The reader is kept by pointer, so it must outlive that state.
  if (!t || !reader || t->viewRow != 0) return 0;
  const RTM_ROW row = AppendRow(t);
  if (row) {
    t->viewRow = row;
    t->viewReader = reader;
  }
  return row;
}

int RtmIsViewRow(RTM_ROW row) {
  uint32_t pos;
  Table* t = RowAt(row, &pos);
  return t && t->viewRow == row ? 1 : 0;
}

RTM_ROW RtmGetRow(RTM_HANDLE table, uint32_t index) {
  Table* t = LookupTable(table);
  return t && index < t->rows.size() ? t->rows[index] : 0;
}

RTM_ROW RtmGetNextRow(RTM_HANDLE table, RTM_ROW row) {
  uint32_t pos;
  Table* t = RowAt(row, &pos);
  if (!t || t->handle != table) return 0;
  // The step goes by the row's current position, and a deleted row has none. A loop that deletes
  // rows must fetch the next one before deleting.
  size_t next = static_cast<size_t>(pos) + 1;
  return next < t->rows.size() ? t->rows[next] : 0;
}

int32_t RtmGetRowNumber(RTM_ROW row) {
  uint32_t pos;
  Table* t = RowAt(row, &pos);
  return t && pos <= static_cast<uint32_t>(INT32_MAX) ? static_cast<int32_t>(pos) : -1;
}

RTM_HANDLE RtmGetRowTable(RTM_ROW row) {
  uint32_t pos;
  Table* t = RowAt(row, &pos);
  return t ? t->handle : 0;
}

int RtmDeleteRow(RTM_ROW row) {
  uint32_t pos;
  Table* t = RowAt(row, &pos);
  if (!t) return 0;
  RemoveRow(t, pos);
  return 1;
}

// ---- Cells ----

// The row's table if the row is live and belongs to the table and the column exists.
static Table* CellTable(RTM_HANDLE table, RTM_ROW row, int column, uint32_t* pos) {
  // Even when this returns null, pos may have been written; only a non-null result makes it
  // meaningful.
  Table* t = RowAt(row, pos);
  if (!t || t->handle != table || !t->HasColumn(column)) return nullptr;
  return t;
}

int RtmSetValue(RTM_HANDLE table, RTM_ROW row, int column, RTM_VAL value) {
  uint32_t pos;
  Table* t = CellTable(table, row, column, &pos);
  if (!t) return 0;
  // The value may be a text of the view row itself: the row's cells are stored first.
  if (row == t->viewRow) t->Settle();
  // The column type alone decides which member of value is read, so the caller must have filled
  // the matching one. A null text or date pointer sets the cell to NULL.
  Cells& c = t->cells[static_cast<size_t>(column)];
  switch (c.type) {
    case RTM_SHORT: t->PutInt(c, pos, CutShort(value.lValue)); break;
    case RTM_LONG: t->PutInt(c, pos, value.lValue); break;
    case RTM_STRING: {
      const size_t len = value.pszValue ? std::strlen(value.pszValue) : 0;
      if (!value.pszValue || len > UINT32_MAX) t->PutNull(c, pos);
      else t->PutText(c, pos, value.pszValue, static_cast<uint32_t>(len));
      break;
    }
    default:
      if (value.pTime) t->PutDate(c, pos, *value.pTime);
      else t->PutNull(c, pos);
      break;
  }
  return 1;
}

int RtmSetNull(RTM_HANDLE table, RTM_ROW row, int column) {
  uint32_t pos;
  Table* t = CellTable(table, row, column, &pos);
  if (!t) return 0;
  if (row == t->viewRow) t->Settle();
  t->Put(column, pos, CellView());
  return 1;
}

RTM_VAL RtmGetValue(int column, RTM_ROW row) {
  uint32_t pos;
  Table* t = RowAt(row, &pos);
  RTM_VAL v;
  if (!t) return v;
  // Texts and dates come back as pointers to the stored cell or the reader's data, not as copies,
  // so they should be used before the cell is changed or its row removed.
  const CellView c = t->Get(column, pos);
  switch (c.kind) {
    case kInt: v.lValue = c.n; break;
    case kText: v.pszValue = c.s; break;
    case kDate: v.pTime = c.t; break;
    default: break;
  }
  return v;
}

int RtmIsNull(int column, RTM_ROW row) {
  uint32_t pos;
  Table* t = RowAt(row, &pos);
  // A handle that no longer resolves and a column that does not exist both count as NULL.
  return !t || t->Get(column, pos).null();
}

uint32_t RtmGetValueLength(int column, RTM_ROW row) {
  uint32_t pos;
  Table* t = RowAt(row, &pos);
  if (!t || !t->HasColumn(column)) return 0;
  const CellView c = t->Get(column, pos);
  switch (c.kind) {
    // The view is kInt for both integer types, so the column type must tell 2 from 4. A text's
    // length below does not include a terminator.
    case kInt: return t->cols[static_cast<size_t>(column)].type == RTM_SHORT ? 2 : 4;
    case kText: return c.len;
    case kDate: return static_cast<uint32_t>(sizeof(NRV_TM));
    default: return 0;
  }
}

char* RtmGetString(RTM_HANDLE table, int column, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return buffer;
  buffer[0] = '\0';
  Table* t = LookupTable(table);
  if (!t || t->rows.empty()) return buffer;
  // Reads the first row only. The result is cut to fit and always ended: "hello" into a buffer of
  // size 4 gives n = min(5, 3) = 3, so "hel". A NULL or a cell that is no text leaves the empty
  // string.
  const CellView c = t->Get(column, 0);
  if (c.kind != kText) return buffer;
  uint32_t n = std::min(c.len, size - 1);
  std::memcpy(buffer, c.s, n);
  buffer[n] = '\0';
  return buffer;
}

// ---- Finding ----

static RTM_ROW Find(RTM_HANDLE table, int column, RTM_VAL value, bool ignoreCase) {
  Table* t = LookupTable(table);
  // The scans below read the arrays directly, past Get, so a view row must have its cells stored
  // first.
  if (t) t->Settle();
  if (!t || !t->HasColumn(column)) return 0;
  const Cells& c = t->cells[static_cast<size_t>(column)];
  // The value sought is cut like a stored one, so looking for 65541 in a short column finds 5. A
  // NULL value finds nothing.
  const CellView want = ViewOfValue(c.type, value);
  if (want.null()) return 0;
  // May be below the row count, never above it, so rows[i] stays in range and rows beyond it are
  // NULL.
  const size_t n = c.size();
  switch (c.type) {
    case RTM_SHORT:
      for (size_t i = 0; i < n; ++i)
        if (c.set[i] && c.shorts[i] == want.n) return t->rows[i];
      return 0;
    case RTM_LONG:
      for (size_t i = 0; i < n; ++i)
        if (c.set[i] && c.longs[i] == want.n) return t->rows[i];
      return 0;
    case RTM_STRING:
      for (size_t i = 0; i < n; ++i) {
        const char* p = static_cast<const char*>(c.ptrs[i]);
        // Different lengths rule a text out cheaply and keep the comparison from reading past the
        // shorter one.
        if (!p || Arena::TextLength(p) != want.len) continue;
        if (ignoreCase ? TextEqualNoCase(p, want.s, want.len) : std::memcmp(p, want.s, want.len) == 0)
          return t->rows[i];
      }
      return 0;
    case RTM_DATE:
      for (size_t i = 0; i < n; ++i)
        if (c.ptrs[i] && CompareDates(*static_cast<const NRV_TM*>(c.ptrs[i]), *want.t) == 0) return t->rows[i];
      return 0;
    default: return 0;
  }
}

RTM_ROW RtmFindRow(RTM_HANDLE table, int column, RTM_VAL value) { return Find(table, column, value, false); }

RTM_ROW RtmFindRowByName(RTM_HANDLE table, int column, RTM_VAL value) {
  // Ignoring case affects text columns only; other types compare as in RtmFindRow.
  return Find(table, column, value, true);
}

int RtmHasValue(RTM_HANDLE table, int column, RTM_VAL value) { return RtmFindRow(table, column, value) != 0; }

// ---- Cursors ----

RTM_CURSOR RtmOpenCursor(RTM_HANDLE table) {
  Table* t = LookupTable(table);
  if (!t) return 0;
  auto c = std::make_unique<Cursor>();
  c->table = table;
  // Rows added to the table later are not visited, while deleted ones are passed over by
  // RtmCursorNext.
  c->rows = t->rows;
  RTM_CURSOR h = S().cursors.Add(c.get());
  if (!h) return 0;
  // Until the handle exists the unique_ptr owns the cursor; from here on RtmCloseCursor must free
  // it.
  c.release();
  return h;
}

namespace {

// Sorts the rows of a cursor by one column. The keys are taken out of the column first, so
// comparing touches only the key array (and, for texts, the texts). NULL cells go first in their
// order; the others are ordered by value, stably, and each key's seq names its row in rows.
template <typename Key, typename Compare>
void SortRows(std::vector<RTM_ROW>& rows, std::vector<RTM_ROW>& nulls, std::vector<Key>& keys, Compare compare) {
  // Stability lets callers sort by several columns: sort by the minor one first, then by the major
  // one, and ties keep the earlier order.
  std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) { return compare(a, b) < 0; });
  // Built apart from rows, because each seq refers to the order before sorting and rows must stay
  // intact until the last key is read.
  std::vector<RTM_ROW> out;
  out.reserve(nulls.size() + keys.size());
  out.insert(out.end(), nulls.begin(), nulls.end());
  for (const Key& k : keys) out.push_back(rows[k.seq]);
  rows.swap(out);
}

}  // namespace

int RtmSortCursor(RTM_CURSOR cursor, int column) {
  Cursor* c = S().cursors.Get(cursor);
  if (!c) return 0;
  Table* t = LookupTable(c->table);
  if (!t || !t->HasColumn(column)) return 0;
  // Must precede the key collection: settling stores cells, which can move the arrays and texts
  // the keys are taken from.
  t->Settle();
  // Rows gone from the table since the cursor was opened are dropped here.
  std::vector<RTM_ROW> live;
  // Runs parallel to live: pos[i] is where live[i] now stands in the table.
  std::vector<uint32_t> pos;
  live.reserve(c->rows.size());
  pos.reserve(c->rows.size());
  for (RTM_ROW h : c->rows) {
    uint32_t p;
    if (RowAt(h, &p) == t) {
      live.push_back(h);
      pos.push_back(p);
    }
  }
  const Cells& cells = t->cells[static_cast<size_t>(column)];
  const size_t have = cells.size();
  std::vector<RTM_ROW> nulls;
  switch (cells.type) {
    case RTM_SHORT:
    case RTM_LONG: {
      struct Key {
        int64_t n;
        uint32_t seq;
      };
      std::vector<Key> keys;
      keys.reserve(live.size());
      // i becomes the key's seq, so it must index live, the list handed to SortRows, and not the
      // table's rows.
      for (uint32_t i = 0; i < live.size(); ++i) {
        const uint32_t p = pos[i];
        if (p >= have || !cells.set[p]) nulls.push_back(live[i]);
        else keys.push_back({cells.type == RTM_SHORT ? cells.shorts[p] : cells.longs[p], i});
      }
      SortRows(live, nulls, keys, [](const Key& a, const Key& b) { return a.n == b.n ? 0 : (a.n < b.n ? -1 : 1); });
      break;
    }
    case RTM_STRING: {
      struct Key {
        const char* s;
        uint32_t len;
        uint32_t seq;
      };
      std::vector<Key> keys;
      keys.reserve(live.size());
      for (uint32_t i = 0; i < live.size(); ++i) {
        // The key borrows the stored text instead of copying it; nothing changes the table until
        // the sort is done.
        const char* s = pos[i] < have ? static_cast<const char*>(cells.ptrs[pos[i]]) : nullptr;
        if (!s) nulls.push_back(live[i]);
        else keys.push_back({s, Arena::TextLength(s), i});
      }
      SortRows(live, nulls, keys,
               [](const Key& a, const Key& b) { return CompareTexts(a.s, a.len, b.s, b.len); });
      break;
    }
    default: {
      struct Key {
        const NRV_TM* t;
        uint32_t seq;
      };
      std::vector<Key> keys;
      keys.reserve(live.size());
      for (uint32_t i = 0; i < live.size(); ++i) {
        const NRV_TM* d = pos[i] < have ? static_cast<const NRV_TM*>(cells.ptrs[pos[i]]) : nullptr;
        if (!d) nulls.push_back(live[i]);
        else keys.push_back({d, i});
      }
      SortRows(live, nulls, keys, [](const Key& a, const Key& b) { return CompareDates(*a.t, *b.t); });
      break;
    }
  }
  c->rows.swap(live);
  // Sorting restarts the cursor, even when some rows had already been read.
  c->next = 0;
  return 1;
}

RTM_ROW RtmCursorNext(RTM_CURSOR cursor) {
  Cursor* c = S().cursors.Get(cursor);
  if (!c) return 0;
  while (c->next < c->rows.size()) {
    // The index moves on before the row is returned, so the caller may delete that row and
    // continue with the next call.
    RTM_ROW h = c->rows[c->next++];
    uint32_t pos;
    Table* t = RowAt(h, &pos);
    if (t && t->handle == c->table) return h;
  }
  return 0;
}

void RtmCloseCursor(RTM_CURSOR cursor) {
  Cursor* c = S().cursors.Get(cursor);
  if (!c) return;
  // The handle is retired before the object is deleted, so closing the same cursor twice ends at
  // the null check above.
  S().cursors.Remove(cursor);
  delete c;
}
