// The repository's trace log on a real repository: the entries the procedures write (sessions,
// opens and closes, creates, property and feature writes, deletes, notes, server messages, one
// entry per bulk save), the named queries that read it in their orders, the rights on the log
// table, and the security and library-manager report queries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dbi/server_proc.h"
#include "pg_model_fixture.h"
#include "pg_sql.h"
#include "reports/log_archive.h"
#include "test_env.h"
#include "values.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/library.h"
#include "zovev/repository.h"
#include "zovev/text_block.h"

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

using Answer = zovev_test::PgAnswer;

// Both numbers come back as Tag 1 in the entries the tests expect: the text set under 71 gives
// "Update property|id|71|-|Entities", and the feature set under 2 gives "Update
// feature|502|2|0|255".
constexpr uint16_t kColor1 = 2, kReport = 71;

// The order matters twice: the three trace queries must answer exactly these columns, and the sort
// keys in the ordering test are positions in this list, such as 4 for Object_Id and 6 for User_Id.
const std::vector<std::string> kTraceColumns = {"Sequence", "Trace_Time", "Session_Id", "Event_Id", "Object_Id",
                                                "Container_Id", "User_Id", "Tag_1", "Tag_2", "Value"};

// Cuts a row at each bar and keeps empty cells, so positions stay fixed: "Server message|-|7|16|"
// gives five cells, the last one empty. A row without a bar gives one cell. A bar inside a value
// would count as a separator too.
std::vector<std::string> Split(const std::string& row) {
  std::vector<std::string> cells;
  size_t start = 0;
  for (;;) {
    const size_t bar = row.find('|', start);
    cells.push_back(row.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return cells;
    start = bar + 1;
  }
}

// A number cell of ReadTable's text, NULL sorting after every number.
long long Number(const std::string& cell) {
  // The largest value stands for NULL because an ascending PostgreSQL sort puts NULLs last by
  // default, so keys built from these numbers can be checked with is_sorted. Text that does not
  // start with a number makes stoll throw.
  return cell == "NULL" ? std::numeric_limits<long long>::max() : std::stoll(cell);
}

// The tests act through the client's model objects or a second login's connection, then read the
// outcome through the fixture's `own` connection. A typical test takes the high sequence as a
// mark, performs its writes and asks for the session's entries after that mark, so what the
// fixture's set-up logged does not disturb the comparison.
class TracePg : public zovev_test::PgEntityTableTest {
 protected:
  const char* RepositoryName() const override { return "tracerepo"; }

  // The entries of a session written after a sequence number, in the order written, each as
  // "event|object|tag 1|tag 2|value" ("-" for NULL).
  std::vector<std::string> Entries(const std::string& session, const std::string& after = "0") {
    // The coalesce calls keep the five cells in place, since concat_ws leaves out NULL arguments
    // and would shift the later ones. An empty string is not NULL and stays an empty cell, so "-"
    // and nothing at all are different results.
    const Answer a =
        Query(own,
              "SELECT concat_ws('|', e.\"Event_Name\", coalesce(t.\"Object_Id\"::text, '-'), "
              "coalesce(t.\"Tag_1\"::text, '-'), coalesce(t.\"Tag_2\"::text, '-'), coalesce(t.\"Value\", '-')) "
              "FROM \"nrv_Trace\" t JOIN \"nrv_Trace_Event\" e ON e.\"Event_Id\" = t.\"Event_Id\" "
              "WHERE t.\"Session_Id\" = $1 AND t.\"Sequence\" > $2 ORDER BY t.\"Sequence\"",
              {session, after});
    EXPECT_TRUE(a.ok) << a.message;
    return a.Column(0);
  }
  std::string HighSequence() {
    // On an empty log max is NULL; the 0 keeps the answer usable as the `after` argument of
    // Entries, where it means every entry.
    return Query(own, "SELECT coalesce(max(\"Sequence\"), 0) FROM \"nrv_Trace\"").First();
  }
  // The live session of the client's connection (the owner's).
  std::string ClientSession() {
    // This is the newest session of the owner's login that has not ended, so a test that opens
    // another session under that login must ask for the client's session first.
    return Query(own, "SELECT max(\"Session_Id\") FROM \"nrv_Session\" WHERE \"Login_Name\" = $1 AND \"Ended\" IS NULL",
                 {owner.name})
        .First();
  }
  std::string RoleId(const Login& login) {
    // The cast makes the role's oid a plain decimal text, the form in which the trace's User_Id is
    // compared with it.
    return Query(own, "SELECT oid::integer FROM pg_catalog.pg_roles WHERE rolname = $1", {login.name}).First();
  }
  // A named query run by the client on its repository.
  zovev_test::TableTexts Named(const char* name) {
    // The handle stays 0 when the query yields no row set, and then there is nothing to read or
    // delete. Otherwise the texts are taken out first and the table is deleted here, so callers
    // own only the returned texts.
    int16_t table = 0;
    const NRVRC rc = CFVObject::ServerExecuteQuery(name, nullptr, &table, 10, 0, repository, nullptr, nullptr, nullptr);
    EXPECT_TRUE(rc == 0 || rc == NRV_DBI_NO_ROWS) << name << "\n" << Boxes();
    zovev_test::TableTexts out;
    if (table == 0) return out;
    out = zovev_test::ReadTable(static_cast<RTM_HANDLE>(table));
    RtmDeleteTable(static_cast<RTM_HANDLE>(table));
    return out;
  }
  // A statement run on the client's own connection; its rows as ReadTable's text.
  zovev_test::TableTexts ClientSql(const std::string& sql) {
    // This works as Named does, except that the statement's text is passed along with the name.
    // Since it runs on the client's connection, access ids held by the client's objects can be
    // used in the SQL.
    int16_t table = 0;
    const NRVRC rc =
        CFVObject::ServerExecuteQuery("Test", sql.c_str(), &table, 10, 0, repository, nullptr, nullptr, nullptr);
    EXPECT_TRUE(rc == 0 || rc == NRV_DBI_NO_ROWS) << sql << "\n" << Boxes();
    zovev_test::TableTexts out;
    if (table == 0) return out;
    out = zovev_test::ReadTable(static_cast<RTM_HANDLE>(table));
    RtmDeleteTable(static_cast<RTM_HANDLE>(table));
    return out;
  }
  // The archive file's header.
  ARCHIVE_HEADER ArchiveHeader(const std::string& path) {
    // The length is checked before the copy because the copy reads a fixed number of bytes. A
    // shorter file fails the test and answers a default header instead of reading past the end of
    // the content.
    const std::string content = zovev_test::ReadFile(path);
    std::array<unsigned char, kArchiveHeaderSize> bytes{};
    ARCHIVE_HEADER header;
    EXPECT_GE(content.size(), bytes.size());
    if (content.size() < bytes.size()) return header;
    std::copy(content.begin(), content.begin() + static_cast<long>(bytes.size()), bytes.begin());
    EXPECT_TRUE(ArchiveDecodeHeader(bytes, header));
    return header;
  }
  // A new library, open, whose two domains a bulk save wrote; `mark` is the high sequence before
  // the save.
  CFVLibrary* SavedLibrary(std::string* mark) {
    // The library is created and opened before the mark is taken, so its own create and open
    // entries stay out of what callers compare. The two domains are made with id 0 and reach the
    // repository only through the bulk save.
    CFVLibrary* saved = factory.CreateLibrary("Saved Library", nullptr, 0);
    EXPECT_EQ(saved->ServerCreate(), 0) << Boxes();
    EXPECT_EQ(saved->ServerOpen(0), 0) << Boxes();
    *mark = HighSequence();
    CFVDomain* root = factory.CreateDomain("Root", saved, 0);
    CFVDomain* name = factory.CreateDomain("Name", saved, 0);
    root->EncodeDomainDatatype("CHAR(18)", saved);
    name->SetParent(root);
    name->EncodeDomainDatatype("VARCHAR(40)", saved);
    // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a pointer. Callers test for nullptr before going on.
    if (saved->ServerBulkSave() != 0) {
      ADD_FAILURE() << Boxes();
      return nullptr;
    }
    return saved;
  }
  // A session of the second login on a connection of its own, with a note and a server message
  // logged; ended when `end` is set. Answers the session id.
  std::string SecondLoginSession(bool end) {
    // The connection outlives the call, and a caller can still reach it as the last of `conns`. An
    // empty answer means that no connection or no session was had, so each caller asserts that the
    // text is not empty.
    PGconn* c = ConnectAs(other);
    if (c == nullptr) return "";
    const std::string session = Query(c, "SELECT p_session_id FROM nrv_repository_open(0)").First();
    EXPECT_FALSE(session.empty());
    // The number 5 becomes Tag 1 of the note's entry and the text its Value. The message below
    // puts 7 in Tag 1 and 16 in Tag 2, and its NULL text is expected in the log as an empty Value,
    // not as NULL.
    EXPECT_TRUE(Query(c, "SELECT nrv_note_log($1, 5, 'checked the model')", {session}).ok);
    EXPECT_TRUE(Query(c, "SELECT nrv_message_log($1, 7, 16, NULL)", {session}).ok);
    if (end) {
      EXPECT_TRUE(Query(c, "SELECT nrv_repository_close($1)", {session}).ok);
    }
    return session;
  }
};

TEST_F(TracePg, TheClientsSessionOpensCreatesWritesAndDeletesAreTraced) {
  const std::string session = ClientSession();
  ASSERT_FALSE(session.empty());
  // No mark is given, so this reads the session from its beginning, including what the fixture did
  // when it opened diagram 501.
  const std::vector<std::string> opening = Entries(session);
  ASSERT_GE(opening.size(), 2u);
  EXPECT_EQ(opening[0], "Session Start|-|-|-|-");
  EXPECT_THAT(opening, Contains("Object Open|501|-|-|-"));
  const std::string mark = HighSequence();

  // The report's name and text are set on the object before ServerCreate, so the create has to
  // write them too. That is why an "Update property" entry for 71 is expected without a separate
  // ServerSetProperty call.
  CFVReport* report = factory.CreateReport(diagram, 0);
  ASSERT_NE(report, nullptr);
  report->SetName("Orders");
  report->SetTextProp(kReport, NRV_DT_TEXTPTR, 0, "Entities");
  ASSERT_EQ(report->ServerCreate(), 0) << Boxes();
  const std::string id = std::to_string(report->GetId());
  entity->SetName("Customer");
  ASSERT_EQ(entity->ServerSetProperty("Name"), 0) << Boxes();
  // Setting the feature changes the client's object, and ServerSetFeature then sends it. In the
  // entry, Tag 1 is the feature 2, Tag 2 the 0 passed as second argument and Value the number 255
  // as text.
  ASSERT_GE(entity->SetFeature(kColor1, 0, nullptr, 255, 0), 0);
  ASSERT_EQ(entity->ServerSetFeature(kColor1, 0, nullptr), 0) << Boxes();
  ASSERT_EQ(report->ServerDelete(), 0) << Boxes();

  // Contains is used for the single entries because the session may log others between them; only
  // the position of the delete is fixed, by the check on the last entry.
  const std::vector<std::string> written = Entries(session, mark);
  // The std::string around the plain literals gives all elements of the list one type, without
  // which the loop's list would not compile.
  for (const std::string& entry : {"Create object|" + id + "|-|-|-", "Update property|" + id + "|71|-|Entities",
                                   std::string("Update property|502|1|-|Customer"),
                                   std::string("Update feature|502|2|0|255"), "Delete object|" + id + "|-|-|-"})
    EXPECT_THAT(written, Contains(entry)) << ::testing::PrintToString(written);
  // The delete comes after the create and the writes.
  EXPECT_EQ(written.back(), "Delete object|" + id + "|-|-|-");

  // Every entry of the session names the login's server user id.
  const Answer users = Query(own, "SELECT DISTINCT \"User_Id\" FROM \"nrv_Trace\" WHERE \"Session_Id\" = $1", {session});
  // DISTINCT folds the session's entries to one row per user, so a single element proves that none
  // of them carries another user or NULL.
  EXPECT_THAT(users.Column(0), ElementsAre(RoleId(owner)));

  // The deleted report still has its class, container and names in the trace's own copies.
  const zovev_test::TableTexts objects = Named("Repository Get Trace Objects");
  EXPECT_THAT(objects.columns, ElementsAre("Object_Id", "Class_Id", "Container_Id", "Object_Name", "Log_Name"));
  // The row reads id, class 20, container 501, then the two names. By now the report has been
  // deleted, so it cannot come from the live objects. The next check shows that the renamed entity
  // appears under its new name.
  EXPECT_THAT(objects.rows, Contains(id + "|20|501|Orders|Orders"));
  EXPECT_THAT(objects.rows, Contains("502|4|501|Customer|Customer"));
  const zovev_test::TableTexts containers = Named("Repository Get Trace Containers");
  EXPECT_THAT(containers.columns, ElementsAre("Object_Id", "Class_Id", "Object_Name", "Log_Name"));
  EXPECT_THAT(containers.rows, Contains(StartsWith("501|3|D|")));
  // One row per object.
  std::vector<std::string> ids;
  // The ids are sorted as text, which is enough here: equal ids become neighbours, and
  // adjacent_find then reports any object listed twice.
  for (const std::string& row : objects.rows) ids.push_back(Split(row)[0]);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

// Physical-property writes, run on the client's own connection under its access: Tag 2 is the
// number, Value the text, each NULL when the write gives none.
TEST_F(TracePg, PhysicalPropertyWritesAreTracedWithTheirNumberOrText) {
  const std::string session = ClientSession();
  const std::string access = std::to_string(diagram->GetAccessId());
  struct Case {
    const char* number;
    const char* text;
    const char* entry;
  };
  // In each entry Tag 1 is the property number 7 and the object is table 503. With 5 and NULL, for
  // example, Tag 2 is 5 and Value is "-"; with NULL and 'TS1' it is the other way round.
  const Case cases[] = {
      {"5", "NULL", "Update physical property|503|7|5|-"},
      {"NULL", "'TS1'", "Update physical property|503|7|-|TS1"},
      {"NULL", "NULL", "Update physical property|503|7|-|-"},
  };
  for (const Case& k : cases) {
    // A new mark for each case lets ElementsAre demand exactly one entry for that write, whatever
    // the earlier cases logged.
    const std::string mark = HighSequence();
    // The number and the text are spliced in as SQL source, which is why the cases hold NULL
    // without quotes and 'TS1' with its quotes.
    const std::string sql = "SELECT nrv_object_phys_prop_update(" + access + ", 503, 7::smallint, 0::smallint, "
                            "0::smallint, NULL, " + k.number + ", " + k.text + ", 0::smallint)";
    int16_t table = 0;
    const NRVRC rc =
        CFVObject::ServerExecuteQuery("Test", sql.c_str(), &table, 1, 0, repository, nullptr, nullptr, nullptr);
    EXPECT_TRUE(rc == 0 || rc == NRV_DBI_NO_ROWS) << sql << "\n" << Boxes();
    if (table != 0) RtmDeleteTable(static_cast<RTM_HANDLE>(table));
    EXPECT_THAT(Entries(session, mark), ElementsAre(k.entry)) << sql;
  }
  // A refused write leaves no entry.
  const std::string mark = HighSequence();
  int16_t table = 0;
  const std::string bad = "SELECT nrv_object_phys_prop_update(" + access + ", 503, 9999::smallint, 0::smallint, "
                          "0::smallint, NULL, 5, NULL, 0::smallint)";
  // The call has to fail, and the mark taken just before makes the empty list below mean that this
  // statement left nothing behind, though its access is valid.
  EXPECT_NE(CFVObject::ServerExecuteQuery("Test", bad.c_str(), &table, 1, 0, repository, nullptr, nullptr, nullptr), 0);
  if (table != 0) RtmDeleteTable(static_cast<RTM_HANDLE>(table));
  EXPECT_TRUE(Entries(session, mark).empty());
}

TEST_F(TracePg, NotesMessagesAndTheSessionsOfASecondLoginAreTracedUnderItsServerUserId) {
  const std::string session = SecondLoginSession(true);
  ASSERT_FALSE(session.empty());
  // The session is new and already closed, so the whole list can be compared in order: start,
  // note, message, end. This also shows that closing the session logs an entry of its own under
  // the same session.
  EXPECT_THAT(Entries(session), ElementsAre("Session Start|-|-|-|-", "Note|-|5|-|checked the model",
                                            "Server message|-|7|16|", "Session End|-|-|-|-"));

  // The entries' user is the login's "Server_User_Id" in the repository's user list.
  const zovev_test::TableTexts users = Named("Repository Get Users");
  std::string serverUserId;
  // The two columns are looked up by name, so the test does not depend on where the query puts
  // them. If one were missing, the index would equal the number of columns and `at` would throw on
  // the first row instead of reading a wrong cell.
  const auto idColumn = std::find(users.columns.begin(), users.columns.end(), "Server_User_Id") - users.columns.begin();
  const auto nameColumn = std::find(users.columns.begin(), users.columns.end(), "Server_Name") - users.columns.begin();
  for (const std::string& row : users.rows)
    if (Split(row).at(static_cast<size_t>(nameColumn)) == other.name)
      serverUserId = Split(row).at(static_cast<size_t>(idColumn));
  // Without this check, a login missing from the user list would show up only as a puzzling
  // mismatch with an empty id further down.
  ASSERT_FALSE(serverUserId.empty()) << ::testing::PrintToString(users.rows);
  const Answer entryUsers =
      Query(own, "SELECT DISTINCT \"User_Id\" FROM \"nrv_Trace\" WHERE \"Session_Id\" = $1", {session});
  EXPECT_THAT(entryUsers.Column(0), ElementsAre(serverUserId));

  const zovev_test::TableTexts sessions = Named("Repository Get Sessions");
  EXPECT_THAT(sessions.columns, ElementsAre("Id", "User_Id", "Login_Name", "Started", "Ended"));
  std::vector<long long> order;
  bool found = false;
  for (const std::string& row : sessions.rows) {
    const std::vector<std::string> cells = Split(row);
    // The id is collected before the loop skips other sessions, so the order check covers all
    // rows. Number is needed because as text "10" would sort before "9".
    order.push_back(Number(cells.at(0)));
    if (cells.at(0) != session) continue;
    found = true;
    EXPECT_EQ(cells.at(1), serverUserId);
    EXPECT_EQ(cells.at(2), other.name);
    EXPECT_NE(cells.at(4), "NULL");  // ended
  }
  EXPECT_TRUE(found) << ::testing::PrintToString(sessions.rows);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST_F(TracePg, RepositoryUsersReadTheLogButWriteItOnlyThroughTheProcedures) {
  // The session is left live, so the refusals below concern the login's rights and not an ended
  // session.
  const std::string session = SecondLoginSession(false);
  ASSERT_FALSE(session.empty());
  // SecondLoginSession has just opened this connection, so it is the last one in the fixture's
  // list; another ConnectAs in between would make this the wrong one.
  PGconn* c = conns.back();
  // The count and the highest number are joined into one text, such as "12:40", so that an added
  // entry, a removed one or an emptied table changes it.
  const std::string before = Query(own, "SELECT count(*) || ':' || max(\"Sequence\") FROM \"nrv_Trace\"").First();
  struct Case {
    const char* sql;
    bool allowed;
  };
  // The refused cases cover direct changes to the table, direct calls of the functions that write
  // entries, and moving the sequence that numbers them. Reading is the one thing allowed.
  const Case cases[] = {
      {"SELECT count(*) FROM \"nrv_Trace\"", true},
      {"INSERT INTO \"nrv_Trace\" (\"Session_Id\", \"Event_Id\", \"Value\") VALUES ($1, 11, 'forged')", false},
      {"UPDATE \"nrv_Trace\" SET \"Value\" = 'changed' WHERE \"Session_Id\" = $1", false},
      {"DELETE FROM \"nrv_Trace\" WHERE \"Session_Id\" = $1", false},
      {"TRUNCATE \"nrv_Trace\"", false},
      {"SELECT nrv_trace($1, 'Note', NULL, NULL, NULL, 'forged')", false},
      {"SELECT nrv_trace_objects($1, 'Delete object', ARRAY[501])", false},
      {"SELECT nrv_trace_bulk_save('nrv_Object', 1, true)", false},
      {"SELECT setval('\"nrv_Trace_Seq\"', 1)", false},
  };
  for (const Case& k : cases) {
    const std::string sql = k.sql;
    // The session is bound only where the statement has a $1, because PostgreSQL rejects a call
    // whose parameter count does not match, and that error would hide the one tested here.
    const Answer a = sql.find("$1") != std::string::npos ? Query(c, sql, {session}) : Query(c, sql);
    EXPECT_EQ(a.ok, k.allowed) << sql << ": " << a.message;
    if (!k.allowed) {
      // 42501 is PostgreSQL's insufficient-privilege state, so a statement that fails for another
      // reason, such as a wrong name, does not pass as a refusal.
      EXPECT_EQ(a.state, "42501") << sql << ": " << a.message;
    }
  }
  EXPECT_EQ(Query(own, "SELECT count(*) || ':' || max(\"Sequence\") FROM \"nrv_Trace\"").First(), before);
}

TEST_F(TracePg, TraceQueriesAnswerTheirColumnsInTheirOrders) {
  // This gives the log a second user, without which the order by user would have only one group to
  // show. The rename after it adds one more entry of the client's.
  ASSERT_FALSE(SecondLoginSession(true).empty());
  entity->SetName("Client");
  ASSERT_EQ(entity->ServerSetProperty("Name"), 0) << Boxes();

  const zovev_test::TableTexts status = Named("Repository Get Trace Status");
  EXPECT_THAT(status.columns, ElementsAre("Count", "Start time", "End time", "High sequence"));
  ASSERT_EQ(status.rows.size(), 1u);
  const std::vector<std::string> counts = Split(status.rows[0]);
  // The status is compared with the table after the query has run, so the test also expects that
  // reading the status adds no entry.
  EXPECT_EQ(counts.at(0), Query(own, "SELECT count(*) FROM \"nrv_Trace\"").First());
  EXPECT_EQ(counts.at(3), HighSequence());
  EXPECT_NE(counts.at(1), "NULL");
  EXPECT_NE(counts.at(2), "NULL");

  // The entries' times in seconds, by sequence number (the row sets hold date-times).
  std::map<long long, long long> seconds;
  for (const auto& row : Query(own, "SELECT \"Sequence\", extract(epoch FROM \"Trace_Time\")::bigint FROM \"nrv_Trace\"").rows)
    seconds[std::stoll(row.at(0))] = std::stoll(row.at(1));
  // Each report's order, by the positions of the columns in kTraceColumns: sequence 0, time 1
  // (read by sequence), object 4, user 6.
  struct Case {
    const char* name;
    std::vector<size_t> key;
  };
  // Each key lists columns from the most significant down: by user it is user, then time, then
  // sequence, so entries of one user within the same second are compared by their number.
  const Case cases[] = {{"Repository Get Trace", {0}},
                        {"Repository Get Trace By User", {6, 1, 0}},
                        {"Repository Get Trace By Object", {4, 1, 0}}};
  for (const Case& k : cases) {
    const zovev_test::TableTexts trace = Named(k.name);
    EXPECT_EQ(trace.columns, kTraceColumns) << k.name;
    // Together with the order check this shows that the reports only arrange the entries and leave
    // none out, including those that have no object.
    EXPECT_EQ(std::to_string(trace.rows.size()), counts.at(0)) << k.name;
    std::vector<std::vector<long long>> keys;
    for (const std::string& row : trace.rows) {
      const std::vector<std::string> cells = Split(row);
      std::vector<long long> key;
      // The time cell is replaced by the seconds read through `own`, found by the row's sequence
      // number. Vectors compare element by element, so is_sorted applies the columns in the order
      // of the key, with a NULL object id counting as the highest.
      for (size_t column : k.key)
        key.push_back(column == 1 ? seconds[Number(cells.at(0))] : Number(cells.at(column)));
      keys.push_back(key);
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << k.name << ::testing::PrintToString(trace.rows);
  }
  // The second login's entries and the client's stand under two users, each user's together.
  std::vector<std::string> users;
  for (const std::string& row : Named("Repository Get Trace By User").rows) users.push_back(Split(row).at(6));
  // unique removes only neighbouring repeats. A user whose entries were split into two groups
  // would therefore remain twice and fail the check below, which expects each user once.
  users.erase(std::unique(users.begin(), users.end()), users.end());
  EXPECT_THAT(users, ::testing::UnorderedElementsAre(RoleId(owner), RoleId(other)));
}

TEST_F(TracePg, ABulkSaveIsTracedWithOneEntry) {
  const std::string session = ClientSession();
  std::string mark;
  CFVLibrary* saved = SavedLibrary(&mark);
  ASSERT_NE(saved, nullptr);
  const std::string library = std::to_string(saved->GetId());

  const std::vector<std::string> entries = Entries(session, mark);
  std::vector<std::string> bulk;
  // Searching from position 0 and asking for 0 tests whether the entry starts with the event's
  // name.
  for (const std::string& e : entries)
    if (e.rfind("Bulk save|", 0) == 0) bulk.push_back(e);
  ASSERT_EQ(bulk.size(), 1u) << ::testing::PrintToString(entries);
  // The twos are the Root and Name domains: each has a row among the objects and one among the
  // domains. The entry's object is the library that was saved.
  EXPECT_THAT(bulk[0], AllOf(StartsWith("Bulk save|" + library + "|"), HasSubstr("nrv_Object 2"),
                             HasSubstr("nrv_Domain 2")));
  // Tag 1 is the number of rows moved: the sum of the counts in the value.
  const std::vector<std::string> cells = Split(bulk[0]);
  // Every blank followed by a digit starts a count, and stoll reads up to the first character that
  // is not a digit. The parts "nrv_Object 2" and "nrv_Domain 2" thus add 4. Blanks before a name
  // are passed over, and the length test covers a blank at the very end.
  long long total = 0;
  for (size_t at = cells.at(4).find(' '); at != std::string::npos; at = cells.at(4).find(' ', at + 1))
    if (at + 1 < cells.at(4).size() && std::isdigit(static_cast<unsigned char>(cells.at(4)[at + 1])))
      total += std::stoll(cells.at(4).substr(at + 1));
  EXPECT_EQ(std::to_string(total), cells.at(2));
  // The objects the save made are not traced one by one.
  EXPECT_THAT(entries, Not(Contains(StartsWith("Create object|"))));

  // The test made this library itself, beside the one the fixture holds, so it also closes it and
  // takes it out of the context chain.
  saved->Close(0);
  saved->DropFromContextChain();
}

TEST_F(TracePg, TheDeletesOfALibrarysContentsKeepTheirNamesInTheTrace) {
  const std::string session = ClientSession();
  std::string mark;
  CFVLibrary* saved = SavedLibrary(&mark);
  ASSERT_NE(saved, nullptr);
  const std::string library = std::to_string(saved->GetId());
  // The ids and names must be read before the delete, since afterwards these rows can no longer be
  // asked for. Each is kept as "id|name" for the comparison with the trace's copies.
  const Answer domains = Query(own, "SELECT \"Object_Id\"::text || '|' || \"Object_Name\" FROM \"nrv_Object\" "
                                    "WHERE \"Container_Id\" = $1 AND \"Class_Id\" = 6 ORDER BY 1", {library});
  ASSERT_EQ(domains.rows.size(), 2u);
  // The mark from SavedLibrary lies before the bulk save; taking it again limits the entries to
  // those of the delete.
  mark = HighSequence();
  ASSERT_EQ(saved->SecureServerDelete(), 0) << Boxes();

  std::vector<std::string> deleted;
  for (const std::string& e : Entries(session, mark))
    if (e.rfind("Delete object|", 0) == 0) deleted.push_back(Split(e).at(1));
  std::vector<std::string> expected = {library};
  for (const std::string& row : domains.Column(0)) expected.push_back(Split(row).at(0));
  // Three deletes are expected, the library and its two domains, each exactly once. The comparison
  // ignores order, so the test does not fix whether the contents or the library is logged first.
  EXPECT_THAT(deleted, ::testing::UnorderedElementsAreArray(expected));
  const zovev_test::TableTexts objects = Named("Repository Get Trace Objects");
  for (const std::string& row : domains.Column(0)) {
    const std::vector<std::string> cells = Split(row);
    EXPECT_THAT(objects.rows, Contains(cells.at(0) + "|6|" + library + "|" + cells.at(1) + "|" + cells.at(1)));
  }
  // The library is expected with class 2 and container 1, and in the next check again among the
  // containers, because its domains' rows still refer to it by id.
  EXPECT_THAT(objects.rows, Contains(library + "|2|1|Saved Library|Saved Library"));
  EXPECT_THAT(Named("Repository Get Trace Containers").rows, Contains(library + "|2|Saved Library|Saved Library"));
  saved->DropFromContextChain();
}

TEST_F(TracePg, SecurityAndLibraryManagerReportsOfASmallRepository) {
  // The second login holds the built-in "Modeler" profile on the library; one of the profile's
  // permissions is denied there. The default assignment (the "Guest" profile) grants nothing.
  const std::string user =
      Query(own, "SELECT \"User_Id\" FROM \"nrv_User\" WHERE \"Login_Name\" = $1", {other.name}).First();
  const std::string userName =
      Query(own, "SELECT \"Object_Name\" FROM \"nrv_Object\" WHERE \"Object_Id\" = $1", {user}).First();
  ASSERT_FALSE(userName.empty());
  // The profile's id is looked up by its name and class, so the test does not depend on the number
  // the repository gave it. Object 500 is the library, which limits the assignment to it.
  Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") "
      "SELECT o.\"Object_Id\", " + user + ", 500 FROM \"nrv_Object\" o WHERE o.\"Class_Id\" = 19 AND o.\"Object_Name\" = 'Modeler'");
  // Exactly one permission is switched off: action 3 on class 3 within class 2. It is the one the
  // report would name "Delete Diagram", and the test later demands that no such row appears.
  Sql("UPDATE \"nrv_Permission\" m SET \"Granted\" = 0 FROM \"nrv_Object\" o WHERE o.\"Object_Id\" = m.\"Profile_Id\" "
      "AND o.\"Object_Name\" = 'Modeler' AND m.\"Action_Id\" = 3 AND m.\"Context_Class_Id\" = 2 "
      "AND m.\"Target_Class_Id\" = 3");

  const zovev_test::TableTexts security = Named("Security Report");
  EXPECT_THAT(security.columns, ElementsAre("User Name", "Object Class Name", "Object Name", "Profile Name",
                                            "Profile Description", "Permission Type Name", "Granted"));
  const std::string prefix = userName + "|Library|L|Modeler|Modeler profile|";
  for (const char* granted : {"Create Diagram|1", "Create Entity|1", "Read Diagram in Library|1"})
    EXPECT_THAT(security.rows, Contains(prefix + granted)) << ::testing::PrintToString(security.rows);
  EXPECT_THAT(security.rows, Not(Contains(StartsWith(prefix + "Delete Diagram|"))));
  // Every row is the Modeler's on the library, one per permission it grants.
  const std::string granted = Query(own, "SELECT count(*) FROM \"nrv_Permission\" m JOIN \"nrv_Object\" o "
                                         "ON o.\"Object_Id\" = m.\"Profile_Id\" WHERE o.\"Object_Name\" = 'Modeler' "
                                         "AND m.\"Granted\" <> 0").First();
  // The report must have as many rows as the profile has permissions still granted. The check that
  // this number is not 0 keeps an empty report from passing against an empty profile.
  EXPECT_EQ(std::to_string(security.rows.size()), granted) << ::testing::PrintToString(security.rows);
  EXPECT_NE(granted, "0");
  for (const std::string& row : security.rows) EXPECT_THAT(row, AllOf(StartsWith(prefix), ::testing::EndsWith("|1")));

  // The library's description is kept in two pieces, which the report joins.
  Sql("INSERT INTO \"nrv_Object_Text_Value\" (\"Object_Id\", \"Property_Id\", \"Sequence_Number\", \"Value\") "
      "VALUES (500, 84, 0, 'Main '), (500, 84, 1, 'library')");
  // The pieces 'Main ' and 'library' must come out as "Main library", so the report has to join
  // them by sequence number and keep the blank at the end of the first.
  const zovev_test::TableTexts libraries = Named("Library Manager Report");
  EXPECT_THAT(libraries.columns, ElementsAre("Object Class", "Object Name", "Owner Class", "Owner Name",
                                             "+Object Description", "Updated By", "Updated", "Created By", "Created"));
  // Only the library and its diagram are listed, in that order; the entity and the table inside
  // the diagram get no row. The diagram has no description, which shows as NULL.
  ASSERT_EQ(libraries.rows.size(), 2u) << ::testing::PrintToString(libraries.rows);
  EXPECT_THAT(libraries.rows[0], StartsWith("Library|L|Ferrovast|tracerepo|Main library|"));
  EXPECT_THAT(libraries.rows[1], StartsWith("Diagram|D|Library|L|NULL|"));
  for (const std::string& row : libraries.rows) {
    const std::vector<std::string> cells = Split(row);
    // Cells 6 and 8 are the update and creation times. Their values depend on the run, so the test
    // asks only that they are present.
    EXPECT_NE(cells.at(6), "NULL");
    EXPECT_NE(cells.at(8), "NULL");
  }
}

// Entries stand under the session that holds the access, also when the connection has a later
// live session; a numeric property's value is Tag 2, and a close is traced.
TEST_F(TracePg, EntriesStandUnderTheAccesssSessionNotTheConnectionsLatest) {
  const std::string session = ClientSession();
  ASSERT_FALSE(session.empty());
  // The session is opened on the client's own connection, so that connection now has two live
  // sessions while the diagram's access still belongs to the first.
  const zovev_test::TableTexts opened = ClientSql("SELECT p_session_id FROM nrv_repository_open(0)");
  ASSERT_EQ(opened.rows.size(), 1u);
  const std::string later = opened.rows[0];
  ASSERT_GT(Number(later), Number(session));
  // The later session's start entry lies before this mark, so an empty list for that session below
  // means that none of the following writes were put under it.
  const std::string mark = HighSequence();

  CFVReport* report = factory.CreateReport(diagram, 0);
  ASSERT_NE(report, nullptr);
  report->SetName("Sizes");
  ASSERT_EQ(report->ServerCreate(), 0) << Boxes();
  const std::string id = std::to_string(report->GetId());
  ASSERT_EQ(report->ServerDelete(), 0) << Boxes();
  // A DBMS other than the diagram's own is chosen so that setting it is a real change. The
  // coalesce to -1 covers a diagram without one, since a comparison with NULL would select no row.
  const std::string dbms =
      Query(own, "SELECT min(\"DBMS_Id\") FROM \"nrv_DBMS\" WHERE \"DBMS_Id\" <> coalesce("
                 "(SELECT \"DBMS_Id\" FROM \"nrv_Diagram\" WHERE \"Diagram_Id\" = 501), -1)").First();
  ASSERT_FALSE(dbms.empty());
  diagram->SetDBMSId(static_cast<uint16_t>(std::stoi(dbms)));
  ASSERT_EQ(diagram->ServerSetProperty("DBMS"), 0) << Boxes();
  ASSERT_EQ(diagram->Close(0), 0) << Boxes();

  const std::vector<std::string> written = Entries(session, mark);
  for (const std::string& entry : {"Create object|" + id + "|-|-|-", "Delete object|" + id + "|-|-|-",
                                   std::string("Object Close|501|-|-|-")})
    EXPECT_THAT(written, Contains(entry)) << ::testing::PrintToString(written);
  // The number of the DBMS property is left open; what is checked is that the value stands in Tag
  // 2 and that Value is NULL, as the ending "|" + dbms + "|-" demands.
  EXPECT_THAT(written, Contains(AllOf(StartsWith("Update property|501|"), ::testing::EndsWith("|" + dbms + "|-"))))
      << ::testing::PrintToString(written);
  EXPECT_EQ(written.back(), "Object Close|501|-|-|-");
  EXPECT_THAT(Entries(later, mark), ::testing::IsEmpty());
  // The model objects know nothing of this session, so the test ends it itself.
  ClientSql("SELECT nrv_repository_close(" + later + ")");
}

// A text is traced once, with its first chunk, and so is a physical-property value; a new
// profile's access is traced as an open, so that its close has one.
TEST_F(TracePg, TextsAreTracedOnceAndNewAccessesAreOpened) {
  const std::string session = ClientSession();
  const std::string access = std::to_string(diagram->GetAccessId());
  // Any text property of class 0 or of class 4, the entity's class, will do; the test takes the
  // lowest number the repository lists.
  const std::string text =
      Query(own, "SELECT min(\"Property_Id\") FROM \"nrv_Property\" WHERE \"Is_Text\" <> 0 AND \"Class_Id\" IN (0, 4)")
          .First();
  ASSERT_FALSE(text.empty());
  std::string mark = HighSequence();
  // Each chunk is a text and a flag: 0 starts the text anew and 1 appends to it. Only the first
  // call may log an entry, so the expected Value is "First part " and not the whole text.
  for (const char* chunk : {"('First part ', 0)", "(' second part', 1)", "(' third', 1)"})
    ClientSql("SELECT nrv_object_text_prop_update(" + session + ", " + access + ", 502, " + text +
              "::smallint, c.t, c.a::smallint) FROM (VALUES " + chunk + ") c(t, a)");
  EXPECT_THAT(Entries(session, mark), ElementsAre("Update property|502|" + text + "|-|First part "));
  // The pieces are joined as stored. The two blanks after "part" are the one that ends the first
  // chunk and the one that begins the second, so the check also shows that blanks at the edges
  // survive.
  EXPECT_EQ(Query(own, "SELECT string_agg(\"Value\", '' ORDER BY \"Sequence_Number\") FROM \"nrv_Object_Text_Value\" "
                       "WHERE \"Object_Id\" = 502 AND \"Property_Id\" = $1", {text}).First(),
            "First part  second part third");

  mark = HighSequence();
  // The first character is the value's sequence number and everything from position 3 is the
  // quoted text: "0, 'TS'" splits into 0 and 'TS'. Only piece 0 is logged, so the entry holds "TS"
  // without "PACE".
  for (const char* chunk : {"0, 'TS'", "1, 'PACE'"})
    ClientSql("SELECT nrv_object_phys_prop_update(" + access + ", 503, 7::smallint, 0::smallint, " +
              std::string(chunk).substr(0, 1) + "::smallint, NULL, NULL, " + std::string(chunk).substr(3) +
              ", 0::smallint)");
  EXPECT_THAT(Entries(session, mark), ElementsAre("Update physical property|503|7|-|TS"));

  PGconn* c = ConnectAs(owner);
  ASSERT_NE(c, nullptr);
  const std::string second = Query(c, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(second.empty());
  // The two results are joined by a bar so that Split can part them: ids[0] is the new profile and
  // ids[1] the access to it. The close takes them the other way round, access first.
  const Answer created =
      Query(c, "SELECT p_object_id || '|' || p_access_id FROM nrv_permission_profile_create($1, 'Auditors', 'Reads', 0)",
            {second});
  ASSERT_TRUE(created.ok) << created.message;
  const std::vector<std::string> ids = Split(created.First());
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_TRUE(Query(c, "SELECT nrv_object_close($1, $2)", {ids[1], ids[0]}).ok);
  // No object was opened by a call of its own here, so the "Object Open" entry must come from the
  // create, directly after "Create object".
  EXPECT_THAT(Entries(second), ElementsAre("Session Start|-|-|-|-", "Create object|" + ids[0] + "|-|-|-",
                                           "Object Open|" + ids[0] + "|-|-|-", "Object Close|" + ids[0] + "|-|-|-"));
  EXPECT_TRUE(Query(c, "SELECT nrv_repository_close($1)", {second}).ok);
}

// The trace writer refuses an event name the list does not hold and a missing session, writing
// nothing.
TEST_F(TracePg, AnUnknownEventOrAMissingSessionIsRefused) {
  const std::string before = Query(own, "SELECT count(*) FROM \"nrv_Trace\"").First();
  struct Case {
    const char* sql;
    const char* message;
  };
  // Event names are matched exactly: 'Create Object' fails where 'Create object' is known, and
  // 'Deleted object' where 'Delete object' is. The third case has a known event, so it fails for
  // its missing session alone.
  const Case cases[] = {
      {"SELECT nrv_trace(0, 'Create Object', 501)", "Unknown trace event Create Object"},
      {"SELECT nrv_trace(0, NULL, 501)", "Unknown trace event NULL"},
      {"SELECT nrv_trace(NULL, 'Note', NULL, 1, NULL, 'x')", "needs a session"},
      {"SELECT nrv_trace_objects(0, 'Deleted object', ARRAY[501])", "Unknown trace event Deleted object"},
  };
  for (const Case& k : cases) {
    const Answer a = Query(own, k.sql);
    EXPECT_TRUE(Refused(a, "20008")) << k.sql;
    EXPECT_THAT(a.message, HasSubstr(k.message)) << k.sql;
  }
  // A refused call must leave the log as it was, so the count is compared after all cases have
  // run.
  EXPECT_EQ(Query(own, "SELECT count(*) FROM \"nrv_Trace\"").First(), before);
}

// An entry numbered before another one but committed after it: the high sequence does not pass
// the open entry, so the archive's append takes neither until both have committed, then both.
TEST_F(TracePg, TheArchiveTakesNoEntryWhileAnEarlierOneIsUncommitted) {
  const std::string path = dir->Path() + "/trace.qex";
  std::array<unsigned char, kArchiveHeaderSize> bytes{};
  // The append is given an existing archive: a header without entries, made out for this
  // repository's name.
  ArchiveEncodeHeader(ArchiveFreshHeader(repository->GetName()), bytes);
  ASSERT_TRUE(zovev_test::WriteFile(path, std::string(bytes.begin(), bytes.end())));
  const std::string count0 = Query(own, "SELECT count(*) FROM \"nrv_Trace\"").First();
  // The first append takes the whole log and answers how many entries it took. Later appends are
  // measured from count0.
  ASSERT_EQ(std::to_string(repository->TraceArchive(path.c_str())), count0) << Boxes();

  // The second login's note, in a transaction left open.
  PGconn* c = ConnectAs(other);
  ASSERT_NE(c, nullptr);
  const std::string session = Query(c, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(session.empty());
  // The explicit transaction keeps the note uncommitted while its sequence number is already used
  // up, because PostgreSQL sequences do not wait for a commit.
  ASSERT_TRUE(Query(c, "BEGIN").ok);
  ASSERT_TRUE(Query(c, "SELECT nrv_note_log($1, 9, 'pending')", {session}).ok);
  // The number is read on the same connection, the only one that can see the uncommitted entry.
  const std::string open =
      Query(c, "SELECT max(\"Sequence\") FROM \"nrv_Trace\" WHERE \"Session_Id\" = $1", {session}).First();
  // A later entry, committed by the client meanwhile.
  entity->SetName("Buyer");
  ASSERT_EQ(entity->ServerSetProperty("Name"), 0) << Boxes();
  const std::string committed = HighSequence();
  // This confirms the situation the test needs: a committed entry whose number is higher than that
  // of an entry still open. Taking it now would move the archive's last sequence past the note,
  // and a later append would miss the note.
  ASSERT_GT(Number(committed), Number(open));

  // While the note is open the status answers 0 (its lock is not had in time): nothing is taken.
  const std::string before = zovev_test::ReadFile(path);
  EXPECT_EQ(repository->TraceArchive(path.c_str()), 0u);
  // The file is compared byte for byte, so an append that takes nothing must not rewrite the
  // header either.
  EXPECT_EQ(zovev_test::ReadFile(path), before);

  // A reader that asks meanwhile waits for the note's transaction, then answers past both.
  PGconn* reader = ConnectAs(other);
  ASSERT_NE(reader, nullptr);
  // The query is sent without waiting for its result. It blocks until the note's transaction ends,
  // and this same thread has to end it, so a blocking call would never return.
  ASSERT_EQ(PQsendQuery(reader, "SELECT nrv_trace_high_sequence()"), 1);
  const std::string pid = std::to_string(PQbackendPID(reader));
  bool waiting = false;
  // A lock request not yet granted to the reader's backend shows that it is waiting. The loop asks
  // up to 50 times with 20 ms between, about one second, so the commit does not come before the
  // reader has begun to wait.
  for (int i = 0; i < 50 && !waiting; ++i) {
    waiting = Query(own, "SELECT count(*) FROM pg_catalog.pg_locks WHERE pid = $1 AND NOT granted", {pid}).First() == "1";
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(waiting);
  ASSERT_TRUE(Query(c, "COMMIT").ok);
  std::string high;
  // libpq requires results to be fetched until PQgetResult answers null, and each one to be
  // cleared. Only a single-row answer sets `high`; after an error it stays empty and the next
  // check fails.
  while (PGresult* r = PQgetResult(reader)) {
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) high = PQgetvalue(r, 0, 0);
    PQclear(r);
  }
  EXPECT_EQ(high, HighSequence());
  EXPECT_GE(Number(high), Number(committed));

  // Now the append takes both, and every entry up to its last is in the archive.
  const std::string total = Query(own, "SELECT count(*) FROM \"nrv_Trace\"").First();
  // The difference covers the note, the client's rename and also the second login's session start,
  // which was logged after count0 was read.
  EXPECT_EQ(static_cast<long long>(repository->TraceArchive(path.c_str())), Number(total) - Number(count0)) << Boxes();
  const ARCHIVE_HEADER header = ArchiveHeader(path);
  EXPECT_EQ(std::to_string(header.entryCount), total);
  EXPECT_EQ(std::to_string(header.lastSequence), HighSequence());
  // Counting the entries up to the archive's last sequence and finding the total shows that the
  // last number was not set short of an entry in the log.
  EXPECT_EQ(Query(own, "SELECT count(*) FROM \"nrv_Trace\" WHERE \"Sequence\" <= $1",
                  {std::to_string(header.lastSequence)}).First(), total);
}

}  // namespace
