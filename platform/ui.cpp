// Message boxes, beeps and questions through replaceable hooks.
#include "platform/ui.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {

// Function-local statics, so that code running during static initialisation finds them ready.
MessageBoxHook& BoxHook() {
  static MessageBoxHook hook;
  return hook;
}

BeepHook& BeepHookSlot() {
  static BeepHook hook;
  return hook;
}

int DefaultBox(const MessageBoxRequest& request) {
  if (request.caption.empty())
    std::fprintf(stderr, "%s\n", request.text.c_str());
  else
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
  std::fflush(stderr);
  return DefaultAnswer(request.style);
}

}  // namespace

int DefaultAnswer(unsigned style) {
  static const int kOk[] = {IDOK};
  static const int kOkCancel[] = {IDOK, IDCANCEL};
  static const int kYesNoCancel[] = {IDYES, IDNO, IDCANCEL};
  static const int kYesNo[] = {IDYES, IDNO};
  const int* buttons = kOk;
  unsigned count = 1;
  switch (style & 0xFu) {
    case MB_OKCANCEL: buttons = kOkCancel; count = 2; break;
    case MB_YESNOCANCEL: buttons = kYesNoCancel; count = 3; break;
    case MB_YESNO: buttons = kYesNo; count = 2; break;
    default: break;
  }
  unsigned index = (style >> 8) & 0xFu;
  // A default button beyond the box's buttons falls back to the first one.
  if (index >= count) index = 0;
  return buttons[index];
}

int MessageBox(WindowHandle owner, const char* text, const char* caption, unsigned style) {
  MessageBoxRequest request;
  request.owner = owner;
  request.text = text != nullptr ? text : "";
  request.caption = caption != nullptr ? caption : "";
  request.style = style;
  // A copy, so that a hook that replaces the hooks while it runs stays alive until it returns.
  MessageBoxHook hook = BoxHook();
  if (!hook) return DefaultBox(request);
  return hook(request);
}

void MessageBeep(unsigned type) {
  BeepHook hook = BeepHookSlot();
  if (hook) hook(type);
}

bool AskYesNo(WindowHandle owner, const char* text, const char* caption, bool defaultNo) {
  unsigned style = MB_YESNO | MB_ICONQUESTION | (defaultNo ? MB_DEFBUTTON2 : MB_DEFBUTTON1);
  return MessageBox(owner, text, caption, style) == IDYES;
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  return std::exchange(BoxHook(), std::move(hook));
}

BeepHook SetBeepHook(BeepHook hook) { return std::exchange(BeepHookSlot(), std::move(hook)); }

RecordingUi::RecordingUi() {
  m_previousBox = SetMessageBoxHook([this](const MessageBoxRequest& request) {
    boxes.push_back(request);
    if (answers.empty()) return DefaultAnswer(request.style);
    int answer = answers.front();
    answers.pop_front();
    return answer;
  });
  m_previousBeep = SetBeepHook([this](unsigned type) { beeps.push_back(type); });
}

RecordingUi::~RecordingUi() {
  SetMessageBoxHook(std::move(m_previousBox));
  SetBeepHook(std::move(m_previousBeep));
}

}  // namespace platform
