// The model file's ids and text properties, the model written from a diagram and read back, and
// the window's model read into a diagram through its client object, on the seeded system tables
// without a server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../scripts/script_text.h"
#include "host/model_command.h"
#include "host/show_command.h"
#include "host/window_model.h"
#include "host_fixture.h"
#include "test_env.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/index.h"
#include "zovev/table.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs model texts through ParseModel, WriteModel and the client that reads a window's model into
// a diagram, and checks what is accepted and the reason for what is refused. Diagrams are built
// with fixed ids, so that a text, a stored diagram and its image can be matched. Retrieve parses a
// text, puts it in a window and lets a client change the image; an update script built from the
// stored diagram and the image then shows what differs. Libraries held in first and second are
// dropped by TearDown.
class WindowModelTest : public host_test::SeededRepositoryFixture {
 protected:
  // Drops second before first, and both before the base fixture's own TearDown, so the libraries
  // go while what that fixture set up still stands. A null member is skipped, which covers tests
  // that made no library or have dropped it themselves and cleared the member.
  void TearDown() override {
    for (CFVLibrary* l : {second, first})
      if (l != nullptr) l->Drop();
    host_test::SeededRepositoryFixture::TearDown();
  }
  // A library with one diagram: Customer (9101: Customer Id 9120 key, Region 9122, a definition)
  // and Order (9102: Order Id 9123 key).
  CFVDiagram* MakeDiagram(CFVLibrary*& library) {
    CFVClassFactory* factory = CFVObject::m_pClassFactory;
    // The library goes straight into the caller's variable, so when a fixture member is passed,
    // TearDown can drop it even if a later assertion ends the test. As the ids are fixed, two
    // calls give separate trees with the same ids, one to serve as the stored side and one as its
    // image.
    library = factory->CreateLibrary("L", nullptr, 9000);
    CFVDiagram* diagram = factory->CreateDiagram("Sales", library, 9100);
    CFVEntity* customer = factory->CreateEntity("Customer", diagram, 9101);
    // Customer gets a definition and Order gets none, so a written model has properties to show
    // for one entity and none for the other.
    customer->SetTextProp(customer->GetPropertyId("Definition"), NRV_DT_TEXTPTR, 0, "Who buys");
    factory->CreateAttribute("Customer Id", customer, 9120)->SetPrimary(1);
    factory->CreateAttribute("Region", customer, 9122);
    CFVEntity* order = factory->CreateEntity("Order", diagram, 9102);
    factory->CreateAttribute("Order Id", order, 9123)->SetPrimary(1);
    return diagram;
  }
  // MakeDiagram, and: domains Money in the library (9010) and in the diagram (9110), an unnamed
  // one (9111); Customer's key group Customer AK (9130: Customer Id) and its table CUSTOMER
  // (9150) with columns CUSTOMER_ID (9151, the library's Money) and NOTE (9152, the unnamed
  // domain) and index XAKCUSTOMER (9160, of Customer AK: CUSTOMER_ID 9161).
  CFVDiagram* MakeTabled(CFVLibrary*& library) {
    CFVDiagram* diagram = MakeDiagram(library);
    CFVClassFactory* factory = CFVObject::m_pClassFactory;
    // CUSTOMER_ID will use this domain, 9010, while the diagram gets one of the same name, 9110. A
    // lookup by name alone could therefore end at the wrong domain.
    CFVDomain* money = factory->CreateDomain("Money", library, 9010);
    factory->CreateDomain("Money", diagram, 9110);
    CFVDomain* unnamed = factory->CreateDomain("", diagram, 9111);
    auto* customer = dynamic_cast<CFVEntity*>(ById(diagram, 9101));
    auto* key = dynamic_cast<CFVAttribute*>(ById(diagram, 9120));
    CFVAttGroup* group = factory->CreateAttGroup(
        "Customer AK", CFVObject::m_pCurrentRepository->GetAttGroupTypeId("Alternate Key"), customer, 9130);
    group->Enroll(key);
    CFVTable* table = factory->CreateTable("CUSTOMER", diagram, 9150, CFVRepository::m_nTableClass);
    // The twin link between entity and table is set from both sides. For the index below it is set
    // from the index to its key group, the direction a later test reads back with GetTwin.
    table->SetTwin(customer);
    customer->SetTwin(table);
    CFVColumn* id = factory->CreateColumn("CUSTOMER_ID", table, money, 9151, CFVRepository::m_nColumnClass);
    factory->CreateColumn("NOTE", table, unnamed, 9152, CFVRepository::m_nColumnClass);
    CFVIndex* index = factory->CreateIndex("XAKCUSTOMER", table, 9160);
    index->SetTwin(group);
    factory->CreateIndexMember(index, id, 9161)->SetSequence(1);
    return diagram;
  }
  // Collects in a string what WriteModel writes for the diagram, so that a test can parse it, edit
  // it as JSON or read it back into an image.
  static std::string Written(CFVDiagram* diagram) {
    std::ostringstream text;
    host::WriteModel(diagram, text);
    return text.str();
  }
  // Walks the diagram and returns the first object with the id, or null when the walk meets none;
  // tests use the null to show that an object is gone. Objects newly made from a window have id 0
  // and have to be found in another way.
  static CFVObject* ById(CFVDiagram* diagram, uint32_t id) {
    CFVIterator* iterator = diagram->GetIterator(0x40);
    CFVObject* found = nullptr;
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr && found == nullptr; o = iterator->GetNext())
      if (o->GetId() == id) found = o;
    // The iterator has to be deleted here, so the loop stops through its condition instead of
    // returning from inside and skipping this line.
    delete iterator;
    return found;
  }
  // Reads the model text into the diagram through a client object; the result and the reason.
  static NRVRC Retrieve(CFVDiagram* diagram, const std::string& text, std::string& error) {
    host::ModelDescription model;
    // EXPECT is used because gtest's fatal assertions work only in functions that return void.
    // Texts passed to Retrieve must be ones that ParseModel accepts, so that a refusal comes from
    // the client.
    EXPECT_TRUE(host::ParseModel(text, model, error)) << error;
    // The client gets at the model through the window's handle, so the window has to stay in scope
    // during the read. The client must also be given its diagram before it reads, since that is
    // the object it changes.
    host::HostWindow window(model);
    host::HostDiagramClient client;
    client.SetFVObject(diagram);
    const NRVRC rc = client.RetrieveFromWindow(window.Handle(), 0);
    // Replaces what the parse may have left in error with the client's own reason, which is what
    // the callers compare.
    error = client.Error();
    return rc;
  }

  CFVLibrary* first = nullptr;  // the stored side
  CFVLibrary* second = nullptr;
};

