// A millisecond stopwatch with named laps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CFVTimer {
 public:
  // Unnamed timer ("interval") that shows no report.
  explicit CFVTimer(int start = 1, int lapLimit = 10);
  // Named timer that shows its report when stopped.
  explicit CFVTimer(const char* name, int start = 1, int lapLimit = 10);
  CFVTimer(const char* name, int start, int showMessages, int lapLimit);
  virtual ~CFVTimer();

  // Restarts the timer: laps and elapsed time start again from 0; the first lap begins at once.
  // Answers the start time.
  int32_t Start(const char* lapName = nullptr);
  // Ends the running lap and begins the next; restarts a stopped timer. Answers the lap count, 0
  // when the lap limit is reached (the lap is refused with a message box).
  int Lap(const char* lapName = nullptr);
  // Ends the running lap. Answers the lap count.
  int Pause();
  // Ends the running lap, shows the report when asked to and stops. Answers the elapsed time.
  int32_t Stop();
  // Milliseconds since the previous call (or the start).
  int32_t GetInterval();

  // Now, in milliseconds since 1970, kept in 32 bits (only differences are meaningful).
  static int32_t GetTime();
  // Replaces the clock (tests); null restores the system clock.
  static void SetTimeSource(int32_t (*source)());

  int32_t GetStart() const { return m_nStart; }
  int32_t GetStop() const { return m_nStop; }
  int32_t GetElapsed() const { return m_nElapsed; }
  int GetLapCount() const { return m_nLapCount; }
  bool IsStopped() const { return m_bStopped != 0; }
  const char* GetName() const { return m_strName.c_str(); }
  void SetShowMessages(int show) { m_bShowMessages = show; }
  void SetName(const char* name);

  // Time and name of lap n (1 to the lap count); 0 and null outside.
  int32_t GetLapTime(int n) const;
  const char* GetLapName(int n) const;

  // The text of the report that Stop shows.
  std::string GetReport() const;

 private:
  static constexpr int kLapNameSize = 51;  // 50 characters and the terminator
  struct Lap_ {
    int32_t time = 0;
    char name[kLapNameSize] = {};
  };

  void Init(const char* name, int start, int showMessages, int lapLimit);

  int m_bShowMessages = 0;
  int32_t m_nStart = 0;
  int32_t m_nIntervalStart = 0;
  int32_t m_nStop = 0;
  int32_t m_nElapsed = 0;
  int32_t m_nLapStart = 0;  // 0 while no lap runs
  bool m_bLapRunning = false;
  std::string m_strName;
  int m_bStopped = 1;
  int m_nLapLimit = 0;
  int m_nLapCount = 0;
  std::vector<Lap_> m_Laps;  // empty when the lap limit is 0 or less
};
