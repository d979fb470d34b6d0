// The base class factory: allocation without exceptions, then the named constructor.
#include "zovev/class_factory.h"

#include <new>

#include "zovev/archive.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/client_object.h"
#include "zovev/column.h"
#include "zovev/decoration.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/handle_map.h"
#include "zovev/index.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/list.h"
#include "zovev/migrator.h"
#include "zovev/physical_obj.h"
#include "zovev/sub_diagram.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"
#include "zovev/subject_area_list.h"
#include "zovev/synonym.h"
#include "zovev/table.h"
#include "zovev/text_block.h"
#include "zovev/timer.h"
#include "zovev/update.h"
#include "zovev/update_script.h"
#include "zovev/user.h"

// Turns creation requests for model objects, iterators, updates and scripts into heap objects,
// passing the caller's arguments on to the matching constructor. A method yields null when memory
// for the object can't be obtained, and the constructor doesn't run in that case, so callers must
// test the result before using it. The factory records nothing about what it made: the returned
// pointer is the one handle it gives out, and the methods here can be called in any order. Several
// methods return a base pointer to a more specific object, so the method called, not the return
// type, decides the behaviour the caller gets.
CFVIterator* CFVClassFactory::CreateIterator(CFVObject* object, uint16_t order) {
  // The nothrow form covers the memory request for the object itself. An exception thrown by a
  // constructor would still leave the method, after the language has released the block. This
  // applies equally to the other methods below.
  return new (std::nothrow) CFVIterator(object, order);
}

// Takes no id, unlike the library and diagram methods below. The name and context go through
// untested, so a null argument reaches the constructor as null.
CFVRepository* CFVClassFactory::CreateRepository(const char* name, CFVObject* context) {
  return new (std::nothrow) CFVRepository(name, context);
}

// The object is a CFVRepositoryIterator, but the caller sees a CFVIterator. Code that walks and
// deletes it through that base type, as CFVObject::ClearClientHandlesWithContents does with its
// iterator, needs no knowledge of the concrete class.
CFVIterator* CFVClassFactory::CreateRepositoryIterator(CFVRepository* repository, uint16_t order) {
  return new (std::nothrow) CFVRepositoryIterator(repository, order);
}

CFVClientObject* CFVClassFactory::CreateClientObject() { return new (std::nothrow) CFVClientObject(); }

CFVHandleMap* CFVClassFactory::CreateHandleMap() { return new (std::nothrow) CFVHandleMap(); }

// The argument order changes here: callers give the name first, while the constructor wants the
// type name first. Both are const char*, so the compiler can't catch a swap. CreateList("A", "B",
// context) builds CFVList("B", "A", context).
CFVList* CFVClassFactory::CreateList(const char* name, const char* typeName, CFVObject* context) {
  return new (std::nothrow) CFVList(typeName, name, context);
}

// In this shorter form the first string is the type name, whereas in the three-argument form it is
// the name. Adding or dropping an argument at a call site therefore changes what the first string
// means.
CFVList* CFVClassFactory::CreateList(const char* typeName, CFVObject* context) {
  return new (std::nothrow) CFVList(typeName, context);
}

// The list pointer is passed on without a null test, and order is handed over as given, with no
// range check.
CFVIterator* CFVClassFactory::CreateListIterator(CFVList* list, uint16_t order) {
  return new (std::nothrow) CFVListIterator(list, order);
}

// start and maxLaps are neighbouring ints, so keep their order when editing: exchanged values
// would compile without complaint. The unnamed overload below keeps the same order.
CFVTimer* CFVClassFactory::CreateTimer(const char* name, int start, int maxLaps) {
  return new (std::nothrow) CFVTimer(name, start, maxLaps);
}

CFVTimer* CFVClassFactory::CreateTimer(int start, int maxLaps) {
  return new (std::nothrow) CFVTimer(start, maxLaps);
}

CFVLibrary* CFVClassFactory::CreateLibrary(const char* name, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVLibrary(name, context, id);
}

CFVDiagram* CFVClassFactory::CreateDiagram(const char* name, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVDiagram(name, context, id);
}

