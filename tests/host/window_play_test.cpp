// The host's window playing a script over its in-memory model: a diagram shown and read back, a
// script from one image to another played into the window showing the first, the answers of the
// callbacks, and the model written back, on the seeded system tables without a server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../scripts/script_text.h"
#include "host/model_command.h"
#include "host/window_model.h"
#include "host/window_play.h"
#include "host_fixture.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/column.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/table.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using Edit = std::function<void(CFVDiagram*)>;

// Builds the images the tests compare. Make gives each image a library of its own but the same
// fixed ids, so one object can be looked up by the same id in the pre-image and in the post-image.
// Show, Play and ReadBack move data between an image and a window, while Lines and Written turn a
// model into something to compare: Written by exact text, ids and order included, Lines by content
// alone.
class WindowPlayTest : public host_test::SeededRepositoryFixture {
 protected:
  // The libraries are dropped first, while what the base fixture set up for them is still in
  // place.
  void TearDown() override {
    for (CFVLibrary* l : libraries) l->Drop();
    host_test::SeededRepositoryFixture::TearDown();
  }

  // A library L with the domain Money (9010) and one diagram Sales: Customer (9101, a definition:
  // Customer Id 9120 key, Region 9122; key group Customer AK 9130 of Customer Id; table CUSTOMER
  // 9150 with columns CUSTOMER_ID 9151 (Money) and NOTE 9152, index XAKCUSTOMER 9160 of Customer
  // AK with member CUSTOMER_ID 9161) and Order (9102: Order Id 9123 key), and Customer "places"
  // Order (9170). The edit, when given, changes it.
  CFVDiagram* Make(const Edit& edit = {}) {
    CFVClassFactory* f = CFVObject::m_pClassFactory;
    CFVLibrary* library = f->CreateLibrary("L", nullptr, 9000);
    // Recorded as soon as it is made, so TearDown drops it however the test ends. A test may call
    // Make many times, and its images all live until then.
    libraries.push_back(library);
    CFVDiagram* diagram = f->CreateDiagram("Sales", library, 9100);
    CFVEntity* customer = f->CreateEntity("Customer", diagram, 9101);
    customer->SetTextProp(customer->GetPropertyId("Definition"), NRV_DT_TEXTPTR, 0, "Who buys");
    CFVAttribute* key = f->CreateAttribute("Customer Id", customer, 9120);
    key->SetPrimary(1);
    f->CreateAttribute("Region", customer, 9122);
    CFVEntity* order = f->CreateEntity("Order", diagram, 9102);
    f->CreateAttribute("Order Id", order, 9123)->SetPrimary(1);
    CFVDomain* money = f->CreateDomain("Money", library, 9010);
    CFVAttGroup* group = f->CreateAttGroup("Customer AK", repository->GetAttGroupTypeId("Alternate Key"), customer, 9130);
    group->Enroll(key);
    CFVTable* table = f->CreateTable("CUSTOMER", diagram, 9150, CFVRepository::m_nTableClass);
    // Entity and table are linked from both sides, here and on the next line. The index below gets
    // its key group as twin from its own side.
    table->SetTwin(customer);
    customer->SetTwin(table);
    CFVColumn* id = f->CreateColumn("CUSTOMER_ID", table, money, 9151, CFVRepository::m_nColumnClass);
    f->CreateColumn("NOTE", table, 9152, CFVRepository::m_nColumnClass);
    CFVIndex* index = f->CreateIndex("XAKCUSTOMER", table, 9160);
    index->SetTwin(group);
    // The first member has sequence 1. The cases that add members place theirs relative to it, at
    // 2 or 3, or move it to make room at 1.
    f->CreateIndexMember(index, id, 9161)->SetSequence(1);
    CFVRelationship* places = f->CreateDependencyRelationship(customer, order, 9170);
    places->SetType(CFVRepository::m_nNonIdRelType);
    places->SetParentPhrase("places");
    // The edit runs last so that it can find the objects above by their ids. An empty
    // std::function throws when called, hence the test.
    if (edit) edit(diagram);
    return diagram;
  }
  // Finds an object of the diagram by id, by walking over its objects. The result is null when no
  // object has the id, and also when the object found is not a T. The edits use the result
  // unchecked, so an id and its type must match what Make or the edit itself created. As images
  // share ids, the diagram passed decides whose object comes back.
  template <typename T = CFVObject>
  static T* ById(CFVDiagram* diagram, uint32_t id) {
    CFVIterator* iterator = diagram->GetIterator(0x40);
    CFVObject* found = nullptr;
    // A match ends the loop one step late, after GetNext has moved on, but found keeps the match.
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr && found == nullptr; o = iterator->GetNext())
      if (o->GetId() == id) found = o;
    // The iterator belongs to the caller of GetIterator, here and wherever the tests walk over
    // objects themselves.
    delete iterator;
    return dynamic_cast<T*>(found);
  }
  // The model as the text of a model file. Comparing two of these is stricter than comparing
  // Lines, since ids and the order of entries count as well.
  static std::string Written(const host::ModelDescription& model) {
    std::ostringstream text;
    host::WriteModelDescription(model, text);
    return text.str();
  }
  // Shows the diagram in the window through its client object.
  static void Show(host::HostWindow& window, CFVDiagram* diagram, host::HostDiagramClient& client) {
    // The client must know its diagram before it is asked to show it. The diagram then holds a
    // pointer to the caller's local client while living on until TearDown, so the tests that call
    // this take the client off again with SetClientObject(nullptr) at their end.
    client.SetFVObject(diagram);
    diagram->SetClientObject(&client);
    // A failed ASSERT returns from this helper alone; the calling test goes on and reports its own
    // failures after it.
    ASSERT_EQ(client.Show(window.Handle(), 1, 0, 0), NRVRC_OK);
  }
  // What a model shows, a line for each entry, in an order of their own: the order of entities,
  // attributes, key groups, columns, indexes and relationships is not shown, that of members is.
  static std::vector<std::string> Lines(const host::ModelDescription& model) {
    // Ids are left out of the lines, and so are subject areas. A test that cares about those has
    // to look at them itself.
    std::vector<std::string> lines{"diagram " + model.diagram};
    // Text properties go into the line of the object that has them, so a changed value makes a
    // different line: a Definition of "Who buys" adds " [Definition=Who buys]".
    auto props = [](const host::ModelTextProps& p) {
      std::string text;
      for (const auto& [name, value] : p) text += " [" + name + "=" + value + "]";
      return text;
    };
    auto list = [](const std::vector<std::string>& names) {
      std::string text;
      for (const std::string& n : names) text += " " + n;
      return text;
    };
    for (const host::ModelEntity& e : model.entities) {
      // The entity's name starts the lines of all it holds. Without it, an attribute or column
      // shown under the wrong entity would sort into the same list and pass. The key attribute
      // Customer Id gives "Customer: attribute Customer Id key".
      const std::string in = e.name + ": ";
      lines.push_back("entity " + e.name + props(e.textProps));
      for (const host::ModelAttribute& a : e.attributes)
        lines.push_back(in + "attribute " + a.name + (a.key ? " key" : "") + props(a.textProps));
      for (const host::ModelKeyGroup& g : e.keyGroups) lines.push_back(in + "group " + g.name + " " + g.type + ":" + list(g.members));
      // An entity without a table gives no table, column or index lines.
      if (!e.table.present) continue;
      // The "-" keeps a table without an owner apart from one whose owner is an empty text.
      lines.push_back(in + "table " + e.table.name + " owner " + (e.table.hasOwner ? e.table.owner : "-"));
      for (const host::ModelColumn& c : e.table.columns) lines.push_back(in + "column " + c.name + " " + c.domain);
      // Members are listed in the order of the model and the descending ones again after "desc".
      // An index X of group G with members A and B, B descending, gives "index X of G: A B desc B"
      // after the entity's prefix.
      for (const host::ModelIndex& x : e.table.indexes)
        lines.push_back(in + "index " + x.name + " of " + x.group + (x.unique ? " unique" : "") + ":" + list(x.members) +
                        " desc" + list(x.descending));
    }
    for (const host::ModelRelationship& r : model.relationships)
      lines.push_back("relationship " + r.parent + " " + r.child + " " + r.phrase + (r.identifying ? " identifying" : "") +
                      (r.subtype ? " subtype " + r.discriminator : ""));
    // Sorting makes two models equal that hold the same entries in another order. A window that
    // played a script may have added an entry at another place than the post-image has it.
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  // Reads the window into the diagram; the updates of the script from the diagram to what was
  // read (none when the window shows exactly the diagram).
  static std::vector<std::string> ReadBack(host::HostWindow& window, CFVDiagram* diagram, CFVDiagram* fresh) {
    // This client lives as long as the call, so the diagram must not be left pointing to it.
    host::HostDiagramClient client;
    client.SetFVObject(fresh);
    const NRVRC rc = client.RetrieveFromWindow(window.Handle(), 0);
    // Done before the result is looked at, so that the early return leaves no pointer to the local
    // client either.
    fresh->SetClientObject(nullptr);
    // A failure is returned as an entry of the list. Callers expect an empty list, so it fails
    // their check and the reason is printed with it.
    if (rc != NRVRC_OK) return {"read: " + client.Error()};
    CFVUpdateScript script(diagram);
    // The direction is from the diagram to what was read, so an update in the result names what
    // the window shows differently. The callers pass as fresh another image made with the same
    // edit as the diagram.
    if (script.Build(diagram, fresh, 0, 0, 0) != NRVRC_OK) return {"build failed"};
    return update_test::Describe(script);
  }
  // Plays the script into the window; the updates the window declined go to declined.
  static NRVRC Play(CFVUpdateScript& script, host::HostWindow& window, std::vector<std::string>* declined = nullptr) {
    // The result is kept and returned after the walk below, so the declined updates are collected
    // even when the execution reports a failure.
    const NRVRC rc = script.WindowExecute(window.Handle(), 0);
    CFVUpdatePosition position = script.GetHeadPosition();
    // GetNext moves the position on and gives null after the last update. An update the window
    // turned down is known by its cancelled mark.
    while (CFVUpdate* update = script.GetNext(position))
      if (update->IsCancelledByUser() && declined != nullptr) declined->push_back(update_test::Describe(update));
    return rc;
  }

  // The libraries of all images made in the test, dropped together in TearDown.
  std::vector<CFVLibrary*> libraries;
};

