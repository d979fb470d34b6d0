// The generic server writers every class inherits: the base create and delete, the base property
// write (text properties and the name), text properties sent in chunks, display features and
// profile assignments.
//
// While a script is rendered for review the writers call nothing: each hands its change line and
// the update it stands for to AddToScript and answers 0 (an unknown property still fails).
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "persistence/write_steps.h"
#include "zovev/class_factory.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/text_chunks.h"

namespace {

// Each argument of ServerCall is led by one of these kinds. A number is passed as address and byte
// size, a text as pointer and length, and the count before the first kind is the number of such
// groups.
constexpr int32_t kNumber = NRV_PARAM_NUMBER;
constexpr int32_t kText = NRV_PARAM_TEXT;

// The feature's name for a change line, empty when the repository does not know it.
const char* FeatureNameOf(uint16_t featureId) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  const char* name = repository != nullptr ? repository->GetFeatureName(featureId) : nullptr;
  // The result goes straight into a %s, which must not get a null pointer.
  return name != nullptr ? name : "";
}

// A stored display's subject area and its own name, bold and without class, for a change line.
void DisplayNames(CFVObject* storedDisplay, std::string& area, std::string& display) {
  // Without a context the area is left as it came in; the callers pass an empty string, so the
  // line then shows an empty area.
  if (CFVObject* context = storedDisplay->GetContext(); context != nullptr) context->GetScriptName(area, 1, 0);
  storedDisplay->GetScriptName(display, 1, 0);
}
// The create uses this for the object id, which is sent and then overwritten with the answer.
constexpr int32_t kInOutNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;

// A null text counts as 0 bytes, so a null pointer can be handed to ServerCall with a matching
// size.
int32_t TextSize(const char* text) { return text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0; }

// The object of a handle of any class; a 0 handle names none (and reports nothing).
CFVObject* HandleObject(NRV_HANDLE handle) {
  // A handle that no longer leads to an object may give null just as 0 does, so a caller that must
  // tell the two apart has to test the handle itself.
  return handle != 0 ? CFVObject::Deref(handle, NRV_ANY_CLASS) : nullptr;
}

// The script name of an object, bold and with its class; empty without one.
std::string ScriptName(CFVObject* object) {
  // Returned by value: a c_str() taken from the result inside a call's argument list stays valid
  // until that call has returned, but must not be kept longer.
  std::string name;
  if (object != nullptr) object->GetScriptName(name, 1, 1);
  return name;
}

}  // namespace

// Sends the whole text in one call, where ServerSetTextProp splits it. The object must not be
// null, and it is addressed by its id, so it has to be stored already. A null text is written as
// an empty one.
NRVRC persistence::WriteStringProperty(CFVObject* object, int32_t accessId, uint16_t propertyId, const char* text) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  auto sessionId = static_cast<int32_t>(repository != nullptr ? repository->GetSessionId() : 0);
  auto objectId = static_cast<int32_t>(object->GetId());
  auto property = static_cast<int16_t>(propertyId);
  const char* value = text != nullptr ? text : "";
  return CFVObject::ServerCall("nrv_object_string_prop_update", nullptr, 5, kNumber, &sessionId, 4, kNumber,
                               &accessId, 4, kNumber, &objectId, 4, kNumber, &property, 2, kText,
                               const_cast<char*>(value), TextSize(value));
}

