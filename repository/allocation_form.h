// The choice of the concrete class that the repository's allocation by class makes.
#pragma once
#include <cstdint>

class CFVRepository;
struct SNAPSHOT_INFO;

// One form per class-factory operation that allocation may call; kNone refuses the class.
enum class AllocationForm {
  kNone,
  kRepository,
  kLibrary,
  kLibraryArchive,
  kDiagram,
  kSubDiagram,
  kDiagramArchive,
  kDiffDiagramArchive,
  kDiffDiagram,
  kSubjectArea,
  kEditSubjectArea,
  kEntity,
  kSubtypeRelationship,
  kDependencyRelationship,
  kAttribute,
  kDomain,
  kTable,
  kColumn,
  kAttGroup,
  kIndex,
  kIndexMember,
  kUserTriggerTemplate,
  kPrePostTemplate,
  kStoredProcTemplate,
  kValidationRule,
  kValidValue,
  kDefault,
  kEditStyle,
  kDisplayFormat,
  kTableTrigger,
  kPhysicalObj,
  kUser,
  kPermProfile,
};

// The form for a class id, its sub id (type within the class, or the class through which a
// sub-diagram is opened), the sub-object id and the snapshot information (null: none).
AllocationForm ChooseAllocationForm(CFVRepository& repository, uint16_t classId, uint16_t subId,
                                    uint32_t subObjectId, const SNAPSHOT_INFO* snapshot);

// The name of the class-factory operation of a form ("CreateLibrary" ...); "" for kNone.
const char* AllocationFormName(AllocationForm form);
