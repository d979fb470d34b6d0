// The "Log Entries Chronological" report over 10^5 trace entries of a repository of the private
// cluster (inserted straight into "nrv_Trace": 2,000 objects in 20 diagrams, the event kinds
// mixed, a third of the values NULL), run as a host runs it (ServerExecuteQuery of the report:
// the status, the trace objects, containers and sessions, the entries, the "Log" row set with
// its lookups and descriptions), beside raw libpq running the report's entry query and reading
// every cell into plain structs. Counters: the entries, both times, both rates in entries per
// second and `of_raw`, the report's rate over raw's (goal: 0.5 or more). To show where the time
// goes: `query_s` is the entry query alone through the library (its row set, no report) and
// `lookups_s` the report's other four queries (status, trace objects, containers, sessions),
// `fill_s` the filling of the "Log" row set from those entries alone.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_pg.h"
#include "platform/ui.h"
#include "reports/log_reports.h"
#include "rowset/rtm.h"
#include "timing.h"
#include "zovev/class_factory.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

constexpr const char* kDatabase = "zovev_bench_log";
constexpr const char* kRepository = "log_repo";
constexpr int64_t kEntries = 100000;

bool Exec(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  PQclear(r);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// One entry as the plain side keeps it.
struct PlainEntry {
  int64_t sequence;
  std::string time;
  int64_t session, event, object, container, user, tag1, tag2;
  bool hasValue;
  std::string value;
};

int64_t NumberOr0(const PGresult* r, int row, int column) {
  return PQgetisnull(r, row, column) ? 0 : std::atoll(PQgetvalue(r, row, column));
}

struct LogSetup {
  bool ready = false;
  std::string why;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  PGconn* raw = nullptr;
  std::string traceSql;

  LogSetup() {
    if (!zovev_bench::InstallAndConnectRaw(kDatabase, kRepository, raw, why)) return;
    const std::string n = std::to_string(kEntries);
    if (!Exec(raw, std::string("SET search_path = ") + kRepository) ||
        !Exec(raw,
              "INSERT INTO \"nrv_Trace\" (\"Trace_Time\", \"Session_Id\", \"Event_Id\", \"Object_Id\", "
              "\"Container_Id\", \"User_Id\", \"Tag_1\", \"Tag_2\", \"Value\", \"Object_Class_Id\", \"Object_Name\", "
              "\"Log_Name\", \"Container_Class_Id\", \"Container_Name\", \"Container_Log_Name\") "
              "SELECT localtimestamp(0) - (" + n + " - i) * interval '1 second', 1 + i / 1000, "
              "(ARRAY[3, 5, 7, 8, 9, 10, 11, 4])[1 + i % 8]::smallint, 600000 + i % 2000, 500000 + i % 20, "
              "(SELECT oid::integer FROM pg_catalog.pg_roles WHERE rolname = current_user), 1 + i % 30, i % 100, "
              "CASE WHEN i % 3 = 0 THEN NULL ELSE 'value ' || i END, 4, 'OBJECT_' || (i % 2000), "
              "'Object ' || (i % 2000), 3, 'DIAGRAM_' || (i % 20), 'Diagram ' || (i % 20) "
              "FROM generate_series(0, " + n + " - 1) i") ||
        !Exec(raw, "ANALYZE")) {
      why = "the trace entries could not be generated";
      return;
    }
    zovev_bench::TakeLibrary(kDatabase, [this] { Release(); });
    if (zovev_bench::ConnectLibrary(kDatabase) != NRVRC_OK) {
      why = "the library could not connect";
      return;
    }
    CFVObject::m_pClassFactory = &factory;
    repository = new CFVRepository(kRepository);
    if (repository->Open(0, nullptr, nullptr, nullptr) != NRVRC_OK) {
      why = "the repository could not be opened";
      return;
    }
    // The plain side runs the statement of the repository's own query list.
    const RTM_HANDLE list = repository->GetQueryList();
    const int nameAt = RtmGetColumnIndex(list, "Name"), textAt = RtmGetColumnIndex(list, "Text");
    for (RTM_ROW r = RtmGetRow(list, 0); r != 0; r = RtmGetNextRow(list, r)) {
      if (RtmIsNull(nameAt, r) || RtmIsNull(textAt, r)) continue;
      if (std::string(RtmGetValue(nameAt, r).pszValue) == "Repository Get Trace")
        traceSql = RtmGetValue(textAt, r).pszValue;
    }
    if (traceSql.empty()) {
      why = "the repository has no trace query";
      return;
    }
    ready = true;
  }
  void Release() {
    if (repository != nullptr) {
      repository->Close(0);
      repository->Drop();
      repository = nullptr;
    }
    if (CFVObject::m_pClassFactory == &factory) CFVObject::m_pClassFactory = nullptr;
    ready = false;
    why = "another benchmark took the library";
  }

  // The plain side: the entry query through libpq, every cell into plain structs.
  size_t Plain() {
    PGresult* r = PQexec(raw, traceSql.c_str());
    std::vector<PlainEntry> entries;
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
      const int rows = PQntuples(r);
      entries.reserve(static_cast<size_t>(rows));
      for (int i = 0; i < rows; ++i) {
        const bool hasValue = !PQgetisnull(r, i, 9);
        entries.push_back({NumberOr0(r, i, 0), PQgetvalue(r, i, 1), NumberOr0(r, i, 2), NumberOr0(r, i, 3),
                           NumberOr0(r, i, 4), NumberOr0(r, i, 5), NumberOr0(r, i, 6), NumberOr0(r, i, 7),
                           NumberOr0(r, i, 8), hasValue, hasValue ? PQgetvalue(r, i, 9) : ""});
      }
    }
    PQclear(r);
    benchmark::DoNotOptimize(entries.data());
    return entries.size();
  }
};