// Both modes share the ending: after the create line or the create call, the features and then the
// physical properties are written, each by a method that looks at the review mode itself.
NRVRC CFVObject::ServerCreate() {
  CFVObject* twin = GetTwin();
  if (IsReviewMode()) {
    CFVClassFactory* factory = m_pClassFactory;
    AddToScript(factory != nullptr ? factory->CreateDoCreate(this) : nullptr, NRVUPDATE_CREATE, "Create %s",
                ScriptName(this).c_str());
  } else {
    int32_t accessId = GetUpdateAccessId();
    auto classId = static_cast<int16_t>(GetClass());
    const char* name = GetName() != nullptr ? GetName() : "";
    // A twin is optional, and 0 is sent when there is none.
    int32_t twinId = twin != nullptr ? static_cast<int32_t>(twin->GetId()) : 0;
    // In: an id reserved beforehand or 0; out: the id the server gave.
    auto objectId = persistence::CreateId(this);
    const NRVRC rc = ServerCall("nrv_object_create", nullptr, 5, kNumber, &accessId, 4, kNumber, &classId, 2, kText,
                                const_cast<char*>(name), TextSize(name), kNumber, &twinId, 4, kInOutNumber,
                                &objectId, 4);
    if (rc != NRVRC_OK) return rc;
    // The feature writes below send GetId, so the answered id must be in place before them. A
    // failed create returns earlier and leaves id and version as they were.
    if (const NRVRC taken = persistence::TakeAnsweredId(this, objectId); taken != NRVRC_OK) return taken;
    SetVersion(1);
  }
  const NRVRC rc = ServerSetFeatures();
  if (rc != NRVRC_OK) return rc;
  return ServerSetPhysicalProps();
}

// The review branch comes before the id test, so even an object without an id gets its delete line
// in the script.
NRVRC CFVObject::ServerDelete() {
  if (IsReviewMode()) {
    CFVClassFactory* factory = m_pClassFactory;
    AddToScript(factory != nullptr ? factory->CreateDoDelete(this) : nullptr, NRVUPDATE_DELETE, "Delete %s",
                ScriptName(this).c_str());
    return NRVRC_OK;
  }
  // An object never stored has nothing on the server.
  if (GetId() == 0) return NRVRC_OK;
  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  return ServerCall("nrv_object_delete", nullptr, 2, kNumber, &accessId, 4, kNumber, &objectId, 4);
}

// Decides in three steps: a text property goes to the chunked writer, "Name" is handled here, and
// anything else is reported and refused. The refusal comes before the review test, so a script
// fails on an unknown property as well. The value is read from the object, not passed in.
NRVRC CFVObject::ServerSetProperty(const char* name) {
  const uint16_t propertyId = GetPropertyId(name);
  // An id of 0 or a missing repository does not fail yet; the name test below still lets "Name"
  // through.
  if (propertyId != 0 && m_pCurrentRepository != nullptr && m_pCurrentRepository->IsTextProperty(propertyId))
    return ServerSetTextProp(propertyId);

  // The null test must come first, as strcmp may not be given a null pointer.
  if (name == nullptr || std::strcmp(name, "Name") != 0) {
    ReportError(NRVRC_UNKNOWN_PROPERTY, 16, "Attempt to set invalid property %s for object %s",
                name != nullptr ? name : "", GetName() != nullptr ? GetName() : "");
    return NRVRC_UNKNOWN_PROPERTY;
  }

  const char* newName = GetName() != nullptr ? GetName() : "";
  if (IsReviewMode()) {
    CFVClassFactory* factory = m_pClassFactory;
    CFVUpdate* update = factory != nullptr ? factory->CreateDoSetProperty(this, this, name) : nullptr;
    // The object already holds the new name, so the old one is taken from its image. Without an
    // image the line identifies the object by class name and id instead.
    if (CFVObject* image = GetImage(); image != nullptr) {
      std::string old;
      image->GetScriptName(old, 1, 1);
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s name to {\\b%s\\}", old.c_str(), newName);
    } else {
      AddToScript(update, NRVUPDATE_CHANGE, "Set {\\b%s\\} %ld name to {\\b%s\\}", GetClassName(),
                  static_cast<long>(GetId()), newName);
    }
    return NRVRC_OK;
  }

  return persistence::WriteStringProperty(this, GetUpdateAccessId(), propertyId, newName);
}