// The diagram's own id comes before the subject area's id. Both are uint32_t, so swapped arguments
// compile and produce an object with the two ids exchanged.
CFVSubDiagram* CFVClassFactory::CreateSubDiagram(const char* name, CFVObject* context, uint32_t id,
                                                 uint32_t subjectAreaId) {
  return new (std::nothrow) CFVSubDiagram(name, context, id, subjectAreaId);
}

CFVLibraryArchive* CFVClassFactory::CreateLibraryArchive(const char* name, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVLibraryArchive(name, context, id);
}

CFVDiagramArchive* CFVClassFactory::CreateDiagramArchive(const char* name, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVDiagramArchive(name, context, id);
}

// Returns the specific CFVDiffDiagram type, so callers can reach its own members without a cast.
// Its parameters match CreateDiagram exactly, which makes the method name the sole difference at
// the call site.
CFVDiffDiagram* CFVClassFactory::CreateDiffDiagram(const char* name, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVDiffDiagram(name, context, id);
}

// Four diagram methods share this parameter list: plain, archive, diff and diff archive. Choosing
// the wrong one is caught by the compiler if the result is stored in a pointer type that the
// returned class doesn't convert to.
CFVDiffDiagramArchive* CFVClassFactory::CreateDiffDiagramArchive(const char* name, CFVObject* context,
                                                                 uint32_t id) {
  return new (std::nothrow) CFVDiffDiagramArchive(name, context, id);
}

// The typed parameter ties this iterator to a library. A caller holding a plain CFVObject* must
// convert it first, so the decision about which kind of contents to walk is made before the call.
CFVIterator* CFVClassFactory::CreateLibraryIterator(CFVLibrary* library, uint16_t order) {
  return new (std::nothrow) CFVLibraryIterator(library, order);
}

CFVIterator* CFVClassFactory::CreateDiagramIterator(CFVDiagram* diagram, uint16_t order) {
  return new (std::nothrow) CFVDiagramIterator(diagram, order);
}

CFVIterator* CFVClassFactory::CreateEntityIterator(CFVEntity* entity, uint16_t order) {
  return new (std::nothrow) CFVEntityIterator(entity, order);
}

CFVEntity* CFVClassFactory::CreateEntity(const char* name, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVEntity(name, context, id);
}

// Builds the relationship from a context, with no parent or child entity given. A class id is
// accepted here, while the dependency and subtype methods below take none and leave that to their
// constructors.
CFVRelationship* CFVClassFactory::CreateRelationship(CFVObject* context, uint32_t id, uint16_t classId) {
  return new (std::nothrow) CFVRelationship(context, id, classId);
}

// Both ends are CFVEntity pointers, so the compiler can't tell parent from child. The order
// parent, then child must be kept at call sites, as in the dependency and subtype forms.
CFVRelationship* CFVClassFactory::CreateRelationship(CFVEntity* parent, CFVEntity* child, uint32_t id,
                                                     uint16_t classId) {
  return new (std::nothrow) CFVRelationship(parent, child, id, classId);
}

CFVDependencyRelationship* CFVClassFactory::CreateDependencyRelationship(CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVDependencyRelationship(context, id);
}

// Without a class id parameter, the kind of relationship is fixed by the class being constructed.
// The same is true of the subtype pair that follows.
CFVDependencyRelationship* CFVClassFactory::CreateDependencyRelationship(CFVEntity* parent, CFVEntity* child,
                                                                         uint32_t id) {
  return new (std::nothrow) CFVDependencyRelationship(parent, child, id);
}

CFVSubtypeRelationship* CFVClassFactory::CreateSubtypeRelationship(CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVSubtypeRelationship(context, id);
}

CFVSubtypeRelationship* CFVClassFactory::CreateSubtypeRelationship(CFVEntity* parent, CFVEntity* child,
                                                                   uint32_t id) {
  return new (std::nothrow) CFVSubtypeRelationship(parent, child, id);
}

// This and the next overload differ in the second parameter's type alone. The choice is made at
// compile time from the declared pointer type: an argument declared as CFVObject* comes here,
// whatever object it points to at run time.
CFVAttribute* CFVClassFactory::CreateAttribute(const char* name, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVAttribute(name, context, id);
}

