// Lookup speed over the physical-property and physical data-type lists: the hashed name+system map
// and the id maps of a repository, against a plain scan of the same table.
#include <benchmark/benchmark.h>

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "rowset/rtm.h"
#include "zovev/repository.h"

namespace {

constexpr int kPropRows = 2000;
constexpr int kPropSystems = 5;
constexpr int kPropsPerSystem = kPropRows / kPropSystems;
constexpr uint16_t kPropSystemIds[kPropSystems] = {172, 174, 176, 180, 190};

constexpr int kTypeRows = 1100;
constexpr int kTypeDbmsCount = 10;
constexpr int kTypesPerDbms = kTypeRows / kTypeDbmsCount;
constexpr uint16_t kTypeDbmsBase = 170;

// Property names come in families that share a long prefix and differ in a numbered tail, the
// way real property lists read. Even-numbered names exist under every system, odd-numbered ones
// carry the system in their tail and exist under that system only.
const char* const kPrefixes[] = {"STORAGE_INITIAL_EXTENT", "STORAGE_NEXT_EXTENT", "PARTITION_RANGE_BOUND",
                                 "INDEX_OPTION_FILL",      "TABLESPACE_DEFAULT",  "LOGGING_MODE",
                                 "PCTFREE",                "BUFFER_POOL"};

std::string PropName(int k, uint16_t system) {
  char text[64];
  const char* prefix = kPrefixes[k % 8];
  if (k % 2 == 0)
    std::snprintf(text, sizeof text, "%s_%04d", prefix, k);
  else
    std::snprintf(text, sizeof text, "%s_%04d_S%u", prefix, k, static_cast<unsigned>(system));
  return text;
}

std::string TypeName(int k) {
  char text[48];
  std::snprintf(text, sizeof text, "%s_%03d()", k % 2 ? "VARCHAR" : "NUMERIC", k);
  return text;
}

struct PropKey {
  std::string name;
  uint16_t system;
  uint16_t id;
};

// Every (name, system, id) of the property list, in row order (system after system).
std::vector<PropKey> PropKeys() {
  std::vector<PropKey> keys;
  keys.reserve(kPropRows);
  for (int s = 0; s < kPropSystems; ++s)
    for (int k = 0; k < kPropsPerSystem; ++k)
      keys.push_back({PropName(k, kPropSystemIds[s]), kPropSystemIds[s],
                      static_cast<uint16_t>(1 + s * kPropsPerSystem + k)});
  return keys;
}

RTM_HANDLE PropertyTable() {
  RTM_HANDLE t = RtmCreateTable("Physical Property List", kPropRows, 7);
  RtmAddColumn(t, RTM_SHORT, "Physical_Property_Id");
  RtmAddColumn(t, RTM_STRING, "Physical_Property_Name");
  RtmAddColumn(t, RTM_SHORT, "System_Id");
  RtmAddColumn(t, RTM_SHORT, "Is_Number");
  RtmAddColumn(t, RTM_SHORT, "Is_String");
  RtmAddColumn(t, RTM_SHORT, "Is_Object");
  RtmAddColumn(t, RTM_SHORT, "Value_Object_Class_Id");
  for (const PropKey& key : PropKeys()) {
    RTM_ROW r = RtmAddRow(t);
    RtmSetValue(t, r, 0, RTM_VAL(static_cast<int>(key.id)));
    RtmSetValue(t, r, 1, RTM_VAL(key.name.c_str()));
    RtmSetValue(t, r, 2, RTM_VAL(static_cast<int>(key.system)));
    RtmSetValue(t, r, 3, RTM_VAL(static_cast<int>(key.id % 3 == 0)));
    RtmSetValue(t, r, 4, RTM_VAL(static_cast<int>(key.id % 3 == 1)));
    RtmSetValue(t, r, 5, RTM_VAL(static_cast<int>(key.id % 3 == 2)));
    RtmSetValue(t, r, 6, RTM_VAL(key.id % 3 == 2 ? 16 : 0));
  }
  return t;
}

RTM_HANDLE DataTypeTable() {
  RTM_HANDLE t = RtmCreateTable("Physical Datatype List", kTypeRows, 3);
  RtmAddColumn(t, RTM_SHORT, "DataType_Id");
  RtmAddColumn(t, RTM_STRING, "DataType_Name");
  RtmAddColumn(t, RTM_SHORT, "DBMS_Id");
  for (int d = 0; d < kTypeDbmsCount; ++d)
    for (int k = 1; k <= kTypesPerDbms; ++k) {
      RTM_ROW r = RtmAddRow(t);
      const std::string name = TypeName(k);
      RtmSetValue(t, r, 0, RTM_VAL(k));
      RtmSetValue(t, r, 1, RTM_VAL(name.c_str()));
      RtmSetValue(t, r, 2, RTM_VAL(kTypeDbmsBase + d));
    }
  return t;
}

// A repository holding both lists; adopting them builds the maps. Released with Drop().
CFVRepository* MakeRepository() {
  auto* repository = new CFVRepository("BENCH");
  repository->AdoptSystemTable("Physical Property List", PropertyTable());
  repository->AdoptSystemTable("Physical Datatype List", DataTypeTable());
  return repository;
}

// The keys visited in a stride that jumps across the whole table.
size_t Next(size_t i, size_t n) { return (i + 7919) % n; }

// Average map probes per stored row: how far linear probing pushed colliding keys.
double AverageProbes(const std::vector<PropKey>& keys) {
  std::unordered_set<uint32_t> used;
  uint64_t probes = 0;
  for (const PropKey& key : keys) {
    uint32_t h = CFVRepository::NameSysHash(key.name.c_str(), key.system);
    ++probes;
    while (used.count(h) != 0) {
      ++h;
      ++probes;
    }
    used.insert(h);
  }
  return static_cast<double>(probes) / static_cast<double>(keys.size());
}

void BM_PropIdByNameSystemHit(benchmark::State& state) {
  CFVRepository* r = MakeRepository();
  const std::vector<PropKey> keys = PropKeys();
  size_t i = 0;
  for (auto _ : state) {
    const PropKey& key = keys[i];
    const uint16_t id = r->GetPhysicalPropId(key.name.c_str(), key.system);
    if (id != key.id) state.SkipWithError("wrong id");
    benchmark::DoNotOptimize(id);
    i = Next(i, keys.size());
  }
  state.counters["probes_per_row"] = AverageProbes(keys);
  r->Drop();
}
BENCHMARK(BM_PropIdByNameSystemHit);

// Misses of two kinds: a name of the list under a system that lacks it, and an unknown name of
// a known family.
void BM_PropIdByNameSystemMiss(benchmark::State& state) {
  CFVRepository* r = MakeRepository();
  std::vector<PropKey> misses;
  for (const PropKey& key : PropKeys()) {
    misses.push_back({key.name, static_cast<uint16_t>(key.system + 1), 0});
    misses.push_back({key.name + "X", key.system, 0});
  }
  size_t i = 0;
  for (auto _ : state) {
    const PropKey& key = misses[i];
    const uint16_t id = r->GetPhysicalPropId(key.name.c_str(), key.system);
    if (id != 0) state.SkipWithError("unexpected hit");
    benchmark::DoNotOptimize(id);
    i = Next(i, misses.size());
  }
  r->Drop();
}
BENCHMARK(BM_PropIdByNameSystemMiss);

void BM_PropInfoByName(benchmark::State& state) {
  CFVRepository* r = MakeRepository();
  const std::vector<PropKey> keys = PropKeys();
  size_t i = 0;
  for (auto _ : state) {
    const PropKey& key = keys[i];
    uint16_t id = 0, classId = 0;
    int isNumber = 0, isString = 0, isObject = 0;
    benchmark::DoNotOptimize(
        r->GetPhysicalPropInfo(key.name.c_str(), key.system, id, isNumber, isString, isObject, classId));
    benchmark::DoNotOptimize(id);
    i = Next(i, keys.size());
  }
  r->Drop();
}
BENCHMARK(BM_PropInfoByName);

void BM_PropRowById(benchmark::State& state) {
  CFVRepository* r = MakeRepository();
  size_t i = 0;
  for (auto _ : state) {
    const RTM_ROW row = r->GetPhysicalPropRow(static_cast<uint16_t>(1 + i));
    if (row == 0) state.SkipWithError("no row");
    benchmark::DoNotOptimize(row);
    i = Next(i, kPropRows);
  }
  r->Drop();
}
BENCHMARK(BM_PropRowById);

void BM_PropInfoById(benchmark::State& state) {
  CFVRepository* r = MakeRepository();
  size_t i = 0;
  for (auto _ : state) {
    const char* name = nullptr;
    uint16_t system = 0, classId = 0;
    int isNumber = 0, isString = 0, isObject = 0;
    benchmark::DoNotOptimize(r->GetPhysicalPropInfo(static_cast<uint16_t>(1 + i), name, system, isNumber,
                                                    isString, isObject, classId));
    benchmark::DoNotOptimize(name);
    i = Next(i, kPropRows);
  }
  r->Drop();
}
BENCHMARK(BM_PropInfoById);

void BM_DataTypeNameByDbmsAndId(benchmark::State& state) {
  CFVRepository* r = MakeRepository();
  size_t i = 0;
  for (auto _ : state) {
    const uint16_t dbms = static_cast<uint16_t>(kTypeDbmsBase + i / kTypesPerDbms);
    const uint16_t type = static_cast<uint16_t>(1 + i % kTypesPerDbms);
    const char* name = r->GetPhysicalDataTypeName(dbms, type);
    if (*name == '\0') state.SkipWithError("no name");
    benchmark::DoNotOptimize(name);
    i = Next(i, kTypeRows);
  }
  r->Drop();
}
BENCHMARK(BM_DataTypeNameByDbmsAndId);

// Data-type text to type id: the name part goes through the data-type name map.
void BM_EncodeDataType(benchmark::State& state) {
  CFVRepository* r = MakeRepository();
  std::vector<std::string> texts;
  for (int k = 1; k <= kTypesPerDbms; ++k) {
    std::string name = TypeName(k);
    name.resize(name.size() - 2);
    texts.push_back(name + "(10,2)");
  }
  size_t i = 0;
  uint16_t typeId = 0, length = 0;
  int16_t scale = 0;
  std::string rest;
  for (auto _ : state) {
    const uint16_t dbms = static_cast<uint16_t>(kTypeDbmsBase + i % kTypeDbmsCount);
    r->EncodeDataType(dbms, texts[i % texts.size()].c_str(), typeId, length, scale, rest);
    benchmark::DoNotOptimize(typeId);
    i = Next(i, kTypeRows);
  }
  r->Drop();
}
BENCHMARK(BM_EncodeDataType);

// For comparison: the table scan the name map replaces. RtmFindRowByName matches the name only
// (the first system holding it); the same keys as the hit benchmark.
void BM_ScanFindRowByNameHit(benchmark::State& state) {
  CFVRepository* r = MakeRepository();
  const RTM_HANDLE t = r->GetPhysicalPropertyTable();
  const int nameCol = RtmGetColumnIndex(t, "Physical_Property_Name");
  const std::vector<PropKey> keys = PropKeys();
  size_t i = 0;
  for (auto _ : state) {
    const RTM_ROW row = RtmFindRowByName(t, nameCol, RTM_VAL(keys[i].name.c_str()));
    if (row == 0) state.SkipWithError("no row");
    benchmark::DoNotOptimize(row);
    i = Next(i, keys.size());
  }
  r->Drop();
}
BENCHMARK(BM_ScanFindRowByNameHit);

void BM_ScanFindRowByNameMiss(benchmark::State& state) {
  CFVRepository* r = MakeRepository();
  const RTM_HANDLE t = r->GetPhysicalPropertyTable();
  const int nameCol = RtmGetColumnIndex(t, "Physical_Property_Name");
  std::vector<std::string> misses;
  for (const PropKey& key : PropKeys()) misses.push_back(key.name + "X");
  size_t i = 0;
  for (auto _ : state) {
    const RTM_ROW row = RtmFindRowByName(t, nameCol, RTM_VAL(misses[i].c_str()));
    if (row != 0) state.SkipWithError("unexpected row");
    benchmark::DoNotOptimize(row);
    i = Next(i, misses.size());
  }
  r->Drop();
}
BENCHMARK(BM_ScanFindRowByNameMiss);

// The full equivalent of the name+system lookup without a map: a walk comparing both columns.
void BM_ScanNameAndSystemHit(benchmark::State& state) {
  CFVRepository* r = MakeRepository();
  const RTM_HANDLE t = r->GetPhysicalPropertyTable();
  const int nameCol = RtmGetColumnIndex(t, "Physical_Property_Name");
  const int sysCol = RtmGetColumnIndex(t, "System_Id");
  const std::vector<PropKey> keys = PropKeys();
  size_t i = 0;
  for (auto _ : state) {
    const PropKey& key = keys[i];
    RTM_ROW found = 0;
    for (RTM_ROW row = RtmGetRow(t, 0); row != 0; row = RtmGetNextRow(t, row)) {
      const char* name = RtmGetValue(nameCol, row).pszValue;
      if (name != nullptr && static_cast<uint16_t>(RtmGetValue(sysCol, row).lValue) == key.system &&
          strcasecmp(name, key.name.c_str()) == 0) {
        found = row;
        break;
      }
    }
    if (found == 0) state.SkipWithError("no row");
    benchmark::DoNotOptimize(found);
    i = Next(i, keys.size());
  }
  r->Drop();
}
BENCHMARK(BM_ScanNameAndSystemHit);

// The lookups above resolve their columns by name on every call; this is the cost of one.
void BM_ColumnIndexByName(benchmark::State& state) {
  CFVRepository* r = MakeRepository();
  const RTM_HANDLE t = r->GetPhysicalPropertyTable();
  for (auto _ : state) benchmark::DoNotOptimize(RtmGetColumnIndex(t, "Value_Object_Class_Id"));
  r->Drop();
}
BENCHMARK(BM_ColumnIndexByName);

}  // namespace