NRVRC CFVObject::ServerSetTextProp(uint16_t propertyId) {
  // GetTextProp is asked for a pointer to the text rather than a copy, hence the size of the
  // pointer and its address.
  const char* text = nullptr;
  GetTextProp(propertyId, NRV_DT_TEXTPTR, sizeof text, &text);

  if (IsReviewMode()) {
    const char* propertyName = GetPropertyName(propertyId);
    std::string name, shown;
    GetScriptName(name, 1, 1);
    // The script shows the text in the form DisplayTextProp gives it, not the raw text that is
    // sent to the server.
    DisplayTextProp(propertyName, shown);
    CFVClassFactory* factory = m_pClassFactory;
    AddToScript(factory != nullptr ? factory->CreateDoSetProperty(this, this, propertyName) : nullptr,
                NRVUPDATE_CHANGE, "Set %s '%s' property to '%s'", name.c_str(), propertyName, shown.c_str());
    return NRVRC_OK;
  }

  auto sessionId = static_cast<int32_t>(m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetSessionId() : 0);
  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  auto property = static_cast<int16_t>(propertyId);
  // Tells the first piece from those that continue it: a text split in three is sent with 0, -1
  // and -1. The pieces must go in order.
  int16_t append = 0;
  // The chunks point into the stored text, which the calls leave as it is; an empty chunk still
  // sends an (empty) text, not NULL.
  static const char kEmpty[] = "";
  for (std::string_view piece : SplitTextChunks(text)) {
    // A piece is a view into the longer text and has no terminating zero at its end, so its own
    // size is passed and strlen must not be used.
    const NRVRC rc = ServerCall("nrv_object_text_prop_update", nullptr, 6, kNumber, &sessionId, 4, kNumber,
                                &accessId, 4, kNumber, &objectId, 4, kNumber, &property, 2, kText,
                                const_cast<char*>(piece.empty() ? kEmpty : piece.data()),
                                static_cast<int32_t>(piece.size()), kNumber, &append, 2);
    // A failure ends the write midway: the pieces already sent are not taken back here.
    if (rc != NRVRC_OK) return rc;
    append = -1;
  }
  return NRVRC_OK;
}

// Writes the features one by one and stops at the first failure. The count is read once, so the
// list must not change during the loop. An object without features answers NRVRC_OK.
NRVRC CFVObject::ServerSetFeatures() {
  const int count = GetFeatureCount();
  for (int i = 0; i < count; ++i) {
    const NRVRC rc = ServerSetFeature(GetFeatureId(i), GetFeaturePropId(i), GetFeatureStoredDisplay(i));
    if (rc != NRVRC_OK) return rc;
  }
  return NRVRC_OK;
}

// A feature is identified by its id, the property it belongs to (0 for the object itself) and the
// stored display (null for none). Type and value are looked up with these three, so the object
// must hold the new value before the call.
NRVRC CFVObject::ServerSetFeature(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay) {
  const int i = FindFeature(featureId, propertyId, storedDisplay);
  const FEATURE_TYPE type = GetFeatureType(i);
  const RTM_VAL value = GetFeatureValue(i);

  if (IsReviewMode()) {
    std::string name, prefix, shown;
    GetScriptName(name, 1, 1);
    if (propertyId != 0) {
      // The class is named only when the property belongs to another class than the object: a
      // property of its own class adds just the property name, a foreign one the class name and
      // then the property name.
      const uint16_t owner = GetPropertyClass(propertyId);
      if (owner != static_cast<uint16_t>(GetClass()) && m_pCurrentRepository != nullptr) {
        const char* ownerName = m_pCurrentRepository->GetClassNameFromId(static_cast<short>(owner));
        prefix += ownerName != nullptr ? ownerName : "";
        prefix += ' ';
      }
      prefix += GetPropertyName(propertyId);
      prefix += ' ';
    }
    // The type says which member of the value may be read. A feature that is neither number nor
    // text has no value to show and reads as TRUE.
    switch (type) {
      case FEATURE_TYPE_NUMBER: shown = std::to_string(static_cast<long>(value.lValue)); break;
      case FEATURE_TYPE_STRING: shown = value.pszValue != nullptr ? value.pszValue : ""; break;
      default: shown = "TRUE"; break;
    }
    const char* featureName = FeatureNameOf(featureId);
    CFVClassFactory* factory = m_pClassFactory;
    // The object is passed twice for a set; ServerClearFeature passes null in the second place.
    CFVUpdate* update =
        factory != nullptr ? factory->CreateDoSetFeature(this, this, featureId, propertyId, storedDisplay) : nullptr;
    if (storedDisplay == nullptr) {
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s %s '%s' feature to %s", name.c_str(), prefix.c_str(),
                  featureName, shown.c_str());
    } else {
      std::string area, display;
      DisplayNames(storedDisplay, area, display);
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s %s'%s' feature to %s in %s / %s", name.c_str(), prefix.c_str(),
                  featureName, shown.c_str(), area.c_str(), display.c_str());
    }
    return NRVRC_OK;
  }

  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  auto feature = static_cast<int16_t>(featureId);
  auto property = static_cast<int16_t>(propertyId);
  auto displayId = static_cast<int32_t>(storedDisplay != nullptr ? storedDisplay->GetId() : 0);
  auto number = static_cast<int32_t>(type == FEATURE_TYPE_NUMBER ? value.lValue : 0);
  // Stays null for features that are not texts, and TextSize then gives 0.
  const char* text = type == FEATURE_TYPE_STRING && value.pszValue != nullptr ? value.pszValue : nullptr;
  CFVObject* context = GetContext();
  // Sent as 1 when the object's context has a sub-object id, otherwise as 0.
  int32_t subDiagram = context != nullptr && context->GetSubObjectId() != 0 ? 1 : 0;
  // Number and text are separate parameters, and the one that does not apply is passed as a null
  // pointer. A number 5 goes with a null text, a text "abc" with a null number and length 3, and a
  // feature of another type with both null.
  return ServerCall("nrv_object_feature_update", nullptr, 8, kNumber, &accessId, 4, kNumber, &objectId, 4, kNumber,
                    &feature, 2, kNumber, &property, 2, kNumber, &displayId, 4, kNumber,
                    type == FEATURE_TYPE_NUMBER ? &number : nullptr, 4, kText, const_cast<char*>(text),
                    TextSize(text), kNumber, &subDiagram, 4);
}

