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

// Slicing by 8: table k holds the CRC of a byte followed by k zero bytes, so eight bytes are
// folded in with eight lookups.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
  return t;
}
constexpr CrcTables kCrc = MakeCrcTables();

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  for (; len >= 8; p += 8, len -= 8) {
    const uint32_t one = Le32(p) ^ crc;
    const uint32_t two = Le32(p + 4);
    crc = kCrc[7][one & 0xFFu] ^ kCrc[6][(one >> 8) & 0xFFu] ^ kCrc[5][(one >> 16) & 0xFFu] ^ kCrc[4][one >> 24] ^
          kCrc[3][two & 0xFFu] ^ kCrc[2][(two >> 8) & 0xFFu] ^ kCrc[1][(two >> 16) & 0xFFu] ^ kCrc[0][two >> 24];
  }
  for (; len > 0; ++p, --len) crc = kCrc[0][(crc ^ *p) & 0xFFu] ^ (crc >> 8);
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
// Written bytes collect up to this much before they go to the file in one write.
constexpr size_t kWriteBuffer = 64 << 10;

// ---- Writing ----

void StoreLe32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFFu);
}
void StoreLe64(char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFFu);
}
void PutU8(OutBuffer& b, uint8_t v) {
  *b.Room(1) = static_cast<char>(v);
  b.Advance(1);
}
void PutU16(OutBuffer& b, uint16_t v) {
  char* p = b.Room(2);
  p[0] = static_cast<char>(v & 0xFFu);
  p[1] = static_cast<char>(v >> 8);
  b.Advance(2);
}
void PutU32(OutBuffer& b, uint32_t v) {
  StoreLe32(b.Room(4), v);
  b.Advance(4);
}

bool PutName(OutBuffer& b, const std::string& s) {
  if (s.size() > kMaxName) return false;
  PutU32(b, static_cast<uint32_t>(s.size()));
  b.Append(s.data(), s.size());
  return true;
}

// Sends the collected bytes to the file, the checksum taken over them first.
bool Flush(std::FILE* f, OutBuffer& b, uint32_t& crc) {
  crc = Crc32(crc, b.data(), b.size());
  const bool ok = b.size() == 0 || std::fwrite(b.data(), 1, b.size(), f) == b.size();
  b.Clear();
  return ok;
}

// The head of a table; false when a name or the column count is past its limit.
bool BuildHead(const Table& t, OutBuffer& b) {
  if (t.cols.size() > kMaxColumns) return false;
  b.Append(kMagic, sizeof kMagic);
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

// Appends the record of the row at pos with its first `columns` cells; false (with b as it was)
// when a text is past its limit. The record's size is taken first, so it is written in one go.
bool AppendRowRecord(const Table& t, uint32_t pos, uint32_t columns, OutBuffer& b) {
  size_t payload = 0;
  for (uint32_t col = 0; col < columns; ++col) {
    const Cells& c = t.cells[col];
    if (pos >= c.size()) {
      payload += 1;
      continue;
    }
    switch (c.type) {
      case RTM_SHORT:
      case RTM_LONG: payload += c.set[pos] ? 9 : 1; break;
      case RTM_STRING: {
        const char* s = static_cast<const char*>(c.ptrs[pos]);
        if (!s) {
          payload += 1;
          break;
        }
        const uint32_t len = Arena::TextLength(s);
        if (len > kMaxText) return false;
        payload += 5 + static_cast<size_t>(len);
        break;
      }
      default: payload += c.ptrs[pos] ? 1 + kDateBytes : 1; break;
    }
  }
  if (payload > UINT32_MAX) return false;
  char* p = b.Room(5 + payload);
  b.Advance(5 + payload);
  *p++ = static_cast<char>(kRowTag);
  StoreLe32(p, static_cast<uint32_t>(payload));
  p += 4;
  for (uint32_t col = 0; col < columns; ++col) {
    const Cells& c = t.cells[col];
    if (pos >= c.size()) {
      *p++ = static_cast<char>(kNull);
      continue;
    }
    switch (c.type) {
      case RTM_SHORT:
      case RTM_LONG:
        if (!c.set[pos]) {
          *p++ = static_cast<char>(kNull);
          break;
        }
        *p = static_cast<char>(kInt);
        StoreLe64(p + 1, static_cast<uint64_t>(c.type == RTM_SHORT ? int64_t{c.shorts[pos]} : c.longs[pos]));
        p += 9;
        break;
      case RTM_STRING: {
        const char* s = static_cast<const char*>(c.ptrs[pos]);
        if (!s) {
          *p++ = static_cast<char>(kNull);
          break;
        }
        const uint32_t len = Arena::TextLength(s);
        *p = static_cast<char>(kText);
        StoreLe32(p + 1, len);
        std::memcpy(p + 5, s, len);
        p += 5 + static_cast<size_t>(len);
        break;
      }
      default: {
        const NRV_TM* d = static_cast<const NRV_TM*>(c.ptrs[pos]);
        if (!d) {
          *p++ = static_cast<char>(kNull);
          break;
        }
        *p = static_cast<char>(kDate);
        const int32_t f[] = {d->tm_sec,  d->tm_min,  d->tm_hour, d->tm_mday, d->tm_mon,
                             d->tm_year, d->tm_wday, d->tm_yday, d->tm_isdst};
        for (int i = 0; i < 9; ++i) StoreLe32(p + 1 + 4 * i, static_cast<uint32_t>(f[i]));
        p += 1 + kDateBytes;
        break;
      }
    }
  }
  return true;
}

// The end record and the checksum, and out they go.
bool Finish(std::FILE* f, OutBuffer& b, uint32_t rows, uint32_t crc) {
  PutU8(b, kEndTag);
  PutU32(b, rows);
  crc = Crc32(crc, b.data(), b.size());
  PutU32(b, crc);
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  b.Clear();
  return ok;
}

// ---- Reading ----

// Reads from the file, never past what the records ask for, keeping the checksum of every byte.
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
    constexpr size_t kChunk = 1 << 16;
    if (n <= std::max(b.size(), kChunk)) {
      if (b.size() < n) b.resize(n);
      return Read(b.data(), n);
    }
    size_t at = 0;
    while (at < n) {
      size_t step = std::min(std::max(kChunk, at), n - at);
      if (b.size() < at + step) b.resize(at + step);
      if (!Read(b.data() + at, step)) return false;
      at += step;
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
    v = Le32(b);
    return true;
  }
  bool Name(std::string& s) {
    uint32_t n;
    if (!U32(n) || n > kMaxName || !ReadBlob(s, n)) return false;
    s.resize(n);
    return true;
  }
  uint32_t crc() const { return crc_; }

 private:
  std::FILE* f_;
  uint32_t crc_ = 0;
};

