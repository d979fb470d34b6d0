// The display rows of a rendered script, the rendering pass, and the library's apply callbacks
// of the review protocol.
#include <new>
#include <unordered_map>
#include <vector>

#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

#include "walker.h"

namespace {

// Message numbers for ShowHostMessage: the first is shown without arguments, the next two with a
// class name and a name, the last with the locker's text as a third argument.
constexpr int kStrReviewNotApplied = 24308;
constexpr int kStrReviewDiagramOpen = 24039;
constexpr int kStrReviewSnapshot = 24040;
constexpr int kStrReviewLocked = 24041;

// A host message: logged and shown.
template <typename... Args>
void ShowHostMessage(int stringId, Args... args) {
  auto* message = new (std::nothrow) CMessage(stringId, 0, 16, args...);
  // When memory runs out the message is dropped silently; the callbacks that end here have no
  // result to report it with.
  if (message == nullptr) return;
  message->Log();
  message->Display(0);
}

// Turns null into "", so that the strings handed on as message arguments are never null.
const char* Text(const char* text) { return text != nullptr ? text : ""; }

// The class name and name of the script's post-image ("" for each when there is none).
void PostImageNames(void* script, const char*& className, const char*& name, CFVObject*& image) {
  // The void pointer must really be a CFVUpdateScript. The names are not copied: they stay the
  // image's own strings, and Text only replaces a null.
  image = script != nullptr ? static_cast<CFVUpdateScript*>(script)->GetPostImage() : nullptr;
  className = image != nullptr ? Text(image->GetClassName()) : "";
  name = image != nullptr ? Text(image->GetName()) : "";
}

// ---- The index of FindInDisplay ----
// Per display list and column, the first row of each value in list order. An index holds while
// the list has the same length, first and last rows, no row has been made or deleted and no row's
// cell of that column has changed; otherwise it is built again, once the walks made in its place
// have cost as much as a build. The converse column is set other than by SetProp, so it is
// always walked.
uint64_t g_nRowStamp = 1;  // moves on whenever a row is made or deleted
// One count per column, moved by SetProp on a row of any list, so a write in one list also makes
// the indexes of other lists on that column lapse.
uint64_t g_ColumnStamps[NRV_UPDATE_COLUMN_COUNT] = {};

// One cache slot, keyed by rows and column. The fields from size to columnStamp are the snapshot
// StillHolds compares; paid and lastSize decide when a lapsed index is worth building again.
struct DisplayIndex {
  const CFVDisplayList* rows = nullptr;
  NRV_UPDATE_COLUMN column = -1;
  size_t size = 0;
  const CFVUpdateDisplay* front = nullptr;
  const CFVUpdateDisplay* back = nullptr;
  uint64_t rowStamp = 0;
  uint64_t columnStamp = 0;
  bool built = false;
  // Rows stepped over by walks since the index lapsed.
  uint64_t paid = 0;
  // Length of the list when the lapsed index was built. It is 0 in a fresh slot, so the first
  // lookup there builds at once.
  uint64_t lastSize = 0;
  std::unordered_map<uint64_t, CFVUpdateDisplay*> first;
};

constexpr size_t kDisplayIndexes = 4;
DisplayIndex g_DisplayIndexes[kDisplayIndexes];
size_t g_nNextDisplayIndex = 0;

// The test of built comes first because an unused slot has column -1, which must not subscript
// g_ColumnStamps. The ends are compared only for a list that has rows.
bool StillHolds(const DisplayIndex& index, const CFVDisplayList* rows) {
  return index.built && index.size == rows->size() && index.rowStamp == g_nRowStamp &&
         index.columnStamp == g_ColumnStamps[index.column] &&
         (rows->empty() || (index.front == rows->front() && index.back == rows->back()));
}

// Adds the rows looked at to steps, the matching one and null ones included: a match in the third
// row adds 3. Steps may be null when nobody keeps count.
CFVUpdateDisplay* WalkDisplay(const CFVDisplayList* rows, NRV_UPDATE_COLUMN column, uint64_t value, uint64_t* steps) {
  uint64_t n = 0;
  CFVUpdateDisplay* found = nullptr;
  for (CFVUpdateDisplay* row : *rows) {
    ++n;
    if (row != nullptr && row->GetProp(column) == value) {
      found = row;
      break;
    }
  }
  if (steps != nullptr) *steps += n;
  return found;
}

// Gives the same answers as WalkDisplay: null rows are left out, and try_emplace keeps the earlier
// row when a value occurs twice.
void BuildDisplayIndex(DisplayIndex& index, const CFVDisplayList* rows, NRV_UPDATE_COLUMN column) {
  index.first.clear();
  index.first.reserve(rows->size());
  for (CFVUpdateDisplay* row : *rows)
    if (row != nullptr) index.first.try_emplace(row->GetProp(column), row);
  index.rows = rows;
  index.column = column;
  index.size = rows->size();
  index.front = rows->empty() ? nullptr : rows->front();
  index.back = rows->empty() ? nullptr : rows->back();
  index.rowStamp = g_nRowStamp;
  index.columnStamp = g_ColumnStamps[column];
  index.built = true;
  index.paid = 0;
}

}  // namespace

