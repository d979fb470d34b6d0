// Reading 10^5 rows of a generated query on the benchmark cluster: the library's streamed path (a
// named query run with a row callback and no result row set, as the loaders run theirs) beside a
// plain libpq program in single-row mode, and the library's whole-result path (a result row set)
// for contrast. Each reads the same cells of every row. Reported per run: rows per second, and
// the peak of the heap in use above what it was before the run (sampled by a second thread while
// an untimed run goes), which for the streamed paths stays near one row whatever the size.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench_pg.h"
#include "dbi/server_proc.h"
#include "rowset/rtm.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

constexpr const char* kDatabase = "zovev_stream";
constexpr int kRows = 100000;
const std::string kQuery = "SELECT g AS \"Id\", 'row number ' || g AS \"Name\", g % 7 AS \"Kind\" FROM "
                           "generate_series(1, " + std::to_string(kRows) + ") g";

using Clock = std::chrono::steady_clock;

// The cluster's database, a library connection (current, with a repository object the query runs
// for) and a raw one, made once.
struct Setup {
  bool ok = false;
  std::string why;
  CFVServerProc library;
  CFVRepository* repository = nullptr;
  PGconn* raw = nullptr;

  Setup() {
    if (!zovev_bench::StartCluster(&why) || !zovev_bench::CreateDatabase(kDatabase)) {
      if (why.empty()) why = "no database";
      return;
    }
    // The connection stands in for the library's main one until another benchmark takes it.
    zovev_bench::TakeLibrary(kDatabase, [this] {
      LetGo();
      ok = false;
      why = "another benchmark took the library";
    });
    raw = PQconnectdb(zovev_bench::ConnInfo(kDatabase).c_str());
    if (PQstatus(raw) != CONNECTION_OK) {
      why = PQerrorMessage(raw);
      return;
    }
    library.Init(nullptr, nullptr);
    if (library.Connect(zovev_bench::User().c_str(), zovev_bench::Password().c_str(),
                        zovev_bench::ServerName(kDatabase).c_str()) != 0) {
      why = "the library could not connect";
      return;
    }
    CFVObject::m_CurrentServer = &library;
    repository = new CFVRepository("stream");
    ok = true;
  }
  // The library lets go of the connection and the repository.
  void LetGo() {
    if (CFVObject::m_CurrentServer == &library) CFVObject::m_CurrentServer = nullptr;
    if (repository != nullptr) repository->Drop();
    repository = nullptr;
    library.Close();
  }
  ~Setup() {
    LetGo();
    if (raw) PQfinish(raw);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// What every reader takes from a row: the sum of the ids and of the name lengths.
struct Totals {
  long rows = 0;
  long long ids = 0;
  long long chars = 0;
  int id = -1, name = -1;
  RTM_HANDLE table = 0;
};

int LoaderRow(unsigned long row, void* context) {
  auto* t = static_cast<Totals*>(context);
  if (row == 0) return 0;
  const auto r = static_cast<RTM_ROW>(row);
  if (t->table == 0) {
    t->table = RtmGetRowTable(r);
    t->id = RtmGetColumnIndex(t->table, "Id");
    t->name = RtmGetColumnIndex(t->table, "Name");
  }
  ++t->rows;
  t->ids += RtmGetValue(t->id, r).lValue;
  t->chars += static_cast<long long>(std::strlen(RtmGetValue(t->name, r).pszValue));
  return 0;
}

bool LibraryStreamed(Setup& s, Totals& t) {
  return CFVObject::ServerExecuteQuery("Stream Bench", kQuery.c_str(), nullptr, 1, 0, s.repository, nullptr,
                                       LoaderRow, &t) == 0 &&
         t.rows == kRows;
}

bool LibraryWhole(Setup& s, Totals& t) {
  int16_t table = 0;
  if (CFVObject::ServerExecuteQuery("Stream Bench", kQuery.c_str(), &table, kRows, 0, s.repository, nullptr,
                                    nullptr, nullptr) != 0)
    return false;
  const auto handle = static_cast<RTM_HANDLE>(table);
  for (RTM_ROW row = RtmGetRow(handle, 0); row != 0; row = RtmGetNextRow(handle, row)) LoaderRow(row, &t);
  RtmDeleteTable(handle);
  return t.rows == kRows;
}

bool RawSingleRow(Setup& s, Totals& t) {
  if (PQsendQuery(s.raw, kQuery.c_str()) != 1 || PQsetSingleRowMode(s.raw) != 1) return false;
  bool ok = true;
  while (PGresult* r = PQgetResult(s.raw)) {
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_SINGLE_TUPLE) {
      ++t.rows;
      t.ids += std::atoll(PQgetvalue(r, 0, 0));
      t.chars += PQgetlength(r, 0, 1);
    } else if (status != PGRES_TUPLES_OK) {
      ok = false;
    }
    PQclear(r);
  }
  return ok && t.rows == kRows;
}

size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The peak heap in use above the start while one untimed run goes.
template <typename Reader>
bool PeakBytes(Setup& s, Reader reader, double& peak) {
  const size_t base = HeapInUse();
  std::atomic<bool> done{false};
  std::atomic<size_t> top{base};
  std::thread sampler([&] {
    while (!done.load()) {
      const size_t now = HeapInUse();
      if (now > top.load()) top.store(now);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  Totals t;
  const bool ok = reader(s, t);
  done.store(true);
  sampler.join();
  peak = static_cast<double>(top.load() - base);
  return ok;
}

template <typename Reader>
void Run(benchmark::State& state, Reader reader) {
  Setup& s = TheSetup();
  if (!s.ok) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  double peak = 0;
  if (!PeakBytes(s, reader, peak)) {
    state.SkipWithError("a read failed");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    Totals t;
    const Clock::time_point start = Clock::now();
    const bool ok = reader(s, t);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) {
      state.SkipWithError("a read failed");
      return;
    }
    benchmark::DoNotOptimize(t.ids + t.chars);
    seconds += took;
    state.SetIterationTime(took);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["rows_per_s"] = seconds > 0 ? runs * kRows / seconds : 0;
  state.counters["peak_bytes"] = peak;
}

void BM_StreamLibrary(benchmark::State& state) { Run(state, LibraryStreamed); }
void BM_StreamRawLibpqSingleRow(benchmark::State& state) { Run(state, RawSingleRow); }
void BM_StreamLibraryWholeResult(benchmark::State& state) { Run(state, LibraryWhole); }

BENCHMARK(BM_StreamLibrary)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamRawLibpqSingleRow)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamLibraryWholeResult)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
