// The system-table cache file (repository/cache_file.cpp) and the lookups over what it loads.
//
// The first byte chooses the form of the rest of the input:
//  - even: edits of the seeded system lists, four bytes each (operation, list, a, b): a column's
//    type changed, a column renamed, dropped or added, rows deleted or repeated, cells set to
//    NULL, to odd numbers or to odd texts, lists emptied or swapped. The edited lists are written
//    as a file with valid checksums, so the load is reached with every kind of content.
//  - odd: the bytes after the file's head (written here, so the stamp and name match).
// A load that succeeds must give back exactly the lists that were written, and only lists with
// the server's columns load; every lookup and the id caches then run over them. A load that
// fails must leave no list behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "repository/system_list_names.h"
#include "rowset/rtm.h"
#include "system_tables_fixture.h"
#include "zovev/message.h"
#include "zovev/repository.h"

using namespace zovev_fuzz;

namespace {

constexpr int kLists = zovev_repository::kSystemListCount;

class FuzzRepository : public CFVRepository {
 public:
  using CFVRepository::CFVRepository;
  using CFVRepository::CacheStamp;
  using CFVRepository::GetSystemTableFileName;
  using CFVRepository::LoadSystemTablesFromFile;
  // The lookup maps that a system-table load builds after the file.
  void BuildMaps() {
    BuildNameSysLookups(m_hPhysicalPropertyList, m_PhysicalPropIdMap, m_PhysicalPropNameMap,
                        "Physical_Property_Id", "Physical_Property_Name", "System_Id");
    BuildNameSysLookups(m_hPhysicalDatatypeList, m_DataTypePairMap, m_DataTypeNameMap,
                        "DataType_Id", "DataType_Name", "DBMS_Id");
  }
};
struct Dropper {
  void operator()(CFVObject* object) const { object->Drop(); }
};

NRV_TM Stamp() {
  NRV_TM t;
  t.tm_year = 124;
  t.tm_mon = 1;
  t.tm_mday = 3;
  t.tm_hour = 10;
  t.tm_isdst = -1;
  return t;
}

std::string Head(int32_t seconds, const std::string& name) {
  std::string h = "JXTR";
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((static_cast<uint32_t>(seconds) >> (8 * i)) & 0xFF));
  h.push_back(static_cast<char>(name.size() & 0xFF));
  h.push_back(static_cast<char>(name.size() >> 8));
  return h + name;
}

const char* const kTexts[] = {"", "Entity", "Library", "Font", "Owner", "x'; --", "\xc3\xa9\xff",
                              "A very long name that runs well past the thirty-one characters of a name field"};

// The list with one column's type changed; cells are carried over as far as they convert.
RTM_HANDLE Retyped(RTM_HANDLE t, int column, int type, int dropColumn = -1) {
  RTM_HANDLE u = RtmCreateTable(RtmGetTableName(t), RtmGetRowCount(t), static_cast<uint32_t>(RtmGetColumnCount(t)));
  std::vector<int> from;
  for (int c = 0; c < RtmGetColumnCount(t); ++c) {
    if (c == dropColumn) continue;
    RtmAddColumn(u, c == column ? type : RtmGetColumnType(t, c), RtmGetColumnName(t, c));
    from.push_back(c);
  }
  static const NRV_TM kDate = Stamp();
  for (RTM_ROW r = RtmGetRow(t, 0); r != 0; r = RtmGetNextRow(t, r)) {
    RTM_ROW n = RtmAddRow(u);
    for (int k = 0; k < static_cast<int>(from.size()); ++k) {
      const int c = from[k];
      if (RtmIsNull(c, r)) continue;
      const int have = RtmGetColumnType(t, c), want = RtmGetColumnType(u, k);
      const RTM_VAL v = RtmGetValue(c, r);
      const bool haveInt = have == RTM_SHORT || have == RTM_LONG;
      const bool wantInt = want == RTM_SHORT || want == RTM_LONG;
      if (have == want || (haveInt && wantInt)) RtmSetValue(u, n, k, v);
      else if (haveInt && want == RTM_STRING) RtmSetValue(u, n, k, RTM_VAL(std::to_string(v.lValue).c_str()));
      else if (have == RTM_STRING && wantInt) RtmSetValue(u, n, k, RTM_VAL(static_cast<int64_t>(std::atoll(v.pszValue))));
      else if (want == RTM_DATE) RtmSetValue(u, n, k, RTM_VAL(&kDate));
    }
  }
  RtmDeleteTable(t);
  return u;
}

