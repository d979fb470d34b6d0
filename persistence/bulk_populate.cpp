// Bulk population of a container saved as a whole: ids, the object and property tables, and one
// writer per class table.
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/physical_obj.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/subject_area.h"
#include "zovev/synonym.h"
#include "zovev/table.h"
#include "zovev/iterator.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/text_chunks.h"

NRVRC CFVObject::ServerAssignIds(CFVIterator*, unsigned long) { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVObject::ServerPopulate(CFVIterator*, unsigned long& objects, unsigned long& features,
                                unsigned long& physicalProperties, unsigned long& textPieces) {
  objects = features = physicalProperties = textPieces = 0;
  return NRVRC_NOT_SUPPORTED;
}

unsigned long CFVObject::GetTextPropRows() { return 0; }

unsigned long CFVObject::GetPhysicalPropRows() { return 0; }

NRVRC CFVEntity::ServerPopulate(CFVIterator*, unsigned long& count) {
  count = 0;
  return NRVRC_NOT_SUPPORTED;
}

NRVRC CFVRelationship::ServerPopulate(CFVIterator*, unsigned long& count) {
  count = 0;
  return NRVRC_NOT_SUPPORTED;
}

NRVRC CFVDependencyRelationship::ServerPopulate(CFVIterator*) { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVSubtypeRelationship::ServerPopulate(CFVIterator*) { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVAttribute::ServerPopulate(CFVIterator*, unsigned long& count) {
  count = 0;
  return NRVRC_NOT_SUPPORTED;
}

NRVRC CFVAttGroup::ServerPopulate(CFVIterator*) { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVSubjectArea::ServerPopulate(CFVIterator*) { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVStoredDisplay::ServerPopulate(CFVIterator*) { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVDomain::ServerPopulate(CFVIterator*) { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVTable::ServerPopulate(CFVIterator*) { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVSynonym::ServerPopulate(CFVIterator*) { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVColumn::ServerPopulate(CFVIterator*) { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVIndex::ServerPopulate(CFVIterator*) { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVIndexMember::ServerPopulate(CFVIterator*) { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVPhysicalObj::ServerPopulate(CFVIterator*) { return NRVRC_NOT_SUPPORTED; }
