// The "Library Trees" report over 10^3 and 10^4 libraries and diagrams (a tenth libraries, each
// with nine diagrams, one in ten diagrams with an archive hanging from it):
// - LibraryTreesRetrieve: the whole report as a host runs it (ServerExecuteQuery of "Library
//   Trees"), its two queries answered from memory by a scripted server, so the figure is the
//   client's: the rows read into row sets, the accesses, the tree;
// - LibraryTreesUpdate: the rebuild of the finished tree (libraries and diagrams only, since a
//   rebuild places rows by their container);
// - LibraryTreesServer: the whole report against a repository of the private cluster holding
//   those objects (skipped without a cluster), beside raw libpq running the same two statements
//   and the plain walk over their rows;
// - beside each, the plain efficient way over the same rows: copied into plain structs, grouped
//   by the id they hang from in a hash map, walked depth-first into plain result structs
//   (`ratio` = report / plain).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_pg.h"
#include "dbi/server_proc.h"
#include "platform/ui.h"
#include "reports/library_trees.h"
#include "rowset/rtm.h"
#include "scripted_server.h"
#include "system_tables_fixture.h"
#include "timing.h"
#include "zovev/class_factory.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

// PlainTree tests these numbers and the expected rows carry them, so the literal 2 and 3 in the
// insert of ServerSetup have to change together with them.
constexpr int kLibraryClass = 2, kDiagramClass = 3;

// One object as the plain side sees it. A parent of 0 means the row hangs from its container, any
// other value names the object it hangs from. PlainTree does not read type and archive; they are
// carried for the scripted answer and to copy as much as a real row holds.
struct InputRow {
  int64_t id, classId, parent, container, type, archive;
  std::string name;
};

// n objects: libraries 1, 11, 21, ... each followed by its nine diagrams; every tenth diagram
// with an archive (when archives) lying in the same library and hanging from it.
std::vector<InputRow> Objects(int64_t n, bool archives) {
  // Ids run from 1000 without gaps. With n = 20, i = 0 and i = 10 give libraries 1000 and 1010,
  // and i = 9 gives archive 1009 with parent 1008 and container 1000. Without archives, i = 9
  // becomes an ordinary diagram, so the number of rows is the same either way.
  std::vector<InputRow> rows;
  rows.reserve(static_cast<size_t>(n));
  int64_t library = 0;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t id = 1000 + i;
    if (i % 10 == 0) {
      // Remembered for the nine rows that follow, which name this library as their container.
      // Since i starts at 0, a library comes before any diagram.
      library = id;
      rows.push_back({id, kLibraryClass, 0, 0, 0, 0, "Library " + std::to_string(i)});
    } else if (archives && i % 10 == 9) {
      rows.push_back({id, kDiagramClass, id - 1, library, 2, 1, "Archive " + std::to_string(i)});
    } else {
      rows.push_back({id, kDiagramClass, 0, library, 0, 0, "Diagram " + std::to_string(i)});
    }
  }
  return rows;
}