// Unlike the set, this does not look the feature up, so it also works once the object no longer
// holds it. The same three keys name the feature, and no value is sent.
NRVRC CFVObject::ServerClearFeature(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay) {
  if (IsReviewMode()) {
    std::string name = ScriptName(this), prefix;
    if (propertyId != 0) {
      prefix += GetPropertyName(propertyId);
      prefix += ' ';
    }
    const char* featureName = FeatureNameOf(featureId);
    CFVClassFactory* factory = m_pClassFactory;
    CFVUpdate* update =
        factory != nullptr ? factory->CreateDoSetFeature(this, nullptr, featureId, propertyId, storedDisplay) : nullptr;
    if (storedDisplay == nullptr) {
      AddToScript(update, NRVUPDATE_CHANGE, "Clear %s %s '%s' feature", name.c_str(), prefix.c_str(), featureName);
    } else {
      std::string area, display;
      DisplayNames(storedDisplay, area, display);
      AddToScript(update, NRVUPDATE_CHANGE, "Clear %s %s '%s' feature in %s / %s", name.c_str(), prefix.c_str(),
                  featureName, area.c_str(), display.c_str());
    }
    return NRVRC_OK;
  }
  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  auto feature = static_cast<int16_t>(featureId);
  auto property = static_cast<int16_t>(propertyId);
  // A feature outside any stored display is addressed with display id 0, the same as when it was
  // set.
  auto displayId = static_cast<int32_t>(storedDisplay != nullptr ? storedDisplay->GetId() : 0);
  return ServerCall("nrv_object_feature_clear", nullptr, 5, kNumber, &accessId, 4, kNumber, &objectId, 4, kNumber,
                    &feature, 2, kNumber, &property, 2, kNumber, &displayId, 4);
}

// Writes the assignments in list order and stops at the first failure; without assignments it
// answers NRVRC_OK.
NRVRC CFVObject::ServerSetProfileAssignments() {
  const int count = GetProfileAssignmentCount();
  for (int i = 0; i < count; ++i) {
    RTM_ROW row = 0;
    NRV_HANDLE user = 0, profile = 0;
    // An entry the getter does not deliver is skipped and does not end the loop. The row is filled
    // in but not needed for the write.
    if (!GetProfileAssignment(i, row, user, profile)) continue;
    const NRVRC rc = ServerSetProfileAssignment(user, profile);
    if (rc != NRVRC_OK) return rc;
  }
  return NRVRC_OK;
}

