// The permission-checked writes, the parent link, the rename, and the library and diagram
// writers against a scripted server: who is asked with which action, the refusals (47 with the
// host's texts, 11, 12, 35) and failed questions, the exact procedures and parameters, the
// rename's open and lock paths, "Auto-Archive" on and off, and review mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/strings.h"
#include "platform/ui.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// Class number the Node objects carry. It is the third argument of the permission question, even
// for a create, where the id asked about is the container's: (0, 501, 4, 2, out:0) pairs diagram
// 501 with class 4.
constexpr int16_t kEntityClass = 4;
// The repository's session id. It leads the open call and the text property updates in the
// expected calls, whereas locks, closes and numeric property updates start with an access id.
constexpr uint32_t kSession = 42;

// An object whose create and delete only note that they ran; it holds objects of its own class
// as a container holds its contents.
class Node : public CFVObject {
 public:
  Node(int16_t classId, const char* name, CFVObject* context, uint32_t id) : CFVObject(classId, name, context, id) {}
  NRVRC ServerCreate() override {
    written.push_back("create");
    return NRVRC_OK;
  }
  NRVRC ServerDelete() override {
    written.push_back("delete");
    return NRVRC_OK;
  }
  // Gives the address of the chain head for its own class, which lets one Node be the context of
  // another; the rename test hangs a member below the entity this way. Other classes keep the base
  // answer.
  CFVObject** GetContextChainAnchor(int16_t classId) override {
    return classId == GetClass() ? &contents : CFVObject::GetContextChainAnchor(classId);
  }
  std::vector<std::string> written;
  CFVObject* contents = nullptr;
};

// Notes which property updates are asked for and makes none: CreateDoSetProperty returns null. A
// note reads "LIB self DBMS" when the object and the target are the same pointer, and has "other"
// in the middle otherwise.
class RecordingFactory : public CFVClassFactory {
 public:
  CFVUpdate* CreateDoSetProperty(CFVObject* object, CFVObject* to, const char* name) override {
    made.push_back(std::string(object->GetName()) + (to == object ? " self " : " other ") + name);
    return nullptr;
  }
  std::vector<std::string> made;
};

// Shared setting for the tests: library 500 with access 7 holds diagram 501 with access 8. The two
// accesses differ, so an expected call shows whose access was used.
class ContainerWritesTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    repository->SetSessionId(kSession);
    // Refusal texts take the class name and then the object name, so 24015 for the entity becomes
    // "No create of Entity E".
    platform::SetHostStringTable({{24015, "No create of %s %s"},
                                  {24016, "No delete of %s %s"},
                                  {24022, "No rename of %s %s"},
                                  {24107, "No change of %s %s"}});
    library = factory.CreateLibrary("LIB", nullptr, 500);
    library->SetAccessId(7);
    diagram = factory.CreateDiagram("DIA", library, 501);
    diagram->SetAccessId(8);
    // The actions asked about, as the seeded action list numbers them.
    savedActions = {CFVRepository::m_nDoCreate, CFVRepository::m_nDoDelete};
    // The action numbers are static and outlive a test, so they are pinned here for the expected
    // calls (2 for create, 3 for delete) and put back in TearDown.
    CFVRepository::m_nDoCreate = 2;
    CFVRepository::m_nDoDelete = 3;
  }
  void TearDown() override {
    // The static pointer refers to a local list while Review runs. Clearing it here keeps it from
    // dangling if a write left Review by an exception.
    CFVObject::m_pDisplayUpdateScript = nullptr;
    platform::SetHostStringTable({});
    CFVRepository::m_nDoCreate = savedActions.first;
    CFVRepository::m_nDoDelete = savedActions.second;
    // The library goes before the repository is released. It is still null if SetUp stopped before
    // making it.
    if (library != nullptr) library->DropFromContextChain();
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }
  // Keeps the log lines that begin with "call " (rfind with position 0 is a prefix test), in the
  // order the server got them, so the tests can compare procedures and parameters exactly.
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // Flattens the static event log to "number text" lines such as "47 No delete of Entity E",
  // skipping null entries.
  std::vector<std::string> Logged() const {
    std::vector<std::string> out;
    for (CMessage* m : CMessage::m_EventLog)
      if (m != nullptr) out.push_back(std::to_string(m->GetMessageNo()) + " " + m->GetMessageText());
    return out;
  }
  // Starts a step afresh: Connect gives an empty call log, and the messages are cleared because
  // the event log is static and would carry over. Script the answers after this call, not before
  // it. Objects and their ids are left as they are.
  void Reset() {
    Connect();
    CMessage::ClearEventLog();
  }
  // One review line reduced to text and kind. The defaulted equality is what lets whole vectors be
  // compared with EXPECT_EQ.
  struct Line {
    std::string text;
    uint64_t kind;
    bool operator==(const Line&) const = default;
  };
  // Runs write in review mode; the lines it added.
  template <typename Write>
  std::vector<Line> Review(Write write) {
    CFVDisplayList lines;
    // Review mode is on exactly while this pointer is set, so only the write itself runs under it.
    CFVObject::m_pDisplayUpdateScript = &lines;
    write();
    CFVObject::m_pDisplayUpdateScript = nullptr;
    std::vector<Line> out;
    for (CFVUpdateDisplay* row : lines) {
      // The text is copied into a string before the row is deleted below; a row without text
      // counts as an empty one.
      out.push_back({row->GetText() != nullptr ? row->GetText() : "", row->GetProp(NRV_UPDATE_COLUMN_KIND)});
      delete row;
    }
    return out;
  }
  // Lets the expected review lines take the object's script name from the object itself, so the
  // tests fix the wording around the name and not the form of the name.
  static std::string ScriptName(CFVObject* object) {
    std::string name;
    object->GetScriptName(name, 1, 1);
    return name;
  }

  platform::RecordingUi ui;
  RecordingFactory factory;
  // Kept so that a test which sets the current repository to null can put this one back.
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
  std::pair<uint16_t, uint16_t> savedActions;
};

