// CFVRepository: the repository object. Only the class ids that the object core compares against
// are declared so far; they are 0 until the first system-table load fills them.
#pragma once
#include <cstdint>

#include "zovev/object.h"

class CFVRepository : public CFVObject {
 public:
  static uint16_t m_nLibraryClass;
  static uint16_t m_nDiagramClass;
};
