// Display features of an object: the class's in-object cache first, then the overflow row set,
// both addressed by one index; setting, finding, reading (also as rectangles and points),
// comparing across images and copying.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "zovev/iterator.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "features_internal.h"

namespace {

// Column positions of an overflow feature row set, found by name.
struct FeatureColumns {
  int id, propertyId, storedDisplay, number, string;
  // Positions are looked up anew against the given row set at each use, so a copied table is read
  // by its own layout.
  explicit FeatureColumns(RTM_HANDLE table)
      : id(RtmGetColumnIndex(table, "Id")),
        propertyId(RtmGetColumnIndex(table, "Property Id")),
        storedDisplay(RtmGetColumnIndex(table, "Stored Display")),
        number(RtmGetColumnIndex(table, "Number")),
        string(RtmGetColumnIndex(table, "String")) {}
};

// Reads up to max comma-separated integers; the count read, or -1 when a piece holds none or there
// are more than max.
int ParseIntegers(const char* text, int32_t* out, int max) {
  // Text after a number is passed over up to the next comma, so "5x,6" yields 5 and 6, while
  // "1,,2" fails at the empty piece. Values are written to out as they are read, so after -1 the
  // array may be partly filled and must not be used.
  if (text == nullptr) return -1;
  int count = 0;
  const char* piece = text;
  for (;;) {
    if (count == max) return -1;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(piece, &end, 10);
    if (end == piece) return -1;
    // Where long is wider than 32 bits strtol accepts more than int32_t can hold; clamping turns
    // 3000000000 into 2147483647 instead of letting the cast wrap it.
    out[count++] = static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
    const char* comma = std::strchr(end, ',');
    if (comma == nullptr) return count;
    piece = comma + 1;
  }
}

// The order left, top, right, bottom is the one SetFeature writes for a RECT. Parsing goes through
// a local array, so rect stays untouched unless exactly four numbers were read.
bool ParseRect(const char* text, RECT& rect) {
  int32_t v[4];
  if (ParseIntegers(text, v, 4) != 4) return false;
  rect.left = v[0];
  rect.top = v[1];
  rect.right = v[2];
  rect.bottom = v[3];
  return true;
}

}  // namespace

namespace {
// Both the allocations and GetFeatureCacheSize rely on this number. With two entries, features 0
// and 1 lie in the cache and feature 2 is overflow row 0.
constexpr int kBaseFeatureCacheSize = 2;
}  // namespace

// The size is 0 until the base cache is allocated; an index is then the overflow row number
// itself.
int CFVObject::GetFeatureCacheSize() { return m_pExtra && m_pExtra->pFeatures ? kBaseFeatureCacheSize : 0; }
FEATURE* CFVObject::GetFeatureCache() { return m_pExtra ? m_pExtra->pFeatures.get() : nullptr; }

// Creates the empty row set for features beyond the cache and returns 0 if the table can't be
// created. The handle is kept in m_hOverflowFeatures, which CopyFeaturesFrom deletes before
// replacing.
RTM_HANDLE CFVObject::GetRtmFeatures(const char* name) {
  std::string tableName = name != nullptr ? name : "";
  tableName += " features";
  RTM_HANDLE table = RtmCreateTable(tableName.c_str(), 2, 5);
  if (table == 0) return 0;
  // FeatureColumns finds these columns by the same names, so a name changed here must be changed
  // there too.
  static const struct {
    int type;
    const char* name;
  } kColumns[] = {{RTM_SHORT, "Id"}, {RTM_SHORT, "Property Id"}, {RTM_LONG, "Stored Display"},
                  {RTM_LONG, "Number"}, {RTM_STRING, "String"}};
  for (const auto& column : kColumns) {
    const int position = RtmAddColumn(table, column.type, column.name);
    if (position >= 0) RtmMarkColumn(table, position);
  }
  return table;
}

// ---- Finding ----

