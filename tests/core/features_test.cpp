// Display features: the in-object cache and the overflow row set under one index, kinds,
// stored displays matched by identity, rectangles and points, comparison and copying.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stores_fixture.h"

namespace {

using stores_test::CachedThing;
using stores_test::PlainThing;

// Features are set under a key of feature id, property id and stored display, and then read back
// by an index that runs through the slots inside the object first and the rows of an overflow
// table after them. CachedThing has five such slots and PlainThing two, so the tests choose their
// feature counts to land on either side of that border. FindFeature turns a key into an index, or
// -1 when nothing matches, and the getters take that index. Stored displays are matched by
// identity instead of by pointer, which lets objects from two images be compared.
constexpr uint16_t kRectangle = 4;  // "Rectangle" in the seeded feature list
// Its texts are compared character by character, unlike those of kRectangle, so it serves wherever
// a test needs a plain value.
constexpr uint16_t kContents = 5;

class FeaturesTest : public stores_test::StoresFixture {};

TEST_F(FeaturesTest, CacheFirstThenOverflowRowSet) {
  auto* entity = Keep(new CachedThing("e", nullptr, 1));
  for (uint16_t f = 1; f <= 5; ++f) entity->SetFeature(f, 0, nullptr, static_cast<int32_t>(f * 10), 0);
  // A table handle of 0 means that no row set exists; the first feature beyond the slots creates
  // it.
  EXPECT_EQ(entity->GetOverflowFeatures(), 0);
  entity->SetFeature(6, 0, nullptr, 60, 0);
  EXPECT_EQ(entity->GetFeatureCount(), 6);
  // Index 5 is the five slots plus row 0 of the overflow table.
  EXPECT_EQ(entity->FindFeature(6, 0, nullptr), 5);
  ASSERT_NE(entity->GetOverflowFeatures(), 0);
  EXPECT_STREQ(RtmGetTableName(entity->GetOverflowFeatures()), "Entity features");
  EXPECT_EQ(RtmGetRowCount(entity->GetOverflowFeatures()), 1u);
  // The order counts, because columns are also read by position: column 3, "Number", is tested for
  // NULL in the next test.
  const char* columns[] = {"Id", "Property Id", "Stored Display", "Number", "String"};
  for (int c = 0; c < 5; ++c) {
    EXPECT_STREQ(RtmGetColumnName(entity->GetOverflowFeatures(), c), columns[c]);
    EXPECT_TRUE(RtmIsColumnMarked(entity->GetOverflowFeatures(), c));
  }
  // Setting a cached feature again changes it in place.
  EXPECT_EQ(entity->SetFeature(3, 0, nullptr, 33, 0), 2);
  // SetFeature returned the index of the existing entry, 2 for feature 3, so the count must not
  // grow.
  EXPECT_EQ(entity->GetFeatureCount(), 6);
  EXPECT_EQ(entity->GetFeatureValue(2).lValue, 33);
  EXPECT_EQ(entity->GetFeatureValue(5).lValue, 60);
  EXPECT_EQ(entity->GetFeatureId(5), 6);
  // An index past the end is answered with -1 for the value and not treated as an error; a
  // negative index likewise gives FEATURE_TYPE_NONE.
  EXPECT_EQ(entity->GetFeatureValue(6).lValue, -1);
  EXPECT_EQ(entity->GetFeatureType(-1), FEATURE_TYPE_NONE);

  // A class without a cache of its own keeps its first feature at index 0.
  auto* plain = Keep(new PlainThing("p", nullptr, 2));
  plain->SetFeature(1, 7, nullptr, "x", 0);
  // The lookup has to name property id 7 as well, since that is part of the key.
  EXPECT_EQ(plain->FindFeature(1, 7, nullptr), 0);
  EXPECT_EQ(plain->GetFeaturePropId(0), 7);
  EXPECT_STREQ(plain->GetFeatureValue(0).pszValue, "x");
}

// The kind of a feature follows the value set last, in both directions and in both storage tiers.
// Setting it again under the same key keeps its index, which is why i stays usable throughout the
// loop.
TEST_F(FeaturesTest, TextOverNumberTurnsTheFeatureIntoText) {
  auto* entity = Keep(new CachedThing("e", nullptr, 1));
  for (uint16_t f = 1; f <= 6; ++f) entity->SetFeature(f, 0, nullptr, 1, 0);
  for (int i : {0, 5}) {  // one in the cache, one in the overflow tier
    SCOPED_TRACE(i);
    const uint16_t id = entity->GetFeatureId(i);
    entity->SetFeature(id, 0, nullptr, "text", 0);
    EXPECT_EQ(entity->GetFeatureType(i), FEATURE_TYPE_STRING);
    EXPECT_STREQ(entity->GetFeatureValue(i).pszValue, "text");
    entity->SetFeature(id, 0, nullptr, 8, 0);
    EXPECT_EQ(entity->GetFeatureType(i), FEATURE_TYPE_NUMBER);
    EXPECT_EQ(entity->GetFeatureValue(i).lValue, 8);
  }
  // Feature 6 holds the number 8 at this point, so the row has a number for the text to displace.
  // It is row 0, the first one after the five slots.
  entity->SetFeature(6, 0, nullptr, "again", 0);
  RTM_ROW row = RtmGetRow(entity->GetOverflowFeatures(), 0);
  EXPECT_TRUE(RtmIsNull(3, row)) << "\"Number\" becomes NULL";
}

// The two displays with id 40 are separate objects of the same class that compare as identical, so
// either one finds the feature. Id 41 does not. No display is a key of its own, which is why the
// same feature id can be held twice here.
TEST_F(FeaturesTest, StoredDisplaysAreKeysMatchedByIdentity) {
  auto* view = Keep(new PlainThing("v", nullptr, 40, stores_test::kStoredDisplayClass));
  auto* viewImage = Keep(new PlainThing("v", nullptr, 40, stores_test::kStoredDisplayClass));
  auto* otherView = Keep(new PlainThing("w", nullptr, 41, stores_test::kStoredDisplayClass));
  auto* thing = Keep(new PlainThing("t", nullptr, 1));
  thing->SetFeature(kContents, 0, nullptr, 1, 0);
  thing->SetFeature(kContents, 0, view, 2, 0);
  EXPECT_EQ(thing->GetFeatureCount(), 2);
  EXPECT_EQ(thing->FindFeature(kContents, 0, nullptr), 0);
  EXPECT_EQ(thing->FindFeature(kContents, 0, view), 1);
  EXPECT_EQ(thing->FindFeature(kContents, 0, viewImage), 1) << "the other image's stored display";
  EXPECT_EQ(thing->FindFeature(kContents, 0, otherView), -1);
  EXPECT_EQ(thing->GetFeatureStoredDisplay(1), view);
  EXPECT_EQ(thing->GetFeatureStoredDisplay(0), nullptr);
}

TEST_F(FeaturesTest, StoredDisplayThatIsGoneIsNeverFollowed) {
  auto* view = new PlainThing("v", nullptr, 40, stores_test::kStoredDisplayClass);
  // Has the same class and id as the display about to be dropped, so it would match if the
  // features still treated that one as present.
  auto* other = Keep(new PlainThing("v", nullptr, 40, stores_test::kStoredDisplayClass));
  auto* entity = Keep(new CachedThing("e", nullptr, 1));
  auto* plain = Keep(new PlainThing("p", nullptr, 2));
  entity->SetFeature(kContents, 0, view, 1, 0);
  plain->SetFeature(kContents, 0, view, 1, 0);
  view->Drop();
  for (CFVObject* object : {static_cast<CFVObject*>(entity), static_cast<CFVObject*>(plain)}) {
    EXPECT_EQ(object->GetFeatureStoredDisplay(0), nullptr);
    EXPECT_EQ(object->FindFeature(kContents, 0, other), -1);
    // A feature whose display is gone must not pass for one that was set without a display.
    EXPECT_EQ(object->FindFeature(kContents, 0, nullptr), -1);
  }
}

TEST_F(FeaturesTest, RectanglesAndPointsFromTexts) {
  struct Case {
    const char* text;
    int rectOk;
    RECT rect;
    int pointOk;
    POINT point;
  };
  // A rectangle needs exactly four numbers and a point exactly two, with blanks around them and
  // minus signs accepted. One text can therefore never be read as both, and three or five numbers
  // are neither.
  const Case cases[] = {
      {"1, 2, 3, 4", 1, {1, 2, 3, 4}, 0, {}},
      {"-5,6 ,7,  8", 1, {-5, 6, 7, 8}, 0, {}},
      {"1, 2, 3", 0, {}, 0, {}},
      {"1, 2, 3, 4, 5", 0, {}, 0, {}},
      {"10, 20", 0, {}, 1, {10, 20}},
      {"a, b", 0, {}, 0, {}},
      {"", 0, {}, 0, {}},
  };
  auto* thing = Keep(new PlainThing("t", nullptr, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The key is the same for each case, so the text is replaced in place and index 0 stays right.
    thing->SetFeature(kRectangle, 0, nullptr, c.text, 0);
    // Filled with 9 so that a failed read can be seen to set the result to zeros instead of
    // leaving it alone.
    RECT rect{9, 9, 9, 9};
    POINT point{9, 9};
    EXPECT_EQ(thing->GetFeatureValue(0, &rect), c.rectOk);
    EXPECT_EQ(thing->GetFeatureValue(0, &point), c.pointOk);
    EXPECT_EQ(std::vector<int32_t>({rect.left, rect.top, rect.right, rect.bottom}),
              std::vector<int32_t>({c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}));
    EXPECT_EQ(point.x, c.point.x);
    EXPECT_EQ(point.y, c.point.y);
  }
  // This turns the feature into a number, which the rectangle form refuses on account of its kind.
  thing->SetFeature(kRectangle, 0, nullptr, 5, 0);
  RECT rect{9, 9, 9, 9};
  EXPECT_EQ(thing->GetFeatureValue(0, &rect), 0) << "a number is no rectangle";
  EXPECT_EQ(rect.left, 0);
}

TEST_F(FeaturesTest, NameFormsResolveThroughTheRepository) {
  auto* thing = Keep(new PlainThing("t", nullptr, 1));
  const RECT rect{1, 2, 3, 4};
  const POINT point{5, -6};
  // The rectangle is stored as text, with the coordinates joined by a comma and a blank, as the
  // value read below shows.
  EXPECT_GE(thing->SetFeature("Rectangle", nullptr, nullptr, nullptr, &rect, 0), 0);
  EXPECT_GE(thing->SetFeature("Contents", "Entity", "Owner Rule", nullptr, &point, 0), 0);
  // An unknown feature name is refused with -1 and adds nothing, so the count stays at 2. An
  // unknown property name is treated more mildly further down.
  EXPECT_EQ(thing->SetFeature("No Such Feature", nullptr, nullptr, nullptr, 1, 0), -1);
  EXPECT_EQ(thing->GetFeatureCount(), 2);
  EXPECT_STREQ(thing->GetFeatureValue(thing->FindFeature(kRectangle, 0, nullptr)).pszValue, "1, 2, 3, 4");
  // The class name given when the feature was set can be left out here; the property name still
  // leads to the same id, 5.
  EXPECT_EQ(thing->FindFeature("Contents", nullptr, "Owner Rule", nullptr), 1);
  EXPECT_EQ(thing->GetFeaturePropId(1), 5);
  EXPECT_STREQ(thing->GetFeatureValue(1).pszValue, "5, -6");
  // A property name the repository does not know gives property id 0.
  thing->SetFeature("Font", nullptr, "Unknown", nullptr, "Arial", 0);
  // Found at index 2, so the feature was added as the third one despite its unknown property name.
  EXPECT_EQ(thing->FindFeature(1, 0, nullptr), 2);
}

TEST_F(FeaturesTest, ComparisonOfFeatureSets) {
  struct Case {
    const char* what;
    uint16_t feature;
    const char* left;   // null: no feature on that side
    const char* right;
    NRVCOMP expected;
  };
  // Rectangle texts are compared by their coordinates, so blanks make no difference. Other texts
  // must agree exactly, including blanks and case. The two cases with a single feature check that
  // a surplus is noticed on whichever side it is.
  const Case cases[] = {
      {"rectangles differing in blanks", kRectangle, "1,2,3,4", "1, 2, 3, 4", NRVCOMP_IDENTICAL},
      {"rectangles differing in a coordinate", kRectangle, "1,2,3,4", "1,2,3,5", NRVCOMP_DIFFERENT},
      {"other texts differing in blanks", kContents, "1,2", "1, 2", NRVCOMP_DIFFERENT},
      {"texts differing in case", kContents, "abc", "ABC", NRVCOMP_DIFFERENT},
      {"equal texts", kContents, "abc", "abc", NRVCOMP_IDENTICAL},
      {"one feature against none", kContents, "abc", nullptr, NRVCOMP_DIFFERENT},
      {"none against one", kContents, nullptr, "abc", NRVCOMP_DIFFERENT},
      {"no features at all", kContents, nullptr, nullptr, NRVCOMP_IDENTICAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The sides have different numbers of slots, so the result must not depend on how features are
    // stored.
    auto* left = new CachedThing("l", nullptr, 1);
    auto* right = new PlainThing("r", nullptr, 1);
    if (c.left != nullptr) left->SetFeature(c.feature, 0, nullptr, c.left, 0);
    if (c.right != nullptr) right->SetFeature(c.feature, 0, nullptr, c.right, 0);
    EXPECT_EQ(left->CompareFeatures(right), c.expected);
    left->Drop();
    right->Drop();
  }
  auto* left = Keep(new PlainThing("l", nullptr, 1));
  auto* right = Keep(new PlainThing("r", nullptr, 1));
  left->SetFeature(kContents, 0, nullptr, 1, 0);
  right->SetFeature(kContents, 0, nullptr, "1", 0);
  EXPECT_EQ(left->CompareFeatures(right), NRVCOMP_DIFFERENT) << "a number is not its text";
  // Replaces the text "1" by the number 1 under the same key, after which kind and value both
  // agree.
  right->SetFeature(kContents, 0, nullptr, 1, 0);
  EXPECT_EQ(left->CompareFeatures(right), NRVCOMP_IDENTICAL);
}

// Many features (found through their groups rather than by scans), set in opposite orders, one
// per stored display and one without: identical until one value or one display differs.
TEST_F(FeaturesTest, ManyFeaturesCompareAsAScanWould) {
  // views[v] and images[v] share the id 50 + v, so each display has exactly one identical partner
  // on the other side.
  std::vector<CFVObject*> views, images;
  for (uint32_t v = 0; v < 6; ++v) {
    views.push_back(Keep(new PlainThing("v", nullptr, 50 + v, stores_test::kStoredDisplayClass)));
    images.push_back(Keep(new PlainThing("v", nullptr, 50 + v, stores_test::kStoredDisplayClass)));
  }
  auto* left = Keep(new CachedThing("l", nullptr, 1));
  auto* right = Keep(new PlainThing("r", nullptr, 1));
  for (uint16_t p = 0; p < 3; ++p) {
    left->SetFeature(kContents, p, nullptr, int32_t{p}, 0);
    // The value is worked out from display and property, so display 3 with property 1 gets 10 * 3
    // + 1 = 31. That is the value put back near the end of the test.
    for (int v = 0; v < 6; ++v) left->SetFeature(kContents, p, views[v], int32_t{10 * v + p}, 0);
  }
  // Both loops run backwards, so equal features sit at different indexes on the two sides and a
  // comparison index by index would fail.
  for (int p = 2; p >= 0; --p) {
    for (int v = 5; v >= 0; --v) right->SetFeature(kContents, static_cast<uint16_t>(p), images[v], int32_t{10 * v + p}, 0);
    right->SetFeature(kContents, static_cast<uint16_t>(p), nullptr, int32_t{p}, 0);
  }
  // Three properties, each with six displays and one feature without a display, give 3 * 7 = 21.
  ASSERT_EQ(left->GetFeatureCount(), 21);
  EXPECT_EQ(left->CompareFeatures(right), NRVCOMP_IDENTICAL) << "the displays of the other image are identical";
  right->SetFeature(kContents, 1, images[3], int32_t{99}, 0);
  EXPECT_EQ(left->CompareFeatures(right), NRVCOMP_DIFFERENT);
  right->SetFeature(kContents, 1, images[3], int32_t{31}, 0);
  EXPECT_EQ(left->CompareFeatures(right), NRVCOMP_IDENTICAL);
  // The counts still agree, but the three features set for this display no longer have a partner
  // on the left, where the id is still 54.
  images[4]->SetId(70);  // that display is another one now
  EXPECT_EQ(left->CompareFeatures(right), NRVCOMP_DIFFERENT);
}

// A class without a cache of its own keeps its first features in a small block and the rest in
// overflow rows after them, through copies each way, a clear and new features.
TEST_F(FeaturesTest, APlainObjectKeepsItsFirstFeaturesBeforeItsOverflowRows) {
  auto* plain = Keep(new PlainThing("p", nullptr, 2));
  for (uint16_t f = 1; f <= 3; ++f) plain->SetFeature(f, 0, nullptr, 10 * f, 0);
  ASSERT_NE(plain->GetOverflowFeatures(), 0);
  EXPECT_EQ(RtmGetRowCount(plain->GetOverflowFeatures()), 1u) << "the third feature overflows";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(plain->GetFeatureId(i), i + 1);
    EXPECT_EQ(plain->GetFeatureValue(i).lValue, 10 * (i + 1));
    EXPECT_EQ(plain->FindFeature(static_cast<uint16_t>(i + 1), 0, nullptr), i);
  }
  // Copies to an object without features, to one with more, and back from one with none.
  auto* empty = Keep(new PlainThing("e", nullptr, 3));
  // Five features fill both slots and three rows, more than the source has, so copying over them
  // must also remove what is left over.
  auto* fuller = Keep(new PlainThing("f", nullptr, 4));
  for (uint16_t f = 7; f <= 11; ++f) fuller->SetFeature(f, 0, nullptr, "x", 0);
  for (PlainThing* copy : {Keep(new PlainThing("c", nullptr, 5)), fuller}) {
    copy->CopyFeaturesFrom(plain);
    EXPECT_EQ(copy->CompareFeatures(plain), NRVCOMP_IDENTICAL);
    // Index 2 lies past the two slots, so this value was copied through an overflow row.
    EXPECT_EQ(copy->GetFeatureValue(2).lValue, 30);
    EXPECT_EQ(copy->FindFeature(7, 0, nullptr), -1);
    // Copying from an object without features empties the target instead of leaving it as it was.
    copy->CopyFeaturesFrom(empty);
    EXPECT_EQ(copy->GetFeatureCount(), 0);
    copy->SetFeature(5, 0, nullptr, 55, 0);
    // The new feature has to start at index 0 again; any slot or row left from the earlier copy
    // would push it further back.
    EXPECT_EQ(copy->FindFeature(5, 0, nullptr), 0);
    EXPECT_EQ(copy->GetFeatureValue(0).lValue, 55);
  }
  // A cleared object takes new features from the start again.
  plain->ClearProperties();
  EXPECT_EQ(plain->GetFeatureCount(), 0);
  // Clearing gives up the row set itself and not just its rows, so the handle is 0 again.
  EXPECT_EQ(plain->GetOverflowFeatures(), 0);
  plain->SetFeature(4, 0, nullptr, "again", 0);
  EXPECT_EQ(plain->FindFeature(4, 0, nullptr), 0);
  EXPECT_STREQ(plain->GetFeatureValue(0).pszValue, "again");
  EXPECT_EQ(plain->FindFeature(1, 0, nullptr), -1);
}

TEST_F(FeaturesTest, CopyTakesCacheAndOverflowRows) {
  auto* view = Keep(new PlainThing("v", nullptr, 40, stores_test::kStoredDisplayClass));
  auto* source = Keep(new CachedThing("s", nullptr, 1));
  // Five features go to the slots and the sixth to a row, all with the same display, so both tiers
  // have a display to copy.
  for (uint16_t f = 1; f <= 6; ++f) source->SetFeature(f, 0, view, "t", 0);
  auto* copy = Keep(new CachedThing("c", nullptr, 1));
  // This feature is not in the source and must be gone after the copy, which replaces the features
  // instead of merging them.
  copy->SetFeature(9, 0, nullptr, 1, 0);
  copy->CopyFeaturesFrom(source);
  EXPECT_EQ(copy->GetFeatureCount(), 6);
  // Each object has a table of its own, so later changes to the source cannot reach the copy.
  EXPECT_NE(copy->GetOverflowFeatures(), source->GetOverflowFeatures());
  EXPECT_EQ(copy->FindFeature(9, 0, nullptr), -1);
  // Index 0 is read from a slot and index 5 from the overflow row; the display has to come through
  // on both ways.
  EXPECT_EQ(copy->GetFeatureStoredDisplay(0), view);
  EXPECT_EQ(copy->GetFeatureStoredDisplay(5), view);
  EXPECT_EQ(copy->CompareFeatures(source), NRVCOMP_IDENTICAL);
  source->ClearProperties();
  EXPECT_STREQ(copy->GetFeatureValue(5).pszValue, "t") << "the copy owns its row set";
}

}  // namespace
