// A walker of update trees for the script code: the class factory's, or a plain one of its own
// when there is no factory or it makes none, so that no walk depends on the factory having one.
#pragma once
#include "zovev/class_factory.h"
#include "zovev/object.h"
#include "zovev/update.h"

namespace scripts {

class Walker {
 public:
  Walker()
      : m_pMade(CFVObject::m_pClassFactory != nullptr ? CFVObject::m_pClassFactory->CreateUpdateMigrator() : nullptr) {}
  ~Walker() { delete m_pMade; }
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  CFVUpdateMigrator* operator->() { return Get(); }
  CFVUpdateMigrator* Get() { return m_pMade != nullptr ? m_pMade : &m_Local; }

 private:
  CFVUpdateMigrator* m_pMade;
  CFVUpdateMigrator m_Local;
};

}  // namespace scripts