int CFVObject::FindFeature(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay) {
  // Searches the used cache entries, then the overflow rows, and returns the index valid for both,
  // or -1. A match needs the feature id, the property id and the stored display together, so one
  // feature can be held once per display.
  if (m_nFeatureCount == 0) return -1;
  // A feature's stored display matches the given one when it is the same object or an identical one.
  auto sameDisplay = [storedDisplay](NRV_HANDLE handle) {
    // Without a display, only a feature that carries no handle matches; one whose display has
    // since gone still has its handle and is not taken for it.
    if (storedDisplay == nullptr) return handle == 0;
    CFVObject* display = LiveObject(handle);
    if (display == nullptr) return false;
    // CompareIdentity lets a display of another image match its counterpart here. An undecided
    // result is no match.
    return display == storedDisplay || storedDisplay->CompareIdentity(display) == NRVCOMP_IDENTICAL;
  };
  FEATURE* cache = GetFeatureCache();
  const int cacheSize = cache != nullptr ? GetFeatureCacheSize() : 0;
  // Unused cache entries must not be searched: with a cache of 2, one feature gives 1 and five
  // features give 2.
  const int inCache = m_nFeatureCount < cacheSize ? m_nFeatureCount : cacheSize;
  for (int i = 0; i < inCache; ++i) {
    const FEATURE& entry = cache[i];
    if (entry.nFeatureId == featureId && entry.nPropertyId == propertyId && sameDisplay(entry.hStoredDisplay))
      return i;
  }
  if (m_hOverflowFeatures == 0) return -1;
  const FeatureColumns c(m_hOverflowFeatures);
  // Overflow rows continue the numbering of the cache: with a cache of 2, index 4 is row 2.
  for (int i = cacheSize; i < m_nFeatureCount; ++i) {
    const RTM_ROW row = RtmGetRow(m_hOverflowFeatures, static_cast<uint32_t>(i - cacheSize));
    if (row == 0) break;
    if (static_cast<uint16_t>(RtmGetValue(c.id, row).lValue) != featureId) continue;
    if (static_cast<uint16_t>(RtmGetValue(c.propertyId, row).lValue) != propertyId) continue;
    // GetFeatureRow sets this column only when there is a display, so null is read as handle 0,
    // the same value a cache entry uses for no display.
    const NRV_HANDLE display =
        RtmIsNull(c.storedDisplay, row) ? 0 : static_cast<NRV_HANDLE>(RtmGetValue(c.storedDisplay, row).lValue);
    if (sameDisplay(display)) return i;
  }
  return -1;
}

// Returns the overflow row of the feature, adding one if it is not found there. The cache must be
// full before a row is added, or the new row's index would not follow from the count; StoreFeature
// sees to this by filling the cache first.
RTM_ROW CFVObject::GetFeatureRow(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay, int) {
  const int cacheSize = GetFeatureCache() != nullptr ? GetFeatureCacheSize() : 0;
  const int i = FindFeature(featureId, propertyId, storedDisplay);
  // A feature that was not found gives -1, which is below any cache size, and goes on to the
  // adding of a row.
  if (i >= cacheSize && m_hOverflowFeatures != 0)
    return RtmGetRow(m_hOverflowFeatures, static_cast<uint32_t>(i - cacheSize));
  // The count stops at 65535, so that the increment below can't wrap it to 0 and hide the features
  // already stored.
  if (m_nFeatureCount == UINT16_MAX) return 0;
  if (m_hOverflowFeatures == 0) m_hOverflowFeatures = GetRtmFeatures(GetClassName());
  const RTM_ROW row = RtmAddRow(m_hOverflowFeatures);
  if (row == 0) return 0;
  const FeatureColumns c(m_hOverflowFeatures);
  RtmSetValue(m_hOverflowFeatures, row, c.id, RTM_VAL(static_cast<int64_t>(featureId)));
  RtmSetValue(m_hOverflowFeatures, row, c.propertyId, RTM_VAL(static_cast<int64_t>(propertyId)));
  if (storedDisplay != nullptr)
    RtmSetValue(m_hOverflowFeatures, row, c.storedDisplay, RTM_VAL(static_cast<int64_t>(storedDisplay->GetHandle())));
  // Counted only once the row exists; a failed RtmAddRow leaves the count as it was.
  ++m_nFeatureCount;
  return row;
}

