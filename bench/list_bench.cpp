// The object-tree walk of a list over an object-list row set of n rows (libraries under the
// repository, diagrams in them, snapshots under diagrams): the depth-first order of the rows found
// through the index by parent id, beside the plain efficient form (a hash map of the rows by
// parent, made in the same walk) and the plain form that scans every row for each parent
// (quadratic). All walk the same rows in the same order; they report ns per row and the ratio to
// the hash map.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rowset/rtm.h"
#include "zovev/list.h"
#include "zovev/repository.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// n rows: one library per 16 objects under the repository, the rest diagrams in them, one in four
// of those a snapshot placed under the previous diagram.
RTM_HANDLE TreeRows(uint32_t n) {
  if (CFVRepository::m_nLibraryClass == 0) CFVRepository::m_nLibraryClass = 2;
  if (CFVRepository::m_nDiagramClass == 0) CFVRepository::m_nDiagramClass = 3;
  RTM_HANDLE rows = RtmCreateTable("Server Get Permission Objects", n, 7);
  const char* names[7] = {"Class_Id",    "Object_Id", "Container_Id", "Parent_Container_Occurrence",
                          "Object_Name", "Parent_Container_Relationship", "Access_Mode"};
  const int types[7] = {RTM_SHORT, RTM_LONG, RTM_LONG, RTM_LONG, RTM_STRING, RTM_SHORT, RTM_SHORT};
  for (int c = 0; c < 7; ++c) RtmAddColumn(rows, types[c], names[c]);
  uint32_t library = 0, diagram = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t id = 100 + i;
    RTM_ROW row = RtmAddRow(rows);
    const bool isLibrary = i % 16 == 0;
    const bool isSnapshot = !isLibrary && diagram != 0 && i % 4 == 0;
    RtmSetValue(rows, row, 0, RTM_VAL(int64_t{isLibrary ? 2 : 3}));
    RtmSetValue(rows, row, 1, RTM_VAL(int64_t{id}));
    RtmSetValue(rows, row, 2, RTM_VAL(int64_t{isLibrary ? 0 : (isSnapshot ? diagram : library)}));
    RtmSetValue(rows, row, 3, RTM_VAL(int64_t{0}));
    const std::string name = "OBJ_" + std::to_string(id);
    RtmSetValue(rows, row, 4, RTM_VAL(name.c_str()));
    RtmSetValue(rows, row, 5, RTM_VAL(int64_t{isSnapshot ? 2 : 1}));
    RtmSetValue(rows, row, 6, RTM_VAL(int64_t{0}));
    if (isLibrary) library = id;
    else if (!isSnapshot) diagram = id;
  }
  return rows;
}

template <typename Children>
void Walk(const std::vector<CFVObjectListRow>& rows, uint32_t parent, const Children& children,
          std::unordered_set<uint32_t>& entered, std::vector<uint32_t>& order) {
  for (uint32_t i : children(parent)) {
    if (!entered.insert(rows[i].nObjectId).second) continue;
    order.push_back(i);
    Walk(rows, rows[i].nObjectId, children, entered, order);
  }
}

void BM_ObjectTreeWalk(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const RTM_HANDLE table = TreeRows(n);
  const int columns[7] = {0, 1, 2, 3, 4, 5, 6};
  double indexed = 0, mapped = 0, scanned = 0;
  size_t walks = 0;
  for (auto _ : state) {
    std::vector<uint32_t> byIndex, byMap, byScan;
    auto start = Clock::now();
    {
      const std::vector<CFVObjectListRow> rows = ReadObjectListRows(table, columns);
      const CFVObjectListIndex index(rows);
      std::unordered_set<uint32_t> entered{0};
      Walk(rows, 0, [&](uint32_t parent) -> const std::vector<uint32_t>& { return index.ChildrenOf(parent); }, entered,
           byIndex);
    }
    indexed += Since(start);

    start = Clock::now();
    {
      const std::vector<CFVObjectListRow> rows = ReadObjectListRows(table, columns);
      std::unordered_map<uint32_t, std::vector<uint32_t>> children;
      for (uint32_t i = 0; i < rows.size(); ++i) children[rows[i].nParentId].push_back(i);
      const std::vector<uint32_t> none;
      std::unordered_set<uint32_t> entered{0};
      Walk(rows, 0,
           [&](uint32_t parent) -> const std::vector<uint32_t>& {
             const auto it = children.find(parent);
             return it != children.end() ? it->second : none;
           },
           entered, byMap);
    }
    mapped += Since(start);

    start = Clock::now();
    {
      const std::vector<CFVObjectListRow> rows = ReadObjectListRows(table, columns);
      std::unordered_set<uint32_t> entered{0};
      Walk(rows, 0,
           [&](uint32_t parent) {
             std::vector<uint32_t> found;
             for (uint32_t i = 0; i < rows.size(); ++i)
               if (rows[i].nParentId == parent) found.push_back(i);
             return found;
           },
           entered, byScan);
    }
    scanned += Since(start);
    if (byIndex != byScan || byMap != byScan || byIndex.size() != n) state.SkipWithError("the walks differ");
    ++walks;
    benchmark::DoNotOptimize(byIndex.data());
  }
  RtmDeleteTable(table);
  const double perRow = 1e9 / (static_cast<double>(walks) * n);
  state.counters["ns_per_row"] = indexed * perRow;
  state.counters["baseline_ns_per_row"] = mapped * perRow;
  state.counters["ratio"] = mapped > 0 ? indexed / mapped : 0;
  state.counters["scan_ns_per_row"] = scanned * perRow;
  state.counters["ratio_scan"] = scanned > 0 ? indexed / scanned : 0;
}
BENCHMARK(BM_ObjectTreeWalk)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
