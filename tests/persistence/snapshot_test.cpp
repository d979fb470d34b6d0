// Snapshots of a diagram and of its library against a scripted server: every server step failing
// in turn leaves the diagram and the library as they were and nothing stored; the refusals (47,
// 56); the description given, empty or none; a library with nothing to copy; and the parents of
// copied domains.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/strings.h"
#include "platform/ui.h"
#include "project_queries.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/repository.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using zovev_test::ScriptedServer;

namespace {

using dbi::ColumnKind;
using Op = ScriptedServer::Op;

// Session id given to the repository. It leads the argument list of the text property updates:
// "(42, 72, 801, " is this session, the access of the new diagram and its id.
constexpr uint32_t kSession = 42;
// The source access ids differ from the 71 and 72 the script hands to the copies, so a logged call
// shows which container it went to.
constexpr int32_t kLibraryAccess = 7;
constexpr int32_t kDiagramAccess = 8;
constexpr uint16_t kSnapshotRel = 2;  // the seeded "Snapshot" macro relationship
// Differs from kSnapshotRel, so the entity's own parent link cannot be mistaken for the link of a
// snapshot copy.
constexpr uint16_t kMemberRel = 3;

// A factory that can refuse to make domains, as when memory runs out.
// A domain whose copy cannot take its source's values.
class UntransformableDomain : public CFVDomain {
 public:
  using CFVDomain::CFVDomain;
  // Copies nothing and answers a code of its own, so a test can see whether exactly this 28 comes
  // back from the library snapshot.
  NRVRC TransformTo(CFVObject*, const char*, CFVUpdateScript*) override { return 28; }
};

// The flags are read at each CreateDomain, so SetUp builds its domains normally and a test spoils
// only the copies made after it sets one.
class RefusingFactory : public CFVClassFactory {
 public:
  CFVDomain* CreateDomain(const char* name, CFVObject* context, uint32_t id) override {
    // This flag is looked at first: with both set, a domain is still made.
    if (untransformableDomains) return new UntransformableDomain(name, context, id);
    return refuseDomains ? nullptr : CFVClassFactory::CreateDomain(name, context, id);
  }
  bool refuseDomains = false;
  bool untransformableDomains = false;
};

// Fixture with one library holding a parent and a child domain, and one diagram holding an entity
// with an attribute. The tests run a snapshot on them, then compare the server's log and these
// same objects with what SetUp built.
class SnapshotTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    zovev_test::AddProjectQueries(*repository);
    repository->SetName("REPO");
    repository->SetSessionId(kSession);
    // The keys are string ids, not message numbers: the first text, once filled in, is logged
    // under 47 and the other two under 56.
    platform::SetHostStringTable({{24015, "No create of %s %s"},
                                  {33802, "library %s not open"},
                                  {33805, "diagram %s not open"}});
    library = factory.CreateLibrary("LIB", repository, 500);
    library->SetAccessId(kLibraryAccess);
    // Versions 3 and 4 are unlike the 1 the server gives a copy, so the link calls reveal which
    // version was sent.
    library->SetVersion(3);
    parentDomain = factory.CreateDomain("PD", library, 601);
    childDomain = factory.CreateDomain("CD", library, 602);
    childDomain->SetParent(parentDomain);
    diagram = factory.CreateDiagram("DIA", library, 501);
    diagram->SetAccessId(kDiagramAccess);
    diagram->SetVersion(4);
    entity = factory.CreateEntity("E", diagram, 701);
    // The entity starts with a parent link and the attribute with none, so ExpectRestored covers
    // both a link that must survive and one that must not appear.
    entity->SetParent(950, kMemberRel);
    attribute = factory.CreateAttribute("A", entity, 702);
    // The word "live" is searched for in the whole server log later, to prove that the source's
    // description was never sent.
    SetDescription(diagram, "live");
  }
  void TearDown() override {
    // The table is set through a free function, not held by the fixture, so it is emptied here to
    // keep these texts out of other tests.
    platform::SetHostStringTable({});
    if (library != nullptr) library->DropFromContextChain();
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }

  static void SetDescription(CFVObject* object, const char* text) {
    // The length leaves out the terminating zero. The cast only drops const for the parameter
    // type.
    object->SetProperty("Description", NRV_DT_STRING, static_cast<uint16_t>(std::strlen(text)),
                        const_cast<char*>(text));
  }
  static std::string Description(CFVObject* object) {
    // Zero-filled, so a property that writes nothing reads as an empty string.
    char buffer[64] = {};
    object->GetProperty("Description", NRV_DT_STRING, sizeof buffer, buffer);
    return buffer;
  }

  // A fresh scripted server: first what the case scripts (its answers come first), then a
  // snapshot that succeeds. The snapshot library opens with access 71, the new diagram with 72.
  void Script(const std::function<void(ScriptedServer&)>& scriptCase = nullptr) {
    // Each connection starts a new log. Tests that loop over cases rely on this when they compare
    // the complete list of calls.
    Connect();
    CMessage::ClearEventLog();
    // Answers to one procedure are used in the order they were added. A failure added here meets
    // the first call, and the standard answers below serve the later ones.
    if (scriptCase) scriptCase(*server);
    server->OnCall("nrv_check_permission").Outputs({"1"}).Repeat();
    server->OnCall("nrv_sys_info").Outputs({"0", "tester", ""}).Repeat();
    // Answers without Repeat serve a single call, so the order of the two opens below decides
    // which container gets 71 and which 72.
    server->OnCall("nrv_library_create").Outputs({"800"});
    server->OnCall("nrv_diagram_create").Outputs({"801"});
    server->OnCall("nrv_object_open").Outputs({"1", "2", "71"});
    server->OnCall("nrv_object_open").Outputs({"1", "2", "72"});
    server->OnCall("nrv_object_unlock").Outputs({"1"}).Repeat();
    server->OnCall("nrv_object_get_id").Outputs({"1001"});
    server->OnCall("nrv_object_get_id").Outputs({"2001"});
    server->OnSql(zovev_test::SessionQuerySql("Object Has Permissions"))
        .Result({{"Count", ColumnKind::Integer}}, {{"0"}})
        .Repeat();
    server->OnSql(zovev_test::ProjectQueryKey("Library Get Properties"))
        .Result({{"Default_DBMS_Id", ColumnKind::Short}, {"Physical_Property_Count", ColumnKind::Integer}}, {{"0", "0"}})
        .Repeat();
  }

  std::vector<std::string> Calls(const std::string& procedure) const {
    std::vector<std::string> out;
    for (const std::string& line : server->Summary())
      if (line.rfind("call " + procedure + "(", 0) == 0) out.push_back(line);
    return out;
  }
  // Gives a list of one line or none, so a single comparison checks both "called exactly once with
  // this access" and "not called".
  static std::vector<std::string> Lines(bool present, const std::string& line) {
    return present ? std::vector<std::string>{line} : std::vector<std::string>{};
  }
  std::vector<std::string> Logged() const {
    std::vector<std::string> out;
    // Empty slots of the log are skipped. An entry reads like "47 No create of diagram snapshot
    // SNAP".
    for (CMessage* m : CMessage::m_EventLog)
      if (m != nullptr) out.push_back(std::to_string(m->GetMessageNo()) + " " + m->GetMessageText());
    return out;
  }
  std::vector<CFVObject*> Contents(CFVObject* container) const {
    std::vector<CFVObject*> out;
    // The iterator belongs to the caller and is deleted once the objects are collected.
    CFVIterator* iterator = container->GetIterator(0x20);
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) out.push_back(o);
    delete iterator;
    return out;
  }

  // The diagram and the library as SetUp made them.
  void ExpectRestored() {
    // Membership is checked from both sides: the entity's context and the diagram's own contents.
    EXPECT_EQ(entity->GetContext(), diagram);
    EXPECT_THAT(Contents(diagram), Contains(entity));
    EXPECT_EQ(entity->GetId(), 701u);
    EXPECT_EQ(entity->GetParentId(), 950u);
    EXPECT_EQ(entity->GetParentRelId(), kMemberRel);
    EXPECT_EQ(attribute->GetId(), 702u);
    EXPECT_EQ(attribute->GetParentId(), 0u);
    EXPECT_EQ(attribute->GetParentRelId(), 0u);
    EXPECT_EQ(Description(diagram), "live");
    EXPECT_EQ(diagram->GetId(), 501u);
    // Expects the original access id, so a test that changed it must put it back before calling
    // ExpectRestored.
    EXPECT_EQ(diagram->GetAccessId(), kDiagramAccess);
    EXPECT_EQ(parentDomain->GetId(), 601u);
    EXPECT_EQ(childDomain->GetId(), 602u);
    EXPECT_EQ(childDomain->GetParent(), parentDomain);
    // No link is left to a copy that went with the snapshot.
    EXPECT_EQ(parentDomain->GetImage(), nullptr);
    EXPECT_EQ(childDomain->GetImage(), nullptr);
    EXPECT_EQ(entity->GetImage(), nullptr);
  }

  platform::RecordingUi ui;
  RefusingFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  CFVDomain* parentDomain = nullptr;
  CFVDomain* childDomain = nullptr;
  CFVDiagram* diagram = nullptr;
  CFVEntity* entity = nullptr;
  CFVAttribute* attribute = nullptr;
};

