// Generic property access by name with its codes, messages and zeroed buffers; the integer buffer
// functions; the lookups of loaded objects by id, name and client handle; script names and
// rejected operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "props_fixture.h"
#include "zovev/message.h"
#include "zovev/object.h"

namespace {

using props_test::Bag;
using props_test::Folder;
using props_test::PropsFixture;
using props_test::Thing;

// Drives the property calls and lookups of CFVObject against a repository whose small property
// list the fixture seeds. The fixture's tests build a few model objects, call by name, id or
// handle, and compare the return code with two side channels: the message boxes recorded in ui and
// the numbers in the process-wide event log. Both channels pile up from call to call, so a step
// that compares one of them whole must start from a cleared one. Objects are dropped at the end of
// a test, before TearDown releases the repository. The integer buffer functions need neither
// objects nor repository and are tested alone.
class PropertiesTest : public PropsFixture {};

TEST_F(PropertiesTest, GetPropertyCodesMessagesAndZeroedBuffers) {
  Thing* thing = new Thing("Alpha", nullptr, 7);
  thing->SetAccessModeForTest(3);
  struct Case {
    const char* name;
    NRV_DATATYPE type;
    uint16_t size;
    NRVRC rc;
    const char* message;  // null: none
    const char* text;     // what a type 2 read delivers
  };
  // "Alpha" needs five characters and a terminator, so size 5 answers 29 and size 6 succeeds. A
  // type the property does not support answers 28 and a name outside the property list 27; only
  // that last message also names the object.
  const Case cases[] = {
      {"Name", NRV_DT_STRING, 5, 29, "Buffer too small to hold value for 'Name' property", ""},
      {"Name", NRV_DT_STRING, 6, 0, nullptr, "Alpha"},
      {"Name", NRV_DT_INTEGER, 4, 28, "Bad value for 'Name' property", ""},
      {"Access Mode", NRV_DT_STRING, 8, 28, "Bad value for 'Access Mode' property", ""},
      {"Colour", NRV_DT_INTEGER, 8, 27, "Attempt to get invalid property 'Colour' for object Alpha", ""},
      // A text address needs the room of a pointer.
      {"Definition", NRV_DT_TEXTPTR, 4, 29, "Buffer too small to hold value for 'Definition' property", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size));
    // The log is compared as a whole below, so it must hold this case's entry alone. The boxes are
    // only searched, and as each row has its own message they may pile up.
    CMessage::ClearEventLog();
    unsigned char buffer[16];
    // The filler tells a byte written as zero from one never touched. The largest size in the
    // table is 8, so buffer[c.size] always exists as a guard byte.
    std::memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(thing->GetProperty(c.name, c.type, c.size, buffer), c.rc);
    if (c.rc == 0) {
      EXPECT_STREQ(reinterpret_cast<char*>(buffer), c.text);
    } else {
      // A failed read clears the full size it was given, even for an unknown name, so a caller
      // that ignores the code finds zeros and no leftovers.
      for (int i = 0; i < c.size; ++i) EXPECT_EQ(buffer[i], 0) << "byte " << i;
      EXPECT_EQ(LoggedNumbers(), std::vector<int32_t>{c.rc});
    }
    EXPECT_EQ(buffer[c.size], 0xAB) << "nothing written beyond the size";
    if (c.message != nullptr) {
      EXPECT_TRUE(Shown(c.message));
    }
  }

  // Access Mode as 16 bits; a null buffer writes nothing and answers 29 for every known name.
  unsigned char mode[4] = {0xAB, 0xAB, 0xAB, 0xAB};
  // The mode 3 set above arrives low byte first as 3, 0. The third byte keeps its filler, which
  // shows that size 2 limits the write.
  EXPECT_EQ(thing->GetProperty("Access Mode", NRV_DT_INTEGER, 2, mode), 0);
  EXPECT_EQ(mode[0], 3);
  EXPECT_EQ(mode[1], 0);
  EXPECT_EQ(mode[2], 0xAB);
  for (const char* name : {"Name", "Access Mode", "Definition"}) {
    SCOPED_TRACE(name);
    // Each name is asked for with a type it accepts. Reading "Access Mode" as a string would
    // answer 28 for the type, as in the table above, and hide the answer to the null buffer.
    const NRV_DATATYPE type = std::strcmp(name, "Access Mode") == 0 ? NRV_DT_INTEGER : NRV_DT_STRING;
    EXPECT_EQ(thing->GetProperty(name, type, 8, nullptr), 29);
    EXPECT_TRUE(Shown(std::string("Buffer too small to hold value for '") + name + "' property"));
  }
  thing->Drop();
}

