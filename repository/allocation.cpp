// Object allocation: the repository decides which concrete class an object of a class id is,
// makes it through the class factory and lets it finish itself; allocation by id first asks the
// server what the id is.
#include <cstdint>

#include "allocation_form.h"
#include "zovev/archive.h"
#include "zovev/sub_diagram.h"
#include "dbi/server_proc.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/index.h"
#include "zovev/table.h"
#include "zovev/relationship_forms.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/physical_obj.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"
#include "zovev/user.h"

namespace {

// Whether id is the nonzero static id; a static that is not loaded yet (0) matches nothing.
bool Is(uint16_t id, uint16_t staticId) { return staticId != 0 && id == staticId; }

// Both Allocate overloads report their failures through here. The log entry is made before the
// message is displayed, and a null message is ignored.
void LogAndDisplay(CMessage* message) {
  if (message == nullptr) return;
  message->Log();
  message->Display(0);
}

}  // namespace

// Decides from ids alone and makes nothing: the class id picks a branch, then the sub id,
// sub-object id or snapshot refine it, and the first match returns. The ids compared with are the
// repository's static ones. While those are still 0 no branch matches, so every class yields kNone
// and Allocate answers NRVRC_INTERNAL.
AllocationForm ChooseAllocationForm(CFVRepository& repository, uint16_t classId, uint16_t subId,
                                    uint32_t subObjectId, const SNAPSHOT_INFO* snapshot) {
  using R = CFVRepository;
  // The archive forms only under the "Snapshot" relationship with the snapshot flag.
  const uint16_t snapshotRel = snapshot != nullptr ? repository.GetMacroRelationshipId("Snapshot") : 0;
  // All conditions must hold together. The test for a nonzero relationship id matters because a
  // snapshot whose own relationship id is 0 would otherwise equal a lookup that gave 0 and pass as
  // an archive. Libraries and diagrams are the classes that use the outcome.
  const bool snapshotCase = snapshot != nullptr && snapshotRel != 0 &&
                            snapshot->nMacroRelationshipId == snapshotRel && snapshot->nSnapshot != 0 &&
                            CFVObject::IsDeltaArchiveEnabled();
  if (Is(classId, R::m_nRepositoryClass)) return AllocationForm::kRepository;
  if (Is(classId, R::m_nLibraryClass))
    return snapshotCase ? AllocationForm::kLibraryArchive : AllocationForm::kLibrary;
  if (Is(classId, R::m_nDiagramClass)) {
    // Tested before the snapshot, so a diagram opened through a subject area stays a sub-diagram
    // even when archive or diff information comes with it. Both parts are needed: a subject-area
    // sub id with sub-object id 0 falls through to the ordinary diagram choices.
    if (Is(subId, R::m_nSubjectAreaClass) && subObjectId != 0) return AllocationForm::kSubDiagram;
    // With the snapshot case met, nDiff 1 gives kDiffDiagramArchive and nDiff 0 gives
    // kDiagramArchive.
    if (snapshotCase) return snapshot->nDiff != 0 ? AllocationForm::kDiffDiagramArchive : AllocationForm::kDiagramArchive;
    // A diff does not depend on the archive conditions: nDiff 1 with nSnapshot 0 leaves
    // snapshotCase false and gives kDiffDiagram here.
    if (snapshot != nullptr && snapshot->nDiff != 0) return AllocationForm::kDiffDiagram;
    return AllocationForm::kDiagram;
  }
  // Unlike the diagram branch, this one ignores the sub id; a nonzero sub-object id is enough to
  // choose the editing form.
  if (Is(classId, R::m_nSubjectAreaClass))
    return subObjectId != 0 ? AllocationForm::kEditSubjectArea : AllocationForm::kSubjectArea;
  if (Is(classId, R::m_nEntityClass)) return AllocationForm::kEntity;
  if (Is(classId, R::m_nRelationshipClass)) {
    // Four relationship types share one form. A sub id that matches none of them, 0 included, is
    // taken as a dependency relationship instead of being refused.
    if (Is(subId, R::m_nCompleteRelType) || Is(subId, R::m_nIncompleteRelType) || Is(subId, R::m_nInclusiveRelType) ||
        Is(subId, R::m_nInclusiveIncompleteRelType))
      return AllocationForm::kSubtypeRelationship;
    return AllocationForm::kDependencyRelationship;
  }
  if (Is(classId, R::m_nAttributeClass)) return AllocationForm::kAttribute;
  if (Is(classId, R::m_nDomainClass)) return AllocationForm::kDomain;
  if (Is(classId, R::m_nTableClass)) return AllocationForm::kTable;
  if (Is(classId, R::m_nColumnClass)) return AllocationForm::kColumn;
  if (Is(classId, R::m_nAttGroupClass)) return AllocationForm::kAttGroup;
  if (Is(classId, R::m_nIndexClass)) return AllocationForm::kIndex;
  if (Is(classId, R::m_nIndexMemberClass)) return AllocationForm::kIndexMember;
  // The sub id is the type here. The specific types are tried first and an unmatched one still
  // gets the general kPhysicalObj, so an unknown type is not an error; MakeObject hands the sub id
  // on to that operation, which keeps the type known.
  if (Is(classId, R::m_nPhysicalObjClass)) {
    if (Is(subId, R::m_nTriggerTemplateType)) return AllocationForm::kUserTriggerTemplate;
    if (Is(subId, R::m_nPrePostTemplateType)) return AllocationForm::kPrePostTemplate;
    if (Is(subId, R::m_nStoredProcTemplateType)) return AllocationForm::kStoredProcTemplate;
    if (Is(subId, R::m_nValidationRuleType)) return AllocationForm::kValidationRule;
    if (Is(subId, R::m_nValidValueType)) return AllocationForm::kValidValue;
    if (Is(subId, R::m_nDefaultType)) return AllocationForm::kDefault;
    if (Is(subId, R::m_nEditStyleType)) return AllocationForm::kEditStyle;
    if (Is(subId, R::m_nDisplayFormatType)) return AllocationForm::kDisplayFormat;
    if (Is(subId, R::m_nTableTriggerType)) return AllocationForm::kTableTrigger;
    return AllocationForm::kPhysicalObj;
  }
  if (Is(classId, R::m_nUserClass)) return AllocationForm::kUser;
  if (Is(classId, R::m_nPermProfileClass)) return AllocationForm::kPermProfile;
  // Text blocks, reports, report definitions, stored displays and synonyms are made only by their
  // loaders and constructors; every other class is refused too.
  return AllocationForm::kNone;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// form added without a name. The texts are string literals: they stay valid for the whole run and
// must not be freed.
const char* AllocationFormName(AllocationForm form) {
  switch (form) {
    case AllocationForm::kNone: return "";
    case AllocationForm::kRepository: return "CreateRepository";
    case AllocationForm::kLibrary: return "CreateLibrary";
    case AllocationForm::kLibraryArchive: return "CreateLibraryArchive";
    case AllocationForm::kDiagram: return "CreateDiagram";
    case AllocationForm::kSubDiagram: return "CreateSubDiagram";
    case AllocationForm::kDiagramArchive: return "CreateDiagramArchive";
    case AllocationForm::kDiffDiagramArchive: return "CreateDiffDiagramArchive";
    case AllocationForm::kDiffDiagram: return "CreateDiffDiagram";
    case AllocationForm::kSubjectArea: return "CreateSubjectArea";
    case AllocationForm::kEditSubjectArea: return "CreateEditSubjectArea";
    case AllocationForm::kEntity: return "CreateEntity";
    case AllocationForm::kSubtypeRelationship: return "CreateSubtypeRelationship";
    case AllocationForm::kDependencyRelationship: return "CreateDependencyRelationship";
    case AllocationForm::kAttribute: return "CreateAttribute";
    case AllocationForm::kDomain: return "CreateDomain";
    case AllocationForm::kTable: return "CreateTable";
    case AllocationForm::kColumn: return "CreateColumn";
    case AllocationForm::kAttGroup: return "CreateAttGroup";
    case AllocationForm::kIndex: return "CreateIndex";
    case AllocationForm::kIndexMember: return "CreateIndexMember";
    case AllocationForm::kUserTriggerTemplate: return "CreateUserTriggerTemplate";
    case AllocationForm::kPrePostTemplate: return "CreatePrePostTemplate";
    case AllocationForm::kStoredProcTemplate: return "CreateStoredProcTemplate";
    case AllocationForm::kValidationRule: return "CreateValidationRule";
    case AllocationForm::kValidValue: return "CreateValidValue";
    case AllocationForm::kDefault: return "CreateDefault";
    case AllocationForm::kEditStyle: return "CreateEditStyle";
    case AllocationForm::kDisplayFormat: return "CreateDisplayFormat";
    case AllocationForm::kTableTrigger: return "CreateTableTrigger";
    case AllocationForm::kPhysicalObj: return "CreatePhysicalObj";
    case AllocationForm::kUser: return "CreateUser";
    case AllocationForm::kPermProfile: return "CreatePermProfile";
  }
  // Reached when the value is none of the enumerators, for example after a cast from an integer.
  return "";
}

namespace {

// Makes the object of a form through the class factory; null when nothing was made. A form whose
// class is not part of the library yet makes nothing, so it is refused like an unknown class.
CFVObject* MakeObject(AllocationForm form, uint16_t subId, const char* name, CFVObject* context, uint32_t id,
                      uint32_t subObjectId) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  // Without a factory the caller gets null, which Allocate reports with the same message as an
  // unsupported class.
  if (factory == nullptr) return nullptr;
  switch (form) {
    case AllocationForm::kRepository: return factory->CreateRepository(name, context);
    case AllocationForm::kLibrary: return factory->CreateLibrary(name, context, id);
    case AllocationForm::kDiagram: return factory->CreateDiagram(name, context, id);
    // The one operation that receives the sub-object id. For kEditSubjectArea that id has done its
    // work once the form is chosen.
    case AllocationForm::kSubDiagram: return factory->CreateSubDiagram(name, context, id, subObjectId);
    case AllocationForm::kLibraryArchive: return factory->CreateLibraryArchive(name, context, id);
    case AllocationForm::kDiagramArchive: return factory->CreateDiagramArchive(name, context, id);
    case AllocationForm::kDiffDiagram: return factory->CreateDiffDiagram(name, context, id);
    case AllocationForm::kDiffDiagramArchive: return factory->CreateDiffDiagramArchive(name, context, id);
    case AllocationForm::kEntity: return factory->CreateEntity(name, context, id);
    // The form with a context object: the attribute joins no logical order until it is placed.
    case AllocationForm::kAttribute: return factory->CreateAttribute(name, context, id);
    // Relationships are made without a name, and the sub id is not passed on either: the specific
    // relationship type goes no further than the choice between these two operations.
    case AllocationForm::kSubtypeRelationship: return factory->CreateSubtypeRelationship(context, id);
    case AllocationForm::kDependencyRelationship: return factory->CreateDependencyRelationship(context, id);
    // The sub id is the group's type.
    case AllocationForm::kAttGroup: return factory->CreateAttGroup(name, subId, context, id);
    case AllocationForm::kDomain: return factory->CreateDomain(name, context, id);
    case AllocationForm::kTable: return factory->CreateTable(name, context, id, CFVRepository::m_nTableClass);
    // The form with a context object: the column has no domain, the member no column.
    case AllocationForm::kColumn: return factory->CreateColumn(name, context, id, CFVRepository::m_nColumnClass);
    case AllocationForm::kIndex: return factory->CreateIndex(name, context, id);
    case AllocationForm::kIndexMember: return factory->CreateIndexMember(context, id);
    // Physical objects: the sub id is the type; the system is set by the loader.
    case AllocationForm::kUserTriggerTemplate: return factory->CreateUserTriggerTemplate(name, 0, subId, context, id);
    case AllocationForm::kPrePostTemplate: return factory->CreatePrePostTemplate(name, 0, subId, context, id);
    case AllocationForm::kStoredProcTemplate: return factory->CreateStoredProcTemplate(name, 0, subId, context, id);
    // This operation and the next four take no sub id, because the form already settles the type;
    // the template, trigger and general operations around them do take it.
    case AllocationForm::kValidationRule: return factory->CreateValidationRule(name, 0, context, id);
    case AllocationForm::kValidValue: return factory->CreateValidValue(name, 0, context, id);
    case AllocationForm::kDefault: return factory->CreateDefault(name, 0, context, id);
    case AllocationForm::kEditStyle: return factory->CreateEditStyle(name, 0, context, id);
    case AllocationForm::kDisplayFormat: return factory->CreateDisplayFormat(name, 0, context, id);
    case AllocationForm::kTableTrigger: return factory->CreateTableTrigger(name, 0, subId, context, id);
    case AllocationForm::kPhysicalObj: return factory->CreatePhysicalObj(name, 0, subId, context, id);
    // Subject areas: one opened on its own for editing comes with a sub-object id.
    case AllocationForm::kSubjectArea: return factory->CreateSubjectArea(name, context, id);
    case AllocationForm::kEditSubjectArea: return factory->CreateEditSubjectArea(name, context, id);
    case AllocationForm::kUser: return factory->CreateUser(name, context, id);
    case AllocationForm::kPermProfile: return factory->CreatePermProfile(name, context, id);
    // Every form except kNone has a case above. A form added to the enum but not here compiles
    // quietly because of this default, and then shows up at run time as the internal error in
    // Allocate.
    default: return nullptr;
  }
}

}  // namespace

