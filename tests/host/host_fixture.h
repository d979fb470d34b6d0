// Fixtures of the host's tests.
//
// HostFixture: a configuration folder whose norva.ini names the scripted server type, the host's
// strings, and the library's statics reset afterwards; ScriptLogin answers a plain login.
// OpenRepositoryFixture: that, with the login, the repository open and the object opens answered
// for any number of connections, and the host's class factory set.
// SeededRepositoryFixture: no server, a repository holding the seeded system tables as the
// current one, and the host's class factory set.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/class_factory.h"
#include "host/strings.h"
#include "platform/ui.h"
#include "scripted_server.h"
#include "system_tables_fixture.h"
#include "test_env.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace host_test {

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host::RegisterHostStrings();
    ASSERT_TRUE(zovev_test::WriteFile(dir.Path() + "/norva.ini",
                                      "[qex]\nserver=srv\nuser=alice\nservertype=ScriptedHost\nQueryPath=" +
                                          dir.Path() + "\n"));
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

  // Answers of a plain login, for any number of connections.
  void ScriptLogin() {
    server.OnCommand(1).Rows({{"1"}}).Repeat();
    server.OnCommand(2).Rows({{"1"}}).Repeat();
    server.OnCommand(14).Rows({{"210"}}).Repeat();
    server.OnCommand(0).Rows({{"7", "1"}}).Repeat();
    server.OnCommand(4).Rows({{"PostgreSQL 15.6"}}).Repeat();
  }

  // What a command printed, without the status line of the connect.
  static std::string Printed(const std::ostringstream& out) {
    std::string text = out.str();
    const std::string status = "Connecting to server srv\n";
    if (text.rfind(status, 0) == 0) text.erase(0, status.size());
    return text;
  }

  zovev_test::ScopedNorvaDir dir;
  platform::RecordingUi ui;
  zovev_test::ScriptedServer server{NRV_DBMS_174, "ScriptedHost"};
};

class OpenRepositoryFixture : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    ScriptLogin();
    server.OnCall("nrv_repository_open").Outputs({"42"}).Repeat();
    server.OnCall("nrv_object_open").Outputs({"1", "1", "5"}).Repeat();
    CFVObject::m_pClassFactory = &factory;
  }

  host::HostClassFactory factory;
};

class SeededRepositoryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    CMessage::ClearEventLog();
    repository = new CFVRepository("REPO");
    zovev_test::LoadSeededSystemTables(*repository);
    CFVObject::m_pCurrentRepository = repository;
    CFVObject::m_pClassFactory = &factory;
  }
  void TearDown() override {
    CFVObject::m_pCurrentRepository = nullptr;
    repository->Drop();
    CFVObject::m_pClassFactory = nullptr;
    CMessage::ClearEventLog();
  }

  CFVRepository* repository = nullptr;
  host::HostClassFactory factory;
  platform::RecordingUi ui;
};

}  // namespace host_test
