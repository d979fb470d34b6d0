// The diagram open against a real repository holding the fixture's full diagram: what it loads
// object by object, a second session's open beside the "Design" lock, and the refresh after
// another connection's changes, which must leave the diagram as a fresh open loads it and then
// answer "unchanged".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../core/lookup_index.h"
#include "pg_library_fixture.h"
#include "rowset/rtm.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/column.h"
#include "zovev/decoration.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/object_open.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"
#include "zovev/synonym.h"
#include "zovev/table.h"
#include "zovev/text_block.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

class DiagramOpenPg : public zovev_test::PgLibraryTest {
 protected:
  using Objects = std::map<uint32_t, CFVObject*>;

  void SetUp() override {
    PgLibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(library->Open(0), 0) << Boxes();
    full = Allocate();
    ASSERT_NE(full, nullptr);
  }

  // Another connection deletes entity 9106, subtype relationship 9112 and foreign-key attribute
  // 9127 of the fixture in one transaction.
  void DeleteSubtypeEntity() {
    Write("BEGIN");
    Write("DELETE FROM \"nrv_Foreign_Key\" WHERE \"Attribute_Id\" = 9127");
    Write("DELETE FROM \"nrv_Attribute\" WHERE \"Attribute_Id\" = 9127");
    Write("DELETE FROM \"nrv_Subtype_Relationship\" WHERE \"Relationship_Id\" = 9112");
    Write("DELETE FROM \"nrv_Relationship\" WHERE \"Relationship_Id\" = 9112");
    Write("DELETE FROM \"nrv_Entity\" WHERE \"Entity_Id\" = 9106");
    Write("DELETE FROM \"nrv_Object\" WHERE \"Object_Id\" IN (9127, 9112, 9106)");
    Write("COMMIT");
  }

  void TearDown() override {
    for (CFVDiagram* d : {fresh, full})
      if (d != nullptr) {
        if (d->IsOpen()) d->Close(0);
        d->Drop();
      }
    fresh = full = nullptr;
    PgLibraryTest::TearDown();
  }

  // A diagram object of the fixture's full diagram in the library, not opened.
  CFVDiagram* Allocate() {
    CFVObject* made = nullptr;
    EXPECT_EQ(repository->Allocate(kFullDiagram, library, made, nullptr), 0) << Boxes();
    auto* out = dynamic_cast<CFVDiagram*>(made);
    if (out == nullptr) {
      ADD_FAILURE() << "object " << kFullDiagram << " is not a diagram";
      if (made != nullptr) made->Drop();
    }
    return out;
  }

