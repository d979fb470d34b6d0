// Row-set files: writing and reading tables, skipping, filters, the row stream and damaged input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rowset/rtm.h"
#include "rowset/rtm_internal.h"

namespace {

// Asks about each handle value from 1 to UINT16_MAX, so a table left behind by a failed read is
// counted even though its handle never came back. The counter is 32 bits wide because a 16-bit one
// would wrap from 65535 to 0 and the loop would not end. Tests compare the counts before and after
// a call.
int LiveTables() {
  int n = 0;
  for (uint32_t h = 1; h <= UINT16_MAX; ++h) n += RtmIsTable(static_cast<RTM_HANDLE>(h)) ? 1 : 0;
  return n;
}

// A temporary file for one test.
struct TempFile {
  // Rewind, Bytes and Replace need an open file. tmpfile gives null on failure, which the
  // fixture's SetUp catches before a test body runs.
  std::FILE* f = std::tmpfile();
  ~TempFile() {
    if (f) std::fclose(f);
  }
  void Rewind() { std::rewind(f); }
  // The rewind also pushes out bytes still buffered from writing, as C requires between writing
  // and reading one stream. The position is left at the end, so a caller that reads a table next
  // must call Rewind or Replace first.
  std::string Bytes() {
    std::string s;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
  }
  // Takes a new file because writing a short content over a longer one would keep the old tail,
  // and a table cut short would look whole. The position is left at the start, ready for reading.
  void Replace(const std::string& s) {
    std::fclose(f);
    f = std::tmpfile();
    if (!s.empty()) std::fwrite(s.data(), 1, s.size(), f);
    std::rewind(f);
  }
};

class RowsetFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(file_.f, nullptr); }
  // Runs even when an ASSERT has ended the test early, so a failed test does not leave its kept
  // tables to the next one.
  ~RowsetFileTest() override {
    for (RTM_HANDLE t : made_) RtmDeleteTable(t);
  }
  // Passes the handle through so that calls can be nested, and does not record 0, the answer of a
  // failed read.
  RTM_HANDLE Keep(RTM_HANDLE t) {
    if (t) made_.push_back(t);
    return t;
  }
  // A table with a column of each type, a marked column and a row of NULLs.
  RTM_HANDLE Sample(const char* name, int rows) {
    RTM_HANDLE t = Keep(RtmCreateTable(name, 0, 0));
    RtmAddColumn(t, RTM_SHORT, "Short");
    RtmAddColumn(t, RTM_LONG, "Long");
    RtmAddColumn(t, RTM_STRING, "Text");
    RtmAddColumn(t, RTM_DATE, "When");
    RtmMarkColumn(t, 2);
    for (int i = 0; i < rows; ++i) {
      RTM_ROW r = RtmAddRow(t);
      if (i == 1) continue;  // all NULL
      RtmSetValue(t, r, 0, RTM_VAL(-i));
      // Needs 41 bits: cut to 32 bits on its way through the file, the value would come back as
      // plain i.
      RtmSetValue(t, r, 1, RTM_VAL((int64_t{1} << 40) + i));
      // Row 2 gets an empty text where row 1 has a NULL, so with three rows or more a reader that
      // mixes the two up is caught.
      std::string s = i == 2 ? "" : "row " + std::to_string(i);
      RtmSetValue(t, r, 2, RTM_VAL(s.c_str()));
      NRV_TM d;
      d.tm_year = 100 + i;
      d.tm_mday = 1 + i % 28;
      d.tm_wday = i % 7;
      d.tm_isdst = -1;
      // d ends with this turn of the loop, so the cell has to hold a copy of the date.
      RtmSetValue(t, r, 3, RTM_VAL(&d));
    }
    return t;
  }
  // Tables equal in name, columns, marks and cells.
  static void ExpectSame(RTM_HANDLE a, RTM_HANDLE b) {
    EXPECT_STREQ(RtmGetTableName(a), RtmGetTableName(b));
    // These two are ASSERTs because the loops below index both tables by the counts of a. A
    // failure leaves only this helper; the calling test goes on.
    ASSERT_EQ(RtmGetColumnCount(a), RtmGetColumnCount(b));
    ASSERT_EQ(RtmGetRowCount(a), RtmGetRowCount(b));
    for (int c = 0; c < RtmGetColumnCount(a); ++c) {
      EXPECT_STREQ(RtmGetColumnName(a, c), RtmGetColumnName(b, c));
      EXPECT_EQ(RtmGetColumnType(a, c), RtmGetColumnType(b, c));
      EXPECT_EQ(RtmIsColumnMarked(a, c), RtmIsColumnMarked(b, c));
    }
    for (uint32_t i = 0; i < RtmGetRowCount(a); ++i) {
      RTM_ROW x = RtmGetRow(a, i), y = RtmGetRow(b, i);
      for (int c = 0; c < RtmGetColumnCount(a); ++c) {
        SCOPED_TRACE(testing::Message() << "row " << i << " column " << c);
        // Settled before any value is read, since a NULL text or date has no pointer to compare
        // through.
        ASSERT_EQ(RtmIsNull(c, x), RtmIsNull(c, y));
        if (RtmIsNull(c, x)) continue;
        RTM_VAL u = RtmGetValue(c, x), v = RtmGetValue(c, y);
        switch (RtmGetColumnType(a, c)) {
          case RTM_STRING: EXPECT_STREQ(u.pszValue, v.pszValue); break;
          case RTM_DATE: EXPECT_EQ(*u.pTime, *v.pTime); break;
          default: EXPECT_EQ(u.lValue, v.lValue);
        }
      }
    }
  }
  RTM_HANDLE Read(int* ok = nullptr) {
    // A start value that is not 0 shows that a failed read really stores 0 in the handle.
    RTM_HANDLE t = 0xBEEF;
    int r = RtmReadTable(file_.f, &t);
    if (ok) *ok = r;
    return Keep(t);
  }
  TempFile file_;
  std::vector<RTM_HANDLE> made_;
};