TEST_F(WindowModelTest, RefusesBadIdsAndPropertiesWithTheirReason) {
  // Limits are tried one step outside: 0 and 2147483648 around the range 1 to 2147483647, and 4097
  // bytes against at most 4096. Ids are unique over entities and attributes together, so entity 7
  // with an attribute 7 is refused. Attributes are counted from 1 in the reasons, so the second
  // one is "attribute 2".
  const std::pair<std::string, const char*> cases[] = {
      {R"([{"id": 0, "name": "E"}])", "entity E: \"id\" must be a whole number from 1 to 2147483647"},
      {R"([{"id": -3, "name": "E"}])", "entity E: \"id\" must be a whole number"},
      {R"([{"id": 2147483648, "name": "E"}])", "entity E: \"id\" must be a whole number"},
      {R"([{"id": "7", "name": "E"}])", "entity E: \"id\" must be a whole number"},
      {R"([{"id": 1.5, "name": "E"}])", "entity E: \"id\" must be a whole number"},
      {R"([{"id": 7, "name": "E"}, {"id": 7, "name": "F"}])", "entity F: id 7 is given twice"},
      {R"([{"id": 7, "name": "E", "attributes": [{"id": 7, "name": "A"}]}])",
       "entity E, attribute 1: id 7 is given twice"},
      {R"([{"name": "E", "attributes": [{"id": 8, "name": "A"}, {"id": 8, "name": "B"}]}])",
       "entity E, attribute 2: id 8 is given twice"},
      {R"([{"name": "E", "properties": ["Definition"]}])", "entity E: \"properties\" must be an object"},
      {R"([{"name": "E", "properties": {"Definition": 3}}])", "entity E: property \"Definition\" must be a string"},
      {R"([{"name": "E", "properties": {"": "x"}}])", "entity E: a property name must be 1 to 128 bytes long"},
      {R"([{"name": "E", "attributes": [{"name": "A", "properties": {"Definition": ")" + std::string(4097, 'x') +
           R"("}}]}])",
       "entity E, attribute 1: property \"Definition\" must be at most 4096 bytes long"},
      {R"([{"name": "E", "properties": {"Definition": "x", "Definition": "y"}}])", "Definition"},
  };
  for (const auto& [entities, reason] : cases) {
    const std::string text = R"({"diagram": "D", "entities": )" + entities + "}";
    host::ModelDescription description;
    std::string error;
    // A failure shows the first 160 characters of the text, since one case holds a value of 4097
    // characters.
    EXPECT_FALSE(host::ParseModel(text, description, error)) << text.substr(0, 160);
    EXPECT_THAT(error, HasSubstr(reason)) << text.substr(0, 160);
  }
}

