// The generic server writers every class inherits: the base property write (text properties and
// the name), text properties sent in chunks, and display features.
//
// While a script is rendered for review the writers call nothing: each hands its change line and
// the update it stands for to AddToScript and answers 0 (an unknown property still fails).
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "zovev/class_factory.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/text_chunks.h"

namespace {

constexpr int32_t kNumber = NRV_PARAM_NUMBER;
constexpr int32_t kText = NRV_PARAM_TEXT;

int32_t TextSize(const char* text) { return text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0; }

}  // namespace

NRVRC CFVObject::ServerSetProperty(const char* name) {
  const uint16_t propertyId = GetPropertyId(name);
  if (propertyId != 0 && m_pCurrentRepository != nullptr && m_pCurrentRepository->IsTextProperty(propertyId))
    return ServerSetTextProp(propertyId);

  if (name == nullptr || std::strcmp(name, "Name") != 0) {
    ReportError(NRVRC_UNKNOWN_PROPERTY, 16, "Attempt to set invalid property %s for object %s",
                name != nullptr ? name : "", GetName() != nullptr ? GetName() : "");
    return NRVRC_UNKNOWN_PROPERTY;
  }

  const char* newName = GetName() != nullptr ? GetName() : "";
  if (IsReviewMode()) {
    CFVClassFactory* factory = m_pClassFactory;
    CFVUpdate* update = factory != nullptr ? factory->CreateDoSetProperty(this, this, name) : nullptr;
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

  auto sessionId = static_cast<int32_t>(m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetSessionId() : 0);
  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  auto property = static_cast<int16_t>(propertyId);
  return ServerCall("nrv_object_string_prop_update", nullptr, 5, kNumber, &sessionId, 4, kNumber, &accessId, 4,
                    kNumber, &objectId, 4, kNumber, &property, 2, kText, const_cast<char*>(newName),
                    TextSize(newName));
}

NRVRC CFVObject::ServerSetTextProp(uint16_t propertyId) {
  const char* text = nullptr;
  GetTextProp(propertyId, NRV_DT_TEXTPTR, sizeof text, &text);

  if (IsReviewMode()) {
    const char* propertyName = GetPropertyName(propertyId);
    std::string name, shown;
    GetScriptName(name, 1, 1);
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
  int16_t append = 0;
  // The chunks point into the stored text, which the calls leave as it is; an empty chunk still
  // sends an (empty) text, not NULL.
  static const char kEmpty[] = "";
  for (std::string_view piece : SplitTextChunks(text)) {
    const NRVRC rc = ServerCall("nrv_object_text_prop_update", nullptr, 6, kNumber, &sessionId, 4, kNumber,
                                &accessId, 4, kNumber, &objectId, 4, kNumber, &property, 2, kText,
                                const_cast<char*>(piece.empty() ? kEmpty : piece.data()),
                                static_cast<int32_t>(piece.size()), kNumber, &append, 2);
    if (rc != NRVRC_OK) return rc;
    append = -1;
  }
  return NRVRC_OK;
}

NRVRC CFVObject::ServerSetFeatures() {
  const int count = GetFeatureCount();
  for (int i = 0; i < count; ++i) {
    const NRVRC rc = ServerSetFeature(GetFeatureId(i), GetFeaturePropId(i), GetFeatureStoredDisplay(i));
    if (rc != NRVRC_OK) return rc;
  }
  return NRVRC_OK;
}

NRVRC CFVObject::ServerSetFeature(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay) {
  const int i = FindFeature(featureId, propertyId, storedDisplay);
  const FEATURE_TYPE type = GetFeatureType(i);
  const RTM_VAL value = GetFeatureValue(i);

  if (IsReviewMode()) {
    std::string name, prefix, shown;
    GetScriptName(name, 1, 1);
    if (propertyId != 0) {
      const uint16_t owner = GetPropertyClass(propertyId);
      if (owner != static_cast<uint16_t>(GetClass()) && m_pCurrentRepository != nullptr) {
        const char* ownerName = m_pCurrentRepository->GetClassNameFromId(static_cast<short>(owner));
        prefix += ownerName != nullptr ? ownerName : "";
        prefix += ' ';
      }
      prefix += GetPropertyName(propertyId);
      prefix += ' ';
    }
    switch (type) {
      case FEATURE_TYPE_NUMBER: shown = std::to_string(static_cast<long>(value.lValue)); break;
      case FEATURE_TYPE_STRING: shown = value.pszValue != nullptr ? value.pszValue : ""; break;
      default: shown = "TRUE"; break;
    }
    const char* featureName =
        m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetFeatureName(featureId) : nullptr;
    if (featureName == nullptr) featureName = "";
    CFVClassFactory* factory = m_pClassFactory;
    CFVUpdate* update =
        factory != nullptr ? factory->CreateDoSetFeature(this, this, featureId, propertyId, storedDisplay) : nullptr;
    if (storedDisplay == nullptr) {
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s %s '%s' feature to %s", name.c_str(), prefix.c_str(),
                  featureName, shown.c_str());
    } else {
      std::string area, display;
      if (CFVObject* context = storedDisplay->GetContext(); context != nullptr) context->GetScriptName(area, 1, 0);
      storedDisplay->GetScriptName(display, 1, 0);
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
  const char* text = type == FEATURE_TYPE_STRING && value.pszValue != nullptr ? value.pszValue : nullptr;
  CFVObject* context = GetContext();
  int32_t subDiagram = context != nullptr && context->GetSubObjectId() != 0 ? 1 : 0;
  return ServerCall("nrv_object_feature_update", nullptr, 8, kNumber, &accessId, 4, kNumber, &objectId, 4, kNumber,
                    &feature, 2, kNumber, &property, 2, kNumber, &displayId, 4, kNumber,
                    type == FEATURE_TYPE_NUMBER ? &number : nullptr, 4, kText, const_cast<char*>(text),
                    TextSize(text), kNumber, &subDiagram, 4);
}

// The writers of a cleared feature and of one profile assignment are not built yet.
NRVRC CFVObject::ServerClearFeature(uint16_t, uint16_t, CFVObject*) { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVObject::ServerSetProfileAssignment(NRV_HANDLE, NRV_HANDLE) { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVObject::ServerClearProfileAssignment(NRV_HANDLE) { return NRVRC_NOT_SUPPORTED; }
