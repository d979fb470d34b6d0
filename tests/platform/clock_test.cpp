/*
 * Checks the platform clock functions against moments whose calendar fields are worked out by
 * hand. The zone tests run in a fixture that puts a rule in TZ and has the C library read it, so
 * local results do not depend on the machine's zone. The remaining tests need no fixture: one
 * copies fields to std::tm and back, the other compares live clocks by order and not by exact
 * value.
 */
#include "platform/clock.h"

#include <ctime>

#include <gtest/gtest.h>

#include "test_env.h"

namespace {

using namespace platform;

// A fixed zone written as a rule, so no zone database is needed: one hour east, summer time
// from the last Sunday of March to the last Sunday of October.
class LocalZone : public ::testing::Test {
 protected:
  // Members are built before this body runs, so TZ already holds the rule when tzset() reads it.
  LocalZone() { tzset(); }
  ~LocalZone() override {
    // Ending the ScopedEnv by hand puts its cleanup before tzset(); left to member destruction it
    // would come after this body, too late for the re-read.
    zone.reset();
    tzset();
  }
  std::optional<zovev_test::ScopedEnv> zone{std::in_place, "TZ", "CET-1CEST,M3.5.0,M10.5.0/3"};
};

TEST_F(LocalZone, LocalAndUtcBreakDownAndBack) {
  const int64_t summer = 1625140800;  // 2021-07-01 12:00:00 UTC
  NRV_TM local = LocalTime(summer);
  EXPECT_EQ(local.tm_year, 121);
  EXPECT_EQ(local.tm_mon, 6);
  EXPECT_EQ(local.tm_mday, 1);
  // 12:00 UTC plus one hour for the zone and one for summer time gives 14.
  EXPECT_EQ(local.tm_hour, 14);
  EXPECT_EQ(local.tm_isdst, 1);
  EXPECT_EQ(local.tm_wday, 4);
  // Days count from zero: 31+28+31+30+31+30 = 181 days come before 1 July.
  EXPECT_EQ(local.tm_yday, 181);
  EXPECT_EQ(MakeTime(local), summer);

  NRV_TM utc = UtcTime(summer);
  EXPECT_EQ(utc.tm_hour, 12);
  EXPECT_EQ(utc.tm_isdst, 0);
  EXPECT_EQ(MakeUtcTime(utc), summer);

  const int64_t winter = 1609459200;  // 2021-01-01 00:00:00 UTC
  EXPECT_EQ(LocalTime(winter).tm_hour, 1);
  EXPECT_EQ(MakeTime(LocalTime(winter)), winter);
  EXPECT_EQ(MakeUtcTime(UtcTime(0)), 0);
}

TEST_F(LocalZone, MakeTimeNormalisesFieldsOutOfRange) {
  NRV_TM t;
  t.tm_year = 121;
  t.tm_mon = 0;
  t.tm_mday = 32;  // 2021-01-32 is 2021-02-01
  t.tm_hour = 12;
  EXPECT_EQ(MakeUtcTime(t), 1612180800);
  NRV_TM back = UtcTime(1612180800);
  EXPECT_EQ(back.tm_mon, 1);
  EXPECT_EQ(back.tm_mday, 1);
}

TEST(StdTm, ConvertsEveryFieldBothWays) {
  std::tm t{};
  // The weekday and day of year do not fit the date, so a conversion that recomputed them instead
  // of copying would fail.
  t.tm_sec = 1, t.tm_min = 2, t.tm_hour = 3, t.tm_mday = 4, t.tm_mon = 5;
  t.tm_year = 106, t.tm_wday = 6, t.tm_yday = 7, t.tm_isdst = 1;
  NRV_TM n = FromStdTm(t);
  NRV_TM expected;
  expected.tm_sec = 1, expected.tm_min = 2, expected.tm_hour = 3, expected.tm_mday = 4;
  expected.tm_mon = 5, expected.tm_year = 106, expected.tm_wday = 6, expected.tm_yday = 7;
  expected.tm_isdst = 1;
  EXPECT_EQ(n, expected);
  EXPECT_EQ(FromStdTm(ToStdTm(n)), n);
}

TEST(Clocks, AgreeAndMoveForward) {
  int64_t before = CurrentTime();
  TimeMs now = CurrentTimeMs();
  EXPECT_LE(before, now.seconds);
  // The two spare seconds allow for the clock ticking over between the calls.
  EXPECT_LE(now.seconds, before + 2);
  EXPECT_LT(now.millis, 1000);
  uint64_t t0 = TickCountMs();
  EXPECT_LE(t0, TickCountMs());
}

}  // namespace
