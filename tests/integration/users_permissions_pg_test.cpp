// Users, permission profiles and permission checks against a real server: the installing login
// is a user, a second login made a user is refused what its profile does not grant by the
// server and by the client alike, and is allowed once a granting profile is assigned to it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pg_env.h"
#include "pg_sql.h"
#include "pg_users.h"
#include "platform/format.h"
#include "platform/ui.h"
#include "test_env.h"
#include "zovev/class_factory.h"
#include "zovev/list.h"
#include "zovev/message.h"
#include "zovev/repository.h"
#include "zovev/user.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using Answer = zovev_test::PgAnswer;
// The calls in this fixture build their SQL by joining names and ids into the text, so params
// keeps its empty default.
inline Answer Query(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {}) {
  return zovev_test::PgQuery(conn, sql, params);
}
using zovev_test::ShortServerName;

// Given to ServerInit in SetUp and also handed out by PromptMaster, so the argument and the
// prompt's answer agree.
constexpr const char* kMaster = "nrv_master";
// Serves as the repository's name for the client and, unquoted, as the schema prefix in SQL. The
// server folds unquoted names to lower case, so it has to stay a plain lower-case word.
constexpr const char* kRepo = "permrepo";

// The name stays empty until SetUp fills it, which is how TearDown knows a role was never created.
struct Login {
  std::string name, password;
};

// Answers the prompt with no person present. The buffer must have room for the bound of 32 passed
// to the copy.
int PromptMaster(char* buffer) {
  platform::CopyBounded(buffer, 32, kMaster);
  return 1;
}

// A list's members in the order they joined it (the chain holds the newest first).
std::vector<CFVObject*> InJoinOrder(CFVList& list) {
  std::vector<CFVObject*> members;
  // Inserting at the front reverses the walk: a chain of C, B, A comes out as A, B, C.
  for (CFVObject* m = list.GetFirstMember(); m != nullptr; m = m->GetNextInContext()) members.insert(members.begin(), m);
  return members;
}

// A list that keeps the repository names the server lists.
class NamesList : public CFVList {
 public:
  // "Ferrovast" is the class name a repository shows in the object tree, and no repository is
  // passed because this list is opened without one.
  NamesList() : CFVList("Ferrovast", nullptr) {}
  std::vector<std::string> names;

 protected:
  // Records the name and makes no object. A null name is kept as an empty string, since a
  // std::string can't be built from null.
  void CreateRepository(const char* name) override { names.emplace_back(name != nullptr ? name : ""); }
};

