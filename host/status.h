// The host's status hook: prints the texts the library builds and draws its progress.
//
// A text "%N" (N a whole number) reports N percent of a long operation, "%100" ends it and " "
// clears the progress display; every other text is printed on a line of its own. On a terminal
// the progress line is redrawn in place; elsewhere a line is printed at every tenth.
#pragma once
#include <functional>
#include <ostream>
#include <string>

namespace host {

class StatusDisplay {
 public:
  StatusDisplay(std::ostream& out, bool interactive);
  ~StatusDisplay();
  StatusDisplay(const StatusDisplay&) = delete;
  StatusDisplay& operator=(const StatusDisplay&) = delete;

  void Show(const char* text);
  // Draws percent of a step of the host's own work as a bar labelled with the step; a new label
  // starts a new bar.
  void ShowStep(const char* label, int percent);
  // Ends a progress line that is still open.
  void Finish();

  // The percentage of a progress text, or -1 when the text is not one. Values above 100 count
  // as 100.
  static int ParseProgress(const char* text);

 private:
  void DrawProgress(int percent);
  void ClearProgress();
  // Starts the bars of label (empty: the library's own, unlabelled).
  void SetLabel(const char* label);
  std::string ProgressLine(int percent) const;

  std::ostream& m_out;
  bool m_interactive;
  bool m_lineOpen = false;  // an in-place progress line is on the terminal
  int m_lastShown = -1;     // the last percentage drawn in this run, -1 when none
  std::string m_label;      // the label of the bars drawn now; empty for the library's
  StatusDisplay* m_previous;  // the display the hook wrote to before this one
};

// Sends the text to the display made last that still lives; nothing when there is none, or when
// a HeldStatusTexts that lives holds it back.
void StatusHook(const char* text);
// Draws a labelled step on the display made last that still lives; nothing when there is none.
void StatusStep(const char* label, int percent);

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