// ---- Setting ----

int CFVObject::SetFeature(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay, int32_t value,
                          int flag) {
  return StoreFeature(featureId, propertyId, storedDisplay, value, nullptr, flag);
}

int CFVObject::SetFeature(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay, const char* text,
                          int flag) {
  // StoreFeature takes a null text to mean a number, so a null from the caller becomes an empty
  // text here and the feature keeps its string type.
  return StoreFeature(featureId, propertyId, storedDisplay, 0, text != nullptr ? text : "", flag);
}

// Sets a number (text null) or a text, whichever the feature is to hold from now on: in its cache
// entry, in a new cache entry while the cache has room, else in its overflow row.
int CFVObject::StoreFeature(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay, int32_t number,
                            const char* text, int flag) {
  // A class without a cache of its own gets the base one with its first feature (never while
  // overflow rows exist, whose positions follow the cache's).
  if (m_nFeatureCount == 0 && m_hOverflowFeatures == 0 && GetFeatureCache() == nullptr)
    Extra().pFeatures = std::make_unique<FEATURE[]>(kBaseFeatureCacheSize);
  // Fetched after the allocation above, which may just have created the cache.
  FEATURE* cache = GetFeatureCache();
  const int cacheSize = cache != nullptr ? GetFeatureCacheSize() : 0;
  // An entry holds one kind of value. The other member is reset and the flags are replaced, so a
  // feature that changes from text to number keeps no old text.
  auto fill = [&](FEATURE& entry) {
    entry.strText = text != nullptr ? text : "";
    entry.nNumber = text != nullptr ? 0 : number;
    entry.nFlags = text != nullptr ? FEATURE_FLAG_STRING : FEATURE_FLAG_NUMBER;
  };
  // An existing feature in the cache is overwritten in place, and its index and the count stay the
  // same.
  const int i = FindFeature(featureId, propertyId, storedDisplay);
  if (i >= 0 && i < cacheSize) {
    fill(cache[i]);
    return i;
  }
  // Entries are filled without gaps, so the count is also the position of the next free one: with
  // one feature stored, the second goes into cache[1].
  if (m_nFeatureCount < cacheSize) {
    FEATURE& entry = cache[m_nFeatureCount];
    entry.nFeatureId = featureId;
    entry.nPropertyId = propertyId;
    entry.hStoredDisplay = storedDisplay != nullptr ? storedDisplay->GetHandle() : 0;
    fill(entry);
    return ++m_nFeatureCount;
  }
  // Reached for a feature already in the overflow rows and for a new one when the cache is full;
  // GetFeatureRow tells the two apart by searching again.
  const RTM_ROW row = GetFeatureRow(featureId, propertyId, storedDisplay, flag);
  if (row == 0) return -1;
  const FeatureColumns c(m_hOverflowFeatures);
  // GetFeatureType tells the type of a row by which column is not null and looks at the number
  // first. The unused column is therefore cleared; a number left beside a new text would win over
  // it.
  if (text != nullptr) {
    RtmSetNull(m_hOverflowFeatures, row, c.number);
    RtmSetValue(m_hOverflowFeatures, row, c.string, RTM_VAL(text));
  } else {
    RtmSetNull(m_hOverflowFeatures, row, c.string);
    RtmSetValue(m_hOverflowFeatures, row, c.number, RTM_VAL(static_cast<int64_t>(number)));
  }
  return cacheSize + RtmGetRowNumber(row);
}

