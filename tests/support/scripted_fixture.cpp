/*
 * Gives a test a logged-in connection to a scripted server and points the static
 * CFVObject::m_CurrentServer at it. SetUp saves the earlier pointer and TearDown puts it back;
 * ScriptedServerTest::Connect forwards to ConnectScripted, which fixtures of another base call
 * directly.
 */
#include "scripted_fixture.h"

#include "zovev/object.h"

namespace zovev_test {

void ScriptedServerTest::SetUp() { m_savedServer = CFVObject::m_CurrentServer; }

void ScriptedServerTest::TearDown() {
  CFVObject::m_CurrentServer = m_savedServer;
  CFVObject::m_QueryServer = nullptr;
}

void ScriptedServerTest::Connect(int32_t dbms) { ConnectScripted(server, connection, dbms); }

void ConnectScripted(std::unique_ptr<ScriptedServer>& server, std::unique_ptr<CFVServerProc>& connection,
                     int32_t dbms) {
  // The old connection goes before the server it was made from.
  CFVObject::m_CurrentServer = nullptr;
  connection.reset();
  server = std::make_unique<ScriptedServer>(dbms);
  connection = std::make_unique<CFVServerProc>(server->Type());
  // A failed ASSERT_EQ returns from this function, so m_CurrentServer then stays null and does not
  // name a connection that never logged in.
  ASSERT_EQ(connection->Init(CFVObject::ServerMessageHandler, CFVObject::ServerErrorHandler), 0);
  ASSERT_EQ(connection->Connect("sa", "", "srv"), 0);
  CFVObject::m_CurrentServer = connection.get();
  server->ClearLog();
}

}  // namespace zovev_test

namespace zovev_test {

NRVRC ConnectCurrent(CFVServerProc& connection, NRV_MSG_HANDLER messageHandler, NRV_MSG_HANDLER errorHandler) {
  if (NRVRC rc = connection.Init(messageHandler, errorHandler)) return rc;
  if (NRVRC rc = connection.Connect("u", "p", "srv")) return rc;
  CFVObject::m_CurrentServer = &connection;
  return 0;
}

}  // namespace zovev_test