// ---- Display rows ----

CFVUpdateDisplay::CFVUpdateDisplay(uint32_t handle, const char* text, uint16_t kind, CFVUpdate* update,
                                   uint16_t parentCount, int topLevel, NRV_UPDATE_STATUS status, uint16_t word,
                                   CFVUpdate* internalUpdate, int extra)
    : m_hObject(handle),
      m_nKind(kind),
      m_pUpdate(update),
      m_nParentCount(parentCount),
      m_bTopLevel(topLevel),
      m_nStatus(status),
      m_nWord(word),
      m_pInternalUpdate(internalUpdate),
      m_nExtra(extra) {
  SetText(text);
  // Comparing row pointers is not enough, since a new row can be given the address of a deleted
  // one; the stamp tells them apart.
  ++g_nRowStamp;
}

// The row owns its internal update but not m_pUpdate, which is left alone here.
CFVUpdateDisplay::~CFVUpdateDisplay() {
  ++g_nRowStamp;
  delete m_pInternalUpdate;
}

// m_bHasText keeps a null text apart from an empty one, as both leave m_strText empty.
void CFVUpdateDisplay::SetText(const char* text) {
  m_bHasText = text != nullptr;
  if (text != nullptr) m_strText.assign(text);
  else m_strText.clear();
}

// Signed cells pass through uint32_t, so they are not sign-extended: an extra of -1 reads as
// 4294967295, and a search must use that form. The text cell is the address of the text, so
// searching that column compares pointers, not characters.
uint64_t CFVUpdateDisplay::GetProp(NRV_UPDATE_COLUMN column) const {
  switch (column) {
    case NRV_UPDATE_COLUMN_OBJECT: return m_hObject;
    case NRV_UPDATE_COLUMN_TEXT: return reinterpret_cast<uintptr_t>(GetText());
    case NRV_UPDATE_COLUMN_KIND: return m_nKind;
    case NRV_UPDATE_COLUMN_UPDATE: return reinterpret_cast<uintptr_t>(m_pUpdate);
    case NRV_UPDATE_COLUMN_PARENTS: return m_nParentCount;
    case NRV_UPDATE_COLUMN_TOP_LEVEL: return static_cast<uint32_t>(m_bTopLevel);
    case NRV_UPDATE_COLUMN_STATUS: return static_cast<uint32_t>(m_nStatus);
    case NRV_UPDATE_COLUMN_TOGGLE: return m_nToggle;
    case NRV_UPDATE_COLUMN_CONVERSE: return reinterpret_cast<uintptr_t>(m_pConverse);
    case NRV_UPDATE_COLUMN_WORD: return m_nWord;
    case NRV_UPDATE_COLUMN_INTERNAL: return reinterpret_cast<uintptr_t>(m_pInternalUpdate);
    case NRV_UPDATE_COLUMN_EXTRA: return static_cast<uint32_t>(m_nExtra);
    default: return 0;
  }
}

// Returns 1 for a known column, else 0 with the row unchanged. Values are cut to the width of the
// cell: 65537 written to the kind is stored as 1.
int CFVUpdateDisplay::SetProp(NRV_UPDATE_COLUMN column, uint64_t value) {
  // Moves even when the value written equals the old one. The range test keeps an unknown column
  // from subscripting outside the array.
  if (column >= 0 && column < NRV_UPDATE_COLUMN_COUNT) ++g_ColumnStamps[column];
  switch (column) {
    case NRV_UPDATE_COLUMN_OBJECT: m_hObject = static_cast<uint32_t>(value); break;
    case NRV_UPDATE_COLUMN_TEXT: {
      // The text may be the row's own: copied before the old one goes.
      const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
      std::string copy = text != nullptr ? std::string(text) : std::string();
      m_bHasText = text != nullptr;
      m_strText.swap(copy);
      break;
    }
    case NRV_UPDATE_COLUMN_KIND: m_nKind = static_cast<uint16_t>(value); break;
    case NRV_UPDATE_COLUMN_UPDATE: m_pUpdate = reinterpret_cast<CFVUpdate*>(static_cast<uintptr_t>(value)); break;
    case NRV_UPDATE_COLUMN_PARENTS: m_nParentCount = static_cast<uint16_t>(value); break;
    case NRV_UPDATE_COLUMN_TOP_LEVEL: m_bTopLevel = static_cast<int>(value); break;
    case NRV_UPDATE_COLUMN_STATUS: m_nStatus = static_cast<NRV_UPDATE_STATUS>(value); break;
    case NRV_UPDATE_COLUMN_TOGGLE: m_nToggle = value; break;
    case NRV_UPDATE_COLUMN_CONVERSE:
      m_pConverse = reinterpret_cast<CFVUpdateDisplay*>(static_cast<uintptr_t>(value));
      break;
    case NRV_UPDATE_COLUMN_WORD: m_nWord = static_cast<uint16_t>(value); break;
    case NRV_UPDATE_COLUMN_INTERNAL: {
      // The row owns its internal update: one replaced is deleted.
      auto* internal = reinterpret_cast<CFVUpdate*>(static_cast<uintptr_t>(value));
      // Writing back the pointer already held must not delete it, as it is stored again just
      // below.
      if (internal != m_pInternalUpdate) delete m_pInternalUpdate;
      m_pInternalUpdate = internal;
      break;
    }
    case NRV_UPDATE_COLUMN_EXTRA: m_nExtra = static_cast<int>(value); break;
    default: return 0;
  }
  return 1;
}

