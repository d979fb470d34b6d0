// `norva model`: the model file's checks, and the model built, migrated and printed on the
// seeded system tables without a server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/model_command.h"
#include "host_fixture.h"
#include "system_tables_fixture.h"
#include "test_env.h"
#include "zovev/class_factory.h"
#include "zovev/physical_obj.h"
#include "zovev/entity.h"
#include "zovev/diagram.h"
#include "zovev/attribute.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/repository.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Feeds model descriptions in JSON to the host library's parser and builder and checks the exit
// codes, the printed text and the error text. Most tests go through Run, which parses a text,
// builds the model in the repository the fixture supplies and captures both output streams; others
// call the parser, the file reader or the whole command directly. A fault found while parsing
// comes back as a bare reason, while one found while building carries the "norva model: " prefix,
// so the expected messages also show which stage refused. The classes under test keep their
// objects on static chains, which is why many tests end by checking that those chains are empty
// again.
class ModelCommandTest : public host_test::SeededRepositoryFixture {
 protected:
  // Parses text, then builds and prints it; the exit code, with what went to out and err.
  int Run(const std::string& text, std::string& out, std::string& err) {
    host::ModelDescription description;
    std::string error;
    // A text the parser refuses gives -1, which keeps it apart from the builder's own results, 0
    // and 1 in these tests. A test expecting 1 therefore also proves that the parser took the
    // text. On this path out keeps whatever the caller had in it, and err gets the reason without
    // a prefix.
    if (!host::ParseModel(text, description, error)) {
      err = error;
      return -1;
    }
    // Two separate streams let a test check that a good build writes nothing to err and that a
    // refused one writes nothing to out.
    std::ostringstream o, e;
    const int rc = host::BuildAndPrintModel(description, o, e);
    out = o.str();
    err = e.str();
    return rc;
  }

};

// Checks the parser alone, since nothing here is built. Each reason is matched as a part of the
// error, so a case pins down the fault and, where the wording includes it, the place, but not the
// whole sentence.
TEST_F(ModelCommandTest, RefusesABadModelWithItsReason) {
  // A hundred arrays inside one another are well-formed JSON, so only the limit of 32 levels can
  // be the reason named for this text.
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  // One byte over the limit is the smallest length that must be refused. The cases use this name
  // and the empty one to test both ends of the range of 1 to 128 bytes.
  const std::string longName(host::kMaxModelName + 1, 'n');
  // The text is a std::string because some cases are put together at run time from longName or
  // deep. Several cases write the same name in two cases, such as E and e or T and t, because
  // names of entities, attributes, domains and indexes are compared without regard to case; a
  // discriminator is the exception and has its own case.
  const std::pair<std::string, const char*> cases[] = {
      {"", "not valid JSON"},
      {"{\"diagram\": \"D\", \"entities\": [", "not valid JSON"},
      {"[1]", "must be a JSON object"},
      {"{\"entities\": []}", "\"diagram\" must be a string"},
      {"{\"diagram\": 7, \"entities\": []}", "\"diagram\" must be a string"},
      {"{\"diagram\": \"\", \"entities\": []}", "1 to 128 bytes"},
      {"{\"diagram\": \"" + longName + "\", \"entities\": []}", "1 to 128 bytes"},
      {"{\"diagram\": \"D\\u0007\", \"entities\": []}", "control character"},
      {"{\"diagram\": \"D\"}", "\"entities\" must be an array"},
      {"{\"diagram\": \"D\", \"entities\": [3]}", "entity 1: must be an object"},
      {"{\"diagram\": \"D\", \"entities\": [{}]}", "entity 1: \"name\" must be a string"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\"}, {\"name\": \"e\"}]}", "entity e is named twice"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\", \"attributes\": {}}]}", "\"attributes\" must be an array"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\", \"attributes\": [\"A\"]}]}", "must be an object"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\", \"attributes\": [{\"name\": \"A\", \"key\": 1}]}]}",
       "\"key\" must be true or false"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\", \"attributes\": [{\"name\": \"A\"}, {\"name\": \"a\"}]}]}",
       "attribute a is named twice"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\"}], \"relationships\": {}}", "\"relationships\" must be an array"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\"}], \"relationships\": [{\"parent\": \"E\", \"child\": \"F\"}]}",
       "relationship 1: no entity F"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\"}], \"relationships\": [{\"parent\": \"E\"}]}",
       "relationship 1: \"child\" must be a string"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\"}], \"relationships\": [{\"parent\": \"E\", \"child\": \"E\", "
       "\"identifying\": \"yes\"}]}",
       "\"identifying\" must be true or false"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\"}], \"relationships\": [{\"parent\": \"E\", \"child\": \"E\", "
       "\"phrase\": 5}]}",
       "\"phrase\" must be a string"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\"}], \"relationships\": [{\"parent\": \"E\", \"child\": \"E\", "
       "\"subtype\": 1}]}",
       "\"subtype\" must be true or false"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\", \"attributes\": [{\"name\": \"K\"}]}], \"relationships\": "
       "[{\"parent\": \"E\", \"child\": \"E\", \"discriminator\": \"K\"}]}",
       "relationship 1: only a subtype relationship has a discriminator"},
      // The discriminator is found by its exact name.
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\", \"attributes\": [{\"name\": \"K\"}]}, {\"name\": \"F\"}], "
       "\"relationships\": [{\"parent\": \"E\", \"child\": \"F\", \"subtype\": true, \"discriminator\": \"k\"}]}",
       "relationship 1: entity E has no attribute k"},
      {deep, "nested deeper than 32 levels"},
      // Domains, tables, indexes and synonyms.
      {"{\"diagram\": \"D\", \"domains\": {}, \"entities\": []}", "\"domains\" must be an array"},
      {"{\"diagram\": \"D\", \"domains\": [{\"name\": \"T\"}, {\"name\": \"t\"}], \"entities\": []}",
       "domain t is named twice"},
      {"{\"diagram\": \"D\", \"domains\": [{\"name\": \"T\", \"parent\": \"U\"}], \"entities\": []}",
       "domain T: no domain U"},
      {"{\"diagram\": \"D\", \"domains\": [{\"name\": \"T\", \"parent\": \"U\"}, {\"name\": \"U\", \"parent\": "
       "\"t\"}], \"entities\": []}",
       "domain T is its own ancestor"},
      {"{\"diagram\": \"D\", \"domains\": [{\"name\": \"T\", \"datatype\": 5}], \"entities\": []}",
       "\"datatype\" must be a string"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\", \"attributes\": [{\"name\": \"A\", \"domain\": "
       "\"X\"}]}]}",
       "attribute 1: no domain X"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\", \"table\": 1}]}", "entity E, table: must be an object"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\", \"table\": {\"indexes\": [{}]}}]}",
       "table, index 1: \"name\" must be a string"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\", \"table\": {\"indexes\": [{\"name\": \"X\", "
       "\"group\": \"IF1\"}]}}]}",
       "must be empty (the primary key) or begin with A"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\", \"table\": {\"indexes\": [{\"name\": \"X\"}, "
       "{\"name\": \"x\"}]}}]}",
       "index x is named twice"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\", \"table\": {\"indexes\": [{\"name\": \"X\", "
       "\"members\": [1]}]}}]}",
       "\"members\" must be a string"},
      {"{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\", \"table\": {\"synonyms\": [{\"name\": \"S\", "
       "\"public\": 1}]}}]}",
       "\"public\" must be true or false"},
  };
  for (const auto& [text, reason] : cases) {
    // A fresh description and error for each case, so that a message left by the case before
    // cannot satisfy the check.
    host::ModelDescription description;
    std::string error;
    // The text is cut to 120 characters in a failure message, since the nested and the long-named
    // cases would otherwise fill the log.
    EXPECT_FALSE(host::ParseModel(text, description, error)) << text.substr(0, 120);
    EXPECT_THAT(error, HasSubstr(reason)) << text.substr(0, 120);
  }
}

