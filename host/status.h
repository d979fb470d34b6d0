// The host's status hook: prints the texts the library builds and draws its progress.
//
// A text "%N" (N a whole number) reports N percent of a long operation, "%100" ends it and " "
// clears the progress display; every other text is printed on a line of its own. On a terminal
// the progress line is redrawn in place; elsewhere a line is printed at every tenth.
#pragma once
#include <functional>
#include <ostream>

namespace host {

class StatusDisplay {
 public:
  StatusDisplay(std::ostream& out, bool interactive);
  ~StatusDisplay();
  StatusDisplay(const StatusDisplay&) = delete;
  StatusDisplay& operator=(const StatusDisplay&) = delete;

  void Show(const char* text);
  // Ends a progress line that is still open.
  void Finish();

  // The percentage of a progress text, or -1 when the text is not one. Values above 100 count
  // as 100.
  static int ParseProgress(const char* text);

 private:
  void DrawProgress(int percent);
  void ClearProgress();

  std::ostream& m_out;
  bool m_interactive;
  bool m_lineOpen = false;  // an in-place progress line is on the terminal
  int m_lastShown = -1;     // the last percentage drawn in this run, -1 when none
  StatusDisplay* m_previous;  // the display the hook wrote to before this one
};

// Sends the text to the display made last that still lives; nothing when there is none, or when
// a HeldStatusTexts that lives holds it back.
void StatusHook(const char* text);

// While it lives, the status texts for which hold answers true are not shown (the command shows
// them its own way). The one made last decides.
class HeldStatusTexts {
 public:
  explicit HeldStatusTexts(std::function<bool(const char*)> hold);
  ~HeldStatusTexts();
  HeldStatusTexts(const HeldStatusTexts&) = delete;
  HeldStatusTexts& operator=(const HeldStatusTexts&) = delete;

 private:
  std::function<bool(const char*)> m_previous;
};

}  // namespace host