// Each test gets its own scratch database, with a repository installed by one ordinary login and
// two more logins that start out as plain server roles. Tests act through the client with OpenAs,
// while the admin connection prepares rows and checks results with direct SQL, independent of the
// client's view. The client keeps static state (factory, current repository, installing flag,
// event log), so SetUp and TearDown have to leave it as the next test expects.
class UsersPermissionsPg : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping returns from SetUp only. TearDown still runs, and finds db and admin null.
    if (!zovev_test::ClusterAvailable()) GTEST_SKIP() << "no test cluster";
    db = std::make_unique<zovev_test::ScratchDatabase>();
    dir = std::make_unique<zovev_test::ScopedNorvaDir>();
    server = ShortServerName(db->ServerName());
    // At most 31 characters pass. A longer name stops the test here, with the name in the message.
    ASSERT_LT(server.size(), 32u) << server;
    ASSERT_TRUE(zovev_test::WriteFile(dir->Path() + "/norva.ini", "[qex]\nQueryPath=" + zovev_test::SourceDir() +
                                                                      "/server\nserver=" + server + "\n"));
    CFVObject::m_pClassFactory = &factory;
    admin = PQconnectdb(db->ConnInfo().c_str());
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK);
    // Roles belong to the whole cluster, not to one database, so the scratch database's name is
    // put in front to keep them apart from those of other databases.
    installer = {db->Name() + "_inst", "inst-pw"};
    second = {db->Name() + "_second", "second-pw"};
    third = {db->Name() + "_third", "third-pw"};
    for (const Login* l : {&installer, &second, &third}) {
      // A superuser bypasses the server's privilege checks, so with such a role no refusal by the
      // server could be observed.
      ASSERT_TRUE(Query(admin, "CREATE ROLE " + l->name + " LOGIN NOSUPERUSER NOCREATEROLE PASSWORD '" +
                                   l->password + "'").ok);
      // CREATE on a database is the right to make schemas in it, and the repository's tables live
      // in a schema named kRepo.
      ASSERT_TRUE(Query(admin, "GRANT CREATE ON DATABASE " + db->Name() + " TO " + l->name).ok);
    }
    // The flag covers both the connection and the install. If an assertion between here and its
    // reset fails, TearDown clears it.
    CFVObject::SetIsInstalling(1);
    ASSERT_EQ(CFVObject::ServerInit(nullptr, server.c_str(), installer.name.c_str(), installer.password.c_str(),
                                    kMaster, nullptr, &PromptMaster),
              0);
    // The profiles listed are the test's own.
    ASSERT_EQ(zovev_test::InstallWithoutBuiltInProfiles(kRepo), 0) << Boxes();
    CFVObject::SetIsInstalling(0);
    // The installer's connection ends here, so each test begins unconnected and picks its login
    // through OpenAs.
    CFVObject::ServerExit();
    CMessage::ClearEventLog();
  }

  // Runs after a skip or a half-finished SetUp too, hence the null checks. The order matters:
  // users before the repository they were made in, client connections before the database, and the
  // database before the roles.
  void TearDown() override {
    for (CFVUser* user : made) {
      // NewUser records what the factory returned even when that is null.
      if (user == nullptr) continue;
      user->Close(0);
      user->Drop();
    }
    made.clear();
    if (repository != nullptr) {
      repository->Close(0);
      repository->Drop();
      repository = nullptr;
    }
    CFVObject::ServerExit();
    CFVObject::SetIsInstalling(0);
    CFVObject::m_pCurrentRepository = nullptr;
    // The factory is a member of this fixture, so the static pointer would dangle once the fixture
    // is destroyed.
    CFVObject::m_pClassFactory = nullptr;
    CMessage::ClearEventLog();
    // The server refuses to drop a database that still has sessions in it, so this one ends before
    // db is reset.
    if (admin != nullptr) PQfinish(admin);
    // Without a scratch database SetUp never got as far as naming the logins, so there are no
    // roles to drop.
    if (!db) return;
    db.reset();
    // Connects to another database because the scratch one is gone. Roles go last: the server
    // won't drop a role that still owns objects or holds grants in a database.
    if (PGconn* cluster = PQconnectdb(zovev_test::ClusterConnInfo("postgres").c_str())) {
      for (const Login* l : {&installer, &second, &third})
        if (!l->name.empty()) Query(cluster, "DROP ROLE IF EXISTS " + l->name);
      PQfinish(cluster);
    }
  }

  // Opens the repository as the login (a new connection for each login).
  NRVRC OpenAs(const Login& login) {
    // The previous repository is closed while its connection still stands. Users from NewUser
    // belong to the repository open at that time, so call this before making them.
    if (repository != nullptr) {
      repository->Close(0);
      repository->Drop();
    }
    CFVObject::ServerExit();
    // Stays set even when Open fails, so a test can still question the object and TearDown
    // releases it.
    repository = new CFVRepository(kRepo);
    return repository->Open(1, login.name.c_str(), login.password.c_str(), nullptr);
  }

  // The installer registers the login as a user, under its own name.
  void Register(const Login& login) {
    // Leaves the repository open as the installer. A test that wants to act as the new user has to
    // call OpenAs again.
    ASSERT_EQ(OpenAs(installer), 0) << Boxes();
    CFVUser* user = factory.CreateUser(login.name.c_str(), repository, 0);
    ASSERT_NE(user, nullptr);
    user->Use();
    EXPECT_EQ(user->ServerCreate(), 0) << Boxes();
    // The id is 0 until the server has stored the user.
    EXPECT_GT(user->GetId(), 0u);
    user->Close(0);
    user->Drop();
  }

  // A profile granting the permission types, assigned by the owner to the login's user on the
  // repository (object 0).
  void AssignProfile(const Login& login, const std::vector<std::string>& grants) {
    // Writes the rows directly over admin, so neither the client nor the logged-in user's
    // permissions are involved. Rows go in from the object to the profile, its permissions and
    // last the assignment.
    const std::string repo = std::string(kRepo) + ".";
    // Drawn from the repository's own sequence, so the id can't collide with one the sequence
    // hands out later.
    const std::string profile = Query(admin, "SELECT nextval('" + repo + "\"nrv_Object_Id_Seq\"')").First();
    ASSERT_FALSE(profile.empty());
    ASSERT_TRUE(Query(admin, "INSERT INTO " + repo + "\"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", "
                                 "\"Container_Id\") VALUES (" + profile + ", 19, 'Granting', 1)").ok);
    ASSERT_TRUE(Query(admin, "INSERT INTO " + repo + "\"nrv_Permission_Profile\" (\"Profile_Id\") VALUES (" +
                                 profile + ")").ok);
    for (const std::string& type : grants) {
      // Copies the action and both classes from the named permission type. A name that matches no
      // type inserts no row and still succeeds, so names must be spelled exactly as stored.
      Answer a = Query(admin, "INSERT INTO " + repo + "\"nrv_Permission\" (\"Profile_Id\", \"Action_Id\", "
                              "\"Context_Class_Id\", \"Target_Class_Id\", \"Granted\") SELECT " + profile +
                              ", \"Action_Id\", \"ContextClassId\", \"TargetClassId\", 1 FROM " + repo +
                              "\"nrv_Permission_Type\" WHERE \"PermissionTypeName\" = '" + type + "'");
      ASSERT_TRUE(a.ok) << a.message;
    }
    // The user is found by login name, so Register must have run first; otherwise the SELECT
    // yields nothing and no assignment is made.
    Answer a = Query(admin, "INSERT INTO " + repo + "\"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", "
                            "\"Object_Id\") SELECT " + profile + ", \"User_Id\", 0 FROM " + repo +
                            "\"nrv_User\" WHERE \"Login_Name\" = '" + login.name + "'");
    ASSERT_TRUE(a.ok) << a.message;
  }

  // A user object for a login, made but not stored.
  CFVUser* NewUser(const Login& login) {
    CFVUser* user = factory.CreateUser(login.name.c_str(), repository, 0);
    if (user != nullptr) user->Use();
    // Hands the reference taken by Use to TearDown, which closes and drops the user; tests must
    // not drop it themselves.
    made.push_back(user);
    return user;
  }

  // Streamed into assertions so that a failure shows what the client told the user.
  std::string Boxes() const {
    std::string out;
    for (const auto& b : ui.boxes) out += b.text + "\n";
    return out;
  }

  platform::RecordingUi ui;
  CFVClassFactory factory;
  std::unique_ptr<zovev_test::ScratchDatabase> db;
  std::unique_ptr<zovev_test::ScopedNorvaDir> dir;
  std::string server;
  PGconn* admin = nullptr;
  Login installer, second, third;
  CFVRepository* repository = nullptr;
  std::vector<CFVUser*> made;
};