TEST_F(WindowModelTest, RefusesBadKeyGroupsTablesAndRelationshipsWithTheirReason) {
  // Two entities: P (id 1, attributes A 2 and B 3) and C (id 4, attribute D 5), then the table
  // or relationships of each case.
  const std::string p = R"({"id": 1, "name": "P", "attributes": [{"id": 2, "name": "A"}, {"id": 3, "name": "B"}])";
  // Unlike this text, p lacks its closing brace, so that a case can add key groups or a table to
  // the entity before closing it. The table text is left open too, which is why cases that add
  // indexes end with two braces, one for the table and one for P.
  const std::string c = R"({"id": 4, "name": "C", "attributes": [{"id": 5, "name": "D"}]})";
  const std::string table = R"(, "table": {"id": 10, "name": "T", "columns": [{"id": 11, "name": "COL_A"}])";
  // Names that differ only in case count as the same for key groups and columns, so G with g and K
  // with k are refused, while a member must match its attribute's case: "a" does not find A. An id
  // may also be known but of the wrong kind: child 5 is an attribute, and discriminator 5 belongs
  // to C, not to the parent P.
  const std::pair<std::string, const char*> cases[] = {
      {p + R"(, "keyGroups": [{"id": 1, "name": "G", "type": "Alternate Key"}]}, )" + c,
       "entity P, key group 1: id 1 is given twice"},
      // Without an id the entity has no stored attributes a member could name.
      {R"({"name": "P", "attributes": [{"name": "A"}], "keyGroups": [{"name": "G", "type": "Alternate Key",
           "members": ["X"]}]}, )" + c,
       "entity P, key group 1 (G): no attribute X"},
      {R"({"name": "P", "attributes": [{"name": "A"}], "keyGroups": [{"name": "G", "type": "Alternate Key",
           "members": ["a"]}]}, )" + c,
       "entity P, key group 1 (G): no attribute a"},
      {p + R"(, "keyGroups": [{"name": "G", "type": "Alternate Key", "members": ["A", "A"]}]}, )" + c,
       "attribute A is a member twice"},
      {p + R"(, "keyGroups": [{"name": "G", "type": "Alternate Key"}, {"name": "g", "type": "Inversion Entry"}]}, )" + c,
       "entity P: key group g is named twice"},
      {p + R"(, "keyGroups": [{"name": "G"}]}, )" + c, "entity P, key group 1: \"type\" must be a string"},
      {p + table + R"(, "indexes": [{"name": "X", "members": ["COL_B"]}]}}, )" + c,
       "entity P, table, index 1 (X): member COL_B names no column of the table"},
      {p + table + R"(, "indexes": [{"name": "X", "members": ["COL_A"], "descending": ["COL_C"]}]}}, )" + c,
       "entity P, table, index 1 (X): descending COL_C is no member"},
      {p + R"(, "table": {"columns": [{"name": "K"}, {"name": "k"}]}}, )" + c, "entity P, table: column k is named twice"},
      {p + table + R"(, "indexes": [{"id": 11, "name": "X"}]}}, )" + c, "entity P, table, index 1: id 11 is given twice"},
      {p + table + R"(, "indexes": [{"name": "X", "group": "KEY"}]}}, )" + c,
       "\"group\" must be empty (the primary key) or begin with A"},
      {p + "}, " + c + R"(], "relationships": [{"id": 4, "parent": 1, "child": 4}], "x": [)",
       "relationship 1: id 4 is given twice"},
      {p + "}, " + c + R"(], "relationships": [{"parent": 0, "child": 4}], "x": [)",
       "relationship 1: \"parent\" must be a name or a whole number from 1 to 2147483647"},
      {p + "}, " + c + R"(], "relationships": [{"parent": 1, "child": 4, "discriminator": 2}], "x": [)",
       "relationship 1: only a subtype relationship has a discriminator"},
      {p + "}, " + c + R"(], "relationships": [{"parent": 1, "child": 5}], "x": [)",
       "relationship 1: \"child\" 5 is no id of an entity of the file"},
      {p + "}, " + c + R"(], "relationships": [{"parent": 1, "child": 4, "subtype": true, "discriminator": 5}], "x": [)",
       "relationship 1: \"discriminator\" 5 is no id of an attribute of entity P"},
  };
  for (const auto& [entities, reason] : cases) {
    // Cases about relationships close the entities array themselves and end by opening an array x,
    // which the "]}" added here closes. The next step then cuts the nine characters of the empty x
    // entry, so a text that ended in 4}], "x": []} is parsed as one ending in 4}]}.
    std::string text = R"({"diagram": "D", "entities": [)" + entities + "]}";
    // A case that ends with its own keys closes the dummy array it opened.
    if (const size_t x = text.find(R"(, "x": [])"); x != std::string::npos) text.replace(x, 9, "");
    host::ModelDescription description;
    std::string error;
    EXPECT_FALSE(host::ParseModel(text, description, error)) << text;
    EXPECT_THAT(error, HasSubstr(reason)) << text;
  }
}

