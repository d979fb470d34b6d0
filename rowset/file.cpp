// The row-set library's file form: writing and reading tables, and the row stream.
//
// A table, all integers little-endian:
//   head    "ZVRS", u16 version (1), u16 flags (0), u32 name length, name,
//           u32 column count, per column: u8 type, u8 flags (bit 0: marked), u32 name length, name
//   rows    per row: u8 'R', u32 payload length, payload: per column of the head one cell:
//           u8 kind (0 NULL, 1 integer, 2 text, 3 date), then an i64, or a u32 length and the
//           text's bytes, or nine i32 in NRV_TM's order
//   end     u8 'E', u32 row count, u32 CRC-32 of every byte of the table before it
// The head carries no row count, so a row stream can write it before it knows how many rows
// follow. Files are outside input: every length is checked against its limit and its record, and
// the count and the checksum must match; names hold no NUL and the column names of a table differ.
#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "rowset/rtm_internal.h"

namespace rtm_detail {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  for (size_t i = 0; i < len; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

}  // namespace rtm_detail

using namespace rtm_detail;

namespace {

constexpr char kMagic[4] = {'Z', 'V', 'R', 'S'};
constexpr uint16_t kVersion = 1;
constexpr uint8_t kRowTag = 'R';
constexpr uint8_t kEndTag = 'E';
constexpr uint8_t kMarked = 0x01;
constexpr uint32_t kMaxName = 65535;
constexpr uint32_t kMaxColumns = 65535;
constexpr uint32_t kMaxText = 64u << 20;
constexpr size_t kDateBytes = 9 * 4;

// ---- Writing ----

void PutU8(std::string& b, uint8_t v) { b.push_back(static_cast<char>(v)); }
void PutU16(std::string& b, uint16_t v) {
  for (int i = 0; i < 2; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}
void PutU32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}
void PutU64(std::string& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}
void PutI32(std::string& b, int32_t v) { PutU32(b, static_cast<uint32_t>(v)); }

bool PutName(std::string& b, const std::string& s) {
  if (s.size() > kMaxName) return false;
  PutU32(b, static_cast<uint32_t>(s.size()));
  b.append(s);
  return true;
}

bool Emit(std::FILE* f, const std::string& b, uint32_t& crc) {
  if (!b.empty() && std::fwrite(b.data(), 1, b.size(), f) != b.size()) return false;
  crc = Crc32(crc, b.data(), b.size());
  return true;
}

// The head of a table; false when a name or the column count is past its limit.
bool BuildHead(const Table& t, std::string& b) {
  if (t.cols.size() > kMaxColumns) return false;
  b.append(kMagic, sizeof kMagic);
  PutU16(b, kVersion);
  PutU16(b, 0);
  if (!PutName(b, t.name)) return false;
  PutU32(b, static_cast<uint32_t>(t.cols.size()));
  for (const Column& c : t.cols) {
    PutU8(b, static_cast<uint8_t>(c.type));
    PutU8(b, c.marked ? kMarked : 0);
    if (!PutName(b, c.name)) return false;
  }
  return true;
}

// One row record with the first `columns` cells of the row.
bool BuildRow(const Row& r, uint32_t columns, std::string& b) {
  b.clear();
  PutU8(b, kRowTag);
  PutU32(b, 0);  // payload length, filled in below
  for (uint32_t c = 0; c < columns; ++c) {
    const Cell& cell = r.At(static_cast<int>(c));
    PutU8(b, cell.kind());
    switch (cell.kind()) {
      case kInt: PutU64(b, static_cast<uint64_t>(cell.n())); break;
      case kText:
        if (cell.text_len() > kMaxText) return false;
        PutU32(b, cell.text_len());
        b.append(cell.s(), cell.text_len());
        break;
      case kDate: {
        const NRV_TM& t = *cell.t();
        for (int32_t v : {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, t.tm_wday,
                          t.tm_yday, t.tm_isdst})
          PutI32(b, v);
        break;
      }
      default: break;
    }
  }
  size_t payload = b.size() - 5;
  if (payload > UINT32_MAX) return false;
  for (int i = 0; i < 4; ++i) b[1 + i] = static_cast<char>((payload >> (8 * i)) & 0xFFu);
  return true;
}

bool EmitEnd(std::FILE* f, uint32_t rows, uint32_t& crc) {
  std::string b;
  PutU8(b, kEndTag);
  PutU32(b, rows);
  if (!Emit(f, b, crc)) return false;
  std::string c;
  PutU32(c, crc);
  return std::fwrite(c.data(), 1, c.size(), f) == c.size();
}

// ---- Reading ----

class In {
 public:
  explicit In(std::FILE* f) : f_(f) {}

