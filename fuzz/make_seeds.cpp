// Writes the binary seeds of the row-set and cache-file targets into fuzz/corpus/ (the text
// targets' seeds are written by hand):  fuzz_make_seeds SOURCE_DIR
#include <array>
#include <cstdio>
#include <utility>
#include <vector>
#include <string>

#include "fuzz_support.h"
#include "reports/log_archive.h"
#include "repository/system_list_names.h"
#include "rowset/rtm.h"
#include "system_tables_fixture.h"

using namespace zovev_fuzz;

namespace {

// Takes the table over: it is deleted once its bytes are taken, so a handle passed here must not
// be used again. This lets callers write and release a table in one expression.
std::string Table(RTM_HANDLE t) {
  std::string out = WrittenBytes([&](std::FILE* f) { RtmWriteTable(f, t); });
  RtmDeleteTable(t);
  return out;
}

// The folder must exist already, since opening a file for writing does not create it. A failed
// write is only reported, and the remaining seeds are still written.
void Put(const std::string& dir, const char* name, const std::string& bytes) {
  if (!WriteFile(dir + "/" + name, bytes)) std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
}

// Column numbers follow the order of the list, and the RtmSetValue calls on the result count on
// that: in Users, 0 is Object_Name and 1 is User_Id. Inserting a column shifts the later numbers.
RTM_HANDLE Columns(const char* name, const std::vector<std::pair<int, const char*>>& columns) {
  const RTM_HANDLE t = RtmCreateTable(name, 4, static_cast<uint32_t>(columns.size()));
  for (const auto& [type, column] : columns) RtmAddColumn(t, type, column);
  return t;
}

// Builds the header that opens a whole archive file; ArchiveSegment makes each segment's own. For
// files with segments, the length passed in counts this header together with them. Fields not set
// here keep what ArchiveFreshHeader gave them.
std::string Header(uint32_t count, uint32_t length, uint32_t first, uint32_t last) {
  ARCHIVE_HEADER h = ArchiveFreshHeader("REPO");
  h.timeStamp = 1767225600;
  h.entryCount = count;
  h.length = length;
  h.firstSequence = first;
  h.lastSequence = last;
  // An archive without entries has no time range, so both ends are 0; otherwise they lie 3600
  // seconds apart.
  h.firstTime = count != 0 ? 1767225600 : 0;
  h.lastTime = count != 0 ? 1767229200 : 0;
  std::array<unsigned char, kArchiveHeaderSize> bytes{};
  ArchiveEncodeHeader(h, bytes);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// One segment of the entries first .. first + count - 1 (every other one without a user, the
// odd ones naming object 500 of container 400), with its nine lists.
std::string ArchiveSegment(uint32_t first, uint32_t count) {
  // The body is built first because the segment's header records its length. The order of the
  // appends is the order of the tables in the segment: nine lists, then the entries.
  std::string body = Table(zovev_test::MakeSeededTable("Class List"));
  RTM_HANDLE users = Columns("Users", {{RTM_STRING, "Object_Name"}, {RTM_LONG, "User_Id"}, {RTM_LONG, "Server_User_Id"}});
  RTM_ROW r = RtmAddRow(users);
  RtmSetValue(users, r, 0, RTM_VAL("tester"));
  RtmSetValue(users, r, 1, RTM_VAL(7));
  RtmSetValue(users, r, 2, RTM_VAL(7));
  body += Table(users);
  RTM_HANDLE sessions = Columns("Sessions", {{RTM_LONG, "Id"}, {RTM_LONG, "User_Id"}, {RTM_STRING, "Login_Name"}});
  r = RtmAddRow(sessions);
  // The segment's first sequence number doubles as the session id, and the entries below refer to
  // it: sessions 10 and 13 in the two-segment seed.
  RtmSetValue(sessions, r, 0, RTM_VAL(static_cast<int>(first)));
  RtmSetValue(sessions, r, 1, RTM_VAL(7));
  RtmSetValue(sessions, r, 2, RTM_VAL("tester"));
  body += Table(sessions);
  for (const char* list : {"Property List", "Physical Property List", "Feature List", "Trace Event List"})
    body += Table(zovev_test::MakeSeededTable(list));
  RTM_HANDLE objects = Columns("Objects", {{RTM_LONG, "Object_Id"}, {RTM_SHORT, "Class_Id"}, {RTM_LONG, "Container_Id"},
                                           {RTM_STRING, "Object_Name"}, {RTM_STRING, "Log_Name"}});
  r = RtmAddRow(objects);
  RtmSetValue(objects, r, 0, RTM_VAL(500));
  RtmSetValue(objects, r, 1, RTM_VAL(4));
  RtmSetValue(objects, r, 2, RTM_VAL(400));
  RtmSetValue(objects, r, 3, RTM_VAL("Customer"));
  RtmSetValue(objects, r, 4, RTM_VAL(""));
  body += Table(objects);
  RTM_HANDLE containers = Columns("Containers", {{RTM_LONG, "Object_Id"}, {RTM_SHORT, "Class_Id"},
                                                 {RTM_STRING, "Object_Name"}, {RTM_STRING, "Log_Name"}});
  r = RtmAddRow(containers);
  RtmSetValue(containers, r, 0, RTM_VAL(400));
  RtmSetValue(containers, r, 1, RTM_VAL(3));
  RtmSetValue(containers, r, 2, RTM_VAL("Orders"));
  RtmSetValue(containers, r, 3, RTM_VAL("orders"));
  body += Table(containers);
  RTM_HANDLE entries = Columns("Trace", {{RTM_LONG, "Sequence"}, {RTM_DATE, "Trace_Time"}, {RTM_LONG, "Session_Id"},
                                         {RTM_SHORT, "Event_Id"}, {RTM_LONG, "Object_Id"}, {RTM_LONG, "Container_Id"},
                                         {RTM_LONG, "User_Id"}, {RTM_LONG, "Tag_1"}, {RTM_LONG, "Tag_2"},
                                         {RTM_STRING, "Value"}});
  for (uint32_t i = 0; i < count; ++i) {
    r = RtmAddRow(entries);
    NRV_TM when{};
    when.tm_year = 126;
    when.tm_mday = 1;
    when.tm_min = static_cast<int>(i);
    when.tm_isdst = -1;
    RtmSetValue(entries, r, 0, RTM_VAL(static_cast<int>(first + i)));
    RtmSetValue(entries, r, 1, RTM_VAL(&when));
    RtmSetValue(entries, r, 2, RTM_VAL(static_cast<int>(first)));
    RtmSetValue(entries, r, 3, RTM_VAL(i % 2 ? 3 : 1));
    // i counts within the segment and is not the sequence number: with first 13 and count 4,
    // entries 14 and 16 name the object, while 13 and 15 leave both cells NULL.
    if (i % 2) {
      RtmSetValue(entries, r, 4, RTM_VAL(500));
      RtmSetValue(entries, r, 5, RTM_VAL(400));
    }
    if (i % 3 != 2) RtmSetValue(entries, r, 6, RTM_VAL(7));
    RtmSetValue(entries, r, 9, RTM_VAL("a value"));
  }
  body += Table(entries);
  ARCHIVE_HEADER h = ArchiveFreshHeader("REPO");
  h.timeStamp = 1767225600;
  h.entryCount = count;
  h.length = static_cast<uint32_t>(kArchiveHeaderSize + body.size());
  h.firstSequence = first;
  // count must be at least 1 here, or the last number would fall before the first; first 10 and
  // count 3 give 12.
  h.lastSequence = first + count - 1;
  std::array<unsigned char, kArchiveHeaderSize> bytes{};
  ArchiveEncodeHeader(h, bytes);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) + body;
}

void ArchiveSeeds(const std::string& dir) {
  Put(dir, "fresh", Header(0, 0, 0, 0));
  // The second segment starts where the first ends, 10 to 12 and then 13 to 16, so the file header
  // can give 7 entries from 10 to 16 without a gap.
  const std::string one = ArchiveSegment(10, 3), two = ArchiveSegment(13, 4);
  const uint32_t both = static_cast<uint32_t>(kArchiveHeaderSize + one.size() + two.size());
  Put(dir, "two-segments", Header(7, both, 10, 16) + one + two);
  // The second segment cut off in its lists, the header still counting it.
  const std::string cut = one + two.substr(0, two.size() / 2);
  // The file header's length matches the shortened data, so the disagreement lies in the second
  // segment, whose own header still gives its full length.
  Put(dir, "segment-cut-off", Header(7, static_cast<uint32_t>(kArchiveHeaderSize + cut.size()), 10, 16) + cut);
  std::string zero = one;
  // The bytes are overwritten in place, so the size, count and range given in the file header are
  // the same as for the untouched segment.
  for (int i = 0; i < 4; ++i) zero[269 + static_cast<size_t>(i)] = '\0';
  Put(dir, "zero-length-segment", Header(3, static_cast<uint32_t>(kArchiveHeaderSize + zero.size()), 10, 12) + zero);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds SOURCE_DIR\n");
    return 2;
  }
  const std::string rowset = std::string(argv[1]) + "/fuzz/corpus/rowset_file";
  const std::string cache = std::string(argv[1]) + "/fuzz/corpus/cache_file";
  ArchiveSeeds(std::string(argv[1]) + "/fuzz/corpus/archive_file");

