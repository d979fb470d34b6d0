// The stopwatch: laps, restarts, the lap limit and the report text, on a clock the test moves.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/timer.h"

namespace {

// Each test moves a hand-set millisecond clock and checks what the stopwatch makes of the
// difference. The fixture installs that clock before the test body builds a timer, so a start is
// read from g_now and later additions to g_now stand for time passing. Message boxes land in a
// recording UI, where the tests read the lap-limit warning and the report. The last test goes back
// to the system clock and so can check only a range.
int32_t g_now = 0;
int32_t FakeClock() { return g_now; }

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A start other than zero lets GetStart show that the clock was read; an unset field would be
    // zero.
    g_now = 5000;
    CFVTimer::SetTimeSource(&FakeClock);
  }
  // The time source is static and would outlast the fixture; null selects the system clock again.
  void TearDown() override { CFVTimer::SetTimeSource(nullptr); }
  platform::RecordingUi ui;
};

TEST_F(TimerTest, DefaultTimerRunsWithOneLapAndStopReturnsElapsed) {
  CFVTimer timer;
  EXPECT_FALSE(timer.IsStopped());
  EXPECT_EQ(timer.GetLapCount(), 1);
  EXPECT_STREQ(timer.GetLapName(1), "Lap 1");
  EXPECT_STREQ(timer.GetName(), "interval");
  EXPECT_EQ(timer.GetStart(), 5000);
  g_now += 1234;
  EXPECT_EQ(timer.Stop(), 1234);
  EXPECT_TRUE(timer.IsStopped());
  EXPECT_EQ(timer.GetStop(), 6234);
  EXPECT_EQ(timer.GetLapTime(1), 1234);
  EXPECT_TRUE(ui.boxes.empty());  // the unnamed timer shows no report
}

TEST_F(TimerTest, LapsSumIntoElapsedAndPauseStopsTheClock) {
  CFVTimer timer(0, 10);
  EXPECT_TRUE(timer.IsStopped());
  EXPECT_EQ(timer.GetLapCount(), 0);
  EXPECT_EQ(timer.Lap("load"), 1);  // a stopped timer starts with this lap
  g_now += 100;
  EXPECT_EQ(timer.Lap(nullptr), 2);
  g_now += 250;
  // Pause closes lap 2 at 250 ms, so Stop adds nothing later: 100 + 250 = 350, not 10350.
  EXPECT_EQ(timer.Pause(), 2);
  g_now += 10000;  // paused: not counted
  EXPECT_EQ(timer.Stop(), 350);
  EXPECT_EQ(timer.GetLapTime(1), 100);
  EXPECT_EQ(timer.GetLapTime(2), 250);
  EXPECT_STREQ(timer.GetLapName(1), "load");
  EXPECT_STREQ(timer.GetLapName(2), "Lap 2");
  for (int outside : {0, 3, -1}) {
    EXPECT_EQ(timer.GetLapTime(outside), 0) << outside;
    EXPECT_EQ(timer.GetLapName(outside), nullptr) << outside;
  }
}

TEST_F(TimerTest, LapOnStoppedTimerRestartsFromZero) {
  CFVTimer timer;
  g_now += 100;
  timer.Lap();
  g_now += 100;
  timer.Stop();
  EXPECT_EQ(timer.GetElapsed(), 200);
  g_now += 1000;
  // The timer is stopped at 200 ms, so this lap drops both old laps, becomes lap 1 and takes its
  // start from the clock, now 6200.
  EXPECT_EQ(timer.Lap("again"), 1);
  EXPECT_EQ(timer.GetElapsed(), 0);
  EXPECT_EQ(timer.GetStart(), g_now);
  g_now += 7;
  EXPECT_EQ(timer.Stop(), 7);
}

TEST_F(TimerTest, LapNameIsCutToFiftyCharacters) {
  CFVTimer timer(1, 10);
  std::string longName(60, 'x');
  // The constructor already opened lap 1, so the long name goes to lap 2.
  timer.Lap(longName.c_str());
  EXPECT_EQ(std::string(timer.GetLapName(2)), std::string(50, 'x'));
}