  bool Read(void* p, size_t n) {
    if (n && std::fread(p, 1, n, f_) != n) return false;
    crc_ = Crc32(crc_, p, n);
    return true;
  }
  // Reads n bytes into b, growing it chunk by chunk so a false length on a short file costs no
  // more memory than the file holds.
  bool ReadBlob(std::string& b, size_t n) {
    b.clear();
    constexpr size_t kChunk = 1 << 16;
    while (b.size() < n) {
      size_t at = b.size();
      size_t step = std::min(kChunk, n - at);
      b.resize(at + step);
      if (!Read(b.data() + at, step)) return false;
    }
    return true;
  }
  bool U8(uint8_t& v) { return Read(&v, 1); }
  bool U16(uint16_t& v) {
    uint8_t b[2];
    if (!Read(b, 2)) return false;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool U32(uint32_t& v) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
        (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  bool Name(std::string& s) {
    uint32_t n;
    return U32(n) && n <= kMaxName && ReadBlob(s, n);
  }
  uint32_t crc() const { return crc_; }

 private:
  std::FILE* f_;
  uint32_t crc_ = 0;
};

// Reads the cells of a row record from memory.
class Parser {
 public:
  Parser(const std::string& b) : p_(reinterpret_cast<const uint8_t*>(b.data())), left_(b.size()) {}
  bool Take(size_t n, const uint8_t*& out) {
    if (n > left_) return false;
    out = p_;
    p_ += n;
    left_ -= n;
    return true;
  }
  bool U8(uint8_t& v) {
    const uint8_t* q;
    if (!Take(1, q)) return false;
    v = q[0];
    return true;
  }
  bool U32(uint32_t& v) {
    const uint8_t* q;
    if (!Take(4, q)) return false;
    v = static_cast<uint32_t>(q[0]) | (static_cast<uint32_t>(q[1]) << 8) |
        (static_cast<uint32_t>(q[2]) << 16) | (static_cast<uint32_t>(q[3]) << 24);
    return true;
  }
  bool U64(uint64_t& v) {
    const uint8_t* q;
    if (!Take(8, q)) return false;
    v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | q[i];
    return true;
  }
  bool done() const { return left_ == 0; }

 private:
  const uint8_t* p_;
  size_t left_;
};

bool ParseCell(Parser& p, int type, Cell& out) {
  uint8_t kind;
  if (!p.U8(kind)) return false;
  if (kind == kNull) {
    out = Cell();
    return true;
  }
  switch (type) {
    case RTM_SHORT:
    case RTM_LONG: {
      uint64_t u;
      if (kind != kInt || !p.U64(u)) return false;
      int64_t v = static_cast<int64_t>(u);
      if (type == RTM_SHORT && (v < INT16_MIN || v > INT16_MAX)) return false;
      out = Cell::Int(v);
      return true;
    }
    case RTM_STRING: {
      uint32_t n;
      const uint8_t* q;
      if (kind != kText || !p.U32(n) || n > kMaxText || !p.Take(n, q)) return false;
      if (std::memchr(q, 0, n)) return false;  // a text never holds its terminator
      out = Cell::Text(reinterpret_cast<const char*>(q), n);
      return true;
    }
    case RTM_DATE: {
      const uint8_t* q;
      if (kind != kDate || !p.Take(kDateBytes, q)) return false;
      int32_t f[9];
      for (int i = 0; i < 9; ++i)
        f[i] = static_cast<int32_t>(static_cast<uint32_t>(q[4 * i]) | (static_cast<uint32_t>(q[4 * i + 1]) << 8) |
                                    (static_cast<uint32_t>(q[4 * i + 2]) << 16) |
                                    (static_cast<uint32_t>(q[4 * i + 3]) << 24));
      NRV_TM t;
      t.tm_sec = f[0];
      t.tm_min = f[1];
      t.tm_hour = f[2];
      t.tm_mday = f[3];
      t.tm_mon = f[4];
      t.tm_year = f[5];
      t.tm_wday = f[6];
      t.tm_yday = f[7];
      t.tm_isdst = f[8];
      out = Cell::Date(t);
      return true;
    }
    default: return false;
  }
}

// Reads one table. With keep, the rows go into a new table (returned in *made); without, the table
// is only read past. False for anything truncated, corrupt or foreign, with nothing left behind.
bool ReadOne(std::FILE* file, bool keep, RTM_ROW_FILTER filter, void* context, RTM_HANDLE* made) {
  In in(file);
  char magic[4];
  uint16_t version, flags;
  std::string name;
  uint32_t ncols;
  if (!in.Read(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return false;
  if (!in.U16(version) || version != kVersion || !in.U16(flags) || flags != 0) return false;
  if (!in.Name(name) || !in.U32(ncols) || ncols > kMaxColumns) return false;
  // Names are looked up as C strings and columns are matched by name: a name holding a NUL, or
  // two columns of one name, would put cells in the wrong place.
  if (name.find('\0') != std::string::npos) return false;
  std::vector<Column> cols;
  std::unordered_set<std::string> seen;
  for (uint32_t i = 0; i < ncols; ++i) {
    uint8_t type, cflags;
    Column c;
    if (!in.U8(type) || type > RTM_DATE || !in.U8(cflags) || (cflags & ~kMarked) || !in.Name(c.name))
      return false;
    if (c.name.find('\0') != std::string::npos || !seen.insert(c.name).second) return false;
    c.type = type;
    c.marked = (cflags & kMarked) != 0;
    cols.push_back(std::move(c));
  }

  Table* t = nullptr;
  RTM_HANDLE h = 0;
  if (keep) {
    t = NewTable(name.c_str());
    if (!t) return false;
    h = t->handle;
    t->cols = std::move(cols);
  }
  const std::vector<Column>& columns = keep ? t->cols : cols;
  auto fail = [&]() {
    if (keep && LookupTable(h) == t) FreeTable(t);
    return false;
  };

  Row scratch;
  std::string payload;
  uint32_t count = 0;
  for (;;) {
    uint8_t tag;
    if (!in.U8(tag)) return fail();
    if (tag == kEndTag) break;
    uint32_t len;
    if (tag != kRowTag || !in.U32(len) || !in.ReadBlob(payload, len) || count == UINT32_MAX) return fail();
    ++count;
    Row* r = &scratch;
    if (keep) {
      r = AppendRow(t);
      if (!r) return fail();
    }
    r->cells.clear();
    r->cells.resize(ncols);
    Parser p(payload);
    for (uint32_t c = 0; c < ncols; ++c)
      if (!ParseCell(p, columns[c].type, r->cells[c])) return fail();
    if (!p.done()) return fail();
    if (keep && filter) {
      RTM_ROW rh = r->handle;
      int keepRow = filter(rh, context);
      if (LookupTable(h) != t) return false;  // the filter freed the table
      if (!keepRow) {
        if (Row* still = LookupRow(rh)) RemoveRow(t, still->pos);
      }
    }
  }
  uint32_t rows, crcWant;
  if (!in.U32(rows) || rows != count) return fail();
  uint32_t crcHave = in.crc();
  if (!in.U32(crcWant) || crcWant != crcHave) return fail();
  if (made) *made = h;
  return true;
}

}  // namespace

int RtmWriteTable(std::FILE* file, RTM_HANDLE table, int /*reserved1*/, int firstRow, int lastRow,
                  int /*reserved2*/, int /*reserved3*/) {
  Table* t = LookupTable(table);
  if (!file || !t) return 0;
  std::string b;
  if (!BuildHead(*t, b)) return 0;
  size_t n = t->rows.size();
  size_t first = firstRow < 0 ? 0 : static_cast<size_t>(firstRow);
  size_t last = (lastRow < 0 || static_cast<size_t>(lastRow) >= n) ? n : static_cast<size_t>(lastRow) + 1;
  if (first > last) first = last;
  if (last - first > UINT32_MAX) return 0;
  uint32_t crc = 0;
  if (!Emit(file, b, crc)) return 0;
  const uint32_t columns = static_cast<uint32_t>(t->cols.size());
  for (size_t i = first; i < last; ++i)
    if (!BuildRow(*t->rows[i], columns, b) || !Emit(file, b, crc)) return 0;
  return EmitEnd(file, static_cast<uint32_t>(last - first), crc) ? 1 : 0;
}

int RtmReadTable(std::FILE* file, RTM_HANDLE* table, int /*reserved*/, RTM_ROW_FILTER filter, void* context) {
  if (table) *table = 0;
  if (!file) return 0;
  return ReadOne(file, table != nullptr, filter, context, table) ? 1 : 0;
}

int RtmBeginRowStream(std::FILE* file, RTM_HANDLE table, int /*reserved*/) {
  Table* t = LookupTable(table);
  if (!file || !t || t->stream) return 0;
  std::string b;
  if (!BuildHead(*t, b)) return 0;
  auto s = std::make_unique<Stream>();
  s->file = file;
  s->columns = static_cast<uint32_t>(t->cols.size());
  if (!Emit(file, b, s->crc)) return 0;
  t->stream = std::move(s);
  return 1;
}

int RtmStreamRow(RTM_ROW row) {
  Row* r = LookupRow(row);
  if (!r || !r->table->stream) return 0;
  Stream& s = *r->table->stream;
  if (s.failed) return 0;
  std::string b;
  if (s.rows == UINT32_MAX || !BuildRow(*r, s.columns, b) || !Emit(s.file, b, s.crc)) {
    s.failed = true;
    return 0;
  }
  ++s.rows;
  return 1;
}

int RtmEndRowStream(RTM_HANDLE table) {
  Table* t = LookupTable(table);
  if (!t || !t->stream) return 0;
  std::unique_ptr<Stream> s = std::move(t->stream);
  if (s->failed) return 0;
  return EmitEnd(s->file, s->rows, s->crc) ? 1 : 0;
}
