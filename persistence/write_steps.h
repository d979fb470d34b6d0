// Steps several server writers share: the refusals (of a write the permission question denied,
// of a write whose objects are not stored yet), the writes of a string and a number property,
// the delete call, the subject-area memberships of a new object, and the small lookups every
// writer makes of the objects it names.
#pragma once
#include <cstdint>
#include <string>

#include "dbi/server_proc.h"
#include "zovev/object.h"

class CFVClassFactory;
class CFVUpdate;

namespace persistence {

// The parameter kinds of the writers' procedure calls.
constexpr int32_t kNumber = NRV_PARAM_NUMBER;
constexpr int32_t kText = NRV_PARAM_TEXT;
constexpr int32_t kInOutNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;

// The code of a write refused because an object it names is not stored yet.
constexpr NRVRC kNotStored = 32;

// The refusal: the host's text stringId with the object's class name and name, number
// NRVRC_NOT_PERMITTED, shown and logged; answers NRVRC_NOT_PERMITTED.
NRVRC RefuseWrite(int stringId, CFVObject* object);

// The refusal of a write whose objects are not stored: the formatted text, number kNotStored,
// shown and logged; no call is made. Answers kNotStored.
NRVRC RefuseUnstored(const char* format, ...) __attribute__((format(printf, 1, 2)));

// nrv_object_string_prop_update of text (NULL: empty) as the object's property propertyId,
// under accessId and the current repository's session.
NRVRC WriteStringProperty(CFVObject* object, int32_t accessId, uint16_t propertyId, const char* text);

// nrv_object_num_prop_update of value, sent in width bytes (2 or 4), as the object's property
// name, whose id is sent in propertyWidth bytes (2 or 4), under the object's update access.
NRVRC WriteNumberProperty(CFVObject* object, const char* name, int32_t value, int width, int propertyWidth = 2);

// The delete procedure(access, id) of a stored object; an object never stored has nothing on
// the server, so nothing is called and 0 is answered.
NRVRC CallDelete(CFVObject* object, const char* procedure);

// The review line "Create %s" (the script name) of a create, with its create update.
void ReviewCreate(CFVObject* object);

// The delete of an object: in review mode the line "Delete %s" (the script name) with its delete
// update and no call; otherwise CallDelete.
NRVRC DeleteStep(CFVObject* object, const char* procedure);

// After a create call answered rc: a successful one stores the id the server gave (read after
// the call, so it may be the call's output) and version 1. Answers rc, or TakeAnsweredId's 2.
NRVRC StoreCreated(CFVObject* object, NRVRC rc, const int32_t& id);

// The id a create sends in: the object's own; for one without an id while a script run holds
// reserved ids, the next of those, which the object takes at once, so that nothing waits for
// the server's answer.
int32_t CreateId(CFVObject* object);
// The id a create's call answered, taken by the object. An object that sent a reserved id must
// get it back: any other answer is reported and answers 2, and the object keeps the id it sent.
NRVRC TakeAnsweredId(CFVObject* object, int32_t id);

// The new object's ServerAddMember of each subject area of its diagram that holds it, in the
// diagram's walk order; the first failure ends the walk and is answered.
NRVRC EnrolInSubjectAreas(CFVObject* object);

// The factory of review updates; null when none is set.
CFVClassFactory* Factory();
// The update of a property write of object's own property name; null without a factory.
CFVUpdate* MakeSetProperty(CFVObject* object, const char* name);

// The object's id as the server takes it; 0 for none.
int32_t IdOf(const CFVObject* object);
// The object's name; empty for none or an unnamed one.
const char* NameOf(const CFVObject* object);
// The object's script name (bold and with its class unless told); empty for none.
std::string ScriptName(CFVObject* object, int bold = 1, int withClass = 1);

}  // namespace persistence
