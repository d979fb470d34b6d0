/*
 * Checks the table of server types: finding an entry by index or name, the command texts it holds,
 * its range of repository error numbers and the test for plain identifiers. The default PostgreSQL
 * entry stands at index 0, and a scripted server adds its own entry for as long as it lives. No
 * test here opens a connection.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "scripted_server.h"

namespace {

TEST(ServerType, DefaultIsPostgreSqlAndLookupsAnswerIt) {
  const NRV_SERVER_TYPE* pg = ExtFindServerTypeByNdx(0);
  ASSERT_NE(pg, nullptr);
  EXPECT_STREQ(ExtGetAppServerName(pg), "PostgreSQL");
  EXPECT_EQ(ExtGetAppServerDBMS(pg), 174);
  // Names are compared without regard to case, and the lookup answers the registered entry itself,
  // so pointers can be compared.
  EXPECT_EQ(ExtFindServerTypeByName("postgresql"), pg);
  EXPECT_EQ(ExtFindServerTypeByName("No Such Server"), nullptr);
  EXPECT_EQ(ExtFindServerTypeByName(nullptr), nullptr);
  EXPECT_EQ(ExtFindServerTypeByNdx(-1), nullptr);
  EXPECT_STREQ(ExtGetAppServerRunCommand(pg), "GO");
  EXPECT_STREQ(pg->batchExt.c_str(), ".pgs");

  CFVServerProc connection;  // a connection without a type takes the default
  EXPECT_EQ(ExtAppServerGetInfo(&connection), pg);
  EXPECT_EQ(connection.GetDbmsType(), 174);
  EXPECT_STREQ(ExtAppServerGetDbmsName(&connection), "PostgreSQL");
  EXPECT_STREQ(connection.PackageName("nrv_x"), "");
  EXPECT_EQ(ExtAppServerGetInfo(nullptr), nullptr);
  EXPECT_STREQ(ExtAppServerGetDbmsName(nullptr), "");
}

TEST(ServerType, ScriptedTypeIsFoundWhileItLives) {
  const NRV_SERVER_TYPE* type = nullptr;
  {
    zovev_test::ScriptedServer server(172, "Scripted172");
    type = ExtFindServerTypeByName("SCRIPTED172");
    EXPECT_EQ(type, server.Type());
    EXPECT_EQ(ExtGetAppServerDBMS(type), 172);
    EXPECT_EQ(ExtFindServerTypeByNdx(0)->name, "PostgreSQL");
  }
  // The entry went with the server, so type now dangles; the test asks by name again instead of
  // reading through it.
  EXPECT_EQ(ExtFindServerTypeByName("Scripted172"), nullptr);
}

TEST(ServerType, CommandTextsNameTheColumnsTheirReadersUse) {
  const NRV_SERVER_TYPE* pg = ExtFindServerTypeByNdx(0);
  std::string classes = ExtGetAppServerCommand(pg, 8);
  EXPECT_NE(classes.find("\"Class_Name\""), std::string::npos);
  EXPECT_NE(classes.find("\"Class_Id\""), std::string::npos);
  std::string repositories = ExtGetAppServerCommand(pg, 9);
  EXPECT_NE(repositories.find("\"Repository_Name\""), std::string::npos);
  // The repository list is a format with exactly one directive, the master schema.
  size_t first = repositories.find('%');
  ASSERT_NE(first, std::string::npos);
  // The text serves as a format with one argument, so a second directive would read an argument
  // that was not passed.
  EXPECT_EQ(repositories.substr(first, 2), "%s");
  EXPECT_EQ(repositories.find('%', first + 1), std::string::npos);
  std::string queries = ExtGetAppServerCommand(pg, 10);
  for (const char* column : {"\"Name\"", "\"Text\"", "\"Description\"", "\"Author\"", "\"Is_System\""})
    EXPECT_NE(queries.find(column), std::string::npos) << column;
  EXPECT_EQ(ExtGetAppServerCommand(pg, 11), nullptr);
  EXPECT_EQ(ExtGetAppServerCommand(nullptr, 8), nullptr);
}

// Both ends of the range belong to it: 20000 and 29999 count, 19999 and 30000 do not.
TEST(ServerType, RepositoryErrorRange) {
  const NRV_SERVER_TYPE* pg = ExtFindServerTypeByNdx(0);
  struct Case { uint32_t number; int expected; } cases[] = {
      {19999, 0}, {20000, 1}, {20001, 1}, {29999, 1}, {30000, 0}, {942, 0}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(ExtisQexSqlError(pg, c.number), c.expected) << c.number;
  EXPECT_EQ(ExtisQexSqlError(nullptr, 20001), 0);
}

// A plain name starts with a letter or an underscore, goes on with letters, digits or underscores,
// and has 1 to 63 characters. Quotes, dots, blanks and bytes outside ASCII are refused, so an
// accepted name cannot end a quoted SQL name early.
TEST(ServerType, PlainIdentifiers) {
  struct Case { const char* name; int ok; } cases[] = {
      {"norva_master", 1}, {"_x1", 1}, {"Repo2", 1}, {"", 0}, {"1abc", 0}, {"a-b", 0},
      {"a b", 0}, {"x\"; DROP SCHEMA y; --", 0}, {"a.b", 0}, {"\xc3\xa9t\xc3\xa9", 0}};
  for (const auto& c : cases) EXPECT_EQ(ExtIsPlainIdentifier(c.name), c.ok) << c.name;
  EXPECT_EQ(ExtIsPlainIdentifier(nullptr), 0);
  // 63 bytes is PostgreSQL's usual limit for a name; longer ones would be cut there.
  EXPECT_EQ(ExtIsPlainIdentifier(std::string(63, 'a').c_str()), 1);
  EXPECT_EQ(ExtIsPlainIdentifier(std::string(64, 'a').c_str()), 0);
}

}  // namespace