// Reads the cells of a row record from memory.
class Parser {
 public:
  Parser(const char* p, size_t n) : p_(reinterpret_cast<const uint8_t*>(p)), left_(n) {}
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
    v = Le32(q);
    return true;
  }
  bool U64(uint64_t& v) {
    const uint8_t* q;
    if (!Take(8, q)) return false;
    v = static_cast<uint64_t>(Le32(q)) | (static_cast<uint64_t>(Le32(q + 4)) << 32);
    return true;
  }
  bool done() const { return left_ == 0; }

 private:
  const uint8_t* p_;
  size_t left_;
};

// One cell of a column of the given type; a date is read into *date, which the view then names.
bool ParseCell(Parser& p, int type, CellView& out, NRV_TM* date) {
  uint8_t kind;
  if (!p.U8(kind)) return false;
  if (kind == kNull) {
    out = CellView();
    return true;
  }
  switch (type) {
    case RTM_SHORT:
    case RTM_LONG: {
      uint64_t u;
      if (kind != kInt || !p.U64(u)) return false;
      int64_t v = static_cast<int64_t>(u);
      if (type == RTM_SHORT && (v < INT16_MIN || v > INT16_MAX)) return false;
      out = CellView::Int(v);
      return true;
    }
    case RTM_STRING: {
      uint32_t n;
      const uint8_t* q;
      if (kind != kText || !p.U32(n) || n > kMaxText || !p.Take(n, q)) return false;
      if (std::memchr(q, 0, n)) return false;  // a text never holds its terminator
      out = CellView::Text(reinterpret_cast<const char*>(q), n);
      return true;
    }
    case RTM_DATE: {
      const uint8_t* q;
      if (kind != kDate || !p.Take(kDateBytes, q)) return false;
      int32_t f[9];
      for (int i = 0; i < 9; ++i) f[i] = static_cast<int32_t>(Le32(q + 4 * i));
      date->tm_sec = f[0];
      date->tm_min = f[1];
      date->tm_hour = f[2];
      date->tm_mday = f[3];
      date->tm_mon = f[4];
      date->tm_year = f[5];
      date->tm_wday = f[6];
      date->tm_yday = f[7];
      date->tm_isdst = f[8];
      out = CellView::Date(date);
      return true;
    }
    default: return false;
  }
}

