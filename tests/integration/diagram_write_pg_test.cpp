// A whole diagram written through the writers of every model class on a real repository: the
// fixture's full diagram, held in memory as the contents of a new empty diagram, is written one
// update of the script from the empty stored image at a time, in the script's order. The diagram
// open reads back what was written, the stored successor links follow each entity's logical
// order, and the deletes of the written objects leave no row naming a missing object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pg_library_fixture.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/column.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/object_open.h"
#include "zovev/relationship.h"
#include "zovev/repository.h"
#include "zovev/table.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

namespace {

using Answer = zovev_test::PgAnswer;

class DiagramWritePg : public zovev_test::PgLibraryTest {
 protected:
  void SetUp() override {
    PgLibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(library->Open(0), 0) << Boxes();
    // The new empty diagram, made by the library's writers and opened for editing.
    written = factory.CreateDiagram("Written Diagram", library, 0);
    ASSERT_NE(written, nullptr);
    keep.push_back(written);
    ASSERT_EQ(written->SecureServerCreate(), 0) << Boxes();
    ASSERT_NE(written->GetId(), 0u);
    ASSERT_EQ(written->Open(NRV_OPEN_EDIT_LOCK), 0) << Boxes();
    // The image to write: the full diagram as the new diagram's contents. It writes under the new
    // diagram's access; its own goes back before it closes.
    image = Open(kFullDiagram);
    ASSERT_NE(image, nullptr);
    imageAccess = image->GetAccessId();
    image->SetName(written->GetName());
    image->SetAccessId(written->GetAccessId());
    // The image holds a synonym, whose create must come after its table's.
    size_t synonyms = 0;
    for (const auto& [id, o] : Members(image))
      if (o->GetClass() == static_cast<int16_t>(CFVRepository::m_nSynonymClass)) ++synonyms;
    ASSERT_EQ(synonyms, 1u);
  }
  void TearDown() override {
    script.reset();
    if (image != nullptr) image->SetAccessId(imageAccess);
    for (auto it = keep.rbegin(); it != keep.rend(); ++it)
      if (CFVObject* o = *it; o != nullptr) {
        if (o->IsOpen()) o->Close(0);
        o->Drop();
      }
    PgLibraryTest::TearDown();
  }

  CFVDiagram* Open(uint32_t id) {
    CFVObject* made = nullptr;
    EXPECT_EQ(repository->Allocate(id, library, made, nullptr), 0) << Boxes();
    auto* opened = dynamic_cast<CFVDiagram*>(made);
    if (opened == nullptr) return nullptr;
    keep.push_back(opened);
    EXPECT_EQ(opened->Open(0), 0) << Boxes();
    return opened;
  }
  std::string One(const std::string& sql, const std::vector<std::string>& params = {}) {
    const Answer a = Query(own, sql, params);
    EXPECT_TRUE(a.ok) << sql << ": " << a.message;
    return a.First();
  }
  static std::string Id(uint32_t id) { return std::to_string(id); }
  static std::string Id(CFVObject* o) { return std::to_string(o->GetId()); }

  // The objects of a diagram's walk by id.
  static std::map<uint32_t, CFVObject*> Members(CFVObject* of) {
    std::map<uint32_t, CFVObject*> out;
    if (CFVIterator* iterator = of->GetIterator(0x40)) {
      for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) out[o->GetId()] = o;
      delete iterator;
    }
    return out;
  }
  // The objects of a diagram's walk of one class, by name.
  static std::map<std::string, CFVObject*> Named(CFVObject* of, uint16_t classId) {
    std::map<std::string, CFVObject*> out;
    if (CFVIterator* iterator = of->GetIterator(0x40)) {
      for (CFVObject* o = iterator->GetFirst(classId); o != nullptr; o = iterator->GetNext())
        out[o->GetName() != nullptr ? o->GetName() : ""] = o;
      delete iterator;
    }
    return out;
  }