namespace {

// The ids of a feature named by names; false when the repository does not know the feature.
bool ResolveFeatureNames(CFVObject* object, const char* featureName, const char* className,
                         const char* propertyName, uint16_t& featureId, uint16_t& propertyId) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  if (repository == nullptr || featureName == nullptr) return false;
  featureId = repository->GetFeatureId(featureName);
  // Id 0 stands for an unknown feature name and ends the lookup before the property is resolved.
  if (featureId == 0) return false;
  propertyId = 0;
  // A null or empty property name leaves the property id 0. A named property is looked up in the
  // given class, or in the object's own class when className is null.
  if (propertyName != nullptr && *propertyName != '\0') {
    const uint16_t classId =
        className != nullptr ? object->GetClassId(className) : static_cast<uint16_t>(object->GetClass());
    propertyId = repository->GetPropertyId(classId, propertyName);
  }
  return true;
}

}  // namespace

// The overloads taking names resolve them to ids and pass on to the ones taking ids. If the names
// can't be resolved they return -1 and store nothing.
int CFVObject::SetFeature(const char* featureName, const char* className, const char* propertyName,
                          CFVObject* storedDisplay, int32_t value, int flag) {
  uint16_t featureId = 0, propertyId = 0;
  if (!ResolveFeatureNames(this, featureName, className, propertyName, featureId, propertyId)) return -1;
  return SetFeature(featureId, propertyId, storedDisplay, value, flag);
}

int CFVObject::SetFeature(const char* featureName, const char* className, const char* propertyName,
                          CFVObject* storedDisplay, const char* text, int flag) {
  uint16_t featureId = 0, propertyId = 0;
  if (!ResolveFeatureNames(this, featureName, className, propertyName, featureId, propertyId)) return -1;
  return SetFeature(featureId, propertyId, storedDisplay, text, flag);
}

// A rectangle is kept as text: left 10, top 20, right 110, bottom 70 becomes "10, 20, 110, 70",
// which the RECT overload of GetFeatureValue parses back.
int CFVObject::SetFeature(const char* featureName, const char* className, const char* propertyName,
                          CFVObject* storedDisplay, const RECT* rect, int flag) {
  if (rect == nullptr) return -1;
  // Four 32-bit numbers of up to 11 characters, three separators of 2 and the terminator need 51
  // bytes.
  char text[64];
  std::snprintf(text, sizeof text, "%d, %d, %d, %d", rect->left, rect->top, rect->right, rect->bottom);
  return SetFeature(featureName, className, propertyName, storedDisplay, static_cast<const char*>(text), flag);
}

int CFVObject::SetFeature(const char* featureName, const char* className, const char* propertyName,
                          CFVObject* storedDisplay, const POINT* point, int flag) {
  if (point == nullptr) return -1;
  // Two numbers of up to 11 characters, one separator and the terminator need 25 bytes.
  char text[32];
  std::snprintf(text, sizeof text, "%d, %d", point->x, point->y);
  return SetFeature(featureName, className, propertyName, storedDisplay, static_cast<const char*>(text), flag);
}

int CFVObject::FindFeature(const char* featureName, const char* className, const char* propertyName,
                           CFVObject* storedDisplay) {
  // An object without features answers before the repository is asked for the names.
  if (m_nFeatureCount == 0) return -1;
  uint16_t featureId = 0, propertyId = 0;
  if (!ResolveFeatureNames(this, featureName, className, propertyName, featureId, propertyId)) return -1;
  return FindFeature(featureId, propertyId, storedDisplay);
}

// ---- Reading ----