TEST_F(UsersPermissionsPg, TheInstallerIsALoggedInAdministrator) {
  ASSERT_EQ(OpenAs(installer), 0) << Boxes();
  CFVUser* user = repository->GetLoggedInUser();
  ASSERT_NE(user, nullptr);
  EXPECT_STREQ(user->GetName(), installer.name.c_str());
  EXPECT_STREQ(user->GetLoginName(), installer.name.c_str());
  // Query results arrive as text, so the numeric id is turned into text for the comparison.
  EXPECT_EQ(std::to_string(user->GetLoginId()),
            Query(admin, "SELECT oid FROM pg_roles WHERE rolname = '" + installer.name + "'").First());
  EXPECT_EQ(user->IsAdmin(), 1);
  EXPECT_EQ(user->IsGlimmet(), 0);
  EXPECT_NE(repository->GetRepositoryFlags() & 0x10, 0);
  // The repository holds rows after the load, possibly none.
  EXPECT_NE(repository->GetPermissions(), 0);
  // The user holds its "Anti-edit" lock while logged in.
  EXPECT_EQ(Query(admin, std::string("SELECT count(*) FROM ") + kRepo + ".\"nrv_Lock\" l JOIN " + kRepo +
                             ".\"nrv_Lock_Type\" t USING (\"Lock_Type_Id\") WHERE t.\"Lock_Type_Name\" = "
                             "'Anti-edit' AND l.\"Object_Id\" = " + std::to_string(user->GetId()))
                .First(),
            "1");
}

