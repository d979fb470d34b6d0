// The library and the diagram in memory: properties, the refused close, assignment of the stored
// image, modification, the window binding, keywords, lookups and the containers' walks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "containers_fixture.h"
#include "zovev/attribute.h"
#include "zovev/client_object.h"
#include "zovev/handle_map.h"

using namespace containers_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Libraries and diagrams come from the fixture's own factory, the one SetUp also installs as the
// process-wide class factory, so objects made here and objects made inside the library code come
// from the same place.
class ContainersTest : public ContainersFixture {
 protected:
  // A library gets a null context and so stands outside the repository. An id left at 0 marks an
  // object not yet stored, which the assignment and matching tests below depend on.
  CFVLibrary* MakeLibrary(const char* name, uint32_t id = 0) { return factory.CreateLibrary(name, nullptr, id); }
  CFVDiagram* MakeDiagram(CFVObject* library, const char* name, uint32_t id = 0) {
    return factory.CreateDiagram(name, library, id);
  }
};

// Reads and writes are driven by two tables. The buffers are one byte longer than the size passed,
// which exposes a write past the end, and the fill byte tells a cleared byte from an untouched
// one.
TEST_F(ContainersTest, PropertiesReadAndWriteWithinTheGivenSize) {
  CFVLibrary* library = MakeLibrary("LIB");
  CFVDiagram* diagram = MakeDiagram(library, "D");
  // Ids of seeded rows: DBMS 2 reads back as "PostgreSQL" and client 101 as "Norva" in the table
  // below.
  uint16_t two = 2;
  uint16_t norva = 101;
  ASSERT_EQ(library->SetProperty("DBMS", NRV_DT_INTEGER, 2, &two), 0);
  ASSERT_EQ(diagram->SetProperty("DBMS", NRV_DT_INTEGER, 2, &two), 0);
  ASSERT_EQ(diagram->SetProperty("Client", NRV_DT_INTEGER, 2, &norva), 0);
  // Only the counter is raised and no entity is made, since "Entities" reads the counter. Three
  // calls give the bytes 03 00 expected below.
  for (int i = 0; i < 3; ++i) diagram->IncrementEntityCount();
  diagram->SetCreated(NRV_TM{1, 2, 3, 4, 5, 106, 0, 0, 0});

  constexpr unsigned char F = 0xAA;  // a byte the call must not touch
  // The raw bytes of the stored time, taken before the calls, so the whole structure can be
  // compared byte by byte with what the property returns.
  const std::string created(reinterpret_cast<const char*>(&diagram->GetCreated()), sizeof(NRV_TM));
  // A failed read clears the size bytes it was given, while a successful one writes just the value
  // and leaves the rest of the buffer alone. A 2-byte id read into 4 bytes therefore ends as 02 00
  // AA AA and the guard byte AA.
  struct Case {
    const char* what;
    CFVObject* object;
    const char* name;
    NRV_DATATYPE type;
    uint16_t size;
    NRVRC rc;
    std::string after;  // the size bytes after the call, then one byte beyond
  };
  const std::string zeros16(16, '\0');
  // Values with zero bytes are built with an explicit length, because a plain literal would end at
  // its first zero. The ids are spelled low byte first. "PostgreSQL" needs 11 bytes with its
  // terminator, so a size of 10 fails with 29 and leaves no partial name. A count asked for in 3
  // bytes returns 0 with the bytes cleared, so the return code alone does not prove that a value
  // was delivered.
  const Case cases[] = {
      {"16-bit id", library, "DBMS", NRV_DT_INTEGER, 2, 0, std::string("\x02\x00", 2) + char(F)},
      {"16-bit id, wide buffer", library, "DBMS", NRV_DT_INTEGER, 4, 0, std::string("\x02\x00", 2) + std::string(3, char(F))},
      {"16-bit id, one byte", library, "DBMS", NRV_DT_INTEGER, 1, 29, std::string(1, '\0') + char(F)},
      {"name", library, "DBMS", NRV_DT_STRING, 16, 0, std::string("PostgreSQL", 11) + std::string(6, char(F))},
      {"name without room for its end", diagram, "DBMS", NRV_DT_STRING, 10, 29, std::string(10, '\0') + char(F)},
      {"client name", diagram, "Client", NRV_DT_STRING, 16, 0, std::string("Norva", 6) + std::string(11, char(F))},
      {"client id, one byte", diagram, "Client", NRV_DT_INTEGER, 1, 29, std::string(1, '\0') + char(F)},
      {"created as an integer", diagram, "Created", NRV_DT_INTEGER, 4, 28, std::string(4, '\0') + char(F)},
      {"created whole", diagram, "Created", NRV_DT_DATETIME, sizeof(NRV_TM), 0, created + char(F)},
      {"created into a short buffer", diagram, "Created", NRV_DT_DATETIME, 8, 29, std::string(8, '\0') + char(F)},
      {"entities in 16 bits", diagram, "Entities", NRV_DT_INTEGER, 2, 0, std::string("\x03\x00", 2) + char(F)},
      {"entities in 3 bytes", diagram, "Entities", NRV_DT_INTEGER, 3, 0, std::string(3, '\0') + char(F)},
      {"objects as a text", diagram, "Objects", NRV_DT_STRING, 4, 28, std::string(4, '\0') + char(F)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.boxes.clear();
    // The extra element is the guard byte. It is never part of the size passed to the call.
    std::vector<unsigned char> buffer(c.size + 1u, F);
    EXPECT_EQ(c.object->GetProperty(c.name, c.type, c.size, buffer.data()), c.rc);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), c.after);
    if (c.rc == 0) {
      EXPECT_THAT(Boxes(), IsEmpty());
    } else {
      // The failing rows return either 28 or 29, so a single choice covers both messages.
      const std::string text = c.rc == 28 ? "Bad value for '" + std::string(c.name) + "' property"
                                          : "Buffer too small to hold value for '" + std::string(c.name) + "' property";
      EXPECT_THAT(Boxes(), ElementsAre(text));
      // The boxes are cleared for each row but the log is not, so the last entry is the one that
      // belongs to this call.
      EXPECT_EQ(LoggedNumbers().back(), c.rc);
    }
  }

  // Writes: a name is read within the size given, a short integer changes nothing.
  struct SetCase {
    const char* what;
    CFVObject* object;
    const char* name;
    NRV_DATATYPE type;
    uint16_t size;
    const void* value;
    NRVRC rc;
    uint16_t id;  // read back with type 1
  };
  const char watcom[4] = {'W', 'A', 'T', 'C'};  // no terminator: only the size may be read
  const char* report = "Report Writer";
  const uint16_t one = 1;
  // The rows run in order on the same two objects, so a refused row expects the id left by an
  // earlier one. The one-byte id returns 28 and DBMS stays 1 from the row before, and the null
  // value leaves client 1. An unknown name is not refused: it returns 0 and resets the id to 0.
  // "Report Writer" is 13 characters, hence the size of 14.
  const SetCase sets[] = {
      {"name within the size", library, "DBMS", NRV_DT_STRING, 4, watcom, 0, 1},
      {"id of one byte", library, "DBMS", NRV_DT_INTEGER, 1, &two, 28, 1},
      {"unknown name", diagram, "DBMS", NRV_DT_STRING, 8, "Nothing", 0, 0},
      {"client name", diagram, "Client", NRV_DT_STRING, 14, report, 0, 102},
      {"client id", diagram, "Client", NRV_DT_INTEGER, 2, &one, 0, 1},
      {"no value", diagram, "Client", NRV_DT_INTEGER, 2, nullptr, 28, 1},
  };
  for (const SetCase& c : sets) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.object->SetProperty(c.name, c.type, c.size, const_cast<void*>(c.value)), c.rc);
    // Starts at a value no row expects, so a read that wrote nothing cannot pass for an id of 0.
    uint16_t id = 0xFFFF;
    EXPECT_EQ(c.object->GetProperty(c.name, NRV_DT_INTEGER, 2, &id), 0);
    EXPECT_EQ(id, c.id);
  }
  // A DBMS id that names no row reads as an empty name.
  char name[8] = "x";
  // The diagram's DBMS id is still 0 from the unknown name above. The buffer begins as "x", so an
  // empty result shows that the call wrote the terminator.
  EXPECT_EQ(diagram->GetProperty("DBMS", NRV_DT_STRING, sizeof name, name), 0);
  EXPECT_STREQ(name, "");
}

