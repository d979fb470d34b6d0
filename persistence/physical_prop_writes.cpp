// The server writes of physical properties.
//
// While a script is rendered for review the writers call nothing: each hands its change line and
// the set-physical-property update it stands for to AddToScript and answers 0.
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "zovev/class_factory.h"
#include "zovev/object.h"
#include "zovev/physical_props.h"
#include "zovev/repository.h"
#include "zovev/text_chunks.h"

namespace {

constexpr int32_t kNumber = NRV_PARAM_NUMBER;
constexpr int32_t kText = NRV_PARAM_TEXT;

}  // namespace

// The loop passes each position along with its property id, so the writer below need not search
// for it. The first failure is returned at once, and properties already sent are not taken back
// here.
NRVRC CFVObject::ServerSetPhysicalProps() {
  const int count = GetPhysicalPropCount();
  for (int i = 0; i < count; ++i) {
    const NRVRC rc = ServerSetPhysicalProp(GetPhysicalPropId(i), i);
    if (rc != NRVRC_OK) return rc;
  }
  return NRVRC_OK;
}

NRVRC CFVObject::ServerSetPhysicalProp(uint16_t property, int valueIndex) {
  // -1 means the caller knows only the property id. The position is looked up before either
  // branch, because both the script text and the values are read by position.
  if (valueIndex == -1) valueIndex = FindPhysicalProp(property);

  if (IsReviewMode()) {
    std::string name, shown;
    GetScriptName(name, 1, 1);
    GetPhysicalPropString(valueIndex, shown);
    const char* propertyName =
        m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetPhysicalPropName(property) : nullptr;
    // Without a class factory the change line is still added, with a null update. The second
    // argument is the object itself here, where the clear passes null.
    CFVClassFactory* factory = m_pClassFactory;
    AddToScript(factory != nullptr ? factory->CreateDoSetPhysicalProp(this, this, property) : nullptr,
                NRVUPDATE_CHANGE, "Set %s '%s' property to %s", name.c_str(),
                propertyName != nullptr ? propertyName : "", shown.c_str());
    return NRVRC_OK;
  }

  // The count is narrowed to the two bytes in which the value index travels. A property with no
  // values sends nothing and succeeds.
  const auto values = static_cast<int16_t>(GetPhysicalPropValueCount(valueIndex));
  if (values <= 0) return NRVRC_OK;
  // ServerCall takes addresses with byte sizes, so each local must keep the width stated for it in
  // the call: 4 for the access and object ids, 2 for the property id, 1 for the flag.
  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  auto propertyId = static_cast<int16_t>(property);
  int8_t flag = 0;

  for (int16_t v = 0; v < values; ++v) {
    const PHYSPROP_TYPE type = GetPhysicalPropType(valueIndex, v);
    const RTM_VAL value = GetPhysicalPropValue(valueIndex, v);
    int16_t index = v;
    // Numbering restarts for each value: a first text in three chunks goes out as index 0 with
    // chunks 0, 1 and 2, and the next value starts at index 1, chunk 0.
    int16_t chunk = 0;
    // One call; a null address sends NULL.
    auto send = [&](int32_t* reference, int32_t* number, const char* text, size_t length) {
      const NRVRC rc = ServerCall("nrv_object_phys_prop_update", nullptr, 9, kNumber, &accessId, 4, kNumber,
                                  &objectId, 4, kNumber, &propertyId, 2, kNumber, &index, 2, kNumber, &chunk, 2,
                                  kNumber, reference, 4, kNumber, number, 4, kText, const_cast<char*>(text),
                                  static_cast<int32_t>(length), kNumber, &flag, 1);
      if (rc == NRVRC_OK) ++chunk;
      return rc;
    };
    NRVRC rc = NRVRC_OK;
    switch (type) {
      case PHYSPROP_TYPE_OBJECT: {
        int32_t reference = GetReferenceId(static_cast<CFVObject*>(value.pValue));
        rc = send(&reference, nullptr, nullptr, 0);
        break;
      }
      case PHYSPROP_TYPE_NUMBER: {
        auto number = static_cast<int32_t>(value.lValue);
        rc = send(nullptr, &number, nullptr, 0);
        break;
      }
      case PHYSPROP_TYPE_STRING: {
        // The chunks point into the stored text, which the calls leave as it is; an empty chunk
        // still sends an (empty) text, not NULL.
        static const char kEmpty[] = "";
        for (std::string_view piece : SplitTextChunks(value.pszValue)) {
          rc = send(nullptr, nullptr, piece.empty() ? kEmpty : piece.data(), piece.size());
          // This leaves only the loop over the chunks; the check after the switch then ends the
          // whole write.
          if (rc != NRVRC_OK) break;
        }
        break;
      }
      default:
        // A type with no case of its own still sends its index, with reference, number and text
        // all NULL.
        rc = send(nullptr, nullptr, nullptr, 0);
        break;
    }
    if (rc != NRVRC_OK) return rc;
  }
  return NRVRC_OK;
}

NRVRC CFVObject::ServerClearPhysicalProp(uint16_t property) {
  if (IsReviewMode()) {
    std::string name;
    GetScriptName(name, 1, 1);
    const char* propertyName =
        m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetPhysicalPropName(property) : nullptr;
    CFVClassFactory* factory = m_pClassFactory;
    AddToScript(factory != nullptr ? factory->CreateDoSetPhysicalProp(this, nullptr, property) : nullptr,
                NRVUPDATE_CHANGE, "Clear %s '%s' property", name.c_str(), propertyName != nullptr ? propertyName : "");
    return NRVRC_OK;
  }
  // The clear names only the property, with no value index or chunk, and does not look first
  // whether the object holds it.
  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  auto propertyId = static_cast<int16_t>(property);
  return ServerCall("nrv_object_phys_prop_clear", nullptr, 3, kNumber, &accessId, 4, kNumber, &objectId, 4, kNumber,
                    &propertyId, 2);
}
