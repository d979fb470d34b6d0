// Row-set speed: filling tables, finding, sorting cursors, writing and reading files; and at
// 10^6 rows the same work beside a plain vector of structs, with each figure, its baseline and
// their ratio.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "rowset/rtm.h"
#include "rowset/rtm_internal.h"

namespace {

// A table (Id long, Name text, Kind short) of n rows, names in reverse order of the ids.
RTM_HANDLE Fill(int64_t n) {
  RTM_HANDLE t = RtmCreateTable("Bench", static_cast<uint32_t>(n), 3);
  RtmAddColumn(t, RTM_LONG, "Id");
  RtmAddColumn(t, RTM_STRING, "Name");
  RtmAddColumn(t, RTM_SHORT, "Kind");
  char name[32];
  for (int64_t i = 0; i < n; ++i) {
    RTM_ROW r = RtmAddRow(t);
    // Row 0 gets the number n and the last row gets 1: with n = 1000, id 0 is paired with
    // Object_00001000 and id 999 with Object_00000001. BM_FindText relies on this range of 1 to n.
    std::snprintf(name, sizeof name, "Object_%08lld", static_cast<long long>(n - i));
    RtmSetValue(t, r, 0, RTM_VAL(i));
    RtmSetValue(t, r, 1, RTM_VAL(static_cast<const char*>(name)));
    RtmSetValue(t, r, 2, RTM_VAL(static_cast<int>(i % 7)));
  }
  return t;
}

void BM_AddRowsSetCells(benchmark::State& state) {
  for (auto _ : state) {
    RTM_HANDLE t = Fill(state.range(0));
    benchmark::DoNotOptimize(t);
    // Inside the loop without a pause, so the reported time covers freeing the table as well as
    // filling it.
    RtmDeleteTable(t);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddRowsSetCells)->Arg(1000)->Arg(100000);

void BM_WalkRows(benchmark::State& state) {
  RTM_HANDLE t = Fill(state.range(0));
  for (auto _ : state) {
    int64_t sum = 0;
    // A null row ends the walk. Summing the row numbers gives the loop a result that DoNotOptimize
    // can hold on to.
    for (RTM_ROW r = RtmGetRow(t, 0); r; r = RtmGetNextRow(t, r)) sum += RtmGetRowNumber(r);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  RtmDeleteTable(t);
}
BENCHMARK(BM_WalkRows)->Arg(100000);

void BM_FindText(benchmark::State& state) {
  const int64_t n = state.range(0);
  RTM_HANDLE t = Fill(n);
  char name[32];
  int64_t i = 0;
  for (auto _ : state) {
    // The number runs 1 to n and then starts again, the same range Fill stores. The first search
    // is for 00000001, which Fill put in the last row, and later ones move towards the front. The
    // key begins with a small o, while the stored names begin with a capital.
    std::snprintf(name, sizeof name, "object_%08lld", static_cast<long long>(1 + i++ % n));
    benchmark::DoNotOptimize(RtmFindRowByName(t, 1, RTM_VAL(static_cast<const char*>(name))));
  }
  RtmDeleteTable(t);
}
BENCHMARK(BM_FindText)->Arg(1000)->Arg(100000);

void BM_FindLong(benchmark::State& state) {
  const int64_t n = state.range(0);
  RTM_HANDLE t = Fill(n);
  int64_t i = 0;
  // The modulus keeps the key within 0 to n - 1, the ids Fill stored, however many iterations the
  // framework chooses.
  for (auto _ : state) benchmark::DoNotOptimize(RtmFindRow(t, 0, RTM_VAL(i++ % n)));
  RtmDeleteTable(t);
}
BENCHMARK(BM_FindLong)->Arg(1000)->Arg(100000);

void BM_SortCursor(benchmark::State& state) {
  RTM_HANDLE t = Fill(state.range(0));
  for (auto _ : state) {
    RTM_CURSOR c = RtmOpenCursor(t);
    // The order of the two sorts matters. Equal keys keep their order, so sorting by Name and then
    // by Kind, which has just seven values, leaves the names in order within each kind.
    RtmSortCursor(c, 1);
    RtmSortCursor(c, 2);
    int64_t n = 0;
    while (RtmCursorNext(c)) ++n;
    benchmark::DoNotOptimize(n);
    RtmCloseCursor(c);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  RtmDeleteTable(t);
}
BENCHMARK(BM_SortCursor)->Arg(100000);

void BM_WriteReadFile(benchmark::State& state) {
  RTM_HANDLE t = Fill(state.range(0));
  std::FILE* f = std::tmpfile();
  if (!f) {
    state.SkipWithError("no temporary file");
    RtmDeleteTable(t);
    return;
  }
  for (auto _ : state) {
    // Each pass writes from the start over the previous pass's bytes. The second rewind takes the
    // reader back to the start, and C also requires such a repositioning between writing and
    // reading the same stream.
    std::rewind(f);
    if (!RtmWriteTable(f, t, 0, -1, -1, 0, 0)) state.SkipWithError("write failed");
    std::rewind(f);
    RTM_HANDLE back = 0;
    if (!RtmReadTable(f, &back, 0, nullptr, nullptr)) state.SkipWithError("read failed");
    RtmDeleteTable(back);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::fclose(f);
  RtmDeleteTable(t);
}
BENCHMARK(BM_WriteReadFile)->Arg(100000);

// ---- Beside a vector of structs ----
//
// A table (Id long, Name text of 15 characters, Kind short, Note text) of 10^6 rows, and the same
// rows as a std::vector of structs. Both are filled from the same values, handed over as C
// strings the way a query result hands them; names are unique and in no order. Each benchmark
// times the row set and the baseline in turns and reports the best time of each (lib_ms,
// raw_ms) and their ratio.

constexpr uint32_t kRows = 1000000;

// The fields follow the column order of LibFill. Names have 15 characters and notes at most 8, so
// with libstdc++ both fit in the string object itself and a row needs no heap block of its own.
struct RawRow {
  int64_t id;
  std::string name;
  int16_t kind;
  std::string note;
};

// The names and notes point into text, which must not grow once they are set. A copy of this
// struct would still point into the original's text.
struct Source {
  std::vector<int64_t> ids;
  std::vector<int16_t> kinds;
  std::vector<const char*> names, notes;
  std::vector<char> text;
};

// Appends v as at least `width` decimal digits, zero-padded.
void AppendNumber(std::vector<char>& out, uint32_t v, int width) {
  // A 32-bit value has at most 10 digits, so the conversion cannot run out of room.
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
  (void)ec;
  // For v = 42 and width 8 this adds six zeros. A value with more digits than width gets none and
  // is not cut.
  for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad) out.push_back('0');
  out.insert(out.end(), digits, end);
}

const Source& Values() {
  // Built on the first call and kept until the process ends, so the benchmarks share one copy and
  // the C strings stay valid. Callers fetch it before their loops, which keeps its cost out of the
  // timings and its memory out of the heap figures.
  static const Source* source = [] {
    auto* s = new Source;
    // Offsets are noted instead of pointers because text moves in memory as it grows.
    std::vector<size_t> nameAt(kRows), noteAt(kRows);
    for (uint32_t i = 0; i < kRows; ++i) {
      // The numbers start 0, 999983, 999966 for rows 0, 1 and 2. The product reaches about 10^12,
      // which is why it is formed in 64 bits before the remainder is taken.
      nameAt[i] = s->text.size();
      static constexpr char kPrefix[] = "Object_";
      s->text.insert(s->text.end(), kPrefix, kPrefix + 7);
      // 999983 is prime to 10^6, so the names are a permutation of the ids.
      AppendNumber(s->text, static_cast<uint32_t>((uint64_t{i} * 999983u) % kRows), 8);
      s->text.push_back('\0');
      noteAt[i] = s->text.size();
      static constexpr char kNote[] = "note ";
      s->text.insert(s->text.end(), kNote, kNote + 5);
      // Notes repeat every 1000 rows, from "note 0" to "note 999", unlike the names.
      AppendNumber(s->text, i % 1000, 1);
      s->text.push_back('\0');
      s->ids.push_back(i);
      s->kinds.push_back(static_cast<int16_t>(i % 7));
    }
    // Text has its final size now, so pointers into it stay good.
    for (uint32_t i = 0; i < kRows; ++i) {
      s->names.push_back(s->text.data() + nameAt[i]);
      s->notes.push_back(s->text.data() + noteAt[i]);
    }
    return s;
  }();
  return *source;
}

RTM_HANDLE LibFill(const Source& v) {
  // The table name, the column names and types and their order must match what RawWrite puts out,
  // since BM_VsStructs_WriteFile compares the two files byte for byte. SortBoth and FindBoth also
  // use the column positions 0 to 2 directly.
  RTM_HANDLE t = RtmCreateTable("Bench", kRows, 4);
  RtmAddColumn(t, RTM_LONG, "Id");
  RtmAddColumn(t, RTM_STRING, "Name");
  RtmAddColumn(t, RTM_SHORT, "Kind");
  RtmAddColumn(t, RTM_STRING, "Note");
  for (uint32_t i = 0; i < kRows; ++i) {
    RTM_ROW r = RtmAddRow(t);
    RtmSetValue(t, r, 0, RTM_VAL(v.ids[i]));
    RtmSetValue(t, r, 1, RTM_VAL(v.names[i]));
    RtmSetValue(t, r, 2, RTM_VAL(static_cast<int>(v.kinds[i])));
    RtmSetValue(t, r, 3, RTM_VAL(v.notes[i]));
  }
  return t;
}

std::vector<RawRow> RawFill(const Source& v) {
  std::vector<RawRow> rows;
  // One allocation of the exact size: no rows are moved during the timed fill, and the memory
  // figure holds no spare capacity.
  rows.reserve(kRows);
  for (uint32_t i = 0; i < kRows; ++i) rows.push_back(RawRow{v.ids[i], v.names[i], v.kinds[i], v.notes[i]});
  return rows;
}

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The best time of the row set and of the baseline over a benchmark's iterations.
struct Pair {
  // Larger than any real time, so the first measurement replaces it.
  double lib = 1e300, raw = 1e300;

  template <typename Lib, typename Raw>
  void Time(Lib&& lib_op, Raw&& raw_op) {
    // The two sides run one after the other in the same iteration, so a slow spell of the machine
    // tends to touch both. Each minimum is kept separately, so the ratio is that of the best
    // times, which may come from different iterations.
    Clock::time_point t0 = Clock::now();
    lib_op();
    lib = std::min(lib, Since(t0));
    t0 = Clock::now();
    raw_op();
    raw = std::min(raw, Since(t0));
  }
  void Report(benchmark::State& state) const {
    // Times are held in seconds: 0.2 against 0.1 is reported as 200 ms, 100 ms and a ratio of 2.
    state.counters["lib_ms"] = lib * 1e3;
    state.counters["raw_ms"] = raw * 1e3;
    state.counters["ratio"] = raw > 0 ? lib / raw : 0;
  }
};

void BM_VsStructs_Fill(benchmark::State& state) {
  const Source& v = Values();
  Pair p;
  for (auto _ : state) {
    // Both results are declared outside the timed calls, so freeing them counts in neither lib_ms
    // nor raw_ms.
    RTM_HANDLE t = 0;
    std::vector<RawRow> raw;
    p.Time([&] { t = LibFill(v); }, [&] { raw = RawFill(v); });
    RtmDeleteTable(t);
  }
  p.Report(state);
}
BENCHMARK(BM_VsStructs_Fill)->Iterations(5)->Unit(benchmark::kMillisecond);

// Heap bytes in use, mapped blocks included.
size_t HeapBytes() {
  const struct mallinfo2 m = mallinfo2();
  // Large requests, such as the single block of RawFill's vector, are served by mmap in glibc and
  // appear only in hblkhd.
  return m.uordblks + m.hblkhd;
}

// Heap bytes the table holds per row: what the fill took, less the growth of the process-wide
// row-handle table (which keeps its slots once grown), plus the one handle slot each row takes.
void BM_VsStructs_BytesPerRow(benchmark::State& state) {
  const Source& v = Values();
  double lib = 0, raw = 0;
  auto heap = [] { return static_cast<double>(HeapBytes()); };
  auto handles = [] { return static_cast<double>(rtm_detail::RowHandleBytes()); };
  for (auto _ : state) {
    double before = heap();
    const double handlesBefore = handles();
    RTM_HANDLE t = LibFill(v);
    const double handleGrowth = handles() - handlesBefore;
    // If the heap grew by 120 MB, 16 MB of it for the handle table, the row set is charged 104
    // bytes per row plus one slot. When the handle table was already large enough its growth is 0,
    // and the slot is still charged, so the result does not depend on which benchmarks ran
    // earlier.
    lib = (heap() - before - handleGrowth) / kRows + static_cast<double>(rtm_detail::kRowHandleSlotBytes);
    RtmDeleteTable(t);
    // Read again after the table is gone, so that the vector is measured against its own starting
    // point.
    before = heap();
    {
      std::vector<RawRow> rows = RawFill(v);
      raw = (heap() - before) / kRows;
      benchmark::DoNotOptimize(rows.data());
    }
  }
  state.counters["lib_bytes_per_row"] = lib;
  state.counters["raw_bytes_per_row"] = raw;
  state.counters["ratio"] = raw > 0 ? lib / raw : 0;
}
BENCHMARK(BM_VsStructs_BytesPerRow)->Iterations(1)->Unit(benchmark::kMillisecond);

// Sorting by a column: a sort cursor against sorting row indices (the same contract: equal keys
// keep their order, so the baseline sorts stably where keys repeat).
void SortBoth(benchmark::State& state, int column) {
  const Source& v = Values();
  RTM_HANDLE t = LibFill(v);
  const std::vector<RawRow> raw = RawFill(v);
  Pair p;
  for (auto _ : state) {
    // A fresh cursor for each iteration, so that no sort starts from the order an earlier one
    // left.
    RTM_CURSOR c = RtmOpenCursor(t);
    std::vector<uint32_t> order(kRows);
    p.Time([&] { RtmSortCursor(c, column); },
           [&] {
             std::iota(order.begin(), order.end(), 0u);
             // Names are unique, so an unstable sort gives the same order. The kinds 0 to 6 each
             // cover about 143,000 rows and need the stable one.
             if (column == 1)
               std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return raw[a].name < raw[b].name; });
             else
               std::stable_sort(order.begin(), order.end(),
                                [&](uint32_t a, uint32_t b) { return raw[a].kind < raw[b].kind; });
           });
    // An id equals the row's index in the vector, so order[0] can be looked up as an id. The first
    // row of each order is compared, outside the timing.
    if (RtmCursorNext(c) != RtmFindRow(t, 0, RTM_VAL(static_cast<int64_t>(order[0]))))
      state.SkipWithError("the two sorts disagree");
    RtmCloseCursor(c);
  }
  p.Report(state);
  RtmDeleteTable(t);
}
void BM_VsStructs_SortText(benchmark::State& state) { SortBoth(state, 1); }
void BM_VsStructs_SortShort(benchmark::State& state) { SortBoth(state, 2); }
BENCHMARK(BM_VsStructs_SortText)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VsStructs_SortShort)->Iterations(5)->Unit(benchmark::kMillisecond);

// 50 finds by id and by name, spread over the table.
void FindBoth(benchmark::State& state, bool byName) {
  const Source& v = Values();
  RTM_HANDLE t = LibFill(v);
  const std::vector<RawRow> raw = RawFill(v);
  Pair p;
  for (auto _ : state) {
    int64_t libSum = 0, rawSum = 0;
    p.Time(
        [&] {
          for (uint32_t k = 0; k < 50; ++k) {
            // Rows 7, 20007 and so on up to 980007, so a scan from the front passes about half the
            // table on average.
            const uint32_t i = k * (kRows / 50) + 7;
            RTM_ROW r = byName ? RtmFindRow(t, 1, RTM_VAL(v.names[i])) : RtmFindRow(t, 0, RTM_VAL(v.ids[i]));
            libSum += RtmGetRowNumber(r);
          }
        },
        [&] {
          for (uint32_t k = 0; k < 50; ++k) {
            const uint32_t i = k * (kRows / 50) + 7;
            auto it = byName ? std::find_if(raw.begin(), raw.end(), [&](const RawRow& r) { return r.name == v.names[i]; })
                             : std::find_if(raw.begin(), raw.end(), [&](const RawRow& r) { return r.id == v.ids[i]; });
            rawSum += it - raw.begin();
          }
        });
    // The baseline adds up positions counted from 0, 24,500,350 in all. Agreement therefore needs
    // row numbers that count from 0 too, and each find must hit the intended row.
    if (libSum != rawSum) state.SkipWithError("the two finds disagree");
  }
  p.Report(state);
  RtmDeleteTable(t);
}
void BM_VsStructs_FindLong(benchmark::State& state) { FindBoth(state, false); }
void BM_VsStructs_FindText(benchmark::State& state) { FindBoth(state, true); }
BENCHMARK(BM_VsStructs_FindLong)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VsStructs_FindText)->Iterations(5)->Unit(benchmark::kMillisecond);

