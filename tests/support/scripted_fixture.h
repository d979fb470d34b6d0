// A test whose current server (CFVObject::m_CurrentServer) is a connection to a scripted server,
// made with the library's message handlers. The current server in place before the test comes
// back at TearDown.
#pragma once
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "dbi/server_proc.h"
#include "scripted_server.h"

namespace zovev_test {

class ScriptedServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A new scripted server of the DBMS type and a connection to it as "sa" on "srv", made current;
  // the old connection goes first. The server's log starts empty.
  void Connect(int32_t dbms = NRV_DBMS_174);

  std::unique_ptr<ScriptedServer> server;
  std::unique_ptr<CFVServerProc> connection;

 private:
  CFVServerProc* m_savedServer = nullptr;
};

}  // namespace zovev_test

namespace zovev_test {

// Initialises the connection with the handlers (none unless given), logs it in as "u" on "srv"
// and makes it the current server; the first failing code, else 0.
NRVRC ConnectCurrent(CFVServerProc& connection, NRV_MSG_HANDLER messageHandler = nullptr,
                     NRV_MSG_HANDLER errorHandler = nullptr);

// What ScriptedServerTest::Connect does, for fixtures of another base: the old connection goes
// first, then a new scripted server of the DBMS type and a connection to it as "sa" on "srv" with
// the library's message handlers, made current; the server's log starts empty.
void ConnectScripted(std::unique_ptr<ScriptedServer>& server, std::unique_ptr<CFVServerProc>& connection,
                     int32_t dbms = NRV_DBMS_174);

}  // namespace zovev_test