// The plain way: rows grouped by the id they hang from, walked depth-first with a stack.
struct PlainResult {
  // parentRow is a position in the output vector, not an object id, and is -1 for the root. The
  // level counts from 0 at the root, so a library is at 1, its diagrams at 2 and an archive below
  // a diagram at 3.
  int64_t id, level, parentRow, container;
  std::string name, className;
};
// Groups the row positions by the id they hang from in one pass, then walks from id 0 with an
// explicit stack, so a deep tree costs heap and not call stack. Returns the number of rows
// written, the root included: ten objects from Objects give 11 rows, with library 1000 at row 1,
// diagram 1008 at row 9 and archive 1009 at row 10 with parentRow 9.
size_t PlainTree(const std::vector<InputRow>& input, std::vector<PlainResult>& out) {
  std::unordered_map<int64_t, std::vector<uint32_t>> children;
  for (uint32_t i = 0; i < input.size(); ++i) {
    const InputRow& r = input[i];
    if (r.parent != 0) {
      // A library that names a parent goes into no group, so the walk does not reach it or what
      // hangs from it. Libraries with parent 0 take the other branch and are grouped under their
      // container.
      if (r.classId != kLibraryClass) children[r.parent].push_back(i);
    } else {
      children[r.container].push_back(i);
    }
  }
  // Callers may pass a vector that has been used before. The reserve counts one more than the
  // input because of the root row, and since a row is listed at most once the vector does not grow
  // during the walk.
  out.clear();
  out.reserve(input.size() + 1);
  out.push_back({0, 0, -1, 0, "REPO", "Ferrovast"});
  // The place reached in one list of children. kids points into the map, or at the shared empty
  // list, so the map must not change while the walk runs; row is the output position that the
  // children record as their parentRow.
  struct Frame {
    const std::vector<uint32_t>* kids;
    size_t next;
    int64_t row;
  };
  // Marks input rows already written. Two rows with the same id open the same list of children,
  // and without the mark those children would be written twice.
  std::vector<bool> listed(input.size(), false);
  std::vector<Frame> stack;
  auto frame = [&](int64_t id, int64_t row) {
    // Uses find and not operator[], which would insert an empty list for each leaf and could
    // rehash the map during the walk.
    const auto found = children.find(id);
    static const std::vector<uint32_t> none;
    return Frame{found != children.end() ? &found->second : &none, 0, row};
  };
  // Id 0 is the key under which rows with neither parent nor container are grouped, and output row
  // 0 is the root pushed above.
  stack.push_back(frame(0, 0));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.kids->size()) {
      stack.pop_back();
      continue;
    }
    // next moves on before the child is entered, so when the child's frame is popped the walk
    // resumes at the following sibling. This gives depth-first order with siblings in input order.
    const uint32_t at = (*top.kids)[top.next++];
    if (listed[at]) continue;
    listed[at] = true;
    const InputRow& r = input[at];
    const int64_t row = static_cast<int64_t>(out.size());
    // The level comes from the parent's output row, which is already written because a parent is
    // listed before its children. top must be read before the push below, since growing the stack
    // can move its frames and leave the reference dangling.
    out.push_back({r.id, out[static_cast<size_t>(top.row)].level + 1, top.row, r.container, r.name,
                   r.classId == kLibraryClass ? "Library" : "Diagram"});
    // An object with id 0 gets no frame of its own, because its children would be looked up under
    // the same key as the root's.
    if (r.id != 0) stack.push_back(frame(r.id, row));
  }
  return out.size();
}

// The plain way from a row set: its rows (past a rebuild's root) read into structs, then the walk.
size_t PlainFromTable(RTM_HANDLE table, const char* id, const char* name, const char* cls, const char* parent,
                      const char* container, bool skipFirst, std::vector<InputRow>& rows,
                      std::vector<PlainResult>& out) {
  // A null parent name means the table has no such column. The container then serves as the
  // parent, so a diagram is grouped under its library and a row with container 0 falls under the
  // root.
  const int idAt = RtmGetColumnIndex(table, id), nameAt = RtmGetColumnIndex(table, name),
            classAt = RtmGetColumnIndex(table, cls), parentAt = parent ? RtmGetColumnIndex(table, parent) : -1,
            containerAt = RtmGetColumnIndex(table, container);
  rows.clear();
  // skipFirst starts at the second row when the table already opens with a root. PlainTree writes
  // its own root, so reading that one too would list it as an object.
  for (RTM_ROW r = RtmGetRow(table, skipFirst ? 1 : 0); r != 0; r = RtmGetNextRow(table, r)) {
    rows.push_back({RtmGetValue(idAt, r).lValue, RtmGetValue(classAt, r).lValue,
                    parentAt >= 0 ? RtmGetValue(parentAt, r).lValue : RtmGetValue(containerAt, r).lValue,
                    RtmGetValue(containerAt, r).lValue, 0, 0, RtmGetValue(nameAt, r).pszValue});
  }
  return PlainTree(rows, out);
}

// A seeded repository whose "Library Trees" queries a scripted server answers with the rows.
struct ReportSetup {
  // The order of the members matters for teardown: they are destroyed in reverse, so the
  // connection goes before the scripted server it was made for, and both go after the destructor
  // body has released the repository.
  platform::RecordingUi ui;
  CFVClassFactory factory;
  std::unique_ptr<zovev_test::ScriptedServer> server;
  std::unique_ptr<CFVServerProc> connection;
  CFVRepository* repository = nullptr;

