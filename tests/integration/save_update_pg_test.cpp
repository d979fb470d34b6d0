// `norva save` and the session's `save` against a real repository. A model is saved into a new
// diagram twice, first whole and then through a script after the file was edited; the stored
// diagram then reads back as the rewritten file shows it. A save whose review cancels a change
// stores exactly the rest. A library save whose run on the server fails leaves no "Edit" lock of
// the session, and a save that meets another session's "Edit" lock is refused and stores nothing.
// A two-way merge the repository does not take to the target stays in the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "dbi/driver.h"
#include "dbi/forwarding_driver.h"
#include "dbi/server_type.h"
#include "host/container_commands.h"
#include "host/save_command.h"
#include "host/session_command.h"
#include "host/show_command.h"
#include "host/strings.h"
#include "pg_library_fixture.h"
#include "platform/strings.h"
#include "test_env.h"
#include "zovev/object.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using nlohmann::json;

constexpr const char* kFailure = "SELECT nrv_raise(20001, 'injected failure')";

// The procedure whose next call fails (empty: none), whether it did, and a step run as it does
// (before the failing call reaches the server).
struct Injection {
  std::string procedure;
  bool fired = false;
  std::function<void()> onFailure;
  bool Hit(const std::string& name) {
    if (procedure.empty() || name != procedure) return false;
    procedure.clear();
    fired = true;
    if (onFailure) onFailure();
    return true;
  }
};
Injection g_injection;

// The PostgreSQL driver that turns the armed procedure's call into one that raises the
// repository's error, direct or queued.
class FailingDriver : public dbi::ForwardingDriver {
 public:
  FailingDriver() : ForwardingDriver(dbi::MakePgDriver()) {}
  NRVRC CallProcedure(const std::string& name, const std::vector<dbi::Param>& params,
                      std::vector<dbi::Result>& results, std::vector<std::vector<dbi::Cell>>& outputs) override {
    if (g_injection.Hit(name)) return Inner().ExecuteText(kFailure, results);
    return Inner().CallProcedure(name, params, results, outputs);
  }
  NRVRC QueueSend(std::vector<dbi::Statement> statements) override {
    for (dbi::Statement& s : statements)
      if (s.kind == dbi::Statement::Kind::Call && g_injection.Hit(s.text)) {
        s.kind = dbi::Statement::Kind::Text;
        s.text = kFailure;
        s.params.clear();
      }
    return Inner().QueueSend(std::move(statements));
  }
};

// Standard input of a session: its lines, with a step run before the line of each index is read.
class Lines : public std::streambuf {
 public:
  Lines(std::vector<std::string> lines, std::map<size_t, std::function<void()>> before)
      : m_lines(std::move(lines)), m_before(std::move(before)) {}

 protected:
  int_type underflow() override {
    if (m_next >= m_lines.size()) return traits_type::eof();
    if (auto step = m_before.find(m_next); step != m_before.end()) step->second();
    m_current = m_lines[m_next++] + "\n";
    setg(m_current.data(), m_current.data(), m_current.data() + m_current.size());
    return traits_type::to_int_type(m_current[0]);
  }

 private:
  std::vector<std::string> m_lines;
  std::map<size_t, std::function<void()>> m_before;
  size_t m_next = 0;
  std::string m_current;
};

const char* const kLibraryName = "Fixture Library";
const char* const kSaved = "Saved";