// Goes through the file reader, which has its own refusals before the parser sees any text. A
// missing path and a directory give the same message, so a caller cannot tell them apart by it.
TEST_F(ModelCommandTest, ReadsOnlyARegularFileOfBoundedSize) {
  zovev_test::ScopedNorvaDir dir;
  host::ModelDescription description;
  std::string error;
  EXPECT_FALSE(host::ReadModelFile(dir.Path() + "/none.json", description, error));
  EXPECT_EQ(error, "not a readable file");
  EXPECT_FALSE(host::ReadModelFile(dir.Path(), description, error));
  EXPECT_EQ(error, "not a readable file");
  // The file is one byte over the limit and holds only spaces. That is not valid JSON either, so
  // getting the message about size shows that the length is checked before the content is parsed.
  ASSERT_TRUE(zovev_test::WriteFile(dir.Path() + "/big.json", std::string(host::kMaxModelFile + 1, ' ')));
  EXPECT_FALSE(host::ReadModelFile(dir.Path() + "/big.json", description, error));
  EXPECT_THAT(error, HasSubstr("larger than"));
  // The smallest useful model: a diagram and one entity. The same description and error are used
  // again after three refusals, so this also shows that a failed read does not spoil the next one.
  ASSERT_TRUE(zovev_test::WriteFile(dir.Path() + "/ok.json", "{\"diagram\": \"D\", \"entities\": [{\"name\": \"E\"}]}"));
  EXPECT_TRUE(host::ReadModelFile(dir.Path() + "/ok.json", description, error)) << error;
  EXPECT_EQ(description.diagram, "D");
  // ASSERT stops the test here if the count is wrong. The model gives no "relationships" at all,
  // which counts as an empty list and not as a fault.
  ASSERT_EQ(description.entities.size(), 1u);
  EXPECT_TRUE(description.relationships.empty());
}

// ORDER -> LINE comes first in the file: keys still migrate parents first, so LINE gets
// CUSTOMER_ID through ORDER. CUSTOMER owns ACCOUNT through a key migrated as non-key; PERSON is a
// subtype of CUSTOMER told apart by its KIND.
constexpr const char* kOrders = R"({
  "diagram": "ORDERS",
  "entities": [
    {"name": "CUSTOMER", "attributes": [{"name": "CUSTOMER_ID", "key": true}, {"name": "KIND"}]},
    {"name": "ORDER", "attributes": [{"name": "ORDER_ID", "key": true}]},
    {"name": "LINE", "attributes": [{"name": "LINE_NO", "key": true}]},
    {"name": "ACCOUNT", "attributes": [{"name": "TEXT"}]},
    {"name": "PERSON"}
  ],
  "relationships": [
    {"parent": "ORDER", "child": "LINE", "phrase": "contains", "identifying": true},
    {"parent": "CUSTOMER", "child": "ORDER", "phrase": "places", "identifying": true},
    {"parent": "customer", "child": "ACCOUNT", "phrase": "owns"},
    {"parent": "CUSTOMER", "child": "PERSON", "phrase": "is a", "subtype": true, "discriminator": "KIND"}
  ]
})";

// Compares the complete output, so it also fixes the order of the sections: entities,
// relationships, key groups, then walks. Entities and relationships are printed in the order of
// the model text even though the keys migrate in another order.
TEST_F(ModelCommandTest, PrintsEntitiesRelationshipsAndWalks) {
  std::string out, err;
  // The create orders can be followed by hand. ORDER has its own ORDER_ID at 5 and takes
  // CUSTOMER_ID at 6; LINE has 5, then copies ORDER's two keys at 6 and 7. PERSON has nothing of
  // its own, yet its copy gets 6, one past the 5 of CUSTOMER.CUSTOMER_ID. A key group comes one
  // past its last member, so PK_LINE is 8. ACCOUNT has no key attribute and so no key group line.
  ASSERT_EQ(Run(kOrders, out, err), 0) << err;
  EXPECT_EQ(err, "");
  // The walk from CUSTOMER goes depth first: LINE, reached through ORDER, comes before ACCOUNT and
  // PERSON. The relationship written with parent "customer" finds CUSTOMER and prints the entity's
  // own spelling.
  EXPECT_EQ(out,
            "entity CUSTOMER\n"
            "  CUSTOMER_ID: key, create order 5\n"
            "  KIND: non-key, create order 6\n"
            "entity ORDER\n"
            "  ORDER_ID: key, create order 5\n"
            "  CUSTOMER_ID: key, create order 6, from CUSTOMER.CUSTOMER_ID\n"
            "entity LINE\n"
            "  LINE_NO: key, create order 5\n"
            "  ORDER_ID: key, create order 6, from ORDER.ORDER_ID\n"
            "  CUSTOMER_ID: key, create order 7, from ORDER.CUSTOMER_ID\n"
            "entity ACCOUNT\n"
            "  TEXT: non-key, create order 5\n"
            "  CUSTOMER_ID: non-key, create order 6, from CUSTOMER.CUSTOMER_ID\n"
            "entity PERSON\n"
            "  CUSTOMER_ID: key, create order 6, from CUSTOMER.CUSTOMER_ID\n"
            "relationship ORDER contains LINE: Identifying\n"
            "relationship CUSTOMER places ORDER: Identifying\n"
            "relationship CUSTOMER owns ACCOUNT: Non-identifying\n"
            "relationship CUSTOMER is a PERSON: Complete Subtype, discriminator KIND\n"
            "key group CUSTOMER.PK_CUSTOMER (Primary Key): CUSTOMER_ID, order 6\n"
            "key group ORDER.PK_ORDER (Primary Key): ORDER_ID, CUSTOMER_ID, order 7\n"
            "key group LINE.PK_LINE (Primary Key): LINE_NO, ORDER_ID, CUSTOMER_ID, order 8\n"
            "key group PERSON.PK_PERSON (Primary Key): CUSTOMER_ID, order 7\n"
            "walk down from CUSTOMER: ORDER, LINE, ACCOUNT, PERSON\n"
            "walk down from ORDER: LINE\n"
            "walk down from LINE:\n"
            "walk down from ACCOUNT:\n"
            "walk down from PERSON:\n");
  // Everything built went again.
  EXPECT_EQ(CFVLibrary::m_pFirst, nullptr);
}