// ---- Rendering ----

CFVDisplayList* CFVUpdateScript::GetEnglish() {
  auto* rows = new (std::nothrow) CFVDisplayList;
  if (rows == nullptr) return nullptr;
  scripts::Walker walker;

  // A mark left from before would make IsToBeDisplayed refuse the update, so all are cleared
  // first.
  for (CFVUpdate* update : m_Updates) update->ClearInScript();
  // No row is added in this function itself; the list and the current update are put within reach
  // of ServerExecute through these statics. They are shared, so one rendering must end before
  // another begins.
  CFVObject::m_pDisplayUpdateScript = rows;
  // Every update rendered, so that one reached outside this script's list loses its mark too.
  std::vector<CFVUpdate*> shown;
  for (CFVUpdate* root : m_Updates) {
    // Walks start only at updates without parents; the others are reached as descendants.
    if (root->IsInScript() || root->GetParentCount() != 0) continue;
    walker->StartAt(root, NRV_MIGRATE_DOWN);
    for (CFVUpdate* update = walker->GetNext(); update != nullptr; update = walker->GetNext()) {
      // The walker yields an update once per path, so one with two parents comes twice and its
      // mark stops the second rendering. An update refused here is only passed over: its children
      // are still walked.
      if (update->IsInScript() || !IsToBeDisplayed(update, m_bAbbreviateDisplay)) continue;
      CFVObject::m_pCurrentUpdate = update;
      update->ServerExecute();
      update->SetInScript();
      shown.push_back(update);
    }
  }
  for (CFVUpdate* update : m_Updates) update->ClearInScript();
  for (CFVUpdate* update : shown) update->ClearInScript();
  CFVObject::m_pDisplayUpdateScript = nullptr;
  CFVObject::m_pCurrentUpdate = nullptr;

  // Gives the new rows their status and a zero toggle.
  SetScriptFlags(rows);
  return rows;
}

void CFVUpdateScript::DeleteDisplay(CFVDisplayList* rows) {
  if (rows == nullptr) return;
  // A later list may be allocated at this address, and would otherwise find a slot full of deleted
  // rows.
  for (DisplayIndex& index : g_DisplayIndexes)
    if (index.rows == rows) index = DisplayIndex{};
  for (CFVUpdateDisplay* row : *rows) delete row;
  delete rows;
}

CFVUpdateDisplay* CFVUpdateScript::FindInDisplay(CFVDisplayList* rows, NRV_UPDATE_COLUMN column, uint64_t value) {
  if (rows == nullptr || column < 0 || column >= NRV_UPDATE_COLUMN_COUNT) return nullptr;
  if (column == NRV_UPDATE_COLUMN_CONVERSE) return WalkDisplay(rows, column, value, nullptr);
  DisplayIndex* index = nullptr;
  for (DisplayIndex& candidate : g_DisplayIndexes)
    if (candidate.rows == rows && candidate.column == column) index = &candidate;
  if (index == nullptr) {
    // Slots are reused in rotation: with four in use, a fifth pair of list and column takes the
    // place of the oldest.
    index = &g_DisplayIndexes[g_nNextDisplayIndex];
    g_nNextDisplayIndex = (g_nNextDisplayIndex + 1) % kDisplayIndexes;
    *index = DisplayIndex{};
    index->rows = rows;
    index->column = column;
  }
  if (!StillHolds(*index, rows)) {
    // Runs once per lapse. Further changes while walks stand in leave paid as it is, so the build
    // is not put off again. The map is emptied because its rows may be deleted.
    if (index->built) {
      index->built = false;
      index->lastSize = index->size;
      index->paid = 0;
      index->first = {};
    }
    // With a lapsed index of 100 rows and walks that each match at row 30, paid goes 30, 60, 90,
    // 120; the fifth lookup finds 120 not below 100 and builds.
    if (index->paid < index->lastSize) return WalkDisplay(rows, column, value, &index->paid);
    BuildDisplayIndex(*index, rows, column);
  }
  auto found = index->first.find(value);
  return found != index->first.end() ? found->second : nullptr;
}

