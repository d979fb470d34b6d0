// `norva compare REPO ID1 ID2 [--cancel N[,N...]] [--cancel-library N[,N...]] [--model FILE.json]
// [--dry-run]`: compares two stored diagrams. The differences that would turn the second diagram
// (and its library) into the first are printed through the host's review; when rows are
// cancelled, the window (the model file, or one in memory) shows the second diagram with the
// differences kept, and what it then shows is saved into the first diagram.
#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "host/repository_commands.h"
#include "host/review.h"

class CFVRepository;

namespace host {

// The choices of each review of a comparison, in the order the reviews come.
struct CompareChoices {
  ReviewChoices libraryDifferences = {};  // --cancel-library
  ReviewChoices diagramDifferences = {};  // --cancel
  ReviewChoices librarySave = {};         // the save reviews are shown; these choices only abandon
  ReviewChoices diagramSave = {};
};

struct CompareOptions {
  RepositoryOptions repository = {};
  uint32_t first = 0;   // ID1: the diagram the merge is saved into
  uint32_t second = 0;  // ID2
  CompareChoices choices = {};
  std::optional<std::string> model = std::nullopt;  // the window's file, written at the end
  bool dryRun = false;  // the merge is shown in the window but not saved
};

// What a comparison did, beside its exit code.
struct CompareOutcome {
  int rc = 0;                   // the drive's answer
  bool differences = false;     // a difference review was shown
  bool libraryReviewed = false;  // the library differences were reviewed
  bool diagramReviewed = false;  // the diagram differences were reviewed
  bool windowShown = false;     // the window was given (the merge was played into it)
  bool questionAsked = false;   // the kept differences were in the window
  bool librarySaved = false;    // the library's save review went on to its execution
  bool saved = false;           // the diagram's save review went on to its execution
  bool abandoned = false;       // a review was abandoned by the choices
  uint16_t refused = 0;         // the kinds of change the save reviews refused for want of a permission
  std::string windowError;      // why the window's file was not written
  std::string readError;        // why the library image could not read the window
};

// False with the reason when the ids cannot be compared (0, or the same diagram twice).
bool CheckCompareIds(uint32_t first, uint32_t second, std::string& error);

// Runs the comparison on the open repository: the reviews go to out with the choices, the window
// is the model file (when given) or one in memory. Nothing the host holds is touched.
CompareOutcome CompareOnOpenRepository(CFVRepository& repository, const CompareOptions& options, std::ostream& out);

// Connects, opens the repository, compares and prints what was done: "saved the merge into
// diagram ID1", "dry run: the merge was not saved", or that the differences were only shown.
// Exit code 0; 2 for ids refused before connecting; 47 when the save left out changes the user
// may not make; 1 for a failure (its code printed), an abandoned review or a window file that
// could not be written.
int RunCompare(const CompareOptions& options, std::ostream& out, std::ostream& err, bool interactive);

}  // namespace host