TEST_F(ModelCommandTest, ACycleOfRelationshipsMigratesOnceAndWalksToItsEnd) {
  // Identifying ones would make a key contain itself (refused, below); non-identifying ones
  // migrate each key once and the walks end.
  std::string out, err;
  // The relationship of A to itself is listed last but copied first, so A gets A_ID at order 6 and
  // B_ID at 7. The copy of A_ID has the name of A's own key attribute, so it stays non-key and is
  // marked unified. B holds no attribute of that name and gets a plain copy at 6.
  ASSERT_EQ(Run(R"({"diagram": "D", "entities": [
      {"name": "A", "attributes": [{"name": "A_ID", "key": true}]},
      {"name": "B", "attributes": [{"name": "B_ID", "key": true}]}],
    "relationships": [{"parent": "A", "child": "B"},
                      {"parent": "B", "child": "A"},
                      {"parent": "A", "child": "A"}]})",
                out, err),
            0)
      << err;
  // A's relationships migrate before B's, since nothing adds to A's key.
  EXPECT_THAT(out, HasSubstr("entity A\n"
                             "  A_ID: key, create order 5\n"
                             "  A_ID: non-key, create order 6, from A.A_ID, unified\n"
                             "  B_ID: non-key, create order 7, from B.B_ID\n"
                             "entity B\n"
                             "  B_ID: key, create order 5\n"
                             "  A_ID: non-key, create order 6, from A.A_ID\n"));
  // The line break right after B matters: the walk must neither come back to A through the cycle
  // nor list A for its relationship to itself.
  EXPECT_THAT(out, HasSubstr("walk down from A: B\n"));
  EXPECT_THAT(out, HasSubstr("walk down from B: A\n"));
}

// Key migration: each relationship copies its parent's key once, one attribute for each name
// the parent's key unifies; attributes of one name in an entity are unified and share one
// column; a copy whose name differs from one of the child only in case is renamed with a
// duplicate number. No table gets two columns of one name.
TEST_F(ModelCommandTest, KeysMigrateOnceAndUnifyByName) {
  // One model and the pieces of output it must give. The entities and relationships are kept as
  // JSON arrays in text form, and the loop below splices them into a whole model.
  struct Case {
    // Names the case in the trace of a failed check; it plays no part in the model.
    const char* what;
    const char* entities;
    const char* relationships;
    std::vector<std::string> expected;  // lines or runs of lines of the output
  };
  // The last but one case shows the renaming. P's "id" differs from C's "ID" only in case, so it
  // needs a number; 2 is taken by "ID/2", which leaves "id/3". The second relationship from P
  // brings the same key again, and that copy unifies with the first "id/3" and gets no "id/4". In
  // the table the name becomes id_3. Where unified attributes differ in being key, the key one
  // represents them: C's own non-key ID at order 5 is the one marked unified, and the migrated key
  // ID at 7 gives the column.
  const Case cases[] = {
      {"a non-identifying relationship of an entity to itself",
       R"([{"name": "EMP", "attributes": [{"name": "EMP_ID", "key": true}, {"name": "NAME"}], "table": {}}])",
       R"([{"parent": "EMP", "child": "EMP", "phrase": "manages"}])",
       {"entity EMP\n"
        "  EMP_ID: key, create order 5\n"
        "  NAME: non-key, create order 6\n"
        "  EMP_ID: non-key, create order 7, from EMP.EMP_ID, unified\n",
        "relationship EMP manages EMP: Non-identifying\n",
        "key group EMP.PK_EMP (Primary Key): EMP_ID, order 6\n",
        "walk down from EMP:\n",
        "table EMP of EMP\n"
        "  column EMP_ID: no domain\n"
        "  column NAME: no domain\n"
        "  primary-key index: none\n"}},
      {"a diamond: one base along two paths",
       R"([{"name": "A", "attributes": [{"name": "KA", "key": true, "domain": "ID"}]},
           {"name": "B", "attributes": [{"name": "KB", "key": true}]},
           {"name": "C", "attributes": [{"name": "KC", "key": true}]},
           {"name": "D", "attributes": [{"name": "KD", "key": true}],
            "table": {"indexes": [{"name": "XD", "unique": true, "members": ["KD", "KB", "KA", "KC"]}]}}])",
       R"([{"parent": "A", "child": "B", "identifying": true}, {"parent": "A", "child": "C", "identifying": true},
           {"parent": "B", "child": "D", "identifying": true}, {"parent": "C", "child": "D", "identifying": true}])",
       {"entity D\n"
        "  KD: key, create order 5\n"
        "  KB: key, create order 6, from B.KB\n"
        "  KA: key, create order 7, from B.KA\n"
        "  KC: key, create order 8, from C.KC\n"
        "  KA: key, create order 9, from C.KA, unified\n",
        "key group D.PK_D (Primary Key): KD, KB, KA, KC, order 9\n",
        "table D of D\n"
        "  column KD: no domain\n"
        "  column KB: no domain\n"
        "  column KA: domain ID, INTEGER\n"
        "  column KC: no domain\n"
        "  primary-key index: XD\n"
        "  index XD (PK, unique): KD, KB, KA, KC\n"}},
      {"an entity's own key attribute and a migrated one of its name",
       R"([{"name": "P", "attributes": [{"name": "ID", "key": true, "domain": "ID"}]},
           {"name": "C", "attributes": [{"name": "ID", "key": true}, {"name": "X"}], "table": {}}])",
       R"([{"parent": "P", "child": "C", "identifying": true}])",
       {"entity C\n"
        "  ID: key, create order 5\n"
        "  X: non-key, create order 6\n"
        "  ID: key, create order 7, from P.ID, unified\n",
        "key group C.PK_C (Primary Key): ID, order 6\n",
        // The representative has no domain: the column takes its unified copy's.
        "table C of C\n"
        "  column ID: domain ID, INTEGER\n"
        "  column X: no domain\n"}},
      {"an own non-key attribute that a migrated key attribute of its name makes key",
       R"([{"name": "P", "attributes": [{"name": "ID", "key": true}]},
           {"name": "C", "attributes": [{"name": "ID"}, {"name": "X", "key": true}], "table": {}}])",
       R"([{"parent": "P", "child": "C", "identifying": true}])",
       {"entity C\n"
        "  ID: non-key, create order 5, unified\n"
        "  X: key, create order 6\n"
        "  ID: key, create order 7, from P.ID\n",
        "key group C.PK_C (Primary Key): X, ID, order 8\n",
        "table C of C\n"
        "  column X: no domain\n"
        "  column ID: no domain\n"
        "  primary-key index: none\n"}},
      {"two parents whose keys have one name, and a parent identifying a child twice",
       R"([{"name": "P1", "attributes": [{"name": "ID", "key": true}]},
           {"name": "P2", "attributes": [{"name": "ID", "key": true}]},
           {"name": "C", "table": {}}])",
       R"([{"parent": "P1", "child": "C", "identifying": true}, {"parent": "P2", "child": "C", "identifying": true},
           {"parent": "P1", "child": "C", "identifying": true}])",
       {"entity C\n"
        "  ID: key, create order 6, from P1.ID\n"
        "  ID: key, create order 7, from P1.ID, unified\n"
        "  ID: key, create order 8, from P2.ID, unified\n",
        "key group C.PK_C (Primary Key): ID, order 7\n",
        "table C of C\n"
        "  column ID: no domain\n"
        "  primary-key index: none\n"}},
      {"a name that differs only in case: a duplicate number, past the names taken",
       R"([{"name": "P", "attributes": [{"name": "id", "key": true}]},
           {"name": "C", "attributes": [{"name": "ID", "key": true}, {"name": "ID/2"}], "table": {}},
           {"name": "G", "table": {}}])",
       R"([{"parent": "P", "child": "C", "identifying": true}, {"parent": "P", "child": "C", "identifying": true},
           {"parent": "C", "child": "G", "identifying": true}])",
       {"entity C\n"
        "  ID: key, create order 5\n"
        "  ID/2: non-key, create order 6\n"
        "  id/3: key, create order 7, from P.id\n"
        "  id/3: key, create order 8, from P.id, unified\n",
        "key group C.PK_C (Primary Key): ID, id/3, order 8\n",
        "table C of C\n"
        "  column ID: no domain\n"
        "  column ID/2: no domain\n"
        "  column id_3: no domain\n",
        // The renamed copy's name migrates on as it is.
        "entity G\n"
        "  ID: key, create order 6, from C.ID\n"
        "  id/3: key, create order 8, from C.id/3\n"}},
      {"a key migrated back through a non-identifying relationship",
       R"([{"name": "A", "attributes": [{"name": "KA", "key": true}], "table": {}},
           {"name": "B", "attributes": [{"name": "KB", "key": true}]}])",
       R"([{"parent": "B", "child": "A"}, {"parent": "A", "child": "B", "identifying": true}])",
       {"entity A\n"
        "  KA: key, create order 5\n"
        "  KB: non-key, create order 6, from B.KB\n"
        "  KA: non-key, create order 7, from B.KA, unified\n",
        "table A of A\n"
        "  column KA: no domain\n"
        "  column KB: no domain\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The domain ID is put in front of every case, so that a case can refer to it without
    // declaring it. Cases that leave it unused are not affected, since only tables, columns and
    // entities are compared.
    const std::string text = std::string(R"({"diagram": "D", "domains": [{"name": "ID", "datatype": "INTEGER"}],)") +
                             "\"entities\": " + c.entities + ", \"relationships\": " + c.relationships + "}";
    std::string out, err;
    ASSERT_EQ(Run(text, out, err), 0) << err;
    EXPECT_EQ(err, "");
    // Each expected piece may stand anywhere in the output. Lines that must follow one another are
    // therefore written as one string, and a case checks only the parts that matter to it.
    for (const std::string& expected : c.expected) EXPECT_THAT(out, HasSubstr(expected));
    // No table has two columns of one name, whatever the case.
    std::set<std::string> columns;
    // Reads the printed text back line by line, so the rule about column names is tested on what
    // the command shows for each table of each case, including tables the expected lines leave
    // out.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      // rfind with position 0 can match only at the start, so this is a prefix test. A table's
      // heading begins a new set, because two tables may well have columns of the same name.
      if (line.rfind("table ", 0) == 0) columns.clear();
      if (line.rfind("  column ", 0) != 0) continue;
      // The prefix "  column " is 9 characters long and the name ends at the colon. In "  column
      // KA: domain ID, INTEGER" the colon is at 11, so 2 characters are taken: KA.
      std::string name = line.substr(9, line.find(':') - 9);
      // The cast to unsigned char is needed because tolower is undefined for a negative value
      // other than EOF, which a plain char can hold.
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // insert reports false when the lowered name is already in the set, that is, when this table
      // has printed the column before.
      EXPECT_TRUE(columns.insert(name).second) << line;
    }
    // Checked inside the loop so that a library left behind is blamed on the case that left it.
    EXPECT_EQ(CFVLibrary::m_pFirst, nullptr);
  }
}

