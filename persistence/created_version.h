// The version an object takes once its create has stored it.
#pragma once
#include "zovev/object.h"
#include "zovev/repository.h"

// An object created in a library is opened on the server with an edit lock (mode 0x104), which
// takes the server's version; a failed open is the answer. Anywhere else the version is 1.
inline NRVRC SettleCreatedVersion(CFVObject* object) {
  CFVObject* container = object->GetContext();
  if (container != nullptr && container->GetClass() == static_cast<int16_t>(CFVRepository::m_nLibraryClass)) {
    object->SetVersion(0);
    return object->Open(0x104);
  }
  object->SetVersion(1);
  return NRVRC_OK;
}