// A user handle of 0 is valid and means the default profile; a profile is required. Both handles
// are checked before the review test, so a bad assignment fails in a script just as it does on the
// server.
NRVRC CFVObject::ServerSetProfileAssignment(NRV_HANDLE userHandle, NRV_HANDLE profileHandle) {
  CFVObject* user = HandleObject(userHandle);
  CFVObject* profile = HandleObject(profileHandle);
  // A handle that names no profile would write profile 0: refused before anything is written.
  if (profile == nullptr || static_cast<uint16_t>(profile->GetClass()) != CFVRepository::m_nPermProfileClass) {
    ReportError(NRVRC_INTERNAL, 16, "Internal error. The profile assigned on %s '%s' is not a permission profile",
                GetClassName(), GetName() != nullptr ? GetName() : "");
    return NRVRC_INTERNAL;
  }
  // A user handle that names no object any more would set the default profile instead.
  if (userHandle != 0 && user == nullptr) {
    ReportError(NRVRC_INTERNAL, 16, "Internal error. The user of a profile assignment on %s '%s' is gone",
                GetClassName(), GetName() != nullptr ? GetName() : "");
    return NRVRC_INTERNAL;
  }
  if (IsReviewMode()) {
    CFVClassFactory* factory = m_pClassFactory;
    CFVUpdate* update =
        factory != nullptr ? factory->CreateDoSetProfileAssign(this, this, userHandle, profileHandle) : nullptr;
    // After the checks above, a null user can only come from a 0 handle, so the second line is the
    // one for the default profile.
    if (user != nullptr) {
      AddToScript(update, NRVUPDATE_CHANGE, "For %s assign %s to %s", ScriptName(this).c_str(),
                  ScriptName(user).c_str(), ScriptName(profile).c_str());
    } else {
      AddToScript(update, NRVUPDATE_CHANGE, "Set default profile to {\\b%s\\}",
                  profile->GetName() != nullptr ? profile->GetName() : "");
    }
    return NRVRC_OK;
  }
  // The default profile (no user) is written for object 0 and user 0.
  auto objectId = static_cast<int32_t>(user != nullptr ? GetId() : 0);
  auto userId = static_cast<int32_t>(user != nullptr ? user->GetId() : 0);
  auto profileId = static_cast<int32_t>(profile->GetId());
  // No update access id goes with the profile calls, unlike the other writes here.
  return ServerCall("nrv_object_prof_assign_update", nullptr, 3, kNumber, &objectId, 4, kNumber, &userId, 4, kNumber,
                    &profileId, 4);
}

// A user is required, so a 0 handle is refused and the default profile cannot be cleared through
// this method. The check covers script and server alike.
NRVRC CFVObject::ServerClearProfileAssignment(NRV_HANDLE userHandle) {
  CFVObject* user = HandleObject(userHandle);
  if (user == nullptr || static_cast<uint16_t>(user->GetClass()) != CFVRepository::m_nUserClass) {
    ReportError(NRVRC_INTERNAL, 16, "Internal error. The profile assignment cleared on %s '%s' names no user",
                GetClassName(), GetName() != nullptr ? GetName() : "");
    return NRVRC_INTERNAL;
  }
  if (IsReviewMode()) {
    CFVClassFactory* factory = m_pClassFactory;
    // Null in place of the second object and a profile handle of 0 mark the update as a clear.
    AddToScript(factory != nullptr ? factory->CreateDoSetProfileAssign(this, nullptr, userHandle, 0) : nullptr,
                NRVUPDATE_CHANGE, "Clear %s profile assignment for %s", ScriptName(this).c_str(),
                ScriptName(user).c_str());
    return NRVRC_OK;
  }
  // The object's own id is sent unconditionally, because the case written for object 0 has no user
  // and was refused above.
  auto objectId = static_cast<int32_t>(GetId());
  auto userId = static_cast<int32_t>(user->GetId());
  return ServerCall("nrv_object_prof_assign_clear", nullptr, 2, kNumber, &objectId, 4, kNumber, &userId, 4);
}