// A key that would contain itself is refused, naming the relationship, before anything is built.
TEST_F(ModelCommandTest, RefusesKeysThatWouldContainThemselves) {
  std::string selves;
  // Twenty-four equal relationships of A to itself. The answer must be the same as for a single
  // one: the first is named and the parser stops there.
  for (int i = 0; i < 24; ++i) selves += std::string(i == 0 ? "" : ", ") + R"({"parent": "A", "child": "A", "identifying": true})";
  // The reasons are compared whole, because the number, the two ends and the path of the cycle are
  // what a user needs to find the fault. In the last case the cycle is A, B, C, A, and the
  // relationship named is number 2, C to A, which leads back to the entity the path starts from,
  // not number 4, which is listed last. Relationship 1 there is non-identifying and takes no part.
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"parent": "A", "child": "A", "identifying": true}])",
       "relationship 1 (A to A): an identifying relationship of an entity to itself would make the key of A contain "
       "itself"},
      {"[" + selves + "]",
       "relationship 1 (A to A): an identifying relationship of an entity to itself would make the key of A contain "
       "itself"},
      {R"([{"parent": "B", "child": "b", "subtype": true}])",
       "relationship 1 (B to b): a subtype relationship of an entity to itself would make the key of B contain itself"},
      {R"([{"parent": "A", "child": "B", "identifying": true}, {"parent": "B", "child": "A", "identifying": true}])",
       "relationship 2 (B to A): closes a cycle of identifying relationships (A, B, A); the key of A would contain "
       "itself"},
      {R"([{"parent": "A", "child": "A"}, {"parent": "C", "child": "A", "identifying": true},
           {"parent": "A", "child": "B", "subtype": true}, {"parent": "B", "child": "C", "identifying": true}])",
       "relationship 2 (C to A): closes a cycle of identifying and subtype relationships (A, B, C, A); the key of A "
       "would contain itself"},
  };
  for (const auto& [relationships, reason] : cases) {
    // The three entities are the same for every case, and C has no attributes at all: a cycle is
    // refused for its relationships, whether or not each entity on it adds a key attribute. Where
    // a case writes "b", the message keeps that spelling for the child but calls the key by the
    // entity's name, B.
    const std::string text = R"({"diagram": "D", "entities": [{"name": "A", "attributes": [{"name": "K", "key": true}]},
        {"name": "B", "attributes": [{"name": "K2", "key": true}]}, {"name": "C"}], "relationships": )" +
                             relationships + "}";
    host::ModelDescription description;
    std::string error;
    EXPECT_FALSE(host::ParseModel(text, description, error)) << relationships;
    EXPECT_EQ(error, reason);
  }
  // The same for a description that was not parsed: nothing is built.
  host::ModelDescription description;
  // Filling the description by hand goes round the parser, so the refusal below has to come from
  // the builder's own check.
  description.diagram = "D";
  description.entities.resize(1);
  description.entities[0].name = "A";
  description.entities[0].attributes.push_back({"K", true, ""});
  // Parent and child are both A, and the first flag makes the relationship identifying, which is
  // the kind the message names.
  description.relationships.push_back({"A", "A", "", true, false, ""});
  std::ostringstream out, err;
  // The builder answers with 1 and gives the parser's reason with the command's prefix and a line
  // break added.
  EXPECT_EQ(host::BuildAndPrintModel(description, out, err), 1);
  EXPECT_EQ(err.str(),
            "norva model: relationship 1 (A to A): an identifying relationship of an entity to itself would make the "
            "key of A contain itself\n");
  // Nothing printed and no library left on the chain: the check comes before the first object is
  // made.
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(CFVLibrary::m_pFirst, nullptr);
}

