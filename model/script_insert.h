// The updates a model class's transformation puts into a script: made through the class
// factory and inserted, so that every update made ends in the script (the script passes over an
// update the factory could not make).
#pragma once
#include "zovev/class_factory.h"
#include "zovev/object.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

namespace model_script {

// The set-property update of the named property of object towards "to".
inline void InsertSetProperty(CFVUpdateScript* script, CFVObject* object, CFVObject* to, const char* name) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  if (script == nullptr || factory == nullptr) return;
  script->Insert(factory->CreateDoSetProperty(object, to, name));
}

// The schema create of the object (of a database system); true when one went into the script.
inline bool InsertDBMSCreate(CFVUpdateScript* script, CFVObject* object) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  if (script == nullptr || factory == nullptr || object == nullptr) return false;
  CFVUpdate* create = factory->CreateDBMSDoCreate(object);
  if (create == nullptr) return false;
  script->Insert(create);
  return true;
}

// One property of a class's own: when it changed (and the property name asked for takes it), the
// set-property update of the script towards "to", or without a script the copy.
template <typename Copy>
void UpdateOrCopy(CFVUpdateScript* script, CFVObject* object, CFVObject* to, bool changed, const char* name,
                  Copy&& copy) {
  if (!changed) return;
  if (script != nullptr)
    InsertSetProperty(script, object, to, name);
  else
    copy();
}

}  // namespace model_script