// Selected when the argument is declared as CFVEntity*. A bare nullptr as second argument fits
// both overloads equally and won't compile, so a caller with no owner has to cast it to the type
// it means.
CFVAttribute* CFVClassFactory::CreateAttribute(const char* name, CFVEntity* entity, uint32_t id) {
  return new (std::nothrow) CFVAttribute(name, entity, id);
}

// The group type is given as a number here and the id is set by the caller. The overload below
// takes the type as text and has no id parameter, so the two aren't interchangeable.
CFVAttGroup* CFVClassFactory::CreateAttGroup(const char* name, uint16_t typeId, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVAttGroup(name, typeId, context, id);
}

CFVAttGroup* CFVClassFactory::CreateAttGroup(const char* name, CFVEntity* entity, const char* groupTypeName) {
  return new (std::nothrow) CFVAttGroup(name, entity, groupTypeName);
}

// The result is typed as CFVIterator, so the link to attribute groups isn't visible to the caller.
// A caller that needs it must keep the group pointer itself.
CFVIterator* CFVClassFactory::CreateAttGroupIterator(CFVAttGroup* group, uint16_t order) {
  return new (std::nothrow) CFVAttGroupIterator(group, order);
}

CFVMigrator* CFVClassFactory::CreateMigrator() { return new (std::nothrow) CFVMigrator(); }

// The id is 32 bits wide and the class id 16, and they sit side by side. Swapped, they can still
// compile through implicit narrowing: an id of 70000 passed as classId arrives as 70000 - 65536 =
// 4464.
CFVTable* CFVClassFactory::CreateTable(const char* name, CFVObject* context, uint32_t id, uint16_t classId) {
  return new (std::nothrow) CFVTable(name, context, id, classId);
}

CFVColumn* CFVClassFactory::CreateColumn(const char* name, CFVObject* context, uint32_t id, uint16_t classId) {
  return new (std::nothrow) CFVColumn(name, context, id, classId);
}

// Takes the table and the domain directly instead of a general context. Neither pointer is tested
// here, so a null domain is passed to the constructor as it stands.
CFVColumn* CFVClassFactory::CreateColumn(const char* name, CFVTable* table, CFVDomain* domain, uint32_t id,
                                         uint16_t classId) {
  return new (std::nothrow) CFVColumn(name, table, domain, id, classId);
}

CFVSynonym* CFVClassFactory::CreateSynonym(const char* name, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVSynonym(name, context, id);
}

CFVIndex* CFVClassFactory::CreateIndex(const char* name, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVIndex(name, context, id);
}

// Index members are created without a name. This form supplies a context, while the overload below
// names the index and the column that the member joins.
CFVIndexMember* CFVClassFactory::CreateIndexMember(CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVIndexMember(context, id);
}

CFVIndexMember* CFVClassFactory::CreateIndexMember(CFVIndex* index, CFVColumn* column, uint32_t id) {
  return new (std::nothrow) CFVIndexMember(index, column, id);
}

CFVDomain* CFVClassFactory::CreateDomain(const char* name, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVDomain(name, context, id);
}

CFVIterator* CFVClassFactory::CreateTableIterator(CFVTable* table, uint16_t order) {
  return new (std::nothrow) CFVTableIterator(table, order);
}

// Has the same parameters and return type as CreateIndexAttIterator below. Mixing up the two
// compiles and shows up as a different walk at run time, so check the method name when changing a
// caller.
CFVIterator* CFVClassFactory::CreateIndexIterator(CFVIndex* index, uint16_t order) {
  return new (std::nothrow) CFVIndexIterator(index, order);
}

CFVIterator* CFVClassFactory::CreateIndexAttIterator(CFVIndex* index, uint16_t order) {
  return new (std::nothrow) CFVIndexAttIterator(index, order);
}

CFVUser* CFVClassFactory::CreateUser(const char* name, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVUser(name, context, id);
}

CFVPermProfile* CFVClassFactory::CreatePermProfile(const char* name, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVPermProfile(name, context, id);
}