  // Every object of the diagram's walk and of the walks of its objects, by id.
  static Objects Members(CFVDiagram* of) {
    Objects out;
    std::set<CFVObject*> seen;
    std::vector<CFVObject*> open = {of};
    while (!open.empty()) {
      CFVObject* at = open.back();
      open.pop_back();
      if (!seen.insert(at).second) continue;
      if (at != of && at->GetDiagram() != of) continue;  // members of subject areas stay in the diagram
      if (at != of) out[at->GetId()] = at;
      if (CFVIterator* iterator = at->GetIterator(0)) {
        for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) open.push_back(o);
        delete iterator;
      }
    }
    return out;
  }

  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  }

  static std::string IdOf(const CFVObject* o) { return o != nullptr ? std::to_string(o->GetId()) : "-"; }

  // What the open loaded into one object: class, name, version, context and twin, the class's
  // own links and values, and its display features.
  static std::string Describe(CFVObject* o) {
    // A relationship is named by its verb phrase.
    auto* relationship = dynamic_cast<CFVRelationship*>(o);
    const char* name = relationship != nullptr ? relationship->GetName() : o->GetName();
    std::string s = std::string(o->GetClassName()) + " '" + name + "' v" + std::to_string(o->GetVersion()) +
                    " in " + IdOf(o->GetContext());
    if (o->GetTwin() != nullptr) s += " twin " + IdOf(o->GetTwin());
    if (auto* e = dynamic_cast<CFVEntity*>(o)) {
      if (!e->IsVisible()) s += " hidden";
      if (e->IsDerived()) s += " derived";
      s += " order";
      int bound = 64;  // a loop in the order is a fault of its own, not a hang
      for (CFVAttribute* a = e->GetLogicalChainAnchor(); a != nullptr && bound-- > 0; a = a->GetNextLogical())
        s += " " + IdOf(a);
    } else if (auto* a = dynamic_cast<CFVAttribute*>(o)) {
      if (a->IsPrimaryKey()) s += " pk";
      if (a->IsForeignKey())
        s += " fk " + IdOf(a->GetCarrierRel()) + " parent " + IdOf(a->GetParentAttribute()) + " base " +
             IdOf(a->GetBaseAttribute());
      s += " domain " + IdOf(a->GetDomain());
      // Its migrated children: a released child must not stay linked.
      int bound = 64;
      for (CFVAttribute* c = a->GetFirstChild(); c != nullptr && bound-- > 0; c = c->GetNextSibling())
        s += " child " + IdOf(c);
      std::vector<std::string> groups;
      for (int i = 0; i < a->GetAttGroupArraySize(); ++i) groups.push_back(IdOf(a->GetAttGroup(i)));
      std::sort(groups.begin(), groups.end());
      for (const std::string& g : groups) s += " group " + g;
    } else if (auto* d = dynamic_cast<CFVDependencyRelationship*>(o)) {
      s += " parent " + IdOf(d->GetParent()) + " child " + IdOf(d->GetChild()) + " type " +
           std::to_string(d->GetType()) + " card " + d->GetChildCardinality() + " nulls " +
           std::to_string(d->AreNullsAllowed());
    } else if (auto* t = dynamic_cast<CFVSubtypeRelationship*>(o)) {
      s += " parent " + IdOf(t->GetParent()) + " child " + IdOf(t->GetChild()) + " type " +
           std::to_string(t->GetType()) + " discriminator " + IdOf(t->GetDiscriminatorAttr());
    }
    if (auto* r = dynamic_cast<CFVRelationship*>(o)) {
      s += " rules";
      for (uint16_t v : {r->GetParentUpdate(), r->GetParentInsert(), r->GetParentDelete(), r->GetChildUpdate(),
                         r->GetChildInsert(), r->GetChildDelete()})
        s += " " + std::to_string(v);
    } else if (auto* g = dynamic_cast<CFVAttGroup*>(o)) {
      s += " type " + std::to_string(g->GetType()) + " members";
      for (CFVAttribute* m : g->GetMembers()) s += " " + IdOf(m);
    } else if (auto* m = dynamic_cast<CFVDomain*>(o)) {
      int inherited = 0;
      s += " parent " + IdOf(m->GetParent()) + " dt " + std::to_string(m->GetDataType(&inherited)) + " len " +
           std::to_string(m->GetDataLength(&inherited)) + " field '" + m->GetFieldName() + "'";
    } else if (auto* c = dynamic_cast<CFVColumn*>(o)) {
      s += " seq " + std::to_string(c->GetSequence()) + " domain " + IdOf(c->GetDomain());
    } else if (auto* y = dynamic_cast<CFVSynonym*>(o)) {
      s += " of " + IdOf(y->GetTable()) + " public " + std::to_string(y->IsPublic());
    } else if (auto* x = dynamic_cast<CFVIndex*>(o)) {
      s += " type " + std::to_string(x->GetType()) + " unique " + std::to_string(x->IsUnique() ? 1 : 0) +
           " clustered " + std::to_string(x->IsClustered() ? 1 : 0) + " size " + std::to_string(x->GetSize());
    } else if (auto* im = dynamic_cast<CFVIndexMember*>(o)) {
      s += " column " + IdOf(im->GetColumn()) + " seq " + std::to_string(im->GetSequence()) + " sort " +
           std::to_string(im->GetSortOrder() ? 1 : 0);
    } else if (auto* sa = dynamic_cast<CFVSubjectArea*>(o)) {
      std::vector<uint32_t> ids;
      for (CFVObject* member : sa->GetMembers()) ids.push_back(member != nullptr ? member->GetId() : 0);
      std::sort(ids.begin(), ids.end());
      s += " members";
      for (uint32_t id : ids) s += " " + std::to_string(id);
    }
    // Features, in a fixed order: "f<feature>/<property>[@<stored display>]=<value>".
    std::vector<std::string> features;
    for (int i = 0; i < o->GetFeatureCount(); ++i) {
      std::string f = "f" + std::to_string(o->GetFeatureId(i)) + "/" + std::to_string(o->GetFeaturePropId(i));
      if (CFVObject* display = o->GetFeatureStoredDisplay(i)) f += "@" + IdOf(display);
      const RTM_VAL v = o->GetFeatureValue(i);
      switch (o->GetFeatureType(i)) {
        case FEATURE_TYPE_NUMBER:
          f += "=n:" + std::to_string(v.lValue);
          break;
        case FEATURE_TYPE_STRING:
          f += std::string("=t:") + (v.pszValue != nullptr ? v.pszValue : "");
          break;
        default:
          f += "=?";
      }
      features.push_back(f);
    }
    std::sort(features.begin(), features.end());
    for (const std::string& f : features) s += " | " + f;
    return s;
  }

  static std::map<uint32_t, std::string> Describe(const Objects& objects) {
    std::map<uint32_t, std::string> out;
    for (const auto& [id, o] : objects) out[id] = Describe(o);
    return out;
  }

  // The diagram's decorations as "<font|color|decoration> <name>", sorted.
  static std::vector<std::string> Decorations(CFVDiagram* of) {
    std::vector<std::string> out;
    for (int i = 0; i < of->GetSizeDiagDecorTable(); ++i) {
      CFVDecoration* d = of->GetDecoration(i);
      if (d == nullptr) continue;
      const char* kind = dynamic_cast<CFVFont*>(d) ? "font" : dynamic_cast<CFVColor*>(d) ? "color" : "decoration";
      out.push_back(std::string(kind) + " " + d->GetName());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The diagram equals a fresh open of another diagram object, object by object: the same
  // descriptions and decorations, and each object identical and unmodified against its twin.
  void ExpectEqualsFreshOpen() {
    if (fresh != nullptr) {
      if (fresh->IsOpen()) fresh->Close(0);
      fresh->Drop();
    }
    fresh = Allocate();
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(fresh->Open(0), 0) << Boxes();
    const Objects mine = Members(full), theirs = Members(fresh);
    EXPECT_EQ(Describe(mine), Describe(theirs));
    EXPECT_EQ(Decorations(full), Decorations(fresh));
    EXPECT_EQ(full->Compare(fresh, 1), NRVCOMP_IDENTICAL);
    EXPECT_EQ(full->GetDBMSId(), fresh->GetDBMSId());
    EXPECT_EQ(full->GetClientId(), fresh->GetClientId());
    for (const auto& [id, o] : mine) {
      auto twin = theirs.find(id);
      if (twin == theirs.end()) continue;  // reported by the descriptions
      EXPECT_EQ(o->Compare(twin->second, 1), NRVCOMP_IDENTICAL) << Describe(o);
      EXPECT_EQ(o->IsModified(twin->second), 0) << Describe(o);
    }
  }

  // The labels of the timing notes the client's session logged since the last call.
  std::vector<std::string> NewNotes() {
    const zovev_test::PgAnswer a =
        Query(own, "SELECT \"Note_Id\", \"Note_Text\" FROM \"nrv_Note_Log\" WHERE \"Session_Id\" = $1 "
                   "AND \"Note_Id\" > $2 ORDER BY \"Note_Id\"",
              {std::to_string(repository->GetSessionId()), std::to_string(lastNote)});
    EXPECT_TRUE(a.ok) << a.message;
    std::vector<std::string> labels;
    for (size_t r = 0; r < a.rows.size(); ++r) {
      lastNote = std::stol(a.At(r, 0));
      // "[Diagram Full Diagram] <label>: 0.012 secs #objs: 45"
      std::string text = a.At(r, 1);
      const size_t open = text.find("] "), colon = text.rfind(": ", text.find(" secs"));
      if (open != std::string::npos && colon != std::string::npos && colon > open)
        text = text.substr(open + 2, colon - open - 2);
      labels.push_back(text);
    }
    return labels;
  }

  // A session of the writer's with an access to the full diagram (through one to the library).
  std::string WriterAccess() {
    const std::string session = Query(writer, "SELECT p_session_id FROM nrv_repository_open(0)").First();
    EXPECT_FALSE(session.empty());
    const std::string lib =
        Query(writer, "SELECT p_access_id FROM nrv_object_open($1, 9000, 0, 0, 1, 0)", {session}).First();
    EXPECT_FALSE(lib.empty());
    const zovev_test::PgAnswer d =
        Query(writer, "SELECT p_access_id FROM nrv_object_open($1, 9100, $2, 0, 1, 0)", {session, lib});
    EXPECT_TRUE(d.ok) << d.message;
    return d.First();
  }

  std::string LockTypeId(const char* name) {
    return Query(writer, "SELECT \"Lock_Type_Id\" FROM \"nrv_Lock_Type\" WHERE \"Lock_Type_Name\" = $1", {name})
        .First();
  }

  CFVDiagram* full = nullptr;
  CFVDiagram* fresh = nullptr;
  long lastNote = 0;
};

// What the fixture's rows make of each object (library_fixture.sql, "A diagram with every kind
// of object"). XIEREGION (9165) has no member row and is not made.
const std::map<uint32_t, std::string>& FixtureObjects() {
  static const std::map<uint32_t, std::string> expected = {
      {9101, "Entity 'Customer' v3 in 9100 twin 9150 order 9120 9122 9121"
             " | f1/1=t:Default Font | f2/0=t:Black | f3/0=t:White | f4/0@9172=t:10,10,120,80 | f6/0=n:1"},
      {9102, "Entity 'Order' v2 in 9100 twin 9151 order 9124 9123 | f1/1=t:Missing Font | f3/0=t:Mauve"},
      {9103, "Entity 'Note Keeper' v1 in 9100 hidden order 9130 9128 9129"},
      {9104, "Entity 'Customer View' v1 in 9100 derived order 9131 9132"},
      {9105, "Entity 'Person' v1 in 9100 order 9126 9125"},
      {9106, "Entity 'Employee' v1 in 9100 order 9127"},
      {9110, "Text Block '' v1 in 9100 | f5/70=t:Remember the orders"},
      {9111, "Relationship 'places' v70000 in 9102 parent 9101 child 9102 type 1 card Z nulls 0 rules 2 1 3 2 2 1"},
      {9112, "Relationship '' v1 in 9106 parent 9105 child 9106 type 3 discriminator 9125 rules 2 1 3 1 2 1"},
      {9120, "Attribute 'Customer Id' v2 in 9101 twin 9152 pk domain 9001 child 9124 group 9140 | f2/0=t:White"},
      {9121, "Attribute 'Customer Name' v1 in 9101 twin 9153 domain 9145 group 9143"},
      {9122, "Attribute 'Region' v1 in 9101 twin 9154 domain 9002 group 9143"},
      {9123, "Attribute 'Order Id' v1 in 9102 twin 9155 pk domain 9001 group 9141"},
      {9124, "Attribute 'Customer Id' v1 in 9102 twin 9156 pk fk 9111 parent 9120 base 9120 domain 9001 group 9141 group 9142"},
      {9125, "Attribute 'Person Type' v1 in 9105 domain -"},
      {9126, "Attribute 'Person Id' v1 in 9105 pk domain - child 9127"},
      {9127, "Attribute 'Person Id' v1 in 9106 pk fk 9112 parent 9126 base 9126 domain -"},
      {9128, "Attribute 'Looped A' v1 in 9103 domain -"},
      {9129, "Attribute 'Looped B' v1 in 9103 domain -"},
      {9130, "Attribute 'Loop Start' v1 in 9103 domain -"},
      {9131, "Attribute 'Circle A' v1 in 9104 domain -"},
      {9132, "Attribute 'Circle B' v1 in 9104 domain -"},
      {9140, "Attribute Group 'Customer PK' v1 in 9101 twin 9160 type 1 members 9120"},
      {9141, "Attribute Group 'Order PK' v2 in 9102 twin 9162 type 1 members 9124 9123"},
      {9142, "Attribute Group 'Order FK' v1 in 9102 type 2 members 9124"},
      {9143, "Attribute Group 'Customer AK' v1 in 9101 type 3 members 9122 9121"},
      {9145, "Domain 'Name Domain' v1 in 9100 parent 9001 dt 2 len 60 field 'NAME_FIELD'"},
      {9150, "Table 'CUSTOMER' v1 in 9100 twin 9101"},
      {9151, "Table 'ORDERS' v1 in 9100 twin 9102"},
      {9152, "Column 'CUSTOMER_ID' v1 in 9150 twin 9120 seq 1 domain 9001"},
      {9153, "Column 'CUSTOMER_NAME' v1 in 9150 twin 9121 seq 2 domain 9145"},
      {9154, "Column 'REGION' v1 in 9150 twin 9122 seq 3 domain 9002"},
      {9155, "Column 'ORDER_ID' v1 in 9151 twin 9123 seq 2 domain 9001"},
      {9156, "Column 'CUSTOMER_ID' v1 in 9151 twin 9124 seq 1 domain 9001"},
      {9157, "Synonym 'CUST' v1 in 9101 of 9150 public 1"},
      {9160, "Index 'XPKCUSTOMER' v1 in 9150 twin 9140 type 1 unique 1 clustered 1 size 1"},
      {9161, "Index Member '' v1 in 9160 column 9152 seq 1 sort 0"},
      {9162, "Index 'XPKORDERS' v2 in 9151 twin 9141 type 1 unique 1 clustered 0 size 2"},
      {9163, "Index Member '' v2 in 9162 column 9155 seq 2 sort 1"},
      {9164, "Index Member '' v1 in 9162 column 9156 seq 1 sort 0"},
      {9170, "Subject Area 'Sales' v2 in 9100 members 9101 9102 9110"},
      {9171, "Subject Area 'Empty Area' v1 in 9100 members"},
      {9172, "Stored Display 'Sales Display' v1 in 9170"},
      {9175, "Report 'Entity Report' v1 in 9100"},
  };
  return expected;
}

TEST_F(DiagramOpenPg, OpensExactlyAsInserted) {
  ASSERT_EQ(full->Open(0), 0) << Boxes();
  EXPECT_TRUE(full->IsOpen());
  EXPECT_NE(full->GetAccessId(), 0);
  EXPECT_EQ(full->GetDBMSId(), 2);
  EXPECT_EQ(full->GetClientId(), 101);
  EXPECT_TRUE(full->GetStatus() & 0x0002);
  EXPECT_FALSE(full->IsLocked("Design"));

  const Objects objects = Members(full);
  const std::map<uint32_t, std::string> described = Describe(objects);
  // Object by object first, so that one wrong object reads as one failure.
  for (const auto& [id, line] : FixtureObjects()) {
    auto found = described.find(id);
    if (found == described.end())
      ADD_FAILURE() << "object " << id << " was not loaded: " << line;
    else
      EXPECT_EQ(found->second, line) << "object " << id;
  }
  for (const auto& [id, line] : described)
    EXPECT_EQ(FixtureObjects().count(id), 1u) << "object " << id << " is not in the fixture: " << line;

  // The diagram's own feature, and the fonts and colours its features name: the known ones and
  // the inherited ones; the unknown ones gave their messages, a font without a name none.
  EXPECT_THAT(Describe(full), HasSubstr("| f1/0=t:Default Font"));
  EXPECT_EQ(Decorations(full),
            (std::vector<std::string>{"color Black", "color Inherit PK", "color Inherit Rel.", "color White",
                                      "font Default Font", "font Inherit PK", "font Inherit Rel."}));
  const std::string boxes = Boxes();
  EXPECT_THAT(boxes, HasSubstr("Error retrieving display features: 'Missing Font' is not a valid font name"));
  EXPECT_THAT(boxes, HasSubstr("Error retrieving display features: 'Mauve' is not a valid color name"));
  // The one missing reference is the member-less index's NULL column: it is not made.
  EXPECT_THAT(boxes, HasSubstr("Bad Column id 0 in Index 'XIEREGION'"));
  EXPECT_EQ(Count(boxes, "Bad "), 1u) << boxes;
  EXPECT_THAT(boxes, Not(HasSubstr("Error retrieving properties")));

  // Logical orders that loop end where the loop comes back; the successor each loop's last
  // attribute names is kept as dangling.
  auto* loopEnd = dynamic_cast<CFVAttribute*>(objects.count(9129) ? objects.at(9129) : nullptr);
  auto* circleEnd = dynamic_cast<CFVAttribute*>(objects.count(9132) ? objects.at(9132) : nullptr);
  ASSERT_NE(loopEnd, nullptr);
  ASSERT_NE(circleEnd, nullptr);
  EXPECT_EQ(full->GetDanglingSuccessorId(loopEnd), 9128u);
  EXPECT_EQ(full->GetDanglingSuccessorId(circleEnd), 9131u);
  // The stored display holds the rectangle's stored display by identity.
  EXPECT_EQ(objects.at(9101)->GetFeatureStoredDisplay(objects.at(9101)->FindFeature(4, 0, objects.at(9172))),
            objects.at(9172));

  // A second open without the refresh bit loads nothing again.
  ASSERT_EQ(full->Open(0), 0) << Boxes();
  EXPECT_EQ(Members(full), objects);
  EXPECT_EQ(Describe(objects), described);
}

TEST_F(DiagramOpenPg, ADesignOpenHoldsTheLockBesideAnotherSessionsOpen) {
  // Another session has the diagram open without a lock.
  const std::string otherAccess = WriterAccess();
  ASSERT_FALSE(otherAccess.empty());

  // Mode 0x0084: open on the server without contents, then "Design".
  ASSERT_EQ(full->Open(NRV_OPEN_NO_CONTENTS | NRV_OPEN_DESIGN_LOCK), 0) << Boxes();
  EXPECT_TRUE(full->IsOpen());
  EXPECT_NE(full->GetAccessId(), 0);
  EXPECT_TRUE(full->IsLocked("Design"));
  EXPECT_TRUE(Members(full).empty());
  EXPECT_EQ(Query(own, "SELECT l.\"Session_Id\" FROM \"nrv_Lock\" l JOIN \"nrv_Lock_Type\" t "
                       "ON t.\"Lock_Type_Id\" = l.\"Lock_Type_Id\" "
                       "WHERE l.\"Object_Id\" = 9100 AND t.\"Lock_Type_Name\" = 'Design'")
                .Column(0),
            std::vector<std::string>{std::to_string(repository->GetSessionId())});

  // A second open of another diagram object loads in full beside it and takes no lock of its
  // own accord: its access holds none.
  fresh = Allocate();
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(fresh->Open(0), 0) << Boxes();
  EXPECT_NE(fresh->GetAccessId(), full->GetAccessId());
  EXPECT_FALSE(fresh->IsLocked("Design"));
  EXPECT_EQ(Members(fresh).size(), FixtureObjects().size());

  // The other session, whether its access is older or newer, cannot take "Design".
  const std::string design = LockTypeId("Design");
  ASSERT_FALSE(design.empty());
  EXPECT_TRUE(Refused(Query(writer, "SELECT nrv_object_lock($1, 0, 0, $2)", {otherAccess, design}), "20004"));
  const std::string later = WriterAccess();
  ASSERT_FALSE(later.empty());
  EXPECT_TRUE(Refused(Query(writer, "SELECT nrv_object_lock($1, 0, 0, $2)", {later, design}), "20004"));
  EXPECT_TRUE(full->IsLocked("Design"));
}

TEST_F(DiagramOpenPg, ARefreshEqualsAFreshOpenAndThenAnswersUnchanged) {
  ASSERT_EQ(full->Open(0), 0) << Boxes();
  const Objects before = Members(full);

  // The writer renames Customer, reverses the order of Region and Customer Name, takes Customer
  // Name out of Customer AK, adds an attribute Order Date to Order with its column in ORDERS,
  // and deletes Employee with its subtype relationship.
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Client' WHERE \"Object_Id\" = 9101");
  Write("BEGIN");
  Write("UPDATE \"nrv_Attribute\" SET \"Successor_Attribute_Id\" = 9121 WHERE \"Attribute_Id\" = 9120");
  Write("UPDATE \"nrv_Attribute\" SET \"Successor_Attribute_Id\" = 9122 WHERE \"Attribute_Id\" = 9121");
  Write("UPDATE \"nrv_Attribute\" SET \"Successor_Attribute_Id\" = 0 WHERE \"Attribute_Id\" = 9122");
  Write("COMMIT");
  Write("DELETE FROM \"nrv_Attribute_Group_Member\" WHERE \"Group_Id\" = 9143 AND \"Attribute_Id\" = 9121");
  const std::string att = Query(writer, "SELECT nextval('\"nrv_Object_Id_Seq\"')").First();
  const std::string col = Query(writer, "SELECT nextval('\"nrv_Object_Id_Seq\"')").First();
  ASSERT_FALSE(att.empty());
  ASSERT_FALSE(col.empty());
  Write("BEGIN");
  Write("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\", "
        "\"Parent_Container_Occurrence\", \"Parent_Container_Relationship\", \"Version\", \"Twin_Id\") VALUES "
        "(" + att + ", 5, 'Order Date', 9100, 9102, 1, 1, 0), (" + col + ", 9, 'ORDER_DATE', 9100, 9151, 1, 1, " +
        att + ")");
  Write("INSERT INTO \"nrv_Attribute\" (\"Attribute_Id\", \"Entity_Id\", \"Is_Primary_Key\", \"Is_Foreign_Key\", "
        "\"Successor_Attribute_Id\") VALUES (" + att + ", 9102, 0, 0, 0)");
  Write("UPDATE \"nrv_Attribute\" SET \"Successor_Attribute_Id\" = " + att + " WHERE \"Attribute_Id\" = 9123");
  Write("INSERT INTO \"nrv_Column\" (\"Column_Id\", \"Table_Id\", \"Sequence_Number\", \"Domain_Id\") VALUES (" + col +
        ", 9151, 3, 9002)");
  Write("COMMIT");
  DeleteSubtypeEntity();

  repository->SetTiming(1);
  NewNotes();
  ASSERT_EQ(full->Open(NRV_OPEN_REFRESH), 0) << Boxes();
  EXPECT_THAT(NewNotes(), ::testing::Contains("Load attributes"));
  const Objects after = Members(full);
  const auto attId = static_cast<uint32_t>(std::stoul(att)), colId = static_cast<uint32_t>(std::stoul(col));
  // What stayed is the same object; what was deleted is gone; what was added is there.
  for (const auto& [id, o] : before) {
    if (id == 9106 || id == 9112 || id == 9127) {
      EXPECT_EQ(after.count(id), 0u) << "object " << id << " was not released";
      continue;
    }
    auto found = after.find(id);
    if (found == after.end())
      ADD_FAILURE() << "object " << id << " went: " << Describe(o);
    else
      EXPECT_EQ(found->second, o) << "object " << id << " was made again";
  }
  EXPECT_EQ(after.size(), before.size() - 3 + 2);
  const std::map<uint32_t, std::string> described = Describe(after);
  auto line = [&](uint32_t id) { return described.count(id) ? described.at(id) : std::string("(none)"); };
  EXPECT_EQ(line(9101), "Entity 'Client' v3 in 9100 twin 9150 order 9120 9121 9122 | f1/1=t:Default Font | f2/0=t:Black"
                        " | f3/0=t:White | f4/0@9172=t:10,10,120,80 | f6/0=n:1");
  EXPECT_EQ(line(9102), "Entity 'Order' v2 in 9100 twin 9151 order 9124 9123 " + att +
                            " | f1/1=t:Missing Font | f3/0=t:Mauve");
  EXPECT_EQ(line(9143), "Attribute Group 'Customer AK' v1 in 9101 type 3 members 9122");
  EXPECT_EQ(line(9121), "Attribute 'Customer Name' v1 in 9101 twin 9153 domain 9145");
  EXPECT_EQ(line(9105), "Entity 'Person' v1 in 9100 order 9126 9125");
  EXPECT_EQ(line(9126), "Attribute 'Person Id' v1 in 9105 pk domain -");
  EXPECT_EQ(line(attId), "Attribute 'Order Date' v1 in 9102 twin " + col + " domain 9002");
  EXPECT_EQ(line(colId), "Column 'ORDER_DATE' v1 in 9151 twin " + att + " seq 3 domain 9002");
  // The unchanged keep their values once: nothing doubled.
  for (uint32_t id : {9110u, 9120u, 9141u, 9152u, 9160u, 9162u, 9170u, 9172u, 9175u})
    EXPECT_EQ(line(id), FixtureObjects().at(id)) << "object " << id;
  ExpectEqualsFreshOpen();

  // Nothing changed since: the next refresh makes only the status call (with timing on, every
  // call is noted in the server log) and loads nothing, so it notes no phase, only the two final
  // laps.
  const std::map<uint32_t, std::string> settled = Describe(Members(full));
  NewNotes();
  ASSERT_EQ(full->Open(NRV_OPEN_REFRESH), 0) << Boxes();
  EXPECT_THAT(NewNotes(), ElementsAre(StartsWith("nrv_access_status "), "Finish open", "Load diagram from server"));
  EXPECT_EQ(Describe(Members(full)), settled);
  // The fresh open's own access does not disturb the first: still unchanged.
  ASSERT_EQ(full->Open(NRV_OPEN_REFRESH), 0) << Boxes();
  EXPECT_THAT(NewNotes(), ElementsAre(StartsWith("nrv_access_status "), "Finish open", "Load diagram from server"));
}

TEST_F(DiagramOpenPg, AWriteCommittedAfterARefreshShowsAtTheNextRefresh) {
  ASSERT_EQ(full->Open(0), 0) << Boxes();
  Write("BEGIN");
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Purchase' WHERE \"Object_Id\" = 9102");
  Write("UPDATE \"nrv_Attribute\" SET \"Successor_Attribute_Id\" = 0 WHERE \"Attribute_Id\" = 9124");
  Write("UPDATE \"nrv_Attribute\" SET \"Successor_Attribute_Id\" = 9124 WHERE \"Attribute_Id\" = 9123");
  // A refresh while the write runs sees none of it.
  ASSERT_EQ(full->Open(NRV_OPEN_REFRESH), 0) << Boxes();
  EXPECT_EQ(Describe(Members(full).at(9102)), FixtureObjects().at(9102));
  Write("COMMIT");

  ASSERT_EQ(full->Open(NRV_OPEN_REFRESH), 0) << Boxes();
  const Objects after = Members(full);
  ASSERT_EQ(after.count(9102), 1u);
  EXPECT_EQ(Describe(after.at(9102)), "Entity 'Purchase' v2 in 9100 twin 9151 order 9123 9124"
                                      " | f1/1=t:Missing Font | f3/0=t:Mauve");
  ExpectEqualsFreshOpen();
}

// A refresh answers alike whether the walk indexes answer its ids or the diagram and library are
// walked for them (indexes off): renamed, added and deleted objects, then a fresh open's equal.
TEST_F(DiagramOpenPg, ARefreshWithoutTheWalkIndexesAnswersAlike) {
  for (bool indexing : {false, true}) {
    SCOPED_TRACE(indexing ? "indexes" : "walks");
    ASSERT_EQ(full->Open(0), 0) << Boxes();
    const std::string name = indexing ? "Client" : "Patron";
    Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = '" + name + "' WHERE \"Object_Id\" = 9101");
    const std::string att = Query(writer, "SELECT nextval('\"nrv_Object_Id_Seq\"')").First();
    ASSERT_FALSE(att.empty());
    Write("BEGIN");
    Write("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\", "
          "\"Parent_Container_Occurrence\", \"Parent_Container_Relationship\", \"Version\", \"Twin_Id\") VALUES "
          "(" + att + ", 5, 'Order Date', 9100, 9102, 1, 1, 0)");
    Write("INSERT INTO \"nrv_Attribute\" (\"Attribute_Id\", \"Entity_Id\", \"Is_Primary_Key\", \"Is_Foreign_Key\", "
          "\"Successor_Attribute_Id\") VALUES (" + att + ", 9102, 0, 0, 0)");
    Write("UPDATE \"nrv_Attribute\" SET \"Successor_Attribute_Id\" = " + att + " WHERE \"Attribute_Id\" = 9123");
    Write("COMMIT");
    if (indexing) {
      DeleteSubtypeEntity();
    }
    const Objects before = Members(full);
    CFVLookupIndex::SetIndexing(indexing);
    const NRVRC rc = full->Open(NRV_OPEN_REFRESH);
    CFVLookupIndex::SetIndexing(true);
    ASSERT_EQ(rc, 0) << Boxes();
    const Objects after = Members(full);
    for (const auto& [id, o] : before) {
      if (id == 9106 || id == 9112 || id == 9127) continue;
      auto found = after.find(id);
      ASSERT_TRUE(found != after.end()) << "object " << id << " went";
      EXPECT_EQ(found->second, o) << "object " << id << " was made again";
    }
    const std::map<uint32_t, std::string> described = Describe(after);
    ASSERT_EQ(described.count(9101), 1u);
    EXPECT_EQ(described.at(9101).rfind("Entity '" + name + "' v", 0), 0u) << described.at(9101);
    const auto attId = static_cast<uint32_t>(std::stoul(att));
    ASSERT_EQ(described.count(attId), 1u);
    EXPECT_EQ(described.at(attId), "Attribute 'Order Date' v1 in 9102 domain -");
    EXPECT_EQ(after.count(9106), indexing ? 0u : before.count(9106));
    ExpectEqualsFreshOpen();
  }
}