  Put(rowset, "empty-table", Table(RtmCreateTable("Nothing", 0, 0)));

  // Every column type, a marked column, NULLs, extremes and an empty text.
  RTM_HANDLE all = RtmCreateTable("All Types", 4, 4);
  RtmAddColumn(all, RTM_SHORT, "S");
  RtmAddColumn(all, RTM_LONG, "L");
  RtmAddColumn(all, RTM_STRING, "T");
  RtmAddColumn(all, RTM_DATE, "D");
  RtmMarkColumn(all, 1);
  NRV_TM when{};
  when.tm_year = 124;
  when.tm_mon = 1;
  when.tm_mday = 29;
  when.tm_hour = 23;
  when.tm_isdst = -1;
  RTM_ROW r = RtmAddRow(all);
  RtmSetValue(all, r, 0, RTM_VAL(-32768));
  RtmSetValue(all, r, 1, RTM_VAL(static_cast<int64_t>(INT64_MIN)));
  RtmSetValue(all, r, 2, RTM_VAL("text with 'quotes' and \xc3\xa9"));
  RtmSetValue(all, r, 3, RTM_VAL(&when));
  r = RtmAddRow(all);  // all NULL
  r = RtmAddRow(all);
  RtmSetValue(all, r, 0, RTM_VAL(32767));
  RtmSetValue(all, r, 1, RTM_VAL(static_cast<int64_t>(INT64_MAX)));
  // An empty text is a value, unlike the NULL in the row above; this row's date is left NULL.
  RtmSetValue(all, r, 2, RTM_VAL(""));
  Put(rowset, "all-types", Table(all));