// The baseline's file: the row set's own form, written through a 64 KiB buffer with the same
// CRC, and read back through one.
class RawOut {
 public:
  // Spill runs after each row, so the buffer passes 64 KiB by less than one row, at most 56 bytes
  // here. The extra 256 bytes spare it a reallocation.
  explicit RawOut(std::FILE* f) : f_(f) { buf_.reserve(kBuffer + 256); }
  void Bytes(const void* p, size_t n) { buf_.append(static_cast<const char*>(p), n); }
  void U8(uint8_t v) { buf_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) { Bytes(&v, 2); }  // little-endian hosts only, as a plain program would
  void U32(uint32_t v) { Bytes(&v, 4); }
  void U64(uint64_t v) { Bytes(&v, 8); }
  void Text(const std::string& s) {
    // The length comes first and no terminator follows: "Id" takes 4 + 2 bytes.
    U32(static_cast<uint32_t>(s.size()));
    Bytes(s.data(), s.size());
  }
  void Spill() {
    if (buf_.size() >= kBuffer) Flush();
  }
  void Flush() {
    // The checksum continues from its previous value, so where the buffer happens to be split does
    // not alter it. It has to be taken before the buffer is cleared.
    crc_ = rtm_detail::Crc32(crc_, buf_.data(), buf_.size());
    std::fwrite(buf_.data(), 1, buf_.size(), f_);
    buf_.clear();
  }
  // Covers flushed bytes only, so call Flush first, as RawWrite does.
  uint32_t crc() const { return crc_; }
  std::string& buf() { return buf_; }

