// Writes the binary seeds of the row-set and cache-file targets into fuzz/corpus/ (the text
// targets' seeds are written by hand):  fuzz_make_seeds SOURCE_DIR
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "repository/system_list_names.h"
#include "rowset/rtm.h"
#include "system_tables_fixture.h"

using namespace zovev_fuzz;

namespace {

std::string Table(RTM_HANDLE t) {
  std::string out = WrittenBytes([&](std::FILE* f) { RtmWriteTable(f, t); });
  RtmDeleteTable(t);
  return out;
}

void Put(const std::string& dir, const char* name, const std::string& bytes) {
  if (!WriteFile(dir + "/" + name, bytes)) std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds SOURCE_DIR\n");
    return 2;
  }
  const std::string rowset = std::string(argv[1]) + "/fuzz/corpus/rowset_file";
  const std::string cache = std::string(argv[1]) + "/fuzz/corpus/cache_file";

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
  Put(cache, "edit-duplicate-names", std::string("\0" "\1\0\0\1" "\x08\0\3\0" "\x07\x02\0\1", 13));
  Put(cache, "edit-swap-and-drop", std::string("\0" "\x09\0\0\x0e" "\x06\x03\x01\0" "\x02\x0f\x00\x00", 13));
  return 0;
}
