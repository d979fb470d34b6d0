// `norva report`.
#include "host/report_command.h"

#include <iterator>
#include <sstream>

#include "host/profile.h"
#include "host/save_command.h"
#include "host/show_command.h"
#include "platform/application.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

namespace host {

namespace {

// What the review callbacks of one report run use: the callbacks have no context of their own.
struct ReportRun {
  // Borrowed from the stack of RunReport, so it is valid only during that call.
  platform::Application* application = nullptr;
  bool reported = false;  // the report ran at a review
  std::string refused;    // why a review was abandoned without the report
};

// Set by RunReport for the length of its run; while it is null both review callbacks answer 1
// without reporting.
ReportRun* g_run = nullptr;
// The walk that DisplayRowsNextRow advances: the one made last, until it is destroyed.
DisplayRowsWalk* g_walk = nullptr;

// Its address is the handle of the host's report window.
const char g_window = 0;

// The drive's messages as this command's: a line's leading "norva diff:" or "norva save:" (the
// drive's own name) becomes "norva report:".
std::string AsReportMessages(const std::string& text, const std::string& driveName) {
  const std::string from = "norva " + driveName + ":", to = "norva report:";
  std::string result;
  size_t at = 0;
  // Goes line by line so that the drive's name is replaced only where a line begins with it; the
  // same words further along a line stay.
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The newline belongs to its line: in "ab\ncd" the first pass takes bytes 0 to 3 and the
    // second 3 to 5, where a last line without a newline ends.
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, from.size(), from) == 0)
      result += to + text.substr(at + from.size(), end - at - from.size());
    else
      result += text.substr(at, end - at);
    at = end;
  }
  return result;
}

// Reports the end of the rows. As currentItem becomes 0, another call with the same block starts
// again at the first row.
void ClearRow(QEXREPCBPARAM* block) {
  block->currentItem = 0;
  block->secondItem = 0;
  block->rowAvailable = 0;
}

}  // namespace

// No real window stands behind this value. ReportOutput registers the stream under it and the
// report calls are given the same value, which ties a report to its output.
platform::WindowHandle ReportWindow() { return reinterpret_cast<platform::WindowHandle>(&g_window); }

ReportOutput::ReportOutput(std::ostream& out, bool csv, const std::optional<std::string>& definition) {
  NRV_REPORT_OUTPUT output;
  // Only the address is kept, so the stream must outlive this object.
  output.stream = &out;
  output.format = csv ? NRV_REPORT_CSV : NRV_REPORT_TEXT;
  output.definition = definition.value_or("");
  ExtnrvSetReportOutput(ReportWindow(), output);
}

// Registers an empty output, so that the window does not keep the address of a stream that may be
// gone.
ReportOutput::~ReportOutput() { ExtnrvSetReportOutput(ReportWindow(), NRV_REPORT_OUTPUT{}); }

DisplayRowsWalk::DisplayRowsWalk(CFVDisplayList* rows) : m_rows(rows) {
  if (m_rows != nullptr) m_at = m_rows->end();
  g_walk = this;
}

DisplayRowsWalk::~DisplayRowsWalk() {
  // A walk made later may have taken the place; its pointer must then stay.
  if (g_walk == this) g_walk = nullptr;
}

void DisplayRowsNextRow(QEXREPCBPARAM* block) {
  if (block == nullptr) return;
  if (g_walk == nullptr || g_walk->m_rows == nullptr) {
    ClearRow(block);
    return;
  }
  CFVDisplayList& rows = *g_walk->m_rows;
  CFVDisplayList::iterator next = rows.begin();
  // A zero currentItem asks for the first row. Otherwise the walk goes on from its own position,
  // not from the item in the block, and stays at the end because stepping past it is undefined.
  if (block->currentItem != 0) next = g_walk->m_at == rows.end() ? rows.end() : std::next(g_walk->m_at);
  while (next != rows.end() && *next == nullptr) ++next;
  g_walk->m_at = next;
  if (next == rows.end()) {
    ClearRow(block);
    return;
  }
  block->currentItem = reinterpret_cast<uint64_t>(*next);
  block->secondItem = reinterpret_cast<uint64_t>((*next)->GetConverseDisplay());
  block->rowAvailable = 1;
}

