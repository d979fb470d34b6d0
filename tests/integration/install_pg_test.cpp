// A repository installed, upgraded and removed by an administrator that is no superuser, through
// the library's own operations: the built-in profiles, an upgrade that adds only what is missing
// (a second one changes no table), and a removal that refuses what is no repository of this
// master, a login that does not administer it and a live session of another connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pg_env.h"
#include "pg_sql.h"
#include "pg_users.h"
#include "platform/format.h"
#include "platform/ui.h"
#include "test_env.h"
#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Answer = zovev_test::PgAnswer;
using Login = zovev_test::PgLogin;

constexpr const char* kMaster = "nrv_master";
constexpr const char* kRepo = "instrepo";

int PromptMaster(char* buffer) {
  platform::CopyBounded(buffer, 32, kMaster);
  return 1;
}

class InstallPg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zovev_test::ClusterAvailable()) GTEST_SKIP() << "no test cluster";
    CFVObject::m_pClassFactory = &factory;
    db = std::make_unique<zovev_test::ScratchDatabase>();
    dir = std::make_unique<zovev_test::ScopedNorvaDir>();
    server = zovev_test::ShortServerName(db->ServerName());
    ASSERT_TRUE(zovev_test::WriteFile(dir->Path() + "/norva.ini", "[qex]\nQueryPath=" + zovev_test::SourceDir() +
                                                                      "/server\nserver=" + server + "\n"));
    admin = pg.Connect(db->ConnInfo());
    ASSERT_NE(admin, nullptr);
    installer = {db->Name() + "_inst", "inst-pw"};
    user = {db->Name() + "_user", "user-pw"};
    for (const Login* l : {&installer, &user}) {
      ASSERT_TRUE(zovev_test::PgQuery(admin, "CREATE ROLE " + l->name + " LOGIN NOSUPERUSER NOCREATEROLE PASSWORD '" +
                                                 l->password + "'").ok);
      ASSERT_TRUE(zovev_test::PgQuery(admin, "GRANT CREATE ON DATABASE " + db->Name() + " TO " + l->name).ok);
    }
    CMessage::ClearEventLog();
  }
  void TearDown() override {
    CFVObject::ServerExit();
    CFVObject::SetIsInstalling(0);
    CFVObject::m_pCurrentRepository = nullptr;
    CFVObject::m_pClassFactory = nullptr;
    CMessage::ClearEventLog();
    pg.FinishAll();
    if (!db) return;
    db.reset();
    zovev_test::DropLogins({&installer, &user});
  }

  Answer Query(const std::string& sql) { return zovev_test::PgQuery(admin, sql); }

  // Connects as the login, runs the operation on a repository object of that name that is never
  // opened, and disconnects; the operation's code (or the connect's).
  NRVRC Run(const Login& login, const char* name, const std::function<NRVRC(CFVRepository&)>& operation,
            bool installing = false) {
    CFVObject::SetIsInstalling(installing ? 1 : 0);
    NRVRC rc = CFVObject::ServerInit(nullptr, server.c_str(), login.name.c_str(), login.password.c_str(), kMaster,
                                     nullptr, &PromptMaster);
    if (rc == 0) {
      CFVRepository* repository = new CFVRepository(name);
      rc = operation(*repository);
      made = repository->GetBuiltInProfilesMade();
      repository->Drop();
    }
    CFVObject::SetIsInstalling(0);
    CFVObject::ServerExit();
    CFVObject::m_pCurrentRepository = nullptr;
    return rc;
  }
  NRVRC Install(const Login& login) {
    return Run(login, kRepo, [](CFVRepository& r) { return r.ServerCreate(); }, true);
  }
  NRVRC Upgrade(const Login& login) {
    return Run(login, kRepo, [](CFVRepository& r) { return r.ServerUpdate(); });
  }
  NRVRC Remove(const Login& login, const char* name) {
    return Run(login, name, [](CFVRepository& r) { return r.ServerDelete(); });
  }

  // Every table of the repository's schema with a digest of its rows.
  std::map<std::string, std::string> Contents() {
    const Answer tables = Query(std::string("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                            "c.relnamespace WHERE n.nspname = '") + kRepo + "' AND c.relkind = 'r'");
    std::map<std::string, std::string> out;
    for (const std::string& table : tables.Column(0))
      out[table] = Query("SELECT md5(coalesce(string_agg(t::text, E'\\n' ORDER BY t::text), '')) FROM " +
                         std::string(kRepo) + ".\"" + table + "\" t").First();
    return out;
  }
  std::string Profiles() {
    return Query(std::string("SELECT string_agg(o.\"Object_Name\" || ':' || (SELECT count(*) FROM ") + kRepo +
                 ".\"nrv_Permission\" q WHERE q.\"Profile_Id\" = p.\"Profile_Id\"), ',' ORDER BY o.\"Object_Name\") "
                 "FROM " + kRepo + ".\"nrv_Permission_Profile\" p JOIN " + kRepo +
                 ".\"nrv_Object\" o ON o.\"Object_Id\" = p.\"Profile_Id\"").First();
  }
  bool SchemaExists(const std::string& name) {
    return Query("SELECT count(*) FROM pg_namespace WHERE nspname = '" + name + "'").First() == "1";
  }
  std::string MasterRows() {
    return Query(std::string("SELECT count(*) FROM ") + kMaster + ".\"nrv_Repository\" WHERE \"Schema_Name\" = '" +
                 kRepo + "'").First();
  }

  platform::RecordingUi ui;
  CFVClassFactory factory;
  std::unique_ptr<zovev_test::ScratchDatabase> db;
  std::unique_ptr<zovev_test::ScopedNorvaDir> dir;
  std::string server;
  Login installer, user;
  PGconn* admin = nullptr;
  zovev_test::PgConnections pg;
  std::vector<std::string> made;
};

std::string Boxes(const platform::RecordingUi& ui) {
  std::string out;
  for (const auto& b : ui.boxes) out += b.text + "\n";
  return out;
}

TEST_F(InstallPg, InstallUpgradeAndRemoveByAnAdministrator) {
  ASSERT_EQ(Install(installer), 0) << Boxes(ui);
  EXPECT_THAT(made, ElementsAre("Administrator", "Architect", "Modeler", "Viewer", "Guest"));
  EXPECT_EQ(Profiles(), "Administrator:31,Architect:26,Guest:0,Modeler:20,Viewer:0");
  // Guest is every user's default profile.
  EXPECT_EQ(Query(std::string("SELECT o.\"Object_Name\" FROM ") + kRepo + ".\"nrv_Profile_Assignment\" a JOIN " + kRepo +
                  ".\"nrv_Object\" o ON o.\"Object_Id\" = a.\"Profile_Id\" WHERE a.\"User_Id\" = 0 AND a.\"Object_Id\" = 0")
                .Column(0),
            (std::vector<std::string>{"Guest"}));

  // What saves made and what an upgrade must give back: a font and a colour of a save, a
  // profile and a seed row gone.
  const std::string r = kRepo;
  ASSERT_TRUE(Query("INSERT INTO " + r + ".\"nrv_Font\" (\"Font_Name\", \"Face_Name\") VALUES ('Saved Font', 'Courier')").ok);
  ASSERT_TRUE(Query("INSERT INTO " + r + ".\"nrv_Color\" (\"Color_Name\", \"Color_Value\") VALUES ('Saved Color', 255)").ok);
  const std::string viewer = "(SELECT \"Object_Id\" FROM " + r + ".\"nrv_Object\" WHERE \"Object_Name\" = 'Viewer' AND "
                             "\"Class_Id\" = 19)";
  ASSERT_TRUE(Query("DELETE FROM " + r + ".\"nrv_Permission_Profile\" WHERE \"Profile_Id\" = " + viewer +
                    "; DELETE FROM " + r + ".\"nrv_Object\" WHERE \"Object_Id\" = " + viewer).ok);
  ASSERT_TRUE(Query("DELETE FROM " + r + ".\"nrv_Lock_Type\" WHERE \"Lock_Type_Name\" = 'Anti-design'").ok);

  ASSERT_EQ(Upgrade(installer), 0) << Boxes(ui);
  EXPECT_THAT(made, ElementsAre("Viewer"));
  EXPECT_EQ(Profiles(), "Administrator:31,Architect:26,Guest:0,Modeler:20,Viewer:0");
  EXPECT_EQ(Query("SELECT count(*) FROM " + r + ".\"nrv_Lock_Type\" WHERE \"Lock_Type_Name\" = 'Anti-design'").First(), "1");
  EXPECT_EQ(Query("SELECT count(*) FROM " + r + ".\"nrv_Font\" WHERE \"Font_Name\" = 'Saved Font'").First(), "1");
  EXPECT_EQ(Query("SELECT count(*) FROM " + r + ".\"nrv_Color\" WHERE \"Color_Name\" = 'Saved Color'").First(), "1");

  // A second upgrade leaves every table as it was.
  const auto before = Contents();
  ASSERT_GT(before.size(), 40u);
  ASSERT_EQ(Upgrade(installer), 0) << Boxes(ui);
  EXPECT_THAT(made, IsEmpty());
  const auto after = Contents();
  for (const auto& [table, digest] : before) EXPECT_EQ(after.at(table), digest) << table;

  ASSERT_EQ(Remove(installer, kRepo), 0) << Boxes(ui);
  EXPECT_FALSE(SchemaExists(kRepo));
  EXPECT_EQ(MasterRows(), "0");
}

TEST_F(InstallPg, TheRemovalRefusesWhatItMustNotDrop) {
  ASSERT_EQ(Install(installer), 0) << Boxes(ui);
  ASSERT_TRUE(Query("CREATE TABLE public.keep_me (v int); INSERT INTO public.keep_me VALUES (1)").ok);

  // A schema that is no repository of this master.
  EXPECT_NE(Remove(installer, "public"), 0);
  EXPECT_EQ(Query("SELECT count(*) FROM public.keep_me").First(), "1");

  // A login that does not administer the repository, though one of its users.
  std::string error;
  ASSERT_GT(zovev_test::RegisterRepositoryUser(*db, kRepo, kMaster, user.name, &error), 0) << error;
  EXPECT_NE(Remove(user, kRepo), 0);
  EXPECT_TRUE(SchemaExists(kRepo));

  // A live session of another connection; once it ends, the removal goes ahead.
  PGconn* other = pg.ConnectAs(*db, installer, kRepo, kMaster);
  ASSERT_NE(other, nullptr);
  const std::string session = zovev_test::PgQuery(other, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(session.empty());
  EXPECT_NE(Remove(installer, kRepo), 0);
  EXPECT_TRUE(SchemaExists(kRepo));
  EXPECT_EQ(MasterRows(), "1");
  ASSERT_TRUE(zovev_test::PgQuery(other, "SELECT nrv_repository_close(" + session + ")").ok);
  EXPECT_EQ(Remove(installer, kRepo), 0) << Boxes(ui);
  EXPECT_FALSE(SchemaExists(kRepo));
  EXPECT_EQ(MasterRows(), "0");
  EXPECT_EQ(Query("SELECT count(*) FROM public.keep_me").First(), "1");
}

// A view of another schema over a repository table would go with the repository's schema: the
// removal is refused naming it, and goes ahead once the view is gone.
TEST_F(InstallPg, TheRemovalRefusesWhileAnotherSchemaDependsOnTheRepository) {
  ASSERT_EQ(Install(installer), 0) << Boxes(ui);
  ASSERT_TRUE(Query(std::string("CREATE VIEW public.class_names AS SELECT \"Class_Name\" FROM ") + kRepo +
                    ".\"nrv_Class\"")
                  .ok);
  ui.boxes.clear();
  EXPECT_NE(Remove(installer, kRepo), 0);
  EXPECT_THAT(Boxes(ui), ::testing::HasSubstr("class_names"));
  EXPECT_TRUE(SchemaExists(kRepo));
  EXPECT_EQ(MasterRows(), "1");
  EXPECT_NE(Query("SELECT count(*) FROM public.class_names").First(), "0");
  ASSERT_TRUE(Query("DROP VIEW public.class_names").ok);
  EXPECT_EQ(Remove(installer, kRepo), 0) << Boxes(ui);
  EXPECT_FALSE(SchemaExists(kRepo));
}

}  // namespace
