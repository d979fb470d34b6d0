// CFVDiagram: one data model, the container of a diagram's entities, tables, local domains, text
// blocks, subject areas, reports and physical objects, shown by the host in one client window.
// Its refresh and review drives are in scripts/refresh.cpp; its first save as a whole is in
// persistence/bulk_save.cpp, the save of its changes in scripts/diagram_update.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "zovev/decoration.h"
#include "zovev/handle_map.h"
#include "zovev/iterator.h"
#include "zovev/object.h"

// The host's callbacks of a comparison of two stored diagrams (handles of the repository, the
// first library and the first diagram): a window for the merged model (null ends the drive), its
// close, and the question before the merge is saved (2 abandons it).
using NRV_DIFF_WINDOW_CALLBACK = NRV_WINDOW (*)(NRV_HANDLE repository, NRV_HANDLE library, NRV_HANDLE diagram);
using NRV_DIFF_CLOSE_CALLBACK = void (*)(NRV_HANDLE repository, NRV_HANDLE library, NRV_HANDLE diagram);
using NRV_DIFF_QUESTION_CALLBACK = int (*)(NRV_HANDLE diagram);

class CFVDiagram : public CFVObject {
 public:
  static CFVObject* m_pFirst;  // the diagram class chain, newest first

  // Status word bits.
  static constexpr uint16_t kStatusStored = 0x2;             // set by the open and the save
  static constexpr uint16_t kStatusReviewNotApplied = 0x10;  // the host's: review choices not applied

  CFVDiagram(const char* name, CFVObject* context, uint32_t id);
  ~CFVDiagram() override;