// A refused close must change nothing. The checks after it cover the open flags, the client handle
// map and the chain of diagrams, then the same close is repeated once its obstacle is gone.
TEST_F(ContainersTest, CloseIsRefusedWhileADiagramIsOpen) {
  CFVLibrary* library = MakeLibrary("LIB");
  library->MarkOpen(1);
  CFVDiagram* open = MakeDiagram(library, "OPEN");
  MakeDiagram(library, "CLOSED");
  open->MarkOpen(1);
  // This object has no context, so it is reachable from the library through the handle map alone
  // and the close has no chain on which to find it.
  Member shown(kEntityClass, "E", nullptr);
  int handle = 0;
  library->GetHandleMap()->MapClientHandleToObject(&handle, &shown);

  EXPECT_EQ(library->Close(0), 35);
  EXPECT_THAT(Boxes(), ElementsAre("Attempt to close library LIB while diagrams remain open"));
  EXPECT_THAT(LoggedNumbers(), ElementsAre(35));
  EXPECT_TRUE(library->IsOpen());
  EXPECT_TRUE(open->IsOpen());
  EXPECT_EQ(library->ObjectFromClientHandle(&handle), &shown);
  // The closed diagram is still there too, so the refusal comes before any member is taken off.
  // The later diagram is listed first.
  EXPECT_THAT(Walk(library, 0, kDiagramClass), ElementsAre("CLOSED", "OPEN"));

  // Once the diagram is closed the library closes, empty and without client handles.
  ASSERT_EQ(open->Close(0), 0);
  // This close also takes the diagram "CLOSED" off the library, although nobody closed it
  // separately.
  EXPECT_EQ(library->Close(0), 0);
  EXPECT_FALSE(library->IsOpen());
  EXPECT_EQ(library->ObjectFromClientHandle(&handle), nullptr);
  EXPECT_THAT(Walk(library, 0, 0), IsEmpty());
}