// Reads one table. With keep, the rows go into a new table (returned in *made); without, the table
// is only read past. False for anything truncated, corrupt or foreign, with nothing left behind.
// Each row record is read in one go together with the tag and length of the record after it.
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
    t->SetColumns(cols);
  }
  auto fail = [&]() {
    if (keep && LookupTable(h) == t) FreeTable(t);
    return false;
  };

  std::string record;
  uint8_t next[5];
  if (!in.Read(next, 5)) return fail();
  uint32_t count = 0;
  NRV_TM date;
  while (next[0] != kEndTag) {
    const uint32_t len = Le32(next + 1);
    if (next[0] != kRowTag || count == UINT32_MAX || !in.ReadBlob(record, static_cast<size_t>(len) + 5))
      return fail();
    ++count;
    Parser p(record.data(), len);
    uint32_t pos = 0;
    if (keep) {
      pos = t->count();
      if (!AppendRow(t)) return fail();
    }
    for (uint32_t c = 0; c < ncols; ++c) {
      CellView v;
      if (!ParseCell(p, cols[c].type, v, &date)) return fail();
      if (keep && !v.null()) t->Put(static_cast<int>(c), pos, v);
    }
    if (!p.done()) return fail();
    std::memcpy(next, record.data() + len, 5);
    if (keep && filter) {
      RTM_ROW rh = t->rows[pos];
      int keepRow = filter(rh, context);
      if (LookupTable(h) != t) return false;  // the filter freed the table
      uint32_t now;
      if (!keepRow && LookupRow(rh, &now) == t) RemoveRow(t, now);
    }
  }
  const uint32_t rows = Le32(next + 1);
  if (rows != count) return fail();
  uint32_t crcHave = in.crc();
  uint32_t crcWant;
  if (!in.U32(crcWant) || crcWant != crcHave) return fail();
  if (made) *made = h;
  return true;
}

}  // namespace

int RtmWriteTable(std::FILE* file, RTM_HANDLE table, int /*reserved1*/, int firstRow, int lastRow,
                  int /*reserved2*/, int /*reserved3*/) {
  Table* t = LookupTable(table);
  if (!file || !t) return 0;
  t->Settle();
  OutBuffer b;
  if (!BuildHead(*t, b)) return 0;
  size_t n = t->rows.size();
  size_t first = firstRow < 0 ? 0 : static_cast<size_t>(firstRow);
  size_t last = (lastRow < 0 || static_cast<size_t>(lastRow) >= n) ? n : static_cast<size_t>(lastRow) + 1;
  if (first > last) first = last;
  if (last - first > UINT32_MAX) return 0;
  b.Room(kWriteBuffer + 256);
  uint32_t crc = 0;
  const uint32_t columns = static_cast<uint32_t>(t->cols.size());
  for (size_t i = first; i < last; ++i) {
    if (!AppendRowRecord(*t, static_cast<uint32_t>(i), columns, b)) return 0;
    if (b.size() >= kWriteBuffer && !Flush(file, b, crc)) return 0;
  }
  return Finish(file, b, static_cast<uint32_t>(last - first), crc) ? 1 : 0;
}

int RtmReadTable(std::FILE* file, RTM_HANDLE* table, int /*reserved*/, RTM_ROW_FILTER filter, void* context) {
  if (table) *table = 0;
  if (!file) return 0;
  return ReadOne(file, table != nullptr, filter, context, table) ? 1 : 0;
}

// The head goes out at once; rows collect in the stream's buffer until it fills or the stream
// ends.
int RtmBeginRowStream(std::FILE* file, RTM_HANDLE table, int /*reserved*/) {
  Table* t = LookupTable(table);
  if (!file || !t || t->stream) return 0;
  auto s = std::make_unique<Stream>();
  if (!BuildHead(*t, s->pending)) return 0;
  s->file = file;
  s->columns = static_cast<uint32_t>(t->cols.size());
  if (!Flush(file, s->pending, s->crc)) return 0;
  t->stream = std::move(s);
  return 1;
}

int RtmStreamRow(RTM_ROW row) {
  uint32_t pos;
  Table* t = LookupRow(row, &pos);
  if (!t || !t->stream) return 0;
  t->Settle();
  Stream& s = *t->stream;
  if (s.failed) return 0;
  if (s.rows == UINT32_MAX || !AppendRowRecord(*t, pos, s.columns, s.pending) ||
      (s.pending.size() >= kWriteBuffer && !Flush(s.file, s.pending, s.crc))) {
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
  return Finish(s->file, s->pending, s->rows, s->crc) ? 1 : 0;
}