TEST_F(UsersPermissionsPg, ALoginThatIsNoUserFailsTheOpen) {
  // The role exists and its password is right; what it lacks is a row among the repository's
  // users.
  EXPECT_NE(OpenAs(second), 0);
  EXPECT_EQ(repository->GetLoggedInUser(), nullptr);
}

TEST_F(UsersPermissionsPg, ASecondLoginIsRefusedUntilAProfileGrantsIt) {
  Register(second);
  ASSERT_EQ(OpenAs(second), 0) << Boxes();
  ASSERT_NE(repository->GetLoggedInUser(), nullptr);
  EXPECT_EQ(repository->GetLoggedInUser()->IsAdmin(), 0);

  // Refused by the client and by the server.
  CFVUser* user = NewUser(third);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->HasPermission(CFVRepository::m_nDoCreate, nullptr), 0);
  // The two checks answer in opposite senses: HasPermission is nonzero when granted,
  // ServerHasPermission is 0 when granted and 1 when refused.
  EXPECT_EQ(repository->ServerHasPermission(CFVRepository::m_nUserClass, CFVRepository::m_nDoCreate), 1);
  // Emptied so that the login's name can only be found in the refusal's own message.
  ui.boxes.clear();
  EXPECT_EQ(user->ServerCreate(), 19);
  EXPECT_THAT(Boxes(), HasSubstr(second.name));
  EXPECT_EQ(user->GetId(), 0u);
  EXPECT_EQ(Query(admin, std::string("SELECT count(*) FROM ") + kRepo + ".\"nrv_User\" WHERE \"Login_Name\" = '" +
                             third.name + "'").First(),
            "0");

  // Allowed by both once a profile granting user creation is assigned.
  AssignProfile(second, {"Create User"});
  // The profile was inserted over another connection after the open, so the client's permissions
  // are loaded again before it is asked.
  ASSERT_EQ(repository->LoadPermissions(), 0);
  EXPECT_NE(user->HasPermission(CFVRepository::m_nDoCreate, nullptr), 0);
  EXPECT_EQ(repository->ServerHasPermission(CFVRepository::m_nUserClass, CFVRepository::m_nDoCreate), 0);
  EXPECT_EQ(user->ServerCreate(), 0) << Boxes();
  EXPECT_GT(user->GetId(), 0u);
  // Deleting is not granted.
  EXPECT_EQ(user->HasPermission(CFVRepository::m_nDoDelete, nullptr), 0);
  // The user is stored by now, so the refusal is about the permission and not about a missing row.
  EXPECT_EQ(user->ServerDelete(), 19);
}