TEST_F(TimerTest, LapBeyondLimitIsRefusedAndRunningLapGoesOn) {
  CFVTimer timer(1, 2);
  g_now += 10;
  EXPECT_EQ(timer.Lap(), 2);
  g_now += 10;
  // A refused lap answers 0 and leaves lap 2 open: it runs from 10 to 30 ms, which gives 20 for
  // the lap and 30 in total.
  EXPECT_EQ(timer.Lap(), 0);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Too many timer laps");
  EXPECT_EQ(ui.boxes[0].caption, "Tovarek Norva");
  EXPECT_EQ(ui.boxes[0].style, platform::MB_OK | platform::MB_ICONEXCLAMATION);
  g_now += 10;
  EXPECT_EQ(timer.Stop(), 30);
  EXPECT_EQ(timer.GetLapTime(2), 20);
  EXPECT_EQ(timer.GetLapCount(), 2);
}

TEST_F(TimerTest, ZeroLapLimitRefusesFirstLapButStillStarts) {
  CFVTimer timer(1, 0);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Too many timer laps");
  EXPECT_EQ(timer.GetLapCount(), 0);
  EXPECT_EQ(timer.GetStart(), 5000);
  g_now += 40;
  EXPECT_EQ(timer.GetInterval(), 40);
  // Elapsed time is the sum of the laps, and there is none, so Stop answers 0 although GetInterval
  // has just measured 40 ms from its own mark.
  EXPECT_EQ(timer.Stop(), 0);
}

TEST_F(TimerTest, GetIntervalMeasuresSincePreviousCall) {
  CFVTimer timer;
  g_now += 300;
  EXPECT_EQ(timer.GetInterval(), 300);
  g_now += 2;
  EXPECT_EQ(timer.GetInterval(), 2);
  EXPECT_EQ(timer.GetInterval(), 0);
}

TEST_F(TimerTest, ClockWrapInThirtyTwoBitsKeepsDifferences) {
  g_now = INT32_MAX - 5;
  CFVTimer timer;
  // Five steps reach INT32_MAX, one more wraps to INT32_MIN and four follow, 10 in all. The
  // difference has to be taken modulo 2^32, since plain signed subtraction would overflow.
  g_now = INT32_MIN + 4;  // 10 ms later, past the wrap
  EXPECT_EQ(timer.GetInterval(), 10);
  EXPECT_EQ(timer.Stop(), 10);
}

TEST_F(TimerTest, ReportOfSingleLapHasNoLapLines) {
  {
    CFVTimer timer("Open", 1, 10);
    g_now += 2005;
  }  // the destructor stops a running timer, with its report
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Timer status: Open\n\nElapsed time = 2.005 seconds");
  EXPECT_EQ(ui.boxes[0].caption, "Tovarek Norva");
  EXPECT_EQ(ui.boxes[0].style, platform::MB_OK | platform::MB_ICONINFORMATION);
}

TEST_F(TimerTest, ReportListsEveryLapWhenMoreThanOne) {
  {
    CFVTimer timer("Save", 1, 1, 10);
    g_now += 1500;
    timer.Lap("write");
    g_now += 42;
    timer.Stop();
  }  // a stopped timer is not stopped again by its destructor
  ASSERT_EQ(ui.boxes.size(), 1u);
  // Two laps bring in the lap lines, and 1500 + 42 ms gives the 1.542 seconds at the end.
  EXPECT_EQ(ui.boxes[0].text,
            "Timer status: Save\n\n"
            "1 - Lap 1\n    1.500 seconds\n"
            "2 - write\n    0.042 seconds\n"
            "\n"
            "Elapsed time = 1.542 seconds");
}

TEST_F(TimerTest, SystemClockAdvances) {
  CFVTimer::SetTimeSource(nullptr);
  CFVTimer timer;
  int32_t elapsed = timer.Stop();
  EXPECT_GE(elapsed, 0);
  EXPECT_LT(elapsed, 60000);
}

}  // namespace
