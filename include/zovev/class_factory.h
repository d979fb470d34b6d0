// CFVClassFactory: makes the library's objects. The library makes every object through the one
// instance in CFVObject::m_pClassFactory, which the host sets (to this class or a subclass whose
// operations return instances of the host's own subclasses). Each operation only allocates the
// object and runs its constructor with the arguments unchanged; it answers null, without running
// the constructor, when memory is exhausted.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "rowset/rtm.h"
#include "zovev/types.h"

// The kinds of physical objects.
class CFVTableTrigger;
class CFVUserTriggerTemplate;
class CFVBuiltinTriggerTemplate;
class CFVPrePostTemplate;
class CFVStoredProcTemplate;
class CFVDefault;
class CFVValidationRule;
class CFVValidValue;
class CFVEditStyle;
class CFVDisplayFormat;
class CFVClientUpdateScript;
class CFVSubDiagram;
class CFVLibraryArchive;
class CFVDiagramArchive;
class CFVDiffDiagram;
class CFVDiffDiagramArchive;
class CFVParallelScript;
class CFVSingleScript;
class CFV2WayMergeScript;
class CFVSynchScript;
struct LOGFONT;
class CFVUserInfo;

class CFVClassFactory {
 public:
  CFVClassFactory() = default;
  CFVClassFactory(const CFVClassFactory&) = delete;
  CFVClassFactory& operator=(const CFVClassFactory&) = delete;
  // Virtual so that a host subclass deleted through this class is destroyed whole.
  virtual ~CFVClassFactory() = default;