TEST_F(WindowModelTest, WhatTheFileLacksIsLeftToTheStoredDiagramAndRefusedByTheModelCommand) {
  // What names an object the file does not hold may be a stored one, for `norva diff`; `norva
  // model`, which has no stored objects, refuses it when it reads the file, as it refuses a key
  // group of no group type, and its build refuses a description holding either.
  const std::string p = R"({"id": 1, "name": "P", "attributes": [{"id": 2, "name": "A"}])";
  const std::string c = R"({"id": 4, "name": "C"})";
  // These cases hold the end of the text themselves, so the loop adds just its start. Ids 97, 98
  // and 99 occur nowhere in the file and might belong to stored objects. That differs from child 5
  // in the test above, which the file holds as an attribute and which is refused even without the
  // strict last argument.
  const std::pair<std::string, const char*> cases[] = {
      {p + R"(}, )" + c + R"(], "relationships": [{"parent": 99, "child": 4}]})",
       "relationship 1: \"parent\" 99 is no id of the file"},
      {p + R"(}, )" + c + R"(], "relationships": [{"parent": 1, "child": 98}]})",
       "relationship 1: \"child\" 98 is no id of the file"},
      {p + R"(}, )" + c + R"(], "relationships": [{"parent": 1, "child": 4, "subtype": true, "discriminator": 97}]})",
       "relationship 1: \"discriminator\" 97 is no id of the file"},
      {p + R"(, "keyGroups": [{"name": "G", "type": "Alternate Key", "members": ["A", "Gone"]}]}, )" + c + "]}",
       "entity P, key group 1 (G): no attribute Gone"},
      {p + R"(, "keyGroups": [{"name": "G", "type": "Bogus", "members": ["A"]}]}, )" + c + "]}",
       "entity P, key group G: no key-group type Bogus"},
  };
  zovev_test::ScopedNorvaDir dir;
  for (const auto& [entities, reason] : cases) {
    const std::string text = R"({"diagram": "D", "entities": [)" + entities;
    host::ModelDescription model;
    std::string error;
    // The last argument makes ParseModel refuse references and group types that cannot be settled
    // from the file alone. Without it the same text is accepted below, and the open reference or
    // unknown type stays in the model.
    EXPECT_FALSE(host::ParseModel(text, model, error, true)) << text;
    EXPECT_EQ(error, reason);
    ASSERT_TRUE(host::ParseModel(text, model, error)) << error << "\n" << text;
    std::ostringstream out, err;
    // The model now comes from the lenient read, so the build has to find the problem itself. It
    // gives the same reason with status 1, while RunModel below also names the file and returns
    // kExitRefusedFile.
    EXPECT_EQ(host::BuildAndPrintModel(model, out, err), 1);
    EXPECT_EQ(err.str(), std::string("norva model: ") + reason + "\n");
    // The command refuses the file before connecting (no server is configured).
    host::ModelOptions options;
    options.repository.repository = "demo_repo";
    options.file = dir.Path() + "/model.json";
    ASSERT_TRUE(zovev_test::WriteFile(options.file, text));
    std::ostringstream runOut, runErr;
    EXPECT_EQ(host::RunModel(options, runOut, runErr, false), host::kExitRefusedFile);
    EXPECT_EQ(runErr.str(), "norva model: " + options.file + ": " + reason + "\n");
  }
}

TEST_F(WindowModelTest, RelationshipEndsAndDiscriminatorsByIdReadAsTheirNames) {
  // The first relationship gives its ends and discriminator as ids, the second as names, and both
  // must come out alike. Parsing turns an id into the name of the object that has it: parent 1
  // becomes P, child 4 becomes C and discriminator 3 becomes Kind.
  const std::string text = R"({"diagram": "D", "entities": [
      {"id": 1, "name": "P", "attributes": [{"id": 2, "name": "A", "key": true}, {"id": 3, "name": "Kind"}],
       "keyGroups": [{"id": 6, "name": "P Key", "type": "Primary Key", "members": ["A"]},
                     {"id": 8, "name": "Kinds", "type": "Alternate Key", "members": ["Kind"]}],
       "table": {"name": "P", "indexes": [{"name": "XP", "group": "P Key", "unique": true, "members": ["A"]},
                                          {"name": "XKIND", "group": "Kinds", "members": ["Kind"]}]}},
      {"id": 4, "name": "C"}],
    "relationships": [{"id": 7, "parent": 1, "child": 4, "subtype": true, "discriminator": 3},
                      {"parent": "P", "child": "C", "discriminator": "Kind", "subtype": true}]})";
  host::ModelDescription model;
  std::string error;
  ASSERT_TRUE(host::ParseModel(text, model, error)) << error;
  // The size is asserted first, because the loop would pass without checking anything on an empty
  // list and the first element is read after it.
  ASSERT_EQ(model.relationships.size(), 2u);
  for (const host::ModelRelationship& r : model.relationships) {
    EXPECT_EQ(r.parent, "P");
    EXPECT_EQ(r.child, "C");
    EXPECT_EQ(r.discriminator, "Kind");
  }
  EXPECT_EQ(model.relationships[0].id, 7u);
  // A group name must otherwise be empty or begin with A, but P Key is accepted because the entity
  // lists a key group of that name. The index keeps the name as written, and the build below
  // resolves it.
  EXPECT_EQ(model.entities[0].table.indexes[0].group, "P Key");
  // The group named among the entity's key groups builds as the entity's primary key.
  std::ostringstream out, err;
  ASSERT_EQ(host::BuildAndPrintModel(model, out, err), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("primary-key index: XP\n"));
  // One named otherwise builds a group of the type given, tied to its index.
  EXPECT_THAT(out.str(), HasSubstr("  index XKIND (Kinds): Kind\n"));
}