// Checks the way into the window and the way out separately: the window's model must write the
// same text as the diagram does directly, and reading the window back must leave no update to
// make. The second edit adds forms the plain fixture does not have.
TEST_F(WindowPlayTest, AShownDiagramReadsBackIdenticalAndWritesAsItsExport) {
  const Edit edits[] = {
      {},
      // A subtype with its discriminator, an identifying relationship and a descending member.
      [](CFVDiagram* d) {
        CFVClassFactory* f = CFVObject::m_pClassFactory;
        CFVEntity* vip = f->CreateEntity("Vip", d, 9103);
        f->CreateAttribute("Customer Id", vip, 9124)->SetPrimary(1);
        CFVSubtypeRelationship* subtype = f->CreateSubtypeRelationship(ById<CFVEntity>(d, 9101), vip, 9171);
        subtype->SetType(CFVRepository::m_nCompleteRelType);
        // Region is attribute 9122 of the parent Customer, so the name given here is that of an
        // existing attribute.
        subtype->SetDiscriminatorName("Region");
        subtype->SetDiscriminator();
        CFVRelationship* holds = f->CreateDependencyRelationship(ById<CFVEntity>(d, 9102), vip, 9172);
        holds->SetType(CFVRepository::m_nIdRelType);
        auto* index = ById<CFVIndex>(d, 9160);
        // NOTE becomes the second member after CUSTOMER_ID, with sort order 1 for descending, so
        // the index shows a member of either direction.
        CFVIndexMember* note = f->CreateIndexMember(index, ById<CFVColumn>(d, 9152), 9162);
        note->SetSequence(2);
        note->SetSortOrder(1);
      },
  };
  for (const Edit& edit : edits) {
    CFVDiagram* diagram = Make(edit);
    host::HostWindow window({});
    host::HostDiagramClient client;
    Show(window, diagram, client);
    EXPECT_EQ(CFVDiagram::DiagramFromWindow(window.Handle()), diagram);
    std::ostringstream exported;
    host::WriteModel(diagram, exported);
    EXPECT_EQ(Written(window.Model()), exported.str());
    // A third image made with the same edit takes what is read, so the diagram shown stays as it
    // was and can be compared with it.
    EXPECT_THAT(ReadBack(window, diagram, Make(edit)), IsEmpty()) << exported.str();
    // Every object shown got a client object of the window; the empty window reads as nothing.
    EXPECT_NE(ById(diagram, 9161)->GetClientObject(), nullptr);
    // Emptying takes out the entities but leaves the diagram's name, as the next two checks show.
    client.WindowSetEmpty(window.Handle(), 0);
    EXPECT_TRUE(window.Model().entities.empty());
    EXPECT_EQ(window.Model().diagram, "Sales");
    // The client ends with this round of the loop while the diagram lives on until TearDown.
    diagram->SetClientObject(nullptr);
  }
}