TEST_F(RowsetFileTest, RoundTripKeepsNamesTypesMarksAndCells) {
  RTM_HANDLE a = Sample("Sample", 5);
  RTM_HANDLE empty = Keep(RtmCreateTable("", 0, 0));
  ASSERT_TRUE(RtmWriteTable(file_.f, a, 0, -1, -1, 0, 0));
  ASSERT_TRUE(RtmWriteTable(file_.f, empty, 0, -1, -1, 0, 0));
  // A byte after the last table shows whether the reader takes more from the stream than the
  // table's own bytes.
  std::fputc('!', file_.f);
  file_.Rewind();

  int ok = 0;
  RTM_HANDLE b = Read(&ok);
  ASSERT_TRUE(ok);
  ExpectSame(a, b);
  EXPECT_FALSE(RtmIsNull(2, RtmGetRow(b, 2))) << "an empty text stays a text";
  EXPECT_EQ(RtmGetValue(3, RtmGetRow(b, 0)).pTime->tm_isdst, -1);
  RTM_HANDLE e = Read(&ok);
  ASSERT_TRUE(ok);
  ExpectSame(empty, e);
  EXPECT_EQ(std::fgetc(file_.f), '!') << "the file is left just after the table";
  EXPECT_FALSE(RtmReadTable(file_.f, nullptr)) << "nothing more to read";
}

TEST_F(RowsetFileTest, SeveralTablesSkipAndRowRange) {
  RTM_HANDLE t1 = Sample("One", 3), t2 = Sample("Two", 50), t3 = Sample("Three", 4);
  for (RTM_HANDLE t : {t1, t2, t3}) ASSERT_TRUE(RtmWriteTable(file_.f, t));
  // Writes the two rows starting at row 1: the row of NULLs and the row with the empty text, which
  // the last checks look for.
  ASSERT_TRUE(RtmWriteTable(file_.f, t3, 0, 1, 2));
  file_.Rewind();
  int before = LiveTables();
  ASSERT_TRUE(RtmReadTable(file_.f, nullptr));
  ASSERT_TRUE(RtmReadTable(file_.f, nullptr));
  EXPECT_EQ(LiveTables(), before) << "skipping makes no table";
  ExpectSame(t3, Read());
  RTM_HANDLE part = Read();
  ASSERT_EQ(RtmGetRowCount(part), 2u);
  EXPECT_TRUE(RtmIsNull(0, RtmGetRow(part, 0)));
  EXPECT_STREQ(RtmGetValue(2, RtmGetRow(part, 1)).pszValue, "");
}

