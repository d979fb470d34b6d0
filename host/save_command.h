// `norva save REPO LIBRARY [DIAGRAM] --model FILE.json [...]`: saves what the model file shows.
// The file is the window: the library's domains and physical objects are saved first through
// the library's Update drive, then the diagram through its own (a diagram never stored is
// written whole by bulk copy; later saves go through a reviewed script). After a save the file
// is rewritten with what the window then shows, object ids included.
#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "host/model_command.h"
#include "host/repository_commands.h"
#include "host/review.h"

namespace host {

// How a save runs its drives.
struct SaveHow {
  bool review = false;         // the rows go through the host's review callback
  ReviewChoices choices = {};  // --cancel and --no; only with review
  std::optional<uint32_t> merge = std::nullopt;  // a parallel merge against this stored diagram
  bool twoWay = false;         // a two-way merge against an empty diagram
  bool deferred = true;        // the library's deletes wait for the diagram's save
  NRV_REVIEW_CALLBACK reviewHook = nullptr;  // takes the place of the host's review callback
};

struct SaveOptions {
  RepositoryOptions repository = {};
  std::string library = {};
  std::optional<std::string> diagram = std::nullopt;  // none: the library's own objects
  std::string model = {};
  SaveHow how = {};
};

// False with the reason when the choices make no sense together: --cancel or --no without
// --review, --merge with --two-way, a merge or --no-deferred without a diagram.
bool CheckSaveHow(const SaveHow& how, bool withDiagram, std::string& error);

// Reads the model file (refused before connecting: kExitRefusedFile), opens the library (and the
// diagram), saves and rewrites the file, printing "saved diagram D of library L: N objects" or
// "saved library L: N objects". Exit code 0; 1 for a cancelled review or any failure (its
// reason on err); 47 for a write the user may not make.
int RunSave(const SaveOptions& options, std::ostream& out, std::ostream& err, bool interactive);

// Gives the library the model's domains and physical objects: a domain or physical object of
// the model's name (without regard to case) that the library holds keeps its object and takes
// the model's data type and parent; the others are made. What the library holds that the model
// leaves out stays, and so do the references of a physical object already held. False with the
// reason (the library is then an image to discard).
bool ApplyLibraryModel(CFVRepository& repository, CFVLibrary* library, const ModelDescription& model,
                       std::string& error);

// The objects of the container's walk that a save writes.
long CountObjects(CFVObject* container);

// The review callback of a save: the first review of each drive takes the choices, later ones
// (the replay of a merge) are only shown; unshown, every review goes on without printing. Either
// way the kinds of change refused for want of a permission are gathered. A drive is begun by
// NextDrive.
class SaveReviews {
 public:
  SaveReviews(std::ostream& out, ReviewChoices choices, bool shown);
  ~SaveReviews();
  SaveReviews(const SaveReviews&) = delete;
  SaveReviews& operator=(const SaveReviews&) = delete;
  // The next drive's first review takes these choices.
  void NextDrive(ReviewChoices choices);
  // The kinds refused in the reviews so far (1 create, 2 delete, 4 change).
  uint16_t Refused() const { return m_refused; }
  static NRVURC Callback(uint32_t container, void* rows, void* otherRows, void* script, void* otherScript,
                         void* user, const char* title, int parallel, uint16_t refusedKinds, int flag,
                         NRV_REVIEW_APPLY_CALLBACK apply);

 private:
  std::ostream& m_out;
  ReviewChoices m_choices;
  bool m_shown;
  bool m_used = false;
  uint16_t m_refused = 0;
  SaveReviews* m_previous;
};

}  // namespace host