 private:
  static constexpr size_t kBuffer = 64 << 10;
  std::FILE* f_;
  std::string buf_;
  uint32_t crc_ = 0;
};

void RawWrite(std::FILE* f, const std::vector<RawRow>& rows) {
  RawOut out(f);
  out.Bytes("ZVRS", 4);
  out.U16(1);
  out.U16(0);
  out.Text("Bench");
  out.U32(4);
  for (auto [type, name] : {std::pair<uint8_t, const char*>{RTM_LONG, "Id"}, {RTM_STRING, "Name"}, {RTM_SHORT, "Kind"},
                            {RTM_STRING, "Note"}}) {
    out.U8(type);
    out.U8(0);
    out.Text(name);
  }
  for (const RawRow& r : rows) {
    out.U8('R');
    // The length leaves out the tag and itself. It counts four one-byte marks, two 8-byte numbers
    // and two texts with their 4-byte lengths: for row 0, 4 + 8 + 8 + 4 + 15 + 4 + 6 = 49.
    out.U32(static_cast<uint32_t>(4 * 1 + 8 + 8 + 4 + r.name.size() + 4 + r.note.size()));
    out.U8(1);
    out.U64(static_cast<uint64_t>(r.id));
    out.U8(2);
    out.Text(r.name);
    out.U8(1);
    // Going through int64_t extends the sign, so a negative kind would survive RawRead's narrowing
    // back to 16 bits.
    out.U64(static_cast<uint64_t>(static_cast<int64_t>(r.kind)));
    out.U8(2);
    out.Text(r.note);
    out.Spill();
  }
  out.U8('E');
  out.U32(static_cast<uint32_t>(rows.size()));
  out.Flush();
  const uint32_t crc = out.crc();
  // Written past the buffer, after the flush, so the checksum does not include itself.
  std::fwrite(&crc, 1, 4, f);
}