TEST_F(PropertiesTest, SetPropertyBoundsTextsAndRefusesUnknownNames) {
  Thing* thing = new Thing("Alpha", nullptr, 7);

  // Unknown to the repository: 27 without a message; known but not settable: 27 with it.
  CMessage::ClearEventLog();
  // SetUp clears the boxes too, but the next checks demand an empty list and not just a missing
  // text, so the starting point is made explicit.
  ui.boxes.clear();
  int32_t value = 5;
  EXPECT_EQ(thing->SetProperty("Colour", NRV_DT_INTEGER, 4, &value), 27);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(LoggedNumbers().empty());
  // "Owner Rule" is row 5 of the fixture's property list while "Colour" is in no row. That is the
  // whole difference between the two calls: same code, but only the known name is reported and
  // logged.
  EXPECT_EQ(thing->SetProperty("Owner Rule", NRV_DT_INTEGER, 4, &value), 27);
  EXPECT_TRUE(Shown("Attempt to set invalid property 'Owner Rule' for object Alpha"));
  EXPECT_EQ(LoggedNumbers(), std::vector<int32_t>{27});

  // "Name" is read within the given size: an unterminated buffer yields only its bytes.
  char unterminated[4] = {'B', 'e', 't', 'a'};
  EXPECT_EQ(thing->SetProperty("Name", NRV_DT_STRING, sizeof unterminated, unterminated), 0);
  EXPECT_STREQ(thing->GetName(), "Beta");
  std::string longName(200, 'n');
  // The size counts the terminator: 201 bytes for 200 characters. The call still answers 0, so a
  // name that is too long is shortened to 128 characters without an error.
  EXPECT_EQ(thing->SetProperty("Name", NRV_DT_STRING, static_cast<uint16_t>(longName.size() + 1), longName.data()),
            0);
  EXPECT_EQ(thing->GetNameLength(), 128);

  // Text properties: within the size, and cut to 32765 characters.
  char shortText[] = "abcdef";
  // Only three of the six characters lie within the size, so "abc" is stored although the
  // terminator comes later.
  EXPECT_EQ(thing->SetProperty("Definition", NRV_DT_STRING, 3, shortText), 0);
  char read[16] = {};
  EXPECT_EQ(thing->GetProperty("Definition", NRV_DT_STRING, sizeof read, read), 0);
  EXPECT_STREQ(read, "abc");
  std::string huge(40000, 'x');
  // 40001 fits into 16 bits, so the cast loses nothing and the cut to 32765 is the work of the
  // setter, not of a size that wrapped around.
  EXPECT_EQ(thing->SetProperty("Note", NRV_DT_STRING, static_cast<uint16_t>(huge.size() + 1), huge.data()), 0);
  const char* stored = nullptr;
  // This type delivers an address instead of characters, so the size is that of a pointer and the
  // long text can be measured without a buffer of its own length.
  EXPECT_EQ(thing->GetProperty("Note", NRV_DT_TEXTPTR, sizeof stored, &stored), 0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::strlen(stored), 32765u);
  // A text property the object lacks reads as empty.
  std::memset(read, 0xAB, sizeof read);
  // The answer is 0 and not 27 because the property list knows "Description"; the object merely
  // has no value for it.
  EXPECT_EQ(thing->GetProperty("Description", NRV_DT_STRING, sizeof read, read), 0);
  EXPECT_EQ(read[0], 0);
  thing->Drop();
}