// The question goes to the container for a create, since the new object has no rights of its own
// yet, and to the object itself for a delete or rename. With no repository, create and delete skip
// the question and run the writer.
TEST_F(ContainerWritesTest, SecureWritesAskTheRightHolderWithTheRightActionAndWriteOnlyWhenGranted) {
  enum Op { kCreate, kDelete, kRename };
  struct Case {
    const char* what;
    Op op;
    bool withRepository;
    // The single output of the permission procedure: "1" grants, "0" refuses with 47, and a failed
    // call gives 19.
    std::vector<dbi::Cell> granted;  // empty: the question fails
    NRVRC expected;
    std::vector<std::string> calls;
    std::vector<std::string> written;
    std::vector<std::string> logged;
  };
  // The entity 31 lies in the diagram 501; create is action 2, delete 3.
  const Case cases[] = {
      {"create asked of the context", kCreate, true, {"1"}, 0, {"call nrv_check_permission(0, 501, 4, 2, out:0)"},
       {"create"}, {}},
      {"create refused", kCreate, true, {"0"}, 47, {"call nrv_check_permission(0, 501, 4, 2, out:0)"}, {},
       {"47 No create of Entity E"}},
      {"create without a repository goes straight to the writer", kCreate, false, {"0"}, 0, {}, {"create"}, {}},
      {"a failed question is answered and nothing written", kCreate, true, {}, 19,
       {"call nrv_check_permission(0, 501, 4, 2, out:0)"}, {}, {}},
      {"delete asked of the object itself", kDelete, true, {"1"}, 0, {"call nrv_check_permission(0, 31, 4, 3, out:0)"},
       {"delete"}, {}},
      {"delete refused", kDelete, true, {"0"}, 47, {"call nrv_check_permission(0, 31, 4, 3, out:0)"}, {},
       {"47 No delete of Entity E"}},
      {"delete without a repository", kDelete, false, {"0"}, 0, {}, {"delete"}, {}},
      {"rename asked of the object with the create action", kRename, true, {"0"}, 47,
       {"call nrv_check_permission(0, 31, 4, 2, out:0)"}, {}, {"47 No rename of Entity E"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    // A new object for each case, so its written list starts empty.
    auto* entity = new Node(kEntityClass, "E", diagram, 31);
    if (c.granted.empty())
      server->OnCall("nrv_check_permission").Fail(20001, "NRV020001: no session");
    else
      server->OnCall("nrv_check_permission").Outputs(c.granted);
    // Done after scripting, so the "0" stands ready in the cases without a repository: had the
    // question been asked, the result would be 47 instead of 0.
    if (!c.withRepository) CFVObject::m_pCurrentRepository = nullptr;
    NRVRC rc = c.op == kCreate ? entity->SecureServerCreate()
               : c.op == kDelete ? entity->SecureServerDelete()
                                 : entity->SecureServerRename("F");
    // Put back before the checks, because the ASSERT below leaves the test at once and would
    // otherwise leave the static pointer null.
    CFVObject::m_pCurrentRepository = repository;
    EXPECT_EQ(rc, c.expected);
    EXPECT_THAT(Calls(), ElementsAreArray(c.calls));
    EXPECT_THAT(entity->written, ElementsAreArray(c.written));
    if (c.expected == 47) {
      EXPECT_THAT(Logged(), ElementsAreArray(c.logged));
      // Fatal on purpose: back() on an empty vector is undefined.
      ASSERT_FALSE(ui.boxes.empty());
      // The box shows the logged text without its number: substr(3) cuts "47 " off "47 No create
      // of Entity E".
      EXPECT_EQ(ui.boxes.back().text, c.logged.front().substr(3));
    }
    // Holds for the rename case as well, because it is refused before the name is touched.
    EXPECT_STREQ(entity->GetName(), "E");
    entity->DropFromContextChain();
  }
}

TEST_F(ContainerWritesTest, AGrantedRenameWritesTheNameUnderTheObjectsOwnAccess) {
  // An object holding an "Edit" lock is neither locked nor unlocked again.
  auto* entity = new Node(kEntityClass, "E", diagram, 31);
  // Access 70 differs from the diagram's 8, so the update call proves that the object's own access
  // is used and not its container's.
  entity->SetAccessId(70);
  server->OnCall("nrv_object_lock");
  ASSERT_EQ(entity->Lock(nullptr, "Edit"), 0);
  // Drops the lock call made by the preparation, so the exact list below starts with the
  // permission question.
  server->ClearLog();
  server->OnCall("nrv_check_permission").Outputs({"1"});
  EXPECT_EQ(entity->SecureServerRename("F"), 0);
  // The write carries session 42, access 70, object 31 and the new name. No lock or unlock appears
  // around it, since the "Edit" lock was already held.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_check_permission(0, 31, 4, 2, out:0)",
                                   "call nrv_object_string_prop_update(42, 70, 31, 1, F)"));
  EXPECT_STREQ(entity->GetName(), "F");
  // The lock belongs to whoever took it before the rename, so it must still be there afterwards.
  EXPECT_EQ(entity->IsLocked("Edit"), 1);
  entity->DropFromContextChain();
}

