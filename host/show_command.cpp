// `norva show`.
#include "host/show_command.h"

#include <algorithm>
#include <fstream>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/archive_show.h"
#include "host/object_search.h"
#include "host/show_print.h"
#include "host/subdiagram_show.h"
#include "host/window_model.h"

#include "zovev/update_script.h"
#include "host/status.h"
#include "platform/ui.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace host {

namespace {

// Opens a stored library, and a diagram of it when one is named, then prints what loaded, writes
// the diagram out as a model or diffs it against one. RunShow and RunDiff each fill a DiagramTask
// and pass it to RunLibrary, which finds the library by name, allocates it by id, opens it and
// calls ShowDiagram while it is still open. The diagram is closed and released before the library.
// Messages take their command name from the shared g_command, so it has to be set before
// RunLibrary starts. With timing on, HeldLaps covers the open and PrintLaps reads the laps from
// the event log afterwards.
const char* g_command = "show";  // the command whose messages are printed

// The range runs from from up to but not including to. An empty range gives false, so a missing
// number does not pass as one.
bool AllDigits(const std::string& text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Whether the text is a lap of the repository's timing: "LABEL: S.MMM secs", for an object
// "[CLASS NAME] LABEL: S.MMM secs #objs: N".
bool IsLap(const std::string& text) {
  const std::string secs = " secs", objects = " #objs: ";
  size_t end = text.size();
  const size_t counted = text.rfind(objects);
  // The count is cut off only when nothing but digits follows it; otherwise end stays and the
  // suffix test below sees the whole text. For "Open: 0.125 secs #objs: 12" end moves back to just
  // after "secs".
  if (counted != std::string::npos && AllDigits(text, counted + objects.size(), end)) end = counted;
  if (end < secs.size() || text.compare(end - secs.size(), secs.size(), secs) != 0) return false;
  end -= secs.size();
  // S.MMM after ": ".
  if (end < 4 || !AllDigits(text, end - 3, end) || text[end - 4] != '.') return false;
  const size_t point = end - 4;
  size_t begin = point;
  while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9') --begin;
  // At least one digit must stand before the point, and ": " before those digits. "Open: 0.125
  // secs" passes with begin on the 0; "Open: .125 secs" fails because begin equals point.
  return begin < point && begin >= 2 && text.compare(begin - 2, 2, ": ") == 0;
}

// While it lives, the laps of the timing reach neither the status line nor a message box: the
// command prints them once, from the event log, as its "timing" lines.
class HeldLaps {
 public:
  HeldLaps() : m_status([](const char* text) { return IsLap(text); }) {
    // The hook captures this, so the object must stay at its address while it lives; hence the
    // deleted copies below. A box with a lap is answered as if OK was pressed, without being
    // shown.
    m_previousBox = platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
      if (IsLap(request.text)) return static_cast<int>(platform::IDOK);
      // Any other box goes to the hook in place before.
      platform::MessageBoxHook self = platform::SetMessageBoxHook(m_previousBox);
      // The previous hook must be in place during this call, or the request would come back to
      // this hook. m_previousBox was passed as a copy, so the destructor can still restore it.
      const int answer =
          platform::MessageBox(request.owner, request.text.c_str(), request.caption.c_str(), request.style);
      platform::SetMessageBoxHook(std::move(self));
      return answer;
    });
  }
  ~HeldLaps() { platform::SetMessageBoxHook(std::move(m_previousBox)); }
  HeldLaps(const HeldLaps&) = delete;
  HeldLaps& operator=(const HeldLaps&) = delete;

 private:
  HeldStatusTexts m_status;
  platform::MessageBoxHook m_previousBox;
};

// Laps with a serial below firstSerial belong to earlier work and are left out. Sorting by serial
// makes the output independent of the order of the log.
void PrintLaps(uint32_t firstSerial, std::ostream& out) {
  std::vector<CMessage*> laps;
  for (CMessage* m : CMessage::m_EventLog)
    if (m != nullptr && m->GetSerial() >= firstSerial && IsLap(m->GetMessageText())) laps.push_back(m);
  std::sort(laps.begin(), laps.end(), [](CMessage* a, CMessage* b) { return a->GetSerial() < b->GetSerial(); });
  for (CMessage* m : laps) out << "timing " << m->GetMessageText() << '\n';
}

// Writes the diagram to the file as a model. Exit code 0 or 1.
int WriteModelFile(CFVDiagram* diagram, const std::string& path, std::ostream& err) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) WriteModel(diagram, file);
  // Closing before the test flushes the buffer, so a write that fails only then, as on a full
  // disk, is reported too. A file that could not be opened ends in the same message.
  file.close();
  if (!file) {
    err << "norva " << g_command << ": " << path << ": cannot be written\n";
    return 1;
  }
  return 0;
}

// What to do with the diagram once it is open. diff is borrowed and must outlive the run; when it
// is set, the diagram is compared and modelOut is not used.
struct DiagramTask {
  std::optional<std::string> modelOut;
  const ModelDescription* diff = nullptr;
  ReviewChoices choices;
  NRV_REVIEW_CALLBACK review = nullptr;
};