// Two kinds of failure look different to the caller. A refused class, or a factory that made
// nothing, gives NRVRC_INTERNAL and a null result; an object that was made but could not finish
// gives PostAllocate's code and a non-null result. A caller must therefore look at the result as
// well as the code.
NRVRC CFVRepository::Allocate(uint16_t classId, uint16_t subId, const char* name, CFVObject* context, uint32_t id,
                              uint32_t subObjectId, CFVObject*& result, SNAPSHOT_INFO* snapshot) {
  result = nullptr;
  const AllocationForm form = ChooseAllocationForm(*this, classId, subId, subObjectId, snapshot);
  CFVObject* object = form != AllocationForm::kNone ? MakeObject(form, subId, name, context, id, subObjectId) : nullptr;
  if (object == nullptr) {
    // The class name for the message is looked up in the current repository when there is one;
    // otherwise this repository answers.
    CFVRepository* lookup = m_pCurrentRepository != nullptr ? m_pCurrentRepository : this;
    const char* className = lookup->GetClassNameFromId(static_cast<short>(classId));
    // The name is put into the message twice through %s, so a class without a name needs a
    // printable text in its place.
    if (className == nullptr) className = "<null>";
    LogAndDisplay(new CMessage(
        "Internal error. 'Allocate' function called for %s '%s'. Allocate is not supported for objects of class %s",
        NRVRC_INTERNAL, 16, className, name != nullptr ? name : "", className));
    return NRVRC_INTERNAL;
  }
  result = object;
  // The object stays in the result whatever its finishing answers; the caller releases it.
  return object->PostAllocate();
}