  // ---- Overrides of the object's operations ----
  // Clears the client handles of the contents, takes the window from any other diagram bound to
  // it and binds this diagram to it.
  NRVRC SetWindow(NRV_WINDOW window) override;
  NRVRC Close(uint16_t mode) override;
  // The drives of scripts/refresh.cpp. Refresh rebuilds the window from what the server holds
  // now (in merge mode with the user's changes played on top): 0, 1 for an abandoned review or
  // a failure after the server's diagram was made (the window then shows what it read), or the
  // failing result of the library's refresh, the status request or the window read. Review shows
  // the user's unsaved changes and rebuilds the window without those cancelled: 0 (also for an
  // abandoned review) or the failing result. Neither writes anything to the server, and the
  // diagram keeps its stored image. Refresh unbinds the diagram from the window once it reads
  // the window; Review only when it rebuilds the window.
  NRVRC Refresh(NRV_WINDOW window, NRV_REVIEW_CALLBACK review, int merge) override;
  NRVRC Review(NRV_WINDOW window, NRV_REVIEW_CALLBACK review) override;
  // The save drive (scripts/diagram_update.cpp): reads the window, builds the script from the
  // stored image to what the window shows, reviews it and executes it, directly or through the
  // window; a diagram never stored is written whole. other is 0 or a diagram's handle for a merge.
  // Answers 0 (saved, or nothing to save), 1 (cancelled, or a failure after the window was
  // emptied) or the failing result of the window read, the bulk save or the build.
  NRVRC Update(NRV_WINDOW window, uint32_t other, NRV_REVIEW_CALLBACK review, int retrieve, int, int,
               int) override;
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  void AssignTo(CFVObject* target) override;
  void DontSkip() override;
  NRVRC Disconnect() override;
  int IsModified(CFVObject* other) override;
  CFVObject* ObjectFromClientHandle(void* clientHandle) override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  CFVObject** GetContextChainAnchor(int16_t classId) override;
  uint32_t ReferenceObjFromId(uint32_t id) override;
  CFVIterator* GetIterator(uint16_t order) override;
  int Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId) override;
  NRVRC SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) override;
  NRVRC GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) override;
  // "Description" always compares as identical.
  NRVCOMP CompareTextProp(CFVObject* other, const char* name) override;
  // The holder's verdict, then that of each subject area holding permissions that has the
  // target's entity (or text block) as a member.
  int HasPermission(CFVObject* target, uint16_t action, CFVUpdate* update) override;
  using CFVObject::HasPermission;
  NRV_WINDOW GetWindow() override { return m_hWindow; }
  uint16_t GetDBMSId() override { return m_nDBMSId; }

  // ---- Loading (persistence/) ----
  // Opens the diagram of an open library, or refreshes it in place (mode bit 0x0008).
  NRVRC Open(uint16_t mode) override;
  NRVRC QueryEntities(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryTextBlocks(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryDependencies(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QuerySubtypes(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryAttributes(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryAttributeGroups(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryTables(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QuerySynonyms(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryColumns(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryIndexes(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QuerySubjectAreas(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryStoredDisplays(OBJECT_OPEN_WORKAREA* work) override;
  NRVRC QueryReports(int16_t* table, int refresh, uint32_t hint) override;
  // A set property of "DBMS" cannot be merged into another diagram.
  int UpdateIsUnmergeable(CFVUpdate* update) override;
  // "Invalid parent attribute specified for foreign key '%s' in '%s'", 15.
  NRVRC HandleMissingParentAtt(CFVAttribute* attribute, CFVIdMap* idMap) override;
  // "Bad %s id %ld in %s '%s' on %s %s", 15 (owner may be null).
  NRVRC HandleMissingObject(const char* className, const char* name, CFVObject* owner, uint32_t id,
                            const char* missingClass) override;
  // Hides the entity when the row's cell of the column is nonzero.
  virtual void ProcessHiddenFlag(unsigned int column, unsigned long row, CFVEntity* entity);
  // The "Inherit PK" and "Inherit Rel." fonts and colours the decoration table lacks; 0.
  NRVRC AddInheritedDecor();
  // Reloads the permissions of every subject area of the diagram.
  NRVRC RefreshPermissions();

  // ---- Server writes (persistence/container_writes.cpp) ----
  // Creates the diagram in its library under the library's access (11 without a library, 12
  // without an access), releases the "Edit" lock the create leaves and takes the version the
  // server answers; the created and updated times become now.
  NRVRC ServerCreate() override;
  // Deletes the diagram with its contents through its own access, then closes it (keeping the
  // access when the delete went through).
  NRVRC ServerDelete() override;
  // "DBMS" and "Client", else the base property write.
  NRVRC ServerSetProperty(const char* name) override;
  // First save as a whole (persistence/bulk_save.cpp): under the "Design" lock writes the
  // diagram's properties, its fonts and colours the repository lacks and all its contents by
  // bulk copy, then the counts (nrv_diagram_post_load); one transaction on 174 that a failure
  // rolls back. The diagram must be stored and open. The run is closed on every path.
  NRVRC ServerBulkSave() override;
  // Row loaders of the diagram's queries (the work area is the context).
  static int LoadEntityRow(unsigned long row, void* context);
  static int LoadTextBlockRow(unsigned long row, void* context);
  static int LoadDependencyRow(unsigned long row, void* context);
  static int LoadSubtypeRow(unsigned long row, void* context);
  static int LoadAttributeRow(unsigned long row, void* context);
  static int LoadAttGroupRow(unsigned long row, void* context);
  static int LoadTableRow(unsigned long row, void* context);
  static int LoadSynonymRow(unsigned long row, void* context);
  static int LoadColumnRow(unsigned long row, void* context);
  static int LoadIndexRow(unsigned long row, void* context);
  static int LoadSubjectAreaRow(unsigned long row, void* context);
  static int LoadStoredDisplayRow(unsigned long row, void* context);
  static int LoadFeatureRow(unsigned long row, void* context);

  // ---- Child diagrams (persistence/child_diagram.cpp) ----
  // Makes a child diagram of this open diagram shown in its window from the subject area named
  // (null or empty: the visible entities), stores it under the macro relationship (may be empty)
  // and shows it in the window; child is null unless the answer is 0.
  NRVRC CreateChild(const char* subjectAreaName, const char* childName, const char* macroRelationship,
                    CFVDiagram*& child);
  // Marks the entities of the sub-diagram (subject area may be null) and skips what is left out:
  // 0 or 44.
  NRVRC MarkSubdiagram(CFVSubjectArea* subjectArea);
  // Links each object of this child to its stored counterpart in parent: 0, 48 or 49.
  NRVRC FindParents(CFVDiagram* parent);
  // The first subject area named exactly name (null: the main subject area's name); null when none.
  CFVSubjectArea* GetSubjectAreaByName(const char* name);

  // ---- Snapshots (persistence/snapshot.cpp) ----
  // Freezes the diagram in a new stored diagram under name; its id, or 0 after a failure that
  // was reported by message. The diagram and its library are as before on every path.
  unsigned long Snapshot(const char* name, const char* description);

  // ---- Comparing two stored diagrams (scripts/diagram_diff.cpp) ----
  // Loads both diagrams with their libraries, reviews the script that turns the second into the
  // first and, when differences were cancelled, saves the second plus the kept differences into
  // the first through the window. 0, 1 (the question answered 2), 15 (a diagram not found) or
  // the failing result of a step. Nothing the host holds is changed.
  static NRVRC Diff(uint32_t firstId, uint32_t secondId, NRV_REVIEW_CALLBACK review, NRV_DIFF_WINDOW_CALLBACK window,
                    NRV_DIFF_CLOSE_CALLBACK close, NRV_DIFF_QUESTION_CALLBACK question, void* userPointer);

  // ---- Operations added after the object's ----
  virtual int GetEAProperty(NRV_WINDOW window, void* item1, void* item2, uint32_t id);
  // The successor id kept for an attribute (by its object id) whose successor was not loaded; 0
  // when none. Setting it again replaces it.
  virtual uint32_t GetDanglingSuccessorId(CFVAttribute* attribute);
  virtual void SetDanglingSuccessorId(CFVAttribute* attribute, uint32_t successorId);
  virtual void ExtractSubDiagram(CFVIdMap* idMap);
  virtual int DiscardDuplicateObject(uint32_t id, CFVIdMap* idMap);

  size_t GetDanglingSuccessorCount() const { return m_DanglingSuccessors.size(); }

  // The first diagram on the class chain bound to window; null when none (or for no window).
  static CFVDiagram* DiagramFromWindow(NRV_WINDOW window);

  // The diagram's key-migration walker (null only when the factory could not make one), and
  // that of the diagram bound to window.
  CFVMigrator* GetMigrator() const { return m_pMigrator; }
  static CFVMigrator* GetMigrator(NRV_WINDOW window);
  // New empty row sets of the host's trigger layout and trigger-column layout; the caller frees
  // them.
  static RTM_HANDLE GetRtmTriggers();
  static RTM_HANDLE GetRtmTriggerUpdCols();
  // Clears the visited mark of every relationship.
  void InitRelVisitedFlags();
  // Rebuilds every entity's logical order from the successor ids left by the loader, timed.
  void SortAttributesByLogicalOrder(CFVIdMap* idMap);
  // Puts the unified attributes of every entity next to each other.
  void ConsolidateUnifiedAttributes();
  // Lets every subtype relationship resolve its discriminator attribute.
  void SetDiscriminators();
  // Lets every relationship determine its type from the keys it carries (only the dependency
  // form changes).
  void DetermineRelTypes();
  // Lets every table, in the order of the table chain, choose its primary-key index.
  void DeterminePKIndexes();

  void SetAsTemplate(int flag) { m_bTemplate = flag; }
  int IsTemplate() const { return m_bTemplate; }
  uint16_t GetClientId() const { return m_nClientId; }
  void SetClientId(uint16_t id) { m_nClientId = id; }
  void SetDBMSId(uint16_t id) { m_nDBMSId = id; }
  uint32_t GetChildDiagramId() const { return m_nChildDiagramId; }
  void SetChildDiagramId(uint32_t id) { m_nChildDiagramId = id; }
  NRV_HANDLE GetLibraryHandle() const { return m_hLibrary; }
  void SetLibraryHandle(NRV_HANDLE handle) { m_hLibrary = handle; }
  RTM_HANDLE GetTriggerUpdateCols() const { return m_hTriggerUpdateCols; }
  // Frees the row set held until now and keeps the new one.
  void SetTriggerUpdateCols(RTM_HANDLE table);
  void IncrementEntityCount() { ++m_nEntityCount; }
  void DecrementEntityCount() { --m_nEntityCount; }
  int32_t GetEntityCount() const { return m_nEntityCount; }
  int32_t GetObjectCount() const { return m_nObjectCount; }
  const NRV_TM& GetCreated() const { return m_Created; }
  const NRV_TM& GetUpdated() const { return m_Updated; }
  void SetCreated(const NRV_TM& when) { m_Created = when; }
  void SetUpdated(const NRV_TM& when) { m_Updated = when; }
  uint16_t GetStatus() const { return m_nStatus; }
  void SetStatus(uint16_t status) { m_nStatus = status; }
  // The object last created in the diagram's window; null once it is gone.
  void SetInserted(CFVObject* object);
  CFVObject* GetInserted() const;
  // The main subject area's member: nothing here sets it but AssignTo; Close clears it.
  CFVObject* GetMainSubjectAreaMember() const;
  void SetMainSubjectAreaMember(CFVObject* object);
  CFVHandleMap* GetHandleMap() { return &m_HandleMap; }

  // ---- Decorations ----
  // The fonts and colours the diagram uses, in the order they were added. The table takes over
  // the caller's use of each decoration added and gives it back on close and destruction.
  int AddDecor(CFVDecoration* decoration);
  // Takes the entry out (later ones move up); its use passes back to the caller.
  void RemoveDecor(int index);
  CFVDecoration* GetDecoration(int index) const;
  int GetSizeDiagDecorTable() const { return static_cast<int>(m_Decorations.size()); }
  // The first decoration of the name (exact) whose class matches: any class, a plain
  // decoration, or the one asked for.
  CFVDecoration* FindDecoration(const char* name, DECOR_CLASS cls) const;
  // The first decoration of the name of the first one with the client index.
  CFVDecoration* FindDecoration(int32_t clientIndex, DECOR_CLASS cls) const;
  // The fallbacks of the text parts; kept by handle, so one that went reads as none.
  CFVFont* GetDefaultFont() const;
  CFVColor* GetDefaultBGColor() const;
  CFVColor* GetDefaultFGColor() const;
  void SetDefaultFont(CFVFont* font);
  void SetDefaultBGColor(CFVColor* color);
  void SetDefaultFGColor(CFVColor* color);

  // The table of text-part slots. A slot outside it answers null.
  static DIAG_DECOR_LIST* GetDecorListItem(int index);
  static int GetSizeDiagDecorList() { return m_SizeDiagDecorList; }
  static DIAG_DECOR_LIST* FindDecorListItem(DECOR_TYPE kind, const char* className, const char* partName);
  static CFVDecoration* FindDefaultDecor(DECOR_TYPE kind, const char* className, const char* partName);
  // The decoration a text part uses (null: the default applies, or the slot is outside the
  // table), and the recording of a named one in the host's record (1 when it was changed).
  CFVDecoration* GetTextParmDecor(TEXT_PARM* record, int index);
  int SetTextParmDecor(TEXT_PARM* record, int index, const char* name);

  static DIAG_DECOR_LIST m_DiagDecorList[];
  static const int m_SizeDiagDecorList;

 protected:
  // The successor id kept under an attribute id; 0 when none.
  uint32_t DanglingSuccessorOf(uint32_t attributeId) const;

 private:
  PHYSICAL_PROP_TABLE* GetPhysicalPropCache() override { return &m_PhysicalPropCache; }
  unsigned int GetExpectedPhysicalProps() override { return kExpectedPhysicalProps; }
  unsigned int GetExpectedPhysicalPropValues() override { return kExpectedPhysicalProps; }

  static constexpr uint16_t kExpectedPhysicalProps = 30;

  uint32_t m_nChildDiagramId = 0;
  std::unordered_map<uint32_t, uint32_t> m_DanglingSuccessors;  // attribute id -> successor id
  NRV_WINDOW m_hWindow = 0;
  uint16_t m_nDBMSId = 0;
  NRV_HANDLE m_hLibrary = 0;
  int32_t m_bTemplate = 0;
  uint16_t m_nClientId = 0;
  NRV_TM m_Created;
  NRV_TM m_Updated;
  int32_t m_nEntityCount = 0;
  int32_t m_nObjectCount = 0;
  RTM_HANDLE m_hTriggerUpdateCols = 0;
  PHYSICAL_PROP_CACHE<kExpectedPhysicalProps, kExpectedPhysicalProps> m_PhysicalPropCache;
  uint16_t m_nStatus = 0;
  CFVObject* m_pFirstEntity = nullptr;
  CFVObject* m_pFirstTable = nullptr;
  CFVObject* m_pFirstDomain = nullptr;
  CFVObject* m_pFirstSubjectArea = nullptr;
  CFVObject* m_pFirstTextBlock = nullptr;
  CFVObject* m_pFirstReport = nullptr;
  CFVObject* m_pFirstPhysicalObj = nullptr;
  // Links kept with the object's handle, so that an object that went is never followed.
  CFVObject* m_pInserted = nullptr;
  NRV_HANDLE m_hInserted = 0;
  CFVObject* m_pMainSubjectAreaMember = nullptr;
  NRV_HANDLE m_hMainSubjectAreaMember = 0;
  CFVHandleMap m_HandleMap;
  CFVMigrator* m_pMigrator = nullptr;  // owned
  std::vector<CFVDecoration*> m_Decorations;  // one use of each
  NRV_HANDLE m_hDefaultFont = 0;
  NRV_HANDLE m_hDefaultBGColor = 0;
  NRV_HANDLE m_hDefaultFGColor = 0;

  // Gives back the use of every decoration and empties the table.
  void DropDecorations();

  // Steps of the open: the phases with their fix-ups and laps, the attribute fix-ups, the
  // report rows and the release of what the server deleted.
  NRVRC LoadContents(CFVIdMap& map, CFVDomainUseMap& domainUse, int refresh, CFVTimer& timer, int16_t& reports);
  // reloaded: the attributes a refresh reloaded, by handle (an open passes none).
  NRVRC FixUpAttributes(CFVIdMap& map, int refresh, const std::vector<uint32_t>& reloaded);
  NRVRC LoadReportRows(CFVIdMap& map, RTM_HANDLE table, int refresh);
  NRVRC DropDeleted(CFVIdMap& map, RTM_HANDLE table);
};

// The diagram's walk over its seven chains: each entity followed by its contents, tables,
// domains, subject areas, reports, text blocks, physical objects. Skipped objects are passed over
// unless order bit 8 is set; in the walk over everything a skipped entity's contents are still
// walked, in a walk by class they are not. The descents into each table and subject area come
// with their iterators.
class CFVDiagramIterator : public CFVIterator {
 public:
  CFVDiagramIterator(CFVDiagram* diagram, uint16_t order);
  ~CFVDiagramIterator() override;

  void Initialize(int select) override;
  int Yields(uint16_t classId) override;
  CFVObject* Get() override;
  // The entity, table and subject-area sub-iterators take the order too.
  void SetOrder(uint16_t order) override;
  const char* GetClassName() override { return "Diagram Iterator"; }

 private:
  CFVObject** StageAnchor(int stage) const override;

  // Made with the iterator for no entity and pointed at each entity in turn; owned.
  CFVIterator* m_pEntityIterator = nullptr;
  // The same for the tables.
  CFVIterator* m_pTableIterator = nullptr;
  // The same for the subject areas.
  CFVIterator* m_pSubjectAreaIterator = nullptr;
};