  // The link between a shown object and the host's window.
  virtual CFVClientObject* CreateClientObject();
  // A repository object (name NAME[;INDEX_TABLESPACE[;SETTING]]).
  virtual CFVRepository* CreateRepository(const char* name, CFVObject* context);
  // A free-standing client-handle map.
  virtual CFVHandleMap* CreateHandleMap();
  // A list of what typeName names, and a list of no particular type name.
  virtual CFVList* CreateList(const char* name, const char* typeName, CFVObject* context);
  virtual CFVList* CreateList(const char* typeName, CFVObject* context);
  // An iterator over object's contents, and the iterators of the containers.
  virtual CFVIterator* CreateIterator(CFVObject* object, uint16_t order);
  virtual CFVIterator* CreateRepositoryIterator(CFVRepository* repository, uint16_t order);
  virtual CFVIterator* CreateListIterator(CFVList* list, uint16_t order);
  virtual CFVIterator* CreateLibraryIterator(CFVLibrary* library, uint16_t order);
  virtual CFVIterator* CreateDiagramIterator(CFVDiagram* diagram, uint16_t order);
  virtual CFVIterator* CreateEntityIterator(CFVEntity* entity, uint16_t order);
  // The stored containers.
  virtual CFVLibrary* CreateLibrary(const char* name, CFVObject* context, uint32_t id);
  virtual CFVDiagram* CreateDiagram(const char* name, CFVObject* context, uint32_t id);
  // A diagram seen through the subject area of subjectAreaId.
  virtual CFVSubDiagram* CreateSubDiagram(const char* name, CFVObject* context, uint32_t id, uint32_t subjectAreaId);
  // Stored snapshots, and the forms a comparison loads.
  virtual CFVLibraryArchive* CreateLibraryArchive(const char* name, CFVObject* context, uint32_t id);
  virtual CFVDiagramArchive* CreateDiagramArchive(const char* name, CFVObject* context, uint32_t id);
  virtual CFVDiffDiagram* CreateDiffDiagram(const char* name, CFVObject* context, uint32_t id);
  virtual CFVDiffDiagramArchive* CreateDiffDiagramArchive(const char* name, CFVObject* context, uint32_t id);
  // The logical model. A plain relationship gets classId as its class id (the relationship
  // class for one the library's walks see); its type is set afterwards.
  virtual CFVEntity* CreateEntity(const char* name, CFVObject* context, uint32_t id);
  virtual CFVRelationship* CreateRelationship(CFVObject* context, uint32_t id, uint16_t classId);
  virtual CFVRelationship* CreateRelationship(CFVEntity* parent, CFVEntity* child, uint32_t id, uint16_t classId);
  // An attribute in a context is on no logical order; one in an entity ends its logical order.
  virtual CFVDependencyRelationship* CreateDependencyRelationship(CFVObject* context, uint32_t id);
  virtual CFVDependencyRelationship* CreateDependencyRelationship(CFVEntity* parent, CFVEntity* child, uint32_t id);
  virtual CFVSubtypeRelationship* CreateSubtypeRelationship(CFVObject* context, uint32_t id);
  virtual CFVSubtypeRelationship* CreateSubtypeRelationship(CFVEntity* parent, CFVEntity* child, uint32_t id);
  virtual CFVAttribute* CreateAttribute(const char* name, CFVObject* context, uint32_t id);
  virtual CFVAttribute* CreateAttribute(const char* name, CFVEntity* entity, uint32_t id);
  // A key-migration walker; its owner deletes it.
  virtual CFVAttGroup* CreateAttGroup(const char* name, uint16_t typeId, CFVObject* context, uint32_t id);
  virtual CFVAttGroup* CreateAttGroup(const char* name, CFVEntity* entity, const char* groupTypeName);
  virtual CFVIterator* CreateAttGroupIterator(CFVAttGroup* group, uint16_t order);
  virtual CFVMigrator* CreateMigrator();
  // The physical model. A table and a column get classId as their class id (the repository's
  // table and column classes for those the library's walks see); a column in a context and a
  // member in a context are made without their domain and column, as an allocation by class does.
  virtual CFVTable* CreateTable(const char* name, CFVObject* context, uint32_t id, uint16_t classId);
  virtual CFVColumn* CreateColumn(const char* name, CFVObject* context, uint32_t id, uint16_t classId);
  virtual CFVColumn* CreateColumn(const char* name, CFVTable* table, CFVDomain* domain, uint32_t id, uint16_t classId);
  virtual CFVSynonym* CreateSynonym(const char* name, CFVObject* context, uint32_t id);
  virtual CFVIndex* CreateIndex(const char* name, CFVObject* context, uint32_t id);
  virtual CFVIndexMember* CreateIndexMember(CFVObject* context, uint32_t id);
  virtual CFVIndexMember* CreateIndexMember(CFVIndex* index, CFVColumn* column, uint32_t id);
  virtual CFVDomain* CreateDomain(const char* name, CFVObject* context, uint32_t id);
  virtual CFVIterator* CreateTableIterator(CFVTable* table, uint16_t order);
  virtual CFVIterator* CreateIndexIterator(CFVIndex* index, uint16_t order);
  virtual CFVIterator* CreateIndexAttIterator(CFVIndex* index, uint16_t order);
  // Physical objects: the plain one (with an explicit class id, or of the physical-object
  // class), each kind, and the repository's built-in trigger templates.
  virtual CFVPhysicalObj* CreatePhysicalObj(uint16_t classId, const char* name, uint16_t systemId, uint16_t typeId,
                                            CFVObject* context, uint32_t id);
  virtual CFVPhysicalObj* CreatePhysicalObj(const char* name, uint16_t systemId, uint16_t typeId, CFVObject* context,
                                            uint32_t id);
  virtual CFVDefault* CreateDefault(const char* name, uint16_t systemId, CFVObject* context, uint32_t id);
  virtual CFVValidationRule* CreateValidationRule(const char* name, uint16_t systemId, CFVObject* context,
                                                  uint32_t id);
  virtual CFVValidValue* CreateValidValue(const char* name, uint16_t systemId, CFVObject* context, uint32_t id);
  virtual CFVEditStyle* CreateEditStyle(const char* name, uint16_t systemId, CFVObject* context, uint32_t id);
  virtual CFVDisplayFormat* CreateDisplayFormat(const char* name, uint16_t systemId, CFVObject* context,
                                                uint32_t id);
  virtual CFVPrePostTemplate* CreatePrePostTemplate(const char* name, uint16_t systemId, uint16_t typeId,
                                                    CFVObject* context, uint32_t id);
  virtual CFVStoredProcTemplate* CreateStoredProcTemplate(const char* name, uint16_t systemId, uint16_t typeId,
                                                          CFVObject* context, uint32_t id);
  virtual CFVUserTriggerTemplate* CreateUserTriggerTemplate(const char* name, uint16_t systemId, uint16_t typeId,
                                                            CFVObject* context, uint32_t id);
  virtual CFVBuiltinTriggerTemplate* CreateBuiltinTriggerTemplate(const char* name, uint16_t systemId,
                                                                  uint16_t typeId, CFVRepository* repository,
                                                                  uint32_t id);
  virtual CFVTableTrigger* CreateTableTrigger(const char* name, uint16_t systemId, uint16_t typeId,
                                              CFVObject* context, uint32_t id);
  // Users and permission profiles of the repository.
  virtual CFVUser* CreateUser(const char* name, CFVObject* context, uint32_t id);
  virtual CFVPermProfile* CreatePermProfile(const char* name, CFVObject* context, uint32_t id);
  // The user information of the reports: from given values, from the server for an object, or
  // from one row of a row set. Whoever asks for one deletes it.
  virtual CFVUserInfo* CreateUserInfo(const char* createdBy, const char* updatedBy, NRV_TM updated, NRV_TM created);
  virtual CFVUserInfo* CreateUserInfo(CFVObject* object);
  virtual CFVUserInfo* CreateUserInfo(int16_t table, RTM_ROW row);
  // The updates of a script (and of the change lines of review mode), and the walker over
  // their links.
  virtual CFVUpdate* CreateUpdate(CFVObject* object);
  virtual CFVUpdate* CreateDoCreate(CFVObject* object);
  virtual CFVUpdate* CreateDoDelete(CFVObject* object);
  virtual CFVUpdate* CreateDBMSDoCreate(CFVObject* object);
  virtual CFVUpdate* CreateDBMSDoDelete(CFVObject* object);
  virtual CFVUpdate* CreateMemberUpdate(CFVObject* object, CFVObject* member);
  virtual CFVUpdate* CreateDoSetProperty(CFVObject* object, CFVObject* to, const char* propertyName);
  virtual CFVUpdate* CreateDoSetPhysicalProp(CFVObject* object, CFVObject* to, uint16_t propertyId);
  virtual CFVUpdate* CreateDoSetPhysicalProp(CFVObject* object, CFVObject* to, uint16_t propertyId, int clearIndex,
                                             int setIndex);
  virtual CFVUpdate* CreateDoSetProfileAssign(CFVObject* object, CFVObject* to, uint32_t user, uint32_t profile);
  virtual CFVUpdate* CreateDoSetPermission(CFVObject* object, CFVObject* to, const char* permissionType,
                                           int granted);
  // Decorations, text blocks and reports.
  virtual CFVTextBlock* CreateTextBlock(CFVDiagram* diagram, uint32_t id);
  virtual CFVReport* CreateReport(CFVDiagram* diagram, uint32_t id);
  virtual CFVDecoration* CreateDecoration(uint16_t type, const char* name);
  virtual CFVFont* CreateFVFont(const char* name, unsigned int points, LOGFONT* font);
  virtual CFVColor* CreateFVColor(const char* name, uint32_t value);
  virtual CFVReportDef* CreateReportDef(const char* name, CFVObject* context, uint32_t id);
  // The update of a display feature set (to this object) or cleared (to null).
  virtual CFVUpdate* CreateDoSetFeature(CFVObject* object, CFVObject* to, uint16_t featureId, uint16_t propertyId,
                                        CFVObject* storedDisplay);
  // Subject areas, edit subject areas, stored displays and their iterator; the member updates.
  virtual CFVSubjectArea* CreateSubjectArea(const char* name, CFVObject* context, uint32_t id);
  virtual CFVEditSubjectArea* CreateEditSubjectArea(const char* name, CFVObject* context, uint32_t id);
  virtual CFVStoredDisplay* CreateStoredDisplay(const char* name, CFVSubjectArea* subjectArea, uint32_t id);
  virtual CFVIterator* CreateSubjectAreaIterator(CFVSubjectArea* subjectArea, uint16_t order);
  virtual CFVUpdate* CreateDoAddMember(CFVObject* object, CFVObject* member);
  virtual CFVUpdate* CreateDoRemoveMember(CFVObject* object, CFVObject* member);
  virtual CFVUpdateMigrator* CreateUpdateMigrator();
  // A named timer, and an unnamed one.
  virtual CFVTimer* CreateTimer(const char* name, int start, int maxLaps);
  virtual CFVTimer* CreateTimer(int start, int maxLaps);
  // ---- Update scripts of each kind (of the container) and the script's host peer; the
  // caller owns them and deletes them through their virtual destructors. ----
  virtual CFVClientUpdateScript* CreateClientUpdateScript();
  virtual CFVUpdateScript* CreateUpdateScript(CFVObject* container);
  virtual CFVParallelScript* CreateParallelScript(CFVObject* container);
  virtual CFVSingleScript* CreateSingleScript(CFVObject* container);
  virtual CFV2WayMergeScript* Create2WayMergeScript(CFVObject* container);
  virtual CFVSynchScript* CreateSynchScript(CFVObject* container);
  // ---- end of the update scripts ----

  // ---- Display rows of a rendered script, and the subject-area list ----
  virtual CFVSubjectAreaList* CreateSubjectAreaList(const char* typeName, CFVObject* context);
  virtual CFVSubjectAreaList* CreateSubjectAreaList(const char* typeName, const char* name, CFVObject* context);
  virtual CFVUpdateDisplay* CreateUpdateDisplay(uint32_t handle, const char* text, uint16_t kind, CFVUpdate* update,
                                                uint16_t parentCount, int topLevel, NRV_UPDATE_STATUS status,
                                                uint16_t word, CFVUpdate* internalUpdate, int extra);
};