// Each case makes a pre-image and a post-image, shows the first, builds the script between them
// and plays it into the window. The window must then show the post-image, although it was never
// shown that diagram as a whole. To add a case, add an entry to the table; the loop at the end
// runs them all alike.
TEST_F(WindowPlayTest, AScriptPlayedIntoTheWindowShowingItsPreImageShowsItsPostImage) {
  CFVClassFactory* f = CFVObject::m_pClassFactory;
  // Gives an edit that sets one text property, found by its name, on the object with the id. The
  // names and values are kept as pointers, which is fine for the literals passed here.
  auto set = [](uint32_t id, const char* name, const char* value) {
    return [=](CFVDiagram* d) {
      CFVObject* o = ById(d, id);
      o->SetTextProp(o->GetPropertyId(name), NRV_DT_TEXTPTR, 0, value);
    };
  };
  // What the pre-image has besides the fixture's, when the case needs it; the edit makes the
  // post-image.
  struct Case {
    // Printed with a failing check to tell which case it was.
    const char* what;
    Edit edit;
    // Makes the pre-image from the plain fixture. The edit starts from the plain fixture too, not
    // from this result, so whatever is added here and should survive must be created again by the
    // edit under the same id; otherwise the script deletes it. The cases with an attribute or a
    // column deleted need less: there the edit just leaves things out.
    Edit before = {};
  };
  const Case cases[] = {
      {"entity renamed, the relationship follows", [](CFVDiagram* d) { ById(d, 9101)->SetName("Client"); }},
      {"entity created with attributes",
       [f](CFVDiagram* d) {
         CFVEntity* invoice = f->CreateEntity("Invoice", d, 9200);
         invoice->SetTextProp(invoice->GetPropertyId("Definition"), NRV_DT_TEXTPTR, 0, "What is owed");
         f->CreateAttribute("Invoice Id", invoice, 9201)->SetPrimary(1);
         f->CreateAttribute("Amount", invoice, 9202);
       }},
      {"entity and relationship deleted",
       [](CFVDiagram* d) {
         // From the outside in: the relationship that ends at Order, then the attribute Order
         // holds, then Order itself.
         ById(d, 9170)->DropFromContextChain();
         ById(d, 9123)->DropFromContextChain();
         ById(d, 9102)->DropFromContextChain();
       }},
      {"attribute added and removed, key flag set",
       [f](CFVDiagram* d) {
         // Region goes from Customer while two attributes are added, one to each entity; the one
         // in Order is a key from the start.
         ById(d, 9122)->DropFromContextChain();
         f->CreateAttribute("Phone", ById<CFVEntity>(d, 9101), 9125);
         f->CreateAttribute("Placed On", ById<CFVEntity>(d, 9102), 9126)->SetPrimary(1);
       }},
      {"key flag cleared and set", [](CFVDiagram* d) { ById<CFVAttribute>(d, 9122)->SetPrimary(1); }},
      {"key group members change, a new key group with its members",
       [f](CFVDiagram* d) {
         auto* group = ById<CFVAttGroup>(d, 9130);
         group->Enroll(ById<CFVAttribute>(d, 9122));
         // The new group takes Region, which Customer AK takes in the same script, so one
         // attribute is added to two groups.
         CFVAttGroup* inversion = f->CreateAttGroup(
             "IE1", CFVObject::m_pCurrentRepository->GetAttGroupTypeId("Inversion Entry"), ById(d, 9101), 9131);
         inversion->Enroll(ById<CFVAttribute>(d, 9122));
       }},
      {"key group member removed, attribute renamed",
       [](CFVDiagram* d) {
         ById<CFVAttGroup>(d, 9130)->Enroll(ById<CFVAttribute>(d, 9122));
         ById(d, 9120)->SetName("Client Id");
       }},
      {"an attribute of a key group deleted",
       [](CFVDiagram* d) { ById(d, 9122)->DropFromContextChain(); },
       [](CFVDiagram* d) { ById<CFVAttGroup>(d, 9130)->Enroll(ById<CFVAttribute>(d, 9122)); }},
      {"a column of an index deleted",
       [](CFVDiagram* d) {
         // The index member that uses the column is dropped before the column. It is the index's
         // one member, so the index stays with none.
         ById(d, 9161)->DropFromContextChain();
         ById(d, 9151)->DropFromContextChain();
       }},
      {"table renamed with an owner",
       [](CFVDiagram* d) {
         ById(d, 9150)->SetName("CUST");
         ById<CFVTable>(d, 9150)->SetOwner("sales");
       }},
      {"column added and deleted, domain cleared",
       [f](CFVDiagram* d) {
         f->CreateColumn("REGION", ById<CFVTable>(d, 9150), 9153, CFVRepository::m_nColumnClass);
         ById(d, 9152)->DropFromContextChain();
         ById<CFVColumn>(d, 9151)->SetDomain(nullptr);
       }},
      {"a diagram's domain renamed, its column shows the new name",
       [f](CFVDiagram* d) {
         // Domain 9110 exists in both images and column 9152 uses it in both, so what differs is
         // the domain's name. The column itself is unchanged, yet its entry in the window has to
         // go from "Code" to "Short Code".
         CFVDomain* code = f->CreateDomain("Code", d, 9110);
         ById<CFVColumn>(d, 9152)->SetDomain(code);
         code->SetName("Short Code");
       },
       [f](CFVDiagram* d) { ById<CFVColumn>(d, 9152)->SetDomain(f->CreateDomain("Code", d, 9110)); }},
      {"index unique, member added before the first, descending",
       [f](CFVDiagram* d) {
         auto* index = ById<CFVIndex>(d, 9160);
         index->SetUnique(1);
         // CUSTOMER_ID moves from 1 to 2 and NOTE comes in at 1, so the index has to read NOTE,
         // CUSTOMER_ID with NOTE descending. Appending the new member would give the wrong order.
         ById<CFVIndexMember>(d, 9161)->SetSequence(2);
         CFVIndexMember* note = f->CreateIndexMember(index, ById<CFVColumn>(d, 9152), 9162);
         note->SetSequence(1);
         note->SetSortOrder(1);
       }},
      {"member inserted between two, a member turned descending",
       [f](CFVDiagram* d) {
         auto* index = ById<CFVIndex>(d, 9160);
         // Created again exactly as in the pre-image below, so the script sees REGION and its
         // member as unchanged. The pre-image has CUSTOMER_ID at 1 and REGION at 3; NOTE at 2 has
         // to land between them, giving CUSTOMER_ID, NOTE, REGION.
         CFVColumn* region = f->CreateColumn("REGION", ById<CFVTable>(d, 9150), 9153, CFVRepository::m_nColumnClass);
         f->CreateIndexMember(index, region, 9163)->SetSequence(3);
         f->CreateIndexMember(index, ById<CFVColumn>(d, 9152), 9162)->SetSequence(2);
         ById<CFVIndexMember>(d, 9161)->SetSortOrder(1);
       },
       [f](CFVDiagram* d) {
         CFVColumn* region = f->CreateColumn("REGION", ById<CFVTable>(d, 9150), 9153, CFVRepository::m_nColumnClass);
         f->CreateIndexMember(ById<CFVIndex>(d, 9160), region, 9163)->SetSequence(3);
       }},
      {"index created with members in reverse order, index deleted",
       [f](CFVDiagram* d) {
         ById(d, 9160)->DropFromContextChain();
         CFVIndex* index = f->CreateIndex("XIE1", ById(d, 9150), 9163);
         // The member with sequence 2, NOTE, is created before the one with sequence 1,
         // CUSTOMER_ID. The index must show CUSTOMER_ID, NOTE: the sequence decides, not the order
         // of creation.
         for (auto [column, sequence, id] : {std::tuple{9152u, 2, 9164u}, {9151u, 1, 9165u}})
           f->CreateIndexMember(index, ById<CFVColumn>(d, column), id)->SetSequence(static_cast<int16_t>(sequence));
       }},
      {"relationship created and deleted, phrase set",
       [f](CFVDiagram* d) {
         ById(d, 9170)->DropFromContextChain();
         // Runs the other way round from the one dropped, from Order to Customer, and under a new
         // id, so the script holds a delete and a create rather than a change.
         CFVRelationship* r = f->CreateDependencyRelationship(ById<CFVEntity>(d, 9102), ById<CFVEntity>(d, 9101), 9171);
         r->SetType(CFVRepository::m_nNonIdRelType);
         r->SetParentPhrase("is placed by");
       }},
      {"a subtype's parent and discriminator renamed",
       [f](CFVDiagram* d) {
         CFVEntity* vip = f->CreateEntity("Vip", d, 9103);
         CFVSubtypeRelationship* subtype = f->CreateSubtypeRelationship(ById<CFVEntity>(d, 9101), vip, 9171);
         subtype->SetType(CFVRepository::m_nCompleteRelType);
         subtype->SetDiscriminatorName("Region");
         subtype->SetDiscriminator();
         // The subtype is first built as in the pre-image, with the old names, and the renames
         // come after it. The relationship's line in the window has to follow the new names of its
         // parent and of the attribute that discriminates.
         ById(d, 9101)->SetName("Client");
         ById(d, 9122)->SetName("Area");
       },
       [f](CFVDiagram* d) {
         CFVEntity* vip = f->CreateEntity("Vip", d, 9103);
         CFVSubtypeRelationship* subtype = f->CreateSubtypeRelationship(ById<CFVEntity>(d, 9101), vip, 9171);
         subtype->SetType(CFVRepository::m_nCompleteRelType);
         subtype->SetDiscriminatorName("Region");
         subtype->SetDiscriminator();
       }},
      {"relationship's phrase changed", [](CFVDiagram* d) { ById<CFVRelationship>(d, 9170)->SetParentPhrase("buys"); }},
      {"text properties set and emptied", [&](CFVDiagram* d) {
         set(9101, "Definition", "")(d);
         set(9122, "Definition", "Where it is")(d);
       }},
  };
  for (const auto& [what, edit, pre] : cases) {
    CFVDiagram* before = Make(pre);
    CFVDiagram* after = Make(edit);
    host::HostWindow window({});
    host::HostDiagramClient client;
    Show(window, before, client);
    // The objects a script creates exist in the post-image, so its objects need client objects of
    // this window as well. The context of the diagram is its library, which brings in the domains
    // made there too.
    host::AttachWindowClients(window, after->GetContext());
    CFVUpdateScript script(before);
    ASSERT_EQ(script.Build(before, after, 0, 0, 0), NRVRC_OK) << what;
    // An empty script would leave the window unchanged and test nothing, so a case whose edit
    // makes no difference is stopped here.
    ASSERT_THAT(update_test::Describe(script), ::testing::Not(IsEmpty())) << what;
    std::vector<std::string> declined;
    EXPECT_EQ(Play(script, window, &declined), NRVRC_OK) << what;
    EXPECT_THAT(declined, IsEmpty()) << what;
    // Compared by Lines because played entries may stand in another order than in the post-image.
    // The reading back that follows compares as diagrams instead.
    EXPECT_EQ(Lines(window.Model()), Lines(host::ModelOfDiagram(after))) << what;
    EXPECT_THAT(ReadBack(window, after, Make(edit)), IsEmpty()) << what << "\n" << Written(window.Model());
    // What the window writes is a model file.
    host::ModelDescription reread;
    std::string error;
    EXPECT_TRUE(host::ParseModel(Written(window.Model()), reread, error)) << what << ": " << error;
    before->SetClientObject(nullptr);
  }
}

