// Update scripts: the ordered list of updates that turns one image of a container into another,
// kept in ascending order of order numbers with a bucket index and skip links; the kinds of
// script, the host's peer of a script, and the display rows a script renders into for review.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zovev/update.h"

class CFVClientUpdateScript;
class CFVLinkIndex;

class CFVUpdateScript {
 public:
  static constexpr int kBuckets = 1000;

  explicit CFVUpdateScript(CFVObject* container);
  // Deletes every update still in the list; images, display rows and the client peer are not
  // touched, but the peer no longer names the script.
  virtual ~CFVUpdateScript();
  CFVUpdateScript(const CFVUpdateScript&) = delete;
  CFVUpdateScript& operator=(const CFVUpdateScript&) = delete;

  // ---- Virtual operations, in slot order ----
  virtual void ApplyMergeOptions();
  virtual int IsToBeDisplayed(CFVUpdate* update, int abbreviate);
  virtual NRVRC WindowExecute(NRV_WINDOW window, int flag);
  virtual int IsRefreshSubjectAreas();
  virtual int IsAbbreviatedDisplayNeeded();
  virtual int IsAbbreviateDisplay();

  // ---- The ordered list ----
  // Inserts in order (after every update of the same order number); the update's script
  // becomes this one.
  void Insert(CFVUpdate* update);
  // The first update in list order of the action (m_nDoNothing: any) whose object, or the image
  // of whose object, is the object (null: any object); null when none.
  CFVUpdate* Find(uint16_t actionId, CFVObject* object);
  CFVUpdatePosition GetHeadPosition();
  CFVUpdatePosition GetTailPosition();
  // The update at the position; the position moves on (or back), to none past the end.
  CFVUpdate* GetNext(CFVUpdatePosition& position);
  CFVUpdate* GetPrev(CFVUpdatePosition& position);
  CFVUpdate* GetAt(const CFVUpdatePosition& position) const;
  // Takes the entry out of the list only (the update is neither unlinked nor deleted). The
  // bucket index, the skip links and the runs of order numbers are kept current.
  void RemoveAt(CFVUpdatePosition position);
  int IsEmpty() const { return m_Updates.empty() ? 1 : 0; }
  uint32_t GetCount() const { return static_cast<uint32_t>(m_Updates.size()); }
  int IsLarge() const { return m_Updates.size() >= 1000 ? 1 : 0; }
  int HasDeletes();
  uint32_t GetCancelCount() const;

  // Links child under parent: refused (0) for a self link, a link that exists in either
  // direction, and one that would close a cycle; 1 when made. Needs no script.
  static int LinkParentChild(CFVUpdate* parent, CFVUpdate* child);
  // The sibling index the linking rules read, made on first use. It holds what the update
  // chains, images and sequences were when it was made: ResetLinkIndex drops it, and the linking
  // pass does so once the chains are threaded, before the rules run.
  CFVLinkIndex& GetLinkIndex();
  void ResetLinkIndex();

  // ---- Building ----
  // Fills the script with the updates that turn pre into post: matches the objects of the two
  // images, creates what only post holds, deletes what only pre holds (none with noDeletes),
  // transforms every changed pair and links related updates. New objects lose their ids with
  // clearNewIds. Always 0.
  NRVRC Build(CFVObject* pre, CFVObject* post, int noDeletes, int historical, int clearNewIds);
  // Builds the per-object update chains and links related updates through the objects' rules.
  void LinkUpdates();
  // Links update under every parent of sibling, in sibling's parent order.
  void MakeSibling(CFVUpdate* update, CFVUpdate* sibling);
  // Each cancelled change of other keeps alive what it still refers to: the first delete here of
  // such an object is cancelled by the user. Always 0.
  NRVRC RemoveCancelledDeletes(CFVUpdateScript* other);
  // On a new, empty script: the converse of every update of source, then the links.
  void Build2WayConflicts(CFVUpdateScript* source);
  // Pairs the display rows of this script with those of other's through their converse rows,
  // then applies the review callback to both lists.
  void MakeParallel(CFVUpdateScript* other, CFVDisplayList* rows, CFVDisplayList* otherRows);

  // ---- Permissions ----
  // Cancels for security every update whose permission check fails, each with the whole trees
  // it stands in; answers the kinds refused (1 create, 2 delete, 4 any other change).
  uint16_t EnforcePermissions();
  // Cancels for security every update below each parentless update above the update (the update
  // itself included).
  void PermissionCancel(CFVUpdate* update);