uint16_t CFVObject::GetFeatureId(int i) {
  // An index out of range gives 0, as does an overflow row that can't be fetched.
  if (i < 0 || i >= m_nFeatureCount) return 0;
  FEATURE* cache = GetFeatureCache();
  const int cacheSize = cache != nullptr ? GetFeatureCacheSize() : 0;
  if (i < cacheSize) return cache[i].nFeatureId;
  const RTM_ROW row = RtmGetRow(m_hOverflowFeatures, static_cast<uint32_t>(i - cacheSize));
  if (row == 0) return 0;
  return static_cast<uint16_t>(RtmGetValue(FeatureColumns(m_hOverflowFeatures).id, row).lValue);
}

uint16_t CFVObject::GetFeaturePropId(int i) {
  if (i < 0 || i >= m_nFeatureCount) return 0;
  FEATURE* cache = GetFeatureCache();
  const int cacheSize = cache != nullptr ? GetFeatureCacheSize() : 0;
  if (i < cacheSize) return cache[i].nPropertyId;
  const RTM_ROW row = RtmGetRow(m_hOverflowFeatures, static_cast<uint32_t>(i - cacheSize));
  if (row == 0) return 0;
  return static_cast<uint16_t>(RtmGetValue(FeatureColumns(m_hOverflowFeatures).propertyId, row).lValue);
}

// Null can mean an index out of range, a feature without a display or a display that no longer
// lives. StoredDisplayHandle keeps the last two apart.
CFVObject* CFVObject::GetFeatureStoredDisplay(int i) {
  if (i < 0 || i >= m_nFeatureCount) return nullptr;
  FEATURE* cache = GetFeatureCache();
  const int cacheSize = cache != nullptr ? GetFeatureCacheSize() : 0;
  if (i < cacheSize) return LiveObject(cache[i].hStoredDisplay);
  const RTM_ROW row = RtmGetRow(m_hOverflowFeatures, static_cast<uint32_t>(i - cacheSize));
  const int column = FeatureColumns(m_hOverflowFeatures).storedDisplay;
  if (row == 0 || RtmIsNull(column, row)) return nullptr;
  return LiveObject(static_cast<NRV_HANDLE>(RtmGetValue(column, row).lValue));
}

// A cache entry tells its type by its flags, an overflow row by its non-null column. Both check
// the number first, and GetFeatureValue follows the same order.
FEATURE_TYPE CFVObject::GetFeatureType(int i) {
  if (i < 0 || i >= m_nFeatureCount) return FEATURE_TYPE_NONE;
  FEATURE* cache = GetFeatureCache();
  const int cacheSize = cache != nullptr ? GetFeatureCacheSize() : 0;
  if (i < cacheSize) {
    if (cache[i].nFlags & FEATURE_FLAG_NUMBER) return FEATURE_TYPE_NUMBER;
    if (cache[i].nFlags & FEATURE_FLAG_STRING) return FEATURE_TYPE_STRING;
    return FEATURE_TYPE_NONE;
  }
  const RTM_ROW row = RtmGetRow(m_hOverflowFeatures, static_cast<uint32_t>(i - cacheSize));
  if (row == 0) return FEATURE_TYPE_NONE;
  const FeatureColumns c(m_hOverflowFeatures);
  if (!RtmIsNull(c.number, row)) return FEATURE_TYPE_NUMBER;
  if (!RtmIsNull(c.string, row)) return FEATURE_TYPE_STRING;
  return FEATURE_TYPE_NONE;
}

RTM_VAL CFVObject::GetFeatureValue(int i) {
  // The type check also covers the index range and a missing row, so the code below needs no
  // checks of its own. The -1 returned here can also be a stored number; GetFeatureType tells them
  // apart.
  switch (GetFeatureType(i)) {
    case FEATURE_TYPE_NUMBER:
    case FEATURE_TYPE_STRING: break;
    default: return RTM_VAL(-1);
  }
  FEATURE* cache = GetFeatureCache();
  const int cacheSize = cache != nullptr ? GetFeatureCacheSize() : 0;
  if (i < cacheSize) {
    if (cache[i].nFlags & FEATURE_FLAG_NUMBER) return RTM_VAL(cache[i].nNumber);
    // The pointer leads into the cache entry's own string, so it must be used before the feature
    // is set again or the cache is replaced.
    return RTM_VAL(cache[i].strText.c_str());
  }
  const RTM_ROW row = RtmGetRow(m_hOverflowFeatures, static_cast<uint32_t>(i - cacheSize));
  const FeatureColumns c(m_hOverflowFeatures);
  // Narrowing to 32 signed bits makes a row answer like a cache entry: a column value of
  // 4294967295 reads as -1.
  if (!RtmIsNull(c.number, row)) return RTM_VAL(static_cast<int64_t>(static_cast<int32_t>(RtmGetValue(c.number, row).lValue)));
  return RtmGetValue(c.string, row);
}