TEST_F(UsersPermissionsPg, TheServerAndTheClientAgreeOverClassesAndActions) {
  Register(second);
  AssignProfile(second, {"Create User", "Modify Library", "Administer Permission Profile"});
  ASSERT_EQ(OpenAs(second), 0) << Boxes();
  using R = CFVRepository;
  struct Case {
    uint16_t classId, action;
    int granted;
  };
  // Each grant is tried on both sides of its limit: "Modify Library" covers creating and setting
  // properties but not permissions, "Administer Permission Profile" covers setting permissions but
  // not creating, and diagrams have no grant.
  const Case cases[] = {
      {R::m_nUserClass, R::m_nDoCreate, 1},       {R::m_nUserClass, R::m_nDoDelete, 0},
      {R::m_nLibraryClass, R::m_nDoCreate, 1},    {R::m_nLibraryClass, R::m_nDoSetProperty, 1},
      {R::m_nLibraryClass, R::m_nDoSetPermission, 0}, {R::m_nPermProfileClass, R::m_nDoCreate, 0},
      {R::m_nPermProfileClass, R::m_nDoSetPermission, 1}, {R::m_nDiagramClass, R::m_nDoCreate, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.classId) + "/" + std::to_string(c.action));
    // Has a class but no context and id 0, so the answer can rest only on class and action.
    CFVObject probe(c.classId, "probe", nullptr, 0);
    EXPECT_EQ(repository->HasPermission(&probe, c.action, nullptr) != 0, c.granted != 0);
    EXPECT_EQ(repository->ServerHasPermission(c.classId, c.action), c.granted != 0 ? 0 : 1);
  }
}

TEST_F(UsersPermissionsPg, ProfilesWithPermissionsAreCreatedAndDeleted) {
  ASSERT_EQ(OpenAs(installer), 0) << Boxes();
  CFVPermProfile* profile = factory.CreatePermProfile("Designers", repository, 0);
  ASSERT_NE(profile, nullptr);
  profile->Use();
  ASSERT_EQ(profile->SetPermission("Create Diagram", 1), 0);
  // An explicit 0 is stored as a row of its own, unlike a permission that was never set, which has
  // no row.
  ASSERT_EQ(profile->SetPermission("Delete Diagram", 0), 0);
  ASSERT_EQ(profile->ServerCreate(), 0) << Boxes();
  ASSERT_GT(profile->GetId(), 0u);
  const std::string id = std::to_string(profile->GetId());
  EXPECT_EQ(Query(admin, std::string("SELECT string_agg(t.\"PermissionTypeName\" || '=' || p.\"Granted\", ',' "
                                     "ORDER BY t.\"PermissionTypeName\") FROM ") + kRepo +
                             ".\"nrv_Permission\" p JOIN " + kRepo + ".\"nrv_Permission_Type\" t ON "
                             "t.\"Action_Id\" = p.\"Action_Id\" AND t.\"ContextClassId\" = p.\"Context_Class_Id\" "
                             "AND t.\"TargetClassId\" = p.\"Target_Class_Id\" WHERE p.\"Profile_Id\" = " + id)
                .First(),
            "Create Diagram=1,Delete Diagram=0");

  // The profile list reads it back with its permissions.
  CFVList* list = factory.CreateList("Permission Profile", repository);
  ASSERT_NE(list, nullptr);
  list->Use();
  ASSERT_EQ(list->Open(0), 0) << Boxes();
  // Exactly one, because SetUp installed the repository without its built-in profiles.
  ASSERT_EQ(list->GetSize(), 1);
  CFVPermProfile* listed = static_cast<CFVPermProfile*>(list->GetAt(0));
  EXPECT_STREQ(listed->GetName(), "Designers");
  EXPECT_EQ(listed->GetPermission("Create Diagram"), 1);
  EXPECT_EQ(listed->GetPermission("Delete Diagram"), 0);
  list->Close(0);
  list->Drop();

  EXPECT_EQ(profile->ServerDelete(), 0) << Boxes();
  // Deleting the profile must take its permission rows along.
  EXPECT_EQ(Query(admin, std::string("SELECT count(*) FROM ") + kRepo + ".\"nrv_Permission\" WHERE \"Profile_Id\" = " +
                             id).First(),
            "0");
  profile->Close(0);
  profile->Drop();
}

