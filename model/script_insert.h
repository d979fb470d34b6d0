// The updates a model class's transformation puts into a script: made through the class
// factory and inserted, so that every update made ends in the script.
#pragma once
#include "zovev/class_factory.h"
#include "zovev/object.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

namespace model_script {

// Inserts the update into the script; with no script the update is freed, and an update the
// factory could not make (null) is passed over.
inline void Insert(CFVUpdateScript* script, CFVUpdate* update) {
  if (update == nullptr) return;
  if (script == nullptr) {
    delete update;
    return;
  }
  script->Insert(update);
}

// The set-property update of the named property of object towards "to".
inline void InsertSetProperty(CFVUpdateScript* script, CFVObject* object, CFVObject* to, const char* name) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  if (script == nullptr || factory == nullptr) return;
  Insert(script, factory->CreateDoSetProperty(object, to, name));
}

// The schema create of the object (of a database system); true when one went into the script.
inline bool InsertDBMSCreate(CFVUpdateScript* script, CFVObject* object) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  if (script == nullptr || factory == nullptr || object == nullptr) return false;
  CFVUpdate* create = factory->CreateDBMSDoCreate(object);
  if (create == nullptr) return false;
  Insert(script, create);
  return true;
}

}  // namespace model_script
