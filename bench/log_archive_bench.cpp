// The append of 10^5 trace entries to a log archive file (CFVRepository::TraceArchive), the
// server's answers given from memory by a scripted server, beside the plain way of the same work:
// the same trace query read into a row set and the same ten row sets written with RtmWriteTable
// to a file. `ratio` = plain time / append time (the append's share of the plain rate).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "platform/ui.h"
#include "reports/log_archive.h"
#include "rowset/rtm.h"
#include "scripted_server.h"
#include "system_tables_fixture.h"
#include "timing.h"
#include "zovev/class_factory.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

using K = dbi::ColumnKind;

// Holds a seeded repository whose trace queries are answered from memory, and one file path that
// the append and the plain way both write. The destructor body releases the repository while the
// connection and the factory still exist, then clears the static pointer to the connection.
struct AppendSetup {
  platform::RecordingUi ui;
  CFVClassFactory factory;
  std::unique_ptr<zovev_test::ScriptedServer> server;
  std::unique_ptr<CFVServerProc> connection;
  CFVRepository* repository = nullptr;
  std::string path;

  explicit AppendSetup(int64_t n) {
    server = std::make_unique<zovev_test::ScriptedServer>(NRV_DBMS_174);
    connection = std::make_unique<CFVServerProc>(server->Type());
    connection->Init(CFVObject::ServerMessageHandler, CFVObject::ServerErrorHandler);
    connection->Connect("sa", "", "srv");
    CFVObject::m_CurrentServer = connection.get();
    repository = zovev_test::MakeSeededRepository(factory);
    const RTM_HANDLE list = repository->GetQueryList();
    const int nameAt = RtmGetColumnIndex(list, "Name"), textAt = RtmGetColumnIndex(list, "Text");
    for (const auto& [query, sql] : std::vector<std::pair<const char*, const char*>>{
             {"Repository Get Trace Status", "SELECT status"}, {"Repository Get Sessions", "SELECT sessions"},
             {"Repository Get Trace Objects", "SELECT objects"}, {"Repository Get Trace Containers", "SELECT containers"},
             {"Repository Get Trace", "SELECT trace"}}) {
      const RTM_ROW row = RtmAddRow(list);
      RtmSetValue(list, row, nameAt, RTM_VAL(query));
      RtmSetValue(list, row, textAt, RTM_VAL(sql));
    }
    // The answer must be in place before LoadUsers asks for it. User 7 is the one that the
    // sessions and the trace entries below refer to.
    server->OnSql(zovev_test::SessionQuerySql("Repository Get Users"))
        .Result({{"Object_Name", K::Text}, {"User_Id", K::Integer}, {"Server_User_Id", K::Integer}},
                {{std::string("tester"), std::string("7"), std::string("7")}});
    repository->LoadUsers();
    // Count and high sequence are both n, in step with the trace rows, whose sequences run from 1
    // to n.
    server->OnSql("SELECT status")
        .Result({{"Count", K::Integer}, {"High sequence", K::Integer}}, {{std::to_string(n), std::to_string(n)}})
        .Repeat();
    std::vector<std::vector<dbi::Cell>> sessions, objects, containers, trace;
    for (int i = 0; i < 30; ++i)
      sessions.push_back({std::to_string(i + 1), std::string("7"), std::string("tester"),
                          std::string("2026-12-01 10:00:00"), std::string("2026-12-01 12:00:00")});
    // Objects get ids 1000 to 1999 and containers 100 to 149, 20 objects to each container. The
    // trace below uses just these ids and sessions 1 to 30, so every entry finds its session,
    // object and container.
    for (int i = 0; i < 1000; ++i) {
      objects.push_back({std::to_string(1000 + i), std::string("4"), std::to_string(100 + i % 50),
                         "Entity " + std::to_string(i), "ENTITY_" + std::to_string(i)});
      if (i < 50) containers.push_back({std::to_string(100 + i), std::string("3"), "Diagram " + std::to_string(i), std::string("")});
    }
    // Entry i = 1234 gets sequence 1235, session 5, object 1234 and container 134. Object 1234 was
    // given container 134 above as well; the two agree for every i because 50 divides 1000.
    for (int64_t i = 0; i < n; ++i)
      trace.push_back({std::to_string(i + 1), std::string("2026-12-01 10:00:00"), std::to_string(1 + i % 30),
                       std::string("7"), std::to_string(1000 + i % 1000), std::to_string(100 + i % 50), std::string("7"),
                       std::to_string(i % 40), std::to_string(i), "value " + std::to_string(i)});
    server->OnSql("SELECT sessions")
        .Result({{"Id", K::Integer}, {"User_Id", K::Integer}, {"Login_Name", K::Text}, {"Started", K::Date},
                 {"Ended", K::Date}},
                sessions)
        .Repeat();
    server->OnSql("SELECT objects")
        .Result({{"Object_Id", K::Integer}, {"Class_Id", K::Short}, {"Container_Id", K::Integer},
                 {"Object_Name", K::Text}, {"Log_Name", K::Text}},
                objects)
        .Repeat();
    server->OnSql("SELECT containers")
        .Result({{"Object_Id", K::Integer}, {"Class_Id", K::Short}, {"Object_Name", K::Text}, {"Log_Name", K::Text}},
                containers)
        .Repeat();
    server->OnSql("SELECT trace")
        .Result({{"Sequence", K::Integer}, {"Trace_Time", K::Date}, {"Session_Id", K::Integer}, {"Event_Id", K::Short},
                 {"Object_Id", K::Integer}, {"Container_Id", K::Integer}, {"User_Id", K::Integer}, {"Tag_1", K::Integer},
                 {"Tag_2", K::Integer}, {"Value", K::Text}},
                trace)
        .Repeat();
    // mkdtemp writes the generated name over the X characters, so the template must be a writable
    // array and not a string literal.
    char dir[] = "/tmp/zovev-archive-bench-XXXXXX";
    path = std::string(::mkdtemp(dir)) + "/log.qex";
  }
  ~AppendSetup() {
    // The file goes first, since rmdir removes only an empty directory.
    std::remove(path.c_str());
    ::rmdir(path.substr(0, path.rfind('/')).c_str());
    zovev_test::ReleaseSeededRepository(repository);
    CFVObject::m_CurrentServer = nullptr;
  }
  // Puts a lone fresh header in the file. Opening with "wb" cuts off whatever the previous
  // iteration left there, so each append starts from the same empty archive and does not grow with
  // the number of iterations.
  void Fresh() const {
    ARCHIVE_HEADER h = ArchiveFreshHeader("REPO");
    std::array<unsigned char, kArchiveHeaderSize> bytes{};
    ArchiveEncodeHeader(h, bytes);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // Returns a row set that the caller must delete, or 0 if the query set no result.
  RTM_HANDLE Query(const char* name) const {
    int16_t t = 0;
    CFVObject::ServerExecuteQuery(name, nullptr, &t, 100, 0, repository, nullptr, nullptr, nullptr);
    return static_cast<RTM_HANDLE>(t);
  }
  // The plain way: the queries into row sets, and the ten row sets written after a header.
  void Plain() const {
    const RTM_HANDLE sessions = Query("Repository Get Sessions"), objects = Query("Repository Get Trace Objects"),
                     containers = Query("Repository Get Trace Containers"), trace = Query("Repository Get Trace");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::array<unsigned char, kArchiveHeaderSize> bytes{};
    // The blocks are blank because nothing reads this file back; they stand in for the header
    // bytes an archive begins with.
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    for (RTM_HANDLE t : {repository->GetClassTable(), repository->GetUserList(), sessions, repository->GetPropertyTable(),
                         repository->GetPhysicalPropertyTable(), repository->GetFeatureTable(),
                         repository->GetTraceEventTable(), objects, containers, trace})
      RtmWriteTable(f, t);
    std::fclose(f);
    // Only the four tables queried here are deleted. The other six come from the repository, which
    // goes on using them in later iterations.
    for (RTM_HANDLE t : {sessions, objects, containers, trace}) RtmDeleteTable(t);
  }
};

void BM_LogArchiveAppend(benchmark::State& state) {
  AppendSetup setup(state.range(0));
  std::vector<double> append, plain;
  uint32_t appended = 0;
  for (auto _ : state) {
    // Runs before the clock starts, so resetting the file is not part of the append's figure. It
    // has to come ahead of every append, because Plain overwrites the same path.
    setup.Fresh();
    auto start = zovev_bench::Clock::now();
    appended = setup.repository->TraceArchive(setup.path.c_str());
    append.push_back(zovev_bench::Since(start));
    start = zovev_bench::Clock::now();
    setup.Plain();
    plain.push_back(zovev_bench::Since(start));
  }
  // Checks the count returned by the last append against the number of entries offered, so a short
  // or failed append yields an error and no figures.
  if (appended != static_cast<uint32_t>(state.range(0))) {
    state.SkipWithError("append failed");
    return;
  }
  const double a = zovev_bench::Median(append), p = zovev_bench::Median(plain);
  state.counters["entries"] = appended;
  state.counters["append_ms"] = a * 1e3;
  state.counters["plain_ms"] = p * 1e3;
  // This is plain over append, so a higher value is better for the append: 100 ms plain against
  // 200 ms append gives 0.5. The guard avoids a division by zero.
  state.counters["ratio"] = a > 0 ? p / a : 0;
}
BENCHMARK(BM_LogArchiveAppend)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