void Edit(std::vector<RTM_HANDLE>& lists, const uint8_t* p) {
  const int op = p[0] % 10;
  RTM_HANDLE& t = lists[p[1] % kLists];
  const int columns = RtmGetColumnCount(t);
  const uint32_t rows = RtmGetRowCount(t);
  const int column = columns > 0 ? p[2] % columns : 0;
  const RTM_ROW row = rows > 0 ? RtmGetRow(t, p[2] % rows) : 0;
  const int cell = columns > 0 ? p[3] % columns : 0;
  switch (op) {
    case 0:
      if (columns > 0) t = Retyped(t, column, p[3] % 4);
      break;
    case 1:  // renamed to another column's name, or to a new one
      if (columns > 0) {
        const std::string name = p[3] % 2 ? std::string(RtmGetColumnName(t, cell)) : std::string("Other_Name");
        RtmRenameColumn(t, column, name.c_str());
      }
      break;
    case 2:
      if (row != 0) RtmDeleteRow(row);
      break;
    case 3:
      if (row != 0 && columns > 0) RtmSetNull(t, row, cell);
      break;
    case 4:  // an odd number or text in a cell of its own type
      if (row != 0 && columns > 0) {
        const int type = RtmGetColumnType(t, cell);
        if (type == RTM_STRING) RtmSetValue(t, row, cell, RTM_VAL(kTexts[p[3] % (sizeof kTexts / sizeof *kTexts)]));
        else if (type != RTM_DATE) {
          const int64_t odd[] = {0, -1, 65535, 32767, -32768, 1 << 20, INT64_MIN, INT64_MAX};
          RtmSetValue(t, row, cell, RTM_VAL(odd[p[3] % 8]));
        }
      }
      break;
    case 5: {  // emptied: no rows, or no columns either
      RTM_HANDLE u = p[3] % 2 ? RtmCreateTable(RtmGetTableName(t), 0, 0) : RtmCopyTable(0, t);
      if (p[3] % 2 == 0) RtmClearTable(u);
      RtmDeleteTable(t);
      t = u;
      break;
    }
    case 6:
      if (columns > 0) t = Retyped(t, -1, 0, column);
      break;
    case 7:
      RtmAddColumn(t, p[3] % 4, columns > 0 && p[3] % 2 ? RtmGetColumnName(t, column) : "Extra");
      break;
    case 8:  // a row repeated
      if (row != 0) {
        RTM_ROW n = RtmAddRow(t);
        for (int c = 0; c < columns; ++c)
          if (!RtmIsNull(c, row)) RtmSetValue(t, n, c, RtmGetValue(c, row));
      }
      break;
    case 9:
      std::swap(t, lists[p[3] % kLists]);
      break;
  }
}

