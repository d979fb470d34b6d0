// A library on the seeded repository, opened against a scripted server whose query list is the
// project's own: members of each kind the property loaders link (a validation rule, a valid
// value, a table in a diagram, a table trigger), the open's id map of them, and helpers that
// script a named query's rows and read back what was loaded.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "event_log.h"
#include "project_queries.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object_open.h"
#include "zovev/physical_obj.h"
#include "zovev/repository.h"
#include "zovev/table.h"

namespace open_test {

constexpr uint32_t kLibraryId = 500;
constexpr uint32_t kDiagramId = 501;
constexpr uint32_t kRuleId = 41;
constexpr uint32_t kValidValueId = 42;
constexpr uint32_t kTableId = 43;
constexpr uint32_t kTriggerId = 44;

// Seeded physical properties of each kind.
constexpr uint16_t kFillFactor = 1;    // number
constexpr uint16_t kTablespace = 2;    // object, value class physical object
constexpr uint16_t kOwner = 3;         // text
constexpr uint16_t kTableTrigger = 6;  // object, value class physical object
constexpr uint16_t kValidValue = 30;   // object, value class physical object

// A library that records what its loads report missing.
class RecordingLibrary : public CFVLibrary {
 public:
  RecordingLibrary(const char* name, uint32_t id) : CFVLibrary(name, nullptr, id) {}
  NRVRC HandleMissingObject(const char* className, const char* name, CFVObject* owner, uint32_t id,
                            const char* text) override {
    missing.push_back(std::string(className) + " '" + name + "' " + std::to_string(id) + " " + text +
                      (owner == this ? "" : " (other owner)"));
    return 15;
  }
  std::vector<std::string> missing;
};

class OpenFixture : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    zovev_test::AddProjectQueries(*repository);
    library = new RecordingLibrary("LIB", kLibraryId);
    diagram = factory.CreateDiagram("D", library, kDiagramId);
    rule = factory.CreateValidationRule("VR", 0, library, kRuleId);
    validValue = factory.CreateValidValue("VV", 0, library, kValidValueId);
    trigger = factory.CreateTableTrigger("TT", 0, CFVRepository::m_nTableTriggerType, library, kTriggerId);
    table = factory.CreateTable("T", diagram, kTableId, CFVRepository::m_nTableClass);
    for (CFVObject* object : std::initializer_list<CFVObject*>{diagram, rule, validValue, trigger, table})
      map[object->GetId()] = object;
    ui.boxes.clear();
    server->ClearLog();
  }
  void TearDown() override {
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }

  // The SQL texts and calls the server was asked, in order.
  std::vector<std::string> Asked() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      if (line.rfind("sql ", 0) == 0 || line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // The log line of a named query run with its keywords answered by the values.
  static std::string Sql(const std::string& name, const std::string& values) {
    return "sql " + zovev_test::ProjectQueryKey(name) + (values.empty() ? "" : " " + values);
  }
  // Scripts the rows of a named query whose expansion begins with the values given.
  zovev_test::ScriptedAnswer& Answer(const std::string& name, const std::string& values,
                                     std::vector<dbi::Column> columns, std::vector<std::vector<dbi::Cell>> rows) {
    return server->OnSql(zovev_test::ProjectQueryKey(name) + (values.empty() ? "" : " " + values))
        .Result(std::move(columns), std::move(rows));
  }

  static std::vector<dbi::Column> PhysicalColumns() {
    return {{"Object_Id", dbi::ColumnKind::Integer},       {"Physical_Property_Id", dbi::ColumnKind::Short},
            {"Value_Sequence_Number", dbi::ColumnKind::Short}, {"Int_Value", dbi::ColumnKind::Integer},
            {"String_Value", dbi::ColumnKind::Text},       {"Value_Object_Id", dbi::ColumnKind::Integer},
            {"Container_Id", dbi::ColumnKind::Integer}};
  }
  static std::vector<dbi::Column> TextColumns() {
    return {{"Object_Id", dbi::ColumnKind::Integer},
            {"Property_Id", dbi::ColumnKind::Short},
            {"Sequence_Number", dbi::ColumnKind::Short},
            {"Value", dbi::ColumnKind::Text},
            {"Container_Id", dbi::ColumnKind::Integer}};
  }

  // The values of a physical property: "n:12", "t:text", "o:NAME" or "o:-" for no object.
  static std::vector<std::string> Values(CFVObject* object, uint16_t property) {
    std::vector<std::string> out;
    const int i = object->FindPhysicalProp(property);
    if (i < 0) return out;
    for (int j = 0; j < object->GetPhysicalPropValueCount(i); ++j) {
      const RTM_VAL value = object->GetPhysicalPropValue(i, j);
      switch (object->GetPhysicalPropType(i, j)) {
        case PHYSPROP_TYPE_NUMBER:
          out.push_back("n:" + std::to_string(value.lValue));
          break;
        case PHYSPROP_TYPE_STRING:
          out.push_back(std::string("t:") + (value.pszValue != nullptr ? value.pszValue : ""));
          break;
        case PHYSPROP_TYPE_OBJECT: {
          auto* referent = static_cast<CFVObject*>(value.pValue);
          out.push_back(std::string("o:") + (referent != nullptr ? referent->GetName() : "-"));
          break;
        }
        default:
          out.push_back("?");
      }
    }
    return out;
  }
  // The text property's value, "(none)" when the object lacks it.
  static std::string Text(CFVObject* object, uint16_t property) {
    char buffer[256] = {};
    return object->GetTextProp(property, NRV_DT_STRING, sizeof buffer, buffer) ? std::string(buffer) : "(none)";
  }
  static std::vector<std::string> Logged() {
    std::vector<std::string> out;
    for (CMessage* m : zovev_test::LoggedMessages())
      out.push_back(std::to_string(m->GetMessageNo()) + " " + m->GetMessageText());
    return out;
  }

  platform::RecordingUi ui;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  RecordingLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
  CFVValidationRule* rule = nullptr;
  CFVValidValue* validValue = nullptr;
  CFVTableTrigger* trigger = nullptr;
  CFVTable* table = nullptr;
  CFVIdMap map;
};

}  // namespace open_test
