// The host's window model: what a diagram's window shows, read from a JSON model file, and the
// diagram's client object that reads the window back into a diagram.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/model_command.h"
#include "host/review.h"
#include "host/window_play.h"
#include "zovev/client_object.h"

namespace host {

// Ids from here on are the window's own keys of the objects it shows without a stored id; they
// are never written or read back as ids.
inline constexpr uint32_t kWindowKeyBase = 0x80000000u;

// What WriteModel writes of the diagram, in memory: the model a window shows of it.
// idOf gives the id an entry takes for its object (the object's id when not given).
ModelDescription ModelOfDiagram(CFVDiagram* diagram, const std::function<uint32_t(CFVObject*)>& idOf = {});

// Writes a model in the export format of WriteModel (the window's own keys left out; the
// domains, synonyms, subject areas, text blocks and physical objects a model read from a file
// holds are written after WriteModel's keys, in the file's form).
void WriteModelDescription(const ModelDescription& model, std::ostream& out);

// Writes the diagram as a model file that `norva model` reads: its entities with their attributes
// (ids, names, key flags, text properties), key groups (members by name) and tables (owner,
// columns with their domains' names, indexes with their key groups and members by column name in
// sequence order), and the relationships between them (ends and discriminator by id).
void WriteModel(CFVDiagram* diagram, std::ostream& out);

// A window of the host: the model it shows. While it lives its handle finds it. The client
// objects it gives the objects it shows are its own; they leave the objects that still live when
// the window goes.
class HostWindow {
 public:
  explicit HostWindow(ModelDescription model);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  NRV_WINDOW Handle() const { return m_handle; }
  // The model as it is shown, with the window's own keys as ids of what it shows without one.
  const ModelDescription& Model() const {
    Compact();
    return m_model;
  }
  // The model without the window's own keys: what is read back and written.
  ModelDescription Shown() const;
  // The window of the handle; null when none lives.
  static HostWindow* FromHandle(NRV_WINDOW handle);

  // ---- What the client objects use to play changes into the model ----
  ModelDescription& EditModel() {
    Compact();
    m_placesValid = false;
    m_endsValid = false;
    m_areasValid = false;
    return m_model;
  }
  // The model while the client objects play into it: what was removed stays in place, its id
  // kRemoved, until the model is next read.
  ModelDescription& Playing() { return m_model; }
  static constexpr uint32_t kRemoved = UINT32_MAX;
  // Replaces the model; the places and sequences known are forgotten.
  void SetModel(ModelDescription model);
  uint32_t NewKey() { return m_nextKey < UINT32_MAX ? m_nextKey++ : 0; }
  // Where an entry of the model is: its kind and its position.
  struct Place {
    enum Kind : uint8_t { kEntity, kAttribute, kKeyGroup, kTable, kColumn, kIndex, kRelationship } kind;
    size_t entity;  // the entity (a relationship's position)
    size_t item;    // the attribute, key group, column or index in it
  };
  // The entry of an id or key; null when the model holds none.
  const Place* Find(uint32_t key);
  // An entry was added at its place.
  void Added(uint32_t key, Place place);
  // The entry found by the key is found by the id from now on.
  void Rekeyed(uint32_t key, uint32_t id);
  // Takes the entry at the place out of the model (and what it holds); the others keep their
  // places.
  void Remove(const Place& place);
  // The sequence numbers of an index's members, in the order of its "members" (1, 2, ... until
  // set otherwise).
  std::vector<int>& Sequences(uint32_t indexKey, size_t memberCount);
  // The positions of the relationships that may name the entity as an end (their names tell).
  std::vector<size_t> Ends(const std::string& entity);
  // The relationship at the position names its ends now; an entity was renamed.
  void NoteEnds(size_t relationship);
  void EndsRenamed(const std::string& from, const std::string& to);
  // The subject areas' members follow an entity's rename, and let go of an entity removed.
  void AreaMembersRenamed(const std::string& from, const std::string& to);
  void AreaMembersRemoved(const std::string& entity);
  // Whether the model's domains are a library's, shown by ShowLibraryDomains: the changes of
  // domains are then played into them.
  bool m_showsDomains = false;
  // The DBMS whose data-type texts the domains show (the library's that reads them back).
  uint16_t m_domainsDbms = 0;
  // The ids of the objects the model's domains show, in their order (0: none).
  std::vector<uint32_t> m_domainIds;
  // Gives the object the client object, which the window keeps until it goes.
  void Attach(CFVObject* object, std::unique_ptr<CFVClientObject> client);
  size_t ClientCount() const { return m_clients.size(); }

