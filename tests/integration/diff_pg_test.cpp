// The diff of the fixture's full diagram, opened from a real repository, against its model export
// read back as the window's model: the unedited export gives no change line, an edited one gives
// exactly the lines of its edits, and a model the window cannot read builds nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <functional>
#include <iostream>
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

  // The member of an array of objects with the id; erase takes it out.
  static json& WithId(json& array, int id) {
    for (json& o : array)
      if (o.contains("id") && o["id"] == id) return o;
    ADD_FAILURE() << "no id " << id;
    return array;
  }
  static void EraseId(json& array, int id) {
    for (size_t i = 0; i < array.size(); ++i)
      if (array[i].contains("id") && array[i]["id"] == id) return array.erase(i);
    ADD_FAILURE() << "no id " << id;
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

TEST_F(DiffPg, TheExportCarriesEveryClassTheWindowReads) {
  json& customer = Entity(exported, "Customer");
  json& orders = Entity(exported, "Order")["table"];
  const std::tuple<json, json> cases[] = {
      {WithId(exported["relationships"], 9111),
       {{"id", 9111}, {"parent", 9101}, {"child", 9102}, {"phrase", "places"}, {"identifying", true}}},
      {WithId(exported["relationships"], 9112),
       {{"id", 9112}, {"parent", 9105}, {"child", 9106}, {"subtype", true}, {"discriminator", 9125}}},
      {WithId(customer["keyGroups"], 9143),
       {{"id", 9143}, {"name", "Customer AK"}, {"type", "Alternate Key"}, {"members", {"Region", "Customer Name"}}}},
      {WithId(Entity(exported, "Order")["keyGroups"], 9141),
       {{"id", 9141}, {"name", "Order PK"}, {"type", "Primary Key"}, {"members", {"Customer Id", "Order Id"}}}},
      {WithId(orders["columns"], 9156), {{"id", 9156}, {"name", "CUSTOMER_ID"}, {"domain", "A"}}},
      {WithId(customer["table"]["columns"], 9153), {{"id", 9153}, {"name", "CUSTOMER_NAME"}, {"domain", "Name Domain"}}},
      {WithId(orders["indexes"], 9162),
       {{"id", 9162},
        {"name", "XPKORDERS"},
        {"group", "Order PK"},
        {"unique", true},
        {"members", {"CUSTOMER_ID", "ORDER_ID"}},
        {"descending", {"ORDER_ID"}}}},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected) << got.dump();
  EXPECT_EQ(customer["table"]["id"], 9150);
  EXPECT_EQ(customer["table"]["name"], "CUSTOMER");
  EXPECT_EQ(customer["table"]["columns"].size(), 3u);
  // The open makes no index without members (XIEREGION), so none is written.
  EXPECT_EQ(customer["table"]["indexes"].size(), 1u);
  EXPECT_EQ(exported["relationships"].size(), 2u);
}

// The fixture's export edited in every class the window reads.
json EditedInEveryClass(const json& exported, const std::function<json&(json&, const std::string&)>& entity,
                        const std::function<json&(json&, int)>& withId) {
  json model = exported;
  json& customer = entity(model, "Customer");
  // Entity and attribute renames.
  entity(model, "Order")["name"] = "Purchase";
  withId(customer["attributes"], 9121)["name"] = "Full Name";
  // Both relationship forms: a phrase and a subtype's discriminator.
  withId(model["relationships"], 9111)["phrase"] = "sells to";
  withId(model["relationships"], 9112)["discriminator"] = 9126;
  // A key group gains a member; a new alternate key with its index.
  withId(customer["keyGroups"], 9143)["members"] = {"Region", "Full Name", "Customer Id"};
  customer["keyGroups"].push_back({{"name", "Customer AK2"}, {"type", "Alternate Key"}, {"members", {"Full Name"}}});
  json& table = customer["table"];
  table["owner"] = "sales";
  withId(table["columns"], 9154)["name"] = "SALES_REGION";
  withId(table["columns"], 9153)["domain"] = "B";
  withId(table["indexes"], 9160).erase("unique");
  table["indexes"].push_back(
      {{"name", "XAK2CUSTOMER"}, {"group", "Customer AK2"}, {"unique", true}, {"members", {"CUSTOMER_NAME"}}});
  // An index member left out.
  json& primary = withId(entity(model, "Purchase")["table"]["indexes"], 9162);
  primary["members"] = {"CUSTOMER_ID"};
  primary.erase("descending");
  return model;
}

TEST_F(DiffPg, TheWindowImageTakesTheEditsOfEveryClass) {
  const json model = EditedInEveryClass(
      exported, [this](json& m, const std::string& name) -> json& { return Entity(m, name); }, WithId);
  host::ModelDescription description;
  std::string error;
  ASSERT_TRUE(host::ParseModel(model.dump(), description, error)) << error;
  // The window image as norva diff makes it, read from the window, written out again.
  CFVObject* made = stored->AllocateSimilar(static_cast<uint16_t>(stored->GetClass()), stored->GetSubclassId(),
                                            stored->GetName(), library, stored->GetId(), 0);
  auto* image = dynamic_cast<CFVDiagram*>(made);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->Open(0), 0);
  host::HostWindow window(description);
  host::HostDiagramClient client;
  client.SetFVObject(image);
  image->SetClientObject(&client);
  EXPECT_EQ(client.RetrieveFromWindow(window.Handle(), 0), NRVRC_OK) << client.Error();
  std::ostringstream text;
  host::WriteModel(image, text);
  image->SetClientObject(nullptr);
  image->Close(0);
  image->DropFromContextChain();
  // What was made new goes out without an id, and the model reads back.
  host::ModelDescription back;
  EXPECT_TRUE(host::ParseModel(text.str(), back, error)) << error;
  json got = json::parse(text.str());
  json& customer = Entity(got, "Customer");
  json& ak2 = customer["keyGroups"][0];
  json& xak2 = customer["table"]["indexes"][0];
  const std::tuple<const char*, json, json> cases[] = {
      {"entity", Entity(got, "Purchase")["id"], 9102},
      {"attribute", WithId(customer["attributes"], 9121)["name"], "Full Name"},
      {"dependency", WithId(got["relationships"], 9111)["phrase"], "sells to"},
      {"subtype", WithId(got["relationships"], 9112)["discriminator"], 9126},
      {"key group member", WithId(customer["keyGroups"], 9143)["members"], {"Region", "Full Name", "Customer Id"}},
      {"new key group", ak2, {{"name", "Customer AK2"}, {"type", "Alternate Key"}, {"members", {"Full Name"}}}},
      {"table", customer["table"]["owner"], "sales"},
      {"column name", WithId(customer["table"]["columns"], 9154)["name"], "SALES_REGION"},
      {"column domain", WithId(customer["table"]["columns"], 9153)["domain"], "B"},
      {"index", WithId(customer["table"]["indexes"], 9160).contains("unique"), false},
      {"new index", xak2,
       {{"name", "XAK2CUSTOMER"}, {"group", "Customer AK2"}, {"unique", true}, {"members", {"CUSTOMER_NAME"}}}},
      {"index member", WithId(Entity(got, "Purchase")["table"]["indexes"], 9162)["members"], {"CUSTOMER_ID"}},
  };
  for (const auto& [what, value, expected] : cases) EXPECT_EQ(value, expected) << what;
}