TEST_F(WindowModelTest, ARefusedModelFileStopsTheDiffBeforeConnecting) {
  zovev_test::ScopedNorvaDir dir;
  const std::string file = dir.Path() + "/twice.json";
  ASSERT_TRUE(zovev_test::WriteFile(
      file, R"({"diagram": "D", "entities": [{"id": 5, "name": "E"}, {"id": 5, "name": "F"}]})"));
  // The file none.json is never created, so it stands for one that cannot be read, while
  // twice.json can be read but repeats id 5. Both must end with the same status and with nothing
  // on out.
  for (const auto& [path, reason] :
       {std::pair<std::string, std::string>{file, "entity F: id 5 is given twice"},
        {dir.Path() + "/none.json", "not a readable file"}}) {
    host::DiffOptions options;
    options.repository.repository = "demo_repo";
    options.library = "L";
    options.diagram = "D";
    options.model = path;
    std::ostringstream out, err;
    // No server is configured: a connection attempt would fail with another message.
    EXPECT_EQ(host::RunDiff(options, out, err, false), host::kExitRefusedFile);
    EXPECT_EQ(err.str(), "norva diff: " + path + ": " + reason + "\n");
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(WindowModelTest, TheWrittenModelReadsBackWithItsIdsAndProperties) {
  CFVDiagram* diagram = MakeDiagram(first);
  const std::string text = Written(diagram);
  host::ModelDescription model;
  std::string error;
  ASSERT_TRUE(host::ParseModel(text, model, error)) << error << "\n" << text;
  EXPECT_EQ(model.diagram, "Sales");
  ASSERT_EQ(model.entities.size(), 2u);
  // Flattens an entity into one line of id, name, properties and attributes, so that a single
  // comparison covers them. The matcher ignores the order of the lines, but the order of
  // attributes within a line counts: Region is expected before Customer Id although it was created
  // after it.
  std::vector<std::string> seen;
  for (const host::ModelEntity& e : model.entities) {
    std::string line = std::to_string(e.id) + " " + e.name;
    for (const auto& [name, value] : e.textProps) line += " [" + name + "=" + value + "]";
    for (const host::ModelAttribute& a : e.attributes)
      line += "; " + std::to_string(a.id) + " " + a.name + (a.key ? " key" : "");
    seen.push_back(line);
  }
  // Attributes go out in the diagram's walk, which meets every one (also in a broken logical order).
  EXPECT_THAT(seen, ::testing::UnorderedElementsAre(
                        "9101 Customer [Definition=Who buys]; 9122 Region; 9120 Customer Id key",
                        "9102 Order; 9123 Order Id key"));
  // `norva model` builds it, properties too.
  std::ostringstream out, err;
  EXPECT_EQ(host::BuildAndPrintModel(model, out, err), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("entity Customer\n"));
  // Read into an image of the same diagram, it changes nothing, and the script is empty.
  CFVDiagram* image = MakeDiagram(second);
  ASSERT_EQ(Retrieve(image, text, error), NRVRC_OK) << error;
  // Compares the stored diagram with the image after the read. The text was written from a diagram
  // equal to the image, so an entry in the script would mean that writing or reading had changed
  // something.
  CFVUpdateScript script(diagram);
  ASSERT_EQ(script.Build(diagram, image, 0, 0, 0), NRVRC_OK);
  EXPECT_THAT(update_test::Describe(script), ::testing::IsEmpty());
}

// The store gives each attribute its entity as parent occurrence. The image read from the window
// keeps none, so that its objects are matched by id: an attribute left out gets its own delete
// and no sibling is paired with the next one by position, and a member a key group gains is not
// taken for one it had.
TEST_F(WindowModelTest, EditsAreMatchedByIdWhateverParentOccurrenceSiblingsShare) {
  // Order is given as it is stored in both cases, so the expected changes all come from Customer.
  const std::string order = R"({"id": 9102, "name": "Order", "attributes": [{"id": 9123, "name": "Order Id", "key": true}]})";
  // The stored Customer AK has Region as its one member. The first window leaves out the attribute
  // Region and lists Phone in the group, so Region leaves the group and is deleted, and Phone is
  // added. The second keeps Region and lists both members, so a single add for Phone remains. The
  // definition is repeated as stored, because leaving it out would empty it.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {R"({"id": 9101, "name": "Customer", "properties": {"Definition": "Who buys"},
           "attributes": [{"id": 9120, "name": "Customer Id", "key": true}, {"id": 9121, "name": "Phone"}],
           "keyGroups": [{"id": 9143, "name": "Customer AK", "type": "Alternate Key", "members": ["Phone"]}]})",
       {"988 remove Customer AK Region", "995 delete Region", "1013 add Customer AK Phone",
        "2001 set Customer Id Successor -> Customer Id"}},
      {R"({"id": 9101, "name": "Customer", "properties": {"Definition": "Who buys"},
           "attributes": [{"id": 9120, "name": "Customer Id", "key": true}, {"id": 9121, "name": "Phone"},
                          {"id": 9122, "name": "Region"}],
           "keyGroups": [{"id": 9143, "name": "Customer AK", "type": "Alternate Key", "members": ["Region", "Phone"]}]})",
       {"1014 add Customer AK Phone"}},
  };
  for (const auto& [customer, expected] : cases) {
    // The libraries are made afresh for each case, since the read changes the image. TearDown does
    // not know these local variables, so the loop drops them at its end.
    CFVLibrary* stored = nullptr;
    CFVLibrary* window = nullptr;
    CFVDiagram* diagram = MakeDiagram(stored);
    CFVDiagram* image = MakeDiagram(window);
    // Both sides get the same additions under the same ids, so that whatever the script shows
    // comes from the window's text.
    for (CFVDiagram* d : {diagram, image}) {
      CFVClassFactory* factory = CFVObject::m_pClassFactory;
      auto* entity = dynamic_cast<CFVEntity*>(ById(d, 9101));
      factory->CreateAttribute("Phone", entity, 9121);
      // Gives the three siblings the same parent occurrence, 9101 and 1, so it cannot tell them
      // apart and the id has to.
      for (uint32_t id : {9120u, 9121u, 9122u}) ById(d, id)->SetParent(9101, 1);
      ById(d, 9123)->SetParent(9102, 1);
      CFVAttGroup* group = factory->CreateAttGroup("Customer AK", entity, "Alternate Key");
      ASSERT_NE(group, nullptr);
      // This form of CreateAttGroup takes the type's name and no id, so the id is set afterwards.
      // It must be 9143 on both sides, the id under which the window lists the group.
      group->SetId(9143);
      group->Enroll(dynamic_cast<CFVAttribute*>(ById(d, 9122)));
    }
    std::string error;
    EXPECT_EQ(Retrieve(image, R"({"diagram": "Sales", "entities": [)" + customer + ", " + order + "]}", error),
              NRVRC_OK)
        << error;
    CFVUpdateScript script(diagram);
    EXPECT_EQ(script.Build(diagram, image, 0, 0, 0), NRVRC_OK);
    EXPECT_EQ(update_test::Describe(script), expected) << customer;
    window->Drop();
    stored->Drop();
  }
}