  // Builds the script from the empty stored image to the image and runs every update's server
  // write in the script's order; the description of the first failure, or empty.
  std::string WriteImage() {
    script = std::make_unique<CFVUpdateScript>(written);
    if (script->Build(written, image, 0, 0, 1) != NRVRC_OK) return "the script did not build";
    if (script->IsEmpty()) return "the script is empty";
    // The script's order: its list, by ascending order number.
    CFVUpdatePosition at = script->GetHeadPosition();
    while (at) {
      CFVUpdate* update = script->GetNext(at);
      const NRVRC rc = update->ServerExecute();
      if (rc != NRVRC_OK) {
        CFVObject* o = update->GetObject();
        return "update " + std::to_string(update->GetOrder()) + " of " +
               (o != nullptr && o->GetName() != nullptr ? o->GetName() : "?") + " (" +
               (o != nullptr ? o->GetClassName() : "") + "): " + std::to_string(rc) + " " + Boxes();
      }
    }
    return "";
  }

  // Every reference of a model row to an object that is not there, one line each.
  std::string Dangling() {
    static const char* const kReferences[][3] = {
        {"nrv_Object", "Object_Id", "Twin_Id"},
        {"nrv_Object", "Object_Id", "Container_Id"},
        {"nrv_Object", "Object_Id", "Parent_Container_Occurrence"},
        {"nrv_Object_Feature", "Object_Id", "Object_Id"},
        {"nrv_Object_Feature", "Object_Id", "Stored_Display_Id"},
        {"nrv_Object_Physical_Property", "Object_Id", "Object_Id"},
        {"nrv_Object_Physical_Property", "Object_Id", "Value_Object_Id"},
        {"nrv_Object_Text_Value", "Object_Id", "Object_Id"},
        {"nrv_Entity", "Entity_Id", "Entity_Id"},
        {"nrv_Relationship", "Relationship_Id", "Relationship_Id"},
        {"nrv_Relationship", "Relationship_Id", "Parent_Id"},
        {"nrv_Relationship", "Relationship_Id", "Child_Id"},
        {"nrv_Dependency_Relationship", "Relationship_Id", "Relationship_Id"},
        {"nrv_Subtype_Relationship", "Relationship_Id", "Relationship_Id"},
        {"nrv_Subtype_Relationship", "Relationship_Id", "Discriminator_Id"},
        {"nrv_Attribute", "Attribute_Id", "Attribute_Id"},
        {"nrv_Attribute", "Attribute_Id", "Entity_Id"},
        {"nrv_Attribute", "Attribute_Id", "Successor_Attribute_Id"},
        {"nrv_Foreign_Key", "Attribute_Id", "Attribute_Id"},
        {"nrv_Foreign_Key", "Attribute_Id", "Relationship_Id"},
        {"nrv_Foreign_Key", "Attribute_Id", "Parent_Attribute_Id"},
        {"nrv_Foreign_Key", "Attribute_Id", "Base_Attribute_Id"},
        {"nrv_Attribute_Group", "Group_Id", "Group_Id"},
        {"nrv_Attribute_Group", "Group_Id", "Entity_Id"},
        {"nrv_Attribute_Group_Member", "Group_Id", "Group_Id"},
        {"nrv_Attribute_Group_Member", "Group_Id", "Attribute_Id"},
        {"nrv_Subject_Area", "Subject_Area_Id", "Subject_Area_Id"},
        {"nrv_Subject_Area_Member", "Subject_Area_Id", "Subject_Area_Id"},
        {"nrv_Subject_Area_Member", "Subject_Area_Id", "Member_Id"},
        {"nrv_Stored_Display", "Stored_Display_Id", "Stored_Display_Id"},
        {"nrv_Stored_Display", "Stored_Display_Id", "Subject_Area_Id"},
        {"nrv_Domain", "Domain_Id", "Domain_Id"},
        {"nrv_Domain", "Domain_Id", "Parent_Domain_Id"},
        {"nrv_Table", "Table_Id", "Table_Id"},
        {"nrv_Synonym", "Synonym_Id", "Synonym_Id"},
        {"nrv_Synonym", "Synonym_Id", "Table_Id"},
        {"nrv_Column", "Column_Id", "Column_Id"},
        {"nrv_Column", "Column_Id", "Table_Id"},
        {"nrv_Column", "Column_Id", "Domain_Id"},
        {"nrv_Index", "Index_Id", "Index_Id"},
        {"nrv_Index_Member", "Member_Id", "Member_Id"},
        {"nrv_Index_Member", "Member_Id", "Index_Id"},
        {"nrv_Index_Member", "Member_Id", "Column_Id"},
    };
    std::string sql;
    for (const auto& r : kReferences) {
      if (!sql.empty()) sql += " UNION ALL ";
      sql += std::string("SELECT '") + r[0] + "." + r[2] + ": ' || t.\"" + r[1] + "\" FROM \"" + r[0] +
             "\" t WHERE COALESCE(t.\"" + r[2] + "\", 0) <> 0 AND NOT EXISTS (SELECT 1 FROM \"nrv_Object\" o "
             "WHERE o.\"Object_Id\" = t.\"" + r[2] + "\")";
    }
    return One("SELECT string_agg(x, E'\\n') FROM (" + sql + ") AS d(x)");
  }

