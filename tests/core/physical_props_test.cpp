// Physical properties: the in-object cache and its growth to the heap, replacing and appending
// values, index errors, writing by name, comparison regardless of order, copying and re-pointing
// references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_log.h"
#include "stores_fixture.h"

namespace {

using props_test::Bag;
using props_test::Folder;
using props_test::Thing;
using stores_test::CachedThing;
using stores_test::PlainThing;

// Positions follow the order in which ids are first set, so in a test that sets kA before kB, kA
// is at position 0 and kB at position 1. Setters take the id, while most getters take the
// position.
constexpr uint16_t kA = 11, kB = 12, kC = 13;

class PhysicalPropsTest : public stores_test::StoresFixture {};

// FindPhysicalProp turns the id into the position that GetPhysicalPropString expects. The result
// joins the values of the property with a comma and a space, so one comparison checks their
// number, order and content.
std::string Display(CFVObject* object, uint16_t id) {
  std::string out;
  object->GetPhysicalPropString(object->FindPhysicalProp(id), out);
  return out;
}

TEST_F(PhysicalPropsTest, CacheGrowsToHeapWithTextsMovedAndCacheEmptied) {
  auto* thing = Keep(new CachedThing("t", nullptr, 1));
  ASSERT_EQ(thing->SetPhysicalProp(kA, "a1", -1), NRVRC_OK);
  ASSERT_EQ(thing->SetPhysicalProp(kB, "b1", -1), NRVRC_OK);
  // Two properties with one value each still fit inside the object, so nothing has been allocated
  // for a table.
  EXPECT_EQ(thing->HeapTable(), nullptr);
  EXPECT_EQ(thing->Cache().header.nValuesUsed, 2);

  // The third property moves the table to the heap, with room for 5 and 5.
  ASSERT_EQ(thing->SetPhysicalProp(kC, "c1", -1), NRVRC_OK);
  ASSERT_NE(thing->HeapTable(), nullptr);
  EXPECT_EQ(thing->HeapTable()->header.nPropertyCapacity, 5);
  EXPECT_EQ(thing->HeapTable()->header.nValueCapacity, 5);
  EXPECT_EQ(thing->Cache().header.nPropertiesUsed, 0);
  EXPECT_EQ(thing->Cache().header.nValuesUsed, 0);
  // After the move the heap table owns the texts. A pointer left in a cache slot would give one
  // text two owners, and both would free it.
  for (const PHYSICAL_PROP& slot : thing->Cache().values) {
    EXPECT_FALSE(slot.pText) << "a moved text stays behind in the cache";
    EXPECT_EQ(slot.nFlags, 0);
  }

  // More values of the newest property grow the heap table again.
  for (const char* text : {"c2", "c3", "c4"}) ASSERT_EQ(thing->SetPhysicalProp(kC, text, -1), NRVRC_OK);
  // The five value slots hold a1, b1, c1, c2 and c3, so c4 is the value that forces growth, from 5
  // to 8. The number of properties stays at 3.
  EXPECT_EQ(thing->HeapTable()->header.nValueCapacity, 8);
  ASSERT_EQ(thing->GetPhysicalPropCount(), 3);
  // Growth must carry over every value with its kind and order, so the whole table is read back
  // and not just the newest entry.
  const std::vector<std::string> expected[] = {{"a1"}, {"b1"}, {"c1", "c2", "c3", "c4"}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(thing->GetPhysicalPropValueCount(i), static_cast<int>(expected[i].size()));
    for (int j = 0; j < thing->GetPhysicalPropValueCount(i); ++j) {
      EXPECT_EQ(thing->GetPhysicalPropType(i, j), PHYSPROP_TYPE_STRING);
      EXPECT_STREQ(thing->GetPhysicalPropValue(i, j).pszValue, expected[i][static_cast<size_t>(j)].c_str());
    }
  }

  // Clearing falls back to the empty cache, which serves again (the sanitizer sees any double free).
  thing->ClearPhysicalProps();
  EXPECT_EQ(thing->HeapTable(), nullptr);
  EXPECT_EQ(thing->GetPhysicalPropCount(), 0);
  ASSERT_EQ(thing->SetPhysicalProp(kA, "again", -1), NRVRC_OK);
  // One property fits the cache again, so the earlier heap table leaves no lasting effect on where
  // values go.
  EXPECT_EQ(thing->HeapTable(), nullptr);
  EXPECT_EQ(Display(thing, kA), "again");
}

// Without a cache the first value goes straight to a heap table. An index of -1 adds a value, and
// an index from 0 up replaces an existing one.
TEST_F(PhysicalPropsTest, PlainObjectGetsHeapTableOfThreeAndAppendsOnlyToNewestProperty) {
  auto* thing = Keep(new PlainThing("t", nullptr, 1));
  EXPECT_EQ(thing->SetPhysicalProp(kA, 1, 0), NRVRC_INTERNAL) << "no table, no slot to replace";
  ASSERT_EQ(thing->SetPhysicalProp(kA, 1, -1), NRVRC_OK);
  ASSERT_NE(thing->HeapTable(), nullptr);
  EXPECT_EQ(thing->HeapTable()->header.nPropertyCapacity, 3);
  EXPECT_EQ(thing->HeapTable()->header.nValueCapacity, 3);
  ASSERT_EQ(thing->SetPhysicalProp(kB, 2, -1), NRVRC_OK);
  // kB is now the newest property, so kA can no longer take another value. The refused call must
  // leave kA with its single value.
  EXPECT_EQ(thing->SetPhysicalProp(kA, 3, -1), NRVRC_INTERNAL);
  EXPECT_EQ(thing->GetPhysicalPropValueCount(0), 1);
  // kB has one value, at index 0. Index 1 is one past the end and is refused, not taken as a
  // request to add; only -1 adds, as the next call shows.
  EXPECT_EQ(thing->SetPhysicalProp(kB, 5, 1), NRVRC_INTERNAL) << "index past the values";
  EXPECT_EQ(thing->SetPhysicalProp(kB, 7, -1), NRVRC_OK);
  EXPECT_EQ(Display(thing, kB), "2, 7");
}

// One slot goes from number to text to reference and back to number. The kind and the value must
// change together, because a reader picks the union member by the kind.
TEST_F(PhysicalPropsTest, ReplacedValueHoldsOnlyItsNewKind) {
  auto* thing = Keep(new PlainThing("t", nullptr, 1));
  auto* referent = Keep(new PlainThing("ref", nullptr, 2));
  ASSERT_EQ(thing->SetPhysicalProp(kA, 42, -1), NRVRC_OK);

  ASSERT_EQ(thing->SetPhysicalProp(kA, "text", 0), NRVRC_OK);
  EXPECT_EQ(thing->GetPhysicalPropType(0, 0), PHYSPROP_TYPE_STRING);
  EXPECT_STREQ(thing->GetPhysicalPropValue(0, 0).pszValue, "text");

  ASSERT_EQ(thing->SetPhysicalProp(kA, static_cast<CFVObject*>(referent), 0), NRVRC_OK);
  EXPECT_EQ(thing->GetPhysicalPropType(0, 0), PHYSPROP_TYPE_OBJECT);
  EXPECT_EQ(thing->GetPhysicalPropValue(0, 0).pValue, referent);
  // A reference is displayed by the name of its referent.
  EXPECT_EQ(Display(thing, kA), "ref");

  ASSERT_EQ(thing->SetPhysicalProp(kA, 9, 0), NRVRC_OK);
  EXPECT_EQ(thing->GetPhysicalPropType(0, 0), PHYSPROP_TYPE_NUMBER);
  EXPECT_EQ(thing->GetPhysicalPropValue(0, 0).lValue, 9);
  // Index 0 was replaced three times, so the count must still be 1.
  EXPECT_EQ(thing->GetPhysicalPropValueCount(0), 1);
}

TEST_F(PhysicalPropsTest, AppendingToTexts) {
  const std::string failed = "Internal error.  Physical property string append failed";
  auto* thing = Keep(new PlainThing("t", nullptr, 1));
  // Appending extends a text that is already there. Unlike SetPhysicalProp, it does not create the
  // property.
  EXPECT_EQ(thing->AppendPhysicalProp(kA, "x", -1), NRVRC_INTERNAL) << "no such property";
  ASSERT_EQ(thing->SetPhysicalProp(kA, "first", -1), NRVRC_OK);
  ASSERT_EQ(thing->SetPhysicalProp(kA, "sec", -1), NRVRC_OK);
  // For an append, -1 means the last value, so "sec" becomes "second". The next call names index 0
  // and turns "first" into "first piece", leaving the other value alone.
  EXPECT_EQ(thing->AppendPhysicalProp(kA, "ond", -1), NRVRC_OK);
  EXPECT_EQ(thing->AppendPhysicalProp(kA, " piece", 0), NRVRC_OK);
  EXPECT_EQ(Display(thing, kA), "first piece, second");

  ASSERT_EQ(thing->SetPhysicalProp(kB, 5, -1), NRVRC_OK);
  // The log is emptied first so that the count of 1 covers just the append to a number below.
  CMessage::ClearEventLog();
  EXPECT_EQ(thing->AppendPhysicalProp(kB, "x", -1), NRVRC_INTERNAL);
  EXPECT_EQ(LoggedCount(2, failed), 1);
  EXPECT_TRUE(Shown(failed));
  // The refused append must leave the number as it was.
  EXPECT_EQ(thing->GetPhysicalPropValue(1, 0).lValue, 5);
}

TEST_F(PhysicalPropsTest, BadIndexesAndUnsetValuesReport) {
  const std::string invalid = "Internal error. Invalid physical property number";
  auto* thing = Keep(new PlainThing("t", nullptr, 1));
  // The object has no properties yet, so even position 0 is out of range.
  EXPECT_EQ(thing->GetPhysicalPropId(0), 0);
  EXPECT_EQ(thing->GetPhysicalPropValueCount(0), 0);
  ASSERT_EQ(thing->SetPhysicalProp(kA, 1, -1), NRVRC_OK);
  // The property at position 0 exists but has one value, so value index 1 is bad. The next call
  // fails on the property position instead.
  EXPECT_EQ(thing->GetPhysicalPropType(0, 1), PHYSPROP_TYPE_NONE);
  EXPECT_EQ(thing->GetPhysicalPropValue(1, 0).lValue, -1);
  // Four bad reads were made, two before the property was set and two after. Their results differ
  // by method (0, 0, the NONE kind and -1), but they report the same text.
  EXPECT_EQ(LoggedCount(2, invalid), 4);
  for (const auto& m : CMessage::m_EventLog) {
    // Entries of the event log can be null, so each is checked before use.
    if (m != nullptr) {
      EXPECT_EQ(m->GetSeverity(), 12);
    }
  }
}

TEST_F(PhysicalPropsTest, DisplayTextOfEachKind) {
  auto* thing = Keep(new PlainThing("t", nullptr, 1));
  // This object is not handed to Keep because the test drops it itself further down.
  auto* gone = new PlainThing("gone", nullptr, 2);
  thing->SetPhysicalProp(kA, "", -1);
  thing->SetPhysicalProp(kB, 5, -1);
  thing->SetPhysicalProp(kB, 7, -1);
  thing->SetPhysicalProp(kC, static_cast<CFVObject*>(gone), -1);
  // The cast selects the overload for references, since a bare nullptr could equally be a text
  // pointer.
  thing->SetPhysicalProp(kC, static_cast<CFVObject*>(nullptr), -1);
  // An empty text is shown as a pair of quotes, which tells it apart from a property with nothing
  // to show.
  EXPECT_EQ(Display(thing, kA), "''");
  EXPECT_EQ(Display(thing, kB), "5, 7");
  EXPECT_EQ(Display(thing, kC), "gone, none");
  // A referent that is gone is never followed: it reads as none.
  gone->Drop();
  EXPECT_EQ(Display(thing, kC), "none, none");
  // The value slot outlives its referent: the count stays the same, and the pointer reads as null.
  EXPECT_EQ(thing->GetPhysicalPropValue(2, 0).pValue, nullptr);
  std::string kept = "kept";
  // Only three properties exist, so position 7 is out of range and the output string must keep its
  // old content.
  thing->GetPhysicalPropString(7, kept);
  EXPECT_EQ(kept, "kept");
}

// A name alone does not identify a property; the database given with it decides which listed
// property is meant. A value of the wrong kind is ignored yet still returns NRVRC_OK, so callers
// can't detect it from the result.
TEST_F(PhysicalPropsTest, WritingByNameFollowsTheListedKind) {
  auto* thing = Keep(new PlainThing("t", nullptr, 1));
  EXPECT_EQ(thing->SetPhysPropVal("Fill Factor", 80, "PostgreSQL"), NRVRC_OK);
  EXPECT_EQ(thing->SetPhysPropVal("Fill Factor", "eighty", "PostgreSQL"), NRVRC_OK);  // kind differs: nothing
  EXPECT_EQ(thing->SetPhysPropVal("Owner", "dbo", "PostgreSQL"), NRVRC_OK);
  EXPECT_EQ(thing->SetPhysPropVal("Owner", "sys", "WATCOM 5"), NRVRC_OK);
  EXPECT_EQ(thing->SetPhysPropVal("No Such", 1, "PostgreSQL"), NRVRC_INTERNAL);
  // The three are Fill Factor and Owner for PostgreSQL, and Owner for WATCOM 5. The same name
  // under two databases makes two separate properties.
  ASSERT_EQ(thing->GetPhysicalPropCount(), 3);
  const int fill = thing->FindPhysicalProp("Fill Factor", 2);
  // A missing property gives a negative position, which must not reach the getters below.
  ASSERT_GE(fill, 0);
  EXPECT_EQ(thing->GetPhysicalPropValueCount(fill), 1);
  EXPECT_EQ(thing->GetPhysicalPropValue(fill, 0).lValue, 80);
  // Lookups take the database as a number: 2 finds what was written for PostgreSQL and 1 what was
  // written for WATCOM 5.
  EXPECT_STREQ(thing->GetPhysicalProp("Owner", 2), "dbo");
  EXPECT_STREQ(thing->GetPhysicalProp("Owner", 1), "sys");
  // This property was never set, and the answer is a null pointer, not an empty text.
  EXPECT_EQ(thing->GetPhysicalProp("Comment", 101), nullptr);
}

TEST_F(PhysicalPropsTest, ComparisonIgnoresValueOrder) {
  struct Case {
    const char* what;
    std::vector<int32_t> left, right;  // values of property kA; empty: no property
    NRVCOMP expected;
  };
  // Equal counts are not enough. With {1, 1} against {1, 2}, the first 1 pairs with the only 1 on
  // the right, and the second 1 has no partner left. The long lists repeat this check: the left
  // holds 1 twice and lacks the 2 that the right has.
  const Case cases[] = {
      {"same values in opposite order", {1, 2}, {2, 1}, NRVCOMP_IDENTICAL},
      {"a repeated value matches once", {1, 1}, {1, 2}, NRVCOMP_DIFFERENT},
      {"value counts differ", {1}, {1, 1}, NRVCOMP_DIFFERENT},
      {"property on one side only", {}, {1}, NRVCOMP_DIFFERENT},
      {"property on the other side only", {1}, {}, NRVCOMP_DIFFERENT},
      {"no properties", {}, {}, NRVCOMP_IDENTICAL},
      // Past a few values the lists are sorted rather than scanned; the answers stay.
      {"many values in another order", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, NRVCOMP_IDENTICAL},
      {"many values, one repeated", {1, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, NRVCOMP_DIFFERENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh pair, so no property carries over from the case before.
    auto* left = new PlainThing("l", nullptr, 1);
    auto* right = new PlainThing("r", nullptr, 1);
    // An empty list makes no call at all, so the property is absent on that side, not present with
    // zero values.
    for (int32_t v : c.left) left->SetPhysicalProp(kA, v, -1);
    for (int32_t v : c.right) right->SetPhysicalProp(kA, v, -1);
    EXPECT_EQ(left->ComparePhysicalProps(right), c.expected);
    left->Drop();
    right->Drop();
  }
}

// Many properties, set in opposite orders and holding texts and numbers, compare as a scan would.
TEST_F(PhysicalPropsTest, ManyPropertiesCompareRegardlessOfOrder) {
  auto* left = new PlainThing("l", nullptr, 1);
  auto* right = new PlainThing("r", nullptr, 1);
  for (uint16_t id = 1; id <= 20; ++id) {
    left->SetPhysicalProp(id, ("t" + std::to_string(id)).c_str(), -1);
    left->SetPhysicalProp(id, int32_t{id}, -1);
    // While id runs from 1 to 20, back runs from 20 to 1, so both sides end up with the same ids.
    // The values within each property are reversed too: text then number on the left, number then
    // text on the right.
    const uint16_t back = static_cast<uint16_t>(21 - id);
    right->SetPhysicalProp(back, int32_t{back}, -1);
    right->SetPhysicalProp(back, ("t" + std::to_string(back)).c_str(), -1);
  }
  EXPECT_EQ(left->ComparePhysicalProps(right), NRVCOMP_IDENTICAL);
  // On the right the number was added first, so index 1 is the text "t7". Only its case changes.
  right->SetPhysicalProp(7, "T7", 1);
  EXPECT_EQ(left->ComparePhysicalProps(right), NRVCOMP_DIFFERENT) << "texts compare with their case";
  left->Drop();
  right->Drop();
}

TEST_F(PhysicalPropsTest, ComparisonOfTextsAndReferencesAcrossImages) {
  auto* left = Keep(new PlainThing("l", nullptr, 1));
  auto* right = Keep(new PlainThing("r", nullptr, 1));
  auto* x = Keep(new PlainThing("x", nullptr, 50));
  auto* xImage = Keep(new PlainThing("x", nullptr, 50));   // the same object in the other image
  auto* y = Keep(new PlainThing("y", nullptr, 51));
  left->SetPhysicalProp(kA, "Text", -1);
  right->SetPhysicalProp(kA, "Text", -1);
  left->SetPhysicalProp(kB, static_cast<CFVObject*>(x), -1);
  right->SetPhysicalProp(kB, static_cast<CFVObject*>(xImage), -1);
  // x and xImage are two objects at different addresses but with the same id, 50, so the
  // references count as equal. Comparing pointers would call them different.
  EXPECT_EQ(left->ComparePhysicalProps(right), NRVCOMP_IDENTICAL);

  right->SetPhysicalProp(kA, "text", 0);
  EXPECT_EQ(left->ComparePhysicalProp(right, kA), NRVCOMP_DIFFERENT) << "texts compare with case";
  // The text is restored first, so the next difference can come only from the reference to y,
  // whose id is 51.
  right->SetPhysicalProp(kA, "Text", 0);
  right->SetPhysicalProp(kB, static_cast<CFVObject*>(y), 0);
  EXPECT_EQ(left->ComparePhysicalProps(right), NRVCOMP_DIFFERENT);
  right->SetPhysicalProp(kB, static_cast<CFVObject*>(nullptr), 0);
  // A null reference differs from one that is set, and it equals another null reference once the
  // left side is cleared too.
  EXPECT_EQ(left->ComparePhysicalProp(right, kB), NRVCOMP_DIFFERENT);
  left->SetPhysicalProp(kB, static_cast<CFVObject*>(nullptr), 0);
  EXPECT_EQ(left->ComparePhysicalProp(right, kB), NRVCOMP_IDENTICAL);
}

TEST_F(PhysicalPropsTest, CopyThenRepointReferences) {
  // Two images: the referent x has its image x2; z has none, but the target's library holds an
  // object with z's id; w is found nowhere.
  auto* library = Keep(new Bag("lib", nullptr));
  auto* folder = new Folder("diagram", library);
  auto* x = Keep(new PlainThing("x", nullptr, 50));
  auto* x2 = Keep(new PlainThing("x", nullptr, 50));
  // This link is how the transform gets from x to x2. z and w have no such link.
  x->SetImage(x2);
  auto* z = Keep(new PlainThing("z", nullptr, 60));
  // z2 shares the id 60 with z and sits in the same folder as the target, so a search of the
  // target's library can reach it.
  auto* z2 = new PlainThing("z", folder, 60);
  auto* w = Keep(new PlainThing("w", nullptr, 70));

  auto* source = Keep(new PlainThing("s", nullptr, 1));
  source->SetPhysicalProp(kA, 5, -1);
  source->SetPhysicalProp(kA, "t", -1);
  source->SetPhysicalProp(kB, static_cast<CFVObject*>(x), -1);
  source->SetPhysicalProp(kB, static_cast<CFVObject*>(z), -1);
  source->SetPhysicalProp(kB, static_cast<CFVObject*>(nullptr), -1);

  // The target must be inside the library, or there would be nothing to search for z. It starts
  // with a property of its own to show that the copy discards it.
  auto* target = new PlainThing("s", folder, 1);
  target->SetPhysicalProp(kC, 1, -1);
  target->CopyPhysicalPropsFrom(source);
  EXPECT_EQ(target->FindPhysicalProp(kC), -1) << "a copy replaces what was there";
  EXPECT_EQ(target->ComparePhysicalProps(source), NRVCOMP_IDENTICAL);
  EXPECT_EQ(target->GetPhysicalPropValue(1, 0).pValue, x) << "references still point into the source image";

  // With 1 the references stay as copied; with 0 they are pointed into the target's image.
  ASSERT_EQ(target->TransformPhysicalProps(1), NRVRC_OK);
  EXPECT_EQ(target->GetPhysicalPropValue(1, 0).pValue, x) << "kept";
  ASSERT_EQ(target->TransformPhysicalProps(0), NRVRC_OK);
  EXPECT_EQ(target->GetPhysicalPropValue(1, 0).pValue, x2);
  // z has no image, so its id 60 is looked up in the library and z2 is found. Null references, and
  // the values that are not references, pass through unchanged.
  EXPECT_EQ(target->GetPhysicalPropValue(1, 1).pValue, z2);
  EXPECT_EQ(target->GetPhysicalPropValue(1, 2).pValue, nullptr);
  EXPECT_EQ(target->GetPhysicalPropValue(0, 1).pszValue, std::string("t"));

  // w takes the first reference slot, ahead of z2, so the failure comes before the walk gets to
  // z2.
  target->SetPhysicalProp(kB, static_cast<CFVObject*>(w), 0);
  CMessage::ClearEventLog();
  EXPECT_EQ(target->TransformPhysicalProps(0), NRVRC_INTERNAL);
  const auto logged = zovev_test::LoggedMessages();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged.back()->GetMessageNo(), 0);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(std::string(logged.back()->GetMessageText()).rfind("Internal error transforming physical property ", 0), 0u);
  EXPECT_EQ(target->GetPhysicalPropValue(1, 1).pValue, z2) << "the walk stops at the first miss";
}

TEST_F(PhysicalPropsTest, ReferentFoundByClientHandle) {
  auto* library = Keep(new Bag("lib", nullptr));
  auto* folder = new Folder("diagram", library);
  auto* shown = new PlainThing("shown", folder, 5);
  auto* asking = new PlainThing("asking", folder, 6);
  int item = 0;
  // The handle is just an address used as a key. The value of the int does not matter.
  shown->SetClientHandle(reinterpret_cast<uintptr_t>(&item));
  EXPECT_EQ(asking->FindPhysicalPropObjVal(&item, props_test::kThingClass), shown);
  EXPECT_EQ(asking->FindPhysicalPropObjVal(nullptr, props_test::kThingClass), nullptr);
  int other = 0;
  // Clearing here limits the check to the unknown handle, whatever the null lookup above may have
  // logged.
  CMessage::ClearEventLog();
  EXPECT_EQ(asking->FindPhysicalPropObjVal(&other, props_test::kThingClass), nullptr);
  const auto logged = zovev_test::LoggedMessages();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged.back()->GetMessageNo(), 2);
  EXPECT_EQ(logged.back()->GetSeverity(), 12);
  // The message names the object that asked, since the wanted one is unknown. The trailing space
  // is part of the text.
  EXPECT_STREQ(logged.back()->GetMessageText(), "Internal error. Entity referred to by Entity asking not found ");
}

}  // namespace
