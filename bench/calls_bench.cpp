// Stored-procedure calls per second against the private cluster, the library's connection beside
// minimal libpq programs doing the same calls in the same run: one by one (the library's prepared
// call against a prepared statement run by PQexecPrepared, and against plain PQexecParams), and queued (the library's queue against PQsendQueryParams in
// pipeline mode, and against a prepared statement in pipeline mode), outside and inside a
// transaction. Each benchmark reports the calls per second of both sides and the ratio of their
// times (above 1: the library is slower).
#include <benchmark/benchmark.h>

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "bench_pg.h"
#include "dbi/server_proc.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDatabase = "calls_bench";
constexpr int kCalls = 1000;  // calls per iteration
constexpr const char* kCallSql = "SELECT * FROM bench_call($1, $2)";

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The database with the function called, a library connection and a raw one, made once.
struct Setup {
  bool ok = false;
  std::string why;
  CFVServerProc library;
  PGconn* raw = nullptr;

  Setup() {
    if (!zovev_bench::StartCluster(&why) || !zovev_bench::CreateDatabase(kDatabase)) {
      if (why.empty()) why = "no database";
      return;
    }
    raw = PQconnectdb(zovev_bench::ConnInfo(kDatabase).c_str());
    if (PQstatus(raw) != CONNECTION_OK) {
      why = PQerrorMessage(raw);
      return;
    }
    PGresult* r = PQexec(raw,
                         "CREATE FUNCTION bench_call(p_id integer, p_name text, OUT p_next integer, "
                         "OUT p_label text) LANGUAGE plpgsql AS $$ BEGIN p_next := p_id + 1; "
                         "p_label := p_name || '!'; END $$");
    const bool created = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    r = PQprepare(raw, "bench_call", kCallSql, 2, nullptr);
    const bool prepared = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!created || !prepared) {
      why = PQerrorMessage(raw);
      return;
    }
    library.Init(nullptr, nullptr);
    ok = library.Connect(zovev_bench::User().c_str(), zovev_bench::Password().c_str(),
                         zovev_bench::ServerName(kDatabase).c_str()) == 0;
    if (!ok) why = "the library could not connect";
  }
  ~Setup() {
    library.Close();
    if (raw) PQfinish(raw);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// ---- The library's side ----

struct LibraryCall {
  int32_t id = 0;
  char name[16] = "x";
  int32_t next = 0;
  char label[32] = "";

  NRVRC Issue(CFVServerProc& c, int32_t i) {
    id = i;
    std::snprintf(name, sizeof name, "n%d", static_cast<int>(i));
    c.CallInit("bench_call");
    c.CallSetParam(0, 0x0001, &id, 4);
    c.CallSetParam(1, 0x0002, name, static_cast<int32_t>(std::strlen(name)));
    c.CallSetParam(2, static_cast<int16_t>(0x8001), &next, 4);
    c.CallSetParam(3, static_cast<int16_t>(0x8002), label, sizeof label);
    return c.CallExecute();
  }

  // What a caller does with the answer: the result drained, the outputs retrieved.
  bool Take(CFVServerProc& c) {
    bool ok = c.GetResults() == 0;
    while (c.FetchRow() == 0) {
    }
    ok = ok && c.CallRetrieveValue(0, static_cast<int16_t>(0x8001), &next, 4) == 0 &&
         c.CallRetrieveValue(1, static_cast<int16_t>(0x8002), label, sizeof label) == 0;
    c.CallEnd();
    return ok && next == id + 1;
  }
};

bool LibraryOneByOne(CFVServerProc& c) {
  LibraryCall call;
  bool ok = true;
  for (int i = 0; i < kCalls; ++i) ok = call.Issue(c, i) == 0 && call.Take(c) && ok;
  return ok;
}

bool LibraryQueued(CFVServerProc& c) {
  LibraryCall call;
  bool ok = c.QueueStart() == 0;
  for (int i = 0; i < kCalls; ++i) ok = call.Issue(c, i) == 0 && ok;
  ok = c.QueueSend() == 0 && ok;
  for (int i = 0; i < kCalls; ++i) {
    call.id = i;
    ok = c.QueueNext() == 0 && call.Take(c) && ok;
  }
  ok = c.QueueNext() == NRV_DBI_END && ok;
  return c.QueueEnd() == 0 && ok;
}

// ---- The raw libpq programs ----

struct RawValues {
  char id[16];
  char name[16];
  const char* values[2] = {id, name};

  const char* const* For(int i) {
    std::snprintf(id, sizeof id, "%d", i);
    std::snprintf(name, sizeof name, "n%d", i);
    return values;
  }
};

bool Answered(PGresult* r, int i) {
  const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 &&
                  std::atoi(PQgetvalue(r, 0, 0)) == i + 1;
  PQclear(r);
  return ok;
}

bool RawOneByOne(PGconn* conn, bool prepared) {
  RawValues v;
  bool ok = true;
  for (int i = 0; i < kCalls; ++i)
    ok = Answered(prepared ? PQexecPrepared(conn, "bench_call", 2, v.For(i), nullptr, nullptr, 0)
                           : PQexecParams(conn, kCallSql, 2, nullptr, v.For(i), nullptr, nullptr, 0),
                  i) &&
         ok;
  return ok;
}

// How a raw pipeline sends its calls.
enum class Raw {
  Pipelined,          // the call's text, one sync at the end
  PreparedPipelined,  // a prepared statement, one sync at the end
  // A prepared statement, each call on its own as the library keeps it: its own sync outside a
  // transaction, its own savepoint inside one.
  PreparedEachAlone,
};

bool Completed(PGconn* conn, ExecStatusType status) {
  bool ok = true;
  while (PGresult* r = PQgetResult(conn)) {
    ok = ok && PQresultStatus(r) == status;
    PQclear(r);
    if (status == PGRES_PIPELINE_SYNC) break;
  }
  return ok;
}

// Every call sent in pipeline mode, then every answer read.
bool RawPipelined(PGconn* conn, Raw how, bool inTransaction) {
  RawValues v;
  if (PQenterPipelineMode(conn) != 1) return false;
  const bool alone = how == Raw::PreparedEachAlone;
  const auto send = [&](const char* sql) {
    return PQsendQueryParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
  };
  for (int i = 0; i < kCalls; ++i) {
    if (alone && inTransaction && !send("SAVEPOINT s")) return false;
    const int sent = how == Raw::Pipelined
                         ? PQsendQueryParams(conn, kCallSql, 2, nullptr, v.For(i), nullptr, nullptr, 0)
                         : PQsendQueryPrepared(conn, "bench_call", 2, v.For(i), nullptr, nullptr, 0);
    if (sent != 1) return false;
    if (alone && inTransaction && !send("RELEASE SAVEPOINT s")) return false;
    if (alone && !inTransaction && PQpipelineSync(conn) != 1) return false;
  }
  if ((!alone || inTransaction) && PQpipelineSync(conn) != 1) return false;
  bool ok = true;
  for (int i = 0; i < kCalls; ++i) {
    if (alone && inTransaction) ok = Completed(conn, PGRES_COMMAND_OK) && ok;
    ok = Answered(PQgetResult(conn), i) && ok;
    while (PGresult* rest = PQgetResult(conn)) PQclear(rest);
    if (alone && inTransaction) ok = Completed(conn, PGRES_COMMAND_OK) && ok;
    if (alone && !inTransaction) ok = Completed(conn, PGRES_PIPELINE_SYNC) && ok;
  }
  if (!alone || inTransaction) ok = Completed(conn, PGRES_PIPELINE_SYNC) && ok;
  return PQexitPipelineMode(conn) == 1 && ok;
}

bool RawExec(PGconn* conn, const char* sql) {
  PGresult* r = PQexec(conn, sql);
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  return ok;
}

// ---- Benchmarks ----

struct Totals {
  static constexpr int kBaselines = 3;
  double operation = 0;
  double baselines[kBaselines] = {0, 0, 0};

  void Report(benchmark::State& state, std::initializer_list<const char*> baselineNames) const {
    const double calls = static_cast<double>(kCalls) * static_cast<double>(state.iterations());
    state.counters["calls_per_s"] = calls / operation;
    int b = 0;
    for (const char* name : baselineNames) {
      state.counters[std::string(name) + "_calls_per_s"] = calls / baselines[b];
      state.counters[std::string("ratio_") + name] = operation / baselines[b];
      ++b;
    }
    state.SetItemsProcessed(static_cast<int64_t>(calls));
  }
};

void BM_CallsOneByOne(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.ok) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  Totals totals;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    const bool library = LibraryOneByOne(s.library);
    const double operation = Since(start);
    // The library prepares its call statement once per connection; so does the first baseline.
    start = Clock::now();
    const bool prepared = RawOneByOne(s.raw, true);
    totals.baselines[0] += Since(start);
    start = Clock::now();
    const bool unprepared = RawOneByOne(s.raw, false);
    totals.baselines[1] += Since(start);
    totals.operation += operation;
    state.SetIterationTime(operation);
    if (!library || !prepared || !unprepared) state.SkipWithError("a call failed");
  }
  totals.Report(state, {"raw_prepared", "raw_exec"});
}
BENCHMARK(BM_CallsOneByOne)->UseManualTime()->Unit(benchmark::kMillisecond);