// A line of entities each identifying the next twice: each relationship copies the parent's key
// once per name, so the copies grow with the square of the line, not exponentially.
TEST_F(ModelCommandTest, ALatticeOfIdentifyingRelationshipsCopiesEachKeyOnce) {
  std::string entities, relationships;
  constexpr int kLine = 24;
  // Builds E1 to E24, each with one key attribute of its own, K1 to K24, and an empty table object
  // so that its columns are printed too.
  for (int i = 1; i <= kLine; ++i) {
    const std::string e = "E" + std::to_string(i);
    entities += (i == 1 ? "" : ", ") + std::string(R"({"name": ")") + e + R"(", "attributes": [{"name": "K)" +
                std::to_string(i) + R"(", "key": true}], "table": {}})";
    // E1 has nobody above it. Every later entity is linked to the one before.
    if (i == 1) continue;
    const std::string link = R"({"parent": "E)" + std::to_string(i - 1) + R"(", "child": ")" + e +
                             R"(", "identifying": true})";
    // The same link goes in twice on purpose. The pair from E1 to E2 gets numbers 1 and 2, and the
    // pair from E23 to E24 gets 45 and 46, which the message further down relies on.
    relationships += (relationships.empty() ? "" : ", ") + link + ", " + link;
  }
  std::string out, err;
  ASSERT_EQ(Run(R"({"diagram": "D", "entities": [)" + entities + R"(], "relationships": [)" + relationships + "]}",
                out, err),
            0)
      << err;
  // The last entity: its own key and two copies of each of the 23 names above it; its key and
  // its table one of each.
  const size_t last = out.find("entity E24\n");
  ASSERT_NE(last, std::string::npos);
  // E24 is the last entity, so its lines run up to the first relationship line. The line break in
  // the text searched for makes it match the heading alone.
  const std::string lines = out.substr(last, out.find("relationship ", last) - last);
  // One heading, one own key and 2 x 23 copies make 48 lines.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1 + 1 + 2 * (kLine - 1));
  size_t unified = 0;
  // Of the two copies of each name, one represents it and the other is marked unified, so 23 marks
  // are expected.
  for (size_t at = lines.find(", unified\n"); at != std::string::npos; at = lines.find(", unified\n", at + 1)) ++unified;
  EXPECT_EQ(unified, static_cast<size_t>(kLine - 1));
  const size_t key = out.find("key group E24.PK_E24 (Primary Key): ");
  ASSERT_NE(key, std::string::npos);
  const std::string keyLine = out.substr(key, out.find('\n', key) - key);
  // Between 24 members stand 23 commas, and one more stands before the order, which makes 24, the
  // value of kLine. Were unified copies listed as well, there would be 46 more members.
  EXPECT_EQ(std::count(keyLine.begin(), keyLine.end(), ','), kLine);  // 24 members and the order
  const size_t table = out.find("table E24 of E24\n");
  ASSERT_NE(table, std::string::npos);
  // E24 comes last in the model and its table is the last thing counted here, so taking everything
  // to the end of the output adds no other table's columns.
  const std::string columns = out.substr(table);
  size_t count = 0;
  for (size_t at = columns.find("  column "); at != std::string::npos; at = columns.find("  column ", at + 1)) ++count;
  EXPECT_EQ(count, static_cast<size_t>(kLine));
  // The walks are long (each path is one), but each line is bounded.
  EXPECT_LT(out.size(), 1000000u);

  // 2 x (1 + 2 + ... + 23) copies in all: one fewer stops the build at the last relationship.
  host::ModelDescription description;
  std::string error;
  // Parsed once here and then built twice below, since Run offers no way to pass the limit on
  // copies.
  ASSERT_TRUE(host::ParseModel(R"({"diagram": "D", "entities": [)" + entities + R"(], "relationships": [)" +
                                   relationships + "]}",
                               description, error))
      << error;
  // A key of n names is copied twice to the next entity, so E2 receives 2 copies, E3 receives 4
  // and E24 receives 46, or 552 in all. The limit is inclusive: 552 lets the build finish, while
  // 551 stops it at relationship 46, the second link into E24.
  for (size_t copies : {552u, 551u}) {
    std::ostringstream o, e;
    EXPECT_EQ(host::BuildAndPrintModel(description, o, e, copies), copies == 552u ? 0 : 1);
    EXPECT_EQ(e.str(), copies == 552u ? ""
                                      : "norva model: relationship 46 (E23 to E24): key migration would copy more "
                                        "than 551 key attributes\n");
    // Holds for the stopped build as well, although by then it had already made entities and
    // migrated 45 relationships.
    EXPECT_EQ(CFVLibrary::m_pFirst, nullptr);
  }
}

// The physical design: a domain tree in the library, a table per entity with a column per
// attribute (a migrated copy takes its origin's domain), a "PK" index that a unique alternate key
// holding the same key columns replaces, an index named otherwise that stays, an inversion entry,
// and synonyms.
constexpr const char* kPhysical = R"json({
  "diagram": "ORDERS",
  "domains": [
    {"name": "ID", "datatype": "INTEGER"},
    {"name": "TEXT", "datatype": "VARCHAR(40)"},
    {"name": "NAME", "parent": "TEXT"}
  ],
  "entities": [
    {"name": "CUSTOMER",
     "attributes": [{"name": "CUSTOMER_ID", "key": true, "domain": "ID"}, {"name": "NAME", "domain": "NAME"},
                    {"name": "NOTE"}],
     "table": {"owner": "sales",
               "indexes": [{"name": "PK", "members": ["CUSTOMER_ID"]},
                           {"name": "XCUSTOMER", "group": "AK1", "unique": true, "members": ["customer_id"]}],
               "synonyms": [{"name": "CUST", "public": true}, {"name": "CLIENT"}]}},
    {"name": "ORDER", "attributes": [{"name": "ORDER_ID", "key": true, "domain": "ID"}],
     "table": {"name": "ORDERS",
               "indexes": [{"name": "XORDER", "unique": true, "members": ["ORDER_ID", "CUSTOMER_ID"]},
                           {"name": "XBYCUSTOMER", "group": "IE1", "members": ["CUSTOMER_ID"]}]}}
  ],
  "relationships": [{"parent": "CUSTOMER", "child": "ORDER", "phrase": "places", "identifying": true}]
})json";

// Follows the physical design through to its printed form. The expected text is one unbroken run
// of lines, so it also fixes the order within a table: columns, chosen index, indexes, synonyms.
TEST_F(ModelCommandTest, PrintsTablesColumnsChosenKeysAndSynonyms) {
  std::string out, err;
  // CUSTOMER's table gives no name and takes the entity's, while ORDER's is called ORDERS. The
  // domain NAME has no datatype of its own and takes VARCHAR(40) from its parent TEXT, which the
  // output marks as inherited.
  ASSERT_EQ(Run(kPhysical, out, err), 0) << err;
  EXPECT_EQ(err, "");
  // XCUSTOMER is unique and holds CUSTOMER_ID, the whole primary key, so it takes the place of the
  // index named PK and is printed as (PK, unique). Its member was written "customer_id" and is
  // printed with the column's spelling. ORDERS can index CUSTOMER_ID although ORDER does not
  // declare it, because the copy migrated from CUSTOMER has become a column.
  EXPECT_THAT(out, HasSubstr("table CUSTOMER of CUSTOMER, owner sales\n"
                             "  column CUSTOMER_ID: domain ID, INTEGER\n"
                             "  column NAME: domain NAME, VARCHAR(40) (inherited)\n"
                             "  column NOTE: no domain\n"
                             "  primary-key index: XCUSTOMER\n"
                             "  index XCUSTOMER (PK, unique): CUSTOMER_ID\n"
                             "  synonym CUST, public\n"
                             "  synonym CLIENT\n"
                             "table ORDERS of ORDER\n"
                             "  column ORDER_ID: domain ID, INTEGER\n"
                             "  column CUSTOMER_ID: domain ID, INTEGER\n"
                             "  primary-key index: XORDER\n"
                             "  index XORDER (PK, unique): ORDER_ID, CUSTOMER_ID\n"
                             "  index XBYCUSTOMER (IE1): CUSTOMER_ID\n"));
  // The alternate key's group went with the index that replaced the primary key.
  EXPECT_THAT(out, Not(HasSubstr("AK1")));
  // Everything built went again.
  EXPECT_EQ(CFVLibrary::m_pFirst, nullptr);
}