class SaveUpdatePg : public zovev_test::PgLibraryTest {
 protected:
  void SetUp() override {
    m_type = *ExtFindServerTypeByNdx(0);
    m_type.name = "Failing PostgreSQL";
    m_type.makeDriver = [] { return std::unique_ptr<dbi::Driver>(new FailingDriver()); };
    ExtRegisterServerType(&m_type);
    g_injection = {};
    // The repository and its rows only: the host's commands connect on their own.
    InstallRepository();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string ini = dir->Path() + "/norva.ini";
    ASSERT_TRUE(zovev_test::WriteFile(ini, zovev_test::ReadFile(ini) + "servertype=Failing PostgreSQL\n"));
    writer = ConnectAs(owner);
    ASSERT_NE(writer, nullptr);
    // The owner may make, delete and change what the saves touch: a profile of its own on the
    // repository.
    Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES "
        "(9900, 19, 'Savers', 1)");
    Sql("INSERT INTO \"nrv_Permission_Profile\" (\"Profile_Id\") VALUES (9900)");
    Sql("INSERT INTO \"nrv_Permission\" (\"Profile_Id\", \"Target_Class_Id\", \"Context_Class_Id\", \"Action_Id\", "
        "\"Granted\") SELECT 9900, c.target, c.context, a, 1 FROM (VALUES (4, 3), (5, 4), (10, 4), (7, 3), (8, 3), "
        "(9, 8), (12, 8), (13, 12), (17, 3), (6, 2), (16, 2), (3, 2), (2, 1)) c(target, context), generate_series(2, 8) a");
    Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") SELECT 9900, "
        "\"User_Id\", 0 FROM \"nrv_User\" WHERE \"Login_Name\" = session_user");
    password = std::make_unique<zovev_test::ScopedEnv>("ZOVEV_SAVE_TEST_PASSWORD", owner.password);
    // The host's own factory makes the objects, as in the program.
    CFVObject::m_pClassFactory = nullptr;
    host::RegisterHostStrings();
    modelFile = dir->Path() + "/model.json";
    host::DiagramOptions create{.repository = Repository(), .create = true, .library = kLibraryName, .name = kSaved};
    std::ostringstream out, err;
    ASSERT_EQ(host::RunDiagram(create, out, err, false), 0) << err.str();
  }
  void TearDown() override {
    g_injection = {};
    platform::SetHostStringTable({});
    PgLibraryTest::TearDown();
    ExtUnregisterServerType(&m_type);
  }

  host::RepositoryOptions Repository() const {
    host::RepositoryOptions options;
    options.repository = RepositoryName();
    options.connect.user = owner.name;
    options.connect.master = kMaster;
    options.connect.passwordEnv = "ZOVEV_SAVE_TEST_PASSWORD";
    return options;
  }

  // `norva save` of the model into the diagram (none: the library's own objects); the file is
  // written first and read back after. The exit code, its output and its errors.
  int Save(json& model, host::SaveHow how = {}, const char* into = kSaved) {
    EXPECT_TRUE(zovev_test::WriteFile(modelFile, model.dump(2)));
    host::SaveOptions options{.repository = Repository(), .library = kLibraryName, .model = modelFile, .how = how};
    if (into != nullptr) options.diagram = into;
    std::ostringstream out, err;
    const int code = host::RunSave(options, out, err, false);
    printed = out.str();
    errors = err.str() + Boxes();
    model = json::parse(zovev_test::ReadFile(modelFile));
    return code;
  }

  // The stored diagram as `norva show --model-out` writes it.
  json Stored(const char* name = kSaved) {
    const std::string path = dir->Path() + "/stored.json";
    host::ShowOptions show{.repository = Repository(), .library = kLibraryName, .diagram = name, .modelOut = path};
    std::ostringstream out, err;
    EXPECT_EQ(host::RunShow(show, out, err, false), 0) << err.str();
    return json::parse(zovev_test::ReadFile(path));
  }

  // A session fed the lines, with the steps run before the lines of their indexes; its output.
  std::string Session(std::vector<std::string> lines, std::map<size_t, std::function<void()>> before = {}) {
    Lines feed(std::move(lines), std::move(before));
    std::istream in(&feed);
    std::ostringstream out, err;
    EXPECT_EQ(host::RunSession(Repository(), in, out, err, false), 0) << err.str();
    return out.str() + err.str();
  }

  // The "Edit" locks the repository holds.
  std::string EditLocks() {
    return One("SELECT count(*) FROM \"nrv_Lock\" l JOIN \"nrv_Lock_Type\" t ON t.\"Lock_Type_Id\" = l.\"Lock_Type_Id\" "
               "WHERE t.\"Lock_Type_Name\" = 'Edit'");
  }

  static json& Entity(json& model, const std::string& name) {
    for (json& e : model["entities"])
      if (e["name"] == name) return e;
    ADD_FAILURE() << "no entity " << name << " in " << model.dump();
    static json none;
    return none;
  }
  // The names of the entity's attributes, sorted.
  static std::vector<std::string> AttributeNames(const json& entity) {
    std::vector<std::string> names;
    for (const json& a : entity["attributes"]) names.push_back(a["name"]);
    std::sort(names.begin(), names.end());
    return names;
  }
  // What a diagram's model shows of its entities and relationships, each list sorted: an open
  // and the objects a save leaves in memory may walk them in different orders.
  static json Shown(const json& model) {
    auto sorted = [](json list) {
      std::sort(list.begin(), list.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
      return list;
    };
    json entities = model.value("entities", json::array());
    for (json& e : entities)
      for (const char* part : {"attributes", "keyGroups"})
        if (e.contains(part)) e[part] = sorted(e[part]);
    return json{{"entities", sorted(entities)}, {"relationships", sorted(model.value("relationships", json::array()))}};
  }

  // The model of the first save, and the edits of the second.
  static json FirstModel() {
    return json::parse(R"({"diagram": "Saved", "entities": [
      {"name": "Customer", "properties": {"Definition": "A buyer"},
       "attributes": [{"name": "Customer Id", "key": true}, {"name": "Name"}, {"name": "Phone"}]},
      {"name": "Order", "properties": {"Definition": "A purchase"},
       "attributes": [{"name": "Order Id", "key": true}, {"name": "Note"}, {"name": "Total"}]}]})");
  }
  static void Edit(json& model) {
    json& customer = Entity(model, "Customer");
    customer["name"] = "Client";
    for (json& a : customer["attributes"])
      if (a["name"] == "Phone") a["name"] = "Telephone";
    customer["attributes"].push_back({{"name", "Email"}});
    json& order = Entity(model, "Order");
    order["properties"]["Definition"] = "A placed purchase";
    json kept = json::array();
    for (const json& a : order["attributes"])
      if (a["name"] != "Note") kept.push_back(a);
    order["attributes"] = kept;
  }

  NRV_SERVER_TYPE m_type;
  std::unique_ptr<zovev_test::ScopedEnv> password;
  std::string modelFile, printed, errors;
};