// The full successful path: the library copy is stored first and opened as 71, then the diagram is
// created inside it and opened as 72.
TEST_F(SnapshotTest, SnapshotStoresBothCopiesLinkedToTheirSourcesAndRestoresTheDiagram) {
  Script();

  // The result is the id the server gave the new diagram; the failing cases below get 0 instead.
  EXPECT_EQ(diagram->Snapshot("SNAP", "frozen"), 801u) << testing::PrintToString(Logged());

  // The snapshot library under the empty name, linked to the library; the diagram in it, linked
  // to the diagram; each link with the archive flag that makes it a snapshot's, under the version
  // the server gave the copy (1 here), not the source's (3 and 4), which the server would refuse.
  EXPECT_THAT(Calls("nrv_library_create"), ElementsAre("call nrv_library_create(, out:0)"));
  // The second argument is the access of the container: 71 puts the diagram in the snapshot
  // library, where 7 would put it in the source library.
  EXPECT_THAT(Calls("nrv_diagram_create"), ElementsAre(HasSubstr("(SNAP, 71, 0, ")));
  EXPECT_THAT(Calls("nrv_link_parent_child"),
              ElementsAre("call nrv_link_parent_child(71, 500, 2, 1, 1)", "call nrv_link_parent_child(72, 501, 2, 1, 1)"));
  // Deletes are how a failed snapshot is undone, so a successful one must send none.
  EXPECT_THAT(Calls("nrv_diagram_delete"), IsEmpty());
  EXPECT_THAT(Calls("nrv_library_delete"), IsEmpty());
  // The rows of the new diagram's objects name the objects they were copied from.
  bool entityRow = false;
  for (const auto& row : server->BulkRows("nrv_Object")) {
    std::string line;
    // A bar follows each cell, so "|E|" and "|701|" match whole cells and not parts of longer
    // values.
    for (const auto& cell : row) line += (cell ? *cell : std::string("NULL")) + "|";
    if (line.find("|E|") != std::string::npos) {
      entityRow = true;
      EXPECT_THAT(line, HasSubstr("|701|")) << line;
    }
  }
  // Without this the loop would pass even if no row for the entity had been written.
  EXPECT_TRUE(entityRow);
  // The description given is the snapshot's, written with it; the diagram keeps its own.
  EXPECT_THAT(Calls("nrv_object_text_prop_update"), Contains(HasSubstr("(42, 72, 801, ")));
  EXPECT_THAT(Calls("nrv_object_text_prop_update"), Contains(HasSubstr("frozen")));
  EXPECT_THAT(server->Summary(), Not(Contains(HasSubstr("live"))));
  ExpectRestored();
  EXPECT_THAT(Logged(), IsEmpty());
}