TEST_F(DiffPg, AnExportEditedInEveryClassPrintsItsChangeLines) {
  const json model = EditedInEveryClass(
      exported, [this](json& m, const std::string& name) -> json& { return Entity(m, name); }, WithId);
  std::string lines, errors;
  ASSERT_EQ(Diff(model, lines, errors), 0) << errors;
  // One line of each class that the script build shows a change of, in its writer's words.
  const char* expected[] = {
      "~ active    Set Entity Order name to Purchase",
      "~ active    Set Attribute Customer.Customer Name name to Full Name",
      "~ active    Set Identifying Relationship Customer places Order 'Parent-Child Verb Phrase' property to 'sells to'",
      "+ active    Create Attribute Group Customer.Customer AK2",
      "~ active        Set Attribute Group Customer.Customer AK2 'Type' property to 3 (Alternate Key)",
      "+ active        Add Attribute Customer.Full Name to Attribute Group Customer.Customer AK2",
      "~ active    Set Table CUSTOMER 'Owner' property to 'sales'",
      "+ active    Create Alternate Key index XAK2CUSTOMER on table CUSTOMER",
      "~ active    Set index XPKCUSTOMER 'Unique' property to 0",
      "+ active    Add Column CUSTOMER.CUSTOMER_NAME to Index XAK2CUSTOMER on Table CUSTOMER",
      "~ active    Set Complete Subtype Relationship Person [unnamed] Employee 'Discriminator' property to "
      "Attribute Person.Person Id",
      "+ active    Add Attribute Customer.Customer Id to Attribute Group Customer.Customer AK",
      // A column's own change is its domain (its transformation looks at the domain and the
      // sequence only, so the rename of REGION gives no line of its own).
      "~ active    Set Column CUSTOMER.CUSTOMER_NAME 'Domain' property to Domain B",
      "- active    Delete Column ORDERS.ORDER_ID from Index XPKORDERS on Table ORDERS",
  };
  for (const char* line : expected) EXPECT_THAT(lines, HasSubstr(line)) << lines;
  // The member left out is deleted by its id; the one kept stays first, so nothing is renumbered.
  const char* absent[] = {"Delete Column ORDERS.CUSTOMER_ID from Index XPKORDERS", "'Sequence Number'",
                          "'Sort Order'"};
  for (const char* line : absent) EXPECT_THAT(lines, ::testing::Not(HasSubstr(line))) << lines;
}

