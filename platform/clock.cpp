// Clocks and conversions of the broken-down time.
#include "platform/clock.h"

#include <time.h>

namespace platform {

TimeMs CurrentTimeMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  TimeMs now;
  now.seconds = static_cast<int64_t>(ts.tv_sec);
  now.millis = static_cast<uint16_t>(ts.tv_nsec / 1000000);
  return now;
}

int64_t CurrentTime() { return CurrentTimeMs().seconds; }

uint64_t TickCountMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

// The nine fields are the same in both structures, in the same order.
template <typename From, typename To>
static To CopyTimeFields(const From& t, To out) {
  out.tm_sec = t.tm_sec;
  out.tm_min = t.tm_min;
  out.tm_hour = t.tm_hour;
  out.tm_mday = t.tm_mday;
  out.tm_mon = t.tm_mon;
  out.tm_year = t.tm_year;
  out.tm_wday = t.tm_wday;
  out.tm_yday = t.tm_yday;
  out.tm_isdst = t.tm_isdst;
  return out;
}

NRV_TM FromStdTm(const std::tm& t) { return CopyTimeFields(t, NRV_TM{}); }

std::tm ToStdTm(const NRV_TM& t) { return CopyTimeFields(t, std::tm{}); }

// A time that the C library cannot break down answers all fields 0.
NRV_TM LocalTime(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  std::tm out{};
  if (localtime_r(&t, &out) == nullptr) return NRV_TM{};
  return FromStdTm(out);
}

int64_t MakeTime(const NRV_TM& t) {
  std::tm in = ToStdTm(t);
  return static_cast<int64_t>(mktime(&in));
}

NRV_TM UtcTime(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  std::tm out{};
  if (gmtime_r(&t, &out) == nullptr) return NRV_TM{};
  return FromStdTm(out);
}

int64_t MakeUtcTime(const NRV_TM& t) {
  std::tm in = ToStdTm(t);
  return static_cast<int64_t>(timegm(&in));
}

}  // namespace platform