  // ---- Conflicts and cancellation ----
  // Pairs the updates of this script and other that touch the same thing as each other's
  // converse (a later partner of an update replaces an earlier one as its converse).
  void FindConflicts(CFVUpdateScript* other);
  // Cancels one update of every conflicting pair automatically: this script's first, or the
  // other's first when this script is historical.
  void Reconcile(CFVUpdateScript* other);
  // Every automatic cancel below a parentless automatically cancelled update becomes the user's
  // retain, its converse the user's cancel.
  void ReverseReconciler();
  // Cancels first automatically when it can be cancelled, else second when that can be.
  void ResolveConflict(CFVUpdateScript* script, CFVUpdate* first, CFVUpdate* second);
  // Marks the converse of every active pair cancelled automatically where it can be cancelled.
  void ForceServerCancel(CFVUpdateScript* other);
  // Cancels for security every active update without converse that its object cannot merge.
  void CancelUnmergeableUpdates();
  // 1 when some delete would leave dependent objects (each such delete is cancelled for
  // security with its trees), else 0.
  int CheckDependentObjects();
  // Removes the cancelled updates that would only undo what other did (nothing on a historical
  // script): every removal is decided before any update is deleted.
  void RemoveUndos(CFVUpdateScript* other);
  // Removes the display feature changes of stored displays and diagrams.
  void RemoveFocusChanges();
  // Removes feature clears and member removals.
  void RemoveSASDChanges();
  // Moves source's deletes of library-level objects to the head of this script (in the reverse
  // of their order there); they belong to this script from then on.
  void MoveDeletes(CFVUpdateScript* source);
  // Takes the property and physical property changes of library-level objects out of the list;
  // they keep their links and are deleted with the script.
  void RemoveLibraryDoSetProperty();

  // ---- Rendering for review ----
  // Renders the script into a new display list (the caller owns it and frees it with
  // DeleteDisplay).
  CFVDisplayList* GetEnglish();
  static void DeleteDisplay(CFVDisplayList* rows);
  // The first row whose column holds the value; null when none. The rows of each value are
  // indexed: the index is read again once a row is made, deleted or set, or the list's length,
  // first or last row changes (a list reordered in place keeping those is read as it was).
  static CFVUpdateDisplay* FindInDisplay(CFVDisplayList* rows, NRV_UPDATE_COLUMN column, uint64_t value);
  // Fills the status column of the rows from their updates and clears their toggle requests.
  static void SetScriptFlags(CFVDisplayList* rows);
  // The library's apply callbacks of the review protocol.
  static void ApplyReviewCallback(void* rows, void* script, void* otherRows, void* otherScript);
  static void ReviewMessageCallback(void* rows, void* script, void* otherRows, void* otherScript);
  static void ReviewOpenDiagramCallback(void* rows, void* script, void* otherRows, void* otherScript);
  static void ReviewSnapshotCallback(void* rows, void* script, void* otherRows, void* otherScript);
  static void ReviewLockedCallback(void* rows, void* script, void* otherRows, void* otherScript);

  // ---- Execution ----
  // Writes every update that is not cancelled to the server in one transaction, between a start
  // and a commit of the script's record there: 0, 1 when the user declined to run beside another
  // active script, else the failing code (everything sent is rolled back, and the ids, versions,
  // accesses and locks the run took in memory are given back).
  NRVRC ServerExecute();
  // The progress of the run after each executed update, to the host's status hook.
  void ShowExecutionProgress();
  // Opens and edit-locks the object of every update but a create; 17 when any could not be.
  NRVRC LockUpdatedObjects();
  // Releases the edit lock of every update's object and closes it. Always 0.
  NRVRC UnlockUpdatedObjects();
  // After a run, brings the pre-image up to date with what was written. Always 0.
  NRVRC UpdatePreImage();

  // ---- State ----
  CFVObject* GetContainer() const { return m_Container.Get(); }
  CFVClientUpdateScript* GetFVClientUpdateScript() const { return m_pClientPeer; }
  // Links the peer both ways (a former peer no longer names the script).
  void SetFVClientUpdateScript(CFVClientUpdateScript* peer);
  CFVObject* GetPreImage() const { return m_PreImage.Get(); }
  void SetPreImage(CFVObject* image) { m_PreImage.Set(image); }
  CFVObject* GetPostImage() const { return m_PostImage.Get(); }
  void SetPostImage(CFVObject* image) { m_PostImage.Set(image); }
  uint32_t GetExecuteCount() const { return m_nExecuteCount; }
  void SetExecuteCount(uint32_t count) { m_nExecuteCount = count; }
  int IsHistorical() const { return m_bHistorical; }
  void SetHistorical(int historical) { m_bHistorical = historical; }
  uint32_t GetScriptId() const { return m_nScriptId; }
  void SetScriptId(uint32_t id) { m_nScriptId = id; }
  int Is2WayConflicts() const { return m_b2WayConflicts; }
  void Set2WayConflicts(int on) { m_b2WayConflicts = on; }
  void AbbreviateDisplay(int on) { m_bAbbreviateDisplay = on; }
  // The abbreviate-display flag as stored (the rendering reads it so).
  int GetAbbreviateDisplayFlag() const { return m_bAbbreviateDisplay; }

