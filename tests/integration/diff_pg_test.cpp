// The diff of the fixture's full diagram, opened from a real repository, against its model export
// read back as the window's model: the unedited export gives no change line, an edited one gives
// exactly the lines of its edits, and a model the window cannot read builds nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>

#include <libpq-fe.h>

#include "host/window_model.h"
#include "pg_library_fixture.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/repository.h"

using ::testing::HasSubstr;

namespace {

using nlohmann::json;

class DiffPg : public zovev_test::PgLibraryTest {
 protected:
  void SetUp() override {
    PgLibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(library->Open(0), 0);
    CFVObject* made = nullptr;
    ASSERT_EQ(repository->Allocate(kFullDiagram, library, made, nullptr), 0);
    stored = dynamic_cast<CFVDiagram*>(made);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->Open(0), 0);
    std::ostringstream text;
    host::WriteModel(stored, text);
    exported = json::parse(text.str());
  }
  void TearDown() override {
    if (stored != nullptr) {
      if (stored->IsOpen()) stored->Close(0);
      stored->DropFromContextChain();
    }
    PgLibraryTest::TearDown();
  }
  // The change lines of the diff against the model, and its exit code.
  int Diff(const json& model, std::string& lines, std::string& errors, host::ReviewChoices choices = {}) {
    host::ModelDescription description;
    std::string error;
    EXPECT_TRUE(host::ParseModel(model.dump(), description, error)) << error;
    std::ostringstream out, err;
    const int code = host::DiffAgainstModel(library, stored, description, choices, out, err);
    lines = out.str();
    errors = err.str();
    return code;
  }
  json& Entity(json& model, const std::string& name) {
    for (json& e : model["entities"])
      if (e["name"] == name) return e;
    ADD_FAILURE() << "no entity " << name;
    return model;
  }
  json& Attribute(json& entity, const std::string& name) {
    for (json& a : entity["attributes"])
      if (a["name"] == name) return a;
    ADD_FAILURE() << "no attribute " << name;
    return entity;
  }

  CFVDiagram* stored = nullptr;
  json exported;
};

TEST_F(DiffPg, TheUneditedExportPrintsNoChangeLine) {
  // Every entity and attribute of the diagram goes out with its id.
  ASSERT_EQ(exported["diagram"], "Full Diagram");
  EXPECT_EQ(exported["entities"].size(), 6u);
  EXPECT_EQ(Entity(exported, "Customer")["id"], 9101);
  EXPECT_EQ(Attribute(Entity(exported, "Customer"), "Customer Id")["key"], true);
  std::string lines, errors;
  EXPECT_EQ(Diff(exported, lines, errors), 0) << errors;
  EXPECT_EQ(lines, "");
  EXPECT_EQ(errors, "");
}

