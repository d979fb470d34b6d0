// Message boxes, beeps and yes/no questions, sent to hooks that the host sets.
//
// The default hook writes the box to standard error and answers the box's default button;
// tests install a recording hook (RecordingUi).
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// An opaque window of the host; 0 is none.
using WindowHandle = uint64_t;

// Box styles: buttons in the low nibble, icon in the next, default button above.
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_ICONHAND = 0x10,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON1 = 0x000,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
};

// Answers of a box.
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
  WindowHandle owner = 0;
  std::string text;
  std::string caption;
  unsigned style = MB_OK;
};

using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
using BeepHook = std::function<void(unsigned type)>;

// Shows a box through the current hook and answers the button chosen.
int MessageBox(WindowHandle owner, const char* text, const char* caption, unsigned style);
// Sounds a beep through the current hook.
void MessageBeep(unsigned type);
// A yes/no question; answers true for yes. The default answer is yes unless defaultNo.
bool AskYesNo(WindowHandle owner, const char* text, const char* caption, bool defaultNo = false);

// The answer the default hook gives: the box's default button.
int DefaultAnswer(unsigned style);

// Replaces the hooks; an empty function restores the default. Answers the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
BeepHook SetBeepHook(BeepHook hook);

// Records every box and beep while it lives and answers boxes from a queue of answers (the
// box's default button once the queue is empty). Restores the previous hooks when destroyed.
class RecordingUi {
 public:
  RecordingUi();
  ~RecordingUi();
  RecordingUi(const RecordingUi&) = delete;
  RecordingUi& operator=(const RecordingUi&) = delete;

  std::vector<MessageBoxRequest> boxes;
  std::vector<unsigned> beeps;
  std::deque<int> answers;

 private:
  MessageBoxHook m_previousBox;
  BeepHook m_previousBeep;
};

}  // namespace platform