// A table of several hundred KiB goes out in several writes; written whole or streamed row by
// row it gives the same bytes, and reads back equal.
TEST_F(RowsetFileTest, LargeTablesWrittenWholeOrStreamedAgree) {
  RTM_HANDLE a = Sample("Large", 6000);
  ASSERT_TRUE(RtmWriteTable(file_.f, a));
  const std::string whole = file_.Bytes();
  // Guards the test itself: were Sample to shrink, the table might fit in one write and the
  // comparison would prove less.
  ASSERT_GT(whole.size(), 300000u);
  file_.Replace("");
  ASSERT_TRUE(RtmBeginRowStream(file_.f, a));
  for (RTM_ROW r = RtmGetRow(a, 0); r; r = RtmGetNextRow(a, r)) ASSERT_TRUE(RtmStreamRow(r));
  ASSERT_TRUE(RtmEndRowStream(a));
  // Compared inside EXPECT_TRUE, so a failure prints the message and not both contents.
  EXPECT_TRUE(file_.Bytes() == whole) << "streamed and whole differ";
  file_.Rewind();
  ExpectSame(a, Read());
}

struct FilterLog {
  int calls = 0;
  std::vector<uint32_t> tables;
};

// A nonzero answer keeps the row. NULL is tested first and drops row 1. The longs are 2^40 + i, so
// their parity is that of i: of seven rows, 0, 2, 4 and 6 stay, giving the shorts 0, -2, -4 and
// -6.
int KeepEvenLongs(RTM_ROW row, void* context) {
  auto* log = static_cast<FilterLog*>(context);
  ++log->calls;
  // Only recorded here, because the test learns the new table's handle when the read returns and
  // can compare it only then.
  log->tables.push_back(RtmGetRowTable(row));
  return RtmIsNull(1, row) ? 0 : (RtmGetValue(1, row).lValue % 2 == 0);
}

TEST_F(RowsetFileTest, FilterSeesEachRowInTheNewTableWithItsContext) {
  RTM_HANDLE a = Sample("F", 7);
  ASSERT_TRUE(RtmWriteTable(file_.f, a));
  file_.Rewind();
  FilterLog log;
  RTM_HANDLE b = 0;
  ASSERT_TRUE(RtmReadTable(file_.f, &b, 0, KeepEvenLongs, &log));
  Keep(b);
  EXPECT_EQ(log.calls, 7);
  for (uint32_t t : log.tables) EXPECT_EQ(t, b);
  std::vector<int64_t> shorts;
  for (RTM_ROW r = RtmGetRow(b, 0); r; r = RtmGetNextRow(b, r)) shorts.push_back(RtmGetValue(0, r).lValue);
  EXPECT_EQ(shorts, (std::vector<int64_t>{0, -2, -4, -6}));
}

TEST_F(RowsetFileTest, RowStreamReadsBackAsOneTable) {
  RTM_HANDLE a = Sample("Stream", 6);
  RTM_HANDLE other = Sample("Other", 1);
  ASSERT_TRUE(RtmBeginRowStream(file_.f, a));
  EXPECT_FALSE(RtmBeginRowStream(file_.f, a)) << "one stream at a time";
  EXPECT_FALSE(RtmStreamRow(RtmGetRow(other, 0))) << "its table has no stream";
  // Streams rows 0, 2 and 4, so row i of the table read back must match row 2 * i of the source,
  // and the row of NULLs is left out.
  for (uint32_t i = 0; i < 6; i += 2) ASSERT_TRUE(RtmStreamRow(RtmGetRow(a, i)));
  ASSERT_TRUE(RtmEndRowStream(a));
  EXPECT_FALSE(RtmEndRowStream(a));
  EXPECT_FALSE(RtmStreamRow(RtmGetRow(a, 0)));
  // A second stream of the same table, with no rows, follows in the same file.
  ASSERT_TRUE(RtmBeginRowStream(file_.f, a));
  ASSERT_TRUE(RtmEndRowStream(a));
  file_.Rewind();

  RTM_HANDLE b = Read();
  ASSERT_EQ(RtmGetRowCount(b), 3u);
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(RtmGetValue(1, RtmGetRow(b, i)).lValue, RtmGetValue(1, RtmGetRow(a, 2 * i)).lValue);
  EXPECT_TRUE(RtmIsColumnMarked(b, 2));
  RTM_HANDLE c = Read();
  EXPECT_EQ(RtmGetRowCount(c), 0u);
  // Columns come with the stream's beginning and not with its rows, so a stream without rows still
  // gives all four.
  EXPECT_EQ(RtmGetColumnCount(c), 4);
}