// A window showing a model read from a file, bound to the diagram it was written from, plays a
// script as one that showed the diagram does.
TEST_F(WindowPlayTest, AWindowBoundToAModelFromAFilePlaysTheScript) {
  CFVDiagram* before = Make();
  const Edit edit = [](CFVDiagram* d) {
    ById(d, 9101)->SetName("Client");
    ById(d, 9122)->DropFromContextChain();
    ById<CFVIndex>(d, 9160)->SetUnique(1);
  };
  CFVDiagram* after = Make(edit);
  std::ostringstream exported;
  host::WriteModel(before, exported);
  host::ModelDescription model;
  std::string error;
  ASSERT_TRUE(host::ParseModel(exported.str(), model, error)) << error;
  // The window gets its content from the parsed text, so no Show and no client of the test are
  // involved. BindWindow then ties the entries to the diagram's objects, and that must come before
  // the script is played.
  host::HostWindow window(model);
  host::BindWindow(window, before);
  EXPECT_EQ(CFVDiagram::DiagramFromWindow(window.Handle()), before);
  host::AttachWindowClients(window, after->GetContext());
  CFVUpdateScript script(before);
  ASSERT_EQ(script.Build(before, after, 0, 0, 0), NRVRC_OK);
  std::vector<std::string> declined;
  ASSERT_EQ(Play(script, window, &declined), NRVRC_OK);
  EXPECT_THAT(declined, IsEmpty());
  EXPECT_EQ(Lines(window.Model()), Lines(host::ModelOfDiagram(after)));
}