void CFVUpdateScript::SetScriptFlags(CFVDisplayList* rows) {
  if (rows == nullptr) return;
  for (CFVUpdateDisplay* row : *rows) {
    if (row == nullptr) continue;
    CFVUpdate* update = row->GetUpdate();
    NRV_UPDATE_STATUS status = NRV_UPDATE_ACTIVE;
    // A row without an update counts as active. A cancelled one that the user cannot toggle is
    // shown as a security cancel.
    if (update != nullptr && update->IsCancelled())
      status = update->UserCanToggle() ? NRV_UPDATE_CANCELLED : NRV_UPDATE_SECURITY;
    row->SetProp(NRV_UPDATE_COLUMN_STATUS, static_cast<uint64_t>(status));
    // ApplyReviewCallback acts on nonzero toggles, so clearing them keeps a second apply from
    // repeating the first.
    row->SetProp(NRV_UPDATE_COLUMN_TOGGLE, 0);
  }
}

// ---- The library's apply callbacks ----

void CFVUpdateScript::ApplyReviewCallback(void* rows, void* script, void* otherRows, void* otherScript) {
  auto* list = static_cast<CFVDisplayList*>(rows);
  auto* other = static_cast<CFVDisplayList*>(otherRows);
  scripts::Walker walker;
  // Earlier decisions are forgotten before the toggles are applied, since the walk below skips
  // updates marked kDecided. The second script also loses its user-retained marks.
  if (auto* main = static_cast<CFVUpdateScript*>(script))
    for (CFVUpdate* update : main->m_Updates) update->ClearFlags(CFVUpdate::kDecided);
  if (auto* second = static_cast<CFVUpdateScript*>(otherScript))
    for (CFVUpdate* update : second->m_Updates) update->ClearFlags(CFVUpdate::kDecided | CFVUpdate::kUserRetained);

  if (list != nullptr) {
    for (CFVUpdateDisplay* row : *list) {
      if (row == nullptr || row->GetProp(NRV_UPDATE_COLUMN_TOGGLE) == 0) continue;
      CFVUpdate* toggled = row->GetUpdate();
      if (toggled == nullptr) continue;
      // Read before the walk, which yields the toggled update itself first and changes it. The
      // whole tree below then goes the same way, whatever state each update was in.
      const bool wasCancelled = toggled->IsCancelled() != 0;
      walker->StartAt(toggled, NRV_MIGRATE_DOWN);
      for (CFVUpdate* update = walker->GetNext(); update != nullptr; update = walker->GetNext()) {
        // Skips this update alone; the walker still goes on to its children.
        if ((update->GetFlags() & CFVUpdate::kDecided) != 0) continue;
        if (wasCancelled) update->UserRetain();
        else update->UserCancel();
      }
    }
  }
  // Done after all toggles, so the statuses show the final state. Either list may be null.
  SetScriptFlags(list);
  SetScriptFlags(other);
}

void CFVUpdateScript::ReviewMessageCallback(void*, void*, void*, void*) { ShowHostMessage(kStrReviewNotApplied); }

void CFVUpdateScript::ReviewOpenDiagramCallback(void*, void* script, void*, void*) {
  const char* className;
  const char* name;
  CFVObject* image;
  PostImageNames(script, className, name, image);
  ShowHostMessage(kStrReviewDiagramOpen, className, name);
}

void CFVUpdateScript::ReviewSnapshotCallback(void*, void* script, void*, void*) {
  const char* className;
  const char* name;
  CFVObject* image;
  PostImageNames(script, className, name, image);
  ShowHostMessage(kStrReviewSnapshot, className, name);
}

void CFVUpdateScript::ReviewLockedCallback(void*, void* script, void*, void*) {
  const char* className;
  const char* name;
  CFVObject* image;
  PostImageNames(script, className, name, image);
  // Stays empty when the script has no post-image, and the message then shows no locker.
  char lockedBy[32] = "";
  if (image != nullptr) image->LockedBy(lockedBy);
  // Ends the text within the array, so at most 31 characters are shown.
  lockedBy[sizeof lockedBy - 1] = '\0';
  ShowHostMessage(kStrReviewLocked, className, name, static_cast<const char*>(lockedBy));
}