TEST_F(RowsetFileTest, AStreamNeverEndedReadsAsTruncated) {
  RTM_HANDLE a = Sample("Open", 3);
  ASSERT_TRUE(RtmBeginRowStream(file_.f, a));
  ASSERT_TRUE(RtmStreamRow(RtmGetRow(a, 0)));
  std::fflush(file_.f);
  file_.Rewind();
  int before = LiveTables();
  int ok = 1;
  EXPECT_EQ(Read(&ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(LiveTables(), before);
  // Ends the stream while its file is still open and its table still exists; the fixture then
  // deletes the table and closes the file.
  RtmEndRowStream(a);
}

TEST_F(RowsetFileTest, DamagedInputAnswersZeroAndLeavesNoTable) {
  RTM_HANDLE a = Sample("Damaged", 3);
  ASSERT_TRUE(RtmWriteTable(file_.f, a));
  const std::string good = file_.Bytes();
  const int before = LiveTables();
  // Tries the bytes both ways, read into a table and skipped with a null handle. The second
  // Replace is needed because the first attempt has moved the file position.
  auto expectRefused = [&](const std::string& bytes, const std::string& what) {
    file_.Replace(bytes);
    RTM_HANDLE t = 0xBEEF;
    EXPECT_FALSE(RtmReadTable(file_.f, &t)) << what;
    EXPECT_EQ(t, 0) << what;
    file_.Replace(bytes);
    EXPECT_FALSE(RtmReadTable(file_.f, nullptr)) << what << " (skipped)";
    EXPECT_EQ(LiveTables(), before) << what;
  };

  // Truncated at every point: inside the magic, version, name, columns, a row, the end record.
  for (size_t cut = 0; cut < good.size(); ++cut) expectRefused(good.substr(0, cut), "cut at " + std::to_string(cut));
  // Any one byte changed.
  for (size_t at = 0; at < good.size(); ++at) {
    std::string bad = good;
    // XOR with a nonzero value changes the byte whatever it was, so no turn of the loop tests the
    // intact file by accident.
    bad[at] = static_cast<char>(bad[at] ^ 0x5A);
    expectRefused(bad, "byte " + std::to_string(at) + " changed");
  }
  // Foreign files and wild lengths.
  std::string v2 = good;
  // Byte 4 is the first one after the four letters of the magic, where the version starts.
  v2[4] = 2;
  // The explicit length 12 keeps the NULs, at which the string would otherwise end. "abc" is added
  // apart because a, b and c are hex digits and would be taken into the escape before them.
  const std::string wildName = std::string("ZVRS\x01\x00\x00\x00\xff\xff\xff\xff", 12) + "abc";
  // Read low byte first, the length 00 10 00 00 is 4096, while just three bytes follow it.
  const std::string hugeName = std::string("ZVRS\x01\x00\x00\x00\x00\x10\x00\x00", 12) + "abc";
  const struct {
    std::string bytes;
    const char* what;
  } foreign[] = {
      {"", "empty file"},
      {"not a row-set file at all, just text", "foreign text"},
      {v2, "a later version"},
      {wildName, "a name length past the limit"},
      {hugeName, "a name longer than the file"},
  };
  for (const auto& f : foreign) expectRefused(f.bytes, f.what);

  file_.Replace(good);
  ExpectSame(a, Read());  // the intact file still reads
}

// Names that would misplace cells when a table is looked up or copied by name: two columns of one
// name, or a name holding a NUL (so that "Id\0x" reads as "Id"). Checksums are valid throughout.
TEST_F(RowsetFileTest, RepeatedOrNulNamesAreRefused) {
  const int before = LiveTables();
  // Builds the table through the ordinary calls, so names and checksum are written as usual. Each
  // call leaves one more live table, freed by the fixture.
  auto written = [&](const char* table, std::vector<const char*> columns) {
    RTM_HANDLE t = Keep(RtmCreateTable(table, 0, 0));
    for (const char* c : columns) RtmAddColumn(t, RTM_LONG, c);
    RtmSetValue(t, RtmAddRow(t), 0, RTM_VAL(7));
    file_.Replace("");
    EXPECT_TRUE(RtmWriteTable(file_.f, t));
    return file_.Bytes();
  };
  // Puts a NUL in place of the first '#' and seals the table again.
  auto withNul = [](std::string bytes) {
    // One byte replaces another, so "Id#x" stays four bytes long and the stored lengths still fit.
    // The bytes must contain a '#'.
    bytes[bytes.find('#')] = '\0';
    const size_t body = bytes.size() - 4;
    const uint32_t crc = rtm_detail::Crc32(0, bytes.data(), body);
    // The last four bytes hold the checksum of all the bytes before them, low byte first:
    // 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i) bytes[body + i] = static_cast<char>((crc >> (8 * i)) & 0xFFu);
    return bytes;
  };
  const struct {
    std::string bytes;
    const char* what;
  } cases[] = {
      {written("T", {"Id", "Id"}), "two columns named Id"},
      {written("T", {"Id", "Name", "Id"}), "a repeat further on"},
      {withNul(written("T", {"Id#x", "Id"})), "a column name holding a NUL"},
      {withNul(written("T#x", {"Id"})), "a table name holding a NUL"},
  };
  // Counted after the cases are built, because each of them has left a table alive; the count in
  // before would be four too low.
  const int made = LiveTables();
  for (const auto& c : cases) {
    file_.Replace(c.bytes);
    RTM_HANDLE t = 0xBEEF;
    EXPECT_FALSE(RtmReadTable(file_.f, &t)) << c.what;
    EXPECT_EQ(t, 0) << c.what;
    EXPECT_EQ(LiveTables(), made) << c.what;
  }
  // Names that only differ in case are different names.
  file_.Replace(written("T", {"Id", "ID"}));
  EXPECT_NE(Read(), 0);
  EXPECT_GE(LiveTables(), before);
}

// The checksum of the file form: the standard check values, and the same answer however the
// bytes are split up.
TEST(RowsetCrc, MatchesCheckValuesAndContinuesAcrossSplits) {
  const struct {
    std::string bytes;
    uint32_t crc;
  } cases[] = {
      {"", 0},
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) EXPECT_EQ(rtm_detail::Crc32(0, c.bytes.data(), c.bytes.size()), c.crc) << c.bytes;

  std::string bytes;
  // 151 is odd, so the 70 bytes are all different (7, 158, 53, ...) and a skipped or swapped byte
  // changes the data.
  for (int i = 0; i < 70; ++i) bytes.push_back(static_cast<char>((i * 151 + 7) & 0xFF));
  const uint32_t whole = rtm_detail::Crc32(0, bytes.data(), bytes.size());
  // Both cuts may fall on an end or on each other, so empty pieces are covered too: they must hand
  // the checksum on unchanged.
  for (size_t a = 0; a <= bytes.size(); ++a)
    for (size_t b = a; b <= bytes.size(); b += 3) {
      // Starts from 0; each further call takes the previous result as its first argument, which is
      // how a checksum is continued.
      uint32_t crc = rtm_detail::Crc32(0, bytes.data(), a);
      crc = rtm_detail::Crc32(crc, bytes.data() + a, b - a);
      crc = rtm_detail::Crc32(crc, bytes.data() + b, bytes.size() - b);
      ASSERT_EQ(crc, whole) << "cut at " << a << " and " << b;
    }
}

}  // namespace
