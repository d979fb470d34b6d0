// Wall-clock timing for the benchmarks that report their own figures: seconds since a start and
// the median of repeated runs.
#pragma once
#include <algorithm>
#include <chrono>
#include <vector>

namespace zovev_bench {

using Clock = std::chrono::steady_clock;
inline double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace zovev_bench