TEST_F(WindowModelTest, TheWindowRenamesAddsDropsAndSetsById) {
  MakeDiagram(first);
  CFVDiagram* image = MakeDiagram(second);
  std::string error;
  // Customer renamed, its definition emptied, Region left out and Phone new; Order's key flag
  // cleared and a definition set; an id the diagram lacks makes a new entity.
  ASSERT_EQ(Retrieve(image, R"({"diagram": "Sales", "entities": [
      {"id": 9101, "name": "Client", "attributes": [{"id": 9120, "name": "Customer Id", "key": true},
                                                   {"name": "Phone"}]},
      {"id": 9102, "name": "Order", "properties": {"Definition": "What is bought"},
       "attributes": [{"id": 9123, "name": "Order Id"}]},
      {"id": 9999, "name": "Invoice", "attributes": [{"name": "Invoice Id", "key": true}]}]})",
                     error),
            NRVRC_OK)
      << error;
  // The object is found under its old id with the new name, which shows a rename and not a drop
  // followed by a new entity.
  EXPECT_STREQ(ById(image, 9101)->GetName(), "Client");
  EXPECT_EQ(ById(image, 9122), nullptr);
  char* text = nullptr;
  // The window gives no properties for 9101, and that empties the stored definition instead of
  // keeping it. Null and an empty string both count as empty in this check.
  ById(image, 9101)->GetTextProp(image->GetPropertyId("Definition"), NRV_DT_TEXTPTR, 0, &text);
  EXPECT_STREQ(text != nullptr ? text : "", "");
  ById(image, 9102)->GetTextProp(image->GetPropertyId("Definition"), NRV_DT_TEXTPTR, 0, &text);
  EXPECT_STREQ(text, "What is bought");
  // The window's entry for 9123 has no key flag, which is read as "not a key" and clears the
  // stored one.
  EXPECT_EQ(dynamic_cast<CFVAttribute*>(ById(image, 9123))->IsPrimaryKey(), 0);
  // The diagram has no object 9999, so Invoice is made new, and the new entity does not keep the
  // id from the file. It has id 0, like Phone, which came without an id, and the walk below picks
  // out the new objects by that 0.
  EXPECT_EQ(ById(image, 9999), nullptr);
  std::vector<std::string> made;
  CFVIterator* iterator = image->GetIterator(0x40);
  for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
    if (o->GetId() == 0) made.push_back(o->GetName());
  delete iterator;
  EXPECT_THAT(made, ::testing::UnorderedElementsAre("Phone", "Invoice", "Invoice Id"));
}