// Objects made without an id are shown under keys of the window: what is made in them later in
// the same script finds them, a rename follows into what names them, and the written model
// gives no id for them.
TEST_F(WindowPlayTest, ObjectsWithoutIdsAreFoundByTheWindowsKeys) {
  CFVClassFactory* f = CFVObject::m_pClassFactory;
  const Edit edit = [f](CFVDiagram* d) {
    // An id of 0 stands for none. Entity, attribute and relationship are all made this way, so the
    // attribute has to find its entity, and the relationship its child, without a stored id.
    CFVEntity* note = f->CreateEntity("Note", d, 0);
    f->CreateAttribute("Text", note, 0);
    CFVRelationship* r = f->CreateDependencyRelationship(ById<CFVEntity>(d, 9101), note, 0);
    r->SetType(CFVRepository::m_nNonIdRelType);
  };
  CFVDiagram* before = Make();
  CFVDiagram* after = Make(edit);
  host::HostWindow window({});
  host::HostDiagramClient client;
  Show(window, before, client);
  host::AttachWindowClients(window, after->GetContext());
  CFVUpdateScript script(before);
  ASSERT_EQ(script.Build(before, after, 0, 0, 0), NRVRC_OK);
  ASSERT_EQ(Play(script, window), NRVRC_OK);
  // The new entity is the last entry. The reference points into the window's model and is used for
  // the checks before the second script changes it.
  const host::ModelEntity& note = window.Model().entities.back();
  EXPECT_EQ(note.name, "Note");
  ASSERT_EQ(note.attributes.size(), 1u);
  EXPECT_EQ(note.attributes[0].name, "Text");
  // In the window's own model the entry carries a key from kWindowKeyBase upwards in the place of
  // an id.
  EXPECT_GE(note.id, host::kWindowKeyBase);
  ASSERT_EQ(window.Model().relationships.size(), 2u);
  EXPECT_EQ(window.Model().relationships.back().child, "Note");
  const std::string written = Written(window.Model());
  // The parent has a stored id and is written by it; the child has none and is written by its
  // name.
  EXPECT_THAT(written, HasSubstr("\"parent\": 9101,\n      \"child\": \"Note\""));
  // Shown gives 0 again where Model holds a key of the window.
  EXPECT_EQ(window.Shown().entities.back().id, 0u);
  // A second script renames the note: found by its key, the relationship follows.
  CFVDiagram* renamed = Make([&](CFVDiagram* d) {
    edit(d);
    CFVIterator* iterator = d->GetIterator(0x40);
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
      if (o->GetName() != nullptr && std::string(o->GetName()) == "Note") o->SetName("Memo");
    delete iterator;
  });
  host::AttachWindowClients(window, renamed->GetContext());
  // Starts from the post-image of the first script, since that is what the window shows by now.
  CFVUpdateScript rename(after);
  ASSERT_EQ(rename.Build(after, renamed, 0, 0, 0), NRVRC_OK);
  ASSERT_EQ(Play(rename, window), NRVRC_OK);
  EXPECT_EQ(window.Model().entities.back().name, "Memo");
  EXPECT_EQ(window.Model().relationships.back().child, "Memo");
  // Once it has a stored id its entry is found by that id.
  CFVObject* text = nullptr;
  CFVIterator* iterator = renamed->GetIterator(0x40);
  for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
    if (o->GetName() != nullptr && std::string(o->GetName()) == "Text") text = o;
  delete iterator;
  ASSERT_NE(text, nullptr);
  // The object gets its id first and the window is told next. The rename that follows then has to
  // find the entry by 9401, and the checks see both the new name and the new id there.
  text->SetId(9401);
  ASSERT_EQ(text->GetClientObject()->WindowSetObjectId(window.Handle()), NRVRC_OK);
  text->SetName("Body");
  ASSERT_EQ(text->GetClientObject()->WindowSetProperty(window.Handle(), text, "Name", 0), NRVRC_OK);
  EXPECT_EQ(window.Model().entities.back().attributes.at(0).name, "Body");
  EXPECT_EQ(window.Model().entities.back().attributes.at(0).id, 9401u);
  before->SetClientObject(nullptr);
}