// Whether the table has the server's columns as the load takes them: the two key columns of
// the seeded list of its position, and no column of a type other than the seeded list's column
// of that name. (A list may lack the others; the seeded lists hold only the columns the client
// reads, so a column they lack is not judged here.)
bool HasServerColumns(RTM_HANDLE t, int position) {
  const zovev_test::SeededList* seeded = zovev_test::FindSeededList(zovev_repository::kSystemListFileOrder[position]);
  if (seeded == nullptr) return false;
  auto typeOf = [](const dbi::Column& col) {
    return col.kind == dbi::ColumnKind::Short ? RTM_SHORT
           : col.kind == dbi::ColumnKind::Integer ? RTM_LONG
           : col.kind == dbi::ColumnKind::Text ? RTM_STRING : RTM_DATE;
  };
  for (size_t k = 0; k < seeded->columns.size() && k < 2; ++k)
    if (RtmGetColumnIndex(t, seeded->columns[k].name.c_str()) < 0) return false;
  for (int c = 0; c < RtmGetColumnCount(t); ++c)
    for (const dbi::Column& col : seeded->columns)
      if (col.name == RtmGetColumnName(t, c) && typeOf(col) != RtmGetColumnType(t, c)) return false;
  return true;
}

void Touch(const char* text) {
  if (text != nullptr) FUZZ_CHECK(std::strlen(text) < (1u << 26), "a looked-up name is a text");
}