// One server call turns the id into class, sub id, name and parent, and the overload by class then
// does the making. When the lookup fails, the result stays null; when the making fails, the other
// overload's rule holds and the result can carry an unfinished object.
NRVRC CFVRepository::Allocate(uint32_t id, CFVObject* context, CFVObject*& result, SNAPSHOT_INFO* snapshot) {
  result = nullptr;
  int32_t objectId = static_cast<int32_t>(id);
  // One byte longer than the size given to the server call, so a name that fills all kNameLimit
  // bytes still has room for its terminator.
  char name[kNameLimit + 1] = {};
  uint16_t classId = 0;
  uint16_t subId = 0;
  // Takes up the fifth place in the parameter list. The parameters carry no names, so leaving it
  // out would shift the ones after it.
  int32_t unused = 0;
  int32_t parentId = 0;
  uint16_t parentRel = 0;
  uint16_t snapshotFlag = 0;
  constexpr int32_t kOut = NRV_PARAM_OUTPUT;
  // The 8 matches the parameters that follow, one input and seven outputs. Each gives its kind,
  // address and size, and the size has to agree with the variable: 2 for the uint16_t values, 4
  // for the int32_t ones. Changing a variable's type or adding a parameter means changing these
  // numbers too.
  NRVRC rc = ServerCall("nrv_object_find", nullptr, 8,                 //
                        NRV_PARAM_NUMBER, &objectId, 4,                //
                        kOut | NRV_PARAM_TEXT, name, kNameLimit,       //
                        kOut | NRV_PARAM_NUMBER, &classId, 2,          //
                        kOut | NRV_PARAM_NUMBER, &subId, 2,            //
                        kOut | NRV_PARAM_NUMBER, &unused, 4,           //
                        kOut | NRV_PARAM_NUMBER, &parentId, 4,         //
                        kOut | NRV_PARAM_NUMBER, &parentRel, 2,        //
                        kOut | NRV_PARAM_NUMBER, &snapshotFlag, 2);
  name[kNameLimit] = '\0';
  // Must come before the allocation below, which reads these fields to choose an archive form.
  // Other classes leave the caller's structure untouched. nDiff is not written, so it keeps the
  // caller's value: with nDiff 1, a diagram found under the "Snapshot" relationship with its flag
  // set becomes kDiffDiagramArchive if delta archives are enabled.
  if (rc == 0 && snapshot != nullptr && (Is(classId, m_nLibraryClass) || Is(classId, m_nDiagramClass))) {
    snapshot->nMacroRelationshipId = parentRel;
    snapshot->nSnapshot = snapshotFlag;
  }
  if (rc != 0 || classId == 0) {
    // A call that succeeds but gives class id 0 found no object. Without this code the caller
    // would get 0, meaning success, together with a null result.
    if (rc == 0) rc = NRVRC_NOT_FOUND;
    LogAndDisplay(new CMessage("Error locating object %ld", rc, 16, static_cast<long>(id)));
    return rc;
  }
  // The sub-object id is 0, so allocation by id cannot yield a sub-diagram or the editing form of
  // a subject area.
  rc = Allocate(classId, subId, name, context, id, 0, result, snapshot);
  // The parent is set after PostAllocate has succeeded, so finishing code cannot count on the
  // parent given here. A parent id of 0 means there is none to set.
  if (rc == 0 && result != nullptr && parentId != 0)
    result->SetParent(static_cast<uint32_t>(parentId), parentRel);
  return rc;
}

// Gives a plain pointer instead of a code: the caller gets a finished object or null, and the
// reason for a failure is not passed on. With no current repository it returns null without any
// message.
CFVObject* CFVObject::AllocateLike(uint16_t classId, uint16_t subId, const char* name, CFVObject* context,
                                   uint32_t id, uint32_t subObjectId, SNAPSHOT_INFO* snapshot) {
  if (m_pCurrentRepository == nullptr) return nullptr;
  CFVObject* object = nullptr;
  const NRVRC rc = m_pCurrentRepository->Allocate(classId, subId, name, context, id, subObjectId, object, snapshot);
  if (rc == 0) return object;
  // The repository leaves an object it could not finish in the result: it is released here.
  if (object != nullptr) object->Drop();
  return nullptr;
}

// Passing no snapshot rules out the archive and diff forms: a library id gives kLibrary, and a
// diagram id gives kDiagram or kSubDiagram.
CFVObject* CFVObject::AllocateSimilar(uint16_t classId, uint16_t subId, const char* name, CFVObject* context,
                                      uint32_t id, uint32_t subObjectId) {
  return AllocateLike(classId, subId, name, context, id, subObjectId, nullptr);
}
