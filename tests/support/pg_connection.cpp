/*
 * Logs a connection in to a scratch database and runs SQL text on it, reading every result to its
 * end so that none is left pending.
 */
#include "pg_connection.h"

#include "zovev/object.h"

namespace zovev_test {

NRVRC ConnectToScratch(CFVServerProc& connection, const ScratchDatabase& db, NRV_MSG_HANDLER messageHandler,
                       NRV_MSG_HANDLER errorHandler) {
  if (messageHandler == nullptr) messageHandler = CFVObject::ServerMessageHandler;
  if (errorHandler == nullptr) errorHandler = CFVObject::ServerErrorHandler;
  if (NRVRC rc = connection.Init(messageHandler, errorHandler)) return rc;
  return connection.Connect(ClusterUser().c_str(), ClusterPassword().c_str(), db.ServerName().c_str());
}

NRVRC RunSql(CFVServerProc& connection, const std::string& sql) {
  NRVRC rc = connection.ExecuteCommand(sql.c_str(), 0);
  if (rc) return rc;
  NRVRC failed = 0;
  // A failing result does not end the loop: the first failure is kept while later results are
  // still drained, until NRV_DBI_END. A result without rows is no failure.
  for (;;) {
    NRVRC r = connection.GetResults();
    if (r == NRV_DBI_END) break;
    if (r != 0 && r != NRV_DBI_NO_ROWS && !failed) failed = r;
    while (connection.FetchRow() == 0) {
    }
  }
  return failed;
}

}  // namespace zovev_test