TEST_F(SaveUpdatePg, AModelSavedWholeAndThenThroughAScriptReadsBackAsTheRewrittenFile) {
  json model = FirstModel();
  ASSERT_EQ(Save(model), 0) << errors;
  EXPECT_THAT(printed, HasSubstr("saved diagram Saved of library Fixture Library"));
  // The rewritten file carries the ids the objects got.
  ASSERT_TRUE(Entity(model, "Customer").contains("id")) << model.dump(2);
  EXPECT_EQ(Shown(Stored()), Shown(model));
  const std::string scripts = "SELECT count(*) FROM \"nrv_Script\" WHERE \"State\" = 2";
  EXPECT_EQ(One(scripts), "0");

  // The second save runs one script on the server.
  Edit(model);
  ASSERT_EQ(Save(model), 0) << errors;
  EXPECT_EQ(One(scripts), "1");
  const json stored = Stored();
  EXPECT_EQ(Shown(stored), Shown(model));
  json copy = stored;
  json& client = Entity(copy, "Client");
  EXPECT_EQ(AttributeNames(client), (std::vector<std::string>{"Customer Id", "Email", "Name", "Telephone"}));
  EXPECT_EQ(AttributeNames(Entity(copy, "Order")), (std::vector<std::string>{"Order Id", "Total"}));
  EXPECT_EQ(Entity(copy, "Order")["properties"]["Definition"], "A placed purchase");
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Name\" IN ('Customer', 'Phone', 'Note') AND "
                "\"Object_Id\" >= " + std::to_string(kFirstFreeId)),
            "0");

  // A save of the unchanged file changes nothing.
  const std::string rows = One("SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM \"nrv_Object\" t");
  ASSERT_EQ(Save(model), 0) << errors;
  EXPECT_EQ(One("SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM \"nrv_Object\" t"), rows);
  EXPECT_EQ(One(scripts), "1");
}

