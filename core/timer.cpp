// The millisecond stopwatch with named laps.
#include "zovev/timer.h"

#include <cstdlib>

#include "platform/clock.h"
#include "platform/format.h"
#include "platform/ui.h"
#include "zovev/message.h"
#include "zovev/object.h"

namespace {

// Shared by all timers; while it is null, GetTime reads the platform clock.
int32_t (*g_timeSource)() = nullptr;

// Times wrap in 32 bits; differences and sums are taken modulo 2^32.
int32_t Diff(int32_t later, int32_t earlier) {
  // Unsigned arithmetic gives the right span across the wrap: from 2147483640 to -2147483640 is 16
  // ms.
  return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}
int32_t Sum(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void ShowBox(const char* text, unsigned icon) {
  platform::MessageBox(CFVObject::m_hWndClient, text, CMessage::m_pMessageCaption,
                       platform::MB_OK | icon);
}

}  // namespace

CFVTimer::CFVTimer(int start, int lapLimit) { Init(nullptr, start, 0, lapLimit); }

CFVTimer::CFVTimer(const char* name, int start, int lapLimit) { Init(name, start, 1, lapLimit); }

CFVTimer::CFVTimer(const char* name, int start, int showMessages, int lapLimit) {
  Init(name, start, showMessages, lapLimit);
}

// The lap records are allocated once, up to the limit, and Lap checks that limit before it indexes
// them.
void CFVTimer::Init(const char* name, int start, int showMessages, int lapLimit) {
  m_bShowMessages = showMessages;
  m_strName = name ? name : "interval";
  m_bStopped = 1;
  m_nLapLimit = lapLimit;
  if (lapLimit > 0) m_Laps.resize(static_cast<size_t>(lapLimit));
  if (start) Start(nullptr);
}

// Destroying a running timer stops it, which also shows the report if messages are on.
CFVTimer::~CFVTimer() {
  if (!m_bStopped) Stop();
}

int32_t CFVTimer::GetTime() {
  if (g_timeSource) return g_timeSource();
  platform::TimeMs now = platform::CurrentTimeMs();
  // The product is formed in 64 bits and then cut to the low 32, so the time wraps about every
  // 49.7 days: 5000000 seconds give 705032704.
  uint64_t ms = static_cast<uint64_t>(now.seconds) * 1000u + now.millis;
  return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

void CFVTimer::SetTimeSource(int32_t (*source)()) { g_timeSource = source; }

void CFVTimer::SetName(const char* name) { m_strName = name ? name : ""; }

int32_t CFVTimer::Start(const char* lapName) {
  m_nElapsed = 0;
  m_nLapCount = 0;
  // Must be cleared before Lap is called, because Lap on a stopped timer calls Start and the two
  // would recurse without end.
  m_bStopped = 0;
  m_nLapStart = 0;
  m_bLapRunning = false;
  int32_t now = GetTime();
  Lap(lapName);
  // A timer without lap records refuses its first lap; it still starts now.
  m_nStart = m_bLapRunning ? m_nLapStart : now;
  m_nIntervalStart = m_nStart;
  return m_nStart;
}

// Returns the lap's number, counted from 1, or 0 if refused. On a stopped timer it starts afresh
// and discards the earlier laps.
int CFVTimer::Lap(const char* lapName) {
  if (m_bStopped) {
    Start(lapName);
    return m_nLapCount;
  }
  // Tested before Pause, so a refused call leaves the current lap running.
  if (m_nLapCount >= m_nLapLimit) {
    ShowBox("Too many timer laps", platform::MB_ICONEXCLAMATION);
    return 0;
  }
  // Closes the current lap while the count still points to it.
  Pause();
  ++m_nLapCount;
  Lap_& lap = m_Laps[static_cast<size_t>(m_nLapCount - 1)];
  lap.time = 0;
  if (lapName)
    platform::CopyBounded(lap.name, sizeof lap.name, lapName);
  else
    platform::FormatBounded(lap.name, sizeof lap.name, "Lap %d", m_nLapCount);
  // Read after the name is written, so that work is not timed.
  m_nLapStart = GetTime();
  m_bLapRunning = true;
  return m_nLapCount;
}

// Elapsed time is the sum of closed laps: laps of 1200 and 300 ms with a 500 ms pause between them
// give 1500. A second call adds nothing, and only a new lap resumes timing.
int CFVTimer::Pause() {
  if (m_bLapRunning && m_nLapCount > 0) {
    int32_t lapTime = Diff(GetTime(), m_nLapStart);
    m_Laps[static_cast<size_t>(m_nLapCount - 1)].time = lapTime;
    m_nElapsed = Sum(m_nElapsed, lapTime);
  }
  m_nLapStart = 0;
  m_bLapRunning = false;
  return m_nLapCount;
}

int32_t CFVTimer::Stop() {
  m_nStop = GetTime();
  // The last lap must be closed before the report is built, or its time would be left out.
  Pause();
  if (m_bShowMessages) ShowBox(GetReport().c_str(), platform::MB_ICONINFORMATION);
  m_bStopped = 1;
  return m_nElapsed;
}

// Measures from the previous call, or from the start for the first one, and takes no account of
// laps and pauses.
int32_t CFVTimer::GetInterval() {
  int32_t now = GetTime();
  int32_t interval = Diff(now, m_nIntervalStart);
  m_nIntervalStart = now;
  return interval;
}

// A lap still running reads as 0, since its time is written when it is closed.
int32_t CFVTimer::GetLapTime(int n) const {
  if (n < 1 || n > m_nLapCount) return 0;
  return m_Laps[static_cast<size_t>(n - 1)].time;
}

const char* CFVTimer::GetLapName(int n) const {
  if (n < 1 || n > m_nLapCount) return nullptr;
  return m_Laps[static_cast<size_t>(n - 1)].name;
}

std::string CFVTimer::GetReport() const {
  std::string report = platform::FormatLimited(1024, "Timer status: %s\n\n", m_strName.c_str());
  // A single lap is not listed.
  if (m_nLapCount > 1) {
    for (int n = 1; n <= m_nLapCount; ++n) {
      int32_t t = GetLapTime(n);
      // The remainder is padded to three digits, so 1005 ms prints as 1.005.
      report += platform::FormatLimited(128, "%d - %s\n    %0ld.%03ld seconds", n, GetLapName(n),
                                        static_cast<long>(t / 1000),
                                        std::labs(static_cast<long>(t % 1000)));
      report += "\n";
    }
    report += "\n";
  }
  report += platform::FormatLimited(64, "Elapsed time = %0ld.%03ld seconds",
                                    static_cast<long>(m_nElapsed / 1000),
                                    std::labs(static_cast<long>(m_nElapsed % 1000)));
  return report;
}
