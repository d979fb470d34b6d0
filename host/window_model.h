// The host's window model: what a diagram's window shows, read from a JSON model file, and the
// diagram's client object that reads the window back into a diagram.
#pragma once
#include <ostream>
#include <string>

#include "host/model_command.h"
#include "host/review.h"
#include "zovev/client_object.h"

namespace host {

// Writes the diagram as a model file that `norva model` reads: its entities with their attributes
// (ids, names, key flags, text properties), key groups (members by name) and tables (owner,
// columns with their domains' names, indexes with their key groups and members by column name in
// sequence order), and the relationships between them (ends and discriminator by id).
void WriteModel(CFVDiagram* diagram, std::ostream& out);

// A window of the host: the model it shows. While it lives its handle finds it.
class HostWindow {
 public:
  explicit HostWindow(ModelDescription model);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  NRV_WINDOW Handle() const { return m_handle; }
  const ModelDescription& Model() const { return m_model; }
  // The window of the handle; null when none lives.
  static HostWindow* FromHandle(NRV_WINDOW handle);

 private:
  ModelDescription m_model;
  NRV_WINDOW m_handle;
};

// A diagram's client object. RetrieveFromWindow reads the window's model into the diagram, which
// holds what was loaded into the window, matching objects by "id": entities and attributes take
// the model's names, key flags and text properties; relationships a phrase and a subtype's
// discriminator; key groups names and members; tables names and owners; columns names and
// domains; indexes names, unique flags and members with their sort orders. Objects of a list the
// model gives that it leaves out are dropped; a list it does not give keeps what was loaded.
// Objects without an id the diagram holds are made new (not relationships or tables). A model
// that leaves out one another object refers to, or asks what the window cannot read, is refused
// with the reason in Error(): before anything changes, but for what only the objects being made
// tell (a text property's name, a new index's key group found by its kind's naming, the
// discriminator's own checks), after which the diagram is an image to discard.
class HostDiagramClient : public CFVClientObject {
 public:
  NRVRC RetrieveFromWindow(NRV_WINDOW window, int flag) override;
  // The reason of the last failed retrieve.
  const std::string& Error() const { return m_error; }

 private:
  std::string m_error;
};

// `norva diff`'s work on an open stored diagram of the library: a window image of it (made in
// the library with its id and loaded as the window shows it) reads the model through its client
// object, the script is built from the stored image to the window image, and its change lines
// go through the host's review callback with the choices. Nothing is written to the server.
// What the model names without holding it (ModelOutside) must be the stored diagram's, else the
// model is refused with its reason and kExitRefusedFile, before anything is built. Exit code 0,
// or 1 after a failure (its reason on err) or an abandoned review.
int DiffAgainstModel(CFVLibrary* library, CFVDiagram* stored, const ModelDescription& model,
                     const ReviewChoices& choices, std::ostream& out, std::ostream& err);

}  // namespace host
