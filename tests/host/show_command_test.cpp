// `norva show` over the scripted connection: how the library's name reaches the server, and the
// exit code and message when no library has the name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/class_factory.h"
#include "host/show_command.h"
#include "host/strings.h"
#include "platform/ui.h"
#include "scripted_server.h"
#include "system_tables_fixture.h"
#include "test_env.h"
#include "zovev/message.h"
#include "zovev/object.h"

using ::testing::HasSubstr;

namespace {

class ShowCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::RegisterHostStrings();
    ASSERT_TRUE(zovev_test::WriteFile(dir.Path() + "/norva.ini",
                                      "[qex]\nserver=srv\nuser=alice\nservertype=ScriptedHost\nQueryPath=" +
                                          dir.Path() + "\n"));
    server.OnCommand(1).Rows({{"1"}}).Repeat();
    server.OnCommand(2).Rows({{"1"}}).Repeat();
    server.OnCommand(14).Rows({{"210"}}).Repeat();
    server.OnCommand(0).Rows({{"7", "1"}}).Repeat();
    server.OnCommand(4).Rows({{"PostgreSQL 15.6"}}).Repeat();
    server.OnCall("nrv_repository_open").Outputs({"42"}).Repeat();
    server.OnCall("nrv_object_open").Outputs({"1", "1", "5"}).Repeat();
    CFVObject::m_pClassFactory = &factory;
  }
  void TearDown() override {
    CFVObject::ServerExit();
    CFVObject::SetQEXMasterDB(nullptr);
    CFVObject::m_pCurrentRepository = nullptr;
    CFVObject::m_QueryServer = nullptr;
    CFVObject::m_pClassFactory = nullptr;
    CMessage::ClearEventLog();
    platform::SetHostStringTable({});
  }

  // The SQL of the library search that the command sent; "" when none went.
  std::string SearchSql() const {
    for (const auto& op : server.Log())
      if (op.kind == zovev_test::ScriptedServer::Op::Sql && op.name.find("\"Object_Name\" =") != std::string::npos)
        return op.name;
    return "";
  }

  zovev_test::ScopedNorvaDir dir;
  platform::RecordingUi ui;
  zovev_test::ScriptedServer server{NRV_DBMS_174, "ScriptedHost"};
  host::HostClassFactory factory;
};

TEST_F(ShowCommandTest, TheNameIsComparedAsTheTextItIsAndAMissingLibraryExitsOne) {
  struct Case {
    std::string name, literal;
  };
  const Case cases[] = {
      {"Fixture Library", "'Fixture Library'"},
      {"O'Brien'; DROP TABLE \"nrv_Object\"; --", "'O''Brien''; DROP TABLE \"nrv_Object\"; --'"},
      {"12", "'12'"},             // not a number
      {"'Quoted'", "'''Quoted'''"},  // not a literal standing as it is
      {"a\\b", "E'a\\\\b'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zovev_test::ScriptSystemTableLoad(server);
    server.OnSql("SELECT o.\"Object_Id\"").NoRows();
    server.ClearLog();
    std::ostringstream out, err;
    EXPECT_EQ(host::RunShow({.repository = {.repository = "demo_repo"}, .library = c.name}, out, err, false), 1);
    EXPECT_EQ(err.str(), "norva show: the repository has no library " + c.name + "\n");
    EXPECT_THAT(SearchSql(), HasSubstr("\"Object_Name\" = " + c.literal + " AND"));
  }

  // A name whose literal does not fit the keyword's value is refused, never cut to another name.
  zovev_test::ScriptSystemTableLoad(server);
  server.ClearLog();
  const std::string longName(100, '\'');
  std::ostringstream out, err;
  EXPECT_EQ(host::RunShow({.repository = {.repository = "demo_repo"}, .library = longName}, out, err, false), 1);
  EXPECT_EQ(err.str(), "norva show: the library name " + longName + " is too long\n");
  EXPECT_EQ(SearchSql(), "");
}

}  // namespace