// The row of the property change is cancelled in the review: the window is played and read back,
// and the server receives the other changes only.
TEST_F(SaveUpdatePg, ACancelledChangeIsLeftOutAndTheRestIsStored) {
  json model = FirstModel();
  ASSERT_EQ(Save(model), 0) << errors;
  Edit(model);
  const std::string stored = One("SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM \"nrv_Object\" t");
  // An abandoned review stores nothing.
  json reviewed = model;
  host::SaveHow abandon;
  abandon.review = true;
  abandon.choices.abandon = true;
  ASSERT_EQ(Save(reviewed, abandon), 1) << errors;
  EXPECT_THAT(printed, HasSubstr("Abandoned."));
  EXPECT_EQ(One("SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM \"nrv_Object\" t"), stored);
  // A row the diagram's review does not have cancels the save after the rows were shown: the
  // property change's row is found by its text.
  host::SaveHow probe;
  probe.review = true;
  probe.choices.toggle = {999};
  reviewed = model;
  ASSERT_EQ(Save(reviewed, probe), 1) << errors;
  EXPECT_THAT(printed, HasSubstr("There is no row 999"));
  EXPECT_EQ(One("SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM \"nrv_Object\" t"), stored);
  int row = 0;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);)
    if (line.find("'Definition' property to 'A placed purchase'") != std::string::npos) row = std::stoi(line);
  ASSERT_NE(row, 0) << printed;

  host::SaveHow cancel;
  cancel.review = true;
  cancel.choices.toggle = {row};
  ASSERT_EQ(Save(model, cancel), 0) << errors << printed;
  // The row the review cancelled is the property change.
  std::istringstream shown(printed.substr(printed.rfind("After the changes:")));
  std::string cancelled;
  for (std::string line; std::getline(shown, line);)
    if (line.find("cancelled") != std::string::npos) cancelled += line + "\n";
  EXPECT_THAT(cancelled, HasSubstr("'Definition' property to 'A placed purchase'"));
  json back = Stored();
  EXPECT_EQ(Shown(back), Shown(model)) << printed;
  EXPECT_EQ(Entity(back, "Order")["properties"]["Definition"], "A purchase");
  EXPECT_EQ(AttributeNames(Entity(back, "Client")), (std::vector<std::string>{"Customer Id", "Email", "Name", "Telephone"}));
  EXPECT_EQ(AttributeNames(Entity(back, "Order")), (std::vector<std::string>{"Order Id", "Total"}));
}

// Domain A's data type changes in the window: the library's save locks A for "Edit" and its run
// fails on the server; the session's locks go with the failure, before the session ends.
TEST_F(SaveUpdatePg, AFailedLibrarySaveLeavesNoEditLockOfTheSession) {
  json model = FirstModel();
  ASSERT_EQ(Save(model), 0) << errors;
  model["domains"] = json::parse(R"json([{"name": "A", "datatype": "VARCHAR(77)"}])json");
  ASSERT_TRUE(zovev_test::WriteFile(modelFile, model.dump(2)));
  const std::string before = One("SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM \"nrv_Domain\" t");
  std::string locksAtFailure = "not read", locksAfter = "not read";
  const std::string output = Session({"open \"Fixture Library\" Saved", "window " + modelFile, "save", "show", "quit"},
                                     {{2,
                                       [&] {
                                         g_injection.procedure = "nrv_commit_script";
                                         g_injection.onFailure = [&] { locksAtFailure = EditLocks(); };
                                       }},
                                      {3, [&] { locksAfter = EditLocks(); }}});
  EXPECT_TRUE(g_injection.fired) << output;
  // The save held its lock when the run failed, and gave it back after.
  EXPECT_NE(locksAtFailure, "0") << output;
  EXPECT_NE(locksAtFailure, "not read") << output;
  EXPECT_EQ(locksAfter, "0") << output;
  EXPECT_THAT(output, HasSubstr("error "));
  EXPECT_EQ(One("SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM \"nrv_Domain\" t"), before);

  // Without the failure the same save stores the new type.
  const std::string saved = Session({"open \"Fixture Library\" Saved", "window " + modelFile, "save", "quit"});
  EXPECT_THAT(saved, Not(HasSubstr("error "))) << saved << Boxes();
  EXPECT_NE(One("SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM \"nrv_Domain\" t"), before);
  EXPECT_EQ(EditLocks(), "0");
}

// A save of a model that turns two stored domains round: the fixture keeps B under A, and the
// file puts A under B. Both held domains move and the save goes through.
TEST_F(SaveUpdatePg, ASaveReversingAStoredDomainParentIsStored) {
  auto parentOf = [&](const char* name) {
    return One(std::string("SELECT coalesce(p.\"Object_Name\", '-') FROM \"nrv_Domain\" d JOIN \"nrv_Object\" o ON "
                           "o.\"Object_Id\" = d.\"Domain_Id\" LEFT JOIN \"nrv_Object\" p ON p.\"Object_Id\" = "
                           "d.\"Parent_Domain_Id\" WHERE o.\"Object_Name\" = '") +
               name + "' AND o.\"Container_Id\" = 9000");
  };
  ASSERT_EQ(parentOf("B"), "A");
  json model = FirstModel();
  model["domains"] = json::parse(R"json([{"name": "A", "parent": "B"}, {"name": "B"}])json");
  ASSERT_EQ(Save(model), 0) << errors << printed;
  EXPECT_THAT(errors, Not(HasSubstr("Internal error")));
  EXPECT_EQ(parentOf("A"), "B");
  EXPECT_NE(parentOf("B"), "A");
}