 protected:
  void ResetIndex();
  // The nearest bucket below b that holds a position; -1 when none.
  int NearestBucketBelow(int b) const;
  // Whether child is among the updates reached by walking up from update.
  static bool IsAbove(CFVUpdate* child, CFVUpdate* update);

  CFVClientUpdateScript* m_pClientPeer = nullptr;
  CFVLink<CFVObject> m_Container;
  CFVLink<CFVObject> m_PreImage;
  CFVLink<CFVObject> m_PostImage;
  CFVUpdateList m_Updates;
  std::array<CFVUpdatePosition, kBuckets> m_Buckets{};
  // One bit per bucket that holds a position, to find the nearest one below a bucket quickly.
  std::array<uint64_t, (kBuckets + 63) / 64> m_BucketBits{};
  // The order number of each bucket's update, so an insertion reads no other update.
  std::array<uint16_t, kBuckets> m_BucketOrders{};
  // The runs of equal order numbers in the list, by order number: its first and last updates,
  // so an insertion goes after the last of the nearest run at or below its number at once. The
  // first update of a run of several has a skip link to a later one of the run.
  struct OrderRun {
    CFVUpdateList::iterator first;
    CFVUpdateList::iterator last;
  };
  // A small script keeps its runs in a map; one past kFlatRuns updates, in a table by number.
  static constexpr size_t kFlatRuns = 4096;
  std::unordered_map<uint16_t, OrderRun> m_Runs;
  std::vector<OrderRun> m_FlatRuns;
  // The run of an order number (its bit tells whether there is one), and its making and end.
  OrderRun& RunOf(uint16_t order);
  void AddRun(uint16_t order, CFVUpdateList::iterator at);
  void EraseRun(uint16_t order);
  bool HasRun(uint16_t order) const { return !m_RunBits.empty() && (m_RunBits[order / 64] >> (order % 64)) & 1; }
  // One bit per order number that has a run (made at the first insertion), and one bit per
  // word of those that is not zero.
  std::vector<uint64_t> m_RunBits;
  std::array<uint64_t, 16> m_RunWords{};
  // The order number of the nearest run below order; -1 when none.
  int NearestRunBelow(uint16_t order) const;
  uint32_t m_nExecuteCount = 0;
  // Updates added at the head of the list outside the order (MoveDeletes), and updates taken
  // out of the list that stay alive until the script goes (RemoveLibraryDoSetProperty).
  std::unordered_set<CFVUpdate*> m_HeadUpdates;
  std::vector<CFVUpdate*> m_SetAside;
  std::unique_ptr<CFVLinkIndex> m_pLinkIndex;
  int m_bHistorical = 0;
  uint32_t m_nScriptId = 0;
  int m_b2WayConflicts = 0;
  int m_bAbbreviateDisplay = 0;
};

// When abbreviating, only updates without parents are shown.
class CFVSingleScript : public CFVUpdateScript {
 public:
  explicit CFVSingleScript(CFVObject* container) : CFVUpdateScript(container) {}
  int IsToBeDisplayed(CFVUpdate* update, int abbreviate) override;
};

// When abbreviating, only updates in conflict are shown; its rows pair with another script's.
class CFVParallelScript : public CFVUpdateScript {
 public:
  explicit CFVParallelScript(CFVObject* container) : CFVUpdateScript(container) {}
  int IsToBeDisplayed(CFVUpdate* update, int abbreviate) override;
};

// A parallel script whose merge options follow each matched object's.
class CFV2WayMergeScript : public CFVParallelScript {
 public:
  explicit CFV2WayMergeScript(CFVObject* container) : CFVParallelScript(container) {}
  void ApplyMergeOptions() override;
  // The diagram merge report: each object of the post-image with the object it was matched to
  // and its merge option.
  void MergeContentReport(platform::Application* application, platform::WindowHandle parent);
};

