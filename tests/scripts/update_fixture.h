// Updates over in-memory objects on the seeded repository: objects whose create order is set by
// the test and whose server writers and client object record each call, and a scripted server
// for the writers that call a procedure.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "event_log.h"
#include "platform/ui.h"
#include "rowset/rtm.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/client_object.h"
#include "zovev/message.h"
#include "zovev/repository.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

namespace update_test {

constexpr int16_t kEntityClass = 4;
// The seeded id of the attribute's "Is Primary Key".
constexpr uint16_t kIsPrimaryKeyProperty = 120;

// Records every window callback of an update and of a script's play, answering `answer` but
// where `answers` names the callback.
class RecordingClient : public CFVClientObject {
 public:
  explicit RecordingClient(std::vector<std::string>& log, std::string who) : m_log(log), m_who(std::move(who)) {}
  NRVRC WindowCreate(NRV_WINDOW w) override { return Log("WindowCreate", w); }
  NRVRC WindowCreateFromDBMS(NRV_WINDOW w) override { return Log("WindowCreateFromDBMS", w); }
  NRVRC WindowDelete(NRV_WINDOW w) override { return Log("WindowDelete", w); }
  NRVRC WindowDeleteFromDBMS(NRV_WINDOW w) override { return Log("WindowDeleteFromDBMS", w); }
  NRVRC WindowAddMember(NRV_WINDOW w, CFVObject* m) override { return Log("WindowAddMember", w, Name(m)); }
  NRVRC WindowRemoveMember(NRV_WINDOW w, CFVObject* m) override { return Log("WindowRemoveMember", w, Name(m)); }
  NRVRC WindowSetProperty(NRV_WINDOW w, CFVObject* o, const char* name, int flag) override {
    return Log("WindowSetProperty", w, Name(o) + "," + name + "," + std::to_string(flag));
  }
  NRVRC WindowSetFeature(NRV_WINDOW w, int index) override { return Log("WindowSetFeature", w, std::to_string(index)); }
  NRVRC WindowClearFeature(NRV_WINDOW w, int index) override {
    return Log("WindowClearFeature", w, std::to_string(index));
  }
  NRVRC WindowSetPhysicalProp(NRV_WINDOW w, uint16_t id, int index, int setIndex) override {
    return Log("WindowSetPhysicalProp", w, std::to_string(id) + "," + std::to_string(index) + "," +
                                               std::to_string(setIndex));
  }
  NRVRC WindowClearPhysicalProp(NRV_WINDOW w, uint16_t id, int clearIndex) override {
    return Log("WindowClearPhysicalProp", w, std::to_string(id) + "," + std::to_string(clearIndex));
  }
  NRVRC PostWindowCreate(NRV_WINDOW w) override { return Log("PostWindowCreate", w); }
  NRVRC WindowRefresh(NRV_WINDOW w, int a, int b, int subjectAreas, int d) override {
    return Log("WindowRefresh", w, std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(subjectAreas) +
                                       "," + std::to_string(d));
  }
  NRVRC answer = NRVRC_OK;
  std::map<std::string, NRVRC> answers;

 private:
  static std::string Name(CFVObject* o) { return o != nullptr ? o->GetName() : "null"; }
  NRVRC Log(const char* what, NRV_WINDOW w, const std::string& args = "") {
    m_log.push_back(m_who + "." + what + "(" + std::to_string(w) + (args.empty() ? "" : "," + args) + ")");
    auto given = answers.find(what);
    return given != answers.end() ? given->second : answer;
  }
  std::vector<std::string>& m_log;
  std::string m_who;
};

// An object whose create order the test sets and whose virtual server writers record each call.
class Node : public CFVObject {
 public:
  Node(std::vector<std::string>& log, const char* name, uint16_t createOrder, CFVObject* context = nullptr,
       uint32_t id = 0, int16_t classId = kEntityClass)
      : CFVObject(classId, name, context, id), m_log(log), m_nCreateOrder(createOrder) {}
  uint16_t GetCreateOrder() override { return m_nCreateOrder; }
  NRVRC ServerCreate() override { return Log("ServerCreate"); }
  NRVRC ServerDelete() override { return Log("ServerDelete"); }
  NRVRC ServerAddMember(CFVObject* m) override { return Log("ServerAddMember", m->GetName()); }
  NRVRC ServerRemoveMember(CFVObject* m) override { return Log("ServerRemoveMember", m->GetName()); }
  NRVRC ServerSetProperty(const char* name) override { return Log("ServerSetProperty", name); }
  NRVRC ServerSetPhysicalProp(uint16_t id, int index) override {
    return Log("ServerSetPhysicalProp", std::to_string(id) + "," + std::to_string(index));
  }
  NRVRC ServerClearPhysicalProp(uint16_t id) override { return Log("ServerClearPhysicalProp", std::to_string(id)); }
  int HasPermission(uint16_t action, CFVUpdate* update) override {
    m_log.push_back(std::string(GetName()) + ".HasPermission(" + std::to_string(action) + "," +
                    (update != nullptr ? "update" : "null") + ")");
    return permitted;
  }
  int permitted = 1;

 private:
  NRVRC Log(const char* what, const std::string& args = "") {
    m_log.push_back(std::string(GetName()) + "." + what + "(" + args + ")");
    return NRVRC_OK;
  }
  std::vector<std::string>& m_log;
  uint16_t m_nCreateOrder;
};

class UpdateFixture : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    repository->SetAccessId(9);
    // The action ids a first load from the server caches for the process.
    repository->CacheActionIds();
    ASSERT_EQ(CFVRepository::m_nDoCreate, 2);
    ASSERT_EQ(CFVRepository::m_nDoSetProfileAssignment, 10);
    ASSERT_NE(CFVRepository::m_nLibraryClass, 0);
  }
  void TearDown() override {
    updates.clear();
    nodes.clear();
    clients.clear();
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }

  Node* MakeNode(const char* name, uint16_t createOrder, uint32_t id = 0, CFVObject* context = nullptr) {
    nodes.push_back(std::make_unique<Node>(log, name, createOrder, context, id));
    return nodes.back().get();
  }
  RecordingClient* Attach(CFVObject* object) {
    clients.push_back(std::make_unique<RecordingClient>(log, object->GetName()));
    object->SetClientObject(clients.back().get());
    return clients.back().get();
  }
  // Keeps an update made by the factory until the end of the test.
  CFVUpdate* Keep(CFVUpdate* update) {
    updates.emplace_back(update);
    return update;
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // Oldest first: the log is a ring, so its slots need not hold the messages in order.
  static std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (CMessage* m : zovev_test::LoggedMessages())
      texts.push_back(std::to_string(m->GetMessageNo()) + ": " + m->GetMessageText());
    return texts;
  }

  platform::RecordingUi ui;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  std::vector<std::string> log;
  // Updates first: they go before the objects they name.
  std::vector<std::unique_ptr<RecordingClient>> clients;
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<std::unique_ptr<CFVUpdate>> updates;
};

// Links child under parent directly, as the script's linking does.
inline void Link(CFVUpdate* parent, CFVUpdate* child) {
  parent->Children().push_back(child);
  child->Parents().push_back(parent);
}

}  // namespace update_test
