// CFVPhysicalObj and its kinds: the named objects of a model's physical design (storage objects,
// trigger templates, table triggers, script and procedure templates, defaults, validation rules
// and their valid values, edit styles, display formats). Every kind shares one class id and one
// class chain; the kind is told by the type id. Their values are physical and text properties.
#pragma once
#include <cstdint>
#include <string>

#include "rowset/rtm.h"
#include "zovev/object.h"
#include "zovev/physical_props.h"

class CFVRepository;
class CFVTable;
class CFVDiagram;

class CFVPhysicalObj : public CFVObject {
 public:
  static CFVObject* m_pFirst;       // the class chain of every physical object, newest first
  static uint16_t m_nMergeOption;   // the merge option in force for physical objects

  CFVPhysicalObj(uint16_t classId, const char* name, uint16_t systemId, uint16_t typeId, CFVObject* context,
                 uint32_t id);
  CFVPhysicalObj(const char* name, uint16_t systemId, uint16_t typeId, CFVObject* context, uint32_t id);
  ~CFVPhysicalObj() override;

  static CFVObject* GetFirstInClass() { return m_pFirst; }

  uint16_t GetType() override { return m_nType; }
  uint16_t GetSysId() override { return m_nSysId; }
  // Without a script: takes the target's type and system, then the base rule.
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  // The base verdict when decided, else type, system and exact name.
  NRVCOMP CompareIdentity(CFVObject* other) override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  // 1 when the server counts references to this object; a failed call also answers 1 so that
  // nothing is deleted on a guess.
  int CheckDependentObjects() override;
  // [type name ][{\b]name[\}]; an empty name stays empty.
  void GetScriptName(std::string& out, int bold, int withType) override;
  uint16_t GetSubclassId() override { return GetType(); }
  // One more than the highest order of the physical objects this one references.
  uint16_t GetCreateOrder() override;
  uint16_t GetRows() override { return 2; }
  uint16_t GetCurrentMergeOption() override { return m_nMergeOption; }
  virtual const char* GetDisplayString() { return GetName(); }
  // nrv_physical_obj_create, then the physical properties. Created in a library the object is
  // opened there with an edit lock and takes the server's version; elsewhere it gets version 1.
  NRVRC ServerCreate() override;
  // nrv_physical_obj_delete; nothing for an object never stored.
  NRVRC ServerDelete() override;

  // Whether physical objects of the type named must be read again for object (open on the
  // server): 1 when the server lists one of that type changed since the object was opened.
  static int NeedsRefresh(CFVObject* object, const char* typeName);

  // Writes the container's objects of this class into their repository table(s) in the open
  // bulk-copy run (bulk_populate.cpp).
  static NRVRC ServerPopulate(CFVIterator* container);

 protected:
  void SetTypeId(uint16_t type) { m_nType = type; }

 private:
  uint16_t m_nSysId = 0;
  uint16_t m_nType = 0;
  uint16_t m_nWalkFlags = 0;  // 0x1 while GetCreateOrder runs on this object
};

// A trigger of one table; the table is a link without a use (a gone table reads as none).
class CFVTableTrigger : public CFVPhysicalObj {
 public:
  CFVTableTrigger(const char* name, uint16_t systemId, uint16_t typeId, CFVObject* context, uint32_t id);
  ~CFVTableTrigger() override;

  // Without a script: re-points the table to the counterpart of the target's table.
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  NRVCOMP CompareIdentity(CFVObject* other) override;
  uint16_t GetCreateOrder() override { return 509; }
  // The physical object's create, then the kind's text properties in their order.
  NRVRC ServerCreate() override;
  // The table's create or delete and its trigger-list changes go above the trigger's.
  void FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) override;

  CFVTable* GetTable() const;
  void SetTable(CFVTable* table);

 private:
  NRV_HANDLE m_hTable = 0;
};

class CFVUserTriggerTemplate : public CFVPhysicalObj {
 public:
  CFVUserTriggerTemplate(const char* name, uint16_t systemId, uint16_t typeId, CFVObject* context, uint32_t id);
  ~CFVUserTriggerTemplate() override;
  uint16_t GetCreateOrder() override { return 507; }
  // The physical object's create, then the kind's text properties in their order.
  NRVRC ServerCreate() override;
};

// A read-only template of the repository: every write is refused (and reported as done, so
// that a script holding it goes on), and it never takes another's values.
class CFVBuiltinTriggerTemplate : public CFVPhysicalObj {
 public:
  CFVBuiltinTriggerTemplate(const char* name, uint16_t systemId, uint16_t typeId, CFVRepository* repository,
                            uint32_t id);
  ~CFVBuiltinTriggerTemplate() override;

  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  NRVCOMP CompareIdentity(CFVObject* other) override;
  NRVRC ServerCreate() override;
  NRVRC ServerSetProperty(const char* name) override;
  NRVRC ServerDelete() override;
  NRVRC ServerSetPhysicalProp(uint16_t property, int valueIndex) override;
  NRVRC ServerClearPhysicalProp(uint16_t property) override;
  uint16_t GetCreateOrder() override { return 508; }
};