TEST_F(WindowModelTest, AWindowThatCannotBeReadSaysWhy) {
  // These texts pass ParseModel, because what is wrong with them shows only against the diagram
  // they are read into. In the second, Region (9122) is left out of Customer and listed under
  // Order: a stored attribute cannot move to another entity by its id.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"id": 9101, "name": "Customer", "properties": {"No Such": "x"},
            "attributes": [{"id": 9120, "name": "Customer Id", "key": true}, {"id": 9122, "name": "Region"}]},
           {"id": 9102, "name": "Order", "attributes": [{"id": 9123, "name": "Order Id", "key": true}]}])",
       "entity Customer: no text property No Such"},
      {R"([{"id": 9101, "name": "Customer", "attributes": [{"id": 9120, "name": "Customer Id", "key": true}]},
           {"id": 9102, "name": "Order", "attributes": [{"id": 9123, "name": "Order Id", "key": true},
                                                       {"id": 9122, "name": "Region"}]}])",
       "entity Order: attribute Region (id 9122) belongs to another entity"},
      // A key attribute left out is refused before anything changes.
      {R"([{"id": 9101, "name": "Client", "attributes": [{"id": 9122, "name": "Region"}]},
           {"id": 9102, "name": "Order", "attributes": [{"id": 9123, "name": "Order Id", "key": true}]}])",
       "Attribute Customer Id (id 9120) is left out but Entity Customer refers to it"},
  };
  for (const auto& [entities, reason] : cases) {
    CFVDiagram* image = MakeDiagram(second);
    std::string error;
    EXPECT_NE(Retrieve(image, std::string(R"({"diagram": "Sales", "entities": )") + entities + "}", error), NRVRC_OK);
    EXPECT_THAT(error, HasSubstr(reason));
    // The third case asks for the name Client, so finding Customer here shows that the refusal
    // came before the rename.
    EXPECT_STREQ(ById(image, 9101)->GetName(), "Customer");
    second->Drop();
    // Cleared after the drop, so that TearDown cannot drop the same library a second time.
    second = nullptr;
  }
  // Without a window for the handle nothing is read.
  CFVDiagram* image = MakeDiagram(second);
  host::HostDiagramClient client;
  client.SetFVObject(image);
  EXPECT_EQ(client.RetrieveFromWindow(12345, 0), NRVRC_NOT_FOUND);
}

TEST_F(WindowModelTest, AWrittenTableReadsBackAndItsColumnsKeepTheirDomains) {
  CFVDiagram* diagram = MakeTabled(first);
  const std::string text = Written(diagram);
  // The unnamed domain is not named, and stays the column's; the library's Money stays the
  // column's, though the diagram has a domain of that name too.
  EXPECT_THAT(text, Not(HasSubstr("\"domain\": \"\"")));
  // The image is a second tree with the same ids, including both Money domains and the unnamed
  // one, so the read faces the same choice of domains as the stored side.
  CFVDiagram* image = MakeTabled(second);
  std::string error;
  ASSERT_EQ(Retrieve(image, text, error), NRVRC_OK) << error;
  // Ids are compared because a check by name could not tell the library's Money, 9010, from the
  // diagram's, 9110. For NOTE the text names no domain, and 9111 shows that this leaves the
  // column's domain as it was.
  EXPECT_EQ(dynamic_cast<CFVColumn*>(ById(image, 9151))->GetDomain()->GetId(), 9010u);
  EXPECT_EQ(dynamic_cast<CFVColumn*>(ById(image, 9152))->GetDomain()->GetId(), 9111u);
  CFVUpdateScript script(diagram);
  ASSERT_EQ(script.Build(diagram, image, 0, 0, 0), NRVRC_OK);
  EXPECT_THAT(update_test::Describe(script), ::testing::IsEmpty());
}