// Another session holds domain A for "Edit": a save that changes A is refused and stores
// nothing; once the lock is gone the same save goes through.
TEST_F(SaveUpdatePg, ASaveMeetingAnotherSessionsEditLockIsRefused) {
  json model = FirstModel();
  ASSERT_EQ(Save(model), 0) << errors;
  const std::string other = Query(writer, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(other.empty());
  const std::string library =
      Query(writer, "SELECT p_access_id FROM nrv_object_open($1, 9000, 0, 0, 1, 0)", {other}).First();
  ASSERT_FALSE(library.empty());
  const zovev_test::PgAnswer domain =
      Query(writer, "SELECT p_access_id FROM nrv_object_open($1, $2, $3, 0, 1, 0)",
            {other, std::to_string(kDomainA), library});
  ASSERT_TRUE(domain.ok) << domain.message;
  const std::string edit =
      Query(writer, "SELECT \"Lock_Type_Id\" FROM \"nrv_Lock_Type\" WHERE \"Lock_Type_Name\" = 'Edit'").First();
  const zovev_test::PgAnswer locked = Query(writer, "SELECT nrv_object_lock($1, 0, 0, $2)", {domain.First(), edit});
  ASSERT_TRUE(locked.ok) << locked.message;

  const std::string before = One("SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM \"nrv_Domain\" t");
  model["domains"] = json::parse(R"json([{"name": "A", "datatype": "VARCHAR(77)"}])json");
  EXPECT_NE(Save(model), 0) << printed;
  EXPECT_THAT(errors, HasSubstr("locked by"));
  EXPECT_EQ(One("SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM \"nrv_Domain\" t"), before);

  const zovev_test::PgAnswer closed = Query(writer, "SELECT nrv_object_close($1, $2)", {domain.First(), std::to_string(kDomainA)});
  ASSERT_TRUE(closed.ok) << closed.message;
  ASSERT_EQ(Save(model), 0) << errors;
  EXPECT_NE(One("SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM \"nrv_Domain\" t"), before);
}

// Without the repository's merge to the target, a two-way save plays the merge into the window,
// and so into the file, and stores nothing.
TEST_F(SaveUpdatePg, ATwoWayMergeNotTakenToTheTargetStaysInTheFile) {
  json model = FirstModel();
  ASSERT_EQ(Save(model), 0) << errors;
  const std::string stored = One("SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM \"nrv_Object\" t");
  model["entities"].push_back(json::parse(R"({"name": "Invoice", "attributes": [{"name": "Invoice Id", "key": true}]})"));
  host::SaveHow twoWay;
  twoWay.twoWay = true;
  ASSERT_EQ(Save(model, twoWay), 0) << errors;
  EXPECT_THAT(printed, HasSubstr("merged into the window of diagram Saved"));
  EXPECT_EQ(One("SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM \"nrv_Object\" t"), stored);
  EXPECT_EQ(AttributeNames(Entity(model, "Invoice")), std::vector<std::string>{"Invoice Id"});
  EXPECT_EQ(AttributeNames(Entity(model, "Customer")), (std::vector<std::string>{"Customer Id", "Name", "Phone"}));
}

// A merge against an id that names no diagram of the library is refused before the library's
// objects are saved.
TEST_F(SaveUpdatePg, AMergeWithoutItsDiagramStoresNothing) {
  json model = FirstModel();
  ASSERT_EQ(Save(model), 0) << errors;
  model["domains"] = json::parse(R"json([{"name": "A", "datatype": "VARCHAR(77)"}])json");
  const std::string domains = One("SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM \"nrv_Domain\" t");
  for (uint32_t id : {kDomainA, 999999u}) {
    SCOPED_TRACE(id);
    host::SaveHow merge;
    merge.merge = id;
    EXPECT_EQ(Save(model, merge), 1);
    EXPECT_THAT(errors, HasSubstr("is not a diagram of the library"));
    EXPECT_EQ(One("SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM \"nrv_Domain\" t"), domains);
  }
}

}  // namespace