// What a subject area holds of its permissions: its flags, then its row set's name, columns
// (name:type) and rows, every cell as text.
std::string PermissionsOf(CFVObject* area) {
  std::string out = "profile " + std::to_string(area->HasProfile()) + " class " +
                    std::to_string(area->IsPermissionClass() ? 1 : 0);
  const RTM_HANDLE rows = area->GetPermissions();
  if (rows == 0) return out + " no rows";
  out += std::string(" ") + RtmGetTableName(rows) + ":";
  const int columns = RtmGetColumnCount(rows);
  for (int c = 0; c < columns; ++c)
    out += std::string(" ") + RtmGetColumnName(rows, c) + ":" + std::to_string(RtmGetColumnType(rows, c));
  for (RTM_ROW row = RtmGetRow(rows, 0); row != 0; row = RtmGetNextRow(rows, row)) {
    out += " |";
    for (int c = 0; c < columns; ++c) {
      if (RtmIsNull(c, row))
        out += " NULL";
      else if (RtmGetColumnType(rows, c) == RTM_STRING)
        out += std::string(" ") + RtmGetValue(c, row).pszValue;
      else
        out += " " + std::to_string(RtmGetValue(c, row).lValue);
    }
  }
  return out;
}

TEST_F(DiagramOpenPg, TheSubjectAreasPermissionsOfTheOpenAreWhatEachAreaLoadsAlone) {
  const std::string user =
      Query(own, "SELECT \"User_Id\"::text FROM \"nrv_User\" WHERE \"Login_Name\" = session_user").First();
  ASSERT_FALSE(user.empty());
  // Sales: two profiles, the lower one's two rows count; Empty Area: a profile without rows; the
  // library: a profile the areas do not read.
  struct Profile {
    int id;
    int object;
    std::vector<std::string> rows;  // target, context, action, granted
  };
  for (const Profile& p : {Profile{9302, 9170, {"4, 17, 6, 1", "9, 17, 8, 0"}}, Profile{9303, 9170, {"4, 17, 3, 1"}},
                           Profile{9304, 9171, {}}, Profile{9305, kLibrary, {"4, 2, 6, 0"}}}) {
    const std::string id = std::to_string(p.id);
    Write("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES (" + id +
          ", 19, 'P" + id + "', 1)");
    Write("INSERT INTO \"nrv_Permission_Profile\" (\"Profile_Id\") VALUES (" + id + ")");
    for (const std::string& r : p.rows)
      Write("INSERT INTO \"nrv_Permission\" (\"Profile_Id\", \"Target_Class_Id\", \"Context_Class_Id\", \"Action_Id\", "
            "\"Granted\") VALUES (" + id + ", " + r + ")");
    Write("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") VALUES (" + id + ", " +
          user + ", " + std::to_string(p.object) + ")");
  }
  ASSERT_EQ(full->Open(0), 0) << Boxes();
  std::map<uint32_t, std::string> opened;
  for (const auto& [id, object] : Members(full))
    if (object->GetClass() == CFVRepository::m_nSubjectAreaClass) opened[id] = PermissionsOf(object);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_THAT(opened[9170], StartsWith("profile 1 class "));
  EXPECT_THAT(opened[9170], HasSubstr("| 6 17 4 1 Set Property"));
  EXPECT_THAT(opened[9170], Not(HasSubstr("| 3 17 4")));
  EXPECT_THAT(opened[9171], HasSubstr("profile 0 class "));
  EXPECT_THAT(opened[9171], HasSubstr("no rows"));
  // Each area's own load gives the same.
  for (const auto& [id, object] : Members(full)) {
    if (object->GetClass() != CFVRepository::m_nSubjectAreaClass) continue;
    ASSERT_EQ(object->LoadPermissions(), 0) << Boxes();
    EXPECT_EQ(PermissionsOf(object), opened[id]) << id;
  }
}

}  // namespace