// Physical objects.
CFVPhysicalObj* CFVClassFactory::CreatePhysicalObj(uint16_t classId, const char* name, uint16_t systemId,
                                                   uint16_t typeId, CFVObject* context, uint32_t id) {
  // The class id leads the argument list in this form. The name then follows, so a call with the
  // id left out doesn't match this overload by accident.
  return new (std::nothrow) CFVPhysicalObj(classId, name, systemId, typeId, context, id);
}
// Has no class id, leaving that choice to the CFVPhysicalObj constructor. systemId and typeId are
// both uint16_t, and their order must be kept because a swap isn't reported as a type error.
CFVPhysicalObj* CFVClassFactory::CreatePhysicalObj(const char* name, uint16_t systemId, uint16_t typeId,
                                                   CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVPhysicalObj(name, systemId, typeId, context, id);
}
// Defaults, validation rules, valid values, edit styles and display formats take a system id but
// no type id. The template and trigger methods further down take both.
CFVDefault* CFVClassFactory::CreateDefault(const char* name, uint16_t systemId, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVDefault(name, systemId, context, id);
}
CFVValidationRule* CFVClassFactory::CreateValidationRule(const char* name, uint16_t systemId, CFVObject* context,
                                                         uint32_t id) {
  return new (std::nothrow) CFVValidationRule(name, systemId, context, id);
}
CFVValidValue* CFVClassFactory::CreateValidValue(const char* name, uint16_t systemId, CFVObject* context,
                                                 uint32_t id) {
  return new (std::nothrow) CFVValidValue(name, systemId, context, id);
}
CFVEditStyle* CFVClassFactory::CreateEditStyle(const char* name, uint16_t systemId, CFVObject* context,
                                               uint32_t id) {
  return new (std::nothrow) CFVEditStyle(name, systemId, context, id);
}
CFVDisplayFormat* CFVClassFactory::CreateDisplayFormat(const char* name, uint16_t systemId, CFVObject* context,
                                                       uint32_t id) {
  return new (std::nothrow) CFVDisplayFormat(name, systemId, context, id);
}
// From here to the table trigger, typeId follows systemId directly. The pair keeps the same order
// in the parameter list and in the constructor call, which matters because both have the same
// integer type.
CFVPrePostTemplate* CFVClassFactory::CreatePrePostTemplate(const char* name, uint16_t systemId, uint16_t typeId,
                                                           CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVPrePostTemplate(name, systemId, typeId, context, id);
}
CFVStoredProcTemplate* CFVClassFactory::CreateStoredProcTemplate(const char* name, uint16_t systemId,
                                                                 uint16_t typeId, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVStoredProcTemplate(name, systemId, typeId, context, id);
}
CFVUserTriggerTemplate* CFVClassFactory::CreateUserTriggerTemplate(const char* name, uint16_t systemId,
                                                                   uint16_t typeId, CFVObject* context,
                                                                   uint32_t id) {
  return new (std::nothrow) CFVUserTriggerTemplate(name, systemId, typeId, context, id);
}
// Asks for a CFVRepository where the neighbouring templates accept a CFVObject as context. Code
// that handles templates uniformly needs a repository pointer at this point.
CFVBuiltinTriggerTemplate* CFVClassFactory::CreateBuiltinTriggerTemplate(const char* name, uint16_t systemId,
                                                                         uint16_t typeId, CFVRepository* repository,
                                                                         uint32_t id) {
  return new (std::nothrow) CFVBuiltinTriggerTemplate(name, systemId, typeId, repository, id);
}
CFVTableTrigger* CFVClassFactory::CreateTableTrigger(const char* name, uint16_t systemId, uint16_t typeId,
                                                     CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVTableTrigger(name, systemId, typeId, context, id);
}

// Subject areas, edit subject areas, stored displays and their iterator.
CFVSubjectArea* CFVClassFactory::CreateSubjectArea(const char* name, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVSubjectArea(name, context, id);
}

CFVEditSubjectArea* CFVClassFactory::CreateEditSubjectArea(const char* name, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVEditSubjectArea(name, context, id);
}

// A stored display is created against a subject area, not a general context, so the caller must
// have that object at hand first.
CFVStoredDisplay* CFVClassFactory::CreateStoredDisplay(const char* name, CFVSubjectArea* subjectArea, uint32_t id) {
  return new (std::nothrow) CFVStoredDisplay(name, subjectArea, id);
}