TEST_F(DiffPg, WhatTheWindowCannotReadIsRefusedAndBuildsNothing) {
  auto edited = [&](const std::function<void(json&)>& edit) {
    json model = exported;
    edit(model);
    return model;
  };
  const std::pair<json, const char*> cases[] = {
      // The relationship carrying Order's foreign key.
      {edited([](json& m) { EraseId(m["relationships"], 9111); }), "(id 9111) is left out but Attribute Customer Id"},
      {edited([](json& m) { WithId(m["relationships"], 9111).erase("id"); }),
       "making relationships is not read from the window"},
      {edited([](json& m) { WithId(m["relationships"], 9111)["identifying"] = false; }),
       "changing a relationship's form or type is not read from the window"},
      // A key group an index is the twin of.
      {edited([&](json& m) {
         EraseId(Entity(m, "Customer")["keyGroups"], 9140);
         WithId(Entity(m, "Customer")["table"]["indexes"], 9160).erase("group");
       }),
       "Customer PK (id 9140) is left out but Index XPKCUSTOMER refers to it"},
      // A column an attribute is the twin of.
      {edited([&](json& m) { EraseId(Entity(m, "Customer")["table"]["columns"], 9154); }),
       "REGION (id 9154) is left out but Attribute Region refers to it"},
      // The subtype's discriminator.
      {edited([&](json& m) {
         EraseId(Entity(m, "Person")["attributes"], 9125);
         WithId(m["relationships"], 9112).erase("discriminator");
       }),
       "Person Type (id 9125) is left out but Relationship"},
      {edited([&](json& m) { WithId(Entity(m, "Order")["table"]["indexes"], 9162)["group"] = "Order FK"; }),
       "index XPKORDERS: changing a stored index's key group to Order FK is not read from the window"},
      {edited([&](json& m) { Entity(m, "Customer")["table"]["id"] = 9999; }), "is not the entity's stored table"},
      // A column of ORDERS named in CUSTOMER.
      {edited([&](json& m) {
         EraseId(Entity(m, "Order")["table"]["columns"], 9155);
         json& primary = WithId(Entity(m, "Order")["table"]["indexes"], 9162);
         primary["members"] = {"CUSTOMER_ID"};
         primary.erase("descending");
         WithId(Entity(m, "Customer")["table"]["columns"], 9154)["id"] = 9155;
       }),
       "(id 9155) is another object or belongs elsewhere"},
      {edited([&](json& m) {
         EraseId(Entity(m, "Customer")["keyGroups"], 9143);
         WithId(Entity(m, "Customer")["attributes"], 9122)["id"] = 9143;
       }),
       "(id 9143) is another object or belongs elsewhere"},
      {edited([&](json& m) { WithId(Entity(m, "Customer")["table"]["columns"], 9154)["domain"] = "No Domain"; }),
       "no domain No Domain"},
      {edited([&](json& m) {
         Entity(m, "Customer")["keyGroups"].push_back({{"name", "G"}, {"type", "No Type"}});
       }),
       "key group G: no key-group type No Type"},
  };
  for (const auto& [model, reason] : cases) {
    std::string lines, errors;
    EXPECT_EQ(Diff(model, lines, errors), 1) << lines;
    EXPECT_EQ(lines, "");
    EXPECT_THAT(errors, HasSubstr(reason));
  }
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

TEST_F(DiffPg, WhatNeitherTheFileNorTheStoredDiagramHoldsIsRefusedAsAFile) {
  // An id or a key-group member the file lacks is refused as `norva model` refuses it, with exit
  // code 2, unless the stored diagram holds it (then it is an object left out, as above).
  auto edited = [&](const std::function<void(json&)>& edit) {
    json model = exported;
    edit(model);
    return model;
  };
  const std::pair<json, std::string> cases[] = {
      {edited([](json& m) { WithId(m["relationships"], 9111)["parent"] = 99999; }),
       "\"parent\" 99999 is no id of the file"},
      {edited([](json& m) { WithId(m["relationships"], 9112)["discriminator"] = 99998; }),
       "\"discriminator\" 99998 is no id of the file"},
      {edited([&](json& m) { Entity(m, "Customer")["keyGroups"][0]["members"].push_back("Nobody"); }),
       "no attribute Nobody"},
  };
  for (const auto& [model, reason] : cases) {
    std::string lines, errors;
    EXPECT_EQ(Diff(model, lines, errors), 2) << errors;
    EXPECT_EQ(lines, "");
    EXPECT_THAT(errors, HasSubstr(reason));
  }
}

}  // namespace