// ServerRename undoes just what it did itself. Access 0 means open, lock, write, unlock, close; an
// existing access means lock, write, unlock. Whichever step fails, the later cleanup still runs
// for the steps that succeeded, and the name changes only after a successful write.
TEST_F(ContainerWritesTest, TheRenameOpensOrLocksWhatItNeedsAndGivesItBack) {
  struct Case {
    const char* what;
    // An id of 0 stands for an object that was never stored: the rename answers 0, calls nothing
    // and leaves the name alone.
    uint32_t id;
    int32_t access;   // the object's access id before the rename
    const char* name;
    const char* failing;  // the step the server refuses, or ""
    // The same server error gives 42 when the open fails and 19 when the lock or the write fails.
    // The 42 is a result code here, not the session number.
    NRVRC expected;
    std::vector<std::string> calls;
    const char* after;  // the name afterwards
  };
  const Case cases[] = {
      {"no new name", 31, 0, nullptr, "", 0, {}, "E"},
      {"never stored", 0, 0, "F", "", 0, {}, "E"},
      {"without access: opened with access mode 2 and an edit lock, closed again", 31, 0, "F", "", 0,
       {"call nrv_object_open(42, 31, 8, out:3, out:2, out:0)", "call nrv_object_lock(70, 0, 9, 3)",
        "call nrv_object_string_prop_update(42, 70, 31, 1, F)", "call nrv_object_unlock(70, 0, 0, out:9)",
        "call nrv_object_close(70, 31)"},
       "F"},
      {"a refused open writes nothing", 31, 0, "F", "nrv_object_open", 42,
       {"call nrv_object_open(42, 31, 8, out:3, out:2, out:0)"}, "E"},
      {"a refused lock after the open writes nothing and closes", 31, 0, "F", "nrv_object_lock", 19,
       {"call nrv_object_open(42, 31, 8, out:3, out:2, out:0)", "call nrv_object_lock(70, 0, 9, 3)",
        "call nrv_object_close(70, 31)"},
       "E"},
      {"with an access but no lock: locked for the write and unlocked", 31, 71, "F", "", 0,
       {"call nrv_object_lock(71, 0, 3, 3)", "call nrv_object_string_prop_update(42, 71, 31, 1, F)",
        "call nrv_object_unlock(71, 0, 0, out:3)"},
       "F"},
      {"a refused lock writes nothing", 31, 71, "F", "nrv_object_lock", 19, {"call nrv_object_lock(71, 0, 3, 3)"},
       "E"},
      {"a refused write is answered and the lock still given back", 31, 71, "F", "nrv_object_string_prop_update", 19,
       {"call nrv_object_lock(71, 0, 3, 3)", "call nrv_object_string_prop_update(42, 71, 31, 1, F)",
        "call nrv_object_unlock(71, 0, 0, out:3)"},
       "E"},
      {"the same name is written again", 31, 71, "E", "", 0,
       {"call nrv_object_lock(71, 0, 3, 3)", "call nrv_object_string_prop_update(42, 71, 31, 1, E)",
        "call nrv_object_unlock(71, 0, 0, out:3)"},
       "E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    auto* entity = new Node(kEntityClass, "E", diagram, c.id);
    // The version goes into the open as out:3 and, when no open is needed, into the lock as its
    // third argument: (71, 0, 3, 3).
    entity->SetVersion(3);
    entity->SetAccessId(c.access);
    // Its contents, which a loaded object keeps whatever the rename does.
    auto* member = new Node(kEntityClass, "M", entity, 32);
    if (*c.failing != '\0') server->OnCall(c.failing).Fail(20004, "NRV020004: locked");
    // The open answers version 9, mode 2 and access 70, in that order. The 9 and 70 then show up
    // in the lock call (70, 0, 9, 3), which proves that the lock uses what the open returned.
    // Cases that never open leave this answer unused.
    if (std::string(c.failing) != "nrv_object_open") server->OnCall("nrv_object_open").Outputs({"9", "2", "70"});
    EXPECT_EQ(entity->ServerRename(c.name), c.expected);
    EXPECT_THAT(Calls(), ElementsAreArray(c.calls));
    EXPECT_STREQ(entity->GetName(), c.after);
    // The access borrowed from the open, 70, must not stay on the object: one that started with 0
    // ends with 0, and one that had 71 keeps it.
    EXPECT_EQ(entity->GetAccessId(), c.access) << "the access it found";
    EXPECT_EQ(entity->IsOpen(), 0);
    EXPECT_EQ(entity->IsLocked(nullptr), 0);
    // Back to 3 even where the open had answered 9, so a temporary open does not alter the version
    // the caller loaded.
    EXPECT_EQ(entity->GetVersion(), 3u);
    EXPECT_EQ(entity->contents, member);
    entity->DropFromContextChain();
  }
}

// The link call (70, 600, 2, 0, 4) is built from the object's access 70, the two SetParent values
// 600 and 2, and the object's version 4.
TEST_F(ContainerWritesTest, TheParentLinkGoesWithTheObjectsOwnAccessAndVersion) {
  auto* entity = new Node(kEntityClass, "E", diagram, 31);
  entity->SetAccessId(70);
  entity->SetParent(600, 2);
  entity->SetVersion(4);
  // No answer is scripted for this call; the scripted server lets such a call succeed.
  EXPECT_EQ(entity->ServerSetChild(), 0);
  server->OnCall("nrv_link_parent_child").Fail(20005, "NRV020005: changed");
  EXPECT_EQ(entity->ServerSetChild(), 19);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_link_parent_child(70, 600, 2, 0, 4)",
                                   "call nrv_link_parent_child(70, 600, 2, 0, 4)"));
  // Review mode does not hold it back.
  EXPECT_EQ(Review([&] { entity->ServerSetChild(); }), std::vector<Line>{});
  // The third call came from the review run, so the link is written although review mode is on,
  // and it adds no review line.
  EXPECT_EQ(Calls().size(), 3u);
  entity->DropFromContextChain();
}