LogSetup& TheLogSetup() {
  static LogSetup setup;
  return setup;
}

void BM_LogEntriesChronological(benchmark::State& state) {
  std::string why;
  if (!zovev_bench::StartCluster(&why)) {
    state.SkipWithError(("no cluster: " + why).c_str());
    return;
  }
  LogSetup& s = TheLogSetup();
  if (!s.ready) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  platform::RecordingUi ui;  // a message would otherwise wait for a click
  std::vector<double> report, query, fill, lookups, plain;
  size_t rows = 0, plainRows = 0;
  for (auto _ : state) {
    auto start = zovev_bench::Clock::now();
    int16_t result = 0;
    CFVObject::ServerExecuteQuery("Log Entries Chronological", nullptr, &result, 20, 0, s.repository, nullptr,
                                  nullptr, nullptr);
    report.push_back(zovev_bench::Since(start));
    if (result == 0) {
      state.SkipWithError("the report failed");
      return;
    }
    rows = RtmGetRowCount(static_cast<RTM_HANDLE>(result));
    RtmDeleteTable(static_cast<RTM_HANDLE>(result));

    start = zovev_bench::Clock::now();
    int16_t entries = 0;
    CFVObject::ServerExecuteQuery("Repository Get Trace", nullptr, &entries, kEntries, 0, s.repository, nullptr,
                                  nullptr, nullptr);
    query.push_back(zovev_bench::Since(start));

    // The filling alone, over those entries and the lists the report reads.
    LOG_REPORT_WORKAREA wa{};
    wa.classList = s.repository->GetClassTable();
    wa.traceEventList = s.repository->GetTraceEventTable();
    wa.userList = s.repository->GetUserList();
    wa.propertyList = s.repository->GetPropertyTable();
    wa.physicalPropertyList = s.repository->GetPhysicalPropertyTable();
    wa.featureList = s.repository->GetFeatureTable();
    int16_t objects = 0, containers = 0;
    CFVObject::ServerExecuteQuery("Repository Get Trace Objects", nullptr, &objects, 100, 0, s.repository, nullptr,
                                  nullptr, nullptr);
    CFVObject::ServerExecuteQuery("Repository Get Trace Containers", nullptr, &containers, 100, 0, s.repository,
                                  nullptr, nullptr, nullptr);
    wa.traceObjects = static_cast<RTM_HANDLE>(objects);
    wa.traceContainers = static_cast<RTM_HANDLE>(containers);
    start = zovev_bench::Clock::now();
    const RTM_HANDLE filled = CreateLogReportTable(LOG_LAYOUT_CHRONOLOGICAL);
    FillLogReport(filled, static_cast<RTM_HANDLE>(entries), &wa);
    fill.push_back(zovev_bench::Since(start));
    RtmDeleteTable(filled);
    for (const int16_t t : {entries, objects, containers})
      if (t != 0) RtmDeleteTable(static_cast<RTM_HANDLE>(t));

    // The report's four other queries, each alone.
    start = zovev_bench::Clock::now();
    for (const char* name : {"Repository Get Trace Status", "Repository Get Trace Objects",
                             "Repository Get Trace Containers", "Repository Get Sessions"}) {
      int16_t list = 0;
      CFVObject::ServerExecuteQuery(name, nullptr, &list, 100, 0, s.repository, nullptr, nullptr, nullptr);
      if (list != 0) RtmDeleteTable(static_cast<RTM_HANDLE>(list));
    }
    lookups.push_back(zovev_bench::Since(start));

    start = zovev_bench::Clock::now();
    plainRows = s.Plain();
    plain.push_back(zovev_bench::Since(start));
  }
  if (!ui.boxes.empty()) state.SkipWithError(("the report showed: " + ui.boxes.front().text).c_str());
  // The library's own session adds a few entries of its own as it runs.
  if (rows < static_cast<size_t>(kEntries) || plainRows < static_cast<size_t>(kEntries))
    state.SkipWithError("fewer entries than were inserted");
  const double reportS = zovev_bench::Median(report), plainS = zovev_bench::Median(plain);
  state.counters["entries"] = static_cast<double>(rows);
  state.counters["report_s"] = reportS;
  state.counters["query_s"] = zovev_bench::Median(query);
  state.counters["lookups_s"] = zovev_bench::Median(lookups);
  state.counters["fill_s"] = zovev_bench::Median(fill);
  state.counters["raw_s"] = plainS;
  state.counters["report_per_s"] = static_cast<double>(rows) / reportS;
  state.counters["raw_per_s"] = static_cast<double>(plainRows) / plainS;
  state.counters["of_raw"] = (static_cast<double>(rows) / reportS) / (static_cast<double>(plainRows) / plainS);
}
BENCHMARK(BM_LogEntriesChronological)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
