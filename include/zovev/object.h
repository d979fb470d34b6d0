// CFVObject: the base class of every repository object.
//
// It holds what all objects share (identity, links, server state, use count, the heads of the
// property stores), the process-wide state of the library (statics), the object handles, the class
// and context chains with the use count, and the virtual interface through which every subsystem
// drives every object.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui.h"
#include "rowset/rtm.h"
#include "zovev/keyword.h"
#include "zovev/physical_props.h"
#include "zovev/safe_string.h"
#include "zovev/sparse_vector.h"
#include "zovev/types.h"

namespace platform {
class Application;
}
struct QEXREPCBPARAM;

// Flag word bits of an object.
enum : uint16_t {
  NRV_FLAG_OPEN = 0x1,
  NRV_FLAG_RELEASED = 0x2,
  NRV_FLAG_SKIPPED = 0x4,
  NRV_FLAG_LOCK_DESIGN = 0x8,
  NRV_FLAG_LOCK_EDIT = 0x10,
  NRV_FLAG_LOCK_ANTIDESIGN = 0x20,
  NRV_FLAG_LOCK_ANTIEDIT = 0x40,
  NRV_FLAG_HAS_PROFILE = 0x80,
  NRV_FLAG_IN_SCRIPT = 0x100,
  NRV_FLAG_PERMISSION_CLASS = 0x200,
  NRV_FLAG_INCOMPLETE = 0x400,
};

// Iterator order bits that the object core passes.
enum : uint16_t {
  NRV_ORDER_SKIPPED = 0x08,   // skipped objects are yielded too
  NRV_ORDER_RELEASE = 0x10,   // release walks: lists and attribute groups yield nothing
};

// ---- Display features ----
// Host records of a rectangle and a point.
struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};
struct POINT {
  int32_t x = 0;
  int32_t y = 0;
};

// Value kind of a display feature: 0 unset, 1 number, 2 text.
using FEATURE_TYPE = int32_t;
enum : uint16_t { FEATURE_FLAG_NUMBER = 0x1, FEATURE_FLAG_STRING = 0x2 };

// One display feature of a class's in-object cache.
struct FEATURE {
  uint16_t nFeatureId = 0;
  uint16_t nPropertyId = 0;      // 0: the object itself
  NRV_HANDLE hStoredDisplay = 0; // without a use; 0: every view
  int32_t nNumber = 0;
  uint16_t nFlags = 0;           // FEATURE_FLAG_NUMBER or FEATURE_FLAG_STRING when used
  std::string strText;
};

// The validity tag every live object carries.
inline constexpr uint16_t NRV_VALIDITY_TAG = 0x0ABC;

// How FindMatch finds the candidates of an object's identity (SetIdentityKeys).
enum : uint8_t {
  // No index: the chains are walked and every object is compared.
  NRV_IDENTITY_WALK = 0,
  // Candidates are the objects of the same class whose id or parent id equals the object's id or
  // parent id, and, where one of the two has no id, those whose name equals its name without
  // regard to case. Right for every class whose CompareIdentity answers 3 only when the base rule
  // does, or when the base rule is undecided and the names are equal (exactly or without regard
  // to case). The name is the one SetName stores, so a class whose GetName answers another name
  // for its identity must not use it.
  NRV_IDENTITY_BY_ID_OR_NAME = 1,
  // The same by id and parent id only: for a class whose identity never rests on the name.
  NRV_IDENTITY_BY_ID = 2,
};

struct CFVIdentityMembership;
struct SNAPSHOT_INFO;

// Members that few objects ever set, kept apart so that the others do not carry them: made on the
// first set of a value other than null, and read as null while there is none.
struct CFVObjectExtra {
  CFVClientObject* pClientObject = nullptr;
  uintptr_t hClientHandle = 0;
  void* pNrvItem = nullptr;
  CFVObject* pUnmatchedImage = nullptr;
  CFVUpdate* pFirstUpdate = nullptr;
  // The in-object feature cache of a class that keeps none of its own, made with the first
  // feature: a few entries cost far less than a row set of their own.
  std::unique_ptr<FEATURE[]> pFeatures;
};

class CFVObject {
 public:
  // ---- Process-wide state (owned by one translation unit, initialised in a defined order) ----
  static CFVClassFactory* m_pClassFactory;       // set by the host only
  static platform::WindowHandle m_hWndClient;    // owner of message boxes; set by the host only
  static int m_bValidateObjects;                 // shows the box of a failed handle validation
  static void* m_hLibInstance;                   // module handle (none on this platform)
  static void (*m_DisplayStatus)(const char* text);  // status hook; set by the server initialisation
  static CFVRepository* m_pCurrentRepository;
  static CFVServerProc* m_CurrentServer;         // the main DBMS connection
  static CFVServerProc* m_QueryServer;           // one-call redirection to a query connection
  static int32_t m_nLoginId;
  static int m_bIsDBO;
  static int m_bInstalling;
  static CFVDisplayList* m_pDisplayUpdateScript;  // change lines while a script is rendered
  static CFVUpdate* m_pCurrentUpdate;            // the update being rendered
  static std::string* m_pstrBatch;               // the SQL batch being executed
  static char* m_pScriptTextBuf;                 // shared text buffer of kScriptTextBufSize bytes
  static std::string m_strIniPath;
  static std::string m_strQEXMasterDB;
  static uint32_t m_nObjects;
  static uint32_t m_nCreated;
  static uint32_t m_nObjectMemory;
  static uint32_t m_nHighObjectMemory;
  static const QUERY_KEYWORD m_KeywordTable[];
  static const int m_nKeywordCount;

  static constexpr size_t kScriptTextBufSize = 30000;
  static constexpr size_t kMessageTextSize = 1024;
  static constexpr int kNameLimit = 128;

  static const char* GetIniFileName();
  static int ServerIsCurUserDBO();
  static int IsInstalling();
  static void SetIsInstalling(int installing);
  // The connection for the next server call: the query connection when set, else the main one.
  static CFVServerProc* GetServerProc();
  // Copies string 4000 ("<Main Subject Area>") into buffer, which must hold it with its terminator.
  static void GetFullSubjectName(char* buffer);
  // The same, bounded by the buffer's size.
  static void GetFullSubjectName(char* buffer, size_t size);
  static int IsDeltaArchiveEnabled() { return 1; }
  // The current merge option of entities, attribute groups, domains and physical objects (0: none
  // chosen); other classes have none, and setting one for them does nothing.
  static uint16_t GetCurrentMergeOption(uint16_t classId);
  static void SetCurrentMergeOption(uint16_t classId, uint16_t option);

  // ---- Construction and destruction ----
  CFVObject(unsigned short classId, const char* name, CFVObject* context, unsigned long id);
  CFVObject(const CFVObject&) = delete;
  CFVObject& operator=(const CFVObject&) = delete;