// Subject areas with members and stored displays, a text block, and physical objects whose
// references decide their create order, two of them in a cycle.
constexpr const char* kDisplayAndStorage = R"json({
  "diagram": "D",
  "entities": [{"name": "CUSTOMER"}, {"name": "ORDER"}],
  "subjectAreas": [{"name": "SALES", "members": ["ORDER", "customer"], "storedDisplays": ["Display1", "Wide"]},
                   {"name": "EMPTY"}],
  "textBlocks": [{"text": "Orders come from customers"}],
  "physicalObjects": [{"name": "SG1", "type": "STOGROUP"},
                      {"name": "TS1", "type": "TABLESPACE", "references": ["SG1"]},
                      {"name": "DEF", "type": "Default"},
                      {"name": "TS2", "type": "TABLESPACE", "references": ["SG1", "DEF"]},
                      {"name": "A", "type": "DBSPACE", "references": ["B"]},
                      {"name": "B", "type": "DBSPACE", "references": ["A"]}]
})json";

// Checks the parts of a model that lie outside entities and relationships. The physical objects
// are printed in the order of the model text; their create order is a number on each line and does
// not sort them.
TEST_F(ModelCommandTest, PrintsSubjectAreasTextBlocksAndPhysicalObjectsInCreateOrder) {
  std::string out, err;
  ASSERT_EQ(Run(kDisplayAndStorage, out, err), 0) << err;
  // An object comes one past the highest order among those it refers to. TS1 refers to SG1 at 1
  // and gets 2; TS2 refers to SG1 at 1 and DEF at 502 and gets 503. A and B refer to each other
  // and end with the same order, 3. An area without members or displays still prints its line with
  // both lists empty, and the member written "customer" is printed as CUSTOMER.
  EXPECT_THAT(out, HasSubstr("subject area SALES: ORDER, CUSTOMER; stored displays: Display1, Wide\n"
                             "subject area EMPTY:; stored displays:\n"
                             "Text Block 'Orders come from customers'\n"
                             "physical object SG1 (STOGROUP): create order 1, script name STOGROUP SG1\n"
                             "physical object TS1 (TABLESPACE): create order 2, script name TABLESPACE TS1\n"
                             "physical object DEF (Default): create order 502, script name Default DEF\n"
                             "physical object TS2 (TABLESPACE): create order 503, script name TABLESPACE TS2\n"
                             "physical object A (DBSPACE): create order 3, script name DBSPACE A\n"
                             "physical object B (DBSPACE): create order 3, script name DBSPACE B\n"));
  // Each object of the cycle, asked in turn, meets itself once.
  size_t cycles = 0;
  // The event log is a static list of pointers, and a null entry is passed over before its text is
  // read. The cycle is only recorded here as a message; the build goes on and returns 0.
  for (CMessage* m : CMessage::m_EventLog)
    if (m != nullptr && std::string(m->GetMessageText()).find("Interdependency") != std::string::npos) ++cycles;
  EXPECT_EQ(cycles, 2u);
  EXPECT_EQ(CFVLibrary::m_pFirst, nullptr);
}

// Everything a build made goes at its end, whether it printed the model or stopped: no object
// is left in the handle table or on the class chains of the model's classes.
TEST_F(ModelCommandTest, ReleasesEverythingTheBuildMade) {
  // The index member NONE matches no column. The parser accepts that, so the build stops partway,
  // with entity, attribute and table work already begun.
  const std::string stopped = R"({"diagram": "D", "entities": [{"name": "E", "attributes": [{"name": "K"}],
                                   "table": {"indexes": [{"name": "X", "members": ["NONE"]}]}}]})";
  // Relationships in a cycle and of an entity to itself hold uses of their parents.
  const std::string cycle = R"({"diagram": "D", "entities": [{"name": "A", "attributes": [{"name": "A_ID", "key": true}]},
                                 {"name": "B", "attributes": [{"name": "B_ID", "key": true}]}],
    "relationships": [{"parent": "A", "child": "B"}, {"parent": "B", "child": "A"}, {"parent": "A", "child": "A"}]})";
  // Three complete models, one that stops and one with cycles, so that clearing up is tested on
  // both ways out of the builder.
  for (const std::string& text :
       {std::string(kOrders), std::string(kPhysical), std::string(kDisplayAndStorage), stopped, cycle}) {
    SCOPED_TRACE(text.substr(0, 60));
    // Both counts are taken before the build and compared afterwards, not tested against zero, so
    // objects that exist already do not disturb the check.
    const size_t handles = CFVObject::HandleCount();
    const uint32_t objects = CFVObject::m_nObjects;
    std::string out, err;
    // The result is left unchecked on purpose: one of the texts is meant to fail, and only what
    // remains afterwards matters here.
    Run(text, out, err);
    EXPECT_EQ(CFVObject::HandleCount(), handles);
    EXPECT_EQ(CFVObject::m_nObjects, objects);
    // The counts could agree while a chain still pointed at something, so the head of each class
    // chain is looked at as well.
    EXPECT_EQ(CFVLibrary::m_pFirst, nullptr);
    EXPECT_EQ(CFVDiagram::m_pFirst, nullptr);
    EXPECT_EQ(CFVEntity::m_pFirst, nullptr);
    EXPECT_EQ(CFVAttribute::GetFirstInClass(), nullptr);
    EXPECT_EQ(CFVPhysicalObj::GetFirstInClass(), nullptr);
  }
}

// A domain's parents are climbed once each: a long chain is taken, and a cycle, even at the end
// of a long climb, is refused naming a domain on it.
TEST_F(ModelCommandTest, ADomainThatIsItsOwnAncestorIsRefused) {
  // Makes a model text from pairs of a domain's name and its parent's name. An empty second string
  // leaves the "parent" key out, which makes the domain a root.
  auto domains = [](const std::vector<std::pair<std::string, std::string>>& list) {
    std::string text = R"({"diagram": "D", "entities": [], "domains": [)";
    for (size_t i = 0; i < list.size(); ++i)
      text += std::string(i == 0 ? "" : ", ") + "{\"name\": \"" + list[i].first + "\"" +
              (list[i].second.empty() ? "" : ", \"parent\": \"" + list[i].second + "\"") + "}";
    return text + "]}";
  };
  std::vector<std::pair<std::string, std::string>> chain;
  // D0 is the root and each later domain names the one before it as parent. Climbing from every
  // domain all the way up would take about 1.25 billion steps for 50000 domains, so a parser that
  // did not remember finished climbs would be noticeably slow here.
  for (int i = 0; i < 50000; ++i) chain.emplace_back("D" + std::to_string(i), i == 0 ? "" : "D" + std::to_string(i - 1));
  host::ModelDescription description;
  std::string error;
  EXPECT_TRUE(host::ParseModel(domains(chain), description, error)) << error;
  // Giving the root the last domain as its parent turns the chain into a ring of 50000, so the
  // climb from D0 has to pass through all of them before it meets D0 again.
  chain[0].second = "D49999";
  EXPECT_FALSE(host::ParseModel(domains(chain), description, error));
  EXPECT_THAT(error, HasSubstr("domain D0 is its own ancestor"));
  // A null reason marks a list that must be accepted. In that last list T and U share the parent
  // S, so S is met by more than one climb without being its own ancestor.
  const std::pair<std::vector<std::pair<std::string, std::string>>, const char*> cases[] = {
      {{{"A", "a"}}, "domain A is its own ancestor"},
      // Climbing from X meets the cycle of B and C: one of them is named, not X.
      {{{"X", "B"}, {"B", "C"}, {"C", "B"}}, "domain B is its own ancestor"},
      // A climb that ends at a domain climbed before is no cycle.
      {{{"R", ""}, {"S", "R"}, {"T", "S"}, {"U", "S"}, {"V", "U"}}, nullptr},
  };
  for (const auto& [list, reason] : cases) {
    // The parser's answer is compared with whether a reason was expected, which covers the
    // accepted and the refused lists in one line.
    EXPECT_EQ(host::ParseModel(domains(list), description, error), reason == nullptr) << error;
    // The matcher builds a string from the reason, which must not be done with a null pointer.
    if (reason != nullptr) {
      EXPECT_THAT(error, HasSubstr(reason));
    }
  }
}

