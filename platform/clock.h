// Clocks and the broken-down time of stored-procedure parameters and row-set date cells.
#pragma once
#include <cstdint>
#include <ctime>

namespace platform {

// Wall-clock time: seconds since 1970 and the milliseconds past that second.
struct TimeMs {
  int64_t seconds = 0;
  uint16_t millis = 0;
};
TimeMs CurrentTimeMs();
// Seconds since 1970.
int64_t CurrentTime();
// Milliseconds of a steady clock, for measuring intervals.
uint64_t TickCountMs();

}  // namespace platform

// Nine 32-bit fields in std::tm's order: the date and time of type-4 procedure parameters and of
// row-set date cells. Month 0-11, year since 1900, as in std::tm.
struct NRV_TM {
  int32_t tm_sec = 0;
  int32_t tm_min = 0;
  int32_t tm_hour = 0;
  int32_t tm_mday = 0;
  int32_t tm_mon = 0;
  int32_t tm_year = 0;
  int32_t tm_wday = 0;
  int32_t tm_yday = 0;
  int32_t tm_isdst = 0;

  bool operator==(const NRV_TM&) const = default;
};

namespace platform {
NRV_TM FromStdTm(const std::tm& t);
std::tm ToStdTm(const NRV_TM& t);
// Local time of a time_t, and back (mktime semantics: fields out of range are normalised).
NRV_TM LocalTime(int64_t seconds);
int64_t MakeTime(const NRV_TM& t);
// UTC forms.
NRV_TM UtcTime(int64_t seconds);
int64_t MakeUtcTime(const NRV_TM& t);
}  // namespace platform