// The arguments are type, size and buffer. Bytes are combined low byte first, so 01 02 read with
// size 2 gives 0x0201. An unsupported size, another type or a null buffer gives 0xFFFFFFFF instead
// of an error code.
TEST(PropertyBuffers, IntegersOfOneTwoAndFourBytes) {
  const unsigned char bytes[4] = {0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(IntegerFromPropertyBuffer(1, 1, bytes), 0x01u);
  EXPECT_EQ(IntegerFromPropertyBuffer(1, 2, bytes), 0x0201u);
  EXPECT_EQ(IntegerFromPropertyBuffer(1, 4, bytes), 0x04030201u);
  EXPECT_EQ(IntegerFromPropertyBuffer(1, 3, bytes), 0xFFFFFFFFu);
  EXPECT_EQ(IntegerFromPropertyBuffer(2, 4, bytes), 0xFFFFFFFFu);
  EXPECT_EQ(IntegerFromPropertyBuffer(1, 4, nullptr), 0xFFFFFFFFu);

  unsigned char out[5];
  std::memset(out, 0xAB, sizeof out);
  // Size 2 keeps the low half of 0x11223344, written as 44 33; the high half is dropped without
  // notice.
  IntegerToPropertyBuffer(0x11223344u, 1, 2, out);
  EXPECT_EQ(out[0], 0x44);
  EXPECT_EQ(out[1], 0x33);
  EXPECT_EQ(out[2], 0xAB);
  // An unsupported size clears that many bytes. The first two still hold 44 33 from the call
  // before, so the OR is zero only if all three were overwritten, and out[3] shows that the
  // clearing stops there.
  IntegerToPropertyBuffer(0x11223344u, 1, 3, out);
  EXPECT_EQ(out[0] | out[1] | out[2], 0);
  EXPECT_EQ(out[3], 0xAB);
  std::memset(out, 0xAB, sizeof out);
  IntegerToPropertyBuffer(7, 2, 4, out);  // another type writes nothing
  EXPECT_EQ(out[0], 0xAB);
  // There is nothing to compare here: the call passes by returning without a write through the
  // null pointer.
  IntegerToPropertyBuffer(7, 1, 4, nullptr);
}

// The model has two separate trees: library holds diagram with a and b, and other holds elsewhere.
// An id such as 13 is therefore visible on the class chain but not from diagram, which lets each
// row tell which path the lookup took.
TEST_F(PropertiesTest, LookupsByIdNameAndClientHandleThroughEachPath) {
  Bag* library = new Bag("lib", nullptr);
  Folder* diagram = new Folder("dia", library);
  Folder* other = new Folder("other", nullptr);
  Thing* a = new Thing("a", diagram, 11);
  Thing* b = new Thing("b", diagram, 12);
  Thing* elsewhere = new Thing("c", other, 13);
  // The setter takes the client handle as an integer and the lookup takes it as a pointer, so the
  // same numbers are cast below. They are plain marks and point to nothing.
  b->SetClientHandle(0x5000);
  elsewhere->SetClientHandle(0x6000);
  void* handleB = reinterpret_cast<void*>(uintptr_t{0x5000});
  void* handleC = reinterpret_cast<void*>(uintptr_t{0x6000});

  struct Case {
    const char* what;
    uint32_t got;
    uint32_t want;
  };
  // The lookups run while this array is being filled; the loop below only compares. One look at
  // the log afterwards therefore covers all rows, the failing ones included.
  const Case cases[] = {
      // Class name and context: only that context's chain.
      {"id in chain", CFVObject::ObjectFromId("Entity", 12, diagram), b->GetHandle()},
      {"id of another context", CFVObject::ObjectFromId("Entity", 13, diagram), 0},
      {"name in chain", CFVObject::ObjectFromName("Entity", "a", diagram), a->GetHandle()},
      {"client handle in chain", CFVObject::ObjectFromClientHandle("Entity", handleB, diagram), b->GetHandle()},
      {"class the context keeps no chain of", CFVObject::ObjectFromId("Entity", 11, library), 0},
      // Context without a class name: its iterator.
      {"id by iterator", CFVObject::ObjectFromId(nullptr, 11, library), a->GetHandle()},
      {"name by iterator", CFVObject::ObjectFromName(nullptr, "dia", library), diagram->GetHandle()},
      {"client handle by iterator", CFVObject::ObjectFromClientHandle(nullptr, handleB, library), b->GetHandle()},
      // Class name without a context: the class chain, across containers.
      {"id on class chain", CFVObject::ObjectFromId("Entity", 13, nullptr), elsewhere->GetHandle()},
      {"name on class chain", CFVObject::ObjectFromName("Entity", "b", nullptr), b->GetHandle()},
      {"client handle on class chain", CFVObject::ObjectFromClientHandle("Entity", handleC, nullptr),
       elsewhere->GetHandle()},
      {"unknown class name", CFVObject::ObjectFromId("Gadget", 13, nullptr), 0},
      {"null name", CFVObject::ObjectFromName("Entity", nullptr, nullptr), 0},
      {"null client handle", CFVObject::ObjectFromClientHandle("Entity", nullptr, nullptr), 0},
      {"id or name by name", CFVObject::ObjectFromIdOrName("Entity", 0, "a", diagram), a->GetHandle()},
      {"id or name by id", CFVObject::ObjectFromIdOrName("Entity", 12, "a", diagram), b->GetHandle()},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_TRUE(LoggedNumbers().empty()) << "the lookups fail quietly";

  // Neither class name nor context: an internal error for each of the three.
  for (const char* caller : {"ObjectFromId", "ObjectFromName", "ObjectFromClientHandle"}) {
    // Each caller must log exactly one entry with number 2, so the entry of the previous round has
    // to go first.
    CMessage::ClearEventLog();
    // Starting at 1 makes the later comparison with 0 prove that one of the calls ran and returned
    // it.
    uint32_t got = 1;
    if (std::strcmp(caller, "ObjectFromId") == 0) got = CFVObject::ObjectFromId(nullptr, 11, nullptr);
    if (std::strcmp(caller, "ObjectFromName") == 0) got = CFVObject::ObjectFromName(nullptr, "a", nullptr);
    if (std::strcmp(caller, "ObjectFromClientHandle") == 0)
      got = CFVObject::ObjectFromClientHandle(nullptr, handleB, nullptr);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(Shown(std::string("Internal Error. Missing class name or context in ") + caller));
    EXPECT_EQ(LoggedNumbers(), std::vector<int32_t>{2});
  }

  // A found object is reached by its handle only while it lives; a context that is gone is never walked.
  const uint32_t found = CFVObject::ObjectFromId("Entity", 13, nullptr);
  EXPECT_EQ(CFVObject::Deref(found, NRV_ANY_CLASS), elsewhere);
  // Releasing the folder takes its contents off its chain, and with them goes elsewhere. Its
  // pointer is dangling from here on, while the number in found can still be passed to Deref,
  // which answers null.
  props_test::Release(other);
  EXPECT_EQ(CFVObject::Deref(found, NRV_ANY_CLASS), nullptr);
  EXPECT_EQ(CFVObject::ObjectFromId("Entity", 13, nullptr), 0u);
  EXPECT_EQ(CFVObject::ObjectFromId("Entity", 13, other), 0u);  // 'other' is no longer registered
  library->Drop();
}

TEST_F(PropertiesTest, ScriptNamesClassNamesAndRejectedOperations) {
  Thing* unnamed = new Thing(nullptr, nullptr, 1);
  // The old content shows that the name replaces the text and is not appended to it.
  std::string out = "stale";
  // With both flags set the result carries the class name and bold marks around the name, here the
  // placeholder for an object without one. With both at 0, as below, the bare name is left.
  unnamed->GetScriptName(out, 1, 1);
  EXPECT_EQ(out, "Entity {\\b[unnamed]\\}");
  unnamed->SetName("e1");
  unnamed->GetScriptName(out, 0, 0);
  EXPECT_EQ(out, "e1");

  // The given code comes straight back, so a caller can reject and return in one statement. The
  // expected message ends in a blank, which matters because Shown compares whole texts.
  EXPECT_EQ(unnamed->RejectOperation("Delete", 47), 47);
  EXPECT_TRUE(Shown("Delete rejected on Entity e1 "));
  EXPECT_EQ(LoggedNumbers(), std::vector<int32_t>{47});

  // Ids and classes come from the rows the fixture adds: "Definition" has id 2, and "Owner Rule"
  // has id 5 and belongs to class 4. Unknown ids give an empty text and 0, never a null pointer.
  EXPECT_EQ(unnamed->GetPropertyId("Definition"), 2);
  EXPECT_EQ(unnamed->GetPropertyId("Owner Rule"), 5);
  EXPECT_STREQ(CFVObject::GetPropertyName(5), "Owner Rule");
  EXPECT_EQ(CFVObject::GetPropertyClass(5), 4);
  EXPECT_STREQ(CFVObject::GetPropertyName(999), "");
  EXPECT_EQ(CFVObject::GetPropertyClass(999), 0);
  EXPECT_EQ(unnamed->GetClassId("Diagram"), 3);

  // Without a current repository nothing is known.
  CFVObject::m_pCurrentRepository = nullptr;
  // The fixture keeps its own pointer to the repository, so TearDown can still drop it after the
  // static one is cleared.
  EXPECT_STREQ(unnamed->GetClassName(), "");
  EXPECT_EQ(unnamed->GetPropertyId("Definition"), 0);
  EXPECT_STREQ(CFVObject::GetPropertyName(5), "");
  char name[8] = "Alpha";
  // Even "Name", which was settable before, is refused with 27, as there is no property list left
  // to find it in.
  EXPECT_EQ(unnamed->SetProperty("Name", NRV_DT_STRING, sizeof name, name), 27);
  unnamed->Drop();
}

}  // namespace
