// The feature comparisons shared by the feature store and the transformation: the values of two
// features, and an index of an object's features by feature and property id.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "zovev/object.h"

namespace feature_detail {

// Up to this many features the plain scans are the cheapest.
constexpr int kFeatureScanLimit = 8;

// The values of feature i of one object and feature k of another (both present).
NRVCOMP CompareFeatureValues(CFVObject* self, int i, CFVObject* other, int k, uint16_t featureId);

// The features of an object grouped by feature and property id, each group in index order, so
// that finding a feature searches only its group and answers what FindFeature answers: the
// first feature whose stored display is the given one (by its handle, live and the same or
// identical), or, for no display, the first that carries none.
class FeatureGroups {
 public:
  explicit FeatureGroups(CFVObject* object);
  int Find(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay) const;

 private:
  struct Member {
    int index;
    NRV_HANDLE display;
  };
  std::unordered_map<uint32_t, std::vector<Member>> m_Groups;
};

}  // namespace feature_detail