TEST_F(SnapshotTest, EachFailingStepLeavesTheDiagramAndLibraryAsTheyWereAndNothingStored) {
  struct Case {
    const char* name;
    std::function<void(ScriptedServer&)> script;
    // These two flags tell what was already stored when the step failed, and so what must be
    // deleted again. A refused library create leaves nothing to delete; a refused diagram create
    // leaves only the library.
    bool diagramDeleted;
    bool libraryDeleted;
  };
  const Case cases[] = {
      {"library create refused", [](auto& s) { s.OnCall("nrv_library_create").Fail(20008, "no"); }, false, false},
      {"library properties unread",
       [](auto& s) { s.OnSql(zovev_test::ProjectQueryKey("Library Get Properties")).Fail(20001, "no"); }, false, true},
      {"library rows refused", [](auto& s) { s.FailNext(Op::BulkInit); }, false, true},
      {"library link refused", [](auto& s) { s.OnCall("nrv_link_parent_child").Fail(20005, "no"); }, false, true},
      {"diagram create refused", [](auto& s) { s.OnCall("nrv_diagram_create").Fail(20008, "no"); }, false, true},
      // A container stored but not opened is opened again for its delete.
      {"library open refused",
       [](auto& s) {
         // The first open fails and the second, made for the delete, gives 71, which is the access
         // the delete call must name.
         s.OnCall("nrv_object_open").Fail(20003, "no");
         s.OnCall("nrv_object_open").Outputs({"1", "2", "71"});
       },
       false, true},
      {"diagram open refused",
       [](auto& s) {
         // The library opens normally, the diagram's first open fails, and its second gives the 72
         // used to delete it.
         s.OnCall("nrv_object_open").Outputs({"1", "2", "71"});
         s.OnCall("nrv_object_open").Fail(20003, "no");
         s.OnCall("nrv_object_open").Outputs({"1", "2", "72"});
       },
       true, true},
      {"diagram counts refused", [](auto& s) { s.OnCall("nrv_diagram_post_load").Fail(20008, "no"); }, true, true},
      {"diagram link refused",
       [](auto& s) {
         // The first link call is the library's and is answered without failure, so the refusal
         // meets the diagram's link.
         s.OnCall("nrv_link_parent_child");
         s.OnCall("nrv_link_parent_child").Fail(20005, "no");
       },
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server is new for each case but the diagram and library are shared, so a case that
    // failed to restore them would also disturb the next.
    Script(c.script);

    EXPECT_EQ(diagram->Snapshot("SNAP", "frozen"), 0u);

    EXPECT_EQ(Calls("nrv_diagram_delete"), Lines(c.diagramDeleted, "call nrv_diagram_delete(72)"));
    EXPECT_EQ(Calls("nrv_library_delete"), Lines(c.libraryDeleted, "call nrv_library_delete(71)"));
    ExpectRestored();
  }
}

// Each refusal must come before anything is created, so no create or open is scripted here.
TEST_F(SnapshotTest, RefusalsReportTheirMessageAndChangeNothing) {
  enum Refusal { kNotPermitted, kDiagramClosed, kLibraryClosed };
  struct Case {
    Refusal refusal;
    const char* logged;
  };
  for (const Case& c : {Case{kNotPermitted, "47 No create of diagram snapshot SNAP"},
                        Case{kDiagramClosed, "56 diagram DIA not open"},
                        Case{kLibraryClosed, "56 library LIB not open"}}) {
    SCOPED_TRACE(c.logged);
    Connect();
    CMessage::ClearEventLog();
    // Added before the repeating "1", so only the first permission check is refused.
    if (c.refusal == kNotPermitted) server->OnCall("nrv_check_permission").Outputs({"0"});
    // An access id of 0 makes the container count as not open.
    if (c.refusal == kDiagramClosed) diagram->SetAccessId(0);
    if (c.refusal == kLibraryClosed) library->SetAccessId(0);
    server->OnCall("nrv_check_permission").Outputs({"1"}).Repeat();

    EXPECT_EQ(diagram->Snapshot("SNAP", nullptr), 0u);

    // ElementsAre demands this one message and no other.
    EXPECT_THAT(Logged(), ElementsAre(c.logged));
    EXPECT_THAT(Calls("nrv_library_create"), IsEmpty());
    EXPECT_THAT(Calls("nrv_diagram_create"), IsEmpty());
    // Both ids are put back before ExpectRestored checks the diagram's, and so that the next case
    // starts with open containers.
    diagram->SetAccessId(kDiagramAccess);
    library->SetAccessId(kLibraryAccess);
    ExpectRestored();
  }
}

// Null and an empty string must act alike: no text property update may go out under the new
// diagram's access 72.
TEST_F(SnapshotTest, NoOrEmptyDescriptionLeavesTheSnapshotWithoutOne) {
  for (const char* description : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(description == nullptr ? "null" : "empty");
    Script();

    EXPECT_EQ(diagram->Snapshot("SNAP", description), 801u) << testing::PrintToString(Logged());

    // Neither the diagram's own description nor any other goes with the snapshot.
    EXPECT_THAT(Calls("nrv_object_text_prop_update"), Not(Contains(HasSubstr("(42, 72, "))));
    EXPECT_THAT(server->Summary(), Not(Contains(HasSubstr("live"))));
    ExpectRestored();
  }
}

TEST_F(SnapshotTest, LibraryWithNothingToCopyGivesNoSnapshotLibraryAndTheDiagramGoesInTheLibrary) {
  childDomain->DropFromContextChain();
  parentDomain->DropFromContextChain();
  // The domains have been dropped, so their pointers are cleared. ExpectRestored dereferences
  // both, which is why this test checks the entity by hand at its end.
  parentDomain = childDomain = nullptr;

  // A non-null marker that must never be dereferenced; it shows that Snapshot itself sets the
  // output to null.
  CFVLibrary* copy = reinterpret_cast<CFVLibrary*>(1);
  Script();
  // Success does not imply a copy: a caller must test the pointer as well as the return code.
  EXPECT_EQ(library->Snapshot("", nullptr, copy), NRVRC_OK);
  EXPECT_EQ(copy, nullptr);
  EXPECT_THAT(server->Summary(), IsEmpty());

  // Without a snapshot library the new diagram is made in the library itself (its access).
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    Script([fails](auto& s) {
      // With no snapshot library to open, the first open is the diagram's, so its 72 has to come
      // ahead of the standard 71.
      s.OnCall("nrv_object_open").Outputs({"1", "2", "72"});
      if (fails) s.OnCall("nrv_diagram_post_load").Fail(20008, "no");
    });

    EXPECT_EQ(diagram->Snapshot("SNAP", nullptr), fails ? 0u : 801u) << testing::PrintToString(Logged());

    EXPECT_THAT(Calls("nrv_library_create"), IsEmpty());
    EXPECT_THAT(Calls("nrv_diagram_create"), ElementsAre(HasSubstr("(SNAP, 7, 0, ")));
    // When the diagram fails after being stored, it alone is deleted; the library holding it is
    // the source and must stay.
    EXPECT_EQ(Calls("nrv_diagram_delete"), Lines(fails, "call nrv_diagram_delete(72)"));
    EXPECT_THAT(Calls("nrv_library_delete"), IsEmpty());
    EXPECT_EQ(entity->GetId(), 701u);
    EXPECT_EQ(entity->GetParentRelId(), kMemberRel);
    EXPECT_EQ(entity->GetContext(), diagram);
  }
}

