// The host's client objects of the objects a window shows: each change the library plays into the
// window (a create, a delete, a property, a member, a feature or a physical property) is applied
// to the window's model.
#pragma once
#include <cstdint>
#include <string>

#include "zovev/client_object.h"

class CFVDiagram;

namespace host {

class HostWindow;

// The client object of one object shown in a window. Each callback finds the window by its
// handle and the object's entry in the model by the object's id, or, for one the window shows
// without an id, by the window's key that it keeps as the object's client handle. It reads what
// changed from its object, which is in its new state (a create's object, a set property's "to").
//
// The window shows entities (name, text properties), attributes (name, key flag, text
// properties), key groups (name, type, members), an entity's table (name, owner), its columns
// (name, domain's name) and indexes (name, key group, unique flag, members in sequence order,
// descending ones), and relationships between shown entities (ends, phrase, identifying flag, a
// subtype's discriminator). A rename carries over to what names the object in the model; a
// domain's rename to the columns of the diagram bound to the window that have it.
//
// Answers: 0 when applied, and for what the window shows nothing of (other classes and
// properties, display features, physical properties); 79 for a create whose container the
// window does not show; NRVRC_NOT_FOUND for an unknown window, a client without object, or an
// object of a shown kind that the model does not hold; NRVRC_BAD_VALUE for a feature index the
// object has not or a physical property it does not hold.
class HostObjectClient : public CFVClientObject {
 public:
  NRVRC WindowCreate(NRV_WINDOW window) override;
  NRVRC PostWindowCreate(NRV_WINDOW window) override;
  NRVRC WindowDelete(NRV_WINDOW window) override;
  NRVRC WindowSetProperty(NRV_WINDOW window, CFVObject* object, const char* name, int flag) override;
  NRVRC WindowAddMember(NRV_WINDOW window, CFVObject* member) override;
  NRVRC WindowRemoveMember(NRV_WINDOW window, CFVObject* member) override;
  NRVRC WindowSetFeature(NRV_WINDOW window, int featureIndex) override;
  NRVRC WindowClearFeature(NRV_WINDOW window, int featureIndex) override;
  NRVRC WindowSetPhysicalProp(NRV_WINDOW window, uint16_t property, int index, int valueIndex) override;
  NRVRC WindowClearPhysicalProp(NRV_WINDOW window, uint16_t property, int index) override;
  // The object shown under the window's key got a stored id: its entry is found by the id.
  NRVRC WindowSetObjectId(NRV_WINDOW window) override;

  // The window that gave this client object (0: none did).
  NRV_WINDOW Owner() const { return m_owner; }
  void SetOwner(NRV_WINDOW window) { m_owner = window; }

 private:
  NRVRC Feature(NRV_WINDOW window, int featureIndex);

  NRV_WINDOW m_owner = 0;
};

// Gives the container and every object it holds that has no client object (or one another window
// gave) one of the window's; a library's diagrams with what they hold, unless withDiagrams is
// false (then none of them).
void AttachWindowClients(HostWindow& window, CFVObject* container, bool withDiagrams = true);

// Binds the diagram to the window, which keeps the model it shows (one read from a file, say):
// the diagram forgets its client handles (SetWindow), and it and its objects (and its library's
// own) get client objects of the window where they have none. The window's entries are found by
// id; an entry without one is found only once the window made it.
void BindWindow(HostWindow& window, CFVDiagram* diagram);

// Adds the library's own domains (not an attribute's local one) to the window's model, by name,
// with their parents and own data types (texts for the window's m_domainsDbms), and marks the window as showing them: from then on a
// domain's create, rename, parent and data-type changes are played into those entries. Other
// domain properties (nulls, field name) and the library's other objects are not shown.
void ShowLibraryDomains(HostWindow& window, CFVObject* library);

// Writes the window's model to the file in the export format of `norva show --model-out`. False
// with a reason when the file cannot be written.
bool WriteWindowModel(const HostWindow& window, const std::string& path, std::string& error);

}  // namespace host