// The assignment runs from the object it is called on into its argument. It goes first into a
// library without an id, then from there into one that has an id, because the id of the target
// decides what is taken over.
TEST_F(ContainersTest, LibraryAssignmentMovesDomainsAndPhysicalObjectsButNotDiagrams) {
  CFVLibrary* source = MakeLibrary("LIB", 5);
  source->SetVersion(3);
  uint16_t two = 2;
  source->SetProperty("DBMS", NRV_DT_INTEGER, 2, &two);
  source->MarkOpen(4);
  auto* domain = new Member(kDomainClass, "DOM", source);
  auto* template1 = new Member(kPhysicalObjClass, "TPL", source);
  CFVDiagram* diagram = MakeDiagram(source, "D");
  int handle = 0;
  source->GetHandleMap()->MapClientHandleToObject(&handle, domain);
  RTM_HANDLE permissions = RtmCreateTable("Permissions", 1, 1);
  RtmAddColumn(permissions, RTM_SHORT, "Granted");
  // The row matters: copying from an object whose permissions have no rows leaves the target's
  // table in place, as the end of the test shows.
  RtmAddRow(permissions);
  source->SetPermissions(permissions);
  source->SetHasProfile(1);

  CFVLibrary* target = MakeLibrary("IMAGE");
  // The target has id 0, so it takes id 5 and version 3 from the source along with the open state
  // and mode 4.
  source->AssignTo(target);
  EXPECT_EQ(target->GetId(), 5u);
  EXPECT_EQ(target->GetVersion(), 3u);
  EXPECT_EQ(target->GetDBMSId(), 2);
  EXPECT_TRUE(target->IsOpen());
  EXPECT_EQ(target->GetOpenMode(), 4);
  EXPECT_EQ(domain->GetContext(), target);
  EXPECT_EQ(template1->GetContext(), target);
  // The diagram stays with the source, so after the assignment both libraries hold members.
  EXPECT_EQ(diagram->GetContext(), source);
  EXPECT_THAT(Walk(target, 0, 0), ElementsAre("DOM", "TPL"));
  EXPECT_THAT(Walk(source, 0, 0), ElementsAre("D"));
  EXPECT_EQ(target->ObjectFromClientHandle(&handle), domain);
  EXPECT_EQ(source->ObjectFromClientHandle(&handle), nullptr);
  EXPECT_NE(target->GetPermissions(), 0);
  // The target holds a table of its own under a different handle, not a second reference to the
  // source's table.
  EXPECT_NE(target->GetPermissions(), source->GetPermissions());
  EXPECT_TRUE(target->HasProfile());
  EXPECT_EQ(target->FindNamedDomain("DOM"), domain);
  // The lookup of a domain by name is case-sensitive.
  EXPECT_EQ(target->FindNamedDomain("dom"), nullptr);

  // A target with an id keeps it; permissions copied from an object without rows keep the rows.
  CFVLibrary* stored = MakeLibrary("STORED", 9);
  stored->SetVersion(1);
  // Here the target already has id 9, so it keeps both its id and its version: 9 and 1 stay,
  // rather than 5 and 3.
  target->AssignTo(stored);
  EXPECT_EQ(stored->GetId(), 9u);
  EXPECT_EQ(stored->GetVersion(), 1u);
  const RTM_HANDLE kept = stored->GetPermissions();
  Member bare(kEntityClass, "BARE", nullptr);
  // The two parts of the copy behave differently: the table of rows survives, but the profile flag
  // is off afterwards because the bare object has no profile.
  stored->CopyPermissions(&bare);
  EXPECT_EQ(stored->GetPermissions(), kept);
  EXPECT_FALSE(stored->HasProfile());

  // These two are just marked closed. The source was opened by hand and the target became open
  // through the assignment.
  source->MarkClosed();
  target->MarkClosed();
  ASSERT_EQ(stored->Close(0), 0);
}