// An order that would pass 65535 stops the build before anything is printed, naming the object.
TEST_F(ModelCommandTest, ACreateOrderPast65535StopsTheBuild) {
  std::string text = R"({"diagram": "D", "entities": [], "physicalObjects": [)";
  // Each tablespace refers to the one before it, so each order is one higher than the last: TS0
  // gets 1, TS65534 gets 65535, and TS65535 is the first that would need 65536. The 66000 objects
  // run a little past that point.
  for (int i = 0; i < 66000; ++i)
    text += std::string(i == 0 ? "" : ", ") + "{\"name\": \"TS" + std::to_string(i) + "\", \"type\": \"TABLESPACE\"" +
            (i == 0 ? "" : ", \"references\": [\"TS" + std::to_string(i - 1) + "\"]") + "}";
  text += "]}";
  std::string out, err;
  // 1 and not -1: the parser takes the whole chain, and the limit is met only when the builder
  // works out the orders.
  EXPECT_EQ(Run(text, out, err), 1);
  EXPECT_EQ(out, "");
  EXPECT_THAT(err, HasSubstr("the create order of physical object TS65535 passes 65535"));
  // The objects already made for the chain are released although the build stopped.
  EXPECT_EQ(CFVPhysicalObj::GetFirstInClass(), nullptr);
}

// References by name are settled while parsing. Whether a type exists is settled only while
// building, as the last part of this test shows.
TEST_F(ModelCommandTest, RefusesPhysicalObjectsAndSubjectAreasThatNameNothing) {
  const std::pair<std::string, const char*> cases[] = {
      {R"({"diagram": "D", "entities": [], "physicalObjects": [{"name": "A", "type": "X", "references": ["B"]}]})",
       "physical object A: no physical object B"},
      {R"({"diagram": "D", "entities": [], "physicalObjects": [{"name": "A", "type": "X"}, {"name": "a", "type": "X"}]})",
       "physical object a is named twice"},
      {R"({"diagram": "D", "entities": [], "subjectAreas": [{"name": "S", "members": ["E"]}]})",
       "subject area S: no entity E"},
      {R"({"diagram": "D", "entities": [], "textBlocks": [{"text": 1}]})", "text block 1: \"text\" must be a string"},
  };
  for (const auto& [text, reason] : cases) {
    host::ModelDescription description;
    std::string error;
    EXPECT_FALSE(host::ParseModel(text, description, error)) << text;
    EXPECT_THAT(error, HasSubstr(reason)) << text;
  }
  std::string out, err;
  // The parser accepts a type it does not know, because it is the repository that makes the
  // objects. The build asks for one, gets none and ends with 1.
  EXPECT_EQ(Run(R"({"diagram": "D", "entities": [], "physicalObjects": [{"name": "A", "type": "NO SUCH TYPE"}]})", out,
                err),
            1);
  EXPECT_EQ(err, "norva model: physical object A: the repository makes no physical object of type NO SUCH TYPE\n");
}

// The builder finds this fault, not the parser, as the result 1 and the prefix show. An index may
// name a column that a migrated key brings in, as ORDERS does with CUSTOMER_ID in the physical
// model above, so the columns are complete only after migration.
TEST_F(ModelCommandTest, AnIndexMemberMustNameAColumn) {
  std::string out, err;
  EXPECT_EQ(Run(R"({"diagram": "D", "entities": [{"name": "E", "attributes": [{"name": "A"}],
                    "table": {"indexes": [{"name": "X", "members": ["B"]}]}}]})",
                out, err),
            1);
  EXPECT_EQ(err, "norva model: table E, index X: no column B\n");
  EXPECT_EQ(CFVLibrary::m_pFirst, nullptr);
}

