// Steps several server writers share: the refusal of a write the permission question denied,
// and the write of a string property.
#pragma once
#include <cstdint>

#include "zovev/object.h"

namespace persistence {

// The refusal: the host's text stringId with the object's class name and name, number
// NRVRC_NOT_PERMITTED, shown and logged; answers NRVRC_NOT_PERMITTED.
NRVRC RefuseWrite(int stringId, CFVObject* object);

// nrv_object_string_prop_update of text (NULL: empty) as the object's property propertyId,
// under accessId and the current repository's session.
NRVRC WriteStringProperty(CFVObject* object, int32_t accessId, uint16_t propertyId, const char* text);

}  // namespace persistence