// A model file finds entities by their names ignoring case: the window names the relationships'
// ends and the subject areas' members as the entities are named, so renames and deletes of the
// entities reach them, and what it writes is a model file again.
TEST_F(WindowPlayTest, NamesOfEntitiesInTheFileFollowTheirRenamesAndDeletes) {
  const Edit edit = [](CFVDiagram* d) {
    ById(d, 9101)->SetName("Client");
    ById(d, 9170)->DropFromContextChain();
    ById(d, 9123)->DropFromContextChain();
    ById(d, 9102)->DropFromContextChain();
  };
  // Runs the same steps for both ways a model gets into a window: given to the constructor, or set
  // afterwards into an empty window.
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "the model set" : "the model given to the window");
    CFVDiagram* before = Make();
    CFVDiagram* after = Make(edit);
    std::ostringstream exported;
    host::WriteModel(before, exported);
    host::ModelDescription model;
    std::string error;
    ASSERT_TRUE(host::ParseModel(exported.str(), model, error)) << error;
    // Changed after parsing, so these spellings reach the window as they are: "CUSTOMER" and
    // "order" for entities named Customer and Order.
    model.relationships.at(0).parent = "CUSTOMER";
    model.relationships.at(0).child = "order";
    model.subjectAreas.push_back({"Main", {"customer", "ORDER"}, {}});
    host::HostWindow window(replaced ? host::ModelDescription{} : model);
    if (replaced) window.SetModel(model);
    host::BindWindow(window, before);
    // The spelling is already that of the entity before a script is played.
    ASSERT_EQ(window.Model().relationships.at(0).parent, "Customer");
    host::AttachWindowClients(window, after->GetContext());
    CFVUpdateScript script(before);
    ASSERT_EQ(script.Build(before, after, 0, 0, 0), NRVRC_OK);
    ASSERT_EQ(Play(script, window), NRVRC_OK);
    EXPECT_EQ(Lines(window.Model()), Lines(host::ModelOfDiagram(after)));
    ASSERT_EQ(window.Model().subjectAreas.size(), 1u);
    // Lines does not show subject areas, so this is checked on its own. Of "customer" and "ORDER"
    // the first follows the rename to Client and the second goes with the deleted entity.
    EXPECT_EQ(window.Model().subjectAreas[0].members, std::vector<std::string>{"Client"});
    host::ModelDescription reread;
    EXPECT_TRUE(host::ParseModel(Written(window.Model()), reread, error)) << error;
  }
}

// A window's client objects replace those another window gave; a library bound without its
// diagrams leaves its other diagrams without client objects.
TEST_F(WindowPlayTest, ClientObjectsOfAnotherWindowAreReplacedAndOtherDiagramsLeftOut) {
  CFVClassFactory* f = CFVObject::m_pClassFactory;
  // A second diagram in the same library, with an entity of its own. It is what separates
  // attaching the whole library from binding one diagram.
  const Edit other = [f](CFVDiagram* d) {
    CFVDiagram* second = f->CreateDiagram("Returns", d->GetContext(), 9400);
    f->CreateEntity("Return", second, 9401);
  };
  // The second diagram lies beside the first one and not in it, so ById cannot be used; this walks
  // over the objects of the library instead.
  auto returns = [](CFVDiagram* d) {
    CFVIterator* iterator = d->GetContext()->GetIterator(0);
    CFVDiagram* found = nullptr;
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext())
      if (o->GetId() == 9400) found = dynamic_cast<CFVDiagram*>(o);
    delete iterator;
    return found;
  };
  CFVDiagram* diagram = Make(other);
  CFVDiagram* second = returns(diagram);
  ASSERT_NE(second, nullptr);
  // The handle of the window that gave the object its client object, or 0 when it has none or one
  // of another kind.
  auto owner = [](CFVObject* o) {
    auto* client = dynamic_cast<host::HostObjectClient*>(o->GetClientObject());
    return client != nullptr ? client->Owner() : 0;
  };
  // Declared outside the block below so that it outlives the earlier window. That one ends after
  // its client objects were replaced, and its end must not take away those of the later window.
  host::HostWindow later({});
  {
    host::HostWindow earlier({});
    host::AttachWindowClients(earlier, diagram->GetContext());
    EXPECT_EQ(owner(ById(diagram, 9101)), earlier.Handle());
    host::AttachWindowClients(later, diagram->GetContext());
  }
  // The cast gives the list one element type. The second diagram and its entity are included
  // because the library as a whole was attached.
  for (CFVObject* o : {ById(diagram, 9101), ById(second, 9401), static_cast<CFVObject*>(second)})
    EXPECT_EQ(owner(o), later.Handle()) << o->GetName();
  CFVDiagram* bound = Make(other);
  host::HostWindow window({});
  // Binding takes the diagram, not its library, so the other diagram and its entity stay without
  // client objects.
  host::BindWindow(window, bound);
  EXPECT_EQ(owner(ById(bound, 9101)), window.Handle());
  CFVDiagram* left = returns(bound);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->GetClientObject(), nullptr);
  EXPECT_EQ(ById(left, 9401)->GetClientObject(), nullptr);
}