class CFVPrePostTemplate : public CFVPhysicalObj {
 public:
  CFVPrePostTemplate(const char* name, uint16_t systemId, uint16_t typeId, CFVObject* context, uint32_t id);
  ~CFVPrePostTemplate() override;
  uint16_t GetCreateOrder() override { return 505; }
  // The physical object's create, then the kind's text properties in their order.
  NRVRC ServerCreate() override;
};

class CFVStoredProcTemplate : public CFVPhysicalObj {
 public:
  CFVStoredProcTemplate(const char* name, uint16_t systemId, uint16_t typeId, CFVObject* context, uint32_t id);
  ~CFVStoredProcTemplate() override;
  uint16_t GetCreateOrder() override { return 506; }
  // The physical object's create, then the kind's text properties in their order.
  NRVRC ServerCreate() override;

  // The "Is Schema" property; 0 when it cannot be read.
  int SPIsSchemaLevel();
  // 1 when the diagram's tables reference this template more than once in all.
  int IsReferencedByMoreThanOne(CFVDiagram* diagram);
};

class CFVDefault : public CFVPhysicalObj {
 public:
  CFVDefault(const char* name, uint16_t systemId, CFVObject* context, uint32_t id);
  ~CFVDefault() override;
  uint16_t GetCreateOrder() override { return 502; }
  PHYSICAL_PROP_TABLE* GetPhysicalPropCache() override { return &m_Cache; }
  unsigned int GetExpectedPhysicalProps() override { return 2; }
  unsigned int GetExpectedPhysicalPropValues() override { return 2; }

  const char* GetServerValue();
  int DefaultIsSpBind();
  static RTM_HANDLE GetRtm();

 private:
  PHYSICAL_PROP_CACHE<2, 2> m_Cache;
};

class CFVValidationRule : public CFVPhysicalObj {
 public:
  CFVValidationRule(const char* name, uint16_t systemId, CFVObject* context, uint32_t id);
  ~CFVValidationRule() override;
  uint16_t GetCreateOrder() override { return 501; }
  // The physical object's create, then the kind's text properties in their order.
  NRVRC ServerCreate() override;
  PHYSICAL_PROP_TABLE* GetPhysicalPropCache() override { return &m_Cache; }
  unsigned int GetExpectedPhysicalProps() override { return 2; }
  unsigned int GetExpectedPhysicalPropValues() override { return 2; }

  const char* GetServerRule();
  const char* GetServerWarning();
  const char* GetClientRule();
  const char* GetClientWarning();
  int32_t GetClientType();
  int RuleIsSpBind();
  static RTM_HANDLE GetRtm();

 private:
  PHYSICAL_PROP_CACHE<2, 2> m_Cache;
};

// A value of one validation rule; the rule is a link without a use.
class CFVValidValue : public CFVPhysicalObj {
 public:
  CFVValidValue(const char* name, uint16_t systemId, CFVObject* context, uint32_t id);
  ~CFVValidValue() override;
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  NRVCOMP CompareIdentity(CFVObject* other) override;
  // A valid value goes with its rule: no server check.
  int CheckDependentObjects() override { return 0; }
  uint16_t GetCreateOrder() override { return 500; }
  // The physical object's create, then the kind's text properties in their order.
  NRVRC ServerCreate() override;
  // The rule's create or delete and its value-list changes go above the value's.
  void FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) override;
  PHYSICAL_PROP_TABLE* GetPhysicalPropCache() override { return &m_Cache; }
  unsigned int GetExpectedPhysicalProps() override { return 1; }
  unsigned int GetExpectedPhysicalPropValues() override { return 1; }

  CFVValidationRule* GetValidationRule() const;
  void SetValidationRule(CFVValidationRule* rule);
  static RTM_HANDLE GetRtm();

 private:
  PHYSICAL_PROP_CACHE<1, 1> m_Cache;
  NRV_HANDLE m_hRule = 0;
};

class CFVEditStyle : public CFVPhysicalObj {
 public:
  CFVEditStyle(const char* name, uint16_t systemId, CFVObject* context, uint32_t id);
  ~CFVEditStyle() override;
  uint16_t GetCreateOrder() override { return 504; }
  // The physical object's create, then the kind's text properties in their order.
  NRVRC ServerCreate() override;
  static RTM_HANDLE GetRtm();
};

class CFVDisplayFormat : public CFVPhysicalObj {
 public:
  CFVDisplayFormat(const char* name, uint16_t systemId, CFVObject* context, uint32_t id);
  ~CFVDisplayFormat() override;
  uint16_t GetCreateOrder() override { return 503; }
  // The physical object's create, then the kind's text properties in their order.
  NRVRC ServerCreate() override;

  const char* GetServerValue();
  const char* GetClientValue();
  static RTM_HANDLE GetRtm();
};