  // The stored successor chain of an entity's attributes, from the one no other names.
  std::vector<std::string> StoredOrder(uint32_t entity) {
    const Answer a = Query(own,
                           "WITH RECURSIVE a AS (SELECT \"Attribute_Id\", \"Successor_Attribute_Id\" FROM "
                           "\"nrv_Attribute\" WHERE \"Entity_Id\" = $1), walk(id, next, n) AS (SELECT "
                           "\"Attribute_Id\", \"Successor_Attribute_Id\", 1 FROM a WHERE \"Attribute_Id\" NOT IN "
                           "(SELECT \"Successor_Attribute_Id\" FROM a) UNION ALL SELECT a.\"Attribute_Id\", "
                           "a.\"Successor_Attribute_Id\", walk.n + 1 FROM walk JOIN a ON a.\"Attribute_Id\" = "
                           "walk.next WHERE walk.n < 50) SELECT o.\"Object_Name\" FROM walk JOIN \"nrv_Object\" o "
                           "ON o.\"Object_Id\" = walk.id ORDER BY walk.n",
                           {Id(entity)});
    EXPECT_TRUE(a.ok) << a.message;
    std::vector<std::string> names;
    for (const auto& row : a.rows) names.push_back(row.at(0));
    return names;
  }
  // An entity's attributes in the client's logical order.
  static std::vector<std::string> LogicalOrder(CFVEntity* entity) {
    std::vector<std::string> names;
    for (CFVAttribute* a = entity->GetLogicalChainAnchor(); a != nullptr && names.size() < 50; a = a->GetNextLogical())
      names.push_back(a->GetName() != nullptr ? a->GetName() : "");
    return names;
  }

  CFVDiagram* written = nullptr;
  CFVDiagram* image = nullptr;
  NRV_ACCESS_ID imageAccess = 0;
  std::unique_ptr<CFVUpdateScript> script;
  std::vector<CFVObject*> keep;
};