// Scripts played one after the other into one window: each starts from what the one before left.
TEST_F(WindowPlayTest, ScriptsPlayedInTurnEachShowTheirPostImage) {
  // Each step is applied to a plain image, not to the result of the step before. A later step
  // therefore repeats the renames it wants to keep; left out, Patron would turn back into Customer
  // in its post-image.
  const Edit steps[] = {
      [](CFVDiagram* d) { ById(d, 9101)->SetName("Client"); },
      [](CFVDiagram* d) {
        ById(d, 9101)->SetName("Patron");
        ById(d, 9102)->SetName("Purchase");
      },
      [](CFVDiagram* d) {
        ById(d, 9101)->SetName("Patron");
        ById(d, 9102)->SetName("Purchase");
        ById(d, 9170)->DropFromContextChain();
        ById(d, 9122)->DropFromContextChain();
      },
  };
  CFVDiagram* before = Make();
  host::HostWindow window({});
  host::HostDiagramClient client;
  Show(window, before, client);
  CFVDiagram* from = before;
  for (const Edit& step : steps) {
    CFVDiagram* to = Make(step);
    host::AttachWindowClients(window, to->GetContext());
    CFVUpdateScript script(from);
    ASSERT_EQ(script.Build(from, to, 0, 0, 0), NRVRC_OK);
    std::vector<std::string> declined;
    ASSERT_EQ(Play(script, window, &declined), NRVRC_OK);
    EXPECT_THAT(declined, IsEmpty());
    EXPECT_EQ(Lines(window.Model()), Lines(host::ModelOfDiagram(to)));
    // The image just played is what the window shows now, so it is the pre-image of the next
    // script.
    from = to;
  }
  before->SetClientObject(nullptr);
}

// Calls the callbacks one by one, outside a script, and checks what they return. NOT_FOUND answers
// a window, object or entry that is not there, NOT_APPLIED a create whose holder is not shown,
// BAD_VALUE an index the object has not. Where there is nothing to show, or it is shown already,
// the answer is OK. In none of the cases may the window's model change.
TEST_F(WindowPlayTest, CallbacksAnswerWhatTheyCouldNotApply) {
  CFVDiagram* diagram = Make();
  host::HostWindow window({});
  host::HostDiagramClient client;
  Show(window, diagram, client);
  CFVClassFactory* f = CFVObject::m_pClassFactory;
  // Has the same ids as the shown diagram plus a Stray entity, its attribute and a domain the
  // window was never given. Its objects still get client objects of the window, so their callbacks
  // can be called.
  CFVDiagram* other = Make([f](CFVDiagram* d) {
    CFVEntity* stray = f->CreateEntity("Stray", d, 9300);
    f->CreateAttribute("Stray Id", stray, 9301);
    f->CreateDomain("Text", d, 9302);
  });
  host::AttachWindowClients(window, other->GetContext());
  const NRV_WINDOW w = window.Handle();
  auto client_of = [](CFVObject* o) { return o->GetClientObject(); };
  // Never given an object, so its callbacks have nothing to act on.
  host::HostObjectClient orphan;
  const std::string before = Written(window.Model());
  const std::tuple<const char*, std::function<NRVRC()>, NRVRC> cases[] = {
      {"no window", [&] { return client_of(ById(diagram, 9101))->WindowCreate(12345); }, NRVRC_NOT_FOUND},
      {"no object", [&] { return orphan.WindowDelete(w); }, NRVRC_NOT_FOUND},
      {"an attribute of an entity not shown", [&] { return client_of(ById(other, 9301))->WindowCreate(w); },
       NRVRC_WINDOW_NOT_APPLIED},
      {"a delete of what the window does not hold", [&] { return client_of(ById(other, 9300))->WindowDelete(w); },
       NRVRC_NOT_FOUND},
      {"a property of what the window does not hold",
       [&] { return client_of(ById(other, 9301))->WindowSetProperty(w, ById(other, 9301), "Name", 0); },
       NRVRC_NOT_FOUND},
      {"a member the key group does not hold",
       [&] { return client_of(ById(diagram, 9130))->WindowRemoveMember(w, ById(diagram, 9122)); }, NRVRC_NOT_FOUND},
      {"a feature index the object has not", [&] { return client_of(ById(diagram, 9101))->WindowSetFeature(w, -1); },
       NRVRC_BAD_VALUE},
      {"a physical property the object does not hold",
       [&] { return client_of(ById(diagram, 9150))->WindowSetPhysicalProp(w, 1, -1, -1); }, NRVRC_BAD_VALUE},
      {"what the window shows nothing of", [&] { return client_of(ById(other, 9302))->WindowCreate(w); }, NRVRC_OK},
      {"a property the window shows nothing of",
       [&] { return client_of(ById(diagram, 9120))->WindowSetProperty(w, ById(diagram, 9120), "Successor", 0); },
       NRVRC_OK},
      {"a create of what is shown already", [&] { return client_of(ById(diagram, 9101))->WindowCreate(w); }, NRVRC_OK},
  };
  for (const auto& [what, call, expected] : cases) {
    EXPECT_EQ(call(), expected) << what;
    // Compares the whole written text, so a call that answers as expected but changes something on
    // the way fails too.
    EXPECT_EQ(Written(window.Model()), before) << what;
  }
  // A library is not read from the window, which shows none of its objects.
  host::HostDiagramClient reader;
  // The context of the diagram is its library, so the reader stands for a library here and not for
  // a diagram.
  reader.SetFVObject(other->GetContext());
  EXPECT_EQ(reader.RetrieveFromWindow(w, 0), NRVRC_NOT_SUPPORTED);
  EXPECT_EQ(reader.Error(), "the window shows no library objects to read");
  diagram->SetClientObject(nullptr);
}

