// The lines `norva show` prints for a diagram, over a small diagram made through the host's class
// factory on the seeded repository: every kind of object, its links, members, features and the
// diagram's fonts and colours, indented by depth, in the diagram's walk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/show_print.h"
#include "host_fixture.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/column.h"
#include "zovev/decoration.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"
#include "zovev/table.h"
#include "zovev/text_block.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ShowPrintTest : public host_test::SeededRepositoryFixture {
 protected:
  void SetUp() override {
    SeededRepositoryFixture::SetUp();
    library = factory.CreateLibrary("LIB", repository, 1);
    diagram = factory.CreateDiagram("D", library, 2);
    diagram->SetDBMSId(2);
  }
  // CUSTOMER (key ID, NAME with a local domain) identifies ORDER, whose ID it migrates; ORDER
  // is hidden and has a subtype RUSH. Table CUSTOMER_T twins CUSTOMER, its column ID the key
  // attribute with the library's domain MONEY; the primary-key index twins the key group. The
  // subject area SALES holds both entities and the text block, and its stored display is current.
  void Build() {
    CFVEntity* customer = factory.CreateEntity("CUSTOMER", diagram, 10);
    CFVEntity* order = factory.CreateEntity("ORDER", diagram, 11);
    order->SetVisible(0);
    CFVEntity* rush = factory.CreateEntity("RUSH", diagram, 12);
    CFVAttribute* id = factory.CreateAttribute("ID", customer, 20);
    id->SetPrimary(1);
    CFVAttribute* name = factory.CreateAttribute("NAME", customer, 21);
    CFVDomain* local = factory.CreateDomain("NAME_D", diagram, 22);
    local->SetDomainType(CFVDomain::kLocal);
    local->SetLocalTo(name);
    CFVDependencyRelationship* places = factory.CreateDependencyRelationship(customer, order, 30);
    places->SetType(CFVRepository::m_nIdRelType);
    places->SetParentPhrase("places");
    CFVAttribute* migrated = factory.CreateAttribute("ID", order, 31);
    migrated->SetCarrierRel(places);
    migrated->SetPrimary(1);
    id->MakeChild(migrated);
    migrated->SetBaseAttribute(id);
    CFVSubtypeRelationship* kind = factory.CreateSubtypeRelationship(order, rush, 32);
    kind->SetType(CFVRepository::m_nCompleteRelType);
    kind->SetParentPhrase("is");
    CFVAttGroup* key = factory.CreateAttGroup("PK", customer, "Primary Key");
    key->Enroll(name);
    key->Enroll(id);
    customer->SetFeature("Rectangle", nullptr, nullptr, nullptr, "1,2,3,4", 0);

    CFVDomain* money = factory.CreateDomain("MONEY", library, 40);
    CFVTable* table = factory.CreateTable("CUSTOMER_T", diagram, 41, CFVRepository::m_nTableClass);
    table->SetTwin(customer);
    CFVColumn* column = factory.CreateColumn("ID", table, money, 42, CFVRepository::m_nColumnClass);
    column->SetTwin(id);
    column->SetSequence(1);
    CFVIndex* index = factory.CreateIndex("XPK", table, 43);
    index->SetType(repository->GetIndexTypeId("Primary Key"));
    index->SetUnique(1);
    index->SetTwin(key);
    CFVIndexMember* member = factory.CreateIndexMember(index, column, 44);
    member->SetSequence(1);

    CFVTextBlock* note = factory.CreateTextBlock(diagram, 50);
    note->SetName("NOTE");
    CFVSubjectArea* sales = factory.CreateSubjectArea("SALES", diagram, 51);
    sales->AddMember(customer);
    sales->AddMember(order);
    sales->AddMember(note);
    CFVStoredDisplay* display = factory.CreateStoredDisplay("Display1", sales, 52);
    display->SetFeature("Is Current", nullptr, nullptr, nullptr, int32_t{1}, 0);
    customer->SetFeature("Color1", nullptr, nullptr, display, int32_t{255}, 0);

    LOGFONT face;
    std::snprintf(face.lfFaceName, sizeof face.lfFaceName, "Arial");
    face.lfWeight = 700;
    face.lfItalic = 1;
    CFVFont* font = factory.CreateFVFont("Heading", 12, &face);
    font->SetIndex(3);
    diagram->AddDecor(font);
    diagram->AddDecor(factory.CreateFVColor("Mauve", 0x8060A0));
  }

  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
};