  // Two tables one after the other, the second written as a row stream.
  RTM_HANDLE a = RtmCreateTable("First", 1, 1);
  RtmAddColumn(a, RTM_STRING, "Name");
  RtmSetValue(a, RtmAddRow(a), 0, RTM_VAL("one"));
  RTM_HANDLE b = RtmCreateTable("Streamed", 2, 2);
  RtmAddColumn(b, RTM_SHORT, "Id");
  RtmAddColumn(b, RTM_STRING, "Name");
  std::string two = Table(a) + WrittenBytes([&](std::FILE* f) {
                      // The stream is begun while b has no rows. Each row is filled before it goes
                      // to RtmStreamRow, and b is deleted only after RtmEndRowStream.
                      RtmBeginRowStream(f, b);
                      for (int i = 1; i <= 3; ++i) {
                        RTM_ROW row = RtmAddRow(b);
                        RtmSetValue(b, row, 0, RTM_VAL(i));
                        RtmSetValue(b, row, 1, RTM_VAL(std::to_string(i * 11).c_str()));
                        RtmStreamRow(row);
                      }
                      RtmEndRowStream(b);
                    });
  RtmDeleteTable(b);
  Put(rowset, "two-tables", two);
  Put(rowset, "class-list", Table(zovev_test::MakeSeededTable("Class List")));

  // The cache file: the seeded lists as they are (raw form: a leading odd byte), and edits.
  std::string body;
  for (int i = 0; i < zovev_repository::kSystemListCount; ++i) {
    RTM_HANDLE t = zovev_test::MakeSeededTable(zovev_repository::kSystemListFileOrder[i]);
    // A list without a seeded table still gets an empty one under its name, so each place in the
    // file order is filled.
    if (t == 0) t = RtmCreateTable(zovev_repository::kSystemListFileOrder[i], 0, 0);
    body += Table(t);
  }
  Put(cache, "raw-seeded-lists", "\x01" + body);
  Put(cache, "edit-none", std::string(1, '\0'));
  // op list a b: 0 retype, 1 rename, 2 delete row, 3 NULL, 4 odd value, 5 empty, 6 drop column,
  // 7 add column, 8 repeat row, 9 swap lists.
  Put(cache, "edit-class-name-as-date", std::string("\0" "\0\0\1\3", 5));
  Put(cache, "edit-class-id-as-text", std::string("\0" "\0\0\0\2", 5));
  Put(cache, "edit-null-and-odd-cells", std::string("\0" "\3\0\0\1" "\4\0\1\7" "\4\x0b\2\0" "\3\x0e\0\0", 17));
  Put(cache, "edit-empty-optional-lists", std::string("\0" "\5\6\0\0" "\5\7\0\1" "\5\x0b\0\0", 13));
  // Operations 8 and 9 need hex escapes, as octal ones stop at digit 7.
  Put(cache, "edit-duplicate-names", std::string("\0" "\1\0\0\1" "\x08\0\3\0" "\x07\x02\0\1", 13));
  Put(cache, "edit-swap-and-drop", std::string("\0" "\x09\0\0\x0e" "\x06\x03\x01\0" "\x02\x0f\x00\x00", 13));
  return 0;
}
