// The status hook: plain texts on lines of their own, progress drawn as a percentage line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/status.h"

namespace {

// Drives the status display through its global hooks and compares the exact bytes written. A
// StatusDisplay receives what StatusHook and StatusStep are given from its construction until it
// is destroyed, when the display around it takes over again. ParseProgress decides whether a text
// is drawn as a bar or printed as a line. On a terminal a bar is redrawn in place after a carriage
// return; elsewhere each drawn bar is a line of its own.
struct StatusCase {
  const char* what;
  bool interactive;
  std::vector<const char*> texts;
  std::string expected;
};

// Each of the 20 cells stands for 5 percent, so 55 fills 11. The number is padded to three places,
// which keeps all bars equally wide, and a redraw covers the previous one completely.
const std::string kBar0 = "[....................]   0%";
const std::string kBar10 = "[##..................]  10%";
const std::string kBar30 = "[######..............]  30%";
const std::string kBar50 = "[##########..........]  50%";
const std::string kBar55 = "[###########.........]  55%";
const std::string kBar80 = "[################....]  80%";
const std::string kBar20 = "[####................]  20%";
const std::string kBar100 = "[####################] 100%";

TEST(StatusDisplay, DrawsTextsAndProgress) {
  // Off a terminal a bar is drawn only when a new tenth is reached: 5 is still in the tenth of 0
  // and 19 in that of 10, so neither draws, while 55 does.
  const StatusCase cases[] = {
      {"a text is a line; its line end is not doubled", false, {"Connecting to server s", "two\r\n"},
       "Connecting to server s\ntwo\n"},
      {"not progress: printed as texts", false, {"%abc", "%", "50%", "% 5"}, "%abc\n%\n50%\n% 5\n"},
      {"a null text shows nothing", false, {nullptr}, ""},
      {"off a terminal a line at each tenth; a repeated 100 draws nothing", false,
       {" ", "%0", "%5", "%10", "%19", "%55", "%100", "%100", "done"},
       kBar0 + "\n" + kBar10 + "\n" + kBar55 + "\n" + kBar100 + "\ndone\n"},
      {"a lower percentage starts a new run", false, {"%80", "%20"}, kBar80 + "\n" + kBar20 + "\n"},
      {"above 100 counts as 100", false, {"%250"}, kBar100 + "\n"},
      {"on a terminal redrawn in place, a text ends the line first", true,
       {"%0", "%50", "%50", "text", "%100", "%100"},
       "\r" + kBar0 + "\r" + kBar50 + "\ntext\n\r" + kBar100 + "\n"},
      {"a blank clears the progress line", true, {"%30", " ", "after"},
       "\r" + kBar30 + "\r" + std::string(kBar100.size(), ' ') + "\rafter\n"},
      {"an open progress line is ended when the display goes", true, {"%30"}, "\r" + kBar30 + "\n"},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The stream outlives the display, whose destructor may still write the line end of an open
    // bar; the comparison therefore waits until the inner block has closed.
    std::ostringstream out;
    {
      host::StatusDisplay display(out, c.interactive);
      for (const char* text : c.texts) host::StatusHook(text);
    }
    EXPECT_EQ(out.str(), c.expected);
  }
}

TEST(StatusDisplay, ParsesProgressTexts) {
  // A result of -1 means the text is not progress. Values above 100 are capped, including one too
  // large for a 32-bit int, and a sign, a leading blank or trailing characters rule a text out.
  const std::pair<const char*, int> cases[] = {
      {"%0", 0}, {"%7", 7}, {"%100", 100}, {"%0100", 100}, {"%101", 100}, {"%99999999999999", 100},
      {"%", -1}, {"", -1}, {"%-5", -1}, {"%5x", -1}, {"5", -1}, {" %5", -1},
  };
  for (const auto& [text, percent] : cases) EXPECT_EQ(host::StatusDisplay::ParseProgress(text), percent) << text;
  EXPECT_EQ(host::StatusDisplay::ParseProgress(nullptr), -1);
}

TEST(StatusDisplay, HookWritesToTheLatestLiveDisplay) {
  std::ostringstream first, second;
  {
    host::StatusDisplay a(first, false);
    host::StatusHook("one");
    {
      host::StatusDisplay b(second, false);
      host::StatusHook("two");
    }
    // The inner display is gone: the outer one is written to again.
    host::StatusHook("three");
  }
  // No display is alive here, so the text must reach neither stream.
  host::StatusHook("four");
  EXPECT_EQ(first.str(), "one\nthree\n");
  EXPECT_EQ(second.str(), "two\n");
}

}  // namespace

namespace {

// The host's own steps: each bar labelled with its step, a new label on a line of its own, and
// the library's unlabelled progress after them drawn without a label again.
TEST(StatusDisplay, DrawsLabelledSteps) {
  std::ostringstream plain, terminal;
  // Each pass destroys its display, which ends the terminal's last open bar at 30.
  for (auto* out : {&plain, &terminal}) {
    host::StatusDisplay display(*out, out == &terminal);
    host::StatusStep("Entities", 0);
    host::StatusStep("Entities", 50);
    host::StatusStep("Tables", 100);
    host::StatusHook("%30");
  }
  EXPECT_EQ(plain.str(), "Entities " + kBar0 + "\nEntities " + kBar50 + "\nTables " + kBar100 + "\n" + kBar30 + "\n");
  // A new label ends the open bar at 50 first, whereas the bar at 100 has already ended its own
  // line.
  EXPECT_EQ(terminal.str(), "\rEntities " + kBar0 + "\rEntities " + kBar50 + "\n\rTables " + kBar100 + "\n\r" + kBar30 +
                                "\n");
}

}  // namespace