TEST_F(UsersPermissionsPg, TheFourListsComeFromTheServer) {
  Register(second);
  ASSERT_EQ(OpenAs(installer), 0) << Boxes();
  // A library with a diagram, and a snapshot diagram hung from that diagram.
  const std::string repo = std::string(kRepo) + ".";
  // The ids are written out so the rows can refer to each other: 9002 lies in 9001, and 9003 below
  // names both.
  ASSERT_TRUE(Query(admin, "INSERT INTO " + repo + "\"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", "
                           "\"Container_Id\", \"Parent_Container_Relationship\") VALUES "
                           "(9001, 2, 'LIB', 1, 0), (9002, 3, 'MAIN', 9001, 0)").ok);
  ASSERT_TRUE(Query(admin, "INSERT INTO " + repo + "\"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", "
                           "\"Container_Id\", \"Parent_Container_Relationship\", \"Parent_Container_Occurrence\", "
                           "\"Is_Snapshot\") VALUES (9003, 3, 'MAIN_SNAP', 9002, 2, 9001, 1)").ok);

  CFVList* users = factory.CreateList("User", repository);
  users->Use();
  ASSERT_EQ(users->Open(0), 0) << Boxes();
  std::vector<std::string> names;
  for (CFVObject* o : InJoinOrder(*users)) names.emplace_back(o->GetName());
  // In the order of the server's list: by name.
  std::vector<std::string> expected = {installer.name, second.name};
  // Both names share the database's name as prefix and then differ at "_inst" and "_second", so
  // byte order and the server's order agree.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  users->Close(0);
  users->Drop();

  NamesList repositories;
  ASSERT_EQ(repositories.Open(0), 0) << Boxes();
  EXPECT_THAT(repositories.names, ElementsAre(kRepo));
  repositories.Close(0);

  CFVList* tree = factory.CreateList("Objects", repository);
  tree->Use();
  ASSERT_EQ(tree->OpenObjectTree(0), 0) << Boxes();
  // GetWord gives the depth, shown as two spaces a level: the library at depth 1 is indented by
  // two, its diagram at depth 2 by four.
  std::vector<std::string> lines;
  for (CFVObject* o : InJoinOrder(*tree))
    lines.push_back(std::string(o->GetWord() * 2, ' ') + o->GetClassName() + " " + o->GetName());
  // The snapshot hangs from its library; the diagram it was taken of is listed once more, at
  // depth 0, as its parent object.
  EXPECT_THAT(lines, ElementsAre(std::string("Ferrovast ") + kRepo, "  Library LIB", "    Diagram MAIN",
                                 "    Diagram MAIN_SNAP", "Diagram MAIN"));
  tree->Close(0);
  tree->Drop();
}

TEST_F(UsersPermissionsPg, AReloadWhileOpenKeepsTheRepositoryRows) {
  Register(second);
  AssignProfile(second, {"Create User"});
  ASSERT_EQ(OpenAs(second), 0) << Boxes();
  CFVUser* user = NewUser(third);
  ASSERT_NE(user->HasPermission(CFVRepository::m_nDoCreate, nullptr), 0);
  // Reloads under an open repository and a live user object; the checks after it need the
  // permissions to be there again and still to hold the grant.
  ASSERT_EQ(repository->LoadSystemTables(1), 0) << Boxes();
  EXPECT_NE(repository->GetPermissions(), 0);
  EXPECT_NE(user->HasPermission(CFVRepository::m_nDoCreate, nullptr), 0);
}

}  // namespace