TEST_F(ShowPrintTest, EveryObjectOfTheDiagramOnItsLineByDepth) {
  Build();
  std::ostringstream out;
  host::PrintDiagram(diagram, 1, out);
  // The chains hold the newest first; a relationship sits in its child entity.
  const std::vector<std::string> expected = {
      "  Diagram D id 2 version 0 DBMS 2",
      "    font Heading face Arial points 12 weight 700 italic index 3",
      "    color Mauve value 0x8060a0",
      "    Entity RUSH id 12 version 0",
      "      Relationship (subtype) is id 32 version 0 type Complete Subtype parent ORDER child RUSH",
      "    Entity ORDER id 11 version 0 hidden logical order ID",
      "      Attribute ID id 31 version 0 primary key foreign key carrier places parent CUSTOMER.ID base CUSTOMER.ID",
      "      Relationship (dependency) places id 30 version 0 type Identifying parent CUSTOMER child ORDER",
      "    Entity CUSTOMER id 10 version 0 logical order ID, NAME",
      "      feature Rectangle = 1,2,3,4",
      "      feature Color1 = 255 display Display1",
      "      Attribute NAME id 21 version 0 local domain NAME_D",
      "      Attribute ID id 20 version 0 primary key",
      "      Attribute Group PK id 0 version 0 type Primary Key members NAME, ID",
      "    Table CUSTOMER_T id 41 version 0 twin Entity CUSTOMER",
      "      Column ID id 42 version 0 sequence 1 twin Attribute ID domain MONEY",
      "      Index XPK id 43 version 0 type Primary Key unique twin Attribute Group PK",
      "        Index Member - id 44 version 0 sequence 1 column ID",
      "    Domain NAME_D id 22 version 0 parent - type 2 data type 0 length 0 precision 0 nulls 65535 local to CUSTOMER.NAME",
      "    Subject Area SALES id 51 version 0 members Entity CUSTOMER, Entity ORDER, Text Block NOTE",
      "      Stored Display Display1 id 52 version 0 current",
      "        feature Is Current = 1",
      "    Text Block NOTE id 50 version 0",
  };

  EXPECT_THAT(Lines(out.str()), ::testing::ElementsAreArray(expected)) << out.str();
}

// The library's lines leave its diagrams out (the diagram prints under it on its own), a
// skipped object of the diagram still prints, as it is loaded, and a looped order ends.
TEST_F(ShowPrintTest, TheLibraryLeavesItsDiagramsOutAndTheDiagramKeepsSkippedObjects) {
  factory.CreateDomain("MONEY", library, 40);
  CFVEntity* gone = factory.CreateEntity("GONE", diagram, 10);
  gone->Skip();
  // A logical order linked into a loop ends where it comes back.
  CFVAttribute* a = factory.CreateAttribute("A", gone, 11);
  CFVAttribute* b = factory.CreateAttribute("B", gone, 12);
  b->SetNextLogical(a);
  std::ostringstream libraryOut, diagramOut;
  host::PrintLibrary(library, libraryOut);
  host::PrintDiagram(diagram, 1, diagramOut);
  EXPECT_THAT(Lines(libraryOut.str()),
              ::testing::ElementsAre("Library LIB id 1 version 0 DBMS 0",
                                     ::testing::StartsWith("  Domain MONEY id 40 version 0 parent - ")));
  EXPECT_THAT(Lines(diagramOut.str()),
              ::testing::ElementsAre("  Diagram D id 2 version 0 DBMS 2",
                                     "    Entity GONE id 10 version 0 logical order A, B (loop)",
                                     "      Attribute B id 12 version 0", "      Attribute A id 11 version 0"));
}

}  // namespace