TEST_F(SnapshotTest, LibrarySnapshotCopiesDomainParentsAndLinksEachCopyToItsSource) {
  Script();
  CFVLibrary* copy = nullptr;

  ASSERT_EQ(library->Snapshot("", nullptr, copy), NRVRC_OK) << testing::PrintToString(Logged());
  ASSERT_NE(copy, nullptr);

  // GetImage leads from a source domain to its copy, and it is set as long as the copy exists.
  auto* parentCopy = dynamic_cast<CFVDomain*>(parentDomain->GetImage());
  auto* childCopy = dynamic_cast<CFVDomain*>(childDomain->GetImage());
  ASSERT_NE(parentCopy, nullptr);
  ASSERT_NE(childCopy, nullptr);
  // The child's copy must point to the parent's copy, not back to the source parent 601.
  EXPECT_EQ(childCopy->GetParent(), parentCopy);
  EXPECT_EQ(parentCopy->GetContext(), copy);
  // Each copy has a new id of its own and names its source as parent: the copy of 601 has parent
  // id 601 under relationship 2.
  for (auto [source, image] : {std::pair<CFVObject*, CFVObject*>{parentDomain, parentCopy}, {childDomain, childCopy}}) {
    EXPECT_NE(image->GetId(), source->GetId());
    EXPECT_NE(image->GetId(), 0u);
    EXPECT_EQ(image->GetParentId(), source->GetId());
    EXPECT_EQ(image->GetParentRelId(), kSnapshotRel);
  }
  EXPECT_EQ(copy->GetParentId(), 500u);
  // The copy in memory carries the source's version 3, although the link call sent to the server
  // uses 1.
  EXPECT_EQ(copy->GetVersion(), 3u);
  EXPECT_EQ(copy->GetAccessId(), 71);

  // The caller owns the returned copy and has to close and drop it; dropping it also clears the
  // image links of the sources.
  copy->Close(0);
  copy->Drop();
  EXPECT_EQ(parentDomain->GetImage(), nullptr);
}

