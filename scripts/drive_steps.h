// Steps shared by the drives of scripts/ that read the window, review a script and rebuild the
// window: the host's texts, the window calls through an object's client object, the release of
// the images and scripts a drive makes, and the review callback's calls.
#pragma once
#include <cstdint>
#include <string>

#include "platform/strings.h"
#include "platform/ui.h"
#include "zovev/client_object.h"
#include "zovev/diagram.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

namespace drive_steps {

// Closing in memory keeps the server access; the server's own images close it as well.
constexpr uint16_t kCloseInMemory = 1;
constexpr uint16_t kCloseOnServer = 0;

// The host's texts of the save reviews: the titles of a plain, a parallel-merge and a two-way
// review, and the question whether to abbreviate a large script's rows (two scripts, one).
constexpr int kStrReviewTitle = 24100;
constexpr int kStrMergeTitle = 24101;
constexpr int kStrTwoWayTitle = 24106;
constexpr int kStrAbbreviateTwo = 25200;
constexpr int kStrAbbreviateOne = 25201;

inline std::string HostText(int id) { return platform::LoadString(static_cast<uint32_t>(id), ""); }

inline const char* Text(const char* text) { return text != nullptr ? text : ""; }

// The other container of a merge of self (a container of that kind), from its handle; null when
// the handle leads to none: one that leads to an object of another class is reported here, one
// that leads nowhere was reported by the dereference.
template <class Container>
Container* MergeOther(CFVObject* self, const char* kind, uint32_t other) {
  CFVObject* found = CFVObject::Deref(other, NRV_ANY_CLASS);
  Container* container = dynamic_cast<Container*>(found);
  if (container == nullptr && found != nullptr)
    CFVObject::ReportError(NRVRC_INTERNAL, 16, "Internal error. %s %s cannot be merged with %s '%s'", kind,
                           Text(self->GetName()), Text(found->GetClassName()), Text(found->GetName()));
  return container;
}

// Asks whether a large script's rows are to be abbreviated; yes abbreviates.
inline void AskAbbreviation(CFVUpdateScript* script, int stringId) {
  if (!script->IsAbbreviatedDisplayNeeded()) return;
  const std::string text = HostText(stringId);
  const bool yes = platform::AskYesNo(CFVObject::m_hWndClient, text.c_str(), CMessage::m_pMessageCaption);
  script->AbbreviateDisplay(yes ? 1 : 0);
}

// The object's client object reads the window into it. An object without one cannot read the
// window: an image left empty would stand for everything deleted.
inline NRVRC ReadWindow(CFVObject* image, NRV_WINDOW window, int flag = 0) {
  CFVClientObject* client = image->GetClientObject();
  if (client == nullptr) {
    CFVObject::ReportError(NRVRC_NOT_SUPPORTED, 16, "%s '%s' has no client object to read the window from",
                           Text(image->GetClassName()), Text(image->GetName()));
    return NRVRC_NOT_SUPPORTED;
  }
  return client->RetrieveFromWindow(window, flag);
}

inline void EmptyWindow(CFVObject* object, NRV_WINDOW window) {
  if (CFVClientObject* client = object->GetClientObject()) client->WindowSetEmpty(window, 0);
}

inline NRVRC ShowInWindow(CFVObject* object, NRV_WINDOW window) {
  CFVClientObject* client = object->GetClientObject();
  return client != nullptr ? client->Show(window, 1, 0, 0) : NRVRC_NOT_SUPPORTED;
}

// Closes an object and releases what it holds. The close of an opened object releases its
// contents itself; one read from the window was never opened, so its close leaves them, and they
// would be lost under contents moved in next.
template <class T>
void CloseLocally(T* object, uint16_t closeMode) {
  const bool opened = object->IsOpen() != 0;
  if (object->Close(closeMode) == NRVRC_OK && !opened) object->DropContents(nullptr);
}

// Closes an image made by a drive, releases what it holds and drops the drive's use, which
// releases it.
template <class T>
void Release(T*& object, uint16_t closeMode) {
  if (object == nullptr) return;
  CloseLocally(object, closeMode);
  object->Drop();
  object = nullptr;
}

// An image of the diagram in a container, with the id given (by default the diagram's own); null
// when it cannot be made.
inline CFVDiagram* DiagramImage(CFVDiagram* diagram, CFVObject* container, uint32_t id) {
  CFVObject* made = diagram->AllocateSimilar(static_cast<uint16_t>(diagram->GetClass()),
                                             CFVRepository::m_nSubjectAreaClass, diagram->GetName(), container, id,
                                             diagram->GetSubObjectId());
  auto* image = dynamic_cast<CFVDiagram*>(made);
  if (image == nullptr && made != nullptr) made->Drop();
  return image;
}
inline CFVDiagram* DiagramImage(CFVDiagram* diagram, CFVObject* container) {
  return DiagramImage(diagram, container, diagram->GetId());
}

template <class T>
void Delete(T*& script) {
  delete script;
  script = nullptr;
}

// The review of two scripts side by side; the callback's answer. Dependents is what the review
// is told of objects that still depend on what the script deletes.
inline NRVURC ReviewParallel(NRV_REVIEW_CALLBACK review, CFVObject* container, CFVUpdateScript* merge,
                             CFVUpdateScript* server, const std::string& title, uint16_t kinds, int dependents = 0) {
  CFVDisplayList* rows = merge->GetEnglish();
  CFVDisplayList* serverRows = server->GetEnglish();
  merge->MakeParallel(server, rows, serverRows);
  const NRVURC answer = review(container->GetHandle(), rows, serverRows, merge, server, nullptr, title.c_str(), 1,
                               kinds, dependents, &CFVUpdateScript::ApplyReviewCallback);
  CFVUpdateScript::DeleteDisplay(rows);
  CFVUpdateScript::DeleteDisplay(serverRows);
  return answer;
}

// The review of one script.
inline NRVURC ReviewSingle(NRV_REVIEW_CALLBACK review, CFVObject* container, CFVUpdateScript* script, const char* title,
                           int parallel, uint16_t kinds, NRV_REVIEW_APPLY_CALLBACK apply, int dependents = 0,
                           void* user = nullptr) {
  CFVDisplayList* rows = script->GetEnglish();
  const NRVURC answer =
      review(container->GetHandle(), rows, nullptr, script, nullptr, user, title, parallel, kinds, dependents, apply);
  CFVUpdateScript::DeleteDisplay(rows);
  return answer;
}

}  // namespace drive_steps