int CFVObject::GetFeatureValue(int i, RECT* rect) {
  if (rect == nullptr) return 0;
  *rect = RECT{};
  // The rectangle was zeroed before this test, so a caller that ignores the return value of 0
  // finds zeros rather than old coordinates.
  if (GetFeatureType(i) != FEATURE_TYPE_STRING) return 0;
  RECT parsed;
  if (!ParseRect(GetFeatureValue(i).pszValue, parsed)) return 0;
  *rect = parsed;
  return 1;
}

int CFVObject::GetFeatureValue(int i, POINT* point) {
  if (point == nullptr) return 0;
  *point = POINT{};
  if (GetFeatureType(i) != FEATURE_TYPE_STRING) return 0;
  // ParseIntegers may write a first number and then fail; the local array keeps such a half-read
  // point away from the caller.
  int32_t v[2];
  if (ParseIntegers(GetFeatureValue(i).pszValue, v, 2) != 2) return 0;
  point->x = v[0];
  point->y = v[1];
  return 1;
}

// ---- Comparing ----

namespace {

// The stored-display handle feature i carries (0 when none), whether or not the display lives.
NRV_HANDLE StoredDisplayHandle(CFVObject* object, int i) {
  // Does no range check, so i must be below the object's feature count.
  FEATURE* cache = object->GetFeatureCache();
  const int cacheSize = cache != nullptr ? object->GetFeatureCacheSize() : 0;
  if (i < cacheSize) return cache[i].hStoredDisplay;
  const RTM_HANDLE overflow = object->GetOverflowFeatures();
  const RTM_ROW row = overflow != 0 ? RtmGetRow(overflow, static_cast<uint32_t>(i - cacheSize)) : 0;
  const int column = FeatureColumns(overflow).storedDisplay;
  if (row == 0 || RtmIsNull(column, row)) return 0;
  return static_cast<NRV_HANDLE>(RtmGetValue(column, row).lValue);
}

}  // namespace

namespace feature_detail {

NRVCOMP CompareFeatureValues(CFVObject* self, int i, CFVObject* other, int k, uint16_t featureId) {
  const FEATURE_TYPE type = self->GetFeatureType(i);
  // The type counts as part of the value: the number 5 and the text "5" are different.
  if (type != other->GetFeatureType(k)) return NRVCOMP_DIFFERENT;
  if (type == FEATURE_TYPE_NONE) return NRVCOMP_IDENTICAL;
  const RTM_VAL mine = self->GetFeatureValue(i);
  const RTM_VAL theirs = other->GetFeatureValue(k);
  if (type == FEATURE_TYPE_NUMBER) return mine.lValue == theirs.lValue ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
  const char* a = mine.pszValue != nullptr ? mine.pszValue : "";
  const char* b = theirs.pszValue != nullptr ? theirs.pszValue : "";
  if (CFVObject::m_pCurrentRepository != nullptr &&
      featureId == CFVObject::m_pCurrentRepository->GetFeatureId("Rectangle")) {
    // Rectangles compare by their coordinates; texts that are no rectangles compare as texts.
    RECT left, right;
    // "10,20,110,70" and "10, 20, 110, 70" are identical here although strcmp would tell them
    // apart. If just one of the two parses, the texts decide.
    if (ParseRect(a, left) && ParseRect(b, right))
      return left.left == right.left && left.top == right.top && left.right == right.right &&
                     left.bottom == right.bottom
                 ? NRVCOMP_IDENTICAL
                 : NRVCOMP_DIFFERENT;
  }
  return std::strcmp(a, b) == 0 ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
}

// The index is a snapshot of positions and handles. It has to be built again after features of the
// object are set or copied.
FeatureGroups::FeatureGroups(CFVObject* object) {
  const int count = object->GetFeatureCount();
  m_Groups.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The feature id takes the upper 16 bits and the property id the lower 16, so pairs can't
    // collide: feature 3 with property 5 gives 196613.
    const uint32_t key = (uint32_t{object->GetFeatureId(i)} << 16) | object->GetFeaturePropId(i);
    m_Groups[key].push_back({i, StoredDisplayHandle(object, i)});
  }
}

