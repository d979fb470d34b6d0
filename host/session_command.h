// `norva session`: a repository kept open while commands come one per line, and the one-shot
// `norva refresh` and `norva review`, which open, bind the window model, run the drive and write
// the model back.
#pragma once
#include <istream>
#include <ostream>
#include <string>

#include "host/repository_commands.h"
#include "host/review.h"
#include "host/save_command.h"

namespace host {

// `norva session REPO`: reads commands from in until `quit` or the end of input. After each it
// prints the command's lines and a last line "ok" or "error CODE: MESSAGE". Commands:
//   open LIBRARY [DIAGRAM]   close   show   window FILE.json   diff
//   refresh [--merge] [--cancel N[,N...]] [--no]   review [--cancel N[,N...]] [--no]
//   write FILE.json   save [--review] [--cancel N[,N...]] [--no]   child CHILD [--subject-area S]
//   [--relationship REL]   snapshot NAME [--description TEXT]   quit
// Names with blanks are given in double quotes. A bad command or argument prints its error and
// changes nothing. At the end every object is closed and released. Exit code 0, or 1 when the
// repository could not be opened.
int RunSession(const RepositoryOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
               bool interactive);

// `norva refresh REPO LIBRARY DIAGRAM --model FILE.json [--merge] [...]` and `norva review ...`.
struct DriveOptions {
  RepositoryOptions repository = {};
  std::string library = {};
  std::string diagram = {};
  std::string model = {};  // the window's model file, written back when the drive rebuilt the window
  bool merge = false;      // refresh only: play the user's changes on top of the server's
  ReviewChoices choices = {};
};

// Exit code: the drive's answer (an abandoned review gives 1 for the refresh and 0 for the review),
// kExitRefusedFile for a model file `norva model` refuses (nothing is touched), 1 for a failed step.
int RunRefresh(const DriveOptions& options, std::ostream& out, std::ostream& err, bool interactive);
int RunReviewDrive(const DriveOptions& options, std::ostream& out, std::ostream& err, bool interactive);

// `norva save` on the open repository: opens the library (and the diagram, shown in a window of
// the model), saves as the session's `save` does and rewrites the model file when the window
// changed. The exit code of RunSave.
int SaveOnOpenRepository(CFVRepository& repository, const SaveOptions& options, ModelDescription model,
                         std::ostream& out, std::ostream& err);

// Splits a session line into words: blanks separate them, double quotes keep blanks in one
// ("" inside quotes is one quote). False with the reason for an unterminated quote.
bool SplitSessionLine(const std::string& line, std::vector<std::string>& words, std::string& error);

}  // namespace host