// A synchronisation script never refreshes subject areas and never abbreviates.
class CFVSynchScript : public CFVUpdateScript {
 public:
  explicit CFVSynchScript(CFVObject* container) : CFVUpdateScript(container) {}
  int IsRefreshSubjectAreas() override { return 0; }
  int IsAbbreviateDisplay() override { return 0; }
};

// The host-side peer of a script.
class CFVClientUpdateScript {
 public:
  CFVClientUpdateScript() = default;
  // The script no longer names a deleted peer.
  virtual ~CFVClientUpdateScript();
  CFVClientUpdateScript(const CFVClientUpdateScript&) = delete;
  CFVClientUpdateScript& operator=(const CFVClientUpdateScript&) = delete;
  CFVUpdateScript* GetFVUpdateScript() const { return m_pScript; }
  void SetFVUpdateScript(CFVUpdateScript* script) { m_pScript = script; }

 private:
  CFVUpdateScript* m_pScript = nullptr;
};

// Columns of a display row.
enum : NRV_UPDATE_COLUMN {
  NRV_UPDATE_COLUMN_OBJECT = 0,      // handle of the object whose writer made the line
  NRV_UPDATE_COLUMN_TEXT = 1,        // the line's text (the row's own copy)
  NRV_UPDATE_COLUMN_KIND = 2,        // NRVUPDATE of the line
  NRV_UPDATE_COLUMN_UPDATE = 3,      // the update being rendered
  NRV_UPDATE_COLUMN_PARENTS = 4,     // the rendered update's parent count, 1 for a detail line
  NRV_UPDATE_COLUMN_TOP_LEVEL = 5,   // the rendered update's top-level flag, 0 for a detail line
  NRV_UPDATE_COLUMN_STATUS = 6,      // NRV_UPDATE_STATUS
  NRV_UPDATE_COLUMN_TOGGLE = 7,      // the user asks to reverse the row's state
  NRV_UPDATE_COLUMN_CONVERSE = 8,    // the paired row of the other script's list
  NRV_UPDATE_COLUMN_WORD = 9,        // spare
  NRV_UPDATE_COLUMN_INTERNAL = 10,   // the writer's own update for a detail line (owned)
  NRV_UPDATE_COLUMN_EXTRA = 11,      // the int argument of AddToScript
  NRV_UPDATE_COLUMN_COUNT = 12
};
enum : NRV_UPDATE_STATUS { NRV_UPDATE_ACTIVE = 0, NRV_UPDATE_CANCELLED = 1, NRV_UPDATE_SECURITY = 2 };

// One change line of a rendered script: twelve 64-bit cells. The text and the internal update
// belong to the row; the update of column 3 does not.
class CFVUpdateDisplay {
 public:
  static constexpr size_t kMaxText = 1024;  // bytes of a line, its terminator included

  CFVUpdateDisplay(uint32_t handle, const char* text, uint16_t kind, CFVUpdate* update, uint16_t parentCount,
                   int topLevel, NRV_UPDATE_STATUS status, uint16_t word, CFVUpdate* internalUpdate, int extra);
  virtual ~CFVUpdateDisplay();
  CFVUpdateDisplay(const CFVUpdateDisplay&) = delete;
  CFVUpdateDisplay& operator=(const CFVUpdateDisplay&) = delete;

  // A cell; 0 for a column outside the row. Column 1 reads as the text's address (0 when none).
  uint64_t GetProp(NRV_UPDATE_COLUMN column) const;
  // Sets a cell; column 1 takes a copy of the text the value points to. A column outside the
  // row is refused (0); 1 when set.
  int SetProp(NRV_UPDATE_COLUMN column, uint64_t value);
  const char* GetText() const { return m_bHasText ? m_strText.c_str() : nullptr; }
  CFVUpdate* GetUpdate() const { return m_pUpdate; }
  CFVUpdate* GetInternalUpdate() const { return m_pInternalUpdate; }
  CFVUpdateDisplay* GetConverseDisplay() const { return m_pConverse; }
  void SetConverseDisplay(CFVUpdateDisplay* row) { m_pConverse = row; }

 private:
  void SetText(const char* text);

  uint32_t m_hObject = 0;
  bool m_bHasText = false;
  std::string m_strText;
  uint16_t m_nKind = 0;
  CFVUpdate* m_pUpdate = nullptr;
  uint16_t m_nParentCount = 0;
  int m_bTopLevel = 0;
  NRV_UPDATE_STATUS m_nStatus = 0;
  uint64_t m_nToggle = 0;
  CFVUpdateDisplay* m_pConverse = nullptr;
  uint16_t m_nWord = 0;
  CFVUpdate* m_pInternalUpdate = nullptr;
  int m_nExtra = 0;
};