int FeatureGroups::Find(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay) const {
  auto group = m_Groups.find((uint32_t{featureId} << 16) | propertyId);
  if (group == m_Groups.end()) return -1;
  for (const Member& member : group->second) {
    if (storedDisplay == nullptr) {
      if (member.display == 0) return member.index;
      continue;
    }
    // The handle is resolved at the time of the search, as FindFeature does, so a display that has
    // gone no longer matches.
    CFVObject* display = CFVObject::LiveObject(member.display);
    if (display != nullptr && (display == storedDisplay || storedDisplay->CompareIdentity(display) == NRVCOMP_IDENTICAL))
      return member.index;
  }
  return -1;
}

}  // namespace feature_detail

using feature_detail::CompareFeatureValues;
using feature_detail::FeatureGroups;
using feature_detail::kFeatureScanLimit;

NRVCOMP CFVObject::CompareFeature(CFVObject* other, uint16_t featureId, uint16_t propertyId,
                                  CFVObject* storedDisplay) {
  if (other == nullptr) return NRVCOMP_DIFFERENT;
  const int i = FindFeature(featureId, propertyId, storedDisplay);
  const int k = other->FindFeature(featureId, propertyId, storedDisplay);
  // A feature missing on either side is a difference, even when both lack it.
  if (i < 0 || k < 0) return NRVCOMP_DIFFERENT;
  return CompareFeatureValues(this, i, other, k, featureId);
}

NRVCOMP CFVObject::CompareFeatures(CFVObject* other) {
  if (other == nullptr) return NRVCOMP_DIFFERENT;
  if (m_nFeatureCount == 0) return other->m_nFeatureCount == 0 ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
  // Equal counts are required first, since the loops below walk only this object's features and
  // would not notice extra ones in the other.
  if (m_nFeatureCount != other->m_nFeatureCount) return NRVCOMP_DIFFERENT;
  // Each CompareFeature call scans both objects, so the cost grows with the square of the count.
  // Eight features still take this path, nine take the groups.
  if (m_nFeatureCount <= kFeatureScanLimit) {
    for (int i = 0; i < m_nFeatureCount; ++i)
      if (CompareFeature(other, GetFeatureId(i), GetFeaturePropId(i), GetFeatureStoredDisplay(i)) ==
          NRVCOMP_DIFFERENT)
        return NRVCOMP_DIFFERENT;
    return NRVCOMP_IDENTICAL;
  }
  // Many features: each is found in its group on both sides rather than by a scan of all.
  const FeatureGroups mine(this), theirs(other);
  for (int i = 0; i < m_nFeatureCount; ++i) {
    const uint16_t featureId = GetFeatureId(i);
    CFVObject* display = GetFeatureStoredDisplay(i);
    // This side is searched too instead of using i directly, because the scan path compares the
    // first matching feature, and both paths must give the same answer.
    const int a = mine.Find(featureId, GetFeaturePropId(i), display);
    const int k = theirs.Find(featureId, GetFeaturePropId(i), display);
    if (a < 0 || k < 0 || CompareFeatureValues(this, a, other, k, featureId) == NRVCOMP_DIFFERENT)
      return NRVCOMP_DIFFERENT;
  }
  return NRVCOMP_IDENTICAL;
}

