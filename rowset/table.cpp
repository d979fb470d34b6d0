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

Cell Cell::Int(int64_t v) {
  Cell c;
  c.kind_ = kInt;
  c.u_.n = v;
  return c;
}

Cell Cell::Text(const char* s, uint32_t len) {
  Cell c;
  char* p = new char[static_cast<size_t>(len) + 1];
  if (len) std::memcpy(p, s, len);
  p[len] = '\0';
  c.kind_ = kText;
  c.len_ = len;
  c.u_.s = p;
  return c;
}

Cell Cell::Date(const NRV_TM& t) {
  Cell c;
  c.kind_ = kDate;
  c.u_.t = new NRV_TM(t);
  return c;
}

Cell Cell::Clone() const {
  switch (kind()) {
    case kInt: return Int(u_.n);
    case kText: return Text(u_.s, len_);
    case kDate: return Date(*u_.t);
    default: return Cell();
  }
}

void Cell::Release() {
  if (kind_ == kText) delete[] u_.s;
  else if (kind_ == kDate) delete u_.t;
  kind_ = kNull;
  len_ = 0;
  u_.n = 0;
}

static int64_t CutShort(int64_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu));
}

Cell ConvertCell(const Cell& c, int type) {
  switch (c.kind()) {
    case kInt:
      if (type == RTM_SHORT) return Cell::Int(CutShort(c.n()));
      if (type == RTM_LONG) return Cell::Int(c.n());
      break;
    case kText:
      if (type == RTM_STRING) return c.Clone();
      break;
    case kDate:
      if (type == RTM_DATE) return c.Clone();
      break;
    default: break;
  }
  return Cell();
}

Cell CellFromValue(int type, RTM_VAL v) {
  switch (type) {
    case RTM_SHORT: return Cell::Int(CutShort(v.lValue));
    case RTM_LONG: return Cell::Int(v.lValue);
    case RTM_STRING: {
      if (!v.pszValue) return Cell();
      size_t len = std::strlen(v.pszValue);
      if (len > UINT32_MAX) return Cell();
      return Cell::Text(v.pszValue, static_cast<uint32_t>(len));
    }
    case RTM_DATE:
      if (!v.pTime) return Cell();
      return Cell::Date(*v.pTime);
    default: return Cell();
  }
}

static const Cell kNullCell;

const Cell& Row::At(int column) const {
  if (column < 0 || static_cast<size_t>(column) >= cells.size()) return kNullCell;
  return cells[static_cast<size_t>(column)];
}

void Row::Set(int column, Cell&& c) {
  size_t i = static_cast<size_t>(column);
  if (i >= cells.size()) {
    if (c.null()) return;
    cells.resize(std::max(i + 1, table ? table->cols.size() : 0));
  }
  cells[i] = std::move(c);
}

static unsigned char Fold(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<unsigned char>(ch - 'A' + 'a') : ch;
}

static bool TextEqualNoCase(const Cell& a, const Cell& b) {
  if (a.text_len() != b.text_len()) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a.s());
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b.s());
  for (uint32_t i = 0; i < a.text_len(); ++i)
    if (Fold(p[i]) != Fold(q[i])) return false;
  return true;
}

// Dates order and compare by their date and time; the weekday, day of the year and the
// daylight-saving flag follow from those.
static int CompareDates(const NRV_TM& a, const NRV_TM& b) {
  const int32_t av[] = {a.tm_year, a.tm_mon, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec};
  const int32_t bv[] = {b.tm_year, b.tm_mon, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec};
  for (int i = 0; i < 6; ++i)
    if (av[i] != bv[i]) return av[i] < bv[i] ? -1 : 1;
  return 0;
}

bool CellsEqual(const Cell& a, const Cell& b, bool ignoreCase) {
  if (a.null() || b.null() || a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case kInt: return a.n() == b.n();
    case kText:
      if (ignoreCase) return TextEqualNoCase(a, b);
      return a.text_len() == b.text_len() && std::memcmp(a.s(), b.s(), a.text_len()) == 0;
    case kDate: return CompareDates(*a.t(), *b.t()) == 0;
    default: return false;
  }
}

