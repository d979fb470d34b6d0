// Row-set speed: filling tables, finding, sorting cursors, writing and reading files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rowset/rtm.h"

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
    RtmDeleteTable(t);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddRowsSetCells)->Arg(1000)->Arg(100000);

void BM_WalkRows(benchmark::State& state) {
  RTM_HANDLE t = Fill(state.range(0));
  for (auto _ : state) {
    int64_t sum = 0;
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
  for (auto _ : state) benchmark::DoNotOptimize(RtmFindRow(t, 0, RTM_VAL(i++ % n)));
  RtmDeleteTable(t);
}
BENCHMARK(BM_FindLong)->Arg(1000)->Arg(100000);

void BM_SortCursor(benchmark::State& state) {
  RTM_HANDLE t = Fill(state.range(0));
  for (auto _ : state) {
    RTM_CURSOR c = RtmOpenCursor(t);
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

}  // namespace