// Compares the feature on each stored display of this object's diagram and stops at the first
// difference. Without a diagram the result is identical; without an iterator or stored displays,
// the feature carrying no display is compared.
NRVCOMP CFVObject::CompareFeature(CFVObject* other, uint16_t featureId, uint16_t propertyId) {
  CFVObject* diagram = GetDiagram();
  if (diagram == nullptr) return NRVCOMP_IDENTICAL;
  CFVIterator* iterator = diagram->GetIterator(0);
  if (iterator == nullptr) return CompareFeature(other, featureId, propertyId, nullptr);
  NRVCOMP result = NRVCOMP_IDENTICAL;
  bool anyDisplay = false;
  for (CFVObject* display = iterator->GetFirst(CFVRepository::m_nStoredDisplayClass); display != nullptr;
       display = iterator->GetNext()) {
    anyDisplay = true;
    // A display on which one side lacks the feature is skipped, so here, unlike in the overload
    // taking a display, a missing feature is no difference.
    if (FindFeature(featureId, propertyId, display) < 0) continue;
    if (other == nullptr || other->FindFeature(featureId, propertyId, display) < 0) continue;
    if (CompareFeature(other, featureId, propertyId, display) == NRVCOMP_DIFFERENT) {
      result = NRVCOMP_DIFFERENT;
      break;
    }
  }
  // The loop is left by break, not by return, so that the iterator is freed on this path as well.
  delete iterator;
  if (!anyDisplay) return CompareFeature(other, featureId, propertyId, nullptr);
  return result;
}

// ---- Copying ----

void CFVObject::CopyFeaturesFrom(CFVObject* source) {
  // Copying from itself would delete the overflow rows before they could be read.
  if (source == nullptr || source == this) return;
  if (m_hOverflowFeatures != 0) {
    RtmDeleteTable(m_hOverflowFeatures);
    m_hOverflowFeatures = 0;
  }
  m_nFeatureCount = source->m_nFeatureCount;
  // Objects with the base cache take the source's: its overflow rows follow its cache.
  FEATURE* const baseOfMine = m_pExtra ? m_pExtra->pFeatures.get() : nullptr;
  FEATURE* const baseOfSource = source->m_pExtra ? source->m_pExtra->pFeatures.get() : nullptr;
  // True when both objects use the base cache or have none. The branches below then give this
  // object a base cache exactly when the source has one, so an index means the same cache entry or
  // row on both sides.
  if (GetFeatureCache() == baseOfMine && source->GetFeatureCache() == baseOfSource) {
    if (baseOfSource != nullptr && baseOfMine == nullptr)
      Extra().pFeatures = std::make_unique<FEATURE[]>(kBaseFeatureCacheSize);
    else if (baseOfSource == nullptr && baseOfMine != nullptr)
      m_pExtra->pFeatures.reset();
  }
  // Taken only now, because the step above may have allocated or freed the cache.
  FEATURE* mine = GetFeatureCache();
  FEATURE* theirs = source->GetFeatureCache();
  if (mine != nullptr && theirs != nullptr) {
    // The smaller of the two sizes bounds the copy, so neither cache is read or written past its
    // end.
    const int size = GetFeatureCacheSize() < source->GetFeatureCacheSize() ? GetFeatureCacheSize()
                                                                           : source->GetFeatureCacheSize();
    for (int i = 0; i < size; ++i) mine[i] = theirs[i];
  }
  if (source->m_hOverflowFeatures != 0) m_hOverflowFeatures = RtmCopyTable(0, source->m_hOverflowFeatures);
}