// Every lookup over the loaded lists, with the ids and names the lists hold and a few others.
void RunLookups(FuzzRepository& r) {
  r.BuildMaps();
  r.CacheClassIds();
  r.CachePhysicalObjTypeIds();
  std::vector<uint16_t> ids = {0, 1, 2, 3, 4, 5, 101, 65535};
  std::vector<std::string> names = {"", "Font", "Color1", "Entity", "Owner", "None", "SQL Anywhere"};
  for (int p = 1; p <= kLists; ++p) {
    RTM_HANDLE t = r.GetSystemTable(zovev_repository::kSystemListFileOrder[p - 1]);
    if (t == 0) continue;
    for (RTM_ROW row = RtmGetRow(t, 0); row != 0 && ids.size() < 200; row = RtmGetNextRow(t, row))
      for (int c = 0; c < RtmGetColumnCount(t); ++c) {
        if (RtmIsNull(c, row)) continue;
        if (RtmGetColumnType(t, c) == RTM_STRING) names.emplace_back(RtmGetValue(c, row).pszValue);
        else if (RtmGetColumnType(t, c) != RTM_DATE) ids.push_back(static_cast<uint16_t>(RtmGetValue(c, row).lValue));
      }
  }
  for (uint16_t id : ids) {
    Touch(r.GetFeatureName(id));
    r.IsFeatureRequired(id);
    Touch(r.GetMacroRelationshipName(id));
    Touch(r.GetDBMSName(id));
    Touch(r.GetLockTypeName(id));
    Touch(r.GetToolName(id));
    Touch(r.GetTraceEventName(id));
    Touch(r.GetRelationshipTypeName(id));
    Touch(r.GetAttGroupTypeName(id));
    Touch(r.GetIndexTypeName(id));
    Touch(r.GetDataTypeName(id));
    Touch(r.GetPhysicalObjTypeName(id));
    r.IsTextProperty(id);
    Touch(r.GetClassNameFromId(static_cast<short>(id)));
    Touch(r.ClassFromProperty(id));
    Touch(r.GetSystemName(id));
    Touch(r.GetRIRule(id));
    Touch(r.GetActionName(id));
    Touch(r.GetMergeOptionName(id));
    Touch(r.GetPhysicalPropName(id));
    r.GetPhysicalPropSystemId(id);
    r.FeatureIdToDecorType(id);
    for (uint16_t other : {ids[0], ids[1], ids.back()}) {
      r.GetPropertyFeatureType(id, other);
      RTM_VAL v = r.GetPropertyFeatureValue(id, other);
      (void)v;
      Touch(r.GetPhysicalDataTypeName(id, other));
    }
  }
  for (const std::string& name : names) {
    const char* n = name.c_str();
    r.GetClassId(n);
    r.GetFeatureId(n);
    r.GetMacroRelationshipId(n);
    r.GetLockTypeId(n);
    r.GetToolId(n);
    r.GetRelationshipTypeId(n);
    r.GetAttGroupTypeId(n);
    r.GetIndexTypeId(n);
    r.GetDataTypeId(n);
    r.GetPhysicalObjTypeId(n);
    r.GetPropertyIdByNameOnly(n);
    r.FindDecoration(n);
    r.GetPropertyId(ids.back(), n);
    r.GetDBMSId(n);
    r.GetSystemId(n);
    r.GetRIRule(n);
    r.GetActionId(n);
    r.GetMergeOptionId(n);
    for (int system : {0, 1, 2, 101}) r.GetPhysicalPropId(n, system);
  }
  r.GetMaxDBMSId();
  r.GetMaxDataTypeId();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Quiet quiet;
  ScratchDir();
  NRV_TM stamp = Stamp();
  const int32_t seconds = FuzzRepository::CacheStamp(stamp);
  FUZZ_CHECK(seconds != 0, "the stamp is a time");

  // The lists as the file will hold them (0: an empty row set in that place).
  std::vector<RTM_HANDLE> lists(kLists, 0);
  std::string body;
  const bool edited = data[0] % 2 == 0;
  if (edited) {
    for (int i = 0; i < kLists; ++i) lists[i] = zovev_test::MakeSeededTable(zovev_repository::kSystemListFileOrder[i]);
    for (size_t at = 1; at + 4 <= size && at < 1 + 4 * 64; at += 4) Edit(lists, data + at);
    body = WrittenBytes([&](std::FILE* f) {
      for (int i = 0; i < kLists; ++i) {
        RTM_HANDLE t = lists[i] != 0 ? lists[i] : RtmCreateTable(zovev_repository::kSystemListFileOrder[i], 0, 0);
        FUZZ_CHECK(RtmWriteTable(f, t) == 1, "an edited list is written");
        if (t != lists[i]) RtmDeleteTable(t);
      }
    });
  } else {
    body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  }

  std::unique_ptr<FuzzRepository, Dropper> repository(new FuzzRepository("REPO"));
  std::string file;
  repository->GetSystemTableFileName(file);
  FUZZ_CHECK(WriteFile(file, Head(seconds, "REPO") + body), file);
  const NRVRC rc = repository->LoadSystemTablesFromFile(stamp);
  FUZZ_CHECK(rc == 0 || rc == 67, "the load answers 0 or 67, not " + std::to_string(rc));

  if (rc != 0) {
    for (int p = 1; p <= kLists; ++p)
      FUZZ_CHECK(repository->GetSystemTable(zovev_repository::kSystemListFileOrder[p - 1]) == 0,
                 "a refused file leaves no list behind");
  } else {
    // What came back is what was written, less fonts, colours and the empty optional lists.
    bool serverColumns = true;
    for (int p = 1; p <= kLists; ++p) {
      RTM_HANDLE loaded = repository->GetSystemTable(zovev_repository::kSystemListFileOrder[p - 1]);
      if (loaded != 0) serverColumns = serverColumns && HasServerColumns(loaded, p - 1);
      if (!edited) continue;
      RTM_HANDLE written = lists[p - 1];
      const bool optional = p == 7 || p == 8 || p == 12 || p == 13;
      if (p == 18 || p == 19 || (optional && (written == 0 || RtmGetRowCount(written) == 0))) {
        FUZZ_CHECK(loaded == 0, std::string("not taken from the file: ") + zovev_repository::kSystemListFileOrder[p - 1]);
        continue;
      }
      const std::string want = written != 0 ? DumpTable(written) : "table '" + std::string(zovev_repository::kSystemListFileOrder[p - 1]) + "'\n";
      FUZZ_CHECK(DumpTable(loaded) == want, "loaded:\n" + DumpTable(loaded) + "written:\n" + want);
    }
    FUZZ_CHECK(serverColumns, "a file whose lists have other columns does not load");
    RunLookups(*repository);
  }
  repository.reset();
  CFVObject::m_pCurrentRepository = nullptr;
  for (RTM_HANDLE t : lists)
    if (t != 0) RtmDeleteTable(t);
  std::remove(file.c_str());
  return 0;
}
