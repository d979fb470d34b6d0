// The status hook and its progress drawing.
#include "host/status.h"

#include <cctype>
#include <cstring>
#include <string>
#include <utility>

namespace host {

namespace {

// Turns status texts and labelled steps into progress bars or plain lines on a stream. Each
// display makes itself the current one and remembers the one before, so displays nest and must be
// destroyed in reverse order. StatusHook offers a text to the hold first, then to the current
// display, which draws a percentage, clears on a blank text or prints a line. The open-line flag
// and the last percentage carry the drawing from call to call.
StatusDisplay* g_display = nullptr;
std::function<bool(const char*)> g_hold;

constexpr int kBarWidth = 20;

std::string Bar(int percent) {
  // 45 percent gives 45 * 20 / 100 = 9 marks and 11 dots. The percentage must lie in 0 to 100, or
  // the unsigned counts below would wrap; both callers clamp it.
  int filled = percent * kBarWidth / 100;
  std::string line = "[";
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(kBarWidth - filled), '.');
  line += "] ";
  std::string number = std::to_string(percent);
  line.append(3 - number.size(), ' ');
  line += number;
  line += '%';
  return line;
}

bool IsBlank(const char* text) {
  for (; *text; ++text)
    if (!std::isspace(static_cast<unsigned char>(*text))) return false;
  return true;
}

}  // namespace

StatusDisplay::StatusDisplay(std::ostream& out, bool interactive)
    : m_out(out), m_interactive(interactive), m_previous(g_display) {
  g_display = this;
}

StatusDisplay::~StatusDisplay() {
  Finish();
  if (g_display == this) g_display = m_previous;
}

int StatusDisplay::ParseProgress(const char* text) {
  if (!text || text[0] != '%' || text[1] == '\0') return -1;
  int value = 0;
  for (const char* p = text + 1; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    // Once above 100 the value stops growing, so a long number cannot overflow: "%99999" stops at
    // 999 and counts as 100. The digits are still checked to the end.
    if (value <= 100) value = value * 10 + (*p - '0');
  }
  return value > 100 ? 100 : value;
}

std::string StatusDisplay::ProgressLine(int percent) const {
  return m_label.empty() ? Bar(percent) : m_label + ' ' + Bar(percent);
}

void StatusDisplay::SetLabel(const char* label) {
  if (m_label == label) return;
  // Another step's bar starts on a line of its own.
  Finish();
  m_lastShown = -1;
  m_label = label;
}

void StatusDisplay::ShowStep(const char* label, int percent) {
  SetLabel(label != nullptr ? label : "");
  DrawProgress(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

void StatusDisplay::Show(const char* text) {
  if (!text) return;
  int percent = ParseProgress(text);
  if (percent >= 0) {
    SetLabel("");
    DrawProgress(percent);
    return;
  }
  if (IsBlank(text)) {
    ClearProgress();
    return;
  }
  Finish();
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  m_out << line << '\n';
  m_out.flush();
}

void StatusDisplay::DrawProgress(int percent) {
  // A lower percentage than the last one drawn starts a new run.
  if (percent < m_lastShown) {
    Finish();
    m_lastShown = -1;
  }
  if (m_interactive) {
    if (percent != m_lastShown) {
      m_out << '\r' << ProgressLine(percent);
      m_lineOpen = true;
    }
  } else if (m_lastShown < 0 || percent / 10 > m_lastShown / 10) {
    m_out << ProgressLine(percent) << '\n';
  } else {
    // The last percentage stays at the one printed: after 10, the values 11 to 19 are dropped and
    // 20 prints.
    return;
  }
  m_lastShown = percent;
  // 100 ends the line; a repeated "%100" draws nothing more.
  if (percent == 100) Finish();
  m_out.flush();
}

void StatusDisplay::ClearProgress() {
  if (m_lineOpen) {
    // The number is padded to three places, so the line for 100 is as wide as that of any
    // percentage under this label.
    m_out << '\r' << std::string(ProgressLine(100).size(), ' ') << '\r';
    m_out.flush();
    m_lineOpen = false;
  }
  m_lastShown = -1;
}

void StatusDisplay::Finish() {
  if (m_lineOpen) {
    m_out << '\n';
    m_out.flush();
    m_lineOpen = false;
  }
}

void StatusHook(const char* text) {
  // A null text skips the hold, which therefore needs no check for null.
  if (text != nullptr && g_hold && g_hold(text)) return;
  if (g_display) g_display->Show(text);
}

HeldStatusTexts::HeldStatusTexts(std::function<bool(const char*)> hold) : m_previous(std::move(g_hold)) {
  g_hold = std::move(hold);
}

HeldStatusTexts::~HeldStatusTexts() { g_hold = std::move(m_previous); }

void StatusStep(const char* label, int percent) {
  if (g_display) g_display->ShowStep(label, percent);
}

}  // namespace host
