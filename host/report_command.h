// `norva report changes|security|library|merge ...`: the library's reports run through the report
// engine, written to standard output as text or CSV. The report definitions are kept in the
// host's profile (norva-host.ini).
#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "dbi/report_engine.h"
#include "host/repository_commands.h"
#include "zovev/types.h"

namespace host {

enum class ReportKind { Changes, Security, Library, Merge };

struct ReportOptions {
  ReportKind kind = ReportKind::Security;
  RepositoryOptions repository = {};
  std::string library = {};  // changes and merge
  std::string diagram = {};
  std::string model = {};    // the edited model: a JSON file as `norva model` reads
  bool csv = false;
  std::optional<std::string> definition = {};  // the definition to make current (made when missing)
};

// The report id the host gives the change-control report.
inline constexpr int16_t kChangeReportId = 22110;

// The window handle the host's reports are written for.
platform::WindowHandle ReportWindow();

// While it lives, the reports of ReportWindow() go to the stream in the format, with the
// definition named current; afterwards nothing is registered for the window.
class ReportOutput {
 public:
  ReportOutput(std::ostream& out, bool csv, const std::optional<std::string>& definition);
  ~ReportOutput();
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;
};

// While it lives, DisplayRowsNextRow walks these display rows (null: none). One report runs at a
// time: a walk made while another lives takes its place, and when it ends no walk is in place.
class DisplayRowsWalk {
 public:
  explicit DisplayRowsWalk(CFVDisplayList* rows);
  ~DisplayRowsWalk();
  DisplayRowsWalk(const DisplayRowsWalk&) = delete;
  DisplayRowsWalk& operator=(const DisplayRowsWalk&) = delete;

 private:
  friend void DisplayRowsNextRow(QEXREPCBPARAM* block);
  CFVDisplayList* m_rows;
  CFVDisplayList::iterator m_at;
};

// The next-row callback of the change-control report over the rows of the walk in place: the
// current item moves to the next row (to the first when there is no current item, as after a
// reset), the second item to that row's converse or 0; past the last row both are 0 and the
// row-available flag is cleared. Null entries of the list are passed over.
void DisplayRowsNextRow(QEXREPCBPARAM* block);

// The review callback of `report changes`: the change-control report over the rows, then the
// operation is abandoned (1). Without a report in progress it only abandons.
NRVURC ChangeReportReview(uint32_t container, void* rows, void* otherRows, void* script, void* otherScript,
                          void* user, const char* title, int parallel, uint16_t refusedKinds, int flag,
                          NRV_REVIEW_APPLY_CALLBACK apply);

// The review callback of `report merge`: for a two-way merge script the diagram merge report,
// then abandon; another script (the library's own save before the diagram's) goes on when it is
// empty and is abandoned otherwise, the reason kept, so that nothing is written.
NRVURC MergeReportReview(uint32_t container, void* rows, void* otherRows, void* script, void* otherScript,
                         void* user, const char* title, int parallel, uint16_t refusedKinds, int flag,
                         NRV_REVIEW_APPLY_CALLBACK apply);

// Runs the report. changes: the drive of `norva diff` with the report at its review; merge: the
// drive of `norva save --two-way` with the report at its review; neither writes anything.
// Exit code 0; 2 for a model file refused before connecting; 1 for a failure (its reason on err).
int RunReport(const ReportOptions& options, std::ostream& out, std::ostream& err, bool interactive);

}  // namespace host