TEST_F(SnapshotTest, CopyThatTakesNoValuesFailsWithItsAnswerAndStoresNothing) {
  Script();
  factory.untransformableDomains = true;
  CFVLibrary* copy = reinterpret_cast<CFVLibrary*>(1);

  // The code from TransformTo reaches the caller unchanged.
  EXPECT_EQ(library->Snapshot("", nullptr, copy), 28);
  EXPECT_EQ(copy, nullptr);
  // The domains are copied in memory before the first server request, so a failure there leaves
  // nothing to undo on the server.
  EXPECT_THAT(server->Summary(), IsEmpty());

  Script();
  // The diagram snapshot reports the same failure only as 0, since it returns an id and not a
  // code.
  EXPECT_EQ(diagram->Snapshot("SNAP", nullptr), 0u);
  factory.untransformableDomains = false;
  EXPECT_THAT(Calls("nrv_library_create"), IsEmpty());
  EXPECT_THAT(Calls("nrv_diagram_create"), IsEmpty());
  ExpectRestored();
}

TEST_F(SnapshotTest, CopyThatGivesNothingFailsWithAnInternalErrorAndStoresNothing) {
  Script();
  factory.refuseDomains = true;
  CFVLibrary* copy = reinterpret_cast<CFVLibrary*>(1);

  // A factory that returns null supplies no code to pass on, so the result is the internal error,
  // which is also logged as message 2.
  EXPECT_EQ(library->Snapshot("", nullptr, copy), NRVRC_INTERNAL);
  EXPECT_EQ(copy, nullptr);
  EXPECT_THAT(Logged(), Contains(HasSubstr("2 Internal error")));
  EXPECT_THAT(server->Summary(), IsEmpty());

  // The diagram snapshot ends there too, having made nothing.
  Script();
  EXPECT_EQ(diagram->Snapshot("SNAP", nullptr), 0u);
  factory.refuseDomains = false;
  EXPECT_THAT(Calls("nrv_library_create"), IsEmpty());
  EXPECT_THAT(Calls("nrv_diagram_create"), IsEmpty());
  ExpectRestored();
}

}  // namespace