  explicit ReportSetup(const std::vector<InputRow>& objects) {
    server = std::make_unique<zovev_test::ScriptedServer>(NRV_DBMS_174);
    connection = std::make_unique<CFVServerProc>(server->Type());
    connection->Init(CFVObject::ServerMessageHandler, CFVObject::ServerErrorHandler);
    connection->Connect("sa", "", "srv");
    CFVObject::m_CurrentServer = connection.get();
    repository = zovev_test::MakeSeededRepository(factory);
    const RTM_HANDLE list = repository->GetQueryList();
    const int nameAt = RtmGetColumnIndex(list, "Name"), textAt = RtmGetColumnIndex(list, "Text");
    // The short texts are keys that the scripted server matches, not SQL that has to parse. The
    // report itself gets a row in the query list but no text.
    for (const auto& [query, sql] : std::vector<std::pair<const char*, const char*>>{
             {"Repository Map To Diagrams", "SELECT map"}, {"Repository Get Accesses", "SELECT acc"},
             {"Library Trees", nullptr}}) {
      const RTM_ROW row = RtmAddRow(list);
      RtmSetValue(list, row, nameAt, RTM_VAL(query));
      if (sql != nullptr) RtmSetValue(list, row, textAt, RTM_VAL(sql));
    }
    using K = dbi::ColumnKind;
    // The cells follow the column order declared for the statement below. A type of 0 is sent as
    // null, so in this data just the archives carry a type, and the remaining columns are
    // constants that fill the row to its full width.
    std::vector<std::vector<dbi::Cell>> rows;
    for (const InputRow& o : objects)
      rows.push_back({std::to_string(o.id), o.name, std::to_string(o.classId), std::to_string(o.parent),
                      std::to_string(o.container), o.type != 0 ? dbi::Cell(std::to_string(o.type)) : std::nullopt,
                      std::string("3"), std::string("30"), std::string("2026-12-01 10:00:00"), std::string("ann"),
                      std::string("2026-12-02 11:00:00"), std::string("bob"), std::to_string(o.archive),
                      std::string("text"), std::string("0")});
    // The answer has to be repeatable: each iteration of the retrieve benchmark asks for this
    // statement twice, once inside the report and once for the plain side.
    server->OnSql("SELECT map")
        .Result({{"Object Id", K::Integer}, {"Object Name", K::Text}, {"Class Id", K::Short}, {"Parent Id", K::Integer},
                 {"Container Id", K::Integer}, {"Type", K::Short}, {"Entity Count", K::Integer},
                 {"Object Count", K::Integer}, {"Created", K::Date}, {"Created By", K::Text}, {"Updated", K::Date},
                 {"Updated By", K::Text}, {"Is_Archive", K::Short}, {"Description", K::Text}, {"IsTemplate", K::Short}},
                rows)
        .Repeat();
    // One access for every 50th object, and with one library per ten objects these are all
    // libraries. For 1000 objects that makes 20 rows: i = 0, 100, 200 and so on carry lock type 2,
    // the ten in between a null.
    std::vector<std::vector<dbi::Cell>> accesses;
    for (size_t i = 0; i < objects.size(); i += 50)
      accesses.push_back({std::to_string(objects[i].id), "7", i % 100 == 0 ? dbi::Cell("2") : std::nullopt});
    server->OnSql("SELECT acc")
        .Result({{"Object_Id", K::Integer}, {"Session_Id", K::Integer}, {"Lock_Type_Id", K::Short}}, accesses)
        .Repeat();
  }
  ~ReportSetup() {
    // The static pointer is cleared here because the connection it points to is destroyed right
    // after this body, and a later benchmark would otherwise find a dangling one.
    zovev_test::ReleaseSeededRepository(repository);
    CFVObject::m_CurrentServer = nullptr;
  }
  // Returns the handle of the finished report, or 0 if the call left the result untouched. The
  // caller owns the table and has to delete it, once for each run.
  RTM_HANDLE Run() {
    int16_t result = 0;
    CFVObject::ServerExecuteQuery("Library Trees", nullptr, &result, 20, 0, repository, nullptr, nullptr, nullptr);
    return static_cast<RTM_HANDLE>(result);
  }
};