// Wraps a subject area in its own iterator class and returns the base type, following the pattern
// of the other iterator methods.
CFVIterator* CFVClassFactory::CreateSubjectAreaIterator(CFVSubjectArea* subjectArea, uint16_t order) {
  return new (std::nothrow) CFVSubjectAreaIterator(subjectArea, order);
}

// Updates and the walker over their links.
CFVUpdate* CFVClassFactory::CreateUpdate(CFVObject* object) { return new (std::nothrow) CFVUpdate(object); }

// Returns a CFVDoCreate as a CFVUpdate. Callers can hold creations, deletions and property changes
// in the same pointer type, with the concrete class carrying the difference.
CFVUpdate* CFVClassFactory::CreateDoCreate(CFVObject* object) { return new (std::nothrow) CFVDoCreate(object); }

// The DBMS variant is a separate class with the same constructor argument as CFVDoCreate. The
// caller selects between them by method name, since nothing here inspects the object to decide.
CFVUpdate* CFVClassFactory::CreateDBMSDoCreate(CFVObject* object) {
  return new (std::nothrow) CFVDBMSDoCreate(object);
}

CFVUpdate* CFVClassFactory::CreateDoDelete(CFVObject* object) { return new (std::nothrow) CFVDoDelete(object); }

CFVUpdate* CFVClassFactory::CreateDBMSDoDelete(CFVObject* object) {
  return new (std::nothrow) CFVDBMSDoDelete(object);
}

// Member updates carry two objects: the owner first, then the member. Both are CFVObject*, so a
// reversed pair compiles and would describe the opposite membership.
CFVUpdate* CFVClassFactory::CreateMemberUpdate(CFVObject* object, CFVObject* member) {
  return new (std::nothrow) CFVMemberUpdate(object, member);
}

CFVUpdate* CFVClassFactory::CreateDoAddMember(CFVObject* object, CFVObject* member) {
  return new (std::nothrow) CFVDoAddMember(object, member);
}

CFVUpdate* CFVClassFactory::CreateDoRemoveMember(CFVObject* object, CFVObject* member) {
  return new (std::nothrow) CFVDoRemoveMember(object, member);
}

// The property is identified by name in this update, while CreateDoSetPhysicalProp identifies it
// by a 16-bit number.
CFVUpdate* CFVClassFactory::CreateDoSetProperty(CFVObject* object, CFVObject* to, const char* propertyName) {
  return new (std::nothrow) CFVDoSetProperty(object, to, propertyName);
}

CFVUpdate* CFVClassFactory::CreateDoSetPhysicalProp(CFVObject* object, CFVObject* to, uint16_t propertyId) {
  return new (std::nothrow) CFVDoSetPhysicalProp(object, to, propertyId);
}

// Adds a clear index and a set index, in that order. The shorter overload passes neither, so its
// constructor decides how to treat them.
CFVUpdate* CFVClassFactory::CreateDoSetPhysicalProp(CFVObject* object, CFVObject* to, uint16_t propertyId,
                                                    int clearIndex, int setIndex) {
  return new (std::nothrow) CFVDoSetPhysicalProp(object, to, propertyId, clearIndex, setIndex);
}

// The last two arguments are plain uint32_t values, user before profile. Exchanging them compiles
// and assigns the numbers to the wrong roles.
CFVUpdate* CFVClassFactory::CreateDoSetProfileAssign(CFVObject* object, CFVObject* to, uint32_t user,
                                                     uint32_t profile) {
  return new (std::nothrow) CFVDoSetProfileAssign(object, to, user, profile);
}

CFVUpdate* CFVClassFactory::CreateDoSetPermission(CFVObject* object, CFVObject* to, const char* permissionType,
                                                  int granted) {
  return new (std::nothrow) CFVDoSetPermission(object, to, permissionType, granted);
}

CFVUpdateMigrator* CFVClassFactory::CreateUpdateMigrator() { return new (std::nothrow) CFVUpdateMigrator(); }

// Decorations, text blocks and reports.
CFVTextBlock* CFVClassFactory::CreateTextBlock(CFVDiagram* diagram, uint32_t id) {
  return new (std::nothrow) CFVTextBlock(diagram, id);
}

