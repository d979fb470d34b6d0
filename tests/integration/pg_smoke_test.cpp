// Proves that the "pg" fixture's private cluster is up and reachable through libpq.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "pg_env.h"

namespace {

// Logs in to a fresh scratch database and checks its name, encoding and major version from a
// single query, then shows that a login with a false password fails.
TEST(PgSmoke, ConnectsToThePrivateClusterAndCreatesADatabase) {
  ASSERT_TRUE(zovev_test::ClusterAvailable()) << "ZOVEV_PG_CONNINFO_FILE is not set";
  zovev_test::ScratchDatabase db;
  PGconn* conn = PQconnectdb(db.ConnInfo().c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  // Integer division keeps the major version alone: 150004 / 10000 gives 15.
  PGresult* r = PQexec(conn, "SELECT current_database(), current_setting('server_encoding'), "
                             "current_setting('server_version_num')::int / 10000");
  ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(conn);
  EXPECT_EQ(std::string(PQgetvalue(r, 0, 0)), db.Name());
  EXPECT_STREQ(PQgetvalue(r, 0, 1), "UTF8");
  EXPECT_STREQ(PQgetvalue(r, 0, 2), "15");
  PQclear(r);
  PQfinish(conn);
}

TEST(PgSmoke, RefusesAWrongPassword) {
  ASSERT_TRUE(zovev_test::ClusterAvailable());
  // Putting text before the real password makes one that differs from it whatever it is, so the
  // server must be checking passwords.
  std::string info = zovev_test::ClusterServerName() + " user=" + zovev_test::ClusterUser() +
                     " password=wrong" + zovev_test::ClusterPassword();
  PGconn* conn = PQconnectdb(info.c_str());
  EXPECT_NE(PQstatus(conn), CONNECTION_OK);
  PQfinish(conn);
}

}  // namespace