void BM_LibraryTreesRetrieve(benchmark::State& state) {
  const std::vector<InputRow> objects = Objects(state.range(0), true);
  ReportSetup setup(objects);
  std::vector<double> report, plain;
  size_t rows = 0;
  for (auto _ : state) {
    // Both sides are timed in the same iteration and summed up by their medians, so a single slow
    // pass does not shift the ratio. Counting and deleting the report's table happen after its
    // time has been taken.
    auto start = zovev_bench::Clock::now();
    const RTM_HANDLE t = setup.Run();
    report.push_back(zovev_bench::Since(start));
    if (t == 0) {
      state.SkipWithError("the report failed");
      return;
    }
    rows = RtmGetRowCount(t);
    RtmDeleteTable(t);

    // The plain way reads the same rows the server sends, into a row set, then walks them.
    start = zovev_bench::Clock::now();
    int16_t input = 0;
    CFVObject::ServerExecuteQuery("Repository Map To Diagrams", nullptr, &input, 20, 0, setup.repository, nullptr,
                                  nullptr, nullptr);
    std::vector<InputRow> read;
    std::vector<PlainResult> out;
    // The query's own rows have a parent column and no root, hence the parent name and skipFirst
    // false. In the update benchmark it is the other way round.
    benchmark::DoNotOptimize(PlainFromTable(static_cast<RTM_HANDLE>(input), "Object Id", "Object Name", "Class Id",
                                            "Parent Id", "Container Id", false, read, out));
    RtmDeleteTable(static_cast<RTM_HANDLE>(input));
    plain.push_back(zovev_bench::Since(start));
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["report_s"] = zovev_bench::Median(report);
  state.counters["plain_s"] = zovev_bench::Median(plain);
  // Above 1 the report is slower than the plain walk: medians of 30 ms and 10 ms give 3.
  state.counters["ratio"] = zovev_bench::Median(report) / zovev_bench::Median(plain);
}
BENCHMARK(BM_LibraryTreesRetrieve)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibraryTreesUpdate(benchmark::State& state) {
  // Built without archives: a rebuild places rows by container, so an archive would land beside
  // its diagram and not below it.
  const std::vector<InputRow> objects = Objects(state.range(0), false);
  ReportSetup setup(objects);
  const RTM_HANDLE built = setup.Run();
  if (built == 0) {
    state.SkipWithError("the report failed");
    return;
  }
  std::vector<double> report, plain;
  for (auto _ : state) {
    auto start = zovev_bench::Clock::now();
    short out = 0;
    // The same finished tree is the input of every iteration, so it is built once outside the
    // clock and deleted after the loop. Each rebuild returns a table of its own, which is dropped
    // before the next one.
    LibraryTreesUpdate(setup.repository->GetHandle(), static_cast<short>(built), &out);
    report.push_back(zovev_bench::Since(start));
    RtmDeleteTable(static_cast<RTM_HANDLE>(out));

    start = zovev_bench::Clock::now();
    std::vector<InputRow> read;
    std::vector<PlainResult> result;
    benchmark::DoNotOptimize(PlainFromTable(built, "Id", "Name", "Class Id", nullptr, "Container", true, read, result));
    plain.push_back(zovev_bench::Since(start));
  }
  state.counters["rows"] = static_cast<double>(RtmGetRowCount(built));
  state.counters["report_s"] = zovev_bench::Median(report);
  state.counters["plain_s"] = zovev_bench::Median(plain);
  state.counters["ratio"] = zovev_bench::Median(report) / zovev_bench::Median(plain);
  RtmDeleteTable(built);
}
BENCHMARK(BM_LibraryTreesUpdate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();


// ---- Against the private cluster ----

constexpr const char* kDatabase = "zovev_bench_trees";
constexpr const char* kRepository = "trees_repo";
constexpr int64_t kServerObjects = 10000;

bool Exec(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  // The status is read before the result is cleared. A null result from PQexec counts as a
  // failure, since PQresultStatus reports a fatal error for it and PQclear ignores it. Both
  // success codes are needed, as the setup runs commands as well as a SELECT of setval.
  const ExecStatusType status = PQresultStatus(r);
  PQclear(r);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Fills the private repository and opens it through the library, keeping a raw libpq connection
// for the plain side. ready turns true at the very end, so any early return leaves it false with
// the reason in why.
struct ServerSetup {
  bool ready = false;
  std::string why;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  PGconn* raw = nullptr;
  std::string mapSql, accessSql;

  ServerSetup() {
    if (!zovev_bench::InstallAndConnectRaw(kDatabase, kRepository, raw, why)) return;
    // With 10000 objects i runs from 0 to 9999 and the ids from 100000 to 109999. The sequence is
    // then set to at least 200000, clear of those ids, and greatest keeps it from moving
    // backwards.
    const std::string n = std::to_string(kServerObjects);
    // Libraries 100000, 100010, ... in the repository, each followed by nine diagrams; every
    // tenth object a diagram's archive hanging from the diagram before it.
    if (!Exec(raw, std::string("SET search_path = ") + kRepository) ||
        !Exec(raw, "INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\", "
                   "\"Parent_Container_Occurrence\", \"Parent_Container_Relationship\", \"Version\", \"Twin_Id\", "
                   "\"Is_Snapshot\") SELECT 100000 + i, CASE WHEN i % 10 = 0 THEN 2 ELSE 3 END, "
                   "CASE WHEN i % 10 = 0 THEN 'Library ' ELSE 'Diagram ' END || i, "
                   "CASE WHEN i % 10 = 0 THEN 1 ELSE 100000 + i - i % 10 END, "
                   "CASE WHEN i % 10 = 9 THEN 100000 + i - 1 ELSE 0 END, CASE WHEN i % 10 = 9 THEN 2 ELSE 0 END, "
                   "1, 0, CASE WHEN i % 10 = 9 THEN 1 ELSE 0 END FROM generate_series(0, " + n + " - 1) i") ||
        !Exec(raw, "INSERT INTO \"nrv_Library\" (\"Library_Id\") SELECT 100000 + i FROM generate_series(0, " + n +
                       " - 1) i WHERE i % 10 = 0") ||
        !Exec(raw, "INSERT INTO \"nrv_Diagram\" (\"Diagram_Id\", \"Entity_Count\", \"Object_Count\") SELECT "
                   "100000 + i, 3, 30 FROM generate_series(0, " + n + " - 1) i WHERE i % 10 <> 0") ||
        !Exec(raw, "SELECT setval('\"nrv_Object_Id_Seq\"', greatest(200000, (SELECT last_value FROM "
                   "\"nrv_Object_Id_Seq\")))") ||
        !Exec(raw, "ANALYZE")) {
      why = "the objects could not be generated";
      return;
    }
    // The callback keeps a pointer to this object, which holds because TheServerSetup makes it a
    // static that lives until the program ends.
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
    // The plain side runs the statements of the repository's own query list.
    const RTM_HANDLE list = repository->GetQueryList();
    const int nameAt = RtmGetColumnIndex(list, "Name"), textAt = RtmGetColumnIndex(list, "Text");
    for (RTM_ROW r = RtmGetRow(list, 0); r != 0; r = RtmGetNextRow(list, r)) {
      // A std::string must not be built from a null pointer, so rows without a name or a text are
      // passed over first.
      if (RtmIsNull(nameAt, r) || RtmIsNull(textAt, r)) continue;
      const std::string name = RtmGetValue(nameAt, r).pszValue;
      if (name == "Repository Map To Diagrams") mapSql = RtmGetValue(textAt, r).pszValue;
      if (name == "Repository Get Accesses") accessSql = RtmGetValue(textAt, r).pszValue;
    }
    if (mapSql.empty() || accessSql.empty()) {
      why = "the repository has no library trees queries";
      return;
    }
    ready = true;
  }
  void Release() {
    // Clearing the pointer makes a second call harmless, and the factory is withdrawn only while
    // it is still the one installed here. The setup is not built again afterwards, so a later run
    // is skipped with this reason.
    if (repository != nullptr) {
      repository->Close(0);
      repository->Drop();
      repository = nullptr;
    }
    if (CFVObject::m_pClassFactory == &factory) CFVObject::m_pClassFactory = nullptr;
    ready = false;
    why = "another benchmark took the library";
  }

  // The plain side: both statements through libpq, the rows into structs, the walk.
  size_t Plain() {
    // If either statement fails the function returns 0 rows, which the benchmark then reports as a
    // mismatch with the report's count.
    PGresult* map = PQexec(raw, mapSql.c_str());
    PGresult* acc = PQexec(raw, accessSql.c_str());
    size_t rows = 0;
    if (PQresultStatus(map) == PGRES_TUPLES_OK && PQresultStatus(acc) == PGRES_TUPLES_OK) {
      // Reads the accesses into a map so that their cost is part of the plain figure. The first
      // row of an object wins, and the value is the session, or 0 when the lock type is null.
      std::unordered_map<int64_t, int64_t> locks;
      for (int i = 0; i < PQntuples(acc); ++i)
        locks.try_emplace(std::atoll(PQgetvalue(acc, i, 0)), PQgetisnull(acc, i, 2) ? 0 : std::atoll(PQgetvalue(acc, i, 1)));
      std::vector<InputRow> input;
      input.reserve(static_cast<size_t>(PQntuples(map)));
      // Columns are taken by position, so they depend on the select list of the map statement: 0
      // id, 1 name, 2 class, 3 parent, 4 container, 5 type, 12 archive. PQgetvalue returns an
      // empty string for a null, which atoll turns into 0.
      for (int i = 0; i < PQntuples(map); ++i)
        input.push_back({std::atoll(PQgetvalue(map, i, 0)), std::atoll(PQgetvalue(map, i, 2)),
                         std::atoll(PQgetvalue(map, i, 3)), std::atoll(PQgetvalue(map, i, 4)),
                         std::atoll(PQgetvalue(map, i, 5)), std::atoll(PQgetvalue(map, i, 12)), PQgetvalue(map, i, 1)});
      std::vector<PlainResult> out;
      rows = PlainTree(input, out);
      benchmark::DoNotOptimize(locks);
    }
    PQclear(map);
    PQclear(acc);
    return rows;
  }
};

ServerSetup& TheServerSetup() {
  // Built on the first call, so the database is filled once, and only when this benchmark really
  // runs.
  static ServerSetup setup;
  return setup;
}

void BM_LibraryTreesServer(benchmark::State& state) {
  std::string why;
  // The cluster has to be up before the setup is first touched, because its constructor connects
  // at once.
  if (!zovev_bench::StartCluster(&why)) {
    state.SkipWithError(("no cluster: " + why).c_str());
    return;
  }
  ServerSetup& s = TheServerSetup();
  if (!s.ready) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  std::vector<double> report, plain;
  size_t rows = 0, plainRows = 0;
  for (auto _ : state) {
    auto start = zovev_bench::Clock::now();
    int16_t result = 0;
    CFVObject::ServerExecuteQuery("Library Trees", nullptr, &result, 20, 0, s.repository, nullptr, nullptr, nullptr);
    report.push_back(zovev_bench::Since(start));
    if (result == 0) {
      state.SkipWithError("the report failed");
      return;
    }
    rows = RtmGetRowCount(static_cast<RTM_HANDLE>(result));
    RtmDeleteTable(static_cast<RTM_HANDLE>(result));
    start = zovev_bench::Clock::now();
    plainRows = s.Plain();
    plain.push_back(zovev_bench::Since(start));
  }
  // The ratio means something only if both sides list the same tree, so differing row counts turn
  // the run into an error.
  if (plainRows != rows) state.SkipWithError("the plain walk lists other rows");
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["report_s"] = zovev_bench::Median(report);
  state.counters["plain_s"] = zovev_bench::Median(plain);
  state.counters["ratio"] = zovev_bench::Median(report) / zovev_bench::Median(plain);
}
// The count is fixed at five, so each median is taken over five samples.
BENCHMARK(BM_LibraryTreesServer)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