// Reports on the rows while the drive still holds them, then answers 1 to abandon the review.
NRVURC ChangeReportReview(uint32_t, void* rows, void*, void*, void*, void*, const char*, int, uint16_t, int,
                          NRV_REVIEW_APPLY_CALLBACK) {
  if (g_run == nullptr) return 1;
  {
    // The walk must exist before UpdateReport starts fetching rows, and the block ends it before
    // the callback returns the rows to the drive.
    DisplayRowsWalk walk(static_cast<CFVDisplayList*>(rows));
    CFVObject::UpdateReport(g_run->application, ReportWindow(), &DisplayRowsNextRow, kChangeReportId);
  }
  g_run->reported = true;
  return 1;
}

// Only a two-way merge script carries the report. Any other script is let through with 0 when it
// is null or empty, so that the drive can go on; one with changes is stopped with 1, as going on
// would save it.
NRVURC MergeReportReview(uint32_t, void*, void*, void* script, void*, void*, const char*, int, uint16_t, int,
                         NRV_REVIEW_APPLY_CALLBACK) {
  if (g_run == nullptr) return 1;
  auto* update = static_cast<CFVUpdateScript*>(script);
  if (auto* merge = dynamic_cast<CFV2WayMergeScript*>(update)) {
    merge->MergeContentReport(g_run->application, ReportWindow());
    g_run->reported = true;
    return 1;
  }
  if (update == nullptr || update->IsEmpty()) return 0;
  g_run->refused = "the model changes the library's own objects, which the merge would save first; "
                   "save them first (nothing was written)";
  return 1;
}

int RunReport(const ReportOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  platform::Application application(ProfilePath());
  ReportRun run;
  run.application = &application;
  // Kept and put back at the end, so that a run started inside another leaves the outer one's
  // state in place.
  ReportRun* previous = g_run;
  g_run = &run;
  ReportOutput output(out, options.csv, options.definition);
  int answer = 0;
  switch (options.kind) {
    case ReportKind::Security:
    case ReportKind::Library:
      // These two reports need no review, only an open repository, so they run directly and their
      // answer is the command's.
      answer = RunOnOpenRepository("report", options.repository, out, err, interactive, [&](CFVRepository&) {
        if (options.kind == ReportKind::Security)
          CFVObject::SecurityReport(&application, ReportWindow());
        else
          CFVObject::LibraryManagerReport(&application, ReportWindow());
        return 0;
      });
      break;
    case ReportKind::Changes: {
      DiffOptions diff;
      diff.repository = options.repository;
      diff.library = options.library;
      diff.diagram = options.diagram;
      diff.model = options.model;
      diff.review = &ChangeReportReview;
      // The abandon at the review is this command's own end.
      std::ostringstream drive;
      answer = RunDiff(diff, out, drive, interactive);
      // Answer 1 after a report is the abandon that the callback asked for, so it counts as
      // success and the drive's messages are dropped. Any other outcome keeps its code and passes
      // the messages on.
      if (run.reported && answer == 1) answer = 0;
      else err << AsReportMessages(drive.str(), "diff");
      break;
    }
    case ReportKind::Merge: {
      SaveOptions save;
      save.repository = options.repository;
      save.library = options.library;
      save.diagram = options.diagram;
      save.model = options.model;
      // Makes the drive build the kind of script that MergeReportReview can report on.
      save.how.twoWay = true;
      save.how.reviewHook = &MergeReportReview;
      std::ostringstream drive;
      answer = RunSave(save, out, drive, interactive);
      if (run.reported && answer == 1) {
        answer = 0;
      } else {
        // The refusal comes before the drive's own messages, so the cause is read first; the exit
        // code stays the drive's.
        if (!run.refused.empty()) err << "norva report: " << run.refused << '\n';
        err << AsReportMessages(drive.str(), "save");
      }
      break;
    }
  }
  g_run = previous;
  return answer;
}

}  // namespace host
