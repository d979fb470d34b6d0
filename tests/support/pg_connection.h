// Connections of the integration tests to a scratch database of the private cluster.
#pragma once
#include <string>

#include "dbi/server_proc.h"
#include "pg_env.h"

namespace zovev_test {

// Initialises the connection with the handlers (the library's own unless given) and logs it in to
// the database as the cluster's superuser; the first failing code, else 0.
NRVRC ConnectToScratch(CFVServerProc& connection, const ScratchDatabase& db,
                       NRV_MSG_HANDLER messageHandler = nullptr, NRV_MSG_HANDLER errorHandler = nullptr);

// Runs SQL text on the connection and drains every result; the command's failing code, else the
// first failing GetResults code, else 0.
NRVRC RunSql(CFVServerProc& connection, const std::string& sql);

}  // namespace zovev_test