  // ---- Virtual interface, in its fixed order ----
  virtual ~CFVObject();                                                            // 0
  virtual void Clear();                                                            // 1
  virtual uint16_t GetType();                                                      // 2
  virtual uint16_t GetSysId();                                                     // 3
  virtual void SetImageFromDBMS(CFVObject* image);                                 // 4
  virtual void GenerateScriptActions(CFVUpdateScript* script, CFVUpdateScript* other);  // 5
  virtual NRVRC TransformToFromDBMS(CFVObject* target, const char* property,
                                    CFVUpdateScript* script);                      // 6
  virtual NRVRC PostAllocate();                                                    // 7
  virtual CFVObject* AllocateSimilar(uint16_t classId, uint16_t subclassId, const char* name,
                                     CFVObject* context, uint32_t id, uint32_t subObjectId);  // 8
  virtual NRVRC Open(uint16_t mode);                                               // 9
  virtual NRVRC SetWindow(NRV_WINDOW window);                                      // 10
  virtual NRVRC Close(uint16_t mode);                                              // 11
  virtual NRVRC Update(NRV_WINDOW window, uint32_t other, NRV_REVIEW_CALLBACK review, int retrieve,
                       int, int, int);                                             // 12
  virtual NRVRC IncrementVersion(CFVObject* other);                                // 13
  virtual NRVRC Refresh(NRV_WINDOW window, NRV_REVIEW_CALLBACK review, int merge); // 14
  virtual NRVRC Review(NRV_WINDOW window, NRV_REVIEW_CALLBACK review);             // 15
  virtual NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script);  // 16
  virtual CFVObject* Copy(CFVObject* context, NRV_COPY_FLAGS flags);               // 17
  virtual void AssignTo(CFVObject* target);                                        // 18
  virtual NRVRC Lock(CFVObject* context, const char* lockType);                    // 19
  virtual NRVRC Unlock(CFVObject* context, const char* lockType);                  // 20
  virtual void DontSkip();                                                         // 21
  virtual NRVRC Add(CFVObject* member);                                            // 22
  virtual NRVRC Remove(CFVObject* member);                                         // 23
  virtual NRVRC Disconnect();                                                      // 24
  virtual unsigned int Use();                                                      // 25
  virtual unsigned int Drop();                                                     // 26
  virtual CFVObject* FindMatch(CFVObject* context);                                // 27
  virtual NRVCOMP CompareIdentity(CFVObject* other);                               // 28
  virtual NRVCOMP PostCompareVerify(CFVObject* other, NRVCOMP result);             // 29
  virtual NRVCOMP ComparePhysicalIdentity(CFVObject* other);                       // 30
  virtual int IsModified(CFVObject* other);                                        // 31
  virtual CFVObject* ObjectFromClientHandle(void* clientHandle);                   // 32
  virtual void ClearClientHandles();                                               // 33
  virtual void Unmatch(uint16_t option);                                           // 34
  virtual int ICanLinkTwin();                                                      // 35
  virtual NRVRC SetChild(CFVObject* child, const char* relationship);              // 36
  virtual void SetParent(uint32_t id, uint16_t relId);                             // 37
  virtual int GetSequence();                                                       // 38
  virtual CFVObject** GetClassChainAnchor();                                       // 39
  virtual CFVObject** GetContextChainAnchor(int16_t classId);                      // 40
  virtual void DropFromContextChain();                                             // 41
  virtual int GetFeatureCacheSize();                                               // 42
  virtual FEATURE* GetFeatureCache();                                              // 43
  virtual void GetPhysicalPropString(int index, std::string& out);                 // 44
  virtual uint32_t ReferenceObjFromId(uint32_t id);                                // 45

 private:
  virtual PHYSICAL_PROP_TABLE* GetPhysicalPropCache();                             // 46
  virtual unsigned int GetExpectedPhysicalProps();                                 // 47
  virtual unsigned int GetExpectedPhysicalPropValues();                            // 48
  virtual unsigned int GetOverflowPhysicalProps();                                 // 49
  virtual unsigned int GetOverflowPhysicalPropValues();                            // 50

 public:
  virtual void FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script);  // 51
  virtual int UpdateIsUnmergeable(CFVUpdate* update);                              // 52
  virtual int HasPermission(CFVObject* object, uint16_t action, CFVUpdate* update);  // 53
  virtual int HasPermission(uint16_t action, CFVUpdate* update);                   // 54
  virtual CFVObject* GetPermissionContext();                                       // 55
  virtual NRVRC LoadPermissions();                                                 // 56
  virtual int CopyPermissionsOnUpdate();                                           // 57
  virtual int CheckDependentObjects();                                             // 58
  virtual NRVRC QueryEntities(OBJECT_OPEN_WORKAREA* work);                         // 59
  virtual NRVRC QueryTextBlocks(OBJECT_OPEN_WORKAREA* work);                       // 60
  virtual NRVRC QueryDependencies(OBJECT_OPEN_WORKAREA* work);                     // 61
  virtual NRVRC QuerySubtypes(OBJECT_OPEN_WORKAREA* work);                         // 62
  virtual NRVRC QueryDomains(OBJECT_OPEN_WORKAREA* work);                          // 63
  virtual NRVRC QueryPhysicalObjects(int16_t* table, int refresh);                 // 64
  virtual NRVRC QueryAttributes(OBJECT_OPEN_WORKAREA* work);                       // 65
  virtual NRVRC QueryAttributeGroups(OBJECT_OPEN_WORKAREA* work);                  // 66
  virtual NRVRC QueryTables(OBJECT_OPEN_WORKAREA* work);                           // 67
  virtual NRVRC QuerySynonyms(OBJECT_OPEN_WORKAREA* work);                         // 68
  virtual NRVRC QueryColumns(OBJECT_OPEN_WORKAREA* work);                          // 69
  virtual NRVRC QueryIndexes(OBJECT_OPEN_WORKAREA* work);                          // 70
  virtual NRVRC QuerySubjectAreas(OBJECT_OPEN_WORKAREA* work);                     // 71
  virtual NRVRC QueryStoredDisplays(OBJECT_OPEN_WORKAREA* work);                   // 72
  virtual NRVRC QueryTextProps(OBJECT_OPEN_WORKAREA* work);                        // 73
  virtual NRVRC QueryPhysicalProps(OBJECT_OPEN_WORKAREA* work);                    // 74
  virtual NRVRC QueryFeatures(OBJECT_OPEN_WORKAREA* work);                         // 75
  virtual NRVRC QueryReports(int16_t* table, int refresh, uint32_t hint);          // 76
  virtual NRVRC HandleMissingParentAtt(CFVAttribute* attribute, CFVIdMap* idMap);  // 77
  virtual NRVRC HandleMissingObject(const char* className, const char* name, CFVObject* object,
                                    uint32_t id, const char* text);                // 78
  // The feature load with the member query given: the object query ("Diagram Get Features", or
  // its "Modified" form when refreshing), then the member query once per class.
  NRVRC QueryFeatures(OBJECT_OPEN_WORKAREA* work, const char* memberQuery);
  virtual CFVIterator* GetIterator(uint16_t order);                                // 79
  virtual int Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId);  // 80
  virtual NRVRC SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value);  // 81
  virtual NRVRC GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer);  // 82
  virtual NRVCOMP CompareTextProp(CFVObject* other, const char* name);             // 83
  virtual NRVRC ServerBulkSave();                                                  // 84
  virtual NRVRC ServerCreate();                                                    // 85
  virtual NRVRC ServerOpen(uint16_t mode);                                         // 86
  virtual NRVRC ServerSetProperty(const char* name);                               // 87
  virtual NRVRC ServerDelete();                                                    // 88
  virtual int IsArchive();                                                         // 89
  virtual NRVRC ServerAddMember(CFVObject* member);                                // 90
  virtual NRVRC ServerRemoveMember(CFVObject* member);                             // 91
  virtual NRVRC ServerSetPhysicalProp(uint16_t property, int valueIndex);          // 92
  virtual NRVRC ServerClearPhysicalProp(uint16_t property);                        // 93
  virtual NRVRC ValidateServerOperation(NRVUPDATE kind);                           // 94
  virtual const char* GetName() const;                                             // 95
  virtual void GetScriptName(std::string& out, int bold, int withClass);           // 96
  virtual int32_t GetReferenceId(CFVObject* other);                                // 97
  virtual int ShouldBeArchived();                                                  // 98
  virtual uint32_t GetSubObjectId();                                               // 99
  virtual int GetSize();                                                           // 100
  virtual CFVObject* GetAt(uint32_t index);                                        // 101
  virtual uint16_t GetClassId(const char* className);                              // 102
  virtual const char* GetClassName();                                              // 103
  virtual uint16_t GetSubclassId();                                                // 104
  virtual const char* GetMacroRelationshipName(uint16_t id);                       // 105
  virtual int IsOwned();                                                           // 106
  virtual int IsAutoDelete();                                                      // 107
  virtual int IsOpen();                                                            // 108
  virtual int IsServerObject();                                                    // 109
  virtual int IsOmitted();                                                         // 110
  virtual int IsPhysical();                                                        // 111
  virtual NRV_WINDOW GetWindow();                                                  // 112
  virtual uint16_t GetDBMSId();                                                    // 113
  virtual uint16_t GetCreateOrder();                                               // 114
  virtual uint16_t GetRows();                                                      // 115
  virtual void* GetNrvItem();                                                      // 116
  virtual void SetIncomplete(CFVObject* object);                                   // 117
  virtual uint16_t GetCurrentMergeOption();                                        // 118
  virtual void Rename();                                                           // 119

  // ---- Property stores ----
  void ClearProperties();
  void ClearPhysicalProps();
  void ClearTextProps();
  void InitializePhysicalPropCache();

  // ---- Generic properties, names and object lookups ----
  // The current repository's id of the property name for this object's class; 0 when unknown.
  uint16_t GetPropertyId(const char* name);
  // The name ("" when none) and the class id (0 when none) of a property id.
  static const char* GetPropertyName(uint16_t id);
  static uint16_t GetPropertyClass(uint16_t id);
  // The handle of the first loaded object of the class inside the context (or on the class chain
  // without a context) with that id, name or client handle; 0 when none matches.
  static uint32_t ObjectFromId(const char* className, unsigned long id, CFVObject* context);
  static uint32_t ObjectFromName(const char* className, const char* name, CFVObject* context);
  static uint32_t ObjectFromClientHandle(const char* className, void* clientHandle, CFVObject* context);
  // By name when id is 0, else by id.
  static uint32_t ObjectFromIdOrName(const char* className, unsigned long id, const char* name,
                                     CFVObject* context);
  // Reports "<operation> rejected on <class> <name>" with number code; returns code.
  NRVRC RejectOperation(const char* operation, NRVRC code);

  // ---- Comparison and copying ----
  // The identity comparison; an identical pair counts as modified (2) when checkModified is set
  // and IsModified says so.
  NRVCOMP Compare(CFVObject* other, int checkModified);
  // The three searches of FindMatch by walking the chains, comparing every object: what the
  // identity index answers for a keyed class, and the search itself for a class that walks.
  CFVObject* FindMatchByWalk(CFVObject* context);
  // How this object's identity is found (NRV_IDENTITY_*); every object starts keyed by id or
  // name. A class whose CompareIdentity can answer 3 for objects that share neither an id link
  // nor a name (case aside) must set NRV_IDENTITY_WALK in its constructor.
  uint8_t GetIdentityKeys() const { return m_nIdentityKeys; }
  // The step of a property whose value is another object: nothing when both references are
  // none or equal in identity; else with a script a set-property update of the property, without
  // one the reference becomes target's (or its match in this object's context).
  void TransformReferenceProp(CFVObject* target, CFVObject** reference, CFVObject* targetReference,
                              const char* propertyName, CFVUpdateScript* script);
  // Finishes a copy made by Copy; null (the copy dropped) when it could not take the values.
  CFVObject* PostCopy(CFVObject* copy, NRV_COPY_FLAGS flags);
  // 1 when the object holds no contents, features, physical properties or text properties other
  // than "Description" and "Auto-Archive".
  int IsEmpty();

  // ---- Linking and matching support ----
  // The first update of the object's chain (the image's when its own is empty) of the same
  // operation as update, the first create or delete, the first set property of that name
  // (exact) or of that property id; null when none.
  CFVUpdate* FindUpdate(CFVUpdate* update);
  CFVUpdate* FindCreateDeleteUpdate();
  CFVUpdate* FindPropUpdate(const char* name);
  CFVUpdate* FindPropUpdate(unsigned short id);
  // Links a "Sequence Number" update below the deletes and creates of the siblings before it.
  void FindAndLinkSequenceUpdates(CFVUpdate* update, CFVUpdateScript* script);
  // Clears the client handles of the object, its logical twin and everything it holds.
  void ResetClientHandles();
  // start plus the number of the other objects of the class in the context (and in the image's
  // context, the image aside) whose names begin with the first length characters of this one's.
  int GetDupCount(int start, int length);

  // ---- Display features ----
  // Stored displays are kept by handle without a use; a stored display that is gone matches none.
  int SetFeature(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay, int32_t value, int flag);
  int SetFeature(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay, const char* text, int flag);
  // The name forms answer -1 (and change nothing) for a feature name the repository does not know.
  int SetFeature(const char* featureName, const char* className, const char* propertyName,
                 CFVObject* storedDisplay, int32_t value, int flag);
  int SetFeature(const char* featureName, const char* className, const char* propertyName,
                 CFVObject* storedDisplay, const char* text, int flag);
  int SetFeature(const char* featureName, const char* className, const char* propertyName,
                 CFVObject* storedDisplay, const RECT* rect, int flag);
  int SetFeature(const char* featureName, const char* className, const char* propertyName,
                 CFVObject* storedDisplay, const POINT* point, int flag);
  // The index of the feature, -1 when absent.
  int FindFeature(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay);
  int FindFeature(const char* featureName, const char* className, const char* propertyName,
                  CFVObject* storedDisplay);
  uint16_t GetFeatureId(int i);
  uint16_t GetFeaturePropId(int i);
  // The live stored display of feature i; null when none, gone or out of range.
  CFVObject* GetFeatureStoredDisplay(int i);
  // The number or the address of the text; -1 when out of range or unset.
  RTM_VAL GetFeatureValue(int i);
  // A text of 4 (2) integers separated by commas; 1 when parsed, else 0 with an empty result.
  int GetFeatureValue(int i, RECT* rect);
  int GetFeatureValue(int i, POINT* point);
  FEATURE_TYPE GetFeatureType(int i);
  NRVCOMP CompareFeatures(CFVObject* other);
  NRVCOMP CompareFeature(CFVObject* other, uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay);
  // Across every stored display of the diagram above this object.
  NRVCOMP CompareFeature(CFVObject* other, uint16_t featureId, uint16_t propertyId);
  void CopyFeaturesFrom(CFVObject* source);
  // A new, empty feature row set named "<name> features".
  static RTM_HANDLE GetRtmFeatures(const char* name);

 protected:
  // Allocates through the current repository with the given snapshot info (none: null), the way
  // AllocateSimilar does; null when the allocation fails. An object the repository made but could
  // not finish is released again, so that a failed allocation leaves nothing in the context.
  CFVObject* AllocateLike(uint16_t classId, uint16_t subclassId, const char* name, CFVObject* context, uint32_t id,
                          uint32_t subObjectId, SNAPSHOT_INFO* snapshot);

  // The overflow row of the feature, added (with its keys) when absent.
  RTM_ROW GetFeatureRow(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay, int flag);
  int StoreFeature(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay, int32_t number,
                   const char* text, int flag);

 public:

  // ---- Physical properties ----
  // Index -1 appends a value (adding the property when missing); 0 or more replaces that value,
  // which then holds only the new kind. 0 on success, 2 when no value slot can be had.
  NRVRC SetPhysicalProp(uint16_t id, int32_t value, int index);
  NRVRC SetPhysicalProp(uint16_t id, const char* text, int index);
  NRVRC SetPhysicalProp(uint16_t id, CFVObject* object, int index);
  // Appends text to a text value (index -1: the property's last value).
  NRVRC AppendPhysicalProp(uint16_t id, const char* text, int index);
  NRVRC SetPhysPropVal(const char* name, CFVObject* object, const char* systemName);
  NRVRC SetPhysPropVal(const char* name, const char* text, const char* systemName, int index);
  NRVRC SetPhysPropVal(const char* name, const char* text, const char* systemName);
  NRVRC SetPhysPropVal(const char* name, int32_t value, const char* systemName);
  NRVRC GetPhysPropValInfo(const char* name, const char* systemName, uint16_t& systemId, uint16_t& propertyId,
                           int& isNumber, int& isText, int& isObject, uint16_t& valueClassId);
  void CopyPhysicalPropsFrom(CFVObject* source);
  // Maps object values to the objects of this image (all properties, or only the one id given).
  NRVRC TransformPhysicalProps(int keepReferences, uint16_t onlyId = 0);
  int GetPhysicalPropCount();
  int FindPhysicalProp(uint16_t id);
  int FindPhysicalProp(const char* name, uint16_t systemId);
  uint16_t GetPhysicalPropId(int i);
  int GetPhysicalPropValueCount(int i);
  PHYSPROP_TYPE GetPhysicalPropType(int i, int j);
  // The number, the text ("" when none) or the live referent (null when none or gone).
  RTM_VAL GetPhysicalPropValue(int i, int j);
  // The first value of the property when it is a text; null when the object lacks it.
  const char* GetPhysicalProp(const char* name, uint16_t systemId);
  CFVObject* FindPhysicalPropObjVal(void* clientHandle, uint16_t classId);
  NRVCOMP ComparePhysicalProps(CFVObject* other);
  NRVCOMP ComparePhysicalProp(CFVObject* other, uint16_t id);

 private:
  // The heap table, else the class's cache; null when the object has no table.
  PHYSICAL_PROP_TABLE* GetPhysicalPropTable();
  PHYSICAL_PROP* GetPhysicalPropEntry(uint16_t id, int index);
  PHYSICAL_PROP_TABLE* AllocatePhysicalPropTable();
  PHYSICAL_PROP_TABLE* ReallocatePhysicalPropTable(PHYSICAL_PROP_TABLE* table);
  NRVRC ReportBadPhysicalPropIndex();

 public:
  // ---- Text properties ----
  // Type 1 an integer of size 1, 2 or 4; type 2 a text of at most size bytes; type 6 a text.
  // An empty text removes the property.
  void SetTextProp(uint16_t id, NRV_DATATYPE type, uint16_t size, const void* value);
  // 1 when the object has the property, else 0 (the buffer zeroed).
  int GetTextProp(uint16_t id, NRV_DATATYPE type, uint16_t size, void* buffer);
  int HasTextProp(const char* name);
  NRVCOMP CompareTextProps(CFVObject* other);
  // A short printable rendering of the value for change lines.
  void DisplayTextProp(const char* name, std::string& out);

  // ---- Profile assignments ----
  static RTM_HANDLE GetRtmProfileAssignments();
  void SetProfileAssignments(RTM_HANDLE table);
  RTM_ROW SetProfileAssignment(NRV_HANDLE user, NRV_HANDLE profile);
  void SetProfileAssignment(RTM_ROW& row, NRV_HANDLE user, NRV_HANDLE profile);
  // Sets, adds or (profile 0) deletes one row of a profile-assignment row set, making the row set
  // when needed; 1 when the row was set, else 0.
  static int SetProfileAssignment(RTM_HANDLE& table, RTM_ROW& row, NRV_HANDLE user, NRV_HANDLE profile);
  NRV_HANDLE GetProfileAssignment(NRV_HANDLE user);
  int GetProfileAssignment(RTM_ROW row, NRV_HANDLE& user, NRV_HANDLE& profile);
  // The row at position and its handles when an assignment exists there, else row 0 and 0.
  int GetProfileAssignment(int position, RTM_ROW& row, NRV_HANDLE& user, NRV_HANDLE& profile);
  int FindProfileAssignment(NRV_HANDLE user, RTM_ROW* row);
  int GetProfileAssignmentCount();
  NRVCOMP CompareProfileAssignments(CFVObject* other);
  NRVCOMP CompareProfileAssignment(CFVObject* other, NRV_HANDLE user);
  void ProfAssignmentUpdateHandles(CFVObject* profileContainer, CFVObject* userContainer);
  void SetPermissions(RTM_HANDLE table);
  // Takes a copy of other's permission rows when it holds any (else keeps its own), then other's
  // has-profile and permission-class flags.
  void CopyPermissions(CFVObject* other);
  // The live object of a handle, or null without any message (for references kept by handle).
  static CFVObject* LiveObject(NRV_HANDLE handle);
  // Clears the user handle of every profile-assignment row that refers to user; the rows stay.
  void RemoveUserFromProfAssignments(NRV_HANDLE user);

  // ---- Permissions ----
  // A new, empty "Permissions" row set: ActionId, ContextClassId, TargetClassId, Granted (numbers),
  // ActionName, PermissionTypeName, ContextClassName, TargetClassName (texts), all marked.
  static RTM_HANDLE GetRtmPermissions();
  // The "Granted" value of the first row for the target class and the action (or a meta action
  // covering it); text blocks are judged as entities; 0 without rows or without such a row.
  int GetPermission(uint16_t targetClass, uint16_t action);
  // The "Granted" value of the row of that permission type; 0 when there is none.
  int GetPermission(const char* permissionType);
  // The row of that permission type (0 when none); granted, when given, receives its "Granted".
  RTM_ROW FindPermission(const char* permissionType, int* granted);
  // Sets the "Granted" cell of the row of that permission type, adding the row from the
  // repository's permission types when missing (59 and its message for an unknown type, nothing
  // changed); answers 0 or 59.
  NRVRC SetPermission(const char* permissionType, int granted);
  // The first object up the context chain (this one first) of that class; class 0 stands for
  // the object's own class. A physical object also looks at each object's twin.
  CFVObject* GetPermissionContext(uint16_t classId);

  // ---- Permission writes and the server's permission question ----
  // Writes every permission row (nrv_permission_update); the first failure ends the walk.
  NRVRC ServerSetPermissions();
  NRVRC ServerSetPermission(const char* permissionType, int granted);
  NRVRC ServerClearPermission(const char* permissionType);
  // Writes every physical property in table order (the virtual ServerSetPhysicalProp); the
  // first failure ends the walk.
  NRVRC ServerSetPhysicalProps();
  // Writes every display feature in table order; the first failure ends the walk.
  NRVRC ServerSetFeatures();
  // Writes one feature as the object holds it (nrv_object_feature_update); a feature without a
  // value, or one the object does not hold, is sent with neither number nor text.
  NRVRC ServerSetFeature(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay);
  // Clears one feature on the server (nrv_object_feature_clear).
  NRVRC ServerClearFeature(uint16_t featureId, uint16_t propertyId, CFVObject* storedDisplay);
  // Writes every profile-assignment row in order; the first failure ends the walk.
  NRVRC ServerSetProfileAssignments();
  // Sets one profile assignment on the server (nrv_object_prof_assign_update); without a user it
  // is the default profile (object 0, user 0). A profile handle that names no permission profile,
  // or a user handle that names no object any more, answers 2 and writes nothing.
  NRVRC ServerSetProfileAssignment(NRV_HANDLE user, NRV_HANDLE profile);
  // Clears the user's profile assignment on the object (nrv_object_prof_assign_clear); a handle
  // that names no user answers 2 and writes nothing.
  NRVRC ServerClearProfileAssignment(NRV_HANDLE user);
  // Writes a text property in chunks (nrv_object_text_prop_update): the first replaces the
  // stored text, each later one appends. No value is one empty chunk.
  NRVRC ServerSetTextProp(uint16_t propertyId);
  // Writes a property whose value is another object as that object's id (0 for null) through
  // nrv_object_num_prop_update.
  NRVRC ServerSetReferenceProp(CFVObject* referenced, const char* name);
  // Asks the server whether the logged-in user may do action on objects of classId in this
  // object: 0 granted, 1 not granted, else the code of the failed call.
  NRVRC ServerHasPermission(uint16_t classId, uint16_t actionId);

  // ---- Bulk population of a container saved as a whole (bulk_populate.cpp) ----
  // Gives the first count objects of the walk new repository ids, asked for in chunks of at
  // most 1024 (nrv_object_get_id). The result is the last request's.
  static NRVRC ServerAssignIds(CFVIterator* objects, unsigned long count);
  // Opens the bulk-copy run, assigns the ids and writes nrv_Object and the three property
  // tables for the container's objects (and the container's own properties); the counts are
  // set to what the container holds. A container without objects writes nothing.
  static NRVRC ServerPopulate(CFVIterator* container, unsigned long& objects, unsigned long& features,
                              unsigned long& physicalProperties, unsigned long& textPieces);
  // The pieces of at most 250 characters that the object's text properties take: the count the
  // cut at white space really makes, so the run's progress ends at exactly 100%.
  unsigned long GetTextPropRows();
  // The rows the object's physical properties take: one per value, one more per further piece
  // of a long text.
  unsigned long GetPhysicalPropRows();

  // ---- Permission-checked writes, the parent link and the rename ----
  // Each asks the server first (a new object of its context, an object to delete or rename of
  // itself; a rename with the create action) and writes only when granted: 47 and its message
  // when not, any other failure of the question unchanged. Without a current repository the
  // write goes ahead unasked.
  NRVRC SecureServerCreate();
  NRVRC SecureServerDelete();
  NRVRC SecureServerRename(const char* newName);
  // Writes the object's parent link, archive flag (the one given, or below 0 the object's own
  // IsArchive()) and version (nrv_link_parent_child) under its own access id; always a server call.
  NRVRC ServerSetChild(int archive = -1);
  // Renames the stored object on the server outside any script: opens it (or takes an "Edit"
  // lock) when needed, writes the name under its own access id and gives back what it took. No
  // new name or no id: nothing happens, 0.
  NRVRC ServerRename(const char* newName);

  // ---- Review mode ----
  // While a script is rendered for review (m_pDisplayUpdateScript set), the server writers add
  // one change line each instead of calling the server: its text, kind and the update it stands
  // for (the form with an int keeps that int with the line). Ownership of update passes here.
  void AddToScript(CFVUpdate* update, NRVUPDATE kind, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  void AddToScript(CFVUpdate* update, NRVUPDATE kind, int extra, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  static int IsReviewMode() { return m_pDisplayUpdateScript != nullptr; }
  // While a display list is active: whether the first line of this object in it is of kind.
  int FindInScript(NRVUPDATE kind);
  // Clears the image link of every object this container holds, then of the container.
  void ClearImage();

 private:
  void _AddToScript(CFVUpdate* update, NRVUPDATE kind, int extra, const char* format, va_list args);
  void DeleteProfileAssignment(RTM_ROW row);
  static void DeleteProfileAssignment(RTM_HANDLE table, RTM_ROW row);
  int ProfileAssignmentExists(RTM_ROW row);

 public:

  // ---- Client objects, client handles and object ids ----
  // Sends each display feature, in index order, to the client object's window; the first
  // failure is returned.
  NRVRC WindowSetFeatures(NRV_WINDOW window);
  // Sends each physical property to the client object's window; a window that did not apply one
  // (79) is passed over, any other failure returned.
  NRVRC WindowSetPhysicalProps(NRV_WINDOW window);
  // Clears the client handles of the contents (diagrams left out), then the object's own.
  void ClearClientHandlesWithContents();
  // Sets the id of everything the object's walk over everything yields to 0; its own stays.
  void ClearObjectIds();

  // ---- Handles ----
  // The registered handle of the object (never its address).
  uint32_t GetHandle() const { return m_nHandle; }
  // The live object of a handle, or null (with its messages) for 0, a stale or unknown handle, or
  // an object of another class than classId (0xFFFF accepts any class).
  static CFVObject* Deref(uint32_t handle, unsigned short classId);
  static int IsInternalClass(short classId) { return classId < 0; }
  int IsInternalClass() const { return m_nClass < 0; }
  // Number of live objects in the handle table.
  static size_t HandleCount();

  // ---- Accessors ----
  uint32_t GetId() const { return m_nId; }
  void SetId(uint32_t id);
  void SetName(const char* name);
  int GetNameLength() const;
  int16_t GetClass() const { return m_nClass; }
  uint32_t GetUseCount() const { return m_nUseCount; }
  uint32_t GetParentId() const { return m_nParentId; }
  void SetParentId(uint32_t id);
  uint16_t GetParentRelId() const { return m_nParentRelId; }
  NRV_ACCESS_ID GetAccessId() const { return m_nAccessId; }
  void SetAccessId(NRV_ACCESS_ID id) { m_nAccessId = id; }
  uint16_t GetAccessMode() const { return m_nAccessMode; }
  void SetAccessMode(uint16_t mode) { m_nAccessMode = mode; }
  uint16_t GetOpenMode() const { return m_nOpenMode; }
  uint32_t GetVersion() const { return m_nVersion; }
  void SetVersion(uint32_t version) { m_nVersion = version; }
  CFVClientObject* GetClientObject() const { return m_pExtra ? m_pExtra->pClientObject : nullptr; }
  void SetClientObject(CFVClientObject* client) {
    if (client != nullptr || m_pExtra) Extra().pClientObject = client;
  }
  void SetNrvItem(void* item) {
    if (item != nullptr || m_pExtra) Extra().pNrvItem = item;
  }
  uint32_t GetWord() const { return m_nWord; }
  void SetWord(uint32_t word) { m_nWord = word; }
  CFVObject* GetImage() const { return m_pImage; }
  // Links this object and image as each other's image, first unlinking the previous images of
  // both; null unlinks both sides.
  void SetImage(CFVObject* image);
  CFVObject* GetUnmatchedImage() const { return m_pExtra ? m_pExtra->pUnmatchedImage : nullptr; }
  void SetUnmatchedImage(CFVObject* image) {
    if (image != nullptr || m_pExtra) Extra().pUnmatchedImage = image;
  }
  NRVCOMP GetCompareState() const { return m_nCompareState; }
  void SetCompareState(NRVCOMP state) { m_nCompareState = state; }
  // The twin while it lives and this object's link to it stands; null otherwise.
  CFVObject* GetTwin() const;
  void SetTwin(CFVObject* twin);
  CFVUpdate* GetFirstUpdate() const;
  // The head of the object's own chain, without the image's.
  CFVUpdate* GetOwnFirstUpdate() const { return m_pExtra ? m_pExtra->pFirstUpdate : nullptr; }
  void SetFirstUpdate(CFVUpdate* update) {
    if (update != nullptr || m_pExtra) Extra().pFirstUpdate = update;
  }
  void ClearFirstUpdate();
  // Pushes the update at the head of the object's own update chain (newest first).
  void AddToObjectUpdateChain(CFVUpdate* update);
  RTM_HANDLE GetProfileAssignments() const { return m_hProfileAssignments; }
  RTM_HANDLE GetPermissions() const { return m_hPermissions; }
  int HasPermissions() const;
  int HasProfile() const { return (m_nFlags & NRV_FLAG_HAS_PROFILE) != 0; }
  void SetHasProfile(int on) { SetFlag(NRV_FLAG_HAS_PROFILE, on); }
  int IsPermissionClass() const { return (m_nFlags & NRV_FLAG_PERMISSION_CLASS) != 0; }
  void SetIsPermissionClass(int on) { SetFlag(NRV_FLAG_PERMISSION_CLASS, on); }
  int IsInScript() const { return (m_nFlags & NRV_FLAG_IN_SCRIPT) != 0; }
  void SetInScriptFlag(int on) { SetFlag(NRV_FLAG_IN_SCRIPT, on); }
  int IsIncomplete() const { return (m_nFlags & NRV_FLAG_INCOMPLETE) != 0; }
  void SetIncomplete(int on) { SetFlag(NRV_FLAG_INCOMPLETE, on); }
  void Skip();
  int IsSkipped() const { return (m_nFlags & NRV_FLAG_SKIPPED) != 0; }
  uint16_t GetFlags() const { return m_nFlags; }
  uint16_t GetFeatureCount() const { return m_nFeatureCount; }
  RTM_HANDLE GetOverflowFeatures() const { return m_hOverflowFeatures; }
  uint16_t GetTextPropIdArray(int i) const;
  int GetTextPropIdArraySize() const { return static_cast<int>(m_TextPropIds.size()); }
  const char* GetTextPropValueArray(int i) const;
  int GetTextPropValueArraySize() const { return static_cast<int>(m_TextPropValues.size()); }
  uintptr_t GetClientHandle() const;
  void SetClientHandle(uintptr_t handle);

  // ---- Memory statistics ----
  static void AddObject(CFVObject* object, int size);
  static void DeleteObject(CFVObject* object, int size);

  // ---- Chains and use counts ----
  // Puts object on this container's chain for its class; 1 on success, 0 (with its message) when
  // the object already has a context or this container keeps no chain for its class.
  int AddToContextChain(CFVObject* object);
  // Takes every object that this container's release walk yields off its context chain, first
  // removing each one's id from idMap when it is given.
  void DropContents(CFVIdMap* idMap);
  // Leaves the context chain, releases the contents and leaves the class chain.
  void Unchain();
  // Sets the context field, moving this object's use from the old context to the new one.
  void SetContext(CFVObject* context);
  CFVObject* GetContext() const { return m_pContext; }
  // The first context up the chain with that class name (exact); null gives the direct context.
  CFVObject* GetContext(const char* className) const;
  // The same by class id; 0 gives the direct context. Pass a typed 0 (a literal 0 is ambiguous).
  CFVObject* GetContext(unsigned short classId) const;
  CFVObject* GetContainer() const;
  CFVObject* GetLogicalContext(unsigned short classId);
  CFVObject* GetNextInContext() const { return m_pNextInContext; }
  // Links next after this object (and this object before next). Chains change only through
  // the chain operations; a chain relinked by hand is re-read by the identity index.
  void SetNextInContext(CFVObject* next);
  CFVObject* GetNextInClass() const { return m_pNextInClass; }
  CFVObject* GetPrevInContext();
  CFVObject* GetLibrary();
  CFVObject* GetDiagram();
  // The handle of the loaded parent object; 0 when there is none or it is not loaded.
  uint32_t GetParent();
  void MakeParent(CFVObject* other);
  // The class chain head of a class name; null for a name without one.
  static CFVObject** GetClassChainAnchor(const char* className);
  // Registers the chain head of a class name (the classes that own the heads call it at static
  // initialisation); an unknown name is refused with false.
  static bool SetClassChainAnchor(const char* className, CFVObject** anchor);

  // Builds a message from a bounded format, logs it and shows it (owner: the client window).
  static void ReportError(int32_t number, int severity, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  // ---- Server initialisation and exit ----
  // Status hook of the host: receives the text of every message built.
  using StatusHook = void (*)(const char* text);
  // Master-database prompt of the host: writes a name into a 32-character buffer and answers
  // nonzero when it did.
  using MasterPrompt = int (*)(char* buffer);
  static NRVRC ServerInit(StatusHook statusHook, const char* server, const char* user,
                          const char* password, const char* masterDb,
                          const NRV_SERVER_TYPE* serverType, MasterPrompt prompt);
  static NRVRC ServerExit();
  static void SetQEXMasterDB(const char* name);
  // The master database name, null when it is empty.
  static const char* GetQEXMasterDB();
  static NRVRC ServerCheckMasterInstall();
  static NRVRC ServerCheckInstall();
  static NRVRC ServerCheckAdminInstall();
  static uint16_t ServerGetCompatibleClientVersion(const char* masterDb);
  static uint32_t ServerCheckVersion();
  NRVRC ServerClose(uint16_t mode);
  NRVRC ServerIsModified(int* changed);

  // ---- Opening and loading (persistence/) ----
  // The object's own physical or text properties and, for a library or diagram, those of its
  // members, through the virtual query operation with a fresh work area.
  NRVRC LoadPhysicalProps(CFVIdMap* map, int refresh);
  NRVRC LoadTextProps(CFVIdMap* map, int refresh);
  // The property loads of an object query and, per class, a member query.
  NRVRC QueryPhysicalProps(OBJECT_OPEN_WORKAREA* work, const char* objectQuery, const char* memberQuery);
  NRVRC QueryTextProps(OBJECT_OPEN_WORKAREA* work, const char* memberQuery);
  NRVRC LoadPhysicalObjects(CFVIdMap& map, int refresh);
  NRVRC LoadDomains(CFVIdMap* map, CFVDomainUseMap* domainUse, int refresh);
  // Row loaders (the work area is the context).
  static int LoadPhysicalPropRow(unsigned long row, void* context);
  static int LoadTextPropRow(unsigned long row, void* context);
  static int LoadDomainRow(unsigned long row, void* context);

  // ---- DBMS message handlers and drop-error suppression ----
  static void ServerMessageHandler(CFVServerProc* connection, char* text, uint32_t number,
                                   uint32_t severity);
  static void ServerErrorHandler(CFVServerProc* connection, char* text, uint32_t number,
                                 uint32_t severity);
  static void SuppressDropError();
  static void UnsuppressDropError();

  // ---- Stored-procedure calls ----
  // After count come count triples: a flag word (int32_t), an address and a size (int32_t).
  static NRVRC ServerCall(const char* procedure, short* reserved, unsigned short count, ...);
  // The parameters from a row set (0: none).
  static NRVRC ServerCall(const char* procedure, short table);
  // The access id under which the object is written: its own, its image's, or its nearest
  // context's; 0 (with its message) when none has one. Given a container, the container's (or its
  // image's) takes the place of the contexts' ones.
  NRV_ACCESS_ID GetUpdateAccessId(CFVObject* container = nullptr);

  // ---- SQL batch files ----
  // Runs the batch file name with texts for %1, %2, ... in order; a %n beyond the texts given
  // fails the run.
  template <typename... Texts>
  static NRVRC ServerExecuteBatchFile(const char* name, Texts... texts) {
    const char* list[] = {static_cast<const char*>(texts)..., nullptr};
    return ServerExecuteBatchFileWith(name, list, static_cast<int>(sizeof...(Texts)));
  }
  static NRVRC ServerExecuteBatchFileWith(const char* name, const char* const* texts, int count);
  // Sends the batch text (m_pstrBatch) and frees it.
  static NRVRC ServerExecuteBatch();

  // ---- Reports ----
  // Removes the bold marks ("{\\b" before and "\\}" after a bold stretch) from the text: a
  // backslash goes (with a "}" right after it), an opening brace goes (with a backslash and the
  // character after that right after it); every other character stays.
  static void StripFormattingChars(std::string& text);
  // The change-control report over the caller's display rows: nextRow moves the block's items
  // (display-row addresses) on; the user information of each object is read once per run.
  static void UpdateReport(platform::Application* application, platform::WindowHandle parent,
                           void (*nextRow)(QEXREPCBPARAM* block), int16_t reportId);
  // The security and library-manager reports over their named queries' rows.
  static void SecurityReport(platform::Application* application, platform::WindowHandle parent);
  static void LibraryManagerReport(platform::Application* application, platform::WindowHandle parent);

  // ---- Named queries ----
  // Runs the named query (or, with a text, that SQL under the name) of the repository (null: the
  // current one): rows into *result (0 when none) and/or to the row callback; object keywords are
  // answered by the Eval of the object whose handle is objectArgument.
  static NRVRC ServerExecuteQuery(const char* name, const char* text, int16_t* result,
                                  unsigned long rowHint, unsigned long objectArgument,
                                  CFVRepository* repository, NRV_KEYWORD_CALLBACK keywordCallback,
                                  NRV_ROW_CALLBACK rowCallback, void* context);
  // Runs an expanded SQL text on the connection in use; its first result goes to *result.
  static NRVRC ServerExecuteQueryText(const char* text, const char* name, int16_t* result,
                                      unsigned long rowHint, NRV_KEYWORD_CALLBACK keywordCallback,
                                      NRV_ROW_CALLBACK rowCallback, void* context);
  // The steps of ServerExecuteQueryText on a given connection, so that several queries can be
  // queued and answered in turn: the send (0, or NRVRC_NO_QUERY when the text is refused) and
  // the taking of the statement's answer into one table.
  static NRVRC ServerSendQueryText(CFVServerProc* server, const char* text);
  static NRVRC ServerTakeQueryText(CFVServerProc* server, const char* text, const char* name,
                                   int16_t* result, unsigned long rowHint,
                                   NRV_KEYWORD_CALLBACK keywordCallback,
                                   NRV_ROW_CALLBACK rowCallback, void* context);
  // A named query made ready to send: its expanded text and column aliases, the connection it
  // runs on and the row hint of its table.
  struct PreparedQuery {
    std::string name;
    std::string sql;
    std::vector<std::pair<int, std::string>> aliases;
    CFVServerProc* server = nullptr;
    unsigned long rowHint = 0;
  };
  // What ServerPrepareQuery answers for a query that only ServerExecuteQuery can run (a
  // built-in report, an unknown name, no query list yet, a query connection still to open).
  static constexpr NRVRC kQueryNeedsRunner = -1;
  // Finds and expands a query as ServerExecuteQuery does, without running or reporting
  // anything: 0 with the query ready, kQueryNeedsRunner, or the query's own answer (1 when the
  // keyword callback cancelled it).
  static NRVRC ServerPrepareQuery(const char* name, const char* text, unsigned long rowHint,
                                  unsigned long objectArgument, CFVRepository* repository,
                                  NRV_KEYWORD_CALLBACK keywordCallback, PreparedQuery& query);
  // Runs prepared queries of one connection as one queue of statements. Each answer, in order,
  // goes to take with what ServerExecuteQuery would have answered and the table (the taker's
  // from then on); take answers false to stop, and the answers left are taken and dropped.
  // Answers how many queries were answered (none on a connection that is queueing already).
  using QueryTaker = bool (*)(void* context, size_t index, NRVRC rc, int16_t table);
  static size_t ServerExecuteQueued(const std::vector<PreparedQuery>& queries, QueryTaker take,
                                    void* context);
  // Merges the consecutive rows that agree in every column but the first "+" column, joining
  // their "+" texts; answers the table to use instead of the given one (which it may free).
  static int16_t ConsolidateQuery(int16_t table);
  // Column 0 of the first row as a number (0 when there is no row).
  static NRVRC ServerExecuteIntegerQuery(const char* name, const char* text, long* value,
                                         unsigned long objectArgument, CFVRepository* repository,
                                         NRV_KEYWORD_CALLBACK keywordCallback);
  // Column 0 of the first row as a text ("" when there is no row).
  static NRVRC ServerExecuteStringQuery(const char* name, const char* text, std::string* value,
                                        unsigned long objectArgument, CFVRepository* repository,
                                        NRV_KEYWORD_CALLBACK keywordCallback);
  // The object's description ("Object Get Description") into buffer; null when there is none.
  char* ServerGetDescription(char* buffer, int size);
  // Reads the object's profile assignments ("Server Get Profile Assignments") and keeps them.
  NRVRC RetrieveProfileAssignments();
  // The built-in system reports: query-list rows without text are answered by the handler of the
  // entry of the same name instead of the server.
  using RetrieveHandler = NRVRC (*)(int index, unsigned long objectArgument,
                                    CFVRepository* repository, int16_t* result,
                                    NRV_KEYWORD_CALLBACK keywordCallback,
                                    NRV_ROW_CALLBACK rowCallback, void* context);
  struct RetrieveFunction {
    const char* name;         // the report's name, as in the query list
    const char* queryName;    // the named query the handler builds on ("" for none)
    const char* description;
    const char* author;
    RetrieveHandler handler;
  };
  static const RetrieveFunction* m_RetrieveFunctionTable;
  static int m_nRetrieveFunctionCount;

  // ---- Open state, locks and versions ----
  NRVRC MarkOpen(uint16_t mode);
  NRVRC MarkClosed();
  static uint16_t GetLockFlags(const char* lockType);
  int IsLocked(const char* lockType);
  int32_t LockedBy(char* userName);
  NRVRC UpdateVersion();

 protected:
  static int IsValidObject(CFVObject* object);
  int IsValid() const { return m_nValidityTag == NRV_VALIDITY_TAG; }
  // Puts this object at the head of its class chain; concrete constructors call it last.
  void JoinClassChain();
  void SetIdentityKeys(uint8_t keys);
  // Marks the object as released, for objects deleted other than by Drop (iterators).
  void SetReleased() { m_nFlags |= NRV_FLAG_RELEASED; }
  void SetFlag(uint16_t flag, int on) {
    if (on) m_nFlags |= flag; else m_nFlags &= static_cast<uint16_t>(~flag);
  }
  // The object's name, or string 4003 "[unnamed]" when it is empty.
  std::string NameOrUnnamed() const;

  // Fields, ordered by size so that no padding falls between them.
  PHYSICAL_PROP_HEAP_TABLE* m_pPhysicalPropTable;  // the heap table; null while the cache serves
  std::unique_ptr<CFVObjectExtra> m_pExtra;
  CFVObject* m_pImage;
  CFVObject* m_pNextInClass;
  CFVObject* m_pContext;
  CFVObject* m_pNextInContext;
  CFVSparseVector<uint16_t> m_TextPropIds;       // most objects hold no text property
  CFVSparseVector<std::string> m_TextPropValues;
  CFVObjectName m_strName;
  uint32_t m_nId;
  uint32_t m_nUseCount;
  uint32_t m_nParentId;
  NRV_ACCESS_ID m_nAccessId;
  uint32_t m_nVersion;
  NRVCOMP m_nCompareState;
  uint32_t m_nWord;
  uint16_t m_nValidityTag;
  int16_t m_nClass;
  uint16_t m_nParentRelId;
  uint16_t m_nOpenMode;
  uint16_t m_nAccessMode;
  uint16_t m_nFlags;
  uint16_t m_nFeatureCount;
  RTM_HANDLE m_hOverflowFeatures;
  RTM_HANDLE m_hProfileAssignments;
  RTM_HANDLE m_hPermissions;

 private:
  friend class CFVIdentityIndex;
  friend class CFVLookupIndex;
  friend struct LookupAccess;
  // Unlinks the object from a chain in constant time when its back link agrees with the chain,
  // else by a walk that also mends the chain's back links; false when it is not on the chain.
  bool UnlinkFromContextChain(CFVObject** head);
  bool UnlinkFromClassChain(CFVObject** head);

  CFVObjectExtra& Extra() {
    if (!m_pExtra) m_pExtra = std::make_unique<CFVObjectExtra>();
    return *m_pExtra;
  }
  uintptr_t OwnClientHandle() const { return m_pExtra ? m_pExtra->hClientHandle : 0; }
  void SetOwnClientHandle(uintptr_t handle) {
    if (handle != 0 || m_pExtra) Extra().hClientHandle = handle;
  }

  CFVObject** m_ppClassChainHead;  // the class chain the object joined, for unchaining in any state
  // Back links of the two chains (the chains are doubly linked, so leaving one costs no search).
  CFVObject* m_pPrevInClass = nullptr;
  CFVObject* m_pPrevInContext = nullptr;
  // Entries in the identity indexes of the context chain and the class chain; null when none.
  CFVIdentityMembership* m_pIdentity[2] = {nullptr, nullptr};
  bool IsIndexed() const { return m_pIdentity[0] != nullptr || m_pIdentity[1] != nullptr; }
  uint32_t m_nHandle;              // key in the process-wide handle table
  uint32_t m_nTwinHandle = 0;      // the twin's handle (0: none); a twin that went is never read
  uint8_t m_nIdentityKeys = NRV_IDENTITY_BY_ID_OR_NAME;
  uint8_t m_nLookupFlags = 0;  // which lookup indexes may hold the object (core/lookup_index)
};

// ---- Generic properties: integer values in property buffers ----
// The unsigned value of 1, 2 or 4 bytes at buffer for type 1; 0xFFFFFFFF for any other type or
// size and for a null buffer.
uint32_t IntegerFromPropertyBuffer(NRV_DATATYPE type, uint16_t size, const void* buffer);
// Writes the low 1, 2 or 4 bytes of value for type 1; any other size zeroes the buffer's size
// bytes; another type or a null buffer writes nothing.
void IntegerToPropertyBuffer(uint32_t value, NRV_DATATYPE type, uint16_t size, void* buffer);