class RawIn {
 public:
  explicit RawIn(std::FILE* f) : f_(f), buf_(kBuffer) {}
  // Makes n bytes available at p(); false at the end of the file.
  bool Need(size_t n) {
    if (end_ - at_ >= n) return true;
    // The unread bytes lie between at_ and end_. With at_ = 65530 and end_ = 65536, Need(10) moves
    // 6 bytes to the front and then reads up to 65530 more, so most later calls return at the
    // first test.
    std::memmove(buf_.data(), buf_.data() + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
    if (buf_.size() < n) buf_.resize(n);
    end_ += std::fread(buf_.data() + end_, 1, buf_.size() - end_, f_);
    return end_ >= n;
  }
  // Valid only until the next Need, which may move or reallocate the buffer.
  const char* p() const { return buf_.data() + at_; }
  void Skip(size_t n) {
    // Consumed bytes enter the checksum here, so at_ must not be advanced in any other way. The
    // caller must have made n bytes available with Need.
    crc_ = rtm_detail::Crc32(crc_, p(), n);
    at_ += n;
  }
  template <typename T>
  T Get() {
    T v;
    // Fields follow each other without padding, so p() may not be aligned for T; copying avoids a
    // misaligned read.
    std::memcpy(&v, p(), sizeof v);
    Skip(sizeof v);
    return v;
  }
  // A length and its text, both within what Need made available.
  std::string Text() {
    const uint32_t n = Get<uint32_t>();
    std::string s(p(), n);
    Skip(n);
    return s;
  }
  bool ReadText(std::string& s) {
    uint32_t n;
    if (!Need(4)) return false;
    // The length is only peeked at, since Text reads it again and consumes it. The sum below is
    // formed in size_t so that a length near 2^32 does not wrap on a 64-bit host.
    std::memcpy(&n, p(), 4);
    if (!Need(size_t{4} + n)) return false;
    s = Text();
    return true;
  }
  uint32_t crc() const { return crc_; }

 private:
  static constexpr size_t kBuffer = 64 << 10;
  std::FILE* f_;
  std::vector<char> buf_;
  size_t at_ = 0, end_ = 0;
  uint32_t crc_ = 0;
};

bool RawRead(std::FILE* f, std::vector<RawRow>& rows) {
  // The vector must come in empty, because the row count at the end is compared with its size.
  // After a failure it keeps the rows read so far.
  RawIn in(f);
  std::string name;
  if (!in.Need(8) || std::memcmp(in.p(), "ZVRS", 4) != 0) return false;
  in.Skip(8);
  if (!in.ReadText(name) || !in.Need(4)) return false;
  const uint32_t columns = in.Get<uint32_t>();
  for (uint32_t c = 0; c < columns; ++c) {
    if (!in.Need(2)) return false;
    in.Skip(2);
    if (!in.ReadText(name)) return false;
  }
  for (;;) {
    if (!in.Need(5)) return false;
    const uint8_t tag = in.Get<uint8_t>();
    const uint32_t len = in.Get<uint32_t>();
    if (tag == 'E') {
      if (len != rows.size()) return false;
      // Taken before the stored checksum is read, because Get adds those four bytes to the running
      // value.
      const uint32_t want = in.crc();
      return in.Need(4) && in.Get<uint32_t>() == want;
    }
    // For a row, len is its size in bytes, whereas after 'E' it is the number of rows. Asking for
    // the whole row at once lets the fields be taken without further calls to Need.
    if (tag != 'R' || !in.Need(len)) return false;
    RawRow r;
    in.Skip(1);
    r.id = in.Get<int64_t>();
    in.Skip(1);
    r.name = in.Text();
    in.Skip(1);
    r.kind = static_cast<int16_t>(in.Get<int64_t>());
    in.Skip(1);
    r.note = in.Text();
    rows.push_back(std::move(r));
  }
}

// Writes the table and the vector, each to a file of its own; checks that the bytes agree.
struct TwoFiles {
  // A temporary file vanishes when closed; the pointer is null if it could not be made. The struct
  // owns both files, so it must not be copied, or they would be closed twice.
  std::FILE* lib = std::tmpfile();
  std::FILE* raw = std::tmpfile();
  ~TwoFiles() {
    if (lib) std::fclose(lib);
    if (raw) std::fclose(raw);
  }
  static std::string Bytes(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
  }
};

void BM_VsStructs_WriteFile(benchmark::State& state) {
  const Source& v = Values();
  RTM_HANDLE t = LibFill(v);
  const std::vector<RawRow> raw = RawFill(v);
  TwoFiles files;
  if (!files.lib || !files.raw) state.SkipWithError("no temporary file");
  Pair p;
  for (auto _ : state) {
    std::rewind(files.lib);
    std::rewind(files.raw);
    p.Time(
        [&] {
          if (!RtmWriteTable(files.lib, t, 0, -1, -1, 0, 0)) state.SkipWithError("write failed");
          // The flush is part of the timing on both sides, so neither gains by leaving bytes in
          // the stdio buffer.
          std::fflush(files.lib);
        },
        [&] {
          RawWrite(files.raw, raw);
          std::fflush(files.raw);
        });
  }
  // Done once, after the timed loop. Rewinding in Bytes also makes the switch from writing to
  // reading valid.
  if (TwoFiles::Bytes(files.lib) != TwoFiles::Bytes(files.raw)) state.SkipWithError("the two files differ");
  p.Report(state);
  RtmDeleteTable(t);
}
BENCHMARK(BM_VsStructs_WriteFile)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_VsStructs_ReadFile(benchmark::State& state) {
  const Source& v = Values();
  TwoFiles files;
  if (!files.lib || !files.raw) {
    state.SkipWithError("no temporary file");
    return;
  }
  {
    RTM_HANDLE t = LibFill(v);
    RtmWriteTable(files.lib, t, 0, -1, -1, 0, 0);
    RtmDeleteTable(t);
    // The vector is a temporary and the table is deleted just above, so neither source is held in
    // memory during the timed reads.
    RawWrite(files.raw, RawFill(v));
    std::fflush(files.raw);
  }
  Pair p;
  for (auto _ : state) {
    std::rewind(files.lib);
    std::rewind(files.raw);
    RTM_HANDLE back = 0;
    std::vector<RawRow> rows;
    p.Time(
        [&] {
          if (!RtmReadTable(files.lib, &back, 0, nullptr, nullptr)) state.SkipWithError("read failed");
        },
        [&] {
          if (!RawRead(files.raw, rows)) state.SkipWithError("baseline read failed");
        });
    // Compares the row counts, not the cells; RawRead has already checked its own file's checksum.
    if (RtmGetRowCount(back) != rows.size()) state.SkipWithError("the two reads disagree");
    RtmDeleteTable(back);
  }
  p.Report(state);
}
BENCHMARK(BM_VsStructs_ReadFile)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