// Runs the command itself with its options, where the other tests call its parts.
TEST_F(ModelCommandTest, ABadFileIsRefusedBeforeConnecting) {
  zovev_test::ScopedNorvaDir dir;
  // The JSON is well-formed but "entities" is a number, so this file gets past the reader and is
  // refused by the parser. The other file does not exist. Together they cover both reasons for
  // refusing a file.
  ASSERT_TRUE(zovev_test::WriteFile(dir.Path() + "/bad.json", "{\"diagram\": \"D\", \"entities\": 1}"));
  // No server is configured: a connection attempt would fail with another message.
  for (const auto& [file, reason] : {std::pair<std::string, std::string>{dir.Path() + "/none.json", "not a readable file"},
                                     {dir.Path() + "/bad.json", "the model: \"entities\" must be an array"}}) {
    host::ModelOptions options;
    // A repository is named, so its absence from the options cannot be what ends the command.
    options.repository.repository = "demo_repo";
    options.file = file;
    std::ostringstream out, err;
    // Both kinds of refusal share one exit code, separate from the 1 a failed build returns.
    EXPECT_EQ(host::RunModel(options, out, err, false), host::kExitRefusedFile);
    // The command puts its own name and the file's path before the reason, and the exact
    // comparison shows that nothing else was written.
    EXPECT_EQ(err.str(), "norva model: " + file + ": " + reason + "\n");
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(ModelCommandTest, NeedsAnOpenRepository) {
  host::ModelDescription description;
  std::string error;
  // The description is parsed while the repository is still set, so the only thing wrong when the
  // builder runs is the pointer cleared on the next line.
  ASSERT_TRUE(host::ParseModel(kOrders, description, error)) << error;
  // This pointer is static and is what the builder looks at to see whether a repository is open.
  CFVObject::m_pCurrentRepository = nullptr;
  std::ostringstream out, err;
  // The builder must notice the missing repository and say so before it makes or prints anything.
  EXPECT_EQ(host::BuildAndPrintModel(description, out, err), 1);
  EXPECT_EQ(err.str(), "norva model: no repository is open\n");
  EXPECT_EQ(out.str(), "");
}

// A misspelt key would otherwise be passed over in silence and the model built without what it was
// meant to say. The message therefore names the key and where it stands and, in the cases that
// show it, lists the keys allowed there.
TEST_F(ModelCommandTest, RefusesUnknownAndRepeatedKeysNamingTheKeyAndItsPlace) {
  // Below the top level an unknown key is placed by the entity's name once that is known, as in
  // "entity E, table", while a key given twice is placed by numbers alone, as in "entity 2,
  // attribute 2". In the last case neither E nor F exists and "child" is missing, yet the repeated
  // "parent" is what gets reported, so repetition is found before references are followed.
  const std::pair<std::string, const char*> cases[] = {
      // Unknown keys, at each kind of object.
      {R"({"diagram": "D", "entitys": []})", "the model: unknown key \"entitys\" (the keys here are diagram, "},
      {R"({"diagram": "D", "entities": [{"name": "E", "attributes": [{"name": "A", "keyy": true}]}]})",
       "entity E, attribute 1: unknown key \"keyy\" (the keys here are id, name, key, domain, properties)"},
      {R"({"diagram": "D", "entities": [{"name": "E", "tabel": {}}]})", "entity 1: unknown key \"tabel\""},
      {R"({"diagram": "D", "entities": [{"name": "E", "table": {"indexes": [{"name": "X", "member": ["A"]}]}}]})",
       "entity E, table, index 1: unknown key \"member\""},
      {R"({"diagram": "D", "entities": [{"name": "E", "table": {"owner": "o", "schema": "s"}}]})",
       "entity E, table: unknown key \"schema\""},
      {R"({"diagram": "D", "entities": [{"name": "E", "table": {"synonyms": [{"name": "S", "pub": true}]}}]})",
       "entity E, table, synonym 1: unknown key \"pub\""},
      {R"({"diagram": "D", "entities": [{"name": "E"}], "relationships": [{"parent": "E", "child": "E", "identifyng": true}]})",
       "relationship 1: unknown key \"identifyng\""},
      {R"({"diagram": "D", "domains": [{"name": "T", "type": "INTEGER"}], "entities": []})",
       "domain 1: unknown key \"type\" (the keys here are name, parent, datatype)"},
      {R"({"diagram": "D", "entities": [], "physicalObjects": [{"name": "P", "type": "X", "refs": []}]})",
       "physical object 1: unknown key \"refs\""},
      {R"({"diagram": "D", "entities": [], "subjectAreas": [{"name": "S", "member": []}]})",
       "subject area 1: unknown key \"member\""},
      {R"({"diagram": "D", "entities": [], "textBlocks": [{"text": "t", "font": 1}]})",
       "text block 1: unknown key \"font\" (the keys here are text)"},
      // A key shown in a message is escaped.
      {"{\"diagram\": \"D\", \"entities\": [], \"a\\u0007b\": 1}", "the model: unknown key \"a\\u0007b\""},
      // Keys given twice in one object.
      {R"({"diagram": "D", "diagram": "E", "entities": []})", "the model: the key \"diagram\" is given twice"},
      {R"({"diagram": "D", "entities": [{"name": "E"}, {"name": "F", "attributes": [{"name": "A"},
          {"name": "B", "key": true, "key": false}]}]})",
       "entity 2, attribute 2: the key \"key\" is given twice"},
      {R"({"diagram": "D", "entities": [{"name": "E", "table": {"indexes": [{"name": "X"}, {"name": "Y", "unique": true,
          "members": [], "unique": false}]}}]})",
       "entity 1, table, index 2: the key \"unique\" is given twice"},
      {R"({"diagram": "D", "entities": [{"name": "E", "table": {"name": "T", "name": "U"}}]})",
       "entity 1, table: the key \"name\" is given twice"},
      {R"({"diagram": "D", "entities": [], "relationships": [{"parent": "E", "parent": "F"}]})",
       "relationship 1: the key \"parent\" is given twice"},
  };
  for (const auto& [text, reason] : cases) {
    host::ModelDescription description;
    std::string error;
    EXPECT_FALSE(host::ParseModel(text, description, error)) << text;
    EXPECT_THAT(error, HasSubstr(reason)) << text;
  }
  // One object's key may stand again in another object.
  host::ModelDescription description;
  std::string error;
  // "name" occurs here in the entity, both attributes, the table and the index, and the entity,
  // its table and the index are all called E. Repetition counts only within one object, and names
  // of different kinds do not clash.
  EXPECT_TRUE(host::ParseModel(R"({"diagram": "D", "entities": [{"name": "E", "attributes": [{"name": "A", "key": true},
      {"name": "B", "key": false}], "table": {"name": "E", "indexes": [{"name": "E", "members": ["A"]}]}}]})",
                               description, error))
      << error;

  // norva model refuses such a file before connecting, with exit code 2.
  zovev_test::ScopedNorvaDir dir;
  // The same fault taken through the whole command: the reason now follows the path of the file.
  const std::string file = dir.Path() + "/keys.json";
  ASSERT_TRUE(zovev_test::WriteFile(file, R"({"diagram": "D", "entities": [{"name": "E", "keyy": true}]})"));
  host::ModelOptions options;
  options.repository.repository = "demo_repo";
  options.file = file;
  std::ostringstream out, err;
  // The literal 2 fixes the number a calling script sees, where the earlier test compares with the
  // named constant.
  EXPECT_EQ(host::RunModel(options, out, err, false), 2);
  EXPECT_THAT(err.str(), HasSubstr("norva model: " + file + ": entity 1: unknown key \"keyy\""));
}

// Covers two clashes the parser can see without migrating a key: positions within one member list,
// and the names of the tables.
TEST_F(ModelCommandTest, RefusesAColumnTwiceInAnIndexAndTwoTablesOfOneName) {
  // Members are counted from 1 and compared without regard to case, so K, L, K clashes at 1 and 3,
  // and K, k at 1 and 2. A table without a name takes its entity's, which is how the empty table
  // of ORDERS meets the one ORDER calls ORDERS. When the two spellings differ, the message shows
  // both, as in (T, t).
  const std::pair<std::string, const char*> cases[] = {
      {R"({"diagram": "D", "entities": [{"name": "E", "attributes": [{"name": "K"}, {"name": "L"}],
          "table": {"indexes": [{"name": "X", "members": ["K", "L", "K"]}]}}]})",
       "entity E, table, index 1 (X): members 1 (K) and 3 (K) name one column"},
      {R"({"diagram": "D", "entities": [{"name": "E", "attributes": [{"name": "K"}],
          "table": {"indexes": [{"name": "X", "members": ["K", "k"]}]}}]})",
       "entity E, table, index 1 (X): members 1 (K) and 2 (k) name one column"},
      {R"({"diagram": "D", "entities": [{"name": "ORDER", "table": {"name": "ORDERS"}}, {"name": "ORDERS", "table": {}}]})",
       "entities ORDER and ORDERS have tables of one name (ORDERS)"},
      {R"({"diagram": "D", "entities": [{"name": "A", "table": {"name": "T"}}, {"name": "B"},
          {"name": "C", "table": {"name": "t"}}]})",
       "entities A and C have tables of one name (T, t)"},
  };
  for (const auto& [text, reason] : cases) {
    host::ModelDescription description;
    std::string error;
    EXPECT_FALSE(host::ParseModel(text, description, error)) << text;
    // Compared whole, since the positions and both names are the useful part of these messages.
    EXPECT_EQ(error, reason) << text;
  }
  // An entity without a table leaves its name free for another's table.
  host::ModelDescription description;
  std::string error;
  // B declares no table, so only A's table bears that name and the model is accepted.
  EXPECT_TRUE(host::ParseModel(R"({"diagram": "D", "entities": [{"name": "A", "table": {"name": "B"}}, {"name": "B"}]})",
                               description, error))
      << error;
}

}  // namespace