// Most of the diagram's state is moved, which leaves the source empty, while the ids of dangling
// successors are copied. The checks therefore look at both sides for each kind of state.
TEST_F(ContainersTest, DiagramAssignmentMovesTheStoredImage) {
  CFVLibrary* library = MakeLibrary("LIB");
  CFVDiagram* source = MakeDiagram(library, "D", 12);
  source->MarkOpen(2);
  uint16_t two = 2;
  uint16_t norva = 101;
  source->SetProperty("DBMS", NRV_DT_INTEGER, 2, &two);
  source->SetProperty("Client", NRV_DT_INTEGER, 2, &norva);
  source->SetWindow(77);
  auto* entity = new Member(kEntityClass, "E", source, 100);
  auto* skipped = new Member(kEntityClass, "SKIPPED", source, 101);
  // Skipping hides the entity from an ordinary walk, so it would be the one left behind if the
  // move used such a walk.
  skipped->Skip();
  auto* table = new Member(kTableClass, "T", source, 102);
  source->IncrementEntityCount();
  // The value is given an explicit 32-bit integer type, since the same call takes other kinds of
  // values, such as objects.
  source->SetPhysicalProp(1, int32_t{80}, -1);
  source->SetFeature(4, 0, nullptr, "1,2,3,4", 0);
  source->SetMainSubjectAreaMember(entity);
  int handle = 0;
  source->GetHandleMap()->MapClientHandleToObject(&handle, entity);
  // The dangling successors are kept by the attribute's object id.
  CFVAttribute* attribute =
      CFVObject::m_pClassFactory->CreateAttribute("A", static_cast<CFVObject*>(nullptr), 100);
  CFVAttribute* other = CFVObject::m_pClassFactory->CreateAttribute("B", static_cast<CFVObject*>(nullptr), 102);
  source->SetDanglingSuccessorId(attribute, 40);
  // Replaces the 40 set just before: one attribute keeps one successor id, so both diagrams later
  // answer 41.
  source->SetDanglingSuccessorId(attribute, 41);

  CFVDiagram* target = MakeDiagram(library, "IMAGE");
  source->AssignTo(target);
  EXPECT_EQ(target->GetId(), 12u);
  EXPECT_TRUE(target->IsOpen());
  EXPECT_EQ(target->GetOpenMode(), 2);
  EXPECT_EQ(target->GetWindow(), 77u);
  EXPECT_EQ(target->GetDBMSId(), 2);
  EXPECT_EQ(target->GetClientId(), 101);
  // The count is 1 although two entities are on the chain, because plain members do not count
  // themselves and the test raised the counter once. The source going to 0 shows that the count is
  // moved and not duplicated.
  EXPECT_EQ(target->GetEntityCount(), 1);
  EXPECT_EQ(source->GetEntityCount(), 0);
  // Every object moves, the skipped one too.
  for (CFVObject* object : {static_cast<CFVObject*>(entity), static_cast<CFVObject*>(skipped),
                            static_cast<CFVObject*>(table)})
    EXPECT_EQ(object->GetContext(), target) << object->GetName();
  // The walk goes by class, entities before tables, even though the table was made last. Within
  // the entities the newer one still comes first, so the move keeps the order of the chain.
  EXPECT_THAT(Walk(target, NRV_ORDER_SKIPPED, 0), ElementsAre("SKIPPED", "E", "T"));
  EXPECT_THAT(Walk(source, NRV_ORDER_SKIPPED, 0), IsEmpty());
  EXPECT_EQ(target->GetPhysicalPropCount(), 1);
  EXPECT_EQ(source->GetPhysicalPropCount(), 0);
  EXPECT_EQ(target->GetFeatureCount(), 1);
  EXPECT_EQ(source->GetFeatureCount(), 0);
  EXPECT_EQ(target->GetMainSubjectAreaMember(), entity);
  EXPECT_EQ(source->GetMainSubjectAreaMember(), nullptr);
  EXPECT_EQ(target->ObjectFromClientHandle(&handle), entity);
  EXPECT_EQ(source->ObjectFromClientHandle(&handle), nullptr);
  // The dangling successors stay in both, the second id set kept.
  EXPECT_EQ(source->GetDanglingSuccessorId(attribute), 41u);
  EXPECT_EQ(target->GetDanglingSuccessorId(attribute), 41u);
  // An attribute without an entry answers 0, which keeps "none" apart from the ids in use.
  EXPECT_EQ(target->GetDanglingSuccessorId(other), 0u);
  // The attributes were made without a context, so no diagram's close would drop them and the test
  // does it itself.
  attribute->Drop();
  other->Drop();

  // Closing forgets the window and the main subject area's member.
  ASSERT_EQ(target->Close(0), 0);
  EXPECT_EQ(target->GetWindow(), 0u);
  EXPECT_EQ(target->GetMainSubjectAreaMember(), nullptr);
  source->MarkClosed();
}