TEST_F(DiffPg, AnEditedExportPrintsTheLinesOfItsEdits) {
  json model = exported;
  Entity(model, "Customer")["name"] = "Client";
  Entity(model, "Order")["properties"] = {{"Definition", "Placed by a client"}};
  model["entities"].push_back({{"name", "Invoice"}, {"attributes", {{{"name", "Invoice Id"}, {"key", true}}}}});
  // An id the diagram lacks makes a new object.
  Entity(model, "Person")["attributes"].push_back({{"id", 9299}, {"name", "Birth Date"}});
  // An entity and an attribute the model leaves out are deleted.
  json& entities = model["entities"];
  for (size_t i = 0; i < entities.size(); ++i)
    if (entities[i]["name"] == "Customer View") entities.erase(i);
  json& noteKeeper = Entity(model, "Note Keeper")["attributes"];
  for (size_t i = 0; i < noteKeeper.size(); ++i)
    if (noteKeeper[i]["name"] == "Loop Start") noteKeeper.erase(i);
  std::string lines, errors;
  ASSERT_EQ(Diff(model, lines, errors), 0) << errors;
  std::istringstream in(lines);
  std::vector<std::string> got;
  for (std::string line; std::getline(in, line);) got.push_back(line);
  // A derived entity's attributes without columns have no name of their own in a change line.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "  1 - active    Delete Attribute Note Keeper.Loop Start",
                     "  2 - active    Delete View Customer View",
                     "  3 - active    Delete View Attribute [unnamed]",
                     "  4 - active    Delete View Attribute [unnamed]",
                     "  5 + active    Create Entity Invoice",
                     "  6 + active    Create Attribute Invoice.Invoice Id",
                     "  7 + active    Create Attribute Person.Birth Date",
                     // The new last attribute's own successor, written by its create, and the
                     // link to it from the stored attribute before it.
                     "  8 ~ active        Set Attribute Person.Birth Date 'Successor' property to 0",
                     "  9 ~ active    Set Attribute Person.Person Type 'Successor' property to Person.Birth Date",
                     " 10 ~ active    Set Entity Order 'Definition' property to 'Placed by a client'",
                     " 11 ~ active    Set Entity Customer name to Client",
                 }))
      << lines;
  // Nothing reached the server: the fixture's objects are as they were.
  PGresult* counted = PQexec(writer, "SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Name\" IN "
                                     "('Client', 'Invoice', 'Invoice Id', 'Birth Date')");
  ASSERT_EQ(PQresultStatus(counted), PGRES_TUPLES_OK);
  EXPECT_STREQ(PQgetvalue(counted, 0, 0), "0");
  PQclear(counted);
}

TEST_F(DiffPg, TheChoicesOfTheReviewApply) {
  json model = exported;
  Entity(model, "Customer")["name"] = "Client";
  const std::string row = "  1 ~ active    Set Entity Customer name to Client\n";
  host::ReviewChoices cancel, abandon, outside;
  cancel.toggle = {1};
  abandon.abandon = true;
  outside.toggle = {2};
  const std::tuple<host::ReviewChoices, int, std::string> cases[] = {
      {cancel, 0, row + "After the changes:\n  1 ~ cancelled Set Entity Customer name to Client\n"},
      {abandon, 1, row + "Abandoned.\n"},
      {outside, 1, row + "There is no row 2; nothing was changed.\n"},
  };
  for (const auto& [choices, code, expected] : cases) {
    std::string lines, errors;
    EXPECT_EQ(Diff(model, lines, errors, choices), code) << errors;
    EXPECT_EQ(lines, expected);
  }
}

TEST_F(DiffPg, AnObjectLeftOutThatOthersReferToIsRefused) {
  // Customer has a table, key groups and a relationship; Region (no key) is a member of Customer
  // AK; Order Id is a key.
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"Customer", nullptr}, "Customer Id (id 9120) is left out but Entity Customer refers to it"},
      {{"Customer", "Region"}, "Region (id 9122) is left out but Attribute Group Customer AK refers to it"},
      {{"Order", "Order Id"}, "Order Id (id 9123) is left out but "},
  };
  for (const auto& [leftOut, reason] : cases) {
    json model = exported;
    json& entities = model["entities"];
    for (size_t i = 0; i < entities.size(); ++i) {
      if (entities[i]["name"] != leftOut.first) continue;
      if (leftOut.second == nullptr) {
        entities.erase(i);
        break;
      }
      json& attributes = entities[i]["attributes"];
      for (size_t j = 0; j < attributes.size(); ++j)
        if (attributes[j]["name"] == leftOut.second) attributes.erase(j);
    }
    std::string lines, errors;
    EXPECT_EQ(Diff(model, lines, errors), 1) << lines;
    EXPECT_EQ(lines, "");
    EXPECT_THAT(errors, HasSubstr(reason));
  }
}

TEST_F(DiffPg, AModelTheWindowCannotReadBuildsNothing) {
  json model = exported;
  Entity(model, "Customer")["properties"] = {{"No Such Property", "x"}};
  std::string lines, errors;
  EXPECT_EQ(Diff(model, lines, errors), 1);
  EXPECT_EQ(lines, "");
  EXPECT_THAT(errors, HasSubstr("entity Customer: no text property No Such Property"));
}

}  // namespace