// A member's own removal that comes after the delete of its attribute or column, which took it
// out already, is applied.
TEST_F(WindowPlayTest, AMembersRemovalAfterItsAttributeOrColumnWentIsApplied) {
  // The two cases remove a member in different ways. A key group is asked to remove the attribute,
  // so its holder is the group; an index member is an object with an entry of its own, so its
  // holder is the member itself.
  struct Case {
    const char* what;
    uint32_t gone, holder;  // the deleted attribute or column; the key group or index member
    bool group;
    std::vector<std::string> members;  // of Customer AK or XAKCUSTOMER afterwards
  };
  const Case cases[] = {
      {"an attribute of a key group", 9122, 9130, true, {"Customer Id"}},
      {"a column of an index", 9151, 9161, false, {}},
  };
  for (const Case& c : cases) {
    // Region joins Customer AK, so the group has two members and Customer Id is left after the
    // delete. The index has CUSTOMER_ID alone and ends up empty.
    CFVDiagram* diagram = Make([](CFVDiagram* d) { ById<CFVAttGroup>(d, 9130)->Enroll(ById<CFVAttribute>(d, 9122)); });
    host::HostWindow window({});
    host::HostDiagramClient client;
    Show(window, diagram, client);
    const NRV_WINDOW w = window.Handle();
    EXPECT_EQ(ById(diagram, c.gone)->GetClientObject()->WindowDelete(w), NRVRC_OK) << c.what;
    CFVClientObject* holder = ById(diagram, c.holder)->GetClientObject();
    // The second removal finds nothing left to take out and still has to answer OK. That differs
    // from removing an attribute that is shown but was never in the group, which answers
    // NOT_FOUND.
    EXPECT_EQ(c.group ? holder->WindowRemoveMember(w, ById(diagram, c.gone)) : holder->WindowDelete(w), NRVRC_OK) << c.what;
    // The search result is used unchecked: neither case deletes or renames Customer.
    const host::ModelEntity& customer = *std::find_if(window.Model().entities.begin(), window.Model().entities.end(),
                                                      [](const host::ModelEntity& e) { return e.name == "Customer"; });
    EXPECT_EQ(c.group ? customer.keyGroups.at(0).members : customer.table.indexes.at(0).members, c.members) << c.what;
    diagram->SetClientObject(nullptr);
  }
}

// The client objects a window gives are its own: objects that outlive it lose them, and those of
// objects that went are let go while it lives on.
TEST_F(WindowPlayTest, TheWindowsClientObjectsGoWithItOrWithTheirObjects) {
  CFVDiagram* kept = Make();
  {
    host::HostWindow window({});
    host::AttachWindowClients(window, kept->GetContext());
    ASSERT_NE(ById(kept, 9161)->GetClientObject(), nullptr);
    // The number of client objects for one whole image, the measure for the limit below.
    const size_t perImage = window.ClientCount();
    for (int round = 0; round < 20; ++round) {
      CFVDiagram* image = Make();
      host::AttachWindowClients(window, image);
      // The handle is taken before the contents are dropped, as the object cannot be asked
      // afterwards. That it no longer leads to a live object shows the image has really gone.
      const uint32_t handle = ById(image, 9161)->GetHandle();
      image->DropContents(nullptr);
      ASSERT_EQ(CFVObject::LiveObject(handle), nullptr);
    }
    // The limit leaves room for client objects that are let go some time after their objects, but
    // not for keeping them all. With 15 for an image it is 4 * 15 + 64 = 124, while 21 images kept
    // would come to about 315.
    EXPECT_LE(window.ClientCount(), 4 * perImage + 64);
  }
  // The window ended with the block above, but the kept image did not; its objects must not point
  // to client objects that went with the window.
  EXPECT_EQ(ById(kept, 9161)->GetClientObject(), nullptr);
  EXPECT_EQ(kept->GetClientObject(), nullptr);
}

// Puts names into the model that lead nowhere, past the callbacks, and expects WindowRefresh to
// take them out and leave the rest as it was.
TEST_F(WindowPlayTest, TheRefreshDropsWhatNamesEntriesTheModelNoLongerHolds) {
  CFVDiagram* diagram = Make();
  host::HostWindow window({});
  host::HostDiagramClient client;
  Show(window, diagram, client);
  host::ModelDescription& model = window.EditModel();
  auto customer = std::find_if(model.entities.begin(), model.entities.end(),
                               [](const host::ModelEntity& e) { return e.name == "Customer"; });
  ASSERT_NE(customer, model.entities.end());
  // A key group member, an index member with its descending mark, and a relationship to an entity
  // that does not exist: one kind of dangling name after the other.
  customer->keyGroups.at(0).members.push_back("Gone");
  customer->table.indexes.at(0).members.push_back("GONE");
  customer->table.indexes.at(0).descending.push_back("GONE");
  host::ModelRelationship dangling;
  dangling.parent = "Customer";
  dangling.child = "Nobody";
  model.relationships.push_back(dangling);
  ASSERT_EQ(client.WindowRefresh(window.Handle(), 1, 0, 1, 0), NRVRC_OK);
  // The relationship left is the fixture's "places". The comparison of the full text below covers
  // the other names and shows that nothing else was lost.
  EXPECT_EQ(window.Model().relationships.size(), 1u);
  std::ostringstream exported;
  host::WriteModel(diagram, exported);
  EXPECT_EQ(Written(window.Model()), exported.str());
  // An index no longer names a key group its entity has not.
  auto named = [&](const char* name) -> host::ModelEntity& {
    auto& entities = window.EditModel().entities;
    return *std::find_if(entities.begin(), entities.end(), [&](const host::ModelEntity& e) { return e.name == name; });
  };
  // The index XAKCUSTOMER named Customer AK, which is gone now. The refresh has to clear both the
  // mark that it has a group and the group's name, while the index itself stays.
  named("Customer").keyGroups.clear();
  ASSERT_EQ(client.WindowRefresh(window.Handle(), 1, 0, 1, 0), NRVRC_OK);
  const host::ModelIndex& index = named("Customer").table.indexes.at(0);
  EXPECT_FALSE(index.hasGroup);
  EXPECT_EQ(index.group, "");
  diagram->SetClientObject(nullptr);
}

// The file must hold the same text as the diagram's own export. Writing into a folder that does
// not exist must return false and give the reason in error.
TEST_F(WindowPlayTest, TheWindowsModelIsWrittenToAFileOrTheReasonGiven) {
  CFVDiagram* diagram = Make();
  host::HostWindow window({});
  host::HostDiagramClient client;
  Show(window, diagram, client);
  const std::string path = testing::TempDir() + "window_play_model.json";
  std::string error;
  ASSERT_TRUE(host::WriteWindowModel(window, path, error)) << error;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::ostringstream exported;
  host::WriteModel(diagram, exported);
  EXPECT_EQ(text.str(), exported.str());
  std::filesystem::remove(path);
  EXPECT_FALSE(host::WriteWindowModel(window, testing::TempDir() + "no/such/folder/m.json", error));
  EXPECT_THAT(error, HasSubstr("cannot write"));
  diagram->SetClientObject(nullptr);
}

}  // namespace