// A successful create takes the id from the server's output and sets the version to 1. A refused
// one leaves both at 0, so the object still counts as not stored.
TEST_F(ContainerWritesTest, LibraryCreateAndDelete) {
  CFVLibrary* made = factory.CreateLibrary("NEW", nullptr, 0);
  server->OnCall("nrv_library_create").Outputs({"600"});
  EXPECT_EQ(made->ServerCreate(), 0);
  EXPECT_EQ(made->GetId(), 600u);
  EXPECT_EQ(made->GetVersion(), 1u);
  CFVLibrary* refused = factory.CreateLibrary("NEW", nullptr, 0);
  server->OnCall("nrv_library_create").Fail(20008, "NRV020008: exists");
  EXPECT_EQ(refused->ServerCreate(), 19);
  EXPECT_EQ(refused->GetId(), 0u);
  EXPECT_EQ(refused->GetVersion(), 0u);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_library_create(NEW, out:0)", "call nrv_library_create(NEW, out:0)"));
  refused->DropFromContextChain();

  // A library with an open diagram is not closed, so not deleted.
  Reset();
  made->SetAccessId(8);
  made->MarkOpen(0);
  // Hides the fixture's diagram of the same name; the one meant here is 601, inside the library
  // being deleted.
  CFVDiagram* diagram = factory.CreateDiagram("D", made, 601);
  diagram->MarkOpen(0);
  // The open diagram stops the delete before anything is sent: 35 comes back and the call list
  // stays empty.
  EXPECT_EQ(made->ServerDelete(), 35);
  EXPECT_THAT(Calls(), IsEmpty());
  diagram->MarkClosed();
  // Closed keeping its access, then deleted through it; the access went with it.
  EXPECT_EQ(made->ServerDelete(), 0);
  // The delete is sent with access 8 and no close call goes with it. Afterwards the object is
  // closed and its access is 0.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_library_delete(8)"));
  EXPECT_EQ(made->IsOpen(), 0);
  EXPECT_EQ(made->GetAccessId(), 0);
  made->DropFromContextChain();
}