// Finds the diagram among the library's, opens it as the library was opened, prints it under
// the library (or diffs it), closes it and takes it off the library. Exit code 0 or 1.
int ShowDiagram(CFVRepository& repository, CFVLibrary* library, const ShowOptions& options, const DiagramTask& task,
                std::ostream& out, std::ostream& err) {
  const Found found = FindByName(repository, "Find Diagram", kFindDiagram, "%Diagram_Name", *options.diagram, library);
  if (found.tooLong) {
    err << "norva " << g_command << ": the diagram name " << Shown(*options.diagram) << " is too long\n";
    return 1;
  }
  if (found.rc != NRVRC_OK) return Fail(g_command, "finding the diagram " + *options.diagram, found.rc, err);
  if (found.id == 0) {
    err << "norva " << g_command << ": the library " << options.library << " has no diagram " << *options.diagram << '\n';
    return 1;
  }
  if (options.subjectArea && task.diff == nullptr)
    return ShowSubDiagram(repository, library, found.id, *options.diagram, *options.subjectArea, out, err);
  CFVObject* made = nullptr;
  NRVRC rc = repository.Allocate(found.id, library, made, nullptr);
  auto* diagram = dynamic_cast<CFVDiagram*>(made);
  if (rc != NRVRC_OK || diagram == nullptr) {
    Release(made);
    // An object of another class can arrive with rc NRVRC_OK, so NRVRC_NOT_FOUND takes its place
    // and Fail gets a failing code.
    return Fail(g_command, "allocating the diagram " + *options.diagram, rc != NRVRC_OK ? rc : NRVRC_NOT_FOUND, err);
  }
  int answer = 0;
  rc = diagram->Open(0);
  if (rc != NRVRC_OK) {
    answer = Fail(g_command, "opening the diagram " + *options.diagram, rc, err);
  } else if (task.diff != nullptr) {
    answer = DiffAgainstModel(library, diagram, *task.diff, task.choices, out, err, task.review);
  } else {
    PrintLibrary(library, out);
    PrintDiagram(diagram, 1, out);
    if (task.modelOut) answer = WriteModelFile(diagram, *task.modelOut, err);
  }
  // Close and Release run after a failed open or diff as well. A failed close counts only when
  // nothing failed before it, so the first failure keeps its exit code.
  const NRVRC closed = diagram->Close(0);
  Release(diagram);
  if (answer == 0 && closed != NRVRC_OK) answer = Fail(g_command, "closing the diagram " + *options.diagram, closed, err);
  return answer;
}

int RunLibrary(const ShowOptions& options, const DiagramTask& task, std::ostream& out, std::ostream& err,
               bool interactive) {
  return RunOnOpenRepository(g_command, options.repository, out, err, interactive, [&](CFVRepository& repository) {
    const Found found =
        FindByName(repository, "Find Library", kFindLibrary, "%Library_Name", options.library, nullptr);
    if (found.tooLong) {
      err << "norva " << g_command << ": the library name " << Shown(options.library) << " is too long\n";
      return 1;
    }
    if (found.rc != NRVRC_OK) return Fail(g_command, "finding the library " + options.library, found.rc, err);
    if (found.id == 0) {
      err << "norva " << g_command << ": the repository has no library " << options.library << '\n';
      return 1;
    }

    CFVObject* made = nullptr;
    NRVRC rc = repository.Allocate(found.id, &repository, made, nullptr);
    auto* library = dynamic_cast<CFVLibrary*>(made);
    if (rc != NRVRC_OK || library == nullptr) {
      if (made != nullptr) made->DropFromContextChain();
      return Fail(g_command, "allocating the library " + options.library, rc, err);
    }

    std::optional<HeldLaps> held;
    if (options.timing) {
      // The hold comes before SetTiming, so the first lap is already caught.
      held.emplace();
      repository.SetTiming(1);
    }
    // Taken just before the open, so that PrintLaps can tell the laps of this run from earlier
    // messages.
    const uint32_t firstSerial = CMessage::GetNextSerial();
    rc = library->Open(0);
    int answer = 0;
    if (rc != NRVRC_OK)
      answer = Fail(g_command, "opening the library " + options.library, rc, err);
    else if (options.diagram)
      answer = ShowDiagram(repository, library, options, task, out, err);
    else
      PrintLibrary(library, out);
    repository.SetTiming(0);
    held.reset();
    if (options.timing) PrintLaps(firstSerial, out);
    const NRVRC closed = library->Close(0);
    // The repository's chain holds the library made for it.
    Release(library);
    if (answer == 0 && closed != NRVRC_OK) answer = Fail(g_command, "closing the library " + options.library, closed, err);
    return answer;
  });
}

}  // namespace

int RunShow(const ShowOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  g_command = "show";
  // An archive takes the place of the whole library path: the library, diagram, timing and
  // modelOut options are not looked at.
  if (options.archive) return RunShowArchive(options.repository, *options.archive, out, err, interactive);
  DiagramTask task;
  task.modelOut = options.modelOut;
  return RunLibrary(options, task, out, err, interactive);
}

int RunDiff(const DiffOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  ModelDescription model;
  std::string error;
  if (!ReadModelFile(options.model, model, error)) {
    err << "norva diff: " << options.model << ": " << error << '\n';
    return kExitRefusedFile;
  }
  g_command = "diff";
  ShowOptions show;
  show.repository = options.repository;
  show.library = options.library;
  show.diagram = options.diagram;
  DiagramTask task;
  task.diff = &model;
  task.choices = options.choices;
  task.review = options.review;
  const int answer = RunLibrary(show, task, out, err, interactive);
  // Puts the initial value back, so g_command names diff only while RunLibrary runs.
  g_command = "show";
  return answer;
}

}  // namespace host
