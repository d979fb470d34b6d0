// A model fixture whose server writes go to a scripted server, and what the writers leave behind
// there: the calls made, each call's parameter widths, the messages logged, the change lines of
// review mode and the updates asked of the class factory.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/update_script.h"

namespace model_test {

// Records the updates the writers ask for in review mode, one line each. Objects are named by
// their names, or with byScriptName by their script names without bold marks or class.
class RecordingFactory : public CFVClassFactory {
 public:
  CFVUpdate* CreateDoCreate(CFVObject* object) override {
    made.push_back("create " + Name(object));
    return nullptr;
  }
  CFVUpdate* CreateDoDelete(CFVObject* object) override {
    made.push_back("delete " + Name(object));
    return nullptr;
  }
  CFVUpdate* CreateDoSetProperty(CFVObject* object, CFVObject* to, const char* property) override {
    made.push_back("property " + Name(object) + (to == object ? " self " : " other ") + property);
    return nullptr;
  }
  CFVUpdate* CreateDoAddMember(CFVObject* object, CFVObject* member) override {
    made.push_back("add " + Name(member) + " to " + Name(object));
    return nullptr;
  }
  CFVUpdate* CreateDoRemoveMember(CFVObject* object, CFVObject* member) override {
    made.push_back("remove " + Name(member) + " from " + Name(object));
    return nullptr;
  }
  std::string Name(CFVObject* object) const {
    std::string name;
    if (byScriptName)
      object->GetScriptName(name, 0, 0);
    else if (object->GetName() != nullptr)
      name = object->GetName();
    return name;
  }

  bool byScriptName = false;
  std::vector<std::string> made;
};

// Fixture (a model fixture) with the recorder as class factory and a scripted server as the
// current server; both go at TearDown.
template <class Fixture>
class WriteCapture : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    CFVObject::m_pClassFactory = &recorder;
    saved = CFVObject::m_CurrentServer;
    zovev_test::ConnectScripted(server, connection);
    CMessage::ClearEventLog();
  }
  void TearDown() override {
    CFVObject::m_pDisplayUpdateScript = nullptr;
    CFVObject::m_pClassFactory = nullptr;
    CFVObject::m_CurrentServer = saved;
    CFVObject::m_QueryServer = nullptr;
    connection.reset();
    server.reset();
    Fixture::TearDown();
  }

  // The calls the server received, as its summary writes them.
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // The parameter widths of each call (of procedure's calls only, when one is named), as
  // "name(4,s2,o4)": a number's byte size, s and the length of a text, o before an in-out one.
  std::vector<std::string> Widths(const std::string& procedure = std::string()) const {
    std::vector<std::string> out;
    for (const auto& op : server->OpsOf(zovev_test::ScriptedServer::Op::Call)) {
      if (!procedure.empty() && op.name != procedure) continue;
      std::string line = op.name + "(";
      for (size_t i = 0; i < op.params.size(); ++i) {
        const dbi::Param& p = op.params[i];
        if (i != 0) line += ",";
        if (p.output) line += "o";
        if (p.type == NRV_PARAM_TEXT) line += "s";
        line += std::to_string(p.size);
      }
      out.push_back(line + ")");
    }
    return out;
  }
  // Runs the writes in review mode; answers the lines as "kind text", or with reviewExtra as
  // "kind extra text".
  std::vector<std::string> Review(const std::function<void()>& writes) {
    CFVDisplayList lines;
    CFVObject::m_pDisplayUpdateScript = &lines;
    writes();
    CFVObject::m_pDisplayUpdateScript = nullptr;
    std::vector<std::string> out;
    for (CFVUpdateDisplay* row : lines) {
      out.push_back(std::to_string(row->GetProp(NRV_UPDATE_COLUMN_KIND)) + " " +
                    (reviewExtra ? std::to_string(row->GetProp(NRV_UPDATE_COLUMN_EXTRA)) + " " : std::string()) +
                    (row->GetText() != nullptr ? row->GetText() : "(none)"));
      delete row;
    }
    return out;
  }
  // The messages logged, each as "number text".
  std::vector<std::string> MessageLines() const {
    std::vector<std::string> out;
    for (CMessage* m : CMessage::m_EventLog)
      if (m != nullptr) out.push_back(std::to_string(m->GetMessageNo()) + " " + m->GetMessageText());
    return out;
  }
  // The same in one text, each line ended by a newline.
  std::string Messages() const {
    std::string out;
    for (const std::string& line : MessageLines()) out += line + "\n";
    return out;
  }

  RecordingFactory recorder;
  bool reviewExtra = false;
  std::unique_ptr<zovev_test::ScriptedServer> server;
  std::unique_ptr<CFVServerProc> connection;
  CFVServerProc* saved = nullptr;
};

}  // namespace model_test