TEST_F(DiagramWritePg, WrittenOneUpdateAtATimeTheDiagramComesBackIdentical) {
  ASSERT_EQ(WriteImage(), "");
  const uint32_t diagramId = written->GetId();
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Container_Id\" = $1 AND \"Object_Id\" BETWEEN "
                "9100 AND 9299",
                {Id(diagramId)}),
            "0")
      << "every object is new";

  CFVDiagram* back = Open(diagramId);
  ASSERT_NE(back, nullptr);
  const std::map<uint32_t, CFVObject*> mine = Members(image), theirs = Members(back);
  for (const auto& [id, o] : mine) {
    auto twin = theirs.find(id);
    ASSERT_NE(twin, theirs.end()) << o->GetClassName() << " " << (o->GetName() ? o->GetName() : "");
    EXPECT_EQ(o->Compare(twin->second, 3), NRVCOMP_IDENTICAL) << o->GetClassName() << " " << o->GetName();
  }
  EXPECT_EQ(theirs.size(), mine.size());
  // Nothing is left to write: the script from the reopened diagram to the image is empty.
  CFVUpdateScript again(back);
  ASSERT_EQ(again.Build(back, image, 0, 0, 0), NRVRC_OK);
  EXPECT_EQ(again.GetCount(), 0u);

  // Each entity's stored successor links follow its logical order.
  for (const auto& [name, o] : Named(image, CFVRepository::m_nEntityClass)) {
    auto* entity = dynamic_cast<CFVEntity*>(o);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(StoredOrder(entity->GetId()), LogicalOrder(entity)) << name;
  }
  EXPECT_EQ(Dangling(), "");
}

// The object of the image of a class with the name, or null.
CFVObject* Find(CFVObject* of, uint16_t classId, const std::string& name) {
  CFVObject* found = nullptr;
  if (CFVIterator* iterator = of->GetIterator(0x40)) {
    for (CFVObject* o = iterator->GetFirst(classId); o != nullptr && found == nullptr; o = iterator->GetNext())
      if (o->GetName() != nullptr && name == o->GetName()) found = o;
    delete iterator;
  }
  return found;
}

TEST_F(DiagramWritePg, EachDeleteOfAWrittenObjectLeavesNoRowNamingAMissingObject) {
  ASSERT_EQ(WriteImage(), "");
  ASSERT_EQ(Dangling(), "");
  const auto relationshipTo = [&](const std::string& child) -> CFVObject* {
    for (const auto& [id, o] : Members(image))
      if (auto* r = dynamic_cast<CFVRelationship*>(o); r != nullptr && r->GetChild() != nullptr &&
                                                          child == r->GetChild()->GetName())
        return r;
    return nullptr;
  };
  const auto memberOn = [&](const std::string& index, const std::string& column) -> CFVObject* {
    for (const auto& [id, o] : Members(image))
      if (auto* m = dynamic_cast<CFVIndexMember*>(o); m != nullptr && m->GetIndex() != nullptr &&
                                                      m->GetColumn() != nullptr && index == m->GetIndex()->GetName() &&
                                                      column == m->GetColumn()->GetName())
        return m;
    return nullptr;
  };
  CFVObject* orders = Find(image, CFVRepository::m_nEntityClass, "Order");
  ASSERT_NE(orders, nullptr);
  // Each delete takes objects the later ones do not name, so that each runs on a stored object.
  struct Case {
    const char* what;
    CFVObject* object;
  };
  const Case cases[] = {
      {"an index member", memberOn("XPKORDERS", "ORDER_ID")},
      {"an index with its member", Find(image, CFVRepository::m_nIndexClass, "XPKCUSTOMER")},
      {"a column an index member names", Find(image, CFVRepository::m_nColumnClass, "CUSTOMER_ID")},
      {"a key group", Find(image, CFVRepository::m_nAttGroupClass, "Customer AK")},
      {"a migrated attribute in key groups", Find(orders, CFVRepository::m_nAttributeClass, "Customer Id")},
      {"a subtype relationship with a discriminator", relationshipTo("Employee")},
      {"the discriminator's entity", Find(image, CFVRepository::m_nEntityClass, "Person")},
      {"the child entity of a relationship", orders},
      {"a table with its columns and index", Find(image, CFVRepository::m_nTableClass, "CUSTOMER")},
      {"an entity with its attributes and key groups", Find(image, CFVRepository::m_nEntityClass, "Customer")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.object, nullptr);
    const std::string id = Id(c.object);
    ASSERT_NE(id, "0");
    ASSERT_EQ(c.object->ServerDelete(), 0) << Boxes();
    EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" = $1", {id}), "0");
    EXPECT_EQ(Dangling(), "");
  }
}

}  // namespace