 private:
  // Drops the removed entries.
  void Compact() const;
  // The model's relationship ends and subject-area members name their entities as the entities
  // are named (the file finds them ignoring case).
  void NameEntitiesAsShown();
  // Where the subject areas name the entity: (area, member) positions.
  std::vector<std::pair<size_t, size_t>>* AreaMembers(const std::string& entity);

  mutable ModelDescription m_model;
  mutable bool m_removed = false;  // entries wait to be dropped
  NRV_WINDOW m_handle;
  uint32_t m_nextKey = kWindowKeyBase;
  mutable std::unordered_map<uint32_t, Place> m_places;
  mutable bool m_placesValid = false;
  std::unordered_map<uint32_t, std::vector<int>> m_sequences;
  mutable std::unordered_map<std::string, std::vector<size_t>> m_ends;  // by entity name
  mutable bool m_endsValid = false;
  mutable std::unordered_map<std::string, std::vector<std::pair<size_t, size_t>>> m_areas;  // by entity name
  mutable bool m_areasValid = false;
  std::vector<std::pair<uint32_t, std::unique_ptr<CFVClientObject>>> m_clients;  // by object handle
  size_t m_pruneAt = 64;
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
//
// Show fills the window's model from the diagram (what WriteModel writes), binds the diagram to
// the window (SetWindow) and gives every object of the diagram and of its library that has none
// a client object of the window; so does a successful RetrieveFromWindow for the objects it read.
// WindowSetEmpty empties the model; WindowRefresh drops what names an entry the model no longer
// holds. On an object other than a diagram these answer as a HostObjectClient does (Show: 5);
// a library is not read from the window, which shows none of its objects (5, with the reason).
class HostDiagramClient : public HostObjectClient {
 public:
  NRVRC RetrieveFromWindow(NRV_WINDOW window, int flag) override;
  NRVRC Show(NRV_WINDOW window, int, int, int) override;
  void WindowSetEmpty(NRV_WINDOW window, int) override;
  NRVRC WindowRefresh(NRV_WINDOW window, int, int, int, int) override;
  NRVRC WindowSetProperty(NRV_WINDOW window, CFVObject* object, const char* name, int flag) override;
  // A free-standing subject area named as the window's (or, when the window's model has none of
  // the name, the diagram's own), whose entities are the diagram's entities the area names
  // (ignoring case); what the window does not show (other members, features, properties, profile
  // assignments) is the diagram's area's. The caller owns it. Without either, 0 and no area.
  NRVRC RetrieveSubjectAreaByName(NRV_WINDOW window, const char* name, CFVSubjectArea*& out) override;
  // The reason of the last failed retrieve.
  const std::string& Error() const { return m_error; }

 private:
  std::string m_error;
};

// Loads an image as it is stored now and gives back the server access the load took: the
// window holds none.
NRVRC LoadImage(CFVObject* image);

// Whether the container holds no object yet.
bool HoldsNothing(CFVObject* container);

// `norva diff`'s work on an open stored diagram of the library: a window image of it (made in
// the library with its id and loaded as the window shows it) reads the model through its client
// object, the script is built from the stored image to the window image, and its change lines
// go through the host's review callback with the choices. Nothing is written to the server.
// What the model names without holding it (ModelOutside) must be the stored diagram's, else the
// model is refused with its reason and kExitRefusedFile, before anything is built. Exit code 0,
// or 1 after a failure (its reason on err) or an abandoned review. A review callback given takes
// the place of the host's (it answers as a review callback does).
int DiffAgainstModel(CFVLibrary* library, CFVDiagram* stored, const ModelDescription& model,
                     const ReviewChoices& choices, std::ostream& out, std::ostream& err,
                     NRV_REVIEW_CALLBACK review = nullptr);

}  // namespace host