// Every property write of a library asks for the create action on the library itself first. Only
// turning "Auto-Archive" off needs a second question, to nrv_verify_auto_archive, and that one
// comes before the write.
TEST_F(ContainerWritesTest, LibraryPropertiesAskFirstAndAutoArchiveOffAsksTheServer) {
  library->SetDBMSId(2);
  struct Case {
    const char* what;
    const char* property;
    int autoArchive;
    std::vector<dbi::Cell> granted;  // empty: the question fails
    // A "0" from the verification holds the write back but still answers 0, so a caller can't tell
    // it from a completed write by the result. Only a failed call gives 19.
    std::vector<dbi::Cell> verified;  // empty: the verification fails
    NRVRC expected;
    std::vector<std::string> calls;  // after the permission question
  };
  const Case cases[] = {
      {"not permitted", "DBMS", 0, {"0"}, {"1"}, 47, {}},
      {"the question fails", "DBMS", 0, {}, {"1"}, 19, {}},
      {"DBMS", "DBMS", 0, {"1"}, {"1"}, 0, {"call nrv_object_num_prop_update(7, 500, 80, 2)"}},
      {"turned on: no verification", "Auto-Archive", 1, {"1"}, {"0"}, 0,
       {"call nrv_object_text_prop_update(42, 7, 500, 81, Y, 0)"}},
      {"turned off: verified first", "Auto-Archive", 0, {"1"}, {"1"}, 0,
       {"call nrv_verify_auto_archive(500, 7, out:1)", "call nrv_object_text_prop_update(42, 7, 500, 81, N, 0)"}},
      {"turned off: the server says no, nothing written", "Auto-Archive", 0, {"1"}, {"0"}, 0,
       {"call nrv_verify_auto_archive(500, 7, out:1)"}},
      {"turned off: a failed verification", "Auto-Archive", 0, {"1"}, {}, 19,
       {"call nrv_verify_auto_archive(500, 7, out:1)"}},
      {"any other property: the base write", "Definition", 0, {"1"}, {"1"}, 0,
       {"call nrv_object_text_prop_update(42, 7, 500, 2, , 0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    // ServerSetProperty gets just the property's name and writes the value the object holds, so
    // the value is set first: 1 is sent as Y, 0 as N.
    library->SetAutoArchive(c.autoArchive);
    if (c.granted.empty())
      server->OnCall("nrv_check_permission").Fail(20001, "NRV020001: no session");
    else
      server->OnCall("nrv_check_permission").Outputs(c.granted);
    if (c.verified.empty())
      server->OnCall("nrv_verify_auto_archive").Fail(20002, "NRV020002: not yours");
    else
      server->OnCall("nrv_verify_auto_archive").Outputs(c.verified);
    EXPECT_EQ(library->ServerSetProperty(c.property), c.expected);
    // Class 2 is the library's, and the last 2 is the create action. This line leads every case,
    // including the refused and failed ones, where nothing follows it.
    std::vector<std::string> expected = {"call nrv_check_permission(0, 500, 2, 2, out:0)"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_THAT(Calls(), ElementsAreArray(expected));
    if (c.expected == 47) {
      EXPECT_THAT(Logged(), ElementsAre("47 No change of Library LIB"));
    }
  }

  // Without a repository the write is not permitted, and nothing is asked.
  Reset();
  CFVObject::m_pCurrentRepository = nullptr;
  // The opposite of SecureServerCreate and SecureServerDelete, which go ahead without a
  // repository: here its absence counts as a refusal.
  EXPECT_EQ(library->ServerSetProperty("DBMS"), 47);
  CFVObject::m_pCurrentRepository = repository;
  EXPECT_THAT(Calls(), IsEmpty());
  // Without a repository the class name is not known.
  EXPECT_THAT(Logged(), ElementsAre("47 No change of  LIB"));
}

TEST_F(ContainerWritesTest, LibraryPropertiesInReviewModeAskButWriteNothing) {
  library->SetDBMSId(2);
  // Repeat lets one scripted answer serve all three questions below.
  server->OnCall("nrv_check_permission").Outputs({"1"}).Repeat();
  const std::string name = ScriptName(library);
  std::vector<Line> lines = Review([&] {
    EXPECT_EQ(library->ServerSetProperty("DBMS"), 0);
    library->SetAutoArchive(1);
    EXPECT_EQ(library->ServerSetProperty("Auto-Archive"), 0);
    library->SetAutoArchive(0);
    EXPECT_EQ(library->ServerSetProperty("Auto-Archive"), 0);
  });
  // One line per write, in order. A DBMS line shows the number together with its name, while an
  // "Auto-Archive" line shows the stored Y or N.
  EXPECT_EQ(lines, (std::vector<Line>{{"Set " + name + " 'DBMS' property to 2 (PostgreSQL)", NRVUPDATE_CHANGE},
                                      {"Set " + name + " 'Auto-Archive' property to 'Y'", NRVUPDATE_CHANGE},
                                      {"Set " + name + " 'Auto-Archive' property to 'N'", NRVUPDATE_CHANGE}}));
  EXPECT_THAT(factory.made, ElementsAre("LIB self DBMS", "LIB self Auto-Archive", "LIB self Auto-Archive"));
  // Three permission questions and nothing else: in review mode, turning "Auto-Archive" off does
  // not ask for the verification either.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_check_permission(0, 500, 2, 2, out:0)",
                                   "call nrv_check_permission(0, 500, 2, 2, out:0)",
                                   "call nrv_check_permission(0, 500, 2, 2, out:0)"));
  // Refused in review mode too, with no line.
  Reset();
  server->OnCall("nrv_check_permission").Outputs({"0"});
  // A refusal comes before the review line is made, so the list stays empty.
  EXPECT_EQ(Review([&] { EXPECT_EQ(library->ServerSetProperty("DBMS"), 47); }), std::vector<Line>{});
}

// The checks run in order: a library must be given (11), then it must yield an access (12), and
// only then is the create sent. The create leaves an edit lock on the new diagram, which is
// released at once.
TEST_F(ContainerWritesTest, DiagramCreateNeedsALibraryAndItsAccessAndReleasesTheEditLock) {
  // No library: no access is looked for.
  CFVDiagram* orphan = factory.CreateDiagram("D", nullptr, 0);
  EXPECT_EQ(orphan->ServerCreate(), 11);
  EXPECT_THAT(Logged(), ElementsAre("11 Attempt to create a diagram without specifying a library"));
  orphan->Drop();
  // A library not opened: the repository's access above it is not the library's.
  Reset();
  library->SetAccessId(0);
  // Access 9 is set as bait: a search that went on up the context chain would find it and send a
  // create instead of answering 12.
  repository->SetAccessId(9);
  // The same object serves all the steps up to the successful create, which works because each
  // refusal leaves its id at 0.
  CFVDiagram* diagram = factory.CreateDiagram("D", library, 0);
  EXPECT_EQ(diagram->ServerCreate(), 12);
  // Two messages for one failure: the failed access search reports 2 first, then the create adds
  // 12 with the library's name.
  EXPECT_THAT(Logged(), ElementsAre("2 Internal error. No valid access id for Diagram 'D'",
                                    "12 Attempt to create diagram in library LIB without write access"));
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_EQ(diagram->GetId(), 0u);
  // The library's image's access is the library's.
  Reset();
  // An image with the library's name and id but access 6, while the library itself still has 0.
  // The 6 in the create call can therefore only come from the image.
  CFVLibrary* image = factory.CreateLibrary("LIB", nullptr, 500);
  image->SetAccessId(6);
  library->SetImage(image);
  server->OnCall("nrv_diagram_create").Fail(20007, "NRV020007: not allowed");
  EXPECT_EQ(diagram->ServerCreate(), 19);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_diagram_create(D, 6, 0, out:0)"));
  // Detached before the image is dropped, so the library is not left pointing to it.
  library->SetImage(nullptr);
  image->Drop();

  // A refused create writes nothing more.
  Reset();
  library->SetAccessId(7);
  server->OnCall("nrv_diagram_create").Fail(20007, "NRV020007: not allowed");
  EXPECT_EQ(diagram->ServerCreate(), 19);
  EXPECT_EQ(diagram->GetId(), 0u);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_diagram_create(D, 7, 0, out:0)"));

  // Created under the library's access; the lock the create left goes, the server's version
  // comes back, and the times are now.
  Reset();
  // Changes the third create argument from 0, as in the refused calls above, to 1.
  diagram->SetAsTemplate(1);
  server->OnCall("nrv_diagram_create").Outputs({"601"});
  // The unlock's version goes both ways: it is sent as 1, the version after the create, and comes
  // back as 5, which the diagram must take over.
  server->OnCall("nrv_object_unlock").Outputs({"5"});
  EXPECT_EQ(diagram->ServerCreate(), 0);
  EXPECT_THAT(Calls(),
              ElementsAre("call nrv_diagram_create(D, 7, 1, out:0)", "call nrv_object_unlock(7, 601, 3, out:1)"));
  EXPECT_EQ(diagram->GetId(), 601u);
  EXPECT_EQ(diagram->GetVersion(), 5u);
  // tm_year counts from 1900, so a value above 100 means 2001 or later. This shows the time was
  // filled in without tying the test to a clock.
  EXPECT_GT(diagram->GetCreated().tm_year, 100);
  EXPECT_EQ(diagram->GetCreated(), diagram->GetUpdated());
  EXPECT_EQ(diagram->IsOpen(), 0);

  // A failed unlock is the create's answer; the diagram is stored.
  Reset();
  // A new diagram is needed because the first one now has an id.
  CFVDiagram* second = factory.CreateDiagram("D2", library, 0);
  server->OnCall("nrv_diagram_create").Outputs({"602"});
  server->OnCall("nrv_object_unlock").Fail(20002, "NRV020002: not yours");
  // The caller gets 19 although the row exists. The id 602 is kept so the object still matches
  // what is stored, and the version stays at 1 because the unlock returned none.
  EXPECT_EQ(second->ServerCreate(), 19);
  EXPECT_EQ(second->GetId(), 602u);
  EXPECT_EQ(second->GetVersion(), 1u);
}

// Whether the server accepts the delete or not, the diagram ends closed with access 0. After a
// refusal the access still exists on the server, so nrv_object_close(8, 601) is sent to give it
// back.
TEST_F(ContainerWritesTest, DiagramDeleteClosesTheDiagramEitherWay) {
  struct Case {
    const char* what;
    bool fails;
    std::vector<std::string> calls;
    int32_t accessAfter;
  };
  const Case cases[] = {
      {"deleted: closed keeping nothing to close on the server", false, {"call nrv_diagram_delete(8)"}, 0},
      {"refused: closed on the server too", true, {"call nrv_diagram_delete(8)", "call nrv_object_close(8, 601)"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    CFVDiagram* diagram = factory.CreateDiagram("D", library, 601);
    diagram->SetAccessId(8);
    diagram->MarkOpen(0);
    // Only the refusal is scripted; otherwise the delete succeeds by default.
    if (c.fails) server->OnCall("nrv_diagram_delete").Fail(20004, "NRV020004: locked");
    EXPECT_EQ(diagram->ServerDelete(), c.fails ? 19 : 0);
    EXPECT_THAT(Calls(), ElementsAreArray(c.calls));
    EXPECT_EQ(diagram->IsOpen(), 0);
    EXPECT_EQ(diagram->GetAccessId(), c.accessAfter);
    diagram->DropFromContextChain();
  }
}

// Unlike a library's, these property writes ask no permission first: the call lists hold the
// updates alone.
TEST_F(ContainerWritesTest, DiagramPropertiesAndTheirReviewLines) {
  CFVDiagram* diagram = factory.CreateDiagram("D", library, 601);
  diagram->SetAccessId(8);
  diagram->SetDBMSId(2);
  diagram->SetClientId(101);
  EXPECT_EQ(diagram->ServerSetProperty("DBMS"), 0);
  EXPECT_EQ(diagram->ServerSetProperty("Client"), 0);
  // An unknown name is turned down before anything is sent, so it adds no call to the list below.
  EXPECT_EQ(diagram->ServerSetProperty("Nothing Such"), NRVRC_UNKNOWN_PROPERTY);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_object_num_prop_update(8, 601, 82, 2)",
                                   "call nrv_object_num_prop_update(8, 601, 83, 101)"));
  const std::string name = ScriptName(diagram);
  // Clears the two real updates, so the empty list at the end speaks for the review run alone.
  server->ClearLog();
  EXPECT_EQ(Review([&] {
              EXPECT_EQ(diagram->ServerSetProperty("DBMS"), 0);
              EXPECT_EQ(diagram->ServerSetProperty("Client"), 0);
            }),
            (std::vector<Line>{{"Set " + name + " 'DBMS' property to 2 (PostgreSQL)", NRVUPDATE_CHANGE},
                               {"Set " + name + " 'Client' property to 101 (Norva)", NRVUPDATE_CHANGE}}));
  // Four writes succeeded in this test but only two notes exist, so the factory is asked for an
  // update in review mode and not for a direct write.
  EXPECT_THAT(factory.made, ElementsAre("D self DBMS", "D self Client"));
  EXPECT_THAT(Calls(), IsEmpty());
}

}  // namespace