TEST_F(WindowModelTest, WhatTheWindowCannotReadIsRefusedBeforeAnythingChanges) {
  using nlohmann::json;
  // Finds an entity of the written JSON by name and returns a reference, so that edits reach the
  // model itself. When no name matches it returns the whole model, so the name must be one that is
  // present at the time of the call.
  auto entity = [](json& m, const char* name) -> json& {
    for (json& e : m["entities"])
      if (e["name"] == name) return e;
    return m;
  };
  // Each edit is made to a text that still passes ParseModel, so the reason comes from the client.
  // AK9 gets through parsing because it begins with A. In the last case the columns are erased
  // before NOPE is named, as ParseModel refuses an index member that is missing from the columns a
  // file lists.
  const std::pair<std::function<void(json&)>, const char*> cases[] = {
      {[&](json& m) { entity(m, "Customer")["keyGroups"].push_back({{"id", 9999}, {"name", "G"}, {"type", "Bogus"}}); },
       "entity Client, key group G: no key-group type Bogus"},
      {[&](json& m) { entity(m, "Customer")["keyGroups"][0]["type"] = "Inversion Entry"; },
       "key group Customer AK: changing a stored key group's type to Inversion Entry is not read from the window"},
      {[&](json& m) {
         json& attributes = entity(m, "Customer")["attributes"];
         // Takes Region out of the window. Erasing moves later elements down and the loop then
         // passes over one, which does not matter because a single attribute has this id.
         for (size_t i = 0; i < attributes.size(); ++i)
           if (attributes[i]["id"] == 9122) attributes.erase(i);
         // Region is still stored at this point, but the window no longer lists it. The refusal
         // shows that members are looked up in what the window leaves of the entity, not in what
         // was stored.
         entity(m, "Customer")["keyGroups"].push_back(
             {{"name", "New"}, {"type", "Alternate Key"}, {"members", {"Region"}}});
       },
       "key group New: no attribute Region"},
      {[&](json& m) {
         json& attributes = entity(m, "Customer")["attributes"];
         // Region is removed from Customer before Order lists it, since ParseModel would refuse
         // the id as given twice. What remains for the client to refuse is the move between
         // entities.
         for (size_t i = 0; i < attributes.size(); ++i)
           if (attributes[i]["id"] == 9122) attributes.erase(i);
         entity(m, "Order")["attributes"].push_back({{"id", 9122}, {"name", "Region"}});
       },
       "attribute Region (id 9122) belongs to another entity"},
      {[&](json& m) {
         // NOTE has the unnamed domain, so its written column gives no domain name. The edit gives
         // it one that neither the diagram nor the library has.
         for (json& c : entity(m, "Customer")["table"]["columns"])
           if (c["id"] == 9152) c["domain"] = "Nowhere";
       },
       "table CUSTOMER, column NOTE: no domain Nowhere"},
      {[&](json& m) { entity(m, "Customer")["table"]["indexes"][0]["group"] = "AK9"; },
       "index XAKCUSTOMER: changing a stored index's key group to AK9"},
      {[&](json& m) {
         entity(m, "Customer")["table"].erase("columns");
         entity(m, "Customer")["table"]["indexes"][0]["members"] = {"NOPE"};
       },
       "index XAKCUSTOMER: no column NOPE"},
  };
  for (const auto& [edit, reason] : cases) {
    CFVDiagram* image = MakeTabled(second);
    json model = json::parse(Written(image));
    // The edit must come before the rename, because the edits look up Customer by name. The rename
    // serves as a marker: a reason may already speak of Client, as the first case does, but the
    // diagram must still say Customer after the refusal.
    edit(model);
    entity(model, "Customer")["name"] = "Client";
    std::string error;
    EXPECT_NE(Retrieve(image, model.dump(), error), NRVRC_OK) << reason;
    EXPECT_THAT(error, HasSubstr(reason));
    EXPECT_STREQ(ById(image, 9101)->GetName(), "Customer") << reason;
    second->Drop();
    second = nullptr;
  }
}

TEST_F(WindowModelTest, ANewIndexTakesTheKeyGroupTheWindowNamesForIt) {
  // Customer AK is renamed to the name of a second stored group, which the window leaves out; a
  // new index of that name's group is Customer AK's.
  CFVDiagram* image = MakeTabled(second);
  // Group 9131 already has the name that the window gives to 9130. A lookup among the stored names
  // would end at 9131, one by the window's names at 9130.
  CFVObject::m_pClassFactory->CreateAttGroup("Customer AK2",
                                             CFVObject::m_pCurrentRepository->GetAttGroupTypeId("Alternate Key"),
                                             ById(image, 9101), 9131);
  nlohmann::json model = nlohmann::json::parse(Written(image));
  for (nlohmann::json& e : model["entities"])
    if (e["name"] == "Customer") {
      // The outer braces make a JSON array of one object, which replaces the whole list. Group
      // 9130 stays under its new name, and 9131 is no longer listed, so the read removes it.
      e["keyGroups"] = {{{"id", 9130}, {"name", "Customer AK2"}, {"type", "Alternate Key"}, {"members", {"Customer Id"}}}};
      // The stored index belongs to 9130 and has to follow that group's new name. The old name
      // would refer to a group the window no longer lists.
      e["table"]["indexes"][0]["group"] = "Customer AK2";
      e["table"]["indexes"].push_back({{"name", "XNEW"}, {"group", "Customer AK2"}, {"members", {"NOTE"}}});
    }
  std::string error;
  ASSERT_EQ(Retrieve(image, model.dump(), error), NRVRC_OK) << error;
  EXPECT_EQ(ById(image, 9131), nullptr);
  CFVIndex* made = nullptr;
  CFVIterator* iterator = image->GetIterator(0x40);
  // The window gives the new index no id, so it is looked up by name, and the cast passes over
  // objects of other classes.
  for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
    if (auto* index = dynamic_cast<CFVIndex*>(o); index != nullptr && std::string(index->GetName()) == "XNEW") made = index;
  delete iterator;
  ASSERT_NE(made, nullptr);
  // The twin is asserted before its id is read, so an index left without a key group fails here
  // instead of leading to a null pointer.
  ASSERT_NE(made->GetTwin(), nullptr);
  EXPECT_EQ(made->GetTwin()->GetId(), 9130u);
}

}  // namespace