int CompareCells(const Cell& a, const Cell& b) {
  if (a.null() || b.null()) return a.null() == b.null() ? 0 : (a.null() ? -1 : 1);
  if (a.kind() != b.kind()) return a.kind() < b.kind() ? -1 : 1;
  switch (a.kind()) {
    case kInt: return a.n() == b.n() ? 0 : (a.n() < b.n() ? -1 : 1);
    case kText: {
      int r = std::string_view(a.s(), a.text_len()).compare(std::string_view(b.s(), b.text_len()));
      return r == 0 ? 0 : (r < 0 ? -1 : 1);
    }
    case kDate: return CompareDates(*a.t(), *b.t());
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

constexpr uint32_t kIndexBits = 24;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kMaxIndex = kIndexMask;

template <typename T>
class GenTable {
 public:
  explicit GenTable(size_t reuseAfter) : reuseAfter_(reuseAfter) { slots_.push_back({}); }

  // Registers p; 0 when every slot is taken.
  uint32_t Add(T* p) {
    uint32_t idx;
    if (!free_.empty() && (free_.size() >= reuseAfter_ || slots_.size() > kMaxIndex)) {
      idx = free_.front();
      free_.pop_front();
    } else if (slots_.size() <= kMaxIndex) {
      idx = static_cast<uint32_t>(slots_.size());
      slots_.push_back({});
    } else {
      return 0;
    }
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

  void Remove(uint32_t h) {
    if (!Get(h)) return;
    uint32_t idx = h & kIndexMask;
    slots_[idx].p = nullptr;
    ++slots_[idx].gen;
    free_.push_back(idx);
  }

 private:
  struct Slot {
    T* p = nullptr;
    uint8_t gen = 0;
  };
  std::vector<Slot> slots_;
  std::deque<uint32_t> free_;
  size_t reuseAfter_;
};

class TableHandles {
 public:
  TableHandles() { slots_.push_back(nullptr); }

  RTM_HANDLE Add(Table* t) {
    uint32_t idx;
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
    if (!Get(h)) return;
    slots_[h] = nullptr;
    free_.push_back(h);
  }

 private:
  std::vector<Table*> slots_;
  std::deque<RTM_HANDLE> free_;
};

struct Cursor {
  RTM_HANDLE table = 0;
  std::vector<RTM_ROW> rows;
  size_t next = 0;
};

// Row storage in chunks, so the rows of a table filled in one go lie next to each other.
class RowPool {
 public:
  Row* Get() {
    if (!free_.empty()) {
      Row* r = free_.back();
      free_.pop_back();
      return r;
    }
    if (used_ == kChunk || chunks_.empty()) {
      chunks_.push_back(std::make_unique<Row[]>(kChunk));
      used_ = 0;
    }
    return &chunks_.back()[used_++];
  }
  void Put(Row* r) {
    r->handle = 0;
    r->table = nullptr;
    std::vector<Cell>().swap(r->cells);
    free_.push_back(r);
  }

 private:
  static constexpr size_t kChunk = 1024;
  std::vector<std::unique_ptr<Row[]>> chunks_;
  size_t used_ = 0;
  std::vector<Row*> free_;
};

struct State {
  RowPool pool;
  TableHandles tables;
  GenTable<Row> rows{4096};
  GenTable<Cursor> cursors{256};
};

// Never destroyed, so tables freed by other statics' destructors at exit still find it.
State& S() {
  static State* s = new State;
  return *s;
}

}  // namespace

Table* LookupTable(RTM_HANDLE h) { return h ? S().tables.Get(h) : nullptr; }

Row* LookupRow(RTM_ROW h) { return h ? S().rows.Get(h) : nullptr; }

Table* NewTable(const char* name) {
  auto t = std::make_unique<Table>();
  t->name = name ? name : "";
  RTM_HANDLE h = S().tables.Add(t.get());
  if (!h) return nullptr;
  t->handle = h;
  return t.release();
}

static void ReleaseRows(Table* t) {
  for (Row* r : t->rows) {
    S().rows.Remove(r->handle);
    S().pool.Put(r);
  }
  t->rows.clear();
}

void FreeTable(Table* t) {
  if (!t) return;
  ReleaseRows(t);
  S().tables.Remove(t->handle);
  delete t;
}

Row* AppendRow(Table* t) {
  Row* r = S().pool.Get();
  RTM_ROW h = S().rows.Add(r);
  if (!h) {
    S().pool.Put(r);
    return nullptr;
  }
  r->handle = h;
  r->pos = static_cast<uint32_t>(t->rows.size());
  r->table = t;
  t->rows.push_back(r);
  return r;
}

void RemoveRow(Table* t, uint32_t pos) {
  if (pos >= t->rows.size()) return;
  Row* r = t->rows[pos];
  S().rows.Remove(r->handle);
  S().pool.Put(r);
  t->rows.erase(t->rows.begin() + pos);
  for (size_t i = pos; i < t->rows.size(); ++i) t->rows[i]->pos = static_cast<uint32_t>(i);
}

int AddColumn(Table* t, int type, const char* name) {
  if (!t || type < RTM_SHORT || type > RTM_DATE) return -1;
  if (t->cols.size() >= static_cast<size_t>(INT32_MAX)) return -1;
  t->cols.push_back(Column{name ? name : "", type, false});
  return static_cast<int>(t->cols.size() - 1);
}

}  // namespace rtm_detail

using namespace rtm_detail;

// ---- Tables ----

RTM_HANDLE RtmCreateTable(const char* name, uint32_t rowHint, uint32_t columnHint) {
  Table* t = NewTable(name);
  if (!t) return 0;
  // Hints only reserve room; a wild hint must not reserve a wild amount.
  t->rows.reserve(std::min<uint32_t>(rowHint, 1u << 16));
  t->cols.reserve(std::min<uint32_t>(columnHint, 256));
  return t->handle;
}

void RtmDeleteTable(RTM_HANDLE table) { FreeTable(LookupTable(table)); }

int RtmIsTable(RTM_HANDLE table) { return LookupTable(table) != nullptr; }

const char* RtmGetTableName(RTM_HANDLE table) {
  Table* t = LookupTable(table);
  return t ? t->name.c_str() : nullptr;
}

uint32_t RtmGetRowCount(RTM_HANDLE table) {
  Table* t = LookupTable(table);
  return t ? static_cast<uint32_t>(t->rows.size()) : 0;
}

int RtmGetColumnCount(RTM_HANDLE table) {
  Table* t = LookupTable(table);
  return t ? static_cast<int>(t->cols.size()) : 0;
}

void RtmClearTable(RTM_HANDLE table) {
  if (Table* t = LookupTable(table)) ReleaseRows(t);
}

static int ColumnByName(const Table* t, const char* name) {
  if (!t || !name) return -1;
  for (size_t i = 0; i < t->cols.size(); ++i)
    if (t->cols[i].name == name) return static_cast<int>(i);
  return -1;
}

// Appends the source's rows [first, last) to dst, with columns matched by name.
static bool AppendRows(Table* dst, const Table* src, size_t first, size_t last) {
  std::vector<int> map(src->cols.size(), -1);
  for (size_t c = 0; c < src->cols.size(); ++c)
    map[c] = dst == src ? static_cast<int>(c) : ColumnByName(dst, src->cols[c].name.c_str());
  for (size_t i = first; i < last; ++i) {
    Row* r = AppendRow(dst);
    if (!r) return false;
    const Row& s = *src->rows[i];
    for (size_t c = 0; c < map.size(); ++c) {
      if (map[c] < 0) continue;
      const Cell& cell = s.At(static_cast<int>(c));
      if (!cell.null()) r->Set(map[c], ConvertCell(cell, dst->cols[static_cast<size_t>(map[c])].type));
    }
  }
  return true;
}

RTM_HANDLE RtmCopyTable(RTM_HANDLE destination, RTM_HANDLE source) {
  Table* src = LookupTable(source);
  // Without a source the destination stays the result, so a caller that frees every input other
  // than the result keeps the destination's rows.
  if (!src) return LookupTable(destination) ? destination : 0;
  // An unknown destination is treated as none: the caller still gets every source row.
  if (Table* dst = LookupTable(destination)) {
    AppendRows(dst, src, 0, src->rows.size());
    return dst->handle;
  }
  Table* t = NewTable(src->name.c_str());
  if (!t) return 0;
  t->cols = src->cols;
  t->rows.reserve(src->rows.size());
  if (!AppendRows(t, src, 0, src->rows.size())) {
    FreeTable(t);
    return 0;
  }
  return t->handle;
}

// A key cell as bytes, for finding rows by key in a hash map; empty for NULL.
static std::string KeyBytes(const Cell& c) {
  std::string k;
  switch (c.kind()) {
    case kInt: {
      k.push_back('i');
      int64_t v = c.n();
      k.append(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    case kText:
      k.push_back('s');
      k.append(c.s(), c.text_len());
      break;
    case kDate: {
      const NRV_TM& t = *c.t();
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
  Table* dst = LookupTable(destination);
  Table* src = LookupTable(source);
  int dk = ColumnByName(dst, keyColumn);
  int sk = ColumnByName(src, keyColumn);
  if (!dst || !src || dk < 0 || sk < 0) return 0;
  if (dst == src) return 1;
  const int keyType = dst->cols[static_cast<size_t>(dk)].type;

  std::vector<int> map(src->cols.size(), -1);
  for (size_t c = 0; c < src->cols.size(); ++c) map[c] = ColumnByName(dst, src->cols[c].name.c_str());

  std::unordered_map<std::string, Row*> byKey;
  byKey.reserve(dst->rows.size() + src->rows.size());
  for (auto& r : dst->rows) {
    std::string k = KeyBytes(r->At(dk));
    if (!k.empty()) byKey.emplace(std::move(k), r);
  }
  for (auto& s : src->rows) {
    std::string k = KeyBytes(ConvertCell(s->At(sk), keyType));
    Row* target = nullptr;
    if (!k.empty()) {
      auto it = byKey.find(k);
      if (it != byKey.end()) target = it->second;
    }
    if (!target) {
      target = AppendRow(dst);
      if (!target) return 0;
      if (!k.empty()) byKey.emplace(std::move(k), target);
    }
    for (size_t c = 0; c < map.size(); ++c) {
      if (map[c] < 0) continue;
      target->Set(map[c], ConvertCell(s->At(static_cast<int>(c)), dst->cols[static_cast<size_t>(map[c])].type));
    }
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
  if (!t) return 0;
  Row* r = AppendRow(t);
  return r ? r->handle : 0;
}

RTM_ROW RtmGetRow(RTM_HANDLE table, uint32_t index) {
  Table* t = LookupTable(table);
  return t && index < t->rows.size() ? t->rows[index]->handle : 0;
}

RTM_ROW RtmGetNextRow(RTM_HANDLE table, RTM_ROW row) {
  Row* r = LookupRow(row);
  if (!r || r->table->handle != table) return 0;
  size_t next = static_cast<size_t>(r->pos) + 1;
  return next < r->table->rows.size() ? r->table->rows[next]->handle : 0;
}

int32_t RtmGetRowNumber(RTM_ROW row) {
  Row* r = LookupRow(row);
  return r && r->pos <= static_cast<uint32_t>(INT32_MAX) ? static_cast<int32_t>(r->pos) : -1;
}

RTM_HANDLE RtmGetRowTable(RTM_ROW row) {
  Row* r = LookupRow(row);
  return r ? r->table->handle : 0;
}

int RtmDeleteRow(RTM_ROW row) {
  Row* r = LookupRow(row);
  if (!r) return 0;
  RemoveRow(r->table, r->pos);
  return 1;
}

// ---- Cells ----

// The row if it is live and belongs to the table and the column exists.
static Row* CellRow(RTM_HANDLE table, RTM_ROW row, int column) {
  Row* r = LookupRow(row);
  if (!r || r->table->handle != table || !r->table->HasColumn(column)) return nullptr;
  return r;
}

int RtmSetValue(RTM_HANDLE table, RTM_ROW row, int column, RTM_VAL value) {
  Row* r = CellRow(table, row, column);
  if (!r) return 0;
  // The new cell is built before the old one goes, so a value read from this cell is safe.
  r->Set(column, CellFromValue(r->table->cols[static_cast<size_t>(column)].type, value));
  return 1;
}

int RtmSetNull(RTM_HANDLE table, RTM_ROW row, int column) {
  Row* r = CellRow(table, row, column);
  if (!r) return 0;
  r->Set(column, Cell());
  return 1;
}

RTM_VAL RtmGetValue(int column, RTM_ROW row) {
  Row* r = LookupRow(row);
  RTM_VAL v;
  if (!r) return v;
  const Cell& c = r->At(column);
  switch (c.kind()) {
    case kInt: v.lValue = c.n(); break;
    case kText: v.pszValue = c.s(); break;
    case kDate: v.pTime = c.t(); break;
    default: break;
  }
  return v;
}

int RtmIsNull(int column, RTM_ROW row) {
  Row* r = LookupRow(row);
  return !r || r->At(column).null();
}

uint32_t RtmGetValueLength(int column, RTM_ROW row) {
  Row* r = LookupRow(row);
  if (!r || !r->table->HasColumn(column)) return 0;
  const Cell& c = r->At(column);
  switch (c.kind()) {
    case kInt: return r->table->cols[static_cast<size_t>(column)].type == RTM_SHORT ? 2 : 4;
    case kText: return c.text_len();
    case kDate: return static_cast<uint32_t>(sizeof(NRV_TM));
    default: return 0;
  }
}

char* RtmGetString(RTM_HANDLE table, int column, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return buffer;
  buffer[0] = '\0';
  Table* t = LookupTable(table);
  if (!t || t->rows.empty()) return buffer;
  const Cell& c = t->rows[0]->At(column);
  if (c.kind() != kText) return buffer;
  uint32_t n = std::min(c.text_len(), size - 1);
  std::memcpy(buffer, c.s(), n);
  buffer[n] = '\0';
  return buffer;
}

// ---- Finding ----

static RTM_ROW Find(RTM_HANDLE table, int column, RTM_VAL value, bool ignoreCase) {
  Table* t = LookupTable(table);
  if (!t || !t->HasColumn(column)) return 0;
  Cell want = CellFromValue(t->cols[static_cast<size_t>(column)].type, value);
  if (want.null()) return 0;
  for (auto& r : t->rows)
    if (CellsEqual(r->At(column), want, ignoreCase)) return r->handle;
  return 0;
}

RTM_ROW RtmFindRow(RTM_HANDLE table, int column, RTM_VAL value) { return Find(table, column, value, false); }

RTM_ROW RtmFindRowByName(RTM_HANDLE table, int column, RTM_VAL value) {
  return Find(table, column, value, true);
}

int RtmHasValue(RTM_HANDLE table, int column, RTM_VAL value) { return RtmFindRow(table, column, value) != 0; }

// ---- Cursors ----

RTM_CURSOR RtmOpenCursor(RTM_HANDLE table) {
  Table* t = LookupTable(table);
  if (!t) return 0;
  auto c = std::make_unique<Cursor>();
  c->table = table;
  c->rows.reserve(t->rows.size());
  for (auto& r : t->rows) c->rows.push_back(r->handle);
  RTM_CURSOR h = S().cursors.Add(c.get());
  if (!h) return 0;
  c.release();
  return h;
}

// A row of the cursor that is still live and still in the cursor's table.
static Row* CursorRow(const Cursor& c, RTM_ROW h) {
  Row* r = LookupRow(h);
  return r && r->table->handle == c.table ? r : nullptr;
}

int RtmSortCursor(RTM_CURSOR cursor, int column) {
  Cursor* c = S().cursors.Get(cursor);
  if (!c) return 0;
  Table* t = LookupTable(c->table);
  if (!t || !t->HasColumn(column)) return 0;
  // The sort keys are taken out of the rows first, so comparing touches only the key array
  // (and, for texts, the texts).
  struct Key {
    const Cell* cell;
    int64_t n;
    RTM_ROW h;
  };
  std::vector<Key> keys;
  keys.reserve(c->rows.size());
  for (RTM_ROW h : c->rows)
    if (Row* r = CursorRow(*c, h)) {
      const Cell& cell = r->At(column);
      keys.push_back({cell.null() ? nullptr : &cell, cell.kind() == kInt ? cell.n() : 0, h});
    }
  const int type = t->cols[static_cast<size_t>(column)].type;
  if (type == RTM_SHORT || type == RTM_LONG) {
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      if (!a.cell || !b.cell) return !a.cell && b.cell;
      return a.n < b.n;
    });
  } else {
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      if (!a.cell || !b.cell) return !a.cell && b.cell;
      return CompareCells(*a.cell, *b.cell) < 0;
    });
  }
  c->rows.clear();
  for (const Key& k : keys) c->rows.push_back(k.h);
  c->next = 0;
  return 1;
}

RTM_ROW RtmCursorNext(RTM_CURSOR cursor) {
  Cursor* c = S().cursors.Get(cursor);
  if (!c) return 0;
  while (c->next < c->rows.size()) {
    RTM_ROW h = c->rows[c->next++];
    if (CursorRow(*c, h)) return h;
  }
  return 0;
}

void RtmCloseCursor(RTM_CURSOR cursor) {
  Cursor* c = S().cursors.Get(cursor);
  if (!c) return;
  S().cursors.Remove(cursor);
  delete c;
}