CFVReport* CFVClassFactory::CreateReport(CFVDiagram* diagram, uint32_t id) {
  return new (std::nothrow) CFVReport(diagram, id);
}

CFVDecoration* CFVClassFactory::CreateDecoration(uint16_t type, const char* name) {
  return new (std::nothrow) CFVDecoration(type, name);
}

// The constructor takes a signed size, hence the cast. An ordinary value such as 12 is unchanged,
// but one above 2147483647 turns negative on the platform's two's complement integers: 4294967295
// becomes -1. The font pointer is passed on as given.
CFVFont* CFVClassFactory::CreateFVFont(const char* name, unsigned int points, LOGFONT* font) {
  return new (std::nothrow) CFVFont(name, static_cast<int32_t>(points), font);
}

CFVColor* CFVClassFactory::CreateFVColor(const char* name, uint32_t value) {
  return new (std::nothrow) CFVColor(name, value);
}

CFVReportDef* CFVClassFactory::CreateReportDef(const char* name, CFVObject* context, uint32_t id) {
  return new (std::nothrow) CFVReportDef(name, context, id);
}

// featureId and propertyId are adjacent uint16_t values, and object, target and storedDisplay are
// all CFVObject pointers. The compiler therefore gives little help here, so match arguments by
// position.
CFVUpdate* CFVClassFactory::CreateDoSetFeature(CFVObject* object, CFVObject* target, uint16_t featureId,
                                               uint16_t propertyId, CFVObject* storedDisplay) {
  return new (std::nothrow) CFVDoSetFeature(object, target, featureId, propertyId, storedDisplay);
}

// ---- Update scripts of each kind and the script's host peer ----
CFVClientUpdateScript* CFVClassFactory::CreateClientUpdateScript() {
  // Takes no container, unlike the script methods that follow, so a caller can create it before
  // any container exists.
  return new (std::nothrow) CFVClientUpdateScript();
}

CFVUpdateScript* CFVClassFactory::CreateUpdateScript(CFVObject* container) {
  return new (std::nothrow) CFVUpdateScript(container);
}

CFVParallelScript* CFVClassFactory::CreateParallelScript(CFVObject* container) {
  return new (std::nothrow) CFVParallelScript(container);
}

CFVSingleScript* CFVClassFactory::CreateSingleScript(CFVObject* container) {
  return new (std::nothrow) CFVSingleScript(container);
}

// Follows the container pattern of the other scripts but returns its own class, so the caller gets
// the merge type without a cast.
CFV2WayMergeScript* CFVClassFactory::Create2WayMergeScript(CFVObject* container) {
  return new (std::nothrow) CFV2WayMergeScript(container);
}

CFVSynchScript* CFVClassFactory::CreateSynchScript(CFVObject* container) {
  return new (std::nothrow) CFVSynchScript(container);
}
// ---- end of the update scripts ----

// ---- Display rows of a rendered script, and the subject-area list ----
CFVSubjectAreaList* CFVClassFactory::CreateSubjectAreaList(const char* typeName, CFVObject* context) {
  return new (std::nothrow) CFVSubjectAreaList(typeName, context);
}

// The type name comes first both here and in the constructor. CreateList takes the name first, so
// arguments copied from a CreateList call must be exchanged.
CFVSubjectAreaList* CFVClassFactory::CreateSubjectAreaList(const char* typeName, const char* name,
                                                           CFVObject* context) {
  return new (std::nothrow) CFVSubjectAreaList(typeName, name, context);
}

// Two CFVUpdate pointers are passed, update in fourth place and internalUpdate in ninth. Integers
// of several widths lie between them, and implicit conversions could hide a shifted argument, so
// compare all ten positions when changing this list.
CFVUpdateDisplay* CFVClassFactory::CreateUpdateDisplay(uint32_t handle, const char* text, uint16_t kind,
                                                       CFVUpdate* update, uint16_t parentCount, int topLevel,
                                                       NRV_UPDATE_STATUS status, uint16_t word,
                                                       CFVUpdate* internalUpdate, int extra) {
  return new (std::nothrow)
      CFVUpdateDisplay(handle, text, kind, update, parentCount, topLevel, status, word, internalUpdate, extra);
}