void Queued(benchmark::State& state, bool inTransaction) {
  Setup& s = TheSetup();
  if (!s.ok) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  Totals totals;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    bool ok = !inTransaction || s.library.StartTransaction() == 0;
    ok = LibraryQueued(s.library) && ok;
    ok = (!inTransaction || s.library.Commit() == 0) && ok;
    const double operation = Since(start);
    for (int b = 0; b < Totals::kBaselines; ++b) {
      start = Clock::now();
      ok = (!inTransaction || RawExec(s.raw, "BEGIN")) && ok;
      ok = RawPipelined(s.raw, static_cast<Raw>(b), inTransaction) && ok;
      ok = (!inTransaction || RawExec(s.raw, "COMMIT")) && ok;
      totals.baselines[b] += Since(start);
    }
    totals.operation += operation;
    state.SetIterationTime(operation);
    if (!ok) state.SkipWithError("a call failed");
  }
  totals.Report(state, {"raw_pipelined", "raw_prepared_pipelined", "raw_prepared_each_alone"});
}

void BM_CallsQueued(benchmark::State& state) { Queued(state, false); }
void BM_CallsQueuedInTransaction(benchmark::State& state) { Queued(state, true); }
BENCHMARK(BM_CallsQueued)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallsQueuedInTransaction)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
