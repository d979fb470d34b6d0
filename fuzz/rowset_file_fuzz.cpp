// The row-set file form (rowset/file.cpp). The input is a file of tables. Each table the reader
// accepts must be written back byte for byte as it was read, read back equal from that copy,
// be skipped over the same bytes, lose just the rows a filter drops, copy equal, and be refused
// once any byte of it changes or its last byte is missing.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "rowset/rtm.h"

using namespace zovev_fuzz;

namespace {

// Whether the head of a table the reader accepted names the table with a NUL in it.
bool TableNameHoldsNul(const std::string& table) {
  if (table.size() < 12) return false;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(table[8 + i])) << (8 * i);
  return n <= table.size() - 12 && std::memchr(table.data() + 12, 0, n) != nullptr;
}

struct FilterState {
  uint32_t seen = 0;
};
// Keeps every other row: the first, the third...
int KeepEveryOther(RTM_ROW, void* context) {
  auto* s = static_cast<FilterState*>(context);
  return (s->seen++ % 2) == 0 ? 1 : 0;
}

RTM_HANDLE ReadFrom(const std::string& bytes, long* consumed = nullptr, RTM_ROW_FILTER filter = nullptr,
                    void* context = nullptr) {
  BytesIn in(bytes);
  RTM_HANDLE t = 0;
  const int ok = RtmReadTable(in.get(), &t, 0, filter, context);
  FUZZ_CHECK(ok ? t != 0 : t == 0, "a read answers a table exactly when it succeeds");
  if (consumed != nullptr) *consumed = std::ftell(in.get());
  return ok ? t : 0;
}

void CheckTable(RTM_HANDLE t, const std::string& consumed) {
  const std::string dump = DumpTable(t);

  // Written again: the same bytes, and those read back give the same table.
  const std::string written = WrittenBytes([&](std::FILE* f) { FUZZ_CHECK(RtmWriteTable(f, t) == 1, dump); });
  FUZZ_CHECK(!TableNameHoldsNul(consumed), "a table name holding a NUL is refused");
  FUZZ_CHECK(written == consumed, "re-written " + Shown(written) + "\n  read " + Shown(consumed));
  long used = 0;
  RTM_HANDLE again = ReadFrom(written, &used);
  FUZZ_CHECK(again != 0, "the re-written table reads back\n" + dump);
  FUZZ_CHECK(used == static_cast<long>(written.size()), "the re-written table is read to its end");
  FUZZ_CHECK(DumpTable(again) == dump, "read back:\n" + DumpTable(again) + "written:\n" + dump);
  RtmDeleteTable(again);

  // Skipped: the same bytes are read past.
  {
    BytesIn in(consumed);
    FUZZ_CHECK(RtmReadTable(in.get(), nullptr) == 1, "a table that reads can be skipped");
    FUZZ_CHECK(std::ftell(in.get()) == static_cast<long>(consumed.size()), "skipping reads the whole table");
  }

  // Filtered: just the first, third... rows stay, in order.
  FilterState state;
  RTM_HANDLE some = ReadFrom(consumed, nullptr, KeepEveryOther, &state);
  FUZZ_CHECK(some != 0, "a filter does not make a table unreadable");
  FUZZ_CHECK(state.seen == RtmGetRowCount(t), "the filter sees every row once");
  std::string want, have;
  uint32_t i = 0;
  for (RTM_ROW r = RtmGetRow(t, 0); r != 0; r = RtmGetNextRow(t, r), ++i)
    if (i % 2 == 0) want += DumpRow(t, r);
  for (RTM_ROW r = RtmGetRow(some, 0); r != 0; r = RtmGetNextRow(some, r)) have += DumpRow(some, r);
  FUZZ_CHECK(have == want, "filtered rows:\n" + have + "expected:\n" + want);
  RtmDeleteTable(some);

  // Cells are found by name: every column must be found at its own position.
  bool namesSound = true;
  for (int c = 0; c < RtmGetColumnCount(t); ++c)
    if (RtmGetColumnIndex(t, RtmGetColumnName(t, c)) != c) namesSound = false;
  FUZZ_CHECK(namesSound, "column names are unique and hold no NUL\n" + dump);

  // Copied (columns are matched by name): equal.
  RTM_HANDLE copy = RtmCopyTable(0, t);
  FUZZ_CHECK(copy != 0 && DumpTable(copy) == dump, "a copy equals its source");
  RtmDeleteTable(copy);

  // Damaged: the last byte missing, or one byte changed, is refused.
  FUZZ_CHECK(ReadFrom(consumed.substr(0, consumed.size() - 1)) == 0, "a cut table is refused");
  std::string changed = consumed;
  const size_t at = (consumed.size() * 7919u + RtmGetRowCount(t)) % consumed.size();
  changed[at] = static_cast<char>(changed[at] ^ 0x5a);
  FUZZ_CHECK(ReadFrom(changed) == 0, "a table with byte " + std::to_string(at) + " changed is refused");

}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  BytesIn in(input);
  // A file may hold several tables one after another.
  for (int n = 0; n < 8; ++n) {
    const long start = std::ftell(in.get());
    RTM_HANDLE t = 0;
    if (!RtmReadTable(in.get(), &t)) {
      FUZZ_CHECK(t == 0, "a refused table leaves no handle");
      break;
    }
    FUZZ_CHECK(t != 0 && RtmIsTable(t), "an accepted table is live");
    const long end = std::ftell(in.get());
    CheckTable(t, input.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    RtmDeleteTable(t);
    FUZZ_CHECK(!RtmIsTable(t), "a deleted table is gone");
  }
  return 0;
}