// Each row makes two equal objects, changes one and asks the other whether it was modified. A
// library reports a changed profile assignment but not a changed name, DBMS or definition, whereas
// a diagram reports each of the changes tried on it.
TEST_F(ContainersTest, WhatCountsAsModified) {
  CFVLibrary* library = MakeLibrary("LIB");
  Member user(14, "U", nullptr);
  Member profile(19, "P", nullptr);
  uint16_t one = 1;
  const char* text = "changed";
  struct Case {
    const char* what;
    bool diagram;
    // A plain function pointer, which works because the lambdas below capture nothing. What they
    // need comes in through arg.
    void (*change)(CFVObject* copy, const void* arg);
    const void* arg;
    int modified;
  };
  auto setDbms = [](CFVObject* o, const void* a) { o->SetProperty("DBMS", NRV_DT_INTEGER, 2, const_cast<void*>(a)); };
  auto setClient = [](CFVObject* o, const void* a) { o->SetProperty("Client", NRV_DT_INTEGER, 2, const_cast<void*>(a)); };
  // The size 8 covers the 7 characters of "changed" and the terminator. The same holds for the
  // description below.
  auto setDefinition = [](CFVObject* o, const void* a) {
    o->SetProperty("Definition", NRV_DT_STRING, 8, const_cast<void*>(a));
  };
  auto setDescription = [](CFVObject* o, const void* a) {
    o->SetProperty("Description", NRV_DT_STRING, 8, const_cast<void*>(a));
  };
  auto rename = [](CFVObject* o, const void*) { o->SetName("OTHER"); };
  auto assign = [](CFVObject* o, const void* a) {
    // The argument is a two-element array, the user first and the profile second. Swapping them
    // would assign the handles the wrong way round.
    auto* pair = static_cast<const CFVObject* const*>(a);
    o->SetProfileAssignment(pair[0]->GetHandle(), pair[1]->GetHandle());
  };
  const CFVObject* assignment[] = {&user, &profile};
  const Case cases[] = {
      {"library: nothing changed", false, nullptr, nullptr, 0},
      {"library: DBMS", false, setDbms, &one, 0},
      {"library: definition", false, setDefinition, text, 0},
      {"library: name", false, rename, nullptr, 0},
      {"library: profile assignment", false, assign, assignment, 1},
      {"diagram: nothing changed", true, nullptr, nullptr, 0},
      {"diagram: description", true, setDescription, text, 1},
      {"diagram: DBMS", true, setDbms, &one, 1},
      {"diagram: client", true, setClient, &one, 1},
      {"diagram: definition", true, setDefinition, text, 1},
      {"diagram: name", true, rename, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh pair per row keeps one row's change from reaching the next. Both have the name "X",
    // so a difference can come only from the change applied.
    CFVObject* stored = c.diagram ? static_cast<CFVObject*>(MakeDiagram(library, "X")) : MakeLibrary("X");
    CFVObject* edited = c.diagram ? static_cast<CFVObject*>(MakeDiagram(library, "X")) : MakeLibrary("X");
    if (c.change != nullptr) c.change(edited, c.arg);
    EXPECT_EQ(stored->IsModified(edited), c.modified);
  }
  // Compared by name alone, the diagram's "Description" is identical.
  CFVDiagram* a = MakeDiagram(library, "A");
  a->SetProperty("Description", NRV_DT_STRING, 8, const_cast<char*>(text));
  // The first diagram has the text "changed" and the second has none, yet the comparison by name
  // reports no difference. IsModified returns 1 for that same change, so the two calls are not
  // interchangeable.
  EXPECT_EQ(a->CompareTextProp(MakeDiagram(library, "B"), "Description"), NRVCOMP_IDENTICAL);
}

// A window shows at most one diagram, so binding it elsewhere has to release the earlier diagram.
// The recorded new object then depends on which diagram holds the window at that moment.
TEST_F(ContainersTest, WindowBindingAndTheObjectCreatedInIt) {
  CFVLibrary* library = MakeLibrary("LIB");
  CFVDiagram* first = MakeDiagram(library, "FIRST");
  CFVDiagram* second = MakeDiagram(library, "SECOND");
  auto* entity = new Member(kEntityClass, "E", second);
  // A stand-alone client handle on an object of the second diagram, there to show that binding
  // that diagram to a window resets the handles of its objects.
  entity->SetClientHandle(99);

  ASSERT_EQ(first->SetWindow(7), 0);
  EXPECT_EQ(CFVDiagram::DiagramFromWindow(7), first);
  // Window 7 passes from the first diagram to the second. The first drops back to 0, so the lookup
  // by window has a single answer.
  ASSERT_EQ(second->SetWindow(7), 0);
  EXPECT_EQ(first->GetWindow(), 0u);
  EXPECT_EQ(CFVDiagram::DiagramFromWindow(7), second);
  EXPECT_EQ(entity->GetClientHandle(), 0u);
  // No window names no diagram, though an unbound one exists.
  EXPECT_EQ(CFVDiagram::DiagramFromWindow(0), nullptr);

  // The default create in the window records the object in the diagram shown there.
  CFVClientObject client;
  client.SetFVObject(entity);
  // The client object is told just the window number. The diagram is found from it, so the entity
  // is recorded in the second diagram and not in the first, which held the window earlier.
  EXPECT_EQ(client.WindowCreate(7), 0);
  EXPECT_EQ(second->GetInserted(), entity);
  EXPECT_EQ(first->GetInserted(), nullptr);
  // Leaving the chain also clears the diagram's record of the inserted object, so the record
  // cannot outlive the object's membership.
  entity->DropFromContextChain();
  EXPECT_EQ(second->GetInserted(), nullptr);
}

// The two containers treat skipped objects differently. A library lists them when everything is
// asked for and leaves them out when one class is asked for, while a diagram leaves them out in
// both cases unless the order includes NRV_ORDER_SKIPPED.
TEST_F(ContainersTest, Walks) {
  CFVLibrary* library = MakeLibrary("LIB");
  new Member(kDomainClass, "DOM", library);
  CFVDiagram* diagram = MakeDiagram(library, "D");
  auto* skippedTemplate = new Member(kPhysicalObjClass, "TPL", library);
  skippedTemplate->Skip();
  // Each chain holds the newest first.
  new Member(kPhysicalObjClass, "P", diagram);
  new Member(kTextBlockClass, "TB", diagram);
  new Member(kReportClass, "R", diagram);
  new Member(kDomainClass, "LOCAL", diagram);
  new Member(kTableClass, "T", diagram);
  (new Member(kEntityClass, "E2", diagram))->Skip();
  new Member(kEntityClass, "E1", diagram);

  struct Case {
    const char* what;
    CFVObject* container;
    uint16_t order;
    // A class id limits the walk to that class and 0 asks for every class.
    int select;
    std::vector<std::string> names;
  };
  // The flags that leave out diagrams win over the select: asking for the diagram class under
  // NRV_ORDER_NO_DIAGRAMS2 gives an empty walk. A class the container does not hold gives an empty
  // walk too, not an error.
  const Case cases[] = {
      {"library: everything, skipped too", library, 0, 0, {"DOM", "D", "TPL"}},
      {"library: 0x20 leaves out diagrams", library, NRV_ORDER_NO_DIAGRAMS, 0, {"DOM", "TPL"}},
      {"library: 0x40 too", library, NRV_ORDER_NO_DIAGRAMS2, kDiagramClass, {}},
      {"library: by class", library, 0, kDiagramClass, {"D"}},
      {"library: a skipped object by class", library, 0, kPhysicalObjClass, {}},
      {"library: a class it does not hold", library, 0, kEntityClass, {}},
      {"diagram: everything", diagram, 0, 0, {"E1", "T", "LOCAL", "R", "TB", "P"}},
      {"diagram: skipped too", diagram, NRV_ORDER_SKIPPED, kEntityClass, {"E1", "E2"}},
      {"diagram: by class", diagram, 0, kEntityClass, {"E1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Walk(c.container, c.order, c.select), c.names);
  }
  // DontSkip clears the skipped flags inside the diagram, not its own.
  diagram->Skip();
  // The diagram is skipped first so that its own flag can be seen to survive, while E2 returns to
  // the ordinary walk behind the newer E1.
  diagram->DontSkip();
  EXPECT_THAT(Walk(diagram, 0, kEntityClass), ElementsAre("E1", "E2"));
  EXPECT_TRUE(diagram->IsSkipped());
}

TEST_F(ContainersTest, KeywordsLookupsAndAllocation) {
  CFVLibrary* library = MakeLibrary("LIB", 21);
  CFVDiagram* diagram = MakeDiagram(library, "D", 22);
  diagram->SetVersion(4);
  // A negative id shows that the keyword is written as a signed number.
  library->SetAccessId(-3);
  struct Case {
    CFVObject* object;
    QUERY_PARAMETER keyword;
    const char* text;
  };
  const Case cases[] = {{library, QP_LIBRARY_ID, "21"},   {library, QP_ACCESS_ID, "-3"}, {library, QP_OBJECT_ID, "21"},
                        {diagram, QP_DIAGRAM_ID, "22"},   {diagram, QP_DIAGRAM_VERSION, "4"},
                        {diagram, QP_ACCESS_ID, "0"}};
  for (const Case& c : cases) {
    std::string out;
    // Eval returns 1 for a keyword it could answer and puts the text into the string passed in.
    EXPECT_EQ(c.object->Eval(c.keyword, out, 0), 1);
    EXPECT_EQ(out, c.text);
  }
  EXPECT_EQ(diagram->GetLibraryHandle(), library->GetHandle());

  // A reference resolves through the library, the diagram, then the repository's own objects.
  auto* builtin = new Member(kPhysicalObjClass, "BUILTIN", repository, 500);
  auto* local = new Member(kEntityClass, "E", diagram, 501);
  EXPECT_EQ(diagram->ReferenceObjFromId(501), local->GetHandle());
  EXPECT_EQ(diagram->ReferenceObjFromId(500), builtin->GetHandle());
  // No object has the id 502, and the search then answers with handle 0.
  EXPECT_EQ(diagram->ReferenceObjFromId(502), 0u);

  // Allocation by class makes both containers, counted into the memory statistics.
  const uint32_t memory = CFVObject::m_nObjectMemory;
  CFVObject* made = nullptr;
  // The new object comes back through the reference parameter. The context passed is null, and the
  // object then belongs to the repository.
  ASSERT_EQ(repository->Allocate(kLibraryClass, 0, "NEW", nullptr, 30, 0, made, nullptr), 0);
  ASSERT_NE(dynamic_cast<CFVLibrary*>(made), nullptr);
  EXPECT_EQ(made->GetId(), 30u);
  EXPECT_EQ(made->GetContext(), repository);
  EXPECT_EQ(CFVObject::m_nObjectMemory, memory + sizeof(CFVLibrary));
  CFVObject* madeDiagram = nullptr;
  // The library just allocated serves as the context, so the pair is built from the top down.
  ASSERT_EQ(repository->Allocate(kDiagramClass, 0, "ND", made, 31, 0, madeDiagram, nullptr), 0);
  EXPECT_NE(dynamic_cast<CFVDiagram*>(madeDiagram), nullptr);
  EXPECT_EQ(CFVObject::GetClassChainAnchor("Diagram"), &CFVDiagram::m_pFirst);
  // The class chain is headed by the newest diagram, so the one just allocated is ahead of the
  // diagram made at the start of the test.
  EXPECT_EQ(CFVDiagram::m_pFirst, madeDiagram);
}

// Two searches must agree, one through the index and one by walking. Fixed expected results are
// checked as well, since agreement alone would also hold if both were wrong in the same way.
TEST_F(ContainersTest, MatchingByTheIndexAgreesWithTheWalk) {
  // The containers keep the base identity rule: the stored id or the parent-id link decides, an
  // unstored object matches nothing by its name.
  CFVLibrary* stored = MakeLibrary("STORED");
  CFVLibrary* edited = MakeLibrary("EDITED");
  struct Item {
    const char* name;
    uint32_t id, parent;
  };
  const Item storedItems[] = {{"Orders", 5, 0}, {"Parts", 0, 0}, {"Stock", 7, 0}};
  // "Renamed" has id 5 and finds "Orders" despite the name. "Parts" has no id on either side and
  // finds nothing. "Stock" has id 8 against 7, so the equal name does not help. "Copy" has no id,
  // but its parent id 7 leads to the stored "Stock".
  const Item editedItems[] = {{"Renamed", 5, 0}, {"Parts", 0, 0}, {"Stock", 8, 0}, {"Copy", 0, 7}};
  std::vector<CFVDiagram*> images;
  for (const Item& item : storedItems) images.push_back(MakeDiagram(stored, item.name, item.id));
  std::vector<CFVDiagram*> seekers;
  for (const Item& item : editedItems) {
    seekers.push_back(MakeDiagram(edited, item.name, item.id));
    seekers.back()->SetParentId(item.parent);
  }
  auto expectMatches = [&](const char* when, std::vector<CFVObject*> expected) {
    for (size_t k = 0; k < seekers.size(); ++k) {
      // A null context is searched too, but only for agreement between the two searches. The fixed
      // results apply to the stored library.
      for (CFVObject* context : {static_cast<CFVObject*>(stored), static_cast<CFVObject*>(nullptr)})
        EXPECT_EQ(seekers[k]->FindMatch(context), seekers[k]->FindMatchByWalk(context)) << when << ": " << k;
      EXPECT_EQ(seekers[k]->FindMatch(stored), expected[k]) << when << ": " << k;
    }
  };
  expectMatches("first search", {images[0], nullptr, nullptr, images[2]});
  // Renames and new ids under built indexes are seen by the next search.
  images[0]->SetName("Other");
  seekers[2]->SetId(7);
  images[1]->SetId(9);
  seekers[1]->SetId(9);
  // The rename changes nothing, as id 5 still matches. The shared id 9 now joins the two "Parts",
  // and id 7 joins the two "Stock". "Copy" still reaches that image by its parent id, so two
  // seekers may share one match.
  expectMatches("after changes", {images[0], images[1], images[2], images[2]});
}

}  // namespace
